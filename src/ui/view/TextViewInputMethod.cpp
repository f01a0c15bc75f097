#include "ui/view/TextView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QPainter>

namespace ordelo {

namespace {

// How many characters each side of the caret an input method is shown of the caret's line.
constexpr std::uint64_t kAroundChars = 256;
// A selection longer than this is not handed to an input method.
constexpr std::uint64_t kSelectionBytes = std::uint64_t{64} * 1024;

} // namespace

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementStart() != 0 || event->replacementLength() > 0) {
            // The range is in UTF-16 units around the caret, as the surrounding text gave them.
            const Surrounding around = surrounding();
            const view::PieceText piece(around.bytes, m_text.utf8());
            const qsizetype caret =
                piece.unitOf(static_cast<std::uint32_t>(m_position - around.start));
            const qsizetype from =
                std::clamp<qsizetype>(caret + event->replacementStart(), 0, piece.units());
            const qsizetype to =
                std::clamp<qsizetype>(from + event->replacementLength(), from, piece.units());
            moveCaret(around.start + piece.byteOf(from), around.start + piece.byteOf(to));
        }
        // Each commit is an undo step of its own, as a composed word is one edit.
        m_document.sealUndoStep();
        // A refused commit beeps there and leaves the text as it was.
        insertText(event->commitString());
    }
    m_preedit = event->preeditString();
    m_preeditCursor = static_cast<int>(m_preedit.size());
    m_preeditCursorShown = true;
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(attribute.start, 0, static_cast<int>(m_preedit.size()));
            m_preeditCursorShown = attribute.length != 0;
        }
    }
    if (!m_preedit.isEmpty()) {
        ensureCaretVisible();
    }
    viewport()->update();
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Answering may lay out the caret's row, which only fills the layout cache.
    return const_cast<TextView *>(this)->answerInputMethod(query);
}

QVariant TextView::answerInputMethod(Qt::InputMethodQuery query)
{
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImReadOnly:
        return false;
    case Qt::ImHints:
        return static_cast<int>(inputMethodHints() | Qt::ImhMultiLine);
    case Qt::ImFont:
        return font();
    case Qt::ImMaximumTextLength:
        // There is no limit to the text's length.
        return {};
    case Qt::ImCursorRectangle: {
        const QRect caret = caretRect(screenRows()).value_or(QRect());
        return preeditCaret(caret).translated(viewport()->pos());
    }
    case Qt::ImCurrentSelection: {
        const std::uint64_t length =
            std::max(m_anchor, m_position) - std::min(m_anchor, m_position);
        return length <= kSelectionBytes ? selectedText() : QString();
    }
    case Qt::ImSurroundingText:
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor: {
        const Surrounding around = surrounding();
        const view::PieceText piece(around.bytes, m_text.utf8());
        const auto unitAt = [&](std::uint64_t offset) {
            const std::uint64_t inside =
                std::clamp(offset, around.start, around.start + around.bytes.size());
            return piece.unitOf(static_cast<std::uint32_t>(inside - around.start));
        };
        const auto caret = static_cast<int>(unitAt(m_position));
        switch (query) {
        case Qt::ImCursorPosition:
            return caret;
        case Qt::ImAnchorPosition:
            return static_cast<int>(unitAt(m_anchor));
        case Qt::ImTextBeforeCursor:
            return piece.text().left(caret);
        case Qt::ImTextAfterCursor:
            return piece.text().mid(caret);
        default:
            return piece.text();
        }
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

TextView::Surrounding TextView::surrounding() const
{
    const std::uint64_t line = m_text.lineOfOffset(m_position);
    const std::uint64_t first = m_text.charOfOffset(m_text.lineStart(line));
    const std::uint64_t last = m_text.charOfOffset(m_text.lineEnd(line));
    const std::uint64_t caret = m_text.charOfOffset(m_position);
    const std::uint64_t from =
        m_text.offsetOfChar(std::max(first, caret > kAroundChars ? caret - kAroundChars : 0));
    const std::uint64_t to = m_text.offsetOfChar(std::min(last, caret + kAroundChars));
    return Surrounding{from, m_text.bytes(from, to - from)};
}

QRect TextView::preeditCaret(const QRect &caret) const
{
    if (m_preedit.isEmpty() || caret.isNull()) {
        return caret;
    }
    const qreal before = QFontMetricsF(font()).horizontalAdvance(m_preedit.left(m_preeditCursor));
    return caret.translated(static_cast<int>(std::lround(before)), 0);
}

void TextView::paintPreeditRow(QPainter &painter, const ScreenRow &row, const QRect &clip,
                               const QRect &caret) const
{
    const QFontMetricsF metrics(font());
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(m_preedit)));
    const int x = caret.x();
    // The row's text before the caret stays; what follows moves right by the composed text.
    painter.save();
    painter.setClipRect(QRect(clip.left(), clip.top(), x - clip.left(), clip.height()));
    paintRow(painter, row, clip);
    painter.restore();
    painter.save();
    painter.setClipRect(QRect(x + width, clip.top(), clip.right() + 1 - x - width, clip.height()));
    painter.translate(width, 0);
    paintRow(painter, row, clip.translated(-width, 0));
    painter.restore();
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.save();
    painter.setFont(underlined);
    painter.drawText(QPointF(x, row.y + metrics.ascent()), m_preedit);
    painter.restore();
}

} // namespace ordelo
