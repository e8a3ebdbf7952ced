// The terminal's grid as plain text: the snapshot window shows it and "Save Display" writes it.
// One line per grid row, trailing spaces and control characters cut off, and the empty rows at
// the bottom left out (empty rows in between stay).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace kestra {

class TSimpleTerminal;

// The grid of the terminal, read through GetCharAtXY, Rows and Columns.
void GetDisplayText(const TSimpleTerminal& terminal, QStringList& lines);

// The same over any grid: charAt(column, row) gives the code point of a cell. A code point that
// cannot be text (a lone surrogate, beyond U+10FFFF) shows as U+FFFD so that its row keeps its
// width.
void GetDisplayText(int rows, int columns, const std::function<char32_t(int column, int row)>& charAt,
                    QStringList& lines);

} // namespace kestra
