// The session log: what the board sends (and, if asked, what was sent to it) appended to a file
// while the terminal runs. Two formats: text, where the console codes are applied to a line
// buffer the way the display applies them to a row (printable bytes overwrite at the line's
// column, backspace, tab, clear to end of line and the column moves act on it, codes that move to
// another row or clear the screen end the line, parameters are swallowed) and each finished line
// is written with CR LF; or raw, every received byte as it came.
//
// Principles of operation
// - Nothing is kept in a user-space buffer past a line end: each finished line (text) or each
//   received block (raw) is one write() to a file opened with O_APPEND, so the kernel has it even
//   when the program is killed the next moment.
// - A line ends at CR or LF (an LF right after a CR adds nothing), so "CR LF" boards, "CR only"
//   boards (CR taken as a new line) and progress lines redrawn after a CR all give whole lines.
// - Sent bytes (option) gather in their own line and are written marked with "> " when the
//   sender ends a line with CR or LF, in order with the received lines around them.
// - A timestamp (option) is the local time at which a line's first byte came, in front of it.
// - A write that fails stops the log and reports through OnError; the terminal goes on.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace kestra {

enum TSessionLogFormat : int { slf_Text = 0, slf_Raw = 1 };

struct TSessionLogOptions {
    QString FileName;
    TSessionLogFormat Format = slf_Text;
    bool LogSent = false;    // text format only: the bytes sent, as lines marked "> "
    bool Timestamps = false; // text format only: "[yyyy-MM-dd hh:mm:ss.zzz] " at each line start
};

class TSessionLog {
public:
    TSessionLog() = default;
    ~TSessionLog();
    TSessionLog(const TSessionLog&) = delete;
    TSessionLog& operator=(const TSessionLog&) = delete;

    // Opens (creates or appends to) the file. False with a message when it cannot be opened; a
    // running log is stopped first.
    bool Start(const TSessionLogOptions& options, QString* error = nullptr);
    // Writes an unfinished line and closes the file.
    void Stop();
    bool Active() const { return fFd >= 0; }
    const TSessionLogOptions& Options() const { return fOptions; }

    void Received(const std::uint8_t* data, std::size_t count);
    void Sent(const std::uint8_t* data, std::size_t count);

    // The console codes whose bit is clear are not commands and take no parameters (the
    // interpreter's AllowedCtrlCodes); all are commands by default.
    void SetAllowedCtrlCodes(std::uint32_t mask) { fAllowed = mask; }
    // Milliseconds since the epoch for the timestamps; the system clock by default (tests fix it).
    std::function<std::int64_t()> Clock;
    // A write failed: the log has stopped; the message says why.
    std::function<void(const QString&)> OnError;

private:
    struct Line {
        QByteArray text;
        int column = 0;
        bool started = false;
        std::int64_t at = 0;
        bool lastWasCr = false;
    };
    void receivedByte(std::uint8_t b);
    void put(Line& line, std::uint8_t b);
    void endLine(Line& line, const char* mark);
    void start(Line& line);
    void writeAll(const char* data, std::size_t size);

    TSessionLogOptions fOptions;
    int fFd = -1;
    std::uint32_t fAllowed = 0x07FFFFFF;
    Line fRx, fTx;
    int fParamsToSkip = 0;
    bool fGotoColumnPending = false; // code 14 awaits its column
    int fGotoXYRowPending = 0;       // code 2: 2 = row byte next, 1 = column byte next
};

} // namespace kestra
