// The layout file on any bytes: reading never crashes nor asks for more memory than the input
// could describe; a layout that reads is written back and read again unchanged.
#include "../FuzzRequire.h"
#include "config/LayoutFile.h"

#include <cstddef>
#include <cstdint>

using namespace kestra;
using kestra::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TLayoutFile layout;
    if (!parseLayout(bytes, &layout))
        return 0;
    require(layout.toolBars.size() <= kMaxLayoutToolBars, "tool bar count");
    TLayoutFile again;
    require(parseLayout(layoutBytes(layout), &again), "a written layout reads");
    require(again == layout, "a written layout reads the same");
    return 0;
}
