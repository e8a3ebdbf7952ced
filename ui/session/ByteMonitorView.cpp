/*
 * Draws a TByteMonitor's lines in a scroll area whose vertical scroll bar counts lines rather than
 * pixels, so its value is the index of the top line shown. Refresh recomputes both scroll ranges
 * from the model and keeps the view on the same lines as older ones drop off the front. paintEvent
 * then draws only the lines from that index down to the viewport's bottom edge.
 */
#include "ByteMonitorView.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

namespace kestra {

TByteMonitorView::TByteMonitorView(const TByteMonitor& monitor, QWidget* parent)
    : QAbstractScrollArea(parent), fMonitor(monitor)
{
    setObjectName(QStringLiteral("ByteMonitorView"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

QSize TByteMonitorView::sizeHint() const
{
    // 98 digit widths of the fixed font across and 20 lines down.
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 98, 20 * lineHeight()};
}

int TByteMonitorView::lineHeight() const
{
    return std::max(1, fontMetrics().height());
}

int TByteMonitorView::visibleLines() const
{
    return std::max(1, viewport()->height() / lineHeight());
}

void TByteMonitorView::Refresh()
{
    QScrollBar* bar = verticalScrollBar();
    // Taken before the range changes, so a view that was scrolled to the end follows the new
    // lines.
    const bool atBottom = bar->value() >= bar->maximum();
    // Lines dropped at the front move the lines in view up by as many.
    const auto dropped = qint64(fMonitor.FirstLineNumber() - fFirstLineNumber);
    fFirstLineNumber = fMonitor.FirstLineNumber();
    // For example, with the top line at index 40 and 10 lines dropped since the last refresh, the
    // same line is now at index 30; this is clamped to 0 when the line in view was itself dropped.
    const int top = std::max<qint64>(0, bar->value() - dropped);
    const int max = std::max(0, int(fMonitor.LineCount()) - visibleLines());
    bar->setRange(0, max);
    bar->setPageStep(visibleLines());
    bar->setValue(atBottom ? max : std::min(top, max));
    horizontalScrollBar()->setRange(
        0, std::max(0, fontMetrics().horizontalAdvance(QLatin1Char('0')) * 100 - viewport()->width()));
    viewport()->update();
}

void TByteMonitorView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    Refresh();
}

void TByteMonitorView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const int h = lineHeight();
    const int ascent = fontMetrics().ascent();
    // Horizontal scrolling shifts the text left in pixels, after a 4-pixel left margin.
    const int x = 4 - horizontalScrollBar()->value();
    const std::size_t first = std::size_t(verticalScrollBar()->value());
    // The extra line covers a partly visible row at the bottom; min keeps the index inside the
    // model.
    const std::size_t end = std::min(fMonitor.LineCount(), first + std::size_t(visibleLines()) + 1);
    for (std::size_t i = first; i < end; ++i) {
        const TMonitorLine& line = fMonitor.Line(i);
        p.setPen(line.Sent ? SentColor : ReceivedColor);
        p.drawText(x, int(i - first) * h + ascent, TByteMonitor::FormatLine(line));
    }
}

} // namespace kestra
