// The block editor's document without a window: a flat list of text lines in which every 16 lines
// form one block, with its undo list, its file name and its files. Every editing operation is one
// function here that records its own undo entries under one change id, so that one Undo takes the
// whole operation back; the Block Manager page only chooses rows and shows the result.
//
// Undo entries are kept newest last in memory (the list reads newest first); kinds: 1 a line was
// removed (undo inserts it again), 2 a line was inserted (undo deletes it), 3 a line's text was
// replaced (undo puts the old text back). The document is modified exactly while the undo list is
// not empty; opening, saving, New and a transform from the code editor empty it.
//
// Files: a ".blk" name (any case) is a block file of 64-byte records; any other name is a text
// file (read with byte-order marks honoured, else code page 1252, CR/LF/CR LF; written in code page
// 1252 with CR LF). Saving goes through an atomic replace: a failed save leaves the old file as it
// was and the document modified.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestra {

enum TBlockUndoKind { bu_LineRemoved = 1, bu_LineInserted = 2, bu_LineReplaced = 3 };

struct TBlockEditUndoEntry {
    int32_t ChangeId = 0;
    int Kind = 0;
    int Row = 0;
    QString Text;
};

// The places "Insert Empty Block" offers, by index.
enum TInsertBlockWhere { ib_AtStart = 0, ib_BeforeCurrent = 1, ib_AfterCurrent = 2, ib_AtEnd = 3 };

enum TBlockSaveResult { bs_Saved, bs_LineTooLong, bs_WriteFailed };

// The refusal to save a too-long line into a block file, as the user reads it.
extern const char* const kBlockLineTooLongMessage;

class TBlockEditDocument {
public:
    QStringList BlockEditData;
    // Newest entry last; BlockEditUndoList.back() is what Undo takes first.
    std::vector<TBlockEditUndoEntry> BlockEditUndoList;
    int32_t BlockEditLastChangeId = 1;
    QString BlockEditEditLine;
    bool BlockEditAbortEditEdit = false;
    QString BlockEditCurrentFileName;

    int LineCount() const { return int(BlockEditData.size()); }
    bool IsModified() const { return !BlockEditUndoList.empty(); }
    // True when some line is longer than 64 characters (drawn red; no block file can hold it).
    bool HasLongLine() const;

    // ---- whole-document changes (the undo list is emptied) ----
    void Clear();
    // Replaces the document with these lines under this name.
    void Load(const QStringList& Lines, const QString& FileName);
    // Replaces the document with the records of a block image, trimmed and split.
    void LoadBlockImage(const QByteArray& Image);
    // The document as a block image (64 bytes per line, cut or padded).
    QByteArray BuildBlockImage() const;

    // ---- operations, each one undo step ----
    // n empty lines above row; returns the row they start at.
    int InsertAbove(int Row, int Count = 1);
    // n empty lines below row (appended when row is the last line); returns the insertion point.
    int InsertBelow(int Row, int Count = 1);
    // 16 empty lines at the chosen place; returns the row that should be current afterwards (for
    // inserts before the current block the same text stays selected).
    int InsertBlock(int Where, int CurrentRow);
    // The current row's block as a line range [first, last]; false when the block holds no line.
    bool BlockRange(int Row, int& First, int& Last) const;
    // Removes the existing lines of [First, Last], from the last to the first.
    void DeleteLines(int First, int Last);
    // The existing lines of [First, Last] as text, each followed by CR LF (empty when none).
    QString CopyLines(int First, int Last) const;
    // Inserts the text's lines (split at CR, LF or CR LF and normalised) above Row, in order.
    // Returns how many lines went in.
    int PasteLines(const QString& Text, int Row);
    // Takes back every entry of the newest change id; returns the row the last one touched
    // (the row to make current), or -1 when there was nothing to undo.
    int Undo();

    // ---- in-place editing of one line ----
    void BeginEdit(int Row);
    // Escape: the edit is to end without a change.
    void CancelEdit() { BlockEditAbortEditEdit = true; }
    // The editor closed with Text for Row: a first line for an empty document is created (kind 2)
    // and a changed text recorded (kind 3); a cancelled or unchanged edit records nothing.
    void EndEdit(int Row, const QString& Text);

    // ---- files ----
    // Opens a block file or a text file; false (and the document untouched) when it cannot be read.
    bool OpenFile(const QString& Path, QString* Error = nullptr);
    // Saves to Path as a block or text file by its name; on success the name becomes the
    // document's and the undo list is emptied. Error tells why a write failed.
    TBlockSaveResult SaveFile(const QString& Path, QString* Error = nullptr);

private:
    void Record(int Kind, int Row, const QString& Text = {});
    void InsertEmptyAt(int Row);
};

// Reads a file as block editor lines (before normalising): the records of a ".blk" file, or the
// lines of a text file. False when it cannot be read; Error says why.
bool ReadBlockEditorFile(const QString& Path, QStringList& Lines, QString* Error = nullptr);

} // namespace kestra
