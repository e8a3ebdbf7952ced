/*
 * Keeps the block editor's lines in BlockEditData and records, for each change, undo entries
 * tagged with BlockEditLastChangeId. Each public operation raises that id before it records
 * anything, so one Undo pops exactly one operation's entries. InsertBlock is built on InsertAbove
 * or InsertBelow, and both of those go through Record. Opening reads through ReadBlockEditorFile
 * and normalises the lines before loading them. Saving writes atomically, and only a successful
 * save takes the new name and empties the undo list.
 */
#include "BlockEdit.h"

#include "BlockFile.h"
#include "BlockImage.h"
#include "platform/AtomicFile.h"
#include "platform/TextFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestra {

const char* const kBlockLineTooLongMessage =
    "Unable to save as a block file, the block editor contains one or more text lines that are "
    "longer then the allowed 64 characters per line.";

namespace {
// Blocks start at rows that are multiples of this.
constexpr int LinesPerBlock = 16;
}

bool TBlockEditDocument::HasLongLine() const
{
    return std::any_of(BlockEditData.cbegin(), BlockEditData.cend(),
                       [](const QString& l) { return l.size() > BlockLineLength; });
}

void TBlockEditDocument::Clear()
{
    Load({}, {});
}

void TBlockEditDocument::Load(const QStringList& Lines, const QString& FileName)
{
    BlockEditData = Lines;
    BlockEditUndoList.clear();
    BlockEditCurrentFileName = FileName;
}

void TBlockEditDocument::LoadBlockImage(const QByteArray& Image)
{
    BlockEditData = kestra::LoadBlockImage(Image);
    BlockEditUndoList.clear();
}

QByteArray TBlockEditDocument::BuildBlockImage() const
{
    return kestra::BuildBlockImage(BlockEditData);
}

// Uses the current id unchanged, so the caller must already have raised it for this operation.
void TBlockEditDocument::Record(int Kind, int Row, const QString& Text)
{
    BlockEditUndoList.push_back({BlockEditLastChangeId, Kind, Row, Text});
}

// Raises no id, so it is used only inside an operation that has already done so.
void TBlockEditDocument::InsertEmptyAt(int Row)
{
    BlockEditData.insert(Row, QString());
    Record(bu_LineInserted, Row);
}

int TBlockEditDocument::InsertAbove(int Row, int Count)
{
    ++BlockEditLastChangeId;
    // Row equal to LineCount() inserts at the end. Repeated inserts at one row only push empty
    // lines down, so their order does not matter.
    Row = std::clamp(Row, 0, LineCount());
    for (int i = 0; i < Count; ++i)
        InsertEmptyAt(Row);
    return Row;
}

int TBlockEditDocument::InsertBelow(int Row, int Count)
{
    ++BlockEditLastChangeId;
    // Example: Row 5 with 6 lines gives point 6, which equals LineCount(), so the line is appended
    // and point stays 6. Any row below -1 starts at 0.
    int point = std::max(Row, -1) + 1;
    for (int i = 0; i < Count; ++i) {
        if (point < LineCount()) {
            InsertEmptyAt(point);
        } else {
            BlockEditData.append(QString());
            point = LineCount() - 1;
            Record(bu_LineInserted, point);
        }
    }
    return point;
}

int TBlockEditDocument::InsertBlock(int Where, int CurrentRow)
{
    const int before = LineCount();
    switch (Where) {
    case ib_AtStart:
    case ib_BeforeCurrent: {
        // Example: CurrentRow 37 gives 16*(37/16) = 32, the first line of its block.
        const int at = Where == ib_AtStart ? 0 : LinesPerBlock * (std::max(CurrentRow, 0) / LinesPerBlock);
        InsertAbove(at, LinesPerBlock);
        // The grid had max(1, lines) rows: keep the same text selected when it moved down.
        const int rowsBefore = std::max(before, 1), rowsAfter = std::max(LineCount(), 1);
        // Example: with 40 lines and CurrentRow 37, rowsAfter is 56 and 53 < 56, so 53 is
        // returned. An empty document gives rowsBefore 1 and rowsAfter 16, and CurrentRow 0 stays
        // 0.
        if (rowsBefore != rowsAfter && CurrentRow + LinesPerBlock < rowsAfter)
            return CurrentRow + LinesPerBlock;
        return CurrentRow;
    }
    case ib_AfterCurrent:
    case ib_AtEnd: {
        const int lines = LineCount();
        // Example: at the end with 20 lines, b = 16 and e = 31, so fill = 12 and e = 19.
        // InsertBelow then appends 28 lines, giving 48 lines. With 0 lines, (-1)/16 truncates to
        // 0, so b = 0.
        const int b = Where == ib_AfterCurrent ? LinesPerBlock * (std::max(CurrentRow, 0) / LinesPerBlock)
                                               : LinesPerBlock * ((lines - 1) / LinesPerBlock);
        int e = b + LinesPerBlock - 1;
        int fill = 0;
        if (lines > 0 && e > lines - 1) {
            // A partial block is first made whole, so that the new block starts on a block line.
            fill = e - lines + 1;
            e = lines - 1;
        }
        InsertBelow(e, fill + LinesPerBlock);
        return CurrentRow;
    }
    default:
        return CurrentRow;
    }
}

bool TBlockEditDocument::BlockRange(int Row, int& First, int& Last) const
{
    // Example: Row 30 with 20 lines gives First 16 and Last 19. Row 40 gives First 32 and Last 19,
    // so it returns false.
    First = LinesPerBlock * (std::max(Row, 0) / LinesPerBlock);
    Last = std::min(First + LinesPerBlock - 1, LineCount() - 1);
    return First <= Last;
}

void TBlockEditDocument::DeleteLines(int First, int Last)
{
    ++BlockEditLastChangeId;
    // Going downward keeps the indices of lines not yet removed valid. Undo pops the lowest row
    // first, so the lines go back in ascending order.
    for (int i = Last; i >= First; --i) {
        if (i < 0 || i >= LineCount())
            continue;
        Record(bu_LineRemoved, i, BlockEditData.at(i));
        BlockEditData.removeAt(i);
    }
}

QString TBlockEditDocument::CopyLines(int First, int Last) const
{
    QString text;
    // Rows past the end are silently left out.
    for (int i = std::max(First, 0); i <= Last && i < LineCount(); ++i)
        text += BlockEditData.at(i) + QStringLiteral("\r\n");
    return text;
}

int TBlockEditDocument::PasteLines(const QString& Text, int Row)
{
    // Splitting long lines can make the returned count larger than the number of lines in the
    // text.
    QStringList lines = splitLines(Text);
    NormalizeBlockLines(lines);
    ++BlockEditLastChangeId;
    Row = std::clamp(Row, 0, LineCount());
    // Inserting backwards at one row leaves the pasted lines in their original order.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        BlockEditData.insert(Row, lines.at(i));
        Record(bu_LineInserted, Row);
    }
    return int(lines.size());
}

int TBlockEditDocument::Undo()
{
    if (BlockEditUndoList.empty())
        return -1;
    const int32_t id = BlockEditUndoList.back().ChangeId;
    int row = -1;
    // Returns the row of the last entry popped, which is the oldest entry of the change.
    while (!BlockEditUndoList.empty() && BlockEditUndoList.back().ChangeId == id) {
        const TBlockEditUndoEntry e = std::move(BlockEditUndoList.back());
        BlockEditUndoList.pop_back();
        switch (e.Kind) {
        case bu_LineRemoved:
            // A removed row past the current end is appended, and a negative row goes to 0.
            if (e.Row >= LineCount())
                BlockEditData.append(e.Text);
            else
                BlockEditData.insert(std::max(e.Row, 0), e.Text);
            break;
        case bu_LineInserted:
            // Rows out of range are skipped instead of failing.
            if (e.Row >= 0 && e.Row < LineCount())
                BlockEditData.removeAt(e.Row);
            break;
        case bu_LineReplaced:
            if (e.Row >= 0 && e.Row < LineCount())
                BlockEditData[e.Row] = e.Text;
            break;
        }
        row = e.Row;
    }
    return row;
}

void TBlockEditDocument::BeginEdit(int Row)
{
    BlockEditEditLine = Row >= 0 && Row < LineCount() ? BlockEditData.at(Row) : QString();
    BlockEditAbortEditEdit = false;
}

void TBlockEditDocument::EndEdit(int Row, const QString& Text)
{
    ++BlockEditLastChangeId;
    if (!BlockEditAbortEditEdit) {
        // Both entries share one id. Undo first restores the empty text, then removes the line,
        // which leaves the document empty again.
        if (Row == 0 && BlockEditData.isEmpty() && !Text.isEmpty()) {
            BlockEditData.append(QString());
            Record(bu_LineInserted, 0);
        }
        // Unchanged text records nothing, so it does not make the document modified.
        if (Row >= 0 && Row < LineCount() && Text != BlockEditData.at(Row)) {
            Record(bu_LineReplaced, Row, BlockEditData.at(Row));
            BlockEditData[Row] = Text;
        }
    }
    BlockEditAbortEditEdit = false;
}

bool ReadBlockEditorFile(const QString& Path, QStringList& Lines, QString* Error)
{
    if (IsBlockFileName(Path))
        return LoadBlockFile(Path, Lines, Error);
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (Error)
            *Error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // A read error after a successful open is reported the same way as a failed open.
    if (f.error() != QFile::NoError) {
        if (Error)
            *Error = f.errorString();
        return false;
    }
    Lines = splitLines(decodeText(bytes));
    return true;
}

bool TBlockEditDocument::OpenFile(const QString& Path, QString* Error)
{
    QStringList lines;
    if (!ReadBlockEditorFile(Path, lines, Error))
        return false;
    // Lines are loaded only after the read succeeds, so a failure leaves the document as it was.
    NormalizeBlockLines(lines);
    Load(lines, Path);
    return true;
}

TBlockSaveResult TBlockEditDocument::SaveFile(const QString& Path, QString* Error)
{
    QByteArray bytes;
    if (IsBlockFileName(Path)) {
        // Refused before anything is written, so the file on disk is not touched.
        if (HasLongLine()) {
            if (Error)
                *Error = QString::fromLatin1(kBlockLineTooLongMessage);
            return bs_LineTooLong;
        }
        bytes = BuildBlockImage();
    } else {
        bytes = encodeLines(BlockEditData);
    }
    // Clearing errno keeps an earlier error from being reported. If the write leaves errno at
    // zero, a generic message is used.
    errno = 0;
    if (!writeFileAtomic(Path, bytes)) {
        const int err = errno;
        if (Error)
            *Error = err ? QString::fromLocal8Bit(std::strerror(err))
                         : QStringLiteral("The file could not be written.");
        return bs_WriteFailed;
    }
    // Reached only on success, so a failed write keeps the old name and the modified state.
    BlockEditCurrentFileName = Path;
    BlockEditUndoList.clear();
    return bs_Saved;
}

} // namespace kestra
