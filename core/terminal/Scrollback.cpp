#include "Scrollback.h"

#include <cstring>

namespace kestra {

namespace {

// Packed line: [length][run count][bytes per character] then runs of {first column, attribute
// bits, font colour, background colour} (10 bytes each), then the characters.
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

bool sameLook(const TTerminalChar& a, const TTerminalChar& b)
{
    return a.Attributes == b.Attributes && a.FontColor == b.FontColor && a.BgColor == b.BgColor;
}

} // namespace

void TScrollback::SetCapacity(int lines)
{
    fCapacity = std::max(0, lines);
    while (int(fLines.size()) > fCapacity) {
        fBytes -= fLines.front().size;
        fLines.pop_front();
    }
}

void TScrollback::Clear()
{
    fLines.clear();
    fBytes = 0;
    fPushed = 0;
}

void TScrollback::Push(const TTerminalChar* cells, int count)
{
    if (fCapacity == 0)
        return;
    int length = std::min(count, 255);
    while (length > 0 && cells[length - 1].Attributes.contains(tca_Null))
        --length;
    int runs = 0, width = 1;
    for (int i = 0; i < length; ++i) {
        if (i == 0 || !sameLook(cells[i], cells[i - 1]))
            ++runs;
        const std::uint32_t ch = cells[i].Character;
        width = std::max(width, ch > 0xFFFF ? 4 : ch > 0xFF ? 2 : 1);
    }
    Line line;
    line.size = std::uint32_t(kHeader + runs * kRunSize + length * width);
    line.data = std::make_unique<std::uint8_t[]>(line.size);
    std::uint8_t* p = line.data.get();
    p[0] = std::uint8_t(length);
    p[1] = std::uint8_t(runs);
    p[2] = std::uint8_t(width);
    std::uint8_t* run = p + kHeader;
    std::uint8_t* chars = run + runs * kRunSize;
    for (int i = 0; i < length; ++i) {
        const TTerminalChar& c = cells[i];
        if (i == 0 || !sameLook(c, cells[i - 1])) {
            run[0] = std::uint8_t(i);
            run[1] = c.Attributes.bits();
            put32(run + 2, c.FontColor);
            put32(run + 6, c.BgColor);
            run += kRunSize;
        }
        if (width == 1)
            chars[i] = std::uint8_t(c.Character);
        else if (width == 2) {
            const auto v = std::uint16_t(c.Character);
            std::memcpy(chars + i * 2, &v, 2);
        } else
            put32(chars + i * 4, c.Character);
    }
    if (int(fLines.size()) == fCapacity) {
        fBytes -= fLines.front().size;
        fLines.pop_front();
    }
    fBytes += line.size;
    fLines.push_back(std::move(line));
    ++fPushed;
}

int TScrollback::Length(int line) const
{
    if (line < 0 || line >= Count())
        return 0;
    return fLines[std::size_t(line)].data[0];
}

TTerminalChar TScrollback::Cell(int line, int column) const
{
    if (line < 0 || line >= Count())
        return kNullTerminalChar;
    const std::uint8_t* p = fLines[std::size_t(line)].data.get();
    const int length = p[0], runs = p[1], width = p[2];
    if (column < 0 || column >= length)
        return kNullTerminalChar;
    // The run the column is in: the last one starting at or before it.
    const std::uint8_t* run = p + kHeader;
    for (int r = 1; r < runs && p[kHeader + r * kRunSize] <= column; ++r)
        run = p + kHeader + r * kRunSize;
    const std::uint8_t* chars = p + kHeader + runs * kRunSize;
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
