// The simulated board seen from a plain socket and from its pty, as a terminal would see it.
#include "SimBoard.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestra::test;

namespace {

// Sends one line and returns the board's whole answer (echo included) up to its line end.
QByteArray ask(BoardLink& link, const QByteArray& line, const QByteArray& enter = "\r")
{
    link.send(line + enter);
    link.readUntil([](const QByteArray& r) { return r.endsWith("\r\n"); });
    return link.take();
}

} // namespace

TEST(BoardSim, AnswersLinesLikeTheBoardsPrompt)
{
    SimBoard board;
    ASSERT_GT(board.port, 0);
    BoardLink link = BoardLink::tcp(board.port);
    ASSERT_TRUE(link.ok());

    struct Case {
        QByteArray line;
        QByteArray answer; // after the echo of the line
    } cases[] = {
        {"1 2 + .", " 3  OK\r\n"},
        {"", "  OK\r\n"},
        {"7 3 - . 6 7 * . 17 5 / . 17 5 mod .", " 4 42 3 2  OK\r\n"},
        {"1 2 3 .S", " 1 2 3  OK\r\n"},
        {"drop drop drop", "  OK\r\n"},
        {"1 2 swap . . 1 2 over . . . 1 2 3 rot . . .", " 1 2 1 2 1 1 3 2  OK\r\n"},
        {": sq dup * ;", "  OK\r\n"},
        {": cube dup sq *", "  OK\r\n"}, // a definition may go on over several lines
        {";", "  OK\r\n"},
        {"3 cube .", " 27  OK\r\n"},
        {"hex ff . 10 . decimal 10 . $10 . -5 .", " FF 10 10 16 -5  OK\r\n"},
        {"65 emit 66 emit", " AB  OK\r\n"},
        {".\" Hello, board\" ( a comment ) 1 . \\ the rest is a comment", " Hello, board1  OK\r\n"},
        {"1 2 frob 3", " frob ?\r\n"},
        {".S", "  OK\r\n"}, // an error empties the stack
        {"drop", " drop stack empty ?\r\n"},
        {"1 0 /", " / divide by zero ?\r\n"},
        {": bad 1 nope ;", " nope ?\r\n"},
        {"bad", " bad ?\r\n"}, // the failed definition was dropped
        // console codes are not text: the spacing before OK counts only what is shown
        {"red pen 1 . default pen", QByteArray(" \x17\x0c"
                                               "1 \x17\x10 OK\r\n")},
        {"3 5 at-xy cls", QByteArray(" \x02\x05\x03\x10 OK\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.constData());
        EXPECT_EQ(ask(link, c.line), c.line + c.answer);
    }
}

TEST(BoardSim, EchoesBackspaceAndTakesEveryEnterSequence)
{
    SimBoard board;
    BoardLink link = BoardLink::tcp(board.port);
    ASSERT_TRUE(link.ok());

    EXPECT_EQ(ask(link, "1 2 x\b+ ."), QByteArray("1 2 x\b \b+ . 3  OK\r\n"));
    EXPECT_EQ(ask(link, "\b\b5 ."), QByteArray("5 . 5  OK\r\n")); // nothing to rub out: no echo

    // CR, LF and CR LF each end one line; the LF of CR LF does not answer an empty line.
    EXPECT_EQ(ask(link, "1 .", "\n"), QByteArray("1 . 1  OK\r\n"));
    EXPECT_EQ(ask(link, "2 .", "\r\n"), QByteArray("2 . 2  OK\r\n"));
    EXPECT_EQ(ask(link, "3 .", "\r"), QByteArray("3 . 3  OK\r\n"));
    // The first LF still belongs to the CR before it; the second is an empty line of its own.
    EXPECT_EQ(ask(link, "", "\n\n"), QByteArray("  OK\r\n"));
}

TEST(BoardSim, QueriesTheTerminalAndUsesTheReply)
{
    SimBoard board;
    BoardLink link = BoardLink::tcp(board.port);
    ASSERT_TRUE(link.ok());

    link.send("XY? . . MAXXY? . .\r");
    ASSERT_TRUE(link.readUntil([](const QByteArray& r) { return r.endsWith('\x13'); }));
    link.take();
    link.send(QByteArray("x\x13\x07\x03", 4)); // a stray byte before the reply is skipped
    ASSERT_TRUE(link.readUntil([](const QByteArray& r) { return r.endsWith('\x14'); }));
    EXPECT_EQ(link.take(), QByteArray("3 7 \x14"));
    link.send(QByteArray("\x14\x50\x64", 3));
    ASSERT_TRUE(link.readUntilContains("\r\n"));
    EXPECT_EQ(link.take(), QByteArray("100 80  OK\r\n"));
}

TEST(BoardSim, ServesConnectionsOneAfterAnotherAndKeepsItsDictionary)
{
    SimBoard board(QStringList{}); // with the greeting
    {
        BoardLink first = BoardLink::tcp(board.port);
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(first.readUntilContains("words\r\n"));
        EXPECT_TRUE(first.take().startsWith('\x10')); // the greeting clears the screen first
        first.send("1 2 3 : five 5 ;\r");
        EXPECT_TRUE(first.readUntilContains("  OK\r\n"));
    }
    BoardLink second = BoardLink::tcp(board.port);
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second.readUntilContains("words\r\n"));
    second.take();
    EXPECT_EQ(ask(second, "five . .S"), QByteArray("five . .S 5 1 2 3  OK\r\n"));
}

TEST(BoardSim, LogsWhatItReceivesAndPacesItsOutput)
{
    QTemporaryDir dir;
    QString log = dir.filePath("rx.log");
    SimBoard board({"--no-banner", "--char-delay-us", "2000", "--line-delay-ms", "300", "--rx-log", log});
    BoardLink link = BoardLink::tcp(board.port);
    ASSERT_TRUE(link.ok());

    QElapsedTimer t;
    t.start();
    link.send("1 .\r\n");
    ASSERT_TRUE(link.readUntilContains("OK\r\n"));
    // 3 echoed bytes + " 1  OK\r\n" (8) at 2 ms a byte, after a 300 ms pause before the answer.
    EXPECT_GE(t.elapsed(), 300 + 8 * 2);
    EXPECT_EQ(link.take(), QByteArray("1 . 1  OK\r\n"));

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("1 .\r\n"));
}

TEST(BoardSim, FloodSendsExactlyTheBytesAskedFor)
{
    SimBoard board;
    BoardLink link = BoardLink::tcp(board.port);
    ASSERT_TRUE(link.ok());
    link.send("100000 flood\r");
    ASSERT_TRUE(link.readUntilContains("  OK\r\n", 30000));
    QByteArray r = link.take();
    QByteArray head = "100000 flood \r\n";
    ASSERT_TRUE(r.startsWith(head));
    QByteArray body = r.mid(head.size(), r.size() - head.size() - 6);
    EXPECT_EQ(body.size(), 100000);
    EXPECT_TRUE(body.startsWith("00000001 The quick brown fox"));
}

TEST(BoardSim, NoiseSendsExactlyTheBytesAskedForEveryValueAndTheSameEachTime)
{
    SimBoard board;
    BoardLink link = BoardLink::tcp(board.port);
    ASSERT_TRUE(link.ok());
    QByteArray bodies[2];
    for (QByteArray& body : bodies) {
        link.send("100000 noise\r");
        ASSERT_TRUE(link.readUntilContains("  OK\r\n", 30000));
        const QByteArray r = link.take();
        const QByteArray head = "100000 noise \r\n";
        ASSERT_TRUE(r.startsWith(head));
        ASSERT_TRUE(r.endsWith("  OK\r\n"));
        body = r.mid(head.size(), r.size() - head.size() - 6);
    }
    EXPECT_EQ(bodies[0].size(), 100000);
    EXPECT_EQ(bodies[0], bodies[1]);
    bool seen[256] = {};
    for (char c : bodies[0])
        seen[uint8_t(c)] = true;
    EXPECT_EQ(std::count(std::begin(seen), std::end(seen), true), 256);
}

TEST(BoardSim, ServesItsPseudoTerminal)
{
    SimBoard board({"--pty"});
    ASSERT_FALSE(board.ptyPath.isEmpty());
    for (int round = 0; round < 2; ++round) { // a second open of the device finds the board again
        BoardLink link = BoardLink::pty(board.ptyPath);
        ASSERT_TRUE(link.ok());
        EXPECT_EQ(ask(link, "40 2 + ."), QByteArray("40 2 + . 42  OK\r\n"));
    }
}

TEST(BoardSim, EndsWhenItsStandardInputCloses)
{
    SimBoard board({"--exit-on-stdin-eof"});
    ASSERT_GT(board.port, 0);
    board.process.closeWriteChannel();
    EXPECT_TRUE(board.process.waitForFinished(10000));
    EXPECT_EQ(board.process.exitCode(), 0);
}

TEST(BoardSim, RefusesBadOptions)
{
    QProcess p;
    p.start(binPath("kestra-board-sim"), {"--port", "70000"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("bad number"));
}
