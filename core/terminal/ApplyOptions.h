// The part of "apply options" that does not touch a window: which option goes where on the
// terminal model and the console interpreter. The main window's apply step calls this and then
// does its own half (the editor's font and colours, see editorColours(); the completion list; the
// highlighter; the file dialogs' default extension; the style).
#pragma once

#include "config/ConfigUnit.h"
#include "terminal/SimpleTerminal.h"
#include "terminal/TerminalRxOptions.h"

namespace kestra {

// Background colour, font (face, size and colour), columns, rows, the redraw-after-background-
// change flag, tab stops every DisplayTabSize columns and UTF-8 decoding, in that order. The
// background goes first so that it is changed under the redraw rule in force until now, as the
// terminal always has done. A current pen colour equal to the old default becomes the new default.
void applyTerminalOptions(const TConfigTermOptions& options, TSimpleTerminal& terminal);

// The options the console interpreter reads as it handles bytes.
TTerminalRxOptions terminalRxOptions(const TConfigTermOptions& options);

// Both of the above.
void applyOptions(const TConfigTermOptions& options, TSimpleTerminal& terminal, TTerminalRxOptions& rx);

} // namespace kestra
