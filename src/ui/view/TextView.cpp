#include "ui/view/TextView.h"

#include "core/text/memory_rule.h"
#include "core/text_format.h"
#include "ui/MemoryCosts.h"

#include <algorithm>

#include <QApplication>
#include <QScrollBar>

namespace ordelo {

namespace {

// The first character of text that 8-bit text has no byte for; a pair of surrogates is one.
QString firstWithoutByte(const QString &text)
{
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
        const std::u16string_view units(reinterpret_cast<const char16_t *>(text.utf16()) + i,
                                        static_cast<std::size_t>(length));
        if (!core::encodeText(units, bytes).ok) {
            return text.mid(i, length);
        }
        i += length - 1;
    }
    return {};
}

} // namespace

TextView::TextView(core::Document &document, QWidget *parent)
    : QAbstractScrollArea(parent), m_document(document), m_text(document.text())
{
    setObjectName(QStringLiteral("Editor"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    refreshMetrics();
    m_listener =
        m_document.onChange([this](const core::TextChange &change) { textChanged(change); });
    // Steps and pages of the bar move by rows; only dragging maps the bar to a place.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            m_pendingRows = 1;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            m_pendingRows = -1;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            m_pendingRows = fullRows();
            break;
        case QAbstractSlider::SliderPageStepSub:
            m_pendingRows = -fullRows();
            break;
        default:
            m_pendingRows = 0;
            break;
        }
    });
    setUpClipboard();
    updateScrollBars();
    installAccessibility();
}

TextView::~TextView()
{
    m_document.unsubscribe(m_announcer);
    m_document.unsubscribe(m_listener);
}

void TextView::setWordWrap(bool on)
{
    if (on == m_wrap) {
        return;
    }
    m_wrap = on;
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    clearLayouts();
    m_xOffset = 0;
    m_top = Place{m_top.line, 0, 0};
    ensureCaretVisible();
}

void TextView::setSelection(std::uint64_t anchor, std::uint64_t position)
{
    m_goalX = -1;
    m_document.sealUndoStep();
    moveCaret(boundary(anchor), boundary(position));
}

void TextView::selectAll()
{
    setSelection(0, m_text.size());
    // The menu's command selects as much as a key does, so it reaches the primary selection.
    m_selectionMoved = true;
    offerPrimary();
}

std::string TextView::selectedBytes() const
{
    const std::uint64_t from = std::min(m_anchor, m_position);
    return m_text.bytes(from, std::max(m_anchor, m_position) - from);
}

QString TextView::selectedText() const
{
    return view::withLfBreaks(decode(selectedBytes()));
}

bool TextView::insertText(const QString &text)
{
    if (!memoryAllows(static_cast<std::uint64_t>(text.size()) * kInsertBytesPerUnit,
                      MemoryUse::Insert)) {
        return false;
    }
    const std::optional<std::string> bytes = bytesToInsert(text);
    if (!bytes) {
        return false;
    }
    replaceSelection(*bytes, core::EditGrouping::Separate);
    return true;
}

void TextView::removeSelectedText()
{
    if (hasSelection()) {
        replaceSelection({}, core::EditGrouping::Separate);
    }
}

void TextView::undo()
{
    if (const std::optional<core::TextChange> change = m_document.undo()) {
        const std::uint64_t end = change->offset + change->inserted;
        moveCaret(end, end);
        ensureCaretVisible();
    }
}

void TextView::redo()
{
    if (const std::optional<core::TextChange> change = m_document.redo()) {
        const std::uint64_t end = change->offset + change->inserted;
        moveCaret(end, end);
        ensureCaretVisible();
    }
}

void TextView::textChanged(const core::TextChange &change)
{
    const core::TextSnapshot &before = change.before;
    m_text = change.after;
    // A CR before the change may now pair with an LF it brought, and the other way round
    // after it, so the lines on both sides are laid out again too.
    const std::uint64_t first = before.lineOfOffset(change.offset);
    const std::uint64_t from = first > 0 ? first - 1 : 0;
    const std::uint64_t last = before.lineOfOffset(change.offset + change.removed);
    const auto delta = static_cast<std::int64_t>(m_text.lineCount()) -
                       static_cast<std::int64_t>(before.lineCount());
    m_cache.linesChanged(from, last + 1, delta);
    if (m_top.line > last) {
        m_top.line = static_cast<std::uint64_t>(static_cast<std::int64_t>(m_top.line) + delta);
    } else if (m_top.line > first) {
        // The top line was replaced: the view starts at what took its place.
        const std::uint64_t end = m_text.lineOfOffset(change.offset + change.inserted);
        m_top = Place{std::min(m_top.line, end), 0, 0};
    }
    // A top line the change only began in keeps its row, so typing never makes the view jump.
    clampTop();
    moveCaret(boundary(mapOffset(m_anchor, change)), boundary(mapOffset(m_position, change)));
    updateScrollBars();
    viewport()->update();
}

std::uint64_t TextView::mapOffset(std::uint64_t offset, const core::TextChange &change) const
{
    if (offset <= change.offset) {
        return offset;
    }
    if (offset >= change.offset + change.removed) {
        return offset - change.removed + change.inserted;
    }
    return change.offset + change.inserted;
}

std::uint64_t TextView::boundary(std::uint64_t offset) const
{
    offset = std::min(offset, m_text.size());
    if (m_text.utf8()) {
        while (offset > 0 && !m_text.isCharBoundary(offset)) {
            --offset;
        }
    }
    if (offset > 0 && offset < m_text.size() && m_text.byteAt(offset - 1) == '\r' &&
        m_text.byteAt(offset) == '\n') {
        --offset;
    }
    return offset;
}

std::uint64_t TextView::nextCodePoint(std::uint64_t offset) const
{
    if (offset >= m_text.size()) {
        return m_text.size();
    }
    const char byte = m_text.byteAt(offset);
    if (byte == '\r' && offset + 1 < m_text.size() && m_text.byteAt(offset + 1) == '\n') {
        return offset + 2;
    }
    const int length = m_text.utf8() ? view::utf8Length(static_cast<unsigned char>(byte)) : 1;
    return std::min(offset + static_cast<std::uint64_t>(length), m_text.size());
}

std::uint64_t TextView::previousCodePoint(std::uint64_t offset) const
{
    if (offset == 0) {
        return 0;
    }
    if (offset >= 2 && m_text.byteAt(offset - 1) == '\n' && m_text.byteAt(offset - 2) == '\r') {
        return offset - 2;
    }
    return boundary(offset - 1);
}

void TextView::moveCaret(std::uint64_t anchor, std::uint64_t position)
{
    const bool moved = position != m_position;
    const bool reselected = (anchor != m_anchor || moved) && (anchor != position || hasSelection());
    m_anchor = anchor;
    m_position = position;
    restartBlink();
    // Every edit comes here too, so the input method learns of the text around the caret.
    tellInputMethod();
    if (reselected) {
        emit selectionChanged();
    }
    if (moved) {
        emit cursorPositionChanged();
    }
}

void TextView::replaceSelection(const std::string &bytes, core::EditGrouping grouping)
{
    const std::uint64_t from = std::min(m_anchor, m_position);
    const std::uint64_t length = std::max(m_anchor, m_position) - from;
    // A letter typed over a selection starts a typing step, so the letters after it undo with it.
    const std::uint64_t inserted = m_document.edit(from, length, bytes, grouping);
    m_goalX = -1;
    moveCaret(from + inserted, from + inserted);
    ensureCaretVisible();
}

void TextView::removeRange(std::uint64_t from, std::uint64_t to, core::EditGrouping grouping)
{
    if (to > from) {
        m_document.edit(from, to - from, {}, grouping);
    }
    m_goalX = -1;
    moveCaret(from, from);
    ensureCaretVisible();
}

std::optional<std::string> TextView::encode(const QString &text) const
{
    // Every break becomes U+2029, which the encoders write as CR LF; a NUL goes through them as
    // its byte and the buffer leaves it out.
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar separator : {QChar(u'\r'), QChar(u'\n'), QChar(0x2028)}) {
        plain.replace(separator, QChar(QChar::ParagraphSeparator));
    }
    const std::u16string_view units(reinterpret_cast<const char16_t *>(plain.utf16()),
                                    static_cast<std::size_t>(plain.size()));
    std::string bytes;
    const core::EncodeResult result =
        m_text.utf8() ? core::encodeUtf8(units, bytes) : core::encodeText(units, bytes);
    if (!result.ok) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> TextView::bytesToInsert(const QString &text)
{
    std::optional<std::string> bytes = encode(text);
    if (bytes || m_text.utf8()) {
        return bytes;
    }
    if (m_document.becomeUtf8()) {
        // The view reads its kind from its snapshot, which the edit that follows renews.
        m_text = m_document.text();
        return encode(text);
    }
    QApplication::beep();
    emit characterRefused(firstWithoutByte(text));
    return std::nullopt;
}

bool TextView::memoryAllows(std::uint64_t bytes, MemoryUse use)
{
    if (core::memoryHolds(bytes)) {
        return true;
    }
    emit memoryShort(use);
    return false;
}

QString TextView::decode(const std::string &bytes) const
{
    return view::decodeText(bytes, m_text.utf8());
}

} // namespace ordelo
