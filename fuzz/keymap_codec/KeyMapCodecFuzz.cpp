// The key map's caret codec on any text: no crash, and the stored form is stable: storing what
// the store holds changes nothing, and it sends the same characters as the text it came from.
// Raw characters 30 and 31 are left out: their caret pairs ("^^", "^_") mean something else, and
// the mapping field cannot produce them.
#include "terminal/MapKeys.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    text.remove(QChar(30));
    text.remove(QChar(31));
    const QString stored = kestra::CanonicalKeyMapString(text);
    if (kestra::CanonicalKeyMapString(stored) != stored)
        std::abort();
    if (kestra::DecodeKeyMapString(stored) != kestra::DecodeKeyMapString(text))
        std::abort();
    return 0;
}
