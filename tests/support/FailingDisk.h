#pragma once

#include "TextBytes.h"
#include "core/fd_write.h"
#include "core/safe_save.h"

#include <cerrno>
#include <string>
#include <utility>

namespace ordelo::test {

// Stands for a disk that gives out in the middle of a save in place, for as long as it lives:
// from the moment the file at path no longer holds its old bytes, every change the save goes on
// to make fails with EIO, putting those bytes back included, so that they are left only in the
// save's recovery copy.  Armed with a write fault that stops the text part way.
class DiskGivesOutMidSave {
public:
    DiskGivesOutMidSave(std::string path, std::string old)
    {
        s_path = std::move(path);
        s_old = std::move(old);
        core::setBeforeChange(&check);
    }
    DiskGivesOutMidSave(const DiskGivesOutMidSave &) = delete;
    DiskGivesOutMidSave &operator=(const DiskGivesOutMidSave &) = delete;
    DiskGivesOutMidSave(DiskGivesOutMidSave &&) = delete;
    DiskGivesOutMidSave &operator=(DiskGivesOutMidSave &&) = delete;
    ~DiskGivesOutMidSave() { core::setBeforeChange(nullptr); }

private:
    static void check()
    {
        if (readFile(s_path) != s_old) {
            throw core::SaveFailure{core::SaveFailure::Stage::Write, EIO, {}};
        }
    }

    inline static std::string s_path;
    inline static std::string s_old;
};

} // namespace ordelo::test
