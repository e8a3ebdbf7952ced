/*
 * Runs the Block Manager page: it builds the grid over the block document, connects the grid's
 * edit callbacks to the document's BeginEdit/EndEdit/CancelEdit, and declares the page's commands,
 * each with its own enable rule. Every command that replaces the document asks
 * ConfirmDiscardBlockEdits first, and every structural change ends with Refresh, which resets the
 * model, restores the current row, updates the status panels and re-evaluates command states.
 * Create must run before any command, because it installs the file-chooser, insert-position and
 * discard-question hooks the commands call. Status panels are written only after the window has
 * built them around the page.
 */
#include "BlockManager.h"

#include "BlockGrid.h"
#include "BlockTransferModule.h"
#include "InsertBlockDlg.h"

#include "blocks/TextToBlock.h"
#include "shell/DialogPlacement.h"
#include "shell/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>

#include <stdexcept>

namespace kestra {

namespace {

// Must match the grid's block size so that the status bar's block numbers agree with the banding.
constexpr int LinesPerBlock = 16;

// Zero or less shows "--": an empty document reports "--" as its line count and block count.
QString statusNumber(int n)
{
    return n <= 0 ? QStringLiteral("--") : QString::number(n);
}

// Returns an empty string when the dialog is cancelled; every caller treats empty as "do nothing".
QString chooseFile(QWidget* owner, bool save)
{
    QFileDialog dlg(owner, save ? QStringLiteral("Save To Block or Text File")
                                : QStringLiteral("Open Block or Text  File"));
    if (save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setDefaultSuffix(QStringLiteral("txt"));
        dlg.setNameFilters({QStringLiteral("Text File (*.txt)"), QStringLiteral("Forth Block File (*.blk)"),
                            QStringLiteral("Any File (*)")});
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setDefaultSuffix(QStringLiteral("blk"));
        dlg.setNameFilters({QStringLiteral("Forth Block File (*.blk)"),
                            QStringLiteral("Forth Text File (*.forth *.f)"),
                            QStringLiteral("Text File (*.txt)"), QStringLiteral("Any File (*)")});
    }
    // value(0) yields an empty string when the list is empty rather than failing.
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}

} // namespace

// The hooks are std::function members, so each command reaches its dialogs only through these four
// calls.
void TBlockManagerModule::Create()
{
    fInsertDlg = new TInsertBlockWhereDlg(&Window());
    ChooseOpenFile = [this] { return chooseFile(&Window(), false); };
    ChooseSaveFile = [this] { return chooseFile(&Window(), true); };
    AskInsertWhere = [this] { return fInsertDlg->Execute(); };
    AskDiscard = [this] {
        QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                        QStringLiteral("Block editor contents have changed, save changes?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &Window());
        PlaceDialog(&box, &Window());
        return QMessageBox::StandardButton(box.exec());
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Caches the clipboard state once here, and the connection below keeps it current, so Paste
    // Lines' enable rule never reads the clipboard.
    fClipboardHasText = !clipboard->text().isEmpty();
    QObject::connect(clipboard, &QClipboard::dataChanged, &Window(),
                     [this, clipboard] { fClipboardHasText = !clipboard->text().isEmpty(); });
}

bool TBlockManagerModule::IsActive() const
{
    // False while a cell editor is open, which disables most commands during in-place editing.
    return fPageActive && !fEditing;
}

TCommandTable TBlockManagerModule::Commands()
{
    // The rules differ on purpose: Copy Block, Save File, Save File As and Upload skip IsActive,
    // so they can be enabled while a cell is being edited or the page is hidden.
    auto active = [this] { return IsActive(); };
    auto activeWithLines = [this] { return IsActive() && HasLines(); };
    return {
        {.Name = "BlockEditClearAct",
         .Caption = "New",
         .Hint = "Start a new, empty block document",
         .Icon = QStyle::SP_FileIcon,
         .Menu = {"&Block", 110},
         .ToolBar = {"Block Manager Top", 110},
         .Enabled = [this] { return (IsActive() && HasLines()) || Document.IsModified(); },
         .Run = [this] { NewAct(); }},
        {.Name = "BlockEditOpenFileAct",
         .Caption = "Open File",
         .Hint = "Open a block file or a text file",
         .Icon = QStyle::SP_DialogOpenButton,
         .Menu = {"&Block", 120},
         .ToolBar = {"Block Manager Top", 120},
         .Enabled = active,
         .Run = [this] { OpenFileAct(); }},
        {.Name = "BlockEdSaveFileAct",
         .Caption = "Save File",
         .Hint = "Save the block document",
         .Icon = QStyle::SP_DialogSaveButton,
         .Menu = {"&Block", 130},
         .ToolBar = {"Block Manager Top", 130},
         .Enabled = [this] { return HasLines() && Document.IsModified(); },
         .Run = [this] { SaveFileAct(); }},
        {.Name = "BlockEditSaveFileAsAct",
         .Caption = "Save File As",
         .Hint = "Save the block document as a block file or a text file",
         .Menu = {"&Block", 140},
         .Enabled = [this] { return HasLines(); },
         .Run = [this] { SaveFileAsAct(); }},
        {.Name = "BlockEditUploadFileAct",
         .Caption = "Upload Blocks",
         .Hint = "Upload the block document to the forth system",
         .Icon = QStyle::SP_ArrowUp,
         .Menu = {"&Block", 210},
         .ToolBar = {"Block Manager Top", 210},
         .Enabled =
             [this] {
                 // Upload also needs no paste in progress and a block transfer module present in
                 // the window.
                 return HasLines() && !Window().PasteFlags.InPaste &&
                        BlockTransferModule(Window()) != nullptr;
             },
         .Run = [this] { UploadFileAct(); }},
        {.Name = "BlockEditSelectBlockAct",
         .Caption = "Select Block",
         .Hint = "Select the lines of the current block",
         .Menu = {"&Block", 310},
         .ToolBar = {"Block Manager Left", 110},
         .Enabled = activeWithLines,
         .Run = [this] { SelectBlockAct(); }},
        {.Name = "BlockEditCopyBlockAct",
         .Caption = "Copy Block",
         .Hint = "Copy the current block to the clipboard",
         .Menu = {"&Block", 320},
         .ToolBar = {"Block Manager Left", 120},
         .Enabled = [this] { return HasLines(); },
         .Run = [this] { CopyBlockAct(); }},
        {.Name = "BlockEditCutBlockAct",
         .Caption = "Cut Block",
         .Hint = "Copy the current block to the clipboard and delete it",
         .Menu = {"&Block", 330},
         .ToolBar = {"Block Manager Left", 130},
         .Enabled = activeWithLines,
         .Run = [this] { CutBlockAct(); }},
        {.Name = "BlockEditInsertBlockAct",
         .Caption = "Insert Block",
         .Hint = "Insert an empty block",
         .Menu = {"&Block", 340},
         .ToolBar = {"Block Manager Left", 140},
         .Enabled = active,
         .Run = [this] { InsertBlockAct(); }},
        {.Name = "BlockEditDeleteBlockAct",
         .Caption = "Delete Block",
         .Hint = "Delete the current block",
         .Menu = {"&Block", 350},
         .ToolBar = {"Block Manager Left", 150},
         .Enabled = activeWithLines,
         .Run = [this] { DeleteBlockAct(); }},
        {.Name = "BlockEditUndoAct",
         .Caption = "Undo",
         .Hint = "Undo the last change",
         .Icon = QStyle::SP_ArrowBack,
         .Menu = {"&Block", 410},
         .Enabled = [this] { return IsActive() && Document.IsModified(); },
         .Run = [this] { UndoAct(); }},
        {.Name = "BlockEditCopyLinesAct",
         .Caption = "Copy Lines",
         .Hint = "Copy the selected lines to the clipboard",
         .Menu = {"&Line", 110},
         .ToolBar = {"Block Manager Right", 110},
         .Enabled = activeWithLines,
         .Run = [this] { CopyLinesAct(); }},
        {.Name = "BlockEditCutLinesAct",
         .Caption = "Cut Lines",
         .Hint = "Copy the selected lines to the clipboard and delete them",
         .Menu = {"&Line", 120},
         .ToolBar = {"Block Manager Right", 120},
         .Enabled = activeWithLines,
         .Run = [this] { CutLinesAct(); }},
        {.Name = "BlockEditPasteLinesAct",
         .Caption = "Paste Lines",
         .Hint = "Insert the clipboard's lines above the current line",
         .Menu = {"&Line", 130},
         .ToolBar = {"Block Manager Right", 130},
         .Enabled = [this] { return IsActive() && fClipboardHasText; },
         .Run = [this] { PasteLinesAct(); }},
        {.Name = "DeleteLineAct",
         .Caption = "Delete Line",
         .Hint = "Delete the selected lines",
         .Menu = {"&Line", 140},
         .ToolBar = {"Block Manager Right", 140},
         .Enabled = activeWithLines,
         .Run = [this] { DeleteLineAct(); }},
        {.Name = "BlockEditSelecyAllAct",
         .Caption = "Select All",
         .Hint = "Select all lines",
         .Menu = {"&Line", 150},
         .Enabled = activeWithLines,
         .Run = [this] { SelectAllAct(); }},
        {.Name = "BlockEditInsertBlankAboveAct",
         .Caption = "Insert Above",
         .Hint = "Insert an empty line above the current line",
         .Menu = {"&Line", 160},
         .Enabled = active,
         .Run = [this] { InsertBlankAboveAct(); }},
        {.Name = "BlockEditInsertBlankBelowAct",
         .Caption = "Insert Below",
         .Hint = "Insert an empty line below the current line",
         .Menu = {"&Line", 170},
         .Enabled = active,
         .Run = [this] { InsertBlankBelowAct(); }},
    };
}

TPageRow TBlockManagerModule::Page() const
{
    // RefreshStatus looks these panel names up by string, so renaming one here needs the same
    // change there.
    return {.Name = "BlockManagerPage",
            .Caption = "Block Manager",
            .At = 20,
            .ToolBars = {{"Block Manager Top", Qt::TopToolBarArea},
                         {"Block Manager Left", Qt::LeftToolBarArea},
                         {"Block Manager Right", Qt::RightToolBarArea}},
            .StatusBar = "BlockStatus",
            .StatusPanels = {{"BlockLineLabel", "Line:"},
                             {"BlockLineNumber", "1", 50},
                             {"BlockLineCount", "--", 50},
                             {"BlockBlockLabel", "Block:"},
                             {"BlockBlockNumber", "1", 40},
                             {"BlockBlockCount", "--", 40},
                             {"BlockBlockLineLabel", "Block Line:"},
                             {"BlockBlockLine", "1", 30},
                             {"BlockFileNameLabel", "File Name:"},
                             {"BlockFileName", "(none)", 0, 1}}};
}

QWidget* TBlockManagerModule::CreatePageContent()
{
    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    fGrid = new TBlockGrid(Document, content);
    layout->addWidget(fGrid);
    // The stretch keeps the fixed-width grid at the left edge.
    layout->addStretch(1);

    // Commit path: the document receives the final text, then only that row is repainted.
    fGrid->Model()->OnEdited = [this](int row, const QString& text) {
        Document.EndEdit(row, text);
        RefreshLines(row, row);
    };
    fGrid->Delegate()->OnBeginEdit = [this](int row) {
        // fEditing is set before UpdateActions, so the commands are disabled while the editor is
        // open.
        fEditing = true;
        Document.BeginEdit(row);
        Window().UpdateActions();
    };
    fGrid->Delegate()->OnEndEdit = [this](int row, bool committed) {
        // On cancel, setData never ran and OnEdited never called EndEdit, so the document gets
        // CancelEdit and then EndEdit with an empty text here.
        if (!committed) {
            Document.CancelEdit();
            Document.EndEdit(row, QString());
        }
        fEditing = false;
        RefreshStatus();
        Window().UpdateActions();
    };
    // Keeps the Line/Block panels following the cursor as the user moves around the grid.
    QObject::connect(fGrid->selectionModel(), &QItemSelectionModel::currentChanged, fGrid,
                     [this] { RefreshStatus(); });
    BuildPopupMenu();
    // RefreshStatus returns early here if the status panels are not built yet.
    SetCurrentRow(0);
    return content;
}

void TBlockManagerModule::BuildPopupMenu()
{
    fPopup = new QMenu(fGrid);
    fPopup->setObjectName(QStringLiteral("BlockEditPopupMenu"));
    // An entry with a null name stands for a separator; inMenu false gives a short-cut without a
    // menu item, as with Ctrl+S for Save File.
    struct Entry {
        const char* name;
        const char* caption;
        const char* keys;
        bool inMenu;
    };
    const Entry entries[] = {
        {"BlockEditUndoAct", "Undo", "Alt+Backspace", true},
        {nullptr, nullptr, nullptr, true},
        {"BlockEditCopyLinesAct", "Copy Lines", "Ctrl+C", true},
        {"BlockEditCutLinesAct", "Cut Lines", "Ctrl+X", true},
        {"BlockEditPasteLinesAct", "Paste Lines", "Ctrl+V", true},
        {"DeleteLineAct", "Delete Line", "Del", true},
        {nullptr, nullptr, nullptr, true},
        {"BlockEditSelecyAllAct", "Select All", "Ctrl+A", true},
        {"BlockEditSelectBlockAct", "Select Block", "Ctrl+B", true},
        {nullptr, nullptr, nullptr, true},
        {"BlockEditInsertBlankAboveAct", "Insert Above", "Ins", true},
        {"BlockEditInsertBlankBelowAct", "Insert Below", "Shift+Ins", true},
        {"BlockEditInsertBlockAct", "Insert Block", "", true},
        {"BlockEditDeleteBlockAct", "Delete Block", "", true},
        {"BlockEditCopyBlockAct", "Copy Block", "", true},
        {"BlockEditCutBlockAct", "Cut Block", "", true},
        {"BlockEdSaveFileAct", "Save File", "Ctrl+S", false},
    };
    // The menu's entries stand for the window's commands: their short-cuts work while the grid
    // has the focus (so Ctrl+C, Del and Ins mean nothing to the other pages), and they run the
    // command only when its update rule allows it.
    auto proxies = std::make_shared<std::vector<std::pair<QAction*, QString>>>();
    for (const Entry& e : entries) {
        if (!e.name) {
            fPopup->addSeparator();
            continue;
        }
        auto* proxy = new QAction(QString::fromLatin1(e.caption), fGrid);
        proxy->setObjectName(QString::fromLatin1(e.name) + QStringLiteral("Popup"));
        proxy->setShortcut(QKeySequence(QString::fromLatin1(e.keys)));
        proxy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        const QString name = QString::fromLatin1(e.name);
        // UpdateActions runs first so that the command's enabled state is current at the moment
        // the short-cut fires.
        QObject::connect(proxy, &QAction::triggered, fGrid, [this, name] {
            Window().UpdateActions();
            if (QAction* command = Window().FindAction(name); command && command->isEnabled())
                command->trigger();
        });
        fGrid->addAction(proxy);
        if (e.inMenu)
            fPopup->addAction(proxy);
        proxies->emplace_back(proxy, name);
    }
    // While the menu is open, its items mirror the enabled state of the window's commands.
    QObject::connect(fPopup, &QMenu::aboutToShow, fGrid, [this, proxies] {
        Window().UpdateActions();
        for (auto& [proxy, name] : *proxies) {
            QAction* command = Window().FindAction(name);
            proxy->setEnabled(command && command->isEnabled());
        }
    });
    // Re-enabled on close so that the short-cuts keep firing; the triggered handler still checks
    // the command's own state.
    QObject::connect(fPopup, &QMenu::aboutToHide, fGrid, [proxies] {
        for (auto& p : *proxies)
            p.first->setEnabled(true);
    });
    QObject::connect(fGrid, &QWidget::customContextMenuRequested, fGrid,
                     [this](const QPoint& at) { fPopup->popup(fGrid->viewport()->mapToGlobal(at)); });
}

void TBlockManagerModule::ApplyOptions(const TConfigTermOptions&)
{
    // Options are reapplied by rebuilding the document from the code editor, but only while this
    // page is visible.
    if (fPageActive)
        TransformToBlockEditor();
}

void TBlockManagerModule::PageShown()
{
    fPageActive = true;
    // Syncing with the code editor happens only when that option is on; otherwise the document
    // stays as it was.
    if (Window().Options.EditSyncBlockEditor)
        TransformToBlockEditor();
    RefreshStatus();
    if (fGrid)
        fGrid->setFocus();
}

void TBlockManagerModule::PageHidden()
{
    fPageActive = false;
}

// ---- the code editor's hand-over ----------------------------------------------------------------

void TBlockManagerModule::TransformToBlockEditor()
{
    auto* source = dynamic_cast<TCodeEditorSource*>(Window().Module(QStringLiteral("CodeEditor")));
    // Without a code-editor module that offers a source, or with an empty source, the document is
    // left alone.
    if (!source || !source->HasSource())
        return;
    TransformFromSource(source->SourceBytes(), BlockFileNameForSource(source->SourceFileName()),
                        source->PairedWords());
}

void TBlockManagerModule::TransformFromSource(const QByteArray& Source, const QString& BlockFileName,
                                              const QStringList& PairedWords)
{
    QString sourceName = BlockFileName;
    // Case-insensitive strip: "Prog.BLK" passes "Prog" as the source name, while the full name
    // stays the document's file name.
    if (sourceName.endsWith(QLatin1String(".blk"), Qt::CaseInsensitive))
        sourceName.chop(4);
    const TBlockTransform t =
        kestra::TransformToBlockEditor(Source, sourceName, PairedWords, Window().Options);
    // The transform is built before the question, so a cancel throws away the work but leaves the
    // document unchanged.
    if (!ConfirmDiscardBlockEdits())
        return;
    Document.Load(t.Lines, BlockFileName);
    Refresh();
    SetCurrentRow(0);
}

// Returns false only when the user refuses to discard edits.
bool TBlockManagerModule::LoadBlockImage(const QByteArray& Image)
{
    if (!ConfirmDiscardBlockEdits())
        return false;
    Document.LoadBlockImage(Image);
    Refresh();
    SetCurrentRow(0);
    return true;
}

// ---- discard question ----------------------------------------------------------------------------

bool TBlockManagerModule::ConfirmDiscardBlockEdits()
{
    // An unmodified document is replaced without asking.
    if (!Document.IsModified())
        return true;
    bool goOn = false;
    switch (AskDiscard()) {
    case QMessageBox::No:
        goOn = true;
        break;
    case QMessageBox::Yes:
        // Yes continues only when the save succeeded and left nothing modified; a cancelled save
        // dialog stops the caller.
        goOn = SaveFileAct() && !Document.IsModified();
        break;
    // Cancel, or a closed question box, returns false.
    default:
        break;
    }
    // The document stays until the caller replaces it: a close that a later question cancels
    // must not have emptied it.
    RefreshStatus();
    return goOn;
}

// ---- commands ------------------------------------------------------------------------------------

void TBlockManagerModule::NewAct()
{
    if (!ConfirmDiscardBlockEdits())
        return;
    Document.Clear();
    Refresh();
    SetCurrentRow(0);
}

void TBlockManagerModule::OpenFileAct()
{
    const QString path = ChooseOpenFile();
    if (!path.isEmpty())
        OpenFile(path);
}

void TBlockManagerModule::OpenFile(const QString& Path)
{
    // If the user declines, the document and grid stay as they were; only the status is refreshed.
    if (ConfirmDiscardBlockEdits()) {
        QString error;
        if (!Document.OpenFile(Path, &error))
            ShowError(QStringLiteral("Cannot open file \"%1\". %2").arg(Path, error));
        // Runs after a failed open as well, so the grid shows whatever the document then holds.
        Refresh();
        SetCurrentRow(0);
    }
    RefreshStatus();
}

bool TBlockManagerModule::SaveFileAct()
{
    // Save reuses the current file name and asks for one only when the document has none.
    QString path = Document.BlockEditCurrentFileName;
    if (path.isEmpty())
        path = ChooseSaveFile();
    return !path.isEmpty() && SaveTo(path);
}

bool TBlockManagerModule::SaveFileAsAct()
{
    const QString path = ChooseSaveFile();
    return !path.isEmpty() && SaveTo(path);
}

// Of the three save results, only bs_Saved returns true; line-too-long and write failures report
// their own message.
bool TBlockManagerModule::SaveTo(const QString& Path)
{
    QString error;
    const TBlockSaveResult result = Document.SaveFile(Path, &error);
    if (result == bs_LineTooLong)
        ShowError(QString::fromLatin1(kBlockLineTooLongMessage));
    else if (result == bs_WriteFailed)
        ShowError(QStringLiteral("Cannot write file \"%1\". %2").arg(Path, error));
    RefreshStatus();
    // Save-related commands read IsModified, so their states are re-evaluated after every attempt.
    Window().UpdateActions();
    return result == bs_Saved;
}

void TBlockManagerModule::UploadFileAct()
{
    if (TBlockTransferModule* transfer = BlockTransferModule(Window()))
        transfer->UploadBlocks(Document.BuildBlockImage());
}

void TBlockManagerModule::SelectBlockAct()
{
    int first, last;
    // When no block holds the current row, BlockRange fails and nothing is selected.
    if (Document.BlockRange(CurrentRow(), first, last))
        SelectRows(first, last);
}

void TBlockManagerModule::CopyBlockAct()
{
    int first, last;
    if (!Document.BlockRange(CurrentRow(), first, last))
        return;
    const QString text = Document.CopyLines(first, last);
    // An empty copy leaves the clipboard's previous contents in place.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TBlockManagerModule::CutBlockAct()
{
    // The delete finds the block again from the same current row, since copying does not move it.
    CopyBlockAct();
    DeleteBlockAct();
}

void TBlockManagerModule::InsertBlockAct()
{
    const int where = AskInsertWhere();
    // A negative answer means the insert dialog was cancelled.
    if (where < 0)
        return;
    // The current row is moved to the row that InsertBlock returns.
    const int row = Document.InsertBlock(where, CurrentRow());
    Refresh();
    SetCurrentRow(row);
}

void TBlockManagerModule::DeleteBlockAct()
{
    int first, last;
    if (!Document.BlockRange(CurrentRow(), first, last))
        return;
    Document.DeleteLines(first, last);
    Refresh();
    // The cursor moves to the line that now follows the removed block; when the block was last,
    // Refresh has already clamped it.
    if (first < Document.LineCount())
        SetCurrentRow(first);
}

void TBlockManagerModule::UndoAct()
{
    // Undo returns the affected row, or a negative value when there is no row to show; that row is
    // scrolled to the middle of the view.
    const int row = Document.Undo();
    Refresh();
    if (row >= 0)
        SetCurrentRow(row, true);
}

void TBlockManagerModule::CopyLinesAct()
{
    int top, bottom;
    // With no selection in the text column, the current line alone is copied.
    if (!SelectedRows(top, bottom))
        return;
    const QString text = Document.CopyLines(top, bottom);
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TBlockManagerModule::CutLinesAct()
{
    CopyLinesAct();
    DeleteLineAct();
}

void TBlockManagerModule::PasteLinesAct()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // Inserts above the current row; Refresh keeps the cursor at the same row index.
    Document.PasteLines(text, CurrentRow());
    Refresh();
}

void TBlockManagerModule::DeleteLineAct()
{
    int top, bottom;
    if (!SelectedRows(top, bottom))
        return;
    Document.DeleteLines(top, bottom);
    Refresh();
    // The cursor stays at the top of the removed range when a line still exists there.
    if (top < Document.LineCount())
        SetCurrentRow(top);
}

void TBlockManagerModule::SelectAllAct()
{
    // An empty document gives Last = -1, which SelectRows ignores.
    SelectRows(0, Document.LineCount() - 1);
}

void TBlockManagerModule::InsertBlankAboveAct()
{
    // Refresh restores the current row index, which now holds the new blank line.
    Document.InsertAbove(CurrentRow());
    Refresh();
}

void TBlockManagerModule::InsertBlankBelowAct()
{
    // The cursor stays on the line it was on, and the new blank line appears below it.
    Document.InsertBelow(CurrentRow());
    Refresh();
}

// ---- grid and status -----------------------------------------------------------------------------

int TBlockManagerModule::CurrentRow() const
{
    // With no grid or no current cell, row 0 is used, so status and commands still have a row.
    if (!fGrid)
        return 0;
    const QModelIndex current = fGrid->currentIndex();
    return current.isValid() ? current.row() : 0;
}

void TBlockManagerModule::SetCurrentRow(int Row, bool Centre)
{
    if (!fGrid)
        return;
    // rowCount is at least 1, so the clamp range is never empty: asking for row 40 in 32 lines
    // gives row 31.
    Row = std::clamp(Row, 0, fGrid->Model()->rowCount() - 1);
    // Column 1 is used because the number column cannot be selected.
    const QModelIndex index = fGrid->Model()->index(Row, 1);
    fGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // The view scrolls only when the cell is not wholly inside the viewport, so a visible row does
    // not jump.
    const bool visible = fGrid->viewport()->rect().contains(fGrid->visualRect(index));
    if (!visible)
        fGrid->scrollTo(index,
                        Centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
    RefreshStatus();
}

bool TBlockManagerModule::SelectedRows(int& Top, int& Bottom) const
{
    // Starts from the current row, so a selection with no range in the text column returns just
    // that line.
    Top = Bottom = CurrentRow();
    if (!fGrid)
        return false;
    const QItemSelection selection = fGrid->selectionModel()->selection();
    bool any = false;
    for (const QItemSelectionRange& r : selection) {
        // Ranges that do not cover column 1 are skipped.
        if (r.left() > 1 || r.right() < 1)
            continue;
        // Ranges merge into one span: rows 3–5 and 8–9 give Top 3 and Bottom 9.
        Top = any ? std::min(Top, r.top()) : r.top();
        Bottom = any ? std::max(Bottom, r.bottom()) : r.bottom();
        any = true;
    }
    return Bottom >= Top;
}

void TBlockManagerModule::SelectRows(int First, int Last)
{
    if (!fGrid || Last < First)
        return;
    TBlockGridModel* model = fGrid->Model();
    const QModelIndex top = model->index(First, 1), bottom = model->index(Last, 1);
    // NoUpdate moves the cursor without touching the selection, which the next line replaces
    // whole.
    fGrid->selectionModel()->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
    fGrid->selectionModel()->select(QItemSelection(top, bottom), QItemSelectionModel::ClearAndSelect);
    RefreshStatus();
}

void TBlockManagerModule::Refresh()
{
    if (fGrid) {
        const int row = CurrentRow();
        // The reset drops the current index, so the row is saved first and then restored.
        fGrid->Model()->Reset();
        // A shrunken document clamps the row: row 20 in a document now 16 lines long becomes row
        // 15.
        const QModelIndex index = fGrid->Model()->index(std::min(row, fGrid->Model()->rowCount() - 1), 1);
        fGrid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }
    RefreshStatus();
    Window().UpdateActions();
}

void TBlockManagerModule::RefreshLines(int First, int Last)
{
    // Repaints only the given rows; no rows are added or removed, so the current row and selection
    // stay.
    if (fGrid)
        fGrid->Model()->LinesChanged(First, Last);
    RefreshStatus();
}

void TBlockManagerModule::RefreshStatus()
{
    // StatusPanel throws std::logic_error until the page's panels exist; after one success the
    // probe is skipped.
    if (!fStatusReady) {
        // The page's panels exist once the window has built the page around the grid.
        try {
            Window().StatusPanel(QStringLiteral("BlockFileName"));
            fStatusReady = true;
        } catch (const std::logic_error&) {
            return;
        }
    }
    const TKestraTerminal& w = Window();
    const int row = CurrentRow();
    const int lines = Document.LineCount();
    w.StatusPanel(QStringLiteral("BlockLineNumber"))->setText(statusNumber(row + 1));
    w.StatusPanel(QStringLiteral("BlockLineCount"))->setText(statusNumber(lines));
    w.StatusPanel(QStringLiteral("BlockBlockNumber"))->setText(statusNumber(row / LinesPerBlock + 1));
    // Rounds up: 33 lines give (33 + 15) / 16 = 3 blocks, while 0 lines give 0 and show "--".
    w.StatusPanel(QStringLiteral("BlockBlockCount"))
        ->setText(statusNumber((lines + LinesPerBlock - 1) / LinesPerBlock));
    w.StatusPanel(QStringLiteral("BlockBlockLine"))->setText(statusNumber(row % LinesPerBlock + 1));
    w.StatusPanel(QStringLiteral("BlockFileName"))
        ->setText(Document.BlockEditCurrentFileName.isEmpty() ? QStringLiteral("(none)")
                                                              : Document.BlockEditCurrentFileName);
}

void TBlockManagerModule::ShowError(const QString& Message)
{
    // Every error message of this module goes through the window's exception display.
    TKestraTerminal::ShowException(Message, &Window());
}

TBlockManagerModule* BlockManagerModule(const TKestraTerminal& Window)
{
    // Null when the window has no module by this name or it is of another type.
    return dynamic_cast<TBlockManagerModule*>(Window.Module(QString::fromLatin1(TBlockManagerModule::kName)));
}

} // namespace kestra
