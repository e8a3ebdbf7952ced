// The screen model: writing, wrapping, scrolling, clearing, tab stops, the two decoders, Reset,
// what the view is told, and the row-map buffer checked against a plain copy-every-cell buffer.
#include "terminal/SimpleTerminal.h"
#include "ScreenText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kestra;
using kestra::test::rowText;
using kestra::test::screenRows;

namespace {

using Rows = std::vector<std::string>;

void writeText(TSimpleTerminal& t, const char* s)
{
    t.WriteString(QByteArrayView(s));
}

// Places each string's characters with PutCharAtXY rather than writing them, so the cursor never
// moves and nothing wraps or scrolls; the colours are clNone, so each cell keeps the colours of
// the cell it replaces.
void fillRows(TSimpleTerminal& t, std::initializer_list<const char*> rows)
{
    int r = 0;
    for (const char* text : rows) {
        for (int c = 0; text[c]; ++c)
            t.PutCharAtXY(c, r, {{}, uint8_t(text[c]), clNone, clNone});
        ++r;
    }
}

// Fixture grid of 5 columns by 3 rows, small enough that a single write reaches the last column
// and the last row; cursorIs checks column first, then row.
struct SimpleTerminalSmall : ::testing::Test {
    TSimpleTerminal t;
    void SetUp() override
    {
        t.SetColumns(5);
        t.SetRows(3);
    }
    void cursorIs(int col, int row)
    {
        EXPECT_EQ(t.CurrentColumn(), col);
        EXPECT_EQ(t.CurrentRow(), row);
    }
};

// Tab stop 248 lies past the 80 visible columns: stops are kept every 8 columns across the wider
// buffer behind the grid, not only over the visible part.
TEST(SimpleTerminal, Defaults)
{
    TSimpleTerminal t;
    EXPECT_EQ(t.Rows(), 24);
    EXPECT_EQ(t.Columns(), 80);
    EXPECT_TRUE(t.LineWrap());
    EXPECT_FALSE(t.ScrollLock());
    EXPECT_TRUE(t.DisplayCursor());
    EXPECT_TRUE(t.ScrollToCursor());
    EXPECT_EQ(t.HorzTabSpacing(), 8);
    EXPECT_FALSE(t.Utf8());
    EXPECT_EQ(t.CurrentFontColor(), clNone);
    EXPECT_EQ(t.CurrentBgColor(), clNone);
    EXPECT_EQ(t.ScrollRegionLastRow(), 23);
    EXPECT_TRUE(t.HorzTabStop(0) && t.HorzTabStop(8) && t.HorzTabStop(248) && !t.HorzTabStop(7));
    EXPECT_EQ(t.CharAtXY(0, 0), kNullTerminalChar);
    EXPECT_EQ(t.CellHeight(), 10);
    EXPECT_TRUE(t.InvariantsHold());
}

// Writing X into the last cell pushes the cursor past the grid, so the whole screen scrolls up one
// row: "a" is lost, the row holding X becomes row 1, and the cursor lands on column 0 of the now
// empty last row.
TEST_F(SimpleTerminalSmall, WrapAtTheLastColumnOfTheLastRowScrolls)
{
    fillRows(t, {"a", "b", "c"});
    t.GotoXY(4, 2);
    writeText(t, "X");
    EXPECT_EQ(screenRows(t), (Rows{"b", "c   X"}));
    cursorIs(0, 2);
}

// With scroll lock, X goes to column 4 and the wrap returns to column 0 of the same last row
// without scrolling, so Y overwrites "c" there, giving "Y   X" with the cursor at column 1.
TEST_F(SimpleTerminalSmall, WrapWithScrollLockOverwritesTheLastRow)
{
    fillRows(t, {"a", "b", "c"});
    t.SetScrollLock(true);
    t.GotoXY(4, 2);
    writeText(t, "XY");
    EXPECT_EQ(screenRows(t), (Rows{"a", "b", "Y   X"}));
    cursorIs(1, 2);
}

// With wrap off, '1' lands in column 3 and '2' in column 4; '3', '4' and '5' each overwrite column
// 4, leaving "   15" and the cursor held on the last column.
TEST_F(SimpleTerminalSmall, WithoutLineWrapTheLastColumnIsOverwritten)
{
    t.SetLineWrap(false);
    t.GotoXY(3, 0);
    writeText(t, "12345");
    EXPECT_EQ(screenRows(t), (Rows{"   15"}));
    cursorIs(4, 0);
}

// A line feed moves down but not back to column 0, so column 2 is kept after the scroll; under
// scroll lock a line feed on the last row changes neither the rows nor the cursor.
TEST_F(SimpleTerminalSmall, LineFeedOnTheRegionsLastRowScrollsAndKeepsTheColumn)
{
    fillRows(t, {"a", "b", "c"});
    t.GotoXY(2, 2);
    t.Write(uint8_t(10));
    EXPECT_EQ(screenRows(t), (Rows{"b", "c"}));
    cursorIs(2, 2);
    t.SetScrollLock(true);
    t.Write(uint8_t(10));
    EXPECT_EQ(screenRows(t), (Rows{"b", "c"}));
    cursorIs(2, 2);
}

// The region is rows 1..2: the line feed on row 2 drops "b", moves "c" up to row 1 and blanks row
// 2, while rows 0, 3 and 4 stay. Below the region, '1' fills column 4 of row 3 and "2345" wraps
// onto row 4 without any scroll.
TEST_F(SimpleTerminalSmall, RegionScrollsOnlyItsRowsAndTheCursorBelowItNeverScrolls)
{
    t.SetRows(5);
    fillRows(t, {"a", "b", "c", "d", "e"});
    t.SetScrollRegion(1, 2);
    t.GotoXY(0, 2);
    t.Write(uint8_t(10));
    EXPECT_EQ(screenRows(t), (Rows{"a", "c", "", "d", "e"}));
    cursorIs(0, 2);
    // Below the region the cursor moves down and stops at the last row; nothing scrolls.
    t.GotoXY(4, 3);
    writeText(t, "12345");
    EXPECT_EQ(screenRows(t), (Rows{"a", "c", "", "d   1", "2345"}));
    cursorIs(4, 4);
    writeText(t, "6");
    cursorIs(0, 4);
    t.Write(uint8_t(10));
    cursorIs(0, 4);
    EXPECT_EQ(rowText(t, 0).toStdString(), "a");
}

// At column 0 backspace has nowhere to go; code points 0, 7 and 27 given straight to WriteUcs4Char
// neither move the cursor nor write a cell.
TEST_F(SimpleTerminalSmall, BackspaceCarriageReturnAndIgnoredControls)
{
    t.Write(uint8_t(8));
    cursorIs(0, 0);
    writeText(t, "ab\b");
    EXPECT_EQ(screenRows(t), (Rows{"ab"})); // backspace never erases
    cursorIs(1, 0);
    writeText(t, "\r");
    cursorIs(0, 0);
    t.WriteUcs4Char(0);
    t.WriteUcs4Char(7);
    t.WriteUcs4Char(27);
    cursorIs(0, 0);
    EXPECT_EQ(screenRows(t), (Rows{"ab"}));
}

// Absolute moves with any coordinate off the grid are dropped whole, while relative moves clamp to
// the edges; a negative count leaves the cursor in place. GoNextRow with true returned the column
// to 0, GoPriorRow with false kept column 3.
TEST(SimpleTerminal, GotoOutsideTheGridIsIgnored)
{
    TSimpleTerminal t;
    t.GotoXY(5, 5);
    for (auto [c, r] : {std::pair{80, 0}, {-1, 0}, {0, 24}, {0, -1}}) {
        t.GotoXY(c, r);
        EXPECT_EQ(t.CurrentColumn(), 5);
        EXPECT_EQ(t.CurrentRow(), 5);
    }
    t.GoNextColumn(1000000000);
    EXPECT_EQ(t.CurrentColumn(), 79);
    t.GoPriorColumn(0x7FFFFFFF);
    EXPECT_EQ(t.CurrentColumn(), 0);
    t.GoNextColumn(-3);
    EXPECT_EQ(t.CurrentColumn(), 0);
    t.GoNextColumn(3);
    t.GoNextRow(100, true);
    EXPECT_EQ(t.CurrentColumn(), 0);
    EXPECT_EQ(t.CurrentRow(), 23);
    t.GoNextColumn(3);
    t.GoPriorRow(2, false);
    EXPECT_EQ(t.CurrentColumn(), 3);
    EXPECT_EQ(t.CurrentRow(), 21);
    t.SaveCursorXY();
    t.GoHome();
    t.RestoreCursorXY();
    EXPECT_EQ(t.CurrentColumn(), 3);
    EXPECT_EQ(t.CurrentRow(), 21);
}

// Scrolling by 0 changes nothing. A region is accepted after clamping to the grid only when its
// last row is not above its first: (10, 5) becomes (4, 4), and (3, 1) is rejected, keeping 4.
TEST_F(SimpleTerminalSmall, ScrollRegionAndRowInsertDelete)
{
    t.SetRows(5);
    fillRows(t, {"a", "b", "c", "d", "e"});
    t.ScrollRegion(0);
    EXPECT_EQ(screenRows(t), (Rows{"a", "b", "c", "d", "e"}));
    t.SetScrollRegion(10, 5); // clamped to 4, 4: taken
    EXPECT_EQ(t.ScrollRegionFirstRow(), 4);
    t.SetScrollRegion(3, 1); // last above first: unchanged
    EXPECT_EQ(t.ScrollRegionFirstRow(), 4);
    t.SetScrollRegion(1, 3);
    // A negative count scrolls the region 1..3 down: rows "b", "c", "d" become "", "b", "c", so
    // "d" is lost and "e" below the region stays.
    t.ScrollRegion(-1);
    EXPECT_EQ(screenRows(t), (Rows{"a", "", "b", "c", "e"}));
    t.DeleteRows(2, 1);
    EXPECT_EQ(screenRows(t), (Rows{"a", "", "c", "", "e"}));
    // Inserting rows is refused when the given row lies outside the region; inside it, the rows
    // below shift down and the region's last row falls off.
    t.InsertRows(0, 1); // outside the region: nothing
    t.InsertRows(4, 1);
    EXPECT_EQ(screenRows(t), (Rows{"a", "", "c", "", "e"}));
    t.GotoXY(0, 2);
    t.InsertCursorRows(1);
    EXPECT_EQ(screenRows(t), (Rows{"a", "", "", "c", "e"}));
    // A count equal to the region's height, 3 here, clears every region row instead of moving any,
    // and the cursor stays at column 0, row 2.
    t.ScrollRegion(3); // the whole region
    EXPECT_EQ(screenRows(t), (Rows{"a", "", "", "", "e"}));
    cursorIs(0, 2);
}

// Sizes of 0 and 256 are refused, keeping 24 by 80. Shrinking clamps the cursor to the new last
// cell and resets the region to the whole new grid; cells beyond the grid are kept and come back
// when it grows again.
TEST(SimpleTerminal, RowsAndColumnsKeepTheBufferBehindTheGrid)
{
    TSimpleTerminal t;
    t.SetRows(256);
    t.SetRows(0);
    t.SetColumns(256);
    EXPECT_EQ(t.Rows(), 24);
    EXPECT_EQ(t.Columns(), 80);
    t.GotoXY(60, 20);
    writeText(t, "far");
    t.SetScrollRegion(2, 10);
    t.SetColumns(40);
    t.SetRows(10);
    EXPECT_EQ(t.CurrentColumn(), 39);
    EXPECT_EQ(t.CurrentRow(), 9);
    EXPECT_EQ(t.ScrollRegionFirstRow(), 0);
    EXPECT_EQ(t.ScrollRegionLastRow(), 9);
    EXPECT_EQ(t.CharAtXY(60, 20), kNullTerminalChar); // hidden, so read as null
    t.SetColumns(80);
    t.SetRows(24);
    EXPECT_EQ(rowText(t, 20).toStdString(), std::string(60, ' ') + "far");
}

// Buffer rows are always 255 cells wide. The whole-screen scroll moves 'x' from row 1 to row 0 and
// 'y' from row 3 to row 2, hidden column 200 included, but the clears that follow touch only the
// 10 visible columns, so 'y' survives.
TEST(SimpleTerminal, ScrollingMovesAll255ColumnsButClearsOnlyVisibleOnes)
{
    TSimpleTerminal t;
    t.SetColumns(255);
    t.GotoXY(200, 1);
    writeText(t, "x");
    t.GotoXY(200, 3);
    writeText(t, "y");
    t.SetColumns(10);
    t.ScrollRegion(1); // row 1 -> row 0, hidden columns too
    t.GotoXY(0, 2);
    t.ClrToEop(); // visible columns only: 'y' (now row 2) stays
    t.SetColumns(255);
    EXPECT_EQ(t.CharAtXY(200, 0).Character, uint32_t('x'));
    EXPECT_EQ(t.CharAtXY(200, 2).Character, uint32_t('y'));
    t.SetColumns(10);
    t.GotoXY(0, 2);
    t.ClrLine();
    t.ClrToEol();
    t.SetColumns(255);
    EXPECT_EQ(t.CharAtXY(200, 2).Character, uint32_t('y'));
}

// ClrToNull clears from the cursor until it meets the first null cell: on "kl no" with column 2
// nulled, 'k' and 'l' go and "no" stays, read as "   no".
TEST_F(SimpleTerminalSmall, ClearsWriteNullCellsAndClrToNullStopsAtTheFirst)
{
    fillRows(t, {"abcde", "fghij", "klmno"});
    t.GotoXY(3, 0);
    t.ClrToEol();
    t.GotoXY(1, 1);
    t.ClrToEop();
    EXPECT_EQ(screenRows(t), (Rows{"abc", "f"}));
    fillRows(t, {"", "", "kl no"});
    t.PutCharAtXY(2, 2, kNullTerminalChar);
    t.GotoXY(0, 2);
    t.ClrToNull();
    EXPECT_EQ(screenRows(t), (Rows{"abc", "f", "   no"}));
    t.GotoXY(0, 0);
    t.ClrLine();
    EXPECT_EQ(screenRows(t), (Rows{"", "f", "   no"}));
    t.ClrScreen();
    EXPECT_EQ(screenRows(t), Rows{});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(t.CharAtXY(c, r), kNullTerminalChar);
}

// A clNone colour in the current state takes the colour of the cell written over, while attributes
// are always replaced; tca_Null given with Bold is not stored, so cell 1 holds Bold alone.
TEST_F(SimpleTerminalSmall, UnchosenColoursComeFromTheCellWrittenOver)
{
    t.SetCurrentFontColor(0x0000FF);
    t.SetCurrentBgColor(0x00FF00);
    t.SetCurrentAttributes({tca_Bold, tca_Null});
    writeText(t, "ab");
    t.SetCurrentFontColor(clNone);
    t.SetCurrentBgColor(clNone);
    t.SetCurrentAttributes({});
    t.GotoXY(0, 0);
    writeText(t, "X");
    EXPECT_EQ(t.CharAtXY(0, 0), (TTerminalChar{{}, 'X', 0x0000FF, 0x00FF00}));
    EXPECT_EQ(t.CharAtXY(1, 0), (TTerminalChar{{tca_Bold}, 'b', 0x0000FF, 0x00FF00}));
    // After the clear, column 1 is a null cell, so the clNone colours of Y fall back to clDefault
    // rather than keeping blue and green.
    t.ClrToEol(); // from column 1
    t.GotoXY(1, 0);
    writeText(t, "Y");
    EXPECT_EQ(t.CharAtXY(1, 0), (TTerminalChar{{}, 'Y', clDefault, clDefault}));
    // Nothing stores clNone, not even a cell put by hand outside the cursor path.
    t.PutCharAtXY(4, 2, {{}, 'Z', clNone, 0x123});
    EXPECT_EQ(t.CharAtXY(4, 2), (TTerminalChar{{}, 'Z', clDefault, 0x123}));
    // The write at column 5 was dropped outright, not held as a hidden cell: after the grid grows
    // to 6 columns it still reads as null.
    t.PutCharAtXY(5, 2, {{}, 'Q', 1, 1}); // outside the grid: ignored
    t.SetColumns(6);
    EXPECT_EQ(t.CharAtXY(5, 2), kNullTerminalChar);
}

// Stops start every 8 columns. Asking for 3 more from column 8 reaches 32; asking for 100 ends at
// 72, the last stop before the right edge, and at column 75 a tab finds no stop and does not move.
TEST(SimpleTerminal, TabStops)
{
    TSimpleTerminal t;
    t.Write(uint8_t(9));
    EXPECT_EQ(t.CurrentColumn(), 8);
    t.GotoNextHorzTabStop(3);
    EXPECT_EQ(t.CurrentColumn(), 32);
    t.GotoNextHorzTabStop(100); // fewer than asked: the last one found
    EXPECT_EQ(t.CurrentColumn(), 72);
    t.GotoXY(75, 0);
    t.Write(uint8_t(9));
    EXPECT_EQ(t.CurrentColumn(), 75);
    // From column 75 two prior stops are 72 then 64; clearing the stop at 64 makes the prior stop
    // from 70 be 56.
    t.GotoPriorHorzTabStop(2);
    EXPECT_EQ(t.CurrentColumn(), 64);
    t.ClearColumnTabStop();
    t.GotoXY(70, 0);
    t.GotoPriorHorzTabStop(1);
    EXPECT_EQ(t.CurrentColumn(), 56);
    t.SetColumnTabStop();
    t.SetHorzTabStop(57);
    // Column 255 is outside the buffer and column -1 is negative, so both calls are ignored and
    // stop 57 is kept.
    t.SetHorzTabStop(255); // outside: ignored
    t.ClearHorzTabStop(-1);
    EXPECT_TRUE(t.HorzTabStop(57));
    t.GotoXY(79, 0);
    t.GotoNextHorzTabStop(1); // on the last column: nothing
    EXPECT_EQ(t.CurrentColumn(), 79);
    t.ClearHorzTabStops();
    t.GotoXY(1, 0);
    t.Write(uint8_t(9));
    EXPECT_EQ(t.CurrentColumn(), 1);

    // Spacing is clamped to 0..254: 300 becomes 254, with stops at 0 and 254; spacing 0 leaves no
    // stop at all, not even column 0; spacing 3 sets every multiple of 3 up to 252.
    t.SetHorzTabSpacing(300);
    EXPECT_EQ(t.HorzTabSpacing(), 254);
    EXPECT_TRUE(t.HorzTabStop(0) && t.HorzTabStop(254) && !t.HorzTabStop(8));
    t.SetHorzTabSpacing(-4);
    EXPECT_EQ(t.HorzTabSpacing(), 0);
    EXPECT_FALSE(t.HorzTabStop(0));
    t.SetHorzTabSpacing(3);
    EXPECT_TRUE(t.HorzTabStop(0) && t.HorzTabStop(3) && t.HorzTabStop(252) && !t.HorzTabStop(4));
}

// Bytes through Write with Utf8 on and off, 16-bit characters through the joiner.
TEST(SimpleTerminal, Decoders)
{
    struct Case {
        const char* name;
        bool utf8;
        QByteArray bytes;
        std::u32string expect;
    };
    // Each decoded character takes one column, so the text is read back from column 0 up to the
    // cursor. An ASCII byte or a fresh lead byte drops an unfinished sequence, a lone continuation
    // byte writes nothing, 0xFE clears the decoder so the 0xAC after it is lone, and neither
    // overlong nor five-byte forms are rejected.
    const std::vector<Case> cases = {
        {"three-byte sequence", true, "\xE2\x82\xAC", U"\u20AC"},
        {"unfinished sequence dropped by ASCII", true, "\xE2\x41", U"A"},
        {"lone continuation byte", true, "\x80", U""},
        {"lead byte restarts a sequence", true, "\xE2\x82\xC3\xA9", U"\u00E9"},
        {"four bytes", true, "\xF0\x9F\x98\x80", U"\U0001F600"},
        {"five-byte form stored as it is", true, "\xF8\x88\x80\x80\x80",
         std::u32string(1, char32_t(0x200000))},
        {"0xFE resets", true,
         "\xE2\x82\xFE\xAC"
         "a",
         U"a"},
        {"overlong slash not checked", true, "\xC0\xAF", U"/"},
        {"Utf8 off: byte is the code point", false, "\xE9\x80", U"\u00E9\u0080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSimpleTerminal t;
        t.SetUtf8(c.utf8);
        t.WriteString(QByteArrayView(c.bytes));
        std::u32string got;
        for (int col = 0; col < t.CurrentColumn(); ++col)
            got += char32_t(t.CharAtXY(col, 0).Character);
        EXPECT_EQ(got, c.expect);
    }

    // The UTF-16 joiner drops a lone low surrogate and a high surrogate followed by anything but a
    // low one; a proper pair becomes one code point in one column.
    TSimpleTerminal t;
    t.Write(char16_t(0xDC00)); // low surrogate alone: nothing
    t.Write(char16_t(0xD83D)); // high surrogate then "A": only "A"
    t.Write(char16_t('A'));
    t.WriteString(QStringView(u"\U0001F600"));
    EXPECT_EQ(t.CurrentColumn(), 2);
    EXPECT_EQ(t.CharAtXY(0, 0).Character, uint32_t('A'));
    EXPECT_EQ(t.CharAtXY(1, 0).Character, 0x1F600u);

    // Switching Utf8 clears a half-decoded sequence.
    t.SetUtf8(true);
    t.Write(uint8_t(0xE2));
    EXPECT_EQ(t.Utf8Decoder().fExtraBytes, 2);
    t.SetUtf8(true);
    EXPECT_EQ(t.Utf8Decoder().fExtraBytes, 0);
}

// Reset clears the cells, the cursor, the saved cursor, colours, attributes, the region and both
// decoders, and shows the cursor again, but keeps the Utf8 flag, the grid size and the spacing-5
// tab stops.
TEST(SimpleTerminal, ResetClearsStateButKeepsTabStopsAndGridSize)
{
    TSimpleTerminal t;
    t.SetColumns(40);
    t.SetRows(10);
    t.SetHorzTabSpacing(5);
    t.SetCurrentFontColor(0xFF);
    t.SetCurrentBgColor(0xFF00);
    t.SetCurrentAttributes({tca_Underlined});
    writeText(t, "hello");
    t.SaveCursorXY();
    t.SetScrollRegion(2, 5);
    t.SetDisplayCursor(false);
    t.SetUtf8(true);
    t.Write(uint8_t(0xE2));
    t.Write(char16_t(0xD800));

    t.Reset();
    EXPECT_EQ(screenRows(t), Rows{});
    EXPECT_EQ(t.CharAtXY(0, 0), kNullTerminalChar);
    EXPECT_EQ(t.CurrentColumn(), 0);
    EXPECT_EQ(t.CurrentRow(), 0);
    EXPECT_EQ(t.CurrentFontColor(), clNone);
    EXPECT_EQ(t.CurrentBgColor(), clNone);
    EXPECT_TRUE(t.CurrentAttributes().empty());
    EXPECT_TRUE(t.DisplayCursor());
    EXPECT_EQ(t.ScrollRegionFirstRow(), 0);
    EXPECT_EQ(t.ScrollRegionLastRow(), 9);
    EXPECT_EQ(t.SavedCursorColumn(), 0);
    EXPECT_EQ(t.Utf8Decoder().fExtraBytes, 0);
    EXPECT_EQ(t.Utf16Decoder().fFirstSurrogate, 0);
    EXPECT_TRUE(t.Utf8()); // the flag itself stays
    EXPECT_EQ(t.Columns(), 40);
    EXPECT_EQ(t.Rows(), 10);
    EXPECT_TRUE(t.HorzTabStop(5) && !t.HorzTabStop(8));
}

// ---- what the view is told ----

struct RecordingView : SimpleTerminalView {
    // Each view callback appends one text line, so a test compares the exact order of calls; take
    // returns the calls so far and empties the list.
    std::vector<std::string> calls;
    void add(std::string s) { calls.push_back(std::move(s)); }
    static std::string n(int v) { return std::to_string(v); }
    void cellChanged(int c, int r) override { add("cell " + n(c) + "," + n(r)); }
    void rowsChanged(int a, int b) override { add("rows " + n(a) + ".." + n(b)); }
    void rowsScrolled(int a, int b, int d) override { add("scroll " + n(a) + ".." + n(b) + " by " + n(d)); }
    void cursorDrawn(int c, int r) override { add("bar on " + n(c) + "," + n(r)); }
    void cursorRemoved(int c, int r) override { add("bar off " + n(c) + "," + n(r)); }
    void refreshDisplay() override { add("refresh"); }
    void rebuildDisplay() override { add("rebuild"); }
    void backgroundChanged() override { add("background"); }
    void scrollViewToCursor() override { add("pan"); }
    void viewPanOwed() override { add("pan owed"); }
    void moveViewTop(int d) override { add("move top " + n(d)); }
    void viewPositionChanged() override { add("position"); }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// Setting the view asks it to rebuild once. Only the first cell change marks the pan as owed, and
// UpdateCursorPosition is true until a timer tick draws the bar and pays it.
TEST(SimpleTerminalView, WritesScrollsAndTheCursorBar)
{
    TSimpleTerminal t;
    RecordingView v;
    t.SetColumns(3);
    t.SetRows(2);
    t.SetScrollToCursor(false);
    t.SetView(&v);
    EXPECT_EQ(v.take(), (Rows{"rebuild"}));

    t.WriteString(QByteArrayView("ab"));
    EXPECT_EQ(v.take(), (Rows{"cell 0,0", "pan owed", "cell 1,0"})); // the pan is owed once
    EXPECT_TRUE(t.UpdateCursorPosition());

    t.CursorTimerTick(); // draws the bar and pays the owed pan
    EXPECT_EQ(v.take(), (Rows{"bar on 2,0", "pan"}));
    EXPECT_FALSE(t.UpdateCursorPosition());
    EXPECT_TRUE(t.CursorActive());

    // The bar is taken off before the cell changes and drawn again at once after the scroll,
    // without waiting for a tick; a third character on a 3-column grid wraps to row 1, so the line
    // feed there scrolls rows 0..1.
    t.WriteString(QByteArrayView("c\n")); // wraps to row 1, then the line feed scrolls
    EXPECT_EQ(v.take(), (Rows{"bar off 2,0", "cell 2,0", "pan owed", "scroll 0..1 by 1", "bar on 0,1"}));

    t.CursorTimerTick();
    EXPECT_EQ(v.take(), (Rows{"bar off 0,1", "pan"}));
    t.CursorTimerTick();
    EXPECT_EQ(v.take(), (Rows{"bar on 0,1"}));
    t.SetDisplayCursor(false);
    EXPECT_EQ(v.take(), (Rows{"bar off 0,1"}));
    t.CursorTimerTick(); // no blinking while hidden
    EXPECT_EQ(v.take(), Rows{});

    // Scrolling by 5 on a 2-row grid is reported as rows 0..1 changed, not as a scroll.
    t.ScrollRegion(5);
    t.MoveViewTop(-12);
    EXPECT_EQ(v.take(), (Rows{"rows 0..1", "move top -12"}));
    // The first pan comes from PanToCursor while following is off, the second from turning
    // following on; PanToCursor then adds nothing, and the third comes from GotoXY.
    t.PanToCursor();
    t.SetScrollToCursor(true);
    t.PanToCursor(); // does nothing while ScrollToCursor is on
    t.GotoXY(1, 1);
    EXPECT_EQ(v.take(), (Rows{"pan", "pan", "pan"}));

    t.SetView(nullptr);
    t.WriteString(QByteArrayView("xyz"));
    EXPECT_EQ(v.take(), Rows{});
}

TEST(SimpleTerminalView, ColoursAndFont)
{
    TSimpleTerminal t;
    RecordingView v;
    t.SetView(&v);
    v.take();
    // A new background colour tells the view and redraws; the same colour again sends nothing.
    // With redraw off the view is told, yet CurrentBgColor stays 0x112233.
    t.SetColor(0x112233);
    EXPECT_EQ(v.take(), (Rows{"background", "refresh"}));
    EXPECT_EQ(t.CurrentBgColor(), 0x112233u);
    t.SetColor(0x112233); // no change: nothing
    t.SetRedrawAfterBgColorChange(false);
    t.SetColor(0x445566);
    EXPECT_EQ(v.take(), (Rows{"background"}));
    EXPECT_EQ(t.CurrentBgColor(), 0x112233u);
    // Each change of font colour, name or size and of the row count asks for a rebuild; SetFont
    // with the values already set asks for none.
    t.SetFontColor(0xFF);
    t.SetFontName("Mono");
    t.SetFontSize(12);
    t.SetFont("Mono", 12, 0xFF); // no change
    t.SetRows(30);
    EXPECT_EQ(v.take(), (Rows{"rebuild", "rebuild", "rebuild", "rebuild"}));
    t.Reset();
    EXPECT_EQ(v.take(), (Rows{"position", "refresh"}));
}

// ---- the row map against a plain buffer ----

// The buffer operations written the obvious way: a 255 x 255 array, scrolls copy every cell.
struct PlainBuffer {
    // Reference model kept as a full 255 by 255 grid of cells, the same size as the screen model's
    // buffer, so hidden rows and columns are compared too.
    static constexpr int N = 255;
    std::vector<TTerminalChar> cells = std::vector<TTerminalChar>(N * N, kNullTerminalChar);
    int rows = 24, cols = 80;
    int regionFirst = 0, regionLast = 23;

    TTerminalChar& at(int r, int c) { return cells[r * N + c]; }
    void clearRow(int r)
    {
        for (int c = 0; c < N; ++c)
            at(r, c) = kNullTerminalChar;
    }
    // Applies the same rules the tests above show for PutCharAtXY: writes off the visible grid are
    // dropped, and a clNone colour keeps the colour already in that cell.
    void put(int c, int r, TTerminalChar ch)
    {
        if (c < 0 || c >= cols || r < 0 || r >= rows)
            return;
        if (ch.FontColor == clNone)
            ch.FontColor = at(r, c).FontColor;
        if (ch.BgColor == clNone)
            ch.BgColor = at(r, c).BgColor;
        at(r, c) = ch;
    }
    int clampRow(int r) const { return std::clamp(r, 0, rows - 1); }
    // Clamps the bounds to the visible rows; a count at least as large as the region's height
    // clears the region. For example, rows 1..3 scrolled up by 1 copy rows 2 and 3 into rows 1 and
    // 2 and blank row 3, across all 255 columns.
    void scrollUp(int first, int last, int n)
    {
        first = clampRow(first);
        last = clampRow(last);
        if (n <= 0 || last < first)
            return;
        if (n >= last - first + 1) {
            for (int r = first; r <= last; ++r)
                clearRow(r);
            return;
        }
        for (int r = first; r <= last - n; ++r)
            for (int c = 0; c < N; ++c)
                at(r, c) = at(r + n, c);
        for (int r = last - n + 1; r <= last; ++r)
            clearRow(r);
    }
    void scrollDown(int first, int last, int n)
    {
        first = clampRow(first);
        last = clampRow(last);
        if (n <= 0 || last < first)
            return;
        if (n >= last - first + 1) {
            for (int r = first; r <= last; ++r)
                clearRow(r);
            return;
        }
        for (int r = last; r >= first + n; --r)
            for (int c = 0; c < N; ++c)
                at(r, c) = at(r - n, c);
        for (int r = first; r < first + n; ++r)
            clearRow(r);
    }
    // Clears only visible columns, matching how the model clears, while scrolls above move whole
    // 255-cell rows.
    void clrToEol(int c0, int r)
    {
        for (int c = c0; c < cols; ++c)
            at(r, c) = kNullTerminalChar;
    }
};

TEST(SimpleTerminalBuffer, RowMapMatchesPlainBufferOnRandomOperations)
{
    // Fixed seed so that a failing step number repeats from run to run.
    std::mt19937 rng(12345);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TSimpleTerminal t;
    PlainBuffer p;
    const TColor colours[] = {clNone, clDefault, 0x0000FF, 0x00FF00};
    for (int step = 0; step < 4000; ++step) {
        const int op = rnd(0, 11);
        const int c = rnd(0, p.cols - 1), r = rnd(0, p.rows - 1);
        switch (op) {
        case 0:
        case 1:
        case 2: { // a run of cells
            const int len = rnd(1, 40);
            for (int i = 0; i < len; ++i) {
                // Random attribute bits, printable ASCII and colours that include clNone, so both
                // the inherited-colour rule and the attribute bits are exercised.
                TTerminalChar ch{TTerminalCharAttributes::fromBits(uint8_t(rnd(0, 31))),
                                 uint32_t(rnd(33, 126)), colours[rnd(0, 3)], colours[rnd(0, 3)]};
                t.PutCharAtXY(c + i, r, ch);
                p.put(c + i, r, ch);
            }
            break;
        }
        case 3:
        case 4: {
            // Bounds and counts run past the grid and below zero; the plain model updates its
            // region only when the clamped last row is not above the clamped first, the same rule
            // SetScrollRegion keeps.
            const int first = rnd(-2, p.rows + 2), last = rnd(-2, p.rows + 2), n = rnd(-3, p.rows + 2);
            t.SetScrollRegion(first, last);
            if (std::clamp(last, 0, p.rows - 1) >= std::clamp(first, 0, p.rows - 1)) {
                p.regionFirst = std::clamp(first, 0, p.rows - 1);
                p.regionLast = std::clamp(last, 0, p.rows - 1);
            }
            // A positive count to ScrollRegion scrolls up, so op 3 passes n and op 4 passes -n,
            // and the plain model picks the direction from the sign.
            t.ScrollRegion(op == 3 ? n : -n);
            if (op == 3)
                n > 0 ? p.scrollUp(p.regionFirst, p.regionLast, n)
                      : p.scrollDown(p.regionFirst, p.regionLast, -n);
            else
                n > 0 ? p.scrollDown(p.regionFirst, p.regionLast, n)
                      : p.scrollUp(p.regionFirst, p.regionLast, -n);
            break;
        }
        case 5:
            t.GotoXY(c, r);
            t.ClrToEol();
            p.clrToEol(c, r);
            break;
        case 6:
            t.GotoXY(c, r);
            // ClrToEop clears from the cursor to the end of its row, then the visible columns of
            // every later visible row.
            t.ClrToEop();
            p.clrToEol(c, r);
            for (int rr = r + 1; rr < p.rows; ++rr)
                p.clrToEol(0, rr);
            break;
        case 7:
            t.GotoXY(c, r);
            t.ClrToNull();
            // Null cells carry tca_Null, so the plain model stops at the first cell holding it, as
            // ClrToNull does.
            for (int cc = c; cc < p.cols && !p.at(r, cc).Attributes.contains(tca_Null); ++cc)
                p.at(r, cc) = kNullTerminalChar;
            break;
        case 8:
            t.GotoXY(c, r);
            t.ClrLine();
            p.clrToEol(0, r);
            break;
        case 9: {
            const int cols = rnd(1, 255);
            t.SetColumns(cols);
            p.cols = cols;
            break;
        }
        case 10: {
            const int rows = rnd(1, 255);
            t.SetRows(rows);
            // Setting the same row count leaves the region alone; only a real change resets it to
            // the whole grid.
            if (rows != p.rows) {
                p.rows = rows;
                p.regionFirst = 0;
                p.regionLast = rows - 1;
            }
            break;
        }
        case 11:
            // A clear screen comes about once in 21 of these steps, so that content builds up; it
            // wipes all 255 rows and columns, hidden ones included.
            if (rnd(0, 20) == 0) {
                t.ClrScreen();
                for (int rr = 0; rr < PlainBuffer::N; ++rr)
                    p.clearRow(rr);
            }
            break;
        }
        ASSERT_TRUE(t.InvariantsHold());
        // InvariantsHold is checked every step, but the full 255 by 255 comparison runs only every
        // 16 steps and on each of the last steps, to bound the cost.
        if (step % 16 == 0 || step > 3990) {
            for (int rr = 0; rr < PlainBuffer::N; ++rr)
                for (int cc = 0; cc < PlainBuffer::N; ++cc)
                    ASSERT_EQ(t.BufferCell(cc, rr), p.at(rr, cc))
                        << "step " << step << " cell " << cc << "," << rr;
        }
    }
}

} // namespace
