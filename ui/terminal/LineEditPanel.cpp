/*
 * Builds a one-row panel of a Send button, an editable combo box that shows the history, and a
 * history button, and routes sending through callbacks the owner sets. Typing or setting text runs
 * UpdateActions. Enter and the Send action run Send, which updates fHistory, rebuilds the combo's
 * items, and then calls OnHistoryChanged, SendLine and FocusTerminal in that order. The history
 * button runs EditHistory, which does nothing until SetEditDialog has been called.
 */
#include "terminal/LineEditPanel.h"

#include "terminal/LineHistory.h"
#include "terminal/QuickEditDlg.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace kestra {

TLineEditPanel::TLineEditPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LineEditPanel"));
    fSendAct = new QAction(QStringLiteral("Send"), this);
    fSendAct->setObjectName(QStringLiteral("LineEditSendAct"));
    fSendAct->setToolTip(QStringLiteral("Enter a line of text to be sent"));
    fSendAct->setStatusTip(fSendAct->toolTip());
    fHistroyAct = new QAction(QStringLiteral("&Histroy"), this);
    fHistroyAct->setObjectName(QStringLiteral("LineEditHistroyAct"));
    fHistroyAct->setToolTip(QStringLiteral("Edit the list of lines sent"));

    auto* send = new QToolButton(this);
    send->setDefaultAction(fSendAct);
    send->setToolButtonStyle(Qt::ToolButtonTextOnly);
    fLineEdit = new QComboBox(this);
    fLineEdit->setEditable(true);
    fLineEdit->setInsertPolicy(QComboBox::NoInsert); // the history rules decide what goes in
    fLineEdit->setDuplicatesEnabled(true);
    fLineEdit->setMaxVisibleItems(20);
    fLineEdit->lineEdit()->setPlaceholderText(QStringLiteral("enter text line to send"));
    // The combo box holds the focus (a click on the edit field gives it to the box) and hands the
    // keys on to its inner edit; Enter is caught on both, whichever one the key reaches first.
    fLineEdit->installEventFilter(this);
    fLineEdit->lineEdit()->installEventFilter(this);
    auto* history = new QToolButton(this);
    history->setDefaultAction(fHistroyAct);
    history->setToolButtonStyle(Qt::ToolButtonTextOnly);
    history->setText(QStringLiteral("Histroy"));

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->addWidget(send);
    lay->addWidget(fLineEdit, 1);
    lay->addWidget(history);

    // The check holds Send to the state UpdateActions last set, whichever way the action is
    // triggered.
    connect(fSendAct, &QAction::triggered, this, [this] {
        if (fSendAct->isEnabled())
            Send();
    });
    connect(fHistroyAct, &QAction::triggered, this, &TLineEditPanel::EditHistory);
    connect(fLineEdit, &QComboBox::editTextChanged, this, &TLineEditPanel::UpdateActions);
    // With the text still empty, Send starts disabled.
    UpdateActions();
}

void TLineEditPanel::UpdateActions()
{
    // An unset CanSend counts as allowed, and any text, even only spaces, enables Send; Send
    // itself drops blank lines. CanSend can change with no edit, so this state is only as fresh as
    // the last call.
    fSendAct->setEnabled((!CanSend || CanSend()) && !Text().isEmpty());
}

QString TLineEditPanel::Text() const
{
    return fLineEdit->currentText();
}

void TLineEditPanel::SetText(const QString& text)
{
    fLineEdit->setEditText(text);
}

void TLineEditPanel::SetHistory(const QStringList& history)
{
    fHistory = history;
    fillItems();
}

void TLineEditPanel::fillItems()
{
    // clear() and setCurrentIndex change the edit text, so it is saved here and put back, leaving
    // the typed line in place.
    const QString text = Text();
    // Keeps editTextChanged quiet during the rebuild; the text ends as it began, so Send's state
    // needs no update.
    const QSignalBlocker block(fLineEdit);
    fLineEdit->clear();
    fLineEdit->addItems(fHistory);
    // Index -1 leaves no history entry selected, so the restored text does not stand for one.
    fLineEdit->setCurrentIndex(-1);
    fLineEdit->setEditText(text);
}

void TLineEditPanel::Send()
{
    const QString text = Text();
    if (!AddToHistory(fHistory, text))
        return; // empty, or only spaces and control characters
    // The history is updated first, so the combo and the owner both see the new list before the
    // line goes out.
    fillItems();
    if (OnHistoryChanged)
        OnHistoryChanged(fHistory);
    if (SendLine)
        SendLine(text);
    if (FocusTerminal)
        FocusTerminal();
}

void TLineEditPanel::EditHistory()
{
    if (!fEditDialog)
        return;
    if (PlaceDialog)
        PlaceDialog(fEditDialog);
    fEditDialog->SetListItems(fHistory);
    // exec blocks until the dialog closes. Accepted also results from answering Yes to its "Save
    // changes" question; any other result leaves the history unchanged.
    if (fEditDialog->exec() == QDialog::Accepted) {
        QStringList list;
        fEditDialog->GetListItems(list);
        SetHistory(list);
        if (OnHistoryChanged)
            OnHistoryChanged(fHistory);
    }
}

bool TLineEditPanel::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == fLineEdit || watched == fLineEdit->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter sends (when "Send" may run) and never produces a character of its own
            UpdateActions();
            if (fSendAct->isEnabled())
                Send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestra
