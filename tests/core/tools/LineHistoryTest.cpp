/*
 * Tests the line history helpers: AddToHistory puts each sent line at the front, moving an exact
 * earlier copy up instead of adding a second one and refusing blank lines; IsBlankLine counts
 * spaces and control characters as blank; IsListModified compares two lists entry by entry.
 */
#include "terminal/LineHistory.h"

#include <gtest/gtest.h>

using namespace kestra;

// Example from the table: sending a, b, c, a moves a from the bottom back to the front, giving a,
// c, b rather than a fourth entry.
TEST(LineHistory, SendingMovesOrInsertsAtTheTop)
{
    struct Case {
        QStringList sent;
        QStringList history;
    } cases[] = {
        {{"abc", "abc"}, {"abc"}},
        {{"abc", "ABC"}, {"ABC", "abc"}},
        {{"abc", "abc", "ABC"}, {"ABC", "abc"}},
        {{"a", "b", "c", "a"}, {"a", "c", "b"}},
        {{"a", "b", "c", "b"}, {"b", "c", "a"}},
        {{" x ", "x"}, {"x", " x "}}, // kept unchanged, not trimmed
        {{"   ", "", "\t\r", "a"}, {"a"}},
    };
    for (const auto& c : cases) {
        QStringList history;
        for (const QString& s : c.sent)
            AddToHistory(history, s);
        EXPECT_EQ(history, c.history) << c.sent.join('|').toStdString();
    }
}

TEST(LineHistory, BlankLines)
{
    EXPECT_TRUE(IsBlankLine(""));
    EXPECT_TRUE(IsBlankLine("   "));
    // Bytes 0x01 and 0x1f count as blank as well, so a line of control characters alone never
    // enters the history.
    EXPECT_TRUE(IsBlankLine(QString("\x01\t \x1f")));
    EXPECT_FALSE(IsBlankLine(" . "));
    QStringList h{"a"};
    EXPECT_FALSE(AddToHistory(h, "   "));
    EXPECT_EQ(h, QStringList{"a"});
}

TEST(LineHistory, ModifiedComparesPositionByPosition)
{
    const QStringList orig{"a", "b", "c"};
    EXPECT_FALSE(IsListModified({"a", "b", "c"}, orig));
    EXPECT_TRUE(IsListModified({"a", "c", "b"}, orig));
    EXPECT_TRUE(IsListModified({"a", "b"}, orig));
    EXPECT_TRUE(IsListModified({"a", "B", "c"}, orig));
    EXPECT_FALSE(IsListModified({}, {}));
}
