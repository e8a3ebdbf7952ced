/*
 * Supplies the terminal's tool commands (snapshot, save display, key mapping, line history,
 * options) as a command table, and builds the objects they use. Create makes the snapshot viewer,
 * dialogs and line-edit panel and wires their callbacks to the main window, so it has to run
 * before any command's Run or LoadSettings, which use those pointers. TerminalKeyDown sends mapped
 * keys, and RunOptionsCommand applies the options dialog, reopening an open serial port when its
 * settings changed and the user agrees.
 */
#include "tools/TerminalTools.h"

#include "config/ConfigUnitDlg.h"
#include "connections/SelectComPort.h"
#include "platform/TextFile.h"
#include "shell/DialogPlacement.h"
#include "shell/GlowStyle.h"
#include "shell/Unit1.h"
#include "terminal/DisplayText.h"
#include "terminal/LineEditPanel.h"
#include "terminal/MapKeysDlg.h"
#include "terminal/QuickEditDlg.h"
#include "terminal/frmTextViewer.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>

#include <stdexcept>

namespace kestra {

namespace {

// A name typed without a suffix gets ".txt"; cancelling returns an empty string, which the caller
// treats as doing nothing.
QString chooseSaveDisplayFile(QWidget* owner)
{
    QFileDialog dlg(owner, QStringLiteral("Save Display As Text"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.setNameFilters({QStringLiteral("Text File (*.txt)"), QStringLiteral("Any File (*.*)")});
    // asking before overwriting is the dialog's default
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}

} // namespace

// Save Display is the only entry with an Enabled test, so it is unavailable while a paste is in
// progress.
TCommandTable TTerminalToolsModule::Commands()
{
    return {
        {.Name = "UpdateSnapshotAct",
         .Caption = "&Update Snapshot",
         .Hint = "Copy display to snapshot viewer",
         .Menu = {"&Terminal", 310},
         .Run = [this] { TextViewer->UpdateSnapshot(displayText()); }},
        {.Name = "ViewSnapshotAct",
         .Caption = "&View Snapshot",
         .Hint = "Display snapshot window",
         .Menu = {"&Terminal", 320},
         .Run = [this] { TextViewer->ViewSnapshot(); }},
        {.Name = "SaveDisplayAct",
         .Caption = "&Save Display",
         .Hint = "Save terminal display as a text file",
         .Menu = {"&Terminal", 330},
         .PopUp = {"TerminalPopupMenu", 140},
         .Enabled = [this] { return !Window().PasteFlags.InPaste; },
         .Run = [this] { saveDisplayCommand(); }},
        {.Name = "MapKeysAct",
         .Caption = "&Map Keys",
         .Hint = "Configure terminal keyboard mappings",
         .Menu = {"&Terminal", 410},
         .Run = [this] { MapTermKeys->exec(); }},
        {.Name = "HistroyAct",
         .Caption = "&Histroy",
         .Hint = "Edit the line history",
         .Menu = {"&Terminal", 420},
         .Run = [this] { LineEdit->EditHistory(); }},
        {.Name = "TermOptionsAct",
         .Caption = "&Options",
         .Hint = "Configure terminal options",
         .Icon = QStyle::SP_FileDialogDetailedView,
         .Menu = {"&Settings", 110},
         .ToolBar = {"Terminal Top", 510},
         .Run = [this] { RunOptionsCommand(); }},
    };
}

// Every object but the line-edit panel is given the main window as parent, which then owns and
// deletes it.
void TTerminalToolsModule::Create()
{
    TKestraTerminal& w = Window();
    // Created in the start-up order: snapshot viewer, settings dialog, key map, line edit list.
    TextViewer = new TTextViewer(&w);
    TextViewer->PlaceWindow = [&w](QWidget* viewer) { PlaceDialog(viewer, &w); };
    ConfigTerm = new TConfigTerm(&w);
    MapTermKeys = new TMapTermKeys(&w);
    QuickEditSettingsDlg = new TQuickEditSettingsDlg(&w);
    ChooseSaveDisplayFile = [&w] { return chooseSaveDisplayFile(&w); };

    // The line editor under the terminal.
    LineEdit = new TLineEditPanel;
    LineEdit->SetEditDialog(QuickEditSettingsDlg);
    // Lines may be sent only while connected and not pasting.
    LineEdit->CanSend = [&w] { return !w.PasteFlags.InPaste && w.ConnectionMod.IsConnected(); };
    LineEdit->SendLine = [&w](const QString& line) { w.RunCommand([&] { w.TermTxLine(line); }); };
    LineEdit->FocusTerminal = [&w] { w.FocusTerminal(); };
    LineEdit->PlaceDialog = [&w](QWidget* dlg) { PlaceDialog(dlg, &w); };
    // History edits are copied back to the window's LineEditHistory, which is what LoadSettings
    // later loads into the panel.
    LineEdit->OnHistoryChanged = [&w](const QStringList& history) { w.LineEditHistory = history; };
    // "Send" follows the connection and the paste whenever the window's commands do.
    QObject::connect(&w, &TKestraTerminal::ActionsUpdated, LineEdit, &TLineEditPanel::UpdateActions);
    w.PlaceWidget("LineEditPanel", LineEdit);

    // The settings dialog's port browser.
    ConfigTerm->BrowseComPort = [this](QWidget* owner, QString& portName) {
        // With no port selector the browse reports false and leaves portName unchanged.
        TSelectComPortDlg* select = SelectComPort;
        if (!select)
            return false;
        select->SetSelectedPortName(portName);
        PlaceDialog(select, owner);
        // Cancelling or accepting an empty selection also leaves portName as it was.
        if (select->exec() != QDialog::Accepted || select->SelectedPortName().isEmpty())
            return false;
        portName = select->SelectedPortName();
        return true;
    };
    ConfigTerm->SetStyleNames(AvailableStyleNames(), ActiveStyleName());
}

void TTerminalToolsModule::LoadSettings()
{
    LineEdit->SetHistory(Window().LineEditHistory);
}

bool TTerminalToolsModule::TerminalKeyDown(QKeyEvent* e)
{
    // A mapped key sends its string instead of itself.
    const QString s = MapTermKeys->MappKey(e);
    // An empty string means the key is not mapped; false lets the key go on to normal handling.
    if (s.isEmpty())
        return false;
    Window().RunCommand([&] { Window().TermTxString(s); });
    return true;
}

QStringList TTerminalToolsModule::displayText() const
{
    QStringList lines;
    GetDisplayText(Window().Terminal(), lines);
    return lines;
}

bool TTerminalToolsModule::SaveDisplayText(const QString& path) const
{
    return writeTextLines(path, displayText());
}

void TTerminalToolsModule::saveDisplayCommand()
{
    const QString path = ChooseSaveDisplayFile ? ChooseSaveDisplayFile() : QString();
    if (path.isEmpty())
        return;
    // Any failure to write becomes an exception that names the file; a cancelled file dialog stays
    // silent.
    if (!SaveDisplayText(path))
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\".").arg(path).toStdString());
}

void TTerminalToolsModule::RunOptionsCommand()
{
    TKestraTerminal& w = Window();
    TConfigTerm& dlg = *ConfigTerm;
    // The port settings before, for the comparison afterwards (only while a serial port is open).
    const bool serialOpen = w.ConnectionMod.IsActive() && w.ConnectionMod.PortType() == cmp_RS232;
    w.PullOptions();
    dlg.SetOptions(w.Options);
    const TConfigTermOptions before = w.Options;

    PlaceDialog(&dlg, &w);
    if (dlg.exec() != QDialog::Accepted)
        return; // Cancel changes nothing
    dlg.GetOptions(w.Options);
    w.ApplyOptions();
    // The question is asked only when a serial port was open and its settings differ; otherwise
    // the new options are already applied.
    if (!serialOpen || !ComPortSettingsDiffer(before, w.Options))
        return;
    QMessageBox box(QMessageBox::Information, w.windowTitle(),
                    QStringLiteral("Com port is active, apply new setting and reset com port?"),
                    QMessageBox::Yes | QMessageBox::No, &w);
    if (box.exec() != QMessageBox::Yes)
        return; // the port keeps its old settings; the options hold the new ones
    // Closing and reopening the port puts the new settings into effect; the caption is blank while
    // the port is closed and then shows the connection's name.
    w.ConnectionMod.ClosePort();
    w.SetCaptionMsg(QString());
    // An open failure raises the serial error, which the window's error display shows.
    w.ConnectionMod.OpenComPort(w.Options.ComPortName, w.Options.ComPortOptions);
    w.SetCaptionMsg(w.ConnectionMod.ConnectionName());
    // The window's commands are refreshed to follow the reopened connection.
    w.UpdateActions();
}

} // namespace kestra
