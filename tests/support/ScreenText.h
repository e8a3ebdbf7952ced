// Reading a screen model back as text, for tests that look at what the terminal shows.
#pragma once

#include "terminal/SimpleTerminal.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace kestra::test {

// One visible row, trailing spaces cut.
inline QString rowText(const TSimpleTerminal& t, int row)
{
    QString s;
    for (int c = 0; c < t.Columns(); ++c) {
        const char32_t ch = t.CharAtXY(c, row).Character;
        s += ch <= 0x10FFFF ? QString::fromUcs4(&ch, 1) : QString(QChar(0xFFFD));
    }
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

// Every visible row as UTF-8, with the blank rows at the bottom left out: the form tables of
// expected rows compare with.
inline std::vector<std::string> screenRows(const TSimpleTerminal& t)
{
    std::vector<std::string> rows;
    for (int r = 0; r < t.Rows(); ++r)
        rows.push_back(rowText(t, r).toStdString());
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

// The whole grid, one line per row.
inline QString screenText(const TSimpleTerminal& t)
{
    QStringList rows;
    for (int r = 0; r < t.Rows(); ++r)
        rows << rowText(t, r);
    return rows.join(u'\n');
}

} // namespace kestra::test
