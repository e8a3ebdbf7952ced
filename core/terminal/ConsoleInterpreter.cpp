/*
 * Turns control bytes received from the board into terminal actions and replies. controlByte
 * handles a byte that needs no parameters at once; for one that does, it records the command and
 * the count, and parameterByte gathers the bytes and calls runCommand when the last arrives.
 * pasteCheck runs on every carriage return and uses the "ok" ring to decide whether a paste in
 * progress should stop.
 */
#include "ConsoleInterpreter.h"

namespace kestra {

// Values hold blue in the high byte and red in the low byte, so blue is 0xFF0000 and red 0x0000FF.
const std::array<TColor, 16> ConsoleColorTable = {
    0x000000, // black
    0x800000, // navy
    0x008000, // green
    0x808000, // teal
    0x000080, // maroon
    0x800080, // purple
    0x008080, // olive
    0xC0C0C0, // silver
    0x808080, // grey
    0xFF0000, // blue
    0x00FF00, // lime
    0xFFFF00, // aqua
    0x0000FF, // red
    0xFF00FF, // fuchsia
    0x00FFFF, // yellow
    0xFFFFFF, // white
};

TColor ColorFromIndex(int i)
{
    // 16 means "no colour"; other values are masked to four bits, so 17 gives navy.
    if (i == 16)
        return clNone;
    return ConsoleColorTable[size_t(i) & 15];
}

QString TRxParams::toString() const
{
    QString s;
    // Each byte becomes the character with the same code, 0..255.
    for (int i = 0; i < fLength; ++i)
        s.append(QChar(char16_t(fBytes[i])));
    return s;
}

TConsoleInterpreter::TConsoleInterpreter(TSimpleTerminal& aTerminal, TPasteFlags& aPasteFlags,
                                         TxByteFunction aTxByte, BeepFunction aBeep)
    : fTerminal(aTerminal), fPasteFlags(aPasteFlags), fTxByte(std::move(aTxByte)), fBeep(std::move(aBeep))
{
}

void TConsoleInterpreter::parameterByte(uint8_t Data)
{
    Params.append(Data);
    // Returns until the last owed byte has arrived; a code taking two bytes runs on the second.
    if (--ParamsRequired > 0)
        return;
    // The state is cleared before the command runs, so nothing it does can leave a stale one.
    const TCmd_Function cmd = RxCmdNeedsParam;
    // The parameters are copied first, because runCommand takes them by reference and Params is
    // cleared before it runs.
    const TRxParams params = Params;
    Params.clear();
    RxCmdNeedsParam = cmd_NONE;
    runCommand(cmd, params);
}

void TConsoleInterpreter::controlByte(uint8_t Data)
{
    // DEL goes to the screen whatever the mask says, before the range check.
    if (Data == 127) {
        fTerminal.Write(uint8_t(127));
        return;
    }
    if (Data > 26)
        return; // 27..31 are not commands
    // The paste check runs on every CR, before the mask, so a board's reply line is judged even
    // when CR is not a command.
    if (Data == 13)
        pasteCheck();
    if (!((Options.AllowedCtrlCodes >> Data) & 1u))
        return;

    // Starting a command drops any parameters gathered for an earlier one.
    auto await = [this](TCmd_Function cmd, int count) {
        RxCmdNeedsParam = cmd;
        ParamsRequired = count;
        Params.clear();
    };
    TSimpleTerminal& t = fTerminal;
    switch (Data) {
    case 0:
    case 16:
        t.ClrScreen();
        t.GoHome();
        break;
    case 1:
        t.GoHome();
        break;
    case 2:
        await(cmd_GOTOXY, 2);
        break;
    case 3:
        t.GoPriorColumn(1);
        break;
    case 4:
        t.GoNextColumn(1);
        break;
    case 5:
        t.GoPriorRow(1, false);
        break;
    case 6:
        t.GoNextRow(1, false);
        break;
    case 7:
        // Without a beep callback BEL does nothing.
        if (fBeep)
            fBeep(500, 500);
        break;
    case 8:
        t.Write(uint8_t(8));
        // Backspace, space, backspace blanks the character the cursor moved back over.
        if (Options.BackspaceErases) {
            t.Write(uint8_t(32));
            t.Write(uint8_t(8));
        }
        break;
    case 9:
        t.Write(uint8_t(9));
        break;
    case 10:
        t.Write(uint8_t(10));
        break;
    case 11:
        t.ClrToEol();
        break;
    case 12:
        t.ClrToEop();
        break;
    case 13:
        t.Write(uint8_t(13));
        if (Options.CrIsNewLine)
            t.Write(uint8_t(10));
        break;
    case 14:
        await(cmd_GOTOX, 1);
        break;
    case 15:
        await(cmd_GOTOY, 1);
        break;
    case 17:
        t.SetDisplayCursor(true);
        break;
    case 18:
        t.SetDisplayCursor(false);
        break;
    case 19: {
        // The position is taken once, before the first reply byte: with local echo on, each byte
        // sent is also written to the screen and would move the cursor between column and row.
        const uint8_t column = uint8_t(t.CurrentColumn());
        const uint8_t row = uint8_t(t.CurrentRow());
        txByte(19);
        txByte(column);
        txByte(row);
        break;
    }
    case 20:
        // The reply is the code, then columns and rows, each cut to one byte.
        txByte(20);
        txByte(uint8_t(t.Columns()));
        txByte(uint8_t(t.Rows()));
        break;
    case 21:
        await(cmd_DEFAULT_COLOR, 1);
        break;
    case 22:
        await(cmd_DEFAULT_BGCOLOR, 1);
        break;
    case 23:
        await(cmd_COLOR, 1);
        break;
    case 24:
        await(cmd_BGCOLOR, 1);
        break;
    case 25:
        await(cmd_ScrollUp, 3);
        break;
    case 26:
        await(cmd_ScrollDown, 3);
        break;
    }
}

void TConsoleInterpreter::runCommand(TCmd_Function cmd, const TRxParams& params)
{
    TSimpleTerminal& t = fTerminal;
    // Parameters that did not arrive read as 0.
    const int p0 = params.length() > 0 ? params[0] : 0;
    const int p1 = params.length() > 1 ? params[1] : 0;
    const int p2 = params.length() > 2 ? params[2] : 0;
    switch (cmd) {
    case cmd_NONE:
        break;
    case cmd_GOTOXY:
        t.GotoXY(p1, p0); // row first on the wire
        break;
    case cmd_GOTOX:
        t.GotoXY(p0, t.CurrentRow());
        break;
    case cmd_GOTOY:
        t.GotoXY(t.CurrentColumn(), p0);
        break;
    case cmd_DEFAULT_COLOR:
        // For the default colours, 16 restores the configured option colour; for the current pen,
        // 16 takes the terminal's present default instead.
        t.SetFontColor(p0 == 16 ? Options.TextColor : ColorFromIndex(p0));
        break;
    case cmd_DEFAULT_BGCOLOR:
        t.SetColor(p0 == 16 ? Options.BGColor : ColorFromIndex(p0));
        break;
    case cmd_COLOR:
        t.SetCurrentFontColor(p0 == 16 ? t.FontColor() : ColorFromIndex(p0));
        break;
    case cmd_BGCOLOR:
        t.SetCurrentBgColor(p0 == 16 ? t.Color() : ColorFromIndex(p0));
        break;
    case cmd_ScrollUp:
    case cmd_ScrollDown:
        // The region is set, scrolled and reset to all rows within one command, so it never
        // outlasts the command; a downward scroll passes a negative count.
        t.SetScrollRegion(p0, p1);
        t.ScrollRegion(cmd == cmd_ScrollUp ? p2 : -p2);
        t.SetScrollRegionToAllRows();
        break;
    }
}

void TConsoleInterpreter::pasteCheck()
{
    // Acts only during a paste that is not already being aborted, and only when the option asks
    // for it.
    if (!fPasteFlags.InPaste || fPasteFlags.AbortPaste || !Options.AbortPasteOnForthError)
        return;
    // When the line did not end in "  OK", the paste stops only if the last byte was '?'. The ring
    // is reset either way, so each line is judged on its own reply.
    if (!ComOkBuffer.IsOk())
        fPasteFlags.AbortPaste = ComOkBuffer.fLastChar == '?';
    ComOkBuffer.Reset();
}

} // namespace kestra
