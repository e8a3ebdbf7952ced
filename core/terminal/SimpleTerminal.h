// The terminal's character display, model half: a fixed 255 x 255 buffer of cells of which the
// top-left Rows x Columns are visible, a cursor, the current colours and attributes written with
// each character, a scroll region, horizontal tab stops and the two decoders that turn bytes or
// 16-bit characters into code points. It knows nothing of connections or console codes (the
// console interpreter drives it) and nothing of pixels: a view, if one is attached, is told what
// changed through SimpleTerminalView and draws by reading the cells back.
//
// Principles of operation
// - Rows are reached through a row map, so scrolling a region rotates row indices instead of
//   copying cells, and clearing a row only marks it empty (cells past a row's "used" length read
//   as null cells). Behaviour is that of a plain array of rows: every operation that works on
//   whole rows covers all 255 columns, so shrinking and growing Columns hides and shows old cells.
// - Everything the view half needs (font, colours, cell size, view position, cursor-bar state,
//   an owed pan) is held here as data; drawing, scroll bars and the blink timer belong to the view.
// - Without a view, every view notification is a single predictable branch.
#pragma once

#include "Utf16ToUcs4Rec.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace kestra {

// Colour value: 0x00BBGGRR for an RGB colour, or one of the two special values below.
using TColor = uint32_t;
constexpr TColor clNone = 0x1FFFFFFF;    // no colour chosen: keep the colour the cell already has
constexpr TColor clDefault = 0x20000000; // the terminal's font or background colour at drawing time

enum TTerminalCharAttribute : uint8_t {
    tca_Null = 0, // never written since it was cleared; drawn as background only
    tca_Underlined = 1,
    tca_Bold = 2,
    tca_Protected = 3, // carried along; nothing looks at it
    tca_Inverted = 4,  // foreground and background swapped when drawn
};

// A set of TTerminalCharAttribute in one byte, element n being bit n.
class TTerminalCharAttributes {
public:
    constexpr TTerminalCharAttributes() = default;
    constexpr TTerminalCharAttributes(std::initializer_list<TTerminalCharAttribute> items)
    {
        for (auto a : items)
            fBits |= uint8_t(1u << a);
    }
    static constexpr TTerminalCharAttributes fromBits(uint8_t bits)
    {
        TTerminalCharAttributes s;
        s.fBits = bits;
        return s;
    }
    constexpr uint8_t bits() const { return fBits; }
    constexpr bool contains(TTerminalCharAttribute a) const { return (fBits >> a) & 1u; }
    constexpr bool empty() const { return fBits == 0; }
    constexpr TTerminalCharAttributes operator+(TTerminalCharAttribute a) const
    {
        return fromBits(uint8_t(fBits | (1u << a)));
    }
    constexpr TTerminalCharAttributes operator-(TTerminalCharAttribute a) const
    {
        return fromBits(uint8_t(fBits & ~(1u << a)));
    }
    constexpr TTerminalCharAttributes& operator+=(TTerminalCharAttribute a) { return *this = *this + a; }
    constexpr TTerminalCharAttributes& operator-=(TTerminalCharAttribute a) { return *this = *this - a; }
    constexpr bool operator==(const TTerminalCharAttributes&) const = default;

private:
    uint8_t fBits = 0;
};

// One cell.
struct TTerminalChar {
    TTerminalCharAttributes Attributes;
    uint32_t Character = 32; // code point (UCS-4)
    TColor FontColor = clDefault;
    TColor BgColor = clDefault;

    bool operator==(const TTerminalChar&) const = default;
};

// The cell every clear writes.
constexpr TTerminalChar kNullTerminalChar{{tca_Null}, 32, clDefault, clDefault};

// The fixed 255 x 255 cell buffer, indexed [row][column] from 0, with its row map and lazy row
// clearing. Rows and columns here are buffer coordinates; no visible-grid rule lives here.
class TTerminalScreen {
public:
    static constexpr int kSize = 255;

    TTerminalScreen();

    TTerminalChar Get(int aRow, int aColumn) const
    {
        const int p = fRowMap[aRow];
        return aColumn < fUsed[p] ? fCells[p * kSize + aColumn] : kNullTerminalChar;
    }
    // Stores one cell.
    void Put(int aRow, int aColumn, const TTerminalChar& aChar)
    {
        const int p = fRowMap[aRow];
        if (aColumn >= fUsed[p])
            extendRow(p, aColumn);
        fCells[p * kSize + aColumn] = aChar;
    }
    // Reference to a cell for reading and writing in place (the row is extended first).
    TTerminalChar& At(int aRow, int aColumn)
    {
        const int p = fRowMap[aRow];
        TTerminalChar& cell = fCells[p * kSize + aColumn];
        if (aColumn == fUsed[p]) {
            // Text arrives left to right, so this is the usual case: the row grows by one.
            cell = kNullTerminalChar;
            fUsed[p] = uint8_t(aColumn + 1);
        } else if (aColumn > fUsed[p]) {
            extendRow(p, aColumn);
        }
        return cell;
    }
    // Stores a character; a colour of clNone keeps the colour of the cell there now.
    void PutResolved(int aRow, int aColumn, TTerminalCharAttributes aAttributes, uint32_t aCharacter,
                     TColor aFontColor, TColor aBgColor)
    {
        const int p = fRowMap[aRow];
        TTerminalChar& cell = fCells[p * kSize + aColumn];
        TColor oldFont = clDefault, oldBg = clDefault;
        if (aColumn < fUsed[p]) {
            oldFont = cell.FontColor;
            oldBg = cell.BgColor;
        } else if (aColumn == fUsed[p]) {
            fUsed[p] = uint8_t(aColumn + 1); // text arrives left to right: the usual case
        } else {
            extendRow(p, aColumn);
        }
        cell = {aAttributes, aCharacter, aFontColor == clNone ? oldFont : aFontColor,
                aBgColor == clNone ? oldBg : aBgColor};
    }
    // The cells of a row that hold something: count is set to the row's used length.
    const TTerminalChar* RowCells(int aRow, int& count) const
    {
        const int p = fRowMap[aRow];
        count = fUsed[p];
        return fCells.get() + p * kSize;
    }
    bool IsNull(int aRow, int aColumn) const
    {
        const int p = fRowMap[aRow];
        return aColumn >= fUsed[p] || fCells[p * kSize + aColumn].Attributes.contains(tca_Null);
    }

    // All 255 columns of a row become null cells.
    void ClearRow(int aRow) { fUsed[fRowMap[aRow]] = 0; }
    // Columns aFrom .. aTo-1 of a row become null cells.
    void ClearCells(int aRow, int aFrom, int aTo);
    void ClearAll();
    // Rows aFirst+n .. aLast move to aFirst .. aLast-n and the last n rows of the band come
    // back cleared (0 < n <= aLast-aFirst+1).
    void RotateUp(int aFirst, int aLast, int n);
    // The mirror: rows aFirst .. aLast-n move down by n and the first n rows come back cleared.
    void RotateDown(int aFirst, int aLast, int n);

private:
    void extendRow(int aPhysRow, int aColumn);

    std::unique_ptr<TTerminalChar[]> fCells; // physical rows of kSize cells
    std::array<uint8_t, kSize> fRowMap{};    // buffer row -> physical row
    std::array<uint8_t, kSize> fUsed{};      // per physical row: columns at or past this are null
};

using TTerminalHorzTabStops = std::array<bool, TTerminalScreen::kSize>;

// What the model tells its view. Every method has an empty default, so a view implements only
// what it draws. Coordinates are visible-grid cells. The model never calls back into itself from
// here; a view reads the model (GetCharAtXY, colours, font, cursor) while handling a call.
// The view owns the 500 ms timer of the display and calls CursorTimerTick from it, reports its
// cell size (SetCellSize) and scroll position (SetViewPosition), and batches its painting: one
// cellChanged arrives per character written.
class SimpleTerminalView {
public:
    virtual ~SimpleTerminalView() = default;

    // One cell has new contents.
    virtual void cellChanged(int /*column*/, int /*row*/) {}
    // Visible rows firstRow..lastRow have new contents (a clear over several rows).
    virtual void rowsChanged(int /*firstRow*/, int /*lastRow*/) {}
    // Rows firstRow..lastRow moved by delta rows (positive: up) across all columns; the |delta|
    // rows uncovered at the bottom (up) or top (down) now hold null cells. |delta| is always
    // smaller than the band; a band cleared whole comes as rowsChanged.
    virtual void rowsScrolled(int /*firstRow*/, int /*lastRow*/, int /*delta*/) {}
    // The cursor bar is to be drawn at, or removed from, a cell (drawing twice restores it).
    virtual void cursorDrawn(int /*column*/, int /*row*/) {}
    virtual void cursorRemoved(int /*column*/, int /*row*/) {}
    // Redraw every visible cell from the buffer.
    virtual void refreshDisplay() {}
    // Font face, size or colour changed, or Rows/Columns changed: recompute the cell size
    // (SetCellSize), the grid image and the scroll bars, then redraw every cell. The model has
    // removed the cursor bar around this call and draws it again afterwards.
    virtual void rebuildDisplay() {}
    // The background colour Color changed. Redraw nothing of the grid for this alone: when the
    // model wants the cells redrawn it calls refreshDisplay as well.
    virtual void backgroundChanged() {}
    // Bring the cursor cell into view now with the smallest move.
    virtual void scrollViewToCursor() {}
    // A pan to the cursor has become owed to the next CursorTimerTick (ScrollToCursor off).
    virtual void viewPanOwed() {}
    // Move the vertical view position by positionDelta pixels, clamped to the scroll range.
    virtual void moveViewTop(int /*positionDelta*/) {}
    // ViewLeft/ViewTop were set by the model (Reset puts both to 0).
    virtual void viewPositionChanged() {}
    // AutoSize or one of the Want... flags changed.
    virtual void viewPropertiesChanged() {}
    // count rows scrolled off the top of the screen into the scrollback (before the rows move).
    virtual void linesScrolledOff(int /*count*/) {}
};

class TScrollback;

class TSimpleTerminal {
public:
    static constexpr int kMaxRows = TTerminalScreen::kSize;
    static constexpr int kMaxColumns = TTerminalScreen::kSize;

    // Create and load: defaults, all cells null, cursor (0, 0), tab stops every HorzTabSpacing.
    TSimpleTerminal();
    ~TSimpleTerminal();
    TSimpleTerminal(const TSimpleTerminal&) = delete;
    TSimpleTerminal& operator=(const TSimpleTerminal&) = delete;

    // The view told about changes; nullptr for none. Attaching asks it for rebuildDisplay.
    void SetView(SimpleTerminalView* aView);
    SimpleTerminalView* View() const { return fView; }

    // ---- properties ----
    int Rows() const { return fRows; }
    void SetRows(int aRows);
    int Columns() const { return fColumns; }
    void SetColumns(int aColumns);
    bool LineWrap() const { return fAllowLineWrap; }
    void SetLineWrap(bool on) { fAllowLineWrap = on; }
    bool ScrollLock() const { return fScrollLock; }
    void SetScrollLock(bool on) { fScrollLock = on; }
    bool DisplayCursor() const { return fDisplayCursor; }
    void SetDisplayCursor(bool on);
    bool ScrollToCursor() const { return fAuotScrollToCursor; }
    void SetScrollToCursor(bool on);
    int HorzTabSpacing() const { return fDefaultHorzTabSpacing; }
    void SetHorzTabSpacing(int aSpacing);
    bool Utf8() const { return fWriteBytesAsUtf8; }
    void SetUtf8(bool on);
    bool RedrawAfterBgColorChange() const { return fRedrawAfterBgColorChange; }
    void SetRedrawAfterBgColorChange(bool on) { fRedrawAfterBgColorChange = on; }
    bool AutoSize() const { return fAutoSize; }
    void SetAutoSize(bool on);
    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool on);
    bool WantArrowKeys() const { return FWantArrows; }
    void SetWantArrowKeys(bool on);
    bool WantTabs() const { return FWantTabs; }
    void SetWantTabs(bool on);

    TColor CurrentFontColor() const { return fCurrentFontColor; }
    void SetCurrentFontColor(TColor c) { fCurrentFontColor = c; }
    TColor CurrentBgColor() const { return fCurrentBgColor; }
    void SetCurrentBgColor(TColor c) { fCurrentBgColor = c; }
    TTerminalCharAttributes CurrentAttributes() const { return fCurrentCharAttributes; }
    void SetCurrentAttributes(TTerminalCharAttributes a) { fCurrentCharAttributes = a; }

    // The control's background colour (Color) and font (face, size in points, colour).
    TColor Color() const { return fColor; }
    void SetColor(TColor c);
    const QString& FontName() const { return fFontName; }
    int FontSize() const { return fFontSize; }
    TColor FontColor() const { return fFontColor; }
    void SetFontName(const QString& aName);
    void SetFontSize(int aPoints);
    void SetFontColor(TColor c);
    // All three at once with one rebuild.
    void SetFont(const QString& aName, int aPoints, TColor aColor);

    // Pixel size of a cell, as measured by the view (10 x 10 until a view sets it).
    int CellHeight() const { return fCellHeight; }
    int CellWidth() const { return fCellWidth; }
    void SetCellSize(int aWidth, int aHeight);

    // The view position (scroll bar positions in pixels), kept by the view.
    int ViewLeft() const { return fViewLeft; }
    int ViewTop() const { return fViewTop; }
    void SetViewPosition(int aLeft, int aTop);

    // ---- read-only state ----
    int CurrentRow() const { return fCurrentRow; }
    int CurrentColumn() const { return fCurrentColumn; }
    int ScrollRegionFirstRow() const { return fScrollRegionFirstRow; }
    int ScrollRegionLastRow() const { return fScrollRegionLastRow; }
    int SavedCursorColumn() const { return fSavedCursorX; }
    int SavedCursorRow() const { return fSavedCursorY; }
    bool HorzTabStop(int aColumn) const
    {
        return aColumn >= 0 && aColumn < kMaxColumns && fHorzTabStops[aColumn];
    }
    // The cursor bar is drawn, and where.
    bool CursorActive() const { return fCursorActiveFlag; }
    int LastCursorColumn() const { return fLastCursorLocationX; }
    int LastCursorRow() const { return fLastCursorLocationY; }
    // A pan to the cursor is owed to the next CursorTimerTick.
    bool UpdateCursorPosition() const { return fUpdateCursorPosition; }
    const TUtf8ToUcs4Rec& Utf8Decoder() const { return fUtf8ToUcs4Rec; }
    const TUtf16ToUcs4Rec& Utf16Decoder() const { return fUtf16ToUcs4Rec; }
    // A cell of the buffer by buffer coordinates (0..254), visible or not.
    TTerminalChar BufferCell(int aColumn, int aRow) const { return ScreenBuffer.Get(aRow, aColumn); }
    // True when the grid, region, cursor and saved positions are all inside their ranges.
    bool InvariantsHold() const;

    // ---- operations ----
    void Reset();
    // Redraws every visible cell (view only).
    void RefreshDisplay();
    // One byte: its own code point (U+0000..U+00FF), or through the UTF-8 decoder with Utf8 on.
    void Write(uint8_t aByte)
    {
        uint32_t cp = aByte;
        if (!fWriteBytesAsUtf8 || fUtf8ToUcs4Rec.WriteChar(aByte, cp))
            WriteUcs4Char(cp);
    }
    void Write(char aByte) { Write(uint8_t(aByte)); }
    // One 16-bit character through the surrogate joiner.
    void Write(char16_t aChar)
    {
        uint32_t cp;
        if (fUtf16ToUcs4Rec.WriteChar(aChar, cp))
            WriteUcs4Char(cp);
    }
    // The matching Write for each element; the cursor bar is removed once for the whole string.
    void WriteString(QStringView aText);
    void WriteString(QByteArrayView aBytes);
    // The one place characters enter the grid: printable code points are stored at the cursor
    // and advance it; 8, 9, 10 and 13 move it; other controls are ignored.
    void WriteUcs4Char(uint32_t Ch)
    {
        if (fCursorActiveFlag) {
            writeUcs4CharWithCursorBar(Ch);
            return;
        }
        if (Ch >= 32 && fCurrentColumn + 1 < fColumns) {
            // The common case: a character that does not reach the end of the line.
            putCharAtCursor(Ch);
            ++fCurrentColumn;
            ScrollViewToCursor();
        } else {
            writeUcs4CharSlow(Ch);
        }
    }
    // Stores a cell (clNone colours taken from the cell there now); ignored outside the grid.
    void PutCharAtXY(int aColumn, int aRow, TTerminalChar aChar);

    // Moves the vertical view position by PositionDelta pixels (view only).
    void MoveViewTop(int PositionDelta);

    void GetCharAtXY(int aColumn, int aRow, TTerminalChar& aChar) const { aChar = CharAtXY(aColumn, aRow); }
    // The cell; the null cell outside the visible grid.
    TTerminalChar CharAtXY(int aColumn, int aRow) const
    {
        if (aColumn < 0 || aColumn >= fColumns || aRow < 0 || aRow >= fRows)
            return kNullTerminalChar;
        return ScreenBuffer.Get(aRow, aColumn);
    }
    void GetCharAtCursor(TTerminalChar& aChar) const { GetCharAtXY(fCurrentColumn, fCurrentRow, aChar); }
    void GetXY(int& aColumn, int& aRow) const
    {
        aColumn = fCurrentColumn;
        aRow = fCurrentRow;
    }
    void GotoXY(int aColumn, int aRow);
    void GotoRow(int aRow) { GotoXY(fCurrentColumn, aRow); }
    void GotoColumn(int aColumn) { GotoXY(aColumn, fCurrentRow); }
    void GoHome() { GotoXY(0, 0); }
    void GoNextColumn(int aRepeatCount);
    void GoPriorColumn(int aRepeatCount);
    void GoNextRow(int aRepeatCount, bool aGotoFirstColumn);
    void GoPriorRow(int aRepeatCount, bool aGotoFirstColumn);
    void SaveCursorXY();
    void RestoreCursorXY();
    void PanToCursor();

    void ClrLine();
    void ClrToEol();
    void ClrToEop();
    void ClrToNull();
    void ClrScreen();

    void SetScrollRegionToAllRows();
    void SetScrollRegion(int aFirstRow, int aLastRow);
    void ScrollRegion(int RowDelta);
    void DeleteRows(int aStartRow, int aRowCount);
    void InsertRows(int aStartRow, int aRowCount);
    void DeleteCursorRows(int aRowCount) { DeleteRows(fCurrentRow, aRowCount); }
    void InsertCursorRows(int aRowCount) { InsertRows(fCurrentRow, aRowCount); }

    void ClearHorzTabStops();
    void InitHorzTabStops(int Spacing);
    void SetHorzTabStop(int aColumn);
    void ClearHorzTabStop(int aColumn);
    void SetColumnTabStop() { SetHorzTabStop(fCurrentColumn); }
    void ClearColumnTabStop() { ClearHorzTabStop(fCurrentColumn); }
    void GotoNextHorzTabStop(int aRepeatCount);
    void GotoPriorHorzTabStop(int aRepeatCount);

    // The 500 ms tick of the view's timer: blinks the cursor bar, then pays an owed pan.
    void CursorTimerTick();
    // What loading the control does: current colours clNone, cursor (0, 0), buffer cleared,
    // view brought to the cursor if ScrollToCursor, tab stops re-made. The constructor runs it.
    void Loaded();

    // The rows that scrolled off the top of the whole screen (a line feed at the bottom, a scroll
    // of all rows); its capacity is 0 (nothing kept) until set.
    TScrollback& Scrollback() { return *fScrollback; }
    const TScrollback& Scrollback() const { return *fScrollback; }

    // Cursor bar (view): drawn only while DisplayCursor is on and a view is attached.
    void HideCursor();
    void ShowCursor();

private:
    void ScrollViewToCursor()
    {
        if (fAuotScrollToCursor) {
            if (fView)
                fView->scrollViewToCursor();
        } else if (!fUpdateCursorPosition) {
            fUpdateCursorPosition = true;
            if (fView)
                fView->viewPanOwed();
        }
    }
    void putCharAtCursor(uint32_t Ch)
    {
        ScreenBuffer.PutResolved(fCurrentRow, fCurrentColumn, fCurrentCharAttributes - tca_Null, Ch,
                                 fCurrentFontColor, fCurrentBgColor);
        if (fView)
            fView->cellChanged(fCurrentColumn, fCurrentRow);
    }
    void writeUcs4CharSlow(uint32_t Ch);
    void writeUcs4CharWithCursorBar(uint32_t Ch);
    int ClampRow(int aRow) const;
    void ClearBufferRow(int aRow);
    void ClearBuffer();
    void ScrollRows(int first, int last, int n, bool up);
    void keepScrolledOff(int n);
    void RebuildDisplay(bool keep);
    // Clears visible columns aFrom..Columns-1 of one row, without notifying.
    void clearVisibleCells(int aRow, int aFrom);
    void setCursor(int aColumn, int aRow);

    // Removes the cursor bar for the lifetime of the guard and draws it again if it was drawn.
    class CursorBarGuard {
    public:
        explicit CursorBarGuard(TSimpleTerminal& t) : fT(t), fWasActive(t.fCursorActiveFlag)
        {
            if (fWasActive)
                t.HideCursor();
        }
        ~CursorBarGuard()
        {
            if (fWasActive)
                fT.ShowCursor();
        }

    private:
        TSimpleTerminal& fT;
        bool fWasActive;
    };

    SimpleTerminalView* fView = nullptr;
    std::unique_ptr<TScrollback> fScrollback;

    bool fAutoSize = true;
    int fCurrentRow = 0, fCurrentColumn = 0;
    int fRows = 24, fColumns = 80;
    int fCellHeight = 10, fCellWidth = 10;
    bool fAllowLineWrap = true;
    bool fScrollLock = false;
    bool fDisplayCursor = true;
    int fLastCursorLocationX = 0, fLastCursorLocationY = 0;
    bool fCursorActiveFlag = false;
    bool FWantTabs = true, FWantReturns = true, FWantArrows = true;
    TTerminalCharAttributes fCurrentCharAttributes;
    TTerminalScreen ScreenBuffer;
    bool fAuotScrollToCursor = true;
    TColor fCurrentFontColor = clNone, fCurrentBgColor = clNone;
    TTerminalHorzTabStops fHorzTabStops{};
    int fDefaultHorzTabSpacing = 8;
    int fScrollRegionFirstRow = 0, fScrollRegionLastRow = 23;
    int fSavedCursorX = 0, fSavedCursorY = 0;
    bool fUpdateCursorPosition = false;
    bool fRedrawAfterBgColorChange = true;
    TUtf16ToUcs4Rec fUtf16ToUcs4Rec;
    TUtf8ToUcs4Rec fUtf8ToUcs4Rec;
    bool fWriteBytesAsUtf8 = false;

    TColor fColor = 0x800000; // navy
    QString fFontName = QStringLiteral("Lucida Console");
    int fFontSize = 10;
    TColor fFontColor = 0x00FFFF; // yellow
    int fViewLeft = 0, fViewTop = 0;
};

} // namespace kestra
