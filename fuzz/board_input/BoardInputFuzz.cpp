// Whatever a terminal types at the simulated board, the board survives it: random bytes go to its
// prompt one by one, and the bytes it reads itself (query replies, transfer frames) come from the
// rest of the input. The first byte picks the board's options (transfer words, line end, fault).
// Inputs that ask for FLOOD are skipped: the word sends up to 2 GB by design.
#include "BoardForth.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

using namespace kestra::boardsim;

namespace {

struct MemoryIo : BoardIo {
    const std::uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t written = 0;
    void write(std::string_view bytes) override { written += bytes.size(); }
    void flush() override {}
    std::optional<uint8_t> readByte(int) override
    {
        if (pos >= size)
            return std::nullopt;
        return data[pos++];
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::string lower(reinterpret_cast<const char*>(data), size);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
    if (lower.find("flood") != std::string::npos)
        return 0;
    BoardOptions o;
    o.blocks = 4;
    o.transferWords = data[0] & 1;
    o.crOnly = data[0] & 2;
    o.fault = BoardOptions::Fault(data[0] >> 2 & 3);
    o.faultCount = data[0] >> 4;
    MemoryIo io;
    io.data = data;
    io.size = size;
    io.pos = 1;
    BoardForth forth(io, o);
    while (auto b = io.readByte(0))
        forth.input(*b);
    return 0;
}
