// The block transfer on the real link: a TBlockTransfer whose bytes go through the connection
// manager and whose wait is a QTimer. While the session lives it owns the manager's OnRxByte (and
// hears OnClosed, which it passes on to whoever had it); it gives both back when the dialogue ends
// and, at the latest, when it is destroyed, so every way out returns the link to its old handler.
#pragma once

#include "BlockTransfer.h"

#include "connections/ConnectionManager.h"

#include <QTimer>

#include <functional>
#include <memory>

namespace kestra {

class TBlockTransferSession : public TBlockTransferHost {
public:
    explicit TBlockTransferSession(TConnectionMod& Connection);
    ~TBlockTransferSession() override;
    TBlockTransferSession(const TBlockTransferSession&) = delete;
    TBlockTransferSession& operator=(const TBlockTransferSession&) = delete;

    TBlockTransfer& Engine() { return fEngine; }
    // True while the session holds OnRxByte.
    bool HoldsLink() const { return fHolding; }
    // Gives OnRxByte and OnClosed back (also done on the end of the dialogue and by the destructor).
    void Release();

    std::function<void()> OnViewChanged;
    std::function<void(const QString& Text)> OnQuestion;
    std::function<void(TTransferEnd Kind, const QString& Text)> OnFinished;

    bool TxByte(std::uint8_t Data, std::uint32_t MaxTxSec) override;
    bool TxBytes(const std::uint8_t* Data, std::int32_t BytesToSend, std::int32_t MaxTxSec) override;
    bool IsActive() override;
    void StartTimer(int Milliseconds) override;
    void StopTimer() override;
    void ViewChanged() override;
    void AskQuestion(const QString& Text) override;
    void Finished(TTransferEnd Kind, const QString& Text) override;

private:
    TConnectionMod& fConnection;
    TBlockTransfer fEngine{*this};
    QTimer fTimer;
    bool fHolding = false;
    TConnectionManRxProc fSavedRx;
    TConnectionManConnectedProc fSavedClosed;
    // What the handlers bound to the manager call; null once the link has been given back.
    std::shared_ptr<TBlockTransferSession*> fSelf;
};

// The transfer software files, in the shared data folder.
QString UploadSoftwareFile();   // ".../UploadBlock.txt" (defines load-blocks)
QString DownloadSoftwareFile(); // ".../SaveBlock.txt" (defines send-blocks)

} // namespace kestra
