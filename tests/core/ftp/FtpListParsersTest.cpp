// The MLSD and long-listing line parsers, with lines captured from pyftpdlib and a Linux `ls -l`.
#include "ftp/FtpListParsers.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace kestra;

namespace {

// Local date-time of a UTC moment, as a listing date.
double utc(int y, int mo, int d, int h, int mi, int s)
{
    return ftpDateTimeFromQt(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toLocalTime());
}

double day(int y, int mo, int d)
{
    return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(y, mo, d)));
}

struct Expect {
    const char* line;
    TFtpListFileType type;
    const char* name;
    int64_t size;
    double date;
};

void check(const Expect& e, const TFtpFileInfo& got)
{
    SCOPED_TRACE(e.line);
    EXPECT_EQ(got.ElementType, e.type);
    EXPECT_EQ(got.FileName, QString::fromUtf8(e.name));
    EXPECT_EQ(got.FileSize, e.size);
    EXPECT_NEAR(got.ModifiedDate, e.date, 1e-6);
}

} // namespace

TEST(FtpListParsers, DateTimeValues)
{
    EXPECT_DOUBLE_EQ(ftpDateTimeFromQt(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(ftpDateTimeFromQt(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
    EXPECT_EQ(ftpDateTimeToQt(2.75), QDateTime(QDate(1900, 1, 1), QTime(18, 0)));
}

TEST(FtpListParsers, MachineReadableLines)
{
    const Expect cases[] = {
        // pyftpdlib
        {"modify=20261213120621;perm=eldfmMTcp;size=4096;type=dir;unique=fe00ga720d1; sub", fft_Dir, "sub", 4096,
         utc(2026, 12, 13, 12, 6, 21)},
        {"modify=20261213120621;perm=radfwMT;size=2;type=file;unique=fe00ga72111; two  spaces.txt", fft_File,
         "two  spaces.txt", 2, utc(2026, 12, 13, 12, 6, 21)},
        // facts in any case, fractions of a second after the 14th character
        {"TYPE=file;SIZE=10;MODIFY=19991231235959.123; y2k", fft_File, "y2k", 10, utc(1999, 12, 31, 23, 59, 59)},
        // the current and parent directory are not entries
        {"type=cdir;modify=20200101000000; .", fft_None, ".", 0, utc(2020, 1, 1, 0, 0, 0)},
        {"type=pdir; ..", fft_None, "..", 0, 0},
        // other spellings and types are not taken
        {"type=Dir; X", fft_None, "X", 0, 0},
        {"type=OS.unix=slink:/x; l", fft_None, "l", 0, 0},
        // Modify shorter than 14 characters, or no valid time: no date
        {"type=file;modify=2020010100000; short", fft_File, "short", 0, 0},
        {"type=file;modify=20201301000000; month13", fft_File, "month13", 0, 0},
        {"type=file;modify=2020010100000x; letters", fft_File, "letters", 0, 0},
        // size that is no number keeps 0; a fact with two "=" is not used
        {"type=file;size=abc; s", fft_File, "s", 0, 0},
        {"type=file;size=5=6; s2", fft_File, "s2", 0, 0},
        {"type=file;size=-3; neg", fft_File, "neg", -3, 0},
        // names keep their spaces, leading ones too
        {"type=file;  spaced name ", fft_File, " spaced name ", 0, 0},
        // no space: no facts
        {"type=file;size=1;name", fft_None, "type=file;size=1;name", 0, 0},
        {"", fft_None, "", 0, 0},
    };
    for (const Expect& e : cases)
        check(e, ParseMlsdLine(QString::fromUtf8(e.line)));
}

TEST(FtpListParsers, LongListingLines)
{
    const QDate today(2026, 6, 15);
    const Expect cases[] = {
        // Linux ls -l
        {"drwxr-xr-x  3 root root 4096 Dec 13 12:22 .", fft_Dir, ".", 4096, day(2025, 12, 13)},
        {"drwxrwxrwt 24 root root 4096 Jun 13 12:22 ..", fft_Dir, "..", 4096, day(2026, 6, 13)},
        {"lrwxrwxrwx  1 root root   13 Jan  2 12:22 link -> /etc/hostname", fft_File, "link -> /etc/hostname", 13,
         day(2026, 1, 2)},
        {"-rw-r--r--  1 root root    3 Feb 29 12:22 name  with   spaces", fft_File, "name with spaces", 3, 0},
        {"-rw-r--r--  1 root root    0 Mar  5  2024 old.txt", fft_File, "old.txt", 0, day(2024, 3, 5)},
        // pyftpdlib
        {"-rw-r--r--   1 root     root            6 Jul 13 12:06 a.txt", fft_File, "a.txt", 6, day(2025, 7, 13)},
        // month names are exact English abbreviations
        {"-rw-r--r-- 1 u g 1 dec 13 2020 lower", fft_File, "lower", 1, 0},
        {"-rw-r--r-- 1 u g 1 Dez 13 2020 german", fft_File, "german", 1, 0},
        // an invalid date or a text that is no time gives no date
        {"-rw-r--r-- 1 u g 1 Feb 30 2020 feb30", fft_File, "feb30", 1, 0},
        {"-rw-r--r-- 1 u g 1 Feb 3 noon f", fft_File, "f", 1, 0},
        // too few pieces
        {"-rw-r--r-- 1 u g 1 Feb 3 2020", fft_None, "", 0, 0},
        {"total 16", fft_None, "", 0, 0},
        // a size or a day that is no number ends the entry without a name
        {"-rw-r--r-- 1 u g big Feb 3 2020 x", fft_File, "", 0, 0},
        {"drwxr-xr-x 1 u g 7 Feb third 2020 x", fft_Dir, "", 7, 0},
        // control characters around the name go
        {"-rw-r--r-- 1 u g 1 Feb 3 2020 \x01tail\t", fft_File, "tail", 1, day(2020, 2, 3)},
    };
    for (const Expect& e : cases)
        check(e, ParseLongListLine(QString::fromUtf8(e.line), today));
}

TEST(FtpListParsers, WholeListingsKeepFilesAndDirectoriesWithNames)
{
    const QByteArray mlsd = "type=cdir; /x\r\ntype=pdir; ..\r\ntype=dir; d\r\ntype=file;size=3; f\r\n"
                            "type=file; \r\nnofacts\r\n";
    const QList<TFtpFileInfo> m = ParseFtpListing(mlsd, true);
    ASSERT_EQ(m.size(), 2);
    EXPECT_EQ(m[0].FileName, "d");
    EXPECT_EQ(m[1].FileName, "f");
    EXPECT_EQ(m[1].FileSize, 3);

    const QByteArray list = "total 8\ndrwxr-xr-x 2 u g 4096 Mar 1 2020 .\n"
                            "-rw-r--r-- 1 u g x Mar 1 2020 bad-size\n-rw-r--r-- 1 u g 5 Mar 1 2020 \xc3\xa4.txt\n";
    const QList<TFtpFileInfo> l = ParseFtpListing(list, false, QDate(2026, 1, 1));
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].FileName, ".");
    EXPECT_EQ(l[0].ElementType, fft_Dir);
    EXPECT_EQ(l[1].FileName, QString::fromUtf8("ä.txt"));
}
