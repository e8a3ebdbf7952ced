// The FTP browser driven as a user drives it against a real FTP server on loopback (pyftpdlib):
// keys and clicks go to the focused widget, and the message boxes are answered as they come up.
#include "UiHelpers.h"

#include "FtpTestServer.h"
#include "FtpSites.h"
#include "Shots.h"
#include "TestSupport.h"

#include "ftp/FtpBrowserRules.h"
#include "ftp/FtpCommandMod.h"
#include "ftp/FtpConnections.h"
#include "ftp/FtpConnectionsDlg.h"
#include "ftp/frmFtpSelectDialog.h"
#include "ftp/frmTransferDlg.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace kestra;
using namespace kestra::test;

namespace {

// The fixture's server with a few helpers; the browser logs in as its user.
struct FtpServer : FtpTestServer {
    using FtpTestServer::FtpTestServer;
    int port() const { return FtpTestServer::port(); }
    void put(const QString& rel, const QByteArray& data) const { writeFile(rel, data); }
    QByteArray get(const QString& rel) const { return readFile(rel); }
};

void activate(QWidget* w)
{
    w->activateWindow();
    (void)QTest::qWaitForWindowActive(w);
}

// ---- the windows -------------------------------------------------------------------------------

struct Browser {
    Browser() : connections(sites), browser(dataMod, connections) {}
    ~Browser()
    {
        browser.SetDisconnectOnClose(false);
        browser.hide();
        dataMod.DisconnectFromServer();
    }
    // Shows the browser with the fields of the server and connects by Enter in the password field.
    void connectTo(const FtpServer& server, const QString& path = "/")
    {
        browser.ExecuteBrowse("Browse FTP Files", false);
        activate(&browser);
        browser.HostAddressEdit->setText("127.0.0.1");
        browser.HostPortEdit->setValue(server.port());
        browser.UserEdit->setText(FtpTestServer::kUser);
        browser.PasswordEdit->setText(FtpTestServer::kPassword);
        browser.ServerPathEdit->setText(path);
        browser.PasswordEdit->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        idle();
    }
    // Waits until no command runs and the window has caught up with the connection.
    bool idle(int ms = 15000)
    {
        const bool ok = waitUntil([&] { return !dataMod.IsBusy(); }, ms);
        pump(50);
        browser.UpdateActions();
        return ok;
    }
    QTreeWidgetItem* row(const QString& name) const
    {
        for (int i = 0; i < browser.FileListView->topLevelItemCount(); ++i)
            if (browser.FileListView->topLevelItem(i)->text(0) == name)
                return browser.FileListView->topLevelItem(i);
        return nullptr;
    }
    void clickRow(const QString& name)
    {
        QTreeWidgetItem* item = row(name);
        ASSERT_TRUE(item) << name.toStdString();
        browser.FileListView->scrollToItem(item); // lays out rows added since the last paint
        pump(20);
        const QRect r = browser.FileListView->visualItemRect(item);
        QTest::mouseClick(browser.FileListView->viewport(), Qt::LeftButton, {}, r.center());
        browser.UpdateActions();
    }
    void doubleClickRow(const QString& name)
    {
        QTreeWidgetItem* item = row(name);
        ASSERT_TRUE(item) << name.toStdString();
        const QPoint p = browser.FileListView->visualItemRect(item).center();
        QTest::mouseClick(browser.FileListView->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(browser.FileListView->viewport(), Qt::LeftButton, {}, p);
    }
    // A tool button of the window by its command.
    void click(QAction* act)
    {
        browser.UpdateActions();
        for (QToolButton* b : browser.findChildren<QToolButton*>())
            if (b->defaultAction() == act) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        act->trigger(); // a command of the list's pop-up menu
    }
    void clickHeader(int column)
    {
        QHeaderView* h = browser.FileListView->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
    }
    QString pathField() const { return browser.ServerPathEdit->text(); }
    // Gives w the focus in the active browser (after a message box the browser is activated
    // again, as the window manager would) and returns the focused widget.
    QWidget* focus(QWidget* w)
    {
        activate(&browser);
        w->setFocus();
        return QApplication::focusWidget();
    }

    TFtpDataMod dataMod;
    TFtpConnectionList sites;
    TFtpConnectionsDlg connections;
    TFtpSelectDialog browser;
};

// Answers the next input box ("Make Directory") by typing text into it and pressing Enter.
void answerInput(const QString& text)
{
    QTimer::singleShot(50, [text] {
        waitUntil([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()); }, 5000);
        if (qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            QTest::keyClicks(QApplication::focusWidget(), text);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
    });
}

QString writeLocal(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return f.fileName();
}

} // namespace

// ---- the browser against a server --------------------------------------------------------------

TEST(FtpBrowser, ConnectListSortAndNavigate)
{
    FtpServer server;
    ASSERT_GT(server.port(), 0);
    server.put("forth/test.f", ": SQUARE DUP * ;\r\n");
    server.put("forth/lib/words.f", "WORDS\r\n");
    server.put("big.bin", QByteArray(5000, 'x'));
    server.put("small.txt", "1");
    server.put("mid.f", QByteArray(300, 'm'));
    QDir().mkpath(server.path("archive"));

    Browser b;
    MessageBoxAnswerer ok(QMessageBox::Ok);
    b.connectTo(server);
    ASSERT_TRUE(b.dataMod.IsConnected()) << b.dataMod.LastError().toStdString();
    EXPECT_EQ(b.browser.RowNames(), QStringList({"archive", "forth", "big.bin", "mid.f", "small.txt"}));
    EXPECT_EQ(b.browser.ConnectBtn->defaultAction(), b.browser.DisconnectServerAct);
    EXPECT_FALSE(b.browser.HostAddressEdit->isEnabled());
    // The connection is recorded in the sites list, with the working path as its initial path.
    ASSERT_EQ(b.sites.Count(), 1);
    EXPECT_EQ(b.sites.fGerEntry(0)->GenerateSettingsKeyName(), QString("tester@127.0.0.1:%1").arg(server.port()));

    // Size, then size descending: directories stay first.
    b.clickHeader(1);
    EXPECT_EQ(b.browser.RowNames(), QStringList({"archive", "forth", "small.txt", "mid.f", "big.bin"}));
    b.clickHeader(1);
    EXPECT_FALSE(b.browser.ListSortAcending());
    EXPECT_EQ(b.browser.RowNames(), QStringList({"archive", "forth", "big.bin", "mid.f", "small.txt"}));
    EXPECT_EQ(b.browser.FileListView->header()->sortIndicatorSection(), 1);
    saveShot(&b.browser, "browser-sorted-by-size-descending", 200);
    b.clickHeader(0);

    // Go /forth by the path field, then a double-click into lib, Back twice, Up.
    b.focus(b.browser.ServerPathEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "/forth/");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    b.idle();
    EXPECT_EQ(b.pathField(), "/forth");
    EXPECT_EQ(b.browser.RowNames(), QStringList({"lib", "test.f"}));
    b.doubleClickRow("lib");
    b.idle();
    EXPECT_EQ(b.pathField(), "/forth/lib");
    EXPECT_EQ(b.browser.PathHistory().Paths(), QStringList({"/forth", "/"}));
    b.click(b.browser.BackAct);
    b.idle();
    EXPECT_EQ(b.pathField(), "/forth");
    b.click(b.browser.BackAct);
    b.idle();
    EXPECT_EQ(b.pathField(), "/");
    EXPECT_FALSE(b.browser.BackAct->isEnabled());
    EXPECT_FALSE(b.browser.UpAct->isEnabled()); // at the root
    b.doubleClickRow("forth");
    b.idle();
    b.click(b.browser.UpAct);
    b.idle();
    EXPECT_EQ(b.pathField(), "/");
    EXPECT_EQ(b.browser.PathHistory().Paths(), QStringList({"/forth", "/"}));
    EXPECT_EQ(ok.count(), 0) << ok.texts().join("|").toStdString();

    // A path that is not there: "Error: " and the server's text; the listing stays.
    b.focus(b.browser.ServerPathEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "/nowhere");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    b.idle();
    ASSERT_EQ(ok.count(), 1);
    EXPECT_TRUE(ok.texts()[0].startsWith("Error: ")) << ok.texts()[0].toStdString();

    // Disconnect: the button and the fields come back.
    b.click(b.browser.DisconnectServerAct);
    EXPECT_EQ(b.browser.ConnectBtn->defaultAction(), b.browser.ConnectToServerAct);
    EXPECT_TRUE(b.browser.HostAddressEdit->isEnabled());
    EXPECT_EQ(b.browser.FileListView->topLevelItemCount(), 0);

    // Reconnecting to the same server starts in the path shown; another user starts in "/".
    b.browser.ServerPathEdit->setText("/forth");
    b.click(b.browser.ConnectToServerAct);
    b.idle();
    EXPECT_EQ(b.pathField(), "/forth");
}

TEST(FtpBrowser, FilesAndDirectories)
{
    FtpServer server;
    ASSERT_GT(server.port(), 0);
    server.put("test.f", "old");
    server.put("keep.txt", "keep");
    server.put("gone.f", "gone");
    QDir().mkpath(server.path("clash.f")); // a directory with a file's name: STOR into it fails
    QTemporaryDir local;

    Browser b;
    MessageBoxAnswerer answer(QMessageBox::Yes);
    b.connectTo(server);
    ASSERT_TRUE(b.dataMod.IsConnected());

    // Make Dir, then Remove Dir.
    answerInput("newdir");
    b.click(b.browser.MakeDirAct);
    b.idle();
    EXPECT_TRUE(QFileInfo(server.path("newdir")).isDir());
    EXPECT_TRUE(b.row("newdir"));
    b.clickRow("newdir");
    b.click(b.browser.RemoveDirAct);
    b.idle();
    EXPECT_FALSE(QFileInfo::exists(server.path("newdir")));
    EXPECT_FALSE(b.row("newdir"));
    EXPECT_EQ(answer.texts().value(0), "Delete directory \"newdir\" ?");

    // Rename in place: F2, the new name, Enter.
    b.clickRow("keep.txt");
    b.focus(b.browser.FileListView);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "kept.txt");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    pump(50); // the editor hands its text over from the event loop
    b.idle();
    EXPECT_TRUE(QFileInfo::exists(server.path("kept.txt")));
    EXPECT_TRUE(b.row("kept.txt"));
    EXPECT_FALSE(b.row("keep.txt"));

    // Delete File.
    b.clickRow("gone.f");
    b.click(b.browser.DeleteFileAct);
    b.idle();
    EXPECT_FALSE(QFileInfo::exists(server.path("gone.f")));
    EXPECT_FALSE(b.row("gone.f"));
    EXPECT_EQ(answer.texts().value(1), "Delete file \"gone.f\" ?");

    // Upload replacing the listed test.f: the question, one row, the uploaded size.
    const QByteArray fresh(1234, 'n');
    const QString upload = writeLocal(local, "test.f", fresh);
    b.browser.ChooseUploadFile = [&] { return upload; };
    answer.setAnswer(QMessageBox::Ok);
    {
        MessageBoxAnswerer yes(QMessageBox::Yes);
        b.click(b.browser.UploadFileAct);
        b.idle();
        EXPECT_EQ(yes.texts().value(0), "Over write existing file \"test.f\" ?");
    }
    b.idle();
    EXPECT_EQ(server.get("test.f"), fresh);
    EXPECT_EQ(b.browser.RowNames().count("test.f"), 1);
    ASSERT_TRUE(b.row("test.f"));
    EXPECT_EQ(b.row("test.f")->text(1), "1234");
    EXPECT_TRUE(answer.texts().last().startsWith("Upload completed: 1,234 bytes. Speed: "))
        << answer.texts().last().toStdString();

    // A failed upload shows the server's text alone.
    const QString clash = writeLocal(local, "clash.f", "x");
    b.browser.ChooseUploadFile = [&] { return clash; };
    b.click(b.browser.UploadFileAct);
    b.idle();
    const QString uploadError = answer.texts().last();
    EXPECT_FALSE(uploadError.startsWith("Upload Failed")) << uploadError.toStdString();
    EXPECT_FALSE(uploadError.startsWith("Upload completed")) << uploadError.toStdString();
    EXPECT_FALSE(b.browser.TransferRow->isVisible());

    // Download.
    const QString target = local.filePath("down.f");
    b.browser.ChooseDownloadFile = [&](const QString& preset) {
        EXPECT_EQ(preset, "test.f");
        return target;
    };
    b.clickRow("test.f");
    b.click(b.browser.DownloadFileAct);
    b.idle();
    QFile got(target);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), fresh);
    EXPECT_TRUE(answer.texts().last().startsWith("Download completed: 1,234 bytes. Speed: "))
        << answer.texts().last().toStdString();

    // A failed download: the file went away after the listing.
    b.browser.ChooseDownloadFile = [&](const QString&) { return local.filePath("kept.txt"); };
    QFile::remove(server.path("kept.txt"));
    b.clickRow("kept.txt");
    b.click(b.browser.DownloadFileAct);
    b.idle();
    EXPECT_TRUE(answer.texts().last().startsWith("Download Failed: ")) << answer.texts().last().toStdString();
}

TEST(FtpBrowser, StaysResponsiveDuringA100MBDownload)
{
    FtpServer server;
    ASSERT_TRUE(server.running());
    {
        QFile f(server.path("big.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(100 * 1024 * 1024));
    }
    QTemporaryDir local;
    Browser b;
    MessageBoxAnswerer ok(QMessageBox::Ok);
    b.connectTo(server);
    ASSERT_TRUE(b.row("big.bin"));
    b.browser.ChooseDownloadFile = [&](const QString&) { return local.filePath("big.bin"); };

    // The main loop's longest stall while 100 MB come down (a 5 ms timer notes every gap).
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    int over50 = 0, gaps = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Counted while the transfer runs (the row is shown), not the completion's box after it.
        const qint64 now = clock.elapsed();
        if (last > 0 && b.browser.TransferRow->isVisible()) {
            worst = std::max(worst, now - last);
            ++gaps;
            over50 += now - last > 50;
        }
        last = now;
    });
    b.clickRow("big.bin");
    clock.start();
    tick.start();
    b.click(b.browser.DownloadFileAct);
    EXPECT_TRUE(b.browser.TransferRow->isVisible());
    waitUntil([&] { return ok.count() > 0; }, 60000);
    tick.stop();
    const qint64 elapsed = clock.elapsed();
    ASSERT_EQ(ok.count(), 1);
    EXPECT_TRUE(ok.texts()[0].startsWith("Download completed: 104,857,600 bytes")) << ok.texts()[0].toStdString();
    EXPECT_EQ(QFileInfo(local.filePath("big.bin")).size(), 100 * 1024 * 1024);
    std::printf("[ measure ] 100 MB download through the browser: %lld ms, longest main-loop stall %lld ms, "
                "%d of %d timer gaps over 50 ms\n",
                elapsed, worst, over50, gaps);
    // A transfer on the main thread would stall it for the whole transfer; the bound leaves room
    // for a machine busy with other work, where the scheduler alone can hold the thread back.
    EXPECT_LE(worst, 250);
}

TEST(FtpBrowser, StatusRowAndAbortOfASlowDownload)
{
    FtpServer server(FtpTestServer::Mlsd, {"--throttle", "2000000"});
    ASSERT_TRUE(server.running());
    {
        QFile f(server.path("image.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(40 * 1024 * 1024));
    }
    QTemporaryDir local;
    Browser b;
    MessageBoxAnswerer ok(QMessageBox::Ok);
    b.connectTo(server);
    b.browser.ChooseDownloadFile = [&](const QString&) { return local.filePath("image.bin"); };
    b.clickRow("image.bin");
    b.click(b.browser.DownloadFileAct);
    EXPECT_TRUE(b.browser.TransferRow->isVisible());
    EXPECT_EQ(b.browser.TransferStatusLabel->text(), "Downloading: waiting...");
    waitUntil([&] { return b.dataMod.TransferCurrentBytes() > 2000000; }, 10000);
    pump(1300); // two status ticks
    const QString status = b.browser.TransferStatusLabel->text();
    EXPECT_TRUE(status.startsWith("Downloaded: ") && status.contains(" bytes. Speed: ") && status.endsWith(" Bps"))
        << status.toStdString();
    EXPECT_GT(b.browser.ProgressBar->value(), 0);
    EXPECT_LT(b.browser.ProgressBar->value(), 1000);
    saveShot(&b.browser, "browser-transfer-status-row", 200);

    // Another site can't be chosen while the transfer runs.
    b.sites.AddConnection(site("127.0.0.1", "1", "x"));
    b.browser.ConnectionsMenu->popup(b.browser.ConnectBtn->mapToGlobal(QPoint(0, 0)));
    pump(50);
    b.browser.ConnectionsMenu->actions().value(2)->trigger();
    b.browser.ConnectionsMenu->hide();
    EXPECT_EQ(ok.texts().value(0), "You must abort file transfer before a new connection can be made.");

    b.browser.UpdateActions();
    ASSERT_TRUE(b.browser.AbortBtn->isEnabled());
    QTest::mouseClick(b.browser.AbortBtn, Qt::LeftButton);
    b.idle(20000);
    waitUntil([&] { return ok.count() == 2; }, 5000);
    ASSERT_EQ(ok.count(), 2);
    EXPECT_EQ(ok.texts()[1], "Download Was Aborted");
    EXPECT_FALSE(b.browser.TransferRow->isVisible());
    EXPECT_EQ(b.browser.ProgressBar->value(), 0);
}

TEST(FtpBrowser, SelectModes)
{
    FtpServer server;
    ASSERT_GT(server.port(), 0);
    server.put("forth/test.f", "x");
    QDir().mkpath(server.path("forth/lib"));

    Browser b;
    b.connectTo(server);
    b.focus(b.browser.ServerPathEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "/forth");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    b.idle();
    b.browser.hide();
    b.browser.SetDisconnectOnClose(false);
    ASSERT_EQ(b.browser.RowNames(), QStringList({"lib", "test.f"}));

    // Save mode: a directory's name disables Save; TEST.F asks to overwrite test.f unless names
    // are compared with case.
    struct Step {
        bool caseSensitive;
        QString typed;
        bool saveEnabled;
        bool asks;
    } steps[] = {
        {false, "lib", false, false},
        {false, "LIB", false, false},
        {true, "LIB", true, false},
        {false, "TEST.F", true, true},
        {true, "TEST.F", true, false},
    };
    for (const Step& s : steps) {
        bool asked = false, saveEnabled = false;
        QTimer::singleShot(100, [&] {
            b.browser.SetCaseSensitiveNames(s.caseSensitive);
            b.focus(b.browser.FileNameEdit);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), s.typed);
            b.browser.UpdateActions();
            saveEnabled = b.browser.SelectBtn->isEnabled();
            if (saveEnabled) {
                MessageBoxAnswerer cancel(QMessageBox::Cancel);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                asked = cancel.count() == 1;
                if (asked) {
                    EXPECT_EQ(cancel.texts()[0], "Over write existing file \"TEST.F\" ?");
                }
            }
            if (b.browser.isVisible())
                QTest::keyClick(b.focus(b.browser.FileNameEdit), Qt::Key_Escape);
        });
        const bool chosen = b.browser.ExecuteSelectSaveFile("FTP Save Document To");
        EXPECT_EQ(saveEnabled, s.saveEnabled) << s.typed.toStdString() << " case " << s.caseSensitive;
        EXPECT_EQ(asked, s.asks) << s.typed.toStdString() << " case " << s.caseSensitive;
        EXPECT_EQ(chosen, s.saveEnabled && !s.asks) << s.typed.toStdString();
        if (chosen) {
            EXPECT_EQ(b.browser.SelectedFileName(), "/forth/" + s.typed);
        }
    }

    // Open mode: a double-click on a file chooses it.
    QTimer::singleShot(100, [&] { b.doubleClickRow("test.f"); });
    ASSERT_TRUE(b.browser.ExecuteSelectOpenFile("FTP Open Document"));
    EXPECT_EQ(b.browser.SelectedFileName(), "/forth/test.f");
    EXPECT_EQ(b.browser.windowTitle(), "FTP Open Document");
}

TEST(FtpBrowser, ConnectionsMenuAndManager)
{
    FtpServer server;
    ASSERT_GT(server.port(), 0);
    server.put("forth/test.f", "x");
    Browser b;
    for (int i = 0; i < 30; ++i)
        b.sites.AddConnection(site("127.0.0.1", QString::number(10000 + i), "u"));
    TFtpConnectionSettings mine = site("127.0.0.1", QString::number(server.port()), FtpTestServer::kUser, "/forth");
    mine.fPassword = FtpTestServer::kPassword;
    b.sites.AddConnection(mine);

    b.browser.ExecuteBrowse("Browse FTP Files", false);
    (void)QTest::qWaitForWindowActive(&b.browser);
    // First activation loads the first site into the fields without connecting.
    EXPECT_EQ(b.browser.HostPortEdit->value(), server.port());
    EXPECT_EQ(b.pathField(), "/forth");
    EXPECT_FALSE(b.dataMod.IsConnected());

    b.browser.ConnectionsMenu->popup(b.browser.ConnectBtn->mapToGlobal(QPoint(0, 0)));
    pump(50);
    QStringList entries;
    for (QAction* a : b.browser.ConnectionsMenu->actions())
        entries << a->text();
    b.browser.ConnectionsMenu->hide();
    ASSERT_EQ(entries.size(), 2 + kFtpConnectionsMenuMax);
    EXPECT_EQ(entries[0], "Connection Manager");
    EXPECT_EQ(entries[2], QString("tester@127.0.0.1:%1").arg(server.port()));

    // Choosing the site from the menu connects in its stored initial path.
    for (QAction* a : b.browser.ConnectionsMenu->actions())
        if (a->text() == entries[2]) {
            a->trigger();
            break;
        }
    b.idle();
    EXPECT_EQ(b.pathField(), "/forth");
    EXPECT_TRUE(b.row("test.f"));

    // The Connection Manager opens with the connected site selected; Connect from it.
    QTimer::singleShot(100, [&] {
        EXPECT_EQ(b.connections.ItemIndex(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    b.browser.ConnectionManagerAct->trigger();
    EXPECT_FALSE(b.connections.isVisible());
}

TEST(TransferDialog, ProgressStatusAndAbort)
{
    FtpServer server(FtpTestServer::Mlsd, {"--throttle", "2000000"});
    ASSERT_TRUE(server.running());
    {
        QFile f(server.path("big.f"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(40 * 1024 * 1024));
    }
    server.put("small.f", "1 2 + .\r\n");
    TFtpDataMod dataMod;
    dataMod.SetHostAddress("127.0.0.1");
    dataMod.SetHostPort(uint16_t(server.port()));
    dataMod.SetUserName(FtpTestServer::kUser);
    dataMod.SetPassword(FtpTestServer::kPassword);
    TTransferDlg dlg(dataMod);
    dlg.SetTitle("FTP Open Document");

    // A small download completes with OK and closes the dialog by itself.
    QBuffer small;
    small.open(QIODevice::ReadWrite);
    EXPECT_TRUE(dlg.DownloadStream("/small.f", &small, true));
    EXPECT_EQ(small.data(), QByteArray("1 2 + .\r\n"));
    EXPECT_TRUE(dlg.TransferStatusStr().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !dataMod.IsBusy() && !dataMod.IsConnected(); }, 3000)); // disconnected

    // A long one: the status line with "ing: ", the bar, Escape refused, then Abort.
    QBuffer big;
    big.open(QIODevice::ReadWrite);
    QString status;
    bool stillOpenAfterEscape = false;
    int bar = 0;
    QTimer::singleShot(0, [&] {
        waitUntil([&] { return dataMod.TransferCurrentBytes() > 2000000; }, 10000);
        pump(1300);
        status = dlg.StatusLabel->text();
        bar = dlg.ProgressBar->value();
        saveShot(&dlg, "transfer-dialog", 200);
        dlg.activateWindow();
        (void)QTest::qWaitForWindowActive(&dlg);
        QTest::keyClick(&dlg, Qt::Key_Escape);
        pump(50);
        stillOpenAfterEscape = dlg.isVisible();
        QTest::mouseClick(dlg.AbortBtn, Qt::LeftButton);
    });
    EXPECT_FALSE(dlg.DownloadStream("/big.f", &big, false));
    EXPECT_TRUE(status.startsWith("Downloading: ") && status.endsWith(" Bps")) << status.toStdString();
    EXPECT_GT(bar, 0);
    EXPECT_TRUE(stillOpenAfterEscape);
    EXPECT_EQ(dlg.TransferStatusStr(), "Download Was Aborted");
    waitUntil([&] { return !dataMod.IsBusy(); }, 3000);

    // A failed upload: "Upload Failed: " and the server's text.
    auto* source = new QBuffer;
    source->setData("x");
    source->open(QIODevice::ReadOnly);
    QDir().mkpath(server.path("adir"));
    EXPECT_FALSE(dlg.UploadStream("/adir", source, true));
    EXPECT_TRUE(dlg.TransferStatusStr().startsWith("Upload Failed: ")) << dlg.TransferStatusStr().toStdString();
}
