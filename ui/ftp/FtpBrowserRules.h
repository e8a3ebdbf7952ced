// The FTP browser's rules that need no window: server paths joined with "/", the shown form of a
// path, the site string a path history belongs to, the history itself, the order of listing rows
// and the icon kind of an entry. The browser (frmFtpSelectDialog) draws what these decide.
#pragma once

#include <QString>
#include <QStringList>

namespace kestra {

// ---- server paths ("/" is the separator) ----
// An empty path stays empty; a path not ending in "/" gets one.
QString AddTrailingSeparator(const QString& path);
// A non-empty path ending in "/" loses its last character.
QString RemoveTrailingSeparator(const QString& path);
// Empty when the name is empty; an absolute name replaces the base's last separator, any other
// name is appended after one.
QString JoinVirtualPath(const QString& base, const QString& name);

// A directory as the server path field shows it: no trailing "/", except "/" itself. Reading
// the field back applies the same rule.
QString ShownServerPath(const QString& path);

// "host:port:user": the server a path history belongs to.
QString FtpSiteString(const QString& host, int port, const QString& user);

// The path history of one server: newest first, at most kMaxEntries.
class TFtpPathHistory {
public:
    static constexpr int kMaxEntries = 50;
    // Adds the path in front unless it equals the newest entry; drops the oldest past the limit.
    void Push(const QString& path);
    // Takes the newest entry off (empty when there is none).
    QString Pop();
    void Clear() { fPaths.clear(); }
    bool IsEmpty() const { return fPaths.isEmpty(); }
    int Count() const { return int(fPaths.size()); }
    const QStringList& Paths() const { return fPaths; }

private:
    QStringList fPaths;
};

// Names compared without regard to case unless caseSensitive (sort, lookups and history).
bool SameFtpName(const QString& a, const QString& b, bool caseSensitive);
int CompareFtpNames(const QString& a, const QString& b, bool caseSensitive);

// The sort column of the listing, matching columns 0, 1 and 2.
enum TListSortOrder { lsoName, lsoSize, lsoDate };

// One listing row as the sort sees it; isDir false means a file. hasEntry false is a row
// without an entry, which sorts first.
struct TFtpSortKey {
    bool hasEntry = true;
    bool isDir = false;
    QString name;
    qint64 size = 0;
    double modified = 0;
};
// Negative, zero or positive. Directories come before files whatever the direction; within one
// kind by the column, reversed when descending.
int CompareFtpRows(const TFtpSortKey& a, const TFtpSortKey& b, TListSortOrder order, bool ascending,
                   bool caseSensitive);

// The icon an entry shows.
enum TFtpIconKind { fik_Folder, fik_TextDocument, fik_File };
TFtpIconKind FtpIconKind(const QString& name, bool isDir);

} // namespace kestra
