// Where a dialog appears: centred over its owner window when that is visible, else centred on the
// screen, and then kept on the screen. Every dialog of the program is placed through this before
// it is shown.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kestra {

// The top-left corner for a dialog of size `dialog` given the owner's frame (ownerVisible false:
// ignored) and the screen. Left is clamped to screen.left .. screen.right - width, top likewise.
QPoint DialogPosition(QSize dialog, QRect owner, bool ownerVisible, QRect screen);

// Moves `dialog` there (its size as it will be shown). A dialog narrower than its title needs is
// widened first, so that the window system does not cut the title.
void PlaceDialog(QWidget* dialog, const QWidget* owner);

// The width a window's title needs in a title bar: the text in a bold face of the application's
// font, and room for the window's icon and buttons.
int TitleBarWidth(const QWidget* window);

} // namespace kestra
