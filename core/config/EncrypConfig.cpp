/*
 * Derives hex keys by chained hashing: MakeFileKey digests the sites file path, the machine
 * identifier and the running program's file name, its one-argument form gathering the last two
 * itself, and MakeSiteKey digests a file key with a site's name.
 */
#include "EncrypConfig.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace kestra {

namespace {

QString hexDigest(const QString& text, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), algorithm).toHex());
}

} // namespace

QString ReadMachineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // At most 4096 bytes are read, and trimmed() drops any trailing newline, so an identifier
        // file ending in a line break gives the same key as one without.
        const QString id = QString::fromUtf8(f.read(4096)).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return QString();
}

QString applicationFileName()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
}

QString MakeFileKey(const QString& sitesFilePath, const QString& machineId, const QString& appFileName)
{
    // Both rounds join their fields with ':'; the inner SHA-256 is the only place the machine
    // identifier enters the key.
    const QString h =
        hexDigest(sitesFilePath + u':' + machineId + u':' + appFileName, QCryptographicHash::Sha256);
    return hexDigest(sitesFilePath + u':' + appFileName + u':' + h, QCryptographicHash::Md5);
}

QString MakeFileKey(const QString& sitesFilePath)
{
    return MakeFileKey(sitesFilePath, ReadMachineId(), applicationFileName());
}

QString MakeSiteKey(const QString& fileKey, const QString& keyName)
{
    return hexDigest(fileKey + u':' + keyName, QCryptographicHash::Md5);
}

} // namespace kestra
