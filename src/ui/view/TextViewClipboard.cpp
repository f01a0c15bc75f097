#include "core/text/memory_rule.h"
#include "ui/MemoryCosts.h"
#include "ui/view/TextPiece.h"
#include "ui/view/TextView.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

namespace ordelo {

namespace {

const QString kPlainText = QStringLiteral("text/plain");

QClipboard::Mode g_primaryMode = QClipboard::Selection;

// Bytes [from, to) of a text as the clipboard takes them, every line break a single LF.
QString clipText(const core::TextSnapshot &text, std::uint64_t from, std::uint64_t to)
{
    return view::withLfBreaks(view::decodeText(text.bytes(from, to - from), text.utf8()));
}

// The primary selection changes at every selecting key or drag but is read only when someone
// pastes it, so it holds the text as it was and makes the characters only when asked.
class SelectionData final : public QMimeData {
public:
    SelectionData(core::TextSnapshot text, std::uint64_t from, std::uint64_t to)
        : m_text(std::move(text)), m_from(from), m_to(to)
    {
    }

    QStringList formats() const override { return {kPlainText}; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        Q_UNUSED(type);
        // Asked by another program for more than memory holds: it gets nothing.
        if (mimeType != kPlainText || !core::memoryHolds((m_to - m_from) * kClipBytesPerByte)) {
            return {};
        }
        return clipText(m_text, m_from, m_to);
    }

private:
    core::TextSnapshot m_text;
    std::uint64_t m_from;
    std::uint64_t m_to;
};

// What a paste or a drop inserts: the text offered, less its NULs, which no document holds.
QString insertable(const QMimeData *data)
{
    if (!data || !data->hasText()) {
        return {};
    }
    QString text = data->text();
    text.remove(QChar(0));
    return text;
}

// The primary selection where there is one (or where a test stands another clipboard in).
QClipboard *primary()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (g_primaryMode == QClipboard::Selection && !clipboard->supportsSelection()) {
        return nullptr;
    }
    return clipboard;
}

} // namespace

void TextView::setPrimaryMode(QClipboard::Mode mode)
{
    g_primaryMode = mode;
}

QClipboard::Mode TextView::primaryMode()
{
    return g_primaryMode;
}

void TextView::setUpClipboard()
{
    viewport()->setAcceptDrops(true);
    connect(this, &TextView::selectionChanged, this, [this] { m_selectionMoved = true; });
}

bool TextView::copy()
{
    if (!hasSelection()) {
        return false;
    }
    const std::uint64_t bytes = std::max(m_anchor, m_position) - std::min(m_anchor, m_position);
    if (!memoryAllows(bytes * kClipBytesPerByte, MemoryUse::Copy)) {
        return false;
    }
    auto *clip = new QMimeData;
    clip->setText(selectedText());
    QApplication::clipboard()->setMimeData(clip);
    return true;
}

void TextView::cut()
{
    if (copy()) {
        removeSelectedText();
    }
}

void TextView::paste()
{
    const QString text = insertable(QApplication::clipboard()->mimeData());
    if (!text.isEmpty()) {
        insertText(text);
    }
}

bool TextView::canPaste() const
{
    const QMimeData *offered = QApplication::clipboard()->mimeData();
    return offered && offered->hasText();
}

void TextView::setDragRunner(DragRunner runner)
{
    m_dragRunner = std::move(runner);
}

bool TextView::clipboardKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool insertKey = event->key() == Qt::Key_Insert;
    if (event->matches(QKeySequence::Copy) || (insertKey && modifiers == Qt::ControlModifier)) {
        copy();
    } else if (event->matches(QKeySequence::Cut) ||
               (event->key() == Qt::Key_Delete && modifiers == Qt::ShiftModifier)) {
        cut();
    } else if (event->matches(QKeySequence::Paste) ||
               (insertKey && modifiers == Qt::ShiftModifier)) {
        paste();
    } else {
        return false;
    }
    return true;
}

void TextView::offerPrimary()
{
    const bool moved = std::exchange(m_selectionMoved, false);
    QClipboard *clipboard = primary();
    if (!moved || !hasSelection() || !clipboard) {
        return;
    }
    const std::uint64_t from = std::min(m_anchor, m_position);
    clipboard->setMimeData(new SelectionData(m_text, from, std::max(m_anchor, m_position)),
                           g_primaryMode);
}

void TextView::pastePrimary(QPoint point)
{
    QClipboard *clipboard = primary();
    const QString text = clipboard ? insertable(clipboard->mimeData(g_primaryMode)) : QString();
    const std::uint64_t offset = hitTest(point);
    // The text goes in where the click was; a selection elsewhere stays in the text.
    setSelection(offset, offset);
    if (!text.isEmpty()) {
        insertText(text);
    }
    m_selectionMoved = false;
}

bool TextView::pressInSelection(QPoint point, std::uint64_t offset)
{
    if (!hasSelection() || offset < std::min(m_anchor, m_position) ||
        offset >= std::max(m_anchor, m_position)) {
        return false;
    }
    m_dragPending = true;
    m_pressPoint = point;
    m_pressOffset = offset;
    return true;
}

bool TextView::dragSelection(QPoint point)
{
    if (!m_dragPending) {
        return false;
    }
    if ((point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragPending = false;
        startDrag();
    }
    return true;
}

void TextView::clickInSelection()
{
    if (std::exchange(m_dragPending, false)) {
        setSelection(m_pressOffset, m_pressOffset);
    }
}

void TextView::startDrag()
{
    const std::uint64_t bytes = std::max(m_anchor, m_position) - std::min(m_anchor, m_position);
    if (!memoryAllows(bytes * kClipBytesPerByte, MemoryUse::Copy)) {
        return;
    }
    auto *clip = new QMimeData;
    clip->setText(selectedText());
    // The drag owns its data and goes when the drop is done.
    auto *drag = new QDrag(this);
    drag->setMimeData(clip);
    m_ownDrag = true;
    m_droppedHere = false;
    const Qt::DropAction action = m_dragRunner
                                      ? m_dragRunner(*drag)
                                      : drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    m_ownDrag = false;
    drag->deleteLater();
    // Moved into another widget or program: the text leaves this one.
    if (action == Qt::MoveAction && !std::exchange(m_droppedHere, false)) {
        removeSelectedText();
    }
}

bool TextView::droppable(const QMimeData *offered) const
{
    // Dropped files are opened by the window, never pasted as their names.
    return offered && offered->hasText() && !offered->hasUrls();
}

void TextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->accept();
    showDropCaret(hitTest(event->position().toPoint()));
}

void TextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppable(event->mimeData())) {
        event->ignore();
        return;
    }
    event->accept();
    showDropCaret(hitTest(event->position().toPoint()));
}

void TextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    showDropCaret(std::nullopt);
    event->accept();
}

void TextView::dropEvent(QDropEvent *event)
{
    showDropCaret(std::nullopt);
    if (!droppable(event->mimeData())) {
        event->ignore();
        return;
    }
    const std::uint64_t offset = hitTest(event->position().toPoint());
    if (m_ownDrag && event->dropAction() == Qt::MoveAction) {
        if (!moveSelectionTo(offset)) {
            event->ignore();
            return;
        }
        m_droppedHere = true;
        event->accept();
        return;
    }
    const QString text = insertable(event->mimeData());
    setSelection(offset, offset);
    if (!text.isEmpty() && !insertText(text)) {
        event->ignore();
        return;
    }
    event->accept();
}

// The move is one edit over the selection and the text up to the drop, so that one undo
// takes it back whole; false when it would take more memory than the system can give.
bool TextView::moveSelectionTo(std::uint64_t offset)
{
    const std::uint64_t from = std::min(m_anchor, m_position);
    const std::uint64_t to = std::max(m_anchor, m_position);
    if (offset >= from && offset <= to) {
        return true;
    }
    const std::uint64_t start = std::min(from, offset);
    const std::uint64_t end = std::max(to, offset);
    if (!memoryAllows(kMovedBytesPerByte * (end - start), MemoryUse::Insert)) {
        return false;
    }
    const std::string moved = m_text.bytes(from, to - from);
    const std::string bytes = offset > to ? m_text.bytes(to, offset - to) + moved
                                          : moved + m_text.bytes(offset, from - offset);
    m_document.sealUndoStep();
    m_document.edit(start, end - start, bytes, core::EditGrouping::Separate);
    const std::uint64_t caret = offset > to ? offset : offset + moved.size();
    m_goalX = -1;
    moveCaret(caret, caret);
    ensureCaretVisible();
    return true;
}

void TextView::showDropCaret(std::optional<std::uint64_t> offset)
{
    if (offset == m_dropCaret) {
        return;
    }
    m_dropCaret = offset;
    viewport()->update();
}

} // namespace ordelo
