// The terminal session module driven as a user would, against the simulated board on loopback
// TCP: the session log, the Byte Monitor pane, the scrollback with a mouse selection copied by
// Ctrl+Shift+C, and middle-click paste. KESTRA_SHOTS_DIR set: screenshots of the pane and the
// selection are written there.
#include "ScreenText.h"
#include "Shots.h"
#include "SimBoard.h"
#include "TerminalInput.h"

#include "config/ConfigUnitDlg.h"
#include "connections/SelectComPort.h"
#include "session/ByteMonitorView.h"
#include "session/TerminalSession.h"
#include "paste/TerminalPaste.h"
#include "shell/Unit1.h"
#include "terminal/Scrollback.h"
#include "terminal/TerminalView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kestra;
using namespace kestra::test;

namespace {

class TerminalSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TKestraTerminal::ErrorSink() = [this](const QString& m) { errors << m; };
        rxLog = dir.filePath("rx.log");
        board = std::make_unique<SimBoard>(QStringList{"--no-banner", "--rx-log", rxLog});
        ASSERT_GT(board->port, 0);
        session = new TTerminalSessionModule;
        window = std::make_unique<TKestraTerminal>(
            FeatureModules(std::unique_ptr<TTerminalSessionModule>(session)));
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        clickIntoTerminal(*window);
        window->ConnectTcp("127.0.0.1", QString::number(board->port));
        ASSERT_TRUE(waitUntil([&] { return window->ConnectionMod.IsConnected(); }, 15000));
    }
    void TearDown() override
    {
        window->close();
        window.reset();
        board.reset();
        TKestraTerminal::ErrorSink() = nullptr;
    }
    TSimpleTerminal& term() { return window->SimpleTerminal1->Terminal(); }
    void typeLine(const QString& text)
    {
        typeIntoTerminal(*window, text);
        keyIntoTerminal(*window, Qt::Key_Return);
    }
    // The link is back: the wait has ended and the board answers what is typed.
    void expectBackAndAnswering()
    {
        ASSERT_TRUE(waitUntil([&] { return window->ConnectionMod.IsConnected(); }, 15000));
        EXPECT_FALSE(session->Reconnecting());
        EXPECT_TRUE(window->StatusPanel("LinkWait")->text().isEmpty());
        clickIntoTerminal(*window);
        typeLine("40 2 + .");
        EXPECT_TRUE(waitUntil([&] { return screenText(term()).contains("42  OK"); }, 15000));
    }
    void run(const char* command)
    {
        window->UpdateActions();
        QAction* a = window->Action(command);
        ASSERT_TRUE(a->isEnabled()) << command;
        a->trigger();
    }

    QTemporaryDir dir;
    QString rxLog;
    QStringList errors;
    std::unique_ptr<SimBoard> board;
    TTerminalSessionModule* session = nullptr;
    std::unique_ptr<TKestraTerminal> window;
};

} // namespace

TEST_F(TerminalSessionTest, LogToFileWritesTheSessionAndRemembersTheChoice)
{
    const QString path = dir.filePath("board.log");
    session->AskLogOptions = [&](TSessionLogOptions& o) {
        EXPECT_TRUE(o.FileName.isEmpty()) << "nothing chosen before";
        o = {.FileName = path, .LogSent = true, .Timestamps = true};
        return true;
    };
    run("SessionLogAct");
    ASSERT_TRUE(session->Log().Active()) << errors.join("; ").toStdString();
    EXPECT_EQ(window->StatusPanel("SessionLog")->text(), "Log: board.log");
    EXPECT_FALSE(window->Action("SessionLogAct")->isEnabled());

    ASSERT_EQ(QApplication::focusWidget(), window->SimpleTerminal1);
    typeLine("1 2 + .");
    ASSERT_TRUE(waitUntil([&] { return readFileIfAny(path).contains(" 3  OK"); }, 15000))
        << readFileIfAny(path).toStdString();
    // written at each line end: the file has it before the log stops
    const QByteArray text = readFileIfAny(path);
    EXPECT_TRUE(text.contains("] > 1 2 + .\r\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[20")) << text.toStdString();

    run("SessionLogStopAct");
    EXPECT_FALSE(session->Log().Active());
    EXPECT_TRUE(window->StatusPanel("SessionLog")->text().isEmpty());

    // the choice is kept in the options for the next start
    window->PullOptions();
    EXPECT_EQ(window->Options.SessionLogFile, path);
    EXPECT_TRUE(window->Options.SessionLogTimestamps);

    // a file that cannot be opened is an error and nothing runs
    session->AskLogOptions = [&](TSessionLogOptions& o) {
        o.FileName = dir.filePath("missing/folder/x.log");
        return true;
    };
    run("SessionLogAct");
    EXPECT_FALSE(session->Log().Active());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("missing/folder")) << errors[0].toStdString();
}

TEST_F(TerminalSessionTest, ByteMonitorShowsBothDirectionsOnlyWhileShown)
{
    QDockWidget* dock = session->MonitorDock();
    typeLine("1 .");
    ASSERT_TRUE(waitUntil([&] { return screenText(term()).contains("1  OK"); }, 15000));
    EXPECT_EQ(session->Monitor().LineCount(), 0u) << "hidden: nothing recorded";

    run("ByteMonitorAct");
    ASSERT_TRUE(waitUntil([&] { return dock->isVisible(); }));
    clickIntoTerminal(*window);
    typeLine("BELL 2 .");
    ASSERT_TRUE(waitUntil([&] { return session->Monitor().Text().contains("2  OK"); }, 15000));
    const QString text = session->Monitor().Text();
    EXPECT_TRUE(text.contains(" TX 42 ")) << text.toStdString();                       // "B" typed
    EXPECT_TRUE(text.contains("07  ") && text.contains("beep")) << text.toStdString(); // the board's bell
    EXPECT_TRUE(text.contains("carriage return")) << text.toStdString();
    saveShot(window.get(), "byte-monitor");

    const QString saved = dir.filePath("monitor.txt");
    session->ChooseMonitorFile = [&] { return saved; };
    dock->findChild<QAction*>("ByteMonitorSave")->trigger();
    EXPECT_EQ(QString::fromUtf8(readFileIfAny(saved)), session->Monitor().Text());

    // hidden again: the tap is gone
    run("ByteMonitorAct");
    ASSERT_TRUE(waitUntil([&] { return !dock->isVisible(); }));
    const std::size_t lines = session->Monitor().LineCount();
    clickIntoTerminal(*window);
    typeLine("3 .");
    ASSERT_TRUE(waitUntil([&] { return screenText(term()).contains("3  OK"); }, 15000));
    EXPECT_EQ(session->Monitor().LineCount(), lines);
}

TEST_F(TerminalSessionTest, ScrollbackSelectionIsCopiedAndMiddleClickPastes)
{
    TTerminalView* view = window->SimpleTerminal1;
    window->Options.DisplayRows = 24;
    window->ApplyOptions();
    ASSERT_EQ(term().Scrollback().Capacity(), 10000);
    // 40 lines from the board: 17 go above the screen
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "board line " + QByteArray::number(i) + "\r\n";
    window->Interpreter->TerminalRxBytes(lines);
    ASSERT_EQ(term().Scrollback().Count(), 17);
    view->SyncScrollback();
    ASSERT_LT(view->VertScrollBar()->minimum(), 0);

    // the wheel goes up into the scrollback
    clickIntoTerminal(*window);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    }
    ASSERT_TRUE(view->InScrollback());
    const int h = term().CellHeight(), w = term().CellWidth();
    const int top = view->VertScrollBar()->value();
    // drag from column 6 of the newest scrollback line (row -1) to column 10 of screen row 1
    auto at = [&](int row, int column) { return QPoint(column * w, row * h - top + h / 2); };
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, at(-1, 6));
    QTest::mouseMove(view, at(0, 3));
    QTest::mouseMove(view, at(1, 10));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, at(1, 10));
    EXPECT_EQ(view->SelectedText(), "line 16\nboard line 17\nboard line");
    saveShot(window.get(), "scrollback-selection");

    // more output: the view stays on its lines, the mark shows, the selection holds
    window->Interpreter->TerminalRxBytes("board line 40\r\n");
    view->SyncScrollback();
    EXPECT_EQ(view->VertScrollBar()->value(), top - h);
    EXPECT_TRUE(view->NewOutputBelow());
    EXPECT_EQ(view->SelectedText(), "line 16\nboard line 17\nboard line");

    QApplication::clipboard()->clear();
    QTest::qWait(300); // the commands' update rules run
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "line 16\nboard line 17\nboard line");
    EXPECT_TRUE(view->InScrollback()) << "copying is not typing";

    // a double click takes a word
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at(-2, 2));
    EXPECT_EQ(view->SelectedText(), "board");

    // typing returns to the screen; writing over a selected line clears the selection
    const qsizetype sent = readFileIfAny(rxLog).size();
    typeLine("5 .");
    EXPECT_FALSE(view->InScrollback());
    EXPECT_FALSE(view->NewOutputBelow());
    ASSERT_TRUE(waitUntil([&] { return readFileIfAny(rxLog).size() > sent; }, 15000));
    view->Selection().Start({TTerminalSelection::LineOfRow(term(), term().CurrentRow()), 0});
    view->Selection().Extend({TTerminalSelection::LineOfRow(term(), term().CurrentRow()), 4});
    window->Interpreter->TerminalRxBytes("x");
    EXPECT_TRUE(view->SelectedText().isEmpty());

    // middle click: the primary selection (or the clipboard) goes through the paste path
    QClipboard* clip = QApplication::clipboard();
    clip->setText("6 7 * .\n8 .", clip->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
    QTest::mouseClick(view, Qt::MiddleButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_TRUE(waitUntil([&] { return readFileIfAny(rxLog).contains("6 7 * ."); }, 15000))
        << readFileIfAny(rxLog).toStdString();
    ASSERT_TRUE(waitUntil([&] { return screenText(term()).contains("42  OK"); }, 15000))
        << screenText(term()).toStdString();
}

// A board chosen in "Select Com Port" by its stable /dev/serial/by-id name: the name is what the
// settings keep, and the port opens through it (here a link to a socat pty wired to the board).
TEST_F(TerminalSessionTest, StableDeviceNameIsStoredAndOpened)
{
    window->ConnectionMod.ClosePort();
    const QString pty = dir.filePath("ttyUSB7");
    QProcess socat;
    socat.start("socat", {QStringLiteral("PTY,link=%1,raw,echo=0").arg(pty),
                          QStringLiteral("TCP:127.0.0.1:%1").arg(board->port)});
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(pty); }, 15000));
    QDir(dir.path()).mkpath("by-id");
    const QString stable = dir.filePath("by-id/usb-Kestra_Board_K-0042-if00-port0");
    ASSERT_TRUE(QFile::link(pty, stable));

    TSelectComPortDlg picker(window.get());
    picker.PortTable = [&] {
        return QList<TComPortTableEntry>{{"COM40", "/dev/ttyUSB7 (Kestra Board, serial K-0042)"},
                                         {stable, "stable name of COM40"}};
    };
    picker.show();
    auto* list = picker.findChild<QTreeWidget*>("PortList");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(1)).center());
    EXPECT_EQ(picker.SelectedPortName(), stable);
    picker.accept();

    // the settings dialog takes the name from the picker and the options keep it
    TConfigTerm settings;
    TConfigTermOptions o = window->Options;
    o.ComPortName = picker.SelectedPortName();
    settings.SetOptions(o);
    TConfigTermOptions back = window->Options;
    settings.GetOptions(back);
    EXPECT_EQ(back.ComPortName, stable);
    window->Options.ComPortName = back.ComPortName;

    window->RunCommand([&] { window->ConnectCom(window->Options.ComPortName); });
    ASSERT_TRUE(window->ConnectionMod.IsConnected()) << errors.join("; ").toStdString();
    clickIntoTerminal(*window);
    typeLine("20 22 + .");
    EXPECT_TRUE(waitUntil([&] { return screenText(term()).contains("42  OK"); }, 15000));
    window->ConnectionMod.ClosePort();
    socat.terminate();
    socat.waitForFinished(3000);
}

// The serial device goes away under a running paste (its pty's other end closes) and comes back at
// the same path: the paste ends with its message, the status bar says what is awaited, and the
// port is opened again by itself; the board answers.
TEST_F(TerminalSessionTest, VanishedSerialDeviceIsReopenedWhenItReturns)
{
    window->ConnectionMod.ClosePort();
    const QString pty = dir.filePath("ttyACM0");
    auto startSocat = [&](QProcess& socat) {
        socat.start("socat", {QStringLiteral("PTY,link=%1,raw,echo=0").arg(pty),
                              QStringLiteral("TCP:127.0.0.1:%1").arg(board->port)});
        return waitUntil([&] { return QFileInfo::exists(pty); }, 15000);
    };
    QProcess first;
    ASSERT_TRUE(startSocat(first));
    window->RunCommand([&] { window->ConnectCom(pty); });
    ASSERT_TRUE(window->ConnectionMod.IsConnected()) << errors.join("; ").toStdString();

    window->Options.PasteTextLineDelayMS = 1000;
    const QStringList lines{"1 .", "2 .", "3 .", "4 .", "5 ."};
    window->Module<TTerminalPasteModule>()->StartPaste(&lines);
    ASSERT_TRUE(window->PasteFlags.InPaste);

    first.terminate(); // the device vanishes
    first.waitForFinished(5000);
    ASSERT_TRUE(waitUntil([&] { return session->Reconnecting(); }, 15000));
    EXPECT_FALSE(window->ConnectionMod.IsActive());
    EXPECT_EQ(window->StatusPanel("LinkWait")->text(), QStringLiteral("waiting for %1 to return").arg(pty));
    EXPECT_FALSE(window->PasteFlags.InPaste);
    // The paste ends with its message in the status bar, and is not resumed on the new link.
    EXPECT_TRUE(window->StatusPanel("PasteProgress")->text().endsWith(QStringLiteral("the link was lost")))
        << window->StatusPanel("PasteProgress")->text().toStdString();
    saveShot(window.get(), "waiting-for-replug");

    QProcess second;
    ASSERT_TRUE(startSocat(second)); // back at the same path
    expectBackAndAnswering();
    window->ConnectionMod.ClosePort();
    second.terminate();
    second.waitForFinished(3000);
}

TEST_F(TerminalSessionTest, TcpPeerThatGoesIsTriedWithABackOffUntilItReturns)
{
    window->Options.ReconnectTcp = true; // off by default for TCP
    window->ApplyOptions();
    const int port = board->port;
    const QString name = QStringLiteral("127.0.0.1:%1").arg(port);
    auto boardAgain = [&] {
        board = std::make_unique<SimBoard>(QStringList{"--no-banner", "--port", QString::number(port)});
        return board->port == port;
    };

    board.reset(); // the peer closes
    ASSERT_TRUE(waitUntil([&] { return session->Reconnecting(); }, 15000));
    EXPECT_EQ(window->StatusPanel("LinkWait")->text(), QStringLiteral("waiting for %1 to return").arg(name));
    EXPECT_EQ(session->TcpBackoffSeconds(), 1);
    // Each refused attempt doubles the wait: 1, 2, 4 s.
    ASSERT_TRUE(waitUntil([&] { return session->TcpBackoffSeconds() == 2; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return session->TcpBackoffSeconds() == 4; }, 5000));
    EXPECT_FALSE(window->ConnectionMod.IsConnected());

    ASSERT_TRUE(boardAgain());
    expectBackAndAnswering();

    // Stop Reconnecting: the board coming back is left alone.
    board.reset();
    ASSERT_TRUE(waitUntil([&] { return session->Reconnecting(); }, 15000));
    run("ReconnectStopAct");
    EXPECT_FALSE(session->Reconnecting());
    ASSERT_TRUE(boardAgain());
    pump(2500);
    EXPECT_FALSE(window->ConnectionMod.IsActive());
}
