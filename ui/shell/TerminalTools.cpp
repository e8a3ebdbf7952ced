/*
 * Creates the terminal tools for a main window once and gives the window's tool commands their
 * handlers. The tools struct is allocated on the heap; its address is kept as a dynamic property
 * of the window, which TerminalTools reads back, and it is deleted when the window is destroyed.
 * The dialogs are children of the window. RunOptionsCommand shows the settings dialog on the
 * window's options and may reopen an open serial port with the new settings.
 */
#include "shell/TerminalTools.h"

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
#include "terminal/TerminalView.h"
#include "terminal/frmTextViewer.h"

#include <QAction>
#include <QFileDialog>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>

#include <stdexcept>

namespace kestra {

namespace {
// The dynamic property under which the tools' address is kept as a void pointer.
const char kToolsProperty[] = "kestraTerminalTools";

QStringList displayText(const TKestraTerminal& w)
{
    QStringList lines;
    GetDisplayText(w.SimpleTerminal1->Terminal(), lines);
    return lines;
}

QString chooseSaveDisplayFile(QWidget* owner)
{
    // Returns the first file chosen, or an empty string when the dialog is cancelled.
    QFileDialog dlg(owner, QStringLiteral("Save Display As Text"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.setNameFilters({QStringLiteral("Text File (*.txt)"), QStringLiteral("Any File (*.*)")});
    // asking before overwriting is the dialog's default
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}
} // namespace

TTerminalTools* TerminalTools(const TKestraTerminal& window)
{
    // With no property set, the variant is invalid and the cast yields null.
    return static_cast<TTerminalTools*>(window.property(kToolsProperty).value<void*>());
}

bool SaveDisplayText(const TKestraTerminal& window, const QString& path)
{
    return writeTextLines(path, displayText(window));
}

void RunOptionsCommand(TKestraTerminal& w)
{
    // A window without tools has no Options command to run, so nothing happens.
    TTerminalTools* tools = TerminalTools(w);
    if (!tools)
        return;
    TConfigTerm& dlg = *tools->ConfigTerm;
    // The port settings before, for the comparison afterwards (only while a serial port is open).
    const bool serialOpen = w.ConnectionMod.IsActive() && w.ConnectionMod.PortType() == cmp_RS232;
    // Editor values and the active style are pulled into Options first, so the dialog opens on
    // what is in use now.
    if (w.OnPullEditorValues)
        w.OnPullEditorValues(w.Options);
    w.Options.StyleName = ActiveStyleName();
    dlg.SetOptions(w.Options);
    // Copied after SetOptions, so the comparison below sees the options exactly as the dialog was
    // given them.
    const TConfigTermOptions before = w.Options;

    PlaceDialog(&dlg, &w);
    if (dlg.exec() != QDialog::Accepted)
        return; // Cancel changes nothing
    dlg.GetOptions(w.Options);
    w.ApplyOptions();
    // Options are applied either way; the question comes only when a serial port was open before
    // the dialog and its settings changed.
    if (!serialOpen || !ComPortSettingsDiffer(before, w.Options))
        return;
    QMessageBox box(QMessageBox::Information, w.windowTitle(),
                    QStringLiteral("Com port is active, apply new setting and reset com port?"),
                    QMessageBox::Yes | QMessageBox::No, &w);
    if (box.exec() != QMessageBox::Yes)
        return; // the port keeps its old settings; the options hold the new ones
    w.ConnectionMod.ClosePort();
    w.SetCaptionMsg(QString());
    // An open failure raises the serial error, which the window's error display shows.
    w.ConnectionMod.OpenComPort(w.Options.ComPortName, w.Options.ComPortOptions);
    w.SetCaptionMsg(w.ConnectionMod.ConnectionName());
    w.UpdateActions();
}

TTerminalTools& AttachTerminalTools(TKestraTerminal& w, TSelectComPortDlg* selectComPort)
{
    // A second call returns the existing tools unchanged, and its selectComPort is ignored.
    if (TTerminalTools* existing = TerminalTools(w))
        return *existing;
    auto* tools = new TTerminalTools;
    // Only the struct is deleted here; the dialogs and the panel are children of widgets the
    // window owns. The lambdas below capture the window by reference, which stays valid for as
    // long as the tools exist.
    QObject::connect(&w, &QObject::destroyed, [tools] { delete tools; });
    // Stored before anything else is created, so TerminalTools finds the tools from here on.
    w.setProperty(kToolsProperty, QVariant::fromValue(static_cast<void*>(tools)));

    // Created in the start-up order: snapshot viewer, settings dialog, key map, line edit list.
    tools->TextViewer = new TTextViewer(&w);
    tools->ConfigTerm = new TConfigTerm(&w);
    tools->MapTermKeys = new TMapTermKeys(&w);
    tools->QuickEditSettingsDlg = new TQuickEditSettingsDlg(&w);
    tools->ChooseSaveDisplayFile = [&w] { return chooseSaveDisplayFile(&w); };

    // Keys: a mapped key sends its string instead of itself.
    TMapTermKeys* keys = tools->MapTermKeys;
    w.MappKey = [keys](QKeyEvent* e) { return keys->MappKey(e); };

    // The line editor under the terminal.
    auto* panel = new TLineEditPanel(w.LineEditPanel);
    tools->LineEdit = panel;
    if (QLayout* lay = w.LineEditPanel->layout())
        lay->addWidget(panel);
    panel->SetEditDialog(tools->QuickEditSettingsDlg);
    // Sending from the line editor is refused while a paste runs or when no connection is up.
    panel->CanSend = [&w] { return !w.PasteFlags.InPaste && w.ConnectionMod.IsConnected(); };
    // Goes through RunCommand, so an exception from the transmit path, such as a closed
    // connection, is shown instead of leaving the panel's handler.
    panel->SendLine = [&w](const QString& line) { w.RunCommand([&] { w.TermTxLine(line); }); };
    panel->FocusTerminal = [&w] { w.SimpleTerminal1->setFocus(); };
    panel->PlaceDialog = [&w](QWidget* dlg) { PlaceDialog(dlg, &w); };
    panel->OnHistoryChanged = [&w](const QStringList& history) { w.LineEditHistory = history; };
    panel->SetHistory(w.LineEditHistory); // loaded with the settings

    // The settings dialog's port browser.
    QPointer<TSelectComPortDlg> select = selectComPort;
    tools->ConfigTerm->BrowseComPort = [select](QWidget* owner, QString& portName) {
        if (!select)
            return false;
        select->SetSelectedPortName(portName);
        PlaceDialog(select, owner);
        // Cancel or an empty selection leaves portName as it was and answers false.
        if (select->exec() != QDialog::Accepted || select->SelectedPortName().isEmpty())
            return false;
        portName = select->SelectedPortName();
        return true;
    };
    tools->ConfigTerm->SetStyleNames(AvailableStyleNames(), ActiveStyleName());

    // The commands.
    auto always = [] { return true; };
    TTextViewer* viewer = tools->TextViewer;
    w.SetCommandHandler(
        QStringLiteral("UpdateSnapshotAct"), [&w, viewer] { viewer->UpdateSnapshot(displayText(w)); },
        always);
    w.SetCommandHandler(
        QStringLiteral("ViewSnapshotAct"), [viewer] { viewer->ViewSnapshot(); }, always);
    w.SetCommandHandler(
        QStringLiteral("SaveDisplayAct"),
        [&w, tools] {
            // An empty path, from Cancel or from no chooser at all, saves nothing.
            const QString path = tools->ChooseSaveDisplayFile ? tools->ChooseSaveDisplayFile() : QString();
            if (path.isEmpty())
                return;
            // The exception reaches the window's action handler, which runs handlers through
            // RunCommand and shows its message in a box.
            if (!SaveDisplayText(w, path))
                throw std::runtime_error(
                    QStringLiteral("Cannot create file \"%1\".").arg(path).toStdString());
        },
        [&w] { return !w.PasteFlags.InPaste; });
    w.SetCommandHandler(
        QStringLiteral("MapKeysAct"), [keys] { keys->exec(); }, always);
    w.SetCommandHandler(
        QStringLiteral("HistroyAct"), [panel] { panel->EditHistory(); }, always);
    w.SetCommandHandler(
        QStringLiteral("TermOptionsAct"), [&w] { RunOptionsCommand(w); }, always);
    // The command's caption and hints are set here, overwriting those it was declared with.
    if (QAction* options = w.Action(QStringLiteral("TermOptionsAct"))) {
        options->setText(QStringLiteral("&Options"));
        options->setStatusTip(QStringLiteral("Configure terminal options"));
        options->setToolTip(QStringLiteral("Configure terminal options"));
    }
    return *tools;
}

} // namespace kestra
