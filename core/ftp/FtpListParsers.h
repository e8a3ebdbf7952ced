// The two forms of FTP directory listing, one line at a time, as pure functions: the
// machine-readable MLSD line ("facts; name") and the long-listing line of LIST ("drwxr-xr-x 2 owner
// group size Mon DD YYYY|HH:MM name"). Each line gives one entry; the caller keeps entries of kind
// fft_File and fft_Dir and drops the rest.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>

namespace kestra {

enum TFtpListFileType : uint8_t { fft_None = 0, fft_File, fft_Dir, fft_CDir, fft_PDir };

struct TFtpFileInfo {
    QString FileName;         // as listed, without directory part
    double ModifiedDate = 0;  // local time, days since 1899-12-30 00:00; 0 when unknown
    int64_t FileSize = 0;     // 0 when unknown
    TFtpListFileType ElementType = fft_None;
};

// Date-time values: days since 1899-12-30 00:00 with the time of day as the fraction, and back.
double ftpDateTimeFromQt(const QDateTime& local);
QDateTime ftpDateTimeToQt(double value);

// An MLSD line. Type=dir/file set the kind (exactly those spellings; cdir, pdir and anything
// else leave the entry unusable); Size the size; Modify (YYYYMMDDHHMMSS, UTC, at least 14
// characters) the date in local time.
TFtpFileInfo ParseMlsdLine(const QString& line);

// A long-listing line: nine or more pieces separated by runs of spaces. "d..." is a directory,
// anything else a file ("." and ".." included, kept as directories; a symbolic link keeps its
// "name -> target" as its name). The year-or-time piece: a year, or a time of day meaning the
// current year, or the year before when the month is later than today's month. today: the local
// date to judge that by (today's date when null).
//
// A line whose size (fifth piece) or day (seventh piece) is not a number gives an entry of its
// kind with no name, size 0 and no date. Such entries are dropped from listings (see
// ftpKeepListEntry): a nameless entry can be neither shown nor opened.
TFtpFileInfo ParseLongListLine(const QString& line, QDate today = QDate());

// True for the entries a listing keeps: files and directories with a name.
bool ftpKeepListEntry(const TFtpFileInfo& entry);

// A whole listing: one entry per line (CR LF or LF), only the kept ones, in listing order.
QList<TFtpFileInfo> ParseFtpListing(const QByteArray& listing, bool machineReadable, QDate today = QDate());

} // namespace kestra
