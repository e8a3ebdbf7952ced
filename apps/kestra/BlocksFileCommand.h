// "kestra blocks convert" and "kestra blocks list": the block editor's file work without the
// window, on the same core code.
//
//   kestra blocks convert SRC [-o OUT.blk] [--captions 0|1|2|3] [--wrap] [--new-line] [--pairs FILE]
//   kestra blocks list FILE.blk [--block N]
//
// convert turns Forth source into a block file as the code editor does (default output SRC.blk;
// captions carry SRC's name without its folder; paired words from --pairs or, without it, from the
// ".pairs" companion of SRC when there is one). list prints blocks as a Forth LIST does: a header
// "Block N" (N from 1, as the Block Manager counts) and the 16 lines numbered 0 to 15.
// Exit status: 0 on success, 1 on a usage error (with the usage text), 2 when a file cannot be read
// or written (with its name and the system's reason); nothing is written on failure.
#pragma once

#include <QStringList>

namespace kestra {

// True when args (everything after "blocks") ask for convert or list.
bool isBlocksFileCommand(const QStringList& args);
// args: everything after "blocks". Returns the exit status.
int runBlocksFileCommand(const QStringList& args);

} // namespace kestra
