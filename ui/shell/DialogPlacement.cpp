#include "DialogPlacement.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kestra {

QPoint DialogPosition(QSize dialog, QRect owner, bool ownerVisible, QRect screen)
{
    const int w = dialog.width(), h = dialog.height();
    int left, top;
    if (ownerVisible) {
        left = owner.left() + (owner.width() - w) / 2;
        top = owner.top() + (owner.height() - h) / 2;
    } else {
        left = screen.left() + (screen.width() - w) / 2;
        top = screen.top() + (screen.height() - h) / 2;
    }
    // A dialog larger than the screen keeps its left and top edges on it.
    left = std::max(screen.left(), std::min(left, screen.left() + screen.width() - w));
    top = std::max(screen.top(), std::min(top, screen.top() + screen.height() - h));
    return {left, top};
}

int TitleBarWidth(const QWidget* window)
{
    // Icon, minimise, maximise and close buttons and the margins around them.
    constexpr int kTitleBarRoom = 150;
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + kTitleBarRoom;
}

void PlaceDialog(QWidget* dialog, const QWidget* owner)
{
    if (!dialog)
        return;
    dialog->ensurePolished();
    if (!dialog->isVisible() && !dialog->testAttribute(Qt::WA_Resized)) {
        if (QLayout* layout = dialog->layout())
            layout->activate(); // the size it will be shown at, not the one before its layout ran
        dialog->adjustSize();
    }
    const int titleWidth = TitleBarWidth(dialog);
    if (dialog->width() < titleWidth && dialog->maximumWidth() >= titleWidth)
        dialog->resize(titleWidth, dialog->height());
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const bool ownerVisible = owner && owner->isVisible();
    // Before its first showing a dialog has no frame yet; it will get one like its owner's, so the
    // owner's frame stands in for it and the dialog opens in the same place every time.
    QSize frame = dialog->frameGeometry().size();
    if (frame == dialog->size() && owner && owner->frameGeometry().size() != owner->size())
        frame += owner->frameGeometry().size() - owner->size();
    dialog->move(
        DialogPosition(frame, ownerVisible ? owner->frameGeometry() : QRect(), ownerVisible, screenRect));
}

} // namespace kestra
