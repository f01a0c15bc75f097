#include "core/text/document.h"

#include <utility>
#include <vector>

namespace ordelo::core {

std::uint64_t Document::edit(std::uint64_t offset, std::uint64_t length, std::string_view bytes,
                             EditGrouping grouping)
{
    const std::uint64_t inserted = m_buffer.replace(offset, length, bytes, grouping);
    if (length != 0 || inserted != 0) {
        setModified(true);
        changed(TextChange{offset, length, inserted});
    }
    return inserted;
}

std::optional<TextChange> Document::undo()
{
    std::optional<TextChange> change = m_buffer.undo();
    if (change) {
        setModified(true);
        changed(*change);
    }
    return change;
}

std::optional<TextChange> Document::redo()
{
    std::optional<TextChange> change = m_buffer.redo();
    if (change) {
        setModified(true);
        changed(*change);
    }
    return change;
}

void Document::load(TextBuffer buffer)
{
    replaceAll(std::move(buffer));
    setModified(false);
}

void Document::replaceAll(TextBuffer buffer)
{
    const std::uint64_t before = m_buffer.text().size();
    m_buffer = std::move(buffer);
    changed(TextChange{0, before, m_buffer.text().size()});
}

void Document::setModified(bool modified)
{
    if (modified == m_modified) {
        return;
    }
    m_modified = modified;
    // A listener may unsubscribe while being told, so the calls go over a copy; one that an
    // earlier listener unsubscribed (a view closed by it) is not told any more.
    const std::vector<std::pair<const int, ModifiedListener>> listeners(m_modifiedListeners.begin(),
                                                                        m_modifiedListeners.end());
    for (const auto &entry : listeners) {
        if (m_modifiedListeners.contains(entry.first)) {
            entry.second(modified);
        }
    }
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
    m_changeListeners.erase(id);
    m_modifiedListeners.erase(id);
}

void Document::changed(const TextChange &change)
{
    const std::vector<std::pair<const int, ChangeListener>> listeners(m_changeListeners.begin(),
                                                                      m_changeListeners.end());
    for (const auto &entry : listeners) {
        if (m_changeListeners.contains(entry.first)) {
            entry.second(change);
        }
    }
}

} // namespace ordelo::core
