#include "FtpModule.h"

#include "FtpConnectionsDlg.h"
#include "frmFtpSelectDialog.h"

#include "config/ConfigFolders.h"
#include "config/ConfigUnit.h"
#include "ftp/FtpCommandMod.h"
#include "ftp/FtpConnections.h"
#include "shell/DialogPlacement.h"
#include "shell/Unit1.h"

#include <QDir>

namespace kestra {

TFtpModule::TFtpModule() = default;

TFtpModule::~TFtpModule()
{
    // The dialogs refer to the data module: they go first (the window would delete them only
    // after its modules). The data module then stops a running worker.
    delete fBrowser;
    delete fConnectionsDlg;
    if (fDataMod)
        fDataMod->SetOnCommandCompleted(nullptr);
}

QString TFtpModule::SitesFilePath()
{
    return QDir(configFolder()).filePath(QString::fromLatin1(kSitesFileName));
}

void TFtpModule::Create()
{
    fDataMod = std::make_unique<TFtpDataMod>();
    fSites = std::make_unique<TFtpConnectionList>();
    fConnectionsDlg = new TFtpConnectionsDlg(*fSites, &Window());
    fBrowser = new TFtpSelectDialog(*fDataMod, *fConnectionsDlg, &Window());
}

TCommandTable TFtpModule::Commands()
{
    return {
        {.Name = "FtpBrowseAct",
         .Caption = "&FTP Browse",
         .Hint = "Browse FTP servers",
         .Menu = {"&Comunication", 310},
         .Run = [this] { FtpBrowse(); }},
    };
}

void TFtpModule::FtpBrowse()
{
    if (!fBrowser->isVisible())
        PlaceDialog(fBrowser, &Window());
    fBrowser->ExecuteBrowse(QStringLiteral("Browse FTP Files"), false);
}

void TFtpModule::ApplyOptions(const TConfigTermOptions& options)
{
    setFtpDefaultSitePassword(options.FtpDefaultPassword);
}

void TFtpModule::SaveSettings()
{
    fSites->SaveToFile(SitesFilePath());
}

void TFtpModule::FirstActivation()
{
    fSites->LoadFromFile(SitesFilePath());
}

TFtpModule* FtpModule(const TKestraTerminal& Window)
{
    return dynamic_cast<TFtpModule*>(Window.Module(QString::fromLatin1(TFtpModule::kName)));
}

} // namespace kestra
