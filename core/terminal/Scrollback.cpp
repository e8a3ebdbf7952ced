#include "Scrollback.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestra {

namespace {

// Packed line: [length][run count][bytes per character], the characters, then the runs of
// {first column, attribute bits, font colour, background colour} (10 bytes each).
constexpr int kHeader = 3;
constexpr int kRunSize = 10;

void put32(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}
std::uint32_t get32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The most a packed line takes: 255 cells, 4 bytes a character, each cell its own run.
constexpr int kMaxPacked = kHeader + 255 * 4 + 255 * kRunSize;

// The usual line: one look throughout and no character above 0xFF. Packs it and returns the
// bytes used, or 0 when the line is not of that kind. No branch in the loop: with SSE2 a cell is
// checked in three vector steps, whatever its fields.
std::uint32_t packPlain(const TTerminalChar* cells, int length, std::uint8_t* out)
{
    if (length == 0)
        return 0;
    const TTerminalChar& first = cells[0];
    std::uint8_t* chars = out + kHeader;
#if defined(__SSE2__)
    static_assert(sizeof(TTerminalChar) == 16 && offsetof(TTerminalChar, Character) == 4 &&
                  offsetof(TTerminalChar, FontColor) == 8 && offsetof(TTerminalChar, BgColor) == 12);
    // The bits that must match the first cell: the attribute byte (not the padding after it),
    // the character's bits above 0xFF (the first cell's are checked below) and both colours.
    const __m128i mask = _mm_set_epi32(-1, -1, int(0xFFFFFF00u), 0xFF);
    const __m128i look = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&first)), mask);
    __m128i differ = _mm_setzero_si128();
    for (int i = 0; i < length; ++i) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
        differ = _mm_or_si128(differ, _mm_xor_si128(_mm_and_si128(c, mask), look));
        chars[i] = std::uint8_t(cells[i].Character);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF || first.Character > 0xFF)
        return 0;
#else
    std::uint32_t differ = 0;
    for (int i = 0; i < length; ++i) {
        const TTerminalChar& c = cells[i];
        differ |= (c.FontColor ^ first.FontColor) | (c.BgColor ^ first.BgColor) |
                  std::uint32_t(c.Attributes.bits() ^ first.Attributes.bits()) | (c.Character & ~0xFFu);
        chars[i] = std::uint8_t(c.Character);
    }
    if (differ != 0)
        return 0;
#endif
    out[0] = std::uint8_t(length);
    out[1] = 1;
    out[2] = 1;
    std::uint8_t* run = chars + length;
    run[0] = 0;
    run[1] = first.Attributes.bits();
    put32(run + 2, first.FontColor);
    put32(run + 6, first.BgColor);
    return std::uint32_t(kHeader + length + kRunSize);
}

// Packs `length` cells into `out` (kMaxPacked bytes) and returns the bytes used.
std::uint32_t pack(const TTerminalChar* cells, int length, std::uint8_t* out)
{
    if (const std::uint32_t size = packPlain(cells, length, out))
        return size;
    // One pass writes the characters as single bytes in place and the runs into scratch, and
    // gathers the bits of every character: only a line with a character above 0xFF needs another
    // pass for wider ones.
    std::uint8_t runs[255 * kRunSize];
    std::uint8_t* chars = out + kHeader;
    int runCount = 0;
    std::uint32_t allBits = 0;
    // The look of the run being written: its attribute bits, and both colours in one number.
    auto coloursOf = [](const TTerminalChar& c) { return std::uint64_t(c.FontColor) << 32 | c.BgColor; };
    std::uint64_t colours = 0;
    std::uint8_t bits = 0;
    for (int i = 0; i < length; ++i) {
        const TTerminalChar& c = cells[i];
        if (i == 0 || coloursOf(c) != colours || c.Attributes.bits() != bits) {
            colours = coloursOf(c);
            bits = c.Attributes.bits();
            std::uint8_t* run = runs + runCount * kRunSize;
            run[0] = std::uint8_t(i);
            run[1] = bits;
            put32(run + 2, c.FontColor);
            put32(run + 6, c.BgColor);
            ++runCount;
        }
        chars[i] = std::uint8_t(c.Character);
        allBits |= c.Character;
    }
    const int width = allBits > 0xFFFF ? 4 : allBits > 0xFF ? 2 : 1;
    if (width == 2) {
        for (int i = 0; i < length; ++i) {
            const auto v = std::uint16_t(cells[i].Character);
            std::memcpy(chars + i * 2, &v, 2);
        }
    } else if (width == 4) {
        for (int i = 0; i < length; ++i)
            put32(chars + i * 4, cells[i].Character);
    }
    out[0] = std::uint8_t(length);
    out[1] = std::uint8_t(runCount);
    out[2] = std::uint8_t(width);
    std::memcpy(chars + length * width, runs, std::size_t(runCount * kRunSize));
    return std::uint32_t(kHeader + length * width + runCount * kRunSize);
}

} // namespace

void TScrollback::SetCapacity(int lines)
{
    lines = std::max(0, lines);
    if (lines == fCapacity)
        return;
    // Keep the newest lines, oldest first, in a ring of the new size.
    const int keep = std::min(fCount, lines);
    std::vector<Line> ring;
    ring.reserve(std::size_t(keep));
    for (int i = fCount - keep; i < fCount; ++i)
        ring.push_back(std::move(fSlots[std::size_t((fFirst + i) % fSlots.size())]));
    // The lines not kept give their bytes back (the kept ones were moved out and are empty).
    for (const Line& l : fSlots)
        if (l.data)
            fBytes -= l.capacity;
    fSlots = std::move(ring);
    fFirst = 0;
    fCount = keep;
    fCapacity = lines;
}

void TScrollback::Clear()
{
    fSlots.clear();
    fSlots.shrink_to_fit();
    fFirst = 0;
    fCount = 0;
    fBytes = 0;
    fPushed = 0;
}

void TScrollback::store(Line& slot, const std::uint8_t* packed, std::uint32_t size)
{
    // A buffer much bigger than the line would keep a long line's memory for a short one.
    if (!slot.data || slot.capacity < size || slot.capacity > 2 * size + 32) {
        fBytes -= slot.data ? slot.capacity : 0;
        slot.data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        slot.capacity = size;
        fBytes += size;
    }
    std::memcpy(slot.data.get(), packed, size);
    slot.size = size;
}

void TScrollback::Push(const TTerminalChar* cells, int count)
{
    if (fCapacity == 0)
        return;
    int length = std::min(count, 255);
    while (length > 0 && cells[length - 1].Attributes.contains(tca_Null))
        --length;
    std::uint8_t packed[kMaxPacked];
    const std::uint32_t size = pack(cells, length, packed);
    if (fCount == fCapacity) {
        // Full: the oldest line's slot takes the new line.
        store(fSlots[std::size_t(fFirst)], packed, size);
        fFirst = (fFirst + 1) % fCount;
    } else {
        // The ring grows at its end; while it grows its oldest line is in slot 0.
        store(fSlots.emplace_back(), packed, size);
        ++fCount;
    }
    ++fPushed;
}

int TScrollback::Length(int line) const
{
    if (line < 0 || line >= Count())
        return 0;
    return at(line).data[0];
}

TTerminalChar TScrollback::Cell(int line, int column) const
{
    if (line < 0 || line >= Count())
        return kNullTerminalChar;
    const std::uint8_t* p = at(line).data.get();
    const int length = p[0], runCount = p[1], width = p[2];
    if (column < 0 || column >= length)
        return kNullTerminalChar;
    const std::uint8_t* chars = p + kHeader;
    const std::uint8_t* runs = chars + length * width;
    // The run the column is in: the last one starting at or before it.
    const std::uint8_t* run = runs;
    for (int r = 1; r < runCount && runs[r * kRunSize] <= column; ++r)
        run = runs + r * kRunSize;
    std::uint32_t ch;
    if (width == 1)
        ch = chars[column];
    else if (width == 2) {
        std::uint16_t v;
        std::memcpy(&v, chars + column * 2, 2);
        ch = v;
    } else
        ch = get32(chars + column * 4);
    return {TTerminalCharAttributes::fromBits(run[1]), ch, get32(run + 2), get32(run + 6)};
}

QString TScrollback::Text(int line) const
{
    QString s;
    const int length = Length(line);
    for (int c = 0; c < length; ++c) {
        const TTerminalChar cell = Cell(line, c);
        const char32_t ch = cell.Attributes.contains(tca_Null) ? U' ' : char32_t(cell.Character);
        s += QString::fromUcs4(&ch, 1);
    }
    return s;
}

} // namespace kestra
