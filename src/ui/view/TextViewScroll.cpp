/*
 * Keeps the top place m_top inside the text and maps it to and from the scroll bars. The vertical
 * bar counts lines when unwrapped, every row exactly for small wrapped texts, and kStepsPerLine
 * steps per line otherwise, the steps of a line shared among its pieces and their rows.
 * updateScrollBars sets both bars with m_syncing raised so scrollContentsBy ignores the moves it
 * causes. A user's move comes back through scrollToBar, which turns the bar's value into m_top and
 * clamps it. The horizontal bar divides pixel offsets by a scale so the range fits an int.
 */
#include "ui/view/TextView.h"

#include <algorithm>
#include <limits>

#include <QScrollBar>
#include <QTimer>

namespace ordelo {

namespace {

// Small texts get a scroll bar that counts rows exactly; laying all of them out stays cheap.
constexpr std::uint64_t kExactBytes = std::uint64_t{32} * 1024;
constexpr std::uint64_t kExactLines = 2000;
// Larger ones map the bar to lines, each line this many steps shared among its pieces.
constexpr std::uint64_t kStepsPerLine = 16;
// The largest range given to a scroll bar, so positions stay within an int.
constexpr std::int64_t kBarLimit = std::int64_t{1} << 30;

} // namespace

bool TextView::exactRows() const
{
    return m_text.size() <= kExactBytes && m_text.lineCount() <= kExactLines;
}

std::uint64_t TextView::rowIndex(const Place &place)
{
    std::uint64_t rows = 0;
    for (std::uint64_t line = 0; line < place.line; ++line) {
        const std::uint64_t count = pieceCount(line);
        for (std::uint64_t piece = 0; piece < count; ++piece) {
            rows += static_cast<std::uint64_t>(laid(line, piece)->rows);
        }
    }
    for (std::uint64_t piece = 0; piece < place.piece; ++piece) {
        rows += static_cast<std::uint64_t>(laid(place.line, piece)->rows);
    }
    return rows + static_cast<std::uint64_t>(place.row);
}

// The inverse of rowIndex; a row past the end gives the last line's last piece at row 0.
TextView::Place TextView::placeOfRow(std::uint64_t row)
{
    Place place;
    for (; place.line < m_text.lineCount(); ++place.line) {
        const std::uint64_t count = pieceCount(place.line);
        for (place.piece = 0; place.piece < count; ++place.piece) {
            const auto rows = static_cast<std::uint64_t>(laid(place.line, place.piece)->rows);
            if (row < rows) {
                place.row = static_cast<int>(row);
                return place;
            }
            row -= rows;
        }
    }
    return Place{m_text.lineCount() - 1, pieceCount(m_text.lineCount() - 1) - 1, 0};
}

void TextView::clampTop()
{
    // Assumes the text has at least one line.
    m_top.line = std::min(m_top.line, m_text.lineCount() - 1);
    if (!m_wrap) {
        m_top.piece = 0;
        m_top.row = 0;
    } else {
        m_top.piece = std::min(m_top.piece, pieceCount(m_top.line) - 1);
        m_top.row = std::clamp(m_top.row, 0, laid(m_top.line, m_top.piece)->rows - 1);
    }
    // The last row of the text may not rise above the bottom of the view.
    Place bottom = m_top;
    // The bottom is moved a page less one row down. Any shortfall pulls the top up by the same
    // count; for example, 10 full rows with only 4 below moves the top back 5.
    const int below = moveRows(bottom, fullRows() - 1);
    moveRows(m_top, below - (fullRows() - 1));
}

void TextView::scrollRows(int rows)
{
    moveRows(m_top, rows);
    clampTop();
    updateScrollBars();
    viewport()->update();
}

void TextView::updateScrollBars()
{
    // Raised so scrollContentsBy ignores the value changes made here.
    m_syncing = true;
    updateVerticalBar();
    updateHorizontalBar();
    m_syncing = false;
}

void TextView::updateVerticalBar()
{
    QScrollBar *bar = verticalScrollBar();
    const int page = fullRows();
    std::int64_t range = 0;
    std::int64_t value = 0;
    if (!m_wrap) {
        // May be negative for short texts; it is clamped to 0 when set.
        range = static_cast<std::int64_t>(m_text.lineCount()) - page;
        value = static_cast<std::int64_t>(m_top.line);
    } else if (exactRows()) {
        Place last{m_text.lineCount() - 1, 0, 0};
        last.piece = pieceCount(last.line) - 1;
        last.row = laid(last.line, last.piece)->rows - 1;
        range = static_cast<std::int64_t>(rowIndex(last)) + 1 - page;
        value = static_cast<std::int64_t>(rowIndex(m_top));
    } else {
        const std::uint64_t count = pieceCount(m_top.line);
        // A line's worth of steps is left at the end for a last line's pieces.
        const std::uint64_t lines = m_text.lineCount();
        // Lines beyond one page, times the steps per line; a text within a page still gets one
        // line's steps.
        range = static_cast<std::int64_t>((lines > static_cast<std::uint64_t>(page)
                                               ? lines - static_cast<std::uint64_t>(page)
                                               : 1) *
                                          kStepsPerLine);
        // The rows of the top piece count too, so a few rows of scrolling move the bar.
        const double within =
            (static_cast<double>(m_top.piece) +
             m_top.row / static_cast<double>(laid(m_top.line, m_top.piece)->rows)) /
            static_cast<double>(count);
        value = static_cast<std::int64_t>(m_top.line * kStepsPerLine) +
                static_cast<std::int64_t>(within * kStepsPerLine);
        bar->setRange(0, static_cast<int>(std::min(range, kBarLimit)));
        bar->setPageStep(static_cast<int>(kStepsPerLine) * page);
        bar->setSingleStep(static_cast<int>(kStepsPerLine));
        bar->setValue(static_cast<int>(std::min(value, kBarLimit)));
        return;
    }
    bar->setRange(0, static_cast<int>(std::clamp<std::int64_t>(range, 0, kBarLimit)));
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setValue(static_cast<int>(std::min(value, kBarLimit)));
}

void TextView::updateHorizontalBar()
{
    QScrollBar *bar = horizontalScrollBar();
    if (m_wrap) {
        bar->setRange(0, 0);
        return;
    }
    const auto extent = static_cast<std::int64_t>(std::ceil(m_widest)) + 8 - viewport()->width();
    // At least 1 and grows only past the bar limit, so the range divided by it fits an int.
    m_horizontalScale = static_cast<int>(std::max<std::int64_t>(1, extent / kBarLimit + 1));
    bar->setRange(0, static_cast<int>(std::max<std::int64_t>(extent, 0) / m_horizontalScale));
    bar->setPageStep(std::max(viewport()->width() / m_horizontalScale, 1));
    bar->setSingleStep(std::max(static_cast<int>(m_averageWidth) * 2 / m_horizontalScale, 1));
    // scrollContentsBy multiplies the value back by the same scale.
    bar->setValue(static_cast<int>(m_xOffset / m_horizontalScale));
}

void TextView::scrollContentsBy(int dx, int dy)
{
    if (m_syncing) {
        return;
    }
    if (dx != 0) {
        m_xOffset = std::int64_t{horizontalScrollBar()->value()} * m_horizontalScale;
    }
    if (dy != 0) {
        scrollToBar();
    }
    viewport()->update();
}

void TextView::scrollToBar()
{
    // Rows waiting to be scrolled take precedence over the bar's value, and the count is cleared
    // before scrolling.
    if (m_pendingRows != 0) {
        const int rows = m_pendingRows;
        m_pendingRows = 0;
        scrollRows(rows);
        return;
    }
    const auto value = static_cast<std::uint64_t>(verticalScrollBar()->value());
    if (!m_wrap) {
        m_top = Place{value, 0, 0};
    } else if (exactRows()) {
        m_top = placeOfRow(value);
    } else {
        const std::uint64_t line = std::min(value / kStepsPerLine, m_text.lineCount() - 1);
        const auto steps = static_cast<double>(value - line * kStepsPerLine);
        const double within = steps * static_cast<double>(pieceCount(line)) / kStepsPerLine;
        // The bar's end lies one line's steps past the last line's start.
        const auto piece = std::min(static_cast<std::uint64_t>(within), pieceCount(line) - 1);
        const double rows = laid(line, piece)->rows;
        m_top = Place{line, piece, static_cast<int>((within - static_cast<double>(piece)) * rows)};
    }
    clampTop();
}

void TextView::noteWidths(const std::vector<ScreenRow> &rows)
{
    qreal widest = m_widest;
    for (const ScreenRow &row : rows) {
        // Only a lone piece of a one-piece line gives a measured width; other lines are estimated
        // from their character count.
        if (row.pieces.size() == 1 && row.pieces.front().x == 0 && pieceCount(row.line) == 1) {
            widest = std::max(widest, row.pieces.front().laid->width);
        } else {
            const std::uint64_t chars =
                m_text.charOfOffset(m_text.lineEnd(row.line)) - m_text.charOfOffset(row.lineStart);
            widest = std::max(widest, static_cast<qreal>(chars) * m_averageWidth);
        }
    }
    // The width only grows, and is ignored while wrapping.
    if (widest > m_widest && !m_wrap) {
        m_widest = widest;
        // Changing a bar inside a paint would resize the viewport under it.
        if (!m_barsQueued) {
            m_barsQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_barsQueued = false;
                updateScrollBars();
            });
        }
    }
}

// Only full rows count, so a caret on a partly shown last row is not on screen.
bool TextView::caretOnScreen()
{
    const Spot spot = spotOf(m_position);
    Place place = m_top;
    for (int row = 0; row < fullRows(); ++row) {
        if (place == spot.place) {
            return true;
        }
        if (!nextPlace(place)) {
            break;
        }
    }
    return false;
}

void TextView::ensureCaretVisible()
{
    const Spot spot = spotOf(m_position);
    // A caret above the view becomes the top row, and one below it becomes the last full row.
    if (spot.place < m_top) {
        m_top = spot.place;
    } else if (!caretOnScreen()) {
        m_top = spot.place;
        moveRows(m_top, -(fullRows() - 1));
    }
    clampTop();
    if (!m_wrap) {
        const auto x = static_cast<std::int64_t>(caretX(spot));
        const int width = viewport()->width() - 8;
        // Leaves a quarter of the width beyond the caret. For example, with width 792, caret x
        // 1000 and offset 0, the offset becomes 1000 - 792 + 198 = 406.
        if (x < m_xOffset) {
            m_xOffset = std::max<std::int64_t>(0, x - width / 4);
        } else if (x > m_xOffset + width) {
            m_xOffset = x - width + width / 4;
        }
        // Widened so the horizontal bar can reach the caret.
        m_widest = std::max(m_widest, static_cast<qreal>(x) + width / 4.0);
    }
    updateScrollBars();
    viewport()->update();
}

} // namespace ordelo
