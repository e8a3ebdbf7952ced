// The message boxes of the FTP windows: information, warnings and Yes/Cancel or Yes/No/Cancel
// questions, each placed over the window that asks (centred over it when it is visible, else on
// the screen, then kept on the screen).
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kestra {

QMessageBox::StandardButton FtpMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);

inline void FtpWarning(QWidget* owner, const QString& text)
{
    FtpMessageBox(owner, QMessageBox::Warning, text);
}
inline void FtpInformation(QWidget* owner, const QString& text)
{
    FtpMessageBox(owner, QMessageBox::Information, text);
}
// Yes or Cancel: true for Yes.
inline bool FtpAskYesCancel(QWidget* owner, const QString& text)
{
    return FtpMessageBox(owner, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::Cancel) ==
           QMessageBox::Yes;
}

} // namespace kestra
