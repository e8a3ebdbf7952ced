// The scrollback: rows that scrolled off the top of the screen, kept beside the screen model with
// the same cells (character, attributes, colours), newest last, at most Capacity() of them.
//
// Principles of operation
// - A line is stored packed: its length up to the last non-null cell, its runs of equal
//   attributes and colours (usually one), and its characters in 1, 2 or 4 bytes each, whichever
//   the widest character needs. An 80-character line of one colour takes about 100 bytes, so the
//   memory of a line follows its used length, not the 255 cells of a screen row.
// - The lines sit in a ring of slots. Once the store is full, the slot of the line that goes is
//   given to the line that comes, and its buffer is reused when it is big enough and not much
//   bigger: a flood of lines into a full store allocates nothing.
// - Lines are numbered by Pushed(): line i of the store is number Pushed() - Count() + i for as
//   long as it is kept, so a selection can hold on to its lines while new ones come and the
//   oldest go.
#pragma once

#include "SimpleTerminal.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kestra {

class TScrollback {
public:
    // 0 keeps nothing. Shrinking drops the oldest lines.
    void SetCapacity(int lines);
    int Capacity() const { return fCapacity; }
    int Count() const { return fCount; }
    void Clear();

    // Appends a row of `count` cells (trailing null cells are not kept); the oldest line goes
    // when the store is full. Nothing with a capacity of 0.
    void Push(const TTerminalChar* cells, int count);

    // Line 0 is the oldest kept. Cells past a line's length read as the null cell.
    int Length(int line) const;
    TTerminalChar Cell(int line, int column) const;
    // The line's characters, null cells as spaces (the line is already trimmed).
    QString Text(int line) const;

    // Lines pushed since the last Clear (kept or not).
    std::uint64_t Pushed() const { return fPushed; }
    // Bytes held for the lines themselves (their buffers and the store's slots).
    std::size_t MemoryUsed() const { return fBytes + fSlots.capacity() * sizeof(Line); }

private:
    struct Line {
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t size = 0;     // packed bytes in use
        std::uint32_t capacity = 0; // bytes allocated
    };

    const Line& at(int line) const { return fSlots[std::size_t((fFirst + line) % fSlots.size())]; }
    void store(Line& slot, const std::uint8_t* packed, std::uint32_t size);

    // fCount lines, the oldest in slot fFirst; the ring is full when fCount == fCapacity.
    std::vector<Line> fSlots;
    int fFirst = 0;
    int fCount = 0;
    int fCapacity = 0;
    std::uint64_t fPushed = 0;
    std::size_t fBytes = 0; // allocated line buffers
};

} // namespace kestra
