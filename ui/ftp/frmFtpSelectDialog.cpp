/*
 * Connects to an FTP server through a TFtpDataMod and lists its directories in a three-column
 * tree; files can be transferred, renamed, created or deleted there, and in Open/Save mode the
 * dialog returns a chosen server path. Commands run asynchronously. An operation copies the edit
 * fields into the data module with applyFields, installs a completion callback with
 * SetOnCommandCompleted, then starts the command, and the callback updates the list and calls
 * UpdateActions. Listed entries are owned by DirContents as unique_ptrs while each row stores a
 * raw pointer to its entry, so rows and DirContents must change together. The fFilling flag marks
 * item changes made by the code itself so that only user edits start a rename.
 */
#include "frmFtpSelectDialog.h"

#include "FtpConnectionsDlg.h"
#include "FtpMessages.h"

#include "platform/TickCount.h"
#include "shell/DialogPlacement.h"
#include "shell/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace kestra {

namespace {

// Period of fStatusTimer, which refreshes the transfer label and progress bar while the transfer
// row is shown.
constexpr int kStatusIntervalMs = 600;
// Period of fUpdateTimer, which runs UpdateActions while the dialog is visible so enablement
// follows the data module's busy and connected state even when the user does nothing.
constexpr int kUpdateIntervalMs = 100;
// Filter list shared by both local file dialogs, entries separated by ";;" as QFileDialog expects;
// the preselected kAnyFileFilter must match one entry here character for character.
constexpr char kFileFilters[] = "Forth Text File (*.forth *.f);;Text File (*.txt);;Forh Block Files (*.blk);;Any File (*.*)";
constexpr char kAnyFileFilter[] = "Any File (*.*)";
constexpr char kTransferWarning[] = "You must abort file transfer before a new connection can be made.";

// Local "now" in the data module's day-based date format, used for rows added locally after a
// make-dir or upload, since no new listing is fetched then.
double nowAsDays()
{
    return ftpDateTimeFromQt(QDateTime::currentDateTime());
}

QString modifiedText(double days)
{
    // A zero or negative date counts as unknown, so the Modified cell stays empty instead of
    // showing a converted base date.
    if (days <= 0)
        return {};
    return QLocale().toString(ftpDateTimeToQt(days), QLocale::ShortFormat);
}

QIcon iconFor(const QStyle* style, const TFtpFileInfo& entry)
{
    // FtpIconKind picks the kind from the name and the directory flag; folders and text documents
    // get their own standard icons, and plain files or any other value fall through to the generic
    // file icon.
    switch (FtpIconKind(entry.FileName, entry.ElementType == fft_Dir)) {
    case fik_Folder:
        return style->standardIcon(QStyle::SP_DirIcon);
    case fik_TextDocument:
        return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case fik_File:
        break;
    }
    return style->standardIcon(QStyle::SP_FileIcon);
}

// Data role on column 0 that holds the row's TFtpFileInfo pointer as a quintptr; rowEntry reads it
// back.
constexpr int kEntryRole = Qt::UserRole + 1;

} // namespace

bool TFtpListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Only the name is edited in place, whichever cell of the row was clicked.
    const QModelIndex name = index.siblingAtColumn(0);
    // A call with AllEditTriggers, as QAbstractItemView::edit(index) makes from code, skips the
    // check; user triggers are refused when CanEdit is set and rejects the row, for example while
    // a command runs.
    if (trigger != QAbstractItemView::AllEditTriggers && CanEdit && !CanEdit(itemFromIndex(name)))
        return false;
    return QTreeWidget::edit(name, trigger, event);
}

// ---- construction ------------------------------------------------------------------------------

TFtpSelectDialog::TFtpSelectDialog(TFtpDataMod& dataMod, TFtpConnectionsDlg& connections, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint), fDataMod(dataMod),
      fConnections(connections)
{
    setObjectName(QStringLiteral("FtpSelectDialog"));
    setWindowTitle(QStringLiteral("FTP Select File"));
    resize(596, 383);
    // Actions must exist before the controls, which bind to them, and setMode needs FileNameRow
    // and SelectBtn, so this order is required.
    buildActions();
    buildControls();
    setMode(sm_Browse);

    fStatusTimer.setInterval(kStatusIntervalMs);
    connect(&fStatusTimer, &QTimer::timeout, this, &TFtpSelectDialog::updateTransferStatus);
    fUpdateTimer.setInterval(kUpdateIntervalMs);
    connect(&fUpdateTimer, &QTimer::timeout, this, &TFtpSelectDialog::UpdateActions);

    // Returns the chosen local path, or an empty string on cancel; uploadFile treats empty as "do
    // nothing" and calls this only when it is set.
    ChooseUploadFile = [this] {
        QFileDialog dlg(this, QStringLiteral("Upload File To FTP"));
        dlg.setNameFilter(QString::fromLatin1(kFileFilters));
        dlg.selectNameFilter(QString::fromLatin1(kAnyFileFilter));
        dlg.setFileMode(QFileDialog::ExistingFile);
        PlaceDialog(&dlg, this);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                  : QString();
    };
    // Save-mode picker preset with the remote name, so the local name starts equal to it; the
    // default suffix "f" is added when the user types a name without one.
    ChooseDownloadFile = [this](const QString& preset) {
        QFileDialog dlg(this, QStringLiteral("Download FTP File"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilter(QString::fromLatin1(kFileFilters));
        dlg.selectNameFilter(QString::fromLatin1(kAnyFileFilter));
        dlg.setDefaultSuffix(QStringLiteral("f"));
        dlg.selectFile(preset);
        PlaceDialog(&dlg, this);
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                  : QString();
    };
    // Sets the initial enabled states from the data module's current connection state.
    UpdateActions();
}

TFtpSelectDialog::~TFtpSelectDialog()
{
    // A completion that arrives after the window is gone must not reach it.
    if (!fDataMod.IsBusy())
        fDataMod.SetOnCommandCompleted(nullptr);
}

void TFtpSelectDialog::buildActions()
{
    // SP_CustomBase is used as a "no icon" marker. The triggered handler runs UpdateActions first
    // and calls the member only if the action is still enabled, so a click from a stale menu or
    // button cannot start a command the current state forbids.
    auto act = [this](const char* name, const char* caption, QStyle::StandardPixmap icon, auto fn) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        if (icon != QStyle::SP_CustomBase)
            a->setIcon(style()->standardIcon(icon));
        connect(a, &QAction::triggered, this, [this, a, fn] {
            UpdateActions();
            if (a->isEnabled())
                (this->*fn)();
        });
        return a;
    };
    ConnectToServerAct = act("ConnectToServerAct", "Connect", QStyle::SP_DialogYesButton, &TFtpSelectDialog::connectToServer);
    DisconnectServerAct = act("DisconnectServerAct", "Disconnect", QStyle::SP_DialogNoButton, &TFtpSelectDialog::disconnectSteps);
    GoAct = act("GoAct", "Go", QStyle::SP_ArrowForward, &TFtpSelectDialog::goPath);
    UpAct = act("UpAct", "Up", QStyle::SP_FileDialogToParent, &TFtpSelectDialog::goUp);
    BackAct = act("BackAct", "Back", QStyle::SP_ArrowBack, &TFtpSelectDialog::goBack);
    ConnectionManagerAct = act("ConnectionManagerAct", "Connection Manager", QStyle::SP_ComputerIcon,
                               &TFtpSelectDialog::runConnectionManager);
    DownloadFileAct = act("DownloadFileAct", "Download File", QStyle::SP_ArrowDown, &TFtpSelectDialog::downloadFile);
    UploadFileAct = act("UploadFileAct", "Upload File", QStyle::SP_ArrowUp, &TFtpSelectDialog::uploadFile);
    DeleteFileAct = act("DeleteFileAct", "Delete File", QStyle::SP_TrashIcon, &TFtpSelectDialog::deleteFileRow);
    MakeDirAct = act("MakeDirAct", "Make Dir", QStyle::SP_FileDialogNewFolder, &TFtpSelectDialog::makeDir);
    MakeDirAct->setToolTip(QStringLiteral("Create a new directory"));
    RemoveDirAct = act("RemoveDirAct", "Remove Dir", QStyle::SP_CustomBase, &TFtpSelectDialog::removeDirRow);
    AbortTransferAct = act("AbortTransferAct", "Abort", QStyle::SP_BrowserStop, &TFtpSelectDialog::abortTransfer);
    AbortTransferAct->setToolTip(QStringLiteral("Abort file transfer"));
    // Open and Save share selectClicked; separate actions exist so UpdateActions can give them
    // different enable rules.
    SelectOpenFileAct = act("SelectOpenFileAct", "Open", QStyle::SP_CustomBase, &TFtpSelectDialog::selectClicked);
    SelectSaveFileAct = act("SelectSaveFileAct", "Save", QStyle::SP_CustomBase, &TFtpSelectDialog::selectClicked);

    // Checkable options without their own handler; their state is read when applyFields or
    // GetCurrentFtpSettings runs, and buildControls adds a re-sort on the case-sensitivity toggle.
    auto check = [this](const char* name, const char* caption, bool on) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(on);
        return a;
    };
    UsePassiveFtpAct = check("UsePassiveFtpAct", "Use Passive FTP", true);
    CaseSensitiveNamesAct = check("CaseSensitiveNamesAct", "Case Sensitive Names", false);
    DisconnectOnCloseAct = check("DisconnectOnCloseAct", "Disconnect On Close", true);
    UseTlsAct = check("UseTlsAct", "Use TLS", false);
}

void TFtpSelectDialog::buildControls()
{
    ConnectionsMenu = new QMenu(this);
    // The site menu is rebuilt each time it opens, so it lists the saved sites as they are at that
    // moment.
    connect(ConnectionsMenu, &QMenu::aboutToShow, this, &TFtpSelectDialog::rebuildConnectionsMenu);
    ConnectBtn = new QToolButton(this);
    ConnectBtn->setObjectName(QStringLiteral("ConnectBtn"));
    // Clicking the main part triggers the default action, which UpdateActions swaps between
    // Connect and Disconnect; the arrow opens the site menu.
    ConnectBtn->setPopupMode(QToolButton::MenuButtonPopup);
    ConnectBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ConnectBtn->setMenu(ConnectionsMenu);
    ConnectBtn->setDefaultAction(ConnectToServerAct);

    HostAddressEdit = new QLineEdit(QStringLiteral("127.0.0.1"), this);
    HostAddressEdit->setObjectName(QStringLiteral("HostAddressEdit"));
    HostPortEdit = new QSpinBox(this);
    HostPortEdit->setObjectName(QStringLiteral("HostPortEdit"));
    HostPortEdit->setRange(1, 65535);
    HostPortEdit->setValue(21);
    UserEdit = new QLineEdit(QStringLiteral("admin"), this);
    UserEdit->setObjectName(QStringLiteral("UserEdit"));
    PasswordEdit = new QLineEdit(ftpDefaultSitePassword(), this);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    ServerPathEdit = new QLineEdit(this);
    ServerPathEdit->setObjectName(QStringLiteral("ServerPathEdit"));
    ServerPathEdit->setPlaceholderText(QStringLiteral("enter an ftp path to go to"));
    ServerPathEdit->setToolTip(QStringLiteral("enter an ftp path to go to"));
    // Enter in any login field goes through the Connect action, whose handler checks that it is
    // enabled.
    for (QLineEdit* e : {HostAddressEdit, UserEdit, PasswordEdit})
        connect(e, &QLineEdit::returnPressed, ConnectToServerAct, &QAction::trigger);
    // editingFinished also fires when the spin box loses focus; the focus test keeps that case
    // from starting a connect.
    connect(HostPortEdit, &QSpinBox::editingFinished, this, [this] {
        if (HostPortEdit->hasFocus())
            ConnectToServerAct->trigger();
    });
    connect(ServerPathEdit, &QLineEdit::returnPressed, GoAct, &QAction::trigger);

    auto toolButton = [this](QAction* a) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return b;
    };
    auto* row1 = new QHBoxLayout;
    row1->addWidget(ConnectBtn);
    row1->addWidget(new QLabel(QStringLiteral("Host Address:"), this));
    row1->addWidget(HostAddressEdit, 2);
    row1->addWidget(new QLabel(QStringLiteral("Host Port:"), this));
    row1->addWidget(HostPortEdit);
    row1->addWidget(new QLabel(QStringLiteral("User:"), this));
    row1->addWidget(UserEdit, 1);
    row1->addWidget(new QLabel(QStringLiteral("Password:"), this));
    row1->addWidget(PasswordEdit, 1);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(toolButton(UpAct));
    row2->addWidget(toolButton(BackAct));
    row2->addWidget(toolButton(GoAct));
    row2->addWidget(ServerPathEdit, 1);

    FileListView = new TFtpListView(this);
    FileListView->setObjectName(QStringLiteral("FileListView"));
    FileListView->setColumnCount(3);
    FileListView->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")});
    FileListView->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    FileListView->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    FileListView->setRootIsDecorated(false);
    FileListView->setUniformRowHeights(true);
    FileListView->setSelectionMode(QAbstractItemView::SingleSelection);
    FileListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rename in place with the edit key or a click on an already selected row; TFtpListView::edit
    // redirects to the name column and applies CanEdit.
    FileListView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FileListView->setContextMenuPolicy(Qt::CustomContextMenu);
    FileListView->header()->setSectionsClickable(true);
    FileListView->header()->setSortIndicatorShown(true);
    FileListView->header()->setStretchLastSection(false);
    // Editing is allowed only while connected and idle, and only on rows that carry an entry.
    FileListView->CanEdit = [this](QTreeWidgetItem* item) { return IsConnectedAndIdle() && rowEntry(item); };
    connect(FileListView->header(), &QHeaderView::sectionClicked, this, &TFtpSelectDialog::SortByColumn);
    // itemChanged also fires for text set by code; itemRenamed ignores those through fFilling.
    connect(FileListView, &QTreeWidget::itemChanged, this, &TFtpSelectDialog::itemRenamed);
    connect(FileListView, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { itemDoubleClicked(item); });
    // In Open/Save mode a single click on a file copies its name into the file name field.
    connect(FileListView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const TFtpFileInfo* e = rowEntry(item);
        if (fMode != sm_Browse && e && e->ElementType == fft_File)
            FileNameEdit->setText(e->FileName);
    });
    connect(FileListView, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });

    ListPopupMenu = new QMenu(this);
    ListPopupMenu->addAction(ConnectionManagerAct);
    ListPopupMenu->addSeparator();
    QMenu* options = ListPopupMenu->addMenu(QStringLiteral("Options"));
    options->addAction(UsePassiveFtpAct);
    options->addAction(CaseSensitiveNamesAct);
    options->addAction(UseTlsAct);
    options->addSeparator();
    options->addAction(DisconnectOnCloseAct);
    ListPopupMenu->addAction(DownloadFileAct);
    ListPopupMenu->addAction(UploadFileAct);
    ListPopupMenu->addSeparator();
    ListPopupMenu->addAction(DeleteFileAct);
    ListPopupMenu->addSeparator();
    ListPopupMenu->addAction(MakeDirAct);
    ListPopupMenu->addAction(RemoveDirAct);
    // Enablement is refreshed before the popup appears so its entries match the current state.
    connect(FileListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UpdateActions();
        ListPopupMenu->popup(FileListView->viewport()->mapToGlobal(pos));
    });
    connect(CaseSensitiveNamesAct, &QAction::toggled, this, [this] { sortList(); });

    FileNameRow = new QWidget(this);
    FileNameEdit = new QLineEdit(FileNameRow);
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    FileNameEdit->setMaxLength(256);
    FileNameEdit->setPlaceholderText(QStringLiteral("enter file name"));
    FileNameEdit->setToolTip(QStringLiteral("enter file name"));
    connect(FileNameEdit, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    SelectBtn = new QPushButton(QStringLiteral("Open"), FileNameRow);
    SelectBtn->setObjectName(QStringLiteral("SelectBtn"));
    SelectBtn->setDefault(true);
    // The button triggers the action for the current mode, so that action's enable check runs
    // before selectClicked.
    connect(SelectBtn, &QPushButton::clicked, this, [this] {
        (fMode == sm_Save ? SelectSaveFileAct : SelectOpenFileAct)->trigger();
    });
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), FileNameRow);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* nameLayout = new QHBoxLayout(FileNameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->addWidget(new QLabel(QStringLiteral("File Name:"), FileNameRow));
    nameLayout->addWidget(FileNameEdit, 1);
    nameLayout->addWidget(SelectBtn);
    nameLayout->addWidget(CancelBtn);

    TransferRow = new QWidget(this);
    TransferStatusLabel = new QLabel(QStringLiteral("Transfer Status:"), TransferRow);
    TransferStatusLabel->setObjectName(QStringLiteral("TransferStatusLabel"));
    AbortBtn = new QPushButton(QStringLiteral("Abort"), TransferRow);
    AbortBtn->setObjectName(QStringLiteral("AbortBtn"));
    AbortBtn->setToolTip(QStringLiteral("Abort file transfer"));
    AbortBtn->setAutoDefault(false);
    connect(AbortBtn, &QPushButton::clicked, AbortTransferAct, &QAction::trigger);
    ProgressBar = new QProgressBar(TransferRow);
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    auto* transferLayout = new QVBoxLayout(TransferRow);
    transferLayout->setContentsMargins(0, 0, 0, 0);
    auto* statusLine = new QHBoxLayout;
    statusLine->addWidget(TransferStatusLabel, 1);
    statusLine->addWidget(AbortBtn);
    transferLayout->addLayout(statusLine);
    transferLayout->addWidget(ProgressBar);
    // Hidden until startTransferRow shows it.
    TransferRow->hide();

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(row1);
    outer->addLayout(row2);
    outer->addWidget(FileListView, 1);
    outer->addWidget(TransferRow);
    outer->addWidget(FileNameRow);
    // Header arrow starts out matching the initial sort column and direction.
    setSortArrow();
}

// ---- options -----------------------------------------------------------------------------------

bool TFtpSelectDialog::CaseSensitiveNames() const { return CaseSensitiveNamesAct->isChecked(); }
void TFtpSelectDialog::SetCaseSensitiveNames(bool on) { CaseSensitiveNamesAct->setChecked(on); }
bool TFtpSelectDialog::UsePasiveFtp() const { return UsePassiveFtpAct->isChecked(); }
void TFtpSelectDialog::SetUsePasiveFtp(bool on) { UsePassiveFtpAct->setChecked(on); }
bool TFtpSelectDialog::DisconnectOnClose() const { return DisconnectOnCloseAct->isChecked(); }
void TFtpSelectDialog::SetDisconnectOnClose(bool on) { DisconnectOnCloseAct->setChecked(on); }
bool TFtpSelectDialog::UseTls() const { return UseTlsAct->isChecked(); }
void TFtpSelectDialog::SetUseTls(bool on) { UseTlsAct->setChecked(on); }
// Only the bare name in the field; the full server path chosen in Open/Save mode is built in done.
QString TFtpSelectDialog::FileName() const { return FileNameEdit->text(); }
void TFtpSelectDialog::SetFileName(const QString& name) { FileNameEdit->setText(name); }

// ---- the modes ---------------------------------------------------------------------------------

void TFtpSelectDialog::setMode(TSelectMode mode)
{
    fMode = mode;
    // The file name row appears only in Open/Save mode, and SelectBtn is the default button only
    // there, so Enter in Browse mode does not trigger it.
    FileNameRow->setVisible(mode != sm_Browse);
    SelectBtn->setText(mode == sm_Save ? QStringLiteral("Save") : QStringLiteral("Open"));
    SelectBtn->setDefault(mode != sm_Browse);
    UpdateActions();
}

// Modal with exec, or modeless with show; the result is true either way.
bool TFtpSelectDialog::ExecuteBrowse(const QString& aTitle, bool UseShowModal)
{
    setWindowTitle(aTitle);
    setMode(sm_Browse);
    if (UseShowModal) {
        exec();
    } else {
        show();
        raise();
        activateWindow();
    }
    return true;
}

bool TFtpSelectDialog::ExecuteSelectOpenFile(const QString& aTitle)
{
    return executeSelect(sm_Open, aTitle);
}

bool TFtpSelectDialog::ExecuteSelectSaveFile(const QString& aTitle)
{
    return executeSelect(sm_Save, aTitle);
}

bool TFtpSelectDialog::executeSelect(TSelectMode mode, const QString& aTitle)
{
    // If the dialog is already shown, for example as a modeless browser, it is closed first so
    // exec starts a new run; that close may disconnect when DisconnectOnClose is on.
    if (isVisible())
        done(QDialog::Rejected);
    fExecuteSelectFileName.clear();
    setWindowTitle(aTitle);
    setMode(mode);
    // exec blocks until done; on acceptance done has already stored the full path in
    // fExecuteSelectFileName.
    const bool ok = exec() == QDialog::Accepted;
    // Back to Browse mode, so later plain shows have no file name row.
    setMode(sm_Browse);
    return ok;
}

void TFtpSelectDialog::selectClicked()
{
    // Saving onto a listed file needs confirmation; Cancel leaves the dialog open instead of
    // accepting.
    if (fMode == sm_Save && FindListedEntry(FileNameEdit->text(), fft_File) &&
        !FtpAskYesCancel(this, QStringLiteral("Over write existing file \"%1\" ?").arg(FileNameEdit->text())))
        return;
    accept();
}

void TFtpSelectDialog::done(int r)
{
    // Only Open/Save runs set the result: acceptance joins the server path field with the typed
    // name, and any other outcome clears it.
    if (fMode != sm_Browse) {
        if (r == QDialog::Accepted)
            fExecuteSelectFileName = JoinVirtualPath(readBackServerPath(), FileNameEdit->text());
        else
            fExecuteSelectFileName.clear();
    }
    // Disconnect on close is skipped while a transfer is active; afterTransfer does it later once
    // the transfer ends and the dialog is hidden.
    if (DisconnectOnClose() && !fDataMod.IsTransferActive()) {
        UpdateActions();
        if (DisconnectServerAct->isEnabled())
            disconnectSteps();
    }
    QDialog::done(r);
}

void TFtpSelectDialog::showEvent(QShowEvent* e)
{
    // Runs on the first show only: icon size follows the screen density, for example 96 dpi gives
    // 16 pixels and 144 dpi gives 24, and the first saved site is loaded into the fields.
    if (IsFirstActivation) {
        IsFirstActivation = false;
        // Small images on ordinary screens, larger ones above 130 dots per inch.
        const QScreen* s = screen();
        const int side = (!s || s->logicalDotsPerInch() <= 130) ? 16 : 24;
        FileListView->setIconSize(QSize(side, side));
        ConnectBtn->setIconSize(QSize(side, side));
        if (fConnections.Count() > 0)
            loadSiteIntoFields(*fConnections.Sites().fGerEntry(0));
    }
    // The update timer runs only while shown; hideEvent stops it again.
    fUpdateTimer.start();
    UpdateActions();
    QDialog::showEvent(e);
}

void TFtpSelectDialog::hideEvent(QHideEvent* e)
{
    fUpdateTimer.stop();
    QDialog::hideEvent(e);
}

// ---- fields ------------------------------------------------------------------------------------

void TFtpSelectDialog::applyFields()
{
    // Copies the fields into the data module before each command, so edits to host, user, port or
    // options take effect on the next command; the pinned key is passed only when TLS is on.
    fDataMod.SetHostAddress(HostAddressEdit->text());
    fDataMod.SetUserName(UserEdit->text());
    fDataMod.SetPassword(PasswordEdit->text());
    fDataMod.SetHostPort(uint16_t(HostPortEdit->value()));
    fDataMod.SetPassiveMode(UsePasiveFtp());
    fDataMod.SetUseTls(UseTls());
    fDataMod.SetTlsPinnedKey(UseTls() ? fTlsPinnedKey : QString());
    // Resets the transfer clock and direction so status text does not use values from an earlier
    // transfer.
    fTransferStartTime = 0;
    fTransferIsDownLoad = true;
}

QString TFtpSelectDialog::readBackServerPath() const
{
    // The path field is read through ShownServerPath, so the same normalising applies when it is
    // read and when it is written.
    return ShownServerPath(ServerPathEdit->text());
}

void TFtpSelectDialog::setServerPathField(const QString& path)
{
    ServerPathEdit->setText(ShownServerPath(path));
}

void TFtpSelectDialog::loadSiteIntoFields(const TFtpConnectionSettings& site)
{
    HostAddressEdit->setText(site.fHostAddress);
    HostPortEdit->setValue(site.PortNumber());
    UserEdit->setText(site.fUserId);
    PasswordEdit->setText(site.fPassword);
    ServerPathEdit->setText(site.fInitialPath);
    // Each option is one bit in fOptions; GetCurrentFtpSettings builds the same bits back.
    SetUsePasiveFtp(site.fOptions & fso_PassiveMode);
    SetCaseSensitiveNames(site.fOptions & fso_CaseSensitiveNames);
    SetDisconnectOnClose(site.fOptions & fso_DisconnectOnClose);
    SetUseTls(site.fOptions & fso_UseTls);
    fTlsPinnedKey = site.fTlsPinnedKey;
    UpdateActions();
    // Loading a site drops any current connection, because the fields now describe another server.
    if (DisconnectServerAct->isEnabled())
        disconnectSteps();
    ServerPathEdit->setText(site.fInitialPath);
}

void TFtpSelectDialog::GetCurrentFtpSettings(TFtpConnectionSettings& Entry) const
{
    // InitSettings first, so members not filled in here keep their default values.
    Entry.InitSettings();
    Entry.fHostAddress = HostAddressEdit->text();
    Entry.fHostPort = QString::number(HostPortEdit->value());
    Entry.fUserId = UserEdit->text();
    Entry.fPassword = PasswordEdit->text();
    Entry.fInitialPath = readBackServerPath();
    uint8_t options = 0;
    if (UsePasiveFtp())
        options |= fso_PassiveMode;
    if (CaseSensitiveNames())
        options |= fso_CaseSensitiveNames;
    if (DisconnectOnClose())
        options |= fso_DisconnectOnClose;
    if (UseTls())
        options |= fso_UseTls;
    Entry.fOptions = options;
    Entry.fTlsPinnedKey = fTlsPinnedKey;
}

void TFtpSelectDialog::ConnectToEntry(const TFtpConnectionSettings& Entry)
{
    const TFtpConnectionSettings site = Entry; // the entry may move in the list while we connect
    loadSiteIntoFields(site);
    const QString siteStr = FtpSiteString(HostAddressEdit->text(), HostPortEdit->value(), UserEdit->text());
    // The Back history belongs to one host/port/user string; switching to a different site empties
    // it, while the first site simply adopts the empty history.
    if (!fFtpPathHistorySiteStr.isEmpty() && fFtpPathHistorySiteStr != siteStr)
        fFtpPathHistory.Clear();
    fFtpPathHistorySiteStr = siteStr;
    UpdateActions();
    // Connects only when the action allows it, that is when not connected and not busy.
    if (ConnectToServerAct->isEnabled())
        connectToServer();
}

// ---- enabling ----------------------------------------------------------------------------------

bool TFtpSelectDialog::IsConnectedAndIdle() const
{
    // Uses the connection state cached by UpdateActions and the completion handlers, not a fresh
    // query.
    return fLastServerConnectedState && !fDataMod.IsBusy();
}

void TFtpSelectDialog::updateFieldLocks(bool connected)
{
    for (QWidget* w : {static_cast<QWidget*>(HostAddressEdit), static_cast<QWidget*>(HostPortEdit),
                       static_cast<QWidget*>(UserEdit), static_cast<QWidget*>(PasswordEdit)})
        w->setEnabled(!connected);
}

void TFtpSelectDialog::UpdateActions()
{
    // The button and the server fields follow the connection: "Disconnect" and locked fields
    // from the moment a command starts, back to "Connect" when the connection is gone.
    fLastServerConnectedState = fDataMod.IsConnected();
    if (fLastServerConnectedState) {
        if (ConnectBtn->defaultAction() != DisconnectServerAct)
            ConnectBtn->setDefaultAction(DisconnectServerAct);
        updateFieldLocks(true);
    } else if (ConnectBtn->defaultAction() != ConnectToServerAct) {
        disconnectSteps();
    }

    // Example: connected, idle, with a file selected enables Download and Delete but not Remove
    // Dir; with a directory selected it is the other way round.
    const bool busy = fDataMod.IsBusy();
    const bool idle = IsConnectedAndIdle();
    const TFtpFileInfo* sel = selectedEntry();
    const bool fileSelected = sel && sel->ElementType == fft_File;
    const bool dirSelected = sel && sel->ElementType == fft_Dir;
    const QString wp = fDataMod.WorkingPath();
    ConnectToServerAct->setEnabled(!fLastServerConnectedState && !busy);
    DisconnectServerAct->setEnabled(fLastServerConnectedState);
    GoAct->setEnabled(idle && !ServerPathEdit->text().isEmpty());
    // Up is off at "/" and when no working path is known.
    UpAct->setEnabled(idle && !wp.isEmpty() && wp != QLatin1String("/"));
    BackAct->setEnabled(idle && !fFtpPathHistory.IsEmpty());
    DownloadFileAct->setEnabled(idle && fileSelected);
    DeleteFileAct->setEnabled(idle && fileSelected);
    RemoveDirAct->setEnabled(idle && dirSelected);
    UploadFileAct->setEnabled(idle);
    MakeDirAct->setEnabled(idle);
    // Abort is offered only once the data module reports that the transfer itself has started, not
    // while a command is merely busy.
    AbortTransferAct->setEnabled(busy && fDataMod.TransferStarted());
    AbortBtn->setEnabled(AbortTransferAct->isEnabled());
    // Open needs a name that matches a listed file; Save needs a non-blank name that does not
    // match a listed directory.
    SelectOpenFileAct->setEnabled(idle && FindListedEntry(FileNameEdit->text(), fft_File));
    SelectSaveFileAct->setEnabled(!FileNameEdit->text().trimmed().isEmpty() && idle &&
                                  !FindListedEntry(FileNameEdit->text(), fft_Dir));
    // In Open/Save mode SelectBtn mirrors the enabled state of the action it triggers.
    if (fMode != sm_Browse)
        SelectBtn->setEnabled((fMode == sm_Save ? SelectSaveFileAct : SelectOpenFileAct)->isEnabled());
}

// ---- connecting --------------------------------------------------------------------------------

void TFtpSelectDialog::bindCompletion(void (TFtpSelectDialog::*handler)(TFtpCommand, bool))
{
    // Each call installs a callback that runs the given member and then refreshes the enabled
    // states.
    fDataMod.SetOnCommandCompleted([this, handler](QObject*, TFtpCommand cmd, bool wasError) {
        (this->*handler)(cmd, wasError);
        UpdateActions();
    });
}

void TFtpSelectDialog::connectToServer()
{
    // Ignored while a command runs.
    if (fDataMod.IsBusy())
        return;
    applyFields();
    QString start = QStringLiteral("/");
    // Reconnecting to the site the history belongs to starts at the path field; any other site, or
    // a blank field, starts at "/".
    if (FtpSiteString(HostAddressEdit->text(), HostPortEdit->value(), UserEdit->text()) == fFtpPathHistorySiteStr)
        start = readBackServerPath();
    if (start.trimmed().isEmpty())
        start = QStringLiteral("/");
    bindCompletion(&TFtpSelectDialog::connectCompleted);
    // No separate connect call is made here; this working-path request is the command whose
    // completion goes to connectCompleted.
    fDataMod.SetWorkingPath(start, true);
    UpdateActions();
}

void TFtpSelectDialog::connectCompleted(TFtpCommand Cmd, bool WasError)
{
    // On error the cached state is read back from the data module, since the connection may still
    // be open, and the path field shows the module's working path.
    if (WasError) {
        fLastServerConnectedState = fDataMod.IsConnected();
        ServerPathEdit->setText(fDataMod.WorkingPath());
    } else {
        fLastServerConnectedState = true;
        const QString siteStr = FtpSiteString(fDataMod.HostAddress(), fDataMod.HostPort(), fDataMod.UserName());
        // A successful connect to a different site string empties the Back history, as
        // ConnectToEntry does.
        if (fFtpPathHistorySiteStr.isEmpty()) {
            fFtpPathHistorySiteStr = siteStr;
        } else if (fFtpPathHistorySiteStr != siteStr) {
            fFtpPathHistory.Clear();
            fFtpPathHistorySiteStr = siteStr;
        }
        ConnectBtn->setDefaultAction(DisconnectServerAct);
    }
    // Whenever a connection exists, even after a failed listing, the site is saved with the
    // current working path as its initial path, and the menu is rebuilt so indexes match the list.
    if (fDataMod.IsConnected()) {
        TFtpConnectionSettings current;
        GetCurrentFtpSettings(current);
        fConnections.Sites().AddConnection(fDataMod.HostAddress(), QString::number(fDataMod.HostPort()),
                                           fDataMod.UserName(), fDataMod.Password(), fDataMod.WorkingPath(),
                                           current.fOptions);
        rebuildConnectionsMenu();
    }
    // Listing results and error messages are handled by the same code as plain navigation.
    listingCompleted(Cmd, WasError);
}

void TFtpSelectDialog::listingCompleted(TFtpCommand Cmd, bool WasError)
{
    // On error the old listing stays as it was.
    if (WasError) {
        FtpWarning(this, QStringLiteral("Error: ") + fDataMod.LastError());
        return;
    }
    // A new listing rebuilds all rows, so pending rename, delete, make-dir and upload state is
    // dropped; their row pointers would refer to deleted items.
    if (Cmd == fcSET_LIST_PATH || Cmd == fcPARENT_LIST_PATH || Cmd == fcLIST) {
        fRenameItem = nullptr;
        fDeleteItem = nullptr;
        fMakeDirName.clear();
        fUploadName.clear();
        fUploadModifiedDate = 0;
        fillList();
        fDirContentsPath = fDataMod.WorkingPath();
        // A plain list leaves the path field as it is; path changes write the resulting working
        // path into it.
        if (Cmd != fcLIST)
            setServerPathField(fDataMod.WorkingPath());
    }
}

void TFtpSelectDialog::clearListing()
{
    // fFilling is set so the clear is not taken as a rename, and the view is cleared before
    // DirContents so no row points to a freed entry.
    fFilling = true;
    FileListView->clear();
    fFilling = false;
    DirContents.clear();
    fDirContentsPath.clear();
    fMakeDirName.clear();
    fUploadName.clear();
    fRenameItem = nullptr;
    fDeleteItem = nullptr;
    fUploadModifiedDate = 0;
}

void TFtpSelectDialog::disconnectSteps()
{
    fDataMod.DisconnectFromServer();
    // The connection closes at once unless a command still runs; its completion can't arrive
    // during this short wait, which is bounded at five seconds.
    for (int i = 0; i < 25 && fDataMod.IsConnected(); ++i)
        QThread::msleep(200);
    clearListing();
    ConnectBtn->setDefaultAction(ConnectToServerAct);
    updateFieldLocks(false);
    fLastServerConnectedState = fDataMod.IsConnected();
}

// ---- connections menu and manager --------------------------------------------------------------

void TFtpSelectDialog::rebuildConnectionsMenu()
{
    ConnectionsMenu->clear();
    ConnectionsMenu->addAction(ConnectionManagerAct);
    ConnectionsMenu->addSeparator();
    QStringList keys;
    // At most kFtpConnectionsMenuMax sites. Each action keeps only its index, which chooseSite
    // resolves with fGerEntry at click time, so the menu has to be rebuilt whenever the list order
    // can change.
    fConnections.Sites().GetConnectionKeys(keys, kFtpConnectionsMenuMax);
    for (int i = 0; i < keys.size(); ++i) {
        QAction* a = ConnectionsMenu->addAction(keys[i]);
        connect(a, &QAction::triggered, this, [this, i] { chooseSite(i); });
    }
}

void TFtpSelectDialog::chooseSite(int index)
{
    // Switching site is blocked during a transfer because it would disconnect first.
    if (fDataMod.IsTransferActive()) {
        FtpWarning(this, QString::fromLatin1(kTransferWarning));
        return;
    }
    // An index with no entry does nothing.
    if (const TFtpConnectionSettings* site = fConnections.Sites().fGerEntry(index))
        ConnectToEntry(*site);
}

void TFtpSelectDialog::runConnectionManager()
{
    PlaceDialog(&fConnections, this);
    // Preselects the saved entry that matches the current host, port and user, if any.
    const int found = fConnections.Sites().FindExistingKeyEntry(
        HostAddressEdit->text(), QString::number(HostPortEdit->value()), UserEdit->text());
    if (found >= 0)
        fConnections.SetItemIndex(found);
    // Cancel or no selected entry leaves the connection untouched.
    if (fConnections.exec() != QDialog::Accepted || fConnections.ItemIndex() < 0)
        return;
    chooseSite(fConnections.ItemIndex());
}

// ---- navigation --------------------------------------------------------------------------------

void TFtpSelectDialog::pushWorkingPath()
{
    // Pushes onto the history stack that Back pops.
    fFtpPathHistory.Push(fDataMod.WorkingPath());
}

void TFtpSelectDialog::goPath()
{
    applyFields();
    // The current path is pushed before the request, so Back returns here; the push happens even
    // if the request then fails.
    pushWorkingPath();
    bindCompletion(&TFtpSelectDialog::listingCompleted);
    fDataMod.SetWorkingPath(readBackServerPath(), true);
}

void TFtpSelectDialog::goUp()
{
    applyFields();
    pushWorkingPath();
    bindCompletion(&TFtpSelectDialog::listingCompleted);
    fDataMod.SelectParentPath(true);
}

void TFtpSelectDialog::goBack()
{
    applyFields();
    // Back pops without pushing; BackAct is enabled only while the history is not empty.
    const QString path = fFtpPathHistory.Pop();
    bindCompletion(&TFtpSelectDialog::listingCompleted);
    fDataMod.SetWorkingPath(path, true);
}

void TFtpSelectDialog::itemDoubleClicked(QTreeWidgetItem* item)
{
    const TFtpFileInfo* e = rowEntry(item);
    if (!e)
        return;
    UpdateActions();
    if (e->ElementType == fft_Dir) {
        // A directory becomes a path in the path field, then Go runs if it is enabled.
        ServerPathEdit->setText(JoinVirtualPath(fDataMod.WorkingPath(), e->FileName.trimmed()));
        UpdateActions();
        if (GoAct->isEnabled())
            goPath();
    } else if (e->ElementType == fft_File) {
        // In Browse mode a file is downloaded; in Open/Save mode its name is copied and the mode's
        // action tries to accept.
        if (fMode == sm_Browse) {
            DownloadFileAct->trigger();
        } else {
            FileNameEdit->setText(e->FileName);
            (fMode == sm_Save ? SelectSaveFileAct : SelectOpenFileAct)->trigger();
        }
    }
}

// ---- the listing -------------------------------------------------------------------------------

const TFtpFileInfo* TFtpSelectDialog::rowEntry(const QTreeWidgetItem* item) const
{
    // A null item gives null; an item without role data converts to 0, which is also null.
    return item ? reinterpret_cast<const TFtpFileInfo*>(item->data(0, kEntryRole).value<quintptr>()) : nullptr;
}

const TFtpFileInfo* TFtpSelectDialog::selectedEntry() const
{
    const QList<QTreeWidgetItem*> sel = FileListView->selectedItems();
    // Single selection, so the first selected item is the only one.
    return sel.isEmpty() ? nullptr : rowEntry(sel.first());
}

void TFtpSelectDialog::setRowTexts(QTreeWidgetItem* item, const TFtpFileInfo& entry)
{
    // The previous flag is restored rather than cleared, so this also works inside fillList,
    // addRow and the callbacks, which set it themselves.
    const bool was = fFilling;
    fFilling = true;
    item->setText(0, entry.FileName);
    item->setText(1, QString::number(entry.FileSize));
    item->setText(2, modifiedText(entry.ModifiedDate));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setIcon(0, iconFor(style(), entry));
    fFilling = was;
}

QTreeWidgetItem* TFtpSelectDialog::addRow(const TFtpFileInfo* entry)
{
    const bool was = fFilling;
    fFilling = true;
    auto* item = new QTreeWidgetItem;
    // Rows are editable for rename; the view takes the item once it is added, while the entry
    // stays owned by DirContents.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(0, kEntryRole, QVariant::fromValue(quintptr(entry)));
    setRowTexts(item, *entry);
    FileListView->addTopLevelItem(item);
    fFilling = was;
    return item;
}

void TFtpSelectDialog::fillList()
{
    // Entries are copied from the data module, so the list keeps its own data. Only files and
    // directories get rows; other kinds stay in DirContents but are never shown.
    fFilling = true;
    FileListView->clear();
    DirContents.clear();
    for (const TFtpFileInfo& e : fDataMod.FileList())
        DirContents.push_back(std::make_unique<TFtpFileInfo>(e));
    for (const auto& e : DirContents)
        if (e->ElementType == fft_File || e->ElementType == fft_Dir)
            addRow(e.get());
    fFilling = false;
    // Sorted first, then column widths fitted to the sorted contents.
    sortList();
    for (int c = 0; c < 3; ++c)
        FileListView->resizeColumnToContents(c);
}

void TFtpSelectDialog::sortList()
{
    // All rows are taken out, sorted and put back, and the current row is restored afterwards;
    // fFilling hides this from itemRenamed.
    QTreeWidgetItem* current = FileListView->currentItem();
    QList<QTreeWidgetItem*> rows;
    fFilling = true;
    while (FileListView->topLevelItemCount() > 0)
        rows.append(FileListView->takeTopLevelItem(0));
    auto key = [this](const QTreeWidgetItem* item) {
        // Rows without an entry are marked with hasEntry false, so CompareFtpRows can still place
        // them.
        TFtpSortKey k;
        const TFtpFileInfo* e = rowEntry(item);
        k.hasEntry = e != nullptr;
        if (e) {
            k.isDir = e->ElementType == fft_Dir;
            k.name = e->FileName;
            k.size = e->FileSize;
            k.modified = e->ModifiedDate;
        }
        return k;
    };
    const bool cs = CaseSensitiveNames();
    // stable_sort keeps rows with equal keys in their previous order, so sorting by size keeps the
    // earlier name order among equal sizes.
    std::stable_sort(rows.begin(), rows.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return CompareFtpRows(key(a), key(b), fListSortOrder, fListSortAcending, cs) < 0;
    });
    FileListView->addTopLevelItems(rows);
    if (current && rows.contains(current))
        FileListView->setCurrentItem(current);
    fFilling = false;
}

void TFtpSelectDialog::setSortArrow()
{
    // The header draws Qt's ascending order as a down arrow; ours shows up for ascending.
    FileListView->header()->setSortIndicator(int(fListSortOrder),
                                             fListSortAcending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TFtpSelectDialog::SortByColumn(int column)
{
    if (column < 0 || column > 2)
        return;
    // Clicking the sorted column flips the direction; another column keeps the current direction,
    // so Name ascending then Size gives Size ascending.
    if (column == int(fListSortOrder))
        fListSortAcending = !fListSortAcending;
    fListSortOrder = TListSortOrder(column);
    setSortArrow();
    sortList();
}

const TFtpFileInfo* TFtpSelectDialog::FindListedEntry(const QString& name, TFtpListFileType kind) const
{
    const bool cs = CaseSensitiveNames();
    // Searches the owned entries, not the rows, matching kind and name under the current case
    // rule.
    for (const auto& e : DirContents)
        if (e->ElementType == kind && SameFtpName(e->FileName, name, cs))
            return e.get();
    return nullptr;
}

QStringList TFtpSelectDialog::RowNames() const
{
    QStringList names;
    // Names in the order shown, after sorting.
    for (int i = 0; i < FileListView->topLevelItemCount(); ++i)
        names << FileListView->topLevelItem(i)->text(0);
    return names;
}

void TFtpSelectDialog::removeEntry(QTreeWidgetItem* item)
{
    // The entry pointer is read before the item is deleted; deleting the item removes it from the
    // view, and the entry is erased afterwards so no row refers to freed data.
    const TFtpFileInfo* e = rowEntry(item);
    fFilling = true;
    delete item;
    fFilling = false;
    // Pending rename or delete pointers to this row are cleared so their callbacks do not reach a
    // deleted item.
    if (fRenameItem == item)
        fRenameItem = nullptr;
    if (fDeleteItem == item)
        fDeleteItem = nullptr;
    DirContents.erase(std::remove_if(DirContents.begin(), DirContents.end(),
                                     [e](const std::unique_ptr<TFtpFileInfo>& p) { return p.get() == e; }),
                      DirContents.end());
}

// ---- rename, make, remove, delete --------------------------------------------------------------

void TFtpSelectDialog::itemRenamed(QTreeWidgetItem* item, int column)
{
    // Only user edits of the name column start a rename; changes made by code arrive while
    // fFilling is set.
    if (fFilling || column != 0)
        return;
    const TFtpFileInfo* e = rowEntry(item);
    if (!e || item->text(0) == e->FileName)
        return;
    const QString newName = item->text(0);
    // An empty name, or a state where no command may start, puts the old name back at once.
    if (newName.isEmpty() || !IsConnectedAndIdle()) {
        setRowTexts(item, *e);
        return;
    }
    // The row is kept for the callback, which writes the new name into the entry only on success.
    fRenameItem = item;
    applyFields();
    fDataMod.SetOnCommandCompleted([this](QObject*, TFtpCommand, bool wasError) {
        QTreeWidgetItem* row = fRenameItem;
        fRenameItem = nullptr;
        // Entries belong to DirContents and are not const there, so the callback can write the new
        // name into the entry.
        auto* entry = const_cast<TFtpFileInfo*>(rowEntry(row));
        if (wasError) {
            FtpWarning(this, fDataMod.LastError());
            if (row && entry)
                setRowTexts(row, *entry);
        } else {
            setServerPathField(fDataMod.WorkingPath());
            if (row && entry) {
                entry->FileName = row->text(0);
                setRowTexts(row, *entry);
            }
            sortList();
        }
        UpdateActions();
    });
    // Both paths use fDirContentsPath, the directory the listing came from. A false result means
    // no command was started, so the old name is restored.
    if (!fDataMod.Rename(JoinVirtualPath(fDirContentsPath, e->FileName), JoinVirtualPath(fDirContentsPath, newName))) {
        fRenameItem = nullptr;
        setRowTexts(item, *e);
    }
}

void TFtpSelectDialog::makeDir()
{
    QInputDialog ask(this);
    ask.setWindowTitle(QStringLiteral("Make Directory"));
    ask.setLabelText(QStringLiteral("Directory Name:"));
    ask.setTextValue(QString());
    PlaceDialog(&ask, this);
    if (ask.exec() != QDialog::Accepted)
        return;
    // The state may have changed while the input box was open, so enablement is checked again.
    UpdateActions();
    if (!MakeDirAct->isEnabled())
        return;
    applyFields();
    fMakeDirName = ask.textValue();
    fDataMod.SetOnCommandCompleted([this](QObject*, TFtpCommand, bool wasError) {
        if (wasError) {
            FtpWarning(this, fDataMod.LastError());
        } else if (!fMakeDirName.isEmpty()) {
            auto entry = std::make_unique<TFtpFileInfo>();
            entry->FileName = fMakeDirName;
            entry->ModifiedDate = nowAsDays();
            entry->FileSize = 0;
            entry->ElementType = fft_Dir;
            addRow(entry.get());
            DirContents.push_back(std::move(entry));
            sortList();
        }
        fMakeDirName.clear();
        UpdateActions();
    });
    fDataMod.MakeDirectory(JoinVirtualPath(fDataMod.WorkingPath(), fMakeDirName));
}

void TFtpSelectDialog::deleteSelected(bool directory)
{
    // Works on the current row, as the selection is a single row.
    QTreeWidgetItem* item = FileListView->currentItem();
    const TFtpFileInfo* e = rowEntry(item);
    if (!e)
        return;
    const QString question = directory ? QStringLiteral("Delete directory \"%1\" ?") : QStringLiteral("Delete file \"%1\" ?");
    if (!FtpAskYesCancel(this, question.arg(e->FileName)))
        return;
    // The state is checked again after the question, since a command may have started meanwhile.
    UpdateActions();
    if (!IsConnectedAndIdle())
        return;
    fDeleteItem = item;
    applyFields();
    fDataMod.SetOnCommandCompleted([this](QObject*, TFtpCommand, bool wasError) {
        if (wasError)
            FtpWarning(this, fDataMod.LastError());
        else if (fDeleteItem)
            removeEntry(fDeleteItem);
        fDeleteItem = nullptr;
        UpdateActions();
    });
    const QString path = JoinVirtualPath(fDataMod.WorkingPath(), e->FileName);
    if (directory)
        fDataMod.RemoveDirectory(path);
    else
        fDataMod.DeleteFile(path);
}

void TFtpSelectDialog::deleteFileRow() { deleteSelected(false); }
void TFtpSelectDialog::removeDirRow() { deleteSelected(true); }

// ---- transfers ---------------------------------------------------------------------------------

void TFtpSelectDialog::startTransferRow(const QString& status, bool download)
{
    TransferStatusLabel->setText(status);
    ProgressBar->setValue(0);
    fStatusTimer.start();
    // Start tick for the rate shown by statusText.
    fTransferStartTime = getTickCount();
    fTransferIsDownLoad = download;
    TransferRow->show();
}

void TFtpSelectDialog::endTransferRow()
{
    fStatusTimer.stop();
    TransferRow->hide();
    ProgressBar->setValue(0);
}

void TFtpSelectDialog::updateTransferStatus()
{
    if (!TransferRow->isVisible())
        return;
    // A negative position means no value can be given yet, so the bar keeps its last value within
    // its 0 to 1000 range.
    const int position = ftpProgressPosition(fDataMod.TransferStarted(), fDataMod.TransferExpectedBytes(),
                                             fDataMod.TransferCurrentBytes());
    if (position >= 0)
        ProgressBar->setValue(position);
    TransferStatusLabel->setText(statusText(false));
}

QString TFtpSelectDialog::statusText(bool final) const
{
    // final forces the started flag on, so the closing summary is built even when the module no
    // longer reports a started transfer.
    return ftpTransferStatusText(fDataMod.TransferStarted() || final, !fTransferIsDownLoad, final, QStringLiteral("ed: "),
                                 fDataMod.TransferCurrentBytes(), fTransferStartTime, getTickCount());
}

void TFtpSelectDialog::abortTransfer()
{
    if (fDataMod.IsBusy())
        fDataMod.AbortTransfer();
}

void TFtpSelectDialog::uploadFile()
{
    const QString local = ChooseUploadFile ? ChooseUploadFile() : QString();
    if (local.isEmpty())
        return;
    const QString name = QFileInfo(local).fileName();
    // The remote name is the local file name without its folder, placed in the current working
    // directory.
    fUploadName = name;
    if (FindListedEntry(name, fft_File) &&
        !FtpAskYesCancel(this, QStringLiteral("Over write existing file \"%1\" ?").arg(name))) {
        fUploadName.clear();
        return;
    }
    UpdateActions();
    // The state is checked again after the dialogs, since a command may have started meanwhile.
    if (!IsConnectedAndIdle())
        return;
    applyFields();
    TransferStatusLabel->setText(QStringLiteral("Upload: waiting..."));
    ProgressBar->setValue(0);
    fDataMod.SetOnCommandCompleted([this](QObject*, TFtpCommand, bool wasError) { uploadCompleted(wasError); });
    try {
        // A false result means no upload was started, so the transfer row is not shown.
        if (!fDataMod.UploadFile(local, JoinVirtualPath(fDataMod.WorkingPath(), name)))
            return;
    } catch (const std::exception& e) {
        fUploadName.clear();
        TKestraTerminal::ShowException(QString::fromUtf8(e.what()), this);
        return;
    }
    // The waiting text set above becomes the first status line.
    startTransferRow(TransferStatusLabel->text(), false);
    fUploadModifiedDate = nowAsDays();
}

void TFtpSelectDialog::uploadCompleted(bool WasError)
{
    endTransferRow();
    if (WasError) {
        FtpWarning(this, fDataMod.LastError());
    } else {
        if (!fUploadName.isEmpty()) {
            const bool cs = CaseSensitiveNames();
            // Existing rows for the same name are removed back to front, so removing one does not
            // shift rows still to be checked.
            for (int i = FileListView->topLevelItemCount() - 1; i >= 0; --i) {
                QTreeWidgetItem* item = FileListView->topLevelItem(i);
                const TFtpFileInfo* e = rowEntry(item);
                if (e && e->ElementType == fft_File && SameFtpName(e->FileName, fUploadName, cs))
                    removeEntry(item);
            }
            auto entry = std::make_unique<TFtpFileInfo>();
            entry->FileName = fUploadName;
            // The time the upload started is used when one was recorded; otherwise the current
            // time.
            entry->ModifiedDate = fUploadModifiedDate > 1 ? fUploadModifiedDate : nowAsDays();
            // The size is taken from the bytes the module reports as transferred.
            entry->FileSize = fDataMod.TransferCurrentBytes();
            entry->ElementType = fft_File;
            addRow(entry.get());
            DirContents.push_back(std::move(entry));
            sortList();
        }
        FtpInformation(this, statusText(true));
    }
    fUploadName.clear();
    fUploadModifiedDate = 0;
    afterTransfer();
}

void TFtpSelectDialog::downloadFile()
{
    const TFtpFileInfo* e = selectedEntry();
    if (!e || e->ElementType != fft_File)
        return;
    const QString remoteName = e->FileName;
    // The remote name is offered as the local file name.
    const QString local = ChooseDownloadFile ? ChooseDownloadFile(remoteName) : QString();
    if (local.isEmpty())
        return;
    UpdateActions();
    if (!IsConnectedAndIdle())
        return;
    applyFields();
    TransferStatusLabel->setText(QStringLiteral("Downloading: waiting..."));
    ProgressBar->setValue(0);
    fDataMod.SetOnCommandCompleted([this](QObject*, TFtpCommand, bool wasError) { downloadCompleted(wasError); });
    try {
        if (!fDataMod.DownloadFile(local, JoinVirtualPath(fDataMod.WorkingPath(), remoteName)))
            return;
    } catch (const std::exception& ex) {
        TKestraTerminal::ShowException(QString::fromUtf8(ex.what()), this);
        return;
    }
    startTransferRow(TransferStatusLabel->text(), true);
}

void TFtpSelectDialog::downloadCompleted(bool WasError)
{
    endTransferRow();
    // An abort is reported as such even when the command also ended with an error.
    if (fDataMod.TransferAborted())
        FtpWarning(this, QStringLiteral("Download Was Aborted"));
    else if (WasError)
        FtpWarning(this, QStringLiteral("Download Failed: ") + fDataMod.LastError());
    else
        FtpInformation(this, statusText(true));
    afterTransfer();
}

void TFtpSelectDialog::afterTransfer()
{
    fTransferStartTime = 0;
    // When the dialog was closed during a transfer, done skipped the disconnect; it is done here,
    // deferred until the command has fully finished.
    if (!isVisible() && DisconnectOnClose()) {
        UpdateActions();
        if (DisconnectServerAct->isEnabled())
            QTimer::singleShot(0, this, [this] {
                // After the command has ended: the disconnect waits for no running worker then.
                if (!isVisible() && DisconnectOnClose() && fDataMod.IsConnected() && !fDataMod.IsBusy())
                    disconnectSteps();
            });
    }
}

} // namespace kestra
