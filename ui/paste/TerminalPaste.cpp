/*
 * Sends text to the terminal line by line through a TPasteSender, taken from the clipboard or from
 * a chosen file. Create wires the sender's callbacks to the window: line and string transmission,
 * action refresh, the progress panel and the error message. Commands declares Paste File, Paste
 * and Abort Paste with their enable rules. StartPaste applies the window's paste options before
 * each start. ReadPasteFile loads block files through the block-file code and any other file as
 * decoded text. Create must run before any member that uses PasteSender.
 */
#include "TerminalPaste.h"

#include "shell/DialogPlacement.h"
#include "shell/Unit1.h"

#include "blocks/BlockFile.h"
#include "platform/TextFile.h"
#include "terminal/PasteSender.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QStyle>

namespace kestra {

void TTerminalPasteModule::Create()
{
    TKestraTerminal& w = Window();
    // The sender shares the window's PasteFlags; canPaste reads its InPaste.
    PasteSender = new TPasteSender(w.PasteFlags, &w);
    PasteSender->TxLine = [&w](const QString& s) { w.TermTxLine(s); };
    PasteSender->TxString = [&w](const QString& s) { w.TermTxString(s); };
    PasteSender->OnStateChanged = [&w] { w.UpdateActions(); };
    // Writes to the panel declared in TerminalStatusPanels; the two names must match.
    PasteSender->OnProgress = [this] {
        Window().StatusPanel(QStringLiteral("PasteProgress"))->setText(PasteSender->ProgressText());
    };
    // The commands' enabled state is refreshed before the modal message is shown.
    PasteSender->OnError = [&w](const std::exception& e) {
        w.UpdateActions();
        TKestraTerminal::ShowException(QString::fromUtf8(e.what()), &w);
    };
}

std::vector<TStatusPanelRow> TTerminalPasteModule::TerminalStatusPanels() const
{
    // A single panel, at least 120 pixels wide.
    return {{.Name = "PasteProgress", .MinWidth = 120}};
}

void TTerminalPasteModule::ConnectionChanged()
{
    // Only a loss of the link is forwarded to the sender; a new connection does not resume a
    // paste.
    if (!Window().ConnectionMod.IsConnected())
        PasteSender->LinkLost();
}

bool TTerminalPasteModule::canPaste() const
{
    // Both paste commands need a live connection and no paste already running.
    return !Window().PasteFlags.InPaste && Window().ConnectionMod.IsConnected();
}

TCommandTable TTerminalPasteModule::Commands()
{
    return {
        {.Name = "PasteFileAct",
         .Caption = "&Paste File",
         .Hint = "Upload a text file to the terminal",
         .Icon = QStyle::SP_FileIcon,
         .Menu = {"&Terminal", 210},
         .ToolBar = {"Terminal Top", 310},
         .PopUp = {"TerminalPopupMenu", 130},
         .Enabled = [this] { return canPaste(); },
         .Run = [this] { pasteFileCommand(); }},
        {.Name = "PasteAct",
         .Caption = "P&aste",
         .Hint = "Paste text from clipboard to terminal",
         .Icon = QStyle::SP_ArrowDown,
         // The terminal convention; over the display the key would otherwise send 0x16.
         .ShortCut = "Ctrl+Shift+V",
         .Menu = {"&Terminal", 220},
         .ToolBar = {"Terminal Top", 320},
         .PopUp = {"TerminalPopupMenu", 120},
         .Enabled =
             [this] {
                 // mimeData() can be null, and the command is enabled only when the clipboard
                 // holds text.
                 const QMimeData* mime = QApplication::clipboard()->mimeData();
                 return canPaste() && mime && mime->hasText();
             },
         .Run =
             [this] {
                 // No EnterAfterLastLine is passed, so StartPaste's default applies. PasteFile, by
                 // contrast, passes whether the file ended with a line break.
                 const QStringList lines = splitLines(QApplication::clipboard()->text());
                 StartPaste(&lines);
             }},
        {.Name = "AbortPasteAct",
         .Caption = "A&bort Paste",
         .Hint = "Abort paste text to terminal",
         .Icon = QStyle::SP_BrowserStop,
         .Menu = {"&Terminal", 230},
         .ToolBar = {"Terminal Top", 330},
         .Enabled = [this] { return PasteSender->CanAbortPaste(); },
         .Run = [this] { PasteSender->AbortPasteCommand(); }},
    };
}

void TTerminalPasteModule::StartPaste(const QStringList* lines, bool EnterAfterLastLine)
{
    // The options are read at each start, so a changed delay or wait limit takes effect with the
    // next paste.
    const TConfigTermOptions& o = Window().Options;
    PasteSender->SetWaitForAnswer(o.PasteWaitForAnswer, o.PasteAnswerLimitMS);
    PasteSender->StartPaste(lines, o.PasteTextLineDelayMS, EnterAfterLastLine);
    // Refreshes the commands right away, so Paste and Abort reflect the paste that has just begun.
    Window().UpdateActions();
}

bool TTerminalPasteModule::ReadPasteFile(const QString& path, QStringList& lines, QString* error,
                                         bool* endsWithLineBreak)
{
    // The flag is reset first, so it is false after any failure and for every block file.
    if (endsWithLineBreak)
        *endsWithLineBreak = false;
    // Block files skip text decoding and never report a trailing line break.
    if (IsBlockFileName(path)) {
        if (!LoadBlockFile(path, lines, error))
            return false;
        NormalizeBlockLines(lines);
        return true;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
    // A read error is caught separately, after a successful open.
    if (f.error() != QFile::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QString text = decodeText(bytes);
    lines = splitLines(text);
    // Either a trailing LF or a trailing CR counts. For example, "a\nb\n" gives true and "a\nb"
    // gives false.
    if (endsWithLineBreak)
        *endsWithLineBreak = text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'));
    return true;
}

void TTerminalPasteModule::PasteFile(const QString& path)
{
    QStringList lines;
    QString error;
    bool complete = false;
    // complete becomes EnterAfterLastLine, so the last line gets an Enter only when the file ended
    // it with a line break.
    if (!ReadPasteFile(path, lines, &error, &complete)) {
        TKestraTerminal::ShowException(
            QStringLiteral("Cannot open file %1. %2").arg(QDir::toNativeSeparators(path), error), &Window());
        return;
    }
    StartPaste(&lines, complete);
}

QStringList TTerminalPasteModule::ChooserFilters()
{
    return {QStringLiteral("Forth, Text and Block Files (*.forth *.f *.fs *.fth *.4th *.txt *.blk)"),
            QStringLiteral("Forth Block File (*.blk)"), QStringLiteral("Forth File (*.forth *.f)"),
            QStringLiteral("Text File (*.txt)"), QStringLiteral("Any Files (*)")};
}

void TTerminalPasteModule::pasteFileCommand()
{
    QString path;
    // When set, this hook replaces the file dialog.
    if (ChoosePasteFile) {
        path = ChoosePasteFile();
    } else {
        QFileDialog dlg(&Window(), QString::fromLatin1(kChooserTitle));
        dlg.setObjectName(QStringLiteral("PasteFileDialog"));
        dlg.setFileMode(QFileDialog::ExistingFiles);
        dlg.setNameFilters(ChooserFilters());
        // The filter that covers every kind of file is preselected.
        dlg.selectNameFilter(ChooserFilters().first());
        dlg.setDefaultSuffix(QStringLiteral("blk"));
        PlaceDialog(&dlg, &Window());
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = dlg.selectedFiles().first(); // several may be chosen; the first is pasted
    }
    // An empty path means the choice was cancelled, and nothing is pasted.
    if (!path.isEmpty())
        PasteFile(path);
}

} // namespace kestra
