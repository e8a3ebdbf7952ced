// The code editor over FTP in the main window, against a real FTP server on loopback: "FTP Open
// File" through the browser's open mode and the transfer dialog, "Save File" of the FTP document
// going back to the server, "Save To Ftp" of a local document, Cancel starting nothing, and
// "Disconnect On Close" closing the connection after each transfer.
#include "EditorFixture.h"
#include "FtpTestServer.h"
#include "UiHelpers.h"

#include "ftp/FtpCommandMod.h"
#include "ftp/FtpConnections.h"
#include "ftp/FtpModule.h"
#include "ftp/frmFtpSelectDialog.h"
#include "ftp/frmTransferDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestra;
using namespace kestra::test;

namespace {

struct FtpEditorWindow : EditorWindow {
    explicit FtpEditorWindow(std::unique_ptr<TFtpModule> m = std::make_unique<TFtpModule>())
        : EditorWindow(FeatureModules(std::move(m)))
    {
        ftp = FtpModule(*w);
        ftp->ShowTransferError = [this](const QString& text) { transferErrors.append(text); };
    }
    TFtpSelectDialog& browser() const { return *ftp->Browser(); }
    // Keys to the focused widget of the browser (activated again after a box, as a window
    // manager would do).
    QWidget* browserFocus(QWidget* w)
    {
        browser().activateWindow();
        QApplication::setActiveWindow(&browser()); // the offscreen platform leaves the main window active
        w->setFocus();
        EXPECT_EQ(QApplication::focusWidget(), w) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none") << " active " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none") << " enabled " << w->isEnabled() << " visible " << w->isVisible() << " modal " << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "none");
        return QApplication::focusWidget();
    }
    void idle()
    {
        waitUntil([&] { return !ftp->DataMod().IsBusy(); }, 15000);
        pump(50);
        browser().UpdateActions();
    }
    // In the browser shown by a select mode: log in to the server and go to folder.
    void connectAndGo(const FtpTestServer& server, const QString& folder)
    {
        TFtpSelectDialog& b = browser();
        b.HostAddressEdit->setText("127.0.0.1");
        b.HostPortEdit->setValue(server.port());
        b.UserEdit->setText(FtpTestServer::kUser);
        b.PasswordEdit->setText(FtpTestServer::kPassword);
        QTest::keyClick(browserFocus(b.PasswordEdit), Qt::Key_Return);
        idle();
        QWidget* path = browserFocus(b.ServerPathEdit);
        QTest::keyClick(path, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(path, folder);
        QTest::keyClick(path, Qt::Key_Return);
        idle();
    }
    QString filePanel() const { return w->StatusPanel("EditorFileName")->text(); }

    TFtpModule* ftp = nullptr;
    QStringList transferErrors;
};

// Runs fn once the modal browser is up (from inside its own event loop).
void whenBrowserShows(FtpEditorWindow& e, std::function<void()> fn)
{
    QTimer::singleShot(0, [&e, fn] {
        waitUntil([&] { return e.browser().isVisible(); }, 5000);
        fn();
    });
}

} // namespace

TEST(FtpEditor, OpenEditAndSaveBackToTheServer)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    server.writeFile("forth/test.f", ": SQUARE DUP * ;\r\n");
    FtpEditorWindow e;

    QStringList rows;
    whenBrowserShows(e, [&] {
        e.connectAndGo(server, "/forth");
        rows = e.browser().RowNames();
        const QRect r = e.browser().FileListView->visualItemRect(e.browser().FileListView->topLevelItem(0));
        QTest::mouseClick(e.browser().FileListView->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(e.browser().FileListView->viewport(), Qt::LeftButton, {}, r.center());
    });
    ASSERT_TRUE(e.run("EditorLoadFromFtpAct"));
    EXPECT_EQ(rows, QStringList({"test.f"}));
    EXPECT_EQ(e.ftp->TransferDlg()->Title(), "FTP Open Document");
    EXPECT_TRUE(e.transferErrors.isEmpty()) << e.transferErrors.join("|").toStdString();
    EXPECT_EQ(e.editor()->text(), ": SQUARE DUP * ;");
    EXPECT_TRUE(e.module->CodeEditCurrentIsFtpFile);
    EXPECT_EQ(e.filePanel(), QString("tester@127.0.0.1:%1/forth/test.f").arg(server.port()));
    // "Disconnect On Close" (on by default) closed the connection after the transfer (once the
    // worker has ended).
    EXPECT_TRUE(waitUntil([&] { return !e.ftp->DataMod().IsConnected(); }, 3000));

    // Edit and "Save File": back to the same site and folder, the name preset, overwrite Yes.
    e.editor()->setCursorPosition(0, 0);
    e.type("5 ");
    ASSERT_TRUE(e.module->IsModified());
    QString preset, folder;
    QStringList questions;
    whenBrowserShows(e, [&] {
        e.idle();
        preset = e.browser().FileNameEdit->text();
        folder = e.browser().ServerPathEdit->text();
        MessageBoxAnswerer yes(QMessageBox::Yes);
        e.browser().UpdateActions();
        QTest::keyClick(e.browserFocus(e.browser().FileNameEdit), Qt::Key_Return);
        questions = yes.texts();
    });
    e.key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(preset, "test.f");
    EXPECT_EQ(folder, "/forth");
    EXPECT_EQ(questions, QStringList({"Over write existing file \"test.f\" ?"}));
    EXPECT_TRUE(e.transferErrors.isEmpty()) << e.transferErrors.join("|").toStdString();
    EXPECT_EQ(server.readFile("forth/test.f"), QByteArray("5 : SQUARE DUP * ;\r\n"));
    EXPECT_FALSE(e.module->IsModified());
    EXPECT_EQ(e.ftp->TransferDlg()->Title(), "FTP Save Document");
    EXPECT_TRUE(waitUntil([&] { return !e.ftp->DataMod().IsConnected(); }, 3000));
    EXPECT_TRUE(e.saveDialogs.isEmpty()); // never the local save dialog
}

TEST(FtpEditor, SaveToFtpOfALocalDocumentAndCancel)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    QDir().mkpath(server.path("forth"));
    QTemporaryDir local;
    {
        QFile f(local.filePath("blink.f"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(": BLINK 1 ;\r\n");
    }
    FtpEditorWindow e;
    e.openAnswer = local.filePath("blink.f");
    ASSERT_TRUE(e.run("EditorOpenFileAct"));
    ASSERT_EQ(e.editor()->text(), ": BLINK 1 ;");

    // Cancel in the select dialog: no transfer, the document stays local.
    QString preset;
    whenBrowserShows(e, [&] {
        preset = e.browser().FileNameEdit->text();
        QTest::keyClick(e.browserFocus(e.browser().FileNameEdit), Qt::Key_Escape);
    });
    ASSERT_TRUE(e.run("EditorSaveToFtpAct"));
    EXPECT_EQ(preset, "blink.f");
    EXPECT_FALSE(e.module->CodeEditCurrentIsFtpFile);
    EXPECT_EQ(e.ftp->DataMod().LastExecutedCmd(), fcNONE);
    EXPECT_EQ(e.filePanel(), local.filePath("blink.f"));

    // Save To Ftp into /forth, keeping the connection open this time.
    whenBrowserShows(e, [&] {
        e.browser().SetDisconnectOnClose(false);
        e.connectAndGo(server, "/forth");
        e.browser().UpdateActions();
        QTest::keyClick(e.browserFocus(e.browser().FileNameEdit), Qt::Key_Return);
    });
    ASSERT_TRUE(e.run("EditorSaveToFtpAct"));
    EXPECT_TRUE(e.transferErrors.isEmpty()) << e.transferErrors.join("|").toStdString();
    EXPECT_EQ(server.readFile("forth/blink.f"), QByteArray(": BLINK 1 ;\r\n"));
    EXPECT_TRUE(e.module->CodeEditCurrentIsFtpFile);
    EXPECT_EQ(e.filePanel(), QString("tester@127.0.0.1:%1/forth/blink.f").arg(server.port()));
    EXPECT_TRUE(e.ftp->DataMod().IsConnected());
    EXPECT_FALSE(QFile::exists(server.path("forth/blink.f.pairs")));
    EXPECT_FALSE(QFile::exists(server.path("forth/blink.f.blk")));
}

TEST(FtpEditor, AFailedOpenLeavesTheDocument)
{
    FtpTestServer server;
    ASSERT_TRUE(server.running());
    server.writeFile("gone.f", "x");
    FtpEditorWindow e;
    e.editor()->setText("keep me");
    e.module->SetModified(false);

    whenBrowserShows(e, [&] {
        e.connectAndGo(server, "/");
        QFile::remove(server.path("gone.f")); // goes away after the listing
        e.browser().FileNameEdit->setText("gone.f");
        e.browser().UpdateActions();
        QTest::keyClick(e.browserFocus(e.browser().FileNameEdit), Qt::Key_Return);
    });
    ASSERT_TRUE(e.run("EditorLoadFromFtpAct"));
    ASSERT_EQ(e.transferErrors.size(), 1);
    EXPECT_TRUE(e.transferErrors[0].startsWith("Download Failed: ")) << e.transferErrors[0].toStdString();
    EXPECT_EQ(e.editor()->text(), "keep me");
    EXPECT_FALSE(e.module->CodeEditCurrentIsFtpFile);
}

TEST(FtpModule, BrowseAndTheSitesFile)
{
    // A sites file from an earlier run is read when the window first shows.
    {
        TFtpConnectionList earlier;
        TFtpConnectionSettings s;
        s.fHostAddress = "127.0.0.3";
        s.fUserId = "board";
        earlier.AddConnection(s);
        QDir().mkpath(QFileInfo(TFtpModule::SitesFilePath()).path());
        ASSERT_TRUE(earlier.SaveToFile(TFtpModule::SitesFilePath()));
    }
    FtpEditorWindow e;
    ASSERT_EQ(e.ftp->Sites().Count(), 1);
    EXPECT_EQ(e.ftp->Sites().fGerEntry(0)->GenerateSettingsKeyName(), "board@127.0.0.3:21");

    ASSERT_TRUE(e.run("FtpBrowseAct"));
    EXPECT_TRUE(e.browser().isVisible());
    EXPECT_FALSE(e.browser().isModal());
    EXPECT_EQ(e.browser().windowTitle(), "Browse FTP Files");
    EXPECT_FALSE(e.browser().FileNameEdit->isVisible());
    EXPECT_EQ(e.browser().HostAddressEdit->text(), "127.0.0.3"); // the first site, not connected
    e.browser().hide();

    e.ftp->Sites().AddConnection("127.0.0.1", "2121", "admin", "pw", "/", kFtpDefaultSiteOptions);
    e.w->SaveSettings();
    TFtpConnectionList back;
    ASSERT_TRUE(back.LoadFromFile(TFtpModule::SitesFilePath()));
    EXPECT_EQ(back.Count(), 2);
    EXPECT_EQ(back.fGerEntry(0)->fPassword, "pw");
}
