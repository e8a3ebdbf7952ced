// Settings files from disk: any bytes must load without a crash or a hang, through the byte path
// and the line path, and what loads must save and load again to the same store.
#include "config/ConfigObject.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestra;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TNrKeyValueSections store;
    if (!store.LoadFromStream(&buffer))
        std::abort();

    // Saving writes the 8-bit code page, so characters it cannot hold turn into "?"; compare
    // after one save so that both sides have been through it. A key that begins with "=" (from a
    // line such as "=x") cannot be written back as itself: its saved line "=x=" reads as the key
    // "=x=". Stores holding such keys are left out of the comparison.
    TNrKeyValueSections once;
    once.LoadFromBytes(store.SaveToBytes());
    bool comparable = true;
    for (int s = 0; s < once.Count(); ++s) {
        for (int k = 0; k < once.Sections(s)->Count(); ++k)
            comparable = comparable && !once.Sections(s)->Keys(k).startsWith(u'=');
    }
    TNrKeyValueSections twice;
    twice.LoadFromBytes(once.SaveToBytes());
    if (comparable && (!once.CompareTo(&twice) || !twice.CompareTo(&once) || once.Count() != twice.Count()))
        std::abort();

    // The same text split by the caller.
    TNrKeyValueSections fromLines;
    fromLines.LoadFromStrings(QString::fromLatin1(bytes).split(u'\n'));
    fromLines.ReadInteger("A", "B", 0);
    fromLines.ReadText("A", "B", QString());
    return 0;
}
