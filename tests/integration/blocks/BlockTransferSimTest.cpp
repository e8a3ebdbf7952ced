// The block transfer against the simulated board: every step of the dialogue, each way it can
// end, over loopback TCP and through a pty, and `kestra blocks` from the command line.
#include "TransferRig.h"

#include <QDir>

#include <gtest/gtest.h>

#include <ostream>

// gtest finds PrintTo for QString arguments, so a failed comparison of two QString values prints
// them as quoted text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace kestra;
using namespace kestra::test;

namespace {

// One case of the dialogue: the simulated board's options, how the user acts, and the ending kind
// and message the session must report.
struct Row {
    const char* name;
    QStringList board;
    TransferUser user;
    TTransferEnd kind;
    QString text; // ending in '*': a prefix
};

// An upload user with the given number of 1024-byte random blocks, seeded with 7 so every run
// sends the same bytes; ok false makes the user refuse the software question.
TransferUser up(int blocks, bool ok = true)
{
    TransferUser u;
    u.source = randomBlocks(blocks, 7);
    u.answerOk = ok;
    return u;
}

// A download user reading count blocks from block first; the source stays empty because the
// download writes into it.
TransferUser down(int first, int count)
{
    TransferUser u;
    u.upload = false;
    u.first = first;
    u.count = count;
    return u;
}

// A wanted text ending in '*' accepts any message starting with the rest, so "Upload completed in,
// *" matches whatever time follows; otherwise the texts must be equal.
void expectText(const QString& got, const QString& want)
{
    if (want.endsWith('*'))
        EXPECT_TRUE(got.startsWith(want.chopped(1))) << got.toStdString();
    else
        EXPECT_EQ(got, want);
}

} // namespace

// One case for each row of the dialogue's state table (the rows a successful transfer passes
// through are the success cases at the top).
TEST(BlockTransferSim, EveryStepOfTheDialogue)
{
    // Copies the transfer software to where the session reads it, so rows without --transfer-words
    // can send it to the board.
    installTransferSoftware();
    QTemporaryDir dir;
    // A software file whose second line, frob, is a word the board does not know, for the row
    // where sending the software fails.
    const QString badSoftware = dir.filePath("Bad.txt");
    {
        QFile f(badSoftware);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(": blk-sum ;\r\nfrob\r\n");
    }
    // Returns a copy of the user that sends the given software file instead of the installed one.
    auto with = [](TransferUser u, const QString& software) {
        u.software = software;
        return u;
    };
    // With this option the board starts out knowing the transfer words; rows without it pass
    // through sending the software first.
    const QString tw = "--transfer-words";
    const Row rows[] = {
        // CountRequested → Probing → Ready → TransferRequested → FrameSent (">" then " OK")
        {"upload fits", {tw}, up(3), tre_Information, "Upload completed in, *"},
        // ... → FrameRequested (good, good, last)
        {"download", {tw}, down(5, 3), tre_Information, "Block download completed in, *"},
        // Probing: other line, software present, OK → SendingSoftware → Probing again
        {"software typed in", {}, up(2), tre_Information, "Upload completed in, *"},
        {"software typed in, download", {}, down(0, 2), tre_Information, "Block download completed in, *"},
        {"too large",
         {tw, "--blocks", "2"},
         up(3),
         tre_Error,
         "The source image is to large to fit on the connected forth system."},
        {"count not a number",
         {"--fault", "wrong-answer"},
         up(1),
         tre_Error,
         "Unable to request block count from forth system."},
        {"count time-out", {"--fault", "silent"}, up(1), tre_Error, "Forth system did not respond."},
        {"software refused", {}, up(1, false), tre_Cancelled, ""},
        {"software missing",
         {},
         with(up(1), dir.filePath("none.txt")),
         tre_Error,
         "The forth system requires the block transfer source \"" + dir.filePath("none.txt") + "\"*"},
        {"probe time-out", {"--fault", "silent=1"}, up(1), tre_Error, "Forth system did not respond."},
        {"software line fails",
         {},
         with(up(1), badSoftware),
         tre_Error,
         "Upload of transfer software failed, frob frob ?"},
        {"request refused",
         {tw, "--fault", "wrong-answer=2"},
         up(2),
         tre_Error,
         "Request to transfer block failed, 0 1 load-blocks what ?"},
        {"request time-out",
         {tw, "--fault", "silent=2"},
         down(0, 1),
         tre_Error,
         "Forth system did not respond."},
        {"frame refused",
         {tw, "--fault", "bad-checksum"},
         up(2),
         tre_Error,
         "Block upload failed,  load-blocks checksum error in block 0 ?"},
        {"frame answer wrong",
         {tw, "--fault", "wrong-answer=3"},
         up(2),
         tre_Error,
         "Block upload failed,  what ?"},
        {"frame answer time-out",
         {tw, "--fault", "silent=3"},
         up(2),
         tre_Error,
         "Block upload failed, timed out waiting for responce"},
        {"download checksum bad",
         {tw, "--fault", "bad-checksum"},
         down(0, 2),
         tre_Error,
         "Block download failed, data block checksum is invalid. -1"},
        {"download frame time-out",
         {tw, "--fault", "silent=3"},
         down(0, 2),
         tre_Error,
         "Block download failed, timed out waiting for responce"},
        {"link dropped mid-upload",
         {tw, "--fault", "drop-after-frames=2"},
         up(4),
         tre_Error,
         "The connection to the forth system was closed."},
        {"link dropped mid-download",
         {tw, "--fault", "drop-after-frames=2"},
         down(0, 4),
         tre_Error,
         "The connection to the forth system was closed."},
    };
    // Each row gets its own board and rig, so a fault or dropped link in one case cannot carry
    // over into the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList args = row.board;
        // Without --no-banner the board greets each new connection before the session's first
        // request.
        args << "--no-banner";
        SimBoard board(args);
        ASSERT_GT(board.port, 0);
        TransferRig rig(board.port);
        ASSERT_TRUE(rig.connection.IsConnected());
        TransferResult r = rig.run(row.user);
        // A transfer that never reports its end within the rig's wait fails the row here, before
        // kind and text are compared.
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.kind, row.kind) << r.text.toStdString();
        expectText(r.text, row.text);
        // gaveBack holds only if the session released the link and the terminal's byte handler
        // receives bytes again, whatever the ending.
        EXPECT_TRUE(r.gaveBack);
    }
}

// Uploads then downloads over both links and both line ends, with the blocks a download must
// not confuse: one starting with LF, ones holding CR bytes, and sums giving 0xFFFF and 0.
TEST(BlockTransferSim, RoundTripOverTcpAndPtyWithEitherLineEnd)
{
    // Six random blocks holding the bytes a line-based reader could take for line ends: block 0
    // starts with LF, byte 100 is CR, and block 1 begins with CR LF.
    QByteArray image = randomBlocks(6, 3);
    image[0] = '\n';
    image[100] = '\r';
    image[1024] = '\r';
    image[1025] = '\n';
    // block 2 sums to 0xFFFF (checksum 0 → sent as 0xFFFF), block 3 to 0 (checksum 0xFFFF)
    auto setSum = [&](int block, std::uint32_t want) {
        QByteArray b = image.mid(block * 1024, 1024);
        std::uint32_t sum = 0;
        for (int i = 0; i < 1023; ++i)
            sum += std::uint8_t(b[i]);
        // Example: a sum of 130000 with want 0xFFFF (65535) gives (65535 - 130000) & 0xFFFF =
        // 1071; earlier bytes take 816 of it and the last byte holds 255.
        std::uint32_t need = (want - sum) & 0xFFFF;
        for (int i = 0; need > 255 && i < 1023; ++i) { // move sum into the other bytes
            const std::uint32_t room = 255 - std::uint8_t(b[i]);
            const std::uint32_t add = std::min(room, need - 255);
            b[i] = char(std::uint8_t(b[i]) + add);
            need -= add;
        }
        b[1023] = char(need);
        image.replace(block * 1024, 1024, b);
    };
    setSum(2, 0xFFFF);
    // 0x10000 wraps to 0 under the 0xFFFF mask, so block 3 ends up summing to 0.
    setSum(3, 0x10000);
    // Four runs: over TCP and through the socat pty, each with the board ending lines in CR LF and
    // in CR alone.
    for (bool pty : {false, true})
        for (bool crOnly : {false, true}) {
            SCOPED_TRACE(std::string(pty ? "pty" : "tcp") + (crOnly ? " CR" : " CR LF"));
            QStringList args{"--no-banner", "--transfer-words", "--blocks", "16"};
            if (crOnly)
                args << "--cr-only";
            SimBoard board(args);
            TransferRig rig(board.port, pty);
            ASSERT_TRUE(rig.connection.IsConnected());
            TransferUser u;
            u.source = image;
            // Uploads from block 9 of the board's 16, then downloads six blocks from 9; equal data
            // proves both directions carried every awkward byte intact.
            u.first = 9;
            TransferResult r = rig.run(u);
            ASSERT_EQ(r.kind, tre_Information) << r.text.toStdString();
            r = rig.run(down(9, 6));
            ASSERT_EQ(r.kind, tre_Information) << r.text.toStdString();
            EXPECT_TRUE(r.data == image);
            // The terminal hears the board again after the transfer.
            rig.connection.TxBytes(reinterpret_cast<const std::uint8_t*>("1 2 + .\r"), 8, 10);
            EXPECT_TRUE(waitUntil([&] { return rig.terminal.contains("3  OK"); }, 10000));
        }
}

// A download that ends early keeps the whole blocks received so far.
TEST(BlockTransferSim, ADownloadEndingEarlyKeepsWholeBlocksOnly)
{
    // The board closes the link part way through an eight-block download.
    SimBoard board({"--no-banner", "--transfer-words", "--fault", "drop-after-frames=3"});
    TransferRig rig(board.port);
    TransferResult r = rig.run(down(0, 8));
    EXPECT_EQ(r.kind, tre_Error);
    // Only whole blocks are kept: the size is a multiple of 1024, and at least two blocks arrived
    // before the link went.
    EXPECT_EQ(r.data.size() % 1024, 0);
    EXPECT_GE(r.data.size(), 2 * 1024);
    // Every kept byte must be a space, the content the fresh board's blocks are expected to read
    // back.
    EXPECT_EQ(r.data, QByteArray(r.data.size(), ' '));
}

namespace {

// Runs the kestra command line tool, waiting up to a minute; returns its exit code, or -1 if it
// did not exit normally, and stores its standard error in err when one is given.
int runKestra(const QStringList& args, QByteArray* err = nullptr)
{
    QProcess p;
    p.start(binPath("kestra"), args);
    p.waitForFinished(60000);
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST(BlockTransferSim, KestraBlocksRoundTrip)
{
    // A 64-block random image seeded with 11, written to the source file, with the transfer
    // software installed.
    const RoundTripFiles files(11);
    ASSERT_TRUE(files.written);
    const auto& [source, back, store, image] = std::tie(files.source, files.back, files.store, files.image);
    // The board keeps its blocks in the store file, and without --transfer-words it lacks
    // load-blocks, so the software question is asked.
    SimBoard board({"--no-banner", "--block-file", store});
    const QString link = QStringLiteral("tcp:127.0.0.1:%1").arg(board.port);
    QByteArray err;
    // Without --install the software question is answered Cancel and nothing is sent.
    EXPECT_EQ(runKestra({"blocks", "upload", source, "--to", link}, &err), 1);
    EXPECT_TRUE(err.contains("Forth system word \"load-blocks\" not available")) << err.constData();
    // --install answers the software question OK, so the software is typed in before the blocks
    // are sent.
    ASSERT_EQ(runKestra({"blocks", "upload", source, "--to", link, "--install"}, &err), 0) << err.constData();
    EXPECT_TRUE(readFile(store) == image);
    ASSERT_EQ(
        runKestra({"blocks", "download", back, "--from", link, "--first", "0", "--count", "64", "--install"},
                  &err),
        0)
        << err.constData();
    EXPECT_TRUE(readFile(back) == image);

    // Failures: the dialogue's text and a non-zero status; usage errors are status 2.
    EXPECT_EQ(runKestra({"blocks", "download", back, "--from", link, "--first", "60", "--count", "5"}, &err),
              1);
    EXPECT_TRUE(err.contains("outside the board's 64 blocks")) << err.constData();
    // A second board, failing checksums and ending lines in CR only, shows that a download
    // failure's message reaches standard error.
    SimBoard bad({"--no-banner", "--transfer-words", "--fault", "bad-checksum", "--cr-only"});
    EXPECT_EQ(runKestra({"blocks", "download", back, "--from",
                         QStringLiteral("tcp:127.0.0.1:%1").arg(bad.port), "--first", "0", "--count", "2"},
                        &err),
              1);
    EXPECT_TRUE(err.contains("Block download failed, data block checksum is invalid. -1")) << err.constData();
    // Leaving out --to or --from is a usage error, giving status 2 instead of 1.
    EXPECT_EQ(runKestra({"blocks", "upload", source}), 2);
    EXPECT_EQ(runKestra({"blocks", "download", back, "--from", link}), 2);
}
