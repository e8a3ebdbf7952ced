/*
 * Turns file bytes into text and lines and back. decodeText picks the encoding from a byte-order
 * mark; splitLines cuts text at any line end; the read functions chain these; the write path
 * encodes with CR LF and hands the bytes to writeFileAtomic.
 */
#include "TextFile.h"

#include "AtomicFile.h"
#include "CodePage.h"

#include <QFile>

namespace kestra {

QString decodeText(const QByteArray& b)
{
    auto byte = [&](int i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return QString::fromUtf8(b.constData() + 3, b.size() - 3);
    if (b.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        // An odd trailing byte is dropped: 7 bytes after the mark give 3 characters.
        const qsizetype n = (b.size() - 2) / 2;
        QString s(n, Qt::Uninitialized);
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned lo = byte(2 + 2 * i + (little ? 0 : 1));
            const unsigned hi = byte(2 + 2 * i + (little ? 1 : 0));
            // Surrogate pairs pass through as two code units, unchecked.
            s[i] = QChar(static_cast<char16_t>(hi << 8 | lo));
        }
        return s;
    }
    return fromCp1252(b);
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            // Consecutive line ends give empty lines: "a\n\nb" yields "a", "", "b".
            lines.append(text.mid(start, i - start));
            // CR followed by LF is one line end, so "a\r\nb" gives two lines, not three.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // Only text after the last line end adds a line, so "a\n" gives just "a" and empty text gives
    // no lines.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool readTextFile(const QString& path, QString* text)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *text = decodeText(f.readAll());
    // A read error shows in error() after readAll, not in its return value.
    return f.error() == QFileDevice::NoError;
}

bool readTextLines(const QString& path, QStringList* lines)
{
    QString text;
    if (!readTextFile(path, &text))
        return false;
    *lines = splitLines(text);
    return true;
}

QByteArray encodeLines(const QStringList& lines)
{
    QByteArray out;
    for (const QString& l : lines) {
        out += toCp1252(l);
        out += "\r\n";
    }
    return out;
}

bool writeTextLines(const QString& path, const QStringList& lines)
{
    return writeFileAtomic(path, encodeLines(lines));
}

}  // namespace kestra
