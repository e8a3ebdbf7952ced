// "Manage Connections": the remembered FTP sites as a list of key names on the left and one site's
// fields on the right. Browsing shows a site read-only; "New" and "Edit" start editing, "Abort"
// drops the edit and "Add"/"Update" keeps it through the store's edit-end rules
// (TFtpConnectionList::KeepEdit). "Connect" closes the dialog with OK for the selected site; the
// FTP browser opens the dialog as its "Connection Manager". The list itself lives in the store;
// this window only draws it and asks the questions.
#pragma once

#include "ftp/FtpConnections.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolBar;

namespace kestra {

class TFtpConnectionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFtpConnectionsDlg(TFtpConnectionList& sites, QWidget* parent = nullptr);

    TFtpConnectionList& Sites() const { return fSites; }
    int Count() const { return fSites.Count(); }
    // The selected list index or -1. Setting an index in range selects it and loads that site
    // into the fields; other values are ignored.
    int ItemIndex() const;
    void SetItemIndex(int index);
    bool IsEditing() const { return fEditingConnectionIndex >= 0; }
    int EditingConnectionIndex() const { return fEditingConnectionIndex; }

    // The commands, by their captions' names.
    QAction* NewAct = nullptr;
    QAction* EditAct = nullptr;
    QAction* DeleteAct = nullptr;
    QAction* ConnectAct = nullptr;
    QAction* AbortAct = nullptr;
    QAction* AddAct = nullptr; // caption "Add" or "Update"

    QListWidget* C_ConnectionsList = nullptr;
    QLineEdit* C_HostAddressEdit = nullptr;
    QSpinBox* C_HostPortSpinEdit = nullptr;
    QLineEdit* C_UserEdit = nullptr;
    QLineEdit* C_PasswordEdit = nullptr;
    QLineEdit* C_InitialPathEdit = nullptr;
    QCheckBox* C_UsePassiveFTP = nullptr;
    QCheckBox* C_CaseSensitiveNames = nullptr;
    QCheckBox* C_DisconnectOnClose = nullptr;
    QCheckBox* C_UseTls = nullptr;
    QPushButton* CloseBtn = nullptr;
    QToolBar* EditToolBar = nullptr;

    // The fields' current content and the site last loaded into them.
    const TFtpConnectionSettings& UpdatedConnection() const { return fUpdatedConnection; }
    const TFtpConnectionSettings& DisplayedConnection() const { return fDisplayedConnection; }

    // Re-reads the list box from the store (the store's listChanged does this too).
    void RefreshList();
    void UpdateActions();

    void done(int r) override;

private:
    void loadFields(const TFtpConnectionSettings& site);
    void fieldsChanged();
    void setEditing(bool editing);
    void startEdit(int index, const TFtpConnectionSettings& site);
    // Ends editing; keep: through the store's rules (false when the user cancelled the replace).
    bool endEdit(bool keep);
    void deleteSelected();
    bool hasPendingChanges() const;

    TFtpConnectionList& fSites;
    TFtpConnectionSettings fDisplayedConnection;
    TFtpConnectionSettings fUpdatedConnection;
    int fEditingConnectionIndex = -1;
    bool fLoading = false;
};

} // namespace kestra
