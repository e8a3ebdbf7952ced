#include "TerminalView.h"

#include "terminal/Scrollback.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestra {

const QString TTerminalView::kCellSampleText =
    QStringLiteral("1234567890ABCDEFGHIJKLMNOP~1!@#$%^&*()_{}[]><?gjq");

namespace {
constexpr int kCursorBarHeight = 4;
constexpr int kMaxCachedGlyphs = 8192;
} // namespace

TTerminalView::TTerminalView(QWidget* parent)
    : QWidget(parent), fVertScrollBar(new QScrollBar(Qt::Vertical, this)),
      fHorzScrollBar(new QScrollBar(Qt::Horizontal, this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    fVertScrollBar->hide();
    fHorzScrollBar->hide();
    fVertScrollBar->setFocusPolicy(Qt::NoFocus);
    fHorzScrollBar->setFocusPolicy(Qt::NoFocus);
    // The bars fill their own background, so a bar that redraws (its range grows with every line
    // going into the scrollback) does not make the terminal beneath it paint again.
    fVertScrollBar->setAutoFillBackground(true);
    fHorzScrollBar->setAutoFillBackground(true);
    auto moved = [this] {
        if (fSettingBars)
            return;
        fTerminal.SetViewPosition(fHorzScrollBar->value(), fVertScrollBar->value());
        // A pan the model asked for (output moving the cursor) waits for the paint timer like
        // the cells do; the user's own scrolling shows at once.
        if (fPanning)
            oweClientPaint();
        else
            update(clientRect());
    };
    connect(fVertScrollBar, &QScrollBar::valueChanged, this, moved);
    connect(fHorzScrollBar, &QScrollBar::valueChanged, this, moved);

    fPaintTimer.setSingleShot(true);
    fPaintTimer.setInterval(kPaintIntervalMs);
    connect(&fPaintTimer, &QTimer::timeout, this, [this] {
        renderVisible();
        // Only what was drawn anew (here or by a paint since) is repainted on the widget, and
        // never the scroll bars.
        const QRect client = clientRect();
        if (fClientOwed)
            update(client);
        else if (!fDrawnArea.isEmpty())
            update(fDrawnArea.translated(-fHorzScrollBar->value(), -fVertScrollBar->value())
                       .intersected(client));
        fClientOwed = false;
        fDrawnArea = QRect();
    });

    fTimer1.setInterval(500);
    connect(&fTimer1, &QTimer::timeout, this, [this] { fTerminal.CursorTimerTick(); });

    fTerminal.SetView(this);
    fTimer1.start();
}

TTerminalView::~TTerminalView()
{
    fTerminal.SetView(nullptr);
}

QColor TTerminalView::ToQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QRgb TTerminalView::toRgb(TColor c)
{
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QSize TTerminalView::sizeHint() const
{
    if (fTerminal.AutoSize())
        return {fTerminal.Columns() * fTerminal.CellWidth(), fTerminal.Rows() * fTerminal.CellHeight()};
    return QWidget::sizeHint();
}

QFont TTerminalView::cellFont(bool bold, bool underline) const
{
    QFont f(fTerminal.FontName());
    // Where the chosen face is missing, fall back to a fixed-pitch face, not a proportional one.
    f.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    f.setFixedPitch(true);
    f.setPointSize(std::max(1, fTerminal.FontSize()));
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

// ---- model notifications: mark what changed --------------------------------------------------

void TTerminalView::markDirty(int column, int row)
{
    if (fAllDirty)
        return;
    if (row < 0 || row >= int(fRowMap.size()) || column < 0 || column > 255)
        return;
    const size_t slot = size_t(fRowMap[size_t(row)]);
    fDirty[slot].set(size_t(column));
    fRowDirty[slot] = true;
    // Rows out of view may stay dirty across paints, so the timer is asked for every change.
    fAnyDirty = true;
    schedulePaint();
}

void TTerminalView::markRowsDirty(int firstRow, int lastRow)
{
    if (fAllDirty)
        return;
    firstRow = std::max(0, firstRow);
    lastRow = std::min(int(fRowMap.size()) - 1, lastRow);
    for (int r = firstRow; r <= lastRow; ++r) {
        const size_t slot = size_t(fRowMap[size_t(r)]);
        fDirty[slot].set();
        fRowDirty[slot] = true;
    }
    if (firstRow <= lastRow) {
        fAnyDirty = true;
        schedulePaint();
    }
}

// The whole grid is owed a draw: one flag, however often it is asked for before the next paint.
void TTerminalView::markAllDirty()
{
    if (fAllDirty)
        return;
    fAllDirty = true;
    fAnyDirty = true;
    schedulePaint();
}

void TTerminalView::schedulePaint()
{
    if (!fPaintTimer.isActive())
        fPaintTimer.start();
}

void TTerminalView::cellChanged(int column, int row)
{
    markDirty(column, row);
    selectionWritten(row, row);
}

void TTerminalView::rowsChanged(int firstRow, int lastRow)
{
    markRowsDirty(firstRow, lastRow);
    selectionWritten(firstRow, lastRow);
}

void TTerminalView::rowsScrolled(int firstRow, int lastRow, int delta)
{
    // Rows going into the scrollback keep their line numbers; any other move of selected rows
    // puts other text under the selection.
    if (!fScrollingOff)
        selectionWritten(firstRow, lastRow);
    fScrollingOff = false;
    // With the whole grid owed a draw, every strip is drawn from the model anyway.
    if (fAllDirty)
        return;
    lastRow = std::min(lastRow, int(fRowMap.size()) - 1);
    const int n = std::abs(delta);
    if (firstRow < 0 || firstRow > lastRow || n == 0 || n > lastRow - firstRow) {
        markRowsDirty(firstRow, lastRow);
        return;
    }
    // The whole band shows other pixels now: it is repainted on the widget at the next paint.
    noteDrawn(0, fTerminal.Columns() - 1, firstRow);
    noteDrawn(0, fTerminal.Columns() - 1, lastRow);
    // The pixel rows move with their cells: rotate the row map over the band.
    auto first = fRowMap.begin() + firstRow, end = fRowMap.begin() + lastRow + 1;
    if (delta > 0)
        std::rotate(first, first + n, end);
    else
        std::rotate(first, end - n, end);
    // The uncovered rows hold null cells: background only, filled when the image is next updated.
    const int from = delta > 0 ? lastRow - n + 1 : firstRow;
    for (int r = from; r < from + n; ++r) {
        const size_t slot = size_t(fRowMap[size_t(r)]);
        fDirty[slot].reset();
        fRowDirty[slot] = false;
        fRowBlank[slot] = true;
    }
    if (fBarDrawn)
        markDirty(fBarColumn, fBarRow);
    // Rows out of view may stay dirty across paints, so the timer is asked for every change.
    fAnyDirty = true;
    schedulePaint();
}

void TTerminalView::cursorDrawn(int column, int row)
{
    fBarDrawn = true;
    fBarColumn = column;
    fBarRow = row;
    markDirty(column, row);
}

void TTerminalView::cursorRemoved(int column, int row)
{
    fBarDrawn = false;
    markDirty(column, row);
}

void TTerminalView::refreshDisplay()
{
    markAllDirty();
}

void TTerminalView::rebuildDisplay()
{
    // A new font colour leaves the cell size and the images as they are: the glyph caches are
    // keyed by the colours drawn, so the grid is only owed a draw.
    if (fTerminal.FontName() == fBuiltFace && fTerminal.FontSize() == fBuiltSize &&
        fTerminal.Rows() == fBuiltRows && fTerminal.Columns() == fBuiltColumns) {
        markAllDirty();
        return;
    }
    rebuildGeometry();
}

void TTerminalView::rebuildGeometry()
{
    ++fGeometryRebuildCount;
    fBuiltFace = fTerminal.FontName();
    fBuiltSize = fTerminal.FontSize();
    fBuiltRows = fTerminal.Rows();
    fBuiltColumns = fTerminal.Columns();
    fFont = cellFont(false, false);
    QFontMetrics fm(fFont);
    const int cellHeight = fm.height() + 2;
    const int cellWidth = int(std::ceil(fm.horizontalAdvance(kCellSampleText) / 49.0)) + 2;
    fAscent = fm.ascent();
    fTerminal.SetCellSize(cellWidth, cellHeight);
    fGlyphs.clear();
    fGlyphMasks.clear();

    const int rows = fTerminal.Rows();
    fStrips.assign(size_t(rows), QImage());
    for (QImage& strip : fStrips)
        strip = QImage(fTerminal.Columns() * cellWidth, cellHeight, QImage::Format_RGB32);
    fDirty.assign(size_t(rows), {});
    fRowDirty.assign(size_t(rows), 0);
    fRowBlank.assign(size_t(rows), 0);
    fStripFill.assign(size_t(rows), 0);
    fRowMap.resize(size_t(rows));
    for (int r = 0; r < rows; ++r)
        fRowMap[size_t(r)] = r;
    fAllDirty = false;
    fDrawnArea = QRect();
    markAllDirty();
    updateScrollBars();
    updateGeometry();
    if (fTerminal.AutoSize() && !parentWidget())
        resize(sizeHint());
    update();
}

void TTerminalView::backgroundChanged()
{
    // The part of the client the grid does not cover shows the new background at the next paint.
    oweClientPaint();
}

void TTerminalView::oweClientPaint()
{
    fClientOwed = true;
    schedulePaint();
}

QRect TTerminalView::clientRect() const
{
    return {0, 0, clientWidth(), clientHeight()};
}

void TTerminalView::scrollViewToCursor()
{
    if (InScrollback())
        return; // the user is reading the scrollback: output does not move the view
    if (!fVertScrollBar->isVisible() && !fHorzScrollBar->isVisible() && fVertScrollBar->isHidden() &&
        fHorzScrollBar->isHidden())
        return;
    const int w = fTerminal.CellWidth(), h = fTerminal.CellHeight();
    const int top = fTerminal.CurrentRow() * h, left = fTerminal.CurrentColumn() * w;
    fPanning = true;
    if (!fVertScrollBar->isHidden()) {
        const int viewTop = fVertScrollBar->value(), viewHeight = clientHeight();
        if (top + h > viewTop + viewHeight)
            fVertScrollBar->setValue(viewTop + (top + h - (viewTop + viewHeight)));
        else if (top < viewTop)
            fVertScrollBar->setValue(viewTop - (viewTop - top));
    }
    if (!fHorzScrollBar->isHidden()) {
        const int viewLeft = fHorzScrollBar->value(), viewWidth = clientWidth();
        if (left + w > viewLeft + viewWidth)
            fHorzScrollBar->setValue(viewLeft + (left + w - (viewLeft + viewWidth)));
        else if (left < viewLeft)
            fHorzScrollBar->setValue(left);
    }
    fPanning = false;
}

void TTerminalView::moveViewTop(int positionDelta)
{
    if (fVertScrollBar->isHidden())
        return;
    fVertScrollBar->setValue(std::clamp(fVertScrollBar->value() + positionDelta, fVertScrollBar->minimum(),
                                        fVertScrollBar->maximum()));
    update(clientRect());
}

void TTerminalView::viewPositionChanged()
{
    applyViewPosition();
}

void TTerminalView::applyViewPosition()
{
    fHorzScrollBar->setValue(fTerminal.ViewLeft());
    fVertScrollBar->setValue(fTerminal.ViewTop());
    update(clientRect());
}

void TTerminalView::viewPropertiesChanged()
{
    updateGeometry();
    if (fTerminal.AutoSize() && !parentWidget())
        resize(sizeHint());
}

// ---- drawing -----------------------------------------------------------------------------------

void TTerminalView::FlushDisplay()
{
    renderDirty();
}

void TTerminalView::noteDrawn(int firstColumn, int lastColumn, int row)
{
    const int w = fTerminal.CellWidth(), h = fTerminal.CellHeight();
    fDrawnArea |= QRect(firstColumn * w, row * h, (lastColumn - firstColumn + 1) * w, h);
}

void TTerminalView::renderDirty()
{
    renderRows(0, int(fRowMap.size()) - 1);
}

// The rows the view shows now; the others are drawn when they come into view or the image is read.
void TTerminalView::renderVisible()
{
    const int h = fTerminal.CellHeight();
    const int top = fVertScrollBar->isHidden() ? 0 : fVertScrollBar->value();
    renderRows(top / h, (top + std::max(1, clientHeight()) - 1) / h);
}

void TTerminalView::renderRows(int firstRow, int lastRow)
{
    if (!fAnyDirty)
        return;
    const int rows = int(fRowMap.size());
    if (fAllDirty) {
        // The whole-grid draw owed: every cell of every row, now or when its row is next shown.
        fAllDirty = false;
        ++fFullRedrawCount;
        for (size_t slot = 0; slot < fDirty.size(); ++slot) {
            fDirty[slot].set();
            fRowDirty[slot] = true;
            fRowBlank[slot] = false;
        }
    }
    firstRow = std::max(0, firstRow);
    lastRow = std::min(rows - 1, lastRow);
    const QRgb background = toRgb(fTerminal.Color());
    bool remaining = false;
    for (int r = 0; r < rows; ++r) {
        const size_t slot = size_t(fRowMap[size_t(r)]);
        if (r < firstRow || r > lastRow) {
            remaining = remaining || fRowDirty[slot] || fRowBlank[slot];
            continue;
        }
        renderRow(r, background);
    }
    fAnyDirty = remaining;
}

void TTerminalView::renderRow(int row, QRgb background)
{
    const size_t slot = size_t(fRowMap[size_t(row)]);
    const int columns = fTerminal.Columns();
    if (fRowBlank[slot]) {
        fRowBlank[slot] = false;
        fillRun(row, 0, columns, background);
        noteDrawn(0, columns - 1, row);
    }
    if (!fRowDirty[slot])
        return;
    fRowDirty[slot] = false;
    auto& bits = fDirty[slot];
    const bool barHere = fBarDrawn && fBarRow == row;
    int first = -1, last = -1;
    for (int c = 0; c < columns;) {
        if (!bits.test(size_t(c))) {
            ++c;
            continue;
        }
        if (first < 0)
            first = c;
        // A run of empty cells is one fill of the background.
        int end = c;
        while (end < columns && bits.test(size_t(end)) && !(barHere && end == fBarColumn) &&
               fTerminal.BufferCell(end, row).Attributes.contains(tca_Null))
            ++end;
        if (end > c) {
            fillRun(row, c, end, background);
            last = end - 1;
            c = end;
            continue;
        }
        renderCell(c, row);
        last = c++;
    }
    bits.reset();
    if (first >= 0)
        noteDrawn(first, last, row);
}

// Fills columns from .. to-1 of a row with a colour. A strip known to be all that colour already
// is left alone, so clearing a screen that is clear costs nothing.
void TTerminalView::fillRun(int row, int from, int to, QRgb colour)
{
    const size_t slot = size_t(fRowMap[size_t(row)]);
    if (fStripFill[slot] == colour)
        return;
    const int w = fTerminal.CellWidth();
    fillRect(fStrips[slot], from * w, (to - from) * w, colour);
    fStripFill[slot] = (from == 0 && to >= fTerminal.Columns()) ? colour : 0;
}

void TTerminalView::fillRect(QImage& strip, int x, int width, QRgb colour)
{
    // One look-up of the pixels (bits() checks for sharing once), then plain row steps.
    const int height = strip.height();
    width = std::min(width, strip.width() - x);
    if (width <= 0)
        return;
    uchar* bits = strip.bits();
    const qsizetype step = strip.bytesPerLine();
    for (int y = 0; y < height; ++y, bits += step) {
        auto* line = reinterpret_cast<QRgb*>(bits) + x;
        std::fill(line, line + width, colour);
    }
}

void TTerminalView::renderCell(int column, int row)
{
    const size_t slot = size_t(fRowMap[size_t(row)]);
    QImage& strip = fStrips[slot];
    const int w = fTerminal.CellWidth();
    const int x = column * w;
    if (x + w > strip.width())
        return;
    const TTerminalChar cell = fTerminal.BufferCell(column, row);
    const TColor fontColour = fTerminal.FontColor(), background = fTerminal.Color();
    const bool bar = fBarDrawn && column == fBarColumn && row == fBarRow;
    if (cell.Attributes.contains(tca_Null)) {
        if (!bar) {
            fillRun(row, column, column + 1, toRgb(background));
            return;
        }
        fillRect(strip, x, w, toRgb(background));
    } else {
        auto resolve = [](TColor c, TColor byDefault) {
            return c == clDefault || c == clNone ? byDefault : c;
        };
        QRgb fg = toRgb(resolve(cell.FontColor, fontColour));
        QRgb bg = toRgb(resolve(cell.BgColor, background));
        if (cell.Attributes.contains(tca_Inverted))
            std::swap(fg, bg);
        const uint8_t style = uint8_t((cell.Attributes.contains(tca_Bold) ? 1 : 0) |
                                      (cell.Attributes.contains(tca_Underlined) ? 2 : 0));
        drawGlyph(strip, x, {cell.Character, fg, bg, style});
    }
    fStripFill[slot] = 0;
    if (bar)
        invertBar(column, row);
}

// Draws a glyph at x of a strip: copied from the cache of coloured glyphs when it is there, else
// coloured from its coverage mask (and kept while the cache has room; a flood of colour pairs then
// costs a colouring per cell, never a render of text or a clearing of the cache).
void TTerminalView::drawGlyph(QImage& strip, int x, const GlyphKey& key)
{
    const int height = strip.height();
    uchar* bits = strip.bits() + qsizetype(x) * qsizetype(sizeof(QRgb));
    const qsizetype step = strip.bytesPerLine();
    auto it = fGlyphs.constFind(key);
    if (it == fGlyphs.constEnd() && fGlyphs.size() < kMaxCachedGlyphs) {
        const QImage& mask = glyphMask(key.ch, key.style);
        QImage img(mask.size(), QImage::Format_RGB32);
        colourGlyph(mask, key.fg, key.bg, img.bits(), img.bytesPerLine());
        it = fGlyphs.insert(key, img);
    }
    if (it == fGlyphs.constEnd()) {
        colourGlyph(glyphMask(key.ch, key.style), key.fg, key.bg, bits, step);
        return;
    }
    const size_t bytes = size_t(it->width()) * sizeof(QRgb);
    const uchar* from = it->constBits();
    const qsizetype fromStep = it->bytesPerLine();
    for (int y = 0; y < height; ++y, bits += step, from += fromStep)
        std::memcpy(bits, from, bytes);
}

// Colours a coverage mask channel by channel: the background where the mask is black, the
// foreground where it is white, mixed in between.
void TTerminalView::colourGlyph(const QImage& mask, QRgb fg, QRgb bg, uchar* out, qsizetype step)
{
    const int fr = qRed(fg), fgr = qGreen(fg), fb = qBlue(fg);
    const int br = qRed(bg), bgr = qGreen(bg), bb = qBlue(bg);
    const QRgb background = qRgb(br, bgr, bb), foreground = qRgb(fr, fgr, fb);
    const int width = mask.width(), height = mask.height();
    const uchar* in = mask.constBits();
    const qsizetype inStep = mask.bytesPerLine();
    for (int y = 0; y < height; ++y, in += inStep, out += step) {
        const auto* m = reinterpret_cast<const QRgb*>(in);
        auto* o = reinterpret_cast<QRgb*>(out);
        for (int x = 0; x < width; ++x) {
            const QRgb c = m[x] & 0x00FFFFFF;
            if (c == 0) {
                o[x] = background;
            } else if (c == 0x00FFFFFF) {
                o[x] = foreground;
            } else {
                const auto mix = [](int from, int to, int a) { return from + ((to - from) * a + 127) / 255; };
                o[x] = qRgb(mix(br, fr, qRed(c)), mix(bgr, fgr, qGreen(c)), mix(bb, fb, qBlue(c)));
            }
        }
    }
}

const QImage& TTerminalView::glyphMask(uint32_t ch, uint8_t style)
{
    const uint64_t id = (uint64_t(ch) << 8) | style;
    auto it = fGlyphMasks.constFind(id);
    if (it != fGlyphMasks.constEnd())
        return *it;
    if (fGlyphMasks.size() >= kMaxCachedGlyphs)
        fGlyphMasks.clear();
    QImage img(fTerminal.CellWidth(), fTerminal.CellHeight(), QImage::Format_RGB32);
    img.fill(Qt::black);
    const bool underline = style & 2;
    if (ch != 32 || underline) {
        // Code points that have no 16-bit form (lone surrogates, values past U+10FFFF, which bad
        // UTF-8 can produce) are shown as the replacement character.
        QString text;
        if (ch < 0xD800 || (ch > 0xDFFF && ch < 0x10000))
            text = QChar(char16_t(ch));
        else if (ch >= 0x10000 && ch <= 0x10FFFF) {
            char32_t cp = ch;
            text = QString::fromUcs4(&cp, 1);
        } else
            text = QChar(0xFFFD);
        QPainter p(&img);
        p.setFont(style ? cellFont(style & 1, underline) : fFont);
        p.setPen(Qt::white);
        p.drawText(0, fAscent, text);
    }
    return *fGlyphMasks.insert(id, img);
}

void TTerminalView::invertBar(int column, int row)
{
    QImage& strip = this->strip(row);
    const int w = fTerminal.CellWidth();
    const int x = column * w;
    for (int y = std::max(0, strip.height() - kCursorBarHeight); y < strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y)) + x;
        for (int i = 0; i < w; ++i)
            line[i] = (line[i] ^ 0x00FFFFFF) | 0xFF000000;
    }
}

QImage TTerminalView::DisplayImage()
{
    renderDirty();
    const int h = fTerminal.CellHeight();
    QImage image(fTerminal.Columns() * fTerminal.CellWidth(), fTerminal.Rows() * h, QImage::Format_RGB32);
    for (int r = 0; r < int(fRowMap.size()); ++r) {
        const QImage& s = strip(r);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(r * h + y), s.constScanLine(y), size_t(s.bytesPerLine()));
    }
    return image;
}

void TTerminalView::paintEvent(QPaintEvent* e)
{
    SyncScrollback();
    ++fPaintCount;
    QPainter p(this);
    const QRect client(0, 0, clientWidth(), clientHeight());
    p.setClipRect(client.intersected(e->rect()));
    const int h = fTerminal.CellHeight();
    const int dx = -fHorzScrollBar->value(), dy = -fVertScrollBar->value();
    const QRect grid(dx, dy, fTerminal.Columns() * fTerminal.CellWidth(), fTerminal.Rows() * h);
    // Whatever the grid does not cover shows the terminal's background.
    const QColor background = ToQColor(fTerminal.Color());
    QRegion outside = QRegion(client) - QRegion(grid);
    for (const QRect& r : outside)
        p.fillRect(r, background);
    const int firstRow = std::max(0, (e->rect().top() - dy) / h);
    const int lastRow = std::min(int(fRowMap.size()) - 1, (e->rect().bottom() - dy) / h);
    renderRows(firstRow, lastRow);
    for (int r = firstRow; r <= lastRow; ++r)
        p.drawImage(QPoint(dx, dy + r * h), strip(r));
    if (dy > 0)
        paintScrollback(p, e->rect(), dx, dy);
    if (fSelection.Active())
        paintSelection(p, e->rect(), dx, dy);
    if (fNewOutputBelow)
        paintNewOutputMark(p);
    if (!fVertScrollBar->isHidden() && !fHorzScrollBar->isHidden())
        p.setClipping(false), p.fillRect(QRect(width() - kScrollBarThickness, height() - kScrollBarThickness,
                                               kScrollBarThickness, kScrollBarThickness),
                                         palette().window());
}

// ---- scroll bars -------------------------------------------------------------------------------

int TTerminalView::clientHeight() const
{
    return height() - (fHorzScrollBar->isHidden() ? 0 : kScrollBarThickness);
}

int TTerminalView::clientWidth() const
{
    return width() - (fVertScrollBar->isHidden() ? 0 : kScrollBarThickness);
}

void TTerminalView::updateScrollBars()
{
    const int gridWidth = fTerminal.Columns() * fTerminal.CellWidth();
    const int gridHeight = fTerminal.Rows() * fTerminal.CellHeight();
    const int w = width(), h = height(), t = kScrollBarThickness;
    bool vShown = h < gridHeight || scrollbackHeight() > 0;
    bool hShown = w < gridWidth;
    // A bar takes room: with one shown, the other is needed too if the grid no longer fits beside it.
    for (int pass = 0; pass < 2; ++pass) {
        if (vShown && !hShown)
            hShown = w - t < gridWidth;
        if (hShown && !vShown)
            vShown = h - t < gridHeight;
    }
    fSettingBars = true;
    fVertScrollBar->setVisible(vShown);
    fHorzScrollBar->setVisible(hShown);
    fVertScrollBar->setRange(-scrollbackHeight(), std::max(0, gridHeight + (hShown ? t : 0) - h + 1));
    fHorzScrollBar->setRange(0, std::max(0, gridWidth + (vShown ? t : 0) - w));
    fVertScrollBar->setPageStep(fTerminal.CellHeight());
    fHorzScrollBar->setPageStep(fTerminal.CellWidth());
    fVertScrollBar->setSingleStep(fTerminal.CellHeight() / 4 + 1);
    fHorzScrollBar->setSingleStep(fTerminal.CellWidth() / 4 + 1);
    fVertScrollBar->setGeometry(w - t, 0, t, h - (hShown ? t : 0));
    fHorzScrollBar->setGeometry(0, h - t, w - (vShown ? t : 0), t);
    if (!vShown)
        fVertScrollBar->setValue(0);
    if (!hShown)
        fHorzScrollBar->setValue(0);
    fSettingBars = false;
    fTerminal.SetViewPosition(fHorzScrollBar->value(), fVertScrollBar->value());
    update();
}

void TTerminalView::resizeEvent(QResizeEvent*)
{
    updateScrollBars();
}

// ---- input -------------------------------------------------------------------------------------

bool TTerminalView::event(QEvent* e)
{
    // Tab and Backtab are ordinary keys here, not focus moves, while WantTabs is on.
    if (e->type() == QEvent::KeyPress && fTerminal.WantTabs()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

bool TTerminalView::focusNextPrevChild(bool next)
{
    return fTerminal.WantTabs() ? false : QWidget::focusNextPrevChild(next);
}

void TTerminalView::keyPressEvent(QKeyEvent* e)
{
    if (OnKeyDown && OnKeyDown(e)) {
        e->accept();
        return;
    }
    QString text = e->text();
    const auto mods = e->modifiers();
    // Platforms differ in the text they give for some keys; make the usual ones explicit.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!fTerminal.WantReturns()) {
            e->ignore();
            return;
        }
        text = QString(QChar(13));
        break;
    case Qt::Key_Backspace:
        text = QString(QChar(8));
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        text = QString(QChar(9));
        break;
    case Qt::Key_Escape:
        text = QString(QChar(27));
        break;
    default:
        if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && e->key() >= Qt::Key_A &&
            e->key() <= Qt::Key_Z)
            text = QString(QChar(char16_t(e->key() - Qt::Key_A + 1)));
        break;
    }
    if (text.isEmpty()) {
        e->ignore();
        return;
    }
    if (InScrollback())
        ReturnToScreen();
    if (OnKeyPress)
        for (QChar c : text)
            OnKeyPress(c.unicode());
    e->accept();
}

void TTerminalView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
        setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) {
        SyncScrollback();
        const TTextPosition at = PositionAt(e->position().toPoint());
        if (fDoubleClickAt.isValid() && fDoubleClickAt.elapsed() < QApplication::doubleClickInterval()) {
            fDoubleClickAt.invalidate();
            fSelection.SelectLine(fTerminal, at);
            selectionFinished();
        } else {
            fSelection.Start(at);
            fSelecting = true;
        }
        update();
    } else if (e->button() == Qt::MiddleButton) {
        if (OnMiddleClick)
            OnMiddleClick();
    }
    QWidget::mousePressEvent(e);
}

void TTerminalView::mouseDoubleClickEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) {
        // The word under the pointer: the cell left of the nearest boundary.
        const QPoint p = e->position().toPoint();
        const TTextPosition at = PositionAt(p - QPoint(fTerminal.CellWidth() / 2, 0));
        fSelecting = false;
        fSelection.SelectWord(fTerminal, at);
        fDoubleClickAt.start();
        selectionFinished();
        update();
        e->accept();
        return; // not a press as well: that would be the third click
    }
    QWidget::mouseDoubleClickEvent(e);
}

void TTerminalView::wheelEvent(QWheelEvent* e)
{
    // Only while the display has the keyboard focus; otherwise the wheel is not ours.
    if (!hasFocus()) {
        e->ignore();
        return;
    }
    // A touchpad or fine wheel sends parts of a notch: they add up until a whole notch is reached.
    fWheelRemainder -= e->angleDelta().y(); // positive: down
    const int notches = fWheelRemainder / 120;
    fWheelRemainder -= notches * 120;
    if (notches == 0) {
        e->accept();
        return;
    }
    for (int i = 0; i < std::abs(notches); ++i) {
        const int step = notches > 0 ? 1 : -1;
        if (!(OnMouseWheel && OnMouseWheel(step)))
            fTerminal.MoveViewTop(step * fTerminal.CellHeight());
    }
    e->accept();
}

// ---- scrollback and selection ------------------------------------------------------------------

int TTerminalView::scrollbackHeight() const
{
    return fTerminal.Scrollback().Count() * fTerminal.CellHeight();
}

bool TTerminalView::InScrollback() const
{
    return fVertScrollBar->value() < 0;
}

void TTerminalView::linesScrolledOff(int count)
{
    fScrollingOff = true;
    if (InScrollback())
        fPendingShiftLines += count;
    // The selection may lose its first lines at the scrollback's far end.
    if (fSelection.Active()) {
        const TScrollback& s = fTerminal.Scrollback();
        const std::int64_t oldest = std::int64_t(s.Pushed()) + count - std::max(s.Capacity(), 0);
        if (fSelection.From().Line < oldest)
            fSelection.Clear();
    }
    schedulePaint();
}

void TTerminalView::SyncScrollback()
{
    const int want = -scrollbackHeight();
    if (want == fVertScrollBar->minimum() && fPendingShiftLines == 0) {
        if (!InScrollback())
            fNewOutputBelow = false;
        return;
    }
    const int value = fVertScrollBar->value();
    const int shifted = value - fPendingShiftLines * fTerminal.CellHeight();
    const bool back = value < 0;
    if (fPendingShiftLines > 0 && back)
        fNewOutputBelow = true;
    fPendingShiftLines = 0;
    if (want < 0 && fVertScrollBar->isHidden()) {
        updateScrollBars();
    } else {
        fSettingBars = true;
        fVertScrollBar->setMinimum(want);
        fSettingBars = false;
    }
    if (back) {
        // Keep the same lines in view while new ones come in below.
        fVertScrollBar->setValue(std::max(want, shifted));
    }
    if (!InScrollback())
        fNewOutputBelow = false;
}

void TTerminalView::ReturnToScreen()
{
    fVertScrollBar->setValue(0);
    fNewOutputBelow = false;
    scrollViewToCursor();
    update();
}

TTextPosition TTerminalView::PositionAt(QPoint p) const
{
    const int w = std::max(1, fTerminal.CellWidth()), h = std::max(1, fTerminal.CellHeight());
    const int y = p.y() + fVertScrollBar->value();
    const int row = y >= 0 ? y / h : -((-y + h - 1) / h);
    const int oldest = -fTerminal.Scrollback().Count();
    const int clampedRow = std::clamp(row, oldest, fTerminal.Rows() - 1);
    const int x = p.x() + fHorzScrollBar->value();
    const int column = std::clamp((x + w / 2) / w, 0, fTerminal.Columns());
    return {TTerminalSelection::LineOfRow(fTerminal, clampedRow), column};
}

void TTerminalView::mouseMoveEvent(QMouseEvent* e)
{
    if (fSelecting && (e->buttons() & Qt::LeftButton)) {
        fSelection.Extend(PositionAt(e->position().toPoint()));
        update();
    }
    QWidget::mouseMoveEvent(e);
}

void TTerminalView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && fSelecting) {
        fSelecting = false;
        fSelection.Extend(PositionAt(e->position().toPoint()));
        if (fSelection.Empty())
            fSelection.Clear();
        else
            selectionFinished();
        update();
    }
    QWidget::mouseReleaseEvent(e);
}

void TTerminalView::selectionFinished()
{
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard && clipboard->supportsSelection()) {
        const QString text = SelectedText();
        if (!text.isEmpty())
            clipboard->setText(text, QClipboard::Selection);
    }
}

void TTerminalView::clearSelectionIfTouched(int firstRow, int lastRow)
{
    if (fSelection.TouchesLines(TTerminalSelection::LineOfRow(fTerminal, firstRow),
                                TTerminalSelection::LineOfRow(fTerminal, lastRow))) {
        // A selection ending at column 0 of a line does not take that line.
        const TTextPosition to = fSelection.To();
        if (to.Column == 0 && to.Line == TTerminalSelection::LineOfRow(fTerminal, firstRow) && firstRow == lastRow)
            return;
        fSelection.Clear();
        update();
    }
}

void TTerminalView::paintScrollback(QPainter& p, const QRect& area, int dx, int dy)
{
    const TScrollback& back = fTerminal.Scrollback();
    const int w = fTerminal.CellWidth(), h = fTerminal.CellHeight();
    const TColor fontColour = fTerminal.FontColor(), background = fTerminal.Color();
    const int count = back.Count();
    // Display row k < 0 is scrollback line count + k, drawn at dy + k * h.
    const int firstRow = std::max(-count, (area.top() - dy) / h - 1);
    for (int k = firstRow; k < 0; ++k) {
        const int y = dy + k * h;
        if (y + h <= area.top() || y > area.bottom())
            continue;
        const int line = count + k;
        const int length = std::min(back.Length(line), fTerminal.Columns());
        if (length <= 0)
            continue;
        QImage image(length * w, h, QImage::Format_RGB32);
        image.fill(ToQColor(background));
        for (int c = 0; c < length; ++c) {
            const TTerminalChar cell = back.Cell(line, c);
            if (cell.Attributes.contains(tca_Null))
                continue;
            auto resolve = [](TColor v, TColor byDefault) { return v == clDefault || v == clNone ? byDefault : v; };
            QRgb fg = ToQColor(resolve(cell.FontColor, fontColour)).rgb();
            QRgb bg = ToQColor(resolve(cell.BgColor, background)).rgb();
            if (cell.Attributes.contains(tca_Inverted))
                std::swap(fg, bg);
            const uint8_t style = uint8_t((cell.Attributes.contains(tca_Bold) ? 1 : 0) |
                                          (cell.Attributes.contains(tca_Underlined) ? 2 : 0));
            drawGlyph(image, c * w, {cell.Character, fg, bg, style});
        }
        p.drawImage(QPoint(dx, y), image);
    }
}

void TTerminalView::paintSelection(QPainter& p, const QRect& area, int dx, int dy)
{
    if (fSelection.Empty())
        return;
    const int w = fTerminal.CellWidth(), h = fTerminal.CellHeight();
    const TTextPosition from = fSelection.From(), to = fSelection.To();
    const int firstRow = std::max(TTerminalSelection::RowOfLine(fTerminal, from.Line), (area.top() - dy) / h - 1);
    const int lastRow = std::min({TTerminalSelection::RowOfLine(fTerminal, to.Line), fTerminal.Rows() - 1,
                                  (area.bottom() - dy) / h + 1});
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    for (int row = firstRow; row <= lastRow; ++row) {
        const std::int64_t line = TTerminalSelection::LineOfRow(fTerminal, row);
        const int c0 = line == from.Line ? from.Column : 0;
        const int c1 = line == to.Line ? to.Column : fTerminal.Columns();
        if (c1 > c0)
            p.fillRect(QRect(dx + c0 * w, dy + row * h, (c1 - c0) * w, h), Qt::white);
    }
    p.restore();
}

void TTerminalView::paintNewOutputMark(QPainter& p)
{
    const QString text = QStringLiteral(" new output below \u25BC ");
    const QFontMetrics fm(font());
    const QRect box(clientWidth() - fm.horizontalAdvance(text) - 8, clientHeight() - fm.height() - 8,
                    fm.horizontalAdvance(text) + 4, fm.height() + 4);
    p.save();
    p.setClipping(false);
    p.fillRect(box, QColor(255, 255, 200));
    p.setPen(Qt::black);
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

} // namespace kestra
