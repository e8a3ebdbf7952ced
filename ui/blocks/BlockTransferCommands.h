// What the window's block transfer commands do: "Upload Block File", "Download Block File" and
// the block editor's "Upload Blocks", each through the one TUploadDialog, with their enabling rules.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace kestra {

class TConnectionMod;
class TUploadDialog;

inline constexpr char kUploadBlockFileHint[] = "Upload a block file or binary COG image to the forth system";
inline constexpr char kDownloadBlockFileHint[] =
    "Download forth blocks to a binary COG image or, forth block file";
// The choices of both file dialogs.
inline constexpr char kBlockFileFilters[] = "Block File (*.blk);;Binary File (*.bin *.binary);;Any File (*)";

// "Upload Block File" and "Download Block File": a connection and no paste running.
bool CanTransferBlockFile(const TConnectionMod& Connection, bool InPaste);
// "Upload Blocks" of the block editor: lines in the editor and no paste running.
bool CanUploadBlocks(bool EditorHasLines, bool InPaste);

// The file dialog: "Select File To Upload", or "Select File To Save Blocks" with the overwrite
// question; the chosen path, or empty.
QString ChooseBlockFile(QWidget* Owner, bool Save);

// Uploads the file, read whole into memory, or creates (empties) it at once and downloads into it;
// a file that cannot be read or created is said in a box.
void UploadBlockFileNamed(TUploadDialog& Dialog, const QString& Path);
void DownloadBlockFileNamed(TUploadDialog& Dialog, const QString& Path);
// The block editor's "Upload Blocks": its document's block image.
void UploadBlockImage(TUploadDialog& Dialog, const QByteArray& Image);

} // namespace kestra
