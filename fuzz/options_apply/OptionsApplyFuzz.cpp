// A settings file as the user may have edited it, all the way to the terminal: loaded into the
// options, put onto the screen model and the console interpreter, and a little board output drawn.
// After loading, every number holds a value its dialog control allows; nothing throws; the model
// keeps its invariants and takes the options' grid; storing and loading again changes nothing.
#include "../FuzzRequire.h"
#include "config/ConfigUnit.h"
#include "terminal/ApplyOptions.h"
#include "terminal/ConsoleInterpreter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace kestra;
using kestra::fuzz::require;

namespace {

bool inRange(const TOptionKey& row, int64_t v)
{
    switch (row.kind) {
    case TOptionKind::Number:
        return (row.keepsZero && v == 0) || (v >= row.min && v <= row.max);
    case TOptionKind::Choice:
    case TOptionKind::Serial:
        return v >= row.min && v <= row.max;
    case TOptionKind::Mask:
        return (uint64_t(v) >> (row.max + 1)) == 0;
    case TOptionKind::Flag:
        return v == 0 || v == 1;
    case TOptionKind::Colour:
    case TOptionKind::Text:
        break;
    }
    return true;
}

void run(const QByteArray& text)
{
    TNrKeyValueSections store;
    store.LoadFromBytes(text);
    TConfigTermOptions options;
    options.loadOptions(store);
    for (const TOptionKey& row : optionKeys())
        require(row.text || inRange(row, row.get(options)), row.key);

    TNrKeyValueSections stored;
    options.storeOptions(stored);
    TConfigTermOptions again = options;
    again.loadOptions(stored);
    TNrKeyValueSections storedAgain;
    again.storeOptions(storedAgain);
    require(stored.SaveToBytes() == storedAgain.SaveToBytes(), "a second load changes the options");

    TSimpleTerminal term;
    TPasteFlags paste;
    TConsoleInterpreter rx(
        term, paste, [](uint8_t) {}, [](int, int) {});
    applyOptions(options, term, rx.Options);
    require(term.Columns() == options.DisplayColumns && term.Rows() == options.DisplayRows,
            "the grid takes the options' size");
    require(term.FontSize() == options.FontSize, "the font size");
    static const uint8_t kOutput[] = "ok\r\n\x02\x05\x03\tHello\x08\x13\x0c\x14 done\r";
    rx.TerminalRxBytes(kOutput, sizeof kOutput - 1);
    require(term.InvariantsHold(), "model invariants");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        run(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        std::abort();
    }
    return 0;
}
