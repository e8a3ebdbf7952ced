/*
 * Shows the block document as a two-column table: the model reads line text from the document and
 * forwards finished edits through OnEdited, and the delegate paints the block banding and the
 * long-line colour and reports when an editor opens and closes. TBlockGrid owns one model and one
 * delegate, both built over the same document reference. The owner must call Reset after rows are
 * added or removed and LinesChanged after in-place changes, because the model keeps no copy of the
 * lines. The delegate's fCommitted flag links setModelData to the destroyEditor call that follows
 * it.
 */
#include "BlockGrid.h"

#include "blocks/BlockEdit.h"
#include "blocks/BlockFile.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>

namespace kestra {

namespace {

constexpr int LinesPerBlock = 16;

// Prefers Lucida Console, but falls back to the system's fixed-pitch font when the resolved font
// is not fixed-pitch, so the 64-character column width still lines up.
QFont gridFont()
{
    QFont f(QStringLiteral("Lucida Console"));
    if (!QFontInfo(f).fixedPitch())
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(13);
    return f;
}

} // namespace

// ---- model ---------------------------------------------------------------------------------------

TBlockGridModel::TBlockGridModel(TBlockEditDocument& document, QObject* parent)
    : QAbstractTableModel(parent), fDocument(document)
{
}

int TBlockGridModel::rowCount(const QModelIndex& parent) const
{
    // Top-level only: a valid parent means a child level, and the table has none.
    return parent.isValid() ? 0 : std::max(1, fDocument.LineCount());
}

int TBlockGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TBlockGridModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    // The phantom row of an empty document, and any row past the last line, shows blank in both
    // columns, because this check runs before the column test.
    if (row >= fDocument.LineCount())
        return QString();
    if (index.column() == 0)
        return role == Qt::DisplayRole ? QVariant(QString::number(row + 1)) : QVariant();
    return fDocument.BlockEditData.at(row);
}

bool TBlockGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The model never changes the document itself; without an OnEdited handler an accepted edit is
    // dropped, yet it still reports success.
    if (role != Qt::EditRole || index.column() != 1)
        return false;
    if (OnEdited)
        OnEdited(index.row(), value.toString());
    return true;
}

Qt::ItemFlags TBlockGridModel::flags(const QModelIndex& index) const
{
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

void TBlockGridModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// Covers both columns, so the number cell and the long-line colour are repainted too.
void TBlockGridModel::LinesChanged(int first, int last)
{
    emit dataChanged(index(first, 0), index(last, 1));
}

// ---- delegate ------------------------------------------------------------------------------------

TBlockGridDelegate::TBlockGridDelegate(TBlockEditDocument& document, QObject* parent)
    : QStyledItemDelegate(parent), fDocument(document)
{
}

void TBlockGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const int row = index.row();
    const bool exists = row < fDocument.LineCount();
    const bool textColumn = index.column() == 1;
    // Banding follows the block index: row 17 is in block 17 / 16 = 1, which is odd, so it gets
    // the pale green OddBlock colour.
    QColor back = (row / LinesPerBlock) % 2 == 0 ? BlockGridColours::EvenBlock : BlockGridColours::OddBlock;
    QColor fore = Qt::black;
    // Selection wins over the long-line colour; only the text column changes colour, while the
    // number column keeps its band.
    if (textColumn && (option.state & QStyle::State_Selected)) {
        back = BlockGridColours::Selected;
    } else if (textColumn && exists && fDocument.BlockEditData.at(row).size() > BlockLineLength) {
        back = BlockGridColours::TooLong;
        fore = Qt::white;
    }
    painter->save();
    painter->fillRect(option.rect, back);
    // Rows past the document's end get only the band fill and no text.
    if (exists) {
        painter->setPen(fore);
        painter->setFont(option.font);
        if (textColumn) {
            painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              fDocument.BlockEditData.at(row));
        } else {
            painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter,
                              QString::number(row + 1));
        }
    }
    painter->restore();
}

QWidget* TBlockGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    editor->setFont(option.font);
    editor->setFrame(false);
    // Each new editor starts as uncommitted, so an editor closed with Escape reports committed =
    // false.
    fCommitted = false;
    if (OnBeginEdit)
        OnBeginEdit(index.row());
    return editor;
}

void TBlockGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = static_cast<QLineEdit*>(editor);
    const int row = index.row();
    // Only when the editor opens: later model updates must not overwrite what is being typed.
    if (line->property("loaded").toBool())
        return;
    line->setProperty("loaded", true);
    line->setText(row < fDocument.LineCount() ? fDocument.BlockEditData.at(row) : QString());
}

void TBlockGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    // When Qt commits, this runs before destroyEditor, which reads and clears the flag.
    fCommitted = true;
    model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
}

void TBlockGridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // The flag is captured before the base class destroys the editor, and cleared so the next
    // editor starts false.
    const bool committed = fCommitted;
    fCommitted = false;
    QStyledItemDelegate::destroyEditor(editor, index);
    if (OnEndEdit)
        OnEndEdit(index.row(), committed);
}

// ---- view ----------------------------------------------------------------------------------------

TBlockGrid::TBlockGrid(TBlockEditDocument& document, QWidget* parent)
    : QTableView(parent), fModel(new TBlockGridModel(document, this)),
      fDelegate(new TBlockGridDelegate(document, this))
{
    setObjectName(QStringLiteral("BlockEditGrid"));
    setModel(fModel);
    setItemDelegate(fDelegate);
    setFont(gridFont());
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setShowGrid(false);
    setWordWrap(false);
    // Contiguous selection keeps the selected lines one unbroken range for the line commands.
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // With tab navigation off, Tab leaves the grid instead of moving between the two cells.
    setTabKeyNavigation(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // The number column fits "00000", the text column 64 characters; the grid adds room for the
    // scroll bar.
    const QFontMetrics fm(font());
    const int numberWidth = fm.horizontalAdvance(QStringLiteral("00000")) + 4;
    // Sixteen hex digits times four gives the width of 64 characters, plus a small margin.
    const int textWidth = 4 * fm.horizontalAdvance(QStringLiteral("0123456789ABCDEF")) + 5;
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->resizeSection(0, numberWidth);
    horizontalHeader()->resizeSection(1, textWidth);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    // The view's width is fixed, so the page layout cannot stretch the text column.
    setFixedWidth(numberWidth + textWidth + 20 + 2 * frameWidth());
}

} // namespace kestra
