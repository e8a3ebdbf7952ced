// The Block Manager's grid: a two-column table over the block document. Column 0 is the 1-based
// line number (fixed, not selectable), column 1 the line's text, editable in place. Rows are
// banded by block (sky blue, pale green), selected text cells are grey, lines over 64 characters
// white on red. An empty document still shows one row, so that typing into it starts the first
// line. The grid is sized for 64 characters of a fixed-pitch font.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

namespace kestra {

class TBlockEditDocument;

namespace BlockGridColours {
inline const QColor Selected{160, 160, 164};
inline const QColor TooLong{255, 0, 0};
inline const QColor EvenBlock{166, 202, 240}; // sky blue: blocks 0, 2, 4, ...
inline const QColor OddBlock{192, 220, 192};  // pale green: blocks 1, 3, 5, ...
} // namespace BlockGridColours

class TBlockGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TBlockGridModel(TBlockEditDocument& document, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The document changed as a whole (rows added or removed).
    void Reset();
    // Lines changed in place.
    void LinesChanged(int first, int last);

    // An in-place edit of row ended with this text (not called when it was cancelled).
    std::function<void(int row, const QString& text)> OnEdited;

private:
    TBlockEditDocument& fDocument;
};

class TBlockGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TBlockGridDelegate(TBlockEditDocument& document, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // Editing of a row begins; editing ended (committed or not).
    std::function<void(int row)> OnBeginEdit;
    std::function<void(int row, bool committed)> OnEndEdit;

private:
    TBlockEditDocument& fDocument;
    mutable bool fCommitted = false;
};

class TBlockGrid : public QTableView {
    Q_OBJECT
public:
    TBlockGrid(TBlockEditDocument& document, QWidget* parent = nullptr);
    TBlockGridModel* Model() const { return fModel; }
    TBlockGridDelegate* Delegate() const { return fDelegate; }
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

private:
    TBlockGridModel* fModel;
    TBlockGridDelegate* fDelegate;
};

} // namespace kestra
