#include "PasteSender.h"

namespace kestra {

TPasteSender::TPasteSender(TPasteFlags& aFlags, QObject* parent) : QObject(parent), fFlags(aFlags)
{
    fPasteLineTimer.setSingleShot(true);
    fPasteLineTimer.setInterval(120);
    connect(&fPasteLineTimer, &QTimer::timeout, this, &TPasteSender::onTimeout);
}

void TPasteSender::StartPaste(const QStringList* lines, uint32_t PasteTextLineDelayMS)
{
    if (!lines)
        return;
    fFlags.InPaste = true;
    fFlags.AbortPaste = false;
    stateChanged();
    fPasteTextLinesBuffer = *lines;
    fPasteLineTimer.setInterval(IntervalFor(PasteTextLineDelayMS));
    fPasteLineTimer.start();
}

void TPasteSender::AbortPasteCommand()
{
    fFlags.AbortPaste = true;
    fFlags.InPaste = false;
    stateChanged();
}

void TPasteSender::TimerTick()
{
    fPasteLineTimer.stop();
    PasteNextLine();
}

void TPasteSender::PasteNextLine()
{
    if (fFlags.AbortPaste) {
        fFlags.InPaste = false;
        stateChanged();
        return;
    }
    if (fPasteTextLinesBuffer.isEmpty()) {
        fFlags.InPaste = false;
        stateChanged();
        return;
    }
    // The last line goes without the Enter sequence: the user ends it at the prompt.
    const QString line = fPasteTextLinesBuffer.first();
    if (fPasteTextLinesBuffer.size() >= 2) {
        if (TxLine)
            TxLine(line);
    } else if (TxString) {
        TxString(line);
    }
    fPasteTextLinesBuffer.removeFirst();
    fPasteLineTimer.start();
}

void TPasteSender::onTimeout()
{
    // Nothing may leave a timer slot by exception: hand it to the window's error display.
    try {
        TimerTick();
    } catch (const std::exception& e) {
        if (OnError)
            OnError(e);
    }
}

} // namespace kestra
