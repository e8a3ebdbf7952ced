// Random board bytes through the console interpreter into the screen model, checking after every
// byte that the model stays inside its bounds: cursor inside the grid, scroll region valid, every
// coordinate the view is told about inside the 255 x 255 buffer, and no cell storing clNone.
//
// Input: an 8-byte header (mask 4 bytes little-endian, a flag byte, rows, columns, tab spacing)
// and then the received bytes. The dropped byte 27 doubles as a side channel: 27 27 op arg calls
// a model operation (grid size, Reset, tab spacing, timer tick, Utf8, region, view pan) between
// bytes, as the main window would.
#include "../FuzzRequire.h"
#include "terminal/ConsoleInterpreter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace kestra;
using kestra::fuzz::require;

namespace {

bool inBuffer(int column, int row)
{
    return column >= 0 && column < TSimpleTerminal::kMaxColumns && row >= 0 &&
           row < TSimpleTerminal::kMaxRows;
}

// A view that checks everything it is told and reads the cells back as a real view would.
struct CheckingView : SimpleTerminalView {
    TSimpleTerminal* t = nullptr;

    void checkCell(int c, int r)
    {
        require(c >= 0 && c < t->Columns() && r >= 0 && r < t->Rows(), "cellChanged outside the grid");
        const TTerminalChar ch = t->CharAtXY(c, r);
        require(ch.FontColor != clNone && ch.BgColor != clNone, "a cell stores clNone");
    }
    void checkRows(int a, int b)
    {
        require(a >= 0 && a <= b && b < t->Rows(), "row band outside the grid");
        for (int c = 0; c < t->Columns(); ++c)
            checkCell(c, a);
    }
    void cellChanged(int c, int r) override { checkCell(c, r); }
    void rowsChanged(int a, int b) override { checkRows(a, b); }
    void rowsScrolled(int a, int b, int d) override
    {
        checkRows(a, b);
        require(d != 0 && (d > 0 ? d : -d) < b - a + 1, "scroll delta outside the band");
    }
    void cursorDrawn(int c, int r) override { require(inBuffer(c, r), "cursor bar outside the buffer"); }
    void cursorRemoved(int c, int r) override { require(inBuffer(c, r), "cursor bar outside the buffer"); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    TSimpleTerminal term;
    TPasteFlags paste;
    size_t replies = 0;
    TConsoleInterpreter rx(
        term, paste, [&](uint8_t) { ++replies; }, [](int, int) {});
    CheckingView view;
    view.t = &term;

    rx.Options.AllowedCtrlCodes =
        (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
    const uint8_t flags = data[4];
    term.SetUtf8(flags & 1);
    rx.Options.CrIsNewLine = flags & 2;
    rx.Options.BackspaceErases = flags & 4;
    term.SetLineWrap(!(flags & 8));
    term.SetScrollLock(flags & 16);
    term.SetScrollToCursor(flags & 32);
    paste.InPaste = flags & 64;
    if (flags & 128)
        term.SetView(&view);
    term.SetRows(data[5] ? data[5] : 100);
    term.SetColumns(data[6] ? data[6] : 80);
    term.SetHorzTabSpacing(data[7]);

    for (size_t i = 8; i < size; ++i) {
        if (data[i] == 27 && i + 3 < size && data[i + 1] == 27) {
            const uint8_t op = data[i + 2], arg = data[i + 3];
            i += 3;
            switch (op % 9) {
            case 0:
                term.SetRows(arg);
                break;
            case 1:
                term.SetColumns(arg);
                break;
            case 2:
                term.Reset();
                break;
            case 3:
                term.SetHorzTabSpacing(arg * 3 - 100);
                break;
            case 4:
                term.CursorTimerTick();
                break;
            case 5:
                term.SetUtf8(arg & 1);
                break;
            case 6:
                term.SetScrollRegion(arg >> 4, arg & 15);
                break;
            case 7:
                term.ScrollRegion(int8_t(arg));
                break;
            case 8:
                arg & 1 ? term.InsertCursorRows(arg >> 1) : term.DeleteCursorRows(arg >> 1);
                break;
            }
        } else {
            rx.TerminalRxByte(data[i]);
        }
        require(term.InvariantsHold(), "model invariants");
        require(rx.ParamsRequired >= 0 && rx.ParamsRequired <= TRxParams::kCapacity, "parameter count");
        require(rx.Params.length() + rx.ParamsRequired <= TRxParams::kCapacity, "parameter buffer");
        require(rx.ComOkBuffer.Head >= 0 && rx.ComOkBuffer.Head < 4, "ok ring head");
        const TTerminalChar at = term.CharAtXY(term.CurrentColumn(), term.CurrentRow());
        require(at.FontColor != clNone && at.BgColor != clNone, "a cell stores clNone");
    }
    for (int r = 0; r < term.Rows(); ++r)
        for (int c = 0; c < term.Columns(); ++c) {
            const TTerminalChar ch = term.CharAtXY(c, r);
            require(ch.FontColor != clNone && ch.BgColor != clNone, "a cell stores clNone");
        }
    require(replies % 3 == 0, "replies come in threes");
    return 0;
}
