// The "ok" detector: a ring of the last four printable bytes received from the board, so that a
// paste can tell, when a line's carriage return arrives, whether the board accepted the line
// ("  OK") or complained (a last printable byte of '?').
#pragma once

#include <array>
#include <cstdint>

namespace kestra {

class TComOkBuffer {
public:
    TComOkBuffer() { Reset(); }

    void Reset()
    {
        CharList = {0, 0, 0, 0};
        fLastChar = 0;
        Head = 0;
    }
    void AddChar(uint8_t Data)
    {
        fLastChar = Data;
        CharList[Head] = Data;
        Head = (Head + 1) & 3;
    }
    // The last four bytes were exactly "  OK".
    bool IsOk() const
    {
        return CharList[(Head + 3) & 3] == 'K' && CharList[(Head + 2) & 3] == 'O' &&
               CharList[(Head + 1) & 3] == ' ' && CharList[Head] == ' ';
    }
    uint8_t LastChar() const { return fLastChar; }

    uint8_t fLastChar = 0;             // the last byte added
    int32_t Head = 0;                  // where the next byte goes, 0..3
    std::array<uint8_t, 4> CharList{}; // the ring
};

} // namespace kestra
