#pragma once

#include "Ci.h"

#include <gtest/gtest.h>

// Skips the test for a mechanism this machine does not offer, or fails it under CI, where a skip
// would let CTest report success for a test that never ran.  For the GoogleTest tests of the
// core; SkipOrFail.h is the same for the Qt tests.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): skipping and failing return from the caller
#define ORDELO_GTEST_SKIP_OR_FAIL(reason)                                                          \
    do {                                                                                           \
        if (ordelo::test::underCi()) {                                                             \
            GTEST_FAIL() << "needed under CI: " << (reason);                                       \
        }                                                                                          \
        GTEST_SKIP() << (reason);                                                                  \
    } while (false)
