// Escaped and scrambled values from settings files: no crash or hang on any text, and escaping
// gives back every text of the 8-bit range. The first byte chooses the case; the rest is the text
// (as Latin-1), split at the first NUL into key text and value for the scrambler.
#include "config/CGIStringEncode.h"
#include "config/CryptString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestra;
    if (size == 0)
        return 0;
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    UnescapeValue(text);
    if (UnescapeValue(EscapeValue(text)) != text)
        std::abort();

    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QString key = nul < 0 ? text : text.left(nul);
    const QString value = nul < 0 ? QString() : text.mid(nul + 1);
    UnscrambleText(key, value);
    if (data[0] & 1) {
        if (UnscrambleText(key, ScrambleText(key, value)) != value)
            std::abort();
    }
    return 0;
}
