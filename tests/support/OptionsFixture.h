// Terminal options with every option away from its default and inside the range the settings
// dialog allows, for tests that must see each option make a round trip (settings file, dialog).
#pragma once

#include "config/ConfigUnit.h"

namespace kestra::test {

// Starts from a default-built TConfigTermOptions and overwrites each field one by one, so a round
// trip that drops or resets any single field shows up as a difference when the result is compared
// with a fresh call.
inline TConfigTermOptions everyOptionChanged()
{
    TConfigTermOptions o;
    o.FontFace = "DejaVu Sans Mono";
    o.FontSize = 14;
    o.TextColor = 0x00FF00;
    o.BGColor = 0x123456; // not in the colour lists: a custom entry there
    o.DisplayColumns = 132;
    o.DisplayRows = 50;
    o.DisplayTabSize = 4;
    o.PasteTextLineDelayMS = 250;
    o.AbortPasteOnForthError = false;
    o.BackspaceErases = false;
    o.RedrawAfterBgColorChange = false;
    o.CrIsNewLine = true;
    o.AllowedCtrlCodes = 0x5A5A5A5; // code 26 included
    o.EnterKeyMode = ekm_CRLF;
    o.LocalEcho = true;
    o.ParseBytesAsUtf8 = true;
    o.EditorTabSize = 3;
    o.EditFontFace = "Courier";
    o.EditFontSize = 12;
    o.EditCompileStartsLine = true;
    o.EditWordWrapBlockFile = true;
    o.EditSyncBlockEditor = true;
    o.EditSyncCodeEditorSaves = true;
    o.EditorCaptionBlocks = 2;
    o.EditorUseSyntaxHighlighting = false;
    o.EditorBgColor = 0xFFFFFF;
    o.EditorBaseWordColor = 0x0000FF;
    o.EditorCompiledWordColor = 0x00FF00;
    o.EditorNumericColor = 0xFF0000;
    o.EditorStringColor = 0x808080;
    o.EditorCommentColor = 0x008080;
    o.EditorSymbolColor = 0x800080;
    o.EditorMaxNumericBase = 32;
    o.EditorDefaultFileExtn = ".f";
    o.EditorForthSyntax = 1;
    o.ComPortName = "COM7";
    // port is a reference, so every setter below acts on o.ComPortOptions itself and the serial
    // settings travel inside the returned object.
    TComOptions& port = o.ComPortOptions;
    port.SetBaudRate(Com_br115200);
    port.SetParity(Com_pMark);
    port.SetDataBits(Com_dbSeven);
    port.SetStopBits(Com_sbTwo);
    port.HardwareFlow().SetTxDtrState(Com_dtrHandshake);
    port.HardwareFlow().SetRxRTSState(Com_rtsToggle);
    port.HardwareFlow().SetTxUseCtsFlow(true);
    port.HardwareFlow().SetTxUseDsrFlow(true);
    port.HardwareFlow().SetTxDsrSensitivity(true);
    port.SoftwareFlow().SetTxFlow(true);
    port.SoftwareFlow().SetRxFlow(true);
    port.SoftwareFlow().SetXonChar(11);
    port.SoftwareFlow().SetXoffChar(13);
    // Host and port are stored as strings, so a round trip must keep the port text "2323" as text.
    o.TcpHostAddress = "127.0.0.1";
    o.TcpHostPort = "2323";
    o.StyleName = "Fusion";
    o.ScrollbackLines = 2500;
    o.ReconnectSerial = false;
    o.ReconnectTcp = true;
    o.SessionLogFile = "/tmp/session.log";
    o.SessionLogFormat = 1;
    o.SessionLogSent = true;
    o.SessionLogTimestamps = true;
    // Returned by value: each test gets its own set and can change it without affecting another
    // test.
    return o;
}

} // namespace kestra::test
