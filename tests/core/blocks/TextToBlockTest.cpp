/*
 * Checks the conversion of Forth source text into 1024-byte block images of 16 lines of 64
 * characters. It covers how tokens are laid, which comments are dropped, how strings, definitions
 * and parsing words are placed, where blocks end, and how captions are written. Results are read
 * back by cutting the image into 64-byte records without trailing spaces. Head also requires every
 * line after the expected ones to be empty. Further tests cover the stream form of the converter
 * and TransformToBlockEditor, which names the result after the source file and follows terminal
 * options.
 */
#include "blocks/TextToBlock.h"

#include "blocks/BlockFile.h"
#include "config/ConfigUnit.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace kestra;

namespace {

// The image's 64-byte records with their trailing spaces removed.
QStringList Lines(const QByteArray& image)
{
    // Cuts every 64 bytes, so a short final piece still becomes a line; bytes are read as Latin-1.
    QStringList lines;
    for (qsizetype off = 0; off < image.size(); off += 64) {
        QByteArray rec = image.mid(off, 64);
        while (!rec.isEmpty() && rec.back() == ' ')
            rec.chop(1);
        lines << QString::fromLatin1(rec);
    }
    return lines;
}

// The first n lines of the image (the rest must be empty).
QStringList Head(const QByteArray& image, int n)
{
    QStringList all = Lines(image);
    // Lines past the expected ones are checked empty, so stray output anywhere in the block fails
    // the case.
    for (int i = n; i < all.size(); ++i)
        EXPECT_TRUE(all.at(i).isEmpty()) << "line " << i << ": " << all.at(i).toStdString();
    return all.mid(0, n);
}

// Designated initialisers set one flag and leave the others at their defaults.
TTextToBlockFlags Wrap()
{
    return {.WordWrap = true};
}
TTextToBlockFlags NewLine()
{
    return {.CompileStartsLine = true};
}

// Runs of one letter keep the column arithmetic in the table easy to follow.
QString A(int n)
{
    return QString(n, QLatin1Char('A'));
}
QString B(int n)
{
    return QString(n, QLatin1Char('B'));
}

} // namespace

TEST(TextToBlock, LaysTokensIntoScreenLines)
{
    struct Case {
        const char* what;
        QString source;
        TTextToBlockFlags flags;
        QString caption;
        QStringList pairs;
        QStringList lines;
    } cases[] = {
        {"stack comment dropped, one space after every token",
         ": SQUARE ( n -- square ) DUP * ;\r\n",
         {},
         {},
         {},
         {": SQUARE DUP * ;"}},
        {"backslash to the line end, .( to its )",
         "1 \\ all of this goes\r\n2 .( shown on load ) 3 \\\n4 (x) ( y )5",
         {},
         {},
         {},
         {"1 2 3 4 (x) 5"}},
        {"string kept whole, wrapped as one token",
         A(52) + " .\" Hello World\" X",
         Wrap(),
         {},
         {},
         {A(52), ".\" Hello World\" X"}},
        {"string runs across the line without word wrap",
         A(52) + " .\" Hello World\"",
         {},
         {},
         {},
         {A(52) + " .\" Hello Wo", "rld\""}},
        {"word wrap: end plus space reaching column 64 moves down",
         A(40) + " " + B(22) + " C",
         Wrap(),
         {},
         {},
         {A(40), B(22) + " C"}},
        {"word wrap: ending at column 62 stays",
         A(40) + " " + B(21) + " C",
         Wrap(),
         {},
         {},
         {A(40) + " " + B(21), "C"}},
        {"no word wrap: tokens run over line ends",
         A(40) + " " + B(25) + " C",
         {},
         {},
         {},
         {A(40) + " " + B(23), "BB C"}},
        {"word wrap: a token longer than a line starts a line and runs on",
         "X " + A(70) + " Y",
         Wrap(),
         {},
         {},
         {"X", A(64), A(6) + " Y"}},
        {"definitions start lines",
         "1 2 : A 3 ; DOES> 4 ; :noname 5 ;",
         NewLine(),
         {},
         {},
         {"1 2", ": A 3 ;", "DOES> 4 ;", ":noname 5 ;"}},
        {"definitions stay in the flow without the option",
         "1 2 : A 3 ; DOES> 4 ; :NONAME 5 ;",
         {},
         {},
         {},
         {"1 2 : A 3 ; DOES> 4 ; :NONAME 5 ;"}},
        {"new-line rule right after a caption",
         ": A ;",
         NewLine(),
         "demo.forth",
         {},
         {".( demo.forth )", ": A ;"}},
        {"a defining word keeps its name argument",
         ": CONSTMAKER CREATE , ; " + A(25) + " CONSTMAKER TEN",
         Wrap(),
         {},
         {},
         {": CONSTMAKER CREATE , ; " + A(25), "CONSTMAKER TEN"}},
        {"lower-case create makes no defining word",
         ": MAKER create , ; " + A(35) + " MAKER TEN",
         Wrap(),
         {},
         {},
         {": MAKER create , ; " + A(35) + " MAKER", "TEN"}},
        {"lower-case variable still takes its name",
         A(50) + " variable FOO",
         Wrap(),
         {},
         {},
         {A(50), "variable FOO"}},
        {"paired words of the document, any case",
         A(53) + " mydef FOO",
         Wrap(),
         {},
         {"MyDef"},
         {A(53), "mydef FOO"}},
        {"parsing words take the next word raw, even a comment word",
         "' ( CHAR \\ [CHAR] x",
         {},
         {},
         {},
         {"' ( CHAR \\ [CHAR] x"}},
        {"a parsing word at the end stands alone", "1 CONSTANT", {}, {}, {}, {"1 CONSTANT"}},
        {"a string word without a body stands alone", "S\"", {}, {}, {}, {"S\""}},
    };
    // Word-wrap rows worked through: 40 A's, a space and 22 B's plus the B's trailing space would
    // reach 64 characters, so the B's move down. With 21 B's that comes to 63 and they stay.
    // Without word wrap, 25 B's break after 23 at the line end, leaving "BB C" on the next line.
    for (const Case& c : cases) {
        QByteArray image = ConvertTextToBlocks(c.caption, c.source.toLatin1(), c.flags, c.pairs);
        // Every row fits one block, so the image is exactly 1024 bytes, padded with spaces.
        ASSERT_EQ(image.size(), 1024) << c.what;
        EXPECT_EQ(Head(image, int(c.lines.size())), c.lines) << c.what;
    }
}

TEST(TextToBlock, StringBodyStopsAt255BytesAndSpansLineEnds)
{
    QByteArray body(300, 'x');
    // A string body may cross a source line end and is kept as typed, but it stops after 255
    // bytes; the other 45 x's follow as their own token.
    QByteArray image = ConvertTextToBlocks({}, "S\" a\r\nb\" ." + QByteArray(" .\" ") + body, {}, {});
    EXPECT_TRUE(
        image.startsWith("S\" a\r\nb\" . .\" " + QByteArray(255, 'x') + " " + QByteArray(45, 'x') + " "));
}

TEST(TextToBlock, EmptyOrCommentOnlySourceGivesNothing)
{
    // Blank text, comment-only text and an unterminated ( comment that takes the rest all give an
    // empty image, even with captions on every block.
    for (const char* source : {"", "   \r\n\t", "\\ only a comment\r\n( and another ) .( one more )",
                               "( unterminated comment : A ;"})
        EXPECT_TRUE(ConvertTextToBlocks("demo.forth", source, {.CaptionsAllBlocks = true}, {}).isEmpty())
            << source;
}

TEST(TextToBlock, FillsBlocksWithoutAnEmptyTrailingBlockOrTheLastTwoBytes)
{
    // 511 two-byte tokens fill offsets 0..1021 exactly; one more moves to a second block.
    QByteArray exact = QByteArray("X ").repeated(511);
    QByteArray one = ConvertTextToBlocks({}, exact, {}, {});
    ASSERT_EQ(one.size(), 1024);
    EXPECT_EQ(one.left(1022), exact);
    EXPECT_EQ(one.right(2), "  ");

    // YZ would start at offset 1022, one of the two reserved bytes, so it opens a second block.
    QByteArray two = ConvertTextToBlocks({}, exact + "YZ", {}, {});
    ASSERT_EQ(two.size(), 2048);
    EXPECT_EQ(two.mid(1024, 3), "YZ ");

    // "ABC " would reach offset 1022: it goes whole to the next block.
    QByteArray moved = ConvertTextToBlocks({}, QByteArray("X ").repeated(510) + "ABC", {}, {});
    ASSERT_EQ(moved.size(), 2048);
    // When a token moves whole, the bytes it would have used stay blank.
    EXPECT_EQ(moved.mid(1020, 4), "    ");
    EXPECT_EQ(moved.mid(1024, 4), "ABC ");
}

TEST(TextToBlock, CaptionsOnTheFirstOrOnEveryBlock)
{
    QByteArray source = QByteArray("WORD ").repeated(400); // 2000 bytes: three blocks with captions
    struct Case {
        TTextToBlockFlags flags;
        const char* block2;
        const char* block3;
    } cases[] = {
        {{}, "WORD", "WORD"},
        {{.CaptionsAllBlocks = true}, "( demo.forth  2 )", "( demo.forth  3 )"},
        {{.CaptionsAllBlocks = true, .PrintableCaptionsAllBlocks = true},
         ".( demo.forth  2 )",
         ".( demo.forth  3 )"},
    };
    for (const Case& c : cases) {
        QByteArray image = ConvertTextToBlocks("demo.forth", source, c.flags, {});
        QStringList lines = Lines(image);
        ASSERT_GE(lines.size(), 33);
        EXPECT_EQ(lines.at(0), ".( demo.forth )");
        EXPECT_EQ(lines.at(1).left(4), "WORD");
        EXPECT_TRUE(lines.at(16).startsWith(c.block2)) << lines.at(16).toStdString();
        EXPECT_TRUE(lines.at(32).startsWith(c.block3)) << lines.at(32).toStdString();
        if (c.flags.CaptionsAllBlocks) {
            EXPECT_TRUE(lines.at(17).startsWith("WORD"));
        }
    }
}

TEST(TextToBlock, CaptionNameIsCutAndTheCaptionKeepsItsClosingParenthesis)
{
    const QString name = QString(60, QLatin1Char('n'));
    // The 60-character name is cut to 54 characters in the first caption.
    QByteArray first = ConvertTextToBlocks(name, "X", {}, {});
    EXPECT_EQ(Lines(first).at(0), ".( " + QString(54, QLatin1Char('n')) + " )");

    // Block 1000 of a 54-character name: the name gives way so that " )" still ends line 0.
    // 479 two-byte tokens fill a block after its caption.
    QByteArray source = QByteArray("X ").repeated(479 * 1000);
    QByteArray image = ConvertTextToBlocks(
        name, source, {.CaptionsAllBlocks = true, .PrintableCaptionsAllBlocks = true}, {});
    ASSERT_GE(image.size(), 1000 * 1024);
    // Block 1000 starts at 999 × 1024; its caption fills all 64 characters and still ends with the
    // number and the closing parenthesis.
    QString caption = Lines(image.mid(999 * 1024, 64)).at(0);
    EXPECT_EQ(caption.size(), 64);
    EXPECT_TRUE(caption.startsWith(".( nnn"));
    EXPECT_TRUE(caption.endsWith("  1000 )"));
}

TEST(TextToBlock, TokenTooLongForAnyBlockIsCutAtTheBlockBoundary)
{
    QByteArray word;
    // 3000 letters with no space, more than one block can hold.
    for (int i = 0; i < 3000; ++i)
        word += char('a' + i % 26);
    struct Case {
        QString caption;
        int first;  // offset of the first token byte in a block
        int blocks; // "1 ", then the word's 3001 bytes with its space, "2 " after it
    } cases[] = {{{}, 0, 4}, {"big.f", 64, 5}};
    for (const Case& c : cases) {
        QByteArray image =
            ConvertTextToBlocks(c.caption, "1 " + word + " 2", {.CaptionsAllBlocks = true}, {});
        // Without a caption 1022 bytes fit per block: the word's 3001 bytes fill blocks 1 and 2
        // and end in block 3 beside "2 ", giving 4 blocks. With a caption 958 fit, so the word
        // spills into block 4, giving 5.
        ASSERT_EQ(image.size(), c.blocks * 1024) << c.first;
        // "1 " stays alone in block 0; every following block takes what fits through offset 1021.
        const int fits = 1022 - c.first;
        for (int b = 1; b <= 2; ++b)
            EXPECT_EQ(image.mid(b * 1024 + c.first, fits), word.mid((b - 1) * fits, fits))
                << c.first << " " << b;
        // Joining the usable part of every block and dropping spaces must give back 1, the whole
        // word and 2, so nothing is lost at the cuts.
        QByteArray laid;
        for (qsizetype b = 0; b < image.size(); b += 1024) {
            QByteArray block = image.mid(b, 1024);
            // The last two bytes of each block stay spaces even while the long word is being cut.
            EXPECT_EQ(block.right(2), "  ") << "block " << b / 1024;
            laid += block.mid(c.first, fits);
        }
        laid.replace(" ", "");
        EXPECT_EQ(laid, "1" + word + "2") << c.first;
    }
}

TEST(TextToBlock, StreamFormReadsFromThePositionAndTruncatesTheDestination)
{
    QByteArray src = "skipped : A ;";
    QBuffer in(&src);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Reading starts at the input's current position, so "skipped" is never converted.
    ASSERT_TRUE(in.seek(8));
    QByteArray dst(5000, '#');
    QBuffer out(&dst);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    // Despite this seek and the 5000 old bytes, the result is one block from offset 0, so the
    // destination is rewritten whole.
    ASSERT_TRUE(out.seek(100));
    ASSERT_TRUE(ConvertTextToBlocks({}, in, out, {}, {}));
    ASSERT_EQ(dst.size(), 1024);
    EXPECT_EQ(Lines(dst).at(0), ": A ;");
}

TEST(TextToBlock, TransformNamesTheDocumentAndFollowsTheOptions)
{
    TConfigTermOptions options;
    options.EditorCaptionBlocks = 1;
    options.EditWordWrapBlockFile = false;
    options.EditCompileStartsLine = true;
    // With captions on, the caption shows only the file's base name, and CompileStartsLine puts
    // the definition on its own line after 1.
    TBlockTransform t = TransformToBlockEditor("1 : SQ DUP * ;", "/home/u/src/demo.forth", {}, options);
    // .blk is appended to the full source path.
    EXPECT_EQ(t.FileName, "/home/u/src/demo.forth.blk");
    EXPECT_EQ(t.Lines.mid(0, 3), (QStringList{".( demo.forth )", "1", ": SQ DUP * ;"}));
    // The lines fill one whole 16-line block.
    EXPECT_EQ(t.Lines.size(), 16);

    options.EditorCaptionBlocks = 0;
    TBlockTransform unnamed = TransformToBlockEditor("1", {}, {}, options);
    EXPECT_EQ(unnamed.FileName, ".blk");
    EXPECT_EQ(unnamed.Lines.at(0), "1");
}
