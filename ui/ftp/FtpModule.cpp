/*
 * Builds and owns the FTP feature. Create makes the data module and site list first and then the
 * dialogs that hold references to them, and it hooks the code editor's FTP load and save callbacks
 * when an editor module exists. An editor save or load runs the browser in a select mode and then
 * the transfer dialog. On success it records the site in fCodeEditCurrentFtpSettings and the
 * editor's FTP fields, and on failure with a status text it shows ShowTransferError. The site list
 * is read on first activation and written when settings are saved.
 */
#include "FtpModule.h"

#include "FtpConnectionsDlg.h"
#include "frmFtpSelectDialog.h"
#include "frmTransferDlg.h"

#include "editor/CodeEditorModule.h"

#include "config/ConfigFolders.h"
#include "config/ConfigUnit.h"
#include "ftp/FtpCommandMod.h"
#include "ftp/FtpConnections.h"
#include "shell/DialogPlacement.h"
#include "shell/Unit1.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

namespace kestra {

TFtpModule::TFtpModule() = default;

TFtpModule::~TFtpModule()
{
    // The dialogs refer to the data module: they go first (the window would delete them only
    // after its modules). The data module then stops a running worker.
    delete fTransferDlg;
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
    // The dialogs are created after the data module and site list because they keep references to
    // them. The browser also needs the connections dialog.
    fConnectionsDlg = new TFtpConnectionsDlg(*fSites, &Window());
    fBrowser = new TFtpSelectDialog(*fDataMod, *fConnectionsDlg, &Window());
    fTransferDlg = new TTransferDlg(*fDataMod, &Window());
    ShowTransferError = [this](const QString& text) {
        // An error box at the platform's own place, as the editor's other file errors.
        QMessageBox::critical(&Window(), QApplication::applicationDisplayName(), text);
    };
    // Without an editor module, the FTP load and save hooks are simply not installed.
    if (auto* editor = Window().Module<TCodeEditorModule>()) {
        editor->LoadFromFtp = [this] { EditorLoadFromFtp(); };
        editor->SaveToFtp = [this] { EditorSaveToFtp(); };
    }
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
    // The browser is only placed while hidden, so an open browser keeps its position.
    if (!fBrowser->isVisible())
        PlaceDialog(fBrowser, &Window());
    fBrowser->ExecuteBrowse(QStringLiteral("Browse FTP Files"), false);
}

void TFtpModule::EditorSaveToFtp()
{
    TCodeEditorModule* editor = Window().Module<TCodeEditorModule>();
    if (!editor)
        return;
    PlaceDialog(fBrowser, &Window());
    // The browser's file name is preset to the current document's base name.
    if (!editor->CodeEditCurrentFileName.isEmpty())
        fBrowser->SetFileName(QFileInfo(editor->CodeEditCurrentFileName).fileName());
    // An FTP document goes back to its own site and folder.
    if (editor->CodeEditCurrentIsFtpFile)
        fBrowser->ConnectToEntry(fCodeEditCurrentFtpSettings);
    // A cancelled choice ends the save with nothing sent.
    if (!fBrowser->ExecuteSelectSaveFile(QStringLiteral("FTP Save Document To")))
        return;
    const QString remote = fBrowser->SelectedFileName();
    // The stream belongs to the data module from here on (it deletes it when the command ends,
    // or at once when the module is busy).
    auto* stream = new QBuffer;
    stream->setData(editor->DocumentBytes());
    stream->open(QIODevice::ReadOnly);
    fTransferDlg->SetTitle(QStringLiteral("FTP Save Document"));
    PlaceDialog(fTransferDlg, &Window());
    // Only a successful upload updates the editor. It then points at the browser's current site
    // and folder and is marked unmodified.
    if (fTransferDlg->UploadStream(remote, stream, fBrowser->DisconnectOnClose())) {
        fBrowser->GetCurrentFtpSettings(fCodeEditCurrentFtpSettings);
        editor->CodeEditCurrentFileName = fBrowser->FileName();
        editor->CodeEditCurrentIsFtpFile = true;
        editor->CodeEditCurrentFtpSiteKey = fCodeEditCurrentFtpSettings.GenerateSettingsKeyName();
        editor->CodeEditCurrentFtpInitialPath = fCodeEditCurrentFtpSettings.fInitialPath;
        editor->SetModified(false);
        editor->ShowCodeEditorFileName();
    } else if (!fTransferDlg->TransferStatusStr().isEmpty()) {
        ShowTransferError(fTransferDlg->TransferStatusStr());
    }
}

void TFtpModule::EditorLoadFromFtp()
{
    TCodeEditorModule* editor = Window().Module<TCodeEditorModule>();
    // The user confirms discarding unsaved edits before the browser opens, so refusing leaves the
    // document untouched.
    if (!editor || !editor->ConfirmDiscardCodeEdits())
        return;
    PlaceDialog(fBrowser, &Window());
    if (!fBrowser->ExecuteSelectOpenFile(QStringLiteral("FTP Open Document")))
        return;
    const QString remote = fBrowser->SelectedFileName();
    // Unlike the upload, this buffer stays owned here, and it is opened for writing so the
    // download can fill it.
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    fTransferDlg->SetTitle(QStringLiteral("FTP Open Document"));
    PlaceDialog(fTransferDlg, &Window());
    if (fTransferDlg->DownloadStream(remote, &stream, fBrowser->DisconnectOnClose())) {
        fBrowser->GetCurrentFtpSettings(fCodeEditCurrentFtpSettings);
        // A document from a server has no ".pairs" companion: it starts without paired words.
        editor->CodeEditPairedWordsList.clear();
        editor->LoadDocumentFromBytes(stream.data(), fBrowser->FileName(),
                                      fCodeEditCurrentFtpSettings.GenerateSettingsKeyName(),
                                      fCodeEditCurrentFtpSettings.fInitialPath);
    } else if (!fTransferDlg->TransferStatusStr().isEmpty()) {
        ShowTransferError(fTransferDlg->TransferStatusStr());
    }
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
    // The result is null both when no module has this name and when the module found is not a
    // TFtpModule.
    return dynamic_cast<TFtpModule*>(Window.Module(QString::fromLatin1(TFtpModule::kName)));
}

} // namespace kestra
