#pragma once

#include <cstddef>

namespace ordelo::core {

// Writes every byte of data to fd, going on after short writes and interrupted calls.  On a
// descriptor opened non-blocking it waits for room, but gives up with ETIMEDOUT once nothing at
// all was taken for stallMillis (negative: waits without end).  False with errno set on failure.
bool writeAll(int fd, const char *data, std::size_t size, int stallMillis = -1);

// For tests: no single write() asks for more than this many bytes (0: no cap), so that every
// caller meets short writes.
void setWriteCap(std::size_t bytes);

// For tests: called before every system call by which a save changes a file or a folder, so that
// a test can stop the process at each step.  Null: nothing is called.
using ChangeHook = void (*)();
void setBeforeChange(ChangeHook hook);
void beforeChange();

} // namespace ordelo::core
