// The feature-module contract of the main window. Every feature of the window (the terminal tools,
// the Block Manager, block transfer, the code editor, FTP) is one TFeatureModule: it declares its
// commands as rows of one table, may own a page (with its tool bars and status panels, which the
// window places by name), and takes part in the window's life cycle through the virtual functions
// below. The window keeps the list of modules and builds its menus, tool bars, pop-up menus and
// pages from their tables; it never knows a feature's fields, and a feature never reaches into the
// window's widgets.
//
// Principles of operation
// - A command is a row: {Name, Caption, Hint, Icon, ShortCut, Menu, ToolBar, PopUp, Enabled, Run}.
//   Name is the QAction's object name ("TermOptionsAct"); it must be unique over all modules, and
//   the window refuses to start (std::logic_error) on an empty or repeated name, or on a place
//   naming a menu, tool bar or pop-up menu that does not exist.
// - A place is {In, At}: the menu, tool bar or pop-up menu by name and the position there. Entries
//   of one container are sorted by At over all modules; each hundred is a group, and groups are
//   parted by a separator (110, 120 | 210 ...).
// - Enabled is the command's update rule (none: always enabled). A command whose rule says no never
//   runs. Run is what it does (none: nothing); exceptions go to the window's error display.
// - A feature the window is given no module for is shown by its placeholder (Placeholders.h): a
//   module of the same Name whose commands are stubs (disabled, no Run) and whose page shows its
//   caption, greyed out. A module given to the window replaces the placeholder of the same Name.
#pragma once

#include <Qt>

#include <functional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace kestra {

class TKestraTerminal;
class TConfigTermOptions;

struct TCommandPlace {
    const char* In = nullptr; // menu caption ("&Terminal"), tool bar name or pop-up menu name
    int At = 0;
};

struct TCommandRow {
    const char* Name = nullptr;
    const char* Caption = nullptr;
    const char* Hint = "";
    int Icon = -1; // a QStyle::StandardPixmap, or -1 for none
    const char* ShortCut = "";
    TCommandPlace Menu;
    TCommandPlace ToolBar;
    TCommandPlace PopUp;
    std::function<bool()> Enabled;
    std::function<void()> Run;
};
using TCommandTable = std::vector<TCommandRow>;

// The same rows as stubs: disabled and without behaviour (what a placeholder shows).
TCommandTable StubCommands(TCommandTable rows);

// A tool bar of a page: its name (also the layout file's and the customise dialog's name) and the
// edge of the page it sits on (Qt::TopToolBarArea, Qt::LeftToolBarArea or Qt::RightToolBarArea).
struct TToolBarRow {
    const char* Name = nullptr;
    Qt::ToolBarArea Edge = Qt::TopToolBarArea;
};

// A status panel of a page, found again with TKestraTerminal::StatusPanel(Name).
struct TStatusPanelRow {
    const char* Name = nullptr;
    const char* Text = "";
    int MinWidth = 0;
    int Stretch = 0;
};

// A page of the window. The window builds its frame: tool bars on their edges, the module's
// content in the middle, the status bar (named StatusBar, when there are panels) below.
struct TPageRow {
    const char* Name = nullptr;    // the page's object name ("BlockManagerPage"); none: no page
    const char* Caption = nullptr; // the tab's text
    int At = 0;                    // tab position; the terminal page is 0
    std::vector<TToolBarRow> ToolBars;
    const char* StatusBar = nullptr;
    std::vector<TStatusPanelRow> StatusPanels;
};

// Who is asked first whether the window may close: unsaved block edits, then the code editor.
enum TCloseTurn { ct_BlockEditor = 10, ct_CodeEditor = 20, ct_Other = 100 };

class TFeatureModule {
public:
    virtual ~TFeatureModule() = default;

    // The feature's name: "TerminalTools", "CodeEditor", "BlockManager", "BlockTransfer", "Ftp", ...
    virtual const char* Name() const = 0;

    // ---- what the window builds from ----
    // Called once, first: create the feature's dialogs and widgets (owned by the window).
    virtual void Create() {}
    virtual TCommandTable Commands() = 0;
    virtual TPageRow Page() const { return {}; }
    // The middle of the page (owned by the window from then on).
    virtual QWidget* CreatePageContent() { return nullptr; }

    // ---- life cycle ----
    // After the window has read the settings file, the layout and the line history.
    virtual void LoadSettings() {}
    // The options have changed (start-up, Options command): put them onto the feature.
    virtual void ApplyOptions(const TConfigTermOptions&) {}
    // Before the options are shown or stored: put the feature's live values into them.
    virtual void PullOptions(TConfigTermOptions&) {}
    // The window's settings are being written (the options file has been written).
    virtual void SaveSettings() {}
    // May the window close? Asked in CloseTurn() order; false stops the close.
    virtual TCloseTurn CloseTurn() const { return ct_Other; }
    virtual bool ConfirmClose() { return true; }
    // The window was activated for the first time.
    virtual void FirstActivation() {}
    // The feature's page became the current page, or stopped being it.
    virtual void PageShown() {}
    virtual void PageHidden() {}
    // A key pressed over the terminal display; true when the module has handled it (a mapped key
    // sends its string instead of itself).
    virtual bool TerminalKeyDown(QKeyEvent*) { return false; }
    // Panels the feature adds to the Terminal page's status bar, after the window's own
    // ("TerminalConnection", "TerminalTraffic"); found again with Window().StatusPanel(Name).
    virtual std::vector<TStatusPanelRow> TerminalStatusPanels() const { return {}; }
    // A connection was opened or has ended. Window().ConnectionMod tells which: IsConnected(),
    // and LastCloseCause()/LastCloseReason() why it ended (ccc_LinkLost: the device vanished or
    // the peer closed; ccc_ConnectFailed; ccc_Closed by the user or the program).
    virtual void ConnectionChanged() {}

    TKestraTerminal& Window() const { return *fWindow; }

private:
    friend class TKestraTerminal;
    TKestraTerminal* fWindow = nullptr;
};

} // namespace kestra
