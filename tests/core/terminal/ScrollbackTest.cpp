// The scrollback beside the screen model: a 20,000-line flood keeps the newest 10,000 lines with
// their cells, the screen, cursor and replies are those of a terminal without it, and a selection
// across the scrollback/screen boundary copies the right text.
#include "terminal/Scrollback.h"
#include "ScreenText.h"
#include "terminal/ConsoleInterpreter.h"
#include "terminal/TerminalSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

using namespace kestra;

namespace {

// A screen model with its interpreter, collecting the replies.
struct Console {
    explicit Console(int scrollback)
    {
        term.SetRows(24);
        term.SetColumns(80);
        term.Scrollback().SetCapacity(scrollback);
        rx.Options.AllowedCtrlCodes = 0x07FFFFFF;
    }
    void feed(const QByteArray& b) { rx.TerminalRxBytes(b); }
    TSimpleTerminal term;
    TPasteFlags flags;
    QByteArray replies;
    TConsoleInterpreter rx{term, flags, [this](uint8_t b) { replies.append(char(b)); }};
};

QByteArray floodLine(int i)
{
    return "line " + QByteArray::number(i) + "\r\n";
}

} // namespace

TEST(Scrollback, FloodKeepsTheNewestLinesAndLeavesTheModelAsItWas)
{
    Console with(10000), without(0);
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += floodLine(i);
    // a coloured, bold word partway, and the two queries at the end
    flood += QByteArray("\x17\x0C") + "red" + QByteArray("\x17\x10") + " plain\r\n" + QByteArray("\x13\x14");
    with.feed(flood);
    without.feed(flood);

    const TScrollback& back = with.term.Scrollback();
    ASSERT_EQ(back.Count(), 10000);
    EXPECT_EQ(back.Pushed(),
              20001u - 23u); // 20,001 lines, 23 of them still on the screen above the cursor row
    // oldest kept and newest: numbers follow each other up to the screen's first row
    const int firstKept = int(back.Pushed()) - 10000;
    EXPECT_EQ(back.Text(0), QStringLiteral("line %1").arg(firstKept));
    EXPECT_EQ(back.Text(9999), QStringLiteral("line %1").arg(firstKept + 9999));
    EXPECT_EQ(kestra::test::rowText(with.term, 0), QStringLiteral("line %1").arg(firstKept + 10000));
    for (int i = 1; i < 10000; ++i)
        ASSERT_EQ(back.Text(i), QStringLiteral("line %1").arg(firstKept + i));

    // the model itself: same screen, cursor and replies as without scrollback
    EXPECT_EQ(kestra::test::screenRows(with.term), kestra::test::screenRows(without.term));
    EXPECT_EQ(with.term.CurrentRow(), without.term.CurrentRow());
    EXPECT_EQ(with.term.CurrentColumn(), without.term.CurrentColumn());
    EXPECT_EQ(with.replies, without.replies);
    EXPECT_EQ(with.replies, QByteArray("\x13\x00\x17\x14\x50\x18", 6));
}

TEST(Scrollback, LinesKeepTheirCellsPacked)
{
    TScrollback back;
    back.SetCapacity(3);
    TTerminalChar cells[6] = {
        {{tca_Bold}, 'A', 0x0000FF, clDefault},
        {{tca_Bold}, 'B', 0x0000FF, clDefault},
        {{tca_Inverted, tca_Underlined}, 0x20AC, clDefault, 0x00FF00}, // the euro sign: 2 bytes a char
        {{}, 0x1F600, clDefault, clDefault},                           // past 16 bits: 4 bytes a char
        kNullTerminalChar,
        kNullTerminalChar,
    };
    back.Push(cells, 6);
    EXPECT_EQ(back.Length(0), 4) << "trailing null cells are not kept";
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(back.Cell(0, c), cells[c]) << c;
    EXPECT_EQ(back.Text(0), QString::fromUcs4(U"AB\u20AC\U0001F600"));

    for (int i = 0; i < 4; ++i) { // capacity 3: the oldest go
        TTerminalChar one{{}, char32_t('0' + i), clDefault, clDefault};
        back.Push(&one, 1);
    }
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(back.Text(0), "1");
    back.SetCapacity(1);
    EXPECT_EQ(back.Text(0), "3");
    back.SetCapacity(0);
    back.Push(cells, 4);
    EXPECT_EQ(back.Count(), 0);
}

// Lines that are nearly plain text: one cell (or, with column -1, every cell) apart in a single
// field, anywhere in the line.
TEST(Scrollback, ALineOneFieldApartFromPlainKeepsThatField)
{
    struct Case {
        const char* what;
        int column;
        TTerminalChar cell;
    };
    const TTerminalChar plain{{}, 'p', clDefault, clDefault};
    const Case cases[] = {
        {"bold first cell", 0, {{tca_Bold}, 'p', clDefault, clDefault}},
        {"underlined last cell", 39, {{tca_Underlined}, 'p', clDefault, clDefault}},
        {"wide first character", 0, {{}, 0x0100, clDefault, clDefault}},
        {"wide last character", 39, {{}, 0x10000, clDefault, clDefault}},
        {"font colour", 17, {{}, 'p', 0x00FF00, clDefault}},
        {"cell colour of the last cell", 39, {{}, 'p', clDefault, 0x000080}},
        {"colour with the top bit", 5, {{}, 'p', 0x80000000u, clDefault}},
        {"a whole line of Cyrillic", -1, {{}, 0x0416, clDefault, clDefault}},
    };
    for (const Case& c : cases) {
        TTerminalChar cells[40];
        std::fill(std::begin(cells), std::end(cells), plain);
        if (c.column >= 0)
            cells[c.column] = c.cell;
        else
            for (int col = 0; col < 40; ++col)
                cells[col] = {c.cell.Attributes, c.cell.Character + col % 8, c.cell.FontColor, c.cell.BgColor};
        TScrollback back;
        back.SetCapacity(1);
        back.Push(cells, 40);
        ASSERT_EQ(back.Length(0), 40) << c.what;
        for (int col = 0; col < 40; ++col)
            ASSERT_EQ(back.Cell(0, col), cells[col]) << c.what << ", column " << col;
    }
}

// The store is a ring whose slots are reused once it is full: lines of every length and look
// keep their order and cells through wrapping, growing and shrinking, and a slot that held a long
// line does not keep its memory for a short one.
TEST(Scrollback, AFullRingKeepsOrderAndCellsThroughWrapsAndCapacityChanges)
{
    auto lineOf = [](int i) { // lengths 1..200, every third line in two colours and wide characters
        std::vector<TTerminalChar> cells(std::size_t(1 + (i * 37) % 200));
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] = {{}, char32_t(i % 3 == 0 && c % 2 ? 0x0400 + c : 'a' + (i + c) % 26),
                        i % 3 == 0 && c > 5 ? TColor(0x0000FF) : clDefault, clDefault};
        return cells;
    };
    TScrollback back;
    std::deque<int> expected;
    auto check = [&](const char* when) {
        ASSERT_EQ(back.Count(), int(expected.size())) << when;
        for (int l = 0; l < back.Count(); ++l) {
            const auto cells = lineOf(expected[std::size_t(l)]);
            ASSERT_EQ(back.Length(l), int(cells.size())) << when << " line " << l;
            for (std::size_t c = 0; c < cells.size(); ++c)
                ASSERT_EQ(back.Cell(l, int(c)), cells[c]) << when << " line " << l << " column " << c;
        }
    };
    auto push = [&](int from, int to, int capacity) {
        for (int i = from; i < to; ++i) {
            const auto cells = lineOf(i);
            back.Push(cells.data(), int(cells.size()));
            expected.push_back(i);
            if (int(expected.size()) > capacity)
                expected.pop_front();
        }
    };
    back.SetCapacity(5);
    push(0, 13, 5);
    check("wrapped twice");
    back.SetCapacity(8); // grows while the oldest line is partway round the ring
    push(13, 16, 8);
    check("grown");
    push(16, 30, 8);
    check("grown and wrapped");
    back.SetCapacity(4);
    while (expected.size() > 4)
        expected.pop_front();
    check("shrunk");
    push(30, 41, 4);
    check("shrunk and wrapped");

    // Long lines, then short ones into the same slots: the memory follows the short ones.
    TTerminalChar wide[250], narrow[2];
    std::fill(std::begin(wide), std::end(wide), TTerminalChar{{}, 0x1F600, clDefault, clDefault});
    std::fill(std::begin(narrow), std::end(narrow), TTerminalChar{{}, 'x', clDefault, clDefault});
    for (int i = 0; i < 4; ++i)
        back.Push(wide, 250);
    const std::size_t longLines = back.MemoryUsed();
    for (int i = 0; i < 4; ++i)
        back.Push(narrow, 2);
    EXPECT_LT(back.MemoryUsed(), longLines / 10);
    EXPECT_EQ(back.Text(3), "xx");
}

TEST(Scrollback, TenThousandEightyCharacterLinesTakeUnderFourMegabytes)
{
    TScrollback back;
    back.SetCapacity(10000);
    TTerminalChar cells[80];
    for (int c = 0; c < 80; ++c)
        cells[c] = {{}, char32_t('a' + c % 26), clDefault, clDefault};
    for (int i = 0; i < 10000; ++i)
        back.Push(cells, 80);
    EXPECT_LT(back.MemoryUsed(), 4u * 1024 * 1024);
    EXPECT_LT(back.MemoryUsed(), 1500u * 1024) << "about 100 bytes a line";
}

TEST(Scrollback, OnlyWholeScreenScrollsFeedIt)
{
    Console c(100);
    c.feed("top\r\n");
    c.feed(QByteArray("\x19\x05\x0A\x02", 4)); // rows 5..10 up by 2: a region, not the screen
    EXPECT_EQ(c.term.Scrollback().Count(), 0);
    c.feed(QByteArray("\x19\x00\x17\x02", 4)); // all rows up by 2
    ASSERT_EQ(c.term.Scrollback().Count(), 2);
    EXPECT_EQ(c.term.Scrollback().Text(0), "top");
    EXPECT_EQ(c.term.Scrollback().Text(1), "");
}

TEST(Scrollback, SelectionAcrossTheBoundaryCopiesTheRightText)
{
    Console c(100);
    for (int i = 0; i < 30; ++i) // 30 lines on 24 rows: lines 0..6 go to the scrollback
        c.feed("row " + QByteArray::number(i) + (i % 2 ? "   \r\n" : "\r\n"));
    const TSimpleTerminal& t = c.term;
    ASSERT_EQ(t.Scrollback().Count(), 7);
    // from column 2 of the newest scrollback line ("row 6") to column 3 of the screen's second row ("row 8")
    TTerminalSelection sel;
    sel.Start({TTerminalSelection::LineOfRow(t, 1), 3});
    sel.Extend({TTerminalSelection::LineOfRow(t, -1), 2}); // dragged backwards
    EXPECT_EQ(sel.Text(t), QStringLiteral("w 6\nrow 7\nrow"));

    // the selection keeps its text while more lines scroll off
    c.feed("row 30\r\nrow 31\r\n");
    EXPECT_EQ(sel.Text(t), QStringLiteral("w 6\nrow 7\nrow"));

    // a word, and a whole line of the scrollback
    sel.SelectWord(t, {TTerminalSelection::LineOfRow(t, -5), 1});
    EXPECT_EQ(sel.Text(t), QStringLiteral("row"));
    sel.SelectLine(t, {TTerminalSelection::LineOfRow(t, -5), 7});
    EXPECT_EQ(sel.Text(t), QStringLiteral("row 4"));

    // once its first line has left the scrollback, nothing is copied
    c.term.Scrollback().SetCapacity(2);
    EXPECT_EQ(sel.Text(t), QString());
}
