// The terminal tools of the main window, as one feature module: the "Screen Snapshot" viewer, the
// "Terminal Settings" dialog with the Options command, the "Map Terminal Keys" dialog behind the
// terminal's keys, and the line editor under the terminal with its "Line Edit List" dialog. Its
// commands are Update Snapshot, View Snapshot, Save Display, Map Keys, Histroy and Options.
#pragma once

#include "shell/FeatureModule.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

namespace kestra {

class TConfigTerm;
class TLineEditPanel;
class TMapTermKeys;
class TQuickEditSettingsDlg;
class TSelectComPortDlg;
class TTextViewer;

class TTerminalToolsModule : public TFeatureModule {
public:
    const char* Name() const override { return "TerminalTools"; }
    void Create() override;
    TCommandTable Commands() override;
    void LoadSettings() override;
    bool TerminalKeyDown(QKeyEvent* e) override;

    // "Save Display": the display text written to path, 8-bit code page, CR LF after every line.
    // False when the file cannot be written (the old one, if any, stays as it was).
    bool SaveDisplayText(const QString& path) const;

    // The Options command: the dialog on the window's options; on OK the options are taken and
    // applied, and when a serial port is open and its settings changed, the question whether to
    // reset the port (Yes: closed and opened again with the new settings).
    void RunOptionsCommand();

    // Created with the window, in this order.
    TTextViewer* TextViewer = nullptr;
    TConfigTerm* ConfigTerm = nullptr;
    TMapTermKeys* MapTermKeys = nullptr;
    TQuickEditSettingsDlg* QuickEditSettingsDlg = nullptr;
    TLineEditPanel* LineEdit = nullptr;

    // The "Select Com Port" dialog that the settings dialog's " ---" button opens (none: the
    // button does nothing).
    QPointer<TSelectComPortDlg> SelectComPort;

    // The "Save Display As Text" chooser; returns the file chosen or an empty string. Tests
    // replace it.
    std::function<QString()> ChooseSaveDisplayFile;

private:
    QStringList displayText() const;
    void saveDisplayCommand();
};

} // namespace kestra
