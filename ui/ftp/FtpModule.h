// FTP as a feature of the main window: the data module every FTP command goes through, the
// remembered sites with their "Manage Connections" dialog, the FTP browser, the main menu's
// "FTP Browse", and the code editor's "FTP Open File" and "Save To Ftp" (the document is chosen
// in the browser's select modes and moved by the transfer dialog). The sites file "Orvalin.Ftp.sites" is read when the window is first activated and
// written when the window saves its settings; a failure of either is ignored.
#pragma once

#include "shell/FeatureModule.h"

#include "ftp/FtpConnections.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestra {

class TFtpConnectionList;
class TFtpConnectionsDlg;
class TFtpDataMod;
class TFtpSelectDialog;
class TTransferDlg;

class TFtpModule : public TFeatureModule {
public:
    static constexpr char kName[] = "Ftp";
    static constexpr char kSitesFileName[] = "Orvalin.Ftp.sites";

    TFtpModule();
    ~TFtpModule() override;

    const char* Name() const override { return kName; }
    void Create() override;
    TCommandTable Commands() override;
    void ApplyOptions(const TConfigTermOptions& options) override;
    void SaveSettings() override;
    void FirstActivation() override;

    // "FTP Browse": the browser over the main window, without waiting, in browse mode.
    void FtpBrowse();

    TFtpDataMod& DataMod() const { return *fDataMod; }
    TFtpConnectionList& Sites() const { return *fSites; }
    TFtpConnectionsDlg* ConnectionsDlg() const { return fConnectionsDlg; }
    TFtpSelectDialog* Browser() const { return fBrowser; }
    TTransferDlg* TransferDlg() const { return fTransferDlg; }

    // The code editor's "FTP Open File" and "Save To Ftp" ("Save File" of an FTP document too).
    void EditorLoadFromFtp();
    void EditorSaveToFtp();
    // Where the editor's FTP document lives: its site, with the remote folder as initial path.
    const TFtpConnectionSettings& CodeEditCurrentFtpSettings() const { return fCodeEditCurrentFtpSettings; }
    // The failure box of the editor's transfers; tests replace it.
    std::function<void(const QString&)> ShowTransferError;
    // The sites file's path (the configuration folder's "Orvalin.Ftp.sites").
    static QString SitesFilePath();

private:
    std::unique_ptr<TFtpDataMod> fDataMod;
    std::unique_ptr<TFtpConnectionList> fSites;
    TFtpConnectionsDlg* fConnectionsDlg = nullptr;
    TFtpSelectDialog* fBrowser = nullptr;
    TTransferDlg* fTransferDlg = nullptr;
    TFtpConnectionSettings fCodeEditCurrentFtpSettings;
};

// The window's FTP module, or null when the window has none.
TFtpModule* FtpModule(const TKestraTerminal& Window);

} // namespace kestra
