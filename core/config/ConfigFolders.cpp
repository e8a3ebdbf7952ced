#include "ConfigFolders.h"

#include "platform/TextFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace kestra {

namespace {

// The per-user base folder; empty when it cannot be determined.
QString userBase()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) // relative values are to be ignored
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return QString();
    return home + QStringLiteral("/.config");
}

// The machine-wide base folder; empty when it cannot be determined.
QString machineBase()
{
    const QString shared = qEnvironmentVariable("KESTRA_SHARED_DATA");
    if (!shared.isEmpty())
        return QDir(shared).absolutePath();
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (exe.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(exe).absolutePath() + QStringLiteral("/../share"));
}

// Creates base/parts... as needed (each folder created here gets `mode`, when not 0) and gives
// the path with a trailing "/", or an empty text on failure.
QString ensureFolder(const QString& base, const QStringList& parts, mode_t mode = 0)
{
    if (base.isEmpty())
        return QString();
    QString path = base;
    if (!QDir().mkpath(path))
        return QString();
    for (const QString& part : parts) {
        path += u'/' + part;
        if (QFileInfo(path).isDir())
            continue;
        if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
            return QString();
        if (mode != 0)
            ::chmod(QFile::encodeName(path).constData(), mode);
    }
    return QDir::cleanPath(path) + u'/';
}

QString inConfigFolder(const char* name)
{
    return configFolder() + QString::fromLatin1(name);
}

} // namespace

QString configFolder()
{
    return ensureFolder(userBase(), {QStringLiteral("Orvalin"), QStringLiteral("Config")}, 0700);
}

QString keyMapFolder()
{
    return ensureFolder(userBase(), {QStringLiteral("Orvalin"), QStringLiteral("Key Maps")});
}

QString sharedDataFolder()
{
    return ensureFolder(machineBase(), {QStringLiteral("Orvalin")});
}

QString defaultsFolder()
{
    return ensureFolder(machineBase(), {QStringLiteral("Orvalin"), QStringLiteral("Defaults")});
}

QString settingsFilePath()
{
    return inConfigFolder(kSettingsFileName);
}
QString defaultSettingsFilePath()
{
    return defaultsFolder() + QString::fromLatin1(kSettingsFileName);
}
QString layoutFilePath()
{
    return inConfigFolder(kLayoutFileName);
}
QString defaultLayoutFilePath()
{
    return inConfigFolder(kDefaultLayoutFileName);
}
QString historyFilePath()
{
    return inConfigFolder(kHistoryFileName);
}
QString ftpSitesFilePath()
{
    return inConfigFolder(kFtpSitesFileName);
}

QString settingsFileToLoad()
{
    const QString own = settingsFilePath();
    return QFileInfo::exists(own) ? own : defaultSettingsFilePath();
}

bool layoutIsNewerThanProgram(const QString& layoutFile, const QString& programFile)
{
    const QString program =
        programFile.isEmpty() ? QFile::symLinkTarget(QStringLiteral("/proc/self/exe")) : programFile;
    auto mtime = [](const QString& path) {
        const QDateTime t = QFileInfo(path).lastModified();
        return t.isValid() ? t.toMSecsSinceEpoch() : 0;
    };
    return QFileInfo::exists(layoutFile) && mtime(layoutFile) > mtime(program);
}

bool saveHistoryFile(const QStringList& entries)
{
    return writeTextLines(historyFilePath(), entries);
}

bool loadHistoryFile(QStringList* entries)
{
    return readTextLines(historyFilePath(), entries);
}

} // namespace kestra
