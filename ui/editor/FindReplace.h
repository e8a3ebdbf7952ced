// The find panel above the code editor and the "Replace" dialog. Both only collect what to look
// for; the searching itself is the code editor module's (TCodeEditorModule::Search / Replace).
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kestra {

// "Find" panel: a text field, "Find", "Match Case", "Whole Words", "Backwards" and "X". Enter in
// the field searches, Escape hides the panel (both keys are consumed).
class TFindPanel : public QWidget {
    Q_OBJECT
public:
    explicit TFindPanel(QWidget* parent = nullptr);

    QLineEdit* FindEdit = nullptr;
    QPushButton* FindButton = nullptr;
    QCheckBox* MatchCase = nullptr;
    QCheckBox* WholeWords = nullptr;
    QCheckBox* Backwards = nullptr;
    QToolButton* CloseButton = nullptr;

    std::function<void()> OnFind;
    std::function<void()> OnClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The find-and-replace dialog; it always searches forwards.
class TReplaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit TReplaceDialog(QWidget* parent = nullptr);

    QLineEdit* FindEdit = nullptr;
    QLineEdit* ReplaceEdit = nullptr;
    QCheckBox* MatchCase = nullptr;
    QCheckBox* WholeWord = nullptr;
    QPushButton* FindNextButton = nullptr;
    QPushButton* ReplaceButton = nullptr;
    QPushButton* ReplaceAllButton = nullptr;
    QPushButton* CancelButton = nullptr;

    std::function<void()> OnFindNext;
    std::function<void()> OnReplace;
    std::function<void()> OnReplaceAll;
    std::function<void()> OnClosed;

protected:
    void hideEvent(QHideEvent* e) override;
};

} // namespace kestra
