/*
 * Holds one TTermKeyMap and shows it as a list of the mappable keys for one key state at a time,
 * with a mapping field and buttons to store, load and save. Picking a state refills the list, and
 * picking a row copies that key's stored mapping into the field. UpdateAct writes the field back
 * for the same state and row. The free functions turn a Qt key and its modifiers into the key word
 * and shift set the map is queried with, so MappKey(QKeyEvent*) answers for live key presses.
 * Every close saves the map through done.
 */
#include "terminal/MapKeysDlg.h"

#include "config/ConfigFolders.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>

namespace kestra {

namespace {
const QColor kSkyBlue(166, 202, 240);
const QColor kMoneyGreen(192, 220, 192);
// Item role for the key label; the DisplayRole text is the stored mapping, drawn in the second
// column.
constexpr int kLabelRole = Qt::UserRole + 1;

// Each row: the key label on sky blue in a column as wide as the widest label of all three
// states, then the stored mapping on money green (sky blue on the selected row).
class KeyRowDelegate : public QStyledItemDelegate {
public:
    KeyRowDelegate(const TMapTermKeys* dlg, QObject* parent) : QStyledItemDelegate(parent), fDlg(dlg) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        // One width shared by all rows, so the value column starts at the same x in every state.
        const int labelWidth = fDlg->MaxLableWidth();
        const QRect labelRect(r.left(), r.top(), labelWidth, r.height());
        const QRect valueRect(r.left() + labelWidth, r.top(), r.width() - labelWidth, r.height());
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(labelRect, kSkyBlue);
        p->fillRect(valueRect, selected ? kSkyBlue : kMoneyGreen);
        p->setPen(Qt::black);
        p->setFont(option.font);
        // The label text is inset 2 pixels on the left; the value is inset 4 on the left and 2 on
        // the right and kept to a single line.
        p->drawText(labelRect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    index.data(kLabelRole).toString());
        p->drawText(valueRect.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        if (selected) {
            p->setPen(QPen(Qt::black, 1, Qt::DotLine));
            // Taking 1 off the right and bottom keeps the dotted frame inside the row's rectangle.
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Each row is the font height plus 4 pixels tall and asks for 200 pixels beyond the label
        // column.
        return QSize(fDlg->MaxLableWidth() + 200, option.fontMetrics.height() + 4);
    }

private:
    const TMapTermKeys* fDlg;
};

QPushButton* button(const QString& text, const QString& hint, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setToolTip(hint);
    // No button claims Enter, so Enter in the mapping field reaches only returnPressed and does
    // not press Done.
    b->setAutoDefault(false);
    return b;
}
} // namespace

int KeyWordFromQtKey(int qtKey)
{
    // Each listed Qt key gets its fixed key word; any other key gives 0, which MappKey treats as
    // not mappable.
    switch (qtKey) {
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Insert:
        return 45;
    default:
        // F1 to F12 run consecutively in both sets, so F3 gives 112 + 2 = 114 and F12 gives 123.
        if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
            return 112 + (qtKey - Qt::Key_F1);
        return 0;
    }
}

TKeyShiftState ShiftStateFromQt(Qt::KeyboardModifiers modifiers)
{
    // Each Qt modifier sets its own flag, so Ctrl+Shift gives ssShift | ssCtrl; other modifiers,
    // such as the keypad flag, are dropped.
    TKeyShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::MetaModifier)
        s |= ssMeta;
    return s;
}

TMapTermKeys::TMapTermKeys(QWidget* parent, const QString& keyMapFolderPath,
                           const QString& defaultsFolderPath)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Map Terminal Keys"));
    setObjectName(QStringLiteral("MapTermKeys"));

    // An empty argument falls back to the folder given by the settings.
    fKeyMap.LoadStartupMap(keyMapFolderPath.isEmpty() ? keyMapFolder() : keyMapFolderPath,
                           defaultsFolderPath.isEmpty() ? defaultsFolder() : defaultsFolderPath);
    // The first Load or Save dialog opens in the folder of the settings file.
    fLastFolder = QFileInfo(fKeyMap.SettingsFileName).absolutePath();

    fList = new QListWidget(this);
    fList->setItemDelegate(new KeyRowDelegate(this, fList));
    fList->setSelectionMode(QAbstractItemView::SingleSelection);
    fList->setUniformItemSizes(true);
    const QFontMetrics fm(fList->font());
    // Measured over every label of every state, so switching states never moves the value column.
    for (int state = 0; state < KeyMapStateCount; ++state)
        for (int key = 0; key < MappableKeyCount; ++key)
            fMaxLableWidth = std::max(fMaxLableWidth, fm.horizontalAdvance(KeyMapLabel(state, key)));
    fMaxLableWidth += 4;

    auto* stateBox = new QGroupBox(QStringLiteral("[ Key State ]"), this);
    fStates = new QButtonGroup(this);
    auto* stateRow = new QHBoxLayout(stateBox);
    const char* names[] = {"Normal", "Shift", "Ctrl"};
    for (int i = 0; i < KeyMapStateCount; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(names[i]), stateBox);
        // Button ids equal the state numbers, so checkedId can be used directly as a state.
        fStates->addButton(r, i);
        stateRow->addWidget(r);
    }
    fStates->button(kms_Normal)->setChecked(true);

    auto* mappingBox = new QGroupBox(QStringLiteral("[ Key Mapping String ]"), this);
    fMapping = new QLineEdit(mappingBox);
    fMapping->setToolTip(QStringLiteral("String to send, prefix character with ^ for control character"));
    auto* mappingRow = new QHBoxLayout(mappingBox);
    mappingRow->addWidget(fMapping);

    fUpdate = button(QStringLiteral("Update"), QStringLiteral("Update selected key mapping"), this);
    fLoad =
        button(QStringLiteral("Load"), QStringLiteral("Load key mappings from a saved key map file"), this);
    fSave =
        button(QStringLiteral("Save"), QStringLiteral("Save current key mappings to a key map file"), this);
    fDone = button(QStringLiteral("Done"), QStringLiteral("Close Key Map and apply changes"), this);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(fUpdate);
    buttons->addSpacing(12);
    buttons->addWidget(fLoad);
    buttons->addWidget(fSave);
    buttons->addStretch(1);
    buttons->addWidget(fDone);
    auto* left = new QVBoxLayout;
    left->addWidget(fList, 1);
    left->addWidget(stateBox);
    left->addWidget(mappingBox);
    auto* all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(buttons);
    // The window's width grows with the label column.
    resize(fMaxLableWidth + 420, 560);

    // The default file chooser; ChooseFile may be replaced before any button is pressed.
    ChooseFile = [this](bool save) { return chooseFileWithDialog(save); };

    connect(fStates, &QButtonGroup::idClicked, this, [this] { fillList(); });
    connect(fList, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 comes while the list is cleared or has no current row, and the field is left
        // alone then.
        if (row >= 0)
            fMapping->setText(fKeyMap.StoredMapping(SelectedState(), row));
    });
    connect(fUpdate, &QPushButton::clicked, this, &TMapTermKeys::UpdateAct);
    connect(fMapping, &QLineEdit::returnPressed, this, &TMapTermKeys::UpdateAct);
    connect(fLoad, &QPushButton::clicked, this, [this] {
        const QString path = ChooseFile(false);
        // An empty path means the choice was cancelled, so nothing is loaded.
        if (!path.isEmpty())
            LoadKeyMapFile(path);
    });
    connect(fSave, &QPushButton::clicked, this, [this] {
        const QString path = ChooseFile(true);
        if (!path.isEmpty())
            SaveKeyMapFile(path);
    });
    connect(fDone, &QPushButton::clicked, this, &QDialog::accept);

    fillList();
}

QString TMapTermKeys::MappKey(const QKeyEvent* event) const
{
    const int keyWord = KeyWordFromQtKey(event->key());
    // Keys outside the map give an empty string without asking the map.
    if (keyWord == 0)
        return QString();
    return fKeyMap.MappKey(keyWord, ShiftStateFromQt(event->modifiers()));
}

int TMapTermKeys::SelectedState() const
{
    const int id = fStates->checkedId();
    // -1, meaning no button is checked, counts as Normal.
    return id < 0 ? kms_Normal : id;
}

void TMapTermKeys::SetSelectedState(int state)
{
    // A state with no button is ignored, and the list keeps showing its current state.
    if (auto* b = fStates->button(state)) {
        b->setChecked(true);
        fillList();
    }
}

int TMapTermKeys::SelectedKey() const
{
    return fList->currentRow();
}

void TMapTermKeys::SetSelectedKey(int keyIndex)
{
    fList->setCurrentRow(keyIndex);
}

void TMapTermKeys::fillList()
{
    const int state = SelectedState();
    // The row is read before any rebuild, so the same key stays selected after a state switch.
    const int row = fList->currentRow();
    // Items are created only when the count differs, which happens on the first fill. Later fills
    // rewrite the items in place, so the current row and selection survive.
    if (fList->count() != MappableKeyCount) {
        fList->clear();
        for (int key = 0; key < MappableKeyCount; ++key)
            fList->addItem(QString());
    }
    for (int key = 0; key < MappableKeyCount; ++key) {
        QListWidgetItem* item = fList->item(key);
        item->setData(kLabelRole, KeyMapLabel(state, key));
        item->setText(fKeyMap.StoredMapping(state, key));
    }
    // The field follows the same key into the new state, dropping any text that UpdateAct has not
    // stored.
    if (row >= 0)
        fMapping->setText(fKeyMap.StoredMapping(state, row));
    fList->viewport()->update();
}

void TMapTermKeys::UpdateAct()
{
    const int key = SelectedKey();
    // With no selected row there is nothing to store.
    if (key < 0)
        return;
    // The field then shows what SetMapping returns rather than what was typed, and fillList
    // refreshes the row.
    fMapping->setText(fKeyMap.SetMapping(SelectedState(), key, fMapping->text()));
    fillList();
}

bool TMapTermKeys::LoadKeyMapFile(const QString& path)
{
    // The folder is remembered even when loading fails. The list is refilled either way to show
    // whatever the map now holds.
    fLastFolder = QFileInfo(path).absolutePath();
    const bool ok = fKeyMap.LoadFromFile(path);
    fillList();
    return ok;
}

bool TMapTermKeys::SaveKeyMapFile(const QString& path)
{
    fLastFolder = QFileInfo(path).absolutePath();
    return fKeyMap.SaveToFile(path);
}

QString TMapTermKeys::chooseFileWithDialog(bool save)
{
    const QString filter = QStringLiteral("Key Map File (*.kmap)");
    // The start path places the dialog in the last folder used.
    const QString start = QDir(fLastFolder).filePath(QStringLiteral("*.kmap"));
    if (save) {
        QFileDialog dlg(this, QStringLiteral("Save Key Mappings"), start, filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets .kmap added.
        dlg.setDefaultSuffix(QStringLiteral("kmap"));
        // value(0) yields an empty path when nothing was selected.
        return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
    }
    QFileDialog dlg(this, QStringLiteral("Load Key Mappings"), start, filter);
    // Loading accepts only a file that exists.
    dlg.setFileMode(QFileDialog::ExistingFile);
    return dlg.exec() == QDialog::Accepted ? dlg.selectedFiles().value(0) : QString();
}

void TMapTermKeys::done(int r)
{
    // The user's default.kmap always holds the map last used; a write failure is noted for the
    // window to tell (FileProblems).
    fKeyMap.SaveSettingsFile();
    QDialog::done(r);
}

} // namespace kestra
