/*
 * Opens the journal folder inside the user's own state folder and makes random file names.
 */
#include "core/journal/journal_folder.h"

#include <cstdio>
#include <random>
#include <sys/random.h>

namespace ordelo::core::journal {

std::optional<JournalFolder> openJournalFolder(bool create)
{
    return ownStateFolder("journal", create);
}

std::string randomName()
{
    std::uint64_t number = 0;
    // Falls back to a seeded mt19937_64 when getrandom fails or returns too few bytes; the 24-byte
    // buffer holds 16 digits plus the terminating NUL.
    if (::getrandom(&number, sizeof number, 0) != sizeof number) {
        static std::mt19937_64 generator{std::random_device{}()};
        number = generator();
    }
    char name[24];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(number));
    return name;
}

} // namespace ordelo::core::journal
