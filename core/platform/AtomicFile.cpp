/*
 * Replaces a file by writing the bytes to a unique temporary created beside it, giving the
 * temporary its final mode, flushing and closing it, and only then renaming it over the target.
 * Any failed step removes the temporary and reports the first system error. isAtomicWriteTemporary
 * recognises the leftover names this scheme produces.
 */
#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestra {

namespace {

// write() may take fewer bytes than asked, so it is repeated until all are written. An interrupted
// call is retried; any other error returns false with errno left for the caller to record.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool writeFileAtomic(const QString& path, const QByteArray& bytes, unsigned permissions, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (path.isEmpty() || QFileInfo(path).isRelative())
        return fail(QStringLiteral("there is no folder to write it in"));
    // The temporary sits in the target's own folder, so the final rename stays within one file
    // system and replaces the target in one step.
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    QByteArray tmpl = target + ".XXXXXX";
    // mkstemp replaces the six X characters in place, so tmpl then holds the real temporary name
    // used by rename and unlink.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));

    auto defaultMode = [] {
        // umask can only be read by setting it, so it is set to 0 and restored at once; a mask of
        // 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    };
    mode_t mode = 0;
    struct stat st {};
    if (permissions != 0)
        mode = permissions;
    else if (::stat(target.constData(), &st) == 0 && (st.st_mode & 0600) == 0600)
        mode = st.st_mode & 07777;
    else
        mode = defaultMode(); // new, or kept from its owner: it must be readable after the save

    // Holds the first errno only, because later calls such as close can overwrite errno before the
    // reason is reported.
    int saved = 0;
    auto step = [&saved](bool ok) {
        if (!ok && saved == 0)
            saved = errno;
        return ok;
    };
    bool ok = step(::fchmod(fd, mode) == 0) && step(writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size()))) &&
              step(::fsync(fd) == 0);
    // close runs even after an earlier failure, so the descriptor is always released; its result
    // is combined afterwards so that short-circuiting cannot skip it.
    ok = step(::close(fd) == 0) && ok;
    if (ok)
        ok = step(::rename(tmpl.constData(), target.constData()) == 0);
    if (!ok) {
        ::unlink(tmpl.constData());
        // Falls back to EIO when no errno was recorded.
        return fail(QString::fromLocal8Bit(std::strerror(saved ? saved : EIO)));
    }
    return true;
}

bool isAtomicWriteTemporary(const QString& fileName, const QString& target)
{
    // Seven extra characters are the dot plus the six that mkstemp fills in: for target "a.ini" (5
    // characters) only a 12-character name can match.
    if (fileName.size() != target.size() + 7 || !fileName.startsWith(target) || fileName[target.size()] != u'.')
        return false;
    for (qsizetype i = target.size() + 1; i < fileName.size(); ++i) {
        const char16_t c = fileName[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

}  // namespace kestra
