// Putting the options onto the terminal model and the console interpreter.
#include "terminal/ApplyOptions.h"

#include <gtest/gtest.h>

using namespace kestra;

TEST(ApplyOptions, TerminalAndInterpreterTakeTheirOptions)
{
    TConfigTermOptions o;
    o.BGColor = 0x102030;
    o.TextColor = 0x405060;
    o.FontFace = "Mono";
    o.FontSize = 15;
    o.DisplayColumns = 132;
    o.DisplayRows = 40;
    o.DisplayTabSize = 4;
    o.ParseBytesAsUtf8 = true;
    o.RedrawAfterBgColorChange = false;
    o.AllowedCtrlCodes = 0x3;
    o.BackspaceErases = false;
    o.CrIsNewLine = true;
    o.AbortPasteOnForthError = false;

    TSimpleTerminal terminal;
    TTerminalRxOptions rx;
    applyOptions(o, terminal, rx);
    EXPECT_EQ(terminal.Color(), 0x102030u);
    EXPECT_EQ(terminal.CurrentBgColor(), 0x102030u) << "changed while the redraw rule was still on";
    EXPECT_EQ(terminal.FontColor(), 0x405060u);
    EXPECT_EQ(terminal.FontName(), "Mono");
    EXPECT_EQ(terminal.FontSize(), 15);
    EXPECT_EQ(terminal.Columns(), 132);
    EXPECT_EQ(terminal.Rows(), 40);
    EXPECT_FALSE(terminal.RedrawAfterBgColorChange());
    EXPECT_EQ(terminal.HorzTabSpacing(), 4);
    EXPECT_TRUE(terminal.HorzTabStop(4));
    EXPECT_FALSE(terminal.HorzTabStop(6));
    EXPECT_TRUE(terminal.Utf8());

    EXPECT_EQ(rx.AllowedCtrlCodes, 0x3u);
    EXPECT_FALSE(rx.BackspaceErases);
    EXPECT_TRUE(rx.CrIsNewLine);
    EXPECT_FALSE(rx.AbortPasteOnForthError);
    EXPECT_EQ(rx.TextColor, 0x405060u);
    EXPECT_EQ(rx.BGColor, 0x102030u);

    o.BGColor = 0x000001;
    applyTerminalOptions(o, terminal);
    EXPECT_EQ(terminal.CurrentBgColor(), 0x102030u) << "with the redraw rule off the pen keeps its colour";

    const TEditorColours coloured = editorColours(TConfigTermOptions());
    EXPECT_FALSE(coloured.useStandardColours);
    EXPECT_EQ(coloured.background, 0xF0FBFFu);
    EXPECT_EQ(coloured.gutterBackground, 0xF0FBFFu);
    EXPECT_EQ(coloured.text, 0x8000u);
    EXPECT_EQ(coloured.gutterText, 0x8000u);
    o.EditorUseSyntaxHighlighting = false;
    EXPECT_TRUE(editorColours(o).useStandardColours);
}
