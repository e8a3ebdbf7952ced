// Putting the options onto the terminal model and the console interpreter.
#include "terminal/ApplyOptions.h"

#include "OptionsFixture.h"

#include <gtest/gtest.h>

using namespace kestra;

TEST(ApplyOptions, TerminalAndInterpreterTakeTheirOptions)
{
    TConfigTermOptions o = test::everyOptionChanged();

    TSimpleTerminal terminal;
    TTerminalRxOptions rx;
    applyOptions(o, terminal, rx);
    EXPECT_EQ(terminal.Color(), 0x123456u);
    EXPECT_EQ(terminal.CurrentBgColor(), 0x123456u) << "changed while the redraw rule was still on";
    EXPECT_EQ(terminal.FontColor(), 0x00FF00u);
    EXPECT_EQ(terminal.FontName(), "DejaVu Sans Mono");
    EXPECT_EQ(terminal.FontSize(), 14);
    EXPECT_EQ(terminal.Columns(), 132);
    EXPECT_EQ(terminal.Rows(), 50);
    EXPECT_FALSE(terminal.RedrawAfterBgColorChange());
    EXPECT_EQ(terminal.HorzTabSpacing(), 4);
    EXPECT_TRUE(terminal.HorzTabStop(4));
    EXPECT_FALSE(terminal.HorzTabStop(6));
    EXPECT_TRUE(terminal.Utf8());

    EXPECT_EQ(rx.AllowedCtrlCodes, 0x5A5A5A5u);
    EXPECT_FALSE(rx.BackspaceErases);
    EXPECT_TRUE(rx.CrIsNewLine);
    EXPECT_FALSE(rx.AbortPasteOnForthError);
    EXPECT_EQ(rx.TextColor, 0x00FF00u);
    EXPECT_EQ(rx.BGColor, 0x123456u);

    o.BGColor = 0x000001;
    applyTerminalOptions(o, terminal);
    EXPECT_EQ(terminal.CurrentBgColor(), 0x000001u) << "a pen in the old default follows the new one";
}

// New output after "apply" shows the colours just chosen when the board's pen was in the default
// colours (code 23/24 with 16, or the background set under the redraw rule); a pen the board set
// to a colour of its own keeps it.
TEST(ApplyOptions, NewOutputTakesChangedDefaultColours)
{
    struct Case {
        const char* what;
        TColor boardFont, boardBg; // clNone: the pen as after a reset
        TColor wantFont, wantBg;
    };
    const TColor newText = 0x00FF00, newBg = 0x000000;
    const Case cases[] = {
        {"pen in the old defaults", 0x00FFFF, 0x800000, newText, newBg},
        {"pen as after a reset", clNone, clNone, clDefault, clDefault},
        {"pen in the board's own colours", 0x0000FF, 0xFFFFFF, 0x0000FF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        for (bool redraw : {true, false}) {
            TConfigTermOptions o; // yellow on navy
            o.RedrawAfterBgColorChange = redraw;
            TSimpleTerminal terminal;
            TTerminalRxOptions rx;
            applyOptions(o, terminal, rx);
            terminal.SetCurrentFontColor(c.boardFont);
            terminal.SetCurrentBgColor(c.boardBg);
            terminal.Write(uint8_t('a'));

            o.TextColor = newText;
            o.BGColor = newBg;
            applyOptions(o, terminal, rx);
            terminal.Write(uint8_t('b'));
            const TTerminalChar cell = terminal.CharAtXY(1, 0);
            EXPECT_EQ(cell.FontColor, c.wantFont) << c.what << " redraw " << redraw;
            // Under the redraw rule the pen always takes the new background.
            EXPECT_EQ(cell.BgColor, redraw ? newBg : c.wantBg) << c.what << " redraw " << redraw;
        }
    }
}
