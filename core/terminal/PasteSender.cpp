#include "PasteSender.h"

#include <algorithm>

namespace kestra {

TPasteSender::TPasteSender(TPasteFlags& aFlags, QObject* parent) : QObject(parent), fFlags(aFlags)
{
    fPasteLineTimer.setSingleShot(true);
    fPasteLineTimer.setInterval(120);
    connect(&fPasteLineTimer, &QTimer::timeout, this, &TPasteSender::onTimeout);
}

void TPasteSender::SetWaitForAnswer(bool on, uint32_t limitMs)
{
    fWaitForAnswer = on;
    fAnswerLimitMs = int(std::min<uint32_t>(limitMs, 0x7fffffffu));
}

void TPasteSender::StartPaste(const QStringList* lines, uint32_t PasteTextLineDelayMS, bool EnterAfterLastLine)
{
    if (!lines)
        return;
    fFlags.InPaste = true;
    fFlags.AbortPaste = false;
    fLastEnd = pe_None;
    fAwaitingAnswer = false;
    fPauseOver = false;
    stateChanged();
    fPasteTextLinesBuffer = *lines;
    fEnterAfterLastLine = EnterAfterLastLine;
    fLinesTotal = int(lines->size());
    fLinesSent = 0;
    fIntervalMs = IntervalFor(PasteTextLineDelayMS);
    fPasteLineTimer.start(fIntervalMs);
    progress();
}

void TPasteSender::AbortPasteCommand()
{
    if (fFlags.InPaste)
        fLastEnd = pe_Aborted;
    fFlags.AbortPaste = true;
    fFlags.InPaste = false;
    stateChanged();
    progress();
}

void TPasteSender::LinkLost()
{
    if (!fFlags.InPaste)
        return;
    fPasteLineTimer.stop();
    fFlags.AbortPaste = true;
    ended(pe_LinkLost);
}

void TPasteSender::BoardLineEnd()
{
    if (!fAwaitingAnswer)
        return;
    fAwaitingAnswer = false;
    // The pause has passed already: the answer was the last thing the next line waited for. The
    // tick runs from the event loop, after the interpreter has judged this same line end.
    if (fPauseOver && fFlags.InPaste)
        fPasteLineTimer.start(0);
}

void TPasteSender::TimerTick()
{
    fPasteLineTimer.stop();
    PasteNextLine();
}

void TPasteSender::ended(TPasteEnd how)
{
    fFlags.InPaste = false;
    fAwaitingAnswer = false;
    if (fLastEnd == pe_None)
        fLastEnd = how;
    stateChanged();
    progress();
}

void TPasteSender::PasteNextLine()
{
    if (fFlags.AbortPaste) {
        // Set while the paste still ran: the interpreter judged an answer an error, or a send
        // failed (that one is named by the tick that caught it).
        ended(fFlags.InPaste ? pe_BoardError : pe_SendFailed);
        return;
    }
    if (fAwaitingAnswer) {
        const int waited = int(fSentAt.elapsed());
        if (waited < fAnswerLimitMs) {
            fPauseOver = true;
            fPasteLineTimer.start(fAnswerLimitMs - waited);
            return;
        }
        fAwaitingAnswer = false; // no answer in time: go on anyway
    }
    if (fPasteTextLinesBuffer.isEmpty()) {
        ended(pe_Done);
        return;
    }
    // The last line goes without the Enter sequence (the user ends it at the prompt), unless it
    // was a complete line of a file.
    const QString line = fPasteTextLinesBuffer.first();
    const bool withEnter = fPasteTextLinesBuffer.size() >= 2 || fEnterAfterLastLine;
    ++fLinesSent;
    fAwaitingAnswer = false;
    fPauseOver = false;
    if (withEnter) {
        if (TxLine)
            TxLine(line);
    } else if (TxString) {
        TxString(line);
    }
    fPasteTextLinesBuffer.removeFirst();
    if (!fFlags.InPaste)
        return; // the paste ended while the line went out (the link was lost)
    // Sent: the board's next line end answers it.
    fAwaitingAnswer = withEnter && fWaitForAnswer;
    fSentAt.start();
    fPasteLineTimer.start(fIntervalMs);
    progress();
}

QString TPasteSender::ProgressText() const
{
    if (fFlags.InPaste)
        return QStringLiteral("Pasting line %1 of %2").arg(std::max(fLinesSent, 1)).arg(fLinesTotal);
    switch (fLastEnd) {
    case pe_None:
        return QString();
    case pe_Done:
        return QStringLiteral("Paste done");
    case pe_BoardError:
        return QStringLiteral("Paste stopped at line %1: the board answered an error").arg(fLinesSent);
    case pe_Aborted:
        return QStringLiteral("Paste stopped at line %1: aborted").arg(fLinesSent);
    case pe_LinkLost:
        return QStringLiteral("Paste stopped at line %1: the link was lost").arg(fLinesSent);
    case pe_SendFailed:
        return QStringLiteral("Paste stopped at line %1: the line could not be sent").arg(fLinesSent);
    }
    return QString();
}

void TPasteSender::onTimeout()
{
    // Nothing may leave a timer slot by exception: hand it to the window's error display.
    try {
        TimerTick();
    } catch (const std::exception& e) {
        if (fLastEnd == pe_None)
            fLastEnd = pe_SendFailed;
        fAwaitingAnswer = false;
        progress();
        if (OnError)
            OnError(e);
    }
}

} // namespace kestra
