// Block transfer as a feature of the main window: "Upload Block File" and "Download Block File"
// in the Comunication menu (enabled while the board is connected and no paste runs), the one
// Upload/Download dialog they share, and UploadBlocks() for the block editor's "Upload Blocks".
#pragma once

#include "shell/FeatureModule.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kestra {

class TUploadDialog;

class TBlockTransferModule : public TFeatureModule {
public:
    static constexpr char kName[] = "BlockTransfer";
    const char* Name() const override { return kName; }
    void Create() override;
    TCommandTable Commands() override;

    // The block editor's "Upload Blocks": its document's block image through the dialog.
    void UploadBlocks(const QByteArray& Image);
    TUploadDialog* Dialog() const { return fDialog; }

    // The file choosers ("Select File To Upload" / "Select File To Save Blocks"); tests replace it.
    // Returns the chosen path, or an empty string.
    std::function<QString(bool Save)> ChooseFile;

private:
    TUploadDialog* fDialog = nullptr;
};

// The window's block transfer module, or null when the window has none.
TBlockTransferModule* BlockTransferModule(const TKestraTerminal& Window);

} // namespace kestra
