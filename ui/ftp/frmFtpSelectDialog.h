// The FTP browser: the one window through which the user works with FTP servers. It connects and
// disconnects, walks the server's directories (Go, Up, Back with a path history of one server),
// lists them sorted by name, size or date with directories always first, downloads, uploads,
// deletes and renames files, and makes and removes directories. Every command goes through the
// FTP data module (TFtpDataMod): the window applies its fields to the module before a command and
// handles the command's completion. It serves as a browser beside the main window (ExecuteBrowse)
// and as a modal dialog that picks a server file for the code editor (ExecuteSelectOpenFile and
// ExecuteSelectSaveFile), with a file name row at the bottom. Sites come from, and successful
// connections are recorded in, the sites list behind "Manage Connections".
#pragma once

#include "FtpBrowserRules.h"
#include "ftp/FtpCommandMod.h"
#include "ftp/FtpConnections.h"

#include <QDialog>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kestra {

class TFtpConnectionsDlg;

// The listing: a tree widget whose in-place editing of a name asks first whether it may begin.
class TFtpListView : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    std::function<bool(QTreeWidgetItem*)> CanEdit;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

class TFtpSelectDialog : public QDialog {
    Q_OBJECT
public:
    enum TSelectMode { sm_Browse, sm_Open, sm_Save };

    TFtpSelectDialog(TFtpDataMod& dataMod, TFtpConnectionsDlg& connections, QWidget* parent = nullptr);
    ~TFtpSelectDialog() override;

    // Browse mode: caption aTitle, no file name row; shown modally or beside the main window.
    bool ExecuteBrowse(const QString& aTitle, bool UseShowModal);
    // The select modes: modal, with the file name row; true when a server file was chosen
    // (SelectedFileName is then its server path).
    bool ExecuteSelectOpenFile(const QString& aTitle);
    bool ExecuteSelectSaveFile(const QString& aTitle);
    // Loads the site into the fields and connects, starting in its initial path.
    void ConnectToEntry(const TFtpConnectionSettings& Entry);
    // The window's site: its fields, options, and the server path field as the initial path.
    void GetCurrentFtpSettings(TFtpConnectionSettings& Entry) const;
    QString SelectedFileName() const { return fExecuteSelectFileName; }

    bool CaseSensitiveNames() const;
    void SetCaseSensitiveNames(bool on);
    bool UsePasiveFtp() const;
    void SetUsePasiveFtp(bool on);
    bool DisconnectOnClose() const;
    void SetDisconnectOnClose(bool on);
    bool UseTls() const;
    void SetUseTls(bool on);

    QString FileName() const;
    void SetFileName(const QString& name);
    TSelectMode Mode() const { return fMode; }

    // The update rules of the commands (run on a short timer while the window is visible).
    void UpdateActions();
    bool IsConnectedAndIdle() const;

    // The local file choosers of "Upload File" and "Download File" (the preset name given);
    // an empty result cancels. Tests replace them.
    std::function<QString()> ChooseUploadFile;
    std::function<QString(const QString& preset)> ChooseDownloadFile;

    // ---- state, read by the module and the tests ----
    const TFtpPathHistory& PathHistory() const { return fFtpPathHistory; }
    QString PathHistorySiteStr() const { return fFtpPathHistorySiteStr; }
    QString DirContentsPath() const { return fDirContentsPath; }
    TListSortOrder ListSortOrder() const { return fListSortOrder; }
    bool ListSortAcending() const { return fListSortAcending; }
    // Column click: sort by it (a second click on the sort column reverses the order).
    void SortByColumn(int column);
    // The listed entry of that name and kind (name comparison by the case option), or null.
    const TFtpFileInfo* FindListedEntry(const QString& name, TFtpListFileType kind) const;
    // The rows in their shown order: name, size text, modified text.
    QStringList RowNames() const;

    // ---- controls ----
    QToolButton* ConnectBtn = nullptr;
    QLineEdit* HostAddressEdit = nullptr;
    QSpinBox* HostPortEdit = nullptr;
    QLineEdit* UserEdit = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QLineEdit* ServerPathEdit = nullptr;
    TFtpListView* FileListView = nullptr;
    QWidget* FileNameRow = nullptr;
    QLineEdit* FileNameEdit = nullptr;
    QPushButton* SelectBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QWidget* TransferRow = nullptr;
    QLabel* TransferStatusLabel = nullptr;
    QPushButton* AbortBtn = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QMenu* ConnectionsMenu = nullptr;
    QMenu* ListPopupMenu = nullptr;

    QAction* ConnectToServerAct = nullptr;
    QAction* DisconnectServerAct = nullptr;
    QAction* GoAct = nullptr;
    QAction* UpAct = nullptr;
    QAction* BackAct = nullptr;
    QAction* ConnectionManagerAct = nullptr;
    QAction* UsePassiveFtpAct = nullptr;
    QAction* CaseSensitiveNamesAct = nullptr;
    QAction* DisconnectOnCloseAct = nullptr;
    QAction* UseTlsAct = nullptr;
    QAction* DownloadFileAct = nullptr;
    QAction* UploadFileAct = nullptr;
    QAction* DeleteFileAct = nullptr;
    QAction* MakeDirAct = nullptr;
    QAction* RemoveDirAct = nullptr;
    QAction* AbortTransferAct = nullptr;
    QAction* SelectOpenFileAct = nullptr;
    QAction* SelectSaveFileAct = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void buildControls();
    void buildActions();
    void applyFields();
    void loadSiteIntoFields(const TFtpConnectionSettings& site);
    void pushWorkingPath();
    QString readBackServerPath() const;
    void setServerPathField(const QString& path);
    void updateFieldLocks(bool connected);

    void connectToServer();
    void disconnectSteps();
    void connectCompleted(TFtpCommand Cmd, bool WasError);
    void listingCompleted(TFtpCommand Cmd, bool WasError);
    void goPath();
    void goUp();
    void goBack();
    void fillList();
    void sortList();
    void clearListing();
    void itemRenamed(QTreeWidgetItem* item, int column);
    void makeDir();
    void deleteSelected(bool directory);
    void deleteFileRow();
    void removeDirRow();
    void abortTransfer();
    void uploadFile();
    void downloadFile();
    void uploadCompleted(bool WasError);
    void downloadCompleted(bool WasError);
    void startTransferRow(const QString& status, bool download);
    void endTransferRow();
    void updateTransferStatus();
    QString statusText(bool final) const;
    void afterTransfer();
    void rebuildConnectionsMenu();
    void chooseSite(int index);
    void runConnectionManager();
    void itemDoubleClicked(QTreeWidgetItem* item);
    void selectClicked();
    bool executeSelect(TSelectMode mode, const QString& aTitle);
    void setMode(TSelectMode mode);
    void bindCompletion(void (TFtpSelectDialog::*handler)(TFtpCommand, bool));

    const TFtpFileInfo* rowEntry(const QTreeWidgetItem* item) const;
    const TFtpFileInfo* selectedEntry() const;
    QTreeWidgetItem* addRow(const TFtpFileInfo* entry);
    void setRowTexts(QTreeWidgetItem* item, const TFtpFileInfo& entry);
    void removeEntry(QTreeWidgetItem* item);
    void setSortArrow();

    TFtpDataMod& fDataMod;
    TFtpConnectionsDlg& fConnections;

    std::vector<std::unique_ptr<TFtpFileInfo>> DirContents;
    QString fDirContentsPath;
    TListSortOrder fListSortOrder = lsoName;
    bool fListSortAcending = true;
    uint32_t fTransferStartTime = 0;
    bool fTransferIsDownLoad = true;
    QString fExecuteSelectFileName;
    QString fMakeDirName;
    QString fUploadName;
    double fUploadModifiedDate = 0;
    QTreeWidgetItem* fRenameItem = nullptr;
    QTreeWidgetItem* fDeleteItem = nullptr;
    TFtpPathHistory fFtpPathHistory;
    QString fFtpPathHistorySiteStr;
    bool fLastServerConnectedState = false;
    bool IsFirstActivation = true;
    // The accepted TLS key of the site last loaded into the fields (sites with "Use TLS").
    QString fTlsPinnedKey;

    TSelectMode fMode = sm_Browse;
    bool fFilling = false;
    QTimer fStatusTimer;
    QTimer fUpdateTimer;
};

} // namespace kestra
