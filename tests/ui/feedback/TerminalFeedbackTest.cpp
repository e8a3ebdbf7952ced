// The Terminal page as its user meets it: the paste short-cut and chooser, a file's complete last
// line, a serial device that vanishes, the status bar, and waiting for the board's answer while
// pasting. Against the simulated board over loopback TCP and over a socat pty.
#include "SocatPty.h"
#include "ScreenText.h"
#include "SimBoard.h"
#include "TerminalInput.h"

#include "paste/TerminalPaste.h"
#include "shell/Unit1.h"
#include "terminal/TerminalView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStatusBar>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace kestra;
using namespace kestra::test;

namespace {

class TerminalFeedback : public ::testing::Test {
protected:
    void SetUp() override
    {
        TKestraTerminal::ErrorSink() = [this](const QString& m) { errors << m; };
    }
    void TearDown() override
    {
        if (window) {
            window->close();
            window.reset();
        }
        pty.reset();
        board.reset();
        TKestraTerminal::ErrorSink() = nullptr;
    }
    void startBoard(QStringList args = {})
    {
        rxLog = dir.filePath(QStringLiteral("rx.log"));
        args << "--no-banner" << "--rx-log" << rxLog;
        board = std::make_unique<SimBoard>(args);
        ASSERT_GT(board->port, 0);
    }
    void openWindow()
    {
        window = std::make_unique<TKestraTerminal>();
        window->show();
        QApplication::setActiveWindow(window.get());
        (void)QTest::qWaitForWindowActive(window.get());
        clickIntoTerminal(*window);
    }
    void connectTcp()
    {
        window->ConnectTcp(QStringLiteral("127.0.0.1"), QString::number(board->port));
        ASSERT_TRUE(waitUntil([&] { return window->ConnectionMod.IsConnected(); }, 15000));
    }
    void connectPty()
    {
        ptyPath = dir.filePath(QStringLiteral("ttyKestra"));
        pty = std::make_unique<SocatPty>(ptyPath, board->port);
        window->RunCommand([&] { window->ConnectCom(ptyPath); });
        ASSERT_TRUE(waitUntil([&] { return window->ConnectionMod.IsConnected(); }, 15000))
            << errors.join("; ").toStdString();
    }
    bool boardGot(const QByteArray& bytes, int timeoutMs = 15000)
    {
        return waitUntil([&] { return readFileIfAny(rxLog) == bytes; }, timeoutMs);
    }
    TSimpleTerminal& term() { return window->SimpleTerminal1->Terminal(); }
    bool gridShows(const QString& text, int timeoutMs = 15000)
    {
        return waitUntil([&] { return screenText(term()).contains(text); }, timeoutMs);
    }
    TTerminalPasteModule* paste() { return window->Module<TTerminalPasteModule>(); }
    bool pasteEnded(int timeoutMs = 30000)
    {
        return waitUntil([&] { return !window->PasteFlags.InPaste; }, timeoutMs);
    }

    QTemporaryDir dir;
    QString rxLog, ptyPath;
    QStringList errors;
    std::unique_ptr<SimBoard> board;
    std::unique_ptr<SocatPty> pty;
    std::unique_ptr<TKestraTerminal> window;
};

} // namespace

// Ctrl+Shift+V over the display runs "Paste" (shown with its short-cut in the menu) instead of
// sending 0x16 to the board.
TEST_F(TerminalFeedback, CtrlShiftVPastesTheClipboard)
{
    startBoard();
    openWindow();
    connectTcp();
    QAction* pasteAct = window->Action(QStringLiteral("PasteAct"));
    EXPECT_EQ(pasteAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    QMenu* terminalMenu = nullptr;
    for (QAction* m : window->menuBar()->actions())
        if (m->text() == QStringLiteral("&Terminal"))
            terminalMenu = m->menu();
    ASSERT_TRUE(terminalMenu);
    EXPECT_TRUE(terminalMenu->actions().contains(pasteAct));

    window->Options.PasteTextLineDelayMS = 20;
    QApplication::clipboard()->setText(QStringLiteral("7 .\n8 ."));
    window->UpdateActions();
    ASSERT_EQ(QApplication::focusWidget(), window->SimpleTerminal1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pasteEnded());
    EXPECT_TRUE(boardGot("7 .\r8 .")) << readFileIfAny(rxLog).toPercentEncoding().toStdString();
}

// "Paste File" opens a chooser titled for the job that shows Forth sources, text and block files
// together at first; a text file whose last line ends with a line break has that line executed.
TEST_F(TerminalFeedback, PasteFileChooserAndACompleteLastLine)
{
    startBoard();
    openWindow();
    connectTcp();
    window->Options.PasteTextLineDelayMS = 20;

    QString title, filter;
    QTimer::singleShot(200, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<QFileDialog*>(w); dlg && dlg->isVisible()) {
                title = dlg->windowTitle();
                filter = dlg->selectedNameFilter();
                dlg->reject();
            }
    });
    window->UpdateActions();
    window->Action(QStringLiteral("PasteFileAct"))->trigger();
    EXPECT_EQ(title, QStringLiteral("Paste File"));
    for (const char* pattern : {"*.forth", "*.f", "*.txt", "*.blk"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << filter.toStdString();
    EXPECT_FALSE(window->PasteFlags.InPaste);

    const QString path = dir.filePath(QStringLiteral("two.f"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1 .\r\n2 .\r\n");
    f.close();
    paste()->PasteFile(path);
    ASSERT_TRUE(pasteEnded());
    EXPECT_TRUE(boardGot("1 .\r2 .\r")) << readFileIfAny(rxLog).toPercentEncoding().toStdString();
    EXPECT_TRUE(gridShows(QStringLiteral("2 . 2  OK")));
}

// The far end of a serial link vanishes (socat killed, as an unplugged adapter): the port closes
// once, the caption clears, the status bar says what happened, and a running paste stops there
// and says so; the next key brings no send time-out question.
TEST_F(TerminalFeedback, AVanishedSerialDeviceClosesTheLinkAndStopsThePaste)
{
    startBoard();
    openWindow();
    int closed = 0;
    connectPty();
    const auto onClosed = window->ConnectionMod.OnClosed.function();
    window->ConnectionMod.OnClosed = [&, onClosed](void* s) {
        ++closed;
        onClosed(s);
    };
    EXPECT_EQ(window->StatusPanel(QStringLiteral("TerminalConnection"))->text(),
              QStringLiteral("%1 1200 8N1").arg(ptyPath));

    window->Options.PasteTextLineDelayMS = 100;
    QStringList lines;
    for (int i = 1; i <= 200; ++i)
        lines << QStringLiteral("%1 .").arg(i);
    paste()->StartPaste(&lines);
    ASSERT_TRUE(gridShows(QStringLiteral("3 . 3  OK")));
    pty->kill();
    ASSERT_TRUE(waitUntil([&] { return closed > 0; }, 10000));
    EXPECT_FALSE(window->ConnectionMod.IsConnected());
    EXPECT_FALSE(window->PasteFlags.InPaste);
    const int sent = paste()->PasteSender->LinesSent();
    EXPECT_LT(sent, 200);
    EXPECT_EQ(window->ConnectionMod.LastCloseCause(), ccc_LinkLost);
    EXPECT_EQ(window->StatusPanel(QStringLiteral("TerminalConnection"))->text(),
              QStringLiteral("%1 disappeared").arg(ptyPath));
    EXPECT_EQ(window->StatusPanel(QStringLiteral("PasteProgress"))->text(),
              QStringLiteral("Paste stopped at line %1: the link was lost").arg(sent));
    EXPECT_EQ(window->windowTitle(), window->OriginalCaption);

    pump(500);
    EXPECT_EQ(paste()->PasteSender->LinesSent(), sent); // nothing more is "sent" into the void
    EXPECT_EQ(closed, 1);
    window->AskSendTimedOut = [] {
        ADD_FAILURE() << "a send time-out question for a link that is gone";
        return QMessageBox::Cancel;
    };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return !window->ConnectionMod.IsActive(); }, 5000));
    EXPECT_EQ(closed, 1);
}

// The Terminal page's status bar: the connection and its target, the bytes both ways, the paste's
// progress, and a link that the board ends.
TEST_F(TerminalFeedback, StatusBarShowsConnectionTrafficPasteAndLinkLost)
{
    startBoard();
    openWindow();
    QLabel* connection = window->StatusPanel(QStringLiteral("TerminalConnection"));
    QLabel* traffic = window->StatusPanel(QStringLiteral("TerminalTraffic"));
    QLabel* progress = window->StatusPanel(QStringLiteral("PasteProgress"));
    EXPECT_EQ(connection->parentWidget(), window->TerminalPage->findChild<QStatusBar*>("TerminalStatusBar"));
    EXPECT_EQ(connection->text(), QStringLiteral("Not connected \u2014 Comunication \u2192 Connect\u2026"));
    EXPECT_TRUE(traffic->text().isEmpty());

    connectTcp();
    EXPECT_EQ(connection->text(), QStringLiteral("TCP 127.0.0.1:%1").arg(board->port));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12 ."));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(gridShows(QStringLiteral("12 . 12  OK")));
    // "12 ." and CR out; the echo and " 12  OK" CR LF back.
    EXPECT_TRUE(waitUntil([&] { return traffic->text() == QStringLiteral("Received 13 B, sent 5 B"); }, 3000))
        << traffic->text().toStdString();

    window->Options.PasteTextLineDelayMS = 150;
    QStringList lines;
    for (int i = 1; i <= 8; ++i)
        lines << QStringLiteral("%1 .").arg(i);
    paste()->StartPaste(&lines);
    ASSERT_TRUE(waitUntil([&] { return progress->text() == QStringLiteral("Pasting line 3 of 8"); }, 10000))
        << progress->text().toStdString();
    ASSERT_TRUE(pasteEnded());
    EXPECT_EQ(progress->text(), QStringLiteral("Paste done"));
    window->TermTxEnterKey(); // the last line waits at the prompt for its Enter
    ASSERT_TRUE(gridShows(QStringLiteral("8 . 8  OK")));

    QStringList bad{"1 .", "frob", "3 ."};
    paste()->StartPaste(&bad);
    ASSERT_TRUE(pasteEnded());
    EXPECT_EQ(progress->text(), QStringLiteral("Paste stopped at line 2: the board answered an error"));

    board.reset(); // the board goes away
    ASSERT_TRUE(waitUntil([&] { return !window->ConnectionMod.IsActive(); }, 15000));
    EXPECT_EQ(window->ConnectionMod.LastCloseCause(), ccc_LinkLost);
    EXPECT_TRUE(connection->text().startsWith(QStringLiteral("Link lost: 127.0.0.1:"))) << connection->text().toStdString();
    EXPECT_EQ(connection->toolTip(), connection->text()) << "the whole text where the panel is cut short";

    window->Action(QStringLiteral("ComDisconnectAct"))->setEnabled(true);
}

// A connect that fails says why in the status bar, naming the target and the system's reason;
// the serial port's own error box still comes.
TEST_F(TerminalFeedback, FailedConnectsAreSaidInWords)
{
    openWindow();
    QLabel* connection = window->StatusPanel(QStringLiteral("TerminalConnection"));

    // A loopback port nobody listens on.
    int freePort = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        freePort = ntohs(a.sin_port);
        ::close(fd);
    }
    struct TcpCase {
        QString port;
        QString expected;
    } tcpCases[] = {
        {QString::number(freePort),
         QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused").arg(freePort)},
        {QStringLiteral("99999"), QStringLiteral("Cannot connect to 127.0.0.1:99999: \"99999\" is not a port number")},
        {QStringLiteral("no-such-service"),
         QStringLiteral("Cannot connect to 127.0.0.1:no-such-service: \"no-such-service\" is not a port number")},
    };
    for (const TcpCase& c : tcpCases) {
        window->ConnectTcp(QStringLiteral("127.0.0.1"), c.port);
        ASSERT_TRUE(waitUntil([&] { return !window->ConnectionMod.IsActive(); }, 15000));
        EXPECT_EQ(connection->text(), c.expected);
        EXPECT_EQ(window->ConnectionMod.LastCloseCause(), ccc_ConnectFailed);
    }

    const QString missing = dir.filePath(QStringLiteral("ttyGone"));
    window->RunCommand([&] { window->ConnectCom(missing); });
    EXPECT_EQ(connection->text(),
              QStringLiteral("Cannot open %1: no such device (is the board plugged in?)").arg(missing));
    ASSERT_EQ(errors.size(), 1); // the serial error's own message
    EXPECT_TRUE(errors[0].contains(QStringLiteral("could not be accessed")));

    if (::geteuid() != 0) { // root opens any device
        const QString locked = dir.filePath(QStringLiteral("ttyLocked"));
        QFile f(locked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        QFile::setPermissions(locked, QFileDevice::Permissions());
        window->RunCommand([&] { window->ConnectCom(locked); });
        EXPECT_TRUE(connection->text().startsWith(QStringLiteral("Cannot open %1: Permission denied (add your user to the \"").arg(locked)))
            << connection->text().toStdString();
    }
}

// "Wait for the board's answer to each line": a board slower than the line delay, with an error in
// line 6, gets nothing after line 6. With the option off the fixed delay runs past the error.
TEST_F(TerminalFeedback, PasteWaitsForTheBoardsAnswerToEachLine)
{
    startBoard({"--line-delay-ms", "250"});
    openWindow();
    connectTcp();
    EXPECT_TRUE(window->Options.PasteWaitForAnswer); // on by default
    EXPECT_EQ(window->Options.PasteAnswerLimitMS, 2000u);
    window->Options.PasteTextLineDelayMS = 20;
    QStringList lines;
    for (int i = 1; i <= 10; ++i)
        lines << (i == 6 ? QStringLiteral("frob") : QStringLiteral("%1 .").arg(i));
    paste()->StartPaste(&lines);
    ASSERT_TRUE(pasteEnded());
    pump(600);
    EXPECT_EQ(readFileIfAny(rxLog), QByteArray("1 .\r2 .\r3 .\r4 .\r5 .\rfrob\r"));
    EXPECT_EQ(window->StatusPanel(QStringLiteral("PasteProgress"))->text(),
              QStringLiteral("Paste stopped at line 6: the board answered an error"));

    // The limit: a board that does not answer at all still gets the next line after it.
    window->Options.PasteAnswerLimitMS = 400;
    QStringList two{"7 .", "8 ."};
    const qsizetype before = readFileIfAny(rxLog).size();
    QElapsedTimer t;
    t.start();
    paste()->StartPaste(&two);
    ASSERT_TRUE(pasteEnded());
    EXPECT_EQ(readFileIfAny(rxLog).mid(before), QByteArray("7 .\r8 ."));
    EXPECT_GE(t.elapsed(), 250); // it waited for the answer of "7 ." (the board takes 250 ms)

    // Off: the fixed delay, and the lines run past the error.
    window->Options.PasteWaitForAnswer = false;
    const qsizetype start = readFileIfAny(rxLog).size();
    paste()->StartPaste(&lines);
    ASSERT_TRUE(pasteEnded());
    pump(600);
    EXPECT_TRUE(readFileIfAny(rxLog).mid(start).contains("7 .\r")) << readFileIfAny(rxLog).mid(start).toStdString();
}

// Pictures of the Terminal page with its status bar: connected, during a paste, after a failed
// connect. Only when KESTRA_SHOTS_DIR names a folder.
TEST_F(TerminalFeedback, StatusBarScreenshots)
{
    const QString shots = qEnvironmentVariable("KESTRA_SHOTS_DIR");
    if (shots.isEmpty())
        GTEST_SKIP() << "KESTRA_SHOTS_DIR not set";
    QDir().mkpath(shots);
    startBoard({"--line-delay-ms", "100"});
    openWindow();
    window->resize(1000, 560);
    (void)QTest::qWaitForWindowExposed(window.get());
    const auto shoot = [&](const char* name) {
        pump(400);
        const QPixmap full = window->grab();
        EXPECT_TRUE(full.save(QDir(shots).filePath(QStringLiteral("%1.png").arg(QLatin1String(name)))));
        auto* bar = window->TerminalPage->findChild<QStatusBar*>(QStringLiteral("TerminalStatusBar"));
        EXPECT_TRUE(bar->grab().save(QDir(shots).filePath(QStringLiteral("%1-bar.png").arg(QLatin1String(name)))));
    };

    connectTcp();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1 2 + ."));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(gridShows(QStringLiteral("1 2 + . 3  OK")));
    shoot("status-connected");

    window->Options.PasteTextLineDelayMS = 50;
    QStringList lines;
    for (int i = 1; i <= 480; ++i)
        lines << QStringLiteral("%1 %1 * .").arg(i);
    paste()->StartPaste(&lines);
    ASSERT_TRUE(waitUntil([&] { return paste()->PasteSender->LinesSent() >= 12; }, 20000));
    shoot("status-pasting");
    window->Action(QStringLiteral("AbortPasteAct"))->trigger();
    pump(300);

    window->Action(QStringLiteral("ComDisconnectAct"))->trigger();
    window->RunCommand([&] { window->ConnectCom(QStringLiteral("/dev/ttyUSB7")); });
    shoot("status-failed-serial");
    window->ConnectTcp(QStringLiteral("127.0.0.1"), QStringLiteral("1"));
    ASSERT_TRUE(waitUntil([&] { return !window->ConnectionMod.IsActive(); }, 15000));
    shoot("status-failed-tcp");
}
