// Word list files, the local-words scan and the document's companion files.
#include "editor/CodeDocument.h"
#include "editor/ForthWordList.h"
#include "editor/LocalWords.h"
#include "platform/TextFile.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestra;

namespace {

} // namespace

TEST(WordList, LinesBecomeSortedEntriesWithoutCaseDuplicates)
{
    const auto entries = ParseWordListLines({
        "  SWAP ( x1 x2 -- x2 x1 )  ",
        "",
        "   ",
        "DUP ( x -- x x )",
        "dup ( x -- x x )", // the same line without case: dropped
        "dup",              // a different line: kept, and sorted before the longer one
        "A\\B back\\slash",
        "EMIT",
        "OVER    ( x1 x2 -- x1 x2 x1 )",
    });
    const std::vector<TForthWordListEntry> expected{
        {"A\\B", "back\\slash"},           {"dup", ""},
        {"DUP", "( x -- x x )"},           {"EMIT", ""},
        {"OVER", "( x1 x2 -- x1 x2 x1 )"}, {"SWAP", "( x1 x2 -- x2 x1 )"},
    };
    EXPECT_EQ(entries, expected);

    const TForthWordList list = MakeWordList(entries);
    EXPECT_EQ(list.InsertList, (QStringList{"A\\B", "dup", "DUP", "EMIT", "OVER", "SWAP"}));
    EXPECT_EQ(list.DisplayList[0], QStringLiteral(" \\column{}\\style{+B}A\\\\B\\style{-B} back\\\\slash"));
    EXPECT_EQ(list.DisplayList[2], QStringLiteral(" \\column{}\\style{+B}DUP\\style{-B} ( x -- x x )"));
    EXPECT_EQ(list.DisplayList[3], QStringLiteral(" \\column{}\\style{+B}EMIT\\style{-B} "));
}

TEST(WordList, FilesOfBothDialects)
{
    EXPECT_EQ(WordListFileName(1), "ForthWords.txt");
    EXPECT_EQ(WordListFileName(0), "ForthWords16.txt");
    EXPECT_TRUE(LoadWordListFile(QStringLiteral("/nonexistent/ForthWords.txt")).InsertList.isEmpty());
    for (const char* name : {"ForthWords.txt", "ForthWords16.txt"}) {
        const TForthWordList list =
            LoadWordListFile(QStringLiteral(KESTRA_DATA_DIR "/") + QLatin1String(name));
        ASSERT_GT(list.InsertList.size(), 150) << name;
        for (const char* w :
             {"DUP", "(", "\\", ".\"", "CHAR", "[CHAR]", ":", ";", "load-blocks", "send-blocks", "blk-count"})
            EXPECT_TRUE(list.InsertList.contains(QLatin1String(w))) << name << " lacks " << w;
        for (const TForthWordListEntry& e : list.Entries)
            EXPECT_TRUE(e.Description.startsWith(u'('))
                << name << ": " << e.Word.toStdString() << " has no stack comment";
    }
}

TEST(LocalWords, DefinitionsOfTheConvertedText)
{
    struct {
        const char* text;
        QStringList words;
    } cases[] = {
        {": A ; : B ; ", {"A", "B"}},
        {"CHAR : X ; : Y ; ", {"Y"}},
        {"[CHAR] : X : Z CHAR ; DROP ; : W ; ", {"Z", "W"}},
        {": OUTER : INNER ; ", {"OUTER"}},  // a ":" inside a definition defines nothing
        {": A ; : A ; : a ; ", {"A", "a"}}, // each name once, case kept
        {"DUP : ", {}},                     // a ":" at the end names nothing
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanLocalWords(QByteArray(c.text)), c.words) << c.text;
}

TEST(CodeDocument, PairsCompanionIsWrittenAndDeleted)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("demo.forth");
    EXPECT_EQ(PairsFileName(source), source + ".pairs");
    EXPECT_EQ(BlockCompanionFileName(source), source + ".blk");
    QString error;
    ASSERT_TRUE(WritePairedWords(source, {"CONSTMAKER", "M\u00e9t"}, &error)) << error.toStdString();
    EXPECT_EQ(test::readFileIfAny(source + ".pairs"), QByteArray("CONSTMAKER\r\nM\xe9t\r\n"));
    QStringList back;
    ASSERT_TRUE(ReadPairedWords(source, &back));
    EXPECT_EQ(back, (QStringList{"CONSTMAKER", "M\u00e9t"}));

    ASSERT_TRUE(WritePairedWords(source, {}, &error));
    EXPECT_FALSE(QFileInfo::exists(source + ".pairs"));
    EXPECT_FALSE(ReadPairedWords(source, &back));
    EXPECT_TRUE(WritePairedWords(source, {}, &error)); // nothing to delete is fine
}

TEST(CodeDocument, SourceBytesAndAFailedWrite)
{
    EXPECT_EQ(CodeEditorFileBytes({": A ;", "", "\u00e9\u20ac"}), QByteArray(": A ;\r\n\r\n\xe9\x80\r\n"));

    QTemporaryDir dir;
    const QString path = dir.filePath("keep.forth");
    QString error;
    ASSERT_TRUE(WriteDocumentFile(path, "old\r\n", &error));
    // A folder where the file should be: the write fails, says which file and why, and the
    // old file is untouched.
    const QString blocked = dir.filePath("sub/none.forth");
    EXPECT_FALSE(WriteDocumentFile(blocked, "x", &error));
    EXPECT_TRUE(error.contains("none.forth")) << error.toStdString();
    EXPECT_TRUE(error.contains("No such file")) << error.toStdString();
    // A folder in the file's place: the rename fails, no temporary file is left behind, and
    // the folder and the other file are as they were.
    ASSERT_TRUE(QDir(dir.path()).mkpath("taken.forth/inner"));
    EXPECT_FALSE(WriteDocumentFile(dir.filePath("taken.forth"), "new\r\n", &error));
    EXPECT_TRUE(error.contains("taken.forth")) << error.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath("taken.forth/inner")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.forth"});
    EXPECT_EQ(test::readFileIfAny(path), QByteArray("old\r\n"));
}
