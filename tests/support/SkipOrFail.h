#pragma once

#include "Ci.h"

#include <QTest>

// Skips the test for a mechanism this machine does not offer, or fails it under CI, where a skip
// would let CTest report success for a test that never ran.
#define ORDELO_SKIP_OR_FAIL(reason)                                                                \
    do {                                                                                           \
        if (ordelo::test::underCi()) {                                                             \
            QFAIL("needed under CI: " reason);                                                     \
        }                                                                                          \
        QSKIP(reason);                                                                             \
    } while (false)
