// A colour list as the settings dialog uses it: the standard colours, a few extended ones, and a
// "Custom..." entry that opens the colour chooser. Values are 0x00BBGGRR colours.
#pragma once

#include <QColor>
#include <QComboBox>
#include <cstdint>

namespace kestra {

QColor qColorFromTColor(uint32_t c);
uint32_t tColorFromQColor(const QColor& c);

class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);

    uint32_t Selected() const;
    // Selects the colour, adding it as a custom entry when it is not in the list.
    void SetSelected(uint32_t color);

signals:
    void colorChanged(uint32_t color);

private:
    int addColor(const QString& name, uint32_t color);
    void chooseCustom();
    int fLastIndex = -1;
};

} // namespace kestra
