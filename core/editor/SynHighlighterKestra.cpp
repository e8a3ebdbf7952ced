/*
 * Implements the per-line Forth tokenizer. SetLine resets the scan state and loads the first
 * token, each Next moves fRun over one token and classifies it, and ScanLine drives that loop to
 * collect the tokens. A key word that opens a parameter leaves fPending and fPendingEnd set, so
 * the following Next scans the parameter instead of a plain word. The key word and local word sets
 * persist from line to line; all other state is reset by SetLine.
 */
#include "SynHighlighterKestra.h"

#include <algorithm>

namespace kestra {

namespace {

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    // Only upper-case letters count as digits above 9, so "FF" can be a number but "ff" never is.
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    return -1;
}

const QSet<QString>& commentWordSet()
{
    // Built once on first use from the static lists, so Next can look words up in constant time.
    static const QSet<QString> s(TSynKestraHighlighter::CommentWords().begin(),
                                 TSynKestraHighlighter::CommentWords().end());
    return s;
}

const QSet<QString>& stringWordSet()
{
    static const QSet<QString> s(TSynKestraHighlighter::StringWords().begin(),
                                 TSynKestraHighlighter::StringWords().end());
    return s;
}

} // namespace

const char* TokenAttributeName(TtkTokenKind kind)
{
    switch (kind) {
    case tkKey: return "ReservedWord";
    case tkSymbol: return "Symbol";
    case tkNumber: return "Number";
    case tkString:
    case tkChar: return "String";
    case tkComment: return "Comment";
    case tkSpace: return "Space";
    case tkIdentifier:
    case tkNull: return "Identifier";
    }
    // Reached only for a value outside the enumerators.
    return "Identifier";
}

bool IsForthNumber(QStringView word, int maxBase)
{
    // Example: "-$1F." loses its ".", skips the "-", takes "$" as the prefix and checks 1 and F
    // against 15, so it is a number. A prefix overrides maxBase, so "$F" passes even with maxBase
    // 10. A lone "-" or "." leaves no digit and fails.
    maxBase = std::clamp(maxBase, 2, 32);
    if (word.endsWith(u'.'))
        word.chop(1);
    qsizetype i = 0;
    const qsizetype n = word.size();
    if (i < n && word[i] == u'-')
        ++i;
    int prefix = 0;
    if (i < n && (word[i] == u'#' || word[i] == u'$' || word[i] == u'%'))
        prefix = word[i++].unicode();
    if (i >= n)
        return false;
    for (; i < n; ++i) {
        const int v = digitValue(word[i]);
        switch (prefix) {
        case '#':
            if (v < 0 || v > 9)
                return false;
            break;
        case '$':
            if (v < 0 || v > 15)
                return false;
            break;
        case '%':
            if (v < 0 || v > 1)
                return false;
            break;
        default:
            if (v < 0 || v >= maxBase)
                return false;
        }
    }
    return true;
}

TSynKestraHighlighter::TSynKestraHighlighter() = default;

const QStringList& TSynKestraHighlighter::CommentWords()
{
    static const QStringList w{"(", "\\", ".(", ".\\"};
    return w;
}

const QStringList& TSynKestraHighlighter::StringWords()
{
    static const QStringList w{"ABORT\"", "S\"", "C\"", ".\"", "WS\"", "WC\""};
    return w;
}

void TSynKestraHighlighter::changed()
{
    if (OnChanged)
        OnChanged();
}

void TSynKestraHighlighter::SetKeyWords(const QStringList& words)
{
    fKeyWords = QSet<QString>(words.begin(), words.end());
    changed();
}

void TSynKestraHighlighter::SetLocalWords(const QStringList& words)
{
    fLocalWords = QSet<QString>(words.begin(), words.end());
    changed();
}

void TSynKestraHighlighter::SetMaxNumericBase(int base)
{
    fMaxNumericBase = std::clamp(base, 2, 32);
}

void TSynKestraHighlighter::SetLine(const QString& line)
{
    fLine = line;
    fRun = 0;
    fTokenPos = 0;
    fPending = tkNull;
    fEol = false;
    // Next loads the first token at once, so for an empty line fEol is already true when SetLine
    // returns.
    Next();
}

void TSynKestraHighlighter::scanParameter(TtkTokenKind kind)
{
    const qsizetype n = fLine.size();
    if (kind == tkChar) {
        // For CHAR, the token covers the spaces before the next word and that word itself, and it
        // is reported as tkString.
        while (fRun < n && fLine[fRun].unicode() <= 32)
            ++fRun;
        while (fRun < n && fLine[fRun].unicode() > 32)
            ++fRun;
        fTokenKind = tkString;
        return;
    }
    // The closing character is included in the token, and with a null end the parameter runs to
    // the line end. After "(" in "( hi ) x", the token is " hi )".
    while (fRun < n) {
        if (!fPendingEnd.isNull() && fLine[fRun] == fPendingEnd) {
            ++fRun;
            break;
        }
        ++fRun;
    }
    fTokenKind = kind;
}

void TSynKestraHighlighter::Next()
{
    fTokenPos = fRun;
    const qsizetype n = fLine.size();
    if (fPending != tkNull) {
        const TtkTokenKind kind = fPending;
        fPending = tkNull;
        // A pending parameter at the line end is dropped rather than carried to the next line.
        if (fRun < n) {
            scanParameter(kind);
            return;
        }
    }
    if (fRun >= n) {
        fTokenKind = tkSpace;
        fEol = true;
        return;
    }
    if (fLine[fRun].unicode() <= 32) {
        while (fRun < n && fLine[fRun].unicode() <= 32)
            ++fRun;
        fTokenKind = tkSpace;
        return;
    }
    while (fRun < n && fLine[fRun].unicode() > 32)
        ++fRun;
    const QString word = fLine.mid(fTokenPos, fRun - fTokenPos);
    if (fLocalWords.contains(word)) {
        fTokenKind = tkSymbol;
    } else if (fKeyWords.contains(word)) {
        fTokenKind = tkKey;
        if (commentWordSet().contains(word)) {
            fPending = tkComment;
            // "(" and ".(" close at ")", while "\" and ".\" get a null end and so take the rest of
            // the line.
            fPendingEnd = word.endsWith(u'(') ? QChar(u')') : QChar();
        } else if (stringWordSet().contains(word)) {
            fPending = tkString;
            fPendingEnd = QChar(u'"');
        } else if (word == u"CHAR" || word == u"[CHAR]") {
            fPending = tkChar;
        }
    } else if (IsForthNumber(word, fMaxNumericBase)) {
        fTokenKind = tkNumber;
    } else {
        fTokenKind = tkIdentifier;
    }
}

std::vector<TForthToken> TSynKestraHighlighter::ScanLine(const QString& line)
{
    std::vector<TForthToken> tokens;
    // GetEol is checked before each push, so the zero-length end-of-line token is never stored.
    for (SetLine(line); !GetEol(); Next())
        if (GetTokenLength() > 0)
            tokens.push_back({GetTokenPos(), GetTokenLength(), GetTokenKind()});
    return tokens;
}

} // namespace kestra
