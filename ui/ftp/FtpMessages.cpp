/*
 * Runs a modal message box titled with the application's display name and placed over its owner,
 * then returns the pressed button; when Cancel is offered, Escape chooses it.
 */
#include "FtpMessages.h"

#include "shell/DialogPlacement.h"

#include <QApplication>

namespace kestra {

QMessageBox::StandardButton FtpMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                          QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, owner);
    if (buttons & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    PlaceDialog(&box, owner);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace kestra
