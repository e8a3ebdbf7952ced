// The terminal display on screen: the view half of TSimpleTerminal. It owns the screen model,
// keeps an off-screen image of the visible grid, shows the part of it that the two scroll bars
// select, blinks the 4-pixel cursor bar, and hands keys and wheel notches to its owner.
//
// Principles of operation
// - The model tells the view what changed (one cell, rows, a scroll, the cursor bar); the view
//   only marks cells dirty. The image is brought up to date from the model when it is shown: at
//   most every ~16 ms while changes stream in, so a flood of bytes never becomes a flood of
//   paints. Whenever the image is read (paint, DisplayImage) it is exact.
// - Whole-grid work is owed, not done, until the next paint: a refresh, a clear or a colour
//   change of the font or background marks the whole grid (one flag) however often it comes, and
//   the grid is drawn once at the next paint. Only a change of face, size, rows or columns
//   rebuilds the images and scroll bars at once, since the cell size follows from it. The widget
//   is asked to repaint only the part of the grid that was drawn anew.
// - The image is a stack of one strip per grid row, reached through a row map. Scrolling rows
//   rotates the map (the pixel rows move; no cell is drawn again) and the rows uncovered are
//   marked to be filled with the background when the image is next brought up to date.
// - A cell is drawn by copying a glyph image from a cache keyed by character, colours and style.
//   A glyph is rendered once per character and style as a coverage mask (white on black) and
//   coloured from it for each pair of colours, so many colours cost no text rendering; the cursor bar is the
//   bottom 4 pixel rows of its cell inverted, applied when the cell is drawn, so drawing it twice restores
//   the cell.
// - Scroll bar visibility, ranges and steps follow the display's own rules (see updateScrollBars).
#pragma once

#include "terminal/SimpleTerminal.h"
#include "terminal/TerminalSelection.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <bitset>
#include <functional>
#include <vector>

class QScrollBar;

namespace kestra {

class TTerminalView : public QWidget, public SimpleTerminalView {
    Q_OBJECT
public:
    static constexpr int kScrollBarThickness = 17;
    static constexpr int kPaintIntervalMs = 16;
    // The text whose size gives the cell size (49 characters).
    static const QString kCellSampleText;

    explicit TTerminalView(QWidget* parent = nullptr);
    ~TTerminalView() override;

    TSimpleTerminal& Terminal() { return fTerminal; }
    const TSimpleTerminal& Terminal() const { return fTerminal; }

    // Key and wheel hooks for the owner (the main window's keyboard path).
    // OnKeyDown: the key event before it produces a character; return true to consume it.
    std::function<bool(QKeyEvent*)> OnKeyDown;
    // OnKeyPress: each character the key produced (Enter as 13, Backspace 8, Tab 9, Escape 27).
    std::function<void(char16_t)> OnKeyPress;
    // OnMouseWheel: +1 per notch down, -1 per notch up; return true when handled.
    std::function<bool(int notches)> OnMouseWheel;

    // The off-screen image of the whole visible grid, brought up to date first.
    QImage DisplayImage();
    // Brings the image up to date now (what the paint timer does).
    void FlushDisplay();
    // Paints done so far (for measuring that floods do not paint more than every ~16 ms).
    quint64 PaintCount() const { return fPaintCount; }
    // Whole-grid draws done so far (every cell drawn in one pass) and rebuilds of the images and
    // scroll bars (face, size, rows or columns changed): whole-grid work asked for many times
    // between two paints is done once.
    quint64 FullRedrawCount() const { return fFullRedrawCount; }
    quint64 GeometryRebuildCount() const { return fGeometryRebuildCount; }
    QScrollBar* VertScrollBar() const { return fVertScrollBar; }
    QScrollBar* HorzScrollBar() const { return fHorzScrollBar; }
    QTimer& CursorTimer() { return fTimer1; }
    static QColor ToQColor(TColor c);

    QSize sizeHint() const override;

    // ---- scrollback and selection ----
    // The scroll bar reaches above the screen into the scrollback: a negative position shows
    // scrollback lines over the screen's top rows. New output while there does not move what is
    // shown (a "new output below" mark appears instead); typing returns to the screen.
    bool InScrollback() const;
    bool NewOutputBelow() const { return fNewOutputBelow; }
    // Back to the screen with the cursor in view.
    void ReturnToScreen();
    // Takes in lines that scrolled off since the last paint (range and position); paints do it.
    void SyncScrollback();
    // Drag, double-click (a word) and triple-click (a line) select; a finished selection also
    // goes to the X11 primary selection. Cleared when a selected line is written to.
    TTerminalSelection& Selection() { return fSelection; }
    QString SelectedText() const { return fSelection.Text(fTerminal); }
    // The display row and column boundary under a point of the widget (rows < 0: scrollback).
    TTextPosition PositionAt(QPoint p) const;
    // Middle click: paste the primary selection (the owner sends it through its paste path).
    std::function<void()> OnMiddleClick;

    // SimpleTerminalView
    void linesScrolledOff(int count) override;
    void cellChanged(int column, int row) override;
    void rowsChanged(int firstRow, int lastRow) override;
    void rowsScrolled(int firstRow, int lastRow, int delta) override;
    void cursorDrawn(int column, int row) override;
    void cursorRemoved(int column, int row) override;
    void refreshDisplay() override;
    void rebuildDisplay() override;
    void backgroundChanged() override;
    void scrollViewToCursor() override;
    void viewPanOwed() override {}
    void moveViewTop(int positionDelta) override;
    void viewPositionChanged() override;
    void viewPropertiesChanged() override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* e) override;

private:
    int fWheelRemainder = 0; // wheel movement short of a whole notch, in eighths of a degree

    struct GlyphKey {
        uint32_t ch;
        QRgb fg, bg;
        uint8_t style; // bit 0 bold, bit 1 underlined
        bool operator==(const GlyphKey&) const = default;
    };
    friend size_t qHash(const GlyphKey& k, size_t seed) noexcept
    {
        return qHashMulti(seed, k.ch, k.fg, k.bg, k.style);
    }

    void markDirty(int column, int row);
    void markRowsDirty(int firstRow, int lastRow);
    void markAllDirty();
    void oweClientPaint();
    QRect clientRect() const;
    void schedulePaint();
    void renderDirty();
    void renderVisible();
    void renderRows(int firstRow, int lastRow);
    void renderRow(int row, QRgb background);
    void renderCell(int column, int row);
    void fillRun(int row, int from, int to, QRgb colour);
    static QRgb toRgb(TColor c);
    void noteDrawn(int firstColumn, int lastColumn, int row);
    void rebuildGeometry();
    void drawGlyph(QImage& strip, int x, const GlyphKey& key);
    static void colourGlyph(const QImage& mask, QRgb fg, QRgb bg, uchar* out, qsizetype step);
    const QImage& glyphMask(uint32_t ch, uint8_t style);
    void fillRect(QImage& strip, int x, int width, QRgb colour);
    QImage& strip(int row) { return fStrips[size_t(fRowMap[size_t(row)])]; }
    void invertBar(int column, int row);
    void updateScrollBars();
    void applyViewPosition();
    QFont cellFont(bool bold, bool underline) const;
    int clientHeight() const;
    int clientWidth() const;
    // Scrollback and selection (TerminalView.cpp, last section).
    int scrollbackHeight() const;
    void paintScrollback(QPainter& p, const QRect& area, int dx, int dy);
    void paintSelection(QPainter& p, const QRect& area, int dx, int dy);
    void paintNewOutputMark(QPainter& p);
    void selectionWritten(int firstRow, int lastRow)
    {
        if (fSelection.Active())
            clearSelectionIfTouched(firstRow, lastRow);
    }
    void clearSelectionIfTouched(int firstRow, int lastRow);
    void selectionFinished();

    TTerminalSelection fSelection;
    bool fSelecting = false;
    bool fNewOutputBelow = false;
    bool fScrollingOff = false;  // the next rowsScrolled moves rows into the scrollback
    int fPendingShiftLines = 0;  // lines scrolled off while the view was in the scrollback
    QElapsedTimer fDoubleClickAt; // a press soon after a double click is a triple click

    TSimpleTerminal fTerminal;
    // Per slot: the strip image, its dirty cells, whether any cell is dirty, whether the whole strip
    // is to be filled with the background first. fRowMap gives the slot of each visible row.
    std::vector<QImage> fStrips;
    std::vector<std::bitset<256>> fDirty;
    std::vector<uint8_t> fRowDirty;
    std::vector<uint8_t> fRowBlank;
    std::vector<QRgb> fStripFill; // per slot: the one colour the whole strip holds, 0 when mixed
    std::vector<int> fRowMap;
    bool fAnyDirty = false;
    bool fAllDirty = false;   // every cell of the grid is owed a draw
    bool fClientOwed = false; // the whole client area is owed a repaint (background, a pan)
    bool fPanning = false;    // the model is moving the view to the cursor
    // Grid pixels drawn since the widget was last asked to repaint (grid coordinates).
    QRect fDrawnArea;
    // What the images were built for; a rebuild with the same face, size, rows and columns only
    // owes a redraw (the font colour changed).
    QString fBuiltFace;
    int fBuiltSize = -1, fBuiltRows = -1, fBuiltColumns = -1;
    QHash<GlyphKey, QImage> fGlyphs;
    QHash<uint64_t, QImage> fGlyphMasks; // character and style -> coverage, white on black
    QFont fFont;
    int fAscent = 0;
    bool fBarDrawn = false;
    int fBarColumn = 0, fBarRow = 0;
    QScrollBar* fVertScrollBar;
    QScrollBar* fHorzScrollBar;
    QTimer fTimer1;     // cursor blink and owed pans, 500 ms
    QTimer fPaintTimer; // at most one image update per interval while changes stream in
    bool fSettingBars = false;
    quint64 fPaintCount = 0;
    quint64 fFullRedrawCount = 0;
    quint64 fGeometryRebuildCount = 0;
};

} // namespace kestra
