#pragma once

// Defined in a build with the address sanitizer, whose allocator replaces the C library's: tests
// that look into the heap cannot measure anything there.
#if defined(__SANITIZE_ADDRESS__)
#define ORDELO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORDELO_OWN_ALLOCATOR 1
#endif
#endif
