// TKestraTerminal, the main window: a frame of pages, menus, tool bars and pop-up menus, opening
// and closing a connection, the terminal display with its keyboard and transmit path, the caption
// messages, the settings at start-up and close, and the close sequence. Every feature is a
// TFeatureModule (FeatureModule.h): paste (paste/TerminalPaste.h), the status bar and the
// connection commands (connections/) are always there, the others are given to the window when it
// is made or stand in as placeholders.
//
// Principles of operation
// - Every command is a QAction (object name = the command's name, e.g. ComConnectAct) made from a
//   row of a command table (the window's own rows and each module's); UpdateActions() runs every
//   update rule (on a short timer, when a menu opens and after every state change), and a disabled
//   command never runs. Commands run through RunCommand(), which hands any exception to the
//   default error handler (a message box; the window stays usable).
// - Board bytes: the connection manager's OnRxByte goes to the console interpreter, which drives
//   the terminal model; the display paints at most every ~16 ms.
// - Everything sent to the board leaves through TermTxByte (typed keys, key-map strings, Enter,
//   paste lines, line-editor lines, console replies).
// - ApplyOptions() is the one place where options reach the running window and its modules.
#pragma once

#include "FeatureModule.h"
#include "config/ConfigUnit.h"
#include "connections/ConnectionManager.h"
#include "terminal/ConsoleInterpreter.h"
#include "terminal/PasteFlags.h"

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
#include <vector>

class QAction;
class QBoxLayout;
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

using TFeatureModules = std::vector<std::unique_ptr<TFeatureModule>>;

// The modules as one list: FeatureModules(std::make_unique<A>(), std::make_unique<B>()).
template <class... M> TFeatureModules FeatureModules(std::unique_ptr<M>... modules)
{
    TFeatureModules list;
    (list.push_back(std::move(modules)), ...);
    return list;
}

// "The terminal connection was closed.": raised by the transmit path when a byte could not be sent.
class ETerminalConnectionClosed : public std::runtime_error {
public:
    ETerminalConnectionClosed() : std::runtime_error("The terminal connection was closed.") {}
};

class TIdleUpdate;

class TKestraTerminal : public QMainWindow {
    Q_OBJECT
public:
    static constexpr char kCaption[] = "Kestra Terminal Ver " KESTRA_VERSION;
    static constexpr int kTxTimeLimitSec = 10;

    // Builds the window from its own tables and the modules' (a placeholder stands in for every
    // feature not given). Throws std::logic_error when a command name is empty or repeated, or a
    // command is placed in a menu, tool bar or pop-up menu that does not exist.
    explicit TKestraTerminal(TFeatureModules modules = {}, QWidget* parent = nullptr);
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

    // ---- settings ----
    void LoadSettings();
    void SaveSettings();
    // Puts the options onto the running window: the terminal, the interpreter, the style, and
    // every module.
    void ApplyOptions();
    // Takes the live values into the options (each module's, and the style) before they are shown
    // or stored.
    void PullOptions();
    QByteArray SaveLayout() const;
    // withGeometry: also put the window where the layout was saved ("Default Layout" restores
    // menus and toolbars only and leaves the window where the user has it).
    bool LoadLayout(const QByteArray& data, bool withGeometry = true);
    bool LoadLayoutFile(const QString& path, bool withGeometry = true);

    // ---- commands, pages and places ----
    // The command of that name; throws std::logic_error for a name no table declares.
    QAction* Action(const QString& name) const;
    // The command of that name, or null (names read from a layout file).
    QAction* FindAction(const QString& name) const { return fActions.value(name); }
    // A status panel of a page by its name; throws std::logic_error for an unknown name.
    QLabel* StatusPanel(const QString& name) const;
    // Puts a module's widget into a named place of the window ("LineEditPanel": under the
    // terminal display); throws std::logic_error for an unknown place.
    void PlaceWidget(const QString& place, QWidget* widget);
    // The module of that name (a placeholder for a feature not given), or null.
    TFeatureModule* Module(const QString& name) const;
    // The module of that class, or null.
    template <class M> M* Module() const
    {
        for (const auto& m : fModules)
            if (auto* found = dynamic_cast<M*>(m.get()))
                return found;
        return nullptr;
    }
    // The terminal's screen model, and giving the display the focus.
    TSimpleTerminal& Terminal() const;
    void FocusTerminal();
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
    THostAddressForm* HostAddressForm = nullptr;
    QTabWidget* PageControl = nullptr;
    QWidget* TerminalPage = nullptr;
    QList<QToolBar*> ToolBars;
    QMenu* TerminalPopupMenu = nullptr;
    QStringList LineEditHistory; // newest first; saved in "Orvalin.History.txt"
    TIdleUpdate* IdleUpdate = nullptr; // runs UpdateActions after input and window changes
    bool fFirstActivation = true;

    // ---- the window's own dialogs, replaced by tests ----
    // The Retry/Cancel question of the transmit path.
    std::function<QMessageBox::StandardButton()> AskSendTimedOut;
    // The "Connect To TCP Host" dialog run modally; returns true for OK.
    std::function<bool()> RunHostDialog;

    // The problems noted with the program's own files (settings, layout, history, key map) since
    // the last call, in one message box (to ErrorSink when a test set one).
    void ShowFileProblems();

    // True once the close sequence has let the window close.
    bool CloseCompleted() const { return fCloseCompleted; }

signals:
    // The update rules have run: widgets outside the command table follow the same states.
    void ActionsUpdated();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    TCommandTable ownCommands();
    void addModules(TFeatureModules modules);
    void buildPages();
    QWidget* buildPageFrame(const TPageRow& row, bool flush,
                            const std::function<void(QWidget*, QBoxLayout*)>& fill);
    void buildCommands();
    QAction* addAction(const TCommandRow& row, const char* module);
    void placeCommands(const std::vector<std::pair<TCommandRow, QAction*>>& commands);
    void ConnectionStateChanged();
    void OnTerminalRxByte(uint8_t b);
    void ClearScreenAct();
    void ResetAct();
    void CustomiseAct();
    void DefaultLayoutAct();
    void PageChanged(int index);
    void FirstActivation();
    bool confirmClose();
    void endTcpWorkers();

    TFeatureModules fModules;
    QHash<QString, QLabel*> fStatusPanels;
    QHash<QString, QWidget*> fPlaces;
    QHash<QString, QMenu*> fMenus; // menu bar menus by caption and pop-up menus by name
    QHash<QString, QToolBar*> fToolBars;
    QHash<QWidget*, TFeatureModule*> fPageModules;
    QWidget* fCurrentPage = nullptr;
    QHash<QString, QAction*> fActions;
    QHash<QAction*, std::function<bool()>> fRules;
    QHash<QAction*, std::function<void()>> fRuns;
    std::unique_ptr<TApplicationActiveMarker> OrvalinApplicationActiveEvent;
    QWidget* fCustomiseDlg = nullptr;
    bool fCloseCompleted = false;
    class TTerminalPasteModule* fPaste = nullptr;
    class TTerminalStatusModule* fStatus = nullptr; // the Terminal page's status bar
    bool fLastRxWasCr = false;
    bool fClosing = false;
    bool fTxWaiting = false;  // TermTxByte waits for the link and handles events meanwhile
    int fRxDelivering = 0;    // inside the handling of a received byte
};

} // namespace kestra
