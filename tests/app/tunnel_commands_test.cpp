// The tunnel commands on a temporary portable folder: add, modify, connect, disconnect, delete, monitor.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/tunnel_editor.h"
#include "app/tunnel_list_view.h"
#include "app/tunnel_name_delegate.h"
#include "desktop/artwork.h"
#include "desktop/import_list_dialog.h"
#include "desktop/process_list_window.h"
#include "store/program_settings.h"
#include "store/tunnel_definition.h"
#include "support/app_fixture.h"

namespace quorvane::test {
namespace {

namespace stdfs = std::filesystem;

const QString kInvalidName = QStringLiteral("Nome non  valido!");

class TunnelCommands : public ::testing::Test {
protected:
    void add(const QString& name) {
        f.dialogs.answerInput(name);
        runCommand([this] { f.main().Aggiungi1Click(); });
    }
    std::string tunnelPath(const std::string& relative) const { return f.folder.file("tunnells/" + relative); }

    AppFixture f;
};

TEST_F(TunnelCommands, AddCreatesFolderClientCopyDefaultsAndRowWithoutOpeningTheEditor) {
    add(QStringLiteral("Office"));

    ASSERT_EQ(f.dialogs.inputBoxes.size(), 1u);
    EXPECT_EQ(f.dialogs.inputBoxes[0].title, QStringLiteral("Creazione Tunnell"));
    EXPECT_EQ(f.dialogs.inputBoxes[0].prompt, QStringLiteral("Nome da assegnare"));
    EXPECT_EQ(f.dialogs.inputBoxes[0].initialText, QString());
    EXPECT_EQ(f.dialogs.inputBoxes[0].maxLength, 255);

    EXPECT_TRUE(stdfs::is_directory(tunnelPath("Office")));
    EXPECT_EQ(f.folder.read("tunnells/Office/OfficeSSH.exe"), f.folder.read("plink.exe"));
    EXPECT_EQ(LoadDefinition(f.workingDir(), "Office").IpServer, "0.0.0.0");

    ASSERT_EQ(f.main().ListView1->count(), 1);
    EXPECT_EQ(f.main().ListView1->item(0)->text(), QStringLiteral("Office"));
    EXPECT_EQ(f.main().pictureOf(0), 0);
    EXPECT_EQ(f.main().statusPanels[0]->text(), QStringLiteral("Office: Non connesso")) << "the new row's state";
    EXPECT_FALSE(f.app().editor().isVisible());
    EXPECT_TRUE(f.dialogs.messages.isEmpty());
    EXPECT_TRUE(f.dialogs.errors.isEmpty());
}

TEST_F(TunnelCommands, AddRefusesEmptyCancelledAndNonFolderNamesWithoutTouchingTheDiskButTakesBlanks) {
    const QStringList refused = {QString(),
                                 QStringLiteral("."),
                                 QStringLiteral(".."),
                                 QStringLiteral("a/b"),
                                 QStringLiteral("..\\x"),
                                 QStringLiteral("c:"),
                                 QStringLiteral("tab\there")};
    for (const QString& name : refused)
        add(name);
    f.dialogs.answerInput(std::nullopt); // Cancel
    runCommand([this] { f.main().Aggiungi1Click(); });

    EXPECT_EQ(f.dialogs.messages.size(), refused.size() + 1);
    for (const QString& message : f.dialogs.messages)
        EXPECT_EQ(message, kInvalidName);
    EXPECT_EQ(f.main().ListView1->count(), 0);
    EXPECT_TRUE(stdfs::is_empty(tunnelPath("")));
    EXPECT_FALSE(stdfs::exists(f.folder.file("b")));

    add(QStringLiteral("  ")); // blanks only make a folder name
    EXPECT_EQ(f.dialogs.messages.size(), refused.size() + 1);
    EXPECT_TRUE(stdfs::exists(tunnelPath("  /Tunnell.tun")));
}

TEST_F(TunnelCommands, AddOfAnExistingNameInAnyCaseLeavesThatTunnelUntouched) {
    add(QStringLiteral("Office"));
    TunnelDefinition edited = LoadDefinition(f.workingDir(), "Office");
    edited.IpServer = "10.0.0.1";
    SaveDefinition(f.workingDir(), "Office", edited);

    add(QStringLiteral("OFFICE"));

    EXPECT_EQ(f.dialogs.messages, QStringList{QStringLiteral("Tunnell già esistente!")});
    EXPECT_EQ(f.main().ListView1->count(), 1);
    EXPECT_EQ(LoadDefinition(f.workingDir(), "Office").IpServer, "10.0.0.1");
    EXPECT_FALSE(stdfs::exists(tunnelPath("OFFICE")));
}

TEST_F(TunnelCommands, AddCopiesThePlinkOnThePathOrSaysNoClientCouldBeCopied) {
    stdfs::remove(f.folder.file("plink.exe"));
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", f.folder.file("bin").c_str(), 1);
    add(QStringLiteral("Office"));
    f.folder.write("bin/plink", "client from the path");
    stdfs::permissions(f.folder.file("bin/plink"), stdfs::perms::owner_all);
    add(QStringLiteral("Home"));
    setenv("PATH", savedPath.c_str(), 1);

    EXPECT_EQ(f.dialogs.messages, QStringList{QStringLiteral(
                                      "Impossibile copiare il client SSH (plink.exe): il tunnell \u00e8 stato creato "
                                      "ma non potr\u00e0 connettersi.")});
    EXPECT_TRUE(stdfs::exists(tunnelPath("Office/Tunnell.tun")));
    EXPECT_FALSE(stdfs::exists(tunnelPath("Office/OfficeSSH.exe")));
    EXPECT_EQ(f.main().ListView1->count(), 2) << "the tunnel without a client is kept";
    EXPECT_EQ(f.folder.read("tunnells/Home/HomeSSH.exe"), "client from the path");
}

TEST_F(TunnelCommands, AddWhoseFolderCannotBeMadeReportsTheFailedWriteAndLeavesNoRow) {
    add(QString(200, QChar(0xE9))); // 400 bytes: longer than a folder name may be
    stdfs::remove_all(tunnelPath(""));
    add(QStringLiteral("Office"));

    ASSERT_EQ(f.dialogs.errors.size(), 2);
    for (const QString& error : f.dialogs.errors) {
        EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to write to "))) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("Tunnell.tun."))) << error.toStdString();
    }
    EXPECT_EQ(f.main().ListView1->count(), 0);
}

TEST_F(TunnelCommands, ModifyLoadsIntoTheEditorAndSavesOnlyOnOk) {
    add(QStringLiteral("Office"));
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    TShowTunn& editor = f.app().editor();

    // With SuppressEditor raised the load fills the fields and the title and shows nothing.
    f.main().SuppressEditor = true;
    f.main().ListView1DblClick();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Tunnell: Office"));
    EXPECT_EQ(editor.mxflatmaskedit5->text(), QString()); // the new tunnel's text is only a hint
    EXPECT_EQ(editor.mxflatmaskedit5->placeholderText(), QStringLiteral("Numero Porta Locale"));
    EXPECT_EQ(editor.mxflatedit2->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(editor.isVisible());

    f.main().SuppressEditor = false;
    QTimer::singleShot(0, [&editor] {
        editor.mxflatedit2->setText(QStringLiteral("changed"));
        editor.Button2->click(); // "&Annulla"
    });
    runCommand([this] { f.main().ListView1DblClick(); });
    EXPECT_EQ(LoadDefinition(f.workingDir(), "Office").Password, kPlaceholderPassword);

    QStringList refusals;
    QTimer::singleShot(0, [&] {
        editor.mxflatmaskedit1->setText(QStringLiteral("127.0.0.1"));
        editor.autoconnect->setChecked(true);
        editor.Button1->click(); // refused: the local port still holds the new tunnel's descriptive text
        refusals = f.dialogs.messages;
        editor.mxflatmaskedit5->setText(QStringLiteral("9001"));
        editor.mxflatmaskedit4->setText(QStringLiteral("3389"));
        editor.Button1->click();
    });
    runCommand([this] { f.main().ListView1DblClick(); });
    EXPECT_EQ(refusals, QStringList{QStringLiteral("Il campo \"Porta locale\" non \u00e8 impostato")});
    const TunnelDefinition saved = LoadDefinition(f.workingDir(), "Office");
    EXPECT_EQ(saved.IpServer, "127.0.0.1");
    EXPECT_TRUE(saved.AutoConnessione);
    EXPECT_EQ(saved.PortaLocale, "9001");
    EXPECT_EQ(saved.Username, "Nome Utente") << "a field left alone keeps the file's text";
    // Other users can read neither the definition nor the folder it lies in.
    EXPECT_EQ(stdfs::status(tunnelPath("Office")).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
    EXPECT_EQ(stdfs::status(tunnelPath("Office/Tunnell.tun")).permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::owner_write);
}

TEST_F(TunnelCommands, ConnectShowsTheCommandLineThenStartsTheClientInItsFolderShownOnlyToDebug) {
    add(QStringLiteral("Office"));
    TunnelDefinition definition{"192.168.1.5", "22", "mario", "secret", "9001", "10.0.0.7", "3389", false};
    SaveDefinition(f.workingDir(), "Office", definition);
    f.dialogs.messages.clear();
    ASSERT_TRUE(f.select(QStringLiteral("Office")));

    runCommand([this] { f.main().AttivaTunnell1Click(); });

    // The password is shown masked and goes to the client through its private file only.
    EXPECT_EQ(f.dialogs.messages,
              QStringList{QStringLiteral("-ssh -batch -N -l mario -pw ******** -L 9001:10.0.0.7:3389 192.168.1.5")});
    ASSERT_EQ(f.launcher->requests.size(), 1u);
    const LaunchRequest& request = f.launcher->requests[0];
    // The log tells why a forward is refused (-v); the last forward is the program's own check of the server.
    EXPECT_EQ(request.parameters, "-ssh -batch -N -v -l mario -pwfile /dev/fd/3 -L 9001:10.0.0.7:3389 "
                                  "-L 127.0.0.1:50999:255.255.255.255:1 192.168.1.5");
    EXPECT_EQ(request.secret, "secret");
    EXPECT_EQ(request.executable, f.workingDir() + "tunnells/Office/OfficeSSH.exe");
    EXPECT_EQ(request.directory, f.workingDir() + "tunnells/Office");
    EXPECT_FALSE(request.visible);
    EXPECT_EQ(f.main().pictureOf(0), 1) << "the monitor tick after the start sees the client";
    EXPECT_FALSE(f.main().SuppressEditor);

    // Connecting a connected tunnel starts no second client, which could only fail to bind the port.
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    EXPECT_EQ(f.launcher->requests.size(), 1u);

    f.processes->running.clear();
    definition.Debug = true; // saved with the tunnel
    SaveDefinition(f.workingDir(), "Office", definition);
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    ASSERT_EQ(f.launcher->requests.size(), 2u);
    EXPECT_TRUE(f.launcher->requests[1].visible);
}

TEST_F(TunnelCommands, ConnectRefusalsAndFailuresReachTheUserAndStillLowerTheFlag) {
    add(QStringLiteral("Office"));
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    // A new tunnel's descriptive port (not set yet), and a server that would be read as an option: nothing starts.
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    SaveDefinition(f.workingDir(), "Office", {"-proxycmd x", "22", "mario", "pw", "9001", "10.0.0.7", "3389", false});
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    EXPECT_EQ(f.dialogs.messages,
              (QStringList{QStringLiteral("Il campo \"Porta locale\" non \u00e8 impostato"),
                           QStringLiteral("Il campo \"Server SSH - Indirizzo IP\" non può iniziare con \"-\"")}));
    EXPECT_TRUE(f.launcher->requests.empty());
    EXPECT_FALSE(f.main().SuppressEditor);

    SaveDefinition(f.workingDir(), "Office", {"10.0.0.1", "22", "mario", "pw", "9001", "10.0.0.7", "3389", false});
    f.launcher->failure = "No such file or directory";
    const int listingsBefore = f.processes->listings;
    runCommand([this] { f.main().AttivaTunnell1Click(); });

    EXPECT_EQ(f.dialogs.errors, QStringList{QStringLiteral("No such file or directory.")});
    EXPECT_GT(f.processes->listings, listingsBefore) << "the monitor tick runs after a failed start";
    EXPECT_FALSE(f.main().SuppressEditor);
}

// Until the user has answered the host-key question, the tunnel is not in error: it waits for them.
TEST_F(TunnelCommands, WhileTheHostKeyQuestionIsOpenTheTunnelWaitsForTheUser) {
    add(QStringLiteral("Office"));
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    SaveDefinition(f.workingDir(), "Office", {"10.0.0.1", "22", "mario", "pw", "9001", "10.0.0.7", "3389", false});
    f.processes->start("init"); // an empty listing is a failed one
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    f.processes->end(f.launcher->lastStarted());
    f.folder.write("tunnells/Office/client.log",
                   "The host key is not cached for this server:\n"
                   "  10.0.0.1 (port 22)\n"
                   "The server's ssh-ed25519 key fingerprint is:\n"
                   "  ssh-ed25519 255 SHA256:xB+JVzAha4gjSTW8e2+G5Ekx9KRkD4DekhHyzAZ5u2o\n"
                   "FATAL ERROR: Cannot confirm a host key in batch mode\n");
    QString whileAsked;
    f.dialogs.onQuestion = [&](const QString&) { whileAsked = f.main().statusPanels[0]->text(); };
    f.dialogs.answerQuestion(false);
    runCommand([this] { f.main().checkprocessiTimer(); });
    QCoreApplication::processEvents(); // the notice is told once the pass is over
    ASSERT_EQ(f.dialogs.questions.size(), 1);
    EXPECT_TRUE(whileAsked.contains(QStringLiteral("In attesa dell'utente"))) << whileAsked.toStdString();
    EXPECT_TRUE(f.main().statusPanels[0]->text().contains(QStringLiteral("Errore: chiave host non conosciuta")))
        << "refused, it is an error again";
}

TEST_F(TunnelCommands, OneBoxAtATimeAndOneAnswerForEveryTunnelOfferedTheSameKey) {
    const std::string key = "SHA256:xB+JVzAha4gjSTW8e2+G5Ekx9KRkD4DekhHyzAZ5u2o";
    f.processes->start("init"); // an empty listing is a failed one
    for (const char* name : {"Office", "Home", "Lab"}) {
        add(QString::fromLatin1(name));
        SaveDefinition(f.workingDir(), name, {"10.0.0.1", "22", "mario", "pw", "9001", "10.0.0.7", "3389", false});
        ASSERT_TRUE(f.app().service().connect(name).done);
        f.processes->end(f.launcher->lastStarted());
        f.folder.write(std::string("tunnells/") + name + "/client.log",
                       "The host key is not cached for this server:\n  10.0.0.1 (port 22)\n"
                       "The server's ssh-ed25519 key fingerprint is:\n  ssh-ed25519 255 " +
                           key + "\nFATAL ERROR: Cannot confirm a host key in batch mode\n");
    }
    int open = 0;
    int mostOpen = 0;
    f.dialogs.onQuestion = [&](const QString&) {
        mostOpen = std::max(mostOpen, ++open);
        QEventLoop box; // a box's own event loop, which delivers what was posted before it
        QTimer::singleShot(0, &box, &QEventLoop::quit);
        box.exec();
        --open;
    };
    f.dialogs.answerQuestion(true);
    runCommand([this] { f.main().checkprocessiTimer(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(mostOpen, 1) << "a box never opens on top of another";
    EXPECT_EQ(f.dialogs.questions.size(), 1) << "the same server's same key is asked about once";
    for (const char* name : {"Office", "Home", "Lab"})
        EXPECT_EQ(LoadDefinition(f.workingDir(), name).HostKey, key) << name;
}

TEST_F(TunnelCommands, CommandsWithoutSelectionDoNothing) {
    add(QStringLiteral("Office"));
    f.main().ListView1->clearSelection();
    f.dialogs.messages.clear();

    runCommand([this] {
        f.main().AttivaTunnell1Click();
        f.main().DisattivaTunnell1Click();
        f.main().Elimina2Click();
    });

    EXPECT_TRUE(f.dialogs.messages.isEmpty());
    EXPECT_TRUE(f.launcher->requests.empty());
    EXPECT_TRUE(f.processes->stops.empty());
    EXPECT_FALSE(f.main().SuppressEditor);
    EXPECT_TRUE(stdfs::exists(tunnelPath("Office")));
}

// Connect all tells every refusal in one box, a line per tunnel, and shows no command line; disconnect all
// (here from the tray) stops every client.
TEST_F(TunnelCommands, ConnectAllTellsEveryRefusalInOneBoxAndDisconnectAllStopsEveryClient) {
    const TunnelDefinition good{"127.0.0.1", "22", "u", "pw", "9001", "h", "80", false};
    TunnelDefinition option = good, noPort = good;
    option.Username = "-oProxyCommand=x";
    noPort.PortaLocale = "0";
    for (const auto& [name, definition] : {std::pair{"Casa", good}, {"Office", option}, {"Zeta", noPort}}) {
        f.folder.makeFolder(std::string("tunnells/") + name);
        SaveDefinition(f.workingDir(), name, definition);
    }
    f.app().start();
    f.main().findChild<QAction*>("ConnettiTutti1")->trigger();
    EXPECT_EQ(f.launcher->requests.size(), 1u);
    EXPECT_TRUE(f.dialogs.errors.isEmpty());
    ASSERT_EQ(f.dialogs.messages.size(), 1) << "one box, and no command line";
    const QStringList lines = f.dialogs.messages[0].split('\n');
    ASSERT_EQ(lines.size(), 4) << f.dialogs.messages[0].toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Connetti tutti:"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Office: Il campo"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Zeta: Il campo"))) << lines[3].toStdString();

    f.main().findChild<QAction*>("DisconnettiTutti2")->trigger();
    EXPECT_TRUE(f.processes->running.empty());
    EXPECT_EQ(f.dialogs.messages.size(), 1);
}

// Typing over a list too long to see whole filters it by name, in any case, and commands act on the rows seen;
// Esc brings every row back. A list seen whole finds a row by its first letters instead.
TEST_F(TunnelCommands, TypingOverALongListFiltersItByNameAndEscShowsEveryRowAgain) {
    for (int i = 0; i < 40; ++i)
        f.folder.makeFolder(QStringLiteral("tunnells/%1 %2").arg(i % 10 ? "Casa" : "Office").arg(i).toStdString());
    f.app().start();
    TunnelListView& list = *f.main().ListView1;
    auto* filter = f.main().findChild<QLineEdit*>(QStringLiteral("Filtro"));
    const auto seen = [&] {
        QStringList rows;
        for (int row = 0; row < list.count(); ++row)
            rows << (list.item(row)->isHidden() ? QString() : list.item(row)->text());
        rows.removeAll(QString());
        return rows;
    };
    for (const QSize size : {QSize(2400, 2400), QSize(500, 400)}) {
        f.main().resize(size);
        QApplication::processEvents();
        QTest::keyClicks(&list, QStringLiteral("oFf"));
    }
    ASSERT_TRUE(filter->isVisible());
    EXPECT_EQ(filter->text(), QStringLiteral("oFf")) << "the wide window's typing filtered nothing";
    EXPECT_EQ(seen(), (QStringList{"Office 0", "Office 10", "Office 20", "Office 30"}));
    EXPECT_EQ(f.main().selectedItem()->text(), QStringLiteral("Office 0"));
    QTest::keyClick(filter, Qt::Key_Down);
    EXPECT_EQ(f.main().selectedItem()->text(), QStringLiteral("Office 10"));
    f.main().SuppressEditor = true; // loaded into the editor, not shown
    f.main().ListView1DblClick();
    f.main().SuppressEditor = false;
    EXPECT_EQ(f.app().editor().windowTitle(), QStringLiteral("Tunnell: Office 10"));

    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_FALSE(filter->isVisible());
    EXPECT_EQ(seen().size(), 40);
    EXPECT_EQ(f.main().selectedItem()->text(), QStringLiteral("Office 10"));
}

// Export asks where, then whether the secrets go too; import reads the file before it asks for a name, suggests
// the file's own name made unique, and a cancel makes nothing.
TEST_F(TunnelCommands, ExportAsksAboutTheSecretsAndImportSuggestsAFreeName) {
    add(QStringLiteral("Office"));
    const QString file = QString::fromStdString(f.folder.file("Office.tun"));
    f.dialogs.answerFile(file);
    f.dialogs.answerQuestion(false);
    runCommand([this] { f.main().EsportaTunnel1Click(); });
    EXPECT_EQ(f.dialogs.fileDialogs, QStringList{QStringLiteral("Esporta il tunnell: Office.tun")});
    ASSERT_EQ(f.dialogs.questions.size(), 1);
    EXPECT_EQ(loadDefinitionFile(file.toStdString()).definition.Password, "");

    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional(QStringLiteral("Office 2"))}) {
        f.dialogs.answerFile(file);
        f.dialogs.answerInput(answer);
        runCommand([this] { f.main().ImportaTunnel1Click(); });
        EXPECT_EQ(f.dialogs.inputBoxes.back().initialText, QStringLiteral("Office 2"));
    }
    EXPECT_EQ(f.main().ListView1->count(), 2) << "one import cancelled, one made";
    EXPECT_EQ(f.main().selectedItem()->text(), QStringLiteral("Office 2"));

    f.dialogs.answerFile(QString::fromStdString(f.folder.file("plink.exe")));
    runCommand([this] { f.main().ImportaTunnel1Click(); });
    EXPECT_EQ(f.dialogs.errors.size(), 1) << "no definition: said so, and no name asked";
    EXPECT_EQ(f.dialogs.inputBoxes.size(), 3u);
}

// The import from SSH settings lists every host and session, greys what cannot be imported with its reason, and
// makes a tunnel of each ticked one under a free name; the existing tunnel and the user's files stay untouched.
TEST_F(TunnelCommands, ImportFromSshSettingsMakesTheTickedEntriesUnderFreeNames) {
    add(QStringLiteral("web"));
    const TunnelDefinition before = LoadDefinition(f.workingDir(), "web");
    TempDir home;
    const std::string config = "Host web\n HostName web.example.com\n User alice\n LocalForward 8080 localhost:80\n"
                               " DynamicForward 1080\nHost db\n LocalForward 5432 localhost:5432\n"
                               "Host jump\n ProxyJump b\n LocalForward 1 a:1\nHost keyed\n IdentityFile ~/id_old\n"
                               " LocalForward 7000 localhost:7\nHost *\n Port 2222\n";
    home.write(".ssh/config", config);
    // Offered for conversion, which fails.
    home.write("id_old", "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
    home.write(".putty/sessions/Lab%20A", "HostName=lab\nPortForwardings=R2222=localhost:22\n");
    f.main().setImportHome(home.path());

    QStringList shown, reasons;
    QTimer::singleShot(0, &f.app().importList(), [&] {
        TImportList& list = f.app().importList();
        for (int i = 0; i < list.Elenco->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list.Elenco->topLevelItem(i);
            shown << item->text(0);
            reasons << item->text(3);
            if (item->text(0) == QStringLiteral("db")) // the user leaves this one out
                item->setCheckState(0, Qt::Unchecked);
        }
        list.ImportaBtn->click();
    });
    runCommand([this] { f.main().ImportaDaSSH1Click(); });

    EXPECT_EQ(shown, (QStringList{"web", "db", "jump", "keyed", "Host *", "Lab A"}));
    EXPECT_EQ(reasons[0], QString());
    EXPECT_TRUE(reasons[2].contains(QStringLiteral("ProxyJump"))) << reasons[2].toStdString();
    EXPECT_TRUE(reasons[3].contains(QStringLiteral("puttygen"))) << reasons[3].toStdString();
    EXPECT_FALSE(reasons[4].isEmpty());
    ASSERT_EQ(f.dialogs.errors.size(), 1) << "the key that could not be converted is told";
    EXPECT_TRUE(f.dialogs.errors[0].contains(QStringLiteral("id_old"))) << f.dialogs.errors[0].toStdString();
    EXPECT_EQ(LoadDefinition(f.workingDir(), "keyed").FileChiave, home.file("id_old"))
        << "the tunnel is made all the same";
    EXPECT_EQ(f.dialogs.messages.size(), 1) << "what was made is told";
    EXPECT_EQ(LoadDefinition(f.workingDir(), "web"), before) << "an existing tunnel is never replaced";
    const TunnelDefinition web = LoadDefinition(f.workingDir(), "web 2");
    EXPECT_EQ(web.IpServer, "web.example.com");
    EXPECT_EQ(web.PortaServer, "2222");
    EXPECT_EQ(web.Username, "alice");
    EXPECT_EQ(web.Password, kPlaceholderPassword) << "no password is read or made up";
    EXPECT_EQ(web.PortaLocale, "8080");
    EXPECT_EQ(web.Inoltri, (std::vector<ExtraForward>{{kForwardDynamic, "1080", "", ""}}));
    const TunnelDefinition lab = LoadDefinition(f.workingDir(), "Lab A");
    EXPECT_EQ(lab.Direzione, kForwardRemote);
    EXPECT_EQ(lab.IpServizio, "localhost");
    EXPECT_EQ(f.main().ListView1->count(), 4) << "web, web 2, keyed and Lab A; db was not ticked";
    EXPECT_EQ(home.read(".ssh/config"), config);

    QTimer::singleShot(0, &f.app().importList(), [&] { f.app().importList().AnnullaBtn->click(); });
    runCommand([this] { f.main().ImportaDaSSH1Click(); });
    EXPECT_EQ(f.main().ListView1->count(), 4) << "a cancel makes nothing";
}

TEST_F(TunnelCommands, DisconnectStopsOnlyTheFirstOwnClientOfThatTunnelAndReportsAStopThatFails) {
    add(QStringLiteral("A"));
    add(QStringLiteral("B"));
    SaveDefinition(f.workingDir(), "A", {"10.0.0.1", "22", "u", "pw", "9001", "h", "80", false});
    SaveDefinition(f.workingDir(), "B", {"10.0.0.1", "22", "u", "pw", "9002", "h", "80", false});
    const std::string tunnels = stdfs::canonical(tunnelPath("")).string();
    f.processes->start("ASSH.exe");                   // another user's process of that name
    f.processes->startOwn("/opt/elsewhere/ASSH.exe"); // the same name run from elsewhere
    f.processes->startOwn(tunnels + "/a/aSSH.exe");   // another folder's client
    const ProcessId first = f.startClient("A");
    f.startClient("B");
    f.startClient("A", "assh.EXE");
    ASSERT_TRUE(f.select(QStringLiteral("A")));

    f.main().DisattivaTunnell1Click();

    ASSERT_EQ(f.processes->stops.size(), 1u);
    EXPECT_EQ(f.processes->stops[0], std::make_pair(first, 5));
    EXPECT_TRUE(f.dialogs.messages.isEmpty());
    f.main().checkprocessiTimer();
    EXPECT_EQ(f.main().pictureOf(f.rowOf(QStringLiteral("A"))), 1) << "a second client of A still runs";
    EXPECT_EQ(f.main().pictureOf(f.rowOf(QStringLiteral("B"))), 1);

    f.processes->refuseStops = true;
    f.main().DisattivaTunnell1Click();
    EXPECT_EQ(f.dialogs.messages, QStringList{QStringLiteral("Impossibile arrestare il client SSH del tunnell \"A\"")});
}

TEST_F(TunnelCommands, MonitorMarksOwnClientsOnlyAndKeepsPicturesWhenTheListingFails) {
    add(QStringLiteral("Office"));
    add(QStringLiteral("Home"));
    SaveDefinition(f.workingDir(), "Office", {"10.0.0.1", "22", "u", "pw", "9001", "h", "80", false});
    f.startClient("Office", "OFFICESSH.EXE");
    f.processes->start("HomeSSH.exe"); // a look-alike of another user: not Home's client
    f.main().checkprocessiTimer();
    EXPECT_EQ(f.main().pictureOf(0), 1);
    EXPECT_EQ(f.main().pictureOf(1), 0);
    EXPECT_EQ(f.app().processList().ListBox1->count(), 2);

    f.processes->available = false;
    f.main().checkprocessiTimer();
    EXPECT_EQ(f.app().processList().ListBox1->count(), 0);
    EXPECT_EQ(f.main().pictureOf(0), 1) << "an empty snapshot changes no picture";

    // A client that ends without being asked to is a failure, said in words.
    f.processes->available = true;
    f.processes->running.clear();
    f.processes->start("bash");
    f.main().checkprocessiTimer();
    EXPECT_EQ(f.main().pictureOf(0), kPictureFailed);
    EXPECT_EQ(f.main().ListView1->item(0)->toolTip(), QStringLiteral("Errore: il client SSH è terminato"));
    EXPECT_EQ(f.main().ListView1->item(1)->toolTip(), QStringLiteral("Non connesso"));
}

TEST_F(TunnelCommands, InPlaceEditRenamesTheTunnelOnDiskOrKeepsTheCaption) {
    add(QStringLiteral("Office"));
    add(QStringLiteral("Other"));
    SaveDefinition(f.workingDir(), "Office", {"10.0.0.1", "22", "mario", "pw", "9001", "10.0.0.7", "3389", false});
    QListWidget* list = f.main().ListView1;
    QAbstractItemDelegate* delegate = list->itemDelegate();
    ASSERT_NE(dynamic_cast<TunnelNameDelegate*>(delegate), nullptr);
    const QModelIndex index = list->model()->index(0, 0);
    const auto edit = [&](const QString& text) {
        QLineEdit editor; // one editor per edit, as the list makes them
        editor.setText(text);
        delegate->setModelData(&editor, list->model(), index);
        delegate->setModelData(&editor, list->model(), index); // focus lost to a message box commits again
        QCoreApplication::processEvents();
        return list->item(0)->text();
    };
    for (const QString& text : {QStringLiteral(".."), QStringLiteral("a/b"), QString()})
        EXPECT_EQ(edit(text), QStringLiteral("Office")) << text.toStdString();
    EXPECT_EQ(edit(QStringLiteral("OTHER")), QStringLiteral("Office"));
    EXPECT_TRUE(f.dialogs.messages.endsWith(QStringLiteral("Tunnell già esistente!")));

    // Folder and client copy follow the caption, so every command reaches the same tunnel afterwards.
    EXPECT_EQ(edit(QStringLiteral("Home")), QStringLiteral("Home"));
    EXPECT_FALSE(stdfs::exists(tunnelPath("Office")));
    EXPECT_TRUE(stdfs::exists(tunnelPath("Home/HomeSSH.exe")));
    EXPECT_EQ(LoadDefinition(f.workingDir(), "Home").Username, "mario");

    f.startClient("Home");
    EXPECT_EQ(edit(QStringLiteral("Work")), QStringLiteral("Home"));
    EXPECT_EQ(f.dialogs.messages.back(), QStringLiteral("Disconnettere il tunnell \"Home\" prima di rinominarlo"));
    EXPECT_TRUE(stdfs::exists(tunnelPath("Home")));
    EXPECT_EQ(f.dialogs.messages.size(), 2) << "one message per edit";
}

TEST_F(TunnelCommands, DeleteStopsEveryClientOfTheTunnelThenRemovesItAndSelectsNothing) {
    add(QStringLiteral("Office"));
    add(QStringLiteral("Home"));
    f.startClient("Office");
    f.startClient("Home");
    f.startClient("Office"); // connected twice
    ASSERT_TRUE(f.select(QStringLiteral("Office")));

    // Nothing goes before the user says yes; the main menu's Elimina is the same command.
    f.dialogs.answerQuestion(false);
    runCommand([this] { f.main().findChild<QAction*>(QStringLiteral("Elimina1"))->trigger(); });
    EXPECT_EQ(f.dialogs.questions,
              QStringList{QStringLiteral("Eliminare il tunnell Office con la sua cartella, la definizione e le chiavi "
                                         "che contiene?")});
    EXPECT_TRUE(f.processes->stops.empty());
    EXPECT_TRUE(stdfs::exists(tunnelPath("Office")));

    f.dialogs.otherAnswers = true;
    runCommand([this] { f.main().findChild<QAction*>(QStringLiteral("Elimina1"))->trigger(); });

    EXPECT_EQ(f.processes->stops.size(), 2u);
    ASSERT_EQ(f.processes->running.size(), 1u);
    EXPECT_EQ(f.processes->running[0].name, "HomeSSH.exe");
    EXPECT_FALSE(stdfs::exists(tunnelPath("Office")));
    ASSERT_EQ(f.main().ListView1->count(), 1);
    EXPECT_TRUE(f.dialogs.messages.isEmpty());

    // The remaining row is not silently the target of the next delete, and the status bar names no tunnel gone.
    EXPECT_EQ(f.main().selectedItem(), nullptr);
    EXPECT_EQ(f.main().statusPanels[0]->text(), QStringLiteral("Pronto"));
    runCommand([this] { f.main().Elimina2Click(); });
    EXPECT_TRUE(stdfs::exists(tunnelPath("Home")));

    // A client that cannot be stopped keeps its folder: deleting it would leave the client unreachable.
    f.processes->refuseStops = true;
    ASSERT_TRUE(f.select(QStringLiteral("Home")));
    runCommand([this] { f.main().Elimina2Click(); });
    EXPECT_EQ(f.dialogs.messages,
              QStringList{QStringLiteral("Impossibile arrestare il client SSH del tunnell \"Home\"")});
    EXPECT_TRUE(stdfs::exists(tunnelPath("Home/HomeSSH.exe")));
}

TEST_F(TunnelCommands, DeleteKeepsSubFoldersAndHiddenFilesAndSaysTheFolderStays) {
    add(QStringLiteral("Office"));
    f.folder.makeFolder("tunnells/Office/keep");
    f.folder.write("tunnells/Office/.hidden", "x");
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    f.dialogs.otherAnswers = true;

    runCommand([this] { f.main().Elimina2Click(); });

    EXPECT_EQ(f.dialogs.messages, QStringList{QStringLiteral("Problemi nella rimozione della cartella")});
    EXPECT_FALSE(stdfs::exists(tunnelPath("Office/Tunnell.tun")));
    EXPECT_FALSE(stdfs::exists(tunnelPath("Office/OfficeSSH.exe")));
    EXPECT_TRUE(stdfs::exists(tunnelPath("Office/keep")));
    EXPECT_TRUE(stdfs::exists(tunnelPath("Office/.hidden")));
    EXPECT_EQ(f.main().ListView1->count(), 1);
}

TEST_F(TunnelCommands, DeleteOfAMissingFolderOrACaptionLeavingTheTunnelsFolderTouchesNothing) {
    add(QStringLiteral("Office"));
    f.folder.write("tunnells/Other/Tunnell.tun", "[SSH Server]\r\n");
    f.folder.write("precious.txt", "keep me");
    f.dialogs.otherAnswers = true;
    for (const QString& caption : {QStringLiteral("Gone"), QStringLiteral(".."), QStringLiteral("../tunnells")}) {
        f.main().ListView1->item(0)->setText(caption);
        ASSERT_TRUE(f.select(caption));
        runCommand([this] { f.main().Elimina2Click(); });
        EXPECT_EQ(f.main().ListView1->count(), 1) << caption.toStdString();
    }
    // The names that cannot be a tunnel's are said so, not passed over in silence.
    EXPECT_EQ(f.dialogs.messages,
              (QStringList{QStringLiteral("Il nome \"..\" non può essere il nome di un tunnell: rinominare la "
                                          "cartella a mano"),
                           QStringLiteral("Il nome \"../tunnells\" non può essere il nome di un tunnell: rinominare "
                                          "la cartella a mano")}));
    EXPECT_TRUE(stdfs::exists(tunnelPath("Office/Tunnell.tun")));
    EXPECT_TRUE(stdfs::exists(tunnelPath("Other/Tunnell.tun")));
    EXPECT_EQ(f.folder.read("precious.txt"), "keep me");
}

TEST_F(TunnelCommands, WithBothSpellingsOfTheTunnelsFolderEveryCommandReachesTheSameOne) {
    f.folder.makeFolder("Tunnells");
    f.folder.write("Tunnells/Stray/Tunnell.tun", "[SSH Server]\r\n");
    add(QStringLiteral("Office"));
    f.app().start();
    EXPECT_TRUE(stdfs::exists(tunnelPath("Office/Tunnell.tun")));
    EXPECT_EQ(f.rowOf(QStringLiteral("Stray")), -1) << "the other spelling is not listed";
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    f.dialogs.otherAnswers = true;
    runCommand([this] { f.main().Elimina2Click(); });
    EXPECT_FALSE(stdfs::exists(tunnelPath("Office")));
    EXPECT_TRUE(stdfs::exists(f.folder.file("Tunnells/Stray/Tunnell.tun")));
}

TEST_F(TunnelCommands, ListMouseRulesDoubleClickConnectsCaptionClickRenamesTypingSurvivesMonitor) {
    add(QStringLiteral("Office"));
    SaveDefinition(f.workingDir(), "Office", {"10.0.0.1", "22", "mario", "pw", "9001", "10.0.0.7", "3389", false});
    f.main().resize(600, 400);
    f.app().start();
    QListWidget* list = f.main().ListView1;
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    const QRect item = list->visualRect(list->model()->index(0, 0));
    const QPoint picture(item.center().x(), item.top() + 20);
    const QPoint caption(item.center().x(), item.bottom() - 4);

    // Only the left button's double click connects.
    QTest::mouseDClick(list->viewport(), Qt::MiddleButton, {}, picture);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.launcher->requests.empty());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, picture);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.launcher->requests.size(), 1u);
    f.processes->running.clear();
    f.main().checkprocessiTimer();

    // A click on another row shows its state at once (a click moves the current row before it selects).
    add(QStringLiteral("Zeta"));
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    const QRect zeta = list->visualRect(list->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(zeta.center().x(), zeta.top() + 20));
    EXPECT_TRUE(f.main().statusPanels[0]->text().startsWith(QStringLiteral("Zeta: ")));
    QTest::qWait(QApplication::doubleClickInterval() + 100);

    // A click on the selected item's picture does not rename; one on its caption does.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, picture);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(list->findChild<QLineEdit*>(), nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, caption);
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    auto* editor = list->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);

    // The client starts while the user types: the new picture must not reset the text being typed.
    editor->setText(QStringLiteral("Ufficio"));
    f.startClient("Office");
    f.main().checkprocessiTimer();
    EXPECT_EQ(f.main().pictureOf(0), 1);
    EXPECT_EQ(editor->text(), QStringLiteral("Ufficio"));
}

TEST_F(TunnelCommands, ProgramsBeforeAndAfterRunInTheTunnelFolderAroundTheClient) {
    add(QStringLiteral("Office"));
    // "Prima" leaves where it ran and with which argument; it fails when told to.
    f.folder.write("tunnells/Office/before it.sh",
                   "#!/bin/sh\npwd > ran.txt\necho \"$1\" >> ran.txt\n[ \"$1\" != fail ]\n");
    stdfs::permissions(tunnelPath("Office/before it.sh"), stdfs::perms::owner_all);
    TunnelDefinition definition{"10.0.0.1", "22", "u", "pw", "9001", "h", "80", false};
    definition.Prima = "\"./before it.sh\" \"one arg\"";
    definition.Dopo = "/bin/true after";
    SaveDefinition(f.workingDir(), "Office", definition);
    f.app().service().approvePrograms("Office", definition);
    ASSERT_TRUE(f.select(QStringLiteral("Office")));

    runCommand([this] { f.main().AttivaTunnell1Click(); });
    EXPECT_EQ(f.folder.read("tunnells/Office/ran.txt"),
              stdfs::canonical(tunnelPath("Office")).string() + "\none arg\n");
    ASSERT_EQ(f.launcher->requests.size(), 1u) << "the client starts once the program before has ended well";

    f.main().DisattivaTunnell1Click();
    ASSERT_EQ(f.launcher->requests.size(), 2u);
    EXPECT_EQ(f.launcher->requests[1].executable, "/bin/true");
    EXPECT_EQ(f.launcher->requests[1].parameters, "after");
    EXPECT_EQ(f.launcher->requests[1].directory, f.workingDir() + "tunnells/Office");

    // A program before that fails keeps the client from starting, and says so.
    definition.Prima = "\"./before it.sh\" fail";
    SaveDefinition(f.workingDir(), "Office", definition);
    f.app().service().approvePrograms("Office", definition);
    f.dialogs.messages.clear();
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    EXPECT_EQ(f.launcher->requests.size(), 2u);
    EXPECT_EQ(f.dialogs.messages.back(),
              QStringLiteral("Il programma \"Prima\" del tunnell Office (\"./before it.sh\" fail) è terminato con il "
                             "codice 1: il tunnell non viene connesso"));
}

TEST_F(TunnelCommands, KeyboardEnterConnectsShiftF10OpensTheMenuAndAnEmptyListSaysWhatToDo) {
    f.app().start();
    auto* list = static_cast<TunnelListView*>(f.main().ListView1);
    EXPECT_TRUE(list->emptyHint().startsWith(QStringLiteral("Nessun tunnell ancora")));

    add(QStringLiteral("Office"));
    SaveDefinition(f.workingDir(), "Office", {"10.0.0.1", "22", "u", "pw", "9001", "h", "80", false});
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.launcher->requests.size(), 1u);

    bool menuShown = false;
    QTimer::singleShot(0, [&] {
        menuShown = f.main().PopupMenu1->isVisible();
        f.main().PopupMenu1->close();
    });
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(menuShown);

    // A tunnel just added is the selected one; with the option set, its editor opens at once.
    add(QStringLiteral("Lab"));
    EXPECT_EQ(f.main().selectedItem()->text(), QStringLiteral("Lab"));
    ProgramSettings settings = f.main().settings();
    settings.editAfterAdd = true;
    f.main().applyOptions(settings);
    QString editing;
    QTimer::singleShot(0, [&] {
        editing = f.app().editor().isVisible() ? f.app().editor().windowTitle() : QString();
        f.app().editor().reject();
    });
    add(QStringLiteral("Casa"));
    EXPECT_EQ(editing, QStringLiteral("Tunnell: Casa"));
}

TEST_F(TunnelCommands, ProgramsOfAReceivedDefinitionRunOnlyOnceTheUserApprovesThem) {
    add(QStringLiteral("Office"));
    f.folder.write("tunnells/Office/before.sh", "#!/bin/sh\necho ran >> ran.txt\n");
    stdfs::permissions(tunnelPath("Office/before.sh"), stdfs::perms::owner_all);
    TunnelDefinition received{"10.0.0.1", "22", "u", "pw", "9001", "h", "80", true};
    received.Prima = "./before.sh";
    SaveDefinition(f.workingDir(), "Office", received); // written by someone else: approved by nobody

    // A hidden start can ask nobody: nothing runs, and the user is told why and how to approve.
    f.app().start(true);
    EXPECT_EQ(f.folder.read("tunnells/Office/ran.txt"), "");
    EXPECT_TRUE(f.launcher->requests.empty());
    ASSERT_EQ(f.dialogs.messages.filter(QStringLiteral("non è ancora approvato")).size(), 1) << "why";
    EXPECT_TRUE(f.dialogs.messages.last().contains(QStringLiteral("./before.sh")));
    EXPECT_TRUE(f.dialogs.questions.isEmpty());

    // Typing a program after approves that one alone: the one that came with the file still does not run.
    ASSERT_TRUE(f.select(QStringLiteral("Office")));
    TShowTunn& editor = f.app().editor();
    QTimer::singleShot(0, [&editor] {
        QTest::keyClicks(editor.Edit3, QStringLiteral("/bin/true"));
        EXPECT_TRUE(editor.approva->isVisibleTo(&editor)) << "Prima is still to approve";
        editor.Button1->click();
    });
    runCommand([this] { f.main().ListView1DblClick(); });
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    EXPECT_EQ(f.dialogs.messages.filter(QStringLiteral("non è ancora approvato")).size(), 2);
    EXPECT_EQ(f.folder.read("tunnells/Office/ran.txt"), "");

    // The editor offers the approval; ticked and saved, the program runs at the next connect.
    QTimer::singleShot(0, [&editor] {
        EXPECT_TRUE(editor.approva->isVisibleTo(&editor));
        editor.approva->setChecked(true);
        editor.Button1->click();
    });
    runCommand([this] { f.main().ListView1DblClick(); });
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    EXPECT_EQ(f.folder.read("tunnells/Office/ran.txt"), "ran\n");
    EXPECT_EQ(f.launcher->requests.size(), 1u);
    f.main().DisattivaTunnell1Click();
    received.Dopo = "/bin/true";

    // Changed behind the user's back, it is put to the user in a window they can see: "No" runs nothing.
    received.Prima = "./before.sh again";
    received.AutoConnessione = false; // showing the window connects no tunnel by itself then
    SaveDefinition(f.workingDir(), "Office", received);
    f.main().show();
    f.dialogs.answerQuestion(false);
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    ASSERT_EQ(f.dialogs.questions.size(), 1);
    EXPECT_TRUE(f.dialogs.questions[0].contains(QStringLiteral("./before.sh again")));
    EXPECT_EQ(f.folder.read("tunnells/Office/ran.txt"), "ran\n");
    f.dialogs.answerQuestion(true);
    runCommand([this] { f.main().AttivaTunnell1Click(); });
    EXPECT_EQ(f.folder.read("tunnells/Office/ran.txt"), "ran\nran\n");
}

} // namespace
} // namespace quorvane::test
