// The OpenSSH configuration and PuTTY's sessions as candidates: snippets, hostile ones too, against what they give.
#include "import/putty_sessions.h"
#include "import/ssh_config.h"
#include "process/key_generator.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

const char* const kProblems[] = {"ok",       "Unreadable", "Match",     "Pattern",      "NotSsh",    "Proxy",
                                 "FwdUnsup", "NoForward",  "NotStored", "FieldRefused", "KeyConvert"};
const char* const kFields[] = {"IpServer",      "PortaServer", "Username", "Password", "PortaLocale", "IpServizio",
                               "PortaServizio", "FileChiave",  "Inoltri",  "HostKey",  "Prima",       "Dopo"};

// One line per candidate: name|problem|server|port|user|key|forwards, the home folder written "~" (as the import writes
// its paths).
std::string summary(const ImportCandidate& c, const std::string& home) {
    std::string problem = kProblems[static_cast<int>(c.problem)];
    if (c.field)
        problem += std::string("/") + kFields[static_cast<int>(c.field->field)];
    std::string line = c.name + "|" + problem;
    if (c.importable() || c.problem == ImportProblem::KeyNeedsConversion) {
        const TunnelDefinition& d = c.definition;
        std::vector<ExtraForward> all{{d.Direzione, d.PortaLocale, d.IpServizio, d.PortaServizio}};
        all.insert(all.end(), d.Inoltri.begin(), d.Inoltri.end());
        line += "|" + d.IpServer + "|" + d.PortaServer + "|" + d.Username + "|" + d.FileChiave + "|" +
                formatExtraForwards(all) + (c.keyToConvert.empty() ? "" : "|to convert");
    }
    std::string shown;
    std::size_t at = 0;
    for (std::size_t hit; (hit = line.find(home, at)) != std::string::npos; at = hit + home.size())
        shown.append(line, at, hit - at).append("~");
    shown.append(line, at);
    std::replace(shown.begin(), shown.end(), '\\', '/'); // Windows joins an Include's folder with a backslash
    return shown;
}

// "h" and 7 as "h7" (appended: GCC 12 warns falsely about a literal joined to a temporary string).
std::string numbered(const char* prefix, int number) {
    return std::string(prefix).append(std::to_string(number));
}

std::vector<std::string> sshConfig(const Files& files) {
    test::TempDir home;
    for (const auto& [path, bytes] : files)
        home.write(path, bytes);
    std::vector<std::string> lines;
    for (const ImportCandidate& c : readSshConfig(home.file(".ssh/config"), home.file(".ssh"), home.path()))
        lines.push_back(summary(c, home.path()));
    return lines;
}

std::string chain(int depth) {
    return numbered("Include d", depth + 1) + numbered("\nHost h", depth) + "\n DynamicForward 1\n";
}

TEST(SshConfigImport, GivesEachAliasItsValuesOrWhyNot) {
    const std::string bigComment = "# " + std::string(kSshConfigMaxFileBytes, 'x') + "\n";
    const struct {
        const char* title;
        Files files;
        std::vector<std::string> expected;
    } cases[] = {
        {"keywords in any case, '=', quotes, comments, CR LF; later blocks fill only what is unset",
         {{".ssh/config", "# mine\r\nHost web\r\n  HostName web.example.com\r\n  port=2222\r\n  USER \"alice\"\r\n"
                          "  IdentityFile ~/.ssh/id_web   # trailing\r\n  LocalForward 8080 localhost:80\r\n"
                          "  RemoteForward 9000 [fe80::1]:5432\r\n\tdynamicforward = 1080\r\n"
                          "Host *\r\n  User bob\r\n  Port 22\r\n  LocalForward 127.0.0.1:7000 intra/70\r\n"}},
         {"web|ok|web.example.com|2222|alice|~/.ssh/id_web|L,8080,localhost,80;R,9000,fe80::1,5432;D,1080,,;"
          "L,7000,intra,70",
          "Host *|Pattern"}},
        {"several aliases on one line, %h, defaults before any Host, a repeated alias once",
         {{".ssh/config", "User root\nHost db db2\n HostName %h.internal\n LocalForward 5432 localhost:5432\n"
                          "Host db\n HostName ignored\n"}},
         {"db|ok|db.internal|22|root||L,5432,localhost,5432", "db2|ok|db2.internal|22|root||L,5432,localhost,5432"}},
        {"what cannot be carried over says why",
         {{".ssh/config", "Match host foo exec \"true\"\n LocalForward 1 a:1\nHost jump\n ProxyJump bastion\n"
                          " LocalForward 8080 localhost:80\nHost plain\n HostName plain.example.com\n"
                          "Host wide\n LocalForward 0.0.0.0:8080 localhost:80\nHost socks\n RemoteForward 1080\n"
                          "Host web? !web9 direct\n ProxyCommand none\n LocalForward 1 a:1\n"}},
         {"Match host foo exec true|Match", "jump|Proxy", "plain|NoForward", "wide|FwdUnsup", "socks|FwdUnsup",
          "direct|ok|direct|22|Nome Utente||L,1,a,1", "Host web? !web9 direct|Pattern"}},
        {"a value that would be an option, a port that is none, a line break, bytes that are not UTF-8",
         {{".ssh/config", "Host evil\n HostName -oProxyCommand=touch\n LocalForward 1 a:1\n"
                          "Host evil2\n User \"-x\"\n LocalForward 1 a:1\nHost port\n LocalForward 99999 a:1\n"
                          "Host bytes\n HostName caf\xe9\n LocalForward 1 a:1\nHost \"open\n LocalForward 1 a:1\n"}},
         {"evil|FieldRefused/IpServer", "evil2|FieldRefused/Username", "port|FieldRefused/PortaLocale",
          "bytes|NotStored"}},
        {"Include: relative, with wildcards (hidden files left out), '~', and a file that includes itself",
         {{".ssh/config", "Include config.d/*\nInclude ~/.ssh/loop missing\n"},
          {".ssh/config.d/b", "Host b\n LocalForward 2 h:2\n"},
          {".ssh/config.d/a", "Host a\n LocalForward 1 h:1\n"},
          {".ssh/config.d/.hidden", "Host hidden\n LocalForward 1 h:1\n"},
          {".ssh/loop", "Include loop\nHost c\n DynamicForward 3\n"}},
         {"~/.ssh/loop|Unreadable", "a|ok|a|22|Nome Utente||L,1,h,1", "b|ok|b|22|Nome Utente||L,2,h,2",
          "c|ok|c|22|Nome Utente||D,3,,"}},
        {"an Include chain deeper than ssh goes stops there",
         [] {
             Files files{{".ssh/config", chain(0)}};
             for (int depth = 1; depth <= 20; ++depth)
                 files.push_back({numbered(".ssh/d", depth), chain(depth)});
             return files;
         }(),
         [] {
             std::vector<std::string> lines{"~/.ssh/d17|Unreadable"};
             for (int depth = kSshConfigMaxIncludeDepth; depth >= 0; --depth) // the innermost file's host first
                 lines.push_back(numbered("h", depth) + numbered("|ok|h", depth) + "|22|Nome Utente||D,1,,");
             return lines;
         }()},
        {"a file larger than the limit is not read",
         {{".ssh/config", bigComment + "Host x\n"}},
         {"~/.ssh/config|Unreadable"}},
        {"no configuration at all", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sshConfig(c.files), c.expected) << c.title;
}

// Thousands of Host blocks and a line of megabytes cost a glance, not minutes.
TEST(SshConfigImport, ReadsThousandsOfHostsAtOnce) {
    std::string config = "Host *.example\n User u\n";
    for (int i = 0; i < 5000; ++i)
        config += numbered("Host h", i) + numbered("\n LocalForward ", 1000 + i) + " a:1\n";
    config += "# " + std::string(300 * 1024, '*') + "\n";
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = sshConfig({{".ssh/config", config}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(lines.size(), 5001u);
    EXPECT_EQ(lines.back(), "h4999|ok|h4999|22|Nome Utente||L,5999,a,1");
}

TEST(PuttySessionImport, GivesEachSessionItsValuesOrWhyNot) {
    test::TempDir home;
    home.write("openssh_key", "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
    home.write("key.ppk", "PuTTY-User-Key-File-3: ssh-ed25519\n");
    const struct {
        const char* file;
        std::string text;
        const char* expected;
    } cases[] = {
        {"My%20Server%2f1",
         "HostName=alice@srv.example.com\r\nPortNumber=2200\r\nProtocol=ssh\r\n"
         "PortForwardings=L8080=intranet:80,4R127.0.0.1:2222=localhost:22,D1080=,6D1081\r\n"
         "PublicKeyFile=" +
             home.file("key.ppk") + "\r\n",
         "My Server/1|ok|srv.example.com|2200|alice|~/key.ppk|L,8080,intranet,80;R,2222,localhost,22;D,1080,,;"
         "D,1081,,"},
        {"telnet", "HostName=h\nProtocol=telnet\nPortForwardings=L1=h:1\n", "telnet|NotSsh"},
        {"proxied", "HostName=h\nProxyMethod=5\nPortForwardings=L1=h:1\n", "proxied|Proxy"},
        {"wide", "HostName=h\nPortForwardings=L0.0.0.0:8080=h:80\n", "wide|FwdUnsup"},
        {"bare", "HostName=h\nPortNumber=22\n", "bare|NoForward"},
        {"dash", "HostName=-oFoo\nPortForwardings=L1=h:1\n", "dash|FieldRefused/IpServer"},
        {"nohost", "PortForwardings=L1=h:1\n", "nohost|FieldRefused/IpServer"},
        {"oldkey", "HostName=h\nPortForwardings=L1=h:1\nPublicKeyFile=" + home.file("openssh_key") + "\n",
         keyGenerationAvailable() ? "oldkey|ok|h|22|Nome Utente|~/openssh_key|L,1,h,1|to convert"
                                  : "oldkey|KeyConvert|h|22|Nome Utente|~/openssh_key|L,1,h,1"},
    };
    for (const auto& c : cases) {
        const PuttySession session{decodePuttySessionName(c.file), parsePuttySessionFile(c.text), {}};
        EXPECT_EQ(summary(puttySessionCandidate(session), home.path()), c.expected);
    }
}

} // namespace
} // namespace quorvane
