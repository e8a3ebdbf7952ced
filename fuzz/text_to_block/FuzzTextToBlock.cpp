// The text-to-block conversion on any source, options and paired words. It must end (libFuzzer's
// time-out catches a loop), give whole 1024-byte blocks, never put a token byte into the last two
// bytes of a block, and lose no byte of the source's words: every byte above 32 of the output,
// after the caption line, is a byte of the source.
//
// Input: one option byte (bits 0-3 the four flags, bit 4 a caption, bit 5 one paired word taken
// from the next byte's count of bytes), then the source.
#include "../FuzzRequire.h"

#include "blocks/TextToBlock.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

using namespace kestra;
using kestra::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    ++data;
    --size;
    TTextToBlockFlags flags;
    flags.CompileStartsLine = options & 1;
    flags.WordWrap = options & 2;
    flags.CaptionsAllBlocks = options & 4;
    flags.PrintableCaptionsAllBlocks = options & 8;
    const QString caption = (options & 16) ? QStringLiteral("fuzz.forth") : QString();
    QStringList pairs;
    if ((options & 32) && size >= 1) {
        const size_t n = std::min<size_t>(data[0], size - 1);
        pairs << QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(n)).trimmed();
        data += 1 + n;
        size -= 1 + n;
    }
    const QByteArray source(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray out = ConvertTextToBlocks(caption, source, flags, pairs);
    require(out.size() % BlockBytes == 0, "output is not whole blocks");

    std::array<size_t, 256> inSource{};
    for (unsigned char c : source)
        ++inSource[c];
    bool anyWord = false;
    for (unsigned char c : source)
        anyWord = anyWord || c > 32;
    if (!anyWord)
        require(out.isEmpty(), "blocks from a source without words");

    for (qsizetype b = 0; b < out.size(); b += BlockBytes) {
        require(out.at(b + BlockBytes - 2) == ' ' && out.at(b + BlockBytes - 1) == ' ',
                "a token in the last two bytes of a block");
        const bool captioned = !caption.isEmpty() && (b == 0 || flags.CaptionsAllBlocks);
        for (qsizetype i = b + (captioned ? 64 : 0); i < b + BlockBytes; ++i) {
            const unsigned char c = static_cast<unsigned char>(out.at(i));
            require(c <= 32 || inSource[c] > 0, "a byte that is not in the source");
        }
    }
    return 0;
}
