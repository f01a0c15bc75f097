#pragma once

#include "core/state_folder.h"

#include <optional>
#include <string>

namespace ordelo::core::journal {

// The user's journal folder, held open, and its path for messages and listings.
using JournalFolder = OwnFolder;

// Opens the journal folder, made 0700 (with the state folders above it) when it is not there;
// nothing, with errno set, when it cannot be had or is not private to the user.  With create
// false a missing folder is nothing too (ENOENT), and nothing is made.
std::optional<JournalFolder> openJournalFolder(bool create);

// Sixteen hexadecimal digits from the system's random source.
std::string randomName();

} // namespace ordelo::core::journal
