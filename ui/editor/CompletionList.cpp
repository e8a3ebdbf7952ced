/*
 * Fills and drives the completion popup. SetWords stores two lists matched by index, the texts to
 * insert and the texts to show. Filter rebuilds the rows from the insert texts that start with a
 * prefix and selects the first. Navigate moves that selection, and CurrentWord reads back the
 * selected row's insert text. Each row keeps its display text under a custom role, which the local
 * delegate splits with SplitDisplayText and paints.
 */
#include "CompletionList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kestra {

namespace {

// Item data role that holds the display text. The item's own text stays the insert text, so
// CurrentWord needs no lookup.
constexpr int kDisplayRole = Qt::UserRole + 1;

// Turns each pair of backslashes into one, left to right, so three in a row become two.
QString undouble(QString s)
{
    s.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return s;
}

// Draws a row as the word in bold, then the description in the list's normal font.
class TCompletionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // The copied option is filled from the index and then loses its text, so drawControl
        // paints only the background, the selection and the focus frame; the delegate writes the
        // text itself below.
        o.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        QString word, description;
        TCompletionList::SplitDisplayText(index.data(kDisplayRole).toString(), &word, &description);
        p->save();
        p->setPen(o.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        QFont bold = o.font;
        bold.setBold(true);
        QRect r = o.rect.adjusted(4, 0, -4, 0);
        p->setFont(bold);
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, word);
        // The description starts one space's width after the word, measured in the bold font the
        // word was drawn in.
        const int wordWidth = QFontMetrics(bold).horizontalAdvance(word + QLatin1Char(' '));
        p->setFont(o.font);
        p->drawText(r.adjusted(wordWidth, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, description);
        p->restore();
    }
};

} // namespace

TCompletionList::TCompletionList(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("CompletionList"));
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::NoFocus);
    fTitle = new QLabel(QString::fromLatin1(kTitle));
    fTitle->setAutoFillBackground(true);
    fTitle->setBackgroundRole(QPalette::Highlight);
    fTitle->setForegroundRole(QPalette::HighlightedText);
    fList = new QListWidget;
    fList->setFocusPolicy(Qt::NoFocus);
    fList->setItemDelegate(new TCompletionDelegate(fList));
    fList->setUniformItemSizes(true);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(1, 1, 1, 1);
    l->setSpacing(0);
    l->addWidget(fTitle);
    l->addWidget(fList);
    // Starts hidden. Filter hides it again when nothing matches but never calls show().
    hide();
}

void TCompletionList::SplitDisplayText(const QString& display, QString* word, QString* description)
{
    static const QString boldOn = QStringLiteral("\\style{+B}");
    static const QString boldOff = QStringLiteral("\\style{-B}");
    const qsizetype a = display.indexOf(boldOn);
    // The end marker is sought from the start marker on, so an end marker that comes before it is
    // skipped. Without both markers the whole trimmed text is the word and the description is
    // empty.
    const qsizetype b = display.indexOf(boldOff, a < 0 ? 0 : a);
    if (a < 0 || b < 0) {
        *word = undouble(display.trimmed());
        description->clear();
        return;
    }
    *word = undouble(display.mid(a + boldOn.size(), b - a - boldOn.size()));
    *description = undouble(display.mid(b + boldOff.size()).trimmed());
}

void TCompletionList::SetWords(const QStringList& insertList, const QStringList& displayList)
{
    fInsert = insertList;
    fDisplay = displayList;
    // The rows stay empty until Filter runs on the new words.
    fList->clear();
}

bool TCompletionList::Filter(const QString& prefix)
{
    fList->clear();
    for (qsizetype i = 0; i < fInsert.size(); ++i) {
        if (!fInsert[i].startsWith(prefix, Qt::CaseSensitive))
            continue;
        auto* item = new QListWidgetItem(fInsert[i]);
        // A word with no display text at its index shows its insert text instead.
        item->setData(kDisplayRole, i < fDisplay.size() ? fDisplay[i] : fInsert[i]);
        fList->addItem(item);
    }
    if (fList->count() == 0) {
        hide();
        return false;
    }
    fList->setCurrentRow(0);
    return true;
}

QString TCompletionList::CurrentWord() const
{
    const QListWidgetItem* item = fList->currentItem();
    return item ? item->text() : QString();
}

int TCompletionList::Count() const { return fList->count(); }

bool TCompletionList::Navigate(int key)
{
    const int n = fList->count();
    if (n == 0)
        return false;
    // Rows that fit the viewport, less one, and never below 1: a 200-pixel viewport with 20-pixel
    // rows moves 9 rows.
    const int page = qMax(1, fList->viewport()->height() / qMax(1, fList->sizeHintForRow(0)) - 1);
    int row = fList->currentRow();
    switch (key) {
    // Moves stop at the first and last rows and do not wrap; any other key is left to the caller.
    case Qt::Key_Up: row = qMax(0, row - 1); break;
    case Qt::Key_Down: row = qMin(n - 1, row + 1); break;
    case Qt::Key_PageUp: row = qMax(0, row - page); break;
    case Qt::Key_PageDown: row = qMin(n - 1, row + page); break;
    default: return false;
    }
    fList->setCurrentRow(row);
    return true;
}

} // namespace kestra
