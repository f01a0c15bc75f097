#include "ui/view/TextView.h"

#include <algorithm>

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QTextCharFormat>

namespace ordelo {

namespace {

// How many characters each side of the caret an input method is shown of the caret's line.
constexpr std::uint64_t kAroundChars = 256;
// A selection longer than this is not handed to an input method.
constexpr std::uint64_t kSelectionBytes = std::uint64_t{64} * 1024;

// The formats an input method gives its composed text, from the text's start.
QList<QTextLayout::FormatRange> formatsOf(const QInputMethodEvent &event)
{
    const auto length = static_cast<int>(event.preeditString().size());
    QList<QTextLayout::FormatRange> formats;
    bool formatted = false;
    for (const QInputMethodEvent::Attribute &attribute : event.attributes()) {
        if (attribute.type != QInputMethodEvent::TextFormat) {
            continue;
        }
        formatted = true;
        const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
        const int from = std::clamp(attribute.start, 0, length);
        const int to = std::clamp(attribute.start + attribute.length, from, length);
        // A format that changes nothing is left out, as a format's edges cut the shaping.
        if (format.isValid() && !format.properties().isEmpty() && to > from) {
            formats.append(QTextLayout::FormatRange{from, to - from, format});
        }
    }
    // An input method that gives no formats still has its text stand apart from the rest.
    if (!formatted && length > 0) {
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        formats.append(QTextLayout::FormatRange{0, length, underlined});
    }
    return formats;
}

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
    const bool wasComposing = !m_preedit.isEmpty();
    m_preedit = event->preeditString();
    m_preeditCursor = static_cast<int>(m_preedit.size());
    m_preeditCursorShown = true;
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(attribute.start, 0, static_cast<int>(m_preedit.size()));
            m_preeditCursorShown = attribute.length != 0;
        }
    }
    m_preeditFormats = formatsOf(*event);
    // The caret's piece is laid out again, with the composed text in it or without.
    ++m_preeditSerial;
    if (!m_preedit.isEmpty()) {
        ensureCaretVisible();
    } else if (wasComposing) {
        clampTop();
        updateScrollBars();
    }
    tellInputMethod();
    viewport()->update();
    event->accept();
}

void TextView::tellInputMethod()
{
    // However many changes a turn of the event loop makes, the input method asks once, after
    // them, when the view is what it shows.
    if (m_inputMethodQueued || !hasFocus()) {
        return;
    }
    m_inputMethodQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_inputMethodQueued = false;
            updateMicroFocus();
        },
        Qt::QueuedConnection);
}

std::uint64_t TextView::preeditSerial(std::uint64_t line, std::uint64_t piece) const
{
    if (m_preedit.isEmpty() || m_text.lineOfOffset(m_position) != line) {
        return 0;
    }
    return view::LinePieces(m_text, line).pieceOf(m_position) == piece ? m_preeditSerial : 0;
}

void TextView::commitPreedit()
{
    if (m_preedit.isEmpty()) {
        return;
    }
    // An input method that can commits its own text; for one that cannot, the text it showed
    // is committed here and it is told to start afresh, so a click never loses what was typed.
    QGuiApplication::inputMethod()->commit();
    if (m_preedit.isEmpty()) {
        return;
    }
    QInputMethodEvent done;
    done.setCommitString(m_preedit);
    inputMethodEvent(&done);
    QGuiApplication::inputMethod()->reset();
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
    case Qt::ImCursorRectangle:
        // What the input method was last told, so a paint that finds the caret there says no more.
        m_toldCaret = caretRect(screenRows()).value_or(QRect());
        return m_toldCaret.translated(viewport()->pos());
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

} // namespace ordelo
