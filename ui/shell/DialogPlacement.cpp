#include "DialogPlacement.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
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
    if (!dialog->isVisible() && !dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    const int titleWidth = TitleBarWidth(dialog);
    if (dialog->width() < titleWidth && dialog->maximumWidth() >= titleWidth)
        dialog->resize(titleWidth, dialog->height());
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const bool ownerVisible = owner && owner->isVisible();
    dialog->move(DialogPosition(dialog->frameGeometry().size(),
                                ownerVisible ? owner->frameGeometry() : QRect(), ownerVisible, screenRect));
}

} // namespace kestra
