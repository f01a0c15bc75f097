/*
 * Hands out the program's dialogs: a test's replacement while one is set, else the real
 * QtPlatform.
 */
#include "Platform.h"

#include "QtPlatform.h"

namespace ordelo {

namespace {
Platform *g_replacement = nullptr;
}

Platform &platform()
{
    // Made on the first call, even when a replacement is set, and kept to the end.
    static QtPlatform real;
    return g_replacement ? *g_replacement : real;
}

void setPlatform(Platform *replacement)
{
    g_replacement = replacement;
}

} // namespace ordelo
