// The terminal session as a feature module of the main window: the session log ("Log to File",
// "Stop Log", the log's name in the status bar), the dockable "Byte Monitor" pane, and the link's
// traffic taps they listen on. Both take their bytes from the connection manager's traffic taps,
// so they see every byte of the link, also those the block transfer takes, and cost nothing
// while off: the log's tap exists only while a log runs, the monitor's only while the pane is shown.
#pragma once

#include "SessionLogDlg.h"
#include "shell/FeatureModule.h"
#include "terminal/ByteMonitor.h"
#include "terminal/SessionLog.h"

#include <QDockWidget>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QDockWidget;
class QToolButton;

namespace kestra {

class TByteMonitorView;
class TSessionLogDlg;

class TTerminalSessionModule : public TFeatureModule {
public:
    TTerminalSessionModule() = default;
    ~TTerminalSessionModule() override;

    const char* Name() const override { return "TerminalSession"; }
    void Create() override;
    TCommandTable Commands() override;
    void ApplyOptions(const TConfigTermOptions& o) override;
    void PullOptions(TConfigTermOptions& o) override;

    // ---- session log ----
    // Starts the log with these options (remembered as the next choice); a file that cannot be
    // opened is reported through the window's error display and nothing runs.
    bool StartLog(const TSessionLogOptions& options);
    void StopLog();
    const TSessionLog& Log() const { return fLog; }
    const TSessionLogOptions& LogChoice() const { return fLogChoice; }
    // The "Log to File" dialog run modally on the choice; true for OK. Tests replace it.
    std::function<bool(TSessionLogOptions&)> AskLogOptions;

    // ---- selection ----
    // "Copy" (Ctrl+Shift+C): the terminal's selected text to the clipboard.
    void CopySelection();
    // Middle click: the primary selection (the clipboard where there is none) sent through the
    // paste path, line by line, when a paste may start.
    void PastePrimarySelection();

    // ---- byte monitor ----
    QDockWidget* MonitorDock() const { return fDock; }
    TByteMonitorView* MonitorView() const { return fView; }
    const TByteMonitor& Monitor() const { return fMonitor; }
    void SetMonitorPaused(bool on);
    void ClearMonitor();
    // Every line of the monitor written to path (UTF-8, LF); false when it cannot be written.
    bool SaveMonitorText(const QString& path) const;
    // The "save as text" chooser; returns the file chosen or an empty string. Tests replace it.
    std::function<QString()> ChooseMonitorFile;

    // ---- reconnect ----
    // Waiting for a lost link to come back (the status bar says for what).
    bool Reconnecting() const { return !fWaitName.isEmpty(); }
    // "Stop Reconnecting": also ends an attempt of ours still under way.
    void StopReconnecting();
    // A link that opened ends the wait at once, whoever opened it.
    void ConnectionChanged() override;
    // Seconds before the next TCP attempt: 1, 2, 4 ... 30.
    int TcpBackoffSeconds() const { return fBackoff; }

private:
    void linkLost(const QString& name, int type);
    void reconnectTick();
    void endWait();
    void logCommand();
    void showLogState();
    void monitorVisibility(bool visible);
    void refreshMonitor();

    TSessionLog fLog;
    TSessionLogOptions fLogChoice;
    int fLogTap = 0;
    std::uint32_t fAllowedCtrlCodes = 0x07FFFFFF;

    TByteMonitor fMonitor;
    int fMonitorTap = 0;
    QPointer<QDockWidget> fDock;
    TByteMonitorView* fView = nullptr;
    QToolButton* fPause = nullptr;
    QTimer fMonitorTimer;
    std::uint64_t fShownLines = ~std::uint64_t(0);
    QPointer<TSessionLogDlg> fLogDlg;

    bool fReconnectSerial = true, fReconnectTcp = false;
    QString fWaitName; // the port name or "host:port" waited for; empty: not waiting
    int fWaitType = 0;
    int fBackoff = 1;
    bool fAttempting = false;
    QTimer fReconnectTimer;
};

} // namespace kestra
