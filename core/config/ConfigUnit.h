// The terminal options: every setting the user can make in the main window, with its default,
// and how the options go into and come out of the settings store ("Orvalin.config").
//
// The main window owns one TConfigTermOptions; each part of the program reads the options it
// needs when it acts. At start-up the window loads the settings file (its own, else the one of the
// installation's defaults folder) and applies the options; at shut-down it stores the options
// into a fresh store and writes the file. The window half of those steps (pulling the editor's
// live font and tab width and the style name into the options before storing; fonts, styles and
// widgets when applying) lives with the window; terminal/ApplyOptions.h has the part that puts
// options onto the terminal model and the console interpreter.
//
// Every key is one row of the key table (optionKeys()): section, key, where the value lives, its
// kind, its default and the range the settings dialog allows. Storing, loading and the defaults
// all go through that table, so a key is added in one place.
//
// The file, section by section, in the order written:
//   [COM PORT]  PortName, BaudRate (position 0..16 in the rate list, not the rate), Parity,
//               DataBits, StopBits, RxFlow, TxFlow, XonChar, XoffChar, TxDtrState, RxRTSState,
//               TxUseCtsFlow, TxUseDsrFlow, TxDsrSensitivity
//   [TCP PORT]  HostAddress, HostPort
//   [DISPLAY]   FontFace ... ParseBytesAsUtf8, PasteWaitForAnswer, PasteAnswerLimitMS (the
//               terminal and paste options)
//   [EDITOR]    EditorTabSize ... EditorForthSyntax (the code editor and block options)
//   [STYLE]     StyleName
// Booleans are "1"/"0", integers and colours decimal. Reading takes each option's current value
// as the default, so a missing or unreadable key leaves the option as it is. A number is brought
// into the range its dialog control allows (a FontSize of -3 becomes 8, a delay of -1 becomes 0,
// AllowedCtrlCodes loses bits above code 26); a choice outside its list keeps the option. The
// serial choices go through TComOptions' setters, which ignore (or map to their first choice)
// numbers outside their range, so a BaudRate of 99 leaves the baud choice alone.
#pragma once

#include "config/ConfigObject.h"
#include "connections/ComOptions.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kestra {

// Section names of the settings file.
inline constexpr char kComPortSection[] = "COM PORT";
inline constexpr char kTcpPortSection[] = "TCP PORT";
inline constexpr char kDisplaySection[] = "DISPLAY";
inline constexpr char kEditorSection[] = "EDITOR";
inline constexpr char kStyleSection[] = "STYLE";
inline constexpr char kFtpSection[] = "FTP";
inline constexpr char kSessionSection[] = "SESSION";

// The console command codes the interpreter obeys: bit n = code n (CTRL_0 .. CTRL_26).
using TConfigTermCtrlCodes = uint32_t;

enum TConfigTermEnterKeyMode : uint8_t { ekm_CR = 0, ekm_LF = 1, ekm_CRLF = 2 };

class TConfigTermOptions {
public:
    // Every option starts at its default from the key table (ConfigUnit.cpp); the serial options
    // start as a fresh TComOptions: 1200 baud, 8N1, no flow control, DTR/RTS disabled.
    TConfigTermOptions();

    // Colours are 0x00BBGGRR (TColor of the terminal model).
    QString FontFace;
    int32_t FontSize;
    uint32_t TextColor;
    uint32_t BGColor;
    int32_t DisplayColumns;
    int32_t DisplayRows;
    int32_t DisplayTabSize;
    uint32_t PasteTextLineDelayMS;
    bool AbortPasteOnForthError;
    bool BackspaceErases;
    bool RedrawAfterBgColorChange;
    bool CrIsNewLine;
    TConfigTermCtrlCodes AllowedCtrlCodes;
    TConfigTermEnterKeyMode EnterKeyMode;
    bool LocalEcho;
    bool ParseBytesAsUtf8;
    // Paste: the next line waits for the board's answer to the previous one (its line end), at
    // least the line delay and at most PasteAnswerLimitMS after the line was sent.
    bool PasteWaitForAnswer;
    uint32_t PasteAnswerLimitMS;
    int32_t EditorTabSize;
    QString EditFontFace;
    int32_t EditFontSize; // 0: the editor's own size
    bool EditCompileStartsLine;
    bool EditWordWrapBlockFile;
    bool EditSyncBlockEditor;
    bool EditSyncCodeEditorSaves;
    int32_t EditorCaptionBlocks; // 0 to 3
    bool EditorUseSyntaxHighlighting;
    uint32_t EditorBgColor;
    uint32_t EditorBaseWordColor;
    uint32_t EditorCompiledWordColor;
    uint32_t EditorNumericColor;
    uint32_t EditorStringColor;
    uint32_t EditorCommentColor; // also the editor's plain text
    uint32_t EditorSymbolColor;
    int32_t EditorMaxNumericBase;
    QString EditorDefaultFileExtn;
    int32_t EditorForthSyntax; // 0 "Kestra16", 1 "Kestra32"
    QString ComPortName;
    TComOptions ComPortOptions;
    QString TcpHostAddress;
    QString TcpHostPort;
    QString StyleName;
    // The password a new FTP site starts with (a board's FTP server may expect it).
    QString FtpDefaultPassword;
    // The terminal session: scrollback, reconnecting a lost link, the session log's last choice.
    int32_t ScrollbackLines; // 0: no scrollback
    bool ReconnectSerial;
    bool ReconnectTcp;
    QString SessionLogFile;
    int32_t SessionLogFormat; // 0 text, 1 raw bytes
    bool SessionLogSent;
    bool SessionLogTimestamps;

    // Empties the store, then writes COM PORT, TCP PORT, DISPLAY, EDITOR, STYLE and FTP in that order.
    // The window pulls the editor's live font, tab width and style name into the options first.
    void storeOptions(TNrKeyValueSections& store) const;
    // Reads every key back, each defaulting to the option's current value, and brings each number
    // into the range the settings dialog offers for it (see TOptionKind). Applying the options
    // afterwards is the caller's step.
    void loadOptions(const TNrKeyValueSections& store);
};

// How a key's value is held, and what loading does with a number outside its range.
enum class TOptionKind : uint8_t {
    Text,   // a string, taken as it is
    Flag,   // "1" / "0"
    Number, // clamped into [min, max]; EditFontSize's 0 ("the editor's own size") is kept
    Colour, // any 32-bit colour value, stored as the signed integer of the file format
    Choice, // a position in a list: a number outside [min, max] leaves the option as it is
    Mask,   // a bit set: bits above max are dropped
    Serial, // a serial choice: handed to TComOptions' setter, which keeps or maps an odd number
};

// One key of the settings file: where it is written, where its value lives, its default and the
// values it may take. get/set see numbers, colours and flags as integers (colours and unsigned
// options through their 32 bits); text is the member `text`.
struct TOptionKey {
    const char* section;
    const char* key;
    TOptionKind kind;
    int64_t (*get)(const TConfigTermOptions&) = nullptr;
    void (*set)(TConfigTermOptions&, int64_t) = nullptr;
    QString TConfigTermOptions::*text = nullptr;
    int64_t defaultValue = 0;
    const char* defaultText = "";
    int64_t min = 0;
    int64_t max = 0;
    bool keepsZero = false; // 0 stands for "not chosen" and is not clamped
};

// The settings file's keys, in the order they are written.
const std::vector<TOptionKey>& optionKeys();

// The key of that name in the table (section and key matched without regard to case), or null.
const TOptionKey* findOptionKey(const QString& section, const QString& key);

// The value a number key's option holds after loading `stored` for it, given the option's
// current value (for a Choice outside its list, and a Serial key, which the setter decides).
int64_t loadedOptionValue(const TOptionKey& row, int64_t stored, int64_t current);

// The core of SaveSettings: the options stored into a fresh store, written over the
// configuration folder's "Orvalin.config" (atomically: a failed write keeps the old file).
// False when the file could not be written (noted for the user, see FileProblems); shutting down
// goes on regardless.
bool saveSettingsFile(const TConfigTermOptions& options);

// The core of LoadSettings: loads the configuration folder's "Orvalin.config", or the defaults
// folder's when the user has none, into the options. True when a file was loaded, and only then
// does the caller apply the options; with no file the options keep their values and the window
// its built-in look. A file that exists and cannot be read is noted for the user. loadedFrom
// (optional) receives the path used.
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
