// "Edit Paired Words": the document's paired words as a sorted list to add to and remove from.
// "Add" (or Ins) appends the edit field's text as typed, when it is not empty and not already in
// the list without regard to case; "Remove" (or Del) deletes the selected entries; clicking an
// entry copies it into the field. Ok hands back the list; Cancel changes nothing.
#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace kestra {

class TEditPairsForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditPairsForm(QWidget* parent = nullptr);

    void SetWords(const QStringList& words);
    QStringList Words() const;

    // The edited list replaces current when it differs (count, or any entry with case); true then.
    static bool ListChanged(const QStringList& current, const QStringList& edited);

    QListWidget* WordList = nullptr;
    QLineEdit* WordEdit = nullptr;
    QPushButton* AddButton = nullptr;
    QPushButton* RemoveButton = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void updateButtons();
    void addWord();
    void removeWords();
};

} // namespace kestra
