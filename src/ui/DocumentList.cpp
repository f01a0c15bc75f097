/*
 * Keeps the frame's document windows as entries, most recently used first: add puts a new window
 * at the front, activate moves one there and remove drops it, while find, count and byRecentUse
 * read each entry through document(), which gives nullptr once the window no longer casts to
 * TEditForm.
 */
#include "ui/DocumentList.h"

#include "ui/MDIEdit.h"

#include <algorithm>

namespace ordelo {

TEditForm *DocumentList::Entry::document() const
{
    return qobject_cast<TEditForm *>(object.data());
}

void DocumentList::add(TEditForm *document)
{
    m_entries.prepend({document, document});
}

bool DocumentList::activate(const QObject *window)
{
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(),
                     [window](const Entry &entry) { return entry.window == window; });
    if (found == m_entries.end()) {
        return false;
    }
    // Rotating only the found entry to the front keeps the others in order: [A, B, C] with C
    // activated becomes [C, A, B].
    std::rotate(m_entries.begin(), found, found + 1);
    return true;
}

bool DocumentList::remove(const QObject *window)
{
    return m_entries.removeIf([window](const Entry &entry) { return entry.window == window; }) > 0;
}

TEditForm *DocumentList::find(const QObject *window) const
{
    for (const Entry &entry : m_entries) {
        if (entry.window == window) {
            return entry.document();
        }
    }
    return nullptr;
}

int DocumentList::count() const
{
    // Entries whose window is no longer a document are not counted.
    return static_cast<int>(std::count_if(m_entries.cbegin(), m_entries.cend(),
                                          [](const Entry &entry) { return entry.document(); }));
}

QList<TEditForm *> DocumentList::byRecentUse() const
{
    QList<TEditForm *> documents;
    documents.reserve(m_entries.size());
    for (const Entry &entry : m_entries) {
        if (TEditForm *document = entry.document()) {
            documents << document;
        }
    }
    return documents;
}

} // namespace ordelo
