#include "blocks/BlockFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestra;

TEST(BlockFile, KnowsBlockFilesByTheirExtensionOnly)
{
    struct Case {
        const char* name;
        bool block;
    } cases[] = {
        {"a.blk", true},
        {"/tmp/dir.x/SRC.BLK", true},
        {"a.Blk", true},
        {"a.blk.txt", false},
        {"a.forth.blk", true},
        {"a.blkx", false},
        {"blk", false},
        {"a.f", false},
        {"/tmp/x.blk/file", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsBlockFileName(QString::fromUtf8(c.name)), c.block) << c.name;
}

TEST(BlockFile, ReadsEveryRecordAsOneLinePaddingTheLastOne)
{
    QTemporaryDir dir;
    QString path = dir.filePath("two.BLK");
    QByteArray image;
    for (int line = 0; line < 32; ++line) {
        QByteArray rec = line == 3    ? QByteArray(": sq dup * ;")
                         : line == 17 ? QByteArray("caf\xe9")
                                      : QByteArray();
        image += rec.leftJustified(64, ' ');
    }
    image += "tail"; // a short last record
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();

    QStringList lines{"old"};
    ASSERT_TRUE(LoadBlockFile(path, lines));
    ASSERT_EQ(lines.size(), 33);
    for (const QString& l : lines)
        EXPECT_EQ(l.size(), 64);
    EXPECT_EQ(lines[3], QString(": sq dup * ;").leftJustified(64));
    EXPECT_EQ(lines[17], QString::fromUtf8("café").leftJustified(64));
    EXPECT_EQ(lines[32], QString("tail").leftJustified(64));

    NormalizeBlockLines(lines);
    ASSERT_EQ(lines.size(), 33); // blank block lines stay, as empty lines
    EXPECT_EQ(lines[0], QString());
    EXPECT_EQ(lines[3], QString(": sq dup * ;"));
    EXPECT_EQ(lines[32], QString("tail"));

    QStringList empty;
    QFile e(dir.filePath("empty.blk"));
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    EXPECT_TRUE(LoadBlockFile(e.fileName(), empty));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(BlockFile, ReportsAFileItCannotRead)
{
    QStringList lines{"kept"};
    QString error;
    EXPECT_FALSE(LoadBlockFile("/nonexistent/x.blk", lines, &error));
    EXPECT_EQ(lines, QStringList{"kept"});
    EXPECT_FALSE(error.isEmpty());
}

TEST(BlockFile, NormalisesTrimsAndSplitsLongLines)
{
    const QString a60 = QString(60, 'a');
    const QString b10 = QString(10, 'b');
    const QString x70 = QString(70, 'x');
    struct Case {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"abc  \t\r", QString("x") + QChar(0) + QChar(1), "   "}, {"abc", "x", ""}},
        {{"  lead kept"}, {"  lead kept"}},
        // split at the last space within the first 64 characters
        {{a60 + " " + b10 + " " + b10}, {a60, b10 + " " + b10}},
        {{a60 + "   " + b10}, {a60, b10}}, // last space at position 63: the head is trimmed
        // no space within the first 64 characters: the line stays whole
        {{x70 + " y"}, {x70 + " y"}},
        // a very long line is split as often as needed, and its neighbours keep their places
        {{"first", a60 + " " + a60 + " " + a60, "last"}, {"first", a60, a60, a60, "last"}},
        // the tail keeps leading spaces beyond the one it was split at
        {{QString(63, 'c') + "  d"}, {QString(63, 'c'), " d"}},
        {{QString(64, 'e') + " f"}, {QString(64, 'e') + " f"}}, // a space at 65 is too late
        {{}, {}},
    };
    for (const Case& c : cases) {
        QStringList l = c.in;
        NormalizeBlockLines(l);
        EXPECT_EQ(l, c.out) << c.in.join("|").toStdString();
    }
}
