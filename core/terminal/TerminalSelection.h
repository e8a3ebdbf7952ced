// A selection over the screen and its scrollback, and the text it copies. Positions are held as
// line numbers of the whole session: the screen's row r is line Scrollback().Pushed() + r, and a
// scrollback line keeps the number it had on the screen, so a selection stays on its text while
// rows scroll off the top. A view keeps one of these and maps mouse positions to it.
#pragma once

#include "SimpleTerminal.h"

#include <QString>

#include <cstdint>

namespace kestra {

struct TTextPosition {
    std::int64_t Line = 0;
    int Column = 0;
    auto operator<=>(const TTextPosition&) const = default;
};

class TTerminalSelection {
public:
    // The session line number of a display row: rows -Scrollback().Count() .. -1 are the
    // scrollback (newest at -1), 0 .. Rows()-1 the screen.
    static std::int64_t LineOfRow(const TSimpleTerminal& t, int row);
    static int RowOfLine(const TSimpleTerminal& t, std::int64_t line);
    // The cell at a display row (scrollback or screen) and column; null outside.
    static TTerminalChar CellAt(const TSimpleTerminal& t, int row, int column);

    bool Empty() const { return !fActive || fAnchor == fEnd; }
    bool Active() const { return fActive; }
    void Clear() { fActive = false; }
    // Starts at a cell; Extend moves the free end (a drag). Start and end may be in any order.
    void Start(TTextPosition at);
    void Extend(TTextPosition to);
    // The word under the position (letters, digits and the characters Forth words are made of:
    // everything but spaces), or the whole line.
    void SelectWord(const TSimpleTerminal& t, TTextPosition at);
    void SelectLine(const TSimpleTerminal& t, TTextPosition at);

    // First and last+1 positions, in order.
    TTextPosition From() const { return std::min(fAnchor, fEnd); }
    TTextPosition To() const { return std::max(fAnchor, fEnd); }
    bool Contains(std::int64_t line, int column) const
    {
        if (!fActive)
            return false;
        const TTextPosition p{line, column};
        return From() <= p && p < To();
    }
    bool TouchesLines(std::int64_t first, std::int64_t last) const
    {
        return fActive && From().Line <= last && To().Line >= first;
    }

    // The selected text: lines trimmed at their end, joined with LF; a line's cells past the
    // screen's columns are not part of it. Empty when the selection is, or when its first line
    // has left the scrollback.
    QString Text(const TSimpleTerminal& t) const;

private:
    bool fActive = false;
    TTextPosition fAnchor, fEnd;
};

} // namespace kestra
