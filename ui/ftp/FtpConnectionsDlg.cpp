/*
 * Edits the store's site list through a browse/edit state machine. fEditingConnectionIndex >= 0
 * means editing. fDisplayedConnection holds the site last loaded and fUpdatedConnection mirrors
 * the widgets, and "pending changes" means the two differ while editing. fLoading is raised around
 * every programmatic fill or selection, so the widget signals it sets off neither overwrite
 * fUpdatedConnection nor reload the fields. Edits end in endEdit, which hands the result to
 * TFtpConnectionList::KeepEdit, and closing the dialog any way other than Accepted asks about
 * unsaved changes first.
 */
#include "FtpConnectionsDlg.h"

#include "FtpMessages.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace kestra {

TFtpConnectionsDlg::TFtpConnectionsDlg(TFtpConnectionList& sites, QWidget* parent)
    : QDialog(parent, Qt::Tool), fSites(sites)
{
    setObjectName(QStringLiteral("FtpConnectionsDlg"));
    setWindowTitle(QStringLiteral("Manage Connections"));
    setMinimumSize(512, 340);
    setSizeGripEnabled(true);

    // Each action's object name is its caption without spaces plus "Act", so "New" becomes
    // "NewAct".
    auto act = [this](const char* caption, QStyle::StandardPixmap icon, auto fn) {
        auto* a = new QAction(style()->standardIcon(icon), QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(caption).remove(QLatin1Char(' ')) + QStringLiteral("Act"));
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    // A new site is edited under the index one past the store's last entry, starting from default
    // settings.
    NewAct = act("New", QStyle::SP_FileIcon, [this] {
        if (!IsEditing())
            startEdit(fSites.Count(), TFtpConnectionSettings());
    });
    // Edit starts from a copy of the selected store entry, so the store entry stays unchanged
    // until the edit is kept.
    EditAct = act("Edit", QStyle::SP_FileDialogDetailedView, [this] {
        if (!IsEditing() && ItemIndex() >= 0)
            startEdit(ItemIndex(), *fSites.fGerEntry(ItemIndex()));
    });
    DeleteAct = act("Delete", QStyle::SP_TrashIcon, [this] { deleteSelected(); });
    // Connect goes straight through done() as Accepted, which skips the unsaved-changes question.
    ConnectAct = act("Connect", QStyle::SP_DialogOkButton, [this] {
        if (!IsEditing() && ItemIndex() >= 0)
            accept();
    });
    AbortAct = act("Abort", QStyle::SP_DialogCancelButton, [this] {
        if (IsEditing())
            endEdit(false);
    });
    // Add does nothing while the fields still equal the site that was loaded.
    AddAct = act("Add", QStyle::SP_DialogApplyButton, [this] {
        if (hasPendingChanges())
            endEdit(true);
    });

    auto* top = new QToolBar(this);
    top->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    top->addActions({NewAct, EditAct, DeleteAct, ConnectAct});
    EditToolBar = new QToolBar(this);
    EditToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    EditToolBar->addActions({AbortAct, AddAct});

    C_ConnectionsList = new QListWidget(this);
    C_ConnectionsList->setObjectName(QStringLiteral("C_ConnectionsList"));
    C_HostAddressEdit = new QLineEdit(this);
    C_HostAddressEdit->setObjectName(QStringLiteral("C_HostAddressEdit"));
    C_HostPortSpinEdit = new QSpinBox(this);
    C_HostPortSpinEdit->setObjectName(QStringLiteral("C_HostPortSpinEdit"));
    C_HostPortSpinEdit->setRange(1, 65535);
    // 21 is the port used for a new, empty form and for stored port text that cannot be used.
    C_HostPortSpinEdit->setValue(21);
    C_UserEdit = new QLineEdit(this);
    C_UserEdit->setObjectName(QStringLiteral("C_UserEdit"));
    C_PasswordEdit = new QLineEdit(this);
    C_PasswordEdit->setObjectName(QStringLiteral("C_PasswordEdit"));
    C_PasswordEdit->setEchoMode(QLineEdit::Password);
    C_PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    C_InitialPathEdit = new QLineEdit(this);
    C_InitialPathEdit->setObjectName(QStringLiteral("C_InitialPathEdit"));
    C_UsePassiveFTP = new QCheckBox(QStringLiteral("Use Passive FTP"), this);
    C_CaseSensitiveNames = new QCheckBox(QStringLiteral("Case Sensitive File Names"), this);
    C_DisconnectOnClose = new QCheckBox(QStringLiteral("Disconnect On Close"), this);
    C_UseTls = new QCheckBox(QStringLiteral("Use TLS"), this);
    C_UseTls->setToolTip(QStringLiteral("Encrypt the control and data connections (explicit FTPS)"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    // With auto-default off, this button does not become the dialog's default button, so Return in
    // a field does not trigger Close.
    CloseBtn->setAutoDefault(false);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Host Address:"), C_HostAddressEdit);
    form->addRow(QStringLiteral("Host Port:"), C_HostPortSpinEdit);
    form->addRow(QStringLiteral("User:"), C_UserEdit);
    form->addRow(QStringLiteral("Password:"), C_PasswordEdit);
    form->addRow(QStringLiteral("Initial Path:"), C_InitialPathEdit);
    auto* right = new QVBoxLayout;
    right->addWidget(EditToolBar);
    right->addLayout(form);
    for (QCheckBox* box : {C_UsePassiveFTP, C_CaseSensitiveNames, C_DisconnectOnClose, C_UseTls})
        right->addWidget(box);
    right->addStretch();
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(CloseBtn);
    right->addLayout(closeRow);
    auto* middle = new QHBoxLayout;
    middle->addWidget(C_ConnectionsList, 1);
    middle->addLayout(right, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(top);
    outer->addLayout(middle);

    // Every field edit goes through fieldsChanged, which ignores changes made while fLoading is
    // set.
    for (QLineEdit* e : {C_HostAddressEdit, C_UserEdit, C_PasswordEdit, C_InitialPathEdit})
        connect(e, &QLineEdit::textChanged, this, &TFtpConnectionsDlg::fieldsChanged);
    connect(C_HostPortSpinEdit, &QSpinBox::valueChanged, this, &TFtpConnectionsDlg::fieldsChanged);
    for (QCheckBox* box : {C_UsePassiveFTP, C_CaseSensitiveNames, C_DisconnectOnClose, C_UseTls})
        connect(box, &QCheckBox::toggled, this, &TFtpConnectionsDlg::fieldsChanged);
    // A click on the row that is already current reselects it. This reloads its fields, which
    // currentRowChanged alone would not do.
    connect(C_ConnectionsList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        SetItemIndex(C_ConnectionsList->row(item));
    });
    connect(C_ConnectionsList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row changes made by the code itself happen under fLoading and are ignored here, so they
        // cannot reload the fields a second time or recurse into SetItemIndex.
        if (!fLoading && row >= 0)
            SetItemIndex(row);
    });
    connect(C_ConnectionsList, &QListWidget::itemDoubleClicked, this, [this] { ConnectAct->trigger(); });
    // Any change in the store rebuilds the list box, also changes made outside this dialog.
    connect(&fSites, &TFtpConnectionList::listChanged, this, &TFtpConnectionsDlg::RefreshList);

    // The dialog always starts in browse mode, with read-only fields and no edit toolbar.
    setEditing(false);
    RefreshList();
}

int TFtpConnectionsDlg::ItemIndex() const
{
    return C_ConnectionsList->currentRow();
}

void TFtpConnectionsDlg::SetItemIndex(int index)
{
    // The index must exist in both the store and the list box, because the two can briefly differ
    // in length.
    if (index < 0 || index >= fSites.Count() || index >= C_ConnectionsList->count())
        return;
    fLoading = true;
    C_ConnectionsList->setCurrentRow(index);
    fLoading = false;
    // While editing, the fields keep the edit and only the selection moves.
    if (!IsEditing())
        loadFields(*fSites.fGerEntry(index));
    UpdateActions();
}

void TFtpConnectionsDlg::RefreshList()
{
    // The selection is kept by position, not by key. If the list got shorter, a row past its end
    // leaves nothing selected.
    const int keep = C_ConnectionsList->currentRow();
    QStringList keys;
    fSites.GetConnectionKeys(keys, 0);
    fLoading = true;
    C_ConnectionsList->clear();
    C_ConnectionsList->addItems(keys);
    if (keep >= 0 && keep < keys.size())
        C_ConnectionsList->setCurrentRow(keep);
    fLoading = false;
    UpdateActions();
}

void TFtpConnectionsDlg::loadFields(const TFtpConnectionSettings& site)
{
    fDisplayedConnection = site;
    fUpdatedConnection = site;
    // Filling the fields is not an edit: the copies above stay equal, also for a port text that
    // is no number (the spin box shows 21 for it).
    fLoading = true;
    C_HostAddressEdit->setText(site.fHostAddress);
    bool ok = false;
    // The stored port is text: " 2121 " loads as 2121, while "abc" or "70000" shows as 21.
    const int port = site.fHostPort.trimmed().toInt(&ok);
    C_HostPortSpinEdit->setValue(ok && port >= 1 && port <= 65535 ? port : 21);
    C_UserEdit->setText(site.fUserId);
    C_PasswordEdit->setText(site.fPassword);
    C_InitialPathEdit->setText(site.fInitialPath);
    C_UsePassiveFTP->setChecked(site.fOptions & fso_PassiveMode);
    C_CaseSensitiveNames->setChecked(site.fOptions & fso_CaseSensitiveNames);
    C_DisconnectOnClose->setChecked(site.fOptions & fso_DisconnectOnClose);
    C_UseTls->setChecked(site.fOptions & fso_UseTls);
    fLoading = false;
    UpdateActions();
}

void TFtpConnectionsDlg::fieldsChanged()
{
    if (fLoading)
        return;
    // The settings are rebuilt from the widgets. The port is always written back as plain number
    // text, so a stored "021" becomes "21" once any field changes.
    TFtpConnectionSettings& s = fUpdatedConnection;
    s.fHostAddress = C_HostAddressEdit->text();
    s.fHostPort = QString::number(C_HostPortSpinEdit->value());
    s.fUserId = C_UserEdit->text();
    s.fPassword = C_PasswordEdit->text();
    s.fInitialPath = C_InitialPathEdit->text();
    // Bits the boxes do not show (stored as read) stay as they were.
    uint8_t options = s.fOptions & ~uint8_t(fso_PassiveMode | fso_CaseSensitiveNames | fso_DisconnectOnClose | fso_UseTls);
    if (C_UsePassiveFTP->isChecked())
        options |= fso_PassiveMode;
    if (C_CaseSensitiveNames->isChecked())
        options |= fso_CaseSensitiveNames;
    if (C_DisconnectOnClose->isChecked())
        options |= fso_DisconnectOnClose;
    if (C_UseTls->isChecked())
        options |= fso_UseTls;
    s.fOptions = options;
    UpdateActions();
}

bool TFtpConnectionsDlg::hasPendingChanges() const
{
    return IsEditing() && !fUpdatedConnection.IsEqual(fDisplayedConnection);
}

void TFtpConnectionsDlg::setEditing(bool editing)
{
    // Text fields and the port become read-only, while the check boxes are disabled.
    for (QLineEdit* e : {C_HostAddressEdit, C_UserEdit, C_PasswordEdit, C_InitialPathEdit})
        e->setReadOnly(!editing);
    C_HostPortSpinEdit->setReadOnly(!editing);
    for (QCheckBox* box : {C_UsePassiveFTP, C_CaseSensitiveNames, C_DisconnectOnClose, C_UseTls})
        box->setEnabled(editing);
    // The list is locked while editing, so the selection cannot change under an edit.
    C_ConnectionsList->setEnabled(!editing);
    EditToolBar->setVisible(editing);
}

void TFtpConnectionsDlg::startEdit(int index, const TFtpConnectionSettings& site)
{
    // The fields are loaded before the editing index is set, so the edit starts with no pending
    // changes.
    loadFields(site);
    fEditingConnectionIndex = index;
    setEditing(true);
    C_HostAddressEdit->setFocus();
    UpdateActions();
}

bool TFtpConnectionsDlg::endEdit(bool keep)
{
    bool kept = false;
    if (keep && IsEditing()) {
        // The widgets are read once more, so the kept settings match what is on screen.
        fieldsChanged();
        int select = -1;
        // The store decides what happens to the edit: it asks this dialog the replace question
        // through the callback and reports the row to select.
        kept = fSites.KeepEdit(
            fEditingConnectionIndex, fUpdatedConnection,
            [this](const QString& keyName) { return FtpAskYesCancel(this, ftpReplaceSiteQuestion(keyName)); },
            &select);
        if (kept) {
            RefreshList();
            fLoading = true;
            // The selection is set under fLoading, so currentRowChanged does not reload the
            // fields; the reload happens below.
            C_ConnectionsList->setCurrentRow(select);
            fLoading = false;
        }
    }
    // Editing ends whether or not the edit was kept. A cancelled replace therefore drops the
    // changes.
    fEditingConnectionIndex = -1;
    setEditing(false);
    // The fields fall back to the selected store entry, which throws away any unkept edit. With no
    // selection they keep their last content.
    if (ItemIndex() >= 0)
        loadFields(*fSites.fGerEntry(ItemIndex()));
    UpdateActions();
    return kept;
}

void TFtpConnectionsDlg::deleteSelected()
{
    const int index = ItemIndex();
    if (IsEditing() || index < 0)
        return;
    if (!FtpAskYesCancel(this, ftpDeleteSiteQuestion(fSites.fGerEntry(index)->GenerateSettingsKeyName())))
        return;
    // The fields keep showing the deleted site unless another one takes its place.
    const int next = fSites.DeleteConnection(index);
    RefreshList();
    fLoading = true;
    C_ConnectionsList->setCurrentRow(next);
    fLoading = false;
    if (next >= 0)
        loadFields(*fSites.fGerEntry(next));
    UpdateActions();
}

void TFtpConnectionsDlg::UpdateActions()
{
    const bool editing = IsEditing();
    const bool selected = ItemIndex() >= 0;
    NewAct->setEnabled(!editing);
    EditAct->setEnabled(!editing && selected);
    DeleteAct->setEnabled(!editing && selected);
    ConnectAct->setEnabled(!editing && selected);
    AbortAct->setEnabled(editing);
    AddAct->setEnabled(hasPendingChanges());
    // The store picks the caption from the settings being edited.
    AddAct->setText(fSites.AddUpdateCaption(fUpdatedConnection));
}

void TFtpConnectionsDlg::done(int r)
{
    // Accepted closes the dialog at once. Connect is only enabled outside editing, so no edit is
    // pending then.
    if (r == QDialog::Accepted) {
        QDialog::done(r);
        return;
    }
    // Close and Escape both arrive here as a rejection, so a pending edit triggers the
    // Yes/No/Cancel question.
    if (hasPendingChanges()) {
        switch (FtpMessageBox(this, QMessageBox::Question, QString::fromLatin1(kFtpSaveChangesQuestion),
                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            // Yes keeps the edit through the store. The dialog closes even if the replace question
            // is then cancelled, because the result of endEdit is not checked.
            endEdit(true);
            break;
        case QMessageBox::No:
            endEdit(false);
            break;
        default:
            // The dialog stays open; the edit ends with its changes dropped.
            endEdit(false);
            return;
        }
    } else if (IsEditing()) {
        endEdit(false);
    }
    QDialog::done(r);
}

} // namespace kestra
