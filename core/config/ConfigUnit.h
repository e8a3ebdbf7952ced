// The terminal options: every setting the user can make in the main window, with its default,
// and how the options go into and come out of the settings store ("Orvalin.config").
//
// The main window owns one TConfigTermOptions; each part of the program reads the options it
// needs when it acts. At start-up the window loads the settings file (its own, else the one of the
// installation's defaults folder) and applies the options; at shut-down it stores the options
// into a fresh store and writes the file. The window half of those steps (pulling the editor's
// live font and tab width and the style name into the options before storing; fonts, styles and
// widgets when applying) lives with the window; ApplyOptions.h has the part that puts options
// onto the terminal model and the console interpreter.
//
// The file, section by section, in the order written:
//   [COM PORT]  PortName, BaudRate (position 0..16 in the rate list, not the rate), Parity,
//               DataBits, StopBits, RxFlow, TxFlow, XonChar, XoffChar, TxDtrState, RxRTSState,
//               TxUseCtsFlow, TxUseDsrFlow, TxDsrSensitivity
//   [TCP PORT]  HostAddress, HostPort
//   [DISPLAY]   FontFace ... ParseBytesAsUtf8 (the terminal and paste options)
//   [EDITOR]    EditorTabSize ... EditorForthSyntax (the code editor and block options)
//   [STYLE]     StyleName
// Booleans are "1"/"0", integers and colours decimal. Reading takes each option's current value
// as the default, so a missing or unreadable key leaves the option as it is. The serial choices
// go through TComOptions' setters, which ignore (or map to their first choice) numbers outside
// their range, so a BaudRate of 99 leaves the baud choice alone.
#pragma once

#include "config/ConfigObject.h"
#include "connections/ComOptions.h"

#include <QString>

#include <cstdint>

namespace kestra {

// The console command codes the interpreter obeys: bit n = code n (CTRL_0 .. CTRL_26).
using TConfigTermCtrlCodes = uint32_t;

enum TConfigTermEnterKeyMode : uint8_t { ekm_CR = 0, ekm_LF = 1, ekm_CRLF = 2 };

class TConfigTermOptions {
public:
    // Colours are 0x00BBGGRR (TColor of the terminal model).
    QString FontFace = QStringLiteral("Lucidia Console");
    int32_t FontSize = 10;
    uint32_t TextColor = 0xFFFF; // yellow
    uint32_t BGColor = 0x800000; // navy
    int32_t DisplayColumns = 80;
    int32_t DisplayRows = 100;
    int32_t DisplayTabSize = 8;
    uint32_t PasteTextLineDelayMS = 100;
    bool AbortPasteOnForthError = true;
    bool BackspaceErases = true;
    bool RedrawAfterBgColorChange = true;
    bool CrIsNewLine = false;
    TConfigTermCtrlCodes AllowedCtrlCodes = 0x1FFFFFE; // codes 1 to 24
    TConfigTermEnterKeyMode EnterKeyMode = ekm_CR;
    bool LocalEcho = false;
    bool ParseBytesAsUtf8 = false;
    int32_t EditorTabSize = 8;
    QString EditFontFace;
    int32_t EditFontSize = 0;
    bool EditCompileStartsLine = false;
    bool EditWordWrapBlockFile = false;
    bool EditSyncBlockEditor = false;
    bool EditSyncCodeEditorSaves = false;
    int32_t EditorCaptionBlocks = 0; // 0 to 3
    bool EditorUseSyntaxHighlighting = true;
    uint32_t EditorBgColor = 0xF0FBFF;           // cream
    uint32_t EditorBaseWordColor = 0x800000;     // navy
    uint32_t EditorCompiledWordColor = 0x800080; // purple
    uint32_t EditorNumericColor = 0xFF;          // red
    uint32_t EditorStringColor = 0xFF0000;       // blue
    uint32_t EditorCommentColor = 0x8000;        // green; also the editor's plain text
    uint32_t EditorSymbolColor = 0;              // black
    int32_t EditorMaxNumericBase = 16;
    QString EditorDefaultFileExtn = QStringLiteral(".forth");
    int32_t EditorForthSyntax = 0; // 0 "Kestra16", 1 "Kestra32"
    QString ComPortName;
    TComOptions ComPortOptions; // fresh: 1200 baud, 8N1, no flow control, DTR/RTS disabled
    QString TcpHostAddress;
    QString TcpHostPort;
    QString StyleName;

    // Empties the store, then writes COM PORT, TCP PORT, DISPLAY, EDITOR and STYLE in that order.
    // The window pulls the editor's live font, tab width and style name into the options first.
    void storeOptions(TNrKeyValueSections& store) const;
    // Reads every key back, each defaulting to the option's current value. Applying the options
    // afterwards is the caller's step.
    void loadOptions(const TNrKeyValueSections& store);
};

// Section names of the settings file.
inline constexpr char kComPortSection[] = "COM PORT";
inline constexpr char kTcpPortSection[] = "TCP PORT";
inline constexpr char kDisplaySection[] = "DISPLAY";
inline constexpr char kEditorSection[] = "EDITOR";
inline constexpr char kStyleSection[] = "STYLE";

// The core of SaveSettings: the options stored into a fresh store, written over the
// configuration folder's "Orvalin.config" (atomically: a failed write keeps the old file).
// False when the file could not be written; shutting down goes on regardless.
bool saveSettingsFile(const TConfigTermOptions& options);

// The core of LoadSettings: loads the configuration folder's "Orvalin.config", or the defaults
// folder's when the user has none, into the options. True when a file was loaded, and only then
// does the caller apply the options; with no file the options keep their values and the window
// its built-in look. loadedFrom (optional) receives the path used.
bool loadSettingsFile(TConfigTermOptions& options, QString* loadedFrom = nullptr);

// How the code editor is to be coloured: with syntax colouring on, the editor background and
// gutter take EditorBgColor and the plain text and gutter text EditorCommentColor; with it off
// the platform's standard window colours are used (useStandardColours, the rest then unused).
struct TEditorColours {
    bool useStandardColours = false;
    uint32_t background = 0;
    uint32_t text = 0;
    uint32_t gutterBackground = 0;
    uint32_t gutterText = 0;
};
TEditorColours editorColours(const TConfigTermOptions& options);

} // namespace kestra
