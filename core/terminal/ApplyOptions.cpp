#include "ApplyOptions.h"

#include "Scrollback.h"

namespace kestra {

void applyTerminalOptions(const TConfigTermOptions& options, TSimpleTerminal& terminal)
{
    // A pen that holds the old default colour (the board asked for "the default", or the
    // background was changed under the redraw rule) follows the new default, so that new output
    // shows the colours just chosen; a pen the board set to a colour of its own keeps it.
    const TColor oldBg = terminal.Color(), oldFont = terminal.FontColor();
    terminal.SetColor(options.BGColor);
    terminal.SetFont(options.FontFace, options.FontSize, options.TextColor);
    if (terminal.CurrentBgColor() == oldBg)
        terminal.SetCurrentBgColor(options.BGColor);
    if (terminal.CurrentFontColor() == oldFont)
        terminal.SetCurrentFontColor(options.TextColor);
    terminal.SetColumns(options.DisplayColumns);
    terminal.SetRows(options.DisplayRows);
    terminal.SetRedrawAfterBgColorChange(options.RedrawAfterBgColorChange);
    terminal.SetHorzTabSpacing(options.DisplayTabSize);
    terminal.SetUtf8(options.ParseBytesAsUtf8);
    terminal.Scrollback().SetCapacity(options.ScrollbackLines);
}

TTerminalRxOptions terminalRxOptions(const TConfigTermOptions& options)
{
    TTerminalRxOptions rx;
    rx.AllowedCtrlCodes = options.AllowedCtrlCodes;
    rx.BackspaceErases = options.BackspaceErases;
    rx.CrIsNewLine = options.CrIsNewLine;
    rx.AbortPasteOnForthError = options.AbortPasteOnForthError;
    rx.TextColor = options.TextColor;
    rx.BGColor = options.BGColor;
    return rx;
}

void applyOptions(const TConfigTermOptions& options, TSimpleTerminal& terminal, TTerminalRxOptions& rx)
{
    applyTerminalOptions(options, terminal);
    rx = terminalRxOptions(options);
}

} // namespace kestra
