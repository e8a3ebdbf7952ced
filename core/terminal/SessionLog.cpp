/*
 * Turns the bytes that pass between the terminal and the board into log file output. In raw
 * format, received blocks go to writeAll unchanged. In text format, Received and Sent feed one
 * Line each (fRx, fTx): put writes printable bytes at the line's column, and receivedByte applies
 * the console codes to that line. endLine then formats the line, adds the timestamp and mark, and
 * writes it. fParamsToSkip, fGotoColumnPending and fGotoXYRowPending carry a console code's
 * parameter bytes across calls, so a code split between two Received blocks is still handled.
 */
#include "SessionLog.h"
#include "ConsoleInterpreter.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestra {

namespace {

constexpr int kTabSize = 8;
// Once a line's column reaches this size, put writes it out and goes on with the rest of it on a
// new line at column 0.
constexpr int kMaxLine = 4096; // a board that never ends a line still gets it written in pieces


} // namespace

TSessionLog::~TSessionLog()
{
    Stop();
}

bool TSessionLog::Start(const TSessionLogOptions& options, QString* error)
{
    // A log that is already running writes its unfinished lines and closes before the new file
    // opens, so no line is lost.
    Stop();
    const QByteArray path = QFile::encodeName(options.FileName);
    // An empty name is never passed to open: it fails here and is reported as ENOENT, because
    // errno would not describe it.
    const int fd =
        path.isEmpty() ? -1 : ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot open the log file \"%1\": %2")
                         .arg(options.FileName,
                              QString::fromLocal8Bit(std::strerror(path.isEmpty() ? ENOENT : errno)));
        return false;
    }
    fOptions = options;
    fFd = fd;
    // Both lines and all pending-parameter state start empty, so nothing left from an earlier log
    // leaks into the new file.
    fRx = Line{};
    fTx = Line{};
    fParamsToSkip = 0;
    fGotoColumnPending = false;
    fGotoXYRowPending = 0;
    return true;
}

void TSessionLog::Stop()
{
    if (fFd < 0)
        return;
    if (fOptions.Format == slf_Text) {
        if (fRx.started)
            endLine(fRx, "");
        if (fTx.started)
            endLine(fTx, "> ");
    }
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
}

// Loops until every byte is out, because write() may take only part of a block. An interrupted
// call is retried. Any other failure, or a write that takes nothing, closes the file and calls
// OnError once; after that, fFd < 0 ends every loop that writes.
void TSessionLog::writeAll(const char* data, std::size_t size)
{
    while (size > 0 && fFd >= 0) {
        const ssize_t n = ::write(fFd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString message =
                QStringLiteral("Writing the log file \"%1\" failed: %2; the log has stopped.")
                    .arg(fOptions.FileName, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fFd);
            fFd = -1;
            if (OnError)
                OnError(message);
            return;
        }
        data += n;
        size -= std::size_t(n);
    }
}

void TSessionLog::Received(const std::uint8_t* data, std::size_t count)
{
    if (fFd < 0 || count == 0)
        return;
    if (fOptions.Format == slf_Raw) {
        writeAll(reinterpret_cast<const char*>(data), count);
        return;
    }
    // The fFd check stops the loop when a failed write closes the log partway through a block.
    for (std::size_t i = 0; i < count && fFd >= 0; ++i)
        receivedByte(data[i]);
}

void TSessionLog::Sent(const std::uint8_t* data, std::size_t count)
{
    if (fFd < 0 || !fOptions.LogSent || fOptions.Format != slf_Text)
        return;
    for (std::size_t i = 0; i < count && fFd >= 0; ++i) {
        const std::uint8_t b = data[i];
        if (b == 13 || b == 10) {
            // CR then LF ends one line, not two; LF LF or CR CR each end two lines.
            if (!(b == 10 && fTx.lastWasCr))
                endLine(fTx, "> ");
            fTx.lastWasCr = b == 13;
            continue;
        }
        fTx.lastWasCr = false;
        if (b == 8) {
            // Backspace drops the character before the column, not just the cursor; other control
            // bytes in sent data are ignored.
            if (fTx.column > 0)
                fTx.text.truncate(--fTx.column);
        } else if (b >= 32) {
            put(fTx, b);
        }
    }
}

void TSessionLog::start(Line& line)
{
    if (!line.started) {
        line.started = true;
        // The time of the line's first byte, which endLine puts in front of it, not the time the
        // line ends.
        line.at = Clock ? Clock() : QDateTime::currentMSecsSinceEpoch();
    }
}

// Stores a byte at the line's column (spaces fill a gap) and moves the column on.
void TSessionLog::put(Line& line, std::uint8_t b)
{
    start(line);
    if (line.column >= kMaxLine) {
        // After endLine the column is 0, so the byte that overflowed starts the next line.
        endLine(line, &line == &fTx ? "> " : "");
        start(line);
    }
    if (line.column < line.text.size())
        line.text[line.column] = char(b);
    else {
        // Example: column 5 on a 2-byte text adds 3 spaces, then the byte at index 5.
        if (line.column > line.text.size())
            line.text.append(line.column - line.text.size(), ' ');
        line.text.append(char(b));
    }
    ++line.column;
}

void TSessionLog::endLine(Line& line, const char* mark)
{
    QByteArray out;
    if (fOptions.Timestamps) {
        // A line ended before any byte came (a bare CR or LF) takes the current time.
        const std::int64_t at =
            line.started ? line.at : (Clock ? Clock() : QDateTime::currentMSecsSinceEpoch());
        out += '[';
        out +=
            QDateTime::fromMSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
        out += "] ";
    }
    out += mark;
    // Trailing spaces, such as those left by tab or cursor moves, are not written.
    qsizetype end = line.text.size();
    while (end > 0 && line.text[end - 1] == ' ')
        --end;
    out.append(line.text.constData(), end);
    out += "\r\n";
    line.text.clear();
    line.column = 0;
    line.started = false;
    writeAll(out.constData(), std::size_t(out.size()));
}

void TSessionLog::receivedByte(std::uint8_t b)
{
    Line& line = fRx;
    // Parameter bytes are never shown. Code 14 takes its column from its last parameter byte. Code
    // 2 ignores its first byte (the row) and takes the column from the next one. The byte's value
    // is used as the column as it is.
    if (fParamsToSkip > 0) {
        --fParamsToSkip;
        if (fGotoColumnPending && fParamsToSkip == 0) {
            fGotoColumnPending = false;
            line.column = b;
        } else if (fGotoXYRowPending == 2) {
            fGotoXYRowPending = 1; // the row byte: the line ended when the code came
        } else if (fGotoXYRowPending == 1) {
            fGotoXYRowPending = 0;
            line.column = b;
        }
        return;
    }
    // Worked out before lastWasCr is overwritten, so for CR LF the LF sees the CR before it.
    const bool crLf = b == 10 && line.lastWasCr;
    line.lastWasCr = b == 13;
    if (b >= 32 && b != 127) {
        put(line, b);
        return;
    }
    // A disabled code returns before fParamsToSkip is set, so the bytes after it are shown as
    // text.
    if (b > 26 || !((fAllowed >> b) & 1u))
        return; // 27..31 and 127 are not shown in the log, disabled codes do nothing
    switch (b) {
    case 13:
    case 10:
        // CR and LF end a line even when nothing was written to it, so blank lines reach the file.
        if (!crLf)
            endLine(line, "");
        break;
    case 0:
    case 16:
    case 1:
    case 5:
    case 6:
        // Codes that leave the row end only a line that has content, and then restart at column 0.
        if (line.started)
            endLine(line, "");
        line.column = 0;
        break;
    case 2:
        if (line.started)
            endLine(line, "");
        fGotoXYRowPending = 2;
        break;
    case 15:
        if (line.started)
            endLine(line, "");
        break;
    case 14:
        fGotoColumnPending = true;
        break;
    case 3:
    case 8:
        if (line.column > 0)
            --line.column;
        break;
    case 4:
        // Moves the cursor without writing; put fills the gap with spaces if a later byte lands
        // past the text.
        ++line.column;
        break;
    case 9:
        // start is called so that a line that begins with a tab gets the time of the tab. Example:
        // column 3 moves to 8, and column 8 moves to 16.
        start(line);
        line.column = (line.column / kTabSize + 1) * kTabSize;
        break;
    case 11:
    case 12:
        if (line.column < line.text.size())
            line.text.truncate(line.column);
        break;
    default:
        break;
    }
    // The next bytes that ConsoleCodeParamCount counts for this code are consumed as parameters.
    fParamsToSkip = ConsoleCodeParamCount(b);
}

} // namespace kestra
