/*
 * Finds the names introduced by colon definitions in a converted document, in one pass that tracks
 * whether it is inside a definition and what the previous word was.
 */
#include "LocalWords.h"

#include "platform/CodePage.h"

#include <QSet>

namespace kestra {

QStringList ScanLocalWords(const QByteArray& converted)
{
    QStringList result;
    QSet<QByteArray> seen;
    QByteArray previous;
    bool inDefinition = false;
    bool capture = false;
    const char* p = converted.constData();
    const qsizetype n = converted.size();
    qsizetype i = 0;
    while (i < n) {
        // Bytes are compared unsigned, so code page letters at 128 and above count as word
        // characters, not separators.
        while (i < n && static_cast<unsigned char>(p[i]) <= 32)
            ++i;
        if (i >= n)
            break;
        const qsizetype start = i;
        while (i < n && static_cast<unsigned char>(p[i]) > 32)
            ++i;
        // word only borrows the bytes of converted; the name stored in seen and the previous word
        // each get their own copy.
        const QByteArray word = QByteArray::fromRawData(p + start, i - start);
        if (capture) {
            capture = false;
            if (!seen.contains(word)) {
                seen.insert(QByteArray(word.constData(), word.size()));
                result.append(fromCp1252(word));
            }
        }
        const bool afterChar = previous == "CHAR" || previous == "[CHAR]";
        if (word == ":" && !afterChar) {
            // A ":" inside a definition neither nests nor names a word.
            if (!inDefinition) {
                inDefinition = true;
                capture = true;
            }
        } else if (word == ";" && !afterChar) {
            inDefinition = false;
        }
        previous = QByteArray(word.constData(), word.size());
    }
    return result;
}

} // namespace kestra
