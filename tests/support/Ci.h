#pragma once

#include <cstdlib>
#include <string_view>

namespace ordelo::test {

// True where the environment says it is CI (CI=true). There every mechanism a test needs is set
// up on purpose, so a missing one is a fault to report, not a reason to skip.
inline bool underCi()
{
    const char *ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

} // namespace ordelo::test
