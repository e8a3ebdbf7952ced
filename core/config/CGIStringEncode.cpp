#include "CGIStringEncode.h"

namespace kestra {

namespace {

const char16_t kHexDigits[] = u"0123456789ABCDEF";

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString EscapeValue(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral(".");
    const QString src = text.startsWith(u'.') ? u'.' + text : text;

    QString out;
    out.reserve(src.size() + 8);
    const qsizetype last = src.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const char16_t c = src[i].unicode();
        switch (c) {
        case u'\t':
            out += u"\\t";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'"':
            out += u"\\\"";
            break;
        case u'%':
            out += u"%%";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        default:
            // A space at either end would be trimmed off when the settings file is read back.
            if (c < 32 || (c == u' ' && (i == 0 || i == last))) {
                out += u'%';
                out += QChar(kHexDigits[c >> 4]);
                out += QChar(kHexDigits[c & 15]);
            } else {
                out += QChar(c);
            }
        }
    }
    return out;
}

QString UnescapeValue(const QString& escaped)
{
    if (escaped == u".")
        return QString();
    const qsizetype n = escaped.size();
    qsizetype i = escaped.startsWith(u'.') ? 1 : 0;

    QString out;
    out.reserve(n);
    while (i < n) {
        const QChar c = escaped[i];
        if (c == u'%') {
            if (i + 1 >= n)
                break; // a lone "%" at the end is dropped
            if (escaped[i + 1] == u'%') {
                out += u'%';
                i += 2;
                continue;
            }
            if (i + 2 >= n) {
                out += u' '; // only one character follows: it is consumed
                break;
            }
            const int hi = hexValue(escaped[i + 1]);
            const int lo = hexValue(escaped[i + 2]);
            out += (hi < 0 || lo < 0) ? QChar(u' ') : QChar(static_cast<char16_t>(hi * 16 + lo));
            i += 3;
        } else if (c == u'\\') {
            if (i + 1 >= n)
                break; // a lone backslash at the end is dropped
            const QChar e = escaped[i + 1];
            if (e == u'n')
                out += u'\n';
            else if (e == u'r')
                out += u'\r';
            else if (e == u't')
                out += u'\t';
            else
                out += e;
            i += 2;
        } else {
            // Raw control characters cannot come from EscapeValue; drop them. Everything from
            // 32 up is kept, "€" and characters beyond included.
            if (c.unicode() >= 32)
                out += c;
            ++i;
        }
    }
    return out;
}

} // namespace kestra
