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
        if ((++m_calls & (kClockEvery - 1)) != 0) {
            return false;
        }
        return Clock::now() - m_last >= m_slice;
    }

    // How many of the next calls certainly answer false, so that a caller may count them in
    // bulk with skipCalls instead of making each.
    std::size_t quietCalls() const
    {
        if (m_first || m_slice <= Clock::duration::zero()) {
            return 0;
        }
        return kClockEvery - 1 - (m_calls & (kClockEvery - 1));
    }
    void skipCalls(std::size_t count) { m_calls += static_cast<unsigned>(count); }

    // Called after the events ran: the next slice starts now.
    void restart() { m_last = Clock::now(); }

private:
    static constexpr unsigned kClockEvery = 1024;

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
