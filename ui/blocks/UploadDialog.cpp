/*
 * Runs a block transfer in a modal dialog over a TBlockTransferSession. StartBlockTransfer creates
 * the session, wires its view, question and finish callbacks, initializes the engine for the
 * stream and enters the dialog's event loop. The engine drives the widgets through Show, which
 * copies its view into them, and the widgets drive the engine through the signal handlers set up
 * in the constructor; fUpdating keeps Show's own changes from being sent back. Questions and the
 * end of a run are deferred to the event loop, and the session is destroyed when
 * StartBlockTransfer returns.
 */
#include "UploadDialog.h"

#include "shell/DialogPlacement.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace kestra {

TTransferLamp::TTransferLamp(QWidget* parent) : QWidget(parent)
{
    setFixedSize(18, 18);
}

void TTransferLamp::SetLime(bool lime)
{
    // No repaint when the colour does not change.
    if (fLime == lime)
        return;
    fLime = lime;
    update();
}

void TTransferLamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(fLime ? QColor(0x00, 0xFF, 0x00) : QColor(0x80, 0x00, 0x00));
    // Inset by 1.5 so the 1-pixel pen stays inside the 18 by 18 widget.
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

TUploadDialog::TUploadDialog(TConnectionMod& Connection, QWidget* parent)
    : QDialog(parent), fConnection(Connection)
{
    setModal(true);
    auto* top = new QVBoxLayout(this);

    auto* lampRow = new QHBoxLayout;
    fLamp = new TTransferLamp(this);
    fLampText = new QLabel(this);
    lampRow->addWidget(fLamp);
    lampRow->addWidget(fLampText, 1);
    top->addLayout(lampRow);

    fAvailable = new QLabel(this);
    top->addWidget(fAvailable);

    auto* form = new QFormLayout;
    fFirst = new QSpinBox(this);
    fSource = new QSpinBox(this);
    form->addRow(tr("First Block"), fFirst);
    form->addRow(tr("Source Blocks"), fSource);
    top->addLayout(form);

    fPadBox = new QGroupBox(this);
    auto* padLayout = new QVBoxLayout(fPadBox);
    fPadSpace = new QRadioButton(tr("Pad block with space characters"), fPadBox);
    fPadNull = new QRadioButton(tr("Pad block with null (0) bytes"), fPadBox);
    fPadSpace->setChecked(true);
    padLayout->addWidget(fPadSpace);
    padLayout->addWidget(fPadNull);
    top->addWidget(fPadBox);

    fStatus = new QLabel(this);
    top->addWidget(fStatus);
    fProgress = new QProgressBar(this);
    fProgress->setTextVisible(false);
    top->addWidget(fProgress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    fAction = new QPushButton(this);
    fClose = new QPushButton(tr("Close"), this);
    fAction->setDefault(true);
    buttons->addWidget(fAction);
    buttons->addWidget(fClose);
    top->addLayout(buttons);

    // Each handler does nothing while Show is filling the widgets or when no session exists, so
    // only the user's edits reach the engine.
    connect(fFirst, &QSpinBox::valueChanged, this, [this](int v) {
        if (!fUpdating && fSession)
            fSession->Engine().SetFirstBlock(v);
    });
    connect(fSource, &QSpinBox::valueChanged, this, [this](int v) {
        if (!fUpdating && fSession)
            fSession->Engine().SetSourceBlocks(v);
    });
    connect(fPadSpace, &QRadioButton::toggled, this, [this](bool on) {
        if (!fUpdating && fSession)
            fSession->Engine().SetPadByte(on ? ' ' : 0);
    });
    connect(fAction, &QPushButton::clicked, this, [this] {
        if (fSession)
            fSession->Engine().Action();
    });
    connect(fClose, &QPushButton::clicked, this, &TUploadDialog::reject);
}

TUploadDialog::~TUploadDialog() = default;

void TUploadDialog::StartBlockTransfer(QIODevice* Stream, bool Upload)
{
    // Reset first so that a run left by the Close button reports tre_Cancelled with empty text.
    fLastEnd = tre_Cancelled;
    fLastText.clear();
    // Whatever way this is left, the session goes and OnRxByte with it goes back.
    struct Guard {
        std::unique_ptr<TBlockTransferSession>& s;
        ~Guard() { s.reset(); }
    } guard{fSession};
    fSession = std::make_unique<TBlockTransferSession>(fConnection);
    TBlockTransferSession& s = *fSession;
    s.OnViewChanged = [this] { Show(); };
    s.OnQuestion = [this](const QString& text) {
        // Deferred so the box opens from the event loop rather than inside the session's callback;
        // fSession is checked again because the run may have ended while the box was open.
        QTimer::singleShot(0, this, [this, text] {
            QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Ok | QMessageBox::Cancel,
                            this);
            PlaceDialog(&box, this);
            const bool ok = box.exec() == QMessageBox::Ok;
            if (fSession)
                fSession->Engine().AnswerQuestion(ok);
        });
    };
    s.OnFinished = [this](TTransferEnd kind, const QString& text) { Ended(kind, text); };

    // Each run starts with the space pad chosen.
    fPadSpace->setChecked(true);
    const QString upload = UploadSourceFileName.isEmpty() ? UploadSoftwareFile() : UploadSourceFileName;
    const QString download =
        DownLoadSourceFileName.isEmpty() ? DownloadSoftwareFile() : DownLoadSourceFileName;
    if (Upload)
        s.Engine().InitializeForUpload(Stream, upload);
    else
        s.Engine().InitializeForDownload(Stream, download);
    Show();
    PlaceDialog(this, parentWidget());
    // If initialization has already closed the engine, the modal loop is not entered and the guard
    // removes the session at once.
    if (s.Engine().State() != trs_Closed)
        exec();
}

void TUploadDialog::Ended(TTransferEnd Kind, const QString& Text)
{
    // Shown after the byte or time-out that ended it has been handled; the link is already back.
    fLastEnd = Kind;
    fLastText = Text;
    QTimer::singleShot(0, this, [this, Kind, Text] {
        // A cancelled run closes without a box.
        if (Kind != tre_Cancelled) {
            QMessageBox box(Kind == tre_Error ? QMessageBox::Critical : QMessageBox::Information,
                            windowTitle(), Text, QMessageBox::Ok, this);
            PlaceDialog(&box, this);
            box.exec();
        }
        // Only an information end counts as accepted; errors and cancels reject.
        done(Kind == tre_Information ? QDialog::Accepted : QDialog::Rejected);
    });
}

void TUploadDialog::reject()
{
    // Closing the engine here makes both the Close button and the Escape key end the transfer
    // before the dialog leaves; QDialog::done is called because calling reject here would re-enter
    // this override.
    if (fSession)
        fSession->Engine().Close();
    QDialog::done(QDialog::Rejected);
}

void TUploadDialog::Show()
{
    if (!fSession)
        return;
    const TBlockTransfer& t = fSession->Engine();
    const TBlockTransferView& v = t.View();
    fUpdating = true;
    setWindowTitle(v.Caption);
    fAction->setText(v.ActionCaption);
    fLamp->SetLime(v.LampLime);
    fLampText->setText(v.LampText);
    fAvailable->setText(v.AvailableBlocksText());
    fStatus->setText(v.StatusText());
    // The ranges stay valid when the view's limits are negative or inverted: the first-block
    // maximum is at least 0, and the source maximum is never below its minimum.
    fFirst->setRange(0, std::max(0, v.FirstBlockMax));
    fFirst->setValue(v.FirstBlock);
    fSource->setRange(v.SourceBlocksMin, std::max(v.SourceBlocksMin, v.SourceBlocksMax));
    fSource->setValue(v.SourceBlocks);
    fSource->setReadOnly(v.SourceBlocksReadOnly);
    fSource->setEnabled(!v.SourceBlocksReadOnly);
    fPadBox->setEnabled(v.PadEnabled && !t.InProgress());
    // A maximum of at least 1 keeps QProgressBar out of its busy mode at range 0..0, and the value
    // is clamped to it: ProgressMax 0 with Progress 5 gives range 0..1 and value 1.
    fProgress->setRange(0, std::max(1, v.ProgressMax));
    fProgress->setValue(std::min(v.Progress, std::max(1, v.ProgressMax)));
    fAction->setEnabled(t.ActionEnabled());
    fFirst->setEnabled(!t.InProgress());
    fUpdating = false;
}

} // namespace kestra
