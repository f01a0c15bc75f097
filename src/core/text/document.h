#pragma once

#include "core/text/text_buffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace ordelo::core {

// A document as a window shows it: its text and kind, its undo history, and whether the user
// changed it since it was read or saved.  It knows nothing of windows; views subscribe to hear
// of every change, wherever it came from.
class Document final {
public:
    // Told after every change of the text: bytes [offset, offset + removed) of the text before
    // became [offset, offset + inserted) of the text after, both given with the change.
    using ChangeListener = std::function<void(const TextChange &)>;
    // Told after the modified flag changed.
    using ModifiedListener = std::function<void(bool)>;

    // An empty 8-bit document.
    Document() = default;
    explicit Document(TextBuffer buffer) : m_buffer(std::move(buffer)) {}

    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    Document(Document &&) = delete;
    Document &operator=(Document &&) = delete;
    ~Document() = default;

    const TextSnapshot &text() const { return m_buffer.text(); }
    TextSnapshot snapshot() const { return m_buffer.snapshot(); }
    TextKind kind() const { return m_buffer.kind(); }

    // A user's edit (see TextBuffer::replace for what it accepts): the document becomes
    // modified and its listeners hear of it.  Returns how many bytes went in.
    std::uint64_t edit(std::uint64_t offset, std::uint64_t length, std::string_view bytes,
                       EditGrouping grouping = EditGrouping::Separate);
    void sealUndoStep() { m_buffer.sealUndoStep(); }
    // See TextBuffer::becomeUtf8; listeners hear of it with the edit that needed it.
    bool becomeUtf8() { return m_buffer.becomeUtf8(); }

    bool canUndo() const { return m_buffer.canUndo(); }
    bool canRedo() const { return m_buffer.canRedo(); }
    // User's commands too: they set the modified flag when they change anything.
    std::optional<TextChange> undo();
    std::optional<TextChange> redo();

    // The text a file was read as, or a new run's result: the history goes and the document is
    // unmodified.
    void load(TextBuffer buffer);
    // The whole text replaced by the program, not by the user: the history goes, the modified
    // flag stays as it was.
    void replaceAll(TextBuffer buffer);

    bool modified() const { return m_modified; }
    void setModified(bool modified);

    // Listeners are called in the order they subscribed; the number returned unsubscribes.
    int onChange(ChangeListener listener);
    int onModified(ModifiedListener listener);
    void unsubscribe(int id);

private:
    void changed(TextChange change);
    template <class Listeners, class Value>
    void notify(const Listeners &listeners, const Value &value);

    TextBuffer m_buffer;
    bool m_modified = false;
    int m_nextId = 1;
    std::map<int, ChangeListener> m_changeListeners;
    std::map<int, ModifiedListener> m_modifiedListeners;
    int m_notifying = 0;
    std::set<int> m_dropped;
};

} // namespace ordelo::core
