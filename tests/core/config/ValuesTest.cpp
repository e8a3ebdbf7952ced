// Scrambling, machine-bound keys and value escaping.
#include "config/CGIStringEncode.h"
#include "config/CryptString.h"
#include "config/EncrypConfig.h"

#include <gtest/gtest.h>

#include <random>

using namespace kestra;

namespace {

// Builds a string of 0 to maxLen characters, each drawn uniformly from 0 to maxCode, so NUL,
// control characters and, with 0xFFFF, lone surrogate halves all turn up.
QString randomText(std::mt19937& rng, int maxLen, char16_t maxCode)
{
    std::uniform_int_distribution<int> len(0, maxLen);
    std::uniform_int_distribution<int> code(0, maxCode);
    QString s;
    for (int i = len(rng); i > 0; --i)
        s += QChar(static_cast<char16_t>(code(rng)));
    return s;
}

// Accepts only 0-9 and A-F, so lower-case hex fails; an empty string passes.
bool isUpperHex(const QString& s)
{
    for (QChar c : s) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace

// These fixed strings pin the exact output for two key and text pairs, so any change to the layout
// or the byte mixing shows up here.
TEST(ScrambleText, KnownOutputs)
{
    // Worked out by hand from the layout: length field in front of body byte p (5 and 1 here).
    EXPECT_EQ(ScrambleText("Secret-Key-12345", "pass"),
              "2B65634D4B2D7461D0AC9AFEC28F0169E621C0D4348E6519269B26E63E7D4EDEE9E1A4614B2D75D2");
    EXPECT_EQ(ScrambleText("abc", "hello world"),
              "4A306261636961E4AB75FC6CD2292ED036A146875A73300D6C688FCCF644482871CB4B0D6261673E");
}

TEST(ScrambleText, LengthsAndDeterminism)
{
    const QString key = "0123456789abcdef";
    struct Case {
        int textLength;
        int digits;
    } cases[] = {{0, 80}, {1, 80}, {31, 80}, {32, 80}, {33, 82}, {40, 96}, {200, 416}};
    // Output is 2 * max(textLength, 32) + 16 hex digits: 0 and 31 characters pad to 32 and give
    // 80, 33 gives 82, 40 gives 96 and 200 gives 416.
    for (const auto& c : cases) {
        const QString text(c.textLength, u'x');
        const QString out = ScrambleText(key, text);
        EXPECT_EQ(out.size(), c.digits) << c.textLength;
        EXPECT_TRUE(isUpperHex(out)) << out.toStdString();
        EXPECT_EQ(ScrambleText(key, text), out) << "the same key and text give the same output";
        EXPECT_EQ(UnscrambleText(key, out), text);
    }
    // An empty text still scrambles to 80 digits and must come back as empty text, the same result
    // malformed input gives.
    EXPECT_EQ(UnscrambleText(key, ScrambleText(key, "")), "");
}

TEST(ScrambleText, KeyRules)
{
    const QString text = "password";
    const QString right = ScrambleText("abc", text);
    EXPECT_EQ(right, ScrambleText("abcabcabcabcabcabc", text)) << "a short key is repeated";
    // Unscrambling with the repeated form of the key also recovers the text, so both directions
    // stretch the key the same way.
    EXPECT_EQ(UnscrambleText("abcabcabcabcabcabc", right), text);

    const QString wrong = UnscrambleText("a different key", right);
    EXPECT_NE(wrong, text) << "a wrong key gives some other text, not an error";

    // Only the low 8 bits of each character count, in the key and in the text.
    EXPECT_EQ(ScrambleText(QString::fromUtf8("\u0161key-text"), text), ScrambleText("akey-text", text));
    // The euro sign U+20AC keeps 0xAC and omega U+03A9 keeps 0xA9, which read back as the Latin-1
    // characters ¬ and ©; ASCII letters survive unchanged.
    EXPECT_EQ(UnscrambleText("k", ScrambleText("k", QString::fromUtf8("a€Ωb"))),
              QString::fromUtf8("a\u00AC\u00A9b"));
}

TEST(ScrambleText, KeysWhosePositionValueIsZeroStillRoundTrip)
{
    // The ninth stretched character is a space (0x20) or "@" (0x40): its value modulo 32 is 0.
    for (const QString& key : {QString(), QString(" "), QString("12345678@"), QString("12345678 abc")}) {
        // The empty key is among these, so the scrambler must cope with no key characters at all.
        const QString out = ScrambleText(key, "hello");
        EXPECT_EQ(out.size(), 80) << "the length field is still written";
        EXPECT_EQ(UnscrambleText(key, out), "hello") << key.toStdString();
    }
}

TEST(ScrambleText, MalformedInputGivesEmptyText)
{
    const QString key = "0123456789abcdef"; // p = 8
    const QString good = ScrambleText(key, "abc");
    // The inputs cover empty, too short, a non-hex digit at the start, a non-hex digit at index 50
    // and a cut to the first 50 digits; each must give empty text.
    QString badBody = good;
    badBody[0] = u'G';
    QString badLength = good;
    badLength[50] = u'z';
    for (const QString& s : {QString(), QString("12"), badBody, badLength, good.left(50)})
        EXPECT_EQ(UnscrambleText(key, s), "") << s.toStdString();
    EXPECT_EQ(UnscrambleText(key, good.toLower()), "abc") << "lower-case digits are still hex";
}

TEST(ScrambleText, RoundTripsRandomTextsAndKeys)
{
    // A fixed seed makes the 3000 random cases the same on every run, so a failure can be
    // replayed.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 3000; ++i) {
        const QString key = randomText(rng, 40, 0xFFFF);
        const QString text = randomText(rng, 80, 0xFF); // the scrambler keeps 8 bits a character
        const QString out = ScrambleText(key, text);
        ASSERT_EQ(out.size(), 2 * std::max<qsizetype>(text.size(), 32) + 16);
        ASSERT_EQ(UnscrambleText(key, out), text) << "key " << key.toUtf8().toHex().constData();
    }
}

TEST(MachineKeys, DerivedFromPathMachineAndProgram)
{
    const QString path = "/home/u/.config/Orvalin/Config/Orvalin.Ftp.sites";
    // The file key is 32 lower-case hex characters derived from a path, a machine id and a program
    // name; the site key is derived from the file key and a site name.
    const QString fileKey = MakeFileKey(path, "0123456789abcdef0123456789abcdef", "kestra-terminal");
    EXPECT_EQ(fileKey, "40c6a251425fbc3c3a5c11117f75ea97");
    EXPECT_EQ(MakeSiteKey(fileKey, "My Site"), "429066b59ccfb9fe227394a291083a88");

    EXPECT_NE(MakeFileKey(path, "another machine", "kestra-terminal"), fileKey);
    // The one-argument form fills in the live machine id and program file name.
    EXPECT_EQ(MakeFileKey(path), MakeFileKey(path, ReadMachineId(), applicationFileName()));
    EXPECT_EQ(applicationFileName(), "test_core_config");
    const QString live = MakeFileKey(path);
    EXPECT_EQ(live.size(), 32);
    EXPECT_EQ(live, MakeFileKey(path)) << "stable on one machine";
}

// The rows show the rules: empty text becomes "." and a leading "." is doubled, quotes,
// backslashes and \r \n \t get a backslash, "%" is doubled, other controls become "%" plus two
// upper-case hex digits, a space becomes %20 only at either end, and non-ASCII passes through.
TEST(EscapeValue, Table)
{
    struct Case {
        QString text;
        QString escaped;
    } cases[] = {
        {"", "."},
        {".", ".."},
        {".hidden", "..hidden"},
        {"line1\r\nline2\tend", "line1\\r\\nline2\\tend"},
        {"say \"hi\" 100% c:\\dir", "say \\\"hi\\\" 100%% c:\\\\dir"},
        {QString("a\x01"
                 "b") +
             QChar(0) + QChar(0x1F),
         "a%01b%00%1F"},
        {"  padded  ", "%20 padded %20"},
        {" ", "%20"},
        {QString::fromUtf8("5 € Ω 😀"), QString::fromUtf8("5 € Ω 😀")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeValue(c.text), c.escaped) << c.text.toStdString();
        EXPECT_EQ(UnescapeValue(c.escaped), c.text) << c.escaped.toStdString();
    }
}

TEST(UnescapeValue, ToleratesWhatEscapeValueNeverWrites)
{
    struct Case {
        QString escaped;
        QString text;
    } cases[] = {
        {"ab%4", "ab "},    // one character after "%": a space, the character consumed
        {"ab%", "ab"},      // a lone "%" at the end is dropped
        {"ab\\", "ab"},     // so is a lone backslash
        {"%zz!", " !"},     // not hex: a space
        {"%4a%4A", "JJ"},   // either case of hex
        {"\\q\\\\", "q\\"}, // any other escaped character is itself
        {"a\tb\x01"
         "c",
         "abc"}, // raw control characters are dropped
        {QString::fromUtf8("€uro ￿"), QString::fromUtf8("€uro ￿")},
        {"..", "."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeValue(c.escaped), c.text) << c.escaped.toStdString();
}

TEST(EscapeValue, RoundTripsRandomTextsAsOneTrimmedLine)
{
    std::mt19937 rng(77);
    for (int i = 0; i < 5000; ++i) {
        // Odd iterations draw only 8-bit characters and even ones the whole 16-bit range, lone
        // surrogates included.
        const QString text = randomText(rng, 30, i % 2 ? 0xFF : 0xFFFF);
        const QString escaped = EscapeValue(text);
        ASSERT_FALSE(escaped.isEmpty());
        for (QChar c : escaped)
            ASSERT_GE(c.unicode(), 32) << "one line, no control characters";
        // A space is excluded at both ends, which the %20 rule in the table provides.
        ASSERT_GT(escaped.front().unicode(), 32) << "nothing the file format would trim";
        ASSERT_GT(escaped.back().unicode(), 32);
        ASSERT_EQ(UnescapeValue(escaped), text) << text.toUtf8().toHex().constData();
    }
}
