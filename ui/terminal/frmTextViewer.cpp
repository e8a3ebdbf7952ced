/*
 * Builds a read-only window that shows a frozen copy of text in a plain-text editor, with a find
 * toolbar and status panels for line, column and snapshot time. Four actions (Find Next, Find,
 * Select All, Copy) serve at once as window shortcuts, the editor's right-click menu and toolbar
 * buttons. Their enabled state is recomputed by updateActions, which updateStatus also calls on
 * every caret, selection or text change. UpdateSnapshot replaces the text, stamps the time and
 * brings the window forward through showRestored. FindNext searches forward from the caret with
 * the two check boxes as flags, and an event filter makes Enter in the search field run it.
 */
#include "terminal/frmTextViewer.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>

namespace kestra {

// Qt::Window makes this a separate top-level window even though it has a parent, which still owns
// it and deletes it.
TTextViewer::TTextViewer(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Screen Snapshot"));
    setObjectName(QStringLiteral("TextViewer"));

    fText = new QPlainTextEdit(this);
    fText->setReadOnly(true);
    // Without wrapping, each terminal row stays on one screen line, and the fixed-pitch font keeps
    // its columns aligned.
    fText->setLineWrapMode(QPlainTextEdit::NoWrap);
    fText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The style hint lets font matching fall back to another monospace face where this one is
    // absent.
    QFont font(QStringLiteral("Lucida Console"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    fText->setFont(font);
    // The selection stays visible while the window is in the background (a found match, say).
    QPalette pal = fText->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    fText->setPalette(pal);
    setCentralWidget(fText);

    fFindNextAct = new QAction(QStringLiteral("Find Next"), this);
    fFindNextAct->setToolTip(QStringLiteral("FInd Next Match"));
    fFindNextAct->setStatusTip(QStringLiteral("FInd Next Match"));
    fFindNextAct->setShortcut(QKeySequence(Qt::Key_F3));
    fFindAct = new QAction(QStringLiteral("Find"), this);
    fFindAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    fSelectAllAct = new QAction(QStringLiteral("Select All"), this);
    fSelectAllAct->setToolTip(QStringLiteral("Select all text"));
    fSelectAllAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    fCopyAct = new QAction(QStringLiteral("Copy"), this);
    fCopyAct->setToolTip(QStringLiteral("Copy to clipboard"));
    fCopyAct->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // With WindowShortcut, the shortcuts work anywhere in this window, including while the search
    // field has focus.
    for (QAction* a : {fFindNextAct, fFindAct, fSelectAllAct, fCopyAct}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    // the pop-up menu of the text
    fText->setContextMenuPolicy(Qt::ActionsContextMenu);
    fText->addAction(fSelectAllAct);
    fText->addAction(fCopyAct);
    fText->addAction(fFindNextAct);

    auto* bar = addToolBar(QStringLiteral("Find"));
    bar->setObjectName(QStringLiteral("FindBar"));
    bar->setMovable(false);
    bar->addAction(fFindNextAct);
    auto* findLabel = new QLabel(QStringLiteral("Find:"), bar);
    findLabel->setContentsMargins(6, 0, 4, 0);
    bar->addWidget(findLabel);
    fSearch = new QLineEdit(bar);
    fSearch->setMinimumWidth(200);
    // The filter lets eventFilter see Enter before the line edit does.
    fSearch->installEventFilter(this);
    bar->addWidget(fSearch);
    fWholeWords = new QCheckBox(QStringLiteral("Whole Words"), bar);
    fMatchCase = new QCheckBox(QStringLiteral("Match Case"), bar);
    bar->addWidget(fWholeWords);
    bar->addWidget(fMatchCase);

    auto* status = statusBar();
    // Each call appends a label to the status bar; the caption labels are fixed and the returned
    // ones hold the values.
    auto panel = [status](const QString& text) {
        auto* l = new QLabel(text, status);
        status->addWidget(l);
        return l;
    };
    panel(QStringLiteral("Line"));
    fLineValue = panel(QString());
    fLineValue->setMinimumWidth(50);
    panel(QStringLiteral("Column"));
    fColumnValue = panel(QString());
    fColumnValue->setMinimumWidth(50);
    panel(QStringLiteral("Snapshot Time"));
    fTimeValue = panel(QString());

    connect(fFindNextAct, &QAction::triggered, this, [this] { FindNext(); });
    connect(fFindAct, &QAction::triggered, this, [this] {
        fSearch->setFocus();
        fSearch->selectAll();
    });
    connect(fSelectAllAct, &QAction::triggered, fText, &QPlainTextEdit::selectAll);
    connect(fCopyAct, &QAction::triggered, fText, &QPlainTextEdit::copy);
    // Find Next is enabled as soon as the field holds non-blank text.
    connect(fSearch, &QLineEdit::textChanged, this, &TTextViewer::updateActions);
    connect(fText, &QPlainTextEdit::cursorPositionChanged, this, &TTextViewer::updateStatus);
    connect(fText, &QPlainTextEdit::selectionChanged, this, &TTextViewer::updateStatus);
    connect(fText, &QPlainTextEdit::textChanged, this, &TTextViewer::updateStatus);
    connect(fText, &QPlainTextEdit::copyAvailable, this, &TTextViewer::updateActions);

    resize(720, 480);
    updateStatus();
    updateActions();
}

void TTextViewer::UpdateSnapshot(const QStringList& lines)
{
    // Each line becomes one text block, so the Line panel shows the snapshot line index plus one.
    fText->setPlainText(lines.join(u'\n'));
    // Moving to the start drops any selection, so the next Find Next searches from the top.
    fText->moveCursor(QTextCursor::Start);
    fSnapshotTime = QDateTime::currentDateTime();
    // A default-constructed QLocale uses the system's formats for the date and time.
    const QLocale locale;
    fTimeValue->setText(locale.toString(fSnapshotTime.date(), QLocale::ShortFormat) + u' ' +
                        locale.toString(fSnapshotTime.time(), QLocale::LongFormat));
    updateStatus();
    showRestored();
}

void TTextViewer::ViewSnapshot()
{
    showRestored();
}

void TTextViewer::showRestored()
{
    // A minimised window is only restored; it keeps its place.
    if (isMinimized()) {
        showNormal();
    } else {
        // PlaceWindow runs only while the window is hidden, so a window already open keeps where
        // the user put it.
        if (!isVisible() && PlaceWindow)
            PlaceWindow(this); // it opens over the main window, not at the screen's corner
        show();
    }
    // Raising and activating bring the window to the front even when it was already shown.
    raise();
    activateWindow();
}

QString TTextViewer::Text() const
{
    return fText->toPlainText();
}

QString TTextViewer::SnapshotTimeText() const
{
    return fTimeValue->text();
}

bool TTextViewer::FindNext()
{
    const QString phrase = fSearch->text();
    // A phrase of only blanks is refused, the same rule that disables Find Next; a phrase that is
    // not blank is searched as typed, spaces included.
    if (phrase.trimmed().isEmpty())
        return false;
    QTextDocument::FindFlags flags;
    if (fMatchCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (fWholeWords->isChecked())
        flags |= QTextDocument::FindWholeWords;
    // From just after the selection, or from the caret; forward only, no wrapping.
    const QTextCursor found = fText->document()->find(phrase, fText->textCursor(), flags);
    // A failed search leaves the caret and selection as they were.
    if (found.isNull()) {
        QMessageBox::information(this, windowTitle(),
                                 QStringLiteral("Unable to find search phrase \"%1\".").arg(phrase),
                                 QMessageBox::Ok);
        return false;
    }
    // The selected match becomes the start of the next search, so pressing F3 again steps through
    // later matches.
    fText->setTextCursor(found);
    fText->setFocus();
    return true;
}

void TTextViewer::updateStatus()
{
    const QTextCursor c = fText->textCursor();
    const int start = c.selectionStart();
    const QTextBlock block = fText->document()->findBlock(start);
    fLineValue->setText(QString::number(block.blockNumber() + 1));
    fColumnValue->setText(QString::number(start - block.position() + 1));
    updateActions();
}

void TTextViewer::updateActions()
{
    fFindNextAct->setEnabled(!fSearch->text().trimmed().isEmpty());
    fCopyAct->setEnabled(fText->textCursor().hasSelection());
}

bool TTextViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fSearch && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Return and keypad Enter count only with no modifier other than the keypad flag, so
        // Shift+Enter and similar keys pass through.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (fFindNextAct->isEnabled())
                FindNext();
            // FindNext moves focus to the text, so it is put back here; Enter can then be pressed
            // again for the next match. Returning true consumes the key.
            fSearch->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace kestra
