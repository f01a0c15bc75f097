#pragma once

#include <chrono>
#include <cstddef>

#include <QString>

class TFrameForm;

namespace ordelo {

// Decides when a long run lets events run: at the first checkpoint, then once a slice of time
// has passed, so that millions of checkpoints cost almost nothing.
class EventSlice {
public:
    using Clock = std::chrono::steady_clock;
    explicit EventSlice(Clock::duration slice = std::chrono::milliseconds(15)) : m_slice(slice) {}

    bool due()
    {
        if (m_first) {
            m_first = false;
            return true;
        }
        // A slice of zero means every checkpoint, for measuring what slicing saves.
        if (m_slice <= Clock::duration::zero()) {
            return true;
        }
        // Reading the clock costs more than the rest of a checkpoint; look every 1024 calls,
        // a few microseconds of prose apart.
        if ((++m_calls & 1023u) != 0) {
            return false;
        }
        return Clock::now() - m_last >= m_slice;
    }

    // Called after the events ran: the next slice starts now.
    void restart() { m_last = Clock::now(); }

private:
    Clock::duration m_slice;
    Clock::time_point m_last = Clock::now();
    unsigned m_calls = 0;
    bool m_first = true;
};

// The slice every run uses from now on (15 ms unless changed), for tests and benchmarks.
EventSlice::Clock::duration runEventSlice();
void setRunEventSlice(EventSlice::Clock::duration slice);

// The progress text for the non-letter at position of a text of length characters.
QString progressText(std::size_t position, std::size_t length);

// Abbreviates the frame's active document into a new document window, with progress in the
// status bar and the Cancel button shown while it works.
void runCypher(TFrameForm &frame);

} // namespace ordelo
