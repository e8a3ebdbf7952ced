// The Forth line scanner as tables: each case is a line, the word lists in force and the tokens
// expected, written compactly (K key word, S own word, N number, I identifier, C comment,
// T string, _ space), and the number rules.
#include "editor/SynHighlighterKestra.h"

#include <gtest/gtest.h>

using namespace kestra;

namespace {

// Renders a scanned line in the table's short form: a space token becomes "_", and any other token
// becomes its letter with its text from the line in brackets, joined by single spaces. For
// example, "DUP 5" with DUP as a key word gives "K[DUP] _ N[5]".
QString render(TSynKestraHighlighter& h, const QString& line)
{
    QStringList parts;
    for (const TForthToken& t : h.ScanLine(line)) {
        if (t.Kind == tkSpace) {
            parts << QStringLiteral("_");
            continue;
        }
        // Any kind the switch does not list keeps "?", so an unexpected token still shows up in
        // the output instead of vanishing.
        const char* k = "?";
        switch (t.Kind) {
        case tkKey: k = "K"; break;
        case tkSymbol: k = "S"; break;
        case tkNumber: k = "N"; break;
        case tkIdentifier: k = "I"; break;
        case tkComment: k = "C"; break;
        case tkString: k = "T"; break;
        default: break;
        }
        // The text is cut from the rendered line by Start and Length, so a token with wrong
        // offsets shows the wrong text rather than failing quietly.
        parts << QStringLiteral("%1[%2]").arg(QLatin1String(k), line.mid(t.Start, t.Length));
    }
    return parts.join(u' ');
}

// The shared key word list: the words that open comments and strings, CHAR and [CHAR], the colon
// pair, and a few plain words for the cases to mix in.
const QStringList kBase{"(", "\\", ".(", ".\\", ".\"", "S\"", "CHAR", "[CHAR]", ":", ";", "DUP", "*", "EMIT"};

// keyWords and localWords go straight to the highlighter's setters, base goes to
// SetMaxNumericBase, and name labels a failing case.
struct ScanCase {
    const char* name;
    QStringList keyWords;
    QStringList localWords;
    int base;
    const char* line;
    const char* expected;
};

} // namespace

TEST(ForthScanner, LinesAsTokens)
{
    // Without "(" in the list, a parenthesis is an ordinary identifier and starts no comment.
    const QStringList noParen{"\\", "DUP"};
    const ScanCase cases[] = {
        {"own word used before its definition", kBase, {"SQUARE"}, 16, "3 SQUARE : SQUARE DUP * ;",
         "N[3] _ S[SQUARE] _ K[:] _ S[SQUARE] _ K[DUP] _ K[*] _ K[;]"},
        {"stack comment then a word", kBase, {}, 16, "( stack comment ) DUP",
         "K[(] C[ stack comment )] _ K[DUP]"},
        {"backslash to the line end", kBase, {}, 16, "DUP \\ rest of ( line",
         "K[DUP] _ K[\\] C[ rest of ( line]"},
        {"dot-backslash to the line end", kBase, {}, 16, ".\\ shown ) too", "K[.\\] C[ shown ) too]"},
        {"dot-paren ends at the paren", kBase, {}, 16, ".( hi ) 5", "K[.(] C[ hi )] _ N[5]"},
        {"unclosed string runs to the line end", kBase, {}, 16, ".\" text DUP", "K[.\"] T[ text DUP]"},
        {"string ends at its quote", kBase, {}, 16, "S\" a b\" EMIT", "K[S\"] T[ a b\"] _ K[EMIT]"},
        {"CHAR takes the paren", kBase, {}, 16, "CHAR ) DUP", "K[CHAR] T[ )] _ K[DUP]"},
        {"[CHAR] skips spaces to its word", kBase, {}, 16, "[CHAR]   (  EMIT", "K[[CHAR]] T[   (] _ K[EMIT]"},
        {"CHAR at the line end", kBase, {}, 16, "CHAR", "K[CHAR]"},
        {"comment word at the line end", kBase, {}, 16, "DUP (", "K[DUP] _ K[(]"},
        {"no paren in the word list", noParen, {}, 16, "( not a comment ) DUP",
         "I[(] _ I[not] _ I[a] _ I[comment] _ I[)] _ K[DUP]"},
        {"own word shadows a base comment word", kBase, {"("}, 16, "( 12 )", "S[(] _ N[12] _ I[)]"},
        {"own CHAR loses its argument", kBase, {"CHAR"}, 16, "CHAR )", "S[CHAR] _ I[)]"},
        {"case matters", {"DUP"}, {}, 16, "dup DUP", "I[dup] _ K[DUP]"},
        {"base 36 becomes 32", {}, {}, 36, "VV WW", "N[VV] _ I[WW]"},
        {"base 10", {}, {}, 10, "FF $FF 99", "I[FF] _ N[$FF] _ N[99]"},
        {"tabs and controls are space", kBase, {}, 16, "\tDUP\x01\x02" "5", "_ K[DUP] _ N[5]"},
        {"each line starts clean", kBase, {}, 16, "EMIT", "K[EMIT]"},
    };
    // Each case gets a new highlighter, so one case's word lists and base cannot change the next
    // case.
    for (const ScanCase& c : cases) {
        TSynKestraHighlighter h;
        h.SetKeyWords(c.keyWords);
        h.SetLocalWords(c.localWords);
        h.SetMaxNumericBase(c.base);
        // Only this case first scans a line that leaves a comment and a string open. Its expected
        // output shows that the next ScanLine carries none of that state over.
        if (QLatin1String(c.name) == QLatin1String("each line starts clean"))
            (void)h.ScanLine(QStringLiteral("( open comment and \" string"));
        EXPECT_EQ(render(h, QString::fromLatin1(c.line)), QString::fromLatin1(c.expected)) << c.name;
    }
}

// "ff" fails in base 16, so digits must be upper case. "$FF" passes in base 10 while "FF" fails,
// so the "$" prefix does not depend on the maximum base. Base 36 acts as 32: V is digit 31 and
// passes, while W would be 32 and fails.
TEST(ForthScanner, NumberRules)
{
    struct {
        const char* word;
        int base;
        bool number;
    } cases[] = {
        {"FF", 16, true},    {"-12", 16, true},  {"$1F", 16, true},  {"%1010", 16, true}, {"#99", 16, true},
        {"123.", 16, true},  {"-$1F.", 16, true}, {"ff", 16, false}, {"1.5", 16, false}, {"$", 16, false},
        {"-", 16, false},    {".", 16, false},   {"-.", 16, false},  {"$1g", 16, false},  {"%102", 16, false},
        {"#A", 16, false},   {"G", 16, false},   {"F", 16, true},    {"FF", 10, false},   {"$FF", 10, true},
        {"2", 2, false},     {"101", 1, true},   {"VV", 36, true},   {"WW", 36, false},   {"--1", 16, false},
        {"$-1", 16, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsForthNumber(QString::fromLatin1(c.word), c.base), c.number) << c.word << " base " << c.base;
}

// SetMaxNumericBase clamps into 2..32: 1 reads back as 2 and 99 as 32. Each word list setter calls
// OnChanged once, so the two calls count 2.
TEST(ForthScanner, SettingsAndWordCharacters)
{
    TSynKestraHighlighter h;
    EXPECT_STREQ(TSynKestraHighlighter::LanguageName, "Forth");
    EXPECT_STREQ(TSynKestraHighlighter::FriendlyLanguageName, "Kestra");
    EXPECT_EQ(h.MaxNumericBase(), 16);
    h.SetMaxNumericBase(1);
    EXPECT_EQ(h.MaxNumericBase(), 2);
    h.SetMaxNumericBase(99);
    EXPECT_EQ(h.MaxNumericBase(), 32);
    int repaints = 0;
    h.OnChanged = [&] { ++repaints; };
    h.SetKeyWords({"DUP"});
    h.SetLocalWords({"X"});
    EXPECT_EQ(repaints, 2);
    EXPECT_TRUE(IsIdentChar(QChar(u'!')));
    EXPECT_TRUE(IsIdentChar(QChar(0xE9)));
    EXPECT_FALSE(IsIdentChar(QChar(u' ')));
    EXPECT_TRUE(IsWordBreakChar(QChar(u'\t')));
    EXPECT_STREQ(TokenAttributeName(tkKey), "ReservedWord");
    EXPECT_STREQ(TokenAttributeName(tkSymbol), "Symbol");
    EXPECT_STREQ(TokenAttributeName(tkNull), "Identifier");
}
