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
    EXPECT_EQ(terminal.CurrentBgColor(), 0x123456u) << "with the redraw rule off the pen keeps its colour";
}
