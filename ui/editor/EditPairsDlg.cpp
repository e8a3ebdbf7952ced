/*
 * Builds the paired-words dialog and keeps the Add and Remove buttons in step with the edit field
 * and the selection. Every change to either, and every add or remove, runs updateButtons. addWord
 * and removeWords check those enabled states first, so the buttons and the Ins/Del keys obey the
 * same rules. SetWords loads the list; Words reads it back in the list's order, and ListChanged
 * compares that with the old list.
 */
#include "EditPairsDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestra {

TEditPairsForm::TEditPairsForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditPairsForm"));
    setWindowTitle(QStringLiteral("Edit Paired Words"));
    auto* group = new QGroupBox(QStringLiteral("Current Document Paired Words"));
    WordList = new QListWidget;
    WordList->setObjectName(QStringLiteral("PairedWordsList"));
    // Sorting is on, so an added word takes its sorted place, and Words returns the words sorted
    // rather than in the order given.
    WordList->setSortingEnabled(true);
    WordList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* gl = new QVBoxLayout(group);
    gl->addWidget(WordList);

    WordEdit = new QLineEdit;
    WordEdit->setObjectName(QStringLiteral("PairedWordEdit"));
    WordEdit->setPlaceholderText(QStringLiteral("Enter new word to add to list"));
    WordEdit->setToolTip(QStringLiteral("Enter new word to add to list"));
    AddButton = new QPushButton(QStringLiteral("Add"));
    RemoveButton = new QPushButton(QStringLiteral("Remove"));
    OkButton = new QPushButton(QStringLiteral("Ok"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Only Ok is the default button, so Enter accepts the dialog even when Add or Remove has the
    // focus.
    AddButton->setAutoDefault(false);
    RemoveButton->setAutoDefault(false);
    OkButton->setDefault(true);

    auto* editRow = new QHBoxLayout;
    editRow->addWidget(WordEdit, 1);
    editRow->addWidget(AddButton);
    editRow->addWidget(RemoveButton);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(editRow);
    layout->addLayout(buttons);

    connect(WordEdit, &QLineEdit::textChanged, this, [this] { updateButtons(); });
    connect(WordList, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    // Clicking a word copies it into the field. The field then matches a listed word, so Add turns
    // off.
    connect(WordList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { WordEdit->setText(item->text()); });
    connect(AddButton, &QPushButton::clicked, this, [this] { addWord(); });
    connect(RemoveButton, &QPushButton::clicked, this, [this] { removeWords(); });
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    updateButtons();
}

void TEditPairsForm::SetWords(const QStringList& words)
{
    WordList->clear();
    WordList->addItems(words);
    WordEdit->clear();
    updateButtons();
}

QStringList TEditPairsForm::Words() const
{
    QStringList words;
    for (int i = 0; i < WordList->count(); ++i)
        words << WordList->item(i)->text();
    return words;
}

bool TEditPairsForm::ListChanged(const QStringList& current, const QStringList& edited)
{
    // Compared element by element, with case and order: {IF, THEN} against {if, THEN} counts as
    // changed.
    return current != edited;
}

void TEditPairsForm::updateButtons()
{
    const QString text = WordEdit->text();
    bool known = false;
    for (int i = 0; i < WordList->count() && !known; ++i)
        known = WordList->item(i)->text().compare(text, Qt::CaseInsensitive) == 0;
    AddButton->setEnabled(!text.isEmpty() && !known);
    RemoveButton->setEnabled(!WordList->selectedItems().isEmpty());
}

void TEditPairsForm::addWord()
{
    if (!AddButton->isEnabled())
        return;
    WordList->addItem(WordEdit->text());
    WordEdit->clear();
    updateButtons();
}

void TEditPairsForm::removeWords()
{
    if (!RemoveButton->isEnabled())
        return;
    // Deleting a QListWidgetItem takes it out of its list, so this removes every selected row.
    qDeleteAll(WordList->selectedItems());
    updateButtons();
}

void TEditPairsForm::keyPressEvent(QKeyEvent* e)
{
    // Ins and Del go through the same guarded slots as the buttons. Every other key, Escape and
    // Enter included, gets QDialog's own handling.
    if (e->key() == Qt::Key_Insert) {
        addWord();
        return;
    }
    if (e->key() == Qt::Key_Delete) {
        removeWords();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace kestra
