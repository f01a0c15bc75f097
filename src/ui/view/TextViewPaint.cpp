/*
 * Paints the rows screenRows gives: the background, each row's pieces with the selection as
 * formats, a selected line break, the caret and a drop caret. It then notes the widths seen for
 * the horizontal bar. The caret's rectangle is found from the same rows, kept in m_caretRect, and
 * passed to the input method when it changes. All colours come from paintGroup, and restartBlink
 * shows the caret and restarts its blink timer.
 */
#include "ui/view/TextView.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLine>

namespace ordelo {

QPalette::ColorGroup TextView::paintGroup() const
{
    // Without the focus the text is drawn in the inactive colours, which a window may use to
    // hide its selection.
    return hasFocus() ? palette().currentColorGroup() : QPalette::Inactive;
}

void TextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette::ColorGroup group = paintGroup();
    // Only the exposed rectangle is cleared.
    painter.fillRect(event->rect(), palette().color(group, QPalette::Base));
    painter.setPen(palette().color(group, QPalette::Text));
    const std::vector<ScreenRow> rows = screenRows();
    const std::optional<QRect> caret = caretRect(rows);
    for (const ScreenRow &row : rows) {
        // Each row owns a full-width band one row high, and rows whose band misses the exposed
        // area are not drawn.
        const QRect band(0, row.y, viewport()->width(), m_rowHeight);
        if (!band.intersects(event->rect())) {
            continue;
        }
        paintRow(painter, row, band);
    }
    // Updated whatever the blink phase, so the input method's position stays right while the caret
    // is hidden; it is empty when the caret is off screen.
    m_caretRect = caret.value_or(QRect());
    if (caret && m_caretShown && hasFocus() && m_preeditCursorShown) {
        painter.fillRect(*caret, palette().color(group, QPalette::Text));
    }
    // Whatever moved the caret on screen (a scroll, a wider row, another font), the input
    // method puts its window by it.
    if (hasFocus() && m_caretRect != m_toldCaret) {
        m_toldCaret = m_caretRect;
        tellInputMethod();
    }
    if (m_dropCaret) {
        if (const std::optional<QRect> drop = caretRectAt(rows, *m_dropCaret)) {
            // One pixel wider than the caret.
            painter.fillRect(drop->adjusted(0, 0, 1, 0), palette().color(group, QPalette::Text));
        }
    }
    noteWidths(rows);
}

void TextView::paintRow(QPainter &painter, const ScreenRow &row, const QRect &clip) const
{
    // A layout draws every line that touches the clip, so a wrapped piece's neighbouring rows
    // would be drawn again over each other; each row paints its own band only.
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    for (const ScreenPiece &piece : row.pieces) {
        // The origin rises by piece.row rows, so the layout's row piece.row lands in this band;
        // for example, row 2 with 18 pixel rows at y 36 gives origin y 0.
        const QPointF origin(kMargin + piece.x - static_cast<qreal>(m_xOffset),
                             row.y - piece.row * m_rowHeight);
        piece.laid->layout.draw(&painter, origin, selectionIn(row, piece), clip);
    }
    paintSelectedBreak(painter, row);
    painter.restore();
}

void TextView::paintSelectedBreak(QPainter &painter, const ScreenRow &row) const
{
    const ScreenPiece &last = row.pieces.back();
    const std::uint64_t end = m_text.lineEnd(row.line);
    const std::uint64_t from = std::min(m_anchor, m_position);
    const std::uint64_t to = std::max(m_anchor, m_position);
    // A selected line break shows as a blank's width of selection after the row's text.
    if (last.row + 1 != last.laid->rows ||
        row.lineStart + last.laid->start + last.laid->text.bytes() != end || from > end ||
        to <= end) {
        return;
    }
    const QTextLine line = last.laid->layout.lineAt(last.row);
    // Starts just after the row's own text.
    const qreal x = kMargin + last.x - static_cast<qreal>(m_xOffset) + line.naturalTextWidth();
    const QPalette::ColorGroup group = paintGroup();
    painter.fillRect(
        QRectF(x, row.y, QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')), m_rowHeight),
        palette().color(group, QPalette::Highlight));
}

QList<QTextLayout::FormatRange> TextView::selectionIn(const ScreenRow &row,
                                                      const ScreenPiece &piece) const
{
    const std::uint64_t from = std::min(m_anchor, m_position);
    const std::uint64_t to = std::max(m_anchor, m_position);
    const std::uint64_t start = row.lineStart + piece.laid->start;
    const std::uint64_t end = start + piece.laid->text.bytes();
    // An empty selection or one outside the piece gives no formats.
    if (from == to || to <= start || from >= end) {
        return {};
    }
    const view::LaidText &text = piece.laid->text;
    // Clamped to the piece and turned into units; for example, a piece at byte 100 with a
    // selection of 90 to 105 gives bytes 0 to 5.
    const qsizetype first = text.unitOf(static_cast<std::uint32_t>(std::max(from, start) - start));
    const qsizetype last = text.unitOf(static_cast<std::uint32_t>(std::min(to, end) - start));
    const QPalette::ColorGroup group = paintGroup();
    QTextLayout::FormatRange range;
    range.start = static_cast<int>(first);
    range.length = static_cast<int>(last - first);
    range.format.setBackground(palette().color(group, QPalette::Highlight));
    range.format.setForeground(palette().color(group, QPalette::HighlightedText));
    return {range};
}

std::optional<QRect> TextView::caretRect(const std::vector<ScreenRow> &rows) const
{
    return caretRectAt(rows, m_position);
}

std::optional<QRect> TextView::caretRectAt(const std::vector<ScreenRow> &rows,
                                           std::uint64_t offset) const
{
    for (const ScreenRow &row : rows) {
        for (const ScreenPiece &piece : row.pieces) {
            const std::uint64_t start = row.lineStart + piece.laid->start;
            const std::uint64_t end = start + piece.laid->text.bytes();
            // The end is inclusive, so a caret at a piece's end can still be found in it; nullopt
            // means the caret is on no shown row.
            if (offset < start || offset > end) {
                continue;
            }
            qsizetype unit = piece.laid->text.unitOf(static_cast<std::uint32_t>(offset - start));
            // The caret stands at the composed text's own cursor.
            if (piece.laid->text.preeditUnit() >= 0 && offset == piece.laid->preeditOffset) {
                unit = piece.laid->text.preeditUnit() + m_preeditCursor;
            }
            const QTextLine line = piece.laid->layout.lineForTextPosition(static_cast<int>(unit));
            // The end of a piece that another follows belongs to that next piece.
            const bool nextOwns = offset == end && end != m_text.lineEnd(row.line);
            // A wrapped piece appears in several screen rows, so only the row showing the caret's
            // line of the layout takes it.
            if (!line.isValid() || line.lineNumber() != piece.row || nextOwns) {
                continue;
            }
            const qreal x = kMargin + piece.x - static_cast<qreal>(m_xOffset) +
                            line.cursorToX(static_cast<int>(unit));
            return QRect(static_cast<int>(x), row.y, 1, m_rowHeight);
        }
    }
    return std::nullopt;
}

void TextView::restartBlink()
{
    m_caretShown = true;
    // Each half of the flash time is one phase. With no focus or a flash time of 0, the timer
    // stops and the caret stays shown.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0) {
        m_blink.start(flash / 2, this);
    } else {
        m_blink.stop();
    }
    viewport()->update();
}

} // namespace ordelo
