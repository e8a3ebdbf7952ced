/*
 * Builds the find panel and the replace dialog. Their controls are public for the owner to read,
 * and the owner sets the std::function hooks. Each hook is checked before it is called, so an
 * unset hook makes its button or key do nothing. The panel filters its field's key presses for
 * Enter and Escape; the dialog reports any hiding through OnClosed.
 */
#include "FindReplace.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestra {

TFindPanel::TFindPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FindPanel"));
    FindEdit = new QLineEdit;
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindButton = new QPushButton(QStringLiteral("Find"));
    FindButton->setToolTip(QStringLiteral("Search Text Editor"));
    // Clicking the Find button does not take the focus, so typing can go on in the field.
    FindButton->setFocusPolicy(Qt::NoFocus);
    MatchCase = new QCheckBox(QStringLiteral("Match Case"));
    WholeWords = new QCheckBox(QStringLiteral("Whole Words"));
    Backwards = new QCheckBox(QStringLiteral("Backwards"));
    CloseButton = new QToolButton;
    CloseButton->setText(QStringLiteral("X"));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(4, 2, 4, 2);
    l->addWidget(FindEdit, 1);
    l->addWidget(FindButton);
    l->addWidget(MatchCase);
    l->addWidget(WholeWords);
    l->addWidget(Backwards);
    l->addWidget(CloseButton);
    // The filter sees the field's key presses before the line edit does; returning true below
    // keeps Enter and Escape from reaching the field.
    FindEdit->installEventFilter(this);
    connect(FindButton, &QPushButton::clicked, this, [this] {
        if (OnFind)
            OnFind();
    });
    connect(CloseButton, &QToolButton::clicked, this, [this] {
        if (OnClose)
            OnClose();
    });
}

bool TFindPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FindEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (OnFind)
                OnFind();
            return true;
        }
        if (key == Qt::Key_Escape) {
            if (OnClose)
                OnClose();
            return true;
        }
    }
    // Every other event, and every other key, reaches the field as usual.
    return QWidget::eventFilter(watched, event);
}

TReplaceDialog::TReplaceDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ReplaceDialog"));
    setWindowTitle(QStringLiteral("Replace"));
    FindEdit = new QLineEdit;
    ReplaceEdit = new QLineEdit;
    MatchCase = new QCheckBox(QStringLiteral("Match &case"));
    WholeWord = new QCheckBox(QStringLiteral("Match &whole word only"));
    FindNextButton = new QPushButton(QStringLiteral("&Find Next"));
    ReplaceButton = new QPushButton(QStringLiteral("&Replace"));
    ReplaceAllButton = new QPushButton(QStringLiteral("Replace &All"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    // Find Next is the default button, so Enter in either field searches on.
    FindNextButton->setDefault(true);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Fi&nd what:")), 0, 0);
    grid->addWidget(FindEdit, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Re&place with:")), 1, 0);
    grid->addWidget(ReplaceEdit, 1, 1);
    grid->addWidget(MatchCase, 2, 0, 1, 2);
    grid->addWidget(WholeWord, 3, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(FindNextButton);
    buttons->addWidget(ReplaceButton);
    buttons->addWidget(ReplaceAllButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch(1);
    auto* l = new QHBoxLayout(this);
    l->addLayout(grid, 1);
    l->addLayout(buttons);
    // Copied into each connection below. It skips any hook the owner left unset.
    const auto call = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    connect(FindNextButton, &QPushButton::clicked, this, [this, call] { call(OnFindNext); });
    connect(ReplaceButton, &QPushButton::clicked, this, [this, call] { call(OnReplace); });
    connect(ReplaceAllButton, &QPushButton::clicked, this, [this, call] { call(OnReplaceAll); });
    // Cancel only rejects. The hide that follows is what tells the owner, through OnClosed.
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TReplaceDialog::hideEvent(QHideEvent* e)
{
    // Runs on every hide, whether it comes from Cancel, Escape, the window's close button or a
    // hide() call, after the base handling.
    QDialog::hideEvent(e);
    if (OnClosed)
        OnClosed();
}

} // namespace kestra
