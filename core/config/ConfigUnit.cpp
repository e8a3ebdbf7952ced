#include "ConfigUnit.h"

#include "ConfigFolders.h"

#include <QFileInfo>

namespace kestra {

namespace {

// Colours and unsigned numbers are stored as the signed 32-bit integers of the file format.
int32_t asStored(uint32_t v)
{
    return static_cast<int32_t>(v);
}

} // namespace

void TConfigTermOptions::storeOptions(TNrKeyValueSections& store) const
{
    store.Clear();

    const QString com = QString::fromLatin1(kComPortSection);
    const TComSoftwareFlow soft = ComPortOptions.SoftwareFlowValues();
    const TComHardwareFlow hard = ComPortOptions.HardwareFlowValues();
    store.WriteString(com, "PortName", ComPortName);
    store.WriteInteger(com, "BaudRate", ComPortOptions.BaudRate());
    store.WriteInteger(com, "Parity", ComPortOptions.Parity());
    store.WriteInteger(com, "DataBits", ComPortOptions.DataBits());
    store.WriteInteger(com, "StopBits", ComPortOptions.StopBits());
    store.WriteBool(com, "RxFlow", soft.RxFlow());
    store.WriteBool(com, "TxFlow", soft.TxFlow());
    store.WriteInteger(com, "XonChar", soft.XonChar());
    store.WriteInteger(com, "XoffChar", soft.XoffChar());
    store.WriteInteger(com, "TxDtrState", hard.TxDtrState());
    store.WriteInteger(com, "RxRTSState", hard.RxRTSState());
    store.WriteBool(com, "TxUseCtsFlow", hard.TxUseCtsFlow());
    store.WriteBool(com, "TxUseDsrFlow", hard.TxUseDsrFlow());
    store.WriteBool(com, "TxDsrSensitivity", hard.TxDsrSensitivity());

    const QString tcp = QString::fromLatin1(kTcpPortSection);
    store.WriteString(tcp, "HostAddress", TcpHostAddress);
    store.WriteString(tcp, "HostPort", TcpHostPort);

    const QString d = QString::fromLatin1(kDisplaySection);
    store.WriteString(d, "FontFace", FontFace);
    store.WriteInteger(d, "FontSize", FontSize);
    store.WriteInteger(d, "TextColor", asStored(TextColor));
    store.WriteInteger(d, "BGColor", asStored(BGColor));
    store.WriteInteger(d, "DisplayColumns", DisplayColumns);
    store.WriteInteger(d, "DisplayRows", DisplayRows);
    store.WriteInteger(d, "DisplayTabSize", DisplayTabSize);
    store.WriteInteger(d, "PasteTextLineDelayMS", asStored(PasteTextLineDelayMS));
    store.WriteBool(d, "AbortPasteOnForthError", AbortPasteOnForthError);
    store.WriteBool(d, "BackspaceErases", BackspaceErases);
    store.WriteBool(d, "RedrawAfterBgColorChange", RedrawAfterBgColorChange);
    store.WriteBool(d, "CrIsNewLine", CrIsNewLine);
    store.WriteInteger(d, "AllowedCtrlCodes", asStored(AllowedCtrlCodes));
    store.WriteInteger(d, "EnterKeyMode", EnterKeyMode);
    store.WriteBool(d, "LocalEcho", LocalEcho);
    store.WriteBool(d, "ParseBytesAsUtf8", ParseBytesAsUtf8);

    const QString e = QString::fromLatin1(kEditorSection);
    store.WriteInteger(e, "EditorTabSize", EditorTabSize);
    store.WriteInteger(e, "EditorBgColor", asStored(EditorBgColor));
    store.WriteBool(e, "EditorUseSyntaxHighlighting", EditorUseSyntaxHighlighting);
    store.WriteInteger(e, "EditorBaseWordColor", asStored(EditorBaseWordColor));
    store.WriteInteger(e, "EditorCompiledWordColor", asStored(EditorCompiledWordColor));
    store.WriteInteger(e, "EditorNumericColor", asStored(EditorNumericColor));
    store.WriteInteger(e, "EditorStringColor", asStored(EditorStringColor));
    store.WriteInteger(e, "EditorCommentColor", asStored(EditorCommentColor));
    store.WriteInteger(e, "EditorSymbolColor", asStored(EditorSymbolColor));
    store.WriteString(e, "EditFontFace", EditFontFace);
    store.WriteInteger(e, "EditFontSize", EditFontSize);
    store.WriteBool(e, "EditCompileStartsLine", EditCompileStartsLine);
    store.WriteBool(e, "EditWordWrapBlockFile", EditWordWrapBlockFile);
    store.WriteBool(e, "EditSyncBlockEditor", EditSyncBlockEditor);
    store.WriteBool(e, "EditSyncCodeEditorSaves", EditSyncCodeEditorSaves);
    store.WriteInteger(e, "EditorCaptionBlocks", EditorCaptionBlocks);
    store.WriteInteger(e, "EditorMaxNumericBase", EditorMaxNumericBase);
    store.WriteString(e, "EditorDefaultFileExtn", EditorDefaultFileExtn);
    store.WriteInteger(e, "EditorForthSyntax", EditorForthSyntax);

    store.WriteString(QString::fromLatin1(kStyleSection), "StyleName", StyleName);
}

void TConfigTermOptions::loadOptions(const TNrKeyValueSections& store)
{
    const QString com = QString::fromLatin1(kComPortSection);
    TComOptions& port = ComPortOptions;
    ComPortName = store.ReadString(com, "PortName", ComPortName);
    // Numbers outside a choice's range are the setters' business (ignored, or the first choice).
    port.SetBaudRate(static_cast<TComBaudRate>(store.ReadInteger(com, "BaudRate", port.BaudRate())));
    port.SetParity(static_cast<TComParity>(store.ReadInteger(com, "Parity", port.Parity())));
    port.SetDataBits(static_cast<TComDataBits>(store.ReadInteger(com, "DataBits", port.DataBits())));
    port.SetStopBits(static_cast<TComStopBits>(store.ReadInteger(com, "StopBits", port.StopBits())));
    TComSoftwareFlow& soft = port.SoftwareFlow();
    soft.SetRxFlow(store.ReadBool(com, "RxFlow", soft.RxFlow()));
    soft.SetTxFlow(store.ReadBool(com, "TxFlow", soft.TxFlow()));
    soft.SetXonChar(static_cast<uint8_t>(store.ReadInteger(com, "XonChar", soft.XonChar())));
    soft.SetXoffChar(static_cast<uint8_t>(store.ReadInteger(com, "XoffChar", soft.XoffChar())));
    TComHardwareFlow& hard = port.HardwareFlow();
    hard.SetTxDtrState(static_cast<TComDtrState>(store.ReadInteger(com, "TxDtrState", hard.TxDtrState())));
    hard.SetRxRTSState(static_cast<TComRtsState>(store.ReadInteger(com, "RxRTSState", hard.RxRTSState())));
    hard.SetTxUseCtsFlow(store.ReadBool(com, "TxUseCtsFlow", hard.TxUseCtsFlow()));
    hard.SetTxUseDsrFlow(store.ReadBool(com, "TxUseDsrFlow", hard.TxUseDsrFlow()));
    hard.SetTxDsrSensitivity(store.ReadBool(com, "TxDsrSensitivity", hard.TxDsrSensitivity()));

    const QString tcp = QString::fromLatin1(kTcpPortSection);
    TcpHostAddress = store.ReadString(tcp, "HostAddress", TcpHostAddress);
    TcpHostPort = store.ReadString(tcp, "HostPort", TcpHostPort);

    auto readColour = [&store](const QString& section, const char* key, uint32_t& colour) {
        colour = static_cast<uint32_t>(store.ReadInteger(section, key, asStored(colour)));
    };
    const QString d = QString::fromLatin1(kDisplaySection);
    FontFace = store.ReadString(d, "FontFace", FontFace);
    FontSize = store.ReadInteger(d, "FontSize", FontSize);
    readColour(d, "TextColor", TextColor);
    readColour(d, "BGColor", BGColor);
    DisplayColumns = store.ReadInteger(d, "DisplayColumns", DisplayColumns);
    DisplayRows = store.ReadInteger(d, "DisplayRows", DisplayRows);
    DisplayTabSize = store.ReadInteger(d, "DisplayTabSize", DisplayTabSize);
    PasteTextLineDelayMS =
        static_cast<uint32_t>(store.ReadInteger(d, "PasteTextLineDelayMS", asStored(PasteTextLineDelayMS)));
    AbortPasteOnForthError = store.ReadBool(d, "AbortPasteOnForthError", AbortPasteOnForthError);
    BackspaceErases = store.ReadBool(d, "BackspaceErases", BackspaceErases);
    RedrawAfterBgColorChange = store.ReadBool(d, "RedrawAfterBgColorChange", RedrawAfterBgColorChange);
    CrIsNewLine = store.ReadBool(d, "CrIsNewLine", CrIsNewLine);
    AllowedCtrlCodes = static_cast<TConfigTermCtrlCodes>(
        store.ReadInteger(d, "AllowedCtrlCodes", asStored(AllowedCtrlCodes)));
    // Kept as read, in 8 bits; the Enter key treats an unknown mode as its own business.
    EnterKeyMode = static_cast<TConfigTermEnterKeyMode>(
        static_cast<uint8_t>(store.ReadInteger(d, "EnterKeyMode", EnterKeyMode)));
    LocalEcho = store.ReadBool(d, "LocalEcho", LocalEcho);
    ParseBytesAsUtf8 = store.ReadBool(d, "ParseBytesAsUtf8", ParseBytesAsUtf8);

    const QString e = QString::fromLatin1(kEditorSection);
    EditorTabSize = store.ReadInteger(e, "EditorTabSize", EditorTabSize);
    readColour(e, "EditorBgColor", EditorBgColor);
    EditorUseSyntaxHighlighting =
        store.ReadBool(e, "EditorUseSyntaxHighlighting", EditorUseSyntaxHighlighting);
    readColour(e, "EditorBaseWordColor", EditorBaseWordColor);
    readColour(e, "EditorCompiledWordColor", EditorCompiledWordColor);
    readColour(e, "EditorNumericColor", EditorNumericColor);
    readColour(e, "EditorStringColor", EditorStringColor);
    readColour(e, "EditorCommentColor", EditorCommentColor);
    readColour(e, "EditorSymbolColor", EditorSymbolColor);
    EditFontFace = store.ReadString(e, "EditFontFace", EditFontFace);
    EditFontSize = store.ReadInteger(e, "EditFontSize", EditFontSize);
    EditCompileStartsLine = store.ReadBool(e, "EditCompileStartsLine", EditCompileStartsLine);
    EditWordWrapBlockFile = store.ReadBool(e, "EditWordWrapBlockFile", EditWordWrapBlockFile);
    EditSyncBlockEditor = store.ReadBool(e, "EditSyncBlockEditor", EditSyncBlockEditor);
    EditSyncCodeEditorSaves = store.ReadBool(e, "EditSyncCodeEditorSaves", EditSyncCodeEditorSaves);
    EditorCaptionBlocks = store.ReadInteger(e, "EditorCaptionBlocks", EditorCaptionBlocks);
    EditorMaxNumericBase = store.ReadInteger(e, "EditorMaxNumericBase", EditorMaxNumericBase);
    EditorDefaultFileExtn = store.ReadString(e, "EditorDefaultFileExtn", EditorDefaultFileExtn);
    EditorForthSyntax = store.ReadInteger(e, "EditorForthSyntax", EditorForthSyntax);

    StyleName = store.ReadString(QString::fromLatin1(kStyleSection), "StyleName", StyleName);
}

bool saveSettingsFile(const TConfigTermOptions& options)
{
    TNrKeyValueSections store;
    options.storeOptions(store);
    return store.SaveToFile(settingsFilePath());
}

bool loadSettingsFile(TConfigTermOptions& options, QString* loadedFrom)
{
    const QString path = settingsFileToLoad();
    TNrKeyValueSections store;
    if (!store.LoadFromFile(path))
        return false;
    options.loadOptions(store);
    if (loadedFrom)
        *loadedFrom = path;
    return true;
}

TEditorColours editorColours(const TConfigTermOptions& options)
{
    TEditorColours c;
    c.useStandardColours = !options.EditorUseSyntaxHighlighting;
    if (!c.useStandardColours) {
        c.background = c.gutterBackground = options.EditorBgColor;
        c.text = c.gutterText = options.EditorCommentColor;
    }
    return c;
}

} // namespace kestra
