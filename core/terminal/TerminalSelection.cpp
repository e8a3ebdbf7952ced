/*
 * Keeps a text selection as an anchor and an end in absolute line numbers: a screen row plus the
 * count of rows ever pushed into the scrollback, so a selection stays on its text as rows scroll
 * off. CellAt reads a visible row or, for negative rows, a scrollback row, and word, line and text
 * selection all read through it. Extend does nothing until Start has made the selection active.
 */
#include "TerminalSelection.h"

#include "Scrollback.h"

namespace kestra {

std::int64_t TTerminalSelection::LineOfRow(const TSimpleTerminal& t, int row)
{
    return std::int64_t(t.Scrollback().Pushed()) + row;
}

int TTerminalSelection::RowOfLine(const TSimpleTerminal& t, std::int64_t line)
{
    return int(line - std::int64_t(t.Scrollback().Pushed()));
}

TTerminalChar TTerminalSelection::CellAt(const TSimpleTerminal& t, int row, int column)
{
    if (row >= 0)
        return t.CharAtXY(column, row);
    const TScrollback& s = t.Scrollback();
    if (column >= t.Columns())
        return kNullTerminalChar;
    // Negative rows count back from the newest kept row: row -1 is scrollback index Count()-1.
    return s.Cell(s.Count() + row, column);
}

void TTerminalSelection::Start(TTextPosition at)
{
    fActive = true;
    fAnchor = fEnd = at;
}

void TTerminalSelection::Extend(TTextPosition to)
{
    if (fActive)
        fEnd = to;
}

namespace {
bool isBlank(const TTerminalChar& c)
{
    return c.Attributes.contains(tca_Null) || c.Character == 32;
}
} // namespace

void TTerminalSelection::SelectWord(const TSimpleTerminal& t, TTextPosition at)
{
    const int row = RowOfLine(t, at.Line);
    int from = at.Column, to = at.Column;
    // A blank cell (null or a space) is selected alone, as a one-column span.
    if (isBlank(CellAt(t, row, at.Column))) {
        Start(at);
        Extend({at.Line, at.Column + 1});
        return;
    }
    while (from > 0 && !isBlank(CellAt(t, row, from - 1)))
        --from;
    while (to + 1 < t.Columns() && !isBlank(CellAt(t, row, to + 1)))
        ++to;
    Start({at.Line, from});
    Extend({at.Line, to + 1});
}

void TTerminalSelection::SelectLine(const TSimpleTerminal& t, TTextPosition at)
{
    Start({at.Line, 0});
    Extend({at.Line + 1, 0});
    (void)t;
}

QString TTerminalSelection::Text(const TSimpleTerminal& t) const
{
    if (Empty())
        return QString();
    const TTextPosition from = From(), to = To();
    // When the start line is older than the oldest row still kept in the scrollback, nothing is
    // returned.
    const int oldest = -t.Scrollback().Count();
    if (RowOfLine(t, from.Line) < oldest)
        return QString();
    QString text;
    for (std::int64_t line = from.Line; line <= to.Line; ++line) {
        const int row = RowOfLine(t, line);
        if (row >= t.Rows())
            break;
        const int first = line == from.Line ? from.Column : 0;
        const int end = line == to.Line ? std::min(to.Column, t.Columns()) : t.Columns();
        if (line == to.Line && to.Column == 0 && line != from.Line)
            break; // a selection that ends at the start of a line takes none of it
        QString part;
        for (int c = first; c < end; ++c) {
            const TTerminalChar cell = CellAt(t, row, c);
            const char32_t ch = cell.Attributes.contains(tca_Null) ? U' ' : char32_t(cell.Character);
            part += QString::fromUcs4(&ch, 1);
        }
        // Trailing blanks of each line are dropped, so null cells past a row's text add nothing.
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        if (line != from.Line)
            text += QLatin1Char('\n');
        text += part;
    }
    return text;
}

} // namespace kestra
