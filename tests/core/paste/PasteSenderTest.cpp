// Paced paste driven tick by tick (and once by the real timer), with the real console interpreter
// judging the board's answers.
#include "terminal/PasteSender.h"
#include "terminal/ConsoleInterpreter.h"

#include "TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace kestra;

namespace {

struct Fixture {
    TPasteFlags flags;
    TPasteSender sender{flags};
    QStringList sent; // "L:" for a line with Enter, "S:" for a bare string
    int stateChanges = 0;

    Fixture()
    {
        sender.TxLine = [this](const QString& s) { sent << "L:" + s; };
        sender.TxString = [this](const QString& s) { sent << "S:" + s; };
        sender.OnStateChanged = [this] { ++stateChanges; };
    }
};

} // namespace

TEST(PasteSender, SendsOneLinePerTickAndTheLastWithoutEnter)
{
    Fixture f;
    QStringList lines{"a", "", "b"};
    f.sender.StartPaste(&lines, 100);
    EXPECT_TRUE(f.flags.InPaste);
    EXPECT_FALSE(f.flags.AbortPaste);
    EXPECT_TRUE(f.sender.PasteLineTimer().isActive());
    EXPECT_TRUE(f.sender.PasteLineTimer().isSingleShot());
    EXPECT_EQ(f.sender.PasteLineTimer().interval(), 100);
    EXPECT_TRUE(f.sent.isEmpty()); // the first line waits one interval

    f.sender.TimerTick();
    EXPECT_EQ(f.sent, QStringList{"L:a"});
    EXPECT_TRUE(f.sender.PasteLineTimer().isActive());
    f.sender.TimerTick();
    f.sender.TimerTick();
    EXPECT_EQ(f.sent, (QStringList{"L:a", "L:", "S:b"}));
    EXPECT_TRUE(f.flags.InPaste); // ends at the tick after the last line
    f.sender.TimerTick();
    EXPECT_FALSE(f.flags.InPaste);
    EXPECT_FALSE(f.sender.PasteLineTimer().isActive());
    EXPECT_EQ(f.stateChanges, 2); // started, ended

    QStringList one{"only"};
    f.sender.StartPaste(&one, 0);
    EXPECT_EQ(f.sender.PasteLineTimer().interval(), TPasteSender::kMinIntervalMs);
    f.sender.TimerTick();
    EXPECT_EQ(f.sent.last(), "S:only");

    Fixture g;
    g.sender.StartPaste(nullptr, 100); // no list: nothing at all
    EXPECT_FALSE(g.flags.InPaste);
    EXPECT_FALSE(g.sender.PasteLineTimer().isActive());
}

TEST(PasteSender, IntervalHasAFloorOfTenMilliseconds)
{
    struct Case {
        uint32_t option;
        int interval;
    } cases[] = {{0, 10}, {9, 10}, {10, 10}, {11, 11}, {1000, 1000}, {0xffffffffu, 0x7fffffff}};
    for (const Case& c : cases)
        EXPECT_EQ(TPasteSender::IntervalFor(c.option), c.interval) << c.option;
}

TEST(PasteSender, AbortPasteStopsBeforeTheNextLineAndKeepsTheRest)
{
    Fixture f;
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QString::number(i);
    f.sender.StartPaste(&lines, 100);
    f.sender.TimerTick();
    EXPECT_TRUE(f.sender.CanAbortPaste());
    f.sender.AbortPasteCommand();
    EXPECT_FALSE(f.flags.InPaste);
    EXPECT_TRUE(f.flags.AbortPaste);
    EXPECT_FALSE(f.sender.CanAbortPaste());
    f.sender.TimerTick();
    EXPECT_EQ(f.sent, QStringList{"L:0"});
    EXPECT_EQ(f.sender.PasteTextLinesBuffer().size(), 99);
    EXPECT_FALSE(f.sender.PasteLineTimer().isActive());

    // A new paste replaces the leftovers and clears the abort.
    QStringList next{"x", "y"};
    f.sender.StartPaste(&next, 100);
    EXPECT_FALSE(f.flags.AbortPaste);
    EXPECT_EQ(f.sender.PasteTextLinesBuffer(), next);
}

TEST(PasteSender, StopsAfterTheLineTheBoardAnswersWithAnError)
{
    for (bool abortOnError : {true, false}) {
        SCOPED_TRACE(abortOnError);
        Fixture f;
        TSimpleTerminal terminal;
        TConsoleInterpreter interpreter(terminal, f.flags);
        interpreter.Options.AbortPasteOnForthError = abortOnError;
        // The board's answers to each line: the third is unknown to it.
        const QByteArray answers[] = {"l1 1  OK\r\n", "l2 2  OK\r\n", "l3 frob ?\r\n", "l4 ok\r\n"};
        QStringList lines{"l1", "l2", "l3", "l4", "l5"};
        f.sender.StartPaste(&lines, 100);
        for (int tick = 0; tick < 6 && f.flags.InPaste; ++tick) {
            qsizetype before = f.sent.size();
            f.sender.TimerTick();
            if (f.sent.size() > before && tick < 4)
                interpreter.TerminalRxBytes(answers[tick]);
        }
        if (abortOnError) {
            EXPECT_EQ(f.sent, (QStringList{"L:l1", "L:l2", "L:l3"})); // no fourth line
            EXPECT_TRUE(f.flags.AbortPaste);
        } else {
            EXPECT_EQ(f.sent, (QStringList{"L:l1", "L:l2", "L:l3", "L:l4", "S:l5"}));
        }
        EXPECT_FALSE(f.flags.InPaste);
    }
}

TEST(PasteSender, AFailedSendEndsTheTickWithoutRestartingTheTimer)
{
    Fixture f;
    QStringList errors;
    f.sender.TxLine = [&](const QString& s) {
        f.sent << "L:" + s;
        if (s == "b") {
            // What the transmit path does when the connection is gone.
            f.flags.AbortPaste = true;
            f.flags.InPaste = false;
            throw std::runtime_error("The terminal connection was closed.");
        }
    };
    f.sender.OnError = [&](const std::exception& e) { errors << QString::fromUtf8(e.what()); };
    QStringList lines{"a", "b", "c", "d"};
    f.sender.StartPaste(&lines, 10);
    // Real timer ticks this time: the error must not escape the event loop.
    ASSERT_TRUE(kestra::test::waitUntil([&] { return !errors.isEmpty(); }, 10000));
    kestra::test::pump(100);
    EXPECT_EQ(errors, QStringList{"The terminal connection was closed."});
    EXPECT_EQ(f.sent, (QStringList{"L:a", "L:b"}));
    EXPECT_FALSE(f.sender.PasteLineTimer().isActive());
    EXPECT_FALSE(f.flags.InPaste);
}

TEST(PasteSender, PacesLinesOnTheRealTimer)
{
    Fixture f;
    QStringList lines{"1", "2", "3", "4"};
    QElapsedTimer t;
    t.start();
    f.sender.StartPaste(&lines, 40);
    ASSERT_TRUE(kestra::test::waitUntil([&] { return !f.flags.InPaste; }, 10000));
    EXPECT_EQ(f.sent, (QStringList{"L:1", "L:2", "L:3", "S:4"}));
    EXPECT_GE(t.elapsed(), 5 * 40 - 5); // four lines and the closing tick, one interval each
}

// Waiting for the answer: a tick that finds the last line unanswered sends nothing and waits; the
// board's line end then sends the next line at once; without an answer the limit lets it go. The
// progress text follows each step and says how the paste ended.
TEST(PasteSender, WaitsForTheBoardsAnswerUpToItsLimit)
{
    Fixture f;
    f.sender.SetWaitForAnswer(true, 300);
    QStringList lines{"a", "b", "c"};
    f.sender.StartPaste(&lines, 10, /*EnterAfterLastLine=*/true);
    EXPECT_EQ(f.sender.ProgressText(), "Pasting line 1 of 3");
    f.sender.TimerTick();
    EXPECT_EQ(f.sent, QStringList{"L:a"});
    f.sender.TimerTick(); // the pause is over, the answer is not there
    EXPECT_EQ(f.sent, QStringList{"L:a"});
    EXPECT_TRUE(f.sender.PasteLineTimer().isActive());
    EXPECT_GT(f.sender.PasteLineTimer().interval(), 200); // what is left of the limit
    f.sender.BoardLineEnd();
    EXPECT_EQ(f.sender.PasteLineTimer().interval(), 0); // the next line goes now
    f.sender.TimerTick();
    EXPECT_EQ(f.sent, (QStringList{"L:a", "L:b"}));
    EXPECT_EQ(f.sender.ProgressText(), "Pasting line 2 of 3");

    // An answer before the pause is over: the pause still holds.
    f.sender.BoardLineEnd();
    EXPECT_EQ(f.sender.PasteLineTimer().interval(), 10);
    f.sender.TimerTick();
    EXPECT_EQ(f.sent, (QStringList{"L:a", "L:b", "L:c"})); // the complete last line with its Enter

    // No answer to the last line: the real timer gives up at the limit and the paste is done.
    QElapsedTimer t;
    t.start();
    f.sender.PasteLineTimer().start(10);
    ASSERT_TRUE(kestra::test::waitUntil([&] { return !f.flags.InPaste; }, 5000));
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_EQ(f.sender.LastEnd(), pe_Done);
    EXPECT_EQ(f.sender.ProgressText(), "Paste done");

    struct Case {
        std::function<void(Fixture&)> stop;
        TPasteEnd end;
        const char* text;
    } cases[] = {
        {[](Fixture& g) { g.flags.AbortPaste = true; }, pe_BoardError,
         "Paste stopped at line 2: the board answered an error"},
        {[](Fixture& g) { g.sender.AbortPasteCommand(); }, pe_Aborted, "Paste stopped at line 2: aborted"},
        {[](Fixture& g) { g.sender.LinkLost(); }, pe_LinkLost, "Paste stopped at line 2: the link was lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture g;
        QStringList many{"1", "2", "3", "4"};
        g.sender.StartPaste(&many, 10);
        g.sender.TimerTick();
        g.sender.TimerTick();
        c.stop(g);
        g.sender.TimerTick();
        EXPECT_FALSE(g.flags.InPaste);
        EXPECT_EQ(g.sent, (QStringList{"L:1", "L:2"}));
        EXPECT_EQ(g.sender.LastEnd(), c.end);
        EXPECT_EQ(g.sender.ProgressText(), c.text);
    }
}
