#include "BlockTransferSession.h"

#include "config/ConfigFolders.h"

namespace kestra {

TBlockTransferSession::TBlockTransferSession(TConnectionMod& Connection)
    : fConnection(Connection), fSelf(std::make_shared<TBlockTransferSession*>(this))
{
    fTimer.setSingleShot(true);
    fTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { fEngine.TimeOut(); });

    fSavedRx = fConnection.OnRxByte.function();
    fSavedClosed = fConnection.OnClosed.function();
    // The handlers share a pointer to the session that is cleared when it lets go of the link, so
    // a copy the manager still holds while it raises an event finds nothing to call, and reading
    // it costs no reference counting per byte.
    std::shared_ptr<TBlockTransferSession*> self = fSelf;
    fConnection.OnRxByte = [self](void*, std::uint8_t Data) {
        if (TBlockTransferSession* s = *self)
            s->fEngine.DoRxByte(Data);
    };
    fConnection.OnClosed = [self, old = fSavedClosed](void* Sender) {
        if (old)
            old(Sender);
        if (TBlockTransferSession* s = *self)
            s->fEngine.LinkClosed();
    };
    fHolding = true;
}

TBlockTransferSession::~TBlockTransferSession()
{
    fEngine.Close();
    Release();
}

void TBlockTransferSession::Release()
{
    if (!fHolding)
        return;
    fHolding = false;
    *fSelf = nullptr;
    fTimer.stop();
    fConnection.OnRxByte = fSavedRx;
    fConnection.OnClosed = fSavedClosed;
}

bool TBlockTransferSession::TxByte(std::uint8_t Data, std::uint32_t MaxTxSec)
{
    return fConnection.TxByte(Data, MaxTxSec);
}

bool TBlockTransferSession::TxBytes(const std::uint8_t* Data, std::int32_t BytesToSend, std::int32_t MaxTxSec)
{
    return fConnection.TxBytes(Data, BytesToSend, MaxTxSec);
}

bool TBlockTransferSession::IsActive()
{
    return fConnection.IsActive();
}

void TBlockTransferSession::StartTimer(int Milliseconds)
{
    fTimer.start(Milliseconds);
}

void TBlockTransferSession::StopTimer()
{
    fTimer.stop();
}

void TBlockTransferSession::ViewChanged()
{
    if (OnViewChanged)
        OnViewChanged();
}

void TBlockTransferSession::AskQuestion(const QString& Text)
{
    if (OnQuestion)
        OnQuestion(Text);
    else
        fEngine.AnswerQuestion(false);
}

void TBlockTransferSession::Finished(TTransferEnd Kind, const QString& Text)
{
    // The link goes back before anything is shown, so the terminal sees what the board says next.
    Release();
    if (OnFinished)
        OnFinished(Kind, Text);
}

QString UploadSoftwareFile()
{
    return sharedDataFolder() + QStringLiteral("UploadBlock.txt");
}

QString DownloadSoftwareFile()
{
    return sharedDataFolder() + QStringLiteral("SaveBlock.txt");
}

} // namespace kestra
