// The byte monitor's model: every console code 0..26 named with its parameters, parameters that
// come in a later burst, data lines, directions, and the last megabyte kept.
#include "terminal/ByteMonitor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kestra;

namespace {

// Takes the bytes by value so that a brace list can be passed. By default the bytes are recorded
// as received, at time 0.
void add(TByteMonitor& m, std::vector<std::uint8_t> b, bool sent = false, std::int64_t at = 0)
{
    m.Add(b.data(), b.size(), sent, at);
}

// The text after the hex column of a line.
std::string meaning(const TMonitorLine& line)
{
    // The meaning starts 65 characters into a formatted line. The first 12 characters come first,
    // then 4 holding the direction (" RX " or " TX "), then 16 hex cells of 3 characters each,
    // then one separator.
    return TByteMonitor::FormatLine(line).mid(12 + 4 + 16 * 3 + 1).toStdString();
}

std::string hex(const TMonitorLine& line)
{
    // The hex column is the 48 characters from offset 16. Trimming drops the blank cells of a line
    // that has fewer than 16 bytes.
    return TByteMonitor::FormatLine(line).mid(16, 16 * 3).trimmed().toStdString();
}

} // namespace

TEST(ByteMonitor, NamesEveryConsoleCodeWithItsParameters)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* hex;
        const char* meaning;
    } cases[] = {
        {{0}, "00", "clear screen"},
        {{1}, "01", "cursor home"},
        {{2, 5, 10}, "02 05 0A", "cursor to column 10, row 5"},
        {{3}, "03", "cursor left"},
        {{4}, "04", "cursor right"},
        {{5}, "05", "cursor up"},
        {{6}, "06", "cursor down"},
        {{7}, "07", "beep"},
        {{8}, "08", "backspace"},
        {{9}, "09", "tab"},
        {{10}, "0A", "line feed"},
        {{11}, "0B", "clear to end of line"},
        {{12}, "0C", "clear lines below"},
        {{13}, "0D", "carriage return"},
        {{14, 40}, "0E 28", "cursor to column 40"},
        {{15, 7}, "0F 07", "cursor to row 7"},
        {{16}, "10", "clear screen"},
        {{17}, "11", "show cursor"},
        {{18}, "12", "hide cursor"},
        {{19}, "13", "cursor query"},
        {{20}, "14", "screen size query"},
        {{21, 12}, "15 0C", "default text colour 12 (red)"},
        {{22, 16}, "16 10", "default background colour 16 (default)"},
        {{23, 14}, "17 0E", "text colour 14 (yellow)"},
        {{24, 1}, "18 01", "background colour 1 (navy)"},
        {{25, 2, 20, 3}, "19 02 14 03", "scroll rows 2 to 20 up by 3"},
        {{26, 0, 23, 1}, "1A 00 17 01", "scroll rows 0 to 23 down by 1"},
    };
    // Each code must make exactly one line. Codes 0 and 16 both read as clear screen, and colour
    // index 16 reads as default.
    for (const Case& c : cases) {
        TByteMonitor m;
        add(m, c.bytes);
        ASSERT_EQ(m.LineCount(), 1u) << c.meaning;
        EXPECT_EQ(hex(m.Line(0)), c.hex);
        EXPECT_EQ(meaning(m.Line(0)), c.meaning);
        // the same code with its parameters split over bursts, one byte each
        TByteMonitor split;
        for (std::uint8_t b : c.bytes)
            add(split, {b});
        ASSERT_EQ(split.LineCount(), 1u) << c.meaning;
        EXPECT_EQ(meaning(split.Line(0)), c.meaning);
    }
}

TEST(ByteMonitor, DataLinesDirectionsAndBursts)
{
    TByteMonitor m;
    add(m, {'o', 'k', 13, 10}, false, 1000);
    add(m, std::vector<std::uint8_t>(20, 'x'), true, 2000);
    add(m, {2, 1}, false, 3000); // a code waiting for its column
    EXPECT_EQ(meaning(m.Line(m.LineCount() - 1)), "waiting for parameters");
    add(m, {7, 'A'}, false, 4000); // its column comes in the next burst, then text
    ASSERT_EQ(m.LineCount(), 7u);
    EXPECT_EQ(meaning(m.Line(0)), "ok");
    EXPECT_TRUE(m.Line(0).BurstStart);
    EXPECT_EQ(meaning(m.Line(1)), "carriage return");
    EXPECT_FALSE(m.Line(1).BurstStart);
    EXPECT_TRUE(m.Line(3).Sent);
    EXPECT_EQ(m.Line(3).Count, 16);
    EXPECT_EQ(m.Line(4).Count, 4);
    EXPECT_EQ(meaning(m.Line(5)), "cursor to column 7, row 1");
    EXPECT_EQ(meaning(m.Line(6)), "A");
    EXPECT_TRUE(TByteMonitor::FormatLine(m.Line(3)).contains(" TX 78 78"));
    EXPECT_TRUE(TByteMonitor::FormatLine(m.Line(0)).contains(" RX 6F 6B"));
    // sent bytes are keys, not console codes
    TByteMonitor keys;
    // In sent bytes, 2 and 13 are not decoded as codes; they show as dots on one data line.
    add(keys, {2, 13}, true);
    ASSERT_EQ(keys.LineCount(), 1u);
    EXPECT_EQ(meaning(keys.Line(0)), "..");
    // a code whose bit is clear is data and takes no parameters
    TByteMonitor masked;
    // All 27 code bits are set except bit 2, so byte 2 is plain data and 'a' joins it on the same
    // line instead of being read as its row.
    masked.SetAllowedCtrlCodes(0x07FFFFFF & ~(1u << 2));
    add(masked, {2, 'a'});
    ASSERT_EQ(masked.LineCount(), 1u);
    EXPECT_EQ(meaning(masked.Line(0)), ".a");
}

TEST(ByteMonitor, KeepsTheLastMegabyteAndPauses)
{
    TByteMonitor m;
    // 4000 letters with no control codes, added 1000 times, make about 4,000,000 bytes, far over
    // kKeepBytes.
    std::vector<std::uint8_t> block(4000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t('a' + i % 26);
    for (int i = 0; i < 1000; ++i) // about 4 MB
        add(m, block);
    // Old lines are dropped so that the kept bytes stay at most kKeepBytes and, by the second
    // check, within 16 bytes below that limit.
    EXPECT_LE(m.KeptBytes(), TByteMonitor::kKeepBytes);
    EXPECT_GT(m.KeptBytes(), TByteMonitor::kKeepBytes - 16);
    EXPECT_GT(m.FirstLineNumber(), 0u);
    const std::size_t lines = m.LineCount();
    // While Paused, Add records nothing. Clear then empties the lines, the byte count and the
    // text.
    m.Paused = true;
    add(m, block);
    EXPECT_EQ(m.LineCount(), lines);
    m.Paused = false;
    m.Clear();
    EXPECT_EQ(m.LineCount(), 0u);
    EXPECT_EQ(m.KeptBytes(), 0u);
    EXPECT_TRUE(m.Text().isEmpty());
}
