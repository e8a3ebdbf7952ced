/*
 * Records link traffic as fixed-size line records and makes their text only on demand. Add walks
 * each block byte by byte: received allowed control codes get a line of their own, their parameter
 * bytes follow on that line even from later blocks, and other bytes fill data lines via newLine.
 * fParamsOwed and fPendingLine carry an unfinished code from one Add to the next, and fDropped
 * turns a deque index into an absolute line number as trim drops old lines. FormatLine and
 * ConsoleCodeName render one record; Text renders them all.
 */
#include "ByteMonitor.h"
#include "ConsoleInterpreter.h"

#include <QDateTime>

namespace kestra {

namespace {

// Indexed by console colour number 0..15, in the same order as ConsoleColorTable.
const char* const kColourNames[16] = {"black", "navy",    "green",  "teal", "maroon", "purple",
                                      "olive", "silver",  "grey",   "blue", "lime",   "aqua",
                                      "red",   "fuchsia", "yellow", "white"};


QString colour(std::uint8_t index)
{
    // 16 is the default colour; other values are masked to four bits for the name, so 20 shows as
    // "20 (maroon)".
    if (index == 16)
        return QStringLiteral("16 (default)");
    return QStringLiteral("%1 (%2)").arg(index).arg(QLatin1String(kColourNames[index & 15]));
}

} // namespace

QString ConsoleCodeName(std::uint8_t code, const std::uint8_t* p, int count)
{
    // Indexed by code 0..26; a null entry marks a code whose text needs its parameter bytes and is
    // built in the switch below.
    static const char* const kPlain[27] = {"clear screen",
                                           "cursor home",
                                           nullptr,
                                           "cursor left",
                                           "cursor right",
                                           "cursor up",
                                           "cursor down",
                                           "beep",
                                           "backspace",
                                           "tab",
                                           "line feed",
                                           "clear to end of line",
                                           "clear lines below",
                                           "carriage return",
                                           nullptr,
                                           nullptr,
                                           "clear screen",
                                           "show cursor",
                                           "hide cursor",
                                           "cursor query",
                                           "screen size query",
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};
    if (code > 26)
        return QString();
    if (kPlain[code])
        return QLatin1String(kPlain[code]);
    // A code line whose parameters have not all arrived yet.
    if (count < ConsoleCodeParamCount(code))
        return QStringLiteral("waiting for parameters");
    switch (code) {
    // p[0] is the row and p[1] the column, so bytes 02 05 0A read "column 10, row 5".
    case 2: // row first on the wire
        return QStringLiteral("cursor to column %1, row %2").arg(p[1]).arg(p[0]);
    case 14:
        return QStringLiteral("cursor to column %1").arg(p[0]);
    case 15:
        return QStringLiteral("cursor to row %1").arg(p[0]);
    case 21:
        return QStringLiteral("default text colour ") + colour(p[0]);
    case 22:
        return QStringLiteral("default background colour ") + colour(p[0]);
    case 23:
        return QStringLiteral("text colour ") + colour(p[0]);
    case 24:
        return QStringLiteral("background colour ") + colour(p[0]);
    case 25:
    case 26:
        return QStringLiteral("scroll rows %1 to %2 %3 by %4")
            .arg(p[0])
            .arg(p[1])
            .arg(code == 25 ? QLatin1String("up") : QLatin1String("down"))
            .arg(p[2]);
    }
    return QString();
}

TMonitorLine& TByteMonitor::newLine(bool sent, std::int64_t at, std::int8_t code)
{
    // Only the first line made in a burst gets BurstStart, because the flag is cleared at once;
    // later lines of the same Add show no time.
    TMonitorLine& line = fLines.emplace_back();
    line.At = at;
    line.Sent = sent;
    line.BurstStart = fBurstStart;
    line.Code = code;
    fBurstStart = false;
    return line;
}

void TByteMonitor::Add(const std::uint8_t* data, std::size_t count, bool sent, std::int64_t at)
{
    if (Paused || count == 0)
        return;
    // The data line that may take more bytes: this burst's, or the last line when it is data of
    // the same direction and millisecond (keys typed quickly, a reply sent byte by byte).
    TMonitorLine* open = nullptr;
    // A new block continues the last line only when it is data in the same direction and
    // millisecond, with room left, and, for received bytes, no code is still owed parameters.
    // Otherwise the block starts a new line stamped with its time.
    if (!fLines.empty() && fLines.back().Code < 0 && fLines.back().Sent == sent && fLines.back().At == at &&
        fLines.back().Count < kBytesPerLine && (sent || fParamsOwed == 0))
        open = &fLines.back();
    // A block that continues an earlier line does not count as a new burst, so its bytes get no
    // time of their own.
    fBurstStart = open == nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        // Owed parameter bytes go to the code's line, found by its absolute number. If trim has
        // already dropped that line (fPendingLine < fDropped), the byte is consumed but not
        // stored.
        if (!sent && fParamsOwed > 0) {
            --fParamsOwed;
            if (fPendingLine >= fDropped) {
                TMonitorLine& line = fLines[std::size_t(fPendingLine - fDropped)];
                line.Bytes[line.Count++] = b;
            }
            // Bytes after a code or a parameter start a fresh data line rather than joining one
            // before the code.
            open = nullptr;
            continue;
        }
        // Only received bytes 0..26 whose bit is set in fAllowed become code lines; sent bytes and
        // masked codes are plain data.
        if (!sent && b <= 26 && ((fAllowed >> b) & 1u)) {
            TMonitorLine& line = newLine(sent, at, std::int8_t(b));
            line.Bytes[0] = b;
            line.Count = 1;
            fParamsOwed = ConsoleCodeParamCount(b);
            // The absolute number of the line just made: lines dropped so far plus its index in
            // the deque.
            fPendingLine = fDropped + fLines.size() - 1;
            open = nullptr;
            continue;
        }
        if (!open || open->Count == kBytesPerLine)
            open = &newLine(sent, at, -1);
        open->Bytes[open->Count++] = b;
    }
    // All bytes of the block count toward the limit, including parameters whose line was already
    // dropped.
    fKept += count;
    ++fVersion;
    trim();
}

void TByteMonitor::trim()
{
    while (fKept > kKeepBytes && !fLines.empty()) {
        // min keeps the count from wrapping below zero if it ever falls short of a line's bytes.
        fKept -= std::min<std::size_t>(fKept, fLines.front().Count);
        fLines.pop_front();
        ++fDropped;
    }
}

void TByteMonitor::Clear()
{
    // fDropped is raised rather than reset, so absolute line numbers keep growing across a Clear
    // and no old number points at a new line.
    fDropped += fLines.size();
    fLines.clear();
    fKept = 0;
    // Parameters owed to a cleared code are forgotten, so the next received bytes are read afresh.
    fParamsOwed = 0;
    ++fVersion;
}

QString TByteMonitor::FormatLine(const TMonitorLine& line)
{
    QString s;
    s.reserve(100);
    // The time is shown in local time; twelve spaces match the width of "hh:mm:ss.zzz" so
    // continuation lines align.
    s += line.BurstStart ? QDateTime::fromMSecsSinceEpoch(line.At).toString(QStringLiteral("hh:mm:ss.zzz"))
                         : QString(12, QLatin1Char(' '));
    s += line.Sent ? QLatin1String(" TX ") : QLatin1String(" RX ");
    static const char kHex[] = "0123456789ABCDEF";
    // Every line is padded to 16 three-character hex cells so the text column lines up.
    for (int i = 0; i < kBytesPerLine; ++i) {
        if (i < line.Count) {
            s += QLatin1Char(kHex[line.Bytes[i] >> 4]);
            s += QLatin1Char(kHex[line.Bytes[i] & 15]);
            s += QLatin1Char(' ');
        } else {
            s += QLatin1String("   ");
        }
    }
    s += QLatin1Char(' ');
    if (line.Code >= 0) {
        // The parameters start after the code byte, so there are Count - 1 of them.
        s += ConsoleCodeName(std::uint8_t(line.Code), line.Bytes.data() + 1, line.Count - 1);
    } else {
        for (int i = 0; i < line.Count; ++i) {
            const std::uint8_t b = line.Bytes[i];
            // Only printable ASCII 32..126 is shown as is; other bytes show as a dot.
            s += (b >= 32 && b < 127) ? QChar(char16_t(b)) : QChar(u'.');
        }
    }
    return s;
}

QString TByteMonitor::Text() const
{
    QString all;
    for (const TMonitorLine& line : fLines) {
        all += FormatLine(line);
        all += QLatin1Char('\n');
    }
    return all;
}

} // namespace kestra
