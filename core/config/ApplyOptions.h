// The part of "apply options" that does not touch a window: which option goes where on the
// terminal model and the console interpreter. The main window's apply step calls this and then
// does its own half (the editor's font and colours, see editorColours(); the completion list; the
// highlighter; the file dialogs' default extension; the style).
//
// Header-only on purpose: kestra_terminal already builds on kestra_config (the key maps live in
// the key/value store), so kestra_config cannot link kestra_terminal back. Whoever includes this
// links both, as the main window does.
#pragma once

#include "config/ConfigUnit.h"
#include "terminal/SimpleTerminal.h"
#include "terminal/TerminalRxOptions.h"

namespace kestra {

// Background colour, font (face, size and colour), columns, rows, the redraw-after-background-
// change flag, tab stops every DisplayTabSize columns and UTF-8 decoding, in that order. The
// background goes first so that it is changed under the redraw rule in force until now, as the
// terminal always has done.
inline void applyTerminalOptions(const TConfigTermOptions& options, TSimpleTerminal& terminal)
{
    terminal.SetColor(options.BGColor);
    terminal.SetFont(options.FontFace, options.FontSize, options.TextColor);
    terminal.SetColumns(options.DisplayColumns);
    terminal.SetRows(options.DisplayRows);
    terminal.SetRedrawAfterBgColorChange(options.RedrawAfterBgColorChange);
    terminal.SetHorzTabSpacing(options.DisplayTabSize);
    terminal.SetUtf8(options.ParseBytesAsUtf8);
}

// The options the console interpreter reads as it handles bytes.
inline TTerminalRxOptions terminalRxOptions(const TConfigTermOptions& options)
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

inline void applyOptions(const TConfigTermOptions& options, TSimpleTerminal& terminal, TTerminalRxOptions& rx)
{
    applyTerminalOptions(options, terminal);
    rx = terminalRxOptions(options);
}

} // namespace kestra
