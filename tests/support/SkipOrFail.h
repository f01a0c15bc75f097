#pragma once

#include <QTest>
#include <QtGlobal>

namespace ordelo::test {

// True where the environment says it is CI (CI=true). There every mechanism a test needs is set
// up on purpose, so a missing one is a fault to report, not a reason to skip.
inline bool underCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

} // namespace ordelo::test

// Skips the test for a mechanism this machine does not offer, or fails it under CI, where a skip
// would let CTest report success for a test that never ran.
#define ORDELO_SKIP_OR_FAIL(reason)                                                                \
    do {                                                                                           \
        if (ordelo::test::underCi()) {                                                             \
            QFAIL("needed under CI: " reason);                                                     \
        }                                                                                          \
        QSKIP(reason);                                                                             \
    } while (false)
