/*
 * Registers block transfer with the window. Create builds the one upload dialog, parented to the
 * window and tied to its connection. Commands returns two menu entries that share one enabling
 * test and differ only in the file chooser's mode and the transfer direction. Create must run
 * before any command or UploadBlocks, because both use fDialog.
 */
#include "BlockTransferModule.h"

#include "BlockTransferCommands.h"
#include "UploadDialog.h"

#include "shell/Unit1.h"

namespace kestra {

void TBlockTransferModule::Create()
{
    fDialog = new TUploadDialog(Window().ConnectionMod, &Window());
    ChooseFile = [this](bool save) { return ChooseBlockFile(&Window(), save); };
}

TCommandTable TBlockTransferModule::Commands()
{
    // Evaluated each time the menu asks, so it follows the connection and paste state as they
    // change.
    auto enabled = [this] {
        return CanTransferBlockFile(Window().ConnectionMod, Window().PasteFlags.InPaste);
    };
    return {
        {.Name = "UploadBlockTransferAct",
         .Caption = "&Upload Block File",
         .Hint = kUploadBlockFileHint,
         .Menu = {"&Comunication", 320},
         .Enabled = enabled,
         .Run =
             [this] {
                 const QString path = ChooseFile(false);
                 if (!path.isEmpty())
                     UploadBlockFileNamed(*fDialog, path);
             }},
        {.Name = "DownloadBlockTrabsferAct",
         .Caption = "D&ownload Block File",
         .Hint = kDownloadBlockFileHint,
         .Menu = {"&Comunication", 330},
         .Enabled = enabled,
         .Run =
             [this] {
                 const QString path = ChooseFile(true);
                 if (!path.isEmpty())
                     DownloadBlockFileNamed(*fDialog, path);
             }},
    };
}

void TBlockTransferModule::UploadBlocks(const QByteArray& Image)
{
    UploadBlockImage(*fDialog, Image);
}

TBlockTransferModule* BlockTransferModule(const TKestraTerminal& Window)
{
    return dynamic_cast<TBlockTransferModule*>(
        Window.Module(QString::fromLatin1(TBlockTransferModule::kName)));
}

} // namespace kestra
