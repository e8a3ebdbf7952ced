// TKestraTerminal, the main window: the Terminal, Code Editor and Block Manager pages, the main
// menu and toolbars, the connection commands, the keyboard and transmit path, paste, the caption
// messages, the settings at start-up and close, and the close sequence.
//
// Principles of operation
// - Every command is a QAction (object name = the command's name, e.g. ComConnectAct) with its hint
//   and an update rule; UpdateActions() runs every rule (on a short timer, when a menu opens and
//   after every state change), and a disabled command never runs. Commands run through
//   RunCommand(), which hands any exception to the default error handler (a message box; the
//   window stays usable).
// - Board bytes: the connection manager's OnRxByte goes to the console interpreter, which drives
//   the terminal model; the display paints at most every ~16 ms.
// - Everything sent to the board leaves through TermTxByte (typed keys, key-map strings, Enter,
//   paste lines, line-editor lines, console replies).
// - Places left for later parts are hooks and one builder per menu: BuildEditorMenu, BuildBlockMenu,
//   BuildLineMenu, BuildTerminalToolCommands (snapshot, key map, history), the line-edit panel
//   (LineEditPanel, LineEditHistory), the Options command (TermOptionsAct) and ApplyOptions(),
//   the one place where options reach the running window.
#pragma once

#include "blocks/BlockFile.h"
#include "config/ConfigUnit.h"
#include "connections/ConnectionManager.h"
#include "terminal/ConsoleInterpreter.h"
#include "terminal/PasteFlags.h"
#include "terminal/PasteSender.h"

#include "KestraVersion.h"

#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QKeyEvent;

namespace kestra {

class TTerminalView;
class THostAddressForm;
class TApplicationActiveMarker;

// "The terminal connection was closed.": raised by the transmit path when a byte could not be sent.
class ETerminalConnectionClosed : public std::runtime_error {
public:
    ETerminalConnectionClosed() : std::runtime_error("The terminal connection was closed.") {}
};

class TKestraTerminal : public QMainWindow {
    Q_OBJECT
public:
    static constexpr char kCaption[] = "Kestra Terminal Ver " KESTRA_VERSION;
    static constexpr int kTxTimeLimitSec = 10;

    explicit TKestraTerminal(QWidget* parent = nullptr);
    ~TKestraTerminal() override;

    // ---- caption ----
    void SetCaptionMsg(const QString& aMsg);
    QString OriginalCaption;

    // ---- transmit path ----
    void TermTxByte(uint8_t b);
    void TermTxString(const QString& s);
    void TermTxEnterKey();
    void TermTxLine(const QString& s);

    // ---- connections ----
    // What "Connect Com" does, with the port name given (the options' ComPortName for the command).
    void ConnectCom(const QString& portName);
    // What "Connect TCP" does after its dialog: the dialog's fields are set to host and port first,
    // so that a successful connection stores them in the options.
    void ConnectTcp(const QString& host, const QString& port);
    // Binds OnRxByte to the interpreter and OnConnected/OnClosed to the connection-state handler.
    void BindConnectionEvents();

    // ---- paste ----
    void StartPaste(const QStringList* lines);
    // Reads a file as "Paste File" does: ".blk" files as block lines, others as text lines.
    static bool ReadPasteFile(const QString& path, QStringList& lines, QString* error);
    void PasteFile(const QString& path);

    // ---- settings ----
    void LoadSettings();
    void SaveSettings();
    // Puts the options onto the running window: the terminal, the interpreter, the style, and the
    // later pages' parts through OnApplyOptions.
    void ApplyOptions();
    QByteArray SaveLayout() const;
    // withGeometry: also put the window where the layout was saved ("Default Layout" restores
    // menus and toolbars only and leaves the window where the user has it).
    bool LoadLayout(const QByteArray& data, bool withGeometry = true);
    bool LoadLayoutFile(const QString& path, bool withGeometry = true);

    // ---- commands ----
    QAction* Action(const QString& name) const { return fActions.value(name); }
    // Gives a command (by its action name) its behaviour and update rule; how the later parts plug
    // their commands in (snapshot, key map, history, options, editor and block commands).
    void SetCommandHandler(const QString& name, std::function<void()> run, std::function<bool()> enabled);
    void UpdateActions();
    // Runs fn, showing any exception through the default error handler.
    void RunCommand(const std::function<void()>& fn);
    // The application's default error display (a message box; nothing else happens).
    static void ShowException(const QString& message, QWidget* owner = nullptr);
    // Where ShowException's boxes go; tests replace it to collect the messages.
    static std::function<void(const QString&)>& ErrorSink();

    // ---- parts ----
    TConfigTermOptions Options;
    TConnectionMod ConnectionMod;
    TPasteFlags PasteFlags;
    TTerminalView* SimpleTerminal1 = nullptr;
    std::unique_ptr<TConsoleInterpreter> Interpreter;
    TPasteSender* PasteSender = nullptr;
    THostAddressForm* HostAddressForm = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* TerminalPage = nullptr;
    QWidget* CodeEditorPage = nullptr;
    QWidget* BlockManagerPage = nullptr;
    QWidget* LineEditPanel = nullptr; // the line editor goes here
    QStatusBar* Status = nullptr;     // the code editor's status bar
    QList<QLabel*> StatusPanels;
    QList<QToolBar*> ToolBars;
    QMenu* TerminalPopupMenu = nullptr;
    QStringList LineEditHistory; // newest first; saved in "Orvalin.History.txt"
    QTimer StatusTimer;
    QTimer UpdateTimer;
    bool fFirstActivation = true;

    // ---- hooks for the later parts and for tests ----
    // The key map (unset: no key is mapped).
    std::function<QString(QKeyEvent*)> MappKey;
    // The Retry/Cancel question of the transmit path.
    std::function<QMessageBox::StandardButton()> AskSendTimedOut;
    // The "Paste File" chooser; returns the first file chosen or an empty string.
    std::function<QString()> ChoosePasteFile;
    // The "Connect To TCP Host" dialog run modally; returns true for OK.
    std::function<bool()> RunHostDialog;
    // Unsaved-editor questions of the close sequence; false stops the close.
    std::function<bool()> ConfirmDiscardBlockEdits;
    std::function<bool()> ConfirmDiscardCodeEdits;
    // The code editor's caret line and column and modified flag for the status bar.
    std::function<void(int& line, int& column, bool& modified)> CodeEditorStatus;
    // The rest of "apply options" for the later pages (editor fonts, highlighter, ...).
    std::function<void(const TConfigTermOptions&)> OnApplyOptions;
    // Pulls the code editor's live font and tab width into the options before they are stored.
    std::function<void(TConfigTermOptions&)> OnPullEditorValues;
    // Page changes and the first activation, for the later pages.
    std::function<void()> OnBlockManagerPageShown;
    std::function<void()> OnFirstActivation;
    std::function<void()> OnSaveSettings;

    // True once the close sequence has let the window close.
    bool CloseCompleted() const { return fCloseCompleted; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QAction* AddAction(const QString& name, const QString& caption, const QString& hint,
                       std::function<void()> run, std::function<bool()> enabled);
    void BuildPages();
    void BuildMenus();
    void BuildCommunicationMenu(QMenu* menu);
    void BuildTerminalMenu(QMenu* menu);
    void BuildTerminalToolCommands();
    void BuildEditorMenu(QMenu* menu);
    void BuildBlockMenu(QMenu* menu);
    void BuildLineMenu(QMenu* menu);
    void BuildSettingsMenu(QMenu* menu);
    void BuildToolBars();
    void ConnectionStateChanged();
    void OnTerminalRxByte(uint8_t b);
    void ClearScreenAct();
    void ResetAct();
    void CustomiseAct();
    void DefaultLayoutAct();
    void PasteAct();
    void PasteFileAct();
    void StatusTimerTick();
    void PageChanged(int index);
    void FirstActivation();

    QHash<QString, QAction*> fActions;
    QHash<QAction*, std::function<bool()>> fRules;
    QHash<QAction*, std::function<void()>> fRuns;
    std::unique_ptr<TApplicationActiveMarker> OrvalinApplicationActiveEvent;
    QWidget* fCustomiseDlg = nullptr;
    bool fCloseCompleted = false;
    bool fClosing = false;
};

} // namespace kestra
