#include "ApplyOptions.h"

#include "Scrollback.h"

namespace kestra {

void applyTerminalOptions(const TConfigTermOptions& options, TSimpleTerminal& terminal)
{
    terminal.SetColor(options.BGColor);
    terminal.SetFont(options.FontFace, options.FontSize, options.TextColor);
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
