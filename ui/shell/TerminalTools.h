// The terminal tools in the main window: the "Screen Snapshot" viewer, the "Terminal Settings"
// dialog with the Options command, the "Map Terminal Keys" dialog behind the key handler, and the
// line editor under the terminal with its "Line Edit List" dialog. AttachTerminalTools creates
// them once, right after the main window (they live as long as it does), and gives the window's
// commands their behaviour: Update Snapshot, View Snapshot, Save Display, Map Keys, Histroy and
// Options.
#pragma once

#include <QString>
#include <functional>

namespace kestra {

class TKestraTerminal;
class TConfigTerm;
class TLineEditPanel;
class TMapTermKeys;
class TQuickEditSettingsDlg;
class TSelectComPortDlg;
class TTextViewer;

struct TTerminalTools {
    TTextViewer* TextViewer = nullptr;
    TConfigTerm* ConfigTerm = nullptr;
    TMapTermKeys* MapTermKeys = nullptr;
    TQuickEditSettingsDlg* QuickEditSettingsDlg = nullptr;
    TLineEditPanel* LineEdit = nullptr;

    // The "Save Display As Text" chooser; returns the file chosen or an empty string. Tests
    // replace it.
    std::function<QString()> ChooseSaveDisplayFile;
};

// Creates the tools for the window (after its creation, which has loaded the settings and the
// history) and binds its commands. selectComPort: the "Select Com Port" dialog that the settings
// dialog's " ---" button opens (none: the button does nothing).
TTerminalTools& AttachTerminalTools(TKestraTerminal& window, TSelectComPortDlg* selectComPort = nullptr);

// The tools attached to the window, or null.
TTerminalTools* TerminalTools(const TKestraTerminal& window);

// "Save Display": the display text written to path, 8-bit code page, CR LF after every line.
// False when the file cannot be written (the old one, if any, stays as it was).
bool SaveDisplayText(const TKestraTerminal& window, const QString& path);

// The Options command: the dialog on the window's options; on OK the options are taken and
// applied, and when a serial port is open and its settings changed, the question whether to reset
// the port (Yes: closed and opened again with the new settings).
void RunOptionsCommand(TKestraTerminal& window);

} // namespace kestra
