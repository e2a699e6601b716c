// An OpenSSH private key made readable for plink by puttygen: converted, or refused leaving nothing behind.
#include "process/key_generator.h"
#include "store/file_system.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(KeyConversion, WritesAPuttyKeyOrNothing) {
    const std::string puttygen = fs::findOnPath("puttygen");
    if (puttygen.empty())
        GTEST_SKIP() << "puttygen is not installed (Debian: putty-tools)";
    test::TempDir dir;
    dir.write("empty", "");
    dir.write("secret", "secret\n");
    for (const char* key : {"plain", "locked"}) {
        const std::string make = puttygen + " -q -t ed25519 -O private-openssh -o " + dir.file(key) +
                                 " --new-passphrase " + dir.file(key == std::string("plain") ? "empty" : "secret");
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    dir.write("taken.ppk", "mine");
    const struct {
        const char* key;
        const char* target;
        bool converted;
    } cases[] = {
        {"plain", "plain.ppk", true},
        {"locked", "locked.ppk", false}, // no terminal to ask the passphrase on
        {"missing", "missing.ppk", false},
        {"plain", "taken.ppk", false}, // never replaced
    };
    for (const auto& c : cases) {
        const KeyResult result = convertKey(puttygen, dir.file(c.key), dir.file(c.target));
        EXPECT_EQ(result.ok, c.converted) << c.key << " → " << c.target << ": " << result.error;
        EXPECT_EQ(result.error.empty(), c.converted) << c.key;
        const std::string written = dir.read(c.target);
        if (c.converted)
            EXPECT_TRUE(written.starts_with("PuTTY-User-Key-File-")) << written;
        else if (std::string(c.target) == "taken.ppk")
            EXPECT_EQ(written, "mine");
        else
            EXPECT_FALSE(fs::fileExists(dir.file(c.target))) << c.target << " left behind";
    }
    EXPECT_TRUE(dir.read("plain").starts_with("-----BEGIN OPENSSH PRIVATE KEY-----")) << "the key itself is kept";
}

} // namespace
} // namespace quorvane
