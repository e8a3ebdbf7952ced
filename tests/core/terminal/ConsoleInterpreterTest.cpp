// The console byte interpreter driven through tables of received bytes. Every case is replayed
// three ways - all bytes at once, one byte per call, and split in two at every offset - and must
// give the same screen, cursor, colours, replies and flags each time.
#include "terminal/ConsoleInterpreter.h"
#include "ScreenText.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kestra;
using kestra::test::screenRows;

namespace {

// Bytes from a mix of byte values and strings: B(2, 5, 10), B("ab", 8).
void append(QByteArray& out, int b)
{
    // Goes through uint8_t so that the values 128..255 become the matching char byte.
    out.append(char(uint8_t(b)));
}
void append(QByteArray& out, const char* s)
{
    // Appends the string without its terminating zero, so a 0 byte must be passed as an int. For
    // example, B("ab", 8) is three bytes.
    out.append(s);
}
// A fold expression appends each part from left to right, picking the int or the string overload
// for each part.
template <class... A> QByteArray B(A... parts)
{
    QByteArray out;
    (append(out, parts), ...);
    return out;
}

// One bit for each console code 0..26; bit(code) picks the bit that allows a code.
constexpr uint32_t kAllCodes = 0x07FFFFFF;
constexpr uint32_t bit(int code)
{
    return 1u << code;
}

// Binds a fresh interpreter to a terminal and to paste flags, and records each reply byte and each
// beep's (frequency, milliseconds) pair. rx is declared last, so the members that its references
// and lambdas use are already built when it is constructed.
struct Harness {
    TSimpleTerminal term;
    TPasteFlags paste;
    QByteArray replies;
    std::vector<std::pair<int, int>> beeps;
    TConsoleInterpreter rx{term, paste, [this](uint8_t b) { replies.append(char(b)); },
                           [this](int f, int ms) { beeps.emplace_back(f, ms); }};

    // The main window's defaults: 80 columns, 100 rows.
    Harness()
    {
        // These are the 80 columns and 100 rows that the screen size query 20 reports as 20, 80,
        // 100. The position query 19 likewise answers 19, then the column, then the row.
        term.SetColumns(80);
        term.SetRows(100);
    }
    void grid(int columns, int rows)
    {
        term.SetColumns(columns);
        term.SetRows(rows);
    }
    // Puts one text per row, starting at column 0, with the current colours.
    void fill(std::initializer_list<const char*> rows)
    {
        int r = 0;
        for (const char* text : rows) {
            for (int c = 0; text[c]; ++c)
                term.PutCharAtXY(c, r, {{}, uint8_t(text[c]), clNone, clNone});
            ++r;
        }
    }
    TTerminalChar cell(int column, int row) const { return term.CharAtXY(column, row); }
};

// Everything a case can observe, for comparing runs with each other.
struct Snapshot {
    // Captures the whole grid, the cursor, the scroll region, the colours, the flags, the replies
    // and the beeps, so two runs compare with one defaulted ==.
    std::vector<TTerminalChar> cells;
    int col = 0, row = 0, regionFirst = 0, regionLast = 0;
    TColor curFg = 0, curBg = 0, fontColor = 0, color = 0;
    bool displayCursor = false, inPaste = false, abortPaste = false;
    QByteArray replies;
    std::vector<std::pair<int, int>> beeps;
    int paramsRequired = 0;
    TCmd_Function pending = cmd_NONE;
    uint8_t okLast = 0;
    int okHead = 0;
    std::array<uint8_t, 4> okRing{};

    bool operator==(const Snapshot&) const = default;

    explicit Snapshot(const Harness& h)
    {
        const TSimpleTerminal& t = h.term;
        for (int r = 0; r < t.Rows(); ++r)
            for (int c = 0; c < t.Columns(); ++c)
                cells.push_back(t.CharAtXY(c, r));
        col = t.CurrentColumn();
        row = t.CurrentRow();
        regionFirst = t.ScrollRegionFirstRow();
        regionLast = t.ScrollRegionLastRow();
        curFg = t.CurrentFontColor();
        curBg = t.CurrentBgColor();
        fontColor = t.FontColor();
        color = t.Color();
        displayCursor = t.DisplayCursor();
        inPaste = h.paste.InPaste;
        abortPaste = h.paste.AbortPaste;
        replies = h.replies;
        beeps = h.beeps;
        // The interpreter's own state is read too, so a chunking that leaves a command half-read
        // does not compare equal.
        paramsRequired = h.rx.ParamsRequired;
        pending = h.rx.RxCmdNeedsParam;
        okLast = h.rx.ComOkBuffer.fLastChar;
        okHead = h.rx.ComOkBuffer.Head;
        okRing = h.rx.ComOkBuffer.CharList;
    }
};

using SetupFn = std::function<void(Harness&)>;

// Runs bytes through a fresh harness in every chunking; checks that all agree and hands the
// harness of the one-call run to check().
void replayAllChunkings(const SetupFn& setup, const QByteArray& bytes,
                        const std::function<void(Harness&)>& check)
{
    // Each run gets a new harness, applies setup first and then feeds the bytes, so no two runs
    // share state.
    auto run = [&](const std::function<void(TConsoleInterpreter&)>& feed) {
        auto h = std::make_unique<Harness>();
        if (setup)
            setup(*h);
        feed(h->rx);
        return h;
    };
    // The all-at-once run is checked against the case, and its snapshot becomes the reference for
    // every other run.
    auto whole = run([&](TConsoleInterpreter& rx) { rx.TerminalRxBytes(bytes); });
    check(*whole);
    const Snapshot expected(*whole);

    // Feeds the bytes one at a time through TerminalRxByte rather than TerminalRxBytes.
    auto oneByOne = run([&](TConsoleInterpreter& rx) {
        for (char b : bytes)
            rx.TerminalRxByte(uint8_t(b));
    });
    EXPECT_TRUE(Snapshot(*oneByOne) == expected) << "fed one byte at a time";
    // Splits at each k from 1 to size-1. For example, B(2, 5, 10) gives runs split after byte 1
    // and after byte 2, so a command's parameters arrive in a later call. Empty input gives no
    // split runs.
    for (qsizetype k = 1; k < bytes.size(); ++k) {
        auto split = run([&](TConsoleInterpreter& rx) {
            rx.TerminalRxBytes(bytes.first(k));
            rx.TerminalRxBytes(bytes.sliced(k));
        });
        EXPECT_TRUE(Snapshot(*split) == expected) << "split after byte " << k;
    }
}

struct RxCase {
    const char* name;
    QByteArray bytes;
    std::vector<std::string> rows = {}; // expected visible rows, blank bottom rows left out
    int col = 0, row = 0;               // expected cursor
    QByteArray replies = {};
    SetupFn setup = {};
    std::function<void(const Harness&)> check = {};
};

const char* kRows6[] = {"r0", "r1", "r2", "r3", "r4", "r5"};
// Builds a 10 by 6 grid holding r0..r5 in rows 0..5, using the given code mask.
void smallFilled(Harness& h, uint32_t mask)
{
    h.grid(10, 6);
    h.fill({kRows6[0], kRows6[1], kRows6[2], kRows6[3], kRows6[4], kRows6[5]});
    h.rx.Options.AllowedCtrlCodes = mask;
}
const uint32_t kDefaultMask = TTerminalRxOptions{}.AllowedCtrlCodes;
// The scroll codes are added to the default mask. A case below shows that codes 25 and 26 are off
// without them.
const uint32_t kScrollMask = kDefaultMask | bit(25) | bit(26);
const std::vector<std::string> kAllRows6 = {"r0", "r1", "r2", "r3", "r4", "r5"};

const std::vector<RxCase>& rxCases()
{
    // The table is built once and kept in a static. Each case starts from an 80 by 100 grid unless
    // setup changes it, and code 2 takes the row first, then the column. The case "parameters take
    // any byte value" traces as follows: after "ab", the bytes 2, 0, 1 put the cursor at row 0,
    // column 1; 23, 255 sets the text colour from index 255; and "c" overwrites 'b'.
    static const std::vector<RxCase> cases =
        {
            // Cursor positioning: raw bytes, row first.
            {.name = "position cursor", .bytes = B(2, 5, 10), .col = 10, .row = 5},
            {.name = "code 2 masked off: 2 dropped, 5 is cursor up, 10 a line feed",
             .bytes = B(2, 5, 10),
             .col = 3,
             .row = 3,
             .setup =
                 [](Harness& h) {
                     // With code 2 dropped, 5 moves the cursor up from row 3 to row 2, and 10
                     // moves it down to row 3 again, so it ends where it began.
                     h.rx.Options.AllowedCtrlCodes &= ~bit(2);
                     h.term.GotoXY(3, 3);
                 }},
            {.name = "position outside the grid is ignored",
             .bytes = B(2, 0, 200),
             .col = 4,
             .row = 2,
             .setup = [](Harness& h) { h.term.GotoXY(4, 2); }},
            {.name = "position column and row alone", .bytes = B(14, 13, 15, 3), .col = 13, .row = 3},
            {.name = "position column outside the grid is ignored", .bytes = B(14, 80, 15, 100)},
            {.name = "parameters take any byte value",
             .bytes = B("ab", 2, 0, 1, 23, 255, "c"),
             .rows = {"ac"},
             .col = 2,
             .check = [](const Harness& h) { EXPECT_EQ(h.cell(1, 0).FontColor, 0xFFFFFFu); }},
            {.name = "cursor moves stop at the top left", .bytes = B(3, 5, 4, 6), .col = 1, .row = 1},
            {.name = "cursor moves stop at the bottom right",
             .bytes = B(4, 6),
             .col = 9,
             .row = 4,
             .setup =
                 [](Harness& h) {
                     // The cursor starts at the last cell of a 10 by 5 grid, so cursor right (4)
                     // and cursor down (6) both leave it there.
                     h.grid(10, 5);
                     h.term.GotoXY(9, 4);
                 }},
            // Queries.
            {.name = "get x,y answers column then row",
             .bytes = B(2, 7, 3, 19),
             .col = 3,
             .row = 7,
             .replies = B(19, 3, 7)},
            {.name = "get max x,y answers the counts", .bytes = B(20), .replies = B(20, 80, 100)},
            {.name = "get max x,y on the largest grid",
             .bytes = B(20),
             .replies = B(20, 255, 255),
             .setup = [](Harness& h) { h.grid(255, 255); }},
            // Colours.
            {.name = "font colour 12 is red",
             .bytes = B(23, 12, "A"),
             .rows = {"A"},
             .col = 1,
             .check =
                 [](const Harness& h) {
                     // Index 12 gives 0x0000FF; the table keeps red in the low byte. Code 23 sets
                     // only the text colour, so the cell background stays clDefault. Index 28
                     // gives the same colour, as a later case shows.
                     EXPECT_EQ(h.cell(0, 0).FontColor, 0x0000FFu);
                     EXPECT_EQ(h.cell(0, 0).BgColor, clDefault);
                 }},
            {.name = "font colour 16 is the terminal's present font colour",
             .bytes = B(23, 16, "B"),
             .rows = {"B"},
             .col = 1,
             .setup = [](Harness& h) { h.term.SetFontColor(0x123456); },
             .check = [](const Harness& h) { EXPECT_EQ(h.cell(0, 0).FontColor, 0x123456u); }},
            {.name = "font colour 28 wraps to index 12",
             .bytes = B(23, 28, "A"),
             .rows = {"A"},
             .col = 1,
             .check = [](const Harness& h) { EXPECT_EQ(h.cell(0, 0).FontColor, 0x0000FFu); }},
            {.name = "cell colours 9 and 16",
             .bytes = B(24, 9, "C", 24, 16, "D"),
             .rows = {"CD"},
             .col = 2,
             .check =
                 [](const Harness& h) {
                     // Code 24 with 9 sets the cell background to the table's 0xFF0000. With 16,
                     // the cell takes the terminal's own Color() instead. Its text colour stays
                     // clDefault because no code set it.
                     EXPECT_EQ(h.cell(0, 0).BgColor, 0xFF0000u);
                     EXPECT_EQ(h.cell(1, 0).BgColor, h.term.Color());
                     EXPECT_EQ(h.cell(1, 0).FontColor, clDefault);
                 }},
            {.name = "a colour parameter of 13 is not a carriage return",
             .bytes = B("xy", 23, 13, "z"),
             .rows = {"xyz"},
             .col = 3,
             .check = [](const Harness& h) { EXPECT_EQ(h.cell(2, 0).FontColor, 0xFF00FFu); }},
            {.name = "default font colour by index and 16",
             .bytes = B(21, 12),
             .check = [](const Harness& h) { EXPECT_EQ(h.term.FontColor(), 0x0000FFu); }},
            {.name = "default font colour 16 is the TextColor option",
             .bytes = B(21, 3, 21, 16),
             .setup = [](Harness& h) { h.rx.Options.TextColor = 0x00FF00; },
             .check = [](const Harness& h) { EXPECT_EQ(h.term.FontColor(), 0x00FF00u); }},
            {.name = "default cell colour also becomes the current background",
             .bytes = B(22, 14, "x"),
             .rows = {"x"},
             .col = 1,
             .check =
                 [](const Harness& h) {
                     // Code 22 sets the terminal's Color(). The redraw rule is on by default here,
                     // so that colour also becomes the current background and 'x' is written with
                     // it.
                     EXPECT_EQ(h.term.Color(), 0x00FFFFu);
                     EXPECT_EQ(h.term.CurrentBgColor(), 0x00FFFFu);
                     EXPECT_EQ(h.cell(0, 0).BgColor, 0x00FFFFu);
                 }},
            {.name = "default cell colour 16 is the BGColor option",
             .bytes = B(22, 16),
             .setup = [](Harness& h) { h.rx.Options.BGColor = 0x111111; },
             .check = [](const Harness& h) { EXPECT_EQ(h.term.Color(), 0x111111u); }},
            {.name = "default cell colour without redraw leaves the current background",
             .bytes = B(22, 14, "x"),
             .rows = {"x"},
             .col = 1,
             .setup = [](Harness& h) { h.term.SetRedrawAfterBgColorChange(false); },
             .check =
                 [](const Harness& h) {
                     // With the redraw rule off, only Color() changes. The pen background stays
                     // clNone, and 'x' is written with clDefault.
                     EXPECT_EQ(h.term.Color(), 0x00FFFFu);
                     EXPECT_EQ(h.term.CurrentBgColor(), clNone);
                     EXPECT_EQ(h.cell(0, 0).BgColor, clDefault);
                 }},
            // Scrolling.
            {.name = "scroll up rows 2..4 by one",
             .bytes = B(25, 2, 4, 1),
             .rows = {"r0", "r1", "r3", "r4", "", "r5"},
             .setup = [](Harness& h) { smallFilled(h, kScrollMask); },
             .check =
                 [](const Harness& h) {
                     // Rows 2..4 move up by one: r2 is lost, r3 and r4 rise, and row 4 is blanked,
                     // while rows 0, 1 and 5 stay as they were. The scroll region is left covering
                     // all six rows afterwards.
                     EXPECT_EQ(h.term.ScrollRegionFirstRow(), 0);
                     EXPECT_EQ(h.term.ScrollRegionLastRow(), 5);
                 }},
            {.name = "scroll up with last above first scrolls the whole screen",
             .bytes = B(25, 4, 2, 1),
             .rows = {"r1", "r2", "r3", "r4", "r5"},
             .setup = [](Harness& h) { smallFilled(h, kScrollMask); }},
            {.name = "scroll down rows 1..3 by two",
             .bytes = B(26, 1, 3, 2),
             .rows = {"r0", "", "", "r1", "r4", "r5"},
             .setup = [](Harness& h) { smallFilled(h, kScrollMask); }},
            {.name = "scroll rows are clamped to the grid",
             .bytes = B(25, 3, 200, 1),
             .rows = {"r0", "r1", "r2", "r4", "r5"},
             .setup = [](Harness& h) { smallFilled(h, kScrollMask); }},
            {.name = "scroll count 0 scrolls nothing",
             .bytes = B(25, 0, 5, 0),
             .rows = kAllRows6,
             .setup = [](Harness& h) { smallFilled(h, kScrollMask); }},
            {.name = "scroll count above the band blanks it",
             .bytes = B(26, 0, 5, 9),
             .col = 2,
             .row = 3,
             .setup =
                 [](Harness& h) {
                     // A count of 9 over rows 0..5 blanks the whole band, so no rows remain and
                     // the cursor stays at column 2, row 3. In the scroll-down case before it, 26,
                     // 1, 3, 2 moves r1 two rows down to row 3 and blanks rows 1 and 2.
                     smallFilled(h, kScrollMask);
                     h.term.GotoXY(2, 3);
                 }},
            {.name = "scroll codes off by default: their parameters are ordinary bytes",
             .bytes = B(25, 2, 4, 1),
             .rows = kAllRows6,
             .col = 1,
             .row = 4,
             .setup = [](Harness& h) { smallFilled(h, kDefaultMask); }},
            // Clearing.
            {.name = "byte 0 does nothing with the default mask",
             .bytes = B(0),
             .rows = kAllRows6,
             .col = 3,
             .row = 2,
             .setup =
                 [](Harness& h) {
                     // The default mask leaves bit 0 clear, so byte 0 changes neither the grid nor
                     // the cursor.
                     smallFilled(h, kDefaultMask);
                     h.term.GotoXY(3, 2);
                 }},
            {.name = "byte 16 clears the screen and homes",
             .bytes = B(16),
             .setup =
                 [](Harness& h) {
                     // Code 16 clears the whole grid and moves the cursor to column 0, row 0,
                     // which is what the empty rows and zero cursor of this case expect.
                     smallFilled(h, kDefaultMask);
                     h.term.GotoXY(3, 2);
                 }},
            {.name = "byte 0 clears when allowed",
             .bytes = B(0),
             .setup =
                 [](Harness& h) {
                     // With every code allowed, byte 0 clears the screen and homes the cursor,
                     // just as 16 does.
                     smallFilled(h, kAllCodes);
                     h.term.GotoXY(3, 2);
                 }},
            {.name = "clear to end of line",
             .bytes = B(2, 1, 1, 11),
             .rows = {"r0", "r", "r2", "r3", "r4", "r5"},
             .col = 1,
             .row = 1,
             .setup = [](Harness& h) { smallFilled(h, kDefaultMask); }},
            {.name = "clear lines below",
             .bytes = B(2, 2, 1, 12),
             .rows = {"r0", "r1", "r"},
             .col = 1,
             .row = 2,
             .setup = [](Harness& h) { smallFilled(h, kDefaultMask); }},
            // Carriage return, line feed, tab, backspace.
            {.name = "carriage return", .bytes = B("abc", 13), .rows = {"abc"}},
            {.name = "carriage return as new line",
             .bytes = B("abc", 13, "d"),
             .rows = {"abc", "d"},
             .col = 1,
             .row = 1,
             .setup = [](Harness& h) { h.rx.Options.CrIsNewLine = true; }},
            {.name = "carriage return as new line scrolls at the bottom",
             .bytes = B(13),
             .rows = {"r1", "r2", "r3", "r4", "r5"},
             .row = 5,
             .setup =
                 [](Harness& h) {
                     // With CrIsNewLine set, a CR on the bottom row scrolls everything up one row,
                     // losing r0, and puts the cursor at column 0 of row 5.
                     smallFilled(h, kDefaultMask);
                     h.rx.Options.CrIsNewLine = true;
                     h.term.GotoXY(2, 5);
                 }},
            {.name = "line feed keeps the column",
             .bytes = B("ab", 10, "c"),
             .rows = {"ab", "  c"},
             .col = 3,
             .row = 1},
            {.name = "tab goes to the next stop", .bytes = B("a", 9, "b"), .rows = {"a       b"}, .col = 9},
            {.name = "tab at column 75 stays",
             .bytes = B(9, "x"),
             .rows = {std::string(75, ' ') + "x"},
             .col = 76,
             .setup = [](Harness& h) { h.term.GotoXY(75, 0); }},
            {.name = "backspace erases",
             .bytes = B("abc", 8),
             .rows = {"ab"},
             .col = 2,
             .check =
                 [](const Harness& h) {
                     // The backspace moves back to column 2 and writes a space there, a real
                     // character rather than an empty tca_Null cell. In the tab cases above, a tab
                     // goes from column 1 to the stop at 8, while a tab at column 75 leaves the
                     // cursor where it is.
                     EXPECT_EQ(h.cell(2, 0).Character, 32u);
                     EXPECT_FALSE(h.cell(2, 0).Attributes.contains(tca_Null));
                 }},
            {.name = "backspace without erasing only moves",
             .bytes = B("abc", 8, "X"),
             .rows = {"abX"},
             .col = 3,
             .setup = [](Harness& h) { h.rx.Options.BackspaceErases = false; }},
            {.name = "erasing backspace at column 0 overwrites column 0",
             .bytes = B("q", 13, 8),
             .check =
                 [](const Harness& h) {
                     // CR returns the cursor to column 0. There the backspace cannot move further
                     // left, but it still writes a space over 'q', in the default colours of the
                     // untouched pen.
                     EXPECT_EQ(h.cell(0, 0), (TTerminalChar{{}, 32, clDefault, clDefault}));
                 }},
            {.name = "erasing backspace writes with the current colours",
             .bytes = B(24, 12, "ab", 8),
             .rows = {"a"},
             .col = 1,
             .check = [](const Harness& h) { EXPECT_EQ(h.cell(1, 0).BgColor, 0x0000FFu); }},
            // Other bytes.
            {.name = "byte 127 is shown", .bytes = B("a", 127), .rows = {"a\x7f"}, .col = 2},
            {.name = "bytes 27..31 are dropped",
             .bytes = B("a", 27, 28, 29, 30, 31, "b"),
             .rows = {"ab"},
             .col = 2},
            {.name = "bytes 128..255 are code points with Utf8 off",
             .bytes = B(0xE9, 0xFF),
             .rows = {"\xC3\xA9\xC3\xBF"},
             .col = 2},
            {.name = "UTF-8 with Utf8 on",
             .bytes = B(0xE2, 0x82, 0xAC, "x"),
             .rows = {"\xE2\x82\xAC"
                      "x"},
             .col = 2,
             .setup = [](Harness& h) { h.term.SetUtf8(true); }},
            {.name = "hide and show the cursor",
             .bytes = B(18),
             .check = [](const Harness& h) { EXPECT_FALSE(h.term.DisplayCursor()); }},
            {.name = "show the cursor again",
             .bytes = B(18, 17),
             .check = [](const Harness& h) { EXPECT_TRUE(h.term.DisplayCursor()); }},
            {.name = "beep",
             .bytes = B(7, 7),
             .check =
                 [](const Harness& h) {
                     // Each byte 7 calls the beep callback with frequency 500 and 500 ms.
                     EXPECT_EQ(h.beeps, (std::vector<std::pair<int, int>>{{500, 500}, {500, 500}}));
                 }},
        };
    return cases;
}

TEST(ConsoleInterpreter, TableOfByteSequencesInEveryChunking)
{
    // Every case is replayed in every chunking. Besides the expected screen, cursor and replies,
    // each run must end with no command waiting for parameters and with the terminal's invariants
    // holding.
    for (const RxCase& c : rxCases()) {
        SCOPED_TRACE(c.name);
        replayAllChunkings(c.setup, c.bytes, [&](Harness& h) {
            EXPECT_EQ(screenRows(h.term), c.rows);
            EXPECT_EQ(h.term.CurrentColumn(), c.col);
            EXPECT_EQ(h.term.CurrentRow(), c.row);
            EXPECT_EQ(h.replies.toHex(' '), c.replies.toHex(' '));
            EXPECT_EQ(h.rx.ParamsRequired, 0);
            EXPECT_EQ(h.rx.RxCmdNeedsParam, cmd_NONE);
            EXPECT_TRUE(h.term.InvariantsHold());
            if (c.check)
                c.check(h);
        });
    }
}

// During a paste, each received line is judged at its carriage return by the last bytes kept in
// the 4-byte ok ring.
struct PasteCase {
    const char* name;
    QByteArray bytes;
    bool abort;
    bool ringReset; // the "ok" ring was reset by the last carriage return
    SetupFn setup = {};
};

TEST(ConsoleInterpreter, PasteCheckAtCarriageReturn)
{
    // Most cases only need a paste to be running.
    const SetupFn pasting = [](Harness& h) { h.paste.InPaste = true; };
    const std::vector<PasteCase> cases = {
        {.name = "a line ending in two spaces and OK",
         .bytes = B("1 2 +  OK", 13),
         .abort = false,
         .ringReset = true,
         .setup = pasting},
        {.name = "a line ending in a space and a question mark",
         .bytes = B("FOO ?", 13),
         .abort = true,
         .ringReset = true,
         .setup = pasting},
        {.name = "lower-case ok is not OK, and not an error",
         .bytes = B("x  ok", 13),
         .abort = false,
         .ringReset = true,
         .setup = pasting},
        {.name = "one space before OK is not OK, and not an error",
         .bytes = B("x OK", 13),
         .abort = false,
         .ringReset = true,
         .setup = pasting},
        {.name = "a question mark that is not last",
         .bytes = B("? x", 13),
         .abort = false,
         .ringReset = true,
         .setup = pasting},
        {.name = "any other line",
         .bytes = B("hello", 13),
         .abort = false,
         .ringReset = true,
         .setup = pasting},
        {.name = "each line is judged alone",
         .bytes = B("  OK", 13, "?", 13),
         .abort = true,
         .ringReset = true,
         .setup = pasting},
        {.name = "the check runs with code 13 masked off",
         .bytes = B("FOO ?", 13),
         .abort = true,
         .ringReset = true,
         .setup =
             [](Harness& h) {
                 // Clearing bit 13 does not stop the check, because the carriage return still ends
                 // the line for the paste ring.
                 h.paste.InPaste = true;
                 h.rx.Options.AllowedCtrlCodes &= ~bit(13);
             }},
        {.name = "the option off",
         .bytes = B("FOO ?", 13),
         .abort = false,
         .ringReset = false,
         .setup =
             [](Harness& h) {
                 // With AbortPasteOnForthError off, nothing is judged and the ring is not reset.
                 // The same holds when no paste is running.
                 h.paste.InPaste = true;
                 h.rx.Options.AbortPasteOnForthError = false;
             }},
        {.name = "no paste running", .bytes = B("FOO ?", 13), .abort = false, .ringReset = false},
        {.name = "a paste already aborted",
         .bytes = B("x", 13),
         .abort = true,
         .ringReset = false,
         .setup =
             [](Harness& h) {
                 // Once the paste is aborted, the flag stays set, and the ring is not reset at the
                 // carriage return.
                 h.paste.InPaste = true;
                 h.paste.AbortPaste = true;
             }},
        {.name = "a parameter byte 13 is not a carriage return",
         .bytes = B("FOO ?", 14, 13),
         .abort = false,
         .ringReset = false,
         .setup = pasting},
        {.name = "byte 127 does not reach the ring",
         .bytes = B("FOO ?", 127, 13),
         .abort = true,
         .ringReset = true,
         .setup = pasting},
        {.name = "parameter bytes do not reach the ring",
         .bytes = B("FOO ?", 23, 65, 13),
         .abort = true,
         .ringReset = true,
         .setup = pasting},
        {.name = "UTF-8 bytes reach the ring",
         .bytes = B("FOO ?", 0xC2, 0xA0, 13),
         .abort = false,
         .ringReset = true,
         .setup =
             [](Harness& h) {
                 // With Utf8 on, the two UTF-8 bytes enter the ring after " ?", pushing the
                 // question mark out of last place, so the paste is not aborted. Byte 127 and a
                 // colour parameter never enter the ring, so in those cases " ?" stays last and
                 // the paste aborts. A 13 taken as code 14's column is not a carriage return.
                 h.paste.InPaste = true;
                 h.term.SetUtf8(true);
             }},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each paste case also runs in every chunking, and checks only the abort flag and whether
        // the last CR reset the ring.
        replayAllChunkings(c.setup, c.bytes, [&](Harness& h) {
            EXPECT_EQ(h.paste.AbortPaste, c.abort);
            const TComOkBuffer& ok = h.rx.ComOkBuffer;
            // A reset ring has head 0, last char 0 and all four bytes zero.
            const bool reset = ok.Head == 0 && ok.fLastChar == 0 && ok.CharList == std::array<uint8_t, 4>{};
            EXPECT_EQ(reset, c.ringReset);
        });
    }
}

TEST(ConsoleInterpreter, OkRingOutsideAPasteKeepsCollecting)
{
    Harness h;
    // Outside a paste, CR and LF do not reset the ring; it keeps the latest bytes. So after "ab"
    // it is not OK, and "  OK" in a later call makes it OK.
    h.rx.TerminalRxBytes(B("1  OK", 13, 10, "ab"));
    EXPECT_EQ(h.rx.ComOkBuffer.fLastChar, 'b');
    EXPECT_FALSE(h.rx.ComOkBuffer.IsOk());
    h.rx.TerminalRxBytes(B("  OK"));
    EXPECT_TRUE(h.rx.ComOkBuffer.IsOk());
}

// Each command code with its own bit clear is dropped, and awaits no parameters: the byte after
// it is an ordinary byte.
TEST(ConsoleInterpreter, MaskedCodesAreDroppedWithoutParameters)
{
    // For each code 0..26, only that code's bit is cleared. 'Z' must then overwrite 'b' at column
    // 1 of row 1 and leave the cursor at column 2, with no reply, no beep, no pending parameter,
    // no hidden cursor and no pen colour.
    for (int code = 0; code <= 26; ++code) {
        SCOPED_TRACE(code);
        Harness h;
        h.rx.Options.AllowedCtrlCodes = kAllCodes & ~bit(code);
        h.fill({"", "ab"});
        h.term.GotoXY(1, 1);
        h.rx.TerminalRxBytes(B(code, "Z"));
        EXPECT_EQ(screenRows(h.term), (std::vector<std::string>{"", "aZ"}));
        EXPECT_EQ(h.term.CurrentColumn(), 2);
        EXPECT_EQ(h.term.CurrentRow(), 1);
        EXPECT_TRUE(h.replies.isEmpty());
        EXPECT_TRUE(h.beeps.empty());
        EXPECT_EQ(h.rx.ParamsRequired, 0);
        EXPECT_TRUE(h.term.DisplayCursor());
        EXPECT_EQ(h.term.CurrentFontColor(), clNone);
    }
}

TEST(ConsoleInterpreter, APendingCommandSurvivesATerminalReset)
{
    Harness h;
    // Code 2 with row 5 waits for its column. Reset on the terminal leaves the interpreter's
    // pending command alone, so the 7 still completes it as column 7, row 5.
    h.rx.TerminalRxBytes(B(2, 5));
    EXPECT_EQ(h.rx.RxCmdNeedsParam, cmd_GOTOXY);
    EXPECT_EQ(h.rx.Params.toString(), QString(QChar(5)));
    h.term.Reset();
    h.rx.TerminalRxByte(7);
    EXPECT_EQ(h.term.CurrentColumn(), 7);
    EXPECT_EQ(h.term.CurrentRow(), 5);
    EXPECT_EQ(h.rx.RxCmdNeedsParam, cmd_NONE);
    EXPECT_TRUE(h.rx.Params.isEmpty());
}

// A reply the link cannot take ends the handling of that byte; the caller's delivery stops there
// and the interpreter goes on cleanly with the next one.
TEST(ConsoleInterpreter, AFailedReplyEndsTheDelivery)
{
    Harness h;
    int sent = 0;
    // The first reply byte goes out and the second one throws. The query comes after "a", so 'b'
    // is never handled.
    h.rx.SetTxByte([&](uint8_t) {
        if (++sent == 2)
            throw std::runtime_error("The terminal connection was closed.");
    });
    // The error leaves TerminalRxBytes rather than being swallowed. The next call writes 'c' at
    // column 1, with no command left waiting.
    EXPECT_THROW(h.rx.TerminalRxBytes(B("a", 19, "b")), std::runtime_error);
    EXPECT_EQ(screenRows(h.term), std::vector<std::string>{"a"});
    h.rx.TerminalRxBytes(B("c"));
    EXPECT_EQ(screenRows(h.term), std::vector<std::string>{"ac"});
}

// With local echo the window writes each reply byte to the screen as it goes; the position query
// still answers where the cursor was when the query came.
TEST(ConsoleInterpreter, PositionReplyIsTakenBeforeTheEchoMovesTheCursor)
{
    Harness h;
    // The echo writes each reply byte to the terminal, which can move the cursor. Even so, the
    // reply carries column 10 and row 5 as they stood before the first echo.
    h.rx.SetTxByte([&](uint8_t b) {
        h.replies.append(char(b));
        h.term.Write(b); // the echo
    });
    h.rx.TerminalRxBytes(B(2, 5, 10, 19));
    EXPECT_EQ(h.replies, B(19, 10, 5));
}

TEST(ConsoleInterpreter, ColourTable)
{
    // By the labels, the table keeps red in the low byte and blue in the high byte.
    // ColorFromIndex(16) gives clNone, 17 gives the same value as index 1, and 0 gives 0.
    EXPECT_EQ(ConsoleColorTable[1], 0x800000u);  // navy
    EXPECT_EQ(ConsoleColorTable[4], 0x000080u);  // maroon
    EXPECT_EQ(ConsoleColorTable[11], 0xFFFF00u); // aqua
    EXPECT_EQ(ColorFromIndex(16), clNone);
    EXPECT_EQ(ColorFromIndex(17), 0x800000u);
    EXPECT_EQ(ColorFromIndex(255), 0xFFFFFFu);
    EXPECT_EQ(ColorFromIndex(0), 0u);
}

} // namespace
