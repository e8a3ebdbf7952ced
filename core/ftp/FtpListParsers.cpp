#include "FtpListParsers.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace kestra {

namespace {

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
    // The local offset is looked up once per UTC hour: converting every line of a long listing
    // through the time zone database is what parsing would otherwise spend its time on.
    thread_local qint64 cachedHour = -1;
    thread_local qint64 cachedOffset = 0;
    const qint64 hourKey = (static_cast<qint64>(y) * 10000 + mo * 100 + d) * 100 + h;
    if (hourKey != cachedHour) {
        const QDateTime utcHour(date, QTime(h, 0), Qt::UTC);
        cachedOffset = utcHour.toLocalTime().offsetFromUtc();
        cachedHour = hourKey;
    }
    const QDateTime local = QDateTime(date, time, Qt::UTC).addSecs(cachedOffset);
    return static_cast<double>(kEpoch.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

// A time of day as listings write it: 24-hour "H:mm" or "H:mm:ss", or the locale's short format.
bool isListingTime(QStringView text)
{
    // H:mm or H:mm:ss, by hand (this runs for most lines of a listing).
    const auto two = [&](qsizetype at, int max) {
        return at + 2 <= text.size() && text[at].isDigit() && text[at + 1].isDigit() &&
               text[at].digitValue() * 10 + text[at + 1].digitValue() <= max;
    };
    qsizetype colon = text.indexOf(u':');
    if (colon == 1 || colon == 2) {
        int hour = 0;
        bool digits = true;
        for (qsizetype i = 0; i < colon; ++i) {
            digits = digits && text[i].isDigit();
            hour = hour * 10 + text[i].digitValue();
        }
        if (digits && hour <= 23 && two(colon + 1, 59) &&
            (text.size() == colon + 3 || (text.size() == colon + 6 && text[colon + 3] == u':' && two(colon + 4, 59))))
            return true;
    }
    return QLocale().toTime(text.toString(), QLocale::ShortFormat).isValid();
}

QString trimmedName(const QString& name)
{
    int begin = 0, end = name.size();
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
    return static_cast<double>(kEpoch.daysTo(lt.date())) + lt.time().msecsSinceStartOfDay() / 86400000.0;
}

QDateTime ftpDateTimeToQt(double value)
{
    const qint64 days = static_cast<qint64>(value);
    const int ms = static_cast<int>((value - days) * 86400000.0 + 0.5);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(qMin(ms, 86399999)));
}

TFtpFileInfo ParseMlsdLine(const QString& line)
{
    TFtpFileInfo info;
    const qsizetype space = line.indexOf(u' ');
    QStringView facts;
    if (space >= 0) {
        facts = QStringView(line).left(space + 1);
        info.FileName = line.mid(space + 1);
    } else {
        info.FileName = line;
    }
    // Walks the facts in place: a listing has thousands of lines, and each fact is a few bytes.
    qsizetype from = 0;
    while (from < facts.size()) {
        qsizetype semi = facts.indexOf(u';', from);
        if (semi < 0)
            semi = facts.size();
        const QStringView fact = facts.mid(from, semi - from);
        from = semi + 1;
        if (fact.isEmpty())
            continue;
        const Fact kind = factKind(fact);
        if (kind == Fact::Other)
            continue;
        // Split at "=" with empty pieces dropped: exactly a name and a value are usable.
        QStringView pieces[2];
        int count = 0;
        qsizetype at = 0;
        while (at < fact.size() && count <= 2) {
            qsizetype eq = fact.indexOf(u'=', at);
            if (eq < 0)
                eq = fact.size();
            if (eq > at) {
                if (count < 2)
                    pieces[count] = fact.mid(at, eq - at);
                ++count;
            }
            at = eq + 1;
        }
        if (count != 2)
            continue;
        const QStringView value = pieces[1];
        switch (kind) {
        case Fact::Size: {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            if (ok)
                info.FileSize = size;
            break;
        }
        case Fact::Type:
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
    // The first eight pieces as views; the ninth on is the name.
    QStringView pieces[8];
    int count = 0;
    qsizetype at = 0;
    const qsizetype n = line.size();
    while (count < 8) {
        while (at < n && line.at(at) == u' ')
            ++at;
        if (at >= n)
            break;
        qsizetype end = at;
        while (end < n && line.at(end) != u' ')
            ++end;
        pieces[count++] = QStringView(line).mid(at, end - at);
        at = end;
    }
    while (at < n && line.at(at) == u' ')
        ++at;
    if (count < 8 || at >= n)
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
    const bool hasYear = toNumber(pieces[7], &year);

    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int m = 0; m < 12 && !month; ++m)
        if (pieces[5] == QLatin1String(months[m]))
            month = m + 1;
    if (month) {
        if (hasYear) {
            const QDate date(year, month, day);
            info.ModifiedDate = date.isValid() ? kEpoch.daysTo(date) : 0;
        } else if (isListingTime(pieces[7])) {
            if (!today.isValid())
                today = QDate::currentDate();
            const QDate date(month > today.month() ? today.year() - 1 : today.year(), month, day);
            info.ModifiedDate = date.isValid() ? kEpoch.daysTo(date) : 0;
        }
    }
    // The name: the rest of the line with runs of spaces made single.
    QString name;
    name.reserve(n - at);
    bool space = false;
    for (qsizetype i = at; i < n; ++i) {
        const QChar c = line.at(i);
        if (c == u' ') {
            space = true;
            continue;
        }
        if (space && !name.isEmpty())
            name += u' ';
        space = false;
        name += c;
    }
    info.FileName = trimmedName(name);
    return info;
}

bool ftpKeepListEntry(const TFtpFileInfo& entry)
{
    return (entry.ElementType == fft_File || entry.ElementType == fft_Dir) && !entry.FileName.isEmpty();
}

QList<TFtpFileInfo> ParseFtpListing(const QByteArray& listing, bool machineReadable, QDate today)
{
    QList<TFtpFileInfo> entries;
    if (!today.isValid())
        today = QDate::currentDate();
    qsizetype start = 0;
    while (start < listing.size()) {
        qsizetype end = listing.indexOf('\n', start);
        if (end < 0)
            end = listing.size();
        qsizetype lineEnd = end;
        if (lineEnd > start && listing.at(lineEnd - 1) == '\r')
            --lineEnd;
        const QString line = QString::fromUtf8(listing.constData() + start, lineEnd - start);
        const TFtpFileInfo entry = machineReadable ? ParseMlsdLine(line) : ParseLongListLine(line, today);
        if (ftpKeepListEntry(entry))
            entries.append(entry);
        start = end + 1;
    }
    return entries;
}

} // namespace kestra
