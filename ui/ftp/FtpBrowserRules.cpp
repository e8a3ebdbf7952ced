/*
 * Path helpers, a newest-first history and listing rules for the FTP browser; JoinVirtualPath
 * builds on the two separator helpers, and SameFtpName and CompareFtpRows both go through
 * CompareFtpNames, so the case rule stays the same for lookups and sorting.
 */
#include "FtpBrowserRules.h"

namespace kestra {

QString AddTrailingSeparator(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString RemoveTrailingSeparator(const QString& path)
{
    if (!path.isEmpty() && path.endsWith(QLatin1Char('/')))
        return path.left(path.size() - 1);
    return path;
}

QString JoinVirtualPath(const QString& base, const QString& name)
{
    if (name.isEmpty())
        return {};
    // An absolute name replaces the base's trailing separator: base "/pub/" with "/x" gives
    // "/pub/x", and base "/" with "/x" gives "/x".
    if (name.startsWith(QLatin1Char('/')))
        return RemoveTrailingSeparator(base) + name;
    // A relative name gets one separator: base "/pub" with "x" gives "/pub/x". An empty base stays
    // empty, so the name comes back bare.
    return AddTrailingSeparator(base) + name;
}

QString ShownServerPath(const QString& path)
{
    // Root is kept as it is, because removing its separator would leave an empty string.
    if (path == QLatin1String("/"))
        return path;
    return RemoveTrailingSeparator(path);
}

QString FtpSiteString(const QString& host, int port, const QString& user)
{
    return host + QLatin1Char(':') + QString::number(port) + QLatin1Char(':') + user;
}

void TFtpPathHistory::Push(const QString& path)
{
    // Only a repeat of the newest entry is skipped. An older equal entry stays, and the path is
    // added again in front.
    if (!fPaths.isEmpty() && fPaths.first() == path)
        return;
    fPaths.prepend(path);
    while (fPaths.size() > kMaxEntries)
        fPaths.removeLast();
}

QString TFtpPathHistory::Pop()
{
    return fPaths.isEmpty() ? QString() : fPaths.takeFirst();
}

bool SameFtpName(const QString& a, const QString& b, bool caseSensitive)
{
    return CompareFtpNames(a, b, caseSensitive) == 0;
}

int CompareFtpNames(const QString& a, const QString& b, bool caseSensitive)
{
    return QString::compare(a, b, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

namespace {
template <class T> int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

int CompareFtpRows(const TFtpSortKey& a, const TFtpSortKey& b, TListSortOrder order, bool ascending,
                   bool caseSensitive)
{
    // Rows without an entry come first in both directions, because this returns before the
    // ascending flag is applied.
    if (a.hasEntry != b.hasEntry)
        return a.hasEntry ? 1 : -1;
    if (!a.hasEntry)
        return 0;
    // Directories come before files in both directions, for the same reason.
    if (a.isDir != b.isDir)
        return a.isDir ? -1 : 1;
    int r = 0;
    switch (order) {
    case lsoName:
        r = CompareFtpNames(a.name, b.name, caseSensitive);
        break;
    case lsoSize:
        r = threeWay(a.size, b.size);
        break;
    case lsoDate:
        r = threeWay(a.modified, b.modified);
        break;
    }
    // QString::compare may return any magnitude, so the result is folded to -1, 0 or 1 before the
    // direction flips its sign.
    r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    return ascending ? r : -r;
}

TFtpIconKind FtpIconKind(const QString& name, bool isDir)
{
    if (isDir)
        return fik_Folder;
    // A name shorter than two characters, such as "a" or ".", is always a plain file.
    if (name.size() < 2)
        return fik_File;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return fik_File;
    // Only the text from the last dot on is compared, ignoring case: "notes.TXT" matches ".txt",
    // and "a.tar.f" is checked as ".f".
    static const char* const kText[] = {".forth", ".f", ".txt", ".doc", ".config"};
    const QString ext = name.mid(dot);
    for (const char* t : kText)
        if (ext.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return fik_TextDocument;
    return fik_File;
}

} // namespace kestra
