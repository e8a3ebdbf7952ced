// The line editor under the terminal: "Send", the editable drop-down `LineEdit` whose items are the
// history (newest first, each text once), and the history button that opens "Line Edit List".
// The panel owns the two commands (SendAct, HistroyAct) so that the main window can put them in
// its menus; what "connected" means and how a line goes out are given to it by the window.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QAction;
class QComboBox;
class QToolButton;

namespace kestra {

class TQuickEditSettingsDlg;

class TLineEditPanel : public QWidget {
    Q_OBJECT
public:
    explicit TLineEditPanel(QWidget* parent = nullptr);

    // True when a line may be sent now: connected and no paste running.
    std::function<bool()> CanSend;
    // Sends the text followed by the Enter sequence (the window's TermTxLine).
    std::function<void(const QString&)> SendLine;
    // Gives the keyboard focus back to the terminal display.
    std::function<void()> FocusTerminal;
    // Places a dialog before it is shown (the window's placement rule).
    std::function<void(QWidget*)> PlaceDialog;
    // Told after "Send" or the list dialog changed the history (the window keeps it for saving).
    std::function<void(const QStringList&)> OnHistoryChanged;

    // The "Line Edit List" dialog the history button opens (created once by the window).
    void SetEditDialog(TQuickEditSettingsDlg* dlg) { fEditDialog = dlg; }

    QStringList History() const { return fHistory; }
    void SetHistory(const QStringList& history);

    QString Text() const;
    void SetText(const QString& text);

    // "Send": a blank line does nothing; otherwise the history takes the line (moved or put at the
    // top), the line goes out unchanged with the Enter sequence, and the focus returns to the
    // terminal while the text stays in the editor.
    void Send();
    // "Histroy": the history in the "Line Edit List" dialog; on OK the dialog's list replaces it.
    void EditHistory();
    // The update rule of "Send".
    void UpdateActions();

    QAction* SendAct() const { return fSendAct; }
    QAction* HistroyAct() const { return fHistroyAct; }
    QComboBox* LineEdit() const { return fLineEdit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillItems();

    QStringList fHistory;
    TQuickEditSettingsDlg* fEditDialog = nullptr;
    QAction* fSendAct;
    QAction* fHistroyAct;
    QComboBox* fLineEdit;
};

} // namespace kestra
