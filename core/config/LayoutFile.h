// The window layout file ("Orvalin.layout", "Orvalin.Default.layout") as data: the window's
// geometry and state as the toolkit saved them, then each tool bar by name with its visibility and
// its commands in order ("-" for a separator). Written and read with QDataStream (Qt 6.0 format)
// after a magic number and a version. Reading takes any bytes: a file that is not a layout, or is
// cut short, or claims more entries than it holds, is refused as a whole.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestra {

struct TLayoutToolBar {
    QString name;
    bool visible = true;
    QStringList actions;
    bool operator==(const TLayoutToolBar&) const = default;
};

struct TLayoutFile {
    QByteArray geometry; // QWidget::saveGeometry()
    QByteArray state;    // QMainWindow::saveState()
    QList<TLayoutToolBar> toolBars;
    bool operator==(const TLayoutFile&) const = default;
};

// At most this many tool bars, and commands on one, are read.
inline constexpr qint32 kMaxLayoutToolBars = 64;
inline constexpr quint32 kMaxLayoutActions = 4096;

QByteArray layoutBytes(const TLayoutFile& layout);
// False (and `layout` unchanged) for anything but a whole layout of this version.
bool parseLayout(const QByteArray& bytes, TLayoutFile* layout);

} // namespace kestra
