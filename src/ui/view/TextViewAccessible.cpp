/*
 * Connects a TextView to Qt's accessibility layer. A factory gives QAccessible a
 * TextViewAccessible for each TextView. That object answers text, selection, caret, boundary and
 * geometry queries by converting interface character offsets to document bytes (byteOf) and back
 * (offsetOf) around calls on the view. Edits from an assistive tool select their range in the view
 * and then use the view's own insert and remove. The view's side registers the factory once, turns
 * document changes, caret moves and selection changes into events sent through a replaceable
 * announcer, and supplies the row, word and rectangle lookups the queries need.
 */
#include "ui/view/TextViewAccessible.h"

#include "core/text/memory_rule.h"
#include "ui/MemoryCosts.h"
#include "ui/view/TextView.h"

#include <algorithm>
#include <climits>
#include <utility>

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLine>

namespace ordelo {

namespace {

// Edits larger than this many bytes are announced without their text: a reader would not read
// it out, and building it would cost as much as the edit's size.
constexpr std::uint64_t kAnnouncedBytes = std::uint64_t{1} << 20;
// The whole text is given as the object's value only up to this many characters.
constexpr int kValueChars = 1 << 20;

// The document counts in 64 bits and Qt's interface in int, so larger values saturate instead of
// wrapping: 5,000,000,000 becomes 2147483647.
int clampedInt(std::uint64_t value)
{
    return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX));
}

} // namespace

TextViewAccessible::TextViewAccessible(TextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

QAccessibleInterface *TextViewAccessible::create(const QString &key, QObject *object)
{
    Q_UNUSED(key);
    // The key is not consulted; the qobject_cast alone decides, and null tells QAccessible this
    // factory has no interface for the object.
    if (auto *view = qobject_cast<TextView *>(object)) {
        return new TextViewAccessible(view);
    }
    return nullptr;
}

namespace {

TextViewAccessible::Announcer &announcer()
{
    // A function-local static, so the default is in place on first use whatever the order of
    // static initialization. announceChange compares against this default to tell whether a
    // replacement is installed.
    static TextViewAccessible::Announcer current = &QAccessible::updateAccessibility;
    return current;
}

} // namespace

TextViewAccessible::Announcer TextViewAccessible::installAnnouncer(Announcer replacement)
{
    // The previous announcer is handed back so the caller can put it back afterwards.
    return std::exchange(announcer(), replacement);
}

void TextViewAccessible::announce(QAccessibleEvent *event)
{
    announcer()(event);
}

TextView *TextViewAccessible::view() const
{
    return static_cast<TextView *>(widget());
}

void *TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // These two interfaces are this same object seen through its other bases; every other kind
    // goes to the widget base.
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface *>(this);
    }
    if (type == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface *>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.editable = true;
    state.focusable = true;
    state.selectableText = true;
    return state;
}

QString TextViewAccessible::text(QAccessible::Text kind) const
{
    // Texts over kValueChars characters give an empty value rather than a string the size of the
    // document. Ranges still come from text(start, end).
    if (kind == QAccessible::Value) {
        const int count = characterCount();
        return count <= kValueChars ? text(0, count) : QString();
    }
    return QAccessibleWidget::text(kind);
}

int TextViewAccessible::offsetOf(std::uint64_t byte) const
{
    // The byte is first passed to the view's boundary() and only then counted as characters by
    // textPosition, which saturates at INT_MAX.
    return view()->textPosition(view()->boundary(byte));
}

std::uint64_t TextViewAccessible::byteOf(int offset) const
{
    // Negative offsets are raised to 0 before the unsigned cast, so -1 cannot become a huge byte
    // offset.
    return view()->m_text.offsetOfTextChar(static_cast<std::uint64_t>(std::max(offset, 0)));
}

void TextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
    const TextView *v = view();
    // Only index 0 exists. min and max order the ends because the anchor lies after the caret when
    // selecting backwards. Any other index, or no selection, leaves both outputs at 0.
    if (selectionIndex == 0 && v->hasSelection()) {
        *startOffset = offsetOf(std::min(v->anchor(), v->cursorPosition()));
        *endOffset = offsetOf(std::max(v->anchor(), v->cursorPosition()));
    }
}

int TextViewAccessible::selectionCount() const
{
    return view()->hasSelection() ? 1 : 0;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    // The view has a single selection: adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0) {
        // The selection collapses onto the caret, not the anchor, so the caret stays where it was.
        const std::uint64_t caret = view()->cursorPosition();
        view()->setSelection(caret, caret);
    }
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0) {
        view()->setSelection(byteOf(startOffset), byteOf(endOffset));
    }
}

int TextViewAccessible::cursorPosition() const
{
    return offsetOf(view()->cursorPosition());
}

void TextViewAccessible::setCursorPosition(int position)
{
    const std::uint64_t byte = byteOf(position);
    // A caret is an empty selection, so both ends get the same byte.
    view()->setSelection(byte, byte);
    view()->ensureCaretVisible();
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    const std::uint64_t from = byteOf(startOffset);
    const std::uint64_t to = byteOf(endOffset);
    // A reader asking for more than memory holds gets nothing rather than the program killed.
    if (to <= from || !core::memoryHolds((to - from) * kReadOutBytesPerByte)) {
        return {};
    }
    // withLfBreaks makes each break, a CR LF pair included, one "\n", matching how the offsets
    // count it.
    return view::withLfBreaks(view()->decode(view()->m_text.bytes(from, to - from)));
}

int TextViewAccessible::characterCount() const
{
    return clampedInt(view()->m_text.textCharCount());
}

std::pair<int, int> TextViewAccessible::rangeAt(int offset,
                                                QAccessible::TextBoundaryType boundaryType) const
{
    const int count = characterCount();
    // Out-of-range offsets answer for the nearest end. At count a character range is empty: with
    // count 10 and offset 10 the result is {10, 10}.
    offset = std::clamp(offset, 0, count);
    TextView *v = view();
    const core::TextSnapshot &text = v->m_text;
    switch (boundaryType) {
    case QAccessible::CharBoundary:
        return {offset, std::min(offset + 1, count)};
    case QAccessible::WordBoundary: {
        const auto [from, to] = v->segmentAt(byteOf(offset));
        return {offsetOf(from), offsetOf(to)};
    }
    case QAccessible::LineBoundary: {
        const auto [from, to] = v->rowAt(byteOf(offset));
        return {offsetOf(from), offsetOf(to)};
    }
    case QAccessible::SentenceBoundary:
    // Sentences and paragraphs are both the whole document line, running to the next line's start
    // so its break belongs to it. The last line ends at the text's size.
    case QAccessible::ParagraphBoundary: {
        const std::uint64_t line = text.lineOfOffset(byteOf(offset));
        const std::uint64_t end =
            line + 1 < text.lineCount() ? text.lineStart(line + 1) : text.size();
        return {offsetOf(text.lineStart(line)), offsetOf(end)};
    }
    case QAccessible::NoBoundary:
        // NoBoundary falls through to the whole text, {0, count}.
        break;
    }
    return {0, count};
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                         int *startOffset, int *endOffset) const
{
    const auto [from, to] = rangeAt(offset, boundaryType);
    *startOffset = from;
    *endOffset = to;
    return text(from, to);
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                             int *startOffset, int *endOffset) const
{
    // The range before is the one holding start - 1. With character boundaries, offset 5 gives {5,
    // 6}, so the answer is the range at 4, {4, 5}. When start is 0 nothing precedes, and both
    // outputs become 0.
    const int start = rangeAt(offset, boundaryType).first;
    if (start <= 0) {
        *startOffset = 0;
        *endOffset = 0;
        return {};
    }
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int *startOffset, int *endOffset) const
{
    const int count = characterCount();
    // The next range starts where this one ends. At or past count both outputs become count and
    // the text is empty.
    const int end = rangeAt(offset, boundaryType).second;
    if (end >= count) {
        *startOffset = count;
        *endOffset = count;
        return {};
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

QRect TextViewAccessible::characterRect(int offset) const
{
    TextView *v = view();
    const QRect rect = v->characterRect(byteOf(offset));
    // A null rectangle from the view means the character is not on a shown row. Otherwise the
    // viewport-local corner is mapped to global screen coordinates.
    if (rect.isNull()) {
        return {};
    }
    return QRect(v->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    TextView *v = view();
    const QPoint local = v->viewport()->mapFromGlobal(point);
    // A point outside the viewport gives -1, meaning no character there.
    if (!v->viewport()->rect().contains(local)) {
        return -1;
    }
    return offsetOf(v->offsetAtPoint(local));
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The end is scrolled to first and the start last, so the start is what ends up in view when
    // the range does not fit.
    view()->scrollToOffset(byteOf(endIndex));
    view()->scrollToOffset(byteOf(startIndex));
}

QString TextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    Q_UNUSED(offset);
    // The whole text has the view's one font.
    *startOffset = 0;
    *endOffset = characterCount();
    const QFont font = view()->font();
    return QStringLiteral("font-family:\"%1\";font-size:%2pt;")
        .arg(font.family())
        .arg(font.pointSizeF());
}

void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    // Each edit selects its range in the view and then uses the view's own removal or insertion.
    // It follows the typing path and replaces the user's selection.
    view()->setSelection(byteOf(startOffset), byteOf(endOffset));
    view()->removeSelectedText();
}

void TextViewAccessible::insertText(int offset, const QString &text)
{
    const std::uint64_t byte = byteOf(offset);
    view()->setSelection(byte, byte);
    view()->insertText(text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    view()->setSelection(byteOf(startOffset), byteOf(endOffset));
    view()->insertText(text);
}

// The view's side: installing the interface, telling assistive tools of every change and the
// geometry they ask for.

void TextView::installAccessibility()
{
    // The factory is installed once per process, guarded by the static's one-time initialization,
    // however many views call this.
    static const bool installed = [] {
        QAccessible::installFactory(&TextViewAccessible::create);
        return true;
    }();
    Q_UNUSED(installed);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Each document change reaches announceChange through this callback; the value onChange
    // returns is kept in m_announcer.
    m_announcer =
        m_document.onChange([this](const core::TextChange &change) { announceChange(change); });
    connect(this, &TextView::cursorPositionChanged, this, [this] {
        QAccessibleTextCursorEvent event(this, textPosition(m_position));
        TextViewAccessible::announce(&event);
    });
    connect(this, &TextView::selectionChanged, this, [this] {
        // The selection event carries ordered interface offsets plus the caret's own position.
        QAccessibleTextSelectionEvent event(this, textPosition(std::min(m_anchor, m_position)),
                                            textPosition(std::max(m_anchor, m_position)));
        event.setCursorPosition(textPosition(m_position));
        TextViewAccessible::announce(&event);
    });
}

int TextView::textPosition(std::uint64_t offset) const
{
    // Counts the characters up to a byte offset and saturates with clampedInt.
    return clampedInt(m_text.textCharOfOffset(offset));
}

void TextView::announceChange(const core::TextChange &change)
{
    // Read from the change's own texts, so the view's listener may come before or after this one.
    const core::TextSnapshot &before = change.before;
    const core::TextSnapshot &after = change.after;
    // The text removed and put in is built only while someone may hear of it.
    const bool listened =
        QAccessible::isActive() || announcer() != &QAccessible::updateAccessibility;
    // An edit with more than kAnnouncedBytes removed or inserted sends no event at all, neither
    // removal nor insertion.
    if (!listened || change.removed > kAnnouncedBytes || change.inserted > kAnnouncedBytes) {
        return;
    }
    // The position is counted in the before text; the insertion starts where the removal began, so
    // both events share it.
    const int position = clampedInt(before.textCharOfOffset(change.offset));
    // A replacement is announced as a removal followed by an insertion at the same position.
    if (change.removed > 0) {
        const QString removed = view::withLfBreaks(
            view::decodeText(before.bytes(change.offset, change.removed), before.utf8()));
        QAccessibleTextRemoveEvent event(this, position, removed);
        TextViewAccessible::announce(&event);
    }
    if (change.inserted > 0) {
        const QString inserted = view::withLfBreaks(
            view::decodeText(after.bytes(change.offset, change.inserted), after.utf8()));
        QAccessibleTextInsertEvent event(this, position, inserted);
        TextViewAccessible::announce(&event);
    }
}

std::pair<std::uint64_t, std::uint64_t> TextView::rowAt(std::uint64_t offset)
{
    // Finds the laid-out row holding offset and returns its byte range. If no valid row is found,
    // the range is empty at the piece's start.
    const Spot spot = spotOf(boundary(offset));
    const std::uint64_t pieceStart = spot.lineStart + spot.laid->start;
    const QTextLine row = spot.laid->layout.lineForTextPosition(static_cast<int>(spot.unit));
    if (!row.isValid()) {
        return {pieceStart, pieceStart};
    }
    const std::uint64_t from = pieceStart + spot.laid->text.byteOf(row.textStart());
    std::uint64_t to = pieceStart + spot.laid->text.byteOf(row.textStart() + row.textLength());
    // A row ending at its line's end is widened past the line break to the next line's start, or
    // to the text's size. The break then belongs to the line's last row.
    if (to == m_text.lineEnd(spot.place.line)) {
        const std::uint64_t line = spot.place.line;
        to = line + 1 < m_text.lineCount() ? m_text.lineStart(line + 1) : m_text.size();
    }
    return {from, to};
}

std::pair<std::uint64_t, std::uint64_t> TextView::segmentAt(std::uint64_t offset)
{
    offset = boundary(offset);
    const Spot spot = spotOf(offset);
    const QString &text = spot.laid->text.text();
    // At or past the end of the laid text there is no word to find, so the segment is the single
    // code point there.
    if (spot.unit >= text.size()) {
        return {offset, nextCodePoint(offset)};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(spot.unit);
    const qsizetype from =
        finder.isAtBoundary() ? spot.unit : std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    finder.setPosition(from);
    const qsizetype next = finder.toNextBoundary();
    // With no later boundary, the segment runs to the end of the text. The UTF-16 positions are
    // then mapped back to bytes from the piece's start.
    const qsizetype to = next < 0 ? text.size() : next;
    const std::uint64_t start = spot.lineStart + spot.laid->start;
    return {start + spot.laid->text.byteOf(from), start + spot.laid->text.byteOf(to)};
}

QRect TextView::characterRect(std::uint64_t offset)
{
    const Spot spot = spotOf(boundary(offset));
    const std::vector<ScreenRow> rows = screenRows();
    const auto shown = std::find_if(rows.begin(), rows.end(), [&](const ScreenRow &row) {
        // Without wrapping any row of the line matches. With wrapping, the row must begin at the
        // character's piece and wrap row.
        return row.line == spot.place.line &&
               (!m_wrap || (row.pieces.front().piece == spot.piece &&
                            row.pieces.front().row == spot.place.row));
    });
    if (shown == rows.end()) {
        return {};
    }
    const QString &text = spot.laid->text.text();
    const QTextLine line = spot.laid->layout.lineForTextPosition(static_cast<int>(spot.unit));
    const qreal x = kMargin + caretX(spot) - static_cast<qreal>(m_xOffset);
    // A space's advance is the width where no character lies, such as at a line's end. Otherwise
    // the width is the distance between the cursor positions either side of the character, a
    // surrogate pair taking two units. abs covers right-to-left text, and the width is at least 1.
    qreal width = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    if (spot.unit < text.size() && line.isValid()) {
        const qsizetype next = spot.unit + (text.at(spot.unit).isHighSurrogate() ? 2 : 1);
        width = std::abs(line.cursorToX(static_cast<int>(next)) -
                         line.cursorToX(static_cast<int>(spot.unit)));
    }
    return QRect(static_cast<int>(x), shown->y, std::max(static_cast<int>(width), 1), m_rowHeight);
}

void TextView::scrollToOffset(std::uint64_t offset)
{
    // The scrolling follows the caret, so the caret stands there for the scroll only, with no
    // signal that it moved.
    const std::uint64_t caret = m_position;
    m_position = boundary(offset);
    ensureCaretVisible();
    // The real caret comes back unchanged, so no caret signal fires.
    m_position = caret;
}

} // namespace ordelo
