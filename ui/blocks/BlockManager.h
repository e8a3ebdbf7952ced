// The Block Manager page as a feature of the main window: the block document (core/blocks
// TBlockEditDocument) shown in the block grid, the Block and Line commands with their tool bars and
// the grid's pop-up menu, the ten-panel status bar, the open/save dialogs, "Insert Empty Block",
// the discard question (New, Open, the code editor's hand-over and the window's close, asked
// before the code editor's), "Upload Blocks" through the block transfer module, and the code
// editor's hand-over: TransformFromSource, run when the page becomes current with
// EditSyncBlockEditor set and when options are applied while the page is current.
#pragma once

#include "blocks/BlockEdit.h"
#include "shell/EditorLinks.h"
#include "shell/FeatureModule.h"

#include <QMessageBox>
#include <QString>

#include <functional>

class QLabel;
class QMenu;

namespace kestra {

class TBlockGrid;
class TInsertBlockWhereDlg;

class TBlockManagerModule : public TFeatureModule, public TBlockEditorTarget {
public:
    static constexpr char kName[] = "BlockManager";
    const char* Name() const override { return kName; }
    void Create() override;
    TCommandTable Commands() override;
    TPageRow Page() const override;
    QWidget* CreatePageContent() override;
    void ApplyOptions(const TConfigTermOptions& Options) override;
    TCloseTurn CloseTurn() const override { return ct_BlockEditor; }
    bool ConfirmClose() override { return ConfirmDiscardBlockEdits(); }
    void PageShown() override;
    void PageHidden() override;

    void TransformFromSource(const QByteArray& Source, const QString& BlockFileName,
                             const QStringList& PairedWords) override;

    // The document: BlockEditData, BlockEditUndoList, BlockEditCurrentFileName, ...
    TBlockEditDocument Document;

    // Asks to save a modified document (Yes / No / Cancel); true when the caller may go on.
    bool ConfirmDiscardBlockEdits();
    // Replaces the document with a block image (after the discard question); true when it did.
    bool LoadBlockImage(const QByteArray& Image);
    // Converts the code editor's document into this one, when there is a code editor with a source.
    void TransformToBlockEditor();

    // The commands' work.
    void NewAct();
    void OpenFileAct();
    void OpenFile(const QString& Path);
    bool SaveFileAct();
    bool SaveFileAsAct();
    bool SaveTo(const QString& Path);
    void UploadFileAct();
    void SelectBlockAct();
    void CopyBlockAct();
    void CutBlockAct();
    void InsertBlockAct();
    void DeleteBlockAct();
    void UndoAct();
    void CopyLinesAct();
    void CutLinesAct();
    void PasteLinesAct();
    void DeleteLineAct();
    void SelectAllAct();
    void InsertBlankAboveAct();
    void InsertBlankBelowAct();

    // The grid's current row and its selected rows (text column).
    int CurrentRow() const;
    void SetCurrentRow(int Row, bool Centre = false);
    bool SelectedRows(int& Top, int& Bottom) const;
    void SelectRows(int First, int Last);
    // The ten panels from the document and the current row.
    void RefreshStatus();

    TBlockGrid* Grid() const { return fGrid; }
    QMenu* PopupMenu() const { return fPopup; }
    TInsertBlockWhereDlg* InsertBlockWhereDlg() const { return fInsertDlg; }

    // The dialogs the commands ask through; tests replace the file choosers.
    std::function<QString()> ChooseOpenFile;
    std::function<QString()> ChooseSaveFile;
    std::function<int()> AskInsertWhere;
    std::function<QMessageBox::StandardButton()> AskDiscard;

private:
    bool IsActive() const;
    bool HasLines() const { return Document.LineCount() > 0; }
    void Refresh();
    void RefreshLines(int First, int Last);
    void ShowError(const QString& Message);
    void BuildPopupMenu();

    TBlockGrid* fGrid = nullptr;
    QMenu* fPopup = nullptr;
    TInsertBlockWhereDlg* fInsertDlg = nullptr;
    bool fPageActive = false;
    bool fEditing = false;
    bool fClipboardHasText = false;
    bool fStatusReady = false;
};

// The window's Block Manager, or null when the window has none.
TBlockManagerModule* BlockManagerModule(const TKestraTerminal& Window);

} // namespace kestra
