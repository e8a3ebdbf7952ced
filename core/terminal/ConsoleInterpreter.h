// The console byte interpreter: the handler for every byte the board sends. Printable bytes go to
// the screen model (and to the "ok" detector a paste listens to); the bytes 0..26 are one-byte
// console commands, some followed by raw parameter bytes (cursor position, colours, scrolling),
// and two of them are queries answered through the transmit function.
//
// Principles of operation
// - One call per byte, state carried between calls, so the result never depends on how the bytes
//   were split into deliveries. A parameter byte is only ever a parameter, whatever its value.
// - A command whose bit in AllowedCtrlCodes is clear is dropped with its parameters unawaited;
//   the paste check of code 13 runs whatever the mask says.
// - Parameters live in a fixed three-byte buffer (the longest command takes three); nothing is
//   allocated per byte.
// - Replies go out through TxByte, one byte per call; an exception thrown by it (a connection
//   that could not take the reply) ends the handling of the byte and propagates to the caller.
#pragma once

#include "ComOkBuffer.h"
#include "PasteFlags.h"
#include "SimpleTerminal.h"
#include "TerminalRxOptions.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace kestra {

// The pending multi-byte command.
enum TCmd_Function : uint8_t {
    cmd_NONE,
    cmd_GOTOXY,
    cmd_GOTOX,
    cmd_GOTOY,
    cmd_DEFAULT_COLOR,
    cmd_DEFAULT_BGCOLOR,
    cmd_COLOR,
    cmd_BGCOLOR,
    cmd_ScrollUp,
    cmd_ScrollDown,
};

// The console colour indexes 0..15 as colour values (0x00BBGGRR).
extern const std::array<TColor, 16> ConsoleColorTable;

// Index 16 means "the default" and is resolved by each command; any other index i gives
// ConsoleColorTable[i and 15]. Returns clNone for 16.
TColor ColorFromIndex(int i);

// Parameter bytes gathered for the pending command, one character per byte.
class TRxParams {
public:
    static constexpr int kCapacity = 3;

    int length() const { return fLength; }
    bool isEmpty() const { return fLength == 0; }
    uint8_t operator[](int i) const { return fBytes[i]; }
    void append(uint8_t b)
    {
        if (fLength < kCapacity)
            fBytes[fLength++] = b;
    }
    void clear() { fLength = 0; }
    QString toString() const;

private:
    std::array<uint8_t, kCapacity> fBytes{};
    int fLength = 0;
};

// The parameter bytes that follow a console code (0 for none): 2 takes a row and a column; 14, 15
// and 21..24 one byte; 25 and 26 three.
constexpr int ConsoleCodeParamCount(std::uint8_t code)
{
    switch (code) {
    case 2:
        return 2;
    case 14:
    case 15:
    case 21:
    case 22:
    case 23:
    case 24:
        return 1;
    case 25:
    case 26:
        return 3;
    default:
        return 0;
    }
}

class TConsoleInterpreter {
public:
    // Sends one reply byte to the board (the terminal's transmit routine).
    using TxByteFunction = std::function<void(uint8_t)>;
    // Sounds the bell: frequency in Hz, duration in ms (code 7 asks for 500, 500).
    using BeepFunction = std::function<void(int, int)>;

    TConsoleInterpreter(TSimpleTerminal& aTerminal, TPasteFlags& aPasteFlags, TxByteFunction aTxByte = {},
                        BeepFunction aBeep = {});

    void SetTxByte(TxByteFunction f) { fTxByte = std::move(f); }
    void SetBeep(BeepFunction f) { fBeep = std::move(f); }

    // Handles one received byte.
    void TerminalRxByte(uint8_t Data)
    {
        if (ParamsRequired > 0)
            parameterByte(Data);
        else if (Data >= 32 && Data != 127) {
            ComOkBuffer.AddChar(Data);
            fTerminal.Write(Data);
        } else
            controlByte(Data);
    }
    // Handles a run of received bytes in order, exactly as one TerminalRxByte call each.
    void TerminalRxBytes(const uint8_t* aData, size_t aCount)
    {
        for (size_t i = 0; i < aCount; ++i)
            TerminalRxByte(aData[i]);
    }
    void TerminalRxBytes(QByteArrayView aBytes)
    {
        TerminalRxBytes(reinterpret_cast<const uint8_t*>(aBytes.data()), size_t(aBytes.size()));
    }

    TSimpleTerminal& Terminal() const { return fTerminal; }
    TPasteFlags& PasteFlags() const { return fPasteFlags; }

    // The options read as bytes are handled; fill from the options object.
    TTerminalRxOptions Options;

    // Interpreter state.
    int32_t ParamsRequired = 0;
    TRxParams Params;
    TCmd_Function RxCmdNeedsParam = cmd_NONE;
    TComOkBuffer ComOkBuffer;

private:
    void parameterByte(uint8_t Data);
    void controlByte(uint8_t Data);
    void runCommand(TCmd_Function cmd, const TRxParams& params);
    void pasteCheck();
    void txByte(uint8_t b)
    {
        if (fTxByte)
            fTxByte(b);
    }

    TSimpleTerminal& fTerminal;
    TPasteFlags& fPasteFlags;
    TxByteFunction fTxByte;
    BeepFunction fBeep;
};

} // namespace kestra
