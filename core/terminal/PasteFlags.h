// The two flags a running paste shares with the console interpreter: the paste sets InPaste while
// it sends lines, and the interpreter sets AbortPaste when the board answers a pasted line with a
// Forth error. One owner (the main window) holds them; both sides get a reference.
#pragma once

namespace kestra {

struct TPasteFlags {
    bool InPaste = false;    // a paste is running
    bool AbortPaste = false; // the running paste must stop
};

} // namespace kestra
