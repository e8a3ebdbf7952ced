#include "Unit1.h"

#include "ApplicationMarker.h"
#include "CustomiseDlg.h"
#include "DialogPlacement.h"
#include "GlowStyle.h"
#include "Placeholders.h"
#include "TerminalPaste.h"
#include "connections/HostAddressDlg.h"
#include "terminal/TerminalView.h"

#include "config/ConfigFolders.h"
#include "platform/AtomicFile.h"
#include "platform/TextFile.h"
#include "terminal/ApplyOptions.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestra {

namespace {

constexpr quint32 kLayoutMagic = 0x4B4C4159; // "KLAY"
constexpr quint32 kLayoutVersion = 1;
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

    UpdateTimer.setInterval(150);
    connect(&UpdateTimer, &QTimer::timeout, this, &TKestraTerminal::UpdateActions);
    UpdateTimer.start();
    connect(PageControl, &QTabWidget::currentChanged, this, &TKestraTerminal::PageChanged);

    resize(1000, 720);
    LoadSettings();
    UpdateActions();
}

TKestraTerminal::~TKestraTerminal()
{
    ConnectionMod.OnRxByte = nullptr;
    ConnectionMod.OnConnected = nullptr;
    ConnectionMod.OnClosed = nullptr;
    ConnectionMod.ClosePort();
}

// The modules given, then a placeholder for every feature not among them.
void TKestraTerminal::addModules(TFeatureModules modules)
{
    // Paste is part of every terminal window.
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

    const TPageRow terminalRow{.Name = "TerminalPage",
                               .Caption = "Terminal",
                               .At = 0,
                               .ToolBars = {{"Terminal Top", Qt::TopToolBarArea}},
                               .StatusBar = "TerminalStatusBar",
                               .StatusPanels = {{"SessionLog", "", 0, 0}, {"LinkWait", "", 0, 1}}};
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

// The window's own commands: the connections, the terminal display, the layout.
TCommandTable TKestraTerminal::ownCommands()
{
    auto notActive = [this] { return !ConnectionMod.IsActive(); };
    auto canPulse = [this](bool dtr) {
        return [this, dtr] {
            return (dtr ? ConnectionMod.ComCanPulseDTR() : ConnectionMod.ComCanPulseRTS()) &&
                   ConnectionMod.PortType() == cmp_RS232 && !PasteFlags.InPaste;
        };
    };
    return {
        {.Name = "ComConnectAct",
         .Caption = "&Connect Com",
         .Hint = "Activate selected com port device",
         .Icon = QStyle::SP_ComputerIcon,
         .Menu = {"&Comunication", 110},
         .ToolBar = {"Terminal Top", 110},
         .Enabled = notActive,
         .Run = [this] { ConnectCom(Options.ComPortName); }},
        {.Name = "TcpConnectAct",
         .Caption = "Co&nnect TCP",
         .Hint = "Activate TCP connection",
         .Icon = QStyle::SP_DriveNetIcon,
         .Menu = {"&Comunication", 120},
         .ToolBar = {"Terminal Top", 120},
         .Enabled = notActive,
         .Run =
             [this] {
                 if (ConnectionMod.IsActive())
                     return;
                 PlaceDialog(HostAddressForm, this);
                 const bool ok =
                     RunHostDialog ? RunHostDialog() : HostAddressForm->exec() == QDialog::Accepted;
                 if (ok)
                     ConnectTcp(HostAddressForm->HostAddressEdit->text(),
                                HostAddressForm->HostPortEdit->text());
             }},
        {.Name = "ComDisconnectAct",
         .Caption = "C&lose",
         .Hint = "Disable active connection",
         .Icon = QStyle::SP_DialogCloseButton,
         .Menu = {"&Comunication", 210},
         .ToolBar = {"Terminal Top", 130},
         .Enabled = [this] { return ConnectionMod.IsActive(); },
         .Run =
             [this] {
                 ConnectionMod.ClosePort();
                 SetCaptionMsg(QString());
             }},
        {.Name = "ComPulseDTRAct",
         .Caption = "&Pulse DTR",
         .Hint = "Pulse DTR line (used to reset propeller chip)",
         .Icon = QStyle::SP_BrowserReload,
         .Menu = {"&Comunication", 220},
         .ToolBar = {"Terminal Top", 410},
         .Enabled = canPulse(true),
         .Run = [this] { ConnectionMod.ComPulseDTR(); }},
        {.Name = "ComPulseRtsAct",
         .Caption = "Pul&se RTS",
         .Hint = "Pulse RTS line (used to reset propeller chip)",
         .Icon = QStyle::SP_BrowserReload,
         .Menu = {"&Comunication", 230},
         .ToolBar = {"Terminal Top", 420},
         .Enabled = canPulse(false),
         .Run = [this] { ConnectionMod.ComPulseRTS(); }},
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
}

void TKestraTerminal::RunCommand(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        UpdateActions();
        ShowException(QString::fromUtf8(e.what()), this);
    }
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
    try {
        Interpreter->TerminalRxByte(b);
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
    UpdateActions();
}

void TKestraTerminal::ConnectCom(const QString& portName)
{
    BindConnectionEvents();
    ConnectionMod.OpenComPort(portName, Options.ComPortOptions);
    SetCaptionMsg(ConnectionMod.ConnectionName());
    Action(QStringLiteral("ComDisconnectAct"))->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    UpdateActions();
}

void TKestraTerminal::ConnectTcp(const QString& host, const QString& port)
{
    HostAddressForm->HostAddressEdit->setText(host);
    HostAddressForm->HostPortEdit->setText(port);
    BindConnectionEvents();
    ConnectionMod.OpenTcpPort(host, port);
    Action(QStringLiteral("TcpConnectAct"))->setEnabled(false);
    Action(QStringLiteral("ComConnectAct"))->setEnabled(false);
    SetCaptionMsg(ConnectionMod.ConnectionName());
    Action(QStringLiteral("ComDisconnectAct"))->setIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
}

// ---- transmit path -----------------------------------------------------------------------------

void TKestraTerminal::TermTxByte(uint8_t b)
{
    for (;;) {
        if (!ConnectionMod.IsConnected())
            return;
        if (ConnectionMod.TxByte(b, kTxTimeLimitSec)) {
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
    writeFileAtomic(defaultLayoutFilePath(), SaveLayout());
    const QString layout = layoutFilePath();
    if (QFileInfo::exists(layout)) {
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
    writeFileAtomic(layoutFilePath(), SaveLayout());
    saveHistoryFile(LineEditHistory);
    for (const auto& m : fModules)
        m->SaveSettings();
}

// The layout: the window's geometry and state, then each toolbar's visibility and its actions in
// order ("-" for a separator).
QByteArray TKestraTerminal::SaveLayout() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kLayoutMagic << kLayoutVersion << saveGeometry() << saveState() << qint32(ToolBars.size());
    for (QToolBar* bar : ToolBars) {
        QStringList names;
        for (QAction* a : bar->actions())
            names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        out << bar->objectName() << !bar->isHidden() << names;
    }
    return data;
}

bool TKestraTerminal::LoadLayout(const QByteArray& data, bool withGeometry)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0;
    QByteArray geometry, state;
    qint32 count = 0;
    in >> magic >> version >> geometry >> state >> count;
    if (in.status() != QDataStream::Ok || magic != kLayoutMagic || version != kLayoutVersion || count < 0 ||
        count > 64)
        return false;
    struct Bar {
        QString name;
        bool visible;
        QStringList actions;
    };
    QList<Bar> bars;
    for (qint32 i = 0; i < count; ++i) {
        Bar b;
        in >> b.name >> b.visible >> b.actions;
        bars << b;
    }
    if (in.status() != QDataStream::Ok)
        return false;
    if (withGeometry)
        restoreGeometry(geometry);
    restoreState(state);
    for (const Bar& b : bars) {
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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return LoadLayout(f.readAll(), withGeometry);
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
    fClosing = false;
    fCloseCompleted = true;
    e->accept();
}

} // namespace kestra
