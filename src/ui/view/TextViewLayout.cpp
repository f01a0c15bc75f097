/*
 * Lays out a text's lines for the view one piece at a time with QTextLayout, and maps between byte
 * offsets, screen places (line, piece, row) and x positions. Every layout comes from laid(), which
 * reuses a cached piece keyed by line and piece or shapes a new one, so clearLayouts only empties
 * the cache and later calls refill it. With wrapping, each piece breaks into rows of the text
 * width and places step through rows, pieces and lines. Without it, each line is one row whose
 * pieces sit side by side. Far pieces are placed by the average character width, and the pieces
 * drawn together are placed by their real widths.
 */
#include "ui/view/TextView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QTextLine>

namespace ordelo {

namespace {

// The line width given to a row that never wraps: wider than any piece can be.
constexpr qreal kUnwrappedWidth = 8.0e6;

} // namespace

int TextView::textWidth() const
{
    // Wrapped rows get the viewport's width less a margin on each side, but never less than 16
    // pixels.
    return std::max(viewport()->width() - 2 * kMargin, 16);
}

int TextView::fullRows() const
{
    // At least one, so moving by a page always moves; for example, a 100 pixel view with 18 pixel
    // rows holds 5 full rows.
    return std::max(viewport()->height() / m_rowHeight, 1);
}

void TextView::refreshMetrics()
{
    const QFontMetricsF metrics(font());
    // Rounded up so rows do not overlap, and at least 1 so fullRows never divides by zero.
    m_rowHeight = std::max(static_cast<int>(std::ceil(metrics.lineSpacing())), 1);
    // Kept at 1 or more because pieceAtX divides by it.
    m_averageWidth = std::max(metrics.averageCharWidth(), 1.0);
}

void TextView::clearLayouts()
{
    m_cache.clear();
    m_widest = 0;
    // Records the text width the cache was filled for.
    m_laidWidth = textWidth();
}

std::uint64_t TextView::pieceCount(std::uint64_t line) const
{
    return view::LinePieces(m_text, line).count();
}

std::shared_ptr<const view::LaidPiece> TextView::laid(std::uint64_t line, std::uint64_t piece)
{
    const view::LayoutCache::Key key{line, piece};
    // The caret's piece holds the text being composed; one laid out for another composition,
    // or at another caret, is laid out again.
    const std::uint64_t serial = preeditSerial(line, piece);
    // A cached piece counts only if it was laid out for the current composition and, while
    // composing, at the current caret offset.
    if (auto found = m_cache.find(key); found && found->preeditSerial == serial &&
                                        (serial == 0 || found->preeditOffset == m_position)) {
        return found;
    }
    const view::LinePieces pieces(m_text, line);
    const std::uint64_t start = pieces.start(piece);
    view::PieceText own(m_text.bytes(start, pieces.end(piece) - start), m_text.utf8());
    // The piece's start is kept relative to its line, and the composition goes in at the caret's
    // byte offset within the piece.
    auto made = std::make_shared<view::LaidPiece>(
        serial == 0 ? view::LaidText(std::move(own))
                    : view::LaidText(std::move(own), static_cast<std::uint32_t>(m_position - start),
                                     m_preedit),
        start - pieces.lineStart());
    if (serial != 0) {
        made->preeditSerial = serial;
        made->preeditOffset = m_position;
    }
    layOut(*made);
    // Running total of units shaped.
    m_laidOut += static_cast<std::uint64_t>(made->text.units());
    m_cache.insert(key, made);
    return made;
}

void TextView::layOut(view::LaidPiece &piece) const
{
    QTextLayout &layout = piece.layout;
    layout.setText(piece.text.text());
    layout.setFont(font());
    layout.setTextOption(view::rowOptions(m_wrap));
    layout.setCursorMoveStyle(Qt::VisualMoveStyle);
    // The input method's formats may change the font, so they are given before the shaping.
    if (piece.text.preeditUnit() >= 0) {
        QList<QTextLayout::FormatRange> formats;
        for (QTextLayout::FormatRange range : m_preeditFormats) {
            // The stored formats are relative to the composed text, so they are shifted to where
            // it starts in the piece.
            range.start += static_cast<int>(piece.text.preeditUnit());
            formats.append(range);
        }
        layout.setFormats(formats);
    }
    // Painting and the caret's blink reuse the shaped glyphs instead of shaping again.
    layout.setCacheEnabled(true);
    const view::Rows rows =
        view::breakIntoRows(layout, m_wrap ? textWidth() : kUnwrappedWidth, m_rowHeight);
    // An empty piece still takes one row.
    piece.rows = std::max(rows.count, 1);
    piece.width = rows.width;
}

// The piece's left edge is estimated as the characters before it times the average width; for
// example, 40 characters at 7.5 pixels give 300.
qreal TextView::estimatedX(std::uint64_t line, std::uint64_t piece) const
{
    const view::LinePieces pieces(m_text, line);
    const std::uint64_t chars =
        m_text.charOfOffset(pieces.start(piece)) - m_text.charOfOffset(pieces.lineStart());
    return static_cast<qreal>(chars) * m_averageWidth;
}

std::uint64_t TextView::pieceAtX(std::uint64_t line, qreal x) const
{
    const view::LinePieces pieces(m_text, line);
    if (pieces.count() == 1 || x <= 0) {
        return 0;
    }
    const std::uint64_t first = m_text.charOfOffset(pieces.lineStart());
    const std::uint64_t last = m_text.charOfOffset(pieces.lineEnd());
    // For example, x 300 at 7.5 pixels per character is 40 characters in; an x past the text is
    // clamped to the line's end, which yields its last piece.
    const auto chars = static_cast<std::uint64_t>(x / m_averageWidth);
    return pieces.pieceOf(m_text.offsetOfChar(std::min(first + chars, last)));
}

std::vector<TextView::ScreenPiece> TextView::piecesAcross(std::uint64_t line)
{
    const std::uint64_t count = pieceCount(line);
    if (count == 1) {
        return {ScreenPiece{0, 0, 0, laid(line, 0)}};
    }
    // Far pieces sit where the average width puts them; those drawn together follow each
    // other exactly.
    std::vector<ScreenPiece> across;
    // Starts at the piece estimated under the left edge and places each following piece right
    // after the previous one by its real width. At least one piece is always taken, even past the
    // right edge.
    std::uint64_t piece = pieceAtX(line, static_cast<qreal>(m_xOffset));
    qreal x = estimatedX(line, piece);
    const auto right = static_cast<qreal>(m_xOffset + viewport()->width());
    for (; piece < count && (across.empty() || x < right); ++piece) {
        auto laidPiece = laid(line, piece);
        const qreal width = laidPiece->width;
        across.push_back(ScreenPiece{piece, 0, x, std::move(laidPiece)});
        x += width;
    }
    return across;
}

std::vector<TextView::ScreenRow> TextView::screenRows()
{
    std::vector<ScreenRow> rows;
    const int height = viewport()->height();
    const std::uint64_t lines = m_text.lineCount();
    // Unwrapped: one row per line from the top line, stopping once below the view, but always with
    // at least one row.
    if (!m_wrap) {
        for (std::uint64_t line = m_top.line; line < lines; ++line) {
            const int y = static_cast<int>(line - m_top.line) * m_rowHeight;
            if (y >= height && !rows.empty()) {
                break;
            }
            rows.push_back(ScreenRow{line, m_text.lineStart(line), y, piecesAcross(line)});
        }
        return rows;
    }
    Place place = m_top;
    int y = 0;
    do {
        // A top place whose row the piece no longer has is passed over rather than drawn.
        auto laidPiece = laid(place.line, place.piece);
        if (place.row < laidPiece->rows) {
            rows.push_back(ScreenRow{place.line,
                                     m_text.lineStart(place.line),
                                     y,
                                     {ScreenPiece{place.piece, place.row, 0, laidPiece}}});
            y += m_rowHeight;
        }
    } while (y < height && nextPlace(place));
    return rows;
}

// Advances by row, then piece, then line; without wrapping only by line. Returns false at the last
// line.
bool TextView::nextPlace(Place &place)
{
    if (m_wrap) {
        if (place.row + 1 < laid(place.line, place.piece)->rows) {
            ++place.row;
            return true;
        }
        if (place.piece + 1 < pieceCount(place.line)) {
            place = Place{place.line, place.piece + 1, 0};
            return true;
        }
    }
    if (place.line + 1 >= m_text.lineCount()) {
        return false;
    }
    place = Place{place.line + 1, 0, 0};
    return true;
}

bool TextView::previousPlace(Place &place)
{
    // Stepping back into an earlier piece or line lands on its last row.
    if (m_wrap && place.row > 0) {
        --place.row;
        return true;
    }
    if (m_wrap && place.piece > 0) {
        --place.piece;
        place.row = laid(place.line, place.piece)->rows - 1;
        return true;
    }
    if (place.line == 0) {
        return false;
    }
    --place.line;
    place.piece = 0;
    place.row = 0;
    if (m_wrap) {
        place.piece = pieceCount(place.line) - 1;
        place.row = laid(place.line, place.piece)->rows - 1;
    }
    return true;
}

// Returns how many rows were actually moved, fewer than asked at either end of the text.
int TextView::moveRows(Place &place, int rows)
{
    int moved = 0;
    while (moved < std::abs(rows) && (rows > 0 ? nextPlace(place) : previousPlace(place))) {
        ++moved;
    }
    return moved;
}

TextView::Spot TextView::spotOf(std::uint64_t offset)
{
    Spot spot;
    spot.place.line = m_text.lineOfOffset(offset);
    const view::LinePieces pieces(m_text, spot.place.line);
    spot.lineStart = pieces.lineStart();
    const std::uint64_t piece = pieces.pieceOf(offset);
    spot.piece = piece;
    spot.laid = laid(spot.place.line, piece);
    // Clamped to the piece's length in bytes.
    const std::uint64_t inPiece = std::min<std::uint64_t>(
        offset - spot.lineStart - spot.laid->start, spot.laid->text.bytes());
    spot.unit = spot.laid->text.unitOf(static_cast<std::uint32_t>(inPiece));
    if (m_wrap) {
        spot.place.piece = piece;
        // An invalid line number (-1) becomes row 0. Without wrapping, the place keeps piece and
        // row 0, as unwrapped places do.
        spot.place.row = std::max(
            spot.laid->layout.lineForTextPosition(static_cast<int>(spot.unit)).lineNumber(), 0);
    }
    return spot;
}

qreal TextView::pieceX(std::uint64_t line, std::uint64_t piece)
{
    // Prefers the x the piece is drawn at among those shown, so the caret matches the painting,
    // and falls back to the estimate.
    if (m_wrap || pieceCount(line) == 1) {
        return 0;
    }
    for (const ScreenPiece &shown : piecesAcross(line)) {
        if (shown.piece == piece) {
            return shown.x;
        }
    }
    return estimatedX(line, piece);
}

qreal TextView::caretX(const Spot &spot)
{
    const QTextLine row = spot.laid->layout.lineForTextPosition(static_cast<int>(spot.unit));
    const qreal x = row.isValid() ? row.cursorToX(static_cast<int>(spot.unit)) : 0;
    return x + pieceX(spot.place.line, spot.piece);
}

std::uint64_t TextView::offsetAt(const Place &place, qreal x)
{
    std::uint64_t piece = place.piece;
    qreal left = 0;
    // On an unwrapped line of several pieces, the piece comes from x, and x becomes relative to
    // that piece's left edge.
    if (!m_wrap && pieceCount(place.line) > 1) {
        piece = pieceAtX(place.line, x);
        left = pieceX(place.line, piece);
    }
    const auto laidPiece = laid(place.line, piece);
    // A row past the piece's last one is clamped to it.
    const QTextLine row = laidPiece->layout.lineAt(std::min(place.row, laidPiece->rows - 1));
    const int unit = row.isValid() ? row.xToCursor(x - left) : 0;
    return m_text.lineStart(place.line) + laidPiece->start + laidPiece->text.byteOf(unit);
}

} // namespace ordelo
