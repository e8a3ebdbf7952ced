// The two small decoders in front of the screen model. Text reaches the terminal either as 16-bit
// characters (typed keys, pasted text) or as bytes from the board; both become code points (UCS-4)
// one unit at a time, so a character split across two deliveries is joined here and nowhere
// else. Neither decoder validates: malformed input yields whatever the bits say (or nothing), and
// the screen stores it as it is.
#pragma once

#include <cstdint>

namespace kestra {

// Joins UTF-16 surrogate pairs.
struct TUtf16ToUcs4Rec {
    char16_t fFirstSurrogate = 0; // the high surrogate waiting for its partner; 0 when none

    void Clear() { fFirstSurrogate = 0; }

    // Feeds one 16-bit unit; true and the code point in aCodePoint when one is complete.
    bool WriteChar(char16_t aChar, uint32_t& aCodePoint)
    {
        if (aChar < 0xD800 || aChar > 0xDFFF) {
            fFirstSurrogate = 0;
            aCodePoint = aChar;
            return true;
        }
        if (aChar <= 0xDBFF) {
            fFirstSurrogate = aChar;
            return false;
        }
        const char16_t high = fFirstSurrogate;
        fFirstSurrogate = 0;
        if (high == 0)
            return false;
        aCodePoint = 0x10000u + ((uint32_t(high) - 0xD800u) << 10) + (uint32_t(aChar) - 0xDC00u);
        return true;
    }
};

// Decodes UTF-8 byte by byte. A lead byte always starts a new sequence, an ASCII byte abandons an
// unfinished one, a stray continuation byte is dropped, and 0xFE/0xFF reset the decoder.
struct TUtf8ToUcs4Rec {
    int32_t fExtraBytes = 0; // continuation bytes still expected
    uint32_t fDataBits = 0;  // code point bits gathered so far
    int32_t fValidBits = 0;  // payload bits gathered (bookkeeping only)

    void Clear()
    {
        fExtraBytes = 0;
        fDataBits = 0;
        fValidBits = 0;
    }

    // Feeds one byte; true and the code point in aCodePoint when one is complete.
    bool WriteChar(uint8_t b, uint32_t& aCodePoint)
    {
        if (b < 0x80) {
            fExtraBytes = 0;
            aCodePoint = b;
            return true;
        }
        if (b < 0xC0) {
            if (fExtraBytes <= 0)
                return false;
            --fExtraBytes;
            fDataBits = (fDataBits << 6) | (b & 0x3Fu);
            fValidBits += 6;
            if (fExtraBytes != 0)
                return false;
            aCodePoint = fDataBits;
            return true;
        }
        if (b < 0xE0)
            start(1, b & 0x1Fu, 5);
        else if (b < 0xF0)
            start(2, b & 0x0Fu, 4);
        else if (b < 0xF8)
            start(3, b & 0x07u, 3);
        else if (b < 0xFC)
            start(4, b & 0x03u, 2);
        else if (b < 0xFE)
            start(5, b & 0x01u, 1);
        else
            Clear();
        return false;
    }

private:
    void start(int32_t extra, uint32_t bits, int32_t valid)
    {
        fExtraBytes = extra;
        fDataBits = bits;
        fValidBits = valid;
    }
};

} // namespace kestra
