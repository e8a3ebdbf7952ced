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
#pragma once

#include "PasteFlags.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>

namespace kestra {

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

    // Starts sending `lines` (nothing happens for a null list): InPaste on, AbortPaste off, the
    // buffer replaced by a copy of the lines, the timer started with the pause option (at least
    // kMinIntervalMs). The first line goes out one interval after the start.
    void StartPaste(const QStringList* lines, uint32_t PasteTextLineDelayMS);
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

    TPasteFlags& fFlags;
    QStringList fPasteTextLinesBuffer;
    QTimer fPasteLineTimer;
};

} // namespace kestra
