// The block transfer dialog: the window over TBlockTransfer. It shows the lamp (maroon until the
// board's transfer word is found, then lime), "Available Blocks: ", "Status: ", the progress, the
// "First Block" and "Source Blocks" spin boxes, the pad choice (upload only) and the action
// button, and puts the dialogue's question, errors and information in boxes centred over itself.
//
// For its whole life it owns the connection manager's OnRxByte (through a TBlockTransferSession)
// and gives it back on every way out: the close button, an error, success, a cancelled question,
// a lost link, or an exception while it starts.
#pragma once

#include "blocks/BlockTransferSession.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QGroupBox;
class QIODevice;

namespace kestra {

class TConnectionMod;

// The round lamp.
class TTransferLamp : public QWidget {
public:
    explicit TTransferLamp(QWidget* parent = nullptr);
    void SetLime(bool lime);
    bool IsLime() const { return fLime; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool fLime = false;
};

class TUploadDialog : public QDialog {
    Q_OBJECT
public:
    TUploadDialog(TConnectionMod& Connection, QWidget* parent = nullptr);
    ~TUploadDialog() override;

    // Runs the dialog modally over its parent for Stream (not owned): the source image for an
    // upload, the file being written for a download. Returns when the dialog has closed; by then
    // OnRxByte is the terminal's again.
    void StartBlockTransfer(QIODevice* Stream, bool Upload);

    // The transfer software files; empty means the shared data folder's.
    QString UploadSourceFileName;
    QString DownLoadSourceFileName;

    // What ended the last run (for the callers' tests): the kind and the text shown.
    TTransferEnd LastEnd() const { return fLastEnd; }
    QString LastText() const { return fLastText; }

    // Parts, for tests and pictures.
    TTransferLamp* Lamp() const { return fLamp; }
    QPushButton* ActionButton() const { return fAction; }
    QPushButton* CloseButton() const { return fClose; }
    QSpinBox* FirstBlock() const { return fFirst; }
    QSpinBox* SourceBlocks() const { return fSource; }
    QProgressBar* Progress() const { return fProgress; }
    QLabel* StatusLabel() const { return fStatus; }
    QRadioButton* PadSpace() const { return fPadSpace; }
    QRadioButton* PadNull() const { return fPadNull; }
    TBlockTransfer* Engine() const { return fSession ? &fSession->Engine() : nullptr; }

protected:
    void reject() override;

private:
    void Show();
    void Ended(TTransferEnd Kind, const QString& Text);

    TConnectionMod& fConnection;
    std::unique_ptr<TBlockTransferSession> fSession;
    bool fUpdating = false;
    TTransferEnd fLastEnd = tre_Cancelled;
    QString fLastText;

    TTransferLamp* fLamp;
    QLabel* fLampText;
    QLabel* fAvailable;
    QLabel* fStatus;
    QProgressBar* fProgress;
    QSpinBox* fFirst;
    QSpinBox* fSource;
    QGroupBox* fPadBox;
    QRadioButton* fPadSpace;
    QRadioButton* fPadNull;
    QPushButton* fAction;
    QPushButton* fClose;
};

} // namespace kestra
