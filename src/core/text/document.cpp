/*
 * Wraps a text buffer so that every change of its text, by edit, undo, redo or whole replacement,
 * reaches subscribed listeners with snapshots of the text before and after. It also keeps a
 * modified flag, which has its own listeners. Each mutator snapshots first, changes the buffer,
 * then goes through changed(), which adds the after snapshot and notifies. Both listener maps draw
 * ids from one counter, and removals asked for during a notification wait until the outermost one
 * ends.
 */
#include "core/text/document.h"

#include <utility>

namespace ordelo::core {

std::uint64_t Document::edit(std::uint64_t offset, std::uint64_t length, std::string_view bytes,
                             EditGrouping grouping)
{
    // Taken before the buffer changes, since the old text is gone afterwards.
    TextSnapshot before = m_buffer.snapshot();
    const std::uint64_t inserted = m_buffer.replace(offset, length, bytes, grouping);
    // An edit that removed and inserted nothing is no change: neither the flag nor the listeners
    // hear of it.
    if (length != 0 || inserted != 0) {
        setModified(true);
        changed(TextChange{offset, length, inserted, std::move(before), {}});
    }
    return inserted;
}

std::optional<TextChange> Document::undo()
{
    TextSnapshot before = m_buffer.snapshot();
    std::optional<TextChange> change = m_buffer.undo();
    if (change) {
        setModified(true);
        change->before = std::move(before);
        changed(*change);
    }
    return change;
}

std::optional<TextChange> Document::redo()
{
    TextSnapshot before = m_buffer.snapshot();
    std::optional<TextChange> change = m_buffer.redo();
    if (change) {
        setModified(true);
        change->before = std::move(before);
        changed(*change);
    }
    return change;
}

void Document::load(TextBuffer buffer)
{
    replaceAll(std::move(buffer));
    // After replaceAll, so change listeners hear of the new text while the flag is still as
    // before.
    setModified(false);
}

void Document::replaceAll(TextBuffer buffer)
{
    TextSnapshot before = m_buffer.snapshot();
    m_buffer = std::move(buffer);
    // E.g. a 10-byte text replaced by a 4-byte one gives the change {0, 10, 4}.
    const std::uint64_t removed = before.size();
    changed(TextChange{0, removed, m_buffer.text().size(), std::move(before), {}});
}

void Document::setModified(bool modified)
{
    if (modified == m_modified) {
        return;
    }
    m_modified = modified;
    notify(m_modifiedListeners, modified);
}

int Document::onChange(ChangeListener listener)
{
    m_changeListeners.emplace(m_nextId, std::move(listener));
    return m_nextId++;
}

int Document::onModified(ModifiedListener listener)
{
    m_modifiedListeners.emplace(m_nextId, std::move(listener));
    return m_nextId++;
}

void Document::unsubscribe(int id)
{
    // While listeners are being told, one may go (a view closed by another): it is only marked,
    // so the listener running now is never destroyed under itself.
    if (m_notifying > 0) {
        m_dropped.insert(id);
        return;
    }
    m_changeListeners.erase(id);
    m_modifiedListeners.erase(id);
}

template <class Listeners, class Value>
void Document::notify(const Listeners &listeners, const Value &value)
{
    // Listeners that subscribe meanwhile hear from the next change on; dropped ones at once.
    const int newest = m_nextId;
    ++m_notifying;
    for (const auto &[id, listener] : listeners) {
        if (id < newest && !m_dropped.contains(id)) {
            listener(value);
        }
    }
    // Only the outermost round purges, since an inner one runs inside a loop that is still walking
    // these maps.
    if (--m_notifying == 0 && !m_dropped.empty()) {
        for (const int id : m_dropped) {
            m_changeListeners.erase(id);
            m_modifiedListeners.erase(id);
        }
        m_dropped.clear();
    }
}

void Document::changed(TextChange change)
{
    change.after = m_buffer.snapshot();
    notify(m_changeListeners, change);
}

} // namespace ordelo::core
