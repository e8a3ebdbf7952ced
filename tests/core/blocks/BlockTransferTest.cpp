// The transfer machine on its own, driven byte by byte by the test in the board's place.
#include "blocks/BlockTransfer.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

// gtest uses this overload to show QString values in failure messages as quoted UTF-8 text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace kestra;

namespace {

// Plays the board link: it records each byte the machine sends, keeps the requested timer period,
// and collects questions and the final result. It also serves a tick count that a test can
// advance.
struct ScriptHost : TBlockTransferHost {
    QByteArray sent;
    bool active = true;
    int timerMs = 0; // 0: stopped
    QStringList questions;
    int finishedCount = 0;
    TTransferEnd kind = tre_Cancelled;
    QString text;
    // Value TickCount returns; it stays fixed unless a test moves it, so timed results read as
    // zero elapsed time.
    std::uint32_t tick = 1000;

    // Refuses every byte while inactive, which models a closed connection.
    bool TxByte(std::uint8_t d, std::uint32_t) override
    {
        if (!active)
            return false;
        sent.append(char(d));
        return true;
    }
    bool TxBytes(const std::uint8_t* d, std::int32_t n, std::int32_t) override
    {
        if (!active)
            return false;
        sent.append(reinterpret_cast<const char*>(d), n);
        return true;
    }
    bool IsActive() override { return active; }
    void RetryPause() override {}
    void StartTimer(int ms) override { timerMs = ms; }
    void StopTimer() override { timerMs = 0; }
    std::uint32_t TickCount() override { return tick; }
    void AskQuestion(const QString& t) override { questions << t; }
    void Finished(TTransferEnd k, const QString& t) override
    {
        ++finishedCount;
        kind = k;
        text = t;
    }
    // Returns and clears what was sent since the last take, so each check sees only the latest
    // output.
    QByteArray take()
    {
        QByteArray s = sent;
        sent.clear();
        return s;
    }
};

// Wires a ScriptHost, the transfer machine and a QBuffer over image together; uploads read the
// source from image and downloads write blocks into it.
struct Rig {
    ScriptHost host;
    TBlockTransfer t{host};
    QByteArray image;
    QBuffer stream{&image};
    // Line end appended to each board reply; a test switches it to a lone CR to model boards that
    // end lines that way.
    QByteArray lineEnd = "\r\n";

    // Delivers bytes one at a time, as DoRxByte receives them from the link.
    void feed(const QByteArray& bytes)
    {
        for (char c : bytes)
            t.DoRxByte(std::uint8_t(c));
    }
    // Answers the last command as the board does: its echo, the output and the line end.
    void answer(const QByteArray& output)
    {
        // Every command ends in one CR; dropping it and adding a space rebuilds the echoed line,
        // e.g. "blk-count U.\r" answered with "64  OK" becomes "blk-count U. 64  OK" plus the line
        // end.
        QByteArray cmd = host.take();
        cmd.chop(1); // the CR
        feed(cmd + " " + output + lineEnd);
    }
    // Opens image for reading, starts the upload and answers the opening count request with the
    // board's block count, 64 unless given.
    void startUpload(const QByteArray& source, int blocks = 64, const QString& software = {})
    {
        image = source;
        stream.open(QIODevice::ReadOnly);
        t.InitializeForUpload(&stream, software);
        answer(QByteArray::number(blocks) + "  OK");
    }
    // Same opening for a download, with image opened for writing.
    void startDownload(int blocks = 64)
    {
        stream.open(QIODevice::WriteOnly);
        t.InitializeForDownload(&stream, QString());
        answer(QByteArray::number(blocks) + "  OK");
    }
};

// Builds a 1024-byte block whose byte sum modulo 65536 equals sum. Byte 0 is first, then each
// following byte adds at most 255 of what is still missing, wrapping past 65535 when sum is below
// first. For sum 0 with first 0 the loop never runs, giving all zeros.
QByteArray blockWithSum(std::uint16_t sum, std::uint8_t first = 0)
{
    QByteArray b(1024, 0);
    b[0] = char(first);
    std::uint32_t s = first;
    for (int i = 1; i < 1024 && s != sum; ++i) {
        const std::uint32_t add = std::min<std::uint32_t>(255, (sum - s) & 0xFFFF);
        if (s + add > 0xFFFF + 1u)
            break;
        b[i] = char(add);
        s += add;
    }
    return b;
}

// Frames data with a space pad byte and returns all TransferFrameSize bytes; the tests read the
// two checksum bytes at offsets 1024 and 1025.
QByteArray frameOf(const QByteArray& data)
{
    TTransferFrame f;
    BuildTransferFrame(reinterpret_cast<const std::uint8_t*>(data.constData()), int(data.size()), ' ', f);
    return QByteArray(reinterpret_cast<const char*>(f.data()), TransferFrameSize);
}

} // namespace

TEST(BlockTransferFrames, ChecksumIsTheOnesComplementWithZeroSentAsFFFF)
{
    struct Case {
        std::uint16_t sum;
        std::uint8_t lo, hi;
    } cases[] = {{0x1234, 0xCB, 0xED}, {0xFFFF, 0xFF, 0xFF}, {0x0000, 0xFF, 0xFF}, {0x0001, 0xFE, 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sum);
        const QByteArray data = blockWithSum(c.sum);
        // Checks the helper itself: the block really has the intended sum before its frame is
        // judged.
        ASSERT_EQ(std::accumulate(data.begin(), data.end(), 0u,
                                  [](unsigned a, char b) { return a + std::uint8_t(b); }) &
                      0xFFFF,
                  c.sum);
        const QByteArray f = frameOf(data);
        EXPECT_EQ(std::uint8_t(f[1024]), c.lo);
        EXPECT_EQ(std::uint8_t(f[1025]), c.hi);
    }
}

TEST(BlockTransferFrames, AShortSourceIsPaddedInItsLastFrame)
{
    for (std::uint8_t pad : {std::uint8_t(' '), std::uint8_t(0)}) {
        SCOPED_TRACE(int(pad));
        Rig r;
        // 2500 bytes need three frames, the third holding 2500 − 2048 = 452 source bytes and 572
        // pad bytes.
        QByteArray source(2500, 'x');
        r.t.SetPadByte(pad);
        r.startUpload(source);
        EXPECT_EQ(r.t.TransferBlockCount(), 3);
        // A number in the reply to the second command leaves the machine ready for Action.
        r.answer("12345  OK");
        ASSERT_EQ(r.t.State(), trs_Ready);
        // With three blocks starting at 10, the command covers blocks 10 to 12.
        r.t.SetFirstBlock(10);
        r.t.Action();
        EXPECT_EQ(r.host.sent, QByteArray("10 12 load-blocks\r"));
        r.answer(">");
        QByteArray frames;
        // Each frame goes out after the previous reply; every frame but the last is answered with
        // > and the last with OK.
        for (int i = 0; i < 3; ++i) {
            frames += r.host.take();
            r.feed(i < 2 ? ">\r\n" : "  OK\r\n");
        }
        ASSERT_EQ(frames.size(), 3 * 1026);
        const QByteArray third = frames.mid(2 * 1026, 1024);
        EXPECT_EQ(third.left(452), QByteArray(452, 'x'));
        EXPECT_EQ(third.mid(452), QByteArray(572, char(pad)));
        // The third frame's checksum covers its pad bytes too.
        EXPECT_EQ(frames.mid(2 * 1026 + 1024, 2), frameOf(third).mid(1024, 2));
        EXPECT_EQ(r.host.kind, tre_Information);
        // The tick never moves, so the elapsed time reads 0.0.
        EXPECT_EQ(r.host.text, "Upload completed in, 0.0");
    }
}

TEST(BlockTransferAnswers, OkNumberAndPromptTests)
{
    struct Case {
        const char* line;
        bool ok;
        bool number;
        int value;
    } cases[] = {
        {"blk-count U. 64  OK", true, true, 64},
        {"blk-count U. 64  ok", false, false, 0},
        {"64  OK", true, false, 0}, // no echoed command before the number
        {"blk-count U. -12 OK", true, true, -12},
        {"blk-count U. 6x4  OK", true, false, 0},
        {"blk-count U.  OK", true, false, 0},
        {" OK", true, false, 0},
        {"OK", false, false, 0},
        {"x 99999999999  OK", true, false, 0},
        {"x +7 OK", true, true, 7},
    };
    // An OK reply needs a space before an upper-case OK. A number is parsed only when a signed
    // integer follows an echoed command and fits in 32 bits, so a bare 64, a missing number, 6x4
    // and 99999999999 all give false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IsOkReply(c.line), c.ok);
        std::int32_t n = 0;
        EXPECT_EQ(ParseReplyNumber(c.line, n), c.number);
        if (c.number) {
            EXPECT_EQ(n, c.value);
        }
    }
    // The prompt must match the character given, and an empty line never matches.
    EXPECT_TRUE(IsPromptReply("0 1 load-blocks >", u'>'));
    EXPECT_FALSE(IsPromptReply("0 1 load-blocks >", u'<'));
    EXPECT_FALSE(IsPromptReply("", u'>'));
}

TEST(BlockTransferAnswers, SoftwareLinesAreTrimmedSplitAndEmptiesDropped)
{
    const QString longLine = QString(100, 'a') + " " + QString(40, 'b') + " " + QString(10, 'c');
    const QString noSpace = QString(130, 'd');
    // Trailing blanks are trimmed but leading ones kept, empty and blank lines dropped. A long
    // line splits after a space, the space staying on the head line, as the 100 a's and the space
    // show. A 130-character line with no space stays whole.
    const QStringList out = PrepareTransferSoftware({"  : a 1 ;  \t", "", "   ", longLine, noSpace, "x"});
    const QStringList want = {"  : a 1 ;", QString(100, 'a') + " ", QString(40, 'b') + " " + QString(10, 'c'),
                              noSpace, "x"};
    EXPECT_EQ(out, want);
    // Two splits in one line: heads of 127 letters plus their space, then the short tail.
    const QString twice = QString(127, 'e') + " " + QString(127, 'f') + " " + QString(5, 'g');
    EXPECT_EQ(PrepareTransferSoftware({twice}),
              (QStringList{QString(127, 'e') + " ", QString(127, 'f') + " ", QString(5, 'g')}));
}

TEST(BlockTransferAnswers, ElapsedTime)
{
    // Milliseconds to text: zero gives 0.0 without a unit, 3270 gives 3.27 seconds, and 5 becomes
    // 0.01 seconds.
    EXPECT_EQ(ElapsedTimeText(0), "0.0");
    EXPECT_EQ(ElapsedTimeText(3270), "3.27 seconds");
    EXPECT_EQ(ElapsedTimeText(5), "0.01 seconds");
}

TEST(BlockTransferDialogue, ASourceTooLargeSendsNothingButTheCountRequest)
{
    Rig r;
    // 9 × 1024 bytes need nine blocks, one more than the 8 the board reports.
    r.image = QByteArray(9 * 1024, 'z');
    r.stream.open(QIODevice::ReadOnly);
    r.t.InitializeForUpload(&r.stream, QString());
    EXPECT_EQ(r.host.sent, QByteArray("blk-count U.\r"));
    EXPECT_EQ(r.host.timerMs, CommandTimeOutMs);
    r.answer("8  OK");
    EXPECT_EQ(r.host.kind, tre_Error);
    EXPECT_EQ(r.host.text, "The source image is to large to fit on the connected forth system.");
    // After the error nothing more is sent, the timer is stopped and the view's block count stays
    // -1.
    EXPECT_TRUE(r.host.sent.isEmpty());
    EXPECT_EQ(r.host.timerMs, 0);
    EXPECT_EQ(r.t.View().BlockCount, -1);
}

TEST(BlockTransferDialogue, WithoutAConnectionNothingIsSentAndTheWaitTimesOut)
{
    Rig r;
    r.host.active = false;
    r.image = QByteArray(100, 'a');
    r.stream.open(QIODevice::ReadOnly);
    r.t.InitializeForUpload(&r.stream, QString());
    EXPECT_TRUE(r.host.sent.isEmpty());
    // With the link down no bytes go out, yet the reply wait still starts, 6000 ms here.
    EXPECT_EQ(r.host.timerMs, 6000);
    r.t.TimeOut();
    EXPECT_EQ(r.host.finishedCount, 1);
    EXPECT_EQ(r.host.text, "Forth system did not respond.");
    EXPECT_EQ(r.t.State(), trs_Closed);
    r.feed("late  OK\r"); // nothing happens after the end
    r.t.TimeOut();
    // Once closed, neither late input nor another timeout reports a second end.
    EXPECT_EQ(r.host.finishedCount, 1);
}

TEST(BlockTransferDialogue, SoftwareLinesWithoutAnswerCountAsAcceptedAfter200ms)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("UploadBlock.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(": load-blocks\r\n  drop drop ;\r\n");
    f.close();

    Rig r;
    r.startUpload(QByteArray(10, 'q'), 64, file);
    // A reply ending in ? after the word means it is unknown, so the machine asks before typing
    // the software file.
    r.answer("load-blocks ?");
    ASSERT_EQ(r.t.State(), trs_AskingSoftware);
    EXPECT_EQ(r.host.questions.value(0),
              "Forth system word \"load-blocks\" not available, upload forth transfer software?");
    // Accepting sends the file's first line with a CR and waits SoftwareLineTimeOutMs for its
    // echo.
    r.t.AnswerQuestion(true);
    EXPECT_EQ(r.host.take(), QByteArray(": load-blocks\r"));
    EXPECT_EQ(r.host.timerMs, SoftwareLineTimeOutMs);
    EXPECT_EQ(r.t.View().Status, "Uploading forth transfer software...");
    r.t.TimeOut(); // no answer: the next line goes
    EXPECT_EQ(r.host.take(), QByteArray("  drop drop ;\r"));
    // The echoed line with OK ends that line's wait; with every line typed the word is probed
    // again.
    r.feed("  drop drop ;  OK\r\n");
    EXPECT_EQ(r.host.sent, QByteArray("' load-blocks .\r")); // all typed: probe again
    r.answer("1234  OK");
    EXPECT_EQ(r.t.State(), trs_Ready);
    EXPECT_TRUE(r.t.View().LampLime);
    EXPECT_EQ(r.t.View().LampText, "Forth \"load-blocks\" word available.");
}

TEST(BlockTransferDialogue, UploadAnswersOutOfStepAreFailures)
{
    // " OK" before the last frame and ">" after it both mean the board counted otherwise.
    for (QByteArray wrong : {QByteArray("  OK"), QByteArray(">")}) {
        SCOPED_TRACE(wrong.constData());
        Rig r;
        // 2048 bytes make two frames, so OK after the first or > after the second is out of step.
        r.startUpload(QByteArray(2048, 'a'));
        r.answer("1  OK");
        r.t.Action();
        r.answer(">");
        r.host.take();
        if (wrong == ">")
            r.feed(">\r\n"), r.host.take();
        r.feed(wrong + "\r\n");
        EXPECT_EQ(r.host.kind, tre_Error);
        EXPECT_EQ(r.host.text, "Block upload failed, " + wrong);
    }
}

TEST(BlockTransferDialogue, DownloadTakesTheFrameWhateverTheBoardsLineEnd)
{
    // The LF of a CR LF board's "<" line is not frame data; a frame that begins with 0x0A and
    // frames holding CR bytes arrive whole from either kind of board.
    QByteArray first = blockWithSum(0x4000, 0x0A);
    first[500] = '\r';
    first[501] = '\n';
    const QByteArray blocks[] = {first, blockWithSum(0xFFFF), blockWithSum(0)};
    for (QByteArray lineEnd : {QByteArray("\r\n"), QByteArray("\r")}) {
        SCOPED_TRACE(lineEnd.size());
        Rig r;
        r.lineEnd = lineEnd;
        // The board reports 8 blocks; the numeric reply to the second command readies the machine.
        r.startDownload(8);
        r.answer("5000  OK");
        ASSERT_EQ(r.t.State(), trs_Ready);
        r.t.SetFirstBlock(2);
        // First block 2 and a count of 3 give the range 2 to 4 in the command.
        r.t.SetSourceBlocks(3);
        r.t.Action();
        EXPECT_EQ(r.host.sent, QByteArray("2 4 send-blocks\r"));
        r.answer("<");
        for (const QByteArray& b : blocks) {
            // Before each frame the machine sends > to request it.
            EXPECT_EQ(r.host.take(), QByteArray(">\r"));
            r.feed(frameOf(b));
        }
        EXPECT_EQ(r.host.kind, tre_Information) << r.host.text.toStdString();
        // All three blocks land in image in order, the all-zero one and the one summing to 0xFFFF
        // included.
        EXPECT_EQ(r.image, blocks[0] + blocks[1] + blocks[2]);
    }
}

TEST(BlockTransferDialogue, ABadDownloadChecksumEndsWithTheDifferenceAndKeepsEarlierBlocks)
{
    Rig r;
    r.startDownload(4);
    r.answer("77  OK");
    r.t.Action(); // all 4 blocks
    r.answer("<");
    r.host.take();
    const QByteArray good = blockWithSum(0x0100);
    r.feed(frameOf(good));
    QByteArray bad = frameOf(blockWithSum(0x0200));
    // Lowering the low checksum byte by 3 makes the check differ by 3, the number the error text
    // ends with.
    bad[1024] = char(std::uint8_t(bad[1024]) - 3);
    r.feed(bad);
    EXPECT_EQ(r.host.text, "Block download failed, data block checksum is invalid. 3");
    // The first good block was already written before the failure and stays in image.
    EXPECT_EQ(r.image, good);
}

// A link that refuses every byte while it still reads as active (a TCP worker that has ended but
// whose end the main loop has not heard yet) does not hold the dialogue for ever.
TEST(BlockTransferDialogue, ARefusingLinkIsGivenUpOn)
{
    // Refuses every byte while IsActive still reports true, moving tick on by one per offer so
    // time passes only through refused sends.
    struct Refusing : ScriptHost {
        int offers = 0;
        bool TxByte(std::uint8_t, std::uint32_t) override
        {
            ++offers;
            tick += 1;
            return false;
        }
    };
    Refusing host;
    TBlockTransfer t(host);
    QByteArray image(10, 'a');
    QBuffer stream(&image);
    stream.open(QIODevice::ReadOnly);
    t.InitializeForUpload(&stream, QString());
    // The machine offers the byte more than 12 times but stops within 12 × 5002 offers, then still
    // starts the reply timer.
    EXPECT_GT(host.offers, 12);
    EXPECT_LE(host.offers, 12 * 5002);
    EXPECT_EQ(host.timerMs, CommandTimeOutMs);
}
