// "Insert Empty Block": where the Block Manager puts 16 new empty lines. A radio group
// "[ Insert Position ]" with the four places (the block after the current one preselected) and
// OK / Cancel.
#pragma once

#include <QDialog>

class QButtonGroup;

namespace kestra {

class TInsertBlockWhereDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInsertBlockWhereDlg(QWidget* parent = nullptr);
    // Shows the dialog (placed over its owner) with the default choice; the chosen index
    // (TInsertBlockWhere) on OK, -1 on Cancel.
    int Execute();
    int ItemIndex() const;
    void SetItemIndex(int index);

private:
    QButtonGroup* fChoices;
};

} // namespace kestra
