// "FTP Transfer": the small modal dialog through which the code editor's FTP open and save move a
// document. It starts a stream transfer on the FTP data module, shows a title line, a progress
// bar (0..1000) and the status line every 600 ms, offers "Abort" while data moves, and closes
// itself when the transfer completes: OK on success, Cancel with the failure text in
// TransferStatusStr() otherwise. It cannot be closed while the transfer runs.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <cstdint>

class QIODevice;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kestra {

class TFtpDataMod;

class TTransferDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTransferDlg(TFtpDataMod& dataMod, QWidget* parent = nullptr);

    // The upload takes SourceStream over (the data module deletes it when the command ends, or at
    // once when it is busy). True when the upload started and completed successfully.
    bool UploadStream(const QString& FtpFileName, QIODevice* SourceStream, bool DisconnectWhenCompleted);
    // DestinationStream stays the caller's. True when the download started and completed.
    bool DownloadStream(const QString& FtpFileName, QIODevice* DestinationStream, bool DisconnectWhenCompleted);

    void SetTitle(const QString& title);
    QString Title() const;
    // The failure text of the last transfer; empty after success or when none started.
    const QString& TransferStatusStr() const { return fTransferStatusStr; }
    bool TransferActive() const { return fTransferActive; }

    QLabel* TitleLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* StatusLabel = nullptr;
    QPushButton* AbortBtn = nullptr;

    void done(int r) override;

private:
    bool runTransfer(bool download, const QString& FtpFileName, QIODevice* stream, bool disconnect);
    void completed(bool WasError);
    void updateStatus();

    TFtpDataMod& fDataMod;
    bool fTransferActive = false;
    uint32_t fTransferStartTime = 0;
    bool fTransferIsDownLoad = false;
    QString fTransferStatusStr;
    QTimer fStatusTimer;
};

} // namespace kestra
