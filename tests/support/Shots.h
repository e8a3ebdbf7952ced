// Pictures of windows for a person to look at, written only when KESTRA_SHOTS_DIR names a folder.
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QString>
#include <QWidget>

namespace kestra::test {

// The pictures' folder (made when missing), or empty when no pictures are wanted.
inline QString shotsDir()
{
    const QString dir = qEnvironmentVariable("KESTRA_SHOTS_DIR");
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

// w's picture as <folder>/<name>.png after settleMs of events; true when one was written.
inline bool saveShot(QWidget* w, const QString& name, int settleMs = 0)
{
    const QString dir = shotsDir();
    if (dir.isEmpty())
        return false;
    if (settleMs > 0)
        pump(settleMs);
    return w->grab().save(QDir(dir).filePath(name + ".png"));
}

} // namespace kestra::test
