// "kestra screen": what the terminal would show for a stream of board bytes. Reads stdin to the
// end, feeds every byte through the console interpreter into an 80 x 100 screen (the main
// window's defaults), and prints the visible rows with trailing blanks cut and the blank rows at
// the bottom left out.
#pragma once

#include <QStringList>

namespace kestra {

// args: the arguments after "screen". Returns the exit code.
int runScreenCommand(const QStringList& args);

} // namespace kestra
