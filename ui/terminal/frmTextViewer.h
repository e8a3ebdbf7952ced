// "Screen Snapshot": a frozen, read-only copy of the terminal's text that can be searched,
// selected and copied while the terminal goes on. The window is created once, hidden until first
// shown, and closing it only hides it; its text stays until the next update.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kestra {

class TTextViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit TTextViewer(QWidget* parent = nullptr);

    // "Update Snapshot": the text becomes these lines, the caret goes to the start, the time is
    // now, and the window is shown (restored when minimised).
    void UpdateSnapshot(const QStringList& lines);
    // "View Snapshot": show the window as it is.
    void ViewSnapshot();
    // Places the window before it opens (over the main window); empty: where the system puts it.
    std::function<void(QWidget*)> PlaceWindow;

    // Runs "Find Next" with the search field's text; true when a match was selected.
    bool FindNext();

    QString Text() const;
    QString SnapshotTimeText() const;

    QPlainTextEdit* Editor() const { return fText; }
    QLineEdit* SearchField() const { return fSearch; }
    QCheckBox* WholeWordsBox() const { return fWholeWords; }
    QCheckBox* MatchCaseBox() const { return fMatchCase; }
    QAction* FindNextAct() const { return fFindNextAct; }
    QAction* FindAct() const { return fFindAct; }
    QAction* SelectAllAct() const { return fSelectAllAct; }
    QAction* CopyAct() const { return fCopyAct; }
    QLabel* LinePanel() const { return fLineValue; }
    QLabel* ColumnPanel() const { return fColumnValue; }
    QLabel* TimePanel() const { return fTimeValue; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateStatus();
    void updateActions();
    void showRestored();

    QPlainTextEdit* fText;
    QLineEdit* fSearch;
    QCheckBox* fWholeWords;
    QCheckBox* fMatchCase;
    QAction* fFindNextAct;
    QAction* fFindAct;
    QAction* fSelectAllAct;
    QAction* fCopyAct;
    QLabel* fLineValue;
    QLabel* fColumnValue;
    QLabel* fTimeValue;
    QDateTime fSnapshotTime;
};

} // namespace kestra
