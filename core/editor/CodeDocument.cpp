/*
 * Names a source file's companions by appending an extension, and writes and reads them.
 * WriteDocumentFile hands bytes to writeFileAtomic and turns a failure into a message with the
 * path and the errno text. The paired-words list is stored through encodeLines and read back
 * through readTextLines.
 */
#include "CodeDocument.h"

#include "platform/AtomicFile.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace kestra {

QString PairsFileName(const QString& sourceName) { return sourceName + QStringLiteral(".pairs"); }

QString BlockCompanionFileName(const QString& sourceName) { return sourceName + QStringLiteral(".blk"); }

QByteArray CodeEditorFileBytes(const QStringList& lines) { return encodeLines(lines); }

bool WriteDocumentFile(const QString& path, const QByteArray& bytes, QString* error)
{
    // errno is cleared first, so a failure that sets none reports "write failed" rather than a
    // stale reason.
    errno = 0;
    if (writeFileAtomic(path, bytes))
        return true;
    if (error) {
        const int e = errno;
        *error = QStringLiteral("Cannot write \"%1\": %2")
                     .arg(QDir::toNativeSeparators(path),
                          e ? QString::fromLocal8Bit(std::strerror(e)) : QStringLiteral("write failed"));
    }
    return false;
}

bool ReadPairedWords(const QString& sourceName, QStringList* words)
{
    const QString path = PairsFileName(sourceName);
    if (!QFileInfo::exists(path))
        return false;
    QStringList lines;
    if (!readTextLines(path, &lines))
        return false;
    words->clear();
    // Lines are trimmed and blank ones skipped, so a trailing empty line or stray spaces never
    // become words.
    for (const QString& l : lines)
        if (!l.trimmed().isEmpty())
            words->append(l.trimmed());
    return true;
}

bool WritePairedWords(const QString& sourceName, const QStringList& words, QString* error)
{
    const QString path = PairsFileName(sourceName);
    // An empty list removes the companion; a file that is already missing counts as success.
    if (words.isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            if (error)
                *error = QStringLiteral("Cannot delete \"%1\"").arg(QDir::toNativeSeparators(path));
            return false;
        }
        return true;
    }
    return WriteDocumentFile(path, encodeLines(words), error);
}

} // namespace kestra
