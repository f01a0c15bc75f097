#pragma once

#include <QList>
#include <QPointer>

class QObject;
class TEditForm;

namespace ordelo {

// The frame's record of its open document windows, most recently active first. The frame owns
// the windows (through its document area) and alone keeps this list: a window enters when it
// is created and leaves when it has agreed to close or is destroyed.
class DocumentList final {
public:
    void add(TEditForm *document);

    // Moves window to the front if it is an open document; false otherwise.
    bool activate(const QObject *window);

    // Takes window out; false if it was not there.
    bool remove(const QObject *window);

    // The open document that is window, or nullptr.
    TEditForm *find(const QObject *window) const;

    int count() const;
    QList<TEditForm *> byRecentUse() const;

private:
    // The address is kept apart, so a window can be found while it is being destroyed; a window
    // part way through its destruction is no longer a document, so it is never handed out.
    struct Entry {
        const QObject *window = nullptr;
        QPointer<QObject> object;
        TEditForm *document() const;
    };
    QList<Entry> m_entries;
};

} // namespace ordelo
