// The word completion list of the code editor ("Base Forth Words"). It is a list beside the caret
// that never takes the focus: the editor keeps it and hands the list its navigation keys, so typing
// goes on into the text while the list narrows to the words that start with what is typed
// (with case). Each row shows the word in bold and its description beside it, drawn from the
// word list's display text; the inserted text is the word itself.
#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;
class QListWidget;

namespace kestra {

class TCompletionList : public QFrame {
    Q_OBJECT
public:
    static constexpr char kTitle[] = "Base Forth Words";

    explicit TCompletionList(QWidget* parent = nullptr);

    void SetWords(const QStringList& insertList, const QStringList& displayList);
    // Shows the words starting with prefix; false (and hidden) when there are none.
    bool Filter(const QString& prefix);
    QString CurrentWord() const;
    // Up/Down/Page keys move the selection; true when the key was one of them.
    bool Navigate(int key);
    int Count() const;
    QListWidget* List() const { return fList; }

    // The word and the description of a display text (" \column{}\style{+B}" word "\style{-B} "
    // description, backslashes doubled).
    static void SplitDisplayText(const QString& display, QString* word, QString* description);

private:
    QLabel* fTitle = nullptr;
    QListWidget* fList = nullptr;
    QStringList fInsert;
    QStringList fDisplay;
};

} // namespace kestra
