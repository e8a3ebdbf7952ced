/*
 * Builds the insert-position dialog as a button group whose ids are the positions of its four
 * radio buttons, 0 to 3, so the TInsertBlockWhere values it is read and set with must follow that
 * order. Execute resets the choice each time, so an earlier choice is never kept.
 */
#include "InsertBlockDlg.h"

#include "blocks/BlockEdit.h"
#include "shell/DialogPlacement.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kestra {

TInsertBlockWhereDlg::TInsertBlockWhereDlg(QWidget* parent)
    : QDialog(parent), fChoices(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("InsertBlockWhereDlg"));
    setWindowTitle(QStringLiteral("Insert Empty Block"));
    auto* group = new QGroupBox(QStringLiteral("[ Insert Position ]"), this);
    auto* groupLayout = new QVBoxLayout(group);
    const char* const items[] = {
        "Insert new block at start of block file", "Insert new block before current block",
        "Insert new block after current block", "Insert new block at end of block file"};
    int index = 0;
    for (const char* text : items) {
        auto* radio = new QRadioButton(QString::fromLatin1(text), group);
        // The id is the list position: the third button, "after current block", gets 2.
        fChoices->addButton(radio, index++);
        groupLayout->addWidget(radio);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    SetItemIndex(ib_AfterCurrent);
}

int TInsertBlockWhereDlg::ItemIndex() const
{
    // checkedId gives -1 when no button is checked.
    return fChoices->checkedId();
}

void TInsertBlockWhereDlg::SetItemIndex(int index)
{
    // An index with no button leaves the choice unchanged.
    if (QAbstractButton* b = fChoices->button(index))
        b->setChecked(true);
}

int TInsertBlockWhereDlg::Execute()
{
    SetItemIndex(ib_AfterCurrent);
    if (QAbstractButton* b = fChoices->checkedButton())
        b->setFocus();
    // Sized before placing so that the placement uses the final size.
    adjustSize();
    PlaceDialog(this, parentWidget());
    return exec() == QDialog::Accepted ? ItemIndex() : -1;
}

} // namespace kestra
