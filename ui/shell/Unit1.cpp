#include "Unit1.h"

#include "ApplicationMarker.h"
#include "CustomiseDlg.h"
#include "DialogPlacement.h"
#include "GlowStyle.h"
#include "IdleUpdate.h"
#include "Placeholders.h"
#include "paste/TerminalPaste.h"
#include "connections/ConnectionCommands.h"
#include "connections/TerminalStatus.h"
#include "connections/HostAddressDlg.h"
#include "connections/TcpConsoleThread.h"
#include "terminal/TerminalView.h"

#include "config/ConfigFolders.h"
#include "config/LayoutFile.h"
#include "platform/AtomicFile.h"
#include "platform/FileProblems.h"
#include "platform/TextFile.h"
#include "terminal/ApplyOptions.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestra {

namespace {

const char kPoolProperty[] = "kestraDefaultActions";
const char kCategoryProperty[] = "category";
const char kWindowModule[] = "the main window";

// The menu bar, left to right.
const char* const kMenuBar[] = {"&Comunication", "&Terminal", "&Editor", "&Block", "&Line", "&Settings"};
// The pop-up menus of the window's own widgets.
const char kTerminalPopupMenu[] = "TerminalPopupMenu";

[[noreturn]] void refuse(const QString& message)
{
    throw std::logic_error(message.toStdString());
}

QString latin(const char* s)
{
    return QString::fromLatin1(s ? s : "");
}

} // namespace

// ---- creation ----------------------------------------------------------------------------------

TKestraTerminal::TKestraTerminal(TFeatureModules modules, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("KestraTerminal"));
    fFirstActivation = true;
    OrvalinApplicationActiveEvent = std::make_unique<TApplicationActiveMarker>();
    // Holding the mark means no other copy runs, so no save of another copy is under way: the
    // temporary files beside our files are leftovers of a copy killed while it saved.
    if (OrvalinApplicationActiveEvent->IsHeld())
        removeStaleTemporaries();

    addModules(std::move(modules));
    buildPages();

    // The display as designed: scrolling follows the cursor only on the 500 ms tick, 200 rows
    // until the options set them.
    TSimpleTerminal& term = SimpleTerminal1->Terminal();
    term.SetScrollToCursor(false);
    term.SetFont(QStringLiteral("Lucida Console"), 10, term.FontColor());
    term.SetRows(200);

    Interpreter = std::make_unique<TConsoleInterpreter>(
        term, PasteFlags, [this](uint8_t b) { TermTxByte(b); }, [](int, int) { QApplication::beep(); });
    BindConnectionEvents();
    OriginalCaption = QString::fromLatin1(kCaption);
    setWindowTitle(OriginalCaption);
    HostAddressForm = new THostAddressForm(this);

    buildCommands();
    PageControl->setCurrentWidget(TerminalPage);
    fCurrentPage = TerminalPage;

    PasteFlags.InPaste = false;
    PasteFlags.AbortPaste = false;
    term.Reset();

    // Keys and the wheel over the display: a module may take a key (the key map), otherwise it
    // goes out as its character.
    SimpleTerminal1->OnKeyDown = [this](QKeyEvent* e) {
        for (const auto& m : fModules)
            if (m->TerminalKeyDown(e))
                return true;
        return false;
    };
    SimpleTerminal1->OnKeyPress = [this](char16_t ch) {
        RunCommand([&] {
            if (ch == 13) {
                TermTxEnterKey();
            } else {
                TermTxByte(uint8_t(ch & 0xFF));
                SimpleTerminal1->Terminal().PanToCursor();
            }
        });
    };
    SimpleTerminal1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SimpleTerminal1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { TerminalPopupMenu->popup(SimpleTerminal1->mapToGlobal(p)); });

    // The update rules run after input and window changes, and when a state changes; never on a
    // clock, so an idle window with a quiet board does nothing between cursor blinks.
    IdleUpdate = new TIdleUpdate([this] { UpdateActions(); }, this);
    connect(PageControl, &QTabWidget::currentChanged, this, &TKestraTerminal::PageChanged);

    resize(1000, 720);
    LoadSettings();
    UpdateActions();
    // A settings file that could not be read is told once the window runs.
    QTimer::singleShot(0, this, &TKestraTerminal::ShowFileProblems);
}

TKestraTerminal::~TKestraTerminal()
{
    ConnectionMod.OnRxByte = nullptr;
    ConnectionMod.OnConnected = nullptr;
    ConnectionMod.OnClosed = nullptr;
    ConnectionMod.ClosePort();
    endTcpWorkers();
}

// A TCP worker frees itself through the main thread's event loop once it has ended; one that ends
// after the loop has stopped would never be freed. So the window lets the loop run until every
// worker is gone (a worker ends within moments of being told to).
void TKestraTerminal::endTcpWorkers()
{
    QElapsedTimer clock;
    clock.start();
    while (TTcpConsoleThread::LiveWorkers() > 0 && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// The modules given, then a placeholder for every feature not among them.
void TKestraTerminal::addModules(TFeatureModules modules)
{
    // Paste, the status bar and the connection commands are part of every terminal window.
    modules.insert(modules.begin(), std::make_unique<TConnectionCommandsModule>());
    modules.insert(modules.begin(), std::make_unique<TTerminalStatusModule>());
    modules.insert(modules.begin(), std::make_unique<TTerminalPasteModule>());
    QStringList names;
    for (auto& m : modules) {
        const QString name = latin(m->Name());
        if (name.isEmpty() || names.contains(name))
            refuse(QStringLiteral("Feature module \"%1\" is given twice or has no name.").arg(name));
        names << name;
        fModules.push_back(std::move(m));
    }
    for (const QString& name : PlaceholderNames())
        if (!names.contains(name))
            fModules.push_back(MakePlaceholder(name));
    for (auto& m : fModules)
        m->fWindow = this;
    fPaste = static_cast<TTerminalPasteModule*>(fModules[0].get());
    fStatus = static_cast<TTerminalStatusModule*>(fModules[1].get());
}

TFeatureModule* TKestraTerminal::Module(const QString& name) const
{
    for (const auto& m : fModules)
        if (name == QLatin1String(m->Name()))
            return m.get();
    return nullptr;
}

// The terminal page is the window's own and comes first; the modules' pages follow in the order
// of their At.
void TKestraTerminal::buildPages()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    setCentralWidget(PageControl);

    // The status bar's panels in their order; the status, session and paste modules fill them.
    TPageRow terminalRow{.Name = "TerminalPage",
                         .Caption = "Terminal",
                         .At = 0,
                         .ToolBars = {{"Terminal Top", Qt::TopToolBarArea}},
                         .StatusBar = "TerminalStatusBar",
                         .StatusPanels = {{.Name = "TerminalConnection", .MinWidth = 160, .Stretch = 1},
                                          {.Name = "TerminalTraffic", .MinWidth = 120},
                                          {"SessionLog", "", 0, 0},
                                          {"LinkWait", "", 0, 0}}};
    for (const auto& m : fModules)
        for (const TStatusPanelRow& panel : m->TerminalStatusPanels())
            terminalRow.StatusPanels.push_back(panel);
    // The terminal's tool bar sits right on the display, the line editor's place right below it.
    TerminalPage = buildPageFrame(terminalRow, true, [this](QWidget* page, QBoxLayout* middle) {
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        SimpleTerminal1 = new TTerminalView(page);
        SimpleTerminal1->setObjectName(QStringLiteral("SimpleTerminal1"));
        auto* lineEditPlace = new QWidget(page);
        lineEditPlace->setObjectName(QStringLiteral("LineEditPanel"));
        auto* lineLayout = new QHBoxLayout(lineEditPlace);
        lineLayout->setContentsMargins(2, 2, 2, 2);
        fPlaces.insert(lineEditPlace->objectName(), lineEditPlace);
        column->addWidget(SimpleTerminal1, 1);
        column->addWidget(lineEditPlace);
        middle->addLayout(column, 1);
    });
    PageControl->addTab(TerminalPage, latin(terminalRow.Caption));

    for (auto& m : fModules)
        m->Create();

    std::vector<std::pair<TPageRow, TFeatureModule*>> pages;
    for (auto& m : fModules)
        if (TPageRow row = m->Page(); row.Name)
            pages.emplace_back(std::move(row), m.get());
    std::stable_sort(pages.begin(), pages.end(),
                     [](const auto& x, const auto& y) { return x.first.At < y.first.At; });
    for (const auto& [row, module] : pages) {
        QWidget* page = buildPageFrame(row, false, [module = module](QWidget*, QBoxLayout* middle) {
            if (QWidget* content = module->CreatePageContent())
                middle->addWidget(content, 1);
        });
        PageControl->addTab(page, latin(row.Caption));
        fPageModules.insert(page, module);
    }
}

// A page: its tool bars on their edges around the content that `fill` puts into the middle, its
// status bar below. flush: no spacing between the bars and the content.
QWidget* TKestraTerminal::buildPageFrame(const TPageRow& row, bool flush,
                                         const std::function<void(QWidget*, QBoxLayout*)>& fill)
{
    auto* page = new QWidget;
    page->setObjectName(latin(row.Name));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    if (flush)
        outer->setSpacing(0);
    auto* middle = new QHBoxLayout;
    outer->addLayout(middle, 1);
    fill(page, middle);
    for (const TToolBarRow& b : row.ToolBars) {
        const QString name = latin(b.Name);
        if (fToolBars.contains(name))
            refuse(QStringLiteral("Tool bar \"%1\" of page \"%2\" is declared twice.")
                       .arg(name, latin(row.Name)));
        auto* bar = new QToolBar(name, page);
        bar->setObjectName(name);
        bar->setOrientation(b.Edge == Qt::TopToolBarArea ? Qt::Horizontal : Qt::Vertical);
        bar->setIconSize(QSize(24, 24));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        if (b.Edge == Qt::LeftToolBarArea)
            middle->insertWidget(0, bar);
        else if (b.Edge == Qt::RightToolBarArea)
            middle->addWidget(bar);
        else
            outer->insertWidget(outer->count() - 1, bar);
        fToolBars.insert(name, bar);
        ToolBars << bar;
    }
    if (!row.StatusPanels.empty()) {
        auto* status = new QStatusBar(page);
        status->setObjectName(latin(row.StatusBar));
        status->setSizeGripEnabled(false);
        for (const TStatusPanelRow& p : row.StatusPanels) {
            const QString name = latin(p.Name);
            if (fStatusPanels.contains(name))
                refuse(QStringLiteral("Status panel \"%1\" is declared twice.").arg(name));
            auto* panel = new QLabel(latin(p.Text), status);
            panel->setObjectName(name);
            panel->setMinimumWidth(p.MinWidth);
            panel->setContentsMargins(4, 0, 8, 0);
            status->addWidget(panel, p.Stretch);
            fStatusPanels.insert(name, panel);
        }
        outer->addWidget(status);
    }
    return page;
}

QLabel* TKestraTerminal::StatusPanel(const QString& name) const
{
    QLabel* panel = fStatusPanels.value(name);
    if (!panel)
        refuse(QStringLiteral("No status panel is named \"%1\".").arg(name));
    return panel;
}

void TKestraTerminal::PlaceWidget(const QString& place, QWidget* widget)
{
    QWidget* holder = fPlaces.value(place);
    if (!holder)
        refuse(QStringLiteral("The main window has no place named \"%1\".").arg(place));
    holder->layout()->addWidget(widget);
}

TSimpleTerminal& TKestraTerminal::Terminal() const
{
    return SimpleTerminal1->Terminal();
}

void TKestraTerminal::FocusTerminal()
{
    SimpleTerminal1->setFocus();
}

// ---- commands ----------------------------------------------------------------------------------

// The window's own commands: the terminal display and the layout.
TCommandTable TKestraTerminal::ownCommands()
{
    return {
        {.Name = "ClearScreenAct",
         .Caption = "&Clear Screen",
         .Hint = "Clear terminal buffer and home cursor",
         .Icon = QStyle::SP_DialogResetButton,
         .Menu = {"&Terminal", 110},
         .ToolBar = {"Terminal Top", 210},
         .PopUp = {kTerminalPopupMenu, 110},
         .Run = [this] { ClearScreenAct(); }},
        {.Name = "ResetAct",
         .Caption = "&Reset",
         .Hint = "Reset the terminal display",
         .Menu = {"&Terminal", 120},
         .Run = [this] { ResetAct(); }},
        {.Name = "CustomiseAct",
         .Caption = "&Customise",
         .Hint = "Customize the program menus and tool bar",
         .Menu = {"&Settings", 210},
         .PopUp = {kTerminalPopupMenu, 210},
         .Run = [this] { CustomiseAct(); }},
        {.Name = "DefaultLayoutAct",
         .Caption = "&Default Layout",
         .Hint = "Restore menus and tool bars to default state",
         .Menu = {"&Settings", 220},
         .PopUp = {kTerminalPopupMenu, 220},
         .Run = [this] { DefaultLayoutAct(); }},
    };
}

QAction* TKestraTerminal::addAction(const TCommandRow& row, const char* module)
{
    const QString name = latin(row.Name);
    if (name.isEmpty())
        refuse(QStringLiteral("A command of %1 has no name.").arg(latin(module)));
    if (QAction* first = fActions.value(name))
        refuse(QStringLiteral("Command \"%1\" of %2 is already declared by %3.")
                   .arg(name, latin(module), first->property("kestraModule").toString()));
    const QString caption = latin(row.Caption);
    const QString hint = latin(row.Hint);
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setProperty("kestraModule", latin(module));
    a->setStatusTip(hint);
    a->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
    if (row.Icon >= 0)
        a->setIcon(style()->standardIcon(QStyle::StandardPixmap(row.Icon)));
    if (row.ShortCut && *row.ShortCut)
        a->setShortcut(QKeySequence(latin(row.ShortCut)));
    fActions.insert(name, a);
    fRules.insert(a, row.Enabled);
    fRuns.insert(a, row.Run);
    connect(a, &QAction::triggered, this, [this, a] {
        // A disabled command never runs, whatever asked for it.
        const auto& rule = fRules.value(a);
        if (rule && !rule())
            return;
        if (const auto& run = fRuns.value(a))
            RunCommand(run);
        UpdateActions();
    });
    return a;
}

// The menu bar and the pop-up menus, the commands of the window and of every module, each placed
// where its row says.
void TKestraTerminal::buildCommands()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu"));
    for (const char* caption : kMenuBar)
        fMenus.insert(latin(caption), menuBar()->addMenu(latin(caption)));
    TerminalPopupMenu = new QMenu(this);
    TerminalPopupMenu->setObjectName(latin(kTerminalPopupMenu));
    fMenus.insert(latin(kTerminalPopupMenu), TerminalPopupMenu);
    for (QMenu* m : std::as_const(fMenus))
        connect(m, &QMenu::aboutToShow, this, &TKestraTerminal::UpdateActions);

    std::vector<std::pair<TCommandRow, QAction*>> commands;
    for (TCommandRow& row : ownCommands())
        commands.emplace_back(row, addAction(row, kWindowModule));
    for (auto& m : fModules)
        for (TCommandRow& row : m->Commands())
            commands.emplace_back(row, addAction(row, m->Name()));
    placeCommands(commands);
}

void TKestraTerminal::placeCommands(const std::vector<std::pair<TCommandRow, QAction*>>& commands)
{
    struct Entry {
        int at;
        QAction* action;
    };
    QHash<QString, std::vector<Entry>> menus, bars;
    for (const auto& [row, action] : commands) {
        const auto place = [&, a = action](const TCommandPlace& p, const auto& known, auto& into,
                                           const char* kind) {
            if (!p.In)
                return;
            if (!known.contains(latin(p.In)))
                refuse(QStringLiteral("Command \"%1\" is placed in the %2 \"%3\", which does not exist.")
                           .arg(a->objectName(), latin(kind), latin(p.In)));
            into[latin(p.In)].push_back({p.At, a});
        };
        place(row.Menu, fMenus, menus, "menu");
        place(row.PopUp, fMenus, menus, "pop-up menu");
        place(row.ToolBar, fToolBars, bars, "tool bar");
    }
    // Sorted by position; a new hundred starts a group after a separator.
    const auto ordered = [](std::vector<Entry>& entries, const auto& add, const auto& separate) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& x, const Entry& y) { return x.at < y.at; });
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i > 0 && entries[i].at / 100 != entries[i - 1].at / 100)
                separate();
            add(entries[i].action);
        }
    };
    for (auto it = menus.begin(); it != menus.end(); ++it) {
        QMenu* menu = fMenus.value(it.key());
        ordered(
            it.value(), [menu](QAction* a) { menu->addAction(a); }, [menu] { menu->addSeparator(); });
    }
    for (auto it = bars.begin(); it != bars.end(); ++it) {
        QToolBar* bar = fToolBars.value(it.key());
        QStringList pool;
        ordered(
            it.value(),
            [&](QAction* a) {
                bar->addAction(a);
                pool << a->objectName();
            },
            [&] {
                bar->addSeparator();
                pool << QStringLiteral("-");
            });
        bar->setProperty(kPoolProperty, pool);
    }
    // A command's category is the menu bar menu it sits in ("Comunication", ..., "Settings").
    for (const char* caption : kMenuBar)
        for (QAction* a : fMenus.value(latin(caption))->actions())
            if (!a->isSeparator())
                a->setProperty(kCategoryProperty, latin(caption).remove(QLatin1Char('&')));
}

QAction* TKestraTerminal::Action(const QString& name) const
{
    QAction* a = fActions.value(name);
    if (!a)
        refuse(QStringLiteral("No command is named \"%1\".").arg(name));
    return a;
}

void TKestraTerminal::UpdateActions()
{
    for (auto it = fRules.constBegin(); it != fRules.constEnd(); ++it)
        it.key()->setEnabled(it.value() ? it.value()() : true);
    emit ActionsUpdated();
}

void TKestraTerminal::RunCommand(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        UpdateActions();
        ShowException(QString::fromUtf8(e.what()), this);
    }
    ShowFileProblems(); // a command may have saved a file (the key map, the history)
}

std::function<void(const QString&)>& TKestraTerminal::ErrorSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

void TKestraTerminal::ShowException(const QString& message, QWidget* owner)
{
    if (ErrorSink()) {
        ErrorSink()(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), message, QMessageBox::Ok,
                    owner);
    PlaceDialog(&box, owner);
    box.exec();
}

// ---- caption and connections -------------------------------------------------------------------

void TKestraTerminal::SetCaptionMsg(const QString& aMsg)
{
    setWindowTitle(aMsg.isEmpty() ? OriginalCaption
                                  : OriginalCaption + QStringLiteral(" [") + aMsg + QLatin1Char(']'));
}

void TKestraTerminal::BindConnectionEvents()
{
    ConnectionMod.OnRxByte = [this](void*, uint8_t b) { OnTerminalRxByte(b); };
    ConnectionMod.OnConnected = [this](void*) { ConnectionStateChanged(); };
    ConnectionMod.OnClosed = [this](void*) { ConnectionStateChanged(); };
}

void TKestraTerminal::OnTerminalRxByte(uint8_t b)
{
    const QScopedValueRollback delivering(fRxDelivering, fRxDelivering + 1);
    try {
        // A line end of the board (not a command's parameter byte) answers a pasted line.
        const bool lineEnd = Interpreter->ParamsRequired == 0 && (b == 13 || (b == 10 && !fLastRxWasCr));
        fLastRxWasCr = b == 13;
        Interpreter->TerminalRxByte(b);
        if (lineEnd && PasteFlags.InPaste)
            fPaste->PasteSender->BoardLineEnd();
    } catch (const std::exception& e) {
        // A reply that could not be sent: the transmit path has closed the connection, so the rest
        // of this delivery is not handed to us. Show the error once the hand-over has returned.
        const QString message = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [this, message] {
            UpdateActions();
            ShowException(message, this);
        });
    }
}

void TKestraTerminal::ConnectionStateChanged()
{
    SetCaptionMsg(ConnectionMod.ConnectionName());
    if (ConnectionMod.PortType() == cmp_TcpClient) {
        Options.TcpHostAddress = HostAddressForm->HostAddressEdit->text();
        Options.TcpHostPort = HostAddressForm->HostPortEdit->text();
    }
    for (const auto& m : fModules)
        m->ConnectionChanged();
    UpdateActions();
}

void TKestraTerminal::ConnectCom(const QString& portName)
{
    BindConnectionEvents();
    try {
        ConnectionMod.OpenComPort(portName, Options.ComPortOptions);
    } catch (...) {
        // The serial error's own message box follows; the status bar keeps the reason in words.
        fStatus->ShowConnection();
        throw;
    }
    // The port opened is the session's port (a device path from the command line too): the
    // settings' reset reopens it and the settings file records it.
    if (ConnectionMod.IsActive())
        Options.ComPortName = portName;
    SetCaptionMsg(ConnectionMod.ConnectionName());
    UpdateActions();
}

void TKestraTerminal::ConnectTcp(const QString& host, const QString& port)
{
    HostAddressForm->HostAddressEdit->setText(host);
    HostAddressForm->HostPortEdit->setText(port);
    BindConnectionEvents();
    ConnectionMod.OpenTcpPort(host, port);
    fStatus->ShowConnection();
    Action(QStringLiteral("TcpConnectAct"))->setEnabled(false);
    Action(QStringLiteral("ComConnectAct"))->setEnabled(false);
    SetCaptionMsg(ConnectionMod.ConnectionName());
}

// ---- transmit path -----------------------------------------------------------------------------

void TKestraTerminal::TermTxByte(uint8_t b)
{
    // While a send waits for the link the window goes on handling its events; something sent from
    // one of them would cut into the waiting bytes, so it is refused with a beep.
    if (fTxWaiting) {
        QApplication::beep();
        return;
    }
    // The window keeps painting and its commands (Abort Paste, Disconnect) stay usable while the
    // link has no room; not inside the handling of received bytes, which must end first.
    const auto whileWaiting = [this] {
        if (fRxDelivering > 0)
            return;
        const QScopedValueRollback waiting(fTxWaiting, true);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    for (;;) {
        if (!ConnectionMod.IsConnected())
            return;
        if (ConnectionMod.TxByte(b, kTxTimeLimitSec, whileWaiting)) {
            if (Options.LocalEcho)
                SimpleTerminal1->Terminal().Write(b);
            return;
        }
        if (ConnectionMod.IsConnected()) {
            QMessageBox::StandardButton answer;
            if (AskSendTimedOut) {
                answer = AskSendTimedOut();
            } else {
                QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                QStringLiteral("The terminal timed out attempting to send data."),
                                QMessageBox::Retry | QMessageBox::Cancel, this);
                PlaceDialog(&box, this);
                answer = QMessageBox::StandardButton(box.exec());
            }
            if (answer == QMessageBox::Retry)
                continue;
            ConnectionMod.ClosePort();
            SetCaptionMsg(QString());
        } else {
            SetCaptionMsg(QString());
        }
        PasteFlags.AbortPaste = true;
        PasteFlags.InPaste = false;
        throw ETerminalConnectionClosed();
    }
}

void TKestraTerminal::TermTxString(const QString& s)
{
    if (fTxWaiting && !s.isEmpty()) {
        QApplication::beep(); // once for the whole string, see TermTxByte
        return;
    }
    for (QChar c : s) {
        if (!ConnectionMod.IsConnected())
            return;
        TermTxByte(uint8_t(c.unicode() & 0xFF)); // the low 8 bits: no encoding on the way out
    }
}

void TKestraTerminal::TermTxEnterKey()
{
    switch (Options.EnterKeyMode) {
    case ekm_LF:
        TermTxByte(10);
        break;
    case ekm_CRLF:
        TermTxByte(13);
        TermTxByte(10);
        break;
    default:
        TermTxByte(13);
        break;
    }
}

void TKestraTerminal::TermTxLine(const QString& s)
{
    TermTxString(s);
    TermTxEnterKey();
}

// ---- terminal commands -------------------------------------------------------------------------

void TKestraTerminal::ClearScreenAct()
{
    TSimpleTerminal& t = SimpleTerminal1->Terminal();
    t.ClrScreen();
    t.GoHome();
    t.SetDisplayCursor(true);
}

void TKestraTerminal::ResetAct()
{
    TSimpleTerminal& t = SimpleTerminal1->Terminal();
    t.SetColor(Options.BGColor);
    t.SetFontColor(Options.TextColor);
    t.Reset();
    t.GoHome();
    t.SetDisplayCursor(true);
}

// ---- settings and layout -----------------------------------------------------------------------

void TKestraTerminal::ApplyOptions()
{
    applyOptions(Options, SimpleTerminal1->Terminal(), Interpreter->Options);
    for (const auto& m : fModules)
        m->ApplyOptions(Options);
    if (!Options.StyleName.isEmpty())
        SetApplicationStyle(Options.StyleName);
}

void TKestraTerminal::PullOptions()
{
    for (const auto& m : fModules)
        m->PullOptions(Options);
    Options.StyleName = ActiveStyleName();
}

void TKestraTerminal::LoadSettings()
{
    if (loadSettingsFile(Options)) {
        ApplyOptions();
        HostAddressForm->HostAddressEdit->setText(Options.TcpHostAddress);
        HostAddressForm->HostPortEdit->setText(Options.TcpHostPort);
    }
    saveConfigFile(kDefaultLayoutFileName, SaveLayout());
    const QString layout = layoutFilePath();
    if (!layout.isEmpty() && QFileInfo::exists(layout)) {
        if (layoutIsNewerThanProgram(layout))
            LoadLayoutFile(layout);
        QStringList history;
        if (loadHistoryFile(&history))
            LineEditHistory = history;
    }
    for (const auto& m : fModules)
        m->LoadSettings();
}

void TKestraTerminal::SaveSettings()
{
    PullOptions();
    saveSettingsFile(Options);
    saveConfigFile(kLayoutFileName, SaveLayout());
    saveHistoryFile(LineEditHistory);
    for (const auto& m : fModules)
        m->SaveSettings();
    ShowFileProblems();
}

void TKestraTerminal::ShowFileProblems()
{
    const QStringList problems = takeFileProblems();
    if (problems.isEmpty())
        return;
    const QString message = problems.join(u'\n');
    if (ErrorSink()) {
        ErrorSink()(message);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), message, QMessageBox::Ok, this);
    PlaceDialog(&box, this);
    box.exec();
}

// The layout: the window's geometry and state, then each toolbar's visibility and its actions in
// order ("-" for a separator); see LayoutFile.h.
QByteArray TKestraTerminal::SaveLayout() const
{
    TLayoutFile layout{saveGeometry(), saveState(), {}};
    for (QToolBar* bar : ToolBars) {
        TLayoutToolBar b{bar->objectName(), !bar->isHidden(), {}};
        for (QAction* a : bar->actions())
            b.actions << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        layout.toolBars << b;
    }
    return layoutBytes(layout);
}

bool TKestraTerminal::LoadLayout(const QByteArray& data, bool withGeometry)
{
    TLayoutFile layout;
    if (!parseLayout(data, &layout))
        return false;
    if (withGeometry)
        restoreGeometry(layout.geometry);
    restoreState(layout.state);
    for (const TLayoutToolBar& b : layout.toolBars) {
        for (QToolBar* bar : ToolBars) {
            if (bar->objectName() != b.name)
                continue;
            bar->clear();
            for (const QString& n : b.actions) {
                if (n == QLatin1String("-"))
                    bar->addSeparator();
                else if (QAction* a = FindAction(n))
                    bar->addAction(a);
            }
            bar->setVisible(b.visible);
        }
    }
    return true;
}

bool TKestraTerminal::LoadLayoutFile(const QString& path, bool withGeometry)
{
    QByteArray bytes;
    if (!readOwnFile(path, &bytes))
        return false;
    return LoadLayout(bytes, withGeometry);
}

void TKestraTerminal::DefaultLayoutAct()
{
    if (!LoadLayoutFile(defaultLayoutFilePath(), false))
        ShowException(QStringLiteral("Unable to load default layout!"), this);
}

void TKestraTerminal::CustomiseAct()
{
    if (!fCustomiseDlg)
        fCustomiseDlg = new TCustomiseDlg(
            ToolBars, [this](const QString& n) { return FindAction(n); }, this);
    PlaceDialog(fCustomiseDlg, this);
    fCustomiseDlg->show();
    fCustomiseDlg->raise();
}

// ---- pages, timers, activation, close ------------------------------------------------------------

void TKestraTerminal::PageChanged(int)
{
    QWidget* page = PageControl->currentWidget();
    if (TFeatureModule* left = fPageModules.value(fCurrentPage))
        left->PageHidden();
    fCurrentPage = page;
    if (page == TerminalPage) {
        SimpleTerminal1->updateGeometry();
        SimpleTerminal1->setFocus();
    } else if (TFeatureModule* shown = fPageModules.value(page)) {
        shown->PageShown();
    }
    UpdateActions();
}

void TKestraTerminal::FirstActivation()
{
    // Bigger pictures on dense screens.
    const int size = screen() && screen()->physicalDotsPerInch() > 130 ? 48 : 24;
    for (QToolBar* bar : ToolBars)
        bar->setIconSize(QSize(size, size));
    resize(width(), height() + 1);
    for (const auto& m : fModules)
        m->FirstActivation();
}

void TKestraTerminal::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (fFirstActivation) {
            fFirstActivation = false;
            FirstActivation();
        }
        if (PageControl->currentWidget() == TerminalPage)
            SimpleTerminal1->setFocus();
    }
    QMainWindow::changeEvent(e);
}

// Every module is asked in its turn (block editor, then code editor, then the others); the first no
// stops the close.
bool TKestraTerminal::confirmClose()
{
    std::vector<TFeatureModule*> order;
    for (const auto& m : fModules)
        order.push_back(m.get());
    std::stable_sort(order.begin(), order.end(),
                     [](TFeatureModule* x, TFeatureModule* y) { return x->CloseTurn() < y->CloseTurn(); });
    for (TFeatureModule* m : order)
        if (!m->ConfirmClose())
            return false;
    return true;
}

void TKestraTerminal::closeEvent(QCloseEvent* e)
{
    if (fCloseCompleted) {
        e->accept();
        return;
    }
    if (fClosing) { // asked again while waiting for the connection to end
        e->ignore();
        return;
    }
    fClosing = true;
    try {
        SaveSettings();
    } catch (...) {
        // Saving never stands in the way of closing.
    }
    if (!confirmClose()) {
        fClosing = false;
        e->ignore();
        return;
    }
    if (ConnectionMod.IsActive()) {
        ConnectionMod.ClosePort();
        while (ConnectionMod.IsActive()) {
            QApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(100);
        }
    }
    endTcpWorkers();
    fClosing = false;
    fCloseCompleted = true;
    e->accept();
}

} // namespace kestra
