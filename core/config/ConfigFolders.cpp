/*
 * Finds the per-user and machine-wide base folders from the environment, builds the program's
 * folders under them on demand, and turns the configuration file names into paths in those
 * folders. Every folder lookup goes through ensureFolder, so asking for a path creates the folder.
 * An empty base or a failed creation yields an empty path, which the path helpers pass on
 * unchanged. saveConfigFile and readOwnFile are the shared write and read routes, and each hands a
 * failure to noteFileProblem with the path and a reason. removeStaleTemporaries sweeps both user
 * folders for leftover atomic-write temporaries.
 */
#include "ConfigFolders.h"

#include "platform/AtomicFile.h"
#include "platform/FileProblems.h"
#include "platform/TextFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>

namespace kestra {

namespace {

// The per-user base folder; empty when it cannot be determined.
QString userBase()
{
    // XDG_CONFIG_HOME wins only when it is an absolute path; otherwise HOME must itself be
    // absolute, and HOME=/home/u gives /home/u/.config.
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
    // A set KESTRA_SHARED_DATA is used even when relative: QDir::absolutePath resolves it against
    // the current directory.
    const QString shared = qEnvironmentVariable("KESTRA_SHARED_DATA");
    if (!shared.isEmpty())
        return QDir(shared).absolutePath();
    // The program's own path comes from the /proc/self/exe link, and cleanPath resolves the "..":
    // /usr/bin/prog gives /usr/share.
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
    // The base is made with mkpath and given no mode, so only folders named in parts can get
    // `mode`, and a part that already exists keeps its own.
    QString path = base;
    if (!QDir().mkpath(path))
        return QString();
    for (const QString& part : parts) {
        path += u'/' + part;
        if (QFileInfo(path).isDir())
            continue;
        // A failed mkdir still counts when the folder now exists, e.g. when another process made
        // it between the two checks.
        if (!QDir().mkdir(path) && !QFileInfo(path).isDir())
            return QString();
        if (mode != 0)
            ::chmod(QFile::encodeName(path).constData(), mode);
    }
    // cleanPath folds the doubled slash from a base ending in "/": "/x/" with part "Orvalin" gives
    // "/x/Orvalin/".
    return QDir::cleanPath(path) + u'/';
}

QString inConfigFolder(const char* name)
{
    // Checking before appending keeps a failed lookup empty; otherwise the result would be the
    // bare file name, a path relative to the current directory.
    const QString folder = configFolder();
    return folder.isEmpty() ? QString() : folder + QString::fromLatin1(name);
}

// Why configFolder() is empty, with the folder it wanted.
QString configFolderFailure(QString* wanted)
{
    // Calls userBase again only to tell the two failures apart: no usable base, or a base under
    // which the folders could not be made.
    const QString base = userBase();
    if (base.isEmpty()) {
        *wanted = QStringLiteral("~/.config/Orvalin/Config");
        return QStringLiteral("neither XDG_CONFIG_HOME nor HOME names a folder");
    }
    *wanted = base + QStringLiteral("/Orvalin/Config");
    return QStringLiteral("its folder cannot be made");
}

// The names whose temporaries the configuration-folder sweep of removeStaleTemporaries matches.
constexpr const char* kOwnFileNames[] = {kSettingsFileName, kLayoutFileName, kDefaultLayoutFileName,
                                         kHistoryFileName, kFtpSitesFileName};

} // namespace

QString configFolder()
{
    // The Orvalin folder also gets 0700 when this call creates it; keyMapFolder, which passes no
    // mode, then finds it already there.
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
    // Only existence is checked, so a user file that exists but cannot be read is still chosen
    // over the defaults.
    return QFileInfo::exists(own) ? own : defaultSettingsFilePath();
}

bool layoutIsNewerThanProgram(const QString& layoutFile, const QString& programFile)
{
    const QString program =
        programFile.isEmpty() ? QFile::symLinkTarget(QStringLiteral("/proc/self/exe")) : programFile;
    auto mtime = [](const QString& path) {
        const QDateTime t = QFileInfo(path).lastModified();
        // An unreadable time becomes 0; with both times unreadable, 0 > 0 is false and the layout
        // is not loaded.
        return t.isValid() ? t.toMSecsSinceEpoch() : 0;
    };
    // A missing layout file is never newer, and equal times also give false.
    return QFileInfo::exists(layoutFile) && mtime(layoutFile) > mtime(program);
}

bool saveHistoryFile(const QStringList& entries)
{
    return saveConfigFile(kHistoryFileName, encodeLines(entries));
}

bool loadHistoryFile(QStringList* entries)
{
    QByteArray bytes;
    // A missing file gives false with no note, and entries stays untouched on any failure.
    if (!readOwnFile(historyFilePath(), &bytes))
        return false;
    *entries = splitLines(decodeText(bytes));
    return true;
}

bool saveConfigFile(const char* name, const QByteArray& bytes, unsigned permissions)
{
    const QString folder = configFolder();
    if (folder.isEmpty()) {
        QString wanted;
        // ensureFolder gives no reason for its empty result, so the reason and the intended path
        // are worked out again here.
        const QString reason = configFolderFailure(&wanted);
        noteFileProblem(TFileAccess::Write, wanted + u'/' + QString::fromLatin1(name), reason);
        return false;
    }
    const QString path = folder + QString::fromLatin1(name);
    QString error;
    // writeFileAtomic's error text becomes the reason noted for the user.
    if (writeFileAtomic(path, bytes, permissions, &error))
        return true;
    noteFileProblem(TFileAccess::Write, path, error);
    return false;
}

bool readOwnFile(const QString& path, QByteArray* bytes)
{
    // The quiet case: an empty path or a file not saved yet gives false without a note.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QFile f(path);
    // A path that exists but is not a regular file, such as a folder, is noted as "it is not a
    // file" instead of an open error.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        noteFileProblem(TFileAccess::Read, path,
                        QFileInfo(path).isFile() ? f.errorString() : QStringLiteral("it is not a file"));
        return false;
    }
    *bytes = f.readAll();
    // readAll reports no failure itself, so the device error is checked afterwards.
    if (f.error() != QFileDevice::NoError) {
        noteFileProblem(TFileAccess::Read, path, f.errorString());
        return false;
    }
    return true;
}

int removeStaleTemporaries()
{
    int removed = 0;
    // Counts only files actually removed; a failed remove is passed over silently.
    auto sweep = [&removed](const QString& folder, const std::function<bool(const QString&)>& isOurs) {
        if (folder.isEmpty())
            return;
        const QDir dir(folder);
        // QDir::Hidden is needed for dot-named entries to be listed.
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (isOurs(name) && QFile::remove(dir.filePath(name)))
                ++removed;
        }
    };
    sweep(configFolder(), [](const QString& name) {
        for (const char* own : kOwnFileNames) {
            if (isAtomicWriteTemporary(name, QString::fromLatin1(own)))
                return true;
        }
        return false;
    });
    // Key maps have names of the user's choosing: any "*.kmap" with a temporary's ending.
    sweep(keyMapFolder(), [](const QString& name) {
        // The last seven characters are taken as the temporary's ending; the five before must be
        // ".kmap", with at least one character before them. E.g. a 16-character name made of
        // "Work.kmap" plus seven: dot is 9, mid(4, 5) is ".kmap", and left(9), "Work.kmap", is the
        // file the temporary is checked against.
        const qsizetype dot = name.size() - 7;
        return dot > 5 && name.mid(dot - 5, 5) == QLatin1String(".kmap") &&
               isAtomicWriteTemporary(name, name.left(dot));
    });
    return removed;
}

} // namespace kestra
