/*
 * Tests GetDisplayText, which turns a grid of code points into one string per row, both through a
 * cell callback over the small Grid below and through a TSimpleTerminal. Grid starts as all spaces
 * and put writes a string left to right from one cell, so each expected line follows from where
 * put wrote. The checks cover trimming at the end of a row, dropping blank rows at the bottom,
 * replacing invalid code points with U+FFFD and overwriting a list that already held text.
 */
#include "terminal/DisplayText.h"
#include "terminal/SimpleTerminal.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestra;

namespace {
// A small grid of code points, spaces where nothing was written.
struct Grid {
    int rows, cols;
    std::vector<char32_t> cells;
    // Cells are stored row by row, so cell (col, row) is at row * cols + col, the same index the
    // callback in text() reads.
    Grid(int r, int c) : rows(r), cols(c), cells(size_t(r * c), U' ') {}
    void put(int col, int row, const QString& s)
    {
        for (char32_t cp : s.toUcs4())
            cells[size_t(row * cols + col++)] = cp;
    }
    QStringList text() const
    {
        // The list starts non-empty so that the expected results show GetDisplayText replaces its
        // contents rather than appending to them.
        QStringList lines{"junk"};
        GetDisplayText(
            rows, cols, [this](int c, int r) { return cells[size_t(r * cols + c)]; }, lines);
        return lines;
    }
};
} // namespace

TEST(DisplayText, RowsTrimmedAndEmptyRowsAtTheEndDropped)
{
    Grid g(6, 10);
    g.put(0, 0, "ok");
    g.put(3, 2, "x  y");
    EXPECT_EQ(g.text(), (QStringList{"ok", "", "   x  y"}));

    g.put(0, 1, "    ");
    g.cells[size_t(0 * 10 + 9)] = 0; // control codes at the end are trimmed too
    g.cells[size_t(2 * 10 + 9)] = 0x1F;
    EXPECT_EQ(g.text(), (QStringList{"ok", "", "   x  y"}));

    // A grid of nothing but spaces gives no lines at all, not four empty ones.
    EXPECT_TRUE(Grid(4, 8).text().isEmpty());
    Grid full(1, 3);
    full.put(0, 0, "abc");
    EXPECT_EQ(full.text(), QStringList{"abc"});
}

TEST(DisplayText, EveryCodePointGivesText)
{
    Grid g(1, 5);
    // 0xD800 is a lone surrogate and 0x110000 is past the last code point; each becomes one
    // U+FFFD, so five cells still give five characters.
    g.cells = {U'a', 0x1F600, 0xD800, 0x110000, U'\u00e9'};
    const QStringList lines = g.text();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QString::fromUtf8("a😀\uFFFD\uFFFDé"));
}

TEST(DisplayText, ReadsTheTerminalGrid)
{
    TSimpleTerminal t;
    t.SetColumns(40);
    t.SetRows(10);
    t.WriteString(QStringView(u"1 2 + .  3  OK   "));
    t.GotoXY(2, 2);
    t.WriteString(QStringView(u"here\u00e9 "));
    QStringList lines;
    GetDisplayText(t, lines);
    EXPECT_EQ(lines, (QStringList{"1 2 + .  3  OK", "", QString::fromUtf8("  hereé")}));

    t.ClrScreen();
    GetDisplayText(t, lines);
    EXPECT_TRUE(lines.isEmpty());
}
