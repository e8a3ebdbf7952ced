/*
 * Turns raw FTP directory listings into TFtpFileInfo entries. ParseFtpListing splits the bytes
 * into lines, hands each to ParseMlsdLine or ParseLongListLine, and keeps only what
 * ftpKeepListEntry accepts. Dates are stored as a double counting days from kEpoch, with the time
 * of day as the fraction, and ftpDateTimeFromQt and ftpDateTimeToQt convert between that and
 * QDateTime. The helpers in the unnamed namespace hold no state besides the constant epoch.
 */
#include "FtpListParsers.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace kestra {

namespace {

// Day 0 of the double date values.
const QDate kEpoch(1899, 12, 30);

bool toNumber(QStringView text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

// The first of the fact names the fact begins with (followed by "="), without regard to case.
enum class Fact { Other, Size, Type, Modify, Create, Perm };

Fact factKind(QStringView fact)
{
    static const struct {
        const char* name;
        Fact kind;
    } names[] = {{"Size=", Fact::Size}, {"Type=", Fact::Type}, {"Modify=", Fact::Modify},
                 {"Create=", Fact::Create}, {"Perm=", Fact::Perm}};
    for (const auto& n : names)
        if (fact.startsWith(QLatin1String(n.name), Qt::CaseInsensitive))
            return n.kind;
    return Fact::Other;
}

double mlsdModifyDate(QStringView value)
{
    // Only the first 14 characters are read, so a fractional-seconds suffix after them is ignored.
    // Any bad digit or an invalid date or time gives 0, which means unknown.
    if (value.size() < 14)
        return 0;
    int y, mo, d, h, mi, s;
    if (!toNumber(value.mid(0, 4), &y) || !toNumber(value.mid(4, 2), &mo) || !toNumber(value.mid(6, 2), &d) ||
        !toNumber(value.mid(8, 2), &h) || !toNumber(value.mid(10, 2), &mi) || !toNumber(value.mid(12, 2), &s))
        return 0;
    const QDate date(y, mo, d);
    const QTime time(h, mi, s);
    if (!date.isValid() || !time.isValid())
        return 0;
    return ftpDateTimeFromQt(QDateTime(date, time, Qt::UTC).toLocalTime());
}

// A time of day as listings write it: 24-hour "H:mm" or "H:mm:ss", or the locale's short format.
bool isListingTime(const QString& text)
{
    for (const char* format : {"H:mm", "H:mm:ss"})
        if (QTime::fromString(text, QLatin1String(format)).isValid())
            return true;
    // If the fixed 24-hour formats fail, the system locale's short time format is tried.
    return QLocale().toTime(text, QLocale::ShortFormat).isValid();
}

QString trimmedName(const QString& name)
{
    int begin = 0, end = name.size();
    // Characters up to code 32 (controls and space) are stripped from both ends only.
    while (begin < end && name.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && name.at(end - 1).unicode() <= 32)
        --end;
    return name.mid(begin, end - begin);
}

} // namespace

double ftpDateTimeFromQt(const QDateTime& local)
{
    const QDateTime lt = local.toLocalTime();
    // Whole days from the epoch plus milliseconds over a day. For example, noon two days after the
    // epoch gives 2 + 0.5 = 2.5.
    return static_cast<double>(kEpoch.daysTo(lt.date())) + lt.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime ftpDateTimeToQt(double value)
{
    const qint64 days = static_cast<qint64>(value);
    // Rounding to the nearest millisecond, then clamping to 86399999, stops a fraction just below
    // 1 from turning into an invalid 24:00 time.
    const int ms = static_cast<int>((value - days) * 86400000.0 + 0.5);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(qMin(ms, 86399999)));
}

TFtpFileInfo ParseMlsdLine(const QString& line)
{
    TFtpFileInfo info;
    const qsizetype space = line.indexOf(u' ');
    QStringView facts;
    if (space >= 0) {
        // The facts keep the trailing space. After the final ";" it becomes a piece " ", which
        // factKind reports as Other.
        facts = QStringView(line).left(space + 1);
        info.FileName = line.mid(space + 1);
    } else {
        // With no space the whole line is the name and there are no facts, so the type stays
        // fft_None and the entry is dropped.
        info.FileName = line;
    }
    for (QStringView fact : facts.split(u';', Qt::SkipEmptyParts)) {
        const Fact kind = factKind(fact);
        if (kind == Fact::Other)
            continue;
        const auto parts = fact.split(u'=', Qt::SkipEmptyParts);
        // Anything other than exactly one name and one value is skipped, including a value that
        // itself contains "=".
        if (parts.size() != 2)
            continue;
        const QStringView value = parts[1];
        switch (kind) {
        case Fact::Size: {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            if (ok)
                info.FileSize = size;
            break;
        }
        case Fact::Type:
            // Fact names ignore case but these values do not. "Dir", "cdir" and "pdir" leave the
            // type at fft_None.
            if (value == u"dir")
                info.ElementType = fft_Dir;
            else if (value == u"file")
                info.ElementType = fft_File;
            break;
        case Fact::Modify:
            info.ModifiedDate = mlsdModifyDate(value);
            break;
        default:
            break;
        }
    }
    return info;
}

TFtpFileInfo ParseLongListLine(const QString& line, QDate today)
{
    TFtpFileInfo info;
    const QStringList pieces = line.split(u' ', Qt::SkipEmptyParts);
    // Fewer than nine pieces returns an entry with type fft_None, which the listing drops.
    if (pieces.size() < 9 || pieces[0].isEmpty())
        return info;
    info.ElementType = pieces[0].startsWith(u'd') ? fft_Dir : fft_File;

    bool ok = false;
    const qint64 size = pieces[4].toLongLong(&ok);
    if (!ok)
        return info;
    info.FileSize = size;
    int day = 0;
    if (!toNumber(pieces[6], &day))
        return info;
    int year = 0;
    // A piece such as "10:30" is not a number, so it goes on to be tested as a time of day.
    const bool hasYear = toNumber(pieces[7], &year);

    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    // Month names are matched in English and case-sensitively. Any other name leaves month 0, and
    // the entry keeps its size and name but no date.
    for (int m = 0; m < 12 && !month; ++m)
        if (pieces[5] == QLatin1String(months[m]))
            month = m + 1;
    if (month) {
        if (hasYear) {
            const QDate date(year, month, day);
            // Listing dates carry no time of day, so the value is a whole number of days.
            info.ModifiedDate = date.isValid() ? kEpoch.daysTo(date) : 0;
        } else if (isListingTime(pieces[7])) {
            if (!today.isValid())
                today = QDate::currentDate();
            // For example, "Mar 5 10:30" judged in February is dated in the previous year, because
            // March lies after today's month.
            const QDate date(month > today.month() ? today.year() - 1 : today.year(), month, day);
            info.ModifiedDate = date.isValid() ? kEpoch.daysTo(date) : 0;
        }
    }
    // Pieces from the ninth on are joined with single spaces, so a run of spaces inside a name
    // comes back as one.
    info.FileName = trimmedName(pieces.mid(8).join(u' '));
    return info;
}

bool ftpKeepListEntry(const TFtpFileInfo& entry)
{
    return (entry.ElementType == fft_File || entry.ElementType == fft_Dir) && !entry.FileName.isEmpty();
}

QList<TFtpFileInfo> ParseFtpListing(const QByteArray& listing, bool machineReadable, QDate today)
{
    QList<TFtpFileInfo> entries;
    // today is resolved once, so every line of one listing is judged against the same date.
    if (!today.isValid())
        today = QDate::currentDate();
    qsizetype start = 0;
    while (start < listing.size()) {
        qsizetype end = listing.indexOf('\n', start);
        if (end < 0)
            end = listing.size();
        qsizetype lineEnd = end;
        // A CR before the LF is dropped, which handles both line endings. A last line without LF
        // is still parsed.
        if (lineEnd > start && listing.at(lineEnd - 1) == '\r')
            --lineEnd;
        const QString line = QString::fromUtf8(listing.constData() + start, lineEnd - start);
        const TFtpFileInfo entry = machineReadable ? ParseMlsdLine(line) : ParseLongListLine(line, today);
        // Blank lines parse to nameless entries and are dropped here.
        if (ftpKeepListEntry(entry))
            entries.append(entry);
        start = end + 1;
    }
    return entries;
}

} // namespace kestra
