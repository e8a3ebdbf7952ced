/*
 * Offers colours in a combo box: entry 0 is "Custom...", and each later entry carries a 0x00BBGGRR
 * value under kColorRole. Choosing Custom opens a colour dialog and then selects the matching
 * entry or appends a new one. fLastIndex keeps the last real colour so that Selected never reads
 * the Custom entry, and colorChanged is emitted only for real entries.
 */
#include "config/ColorBox.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace kestra {

namespace {
constexpr int kColorRole = Qt::UserRole + 1;
constexpr int kCustomEntry = 0;

struct NamedColor {
    const char* name;
    uint32_t color; // 0x00BBGGRR
};
const NamedColor kColors[] = {
    {"Black", 0x000000},       {"Maroon", 0x000080},   {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},        {"Purple", 0x800080},   {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},      {"Red", 0x0000FF},      {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},        {"Fuchsia", 0xFF00FF},  {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6}, {"Cream", 0xF0FBFF}, {"Medium Gray", 0xA4A0A0},
};

QIcon swatch(uint32_t color)
{
    QPixmap p(16, 12);
    p.fill(qColorFromTColor(color));
    QPainter painter(&p);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 15, 11);
    return QIcon(p);
}
} // namespace

QColor qColorFromTColor(uint32_t c)
{
    // Red is the low byte: 0x030201 gives red 1, green 2, blue 3, and tColorFromQColor packs them
    // back the same way.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

uint32_t tColorFromQColor(const QColor& c)
{
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent)
{
    addItem(QStringLiteral("Custom..."));
    setItemData(kCustomEntry, QVariant(), kColorRole);
    for (const auto& c : kColors)
        addColor(QString::fromLatin1(c.name), c.color);
    setCurrentIndex(1);
    // Set by hand because the index-change handler is connected only below.
    fLastIndex = 1;
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index == kCustomEntry)
            chooseCustom();
    });
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == kCustomEntry)
            return;
        fLastIndex = index;
        emit colorChanged(Selected());
    });
}

int TColorBox::addColor(const QString& name, uint32_t color)
{
    addItem(swatch(color), name, QVariant::fromValue(color));
    // The value also goes under kColorRole, the role that Selected and SetSelected read.
    setItemData(count() - 1, QVariant::fromValue(color), kColorRole);
    return count() - 1;
}

uint32_t TColorBox::Selected() const
{
    const int i = currentIndex() == kCustomEntry ? fLastIndex : currentIndex();
    return itemData(i, kColorRole).value<uint32_t>();
}

void TColorBox::SetSelected(uint32_t color)
{
    // The top byte is dropped, so 0xFF000080 matches the entry stored as 0x000080; the search
    // starts at 1 to pass over Custom, which holds no colour.
    color &= 0xFFFFFF;
    for (int i = 1; i < count(); ++i) {
        if (itemData(i, kColorRole).value<uint32_t>() == color) {
            setCurrentIndex(i);
            return;
        }
    }
    const QColor q = qColorFromTColor(color);
    // With no match a new entry is appended, named by its hex value: 0x030201 becomes "#010203".
    setCurrentIndex(addColor(q.name(QColor::HexRgb).toUpper(), color));
}

void TColorBox::chooseCustom()
{
    const QColor chosen = QColorDialog::getColor(qColorFromTColor(Selected()), this);
    if (chosen.isValid())
        SetSelected(tColorFromQColor(chosen));
    else
        setCurrentIndex(fLastIndex);
}

} // namespace kestra
