/*
 * Edits a list of strings in place. SetListItems loads the list and keeps a copy for comparison,
 * the buttons and keys change the list widget, and ListItems or GetListItems read it back. Add,
 * Insert and Edit go through beginEdit, which records the mode and target index and shows the edit
 * panel; endEdit then applies or drops the text and hides the panel. fEditPanelShown locks the
 * list buttons while an edit is open, and updateActions recomputes every button from that flag and
 * the selection. Every close passes through done, which drops an open edit.
 */
#include "terminal/QuickEditDlg.h"

#include "terminal/LineHistory.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace kestra {

namespace {
// Every entry one line high: the font's height plus 6 pixels.
class OneLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Only the height is replaced; the width stays the base delegate's.
        s.setHeight(option.fontMetrics.height() + 6);
        return s;
    }
};

QPushButton* plainButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // Enter belongs to the list and the edit field, never to a default button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}
} // namespace

TQuickEditSettingsDlg::TQuickEditSettingsDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Line Edit List"));
    setObjectName(QStringLiteral("QuickEditSettingsDlg"));

    fList = new QListWidget(this);
    // Several rows can be selected at once, and Delete removes them all.
    fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fList->setItemDelegate(new OneLineDelegate(fList));
    // Key presses reach the list itself and mouse presses reach its viewport, so both are watched.
    fList->installEventFilter(this);
    fList->viewport()->installEventFilter(this);

    fEditPanel = new QWidget(this);
    fEdit = new QLineEdit(fEditPanel);
    fEdit->installEventFilter(this);
    fSave = plainButton(QStringLiteral("Save"), fEditPanel);
    auto* editRow = new QHBoxLayout(fEditPanel);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->addWidget(fEdit, 1);
    editRow->addWidget(fSave);
    // Stays hidden until beginEdit shows it.
    fEditPanel->hide();

    fAdd = plainButton(QStringLiteral("&Add"), this);
    fInsert = plainButton(QStringLiteral("&Insert"), this);
    fDelete = plainButton(QStringLiteral("&Delete"), this);
    fEditBtn = plainButton(QStringLiteral("&Edit"), this);
    fDone = plainButton(QStringLiteral("Done"), this);

    auto* left = new QVBoxLayout;
    left->addWidget(fList, 1);
    left->addWidget(fEditPanel);
    auto* right = new QVBoxLayout;
    right->addWidget(fAdd);
    right->addWidget(fInsert);
    right->addWidget(fDelete);
    right->addWidget(fEditBtn);
    right->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(fDone);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(bottom);
    resize(460, 340);

    connect(fAdd, &QPushButton::clicked, this, &TQuickEditSettingsDlg::AddAct);
    connect(fInsert, &QPushButton::clicked, this, &TQuickEditSettingsDlg::InsertAct);
    connect(fDelete, &QPushButton::clicked, this, &TQuickEditSettingsDlg::DeleteAct);
    connect(fEditBtn, &QPushButton::clicked, this, &TQuickEditSettingsDlg::EditAct);
    connect(fSave, &QPushButton::clicked, this, &TQuickEditSettingsDlg::SaveAct);
    connect(fDone, &QPushButton::clicked, this, &QDialog::accept);
    connect(fList, &QListWidget::itemDoubleClicked, this, [this] { EditAct(); });
    connect(fList, &QListWidget::itemSelectionChanged, this, &TQuickEditSettingsDlg::updateActions);
    connect(fList, &QListWidget::currentRowChanged, this, &TQuickEditSettingsDlg::updateActions);
    connect(fEdit, &QLineEdit::textChanged, this, &TQuickEditSettingsDlg::updateActions);
    // The list starts empty, so only Add is enabled.
    updateActions();
}

void TQuickEditSettingsDlg::SetListItems(const QStringList& aStrings)
{
    // An edit left open from an earlier use is dropped, since its index refers to the old list.
    if (fEditPanelShown)
        endEdit(false);
    fList->clear();
    // reject compares against this copy to decide whether to ask about saving.
    fOrignalList = aStrings;
    fList->addItems(aStrings);
    if (!aStrings.isEmpty())
        fList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    updateActions();
}

void TQuickEditSettingsDlg::GetListItems(QStringList& aStrings) const
{
    aStrings = ListItems();
}

QStringList TQuickEditSettingsDlg::ListItems() const
{
    QStringList items;
    for (int i = 0; i < fList->count(); ++i)
        items.append(fList->item(i)->text());
    return items;
}

bool TQuickEditSettingsDlg::IsListModified() const
{
    return kestra::IsListModified(ListItems(), fOrignalList);
}

int TQuickEditSettingsDlg::selectedIndex() const
{
    const int current = fList->currentRow();
    // Prefers the current row when it is selected, else the first selected row. With rows 1 and 3
    // selected and current row 2, the result is 1.
    if (current >= 0 && fList->item(current)->isSelected())
        return current;
    for (int i = 0; i < fList->count(); ++i)
        if (fList->item(i)->isSelected())
            return i;
    return -1;
}

void TQuickEditSettingsDlg::updateActions()
{
    const bool editing = fEditPanelShown;
    const bool selected = selectedIndex() >= 0;
    fAdd->setEnabled(!editing);
    fInsert->setEnabled(!editing && selected);
    fEditBtn->setEnabled(!editing && selected);
    fDelete->setEnabled(!editing && selected);
    // Save needs text with something besides whitespace, so "  " keeps it disabled.
    fSave->setEnabled(editing && !fEdit->text().trimmed().isEmpty());
}

void TQuickEditSettingsDlg::AddAct()
{
    if (fAdd->isEnabled())
        beginEdit(true, -1, QString());
}

void TQuickEditSettingsDlg::InsertAct()
{
    if (fInsert->isEnabled())
        beginEdit(true, selectedIndex(), QString());
}

void TQuickEditSettingsDlg::EditAct()
{
    if (!fEditBtn->isEnabled())
        return;
    // The enabled check means a row was selected at the last update, so i names a row.
    const int i = selectedIndex();
    beginEdit(false, i, fList->item(i)->text());
}

void TQuickEditSettingsDlg::DeleteAct()
{
    if (!fDelete->isEnabled())
        return;
    // Runs from the end, so taking a row never shifts the rows still to check; with rows 1 and 3
    // selected, row 3 goes first, then row 1.
    for (int i = fList->count() - 1; i >= 0; --i)
        if (fList->item(i)->isSelected())
            delete fList->takeItem(i);
    const int current = fList->currentRow();
    // Reselects whatever row is now current so the selection buttons stay usable. On an emptied
    // list the current row is -1 and those buttons disable.
    if (current >= 0)
        fList->setCurrentRow(current, QItemSelectionModel::ClearAndSelect);
    updateActions();
}

void TQuickEditSettingsDlg::SaveAct()
{
    if (fSave->isEnabled())
        endEdit(true);
}

void TQuickEditSettingsDlg::CancelAct()
{
    if (fEditPanelShown)
        endEdit(false);
}

void TQuickEditSettingsDlg::beginEdit(bool addNew, int index, const QString& text)
{
    fAddEditItem = addNew;
    fEditingItemIndex = index;
    fEdit->setText(text);
    fEditPanelShown = true;
    fEditPanel->show();
    fEdit->setFocus();
    updateActions();
}

void TQuickEditSettingsDlg::endEdit(bool keep)
{
    if (keep) {
        const QString text = fEdit->text();
        const int count = fList->count();
        if (fAddEditItem) {
            // Inserting at the index pushes the entry there down one place. An index outside the
            // list goes to the top, as Add does.
            if (fEditingItemIndex >= 0 && fEditingItemIndex < count) {
                fList->insertItem(fEditingItemIndex, text);
            } else {
                // from "Add": the new entry goes first
                fList->insertItem(0, text);
                fEditingItemIndex = 0;
            }
        } else if (fEditingItemIndex >= 0 && fEditingItemIndex < count) {
            fList->item(fEditingItemIndex)->setText(text);
        }
        // The kept entry becomes the only selection.
        if (fEditingItemIndex >= 0 && fEditingItemIndex < fList->count())
            fList->setCurrentRow(fEditingItemIndex, QItemSelectionModel::ClearAndSelect);
    }
    // Reset whether or not the text was kept, so the next beginEdit starts clean.
    fEditingItemIndex = -1;
    fEditPanelShown = false;
    fEditPanel->hide();
    fEdit->clear();
    fList->setFocus();
    updateActions();
}

bool TQuickEditSettingsDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Handled keys are consumed, so Escape in the field never reaches the dialog's reject
        // while editing.
        if (watched == fEdit) {
            if (enter) {
                endEdit(true); // keeps the text even when it is empty
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                endEdit(false);
                return true;
            }
        } else if (watched == fList) {
            if (enter) {
                EditAct();
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                DeleteAct();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == fList->viewport()) {
        CancelAct(); // a click on the list drops an unfinished edit
    }
    return QDialog::eventFilter(watched, event);
}

void TQuickEditSettingsDlg::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The list gets the focus each time the dialog appears, so the keys act on it.
    fList->setFocus();
    updateActions();
}

void TQuickEditSettingsDlg::done(int r)
{
    // This also applies to Done: text left open in the edit panel is dropped, not saved.
    if (fEditPanelShown)
        endEdit(false);
    QDialog::done(r);
}

void TQuickEditSettingsDlg::reject()
{
    // the close button (and Escape outside the edit field) means cancel
    if (IsListModified()) {
        const auto answer = QMessageBox::question(this, windowTitle(), QStringLiteral("Save changes"),
                                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                  QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return;
        // Yes closes as Accepted, so the caller takes the list; No closes as Rejected.
        done(answer == QMessageBox::Yes ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    // An unchanged list closes without asking.
    done(QDialog::Rejected);
}

} // namespace kestra
