/*
 * Carries out the block transfer commands: it picks a file in a dialog, opens the file or a memory
 * buffer as the stream, and hands that stream to the shared TUploadDialog. StartBlockTransfer runs
 * modally and returns only after the dialog has closed, so each stream can live on the stack of
 * the function that opens it.
 */
#include "BlockTransferCommands.h"

#include "UploadDialog.h"

#include "connections/ConnectionManager.h"
#include "shell/DialogPlacement.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace kestra {

namespace {

void fileError(QWidget* owner, const QString& path, const QString& reason)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kestra Terminal"),
                    QStringLiteral("\"%1\": %2").arg(path, reason), QMessageBox::Ok, owner);
    PlaceDialog(&box, owner);
    box.exec();
}

} // namespace

QString ChooseBlockFile(QWidget* owner, bool save)
{
    QFileDialog d(
        owner, save ? QStringLiteral("Select File To Save Blocks") : QStringLiteral("Select File To Upload"),
        QString(), QString::fromLatin1(kBlockFileFilters));
    d.setDefaultSuffix(QStringLiteral("blk"));
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    PlaceDialog(&d, owner);
    // Cancel, or an accept with no file, gives the empty string that the callers test before going
    // on.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    return d.selectedFiles().first();
}

bool CanTransferBlockFile(const TConnectionMod& Connection, bool InPaste)
{
    return Connection.IsConnected() && !InPaste;
}

bool CanUploadBlocks(bool EditorHasLines, bool InPaste)
{
    return EditorHasLines && !InPaste;
}

void UploadBlockFileNamed(TUploadDialog& Dialog, const QString& Path)
{
    QFile f(Path);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    // A failed open leaves the file closed, and a failed read sets its error; either one reports
    // errorString and skips the upload.
    if (!f.isOpen() || f.error() != QFileDevice::NoError)
        return fileError(Dialog.parentWidget(), Path, f.errorString());
    UploadBlockImage(Dialog, bytes);
}

void DownloadBlockFileNamed(TUploadDialog& Dialog, const QString& Path)
{
    // Unbuffered: each block reaches the file as soon as its checksum has passed.
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fileError(Dialog.parentWidget(), Path, f.errorString());
    Dialog.StartBlockTransfer(&f, false);
}

void UploadBlockImage(TUploadDialog& Dialog, const QByteArray& Image)
{
    // The copy gives QBuffer the non-const array it needs without touching the caller's image.
    QByteArray copy = Image;
    QBuffer stream(&copy);
    stream.open(QIODevice::ReadOnly);
    Dialog.StartBlockTransfer(&stream, true);
}

} // namespace kestra
