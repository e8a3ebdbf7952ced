// The display's drawing under noise: whole-grid work (clears, font and background colour codes)
// asked for many times between two paints is done once, at the next paint, and the picture is
// the one drawing every change at once would give.
#include "terminal/TerminalView.h"
#include "terminal/ConsoleInterpreter.h"
#include "terminal/Scrollback.h"

#include "TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace kestra;

namespace {

// Bytes as a line at the wrong baud rate shows them: every value alike, a fixed sequence.
QByteArray noise(int size, uint64_t seed)
{
    QByteArray bytes;
    bytes.reserve(size);
    uint64_t state = seed;
    while (bytes.size() < size) {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        bytes.append(char((state * 0x2545F4914F6CDD1Dull) >> 56));
    }
    return bytes;
}

struct Display {
    TTerminalView view;
    TPasteFlags flags;
    TConsoleInterpreter interpreter{view.Terminal(), flags};

    Display()
    {
        view.Terminal().SetRows(24);
        view.Terminal().SetColumns(80);
        view.Terminal().SetDisplayCursor(false); // the blink would make two pictures differ
        view.resize(view.sizeHint());
        view.show();
        view.FlushDisplay();
    }
};

int countCodes(const QByteArray& bytes, std::initializer_list<int> codes)
{
    int n = 0;
    for (char c : bytes)
        for (int code : codes)
            n += uint8_t(c) == code;
    return n;
}

} // namespace

TEST(TerminalView, WholeGridWorkBetweenTwoPaintsIsDoneOnceWithTheSamePicture)
{
    const QByteArray bytes = noise(64 * 1024, 0x9E3779B97F4A7C15ull);
    // Clears (16), font colour (21) and background colour (22) by the hundred.
    ASSERT_GT(countCodes(bytes, {16, 21, 22}), 500);

    Display coalesced;
    const quint64 redraws = coalesced.view.FullRedrawCount();
    const quint64 rebuilds = coalesced.view.GeometryRebuildCount();
    coalesced.interpreter.TerminalRxBytes(bytes);
    EXPECT_EQ(coalesced.view.FullRedrawCount(), redraws) << "nothing is drawn before the paint";
    // The paint timer's turn: one whole-grid draw for all of them, and no rebuild of the images.
    ASSERT_TRUE(test::waitUntil([&] { return coalesced.view.FullRedrawCount() > redraws; }, 2000));
    test::pump(3 * TTerminalView::kPaintIntervalMs);
    EXPECT_EQ(coalesced.view.FullRedrawCount(), redraws + 1);
    EXPECT_EQ(coalesced.view.GeometryRebuildCount(), rebuilds);

    // Every change drawn at once, byte by byte.
    Display atOnce;
    for (char b : bytes) {
        atOnce.interpreter.TerminalRxByte(uint8_t(b));
        atOnce.view.FlushDisplay();
    }
    EXPECT_GT(atOnce.view.FullRedrawCount(), quint64(500));
    const QImage expected = atOnce.view.DisplayImage();
    EXPECT_TRUE(coalesced.view.DisplayImage() == expected);
    // A picture drawn from scratch from the final cells is the same again.
    atOnce.view.Terminal().SetFontSize(atOnce.view.Terminal().FontSize() + 1);
    atOnce.view.Terminal().SetFontSize(atOnce.view.Terminal().FontSize() - 1);
    EXPECT_TRUE(atOnce.view.DisplayImage() == expected);
}

TEST(TerminalView, OnlyANewFaceSizeOrGridSizeRebuildsTheImages)
{
    Display d;
    TSimpleTerminal& t = d.view.Terminal();
    const quint64 rebuilds = d.view.GeometryRebuildCount();
    t.Write(uint8_t('A'));
    for (TColor c : {0x0000FFu, 0x00FF00u, 0xFF0000u})
        t.SetFontColor(c);
    EXPECT_EQ(d.view.GeometryRebuildCount(), rebuilds);
    // The last colour is the one drawn (blue over the navy background: only blue rises).
    t.SetColor(0x000000);
    const QImage image = d.view.DisplayImage();
    int blue = 0, other = 0;
    for (int y = 0; y < t.CellHeight(); ++y)
        for (int x = 0; x < t.CellWidth(); ++x) {
            const QRgb p = image.pixel(x, y);
            blue += qBlue(p) > 100 && qRed(p) == 0 && qGreen(p) == 0;
            other += qRed(p) > 0 || qGreen(p) > 0;
        }
    EXPECT_GT(blue, 3);
    EXPECT_EQ(other, 0);

    t.SetFontSize(t.FontSize() + 2);
    t.SetRows(30);
    EXPECT_EQ(d.view.GeometryRebuildCount(), rebuilds + 2);
    EXPECT_EQ(d.view.DisplayImage().height(), 30 * t.CellHeight());
}

// Lines going into the scrollback grow the scroll bar's range at every paint; the bar redrawing
// itself must not make the terminal beneath it paint again.
TEST(TerminalView, LinesGoingIntoTheScrollbackCostOnePaintABurst)
{
    Display d;
    d.view.Terminal().Scrollback().SetCapacity(1000);
    auto lines = [](int from, int count) {
        QByteArray b;
        for (int i = from; i < from + count; ++i)
            b += "line " + QByteArray::number(i) + "\r\n";
        return b;
    };
    d.interpreter.TerminalRxBytes(lines(0, 40)); // the bar shows
    test::pump(5 * TTerminalView::kPaintIntervalMs);
    for (int burst = 0; burst < 5; ++burst) {
        const quint64 paints = d.view.PaintCount();
        d.interpreter.TerminalRxBytes(lines(40 + burst * 10, 10));
        ASSERT_TRUE(test::waitUntil([&] { return d.view.PaintCount() > paints; }, 2000));
        test::pump(5 * TTerminalView::kPaintIntervalMs);
        EXPECT_EQ(d.view.PaintCount(), paints + 1) << "burst " << burst;
    }
    EXPECT_EQ(d.view.Terminal().Scrollback().Count(), 40 + 50 - 23);
}
