// The terminal options the console interpreter reads as it handles bytes. The main window fills
// this from its options object whenever the options are loaded or applied; the field names are
// those of the options object, and the defaults are its defaults.
#pragma once

#include "SimpleTerminal.h"

#include <cstdint>

namespace kestra {

struct TTerminalRxOptions {
    // Bit n set: console command code n (0..26) is obeyed. Default: codes 1 to 24.
    uint32_t AllowedCtrlCodes = 0x01FFFFFE;
    bool BackspaceErases = true;        // code 8 also erases the character
    bool CrIsNewLine = false;           // code 13 also performs a line feed
    bool AbortPasteOnForthError = true; // code 13 during a paste judges the line just received
    TColor TextColor = 0x00FFFF;        // what colour index 16 means for code 21 (yellow)
    TColor BGColor = 0x800000;          // what colour index 16 means for code 22 (navy)
};

} // namespace kestra
