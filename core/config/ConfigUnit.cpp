/*
 * Holds the table of every settings key and drives the terminal options' defaults, storing and
 * loading from it. Each row pairs a section and key with either a QString member or a get/set pair
 * that sees the value as a 64-bit integer. The templates below generate those pairs, both for
 * plain members and for the serial options reached through ComPortOptions and its two flow
 * objects. The constructor, storeOptions and loadOptions each walk the rows in table order and
 * test the text member first, because text rows have no get or set. Loading reads each key with
 * the option's current value as the default and passes integers through loadedOptionValue before
 * setting them.
 */
#include "ConfigUnit.h"

#include "ConfigFolders.h"

#include <QFileInfo>

#include <algorithm>
#include <type_traits>

namespace kestra {

namespace {

using O = TConfigTermOptions;

// Accessors for the table: an option member, or a setting of the serial options reached through
// its getter and setter. Each sees the value as a 64-bit integer.
template <auto M> int64_t member(const O& o)
{
    // Widens any member type (bool, enum, signed or unsigned integer) to int64_t; an unsigned
    // colour such as 0xF0FBFF stays positive.
    return static_cast<int64_t>(o.*M);
}
template <auto M> void setMember(O& o, int64_t v)
{
    using T = std::remove_reference_t<decltype(o.*M)>;
    // Narrows back to the member's own type: for a bool any nonzero value becomes true, while
    // uint8_t enums and 32-bit integers keep only their width's low bits. That is why loadOptions
    // brings numbers into range before calling set.
    o.*M = static_cast<T>(v);
}

// Extracts the parameter type of a setter member pointer, so setPort, setSoft and setHard cast the
// integer to exactly what the setter takes.
template <typename> struct SetterArg;
// Only setters that return void, take one parameter and are not const match; any other signature
// leaves SetterArg undefined and the table row fails to compile.
template <typename C, typename A> struct SetterArg<void (C::*)(A)> {
    using type = A;
};

template <auto Get> int64_t port(const O& o)
{
    // Reads through the options' ComPortOptions object, so the value is whatever TComOptions
    // currently holds for that setting.
    return static_cast<int64_t>((o.ComPortOptions.*Get)());
}
template <auto Set> void setPort(O& o, int64_t v)
{
    (o.ComPortOptions.*Set)(static_cast<typename SetterArg<decltype(Set)>::type>(v));
}
template <auto Get> int64_t soft(const O& o)
{
    // Reading goes through SoftwareFlowValues() while setSoft writes through SoftwareFlow(); a row
    // round-trips only when its getter and setter name the same setting.
    return static_cast<int64_t>((o.ComPortOptions.SoftwareFlowValues().*Get)());
}
template <auto Set> void setSoft(O& o, int64_t v)
{
    (o.ComPortOptions.SoftwareFlow().*Set)(static_cast<typename SetterArg<decltype(Set)>::type>(v));
}
template <auto Get> int64_t hard(const O& o)
{
    // Same split as the software flow: HardwareFlowValues() for reading, HardwareFlow() for
    // setHard.
    return static_cast<int64_t>((o.ComPortOptions.HardwareFlowValues().*Get)());
}
template <auto Set> void setHard(O& o, int64_t v)
{
    (o.ComPortOptions.HardwareFlow().*Set)(static_cast<typename SetterArg<decltype(Set)>::type>(v));
}

// Short names for the table. The constructor compares row.section with kCom as pointers, so COM
// PORT rows must use this constant, not an equal string literal.
constexpr const char* kCom = kComPortSection;
constexpr const char* kTcp = kTcpPortSection;
constexpr const char* kDisp = kDisplaySection;
constexpr const char* kEdit = kEditorSection;
constexpr const char* kStyle = kStyleSection;
// Range shared by FontSize and EditFontSize.
constexpr int64_t kMinFontSize = 8, kMaxFontSize = 22; // the font chooser's sizes
// The highest bit AllowedCtrlCodes keeps on loading, so bits 0 to 26 survive.
constexpr int64_t kHighestCtrlCode = 26;

// Builds a Text row: get and set stay null and the value lives in the QString member m.
TOptionKey text(const char* section, const char* key, QString O::*m, const char* def = "")
{
    return {.section = section, .key = key, .kind = TOptionKind::Text, .text = m, .defaultText = def};
}

// Designated-initialiser fragments filling get and set; they must sit between .kind and
// .defaultValue because designators have to follow TOptionKey's member order.
#define KESTRA_FIELD(m) .get = member<&O::m>, .set = setMember<&O::m>
#define KESTRA_PORT(g, s) .get = port<&TComOptions::g>, .set = setPort<&TComOptions::s>
#define KESTRA_SOFT(g, s) .get = soft<&TComSoftwareFlow::g>, .set = setSoft<&TComSoftwareFlow::s>
#define KESTRA_HARD(g, s) .get = hard<&TComHardwareFlow::g>, .set = setHard<&TComHardwareFlow::s>

// The serial rows take their defaults from a fresh TComOptions (the constructor leaves them to
// it); their default column is what such an object reads as.
const std::vector<TOptionKey> kOptionKeys = {
    text(kCom, "PortName", &O::ComPortName),
    {.section = kCom,
     .key = "BaudRate",
     .kind = TOptionKind::Serial,
     KESTRA_PORT(BaudRate, SetBaudRate),
     .defaultValue = Com_br1200,
     .max = Com_br460800},
    {.section = kCom,
     .key = "Parity",
     .kind = TOptionKind::Serial,
     KESTRA_PORT(Parity, SetParity),
     .defaultValue = Com_pNone,
     .max = Com_pMark},
    {.section = kCom,
     .key = "DataBits",
     .kind = TOptionKind::Serial,
     KESTRA_PORT(DataBits, SetDataBits),
     .defaultValue = Com_dbEight,
     .max = Com_dbEight},
    {.section = kCom,
     .key = "StopBits",
     .kind = TOptionKind::Serial,
     KESTRA_PORT(StopBits, SetStopBits),
     .defaultValue = Com_sbOne,
     .max = Com_sbTwo},
    {.section = kCom, .key = "RxFlow", .kind = TOptionKind::Flag, KESTRA_SOFT(RxFlow, SetRxFlow)},
    {.section = kCom, .key = "TxFlow", .kind = TOptionKind::Flag, KESTRA_SOFT(TxFlow, SetTxFlow)},
    {.section = kCom,
     .key = "XonChar",
     .kind = TOptionKind::Choice,
     KESTRA_SOFT(XonChar, SetXonChar),
     .max = 255},
    {.section = kCom,
     .key = "XoffChar",
     .kind = TOptionKind::Choice,
     KESTRA_SOFT(XoffChar, SetXoffChar),
     .max = 255},
    {.section = kCom,
     .key = "TxDtrState",
     .kind = TOptionKind::Serial,
     KESTRA_HARD(TxDtrState, SetTxDtrState),
     .defaultValue = Com_dtrDisabled,
     .max = Com_dtrHandshake},
    {.section = kCom,
     .key = "RxRTSState",
     .kind = TOptionKind::Serial,
     KESTRA_HARD(RxRTSState, SetRxRTSState),
     .defaultValue = Com_rtsDisabled,
     .max = Com_rtsToggle},
    {.section = kCom,
     .key = "TxUseCtsFlow",
     .kind = TOptionKind::Flag,
     KESTRA_HARD(TxUseCtsFlow, SetTxUseCtsFlow)},
    {.section = kCom,
     .key = "TxUseDsrFlow",
     .kind = TOptionKind::Flag,
     KESTRA_HARD(TxUseDsrFlow, SetTxUseDsrFlow)},
    {.section = kCom,
     .key = "TxDsrSensitivity",
     .kind = TOptionKind::Flag,
     KESTRA_HARD(TxDsrSensitivity, SetTxDsrSensitivity)},

    text(kTcp, "HostAddress", &O::TcpHostAddress),
    text(kTcp, "HostPort", &O::TcpHostPort),

    text(kDisp, "FontFace", &O::FontFace, "Lucidia Console"),
    {.section = kDisp,
     .key = "FontSize",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(FontSize),
     .defaultValue = 10,
     .min = kMinFontSize,
     .max = kMaxFontSize},
    {.section = kDisp,
     .key = "TextColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(TextColor),
     .defaultValue = 0xFFFF}, // yellow
    {.section = kDisp,
     .key = "BGColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(BGColor),
     .defaultValue = 0x800000}, // navy
    {.section = kDisp,
     .key = "DisplayColumns",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(DisplayColumns),
     .defaultValue = 80,
     .min = 32,
     .max = 200},
    {.section = kDisp,
     .key = "DisplayRows",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(DisplayRows),
     .defaultValue = 100,
     .min = 8,
     .max = 200},
    {.section = kDisp,
     .key = "DisplayTabSize",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(DisplayTabSize),
     .defaultValue = 8,
     .min = 1,
     .max = 16},
    {.section = kDisp,
     .key = "PasteTextLineDelayMS",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(PasteTextLineDelayMS),
     .defaultValue = 100,
     .min = 0,
     .max = 1000},
    {.section = kDisp,
     .key = "AbortPasteOnForthError",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(AbortPasteOnForthError),
     .defaultValue = 1},
    {.section = kDisp,
     .key = "BackspaceErases",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(BackspaceErases),
     .defaultValue = 1},
    {.section = kDisp,
     .key = "RedrawAfterBgColorChange",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(RedrawAfterBgColorChange),
     .defaultValue = 1},
    {.section = kDisp, .key = "CrIsNewLine", .kind = TOptionKind::Flag, KESTRA_FIELD(CrIsNewLine)},
    {.section = kDisp,
     .key = "AllowedCtrlCodes",
     .kind = TOptionKind::Mask,
     KESTRA_FIELD(AllowedCtrlCodes),
     .defaultValue = 0x1FFFFFE,
     .max = kHighestCtrlCode}, // codes 1 to 24
    {.section = kDisp,
     .key = "EnterKeyMode",
     .kind = TOptionKind::Choice,
     KESTRA_FIELD(EnterKeyMode),
     .defaultValue = ekm_CR,
     .max = ekm_CRLF},
    {.section = kDisp, .key = "LocalEcho", .kind = TOptionKind::Flag, KESTRA_FIELD(LocalEcho)},
    {.section = kDisp, .key = "ParseBytesAsUtf8", .kind = TOptionKind::Flag, KESTRA_FIELD(ParseBytesAsUtf8)},
    {.section = kDisp,
     .key = "PasteWaitForAnswer",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(PasteWaitForAnswer),
     .defaultValue = 1},
    {.section = kDisp,
     .key = "PasteAnswerLimitMS",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(PasteAnswerLimitMS),
     .defaultValue = 2000,
     .min = 100,
     .max = 60000},

    {.section = kEdit,
     .key = "EditorTabSize",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(EditorTabSize),
     .defaultValue = 8,
     .min = 1,
     .max = 16},
    {.section = kEdit,
     .key = "EditorBgColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(EditorBgColor),
     .defaultValue = 0xF0FBFF}, // cream
    {.section = kEdit,
     .key = "EditorUseSyntaxHighlighting",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(EditorUseSyntaxHighlighting),
     .defaultValue = 1},
    {.section = kEdit,
     .key = "EditorBaseWordColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(EditorBaseWordColor),
     .defaultValue = 0x800000}, // navy
    {.section = kEdit,
     .key = "EditorCompiledWordColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(EditorCompiledWordColor),
     .defaultValue = 0x800080}, // purple
    {.section = kEdit,
     .key = "EditorNumericColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(EditorNumericColor),
     .defaultValue = 0xFF}, // red
    {.section = kEdit,
     .key = "EditorStringColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(EditorStringColor),
     .defaultValue = 0xFF0000}, // blue
    {.section = kEdit,
     .key = "EditorCommentColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(EditorCommentColor),
     .defaultValue = 0x8000}, // green
    {.section = kEdit,
     .key = "EditorSymbolColor",
     .kind = TOptionKind::Colour,
     KESTRA_FIELD(EditorSymbolColor)},
    text(kEdit, "EditFontFace", &O::EditFontFace),
    {.section = kEdit,
     .key = "EditFontSize",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(EditFontSize),
     .min = kMinFontSize,
     .max = kMaxFontSize,
     .keepsZero = true},
    {.section = kEdit,
     .key = "EditCompileStartsLine",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(EditCompileStartsLine)},
    {.section = kEdit,
     .key = "EditWordWrapBlockFile",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(EditWordWrapBlockFile)},
    {.section = kEdit,
     .key = "EditSyncBlockEditor",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(EditSyncBlockEditor)},
    {.section = kEdit,
     .key = "EditSyncCodeEditorSaves",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(EditSyncCodeEditorSaves)},
    {.section = kEdit,
     .key = "EditorCaptionBlocks",
     .kind = TOptionKind::Choice,
     KESTRA_FIELD(EditorCaptionBlocks),
     .max = 3},
    {.section = kEdit,
     .key = "EditorMaxNumericBase",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(EditorMaxNumericBase),
     .defaultValue = 16,
     .min = 2,
     .max = 32},
    text(kEdit, "EditorDefaultFileExtn", &O::EditorDefaultFileExtn, ".forth"),
    {.section = kEdit,
     .key = "EditorForthSyntax",
     .kind = TOptionKind::Choice,
     KESTRA_FIELD(EditorForthSyntax),
     .max = 1},

    text(kStyle, "StyleName", &O::StyleName),

    text(kFtpSection, "FtpDefaultPassword", &O::FtpDefaultPassword, "tivokane"),
    {.section = kSessionSection,
     .key = "ScrollbackLines",
     .kind = TOptionKind::Number,
     KESTRA_FIELD(ScrollbackLines),
     .defaultValue = 10000,
     .min = 0,
     .max = 1000000},
    {.section = kSessionSection,
     .key = "ReconnectSerial",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(ReconnectSerial),
     .defaultValue = 1},
    {.section = kSessionSection, .key = "ReconnectTcp", .kind = TOptionKind::Flag, KESTRA_FIELD(ReconnectTcp)},
    text(kSessionSection, "LogFile", &O::SessionLogFile),
    {.section = kSessionSection,
     .key = "LogFormat",
     .kind = TOptionKind::Choice,
     KESTRA_FIELD(SessionLogFormat),
     .max = 1},
    {.section = kSessionSection, .key = "LogSent", .kind = TOptionKind::Flag, KESTRA_FIELD(SessionLogSent)},
    {.section = kSessionSection,
     .key = "LogTimestamps",
     .kind = TOptionKind::Flag,
     KESTRA_FIELD(SessionLogTimestamps)},
};

#undef KESTRA_FIELD
#undef KESTRA_PORT
#undef KESTRA_SOFT
#undef KESTRA_HARD

// Numbers are stored as the signed 32-bit integers of the file format; colours and unsigned
// options keep their 32 bits that way.
int32_t asStored(int64_t v)
{
    // Keeps the low 32 bits and reads them as signed: 0xFFFFFFFF is written as -1, and
    // loadedOptionValue's Colour and Mask cases turn it back into 0xFFFFFFFF through uint32_t.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

} // namespace

const std::vector<TOptionKey>& optionKeys()
{
    // A reference to the single static table, so pointers to its rows stay valid for the whole
    // program.
    return kOptionKeys;
}

const TOptionKey* findOptionKey(const QString& section, const QString& key)
{
    // Linear scan in table order; the first row whose section and key both match is returned, and
    // an unknown name gives null.
    for (const TOptionKey& row : kOptionKeys) {
        if (section.compare(QLatin1String(row.section), Qt::CaseInsensitive) == 0 &&
            key.compare(QLatin1String(row.key), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

int64_t loadedOptionValue(const TOptionKey& row, int64_t stored, int64_t current)
{
    // Only integer rows are meant to arrive here; the kind decides what happens to a stored value
    // outside the option's range.
    switch (row.kind) {
    case TOptionKind::Number:
        // A keepsZero row keeps 0 as "not chosen"; any other value is clamped, so an EditFontSize
        // of -3 becomes 8 and 40 becomes 22.
        if (row.keepsZero && stored == 0)
            return 0;
        return std::clamp(stored, row.min, row.max);
    case TOptionKind::Choice:
        // Every Choice row leaves min at 0, so an EnterKeyMode of 5 (max ekm_CRLF, 2) returns
        // current and the option stays as it was.
        return stored >= row.min && stored <= row.max ? stored : current;
    case TOptionKind::Mask:
        // With max 26 the mask is (1 << 27) - 1 = 0x7FFFFFF, so a stored -1 loads as 0x7FFFFFF;
        // the 64-bit shift stays defined for max up to 62.
        return static_cast<uint32_t>(stored) & ((uint64_t(1) << (row.max + 1)) - 1);
    case TOptionKind::Colour:
        // Undoes asStored: a negative stored value becomes its unsigned 32-bit pattern again.
        return static_cast<uint32_t>(stored);
    case TOptionKind::Flag:
        // loadOptions reads flags with ReadBool and does not come here; any nonzero value maps to
        // 1.
        return stored != 0;
    case TOptionKind::Serial:
    // Serial values pass through unchanged so that TComOptions' setter decides, and Text rows
    // carry no integer value.
    case TOptionKind::Text:
        break;
    }
    return stored;
}

TConfigTermOptions::TConfigTermOptions()
{
    // Text rows take defaultText, and other rows outside COM PORT take defaultValue through set.
    // COM PORT's integer rows are skipped, so ComPortOptions keeps its own constructor's values.
    for (const TOptionKey& row : kOptionKeys) {
        // text is tested first because a text row has no set to call.
        if (row.text)
            this->*row.text = QString::fromLatin1(row.defaultText);
        else if (row.section != kCom)
            row.set(*this, row.defaultValue);
    }
}

void TConfigTermOptions::storeOptions(TNrKeyValueSections& store) const
{
    // Clearing first leaves the store with only the table's keys, written in table order, whatever
    // it held before.
    store.Clear();
    for (const TOptionKey& row : kOptionKeys) {
        const QString section = QString::fromLatin1(row.section);
        // Flags are written as booleans; numbers, colours, masks and serial choices are written as
        // signed 32-bit integers through asStored.
        if (row.text)
            store.WriteString(section, row.key, this->*row.text);
        else if (row.kind == TOptionKind::Flag)
            store.WriteBool(section, row.key, row.get(*this) != 0);
        else
            store.WriteInteger(section, row.key, asStored(row.get(*this)));
    }
}

void TConfigTermOptions::loadOptions(const TNrKeyValueSections& store)
{
    // Each row is read on its own, so a bad or missing key affects only its own option.
    for (const TOptionKey& row : kOptionKeys) {
        const QString section = QString::fromLatin1(row.section);
        if (row.text) {
            // The current text is the default, so a missing key leaves the string unchanged.
            this->*row.text = store.ReadString(section, row.key, this->*row.text);
        } else if (row.kind == TOptionKind::Flag) {
            row.set(*this, store.ReadBool(section, row.key, row.get(*this) != 0));
        } else {
            // The current value, encoded the same way, is ReadInteger's default. A missing key
            // therefore reads back as the current value, and loadedOptionValue treats it like any
            // stored one.
            const int64_t current = row.get(*this);
            row.set(*this,
                    loadedOptionValue(row, store.ReadInteger(section, row.key, asStored(current)), current));
        }
    }
}

bool saveSettingsFile(const TConfigTermOptions& options)
{
    // A fresh store, which storeOptions clears again anyway; the result is saveConfigFile's for
    // the serialised bytes.
    TNrKeyValueSections store;
    options.storeOptions(store);
    return saveConfigFile(kSettingsFileName, store.SaveToBytes());
}

bool loadSettingsFile(TConfigTermOptions& options, QString* loadedFrom)
{
    const QString path = settingsFileToLoad();
    QByteArray bytes;
    // When the file cannot be read, false is returned before any option or loadedFrom is touched.
    if (!readOwnFile(path, &bytes))
        return false;
    TNrKeyValueSections store;
    // LoadFromBytes's result is not checked; keys it does not yield keep their current values.
    store.LoadFromBytes(bytes);
    options.loadOptions(store);
    // loadedFrom is set only after a successful load.
    if (loadedFrom)
        *loadedFrom = path;
    return true;
}

TEditorColours editorColours(const TConfigTermOptions& options)
{
    TEditorColours c;
    // With highlighting off, only useStandardColours is set and the colour fields stay 0. With it
    // on, background and gutter background share EditorBgColor, and text and gutter text share
    // EditorCommentColor.
    c.useStandardColours = !options.EditorUseSyntaxHighlighting;
    if (!c.useStandardColours) {
        c.background = c.gutterBackground = options.EditorBgColor;
        c.text = c.gutterText = options.EditorCommentColor;
    }
    return c;
}

} // namespace kestra
