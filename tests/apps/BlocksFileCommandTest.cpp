// "kestra blocks convert" and "kestra blocks list" as a user runs them: the block file they write
// is the one the window's conversion makes, the listing reads like a Forth LIST, usage errors
// give status 1 with the usage, file errors status 2 with the file's name and nothing written.
#include "blocks/TextToBlock.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestra;

namespace {

using Outcome = test::ProgramRun;

Outcome kestraBlocks(const QStringList& args, const QString& workDir)
{
    return test::runBuiltProgram("kestra", QStringList{"blocks"} + args, workDir);
}

constexpr auto readAll = &test::readFileBytes;
constexpr auto writeFile = &test::writeFileBytes;

const QByteArray kSource = ": SQUARE ( n -- n*n ) DUP * ;\r\n"
                           "\\ a defining word and a paired word from the companion file\r\n"
                           ": MAKER CREATE , ; 5 MAKER FIVE PAIRED ( raw ) NAME\r\n";

} // namespace

TEST(BlocksFileCommand, ConvertWritesWhatTheWindowsConversionMakes)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("demo.forth"), kSource);
    writeFile(dir.filePath("demo.forth.pairs"), "PAIRED\r\n");
    writeFile(dir.filePath("other.pairs"), "NOTHING\r\n");
    struct Case {
        QStringList args;
        QString output;
        QString caption;
        TTextToBlockFlags flags;
        QStringList pairs;
    } cases[] = {
        {{"demo.forth"}, "demo.forth.blk", {}, {}, {"PAIRED"}},
        {{"demo.forth", "--captions", "3", "--wrap", "--new-line", "-o", "out.blk"},
         "out.blk",
         "demo.forth",
         {.CompileStartsLine = true,
          .WordWrap = true,
          .CaptionsAllBlocks = true,
          .PrintableCaptionsAllBlocks = true},
         {"PAIRED"}},
        {{dir.filePath("demo.forth"), "--captions", "1", "--pairs", "other.pairs", "-o", "p.blk"},
         "p.blk",
         "demo.forth", // the name without its folder
         {},
         {"NOTHING"}},
    };
    for (const Case& c : cases) {
        Outcome r = kestraBlocks(QStringList{"convert"} + c.args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        const QByteArray expected = ConvertTextToBlocks(c.caption, kSource, c.flags, c.pairs);
        EXPECT_EQ(readAll(dir.filePath(c.output)), expected) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.out.contains("1 blocks")) << r.out.toStdString();
    }
    // A byte-order mark is read as the code editor reads it: UTF-8 text becomes code page bytes.
    writeFile(dir.filePath("bom.f"), "\xEF\xBB\xBF.\" caf\xC3\xA9\"");
    ASSERT_EQ(kestraBlocks({"convert", "bom.f"}, dir.path()).status, 0);
    EXPECT_TRUE(readAll(dir.filePath("bom.f.blk")).startsWith(".\" caf\xE9\" "));
    // Comments only: an empty block file.
    writeFile(dir.filePath("empty.f"), "\\ nothing here\r\n( at all )");
    ASSERT_EQ(kestraBlocks({"convert", "empty.f"}, dir.path()).status, 0);
    EXPECT_EQ(readAll(dir.filePath("empty.f.blk")), QByteArray());
}

TEST(BlocksFileCommand, ListPrintsBlocksAsForthListDoes)
{
    QTemporaryDir dir;
    QByteArray image;
    for (int i = 0; i < 18; ++i)
        image += QByteArray("line ").append(QByteArray::number(i)).leftJustified(64, ' ');
    writeFile(dir.filePath("two.blk"), image);
    Outcome all = kestraBlocks({"list", "two.blk"}, dir.path());
    ASSERT_EQ(all.status, 0) << all.err.toStdString();
    QStringList lines = all.out.split('\n');
    ASSERT_GE(lines.size(), 35);
    EXPECT_EQ(lines.at(0), "Block 1");
    EXPECT_EQ(lines.at(1), " 0 line 0");
    EXPECT_EQ(lines.at(16), "15 line 15");
    EXPECT_EQ(lines.at(17), "");
    EXPECT_EQ(lines.at(18), "Block 2");
    EXPECT_EQ(lines.at(20), " 1 line 17");
    EXPECT_EQ(lines.at(21), " 2 "); // the partial block is shown whole
    EXPECT_EQ(lines.at(34), "15 ");

    Outcome second = kestraBlocks({"list", "two.blk", "--block", "2"}, dir.path());
    ASSERT_EQ(second.status, 0);
    EXPECT_TRUE(second.out.startsWith("Block 2\n 0 line 16\n"));
    EXPECT_EQ(second.out.count('\n'), 17);
}

TEST(BlocksFileCommand, UsageAndFileErrorsWriteNothing)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("demo.forth"), kSource);
    writeFile(dir.filePath("old.blk"), "old bytes");
    writeFile(dir.filePath("text.txt"), "x");
    struct Case {
        QStringList args;
        int status;
        const char* mentions; // in stderr
    } cases[] = {
        {{"convert"}, 1, "usage:"},
        {{"convert", "demo.forth", "--captions", "4"}, 1, "usage:"},
        {{"convert", "demo.forth", "--bogus"}, 1, "usage:"},
        {{"convert", "a.f", "b.f"}, 1, "usage:"},
        {{"list"}, 1, "usage:"},
        {{"list", "old.blk", "--block", "0"}, 1, "usage:"},
        {{"list", "old.blk", "--block", "2"}, 1, "no block 2"},
        {{"list", "text.txt"}, 1, "not a block file"},
        {{"convert", "missing.forth", "-o", "old.blk"}, 2, "missing.forth"},
        {{"convert", "demo.forth", "--pairs", "missing.pairs", "-o", "old.blk"}, 2, "missing.pairs"},
        {{"convert", "demo.forth", "-o", "no/such/dir/x.blk"}, 2, "no/such/dir/x.blk"},
        {{"list", "missing.blk"}, 2, "missing.blk"},
    };
    for (const Case& c : cases) {
        Outcome r = kestraBlocks(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.mentions))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_EQ(readAll(dir.filePath("old.blk")), "old bytes");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"demo.forth", "old.blk", "text.txt"}));
    // The reason is the system's.
    EXPECT_TRUE(kestraBlocks({"list", "missing.blk"}, dir.path()).err.contains("No such file"));
}
