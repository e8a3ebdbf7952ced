/*
 * Runs the main window's terminal session features: the session log and the Byte Monitor pane,
 * both fed through traffic taps on the connection manager, plus copy, middle-click paste, and the
 * wait for a lost link to return. Create builds the hidden dock and sets the window's link-lost
 * and middle-click hooks; the destructor unhooks them. A tap id of zero means no tap is held,
 * which is how StartLog, StopLog and monitorVisibility decide what to remove. The reconnect state
 * (fWaitName, empty when not waiting; fAttempting; fBackoff) is driven by linkLost, reconnectTick
 * and endWait through one single-shot timer.
 */
#include "TerminalSession.h"

#include "ByteMonitorView.h"
#include "SessionLogDlg.h"
#include "connections/ComRxOptions.h"
#include "platform/TextFile.h"
#include "shell/DialogPlacement.h"
#include "paste/TerminalPaste.h"
#include "shell/Unit1.h"
#include "terminal/TerminalView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestra {

TTerminalSessionModule::~TTerminalSessionModule()
{
    // Cleared first, so a link lost during teardown cannot call linkLost on a module being
    // destroyed.
    Window().ConnectionMod.OnLinkLost = nullptr;
    fReconnectTimer.stop();
    // The tap callbacks capture this module, so the taps are removed before it goes.
    if (fLogTap)
        Window().ConnectionMod.RemoveTrafficTap(fLogTap);
    if (fMonitorTap)
        Window().ConnectionMod.RemoveTrafficTap(fMonitorTap);
    fMonitorTimer.stop();
    // The pane reads this module's model: it goes with the module, not later with the window.
    if (fDock) {
        // Disconnecting first keeps any signal emitted while the dock is destroyed from reaching
        // lambdas that use this module.
        QObject::disconnect(fDock, nullptr, nullptr, nullptr);
        delete fDock.data();
    }
}

void TTerminalSessionModule::Create()
{
    TKestraTerminal& w = Window();
    // Parented to the window; fDock is a QPointer, so it reads null if the window deletes the dock
    // first.
    fDock = new QDockWidget(QStringLiteral("Byte Monitor"), &w);
    fDock->setObjectName(QStringLiteral("ByteMonitor"));
    auto* pane = new QWidget(fDock);
    auto* bar = new QToolBar(pane);
    bar->setObjectName(QStringLiteral("ByteMonitorTools"));
    bar->setIconSize(QSize(16, 16));
    fPause = new QToolButton(bar);
    fPause->setObjectName(QStringLiteral("ByteMonitorPause"));
    fPause->setText(QStringLiteral("Pause"));
    fPause->setCheckable(true);
    bar->addWidget(fPause);
    QAction* clear = bar->addAction(QStringLiteral("Clear"));
    clear->setObjectName(QStringLiteral("ByteMonitorClear"));
    QAction* save = bar->addAction(QStringLiteral("Save..."));
    save->setObjectName(QStringLiteral("ByteMonitorSave"));
    fView = new TByteMonitorView(fMonitor, pane);
    auto* lay = new QVBoxLayout(pane);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(bar);
    lay->addWidget(fView, 1);
    fDock->setWidget(pane);
    w.addDockWidget(Qt::RightDockWidgetArea, fDock);
    // Starts hidden, so no monitor tap exists until the pane is first shown.
    fDock->hide();

    // These lambdas use fDock as their context object, so their connections end when the dock is
    // destroyed.
    QObject::connect(fPause, &QToolButton::toggled, fDock, [this](bool on) { SetMonitorPaused(on); });
    QObject::connect(clear, &QAction::triggered, fDock, [this] { ClearMonitor(); });
    QObject::connect(save, &QAction::triggered, fDock, [this] {
        const QString path =
            ChooseMonitorFile ? ChooseMonitorFile()
                              : QFileDialog::getSaveFileName(fDock, QStringLiteral("Save Byte Monitor"),
                                                             QString(), QStringLiteral("Text files (*.txt)"));
        // An empty path means the chooser was cancelled, and nothing is written.
        if (!path.isEmpty() && !SaveMonitorText(path))
            TKestraTerminal::ShowException(QStringLiteral("Cannot write \"%1\".").arg(path), fDock);
    });
    QObject::connect(fDock, &QDockWidget::visibilityChanged, fDock, [this](bool v) { monitorVisibility(v); });
    // The tap adds bytes to the model as they arrive; the pane itself is refreshed at most ten
    // times a second.
    fMonitorTimer.setInterval(100);
    QObject::connect(&fMonitorTimer, &QTimer::timeout, fDock, [this] { refreshMonitor(); });
    showLogState();

    w.ConnectionMod.OnLinkLost = [this](const QString& name, TConnectionManType type) {
        linkLost(name, type);
    };
    // Single shot: each tick or each linkLost restarts it with the next delay.
    fReconnectTimer.setSingleShot(true);
    QObject::connect(&fReconnectTimer, &QTimer::timeout, fDock, [this] { reconnectTick(); });

    // Middle click pastes the primary selection through the paste path, as "Paste" does.
    w.SimpleTerminal1->OnMiddleClick = [this] { PastePrimarySelection(); };
}

void TTerminalSessionModule::CopySelection()
{
    const QString text = Window().SimpleTerminal1->SelectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TTerminalSessionModule::PastePrimarySelection()
{
    TKestraTerminal& w = Window();
    QClipboard* clipboard = QApplication::clipboard();
    // When the paste module is absent, a middle click does nothing.
    auto* paste = w.Module<TTerminalPasteModule>();
    // Where the platform has no primary selection, the clipboard is used instead.
    const QString text =
        clipboard->text(clipboard->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
    // Nothing starts while a paste runs or without a connection.
    if (!paste || text.isEmpty() || w.PasteFlags.InPaste || !w.ConnectionMod.IsConnected())
        return;
    const QStringList lines = splitLines(text);
    // The lambda refers to the local list, so it must run before this method returns.
    w.RunCommand([&] { paste->StartPaste(&lines); });
}

TCommandTable TTerminalSessionModule::Commands()
{
    return {
        {.Name = "SessionLogAct",
         .Caption = "&Log to File...",
         .Hint = "Append what the board sends to a file",
         .Menu = {"&Terminal", 510},
         .Enabled = [this] { return !fLog.Active(); },
         .Run = [this] { logCommand(); }},
        {.Name = "SessionLogStopAct",
         .Caption = "Stop L&og",
         .Hint = "Close the session log",
         .Menu = {"&Terminal", 520},
         .Enabled = [this] { return fLog.Active(); },
         .Run = [this] { StopLog(); }},
        {.Name = "TerminalCopyAct",
         .Caption = "C&opy",
         .Hint = "Copy the selected terminal text",
         .ShortCut = "Ctrl+Shift+C",
         .Menu = {"&Terminal", 540},
         .PopUp = {"TerminalPopupMenu", 115},
         .Enabled = [this] { return !Window().SimpleTerminal1->Selection().Empty(); },
         .Run = [this] { CopySelection(); }},
        {.Name = "ReconnectStopAct",
         .Caption = "Stop &Reconnecting",
         .Hint = "Stop waiting for the lost connection to return",
         .Menu = {"&Comunication", 240},
         .Enabled = [this] { return Reconnecting(); },
         .Run = [this] { StopReconnecting(); }},
        {.Name = "ByteMonitorAct",
         .Caption = "&Byte Monitor",
         .Hint = "Show or hide the bytes received and sent",
         .Menu = {"&Terminal", 530},
         .Run =
             [this] {
                 // Toggles the pane; when it is shown, raise brings it to the front if it is
                 // tabbed with another dock.
                 fDock->setVisible(!fDock->isVisible());
                 if (fDock->isVisible())
                     fDock->raise();
             }},
    };
}

void TTerminalSessionModule::ApplyOptions(const TConfigTermOptions& o)
{
    fLogChoice.FileName = o.SessionLogFile;
    // A stored value of 1 means raw; any other value means text.
    fLogChoice.Format = o.SessionLogFormat == 1 ? slf_Raw : slf_Text;
    fLogChoice.LogSent = o.SessionLogSent;
    fLogChoice.Timestamps = o.SessionLogTimestamps;
    fAllowedCtrlCodes = o.AllowedCtrlCodes;
    fReconnectSerial = o.ReconnectSerial;
    fReconnectTcp = o.ReconnectTcp;
    fLog.SetAllowedCtrlCodes(o.AllowedCtrlCodes);
    fMonitor.SetAllowedCtrlCodes(o.AllowedCtrlCodes);
}

void TTerminalSessionModule::PullOptions(TConfigTermOptions& o)
{
    o.SessionLogFile = fLogChoice.FileName;
    o.SessionLogFormat = fLogChoice.Format;
    o.SessionLogSent = fLogChoice.LogSent;
    o.SessionLogTimestamps = fLogChoice.Timestamps;
}

// ---- session log -------------------------------------------------------------------------------

void TTerminalSessionModule::logCommand()
{
    // Works on a copy, so Cancel leaves fLogChoice as it was.
    TSessionLogOptions choice = fLogChoice;
    bool ok;
    if (AskLogOptions) {
        ok = AskLogOptions(choice);
    } else {
        // The dialog is made once and reused; the QPointer goes null if the window deletes it.
        if (!fLogDlg)
            fLogDlg = new TSessionLogDlg(&Window());
        fLogDlg->SetLogOptions(choice);
        PlaceDialog(fLogDlg, &Window());
        ok = fLogDlg->exec() == QDialog::Accepted;
        // Read even after Cancel, but used only when ok is true.
        choice = fLogDlg->LogOptions();
    }
    if (ok)
        StartLog(choice);
}

bool TTerminalSessionModule::StartLog(const TSessionLogOptions& options)
{
    // Any running log is closed first, so at most one tap feeds fLog.
    StopLog();
    fLogChoice = options;
    QString error;
    fLog.SetAllowedCtrlCodes(fAllowedCtrlCodes);
    fLog.OnError = [this](const QString& message) {
        // Called from a tap while bytes are delivered: report once the hand-over has returned.
        QTimer::singleShot(0, fDock, [this, message] {
            // StopLog removes the tap, so later bytes no longer reach the failed log.
            StopLog();
            TKestraTerminal::ShowException(message, &Window());
        });
    };
    // On failure no tap is added, while fLogChoice keeps the new options for the next dialog.
    if (!fLog.Start(options, &error)) {
        showLogState();
        TKestraTerminal::ShowException(error, &Window());
        return false;
    }
    // Chunks in both directions go to the log; the tap id is kept for StopLog.
    fLogTap = Window().ConnectionMod.AddTrafficTap([this](const std::uint8_t* d, std::size_t n, bool sent) {
        sent ? fLog.Sent(d, n) : fLog.Received(d, n);
    });
    showLogState();
    Window().UpdateActions();
    return true;
}

void TTerminalSessionModule::StopLog()
{
    if (fLogTap)
        Window().ConnectionMod.RemoveTrafficTap(fLogTap);
    // Reset to zero so a second StopLog does not remove the tap again.
    fLogTap = 0;
    fLog.Stop();
    showLogState();
    Window().UpdateActions();
}

void TTerminalSessionModule::showLogState()
{
    QLabel* panel = Window().StatusPanel(QStringLiteral("SessionLog"));
    if (fLog.Active()) {
        // The panel shows only the file name; the tooltip holds the full path.
        panel->setText(QStringLiteral("Log: ") + QFileInfo(fLog.Options().FileName).fileName());
        panel->setToolTip(fLog.Options().FileName);
    } else {
        panel->clear();
        panel->setToolTip(QString());
    }
}

// ---- byte monitor ------------------------------------------------------------------------------

void TTerminalSessionModule::monitorVisibility(bool visible)
{
    TConnectionMod& link = Window().ConnectionMod;
    // Taps are added or removed only when visibility actually changes, so repeated show signals
    // never add a second tap.
    if (visible && !fMonitorTap) {
        fMonitorTap = link.AddTrafficTap([this](const std::uint8_t* d, std::size_t n, bool sent) {
            fMonitor.Add(d, n, sent, QDateTime::currentMSecsSinceEpoch());
        });
        fMonitorTimer.start();
        // Refreshes at once, so the pane does not wait for the first timer tick.
        refreshMonitor();
    } else if (!visible && fMonitorTap) {
        link.RemoveTrafficTap(fMonitorTap);
        fMonitorTap = 0;
        // Hiding stops both the tap and the timer; the lines already in the model stay.
        fMonitorTimer.stop();
    }
}

void TTerminalSessionModule::refreshMonitor()
{
    // Repaint only when lines came or went.
    if (fMonitor.Version() == fShownLines)
        return;
    fShownLines = fMonitor.Version();
    fView->Refresh();
}

void TTerminalSessionModule::SetMonitorPaused(bool on)
{
    fMonitor.Paused = on;
    // Updates the button when this is called directly; when it comes from the button's own toggle,
    // the states already match, so there is no signal loop.
    if (fPause->isChecked() != on)
        fPause->setChecked(on);
}

void TTerminalSessionModule::ClearMonitor()
{
    fMonitor.Clear();
    // Reset to the start value, so the comparison in refreshMonitor sees a change after the clear.
    fShownLines = ~std::uint64_t(0);
    fView->Refresh();
}

bool TTerminalSessionModule::SaveMonitorText(const QString& path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = fMonitor.Text().toUtf8();
    // True only when every byte was written and the flush succeeded.
    return f.write(text) == text.size() && f.flush();
}

// ---- reconnect ---------------------------------------------------------------------------------

void TTerminalSessionModule::linkLost(const QString& name, int type)
{
    TKestraTerminal& w = Window();
    // A paste that was running ends with its message; it is never resumed on the new link.
    if (w.PasteFlags.InPaste) {
        w.PasteFlags.AbortPaste = true;
        w.PasteFlags.InPaste = false;
        QTimer::singleShot(0, fDock, [&w] {
            w.UpdateActions();
            TKestraTerminal::ShowException(QStringLiteral("The terminal connection was closed."), &w);
        });
    }
    fAttempting = false;
    // Only serial links have their own setting; every other type follows the TCP setting.
    const bool wanted = type == cmp_RS232 ? fReconnectSerial : fReconnectTcp;
    if (!wanted) {
        endWait();
        return;
    }
    // Only a repeated loss of the same TCP link doubles the delay: 1, 2, 4, 8, 16, then 30 seconds
    // from then on.
    if (fWaitName == name && type == cmp_TcpClient)
        fBackoff = std::min(fBackoff * 2, 30); // another attempt that failed
    else
        fBackoff = 1;
    fWaitName = name;
    fWaitType = type;
    w.StatusPanel(QStringLiteral("LinkWait"))->setText(QStringLiteral("waiting for %1 to return").arg(name));
    // A serial device is looked for twice a second (its node coming back); TCP backs off.
    fReconnectTimer.start(type == cmp_RS232 ? 500 : fBackoff * 1000);
    w.UpdateActions();
}

void TTerminalSessionModule::reconnectTick()
{
    TKestraTerminal& w = Window();
    // A tick that arrives after endWait does nothing.
    if (fWaitName.isEmpty())
        return;
    if (fAttempting) { // our own TCP attempt: connected, still connecting, or failed (linkLost)
        if (w.ConnectionMod.IsConnected())
            endWait();
        else if (w.ConnectionMod.IsActive())
            fReconnectTimer.start(500);
        return;
    }
    if (w.ConnectionMod.IsActive()) { // the user opened a link meanwhile
        endWait();
        return;
    }
    const QString name = fWaitName;
    if (fWaitType == cmp_RS232) {
        // A name that starts with "/" is taken as the device path itself; otherwise the path is
        // built from the port name.
        const QString path = name.startsWith(u'/') ? name : comPortDevicePath(name);
        bool opened = false;
        // A connect is tried only once the device node exists.
        if (QFileInfo::exists(path)) {
            try {
                w.ConnectCom(name);
                opened = w.ConnectionMod.IsConnected();
            } catch (const std::exception&) {
                // still settling (permissions, another program): try again
            }
        }
        if (opened)
            endWait();
        else
            fReconnectTimer.start(500);
        return;
    }
    // The name is split at the last colon: "board:2323" gives host "board" and port "2323", and
    // any earlier colons stay in the host.
    const qsizetype colon = name.lastIndexOf(u':');
    fAttempting = true; // a failed attempt comes back through linkLost with the next back-off
    w.ConnectTcp(name.left(colon), name.mid(colon + 1));
    fReconnectTimer.start(500);
}

void TTerminalSessionModule::StopReconnecting()
{
    TConnectionMod& link = Window().ConnectionMod;
    // Only a connect of ours that is still pending is closed; a link that has already connected
    // stays open.
    if (fAttempting && link.IsActive() && !link.IsConnected())
        link.ClosePort();
    endWait();
}

void TTerminalSessionModule::ConnectionChanged()
{
    if (Reconnecting() && Window().ConnectionMod.IsConnected())
        endWait();
}

void TTerminalSessionModule::endWait()
{
    // Clears all wait state; Reconnecting turns false because fWaitName is now empty.
    fReconnectTimer.stop();
    fAttempting = false;
    fWaitName.clear();
    Window().StatusPanel(QStringLiteral("LinkWait"))->clear();
    Window().UpdateActions();
}

} // namespace kestra
