// The Forth line scanner behind the code editor's colouring. It cuts one line at a time into
// tokens: the dialect's base words (key words), the words the document defines itself (local
// words), numbers in the bases the board accepts, strings, comments and everything else. Every
// line is scanned from a clean state (nothing carries over from the line above), so an editor can
// restyle exactly the lines that changed.
//
// Principles of operation
// - A word is a run of characters above code 32; a run of characters of code 32 or below is one
//   space token.
// - A word is, in this order: a local word (tkSymbol), a key word (tkKey), a number (tkNumber),
//   else an identifier. Only a key word that is also a comment word, string word, CHAR or [CHAR]
//   makes the text after it a parameter token: a comment to ")" or the line end, a string to the
//   closing quote or the line end, or the next word as a character. A word the document defines
//   itself never gets that treatment, even when it has a base word's name.
// - All word lists are matched exactly, with case.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

namespace kestra {

enum TtkTokenKind { tkSymbol, tkComment, tkKey, tkIdentifier, tkNull, tkNumber, tkSpace, tkString, tkChar };

// The storage name of the attribute that colours a token kind ("ReservedWord", "Symbol", ...).
const char* TokenAttributeName(TtkTokenKind kind);

// A character belongs to a word when its code is above 32.
inline bool IsIdentChar(QChar c) { return c.unicode() > 32; }
inline bool IsWordBreakChar(QChar c) { return c.unicode() <= 32; }

// The number test: an optional trailing "." (double cell), an optional "-", an optional base
// prefix ("#" decimal, "$" hexadecimal, "%" binary), then at least one digit. Without a prefix
// the digits are 0-9 and A-Z (never lower case), each below maxBase (clamped to 2..32).
bool IsForthNumber(QStringView word, int maxBase);

struct TForthToken {
    int Start = 0;
    int Length = 0;
    TtkTokenKind Kind = tkNull;
    bool operator==(const TForthToken&) const = default;
};

class TSynKestraHighlighter {
public:
    static constexpr char LanguageName[] = "Forth";
    static constexpr char FriendlyLanguageName[] = "Kestra";
    static constexpr int kDefaultMaxNumericBase = 16;

    TSynKestraHighlighter();

    // Assigning a list replaces its contents and asks the editor to repaint (OnChanged).
    void SetKeyWords(const QStringList& words);
    void SetLocalWords(const QStringList& words);
    const QSet<QString>& KeyWords() const { return fKeyWords; }
    const QSet<QString>& LocalWords() const { return fLocalWords; }
    // Values below 2 become 2, above 32 become 32.
    void SetMaxNumericBase(int base);
    int MaxNumericBase() const { return fMaxNumericBase; }
    std::function<void()> OnChanged;

    // ---- driven per line ----
    // Starts a line from a clean state and moves to its first token.
    void SetLine(const QString& line);
    bool GetEol() const { return fEol; }
    void Next();
    int GetTokenPos() const { return fTokenPos; }
    int GetTokenLength() const { return fRun - fTokenPos; }
    QString GetToken() const { return fLine.mid(fTokenPos, fRun - fTokenPos); }
    TtkTokenKind GetTokenKind() const { return fTokenKind; }
    const char* GetTokenAttributeName() const { return TokenAttributeName(fTokenKind); }

    // The whole line as tokens (empty tokens left out).
    std::vector<TForthToken> ScanLine(const QString& line);

    static const QStringList& CommentWords();
    static const QStringList& StringWords();

private:
    void scanParameter(TtkTokenKind kind);
    void changed();

    QSet<QString> fKeyWords;
    QSet<QString> fLocalWords;
    int fMaxNumericBase = kDefaultMaxNumericBase;

    QString fLine;
    int fRun = 0;
    int fTokenPos = 0;
    TtkTokenKind fTokenKind = tkNull;
    bool fEol = true;
    TtkTokenKind fPending = tkNull; // tkComment, tkString or tkChar; tkNull: none
    QChar fPendingEnd;              // ")" or '"'; a null character: the line end
};

} // namespace kestra
