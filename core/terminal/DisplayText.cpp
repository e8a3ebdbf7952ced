/*
 * Turns a grid of code points into text lines, one per row. Each cell goes in as UTF-16, with a
 * surrogate pair above U+FFFF and U+FFFD for a code point that cannot be text. Then trailing units
 * up to code 32 are cut from each row, and empty rows at the end are dropped. The terminal
 * overload reads the cells through GetCharAtXY.
 */
#include "terminal/DisplayText.h"

#include "terminal/SimpleTerminal.h"

namespace kestra {

namespace {
void appendCodePoint(QString& line, char32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (QChar::requiresSurrogates(cp)) {
        line += QChar(QChar::highSurrogate(cp));
        line += QChar(QChar::lowSurrogate(cp));
    } else {
        line += QChar(char16_t(cp));
    }
}
} // namespace

void GetDisplayText(int rows, int columns, const std::function<char32_t(int column, int row)>& charAt,
                    QStringList& lines)
{
    lines.clear();
    for (int row = 0; row < rows; ++row) {
        QString line;
        line.reserve(columns);
        for (int col = 0; col < columns; ++col)
            appendCodePoint(line, charAt(col, row));
        qsizetype end = line.size();
        // Any unit up to 32 counts as blank, so a trailing NUL or tab cell is cut like a space.
        while (end > 0 && line.at(end - 1).unicode() <= 32)
            --end;
        line.truncate(end);
        lines.append(line);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
}

void GetDisplayText(const TSimpleTerminal& terminal, QStringList& lines)
{
    GetDisplayText(
        terminal.Rows(), terminal.Columns(),
        [&terminal](int column, int row) {
            TTerminalChar cell;
            terminal.GetCharAtXY(column, row, cell);
            return char32_t(cell.Character);
        },
        lines);
}

} // namespace kestra
