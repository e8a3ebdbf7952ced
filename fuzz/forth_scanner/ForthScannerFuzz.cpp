// The Forth line scanner on any line: no crash, the tokens cover the line exactly once, in order,
// and the line's scan does not depend on what was scanned before it. The first byte picks the
// numeric base; the word lists are fixed, with the comment, string and CHAR words among them.
#include "editor/SynHighlighterKestra.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace kestra;
    if (size == 0)
        return 0;
    static TSynKestraHighlighter h = [] {
        TSynKestraHighlighter s;
        s.SetKeyWords({"(", "\\", ".(", ".\\", ".\"", "S\"", "ABORT\"", "CHAR", "[CHAR]", "DUP", ":", ";"});
        s.SetLocalWords({"SQUARE", "CHAR2"});
        return s;
    }();
    h.SetMaxNumericBase(int(data[0]) - 100);
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto first = h.ScanLine(line);
    int pos = 0;
    for (const TForthToken& t : first) {
        if (t.Start != pos || t.Length <= 0)
            std::abort();
        pos += t.Length;
    }
    if (pos != line.size())
        std::abort();
    (void)h.ScanLine(QStringLiteral("( unclosed \" CHAR"));
    if (h.ScanLine(line) != first)
        std::abort();
    (void)IsForthNumber(line, int(data[0]));
    return 0;
}
