// "Terminal Settings": the dialog that edits the terminal options on five pages (Terminal,
// Command Codes, Com Port, Editor, Block File) with the style chooser below them. SetOptions fills
// every control from an options object and GetOptions writes every control back; the dialog keeps
// nothing of its own between showings but what its controls show. The "Options" command of the
// main window shows it and applies the result (RunOptionsCommand below).
//
// Port names: the page shows the number of a "COMn" name. A port that was given as a device path
// (a pty, a /dev/serial/by-id link) has no number; the page shows the smallest one and keeps the
// path for as long as that number is left alone, so that looking at the settings does not lose
// the device the terminal is using.
#pragma once

#include "config/ConfigUnit.h"

#include <QDialog>
#include <QStringList>
#include <array>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace kestra {

class TColorBox;

class TConfigTerm : public QDialog {
    Q_OBJECT
public:
    explicit TConfigTerm(QWidget* parent = nullptr);

    void SetOptions(const TConfigTermOptions& Options);
    void GetOptions(TConfigTermOptions& Options) const;

    // The style chooser's list (sorted here) and the style to select; by default the styles of
    // this Qt plus "Glow".
    void SetStyleNames(const QStringList& names, const QString& active);

    // "Set Windows Defaults": the Com Port page's line settings become the device's own.
    void SetWindowsDefaults();

    // The number shown for a port name: the digits after the first three characters of its last
    // path element ("COM7" and "\\.\COM7" give 7), 0 when they are not a number.
    static int PortNumberFromName(const QString& name);

    // How " ---" chooses a port (the "Select Com Port" dialog, set by the main window): given the
    // current port name, true and the chosen name on OK. How the "Font" buttons choose a font.
    std::function<bool(QWidget* parent, QString& portName)> BrowseComPort;
    std::function<bool(QWidget* parent, QString& face, int& size)> ChooseFont;

    bool fIsFirstActivate = true;

    // ---- controls (object names as in the form) ----
    QTabWidget* Pages;
    // Terminal
    TColorBox* C_TextColor;
    TColorBox* C_BGColor;
    QLabel* C_ColorSample;
    QCheckBox* C_RedrawAfterBgColorChange;
    QPushButton* C_TermFont;
    QLabel* C_TermFontSample;
    QSpinBox* C_DisplayColumns;
    QSpinBox* C_DisplayRows;
    QSpinBox* C_DisplayTabSize;
    QCheckBox* C_LocalEcho;
    // The session: scrollback lines (0: none) and reconnecting a lost serial or TCP link.
    QSpinBox* C_ScrollbackLines = nullptr;
    QCheckBox* C_ReconnectSerial = nullptr;
    QCheckBox* C_ReconnectTcp = nullptr;
    QCheckBox* C_ParseBytesAsUtf8;
    QCheckBox* C_AbortPasteOnForthError;
    QSpinBox* C_PasteTextLineDelayMS;
    QCheckBox* C_PasteWaitForAnswer;
    QSpinBox* C_PasteAnswerLimitMS;
    QButtonGroup* C_EnterKeyMode;
    // Command Codes
    std::array<QPushButton*, 27> C_CtrlCodes{};
    QCheckBox* C_CrIsNewLine;
    QCheckBox* C_BackspaceErases;
    // Com Port
    QSpinBox* C_ComPortNumber;
    QPushButton* C_BrowseComPorts;
    QComboBox* C_BaudRate;
    QComboBox* C_DataBits;
    QComboBox* C_StopBits;
    QComboBox* C_Parity;
    QComboBox* C_DtrControl;
    QComboBox* C_RtsControl;
    QCheckBox* C_CtsFlow;
    QCheckBox* C_DsrFlow;
    QCheckBox* C_TxFlow;
    QCheckBox* C_RxFlow;
    QLineEdit* C_XonChar;
    QLineEdit* C_XoffChar;
    QPushButton* C_SetWindowsDefaults;
    // Editor
    QPushButton* C_EditFont;
    QLabel* C_EditFontSample;
    QSpinBox* C_EditorTabSize;
    QSpinBox* C_EditorMaxNumericBase;
    QWidget* C_EditorSamplePanel;
    std::array<QLabel*, 6> C_EditorSamples{};
    TColorBox* C_EditorBgColor;
    TColorBox* C_EditorBaseWordColor;
    TColorBox* C_EditorCompiledWordColor;
    TColorBox* C_EditorNumericColor;
    TColorBox* C_EditorStringColor;
    TColorBox* C_EditorCommentColor;
    TColorBox* C_EditorSymbolColor;
    QCheckBox* C_EditorUseSyntaxHighlighting;
    QButtonGroup* C_EditorDefaultFileExtn;
    QButtonGroup* C_EditorForthSyntax;
    // Block File
    QCheckBox* C_EditCompileStartsLine;
    QCheckBox* C_EditWordWrapBlockFile;
    QCheckBox* C_EditSyncBlockEditor;
    QCheckBox* C_EditSyncCodeEditorSaves;
    QButtonGroup* C_EditorCaptionBlocks;
    // bottom bar
    QComboBox* C_StyleName;
    QPushButton* OkButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildTerminalPage();
    QWidget* buildCommandCodesPage();
    QWidget* buildComPortPage();
    QWidget* buildEditorPage();
    QWidget* buildBlockFilePage();
    void resetComPortPage();
    void readComPortPage(TComOptions& options) const;
    QString portNameFromPage() const;
    void setPortName(const QString& name);
    void browseComPorts();
    void updateColorSample();
    void updateTermFontSample();
    void updateEditorSamples();

    QString fTermFontFace;
    int fTermFontSize = 10;
    QString fEditFontFace;
    int fEditFontSize = 0;
    // The device path behind the number shown, while that number is unchanged.
    QString fShownPortName;
    int fShownPortNumber = 0;
};

// The command-code buttons' captions, code 0 to 26.
extern const std::array<const char*, 27> kCtrlCodeCaptions;

// True when the serial settings of two options differ as the settings file would hold them:
// their COM PORT sections compared key by key, in order, case-sensitively.
bool ComPortSettingsDiffer(const TConfigTermOptions& before, const TConfigTermOptions& after);

} // namespace kestra
