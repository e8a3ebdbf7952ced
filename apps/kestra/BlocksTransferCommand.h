// "kestra blocks upload" and "kestra blocks download": the block transfer of the window's
// Upload/Download dialog, run from the command line on the same engine and connection manager.
//
//   kestra blocks upload FILE --to LINK [--first N] [--pad space|zero] [--install]
//   kestra blocks download OUT --from LINK --first N --count M
//
// LINK is COMn, a serial device path or tcp:HOST:PORT; a serial link takes its line settings from
// the user's settings file unless --baud N or --line 8N1 are given. --install answers the question
// to type in the transfer software with OK. Progress goes to stderr (a bar on a terminal, plain
// lines otherwise); the dialogue's own texts are the messages. Exit status 0 on success, 1 when the
// transfer failed, 2 for a usage error.
#pragma once

#include <QStringList>

namespace kestra {

// True when args (after the program name) ask for one of the two commands.
bool isBlocksTransferCommand(const QStringList& args);
// args: everything after "blocks". Returns the exit status.
int runBlocksTransferCommand(const QStringList& args);

} // namespace kestra
