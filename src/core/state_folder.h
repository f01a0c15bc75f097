#pragma once

#include "core/descriptor.h"

#include <optional>
#include <string>

namespace ordelo::core {

// A folder of the user's own, held open, and its path for messages and listings.
struct OwnFolder {
    Descriptor fd;
    std::string path;
};

// The folder name in at, made 0700 when it is not there (and create allows); refused (EACCES)
// unless it is a folder of the user's own and, when mustBePrivate, one nobody else may enter, so
// that no other user can reach what is put there.  A link at name is never followed.
Descriptor privateFolder(int at, const char *name, bool mustBePrivate, bool create = true);

// The program's folder leaf in the user's state folder: $XDG_STATE_HOME/ordelo/LEAF when
// XDG_STATE_HOME is an absolute path to a folder of the user's (one kept across su or sudo is
// another user's), else ~/.local/state/ordelo/LEAF; the folders made 0700 as needed when create
// allows, LEAF private to the user.  Nothing, with errno set, when it cannot be had.
std::optional<OwnFolder> ownStateFolder(const char *leaf, bool create);

} // namespace ordelo::core
