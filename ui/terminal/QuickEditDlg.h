// "Line Edit List": the dialog that edits the line editor's history. The entries are shown in a
// list; Add, Insert and Edit open an edit panel under it, whose text is kept by "Save" or Enter
// and dropped by Escape or a click on the list. "Done" accepts the list; any other way of closing
// asks "Save changes" when the list differs from what it was given.
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kestra {

class TQuickEditSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TQuickEditSettingsDlg(QWidget* parent = nullptr);

    void SetListItems(const QStringList& aStrings);
    void GetListItems(QStringList& aStrings) const;
    QStringList ListItems() const;
    bool IsListModified() const;

    bool IsEditing() const { return fEditPanelShown; }

    // The dialog's parts, for the main window's tests and the screenshots.
    QListWidget* List() const { return fList; }
    QLineEdit* EditField() const { return fEdit; }
    QPushButton* AddButton() const { return fAdd; }
    QPushButton* InsertButton() const { return fInsert; }
    QPushButton* EditButton() const { return fEditBtn; }
    QPushButton* DeleteButton() const { return fDelete; }
    QPushButton* SaveButton() const { return fSave; }
    QPushButton* DoneButton() const { return fDone; }

    void AddAct();
    void InsertAct();
    void EditAct();
    void DeleteAct();
    void SaveAct();
    void CancelAct();

    void done(int r) override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    void beginEdit(bool addNew, int index, const QString& text);
    void endEdit(bool keep);
    void updateActions();
    int selectedIndex() const;

    QStringList fOrignalList;
    int fEditingItemIndex = -1;
    bool fAddEditItem = false;
    bool fEditPanelShown = false;

    QListWidget* fList;
    QWidget* fEditPanel;
    QLineEdit* fEdit;
    QPushButton* fSave;
    QPushButton* fAdd;
    QPushButton* fInsert;
    QPushButton* fDelete;
    QPushButton* fEditBtn;
    QPushButton* fDone;
};

} // namespace kestra
