// The transmit path against a board that stops taking bytes. The simulated board serves its own
// pty, which the window opens as a serial device; the board is then stopped with SIGSTOP, so the
// pty's buffer fills, the serial component's wait for the previous write runs out (the product's
// own 10 s limit) and the window asks Retry or Cancel.
#include "SimBoard.h"
#include "TerminalInput.h"

#include "paste/TerminalPaste.h"
#include "shell/Unit1.h"
#include "terminal/TerminalView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

using namespace kestra;
using namespace kestra::test;

namespace {

const QString kTimedOut = QStringLiteral("The terminal timed out attempting to send data.");
const QString kClosed = QStringLiteral("The terminal connection was closed.");

// Answers the real Retry/Cancel box from inside its own modal loop, noting what it showed.
class BoxAnswerer {
public:
    struct Seen {
        QString text;
        QMessageBox::StandardButtons buttons;
        bool modal = false;
        qint64 shownMs = 0;
    };

    explicit BoxAnswerer(std::function<QMessageBox::StandardButton(int index)> choose)
        : fChoose(std::move(choose))
    {
        fClock.start();
        fTimer.setInterval(20);
        QObject::connect(&fTimer, &QTimer::timeout, [this] { look(); });
        fTimer.start();
    }

    std::vector<Seen> seen;
    std::vector<qint64> answeredMs;

private:
    void look()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            seen.push_back({box->text(), box->standardButtons(), QApplication::activeModalWidget() == box,
                            fClock.elapsed()});
            const QMessageBox::StandardButton answer = fChoose(int(seen.size()) - 1);
            answeredMs.push_back(fClock.elapsed());
            box->button(answer)->click(); // hides the box at once; its exec() returns
            return;
        }
    }

    std::function<QMessageBox::StandardButton(int)> fChoose;
    QElapsedTimer fClock;
    QTimer fTimer;
};

class SendTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TKestraTerminal::ErrorSink() = [this](const QString& m) { errors << m; };
        rxLog = dir.filePath(QStringLiteral("rx.log"));
        QStringList args{"--no-banner", "--rx-log", rxLog};
        if (!overTcp())
            args << "--pty";
        board = std::make_unique<SimBoard>(args);
        ASSERT_TRUE(overTcp() ? board->port > 0 : !board->ptyPath.isEmpty());
        window = std::make_unique<TKestraTerminal>();
        window->show();
        window->Options.PasteTextLineDelayMS = 10;
        // A stopped board answers nothing: the lines go at the fixed pace, to fill the link.
        window->Options.PasteWaitForAnswer = false;
        if (overTcp()) {
            window->ConnectTcp(QStringLiteral("127.0.0.1"), QString::number(board->port));
            waitUntil([&] { return window->ConnectionMod.IsConnected(); }, 15000);
        } else {
            window->RunCommand([&] { window->ConnectCom(board->ptyPath); });
        }
        ASSERT_TRUE(window->ConnectionMod.IsConnected()) << errors.join("; ").toStdString();
        // The link works before the board stops.
        window->RunCommand([&] { window->TermTxLine(QStringLiteral("1 2 + .")); });
        ASSERT_TRUE(waitUntil([&] { return readFileIfAny(rxLog) == "1 2 + .\r"; }, 15000));

        // Comment lines the board accepts, long enough that a few hundred fill the pty (over TCP,
        // the larger socket buffers of both ends).
        const int length = overTcp() ? 8000 : 200;
        for (int i = 0; i < 500; ++i)
            lines << QStringLiteral("\\ line %1 ")
                         .arg(i, 3, 10, QChar('0'))
                         .leftJustified(length, QChar('a' + i % 26));
        pasted = lines.join(QChar('\r')).toLatin1(); // the last line goes without Enter
    }
    void TearDown() override
    {
        resumeBoard();
        if (window) {
            window->close();
            window.reset();
        }
        board.reset();
        TKestraTerminal::ErrorSink() = nullptr;
    }

    virtual bool overTcp() const { return false; }

    void stopBoard()
    {
        ASSERT_EQ(::kill(pid_t(board->process.processId()), SIGSTOP), 0);
        boardStopped = true;
    }
    void resumeBoard()
    {
        if (boardStopped && board)
            ::kill(pid_t(board->process.processId()), SIGCONT);
        boardStopped = false;
    }
    // The user's Paste command with the lines on the clipboard.
    void paste()
    {
        QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
        window->UpdateActions();
        ASSERT_TRUE(window->Action(QStringLiteral("PasteAct"))->isEnabled());
        window->Action(QStringLiteral("PasteAct"))->trigger();
        ASSERT_TRUE(window->PasteFlags.InPaste);
    }

    QTemporaryDir dir;
    QString rxLog;
    QStringList errors;
    QStringList lines;
    QByteArray pasted;
    bool boardStopped = false;
    std::unique_ptr<SimBoard> board;
    std::unique_ptr<TKestraTerminal> window;
};

} // namespace

// The real box: its text and buttons, Retry waiting the whole limit again, then Cancel closing the
// link, stopping the paste and raising the error; afterwards sending does nothing at all.
TEST_F(SendTimeoutTest, RetryWaitsAgainAndCancelClosesTheConnection)
{
    const QString connectedCaption = window->windowTitle();
    ASSERT_EQ(connectedCaption, window->OriginalCaption + QStringLiteral(" [%1]").arg(board->ptyPath));
    BoxAnswerer answerer([](int i) { return i == 0 ? QMessageBox::Retry : QMessageBox::Cancel; });
    stopBoard();
    paste();

    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 90000)) << answerer.seen.size();
    ASSERT_EQ(answerer.seen.size(), 2u);
    for (const auto& s : answerer.seen) {
        EXPECT_EQ(s.text, kTimedOut);
        EXPECT_EQ(s.buttons, QMessageBox::Retry | QMessageBox::Cancel);
        EXPECT_TRUE(s.modal);
    }
    // Retry sent the same byte again with the full limit: the board was still stopped.
    const qint64 retryWait = answerer.seen[1].shownMs - answerer.answeredMs[0];
    EXPECT_GE(retryWait, 9500);
    EXPECT_LT(retryWait, 30000);

    // Cancel: the error once, the connection closed, the caption back to the plain one, the paste
    // stopped with its remaining lines unsent.
    EXPECT_EQ(errors, QStringList{kClosed});
    EXPECT_FALSE(window->ConnectionMod.IsConnected());
    EXPECT_TRUE(waitUntil([&] { return !window->ConnectionMod.IsActive(); }, 10000));
    EXPECT_EQ(window->windowTitle(), window->OriginalCaption);
    EXPECT_FALSE(window->PasteFlags.InPaste);
    EXPECT_TRUE(window->PasteFlags.AbortPaste);
    const qsizetype unsent =
        window->Module<TTerminalPasteModule>()->PasteSender->PasteTextLinesBuffer().size();
    EXPECT_GT(unsent, 0);
    window->UpdateActions();
    EXPECT_FALSE(window->Action(QStringLiteral("AbortPasteAct"))->isEnabled());
    EXPECT_FALSE(window->Action(QStringLiteral("ComDisconnectAct"))->isEnabled());
    EXPECT_TRUE(window->Action(QStringLiteral("ComConnectAct"))->isEnabled());
    pump(300);
    EXPECT_EQ(window->Module<TTerminalPasteModule>()->PasteSender->PasteTextLinesBuffer().size(), unsent);

    // With the connection gone, a byte, a line and a typed key are dropped silently: no question,
    // no error.
    window->Options.LocalEcho = true;
    const TSimpleTerminal& term = window->SimpleTerminal1->Terminal();
    const int row = term.CurrentRow(), column = term.CurrentColumn();
    window->RunCommand([&] {
        window->TermTxByte('A');
        window->TermTxLine(QStringLiteral("1 2 + ."));
    });
    typeIntoTerminal(*window, QStringLiteral("Z"));
    pump(200);
    EXPECT_EQ(answerer.seen.size(), 2u);
    EXPECT_EQ(errors, QStringList{kClosed});
    EXPECT_EQ(term.CurrentRow(), row); // nothing echoed either
    EXPECT_EQ(term.CurrentColumn(), column);

    // What the board gets once it runs again is the start of the paste, in order and unchanged.
    resumeBoard();
    const QByteArray expected = "1 2 + .\r" + pasted;
    EXPECT_TRUE(waitUntil([&] { return readFileIfAny(rxLog).size() > 8; }, 15000));
    const QByteArray got = readFileIfAny(rxLog);
    EXPECT_LT(got.size(), expected.size());
    EXPECT_EQ(got, expected.left(got.size()));
}

// Retry after the board has come back: the byte that timed out goes out once, the paste carries on
// to its end, and the board receives every byte in order.
TEST_F(SendTimeoutTest, RetryAfterTheBoardResumesLosesAndRepeatsNothing)
{
    int asks = 0;
    bool inPasteWhenAsked = false;
    window->AskSendTimedOut = [&] {
        ++asks;
        inPasteWhenAsked = window->PasteFlags.InPaste;
        resumeBoard();
        return asks < 5 ? QMessageBox::Retry : QMessageBox::Cancel;
    };
    stopBoard();
    paste();

    ASSERT_TRUE(waitUntil([&] { return !window->PasteFlags.InPaste; }, 120000)) << asks;
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(inPasteWhenAsked);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_FALSE(window->PasteFlags.AbortPaste);
    EXPECT_TRUE(window->ConnectionMod.IsConnected());
    const QByteArray expected = "1 2 + .\r" + pasted;
    EXPECT_TRUE(waitUntil([&] { return readFileIfAny(rxLog).size() >= expected.size(); }, 30000));
    const QByteArray got = readFileIfAny(rxLog);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
}

// The same board over TCP: the link's worker keeps every byte the socket has not taken, so the
// window's own 10 s limit runs out and asks; after Retry every byte arrives, in order.
class SendTimeoutTcpTest : public SendTimeoutTest {
protected:
    bool overTcp() const override { return true; }
};

TEST_F(SendTimeoutTcpTest, AStalledBoardBringsTheQuestionAndLosesNothing)
{
    QElapsedTimer clock;
    int asks = 0;
    qint64 askedAtMs = 0;
    window->AskSendTimedOut = [&] {
        if (++asks == 1)
            askedAtMs = clock.elapsed();
        resumeBoard();
        return asks < 5 ? QMessageBox::Retry : QMessageBox::Cancel;
    };
    stopBoard();
    clock.start();
    paste();

    ASSERT_TRUE(waitUntil([&] { return !window->PasteFlags.InPaste; }, 180000)) << asks;
    EXPECT_EQ(asks, 1);
    EXPECT_GE(askedAtMs, 10000);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_TRUE(window->ConnectionMod.IsConnected());
    const QByteArray expected = "1 2 + .\r" + pasted;
    EXPECT_TRUE(waitUntil([&] { return readFileIfAny(rxLog).size() >= expected.size(); }, 60000));
    const QByteArray got = readFileIfAny(rxLog);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// While a send waits for the stalled board the window goes on: its timers run, it paints, and
// "Abort Paste" from the Terminal menu stops the paste after the line under way.
TEST_F(SendTimeoutTcpTest, TheWindowStaysUsableWhileASendWaits)
{
    window->AskSendTimedOut = [&] {
        resumeBoard();
        return QMessageBox::Retry;
    };
    TTerminalView* view = window->SimpleTerminal1;
    TTerminalPasteModule* pasteModule = window->Module<TTerminalPasteModule>();
    QElapsedTimer clock, still;
    qsizetype lastLeft = -1;
    quint64 paintsWhenStuck = 0;
    qint64 stuckAtMs = -1, paintedAtMs = -1, abortedAtMs = -1;
    // Every 100 ms: once the paste has been on one line for a second the link is full; then the
    // display is asked to paint, and half a second later Abort Paste is chosen.
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qsizetype left = pasteModule->PasteSender->PasteTextLinesBuffer().size();
        if (left != lastLeft) {
            lastLeft = left;
            still.restart();
            return;
        }
        if (stuckAtMs < 0 && still.elapsed() >= 1000) {
            stuckAtMs = clock.elapsed();
            paintsWhenStuck = view->PaintCount();
            view->update();
        } else if (stuckAtMs >= 0 && abortedAtMs < 0 && clock.elapsed() - stuckAtMs >= 500) {
            if (view->PaintCount() > paintsWhenStuck)
                paintedAtMs = clock.elapsed();
            window->UpdateActions();
            QAction* abort = window->Action(QStringLiteral("AbortPasteAct"));
            EXPECT_TRUE(abort->isEnabled());
            abort->trigger();
            abortedAtMs = clock.elapsed();
            watch.stop();
        }
    });
    stopBoard();
    clock.start();
    still.start();
    watch.start();
    paste();
    ASSERT_TRUE(waitUntil([&] { return !window->PasteFlags.InPaste; }, 90000));
    ASSERT_GE(stuckAtMs, 0) << "the window's timers did not run while the send waited";
    EXPECT_GE(abortedAtMs, 0);
    EXPECT_GE(paintedAtMs, 0) << "no paint while the send waited";
    EXPECT_TRUE(window->PasteFlags.AbortPaste);
    resumeBoard();
    // What went out is the start of the paste, in order, ending with a whole line.
    pump(1000);
    const QByteArray expected = "1 2 + .\r" + pasted;
    const QByteArray got = readFileIfAny(rxLog);
    EXPECT_LT(got.size(), expected.size());
    EXPECT_TRUE(got == expected.left(got.size()));
    EXPECT_TRUE(got.endsWith('\r'));
}
