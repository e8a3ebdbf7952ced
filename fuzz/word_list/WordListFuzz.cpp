// The word list loader on any file contents: no crash; every word is non-empty without spaces, and
// each display text starts with its word, backslashes doubled.
#include "editor/ForthWordList.h"
#include "platform/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestra;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto entries = ParseWordListLines(splitLines(decodeText(bytes)));
    const TForthWordList list = MakeWordList(entries);
    if (list.InsertList.size() != list.DisplayList.size())
        std::abort();
    for (const TForthWordListEntry& e : entries) {
        if (e.Word.contains(u' '))
            std::abort();
        if (e.Word.isEmpty())
            std::abort();
    }
    for (qsizetype i = 0; i < list.DisplayList.size(); ++i) {
        QString w = list.InsertList[i];
        w.replace(u'\\', QStringLiteral("\\\\"));
        if (!list.DisplayList[i].startsWith(QStringLiteral(" \\column{}\\style{+B}") + w + QStringLiteral("\\style{-B} ")))
            std::abort();
    }
    return 0;
}
