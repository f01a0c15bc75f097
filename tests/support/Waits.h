#pragma once

#include <chrono>

#include <QTest>

namespace ordelo::test {

// How long a negative check waits for what would prove it wrong. Whatever the program does in
// answer to an event happens within a few rounds of the event loop, far inside this.
constexpr std::chrono::milliseconds kNegativeWait{500};

// Lets events run until wrong() holds or the limit passes; true when it never held. A negative
// check waits this way for the thing that must not happen instead of sleeping a fixed time.
template <class Condition>
bool neverWithin(Condition wrong, std::chrono::milliseconds limit = kNegativeWait)
{
    return !QTest::qWaitFor(wrong, static_cast<int>(limit.count()));
}

} // namespace ordelo::test
