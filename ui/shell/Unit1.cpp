#include "Unit1.h"

#include "ApplicationMarker.h"
#include "CustomiseDlg.h"
#include "DialogPlacement.h"
#include "GlowStyle.h"
#include "connections/HostAddressDlg.h"
#include "terminal/TerminalView.h"

#include "config/ConfigFolders.h"
#include "platform/AtomicFile.h"
#include "platform/TextFile.h"
#include "terminal/ApplyOptions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDataStream>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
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

QWidget* placeholderPage(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    return label;
}

} // namespace

// ---- creation ----------------------------------------------------------------------------------

TKestraTerminal::TKestraTerminal(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("KestraTerminal"));
    fFirstActivation = true;
    OrvalinApplicationActiveEvent = std::make_unique<TApplicationActiveMarker>();

    BuildPages();

    // The display as designed: scrolling follows the cursor only on the 500 ms tick, 200 rows
    // until the options set them.
    TSimpleTerminal& term = SimpleTerminal1->Terminal();
    term.SetScrollToCursor(false);
    term.SetFont(QStringLiteral("Lucida Console"), 10, term.FontColor());
    term.SetRows(200);

    Interpreter = std::make_unique<TConsoleInterpreter>(
        term, PasteFlags, [this](uint8_t b) { TermTxByte(b); }, [](int, int) { QApplication::beep(); });
    PasteSender = new TPasteSender(PasteFlags, this);
    PasteSender->TxLine = [this](const QString& s) { TermTxLine(s); };
    PasteSender->TxString = [this](const QString& s) { TermTxString(s); };
    PasteSender->OnStateChanged = [this] { UpdateActions(); };
    PasteSender->OnError = [this](const std::exception& e) {
        UpdateActions();
        ShowException(QString::fromUtf8(e.what()), this);
    };

    BindConnectionEvents();
    OriginalCaption = QString::fromLatin1(kCaption);
    setWindowTitle(OriginalCaption);
    HostAddressForm = new THostAddressForm(this);

    BuildMenus();
    BuildToolBars();
    PageControl->setCurrentWidget(TerminalPage);

    PasteFlags.InPaste = false;
    PasteFlags.AbortPaste = false;
    term.Reset();

    // Keys and the wheel over the display.
    SimpleTerminal1->OnKeyDown = [this](QKeyEvent* e) {
        if (!MappKey)
            return false;
        const QString s = MappKey(e);
        if (s.isEmpty())
            return false;
        RunCommand([&] { TermTxString(s); });
        return true;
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

    StatusTimer.setInterval(500);
    connect(&StatusTimer, &QTimer::timeout, this, &TKestraTerminal::StatusTimerTick);
    StatusTimer.start();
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

void TKestraTerminal::BuildPages()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    setCentralWidget(PageControl);

    TerminalPage = new QWidget;
    TerminalPage->setObjectName(QStringLiteral("TerminalPage"));
    auto* tl = new QVBoxLayout(TerminalPage);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    SimpleTerminal1 = new TTerminalView(TerminalPage);
    SimpleTerminal1->setObjectName(QStringLiteral("SimpleTerminal1"));
    LineEditPanel = new QWidget(TerminalPage);
    LineEditPanel->setObjectName(QStringLiteral("LineEditPanel"));
    auto* lineLayout = new QHBoxLayout(LineEditPanel);
    lineLayout->setContentsMargins(2, 2, 2, 2);
    tl->addWidget(SimpleTerminal1, 1);
    tl->addWidget(LineEditPanel);
    PageControl->addTab(TerminalPage, QStringLiteral("Terminal"));

    CodeEditorPage = new QWidget;
    CodeEditorPage->setObjectName(QStringLiteral("CodeEditorPage"));
    auto* cl = new QVBoxLayout(CodeEditorPage);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(placeholderPage(QStringLiteral("Code Editor")), 1);
    Status = new QStatusBar(CodeEditorPage);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setSizeGripEnabled(false);
    for (const QString& text : {QStringLiteral("Line"), QStringLiteral("1"), QStringLiteral("Col"),
                                QStringLiteral("1"), QStringLiteral("Modified"), QString(), QString()}) {
        auto* panel = new QLabel(text, Status);
        panel->setMinimumWidth(40);
        StatusPanels << panel;
        Status->addWidget(panel, StatusPanels.size() == 7 ? 1 : 0);
    }
    cl->addWidget(Status);
    PageControl->addTab(CodeEditorPage, QStringLiteral("Code Editor"));

    BlockManagerPage = new QWidget;
    BlockManagerPage->setObjectName(QStringLiteral("BlockManagerPage"));
    auto* bl = new QVBoxLayout(BlockManagerPage);
    bl->setContentsMargins(0, 0, 0, 0);
    auto* bm = new QHBoxLayout;
    bm->addWidget(placeholderPage(QStringLiteral("Block Manager")), 1);
    bl->addLayout(bm, 1);
    auto* blockStatus = new QStatusBar(BlockManagerPage);
    blockStatus->setObjectName(QStringLiteral("BlockStatus"));
    blockStatus->setSizeGripEnabled(false);
    blockStatus->addWidget(new QLabel(QStringLiteral("(none)"), blockStatus), 1);
    bl->addWidget(blockStatus);
    PageControl->addTab(BlockManagerPage, QStringLiteral("Block Manager"));
}

// ---- commands ----------------------------------------------------------------------------------

QAction* TKestraTerminal::AddAction(const QString& name, const QString& caption, const QString& hint,
                                    std::function<void()> run, std::function<bool()> enabled)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setStatusTip(hint);
    a->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
    fActions.insert(name, a);
    fRules.insert(a, std::move(enabled));
    fRuns.insert(a, std::move(run));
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

void TKestraTerminal::SetCommandHandler(const QString& name, std::function<void()> run,
                                        std::function<bool()> enabled)
{
    QAction* a = Action(name);
    if (!a)
        return;
    fRuns[a] = std::move(run);
    fRules[a] = std::move(enabled);
    UpdateActions();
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

void TKestraTerminal::BuildMenus()
{
    BuildCommunicationMenu(menuBar()->addMenu(QStringLiteral("&Comunication")));
    BuildTerminalMenu(menuBar()->addMenu(QStringLiteral("&Terminal")));
    BuildEditorMenu(menuBar()->addMenu(QStringLiteral("&Editor")));
    BuildBlockMenu(menuBar()->addMenu(QStringLiteral("&Block")));
    BuildLineMenu(menuBar()->addMenu(QStringLiteral("&Line")));
    BuildSettingsMenu(menuBar()->addMenu(QStringLiteral("&Settings")));
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        connect(m, &QMenu::aboutToShow, this, &TKestraTerminal::UpdateActions);
    menuBar()->setObjectName(QStringLiteral("MainMenu"));
    // A command's category is the menu it sits in ("Comunication", "Terminal", ..., "Settings").
    for (QAction* m : menuBar()->actions()) {
        const QString category = QString(m->text()).remove(QLatin1Char('&'));
        for (QAction* a : m->menu()->actions())
            if (!a->isSeparator())
                a->setProperty(kCategoryProperty, category);
    }

    TerminalPopupMenu = new QMenu(this);
    for (const char* n : {"ClearScreenAct", "PasteAct", "PasteFileAct", "SaveDisplayAct"})
        TerminalPopupMenu->addAction(Action(QString::fromLatin1(n)));
    TerminalPopupMenu->addSeparator();
    TerminalPopupMenu->addAction(Action(QStringLiteral("CustomiseAct")));
    TerminalPopupMenu->addAction(Action(QStringLiteral("DefaultLayoutAct")));
    connect(TerminalPopupMenu, &QMenu::aboutToShow, this, &TKestraTerminal::UpdateActions);
    SimpleTerminal1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SimpleTerminal1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { TerminalPopupMenu->popup(SimpleTerminal1->mapToGlobal(p)); });
}

void TKestraTerminal::BuildCommunicationMenu(QMenu* menu)
{
    QStyle* st = style();
    auto notActive = [this] { return !ConnectionMod.IsActive(); };
    QAction* a = AddAction(
        QStringLiteral("ComConnectAct"), QStringLiteral("&Connect Com"),
        QStringLiteral("Activate selected com port device"), [this] { ConnectCom(Options.ComPortName); },
        notActive);
    a->setIcon(st->standardIcon(QStyle::SP_ComputerIcon));
    menu->addAction(a);
    a = AddAction(
        QStringLiteral("TcpConnectAct"), QStringLiteral("Co&nnect TCP"),
        QStringLiteral("Activate TCP connection"),
        [this] {
            if (ConnectionMod.IsActive())
                return;
            PlaceDialog(HostAddressForm, this);
            const bool ok = RunHostDialog ? RunHostDialog() : HostAddressForm->exec() == QDialog::Accepted;
            if (ok)
                ConnectTcp(HostAddressForm->HostAddressEdit->text(), HostAddressForm->HostPortEdit->text());
        },
        notActive);
    a->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
    menu->addAction(a);
    menu->addSeparator();
    a = AddAction(
        QStringLiteral("ComDisconnectAct"), QStringLiteral("C&lose"),
        QStringLiteral("Disable active connection"),
        [this] {
            ConnectionMod.ClosePort();
            SetCaptionMsg(QString());
        },
        [this] { return ConnectionMod.IsActive(); });
    a->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    menu->addAction(a);
    a = AddAction(
        QStringLiteral("ComPulseDTRAct"), QStringLiteral("&Pulse DTR"),
        QStringLiteral("Pulse DTR line (used to reset propeller chip)"),
        [this] { ConnectionMod.ComPulseDTR(); },
        [this] {
            return ConnectionMod.ComCanPulseDTR() && ConnectionMod.PortType() == cmp_RS232 &&
                   !PasteFlags.InPaste;
        });
    a->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    menu->addAction(a);
    a = AddAction(
        QStringLiteral("ComPulseRtsAct"), QStringLiteral("Pul&se RTS"),
        QStringLiteral("Pulse RTS line (used to reset propeller chip)"),
        [this] { ConnectionMod.ComPulseRTS(); },
        [this] {
            return ConnectionMod.ComCanPulseRTS() && ConnectionMod.PortType() == cmp_RS232 &&
                   !PasteFlags.InPaste;
        });
    a->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    menu->addAction(a);
    menu->addSeparator();
    // FTP and block transfer come with their own parts; until then the commands stay disabled.
    auto later = [] { return false; };
    menu->addAction(AddAction(QStringLiteral("FtpBrowseAct"), QStringLiteral("&FTP Browse"),
                              QStringLiteral("Browse FTP servers"), {}, later));
    menu->addAction(AddAction(QStringLiteral("UploadBlockTransferAct"), QStringLiteral("&Upload Block File"),
                              QStringLiteral("Upload a block file or binary COG image to the forth system"),
                              {}, later));
    menu->addAction(AddAction(
        QStringLiteral("DownloadBlockTrabsferAct"), QStringLiteral("D&ownload Block File"),
        QStringLiteral("Download forth blocks to a binary COG image or, forth block file"), {}, later));
}

void TKestraTerminal::BuildTerminalMenu(QMenu* menu)
{
    QStyle* st = style();
    QAction* a =
        AddAction(QStringLiteral("ClearScreenAct"), QStringLiteral("&Clear Screen"),
                  QStringLiteral("Clear terminal buffer and home cursor"), [this] { ClearScreenAct(); }, {});
    a->setIcon(st->standardIcon(QStyle::SP_DialogResetButton));
    menu->addAction(a);
    menu->addAction(AddAction(QStringLiteral("ResetAct"), QStringLiteral("&Reset"),
                              QStringLiteral("Reset the terminal display"), [this] { ResetAct(); }, {}));
    menu->addSeparator();
    a = AddAction(
        QStringLiteral("PasteFileAct"), QStringLiteral("&Paste File"),
        QStringLiteral("Upload a text file to the terminal"), [this] { PasteFileAct(); },
        [this] { return !PasteFlags.InPaste && ConnectionMod.IsConnected(); });
    a->setIcon(st->standardIcon(QStyle::SP_FileIcon));
    menu->addAction(a);
    a = AddAction(
        QStringLiteral("PasteAct"), QStringLiteral("P&aste"),
        QStringLiteral("Paste text from clipboard to terminal"), [this] { PasteAct(); },
        [this] {
            const QMimeData* mime = QApplication::clipboard()->mimeData();
            return !PasteFlags.InPaste && ConnectionMod.IsConnected() && mime && mime->hasText();
        });
    a->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
    menu->addAction(a);
    a = AddAction(
        QStringLiteral("AbortPasteAct"), QStringLiteral("A&bort Paste"),
        QStringLiteral("Abort paste text to terminal"), [this] { PasteSender->AbortPasteCommand(); },
        [this] { return PasteSender->CanAbortPaste(); });
    a->setIcon(st->standardIcon(QStyle::SP_BrowserStop));
    menu->addAction(a);
    menu->addSeparator();
    BuildTerminalToolCommands();
    menu->addAction(Action(QStringLiteral("UpdateSnapshotAct")));
    menu->addAction(Action(QStringLiteral("ViewSnapshotAct")));
    menu->addAction(Action(QStringLiteral("SaveDisplayAct")));
    menu->addSeparator();
    menu->addAction(Action(QStringLiteral("MapKeysAct")));
    menu->addAction(Action(QStringLiteral("HistroyAct")));
}

// The snapshot viewer, key map and history commands. Their parts give them behaviour through
// SetCommandHandler; until then they are disabled.
void TKestraTerminal::BuildTerminalToolCommands()
{
    auto later = [] { return false; };
    AddAction(QStringLiteral("UpdateSnapshotAct"), QStringLiteral("&Update Snapshot"),
              QStringLiteral("Copy display to snapshot viewer"), {}, later);
    AddAction(QStringLiteral("ViewSnapshotAct"), QStringLiteral("&View Snapshot"),
              QStringLiteral("Display snapshot window"), {}, later);
    AddAction(QStringLiteral("SaveDisplayAct"), QStringLiteral("&Save Display"),
              QStringLiteral("Save terminal display as a text file"), {}, later);
    AddAction(QStringLiteral("MapKeysAct"), QStringLiteral("&Map Keys"),
              QStringLiteral("Configure terminal keyboard mappings"), {}, later);
    AddAction(QStringLiteral("HistroyAct"), QStringLiteral("&Histroy"),
              QStringLiteral("Edit the line history"), {}, later);
}

void TKestraTerminal::BuildEditorMenu(QMenu* menu)
{
    struct Item {
        const char* name;
        const char* caption;
    };
    const Item items[] = {
        {"EditorNewAct", "New File"},
        {"EditorOpenFileAct", "Open File"},
        {"EditorSaveFileAct", "Save File"},
        {"EditorSaveAsFileAct", "Save File As"},
        {"EditorLoadFromFtpAct", "FTP Open File"},
        {"EditorSaveToFtpAct", "Save To Ftp"},
        {nullptr, nullptr},
        {"EditorUndoAct", "Undo"},
        {"EditorRedoAct", "Redo"},
        {"EditorCutAct", "Cut"},
        {"EditorCopyAct", "Copy"},
        {"EditorPasteAct", "Paste"},
        {"EditorSelectAllAct", "Select All"},
        {nullptr, nullptr},
        {"EditIndentLinesAct", "Indent"},
        {"EditOutdentLinesAct", "Outdent"},
        {"AutoIndentAct", "Auto Indent"},
        {nullptr, nullptr},
        {"EditorFindAct", "Find"},
        {"EditorReplaceAct", "Find and Replace"},
        {nullptr, nullptr},
        {"EditorEditPairedWordsAct", "Paired Words"},
        {"EditorTransToBlockEditAct", "Transform To Block Editor"},
        {"UpdateLocalWordsAct", "Update Lacal Words"},
    };
    for (const Item& i : items) {
        if (!i.name) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(AddAction(QString::fromLatin1(i.name), QString::fromLatin1(i.caption), QString(), {},
                                  [] { return false; }));
    }
}

void TKestraTerminal::BuildBlockMenu(QMenu* menu)
{
    const char* items[][2] = {
        {"BlockEditClearAct", "New"},
        {"BlockEditOpenFileAct", "Open File"},
        {"BlockEdSaveFileAct", "Save File"},
        {"BlockEditSaveFileAsAct", "Save File As"},
        {nullptr, nullptr},
        {"BlockEditUploadFileAct", "Upload Blocks"},
        {nullptr, nullptr},
        {"BlockEditSelectBlockAct", "Select Block"},
        {"BlockEditCopyBlockAct", "Copy Block"},
        {"BlockEditCutBlockAct", "Cut Block"},
        {"BlockEditInsertBlockAct", "Insert Block"},
        {"BlockEditDeleteBlockAct", "Delete Block"},
        {nullptr, nullptr},
        {"BlockEditUndoAct", "Undo"},
    };
    for (const auto& i : items) {
        if (!i[0]) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(AddAction(QString::fromLatin1(i[0]), QString::fromLatin1(i[1]), QString(), {},
                                  [] { return false; }));
    }
}

void TKestraTerminal::BuildLineMenu(QMenu* menu)
{
    const char* items[][2] = {
        {"BlockEditCopyLinesAct", "Copy Lines"},          {"BlockEditCutLinesAct", "Cut Lines"},
        {"BlockEditPasteLinesAct", "Paste Lines"},        {"DeleteLineAct", "Delete Line"},
        {"BlockEditSelecyAllAct", "Select All"},          {"BlockEditInsertBlankAboveAct", "Insert Above"},
        {"BlockEditInsertBlankBelowAct", "Insert Below"},
    };
    for (const auto& i : items)
        menu->addAction(AddAction(QString::fromLatin1(i[0]), QString::fromLatin1(i[1]), QString(), {},
                                  [] { return false; }));
}

void TKestraTerminal::BuildSettingsMenu(QMenu* menu)
{
    QStyle* st = style();
    // The settings dialog gives the Options command its behaviour through SetCommandHandler.
    QAction* a = AddAction(QStringLiteral("TermOptionsAct"), QStringLiteral("&Options"),
                           QStringLiteral("Configure terminal options"), {}, [] { return false; });
    a->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
    menu->addAction(a);
    menu->addSeparator();
    menu->addAction(AddAction(QStringLiteral("CustomiseAct"), QStringLiteral("&Customise"),
                              QStringLiteral("Customize the program menus and tool bar"),
                              [this] { CustomiseAct(); }, {}));
    menu->addAction(AddAction(QStringLiteral("DefaultLayoutAct"), QStringLiteral("&Default Layout"),
                              QStringLiteral("Restore menus and tool bars to default state"),
                              [this] { DefaultLayoutAct(); }, {}));
}

void TKestraTerminal::BuildToolBars()
{
    auto make = [this](const QString& name, QWidget* page, QBoxLayout* layout, int index, Qt::Orientation o,
                       const QStringList& actions) {
        auto* bar = new QToolBar(name, page);
        bar->setObjectName(name);
        bar->setOrientation(o);
        bar->setIconSize(QSize(24, 24));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->setProperty(kPoolProperty, actions);
        for (const QString& n : actions) {
            if (n == QLatin1String("-"))
                bar->addSeparator();
            else if (QAction* a = Action(n))
                bar->addAction(a);
        }
        layout->insertWidget(index, bar);
        ToolBars << bar;
        return bar;
    };
    make(QStringLiteral("Terminal Top"), TerminalPage, static_cast<QBoxLayout*>(TerminalPage->layout()), 0,
         Qt::Horizontal,
         {QStringLiteral("ComConnectAct"), QStringLiteral("TcpConnectAct"),
          QStringLiteral("ComDisconnectAct"), QStringLiteral("-"), QStringLiteral("ClearScreenAct"),
          QStringLiteral("-"), QStringLiteral("PasteFileAct"), QStringLiteral("PasteAct"),
          QStringLiteral("AbortPasteAct"), QStringLiteral("-"), QStringLiteral("ComPulseDTRAct"),
          QStringLiteral("ComPulseRtsAct"), QStringLiteral("-"), QStringLiteral("TermOptionsAct")});
    make(QStringLiteral("Code Editor Top"), CodeEditorPage,
         static_cast<QBoxLayout*>(CodeEditorPage->layout()), 0, Qt::Horizontal,
         {QStringLiteral("EditorNewAct"), QStringLiteral("EditorOpenFileAct"),
          QStringLiteral("EditorSaveFileAct"), QStringLiteral("-"), QStringLiteral("EditorUndoAct"),
          QStringLiteral("EditorRedoAct")});
    auto* blockLayout = static_cast<QBoxLayout*>(BlockManagerPage->layout());
    make(QStringLiteral("Block Manager Top"), BlockManagerPage, blockLayout, 0, Qt::Horizontal,
         {QStringLiteral("BlockEditClearAct"), QStringLiteral("BlockEditOpenFileAct"),
          QStringLiteral("BlockEdSaveFileAct"), QStringLiteral("-"),
          QStringLiteral("BlockEditUploadFileAct")});
    auto* middle = static_cast<QBoxLayout*>(blockLayout->itemAt(1)->layout());
    make(QStringLiteral("Block Manager Left"), BlockManagerPage, middle, 0, Qt::Vertical,
         {QStringLiteral("BlockEditSelectBlockAct"), QStringLiteral("BlockEditCopyBlockAct"),
          QStringLiteral("BlockEditCutBlockAct"), QStringLiteral("BlockEditInsertBlockAct"),
          QStringLiteral("BlockEditDeleteBlockAct")});
    make(QStringLiteral("Block Manager Right"), BlockManagerPage, middle, 2, Qt::Vertical,
         {QStringLiteral("BlockEditCopyLinesAct"), QStringLiteral("BlockEditCutLinesAct"),
          QStringLiteral("BlockEditPasteLinesAct"), QStringLiteral("DeleteLineAct")});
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

// ---- paste -------------------------------------------------------------------------------------

void TKestraTerminal::StartPaste(const QStringList* lines)
{
    PasteSender->StartPaste(lines, Options.PasteTextLineDelayMS);
    UpdateActions();
}

void TKestraTerminal::PasteAct()
{
    const QStringList lines = splitLines(QApplication::clipboard()->text());
    StartPaste(&lines);
}

bool TKestraTerminal::ReadPasteFile(const QString& path, QStringList& lines, QString* error)
{
    if (IsBlockFileName(path)) {
        if (!LoadBlockFile(path, lines, error))
            return false;
        NormalizeBlockLines(lines);
        return true;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFile::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    lines = splitLines(decodeText(bytes));
    return true;
}

void TKestraTerminal::PasteFile(const QString& path)
{
    QStringList lines;
    QString error;
    if (!ReadPasteFile(path, lines, &error)) {
        ShowException(QStringLiteral("Cannot open file %1. %2").arg(QDir::toNativeSeparators(path), error),
                      this);
        return;
    }
    StartPaste(&lines);
}

void TKestraTerminal::PasteFileAct()
{
    QString path;
    if (ChoosePasteFile) {
        path = ChoosePasteFile();
    } else {
        QFileDialog dlg(this);
        dlg.setFileMode(QFileDialog::ExistingFiles);
        dlg.setNameFilters({QStringLiteral("Forth Block File (*.blk)"),
                            QStringLiteral("Forth File (*.forth *.f)"), QStringLiteral("Text File (*.txt)"),
                            QStringLiteral("Any Files (*)")});
        dlg.setDefaultSuffix(QStringLiteral("blk"));
        PlaceDialog(&dlg, this);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = dlg.selectedFiles().first(); // several may be chosen; the first is pasted
    }
    if (!path.isEmpty())
        PasteFile(path);
}

// ---- settings and layout -----------------------------------------------------------------------

void TKestraTerminal::ApplyOptions()
{
    applyOptions(Options, SimpleTerminal1->Terminal(), Interpreter->Options);
    if (OnApplyOptions)
        OnApplyOptions(Options);
    if (!Options.StyleName.isEmpty())
        SetApplicationStyle(Options.StyleName);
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
}

void TKestraTerminal::SaveSettings()
{
    if (OnPullEditorValues)
        OnPullEditorValues(Options);
    Options.StyleName = ActiveStyleName();
    saveSettingsFile(Options);
    writeFileAtomic(layoutFilePath(), SaveLayout());
    saveHistoryFile(LineEditHistory);
    if (OnSaveSettings)
        OnSaveSettings();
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
                else if (QAction* a = Action(n))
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
            ToolBars, [this](const QString& n) { return Action(n); }, this);
    PlaceDialog(fCustomiseDlg, this);
    fCustomiseDlg->show();
    fCustomiseDlg->raise();
}

// ---- pages, timers, activation, close ------------------------------------------------------------

void TKestraTerminal::StatusTimerTick()
{
    if (!CodeEditorStatus || StatusPanels.size() < 6)
        return;
    int line = 1, column = 1;
    bool modified = false;
    CodeEditorStatus(line, column, modified);
    StatusPanels[1]->setText(QString::number(line));
    StatusPanels[3]->setText(QString::number(column));
    StatusPanels[5]->setText(modified ? QStringLiteral("*") : QString());
}

void TKestraTerminal::PageChanged(int)
{
    QWidget* page = PageControl->currentWidget();
    if (page == TerminalPage) {
        SimpleTerminal1->updateGeometry();
        SimpleTerminal1->setFocus();
    } else if (page == BlockManagerPage && Options.EditSyncBlockEditor && OnBlockManagerPageShown) {
        OnBlockManagerPageShown();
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
    if (OnFirstActivation)
        OnFirstActivation();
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
    const bool allowed = (!ConfirmDiscardBlockEdits || ConfirmDiscardBlockEdits()) &&
                         (!ConfirmDiscardCodeEdits || ConfirmDiscardCodeEdits());
    if (!allowed) {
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
