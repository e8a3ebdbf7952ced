/*
 * Turns Forth source bytes into a run of 1024-byte blocks. TTextToBlockConverter reads
 * whitespace-separated words from the source and drops comment words with their text. It folds
 * each remaining word, with the next word or a string body where needed, into one token by looking
 * it up in the fixed tables or in the paired-word set. FillBlock lays these tokens into one block
 * after another. A token that does not fit is held as pending and opens the next block, and Run
 * stops at the first block that receives no token.
 */
#include "TextToBlock.h"

#include "BlockImage.h"
#include "config/ConfigUnit.h"
#include "platform/CodePage.h"

#include <QBuffer>
#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestra {

namespace {

constexpr int LineBytes = 64;
// Run cuts the caption name to this length before captionFor fits it to its line.
constexpr int CaptionNameLimit = 54;
constexpr int StringBodyLimit = 255;
// A token may end at offset 1021 at the latest: the last two bytes of a block stay spaces.
constexpr int TokenLimit = BlockBytes - 2;

// A "\" skips to the end of its line; "(" and ".(" skip through the next ")", so every form of
// comment is dropped.
constexpr std::string_view CommentWords[] = {"\\", "(", ".("};
// ":" is also in DefinitionStarts, so its entry carries both kParsing and a definition; "DOES>"
// and ":NONAME" carry only the definition and take no name.
constexpr std::string_view ParsingWords[] = {
    ":",      "TO",        "IS",     "CREATE", "VARIABLE", "CONSTANT", "VALUE", "2VARIABLE", "2CONSTANT",
    "2VALUE", "QVARIABLE", "QBYTES", "[CHAR]", "MARKER",   "DEFER",    "CHAR",  "[']",       "'"};
constexpr std::string_view StringWords[] = {".\"", "S\"", "C\"", "WS\"", "WC\"", "ABORT\""};
// Definition starts and the word that ends each.
struct DefinitionStart {
    std::string_view start, end;
};
// Every definition here ends with ";", which NextToken compares without regard to case.
constexpr DefinitionStart DefinitionStarts[] = {{":", ";"}, {"DOES>", ";"}, {":NONAME", ";"}};

// What an upper-case word is in the fixed tables (nothing for most words of a source).
enum : std::uint8_t { kComment = 1, kParsing = 2, kString = 4 };
// kinds is a bit mask of the k values; def is set only for a definition start.
struct TableWord {
    std::uint8_t kinds = 0;
    const DefinitionStart* def = nullptr;
};

// Here the longest is 9 ("2VARIABLE", "2CONSTANT" or "QVARIABLE"), so the table has (9 + 1) * 256
// = 2560 buckets.
constexpr size_t longestTableWord()
{
    size_t n = 0;
    for (std::string_view w : CommentWords)
        n = std::max(n, w.size());
    for (std::string_view w : ParsingWords)
        n = std::max(n, w.size());
    for (std::string_view w : StringWords)
        n = std::max(n, w.size());
    for (const DefinitionStart& d : DefinitionStarts)
        n = std::max(n, d.start.size());
    return n;
}

// One look in a bucket of the words with the same length and first byte: at most two compares.
TableWord tableWord(std::string_view upper)
{
    constexpr size_t kLongest = longestTableWord();
    struct Entry {
        std::string_view word;
        TableWord what;
    };
    // Built once, on the first call; the bucket index is length * 256 + first byte, so ":" lands
    // in bucket 1 * 256 + 58 = 314.
    static const auto buckets = [] {
        std::vector<std::vector<Entry>> b((kLongest + 1) * 256);
        auto add = [&b](std::string_view w, std::uint8_t kind, const DefinitionStart* def) {
            auto& bucket = b[w.size() * 256 + static_cast<unsigned char>(w[0])];
            for (Entry& e : bucket)
                if (e.word == w) {
                    // A word listed in several tables gets one entry that merges the kinds and
                    // keeps any definition.
                    e.what.kinds |= kind;
                    e.what.def = def ? def : e.what.def;
                    return;
                }
            bucket.push_back({w, {kind, def}});
        };
        for (std::string_view w : CommentWords)
            add(w, kComment, nullptr);
        for (std::string_view w : ParsingWords)
            add(w, kParsing, nullptr);
        for (std::string_view w : StringWords)
            add(w, kString, nullptr);
        for (const DefinitionStart& d : DefinitionStarts)
            add(d.start, 0, &d);
        return b;
    }();
    // A word longer than any table word cannot match, and this check also keeps the index inside
    // the table.
    if (upper.empty() || upper.size() > kLongest)
        return {};
    for (const Entry& e : buckets[upper.size() * 256 + static_cast<unsigned char>(upper[0])])
        if (e.word == upper)
            return e.what;
    return {};
}

// Only a to z change; bytes above 127 are left as they are.
char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

std::string upperAscii(std::string_view s)
{
    std::string u(s);
    for (char& c : u)
        c = upperAscii(c);
    return u;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

// 0 stays 0, 64 stays 64, and 65 becomes 128.
int roundUpToLine(int pos)
{
    return (pos + LineBytes - 1) / LineBytes * LineBytes;
}

QByteArray captionFor(const QString& name, int block, const TTextToBlockFlags& flags)
{
    if (name.isEmpty())
        return {};
    QString number;
    QString open = QStringLiteral(".( ");
    // Block 1 always gets ".( name )"; only later blocks carry a number, and they use "( " unless
    // printable captions are asked for.
    if (block > 1 && flags.CaptionsAllBlocks) {
        number = QStringLiteral("  ") + QString::number(block);
        if (!flags.PrintableCaptionsAllBlocks)
            open = QStringLiteral("( ");
    }
    const QString close = QStringLiteral(" )");
    // The caption must end on its own line with its ")", whatever the block number's length.
    QString fitted = name.left(LineBytes - int(open.size() + number.size() + close.size()));
    return toCp1252(open + fitted + number + close);
}

class TTextToBlockConverter {
public:
    // The converter only points into source, so the QByteArray must outlive it; paired words are
    // converted and upper-cased like source words so that they match fUpper.
    TTextToBlockConverter(const QByteArray& source, const TTextToBlockFlags& flags,
                          const QStringList& pairedWords)
        : fSrc(reinterpret_cast<const unsigned char*>(source.constData())), fLen(size_t(source.size())),
          fFlags(flags)
    {
        for (const QString& w : pairedWords) {
            QByteArray b = toCp1252(w);
            AddPaired(upperAscii(std::string_view(b.constData(), size_t(b.size()))));
        }
    }

    QByteArray Run(const QString& captionName)
    {
        const QString name = captionName.left(CaptionNameLimit);
        QByteArray out;
        // Blocks hold about as many bytes as the source less its comments: one reservation
        // usually does.
        out.reserve(qsizetype(std::min<size_t>(fLen + fLen / 4 + BlockBytes, size_t(64) << 20)));
        int block = 1;
        QByteArray caption = captionFor(name, block, fFlags);
        char buffer[BlockBytes];
        for (;;) {
            // A block is appended only when it took at least one token; the buffer is rewritten
            // with spaces on each call.
            if (!FillBlock(buffer, caption))
                break;
            out.append(buffer, BlockBytes);
            if (fFlags.CaptionsAllBlocks)
                caption = captionFor(name, ++block, fFlags);
            else
                caption.clear();
        }
        // This field points into the source bytes, so it is reset before the result leaves the
        // converter.
        fLastDefinedName = {};
        return out;
    }

private:
    struct Word {
        std::string_view text;
        // True when the word was ended by CR or LF, so a "\" that ends its line leaves the next
        // line alone.
        bool endsLine = false;
    };

    // Skips bytes of 32 or less, then takes the bytes above 32; the byte that ends the word is
    // consumed. False at the end of the input.
    bool ReadWord(Word& w)
    {
        while (fPos < fLen && fSrc[fPos] <= 32)
            ++fPos;
        if (fPos >= fLen)
            return false;
        const size_t start = fPos;
        while (fPos < fLen && fSrc[fPos] > 32)
            ++fPos;
        w.text = std::string_view(reinterpret_cast<const char*>(fSrc + start), fPos - start);
        w.endsLine = false;
        // At the end of the input there is no ending byte to consume.
        if (fPos < fLen) {
            w.endsLine = fSrc[fPos] == '\r' || fSrc[fPos] == '\n';
            ++fPos;
        }
        return true;
    }

    void SkipComment(std::string_view upper, bool wordEndsLine)
    {
        if (upper == "\\") {
            if (wordEndsLine)
                return;
            // With CR LF the scan stops at CR; the LF is skipped later as whitespace.
            while (fPos < fLen) {
                const unsigned char c = fSrc[fPos++];
                if (c == '\r' || c == '\n')
                    return;
            }
            return;
        }
        // No nesting: the first ")" ends the comment, and a comment with no ")" runs to the end of
        // the input.
        while (fPos < fLen)
            if (fSrc[fPos++] == ')')
                return;
    }

    // The bytes through the first double quote, at most 255 of them.
    std::string_view ReadStringBody()
    {
        // The body starts after the single byte that ended the string word; for `." Hi"` it is
        // `Hi"`, and Join rebuilds `." Hi"`.
        const size_t start = fPos;
        while (fPos < fLen && fPos - start < StringBodyLimit)
            if (fSrc[fPos++] == '"')
                break;
        return std::string_view(reinterpret_cast<const char*>(fSrc + start), fPos - start);
    }

    static void Join(std::string& token, std::string_view first, std::string_view second)
    {
        token.assign(first);
        // Exactly one space joins the two parts, however much whitespace stood between them in the
        // source.
        token += ' ';
        token += second;
    }

    // A paired word, by a cheap filter of length and end bytes before the set itself.
    static size_t PairedKey(std::string_view upper)
    {
        // For "FOO" this gives (3 * 131 + 70 * 31 + 79) % 8192 = 2642; the word must not be empty,
        // because front() and back() are read.
        return (upper.size() * 131 + static_cast<unsigned char>(upper.front()) * 31 +
                static_cast<unsigned char>(upper.back())) %
               PairedFilterBits;
    }
    void AddPaired(std::string upper)
    {
        if (upper.empty())
            return;
        fPairedFilter.set(PairedKey(upper));
        fPaired.insert(std::move(upper));
    }
    // Reads fUpper, so it must run while fUpper still holds the first word of the token.
    bool IsPaired() const { return fPairedFilter.test(PairedKey(fUpper)) && fPaired.count(fUpper); }

    // The word in upper case, in a buffer that lives as long as the converter.
    std::string_view Upper(std::string_view word)
    {
        // The view returned by this call is only valid until the next call.
        fUpper.resize(word.size());
        for (size_t i = 0; i < word.size(); ++i)
            fUpper[i] = upperAscii(word[i]);
        return fUpper;
    }

    bool NextToken(std::string& token, bool& definitionStart)
    {
        Word w;
        std::string_view upper;
        TableWord what;
        for (;;) {
            if (!ReadWord(w))
                return false;
            upper = Upper(w.text);
            what = tableWord(upper);
            if (!(what.kinds & kComment))
                break;
            SkipComment(upper, w.endsLine);
        }
        definitionStart = false;
        Word next;
        // Each start, a "DOES>" inside a definition included, sets the end word again and marks
        // the token so that FillBlock can move it to a line start.
        if (const DefinitionStart* def = what.def) {
            fEndWord = def->end;
            fInDefinition = true;
            definitionStart = true;
            if ((what.kinds & kParsing) && ReadWord(next)) {
                Join(token, w.text, next.text);
                // Only ":" records a name; the view points into the source and stays valid for the
                // whole run.
                fLastDefinedName = next.text;
            } else {
                token.assign(w.text);
            }
        } else if ((what.kinds & kParsing) || IsPaired()) {
            if (ReadWord(next))
                Join(token, w.text, next.text);
            else
                token.assign(w.text);
        } else if (what.kinds & kString) {
            std::string_view body = ReadStringBody();
            if (!body.empty())
                Join(token, w.text, body);
            else
                token.assign(w.text);
        } else {
            token.assign(w.text);
        }
        // The test is made on the whole token, so a ";" taken as the second word of a parsing word
        // does not end the definition. For `: CONST CREATE , DOES> @ ;` the token "CREATE ," makes
        // "CONST" a paired word, and a later "10 CONST TEN" stays one token.
        if (fInDefinition) {
            const std::string_view t(token);
            if (equalNoCase(t, fEndWord))
                fInDefinition = false;
            else if (t.starts_with("CREATE ") && !fLastDefinedName.empty())
                AddPaired(upperAscii(fLastDefinedName));
        }
        return true;
    }

    // Fills one block; false when no token went into it (the conversion is over).
    bool FillBlock(char* block, const QByteArray& caption)
    {
        std::memset(block, ' ', BlockBytes);
        int pos = 0;
        if (!caption.isEmpty()) {
            std::memcpy(block, caption.constData(), size_t(std::min<qsizetype>(caption.size(), LineBytes)));
            pos = LineBytes;
        }
        bool used = false;
        bool placedAny = false;
        std::string& token = fToken;
        bool definitionStart = false;
        bool have;
        // A token left over from the previous block comes first, before any new word is read.
        if (fHasPending) {
            token.swap(fPending);
            definitionStart = fPendingDefinitionStart;
            fHasPending = false;
            have = true;
        } else {
            have = NextToken(token, definitionStart);
        }
        while (have) {
            used = true;
            if (definitionStart && fFlags.CompileStartsLine && pos > 0)
                pos = roundUpToLine(pos);
            // Only a token that already ends in a byte of 32 or less, such as a cut-off remainder
            // or a string body ended by the limit, gets no extra space.
            if (static_cast<unsigned char>(token.back()) > 32)
                token += ' ';
            const size_t n = token.size();
            // At column 36, a 28-byte token gives 36 + 28 = 64, so it moves to the next line even
            // though it would just end at column 63.
            if (fFlags.WordWrap && size_t(pos % LineBytes) + n >= LineBytes)
                pos = roundUpToLine(pos);
            // At pos 1000, a 30-byte token gives 1030 > 1022, so it waits for the next block.
            if (size_t(pos) + n > TokenLimit) {
                fHasPending = true;
                if (!placedAny) {
                    // Too long for any block: this block takes what fits, the rest goes on.
                    const int fits = TokenLimit - pos;
                    std::memcpy(block + pos, token.data(), size_t(fits));
                    fPending.assign(token, size_t(fits));
                    fPendingDefinitionStart = false;
                } else {
                    fPending.swap(token);
                    fPendingDefinitionStart = definitionStart;
                }
                return true;
            }
            std::memcpy(block + pos, token.data(), n);
            pos += int(n);
            placedAny = true;
            have = NextToken(token, definitionStart);
        }
        // False only when there was no pending token and the input held no further token.
        return used;
    }

    const unsigned char* fSrc;
    size_t fLen;
    size_t fPos = 0;
    TTextToBlockFlags fFlags;
    static constexpr size_t PairedFilterBits = 8192;
    std::unordered_set<std::string> fPaired;
    std::bitset<PairedFilterBits> fPairedFilter;
    std::string_view fLastDefinedName; // in the source; empty before the first definition
    bool fInDefinition = false;
    std::string_view fEndWord;
    std::string fToken;
    std::string fUpper;
    std::string fPending;
    bool fPendingDefinitionStart = false;
    bool fHasPending = false;
};

} // namespace

QByteArray ConvertTextToBlocks(const QString& CaptionName, const QByteArray& Source,
                               const TTextToBlockFlags& Flags, const QStringList& PairedWords)
{
    // The converter is a temporary, so its views into Source end with this call.
    return TTextToBlockConverter(Source, Flags, PairedWords).Run(CaptionName);
}

bool ConvertTextToBlocks(const QString& CaptionName, QIODevice& Source, QIODevice& Dest,
                         const TTextToBlockFlags& Flags, const QStringList& PairedWords)
{
    const QByteArray source = Source.readAll();
    const QByteArray blocks = ConvertTextToBlocks(CaptionName, source, Flags, PairedWords);
    // Source is read from its current position; Dest is written from position 0.
    if (!Dest.seek(0) || Dest.write(blocks) != blocks.size())
        return false;
    // Only a QFile or a QBuffer can be cut down to the new size; any other device returns false
    // even after the blocks have been written.
    if (auto* file = qobject_cast<QFileDevice*>(&Dest))
        return file->resize(blocks.size());
    if (auto* buffer = qobject_cast<QBuffer*>(&Dest)) {
        buffer->buffer().resize(blocks.size());
        return true;
    }
    return false;
}

TTextToBlockFlags TextToBlockFlags(const TConfigTermOptions& Options)
{
    TTextToBlockFlags f;
    f.CompileStartsLine = Options.EditCompileStartsLine;
    f.WordWrap = Options.EditWordWrapBlockFile;
    // With TextToBlockCaptionName, EditorCaptionBlocks 0 gives no caption at all, 1 a caption on
    // block 1 only, 2 "( " captions on later blocks, and 3 or more ".( " captions.
    f.CaptionsAllBlocks = Options.EditorCaptionBlocks > 1;
    f.PrintableCaptionsAllBlocks = Options.EditorCaptionBlocks > 2;
    return f;
}

QString TextToBlockCaptionName(const QString& SourceFileName, int EditorCaptionBlocks)
{
    return EditorCaptionBlocks > 0 ? QFileInfo(SourceFileName).fileName() : QString();
}

QString BlockFileNameForSource(const QString& SourceFileName)
{
    return SourceFileName + QStringLiteral(".blk");
}

TBlockTransform TransformToBlockEditor(const QByteArray& Source, const QString& SourceFileName,
                                       const QStringList& PairedWords, const TConfigTermOptions& Options)
{
    // The caption name and the flags both come from Options, so EditorCaptionBlocks decides both
    // whether there is a caption and how far it repeats.
    const QByteArray image =
        ConvertTextToBlocks(TextToBlockCaptionName(SourceFileName, Options.EditorCaptionBlocks), Source,
                            TextToBlockFlags(Options), PairedWords);
    return {LoadBlockImage(image), BlockFileNameForSource(SourceFileName)};
}

} // namespace kestra
