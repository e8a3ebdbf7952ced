// Paced paste: text is sent to the board one line per tick of a one-shot timer, so that the
// board's answers keep arriving (and are shown) between lines and the paste can stop as soon as
// the board answers a line with a Forth error. The console interpreter judges each answered line
// and sets AbortPaste in the shared TPasteFlags; the next tick sees it and ends the paste.
//
// Principles of operation
// - Inputs: the lines (StartPaste), the pause option, the timer's ticks, the flags (set by the
//   interpreter on a '?' line, by "Abort Paste", or by the transmit path when a send fails).
// - Outputs: lines handed to the transmit functions (TxLine with the Enter sequence, TxString for
//   the last line, which goes without one), timer starts, and "state changed" so that the window
//   refreshes the enabled state of its commands.
// - A transmit function may throw (a connection that could not take the bytes); the tick then ends
//   without restarting the timer, and the error goes to OnError (the window's error display).
// - Waiting for the answer (SetWaitForAnswer): after a line sent with its Enter, the next line goes
//   when the board has answered (BoardLineEnd: a line end received after our line) or the pause
//   has passed, whichever is later, and at the latest AnswerLimitMs after the line was sent. A
//   board slower than the pause then has its error judged before the next line leaves.
// - Progress: LinesSent() of LinesTotal(), how the paste ended (LastEnd), and ProgressText() in
//   words for a status line; OnProgress after each line and at the end.
#pragma once

#include "PasteFlags.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>

namespace kestra {

// How the last paste ended.
enum TPasteEnd {
    pe_None,       // no paste yet, or one running
    pe_Done,       // every line was sent
    pe_BoardError, // the board answered a line with an error
    pe_Aborted,    // "Abort Paste"
    pe_LinkLost,   // the connection ended while the paste ran
    pe_SendFailed, // a line could not be sent (the transmit path's error)
};

class TPasteSender : public QObject {
    Q_OBJECT
public:
    // The shortest pause between two lines, whatever the option says.
    static constexpr int kMinIntervalMs = 10;

    using TxTextFunction = std::function<void(const QString&)>;

    explicit TPasteSender(TPasteFlags& aFlags, QObject* parent = nullptr);

    // TermTxLine (characters, then the Enter sequence) and TermTxString (characters only).
    TxTextFunction TxLine;
    TxTextFunction TxString;
    // Called whenever InPaste or AbortPaste changes through the paste (refresh the commands).
    std::function<void()> OnStateChanged;
    // An exception that ended a tick (the transmit path's "connection was closed").
    std::function<void(const std::exception&)> OnError;
    // After each line sent and when the paste ends (show ProgressText()).
    std::function<void()> OnProgress;

    // Wait for the board's answer to each line (see above); off until set. limitMs: the longest
    // wait after a line was sent.
    void SetWaitForAnswer(bool on, uint32_t limitMs);
    bool WaitForAnswer() const { return fWaitForAnswer; }
    // The board has ended a line (a CR, or an LF not after a CR, that was not a command's parameter).
    void BoardLineEnd();
    // The connection has ended: a running paste stops here, as pe_LinkLost.
    void LinkLost();

    int LinesTotal() const { return fLinesTotal; }
    int LinesSent() const { return fLinesSent; }
    TPasteEnd LastEnd() const { return fLastEnd; }
    // "Pasting line 120 of 480", "Paste done", "Paste stopped at line 6: the board answered an
    // error" (or ": aborted", ": the link was lost", ": the line could not be sent"); empty before
    // the first paste.
    QString ProgressText() const;

    // Starts sending `lines` (nothing happens for a null list): InPaste on, AbortPaste off, the
    // buffer replaced by a copy of the lines, the timer started with the pause option (at least
    // kMinIntervalMs). The first line goes out one interval after the start. The last line goes
    // without the Enter sequence unless EnterAfterLastLine is set (a file whose last line ended
    // with a line break: that line is complete and is executed too).
    void StartPaste(const QStringList* lines, uint32_t PasteTextLineDelayMS, bool EnterAfterLastLine = false);
    // "Abort Paste": AbortPaste on, InPaste off; the pending tick ends the paste without sending.
    void AbortPasteCommand();
    // "Abort Paste" is enabled: a paste runs and is not already aborted.
    bool CanAbortPaste() const { return fFlags.InPaste && !fFlags.AbortPaste; }
    bool InPaste() const { return fFlags.InPaste; }

    // One tick: the timer is stopped, then PasteNextLine. Exceptions propagate (see onTimeout).
    void TimerTick();
    // Sends the next line or ends the paste (on AbortPaste or an empty buffer).
    void PasteNextLine();

    // Lines still to be sent; what an ended paste left stays until the next paste replaces it.
    const QStringList& PasteTextLinesBuffer() const { return fPasteTextLinesBuffer; }
    QTimer& PasteLineTimer() { return fPasteLineTimer; }
    static int IntervalFor(uint32_t PasteTextLineDelayMS)
    {
        return PasteTextLineDelayMS < uint32_t(kMinIntervalMs) ? kMinIntervalMs
               : PasteTextLineDelayMS > 0x7fffffffu            ? 0x7fffffff
                                                               : int(PasteTextLineDelayMS);
    }

private:
    void onTimeout();
    void stateChanged()
    {
        if (OnStateChanged)
            OnStateChanged();
    }
    void progress()
    {
        if (OnProgress)
            OnProgress();
    }
    void ended(TPasteEnd how);

    TPasteFlags& fFlags;
    QStringList fPasteTextLinesBuffer;
    QTimer fPasteLineTimer;
    bool fEnterAfterLastLine = false;
    int fIntervalMs = 120;
    bool fWaitForAnswer = false;
    int fAnswerLimitMs = 2000;
    bool fAwaitingAnswer = false; // a line went with its Enter and the board has not ended a line since
    bool fPauseOver = false;      // ... and the pause after it has passed: the answer sends the next
    QElapsedTimer fSentAt;
    int fLinesTotal = 0;
    int fLinesSent = 0;
    TPasteEnd fLastEnd = pe_None;
};

} // namespace kestra
