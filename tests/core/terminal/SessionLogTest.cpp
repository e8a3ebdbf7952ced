// The session log against real files: console codes applied to lines, sent lines marked, the
// timestamps, raw bytes, a 5 MB flood kept whole and in order, and a writer killed mid-flood
// (SIGKILL) leaving every line it finished in the file.
#include "terminal/SessionLog.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestra;

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(uint8_t(v)));
    return b;
}

void receive(TSessionLog& log, const QByteArray& b)
{
    log.Received(reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size()));
}

// Local noon of a fixed day, so that the stamp's text does not depend on the time zone.
std::int64_t fixedNoon()
{
    return QDateTime(QDate(2026, 3, 14), QTime(12, 0, 0, 250)).toMSecsSinceEpoch();
}

} // namespace

TEST(SessionLog, TextFormatAppliesTheConsoleCodesToLines)
{
    struct Case {
        const char* name;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"CR LF ends one line", "ok\r\nnext\r\n", "ok\r\nnext\r\n"},
        {"CR alone and LF alone each end a line", "a\rb\nc\r\n", "a\r\nb\r\nc\r\n"},
        {"backspace and overwrite", "abc\bX\r\n", "abX\r\n"},
        {"erasing backspace leaves no trailing space", "ab\b \b\r\n", "a\r\n"},
        {"tab pads to the next stop", "a\tb\r\n", "a       b\r\n"},
        {"cursor position swallows its two parameters and ends the line",
         "top" + bytes({2, 10, 13}) + "x\r\n", "top\r\n             x\r\n"},
        {"column position overwrites", "hello" + bytes({14, 1}) + "E\r\n", "hEllo\r\n"},
        {"clear to end of line", "hello" + bytes({14, 2, 11}) + "\r\n", "he\r\n"},
        {"colour codes print nothing and their parameters are no text", bytes({23, 'A', 24, 13}) + "x\r\n",
         "x\r\n"},
        {"scroll codes swallow three parameters", bytes({25, 'a', 'b', 'c'}) + "y\r\n", "y\r\n"},
        {"queries and cursor codes print nothing", bytes({19, 20, 17, 18, 7}) + "q\r\n", "q\r\n"},
        {"clear screen ends the line", "before" + bytes({0}) + "after\r\n", "before\r\nafter\r\n"},
        {"bytes 27..31 and 127 are not shown", bytes({27, 31, 127}) + "z\r\n", "z\r\n"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".log");
        TSessionLog log;
        ASSERT_TRUE(log.Start({.FileName = path}));
        receive(log, c.in);
        EXPECT_EQ(test::readFileIfAny(path), c.out) << c.name << " (written at each line end, before Stop)";
        log.Stop();
        EXPECT_EQ(test::readFileIfAny(path), c.out) << c.name;
    }
}

TEST(SessionLog, SentLinesMarkedTimestampsAndAppending)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("session.log");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier session\r\n");
    }
    TSessionLog log;
    log.Clock = fixedNoon;
    ASSERT_TRUE(log.Start({.FileName = path, .LogSent = true, .Timestamps = true}));
    const QByteArray typed = "words\r";
    log.Sent(reinterpret_cast<const std::uint8_t*>(typed.constData()), std::size_t(typed.size()));
    receive(log, " ok\r\nhalf");
    log.Stop(); // the unfinished line is written on stop
    const QByteArray stamp = "[2026-03-14 12:00:00.250] ";
    EXPECT_EQ(test::readFileIfAny(path),
              "earlier session\r\n" + stamp + "> words\r\n" + stamp + " ok\r\n" + stamp + "half\r\n");
}

TEST(SessionLog, RawFormatKeepsEveryByteAndABadFileIsAnError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("raw.bin");
    TSessionLog log;
    ASSERT_TRUE(log.Start({.FileName = path, .Format = slf_Raw, .LogSent = true, .Timestamps = true}));
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    receive(log, all);
    log.Sent(reinterpret_cast<const std::uint8_t*>("x"), 1); // raw holds received bytes only
    EXPECT_EQ(test::readFileIfAny(path), all);

    QString error;
    EXPECT_FALSE(log.Start({.FileName = dir.filePath("no/such/folder/x.log")}, &error));
    EXPECT_FALSE(log.Active());
    EXPECT_TRUE(error.contains("no/such/folder")) << error.toStdString();
}

// A 5 MB flood in odd-sized blocks: every line, in order, each with its stamp.
TEST(SessionLog, FiveMegabyteFloodKeepsEveryLineInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("flood.log");
    TSessionLog log;
    std::int64_t now = fixedNoon();
    log.Clock = [&] { return now++; };
    ASSERT_TRUE(log.Start({.FileName = path, .Timestamps = true}));
    QByteArray flood;
    int lines = 0;
    while (flood.size() < 5 * 1024 * 1024)
        flood += QByteArray("line ") + QByteArray::number(lines++) +
                 " the quick brown fox jumps over the lazy dog\r\n";
    for (qsizetype at = 0; at < flood.size(); at += 1777)
        receive(log, flood.mid(at, 1777));
    log.Stop();

    const QList<QByteArray> got = test::readFileIfAny(path).split('\n');
    ASSERT_EQ(got.size(), lines + 1); // the text after the last LF is empty
    for (int i = 0; i < lines; ++i) {
        const QByteArray& l = got[i];
        ASSERT_TRUE(l.startsWith('[') && l.indexOf("] line ") == 24) << i << ": " << l.toStdString();
        ASSERT_EQ(l.mid(31, l.indexOf(' ', 31) - 31).toInt(), i) << l.toStdString();
        ASSERT_TRUE(l.endsWith("lazy dog\r")) << l.toStdString();
    }
}

// The writer is killed with SIGKILL in the middle of a flood: nothing it finished is lost, no
// line is cut, and the lines are in order.
TEST(SessionLog, KilledMidFloodLosesNoFinishedLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("killed.log");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSessionLog log;
        if (!log.Start({.FileName = path, .Timestamps = true}))
            _exit(2);
        for (int i = 0;; ++i) {
            const QByteArray line =
                "line " + QByteArray::number(i) + " of the flood, long enough to matter\r\n";
            // The line arrives in two blocks, so that its end is often in the next delivery.
            receive(log, line.left(11));
            receive(log, line.mid(11));
        }
    }
    ASSERT_TRUE(test::waitUntil([&] { return QFile(path).size() > 2 * 1024 * 1024; }, 60000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const QByteArray text = test::readFileIfAny(path);
    ASSERT_TRUE(text.endsWith("\r\n")) << "a line was cut";
    const QList<QByteArray> got = text.split('\n');
    ASSERT_GT(got.size(), 10000);
    for (int i = 0; i + 1 < got.size(); ++i) {
        const QByteArray& l = got[i];
        const qsizetype at = l.indexOf("] line ");
        ASSERT_EQ(l.mid(at + 7, l.indexOf(' ', at + 7) - at - 7).toInt(), i) << l.toStdString();
        ASSERT_TRUE(l.endsWith("to matter\r")) << l.toStdString();
    }
}
