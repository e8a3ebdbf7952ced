/*
 * Keeps the screen model and the state of the terminal around it. TTerminalScreen holds a kSize by
 * kSize grid of cells, a row map from each visible row to a physical row, and a used length per
 * physical row. Scrolling rotates the map instead of copying cells, and clearing mostly just
 * shortens the used lengths. TSimpleTerminal holds the cursor, the scroll region, the tab stops
 * and the current colours. It reports each change to an optional SimpleTerminalView. When the
 * whole screen scrolls up, it pushes the rows leaving the top into its TScrollback before the rows
 * are rotated.
 */
#include "SimpleTerminal.h"

#include "Scrollback.h"

#include <algorithm>

namespace kestra {

// ---- TTerminalScreen ----

TTerminalScreen::TTerminalScreen() : fCells(std::make_unique<TTerminalChar[]>(kSize * kSize))
{
    // Every row starts with a used length of 0, so all cells read as null whatever they hold.
    for (int i = 0; i < kSize; ++i)
        fRowMap[i] = uint8_t(i);
}

// Example: used 3, aColumn 6: cells 3 to 6 are nulled and used becomes 7.
void TTerminalScreen::extendRow(int aPhysRow, int aColumn)
{
    // Cells between the old end of the row and aColumn read as null; make them so for real.
    TTerminalChar* row = fCells.get() + aPhysRow * kSize;
    std::fill(row + fUsed[aPhysRow], row + aColumn + 1, kNullTerminalChar);
    fUsed[aPhysRow] = uint8_t(aColumn + 1);
}

void TTerminalScreen::ClearCells(int aRow, int aFrom, int aTo)
{
    const int p = fRowMap[aRow];
    // Cells at or past the used length already read as null, so there is nothing to do there.
    if (aFrom >= fUsed[p] || aFrom >= aTo)
        return;
    // A clear that reaches the end of the used part only shortens the row. Example: used 40,
    // clearing 10 to 80 sets used to 10.
    if (aTo >= fUsed[p]) {
        fUsed[p] = uint8_t(aFrom);
        return;
    }
    TTerminalChar* row = fCells.get() + p * kSize;
    std::fill(row + aFrom, row + aTo, kNullTerminalChar);
}

void TTerminalScreen::ClearAll()
{
    // Cell contents stay in memory but read as null, because every row's used length is 0.
    fUsed.fill(0);
}

void TTerminalScreen::RotateUp(int aFirst, int aLast, int n)
{
    // Example: rows 0 to 4 mapped [a b c d e] with n 2 become [c d e a b], and rows 3 and 4 (old
    // a, b) are cleared. This relies on n being less than the span, which ScrollRows ensures.
    std::rotate(fRowMap.begin() + aFirst, fRowMap.begin() + aFirst + n, fRowMap.begin() + aLast + 1);
    for (int r = aLast - n + 1; r <= aLast; ++r)
        ClearRow(r);
}

void TTerminalScreen::RotateDown(int aFirst, int aLast, int n)
{
    // Example: [a b c d e] with n 2 becomes [d e a b c], and rows 0 and 1 are cleared.
    std::rotate(fRowMap.begin() + aFirst, fRowMap.begin() + aLast + 1 - n, fRowMap.begin() + aLast + 1);
    for (int r = aFirst; r < aFirst + n; ++r)
        ClearRow(r);
}

// ---- TSimpleTerminal ----

TSimpleTerminal::TSimpleTerminal() : fScrollback(std::make_unique<TScrollback>())
{
    Loaded();
}

TSimpleTerminal::~TSimpleTerminal() = default;

void TSimpleTerminal::Loaded()
{
    fCurrentFontColor = clNone;
    fCurrentBgColor = clNone;
    // false homes the cursor and clears every row before the view rebuilds.
    RebuildDisplay(false);
    if (fAuotScrollToCursor && fView)
        fView->scrollViewToCursor();
    InitHorzTabStops(fDefaultHorzTabSpacing);
}

void TSimpleTerminal::SetView(SimpleTerminalView* aView)
{
    if (aView == fView)
        return;
    // The cursor is removed while the old view is still attached, so the old view never keeps a
    // drawn cursor.
    HideCursor();
    fView = aView;
    if (fView)
        fView->rebuildDisplay();
}

void TSimpleTerminal::RebuildDisplay(bool keep)
{
    CursorBarGuard bar(*this);
    if (!keep) {
        setCursor(0, 0);
        ScreenBuffer.ClearAll();
    }
    if (fView)
        fView->rebuildDisplay();
}

bool TSimpleTerminal::InvariantsHold() const
{
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    // The scroll region lies within the rows, the cursor within the visible size, and the saved
    // and last-drawn positions within the maximum size.
    return in(fRows, 1, kMaxRows) && in(fColumns, 1, kMaxColumns) &&
           in(fScrollRegionFirstRow, 0, fScrollRegionLastRow) && fScrollRegionLastRow <= fRows - 1 &&
           in(fCurrentColumn, 0, fColumns - 1) && in(fCurrentRow, 0, fRows - 1) &&
           in(fSavedCursorX, 0, kMaxColumns - 1) && in(fSavedCursorY, 0, kMaxRows - 1) &&
           in(fLastCursorLocationX, 0, kMaxColumns - 1) && in(fLastCursorLocationY, 0, kMaxRows - 1) &&
           in(fDefaultHorzTabSpacing, 0, 255);
}

// ---- properties ----

void TSimpleTerminal::SetRows(int aRows)
{
    if (aRows < 1 || aRows > kMaxRows || aRows == fRows)
        return;
    CursorBarGuard bar(*this);
    fRows = aRows;
    // A region set for the old row count could reach past the new last row, so it is reset to all
    // rows.
    SetScrollRegionToAllRows();
    fCurrentRow = std::min(fCurrentRow, fRows - 1);
    RebuildDisplay(true);
}

void TSimpleTerminal::SetColumns(int aColumns)
{
    if (aColumns < 1 || aColumns > kMaxColumns || aColumns == fColumns)
        return;
    CursorBarGuard bar(*this);
    fColumns = aColumns;
    fCurrentColumn = std::min(fCurrentColumn, fColumns - 1);
    RebuildDisplay(true);
}

void TSimpleTerminal::SetDisplayCursor(bool on)
{
    fDisplayCursor = on;
    if (on)
        ShowCursor();
    else
        HideCursor();
}

void TSimpleTerminal::SetScrollToCursor(bool on)
{
    // Only switching on pans; switching off leaves the view where it is.
    const bool switchedOn = on && !fAuotScrollToCursor;
    fAuotScrollToCursor = on;
    if (switchedOn && fView)
        fView->scrollViewToCursor();
}

void TSimpleTerminal::SetHorzTabSpacing(int aSpacing)
{
    // Negative values become 0, and InitHorzTabStops then sets no stops at all.
    if (aSpacing > 255)
        aSpacing = 254;
    if (aSpacing < 0)
        aSpacing = 0;
    fDefaultHorzTabSpacing = aSpacing;
    InitHorzTabStops(aSpacing);
}

void TSimpleTerminal::SetUtf8(bool on)
{
    // A partly decoded UTF-8 sequence is dropped, so it cannot join bytes read in the new mode.
    fUtf8ToUcs4Rec.Clear();
    fWriteBytesAsUtf8 = on;
}

void TSimpleTerminal::SetAutoSize(bool on)
{
    if (on == fAutoSize)
        return;
    fAutoSize = on;
    if (fView)
        fView->viewPropertiesChanged();
}

void TSimpleTerminal::SetWantReturns(bool on)
{
    FWantReturns = on;
    if (fView)
        fView->viewPropertiesChanged();
}

void TSimpleTerminal::SetWantArrowKeys(bool on)
{
    FWantArrows = on;
    if (fView)
        fView->viewPropertiesChanged();
}

void TSimpleTerminal::SetWantTabs(bool on)
{
    FWantTabs = on;
    if (fView)
        fView->viewPropertiesChanged();
}

void TSimpleTerminal::SetColor(TColor c)
{
    if (c == fColor)
        return;
    fColor = c;
    if (fView)
        fView->backgroundChanged();
    // If fRedrawAfterBgColorChange is set, the colour for new cells follows the terminal
    // background.
    if (fRedrawAfterBgColorChange) {
        fCurrentBgColor = c;
        RefreshDisplay();
    }
}

void TSimpleTerminal::SetFontName(const QString& aName)
{
    if (aName == fFontName)
        return;
    fFontName = aName;
    RebuildDisplay(true);
}

void TSimpleTerminal::SetFontSize(int aPoints)
{
    if (aPoints == fFontSize)
        return;
    fFontSize = aPoints;
    RebuildDisplay(true);
}

void TSimpleTerminal::SetFontColor(TColor c)
{
    if (c == fFontColor)
        return;
    fFontColor = c;
    RebuildDisplay(true);
}

void TSimpleTerminal::SetFont(const QString& aName, int aPoints, TColor aColor)
{
    if (aName == fFontName && aPoints == fFontSize && aColor == fFontColor)
        return;
    fFontName = aName;
    fFontSize = aPoints;
    fFontColor = aColor;
    RebuildDisplay(true);
}

void TSimpleTerminal::SetCellSize(int aWidth, int aHeight)
{
    fCellWidth = std::max(1, aWidth);
    fCellHeight = std::max(1, aHeight);
}

void TSimpleTerminal::SetViewPosition(int aLeft, int aTop)
{
    fViewLeft = std::max(0, aLeft);
    fViewTop = std::max(0, aTop);
}

// ---- operations ----

void TSimpleTerminal::Reset()
{
    CursorBarGuard bar(*this);
    fViewLeft = 0;
    fViewTop = 0;
    if (fView)
        fView->viewPositionChanged();
    fCurrentCharAttributes = {};
    fCurrentFontColor = clNone;
    fCurrentBgColor = clNone;
    setCursor(0, 0);
    ScreenBuffer.ClearAll();
    fDisplayCursor = true;
    SetScrollRegionToAllRows();
    fSavedCursorX = 0;
    fSavedCursorY = 0;
    ClrScreen();
    fUtf16ToUcs4Rec.Clear();
    fUtf8ToUcs4Rec.Clear();
}

void TSimpleTerminal::RefreshDisplay()
{
    if (fView)
        fView->refreshDisplay();
}

void TSimpleTerminal::WriteString(QStringView aText)
{
    CursorBarGuard bar(*this);
    for (QChar c : aText)
        Write(char16_t(c.unicode()));
}

void TSimpleTerminal::WriteString(QByteArrayView aBytes)
{
    CursorBarGuard bar(*this);
    for (char c : aBytes)
        Write(uint8_t(c));
}

void TSimpleTerminal::writeUcs4CharWithCursorBar(uint32_t Ch)
{
    HideCursor();
    WriteUcs4Char(Ch);
    ShowCursor();
}

void TSimpleTerminal::writeUcs4CharSlow(uint32_t Ch)
{
    if (Ch >= 32) {
        putCharAtCursor(Ch);
        // At the last column with wrapping on, the cursor goes to column 0 and a new row. At the
        // region's last row it scrolls instead, unless fScrollLock is set. Below the region on the
        // screen's last row, it stays where it is. Without wrapping, the cursor stays on the last
        // column, so the next characters overwrite it.
        if (++fCurrentColumn >= fColumns) {
            if (fAllowLineWrap) {
                fCurrentColumn = 0;
                if (fCurrentRow == fScrollRegionLastRow) {
                    if (!fScrollLock)
                        ScrollRegion(1);
                } else if (fCurrentRow < fRows - 1) {
                    ++fCurrentRow;
                }
            } else {
                fCurrentColumn = fColumns - 1;
            }
        }
        ScrollViewToCursor();
        return;
    }
    switch (Ch) {
    case 8:
        if (fCurrentColumn > 0) {
            --fCurrentColumn;
            ScrollViewToCursor();
        }
        break;
    case 9:
        GotoNextHorzTabStop(1);
        break;
    case 10:
        // LF moves only down and keeps the column; it scrolls only from the region's last row.
        if (fCurrentRow == fScrollRegionLastRow) {
            if (!fScrollLock)
                ScrollRegion(1);
        } else if (fCurrentRow < fRows - 1) {
            ++fCurrentRow;
            ScrollViewToCursor();
        }
        break;
    case 13:
        if (fCurrentColumn != 0) {
            fCurrentColumn = 0;
            ScrollViewToCursor();
        }
        break;
    default:
        break;
    }
}

void TSimpleTerminal::PutCharAtXY(int aColumn, int aRow, TTerminalChar aChar)
{
    if (aColumn < 0 || aColumn >= fColumns || aRow < 0 || aRow >= fRows)
        return;
    CursorBarGuard bar(*this);
    TTerminalChar& cell = ScreenBuffer.At(aRow, aColumn);
    // A clNone colour keeps the colour the cell already has.
    if (aChar.FontColor == clNone)
        aChar.FontColor = cell.FontColor;
    if (aChar.BgColor == clNone)
        aChar.BgColor = cell.BgColor;
    cell = aChar;
    if (fView)
        fView->cellChanged(aColumn, aRow);
}

void TSimpleTerminal::MoveViewTop(int PositionDelta)
{
    if (fView)
        fView->moveViewTop(PositionDelta);
}

void TSimpleTerminal::setCursor(int aColumn, int aRow)
{
    fCurrentColumn = aColumn;
    fCurrentRow = aRow;
}

void TSimpleTerminal::GotoXY(int aColumn, int aRow)
{
    // Positions outside the visible size are ignored, not clamped; callers that move relatively
    // clamp first.
    if (aColumn < 0 || aColumn >= fColumns || aRow < 0 || aRow >= fRows)
        return;
    if (aColumn == fCurrentColumn && aRow == fCurrentRow)
        return;
    CursorBarGuard bar(*this);
    setCursor(aColumn, aRow);
    ScrollViewToCursor();
}

void TSimpleTerminal::GoNextColumn(int aRepeatCount)
{
    if (aRepeatCount <= 0)
        return;
    // int64_t keeps a huge repeat count from overflowing. Example: column 78 of 80 plus 5 goes to
    // 79.
    GotoXY(int(std::min<int64_t>(int64_t(fCurrentColumn) + aRepeatCount, fColumns - 1)), fCurrentRow);
}

void TSimpleTerminal::GoPriorColumn(int aRepeatCount)
{
    if (aRepeatCount <= 0)
        return;
    GotoXY(int(std::max<int64_t>(int64_t(fCurrentColumn) - aRepeatCount, 0)), fCurrentRow);
}

void TSimpleTerminal::GoNextRow(int aRepeatCount, bool aGotoFirstColumn)
{
    if (aRepeatCount <= 0)
        return;
    GotoXY(aGotoFirstColumn ? 0 : fCurrentColumn,
           int(std::min<int64_t>(int64_t(fCurrentRow) + aRepeatCount, fRows - 1)));
}

void TSimpleTerminal::GoPriorRow(int aRepeatCount, bool aGotoFirstColumn)
{
    if (aRepeatCount <= 0)
        return;
    GotoXY(aGotoFirstColumn ? 0 : fCurrentColumn,
           int(std::max<int64_t>(int64_t(fCurrentRow) - aRepeatCount, 0)));
}

void TSimpleTerminal::SaveCursorXY()
{
    fSavedCursorX = fCurrentColumn;
    fSavedCursorY = fCurrentRow;
}

void TSimpleTerminal::RestoreCursorXY()
{
    GotoXY(fSavedCursorX, fSavedCursorY);
}

void TSimpleTerminal::PanToCursor()
{
    if (!fAuotScrollToCursor && fView)
        fView->scrollViewToCursor();
}

void TSimpleTerminal::clearVisibleCells(int aRow, int aFrom)
{
    // Clears up to the visible width only; cells beyond fColumns are left as they are.
    ScreenBuffer.ClearCells(aRow, aFrom, fColumns);
}

void TSimpleTerminal::ClrLine()
{
    CursorBarGuard bar(*this);
    clearVisibleCells(fCurrentRow, 0);
    if (fView)
        fView->rowsChanged(fCurrentRow, fCurrentRow);
}

void TSimpleTerminal::ClrToEol()
{
    CursorBarGuard bar(*this);
    clearVisibleCells(fCurrentRow, fCurrentColumn);
    if (fView)
        fView->rowsChanged(fCurrentRow, fCurrentRow);
}

void TSimpleTerminal::ClrToEop()
{
    CursorBarGuard bar(*this);
    clearVisibleCells(fCurrentRow, fCurrentColumn);
    for (int r = fCurrentRow + 1; r < fRows; ++r)
        clearVisibleCells(r, 0);
    if (fView)
        fView->rowsChanged(fCurrentRow, fRows - 1);
}

void TSimpleTerminal::ClrToNull()
{
    CursorBarGuard bar(*this);
    // Stops at the first null cell, so only the run of text after the cursor is cleared.
    for (int c = fCurrentColumn; c < fColumns && !ScreenBuffer.IsNull(fCurrentRow, c); ++c) {
        ScreenBuffer.Put(fCurrentRow, c, kNullTerminalChar);
        if (fView)
            fView->cellChanged(c, fCurrentRow);
    }
}

void TSimpleTerminal::ClearBuffer()
{
    ScreenBuffer.ClearAll();
    RefreshDisplay();
}

void TSimpleTerminal::ClearBufferRow(int aRow)
{
    ScreenBuffer.ClearRow(aRow);
}

void TSimpleTerminal::ClrScreen()
{
    CursorBarGuard bar(*this);
    ClearBuffer();
    setCursor(0, 0);
    PanToCursor();
}

void TSimpleTerminal::SetScrollRegionToAllRows()
{
    fScrollRegionFirstRow = 0;
    fScrollRegionLastRow = fRows - 1;
}

void TSimpleTerminal::SetScrollRegion(int aFirstRow, int aLastRow)
{
    aFirstRow = ClampRow(aFirstRow);
    aLastRow = ClampRow(aLastRow);
    if (aLastRow >= aFirstRow) {
        fScrollRegionFirstRow = aFirstRow;
        fScrollRegionLastRow = aLastRow;
    }
}

int TSimpleTerminal::ClampRow(int aRow) const
{
    return std::clamp(aRow, 0, fRows - 1);
}

void TSimpleTerminal::ScrollRegion(int RowDelta)
{
    // Rows leaving the top of the whole screen go to the scrollback; a region's rows do not.
    if (RowDelta > 0 && fScrollback->Capacity() > 0 && fScrollRegionFirstRow == 0 &&
        fScrollRegionLastRow == fRows - 1)
        keepScrolledOff(std::min(RowDelta, fRows));
    // Negating INT32_MIN would overflow, so it becomes INT32_MAX; ScrollRows blanks the whole
    // region for any n at or past its span.
    if (RowDelta > 0)
        ScrollRows(fScrollRegionFirstRow, fScrollRegionLastRow, RowDelta, true);
    else if (RowDelta < 0)
        ScrollRows(fScrollRegionFirstRow, fScrollRegionLastRow, RowDelta == INT32_MIN ? INT32_MAX : -RowDelta,
                   false);
}

void TSimpleTerminal::DeleteRows(int aStartRow, int aRowCount)
{
    // Rows from aStartRow down to the region's last row shift; a start outside the region does
    // nothing.
    if (aStartRow >= fScrollRegionFirstRow && aStartRow <= fScrollRegionLastRow)
        ScrollRows(aStartRow, fScrollRegionLastRow, aRowCount, true);
}

void TSimpleTerminal::InsertRows(int aStartRow, int aRowCount)
{
    if (aStartRow >= fScrollRegionFirstRow && aStartRow <= fScrollRegionLastRow)
        ScrollRows(aStartRow, fScrollRegionLastRow, aRowCount, false);
}

void TSimpleTerminal::keepScrolledOff(int n)
{
    // Rows are read before ScrollRows rotates them, and oldest (top) first, so the scrollback gets
    // them in screen order. RowCells gives the used length, capped to the visible width.
    for (int r = 0; r < n; ++r) {
        int used = 0;
        const TTerminalChar* cells = ScreenBuffer.RowCells(r, used);
        fScrollback->Push(cells, std::min(used, fColumns));
    }
    if (fView)
        fView->linesScrolledOff(n);
}

// Moves rows first..last by n rows, up or down, blanking the rows that come free; a move by the
// whole span or more blanks them all.
void TSimpleTerminal::ScrollRows(int first, int last, int n, bool up)
{
    if (n <= 0)
        return;
    first = ClampRow(first);
    last = ClampRow(last);
    if (last < first)
        return;
    CursorBarGuard bar(*this);
    const int span = last - first + 1;
    // A move of the whole span or more would rotate past the range, so each row is cleared instead
    // and the view gets rowsChanged, not rowsScrolled.
    if (n >= span) {
        for (int r = first; r <= last; ++r)
            ClearBufferRow(r);
        if (fView)
            fView->rowsChanged(first, last);
        return;
    }
    if (up)
        ScreenBuffer.RotateUp(first, last, n);
    else
        ScreenBuffer.RotateDown(first, last, n);
    // The view gets the move as a signed count: positive for up, negative for down.
    if (fView)
        fView->rowsScrolled(first, last, up ? n : -n);
}

void TSimpleTerminal::ClearHorzTabStops()
{
    fHorzTabStops.fill(false);
}

void TSimpleTerminal::InitHorzTabStops(int Spacing)
{
    // Example: Spacing 8 sets stops at 0, 8, 16 and so on.
    for (int n = 0; n < kMaxColumns; ++n)
        fHorzTabStops[n] = Spacing > 0 && n % Spacing == 0;
}

void TSimpleTerminal::SetHorzTabStop(int aColumn)
{
    if (aColumn >= 0 && aColumn < kMaxColumns)
        fHorzTabStops[aColumn] = true;
}

void TSimpleTerminal::ClearHorzTabStop(int aColumn)
{
    if (aColumn >= 0 && aColumn < kMaxColumns)
        fHorzTabStops[aColumn] = false;
}

void TSimpleTerminal::GotoNextHorzTabStop(int aRepeatCount)
{
    if (aRepeatCount <= 0 || fCurrentColumn >= fColumns - 1)
        return;
    int found = -1;
    int count = 0;
    // Takes the aRepeatCount-th stop right of the cursor, or the last one found if there are
    // fewer. Example: stops every 8 at column 3 with count 2 go to 16. With no stop to the right
    // the cursor stays.
    for (int c = fCurrentColumn + 1; c < fColumns; ++c) {
        if (fHorzTabStops[c]) {
            found = c;
            if (++count == aRepeatCount)
                break;
        }
    }
    if (found >= 0) {
        CursorBarGuard bar(*this);
        fCurrentColumn = found;
        ScrollViewToCursor();
    }
}

void TSimpleTerminal::GotoPriorHorzTabStop(int aRepeatCount)
{
    if (aRepeatCount <= 0)
        return;
    int found = -1;
    int count = 0;
    // Mirrors the forward search to the left; a cursor at column 0 finds nothing.
    for (int c = fCurrentColumn - 1; c >= 0; --c) {
        if (fHorzTabStops[c]) {
            found = c;
            if (++count == aRepeatCount)
                break;
        }
    }
    if (found >= 0) {
        CursorBarGuard bar(*this);
        fCurrentColumn = found;
        ScrollViewToCursor();
    }
}

void TSimpleTerminal::CursorTimerTick()
{
    // Each tick toggles the cursor while it is displayed, which makes it blink.
    if (fDisplayCursor) {
        if (fCursorActiveFlag)
            HideCursor();
        else
            ShowCursor();
    }
    // A pan asked for with fUpdateCursorPosition waits until the next tick.
    if (fUpdateCursorPosition) {
        PanToCursor();
        fUpdateCursorPosition = false;
    }
}

void TSimpleTerminal::HideCursor()
{
    if (!fCursorActiveFlag)
        return;
    fCursorActiveFlag = false;
    // The view is given the position where the cursor was drawn, since the cursor may have moved
    // since then.
    if (fView)
        fView->cursorRemoved(fLastCursorLocationX, fLastCursorLocationY);
}

void TSimpleTerminal::ShowCursor()
{
    if (!fView || !fDisplayCursor || fCursorActiveFlag)
        return;
    // Records where the cursor is drawn, so HideCursor can remove it from there later.
    fLastCursorLocationX = fCurrentColumn;
    fLastCursorLocationY = fCurrentRow;
    fCursorActiveFlag = true;
    fView->cursorDrawn(fCurrentColumn, fCurrentRow);
}

} // namespace kestra
