/*
 * Builds the "Log to File" dialog and moves its choices to and from a TSessionLogOptions.
 * SetLogOptions fills the widgets, the caller runs the dialog, and LogOptions reads the widgets
 * back. The sent and timestamp check boxes are enabled only while the text format is selected.
 */
#include "SessionLogDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kestra {

TSessionLogDlg::TSessionLogDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SessionLogDlg"));
    setWindowTitle(QStringLiteral("Log to File"));
    C_LogFile = new QLineEdit(this);
    C_LogFile->setObjectName(QStringLiteral("C_LogFile"));
    C_LogFile->setMinimumWidth(320);
    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setObjectName(QStringLiteral("C_LogBrowse"));
    C_LogText = new QRadioButton(QStringLiteral("Text, as the terminal shows it"), this);
    C_LogText->setObjectName(QStringLiteral("C_LogText"));
    C_LogRaw = new QRadioButton(QStringLiteral("Raw bytes, as received"), this);
    C_LogRaw->setObjectName(QStringLiteral("C_LogRaw"));
    C_LogSent = new QCheckBox(QStringLiteral("Also what is sent (lines marked \"> \")"), this);
    C_LogSent->setObjectName(QStringLiteral("C_LogSent"));
    C_LogTimestamps = new QCheckBox(QStringLiteral("Timestamp at each line start"), this);
    C_LogTimestamps->setObjectName(QStringLiteral("C_LogTimestamps"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(C_LogFile, 1);
    fileRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Log file:"), fileRow);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(C_LogText);
    lay->addWidget(C_LogRaw);
    lay->addWidget(C_LogSent);
    lay->addWidget(C_LogTimestamps);
    lay->addWidget(buttons);

    // The chooser starts at the path already typed and asks no overwrite question for an existing
    // file; Cancel leaves the field as it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Log to File"), C_LogFile->text(),
                                         QStringLiteral("Log files (*.log *.txt);;All files (*)"), nullptr,
                                         QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty())
            C_LogFile->setText(path);
    });
    // Only the text button is watched: the two radio buttons share a parent and are
    // auto-exclusive, so every switch of format toggles it.
    connect(C_LogText, &QRadioButton::toggled, this, &TSessionLogDlg::formatChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Checking text here sets the default format and, through the toggle, the check boxes' enabled
    // state.
    C_LogText->setChecked(true);
}

void TSessionLogDlg::formatChanged()
{
    // Sent bytes and timestamps are lines of the text format; raw bytes stay as they came.
    C_LogSent->setEnabled(C_LogText->isChecked());
    C_LogTimestamps->setEnabled(C_LogText->isChecked());
}

void TSessionLogDlg::SetLogOptions(const TSessionLogOptions& o)
{
    C_LogFile->setText(o.FileName);
    (o.Format == slf_Raw ? C_LogRaw : C_LogText)->setChecked(true);
    C_LogSent->setChecked(o.LogSent);
    C_LogTimestamps->setChecked(o.Timestamps);
    // Called explicitly because checking a button that is already checked emits no toggled signal,
    // which would leave the enabled state stale.
    formatChanged();
}

TSessionLogOptions TSessionLogDlg::LogOptions() const
{
    TSessionLogOptions o;
    // Trimmed, so spaces around a typed path are dropped; a blank field gives an empty FileName.
    o.FileName = C_LogFile->text().trimmed();
    // Only the raw button is read; with one of the two always checked, anything else is text.
    o.Format = C_LogRaw->isChecked() ? slf_Raw : slf_Text;
    o.LogSent = C_LogSent->isChecked();
    o.Timestamps = C_LogTimestamps->isChecked();
    return o;
}

} // namespace kestra
