// Reading a screen model back as text for the terminal tests.
#pragma once

#include "terminal/SimpleTerminal.h"

#include <QString>

#include <string>
#include <vector>

namespace kestra::test {

// One visible row as UTF-8, null cells as spaces, trailing spaces cut.
inline std::string rowText(const TSimpleTerminal& t, int row)
{
    QString s;
    for (int c = 0; c < t.Columns(); ++c) {
        const uint32_t ch = t.CharAtXY(c, row).Character;
        s += ch <= 0x10FFFF ? QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch), 1)
                            : QString(QChar(0xFFFD));
    }
    while (s.endsWith(u' '))
        s.chop(1);
    return s.toStdString();
}

// Every visible row, with the blank rows at the bottom left out.
inline std::vector<std::string> screenRows(const TSimpleTerminal& t)
{
    std::vector<std::string> rows;
    for (int r = 0; r < t.Rows(); ++r)
        rows.push_back(rowText(t, r));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

} // namespace kestra::test
