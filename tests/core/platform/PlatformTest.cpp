/*
 * Checks the platform helpers in turn: conversion between QString and the CP1252 code page,
 * decoding text by its byte order mark, splitting and writing lines, replacing a file atomically,
 * and handing a callable from a worker thread to the main thread. The text tests build on each
 * other, going from in-memory conversion to a file written with writeTextLines and read back with
 * readTextLines. The file tests look at the result on disk with QFile, stat and a directory
 * listing. The thread tests start a std::thread and choose for themselves when the main thread
 * processes events, through test::waitUntil, test::pump or QCoreApplication::processEvents.
 */
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/MainThread.h"
#include "platform/TextFile.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <thread>

using namespace kestra;

TEST(CodePage, RoundTripsEveryByteAndReplacesWhatItCannotHold)
{
    // Every byte 0..255 is decoded and then encoded again, and the same 256 bytes must come back,
    // so each byte value has to decode to a character that encodes to that byte.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(static_cast<char>(i));
    EXPECT_EQ(toCp1252(fromCp1252(all)), all);

    EXPECT_EQ(fromCp1252(QByteArray("\x80\x9f\xe9", 3)), QString::fromUtf8("€Ÿé"));
    // Characters that CP1252 cannot hold, here the Greek letter and the arrow, each become one
    // '?', while ASCII and the euro sign keep their bytes.
    EXPECT_EQ(toCp1252(QString::fromUtf8("a€Ωz→")), QByteArray("a\x80?z?"));
}

TEST(TextFile, DecodesByByteOrderMark)
{
    // Each case pairs raw bytes with the expected text. The cases are a UTF-8 mark, a UTF-16
    // little-endian mark and a UTF-16 big-endian mark, each dropped from the text; bytes with no
    // mark, read as CP1252; and empty input.
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("\xEF\xBB\xBF"
                    "caf\xC3\xA9"),
         QString::fromUtf8("café")},
        {QByteArray("\xFF\xFE"
                    "a\0\xAC\x20",
                    6),
         QString::fromUtf8("a€")},
        {QByteArray("\xFE\xFF"
                    "\0a\x20\xAC",
                    6),
         QString::fromUtf8("a€")},
        {QByteArray("caf\xE9\x80"), QString::fromUtf8("café€")},
        {QByteArray(), QString()},
    };
    // On failure the input is printed as hex, so the failing case can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(decodeText(c.bytes), c.text) << c.bytes.toHex().constData();
}

TEST(TextFile, SplitsAtEveryKindOfLineEnd)
{
    // CRLF counts as one line end, and a lone CR or a lone LF counts as one each, so four lines
    // come out.
    EXPECT_EQ(splitLines("a\r\nb\rc\nd"), (QStringList{"a", "b", "c", "d"}));
    // An empty line between two line ends is kept, but a line end at the very end adds no empty
    // line after it.
    EXPECT_EQ(splitLines("a\n\nb\r\n"), (QStringList{"a", "", "b"}));
    // A single CRLF is one empty line, while empty input gives no lines at all.
    EXPECT_EQ(splitLines("\r\n"), (QStringList{""}));
    EXPECT_TRUE(splitLines("").isEmpty());
}

TEST(TextFile, WritesCodePageWithCrLfAfterEveryLineAndReadsItBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    // The empty middle line is written too, and the file must hold CP1252 bytes with CRLF after
    // each line, the last one included.
    ASSERT_TRUE(writeTextLines(path, {QString::fromUtf8("é€"), "", "x"}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xE9\x80\r\n\r\nx\r\n"));
    QStringList back;
    // The final CRLF adds no empty line on reading, so the three lines come back as written.
    ASSERT_TRUE(readTextLines(path, &back));
    EXPECT_EQ(back, (QStringList{QString::fromUtf8("é€"), "", "x"}));
}

TEST(AtomicFile, ReplacesAndKeepsPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.config");
    // The first write creates the file with mode 0600; the second write passes no mode and must
    // keep that mode.
    ASSERT_TRUE(writeFileAtomic(path, "old", 0600));
    ASSERT_TRUE(writeFileAtomic(path, "new"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Only the permission bits are compared, since st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file left behind";
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.config");
    ASSERT_TRUE(writeFileAtomic(path, "precious"));

    // A file size limit makes the write of the new contents fail half-way, as a full disk would.
    const bool ok = test::withFileSizeLimit(
        4, [&] { return writeFileAtomic(path, "a replacement longer than the limit"); });

    // The write must report failure, the file must still hold the old contents, and no second file
    // may remain beside it.
    EXPECT_FALSE(ok);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "precious");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "the temporary file is removed";
}

TEST(MainThread, WorkerHandsOverAndWaits)
{
    // seen goes from 0 to 1 inside the hand-over and to 2 after runOnMainThreadAndWait returns, so
    // the check on the worker proves that the call waited for the hand-over.
    std::atomic<int> seen{0};
    bool ranOnMain = false;
    std::thread worker([&] {
        runOnMainThreadAndWait([&] {
            // This is set on the main thread and read only after join, which orders the write
            // before the read.
            ranOnMain = isMainThread();
            seen = 1;
        });
        EXPECT_EQ(seen.load(), 1) << "returns only after the hand-over ran";
        seen = 2;
    });
    // The main thread waits here until the worker has passed both steps, and only then joins it.
    EXPECT_TRUE(test::waitUntil([&] { return seen == 2; }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, WithdrawnHandOverNeverRuns)
{
    std::atomic<bool> cancel{false};
    std::atomic<bool> returned{false};
    bool ran = false;
    bool result = true;
    std::thread worker([&] {
        result = runOnMainThreadAndWait([&] { ran = true; }, &cancel);
        returned = true;
    });
    // The main thread does not run its event loop here, as when it waits for a worker to end.
    QThread::msleep(30);
    // Setting cancel withdraws the queued hand-over. The worker must then return false even though
    // the main thread never processed events.
    cancel = true;
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(result);
    // Events are processed afterwards to show that the withdrawn hand-over does not run late.
    test::pump(20);
    EXPECT_FALSE(ran);
}

TEST(MainThread, HandOverThatThrowsStillReleasesTheWorker)
{
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        // The callable throws on the main thread, yet the worker must still be released from its
        // wait.
        runOnMainThreadAndWait([] { throw std::runtime_error("handler failed"); });
        returned = true;
    });
    bool caught = false;
    // Each round processes events for at most 10 ms, for up to 500 rounds, until the exception
    // comes out of processEvents on the main thread.
    for (int i = 0; i < 500 && !caught; ++i) {
        try {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } catch (const std::runtime_error&) {
            caught = true;
        }
        QThread::msleep(1);
    }
    // The join returns only because the worker's wait ended despite the throw.
    worker.join();
    EXPECT_TRUE(caught) << "the exception reaches the main thread's handler";
    EXPECT_TRUE(returned);
}
