/*
 * Drives TBlockEditDocument through its public calls: loading lines, inserting single lines and
 * 16-line blocks, deleting, copying, pasting, in-place edits, undo, and opening and saving block
 * and text files. Most tests load lines from Numbered, so the order of the surviving lines can be
 * compared with a freshly built list. Each test checks both the line data and the modified flag.
 * Several tests then undo the operation to show the document returns to its loaded state. File
 * tests work inside a QTemporaryDir through the shared byte read and write helpers.
 */
#include "blocks/BlockEdit.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestra;

namespace {

// Builds n strings of the prefix followed by the index: Numbered(3) gives L0, L1, L2, and n of 0
// gives an empty list for the empty-document cases. Every entry is non-empty, which the insert
// test relies on.
QStringList Numbered(int n, const char* prefix = "L")
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QString::fromLatin1(prefix) + QString::number(i);
    return l;
}

// Aliases to the shared helpers, so file checks read as whole-file byte reads and writes.
constexpr auto ReadAll = &test::readFileBytes;
constexpr auto Write = &test::writeFileBytes;

} // namespace

TEST(BlockEdit, InsertsLinesAndBlocksWhereTheUserAsked)
{
    // One row per insert operation: the starting size, the current row handed to the operation,
    // the line count expected afterwards, and rows that must hold new empty lines.
    struct Case {
        const char* what;
        int lines, row;
        std::function<void(TBlockEditDocument&, int)> op;
        int expectLines;
        QList<int> emptyRows; // rows that must be the new empty lines
    } cases[] = {
        {"below the second-to-last line: between it and the last",
         5,
         3,
         [](TBlockEditDocument& d, int r) { EXPECT_EQ(d.InsertBelow(r), 4); },
         6,
         {4}},
        {"below the last line: appended",
         5,
         4,
         [](TBlockEditDocument& d, int r) { EXPECT_EQ(d.InsertBelow(r), 5); },
         6,
         {5}},
        {"below in an empty document", 0, 0, [](TBlockEditDocument& d, int r) { d.InsertBelow(r); }, 1, {0}},
        {"above the current line",
         5,
         2,
         [](TBlockEditDocument& d, int r) { EXPECT_EQ(d.InsertAbove(r), 2); },
         6,
         {2}},
        {"block after a partial last block of 5: 11 + 16",
         5,
         2,
         [](TBlockEditDocument& d, int r) { d.InsertBlock(ib_AfterCurrent, r); },
         32,
         {5, 6, 15, 16, 31}},
        {"block at the end of 20 lines",
         20,
         0,
         [](TBlockEditDocument& d, int r) { d.InsertBlock(ib_AtEnd, r); },
         48,
         {20, 31, 32, 47}},
        {"block after a whole block",
         32,
         3,
         [](TBlockEditDocument& d, int r) { d.InsertBlock(ib_AfterCurrent, r); },
         48,
         {16, 31}},
        {"block at the start moves the selection along",
         20,
         18,
         [](TBlockEditDocument& d, int r) { EXPECT_EQ(d.InsertBlock(ib_AtStart, r), 34); },
         36,
         {0, 15}},
        {"block before the current block",
         20,
         18,
         [](TBlockEditDocument& d, int r) { EXPECT_EQ(d.InsertBlock(ib_BeforeCurrent, r), 34); },
         36,
         {16, 31}},
        {"block into an empty document",
         0,
         0,
         [](TBlockEditDocument& d, int r) { d.InsertBlock(ib_AtEnd, r); },
         16,
         {0, 15}},
    };
    // Worked row: 5 lines with a block inserted after the current one become 32, since rows 5 to
    // 15 pad the partial first block to 16 and rows 16 to 31 form the new block; the empty-row
    // list samples the edges of both runs.
    for (const Case& c : cases) {
        TBlockEditDocument d;
        d.Load(Numbered(c.lines), {});
        c.op(d, c.row);
        // ASSERT stops the case before the at() calls below could index past a wrong count.
        ASSERT_EQ(d.LineCount(), c.expectLines) << c.what;
        for (int r : c.emptyRows)
            EXPECT_TRUE(d.BlockEditData.at(r).isEmpty()) << c.what << " row " << r;
        // The old lines keep their order around the new ones, and one undo takes all of it back.
        QStringList kept;
        // The loaded lines are all non-empty, so dropping empty lines recovers them; any loss or
        // reordering shows in the comparison.
        for (const QString& l : d.BlockEditData)
            if (!l.isEmpty())
                kept << l;
        EXPECT_EQ(kept, Numbered(c.lines)) << c.what;
        EXPECT_TRUE(d.IsModified());
        // A single Undo must restore the exact list and also clear the modified flag, so the flag
        // follows the undo history back to the loaded state.
        d.Undo();
        EXPECT_EQ(d.BlockEditData, Numbered(c.lines)) << c.what;
        EXPECT_FALSE(d.IsModified()) << c.what;
    }
}

TEST(BlockEdit, UndoTakesBackOneWholeOperationAtATime)
{
    TBlockEditDocument d;
    d.Load(Numbered(40), "/x/a.blk");

    // Delete Block: 16 lines back in their order, the current row on the block's first line.
    int first, last;
    // BlockRange maps a row to the 16-line block holding it: row 20 lies in rows 16 to 31.
    ASSERT_TRUE(d.BlockRange(20, first, last));
    EXPECT_EQ(first, 16);
    EXPECT_EQ(last, 31);
    d.DeleteLines(first, last);
    EXPECT_EQ(d.LineCount(), 24);

    // Paste of 3 lines above row 2 in clipboard order.
    EXPECT_EQ(d.PasteLines("p1\r\np2\np3\r\n", 2), 3);
    // The trailing CR LF adds no empty line, and both CR LF and a bare LF end a pasted line.
    EXPECT_EQ(d.BlockEditData.mid(1, 5), (QStringList{"L1", "p1", "p2", "p3", "L2"}));

    // An in-place edit: a change, then an unchanged edit and a cancelled one, which record nothing.
    d.BeginEdit(0);
    d.EndEdit(0, "changed");
    // Snapshot taken after the real edit; the next two edits must add nothing to it.
    const size_t entries = d.BlockEditUndoList.size();
    d.BeginEdit(1);
    // Committing text equal to the row's current content records no entry.
    d.EndEdit(1, "L1");
    d.BeginEdit(1);
    // After CancelEdit the following EndEdit is ignored, so its text never reaches row 1.
    d.CancelEdit();
    d.EndEdit(1, "typed then escaped");
    EXPECT_EQ(d.BlockEditUndoList.size(), entries);
    EXPECT_EQ(d.BlockEditData.at(1), "L1");

    // Undo returns the row to make current, here the edited row 0.
    EXPECT_EQ(d.Undo(), 0);
    EXPECT_EQ(d.BlockEditData.at(0), "L0");
    EXPECT_EQ(d.Undo(), 2); // the paste, in one step
    EXPECT_EQ(d.LineCount(), 24);
    EXPECT_EQ(d.Undo(), 31); // the block, in one step; the last line put back is current
    EXPECT_EQ(d.BlockEditData, Numbered(40));
    EXPECT_FALSE(d.IsModified());
    // -1 means nothing is left to undo.
    EXPECT_EQ(d.Undo(), -1);

    // A block range past the end is empty; Delete Line on part-existing ranges takes what exists.
    EXPECT_FALSE(d.BlockRange(48, first, last));
    // Only rows 38 and 39 exist, so two lines go; undoing puts them back and makes row 39 current.
    d.DeleteLines(38, 45);
    EXPECT_EQ(d.LineCount(), 38);
    EXPECT_EQ(d.Undo(), 39);
    EXPECT_EQ(d.LineCount(), 40);
}

TEST(BlockEdit, TheFirstEditOfAnEmptyDocumentCreatesItsLine)
{
    TBlockEditDocument d;
    // An edit of row 0 in an empty document starts from an empty edit line.
    d.BeginEdit(0);
    EXPECT_EQ(d.BlockEditEditLine, "");
    d.EndEdit(0, ": A ;");
    EXPECT_EQ(d.BlockEditData, QStringList{": A ;"});
    // The first commit is recorded as a line insertion plus a replacement sharing one ChangeId,
    // and the single Undo below removes both.
    ASSERT_EQ(d.BlockEditUndoList.size(), 2u);
    EXPECT_EQ(d.BlockEditUndoList[0].Kind, bu_LineInserted);
    EXPECT_EQ(d.BlockEditUndoList[1].Kind, bu_LineReplaced);
    EXPECT_EQ(d.BlockEditUndoList[0].ChangeId, d.BlockEditUndoList[1].ChangeId);
    d.Undo();
    EXPECT_TRUE(d.BlockEditData.isEmpty());

    // A cancelled first edit creates no line and leaves the document unmodified.
    d.BeginEdit(0);
    d.CancelEdit();
    d.EndEdit(0, "x");
    EXPECT_TRUE(d.BlockEditData.isEmpty());
    EXPECT_FALSE(d.IsModified());
}

TEST(BlockEdit, CopiesAndPastesLinesWithCrLfAndNormalises)
{
    TBlockEditDocument d;
    d.Load({"a", "b", "c"}, {});
    // CopyLines keeps only rows that exist and ends each line with CR LF; a range wholly past the
    // end gives an empty string.
    EXPECT_EQ(d.CopyLines(1, 7), "b\r\nc\r\n");
    EXPECT_EQ(d.CopyLines(5, 7), "");
    // 60 w's, a space, 10 z's and three trailing spaces make 74 characters; a lone CR then starts
    // a line "last".
    const QString longLine = QString(60, 'w') + " " + QString(10, 'z') + "   ";
    // Pasted at row 3, the end: the long line splits at its space within the first 64 characters,
    // trailing spaces go, and the lone CR ends a line, giving 3.
    EXPECT_EQ(d.PasteLines(longLine + "\rlast", 3), 3);
    EXPECT_EQ(d.BlockEditData.mid(3), (QStringList{QString(60, 'w'), QString(10, 'z'), "last"}));
}

TEST(BlockEdit, OpensBlockAndTextFiles)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"k.blk", QByteArray(1000, 'k'), {}}, // 15 full records and 40 bytes
        {"e.blk", {}, {}},
        {"bom8.txt",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\nx",
         {QString::fromUtf8("café"), "x"}},
        {"bom16.f",
         QByteArray("\xFF\xFE"
                    "a\0\r\0b\0",
                    8),
         {"a", "b"}},
        {"plain.forth", "caf\xE9\nb\r\rc  \r\n", {QString::fromUtf8("café"), "b", "", "c"}},
        {"long.txt",
         QByteArray(65, 'q') + " " + QByteArray(64, 'r'),
         {QString(65, 'q') + " " + QString(64, 'r')}}, // no space in the first 64: stays whole
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        Write(path, c.bytes);
        TBlockEditDocument d;
        ASSERT_TRUE(d.OpenFile(path)) << c.name;
        EXPECT_EQ(d.BlockEditCurrentFileName, path);
        EXPECT_FALSE(d.IsModified());
        // k.blk holds 15 full 64-byte records plus 40 bytes, so it loads as 16 lines with a
        // 40-character last line; it is checked apart from the table.
        if (QByteArray(c.name) == "k.blk") {
            ASSERT_EQ(d.LineCount(), 16);
            EXPECT_EQ(d.BlockEditData.at(15), QString(40, 'k'));
            continue;
        }
        // Text cases: a UTF-8 or UTF-16 byte-order mark is dropped, an é byte with no mark still
        // reads as é, every lone CR ends a line, trailing spaces go, and a line without a space in
        // its first 64 characters stays whole.
        EXPECT_EQ(d.BlockEditData, c.lines) << c.name;
    }
    TBlockEditDocument d;
    // A failed open must keep the previous lines and file name and fill the error text.
    d.Load({"kept"}, "old.blk");
    QString error;
    EXPECT_FALSE(d.OpenFile(dir.filePath("missing.txt"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(d.BlockEditData, QStringList{"kept"});
    EXPECT_EQ(d.BlockEditCurrentFileName, "old.blk");
}

TEST(BlockEdit, SavesBlockFilesAndTextFiles)
{
    QTemporaryDir dir;
    TBlockEditDocument d;
    d.Load(Numbered(17), {});
    // The undone insert leaves 17 lines; pasting café at row 0 then makes 18.
    d.InsertAbove(0);
    d.Undo();
    d.PasteLines(QString::fromUtf8("café"), 0);
    // 18 lines: 1152 bytes, not rounded up to blocks.
    EXPECT_EQ(d.SaveFile(dir.filePath("d.BLK")), bs_Saved);
    QByteArray bytes = ReadAll(dir.filePath("d.BLK"));
    ASSERT_EQ(bytes.size(), 18 * 64);
    // The first record is café with é as the single byte E9, padded with spaces to 64 bytes.
    EXPECT_EQ(bytes.left(64), QByteArray("caf\xE9").leftJustified(64, ' '));
    EXPECT_FALSE(d.IsModified());
    EXPECT_EQ(d.BlockEditCurrentFileName, dir.filePath("d.BLK"));

    // Dropping café leaves 17 lines, so this save writes 17 × 64 = 1088 bytes.
    d.DeleteLines(0, 0);
    EXPECT_EQ(d.SaveFile(dir.filePath("seventeen.blk")), bs_Saved);
    EXPECT_EQ(ReadAll(dir.filePath("seventeen.blk")).size(), 1088);

    // A 70-character line with its only space at 66: red, refused as .blk, fine as .txt.
    const QString seventy = QString(65, 'x') + " " + QString(4, 'y');
    d.PasteLines(seventy, 0);
    EXPECT_EQ(d.BlockEditData.at(0), seventy);
    EXPECT_TRUE(d.HasLongLine());
    // Existing bytes in the target show a refused save leaves the file untouched.
    Write(dir.filePath("keep.blk"), "old bytes");
    QString error;
    // The .blk save is refused with the shared message, and the document stays modified.
    EXPECT_EQ(d.SaveFile(dir.filePath("keep.blk"), &error), bs_LineTooLong);
    EXPECT_EQ(error, kBlockLineTooLongMessage);
    EXPECT_EQ(ReadAll(dir.filePath("keep.blk")), "old bytes");
    EXPECT_TRUE(d.IsModified());
    // As text the same lines save whole, the long one included, each ending in CR LF.
    EXPECT_EQ(d.SaveFile(dir.filePath("d.txt")), bs_Saved);
    QByteArray text = ReadAll(dir.filePath("d.txt"));
    EXPECT_TRUE(text.startsWith(seventy.toLatin1() + "\r\nL0\r\nL1\r\n"));
    EXPECT_TRUE(text.endsWith("L16\r\n"));
}

TEST(BlockEdit, AFailedSaveLeavesTheOldFileAndTheDocumentModified)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.blk");
    const QByteArray old = QByteArray("old contents").leftJustified(64, ' ');
    Write(path, old);
    TBlockEditDocument d;
    ASSERT_TRUE(d.OpenFile(path));
    d.InsertBelow(0, 40); // 41 lines: 2624 bytes, past the limit below
    QString error;
    // Only the save inside the callback runs under the helper's 1000-byte limit; the callback
    // reports whether it ended as bs_WriteFailed.
    bool refused =
        kestra::test::withFileSizeLimit(1000, [&] { return d.SaveFile(path, &error) == bs_WriteFailed; });
    EXPECT_TRUE(refused);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_TRUE(d.IsModified());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.blk"}); // no temporary left

    // A folder that does not exist cannot be written to either.
    EXPECT_EQ(d.SaveFile(dir.filePath("no/such/dir/x.txt"), &error), bs_WriteFailed);
    EXPECT_TRUE(d.IsModified());
}
