/*
 * Runs one FTP stream transfer inside a modal dialog. runTransfer registers the completion handler
 * on the data module, starts the upload or download, and blocks in exec(). While the dialog is
 * visible, a 600 ms timer refreshes the progress bar, the status text and the Abort button.
 * completed() stops all of this and ends the dialog Accepted on success, or Rejected with a
 * failure text. done() refuses every non-accepted close while fTransferActive is set, so only the
 * module's completion can end a running transfer.
 */
#include "frmTransferDlg.h"

#include "ftp/FtpCommandMod.h"
#include "platform/TickCount.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestra {

TTransferDlg::TTransferDlg(TFtpDataMod& dataMod, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), fDataMod(dataMod)
{
    setObjectName(QStringLiteral("TransferDlg"));
    setWindowTitle(QStringLiteral("FTP Transfer"));
    TitleLabel = new QLabel(QStringLiteral("Save To Ftp"), this);
    TitleLabel->setAlignment(Qt::AlignCenter);
    QFont f = TitleLabel->font();
    f.setBold(true);
    TitleLabel->setFont(f);
    ProgressBar = new QProgressBar(this);
    // updateStatus writes ftpProgressPosition's result straight into this bar, so the range
    // 0..1000 is the scale it works in.
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    StatusLabel = new QLabel(QStringLiteral("Transfer Status:"), this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    AbortBtn = new QPushButton(QStringLiteral("Abort"), this);
    AbortBtn->setObjectName(QStringLiteral("AbortBtn"));
    AbortBtn->setToolTip(QStringLiteral("Abort file transfer"));
    AbortBtn->setAutoDefault(false);
    // The button stays disabled until updateStatus sees the module busy with a transfer that has
    // started.
    AbortBtn->setEnabled(false);
    // The same busy-and-started test as updateStatus, so a click that arrives before data moves,
    // or after the transfer ends, does nothing.
    connect(AbortBtn, &QPushButton::clicked, this, [this] {
        if (fDataMod.IsBusy() && fDataMod.TransferStarted())
            fDataMod.AbortTransfer();
    });
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(StatusLabel, 1);
    statusRow->addWidget(AbortBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TitleLabel);
    layout->addWidget(ProgressBar);
    layout->addLayout(statusRow);
    // The height includes the layout's top margin, so the fixed content height of 95 is not shrunk
    // by it.
    setFixedSize(457, 95 + layout->contentsMargins().top());
    fStatusTimer.setInterval(600);
    connect(&fStatusTimer, &QTimer::timeout, this, &TTransferDlg::updateStatus);
}

void TTransferDlg::SetTitle(const QString& title)
{
    TitleLabel->setText(title);
}

QString TTransferDlg::Title() const
{
    return TitleLabel->text();
}

bool TTransferDlg::UploadStream(const QString& FtpFileName, QIODevice* SourceStream, bool DisconnectWhenCompleted)
{
    return runTransfer(false, FtpFileName, SourceStream, DisconnectWhenCompleted);
}

bool TTransferDlg::DownloadStream(const QString& FtpFileName, QIODevice* DestinationStream,
                                  bool DisconnectWhenCompleted)
{
    return runTransfer(true, FtpFileName, DestinationStream, DisconnectWhenCompleted);
}

bool TTransferDlg::runTransfer(bool download, const QString& FtpFileName, QIODevice* stream, bool disconnect)
{
    // Both are reset before the start, so a transfer that fails to start leaves an empty status
    // text and does not block done().
    fTransferActive = false;
    fTransferStatusStr.clear();
    // The handler is set before the command starts, so a completion that arrives during exec()
    // reaches completed(); it replaces whatever handler the module held before.
    fDataMod.SetOnCommandCompleted([this](QObject*, TFtpCommand, bool wasError) { completed(wasError); });
    const bool started =
        download ? fDataMod.DownloadStream(FtpFileName, stream) : fDataMod.UploadStream(FtpFileName, stream);
    bool ok = false;
    if (started) {
        fTransferActive = true;
        fTransferStartTime = getTickCount();
        fTransferIsDownLoad = download;
        ProgressBar->setValue(0);
        ProgressBar->show();
        StatusLabel->setText(QStringLiteral("Connecting..."));
        AbortBtn->setEnabled(false);
        fStatusTimer.start();
        // exec() returns only when completed() calls done(), and it returns Accepted only on
        // success.
        ok = exec() == QDialog::Accepted;
    }
    // The disconnect runs even when the start failed and exec() never ran.
    if (disconnect)
        fDataMod.DisconnectFromServer();
    return ok;
}

void TTransferDlg::updateStatus()
{
    // The timer can still tick after the dialog is hidden; no status is written then.
    if (!isVisible())
        return;
    const int position = ftpProgressPosition(fDataMod.TransferStarted(), fDataMod.TransferExpectedBytes(),
                                             fDataMod.TransferCurrentBytes());
    // A negative position leaves the bar at its previous value.
    if (position >= 0)
        ProgressBar->setValue(position);
    StatusLabel->setText(ftpTransferStatusText(fDataMod.TransferStarted(), !fTransferIsDownLoad, false,
                                               QStringLiteral("ing: "), fDataMod.TransferCurrentBytes(),
                                               fTransferStartTime, getTickCount()));
    AbortBtn->setEnabled(fDataMod.IsBusy() && fDataMod.TransferStarted());
}

void TTransferDlg::completed(bool WasError)
{
    // The flag is cleared before done() is called, otherwise done() would refuse the Rejected
    // result below.
    fTransferActive = false;
    fStatusTimer.stop();
    ProgressBar->hide();
    ProgressBar->setValue(0);
    AbortBtn->setEnabled(false);
    // Abort is tested first, so an aborted transfer that also reports an error shows the abort
    // text, not the error.
    const bool aborted = fDataMod.TransferAborted();
    if (!WasError && !aborted) {
        // On success fTransferStatusStr stays empty, as runTransfer cleared it.
        done(QDialog::Accepted);
        return;
    }
    if (aborted)
        fTransferStatusStr = fTransferIsDownLoad ? QStringLiteral("Download Was Aborted") : QStringLiteral("Upload Was Aborted");
    else
        fTransferStatusStr = (fTransferIsDownLoad ? QStringLiteral("Download Failed: ") : QStringLiteral("Upload Failed: ")) +
                             fDataMod.LastError();
    done(QDialog::Rejected);
}

void TTransferDlg::done(int r)
{
    // Closing by the user waits for the transfer's end (Abort ends it).
    if (fTransferActive && r != QDialog::Accepted)
        return;
    QDialog::done(r);
}

} // namespace kestra
