#pragma once

#include "ui/CypherRun.h"
#include "ui/DocumentFile.h"
#include "ui/DocumentSave.h"

#include <QtGlobal>

namespace ordelo::test {

// Holds one of the program's global settings at a value of the test's for as long as it lives,
// and puts the value back when it goes, so no test hands its settings on to the next.
template <typename Value> class [[nodiscard]] HookGuard final {
public:
    using Setter = void (*)(Value);

    HookGuard(Setter setter, Value value, Value restore) : m_set(setter), m_restore(restore)
    {
        m_set(value);
    }
    ~HookGuard() { m_set(m_restore); }
    HookGuard(const HookGuard &) = delete;
    HookGuard &operator=(const HookGuard &) = delete;

    // Changes the value while the guard holds it; the value put back stays the one found.
    void set(Value value) { m_set(value); }

private:
    Setter m_set;
    Value m_restore;
};

// Documents larger than bytes are refused.
inline HookGuard<qint64> documentLimit(qint64 bytes)
{
    return {ordelo::setMaxDocumentBytes, bytes, ordelo::maxDocumentBytes()};
}

// Writes fail once bytes have been written (negative: never); afterwards they fail nowhere.
inline HookGuard<qint64> writeFailureAfter(qint64 bytes)
{
    return {ordelo::setWriteFailureAfter, bytes, -1};
}

// Cypher runs let events run once per slice.
inline HookGuard<EventSlice::Clock::duration> runEventSlice(EventSlice::Clock::duration slice)
{
    return {ordelo::setRunEventSlice, slice, ordelo::runEventSlice()};
}

} // namespace ordelo::test
