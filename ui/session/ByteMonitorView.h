// The "Byte Monitor" pane's list: the lines of a TByteMonitor drawn straight from the model, only
// those in view, received lines in one colour and sent lines in another. The model is read when
// the pane repaints (Refresh, on the module's timer), never per byte.
#pragma once

#include "terminal/ByteMonitor.h"

#include <QAbstractScrollArea>
#include <QColor>

namespace kestra {

class TByteMonitorView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TByteMonitorView(const TByteMonitor& monitor, QWidget* parent = nullptr);

    // Takes in what the model holds now: the scroll range follows, the view stays on its lines,
    // and a view at the bottom stays at the bottom.
    void Refresh();
    // Wide enough for a whole line: time, direction, 16 bytes and their meaning.
    QSize sizeHint() const override;

    QColor ReceivedColor{0x00, 0x60, 0x00};
    QColor SentColor{0xB0, 0x30, 0x00};

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int lineHeight() const;
    int visibleLines() const;

    const TByteMonitor& fMonitor;
    std::uint64_t fFirstLineNumber = 0;
};

} // namespace kestra
