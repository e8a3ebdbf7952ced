// The byte monitor's model: the last megabyte of traffic between the terminal and the board, as
// display lines. Each burst (one block handed over by the link, in one direction) starts a line
// stamped with its time; received bytes are cut into runs of data (up to 16 bytes a line) and
// console codes, each code on its own line with its parameter bytes and its meaning
// ("02 05 0A  cursor to column 10, row 5", "13  cursor query"). Sent bytes are data only.
//
// Principles of operation
// - Add() does a table look-up and a copy per byte into fixed-size line records; the text is made
//   only for the lines a view shows (FormatLine), so a hidden or scrolled-away monitor costs the
//   recording alone.
// - A code's parameter bytes may come in a later burst: they are added to the code's line.
// - When more than kKeepBytes are held, the oldest lines go; FirstLineNumber() tells views how
//   many went, so that a position held as a line number stays on its line.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <deque>

namespace kestra {

struct TMonitorLine {
    std::int64_t At = 0; // milliseconds since the epoch of the burst this line belongs to
    bool Sent = false;
    bool BurstStart = false;
    std::int8_t Code = -1; // -1: data bytes; 0..26: a console code, its parameters after it
    std::uint8_t Count = 0;
    std::array<std::uint8_t, 16> Bytes{};
};

// The meaning of a console code with its parameters (fewer than it takes: "waiting for ...").
QString ConsoleCodeName(std::uint8_t code, const std::uint8_t* params, int count);

class TByteMonitor {
public:
    static constexpr std::size_t kKeepBytes = 1u << 20;
    static constexpr int kBytesPerLine = 16;

    // One block of traffic, in its direction, at `at` ms since the epoch. Ignored while paused.
    void Add(const std::uint8_t* data, std::size_t count, bool sent, std::int64_t at);
    void Clear();
    bool Paused = false;
    // The console codes whose bit is clear are not commands (the interpreter's AllowedCtrlCodes).
    void SetAllowedCtrlCodes(std::uint32_t mask) { fAllowed = mask; }

    std::size_t LineCount() const { return fLines.size(); }
    const TMonitorLine& Line(std::size_t i) const { return fLines[i]; }
    // The number of lines dropped from the front since the last Clear.
    std::uint64_t FirstLineNumber() const { return fDropped; }
    std::size_t KeptBytes() const { return fKept; }
    // Changes with every Add that took bytes and every Clear: views repaint when it moved.
    std::uint64_t Version() const { return fVersion; }

    // "hh:mm:ss.zzz RX 48 65 6C 6C 6F ...  Hello": the time only on a burst's first line.
    static QString FormatLine(const TMonitorLine& line);
    // Every line, for "save as text".
    QString Text() const;

private:
    TMonitorLine& newLine(bool sent, std::int64_t at, std::int8_t code);
    void trim();

    std::deque<TMonitorLine> fLines;
    std::uint64_t fDropped = 0;
    std::size_t fKept = 0;
    std::uint64_t fVersion = 0;
    std::uint32_t fAllowed = 0x07FFFFFF;
    // Received side: parameters still owed to the code on line number fPendingLine (absolute).
    int fParamsOwed = 0;
    std::uint64_t fPendingLine = 0;
    bool fBurstStart = false; // the next line made is the first of its burst
};

} // namespace kestra
