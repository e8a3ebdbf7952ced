#include "CryptString.h"

#include <algorithm>
#include <cstdint>

namespace kestra {

namespace {

struct KeyValues {
    uint32_t a = 0;     // seed of the byte source
    uint8_t b[4] = {};  // the key word B as bytes, B[0] the least significant
    uint32_t bWord = 0; // B as a word
    int p = 32;         // 1-based body position of the length field
};

KeyValues deriveKey(const QString& keyText)
{
    QString k = keyText.isEmpty() ? QString(16, u' ') : keyText;
    while (k.size() < 16)
        k += keyText;
    auto low = [&](int i) { return static_cast<uint8_t>(k[i].unicode() & 0xFF); };

    KeyValues v;
    for (int i = 0; i < 4; ++i) {
        v.a |= static_cast<uint32_t>(low(i)) << (8 * i);
        v.b[i] = low(4 + i);
        v.bWord |= static_cast<uint32_t>(v.b[i]) << (8 * i);
    }
    v.p = low(8) % 32;
    if (v.p == 0)
        v.p = 32; // see the header: keeps such keys reversible
    return v;
}

class ByteSource {
public:
    explicit ByteSource(uint32_t seed) : s_(seed) {}
    uint8_t next()
    {
        s_ = s_ * 134775813u + 1u;
        return static_cast<uint8_t>((static_cast<uint64_t>(s_) * 255u) >> 32);
    }

private:
    uint32_t s_;
};

const char16_t kHex[] = u"0123456789ABCDEF";

void appendHex(QString& out, uint32_t value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += QChar(kHex[(value >> shift) & 15]);
}

// The hex number of `digits` characters at index `at`; false when any is not a hex digit or
// the text ends first.
bool readHex(const QString& s, qsizetype at, int digits, uint32_t* value)
{
    if (at < 0 || at + digits > s.size())
        return false;
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const char16_t c = s[at + i].unicode();
        uint32_t d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else
            return false;
        v = v << 4 | d;
    }
    *value = v;
    return true;
}

} // namespace

QString ScrambleText(const QString& keyText, const QString& text)
{
    const KeyValues key = deriveKey(keyText);
    ByteSource source(key.a);
    const qsizetype n = text.size();
    const uint32_t lengthField = static_cast<uint32_t>(n) ^ key.bWord;
    uint32_t sum = 0;

    QString out;
    out.reserve(2 * std::max<qsizetype>(n, 32) + 16);
    for (qsizetype i = 1; i <= n; ++i) {
        const uint8_t t = static_cast<uint8_t>(text[i - 1].unicode() & 0xFF);
        sum += t;
        const uint8_t r = source.next();
        if (i == key.p)
            appendHex(out, lengthField, 8);
        appendHex(out, static_cast<uint8_t>(t ^ r ^ key.b[(i - 1) % 4]), 2);
    }
    for (qsizetype i = n + 1; i <= 32; ++i) {
        const uint8_t r = source.next();
        if (i == key.p)
            appendHex(out, lengthField, 8);
        appendHex(out, r, 2);
    }
    appendHex(out, sum ^ key.bWord, 8);
    return out;
}

QString UnscrambleText(const QString& keyText, const QString& scrambled)
{
    const KeyValues key = deriveKey(keyText);
    // 0-based index of the length field: body byte p starts at digit 2p - 1 (1-based).
    const qsizetype lengthAt = 2 * static_cast<qsizetype>(key.p) - 2;
    uint32_t field = 0;
    if (!readHex(scrambled, lengthAt, 8, &field))
        return QString();
    // A signed comparison: a length that reads as negative gives nothing.
    const int32_t n = static_cast<int32_t>(field ^ key.bWord);

    ByteSource source(key.a);
    QString out;
    if (n > 0)
        out.reserve(std::min<qsizetype>(n, scrambled.size() / 2));
    int j = 0;
    int32_t count = 0;
    qsizetype x = 0;
    // x is 0-based here; the pair at x needs x + 1 to be inside the text.
    while (x < scrambled.size() - 1 && count < n) {
        if (x == lengthAt)
            x += 8;
        uint32_t v = 0;
        if (!readHex(scrambled, x, 2, &v))
            return QString();
        const uint8_t c = static_cast<uint8_t>(v ^ key.b[j] ^ source.next());
        j = (j + 1) % 4;
        out += QChar(static_cast<char16_t>(c));
        ++count;
        x += 2;
    }
    return out;
}

} // namespace kestra
