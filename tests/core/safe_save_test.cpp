#include "Ci.h"
#include "FailingDisk.h"
#include "GtestSkipOrFail.h"
#include "SystemGuards.h"
#include "TextBytes.h"
#include "Users.h"
#include "core/fd_write.h"
#include "core/safe_save.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ordelo::core::SaveFailure;
using ordelo::core::saveFaults;
using ordelo::core::saveFile;
using ordelo::test::readFile;
using ordelo::test::writeFile;

namespace {

// Compares texts too long to print whole.
::testing::AssertionResult holds(const std::string &actual, const std::string &expected)
{
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    const auto differ =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size() << " were expected, first "
           << "different at byte " << (differ.first - actual.begin());
}

std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Text that differs from the old one in its first byte and its length, as when a letter is typed
// at the start, so that any mix of old and new bytes shows.
std::string someText(std::size_t size, char seed)
{
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += static_cast<char>('a' + (seed + i * 7 + i / 13) % 26);
        if (i % 61 == 60) {
            text += "\r\n";
        }
    }
    text.resize(size);
    return text;
}

// A fresh folder of the test's own, removed with everything in it.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "ordelo-save-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path &path() const { return m_path; }
    fs::path operator/(const std::string &name) const { return m_path / name; }
    void clear() const
    {
        for (const fs::directory_entry &entry : fs::directory_iterator(m_path)) {
            fs::remove_all(entry.path());
        }
    }

private:
    fs::path m_path;
};

// The text in pieces, as the editor hands its bytes over.
class PieceSource final : public ordelo::core::ByteSource {
public:
    explicit PieceSource(std::string text) : m_text(std::move(text)) {}
    std::string_view next() override
    {
        const std::string_view piece = std::string_view(m_text).substr(m_at, 10000);
        m_at += piece.size();
        return piece;
    }
    void rewind() override { m_at = 0; }

private:
    std::string m_text;
    std::size_t m_at = 0;
};

// Puts the save's test faults back however a test ends.
class FaultGuard {
public:
    FaultGuard() = default;
    FaultGuard(const FaultGuard &) = delete;
    FaultGuard &operator=(const FaultGuard &) = delete;
    ~FaultGuard()
    {
        saveFaults() = ordelo::core::SaveFaults{};
        ordelo::core::setWriteCap(0);
    }
};

// Saves text over path; the failure's stage and code, or nothing when the save succeeded.
std::optional<SaveFailure> trySave(const fs::path &path, const std::string &text)
{
    PieceSource source(text);
    try {
        saveFile(path.string(), source);
    } catch (const SaveFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

enum class Route { NewName, OneName, HardLinked };

const char *routeName(Route route)
{
    switch (route) {
    case Route::NewName:
        return "new name";
    case Route::OneName:
        return "one name";
    case Route::HardLinked:
        return "hard-linked";
    }
    return "?";
}

// Makes the document file (and its second name) for a route, holding old.
void makeDocument(const Folder &folder, Route route, const std::string &old)
{
    if (route == Route::NewName) {
        return;
    }
    writeFile(folder / "doc.txt", old);
    if (route == Route::HardLinked) {
        fs::create_hard_link(folder / "doc.txt", folder / "other-name.txt");
    }
}

std::vector<std::string> documentNames(Route route)
{
    switch (route) {
    case Route::NewName:
        return {};
    case Route::OneName:
        return {"doc.txt"};
    case Route::HardLinked:
        return {"doc.txt", "other-name.txt"};
    }
    return {};
}

} // namespace

// Each fault a disk or the system can raise while saving ends the save with its error, the old
// bytes under every name of the file, and nothing else left in the folder.
TEST(SafeSave, FaultsLeaveTheOldFileAndNoStrayFile)
{
    struct Fault {
        const char *name;
        std::function<void()> arm;
        int code;
        bool atRename = false; // a file saved in place is never renamed
    };
    const std::vector<Fault> faults = {
        {"writing fails at once", [] { saveFaults().failWritesAfter = 0; }, EIO},
        {"writing fails part way", [] { saveFaults().failWritesAfter = 25000; }, EIO},
        {"the sync fails", [] { saveFaults().syncError = EIO; }, EIO},
        // A rename the mount refuses (EXDEV, EBUSY) is not a failure: see below.
        {"the rename fails", [] { saveFaults().renameError = EIO; }, EIO, true},
    };
    const std::string old = someText(60000, 1);
    const std::string text = someText(70001, 2);
    for (const Route route : {Route::NewName, Route::OneName, Route::HardLinked}) {
        for (const Fault &fault : faults) {
            if (route == Route::HardLinked && fault.atRename) {
                continue;
            }
            SCOPED_TRACE(std::string(routeName(route)) + ", " + fault.name);
            const Folder folder;
            makeDocument(folder, route, old);
            const std::vector<std::string> before = namesIn(folder.path());
            const FaultGuard guard;
            fault.arm();
            const std::optional<SaveFailure> failure = trySave(folder / "doc.txt", text);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->stage, SaveFailure::Stage::Write);
            EXPECT_EQ(failure->code, fault.code);
            for (const std::string &name : documentNames(route)) {
                EXPECT_TRUE(holds(readFile(folder / name), old)) << name;
            }
            EXPECT_EQ(namesIn(folder.path()), before);
        }
    }
}

// Writes that take fewer bytes than asked are continued until every byte is written.
TEST(SafeSave, ShortWritesAreContinued)
{
    const std::string text = someText(300001, 3);
    for (const std::size_t cap : {std::size_t(1), std::size_t(4093)}) {
        for (const Route route : {Route::NewName, Route::OneName, Route::HardLinked}) {
            SCOPED_TRACE(std::string(routeName(route)) + ", at most " + std::to_string(cap));
            const Folder folder;
            makeDocument(folder, route, someText(1000, 4));
            const FaultGuard guard;
            ordelo::core::setWriteCap(cap);
            // One byte a call would take long over the whole text; a prefix shows the same.
            const std::string saved = cap == 1 ? text.substr(0, 5000) : text;
            ASSERT_FALSE(trySave(folder / "doc.txt", saved).has_value());
            EXPECT_TRUE(holds(readFile(folder / "doc.txt"), saved));
            if (route == Route::HardLinked) {
                EXPECT_TRUE(holds(readFile(folder / "other-name.txt"), saved));
            }
        }
    }
}

// A recovery copy left by an earlier save that was cut off is the only copy of some text: a
// later save neither overwrites nor removes it, and removes only its own.
TEST(SafeSave, AnEarlierRecoveryCopyIsKept)
{
    const Folder folder;
    makeDocument(folder, Route::HardLinked, someText(5000, 5));
    writeFile(folder / "doc.txt.ordelo-recovery", "earlier text");
    const std::string text = someText(6000, 6);
    ASSERT_FALSE(trySave(folder / "doc.txt", text).has_value());
    EXPECT_EQ(readFile(folder / "doc.txt"), text);
    EXPECT_EQ(readFile(folder / "doc.txt.ordelo-recovery"), "earlier text");
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{"doc.txt", "doc.txt.ordelo-recovery", "other-name.txt"}));
}

namespace {

// Runs save on a thread of its own; if it has not returned after a long while, opens the FIFO
// for reading and drains it so that a blocked save comes back and the test fails instead of
// hanging.
std::optional<SaveFailure> saveWithRescue(const fs::path &fifo, const std::string &text,
                                          bool &rescued)
{
    std::atomic<bool> done{false};
    std::optional<SaveFailure> failure;
    std::thread saver([&] {
        failure = trySave(fifo, text);
        done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    rescued = !done;
    if (rescued) {
        std::thread([path = fifo.string()] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            char sink[65536];
            while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {
            }
            ::close(fd);
        }).detach();
    }
    saver.join();
    return failure;
}

} // namespace

// A pipe nobody reads cannot be created; one whose reader stops taking bytes is given up on
// after the stall limit; one that reads everything gets every byte.
TEST(SafeSave, PipesNeverHoldTheSaveUp)
{
    const Folder folder;
    const fs::path fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = someText(1 << 20, 7);
    const FaultGuard guard;
    saveFaults().stallMillis = 300;

    bool rescued = false;
    std::optional<SaveFailure> failure = saveWithRescue(fifo, text, rescued);
    EXPECT_FALSE(rescued) << "the save waited for a reader";
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->stage, SaveFailure::Stage::Create);

    const int stalled = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(stalled, 0);
    failure = saveWithRescue(fifo, text, rescued);
    EXPECT_FALSE(rescued) << "the save waited on a reader that takes nothing";
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->stage, SaveFailure::Stage::Write);
    EXPECT_EQ(failure->code, ETIMEDOUT);
    ::close(stalled);

    std::string received;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char buffer[65536];
        for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    // The reader may not have opened its end yet; a save before it does cannot start.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        failure = trySave(fifo, text);
        if (!failure || failure->stage != SaveFailure::Stage::Create) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    EXPECT_FALSE(failure.has_value());
    EXPECT_TRUE(holds(received, text));
}

namespace {

// What one kill left: the file's text, and the recovery copies of this save.
struct KillOutcome {
    int oldText = 0;
    int newText = 0;
    int recovered = 0;
};

// How long the new text is beside the old one; a shorter one leaves old bytes past its end
// until the file is cut to its length.
enum class NewLength { OneMore, Twice, Half };

struct KillCase {
    const char *name;
    Route route;
    bool earlierCopy;     // a recovery copy of an earlier save is already beside the file
    const char *diskSize; // the size of the file's own small disk, or none
    NewLength length;
};

std::string newText(const std::string &old, NewLength length)
{
    switch (length) {
    case NewLength::OneMore:
        return "X" + old;
    case NewLength::Twice:
        return "X" + old + old;
    case NewLength::Half:
        return "X" + old.substr(0, old.size() / 2);
    }
    return {};
}

// Recovery copies in folder, by name, with what they hold; none where there is no folder.
std::map<std::string, std::string> recoveryCopies(const fs::path &folder)
{
    std::map<std::string, std::string> copies;
    if (!fs::is_directory(folder)) {
        return copies;
    }
    for (const std::string &name : namesIn(folder)) {
        if (name.find(std::string(ordelo::core::kRecoverySuffix)) != std::string::npos) {
            copies[name] = readFile(folder / name);
        }
    }
    return copies;
}

// The user's own folders under a test's folder: the state folder whose ordelo/recovery/ takes
// the copies that do not fit beside a file, and the temporary folder that comes after it.
void makeOwnFolders(const fs::path &under)
{
    fs::create_directory(under / "state");
    fs::create_directory(under / "tmp");
    fs::permissions(under / "state", fs::perms::owner_all);
}

fs::path ownRecoveryFolder(const fs::path &under)
{
    return under / "state" / "ordelo" / "recovery";
}

// Starts the saving child, killed before its step killAt, with its own folders under home;
// returns its wait status.
int runChild(const fs::path &target, const fs::path &textFile, long killAt, const fs::path &home)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
        const std::string step = std::to_string(killAt);
        ::execl(ORDELO_SAVE_KILL_CHILD, ORDELO_SAVE_KILL_CHILD, target.c_str(), textFile.c_str(),
                step.c_str(), "65536", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

} // namespace

// The save is killed before each of its steps in turn, from its first system call that changes
// anything to its last.  After every kill the file holds the whole old text or the whole new one,
// or, for a file written in place, a recovery copy beside it (in the user's own folder when its
// disk is full) holds the whole old text; a copy is never left incomplete under its name, and
// none is left once the save has finished.
TEST(SafeSave, AKillAtAnyStepLosesNothing)
{
    const std::vector<KillCase> cases = {
        {"one name, renamed over", Route::OneName, false, nullptr, NewLength::OneMore},
        {"hard-linked, written in place", Route::HardLinked, false, nullptr, NewLength::OneMore},
        {"hard-linked, a shorter text", Route::HardLinked, false, nullptr, NewLength::Half},
        {"hard-linked, an earlier copy beside it", Route::HardLinked, true, nullptr,
         NewLength::OneMore},
        // No room for old and new side by side, nor for two old copies: the copy goes to the
        // user's own folder at once.
        {"one name on a full disk", Route::OneName, false, "512k", NewLength::OneMore},
        // Room for a copy beside the file, but then not for the longer new text: the copy moves
        // to the user's own folder and the file is written again.
        {"one name on a full disk, a longer text", Route::OneName, false, "640k", NewLength::Twice},
    };
    const std::string old = someText(300000, 8);
    const Folder scratch;
    for (const KillCase &kill : cases) {
        SCOPED_TRACE(kill.name);
        const std::string text = newText(old, kill.length);
        writeFile(scratch / "new-text", text);
        const Folder folder;
        const Folder temp;
        const bool fullDisk = kill.diskSize != nullptr;
        // A small disk of its own, so that old and new text cannot both fit on it.
        std::optional<ordelo::test::MountGuard> disk;
        if (fullDisk) {
            disk.emplace("tmpfs", folder.path().string(), "tmpfs", 0,
                         std::string("size=") + kill.diskSize);
            if (!disk->mounted()) {
                if (ordelo::test::underCi()) {
                    ADD_FAILURE() << "cannot mount a small tmpfs: " << std::strerror(errno);
                } else {
                    std::cout << "[ skipped  ] " << kill.name << ": mounting a tmpfs needs root\n";
                }
                continue;
            }
        }
        KillOutcome outcome;
        long steps = 0;
        for (long killAt = 1; killAt < 1000 && steps == 0; ++killAt) {
            folder.clear();
            temp.clear();
            makeOwnFolders(temp.path());
            makeDocument(folder, kill.route, old);
            if (kill.earlierCopy) {
                writeFile(folder / "doc.txt.ordelo-recovery", "earlier text");
            }
            const int status =
                runChild(folder / "doc.txt", scratch / "new-text", killAt, temp.path());
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                steps = killAt - 1;
                break;
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "step " << killAt << ": the save ended with status " << status;
            SCOPED_TRACE("killed before step " + std::to_string(killAt));
            const std::string now = readFile(folder / "doc.txt");
            for (const std::string &name : documentNames(kill.route)) {
                EXPECT_TRUE(holds(readFile(folder / name), now)) << name << " went its own way";
            }
            std::map<std::string, std::string> copies = recoveryCopies(folder.path());
            if (kill.earlierCopy) {
                EXPECT_EQ(copies["doc.txt.ordelo-recovery"], "earlier text");
                copies.erase("doc.txt.ordelo-recovery");
            }
            copies.merge(recoveryCopies(ownRecoveryFolder(temp.path())));
            EXPECT_TRUE(
                recoveryCopies(temp / "tmp" / ("ordelo-recovery-" + std::to_string(::geteuid())))
                    .empty())
                << "a copy went past the user's own folder";
            for (const auto &[name, bytes] : copies) {
                EXPECT_TRUE(holds(bytes, old)) << name << " does not hold the whole old text";
            }
            if (kill.route == Route::OneName && !fullDisk) {
                EXPECT_TRUE(copies.empty()) << "a renamed file needs no recovery copy";
            }
            if (now == old) {
                ++outcome.oldText;
            } else if (now == text) {
                ++outcome.newText;
            } else {
                EXPECT_FALSE(copies.empty()) << "the file holds neither text and no copy is left";
                ++outcome.recovered;
            }
        }
        ASSERT_GT(steps, 0) << "the save never finished";
        EXPECT_TRUE(holds(readFile(folder / "doc.txt"), text));
        EXPECT_TRUE(recoveryCopies(ownRecoveryFolder(temp.path())).empty());
        EXPECT_EQ(recoveryCopies(folder.path()).size(), kill.earlierCopy ? 1U : 0U);
        // A save in place has a stretch where only the copy holds the old text; that stretch is
        // what the copy is for.
        if (kill.route == Route::HardLinked || fullDisk) {
            EXPECT_GT(outcome.recovered, 0);
        }
        std::cout << "[   kills  ] " << kill.name << ": " << steps << " steps; old text "
                  << outcome.oldText << ", new text " << outcome.newText
                  << ", old text in the recovery copy " << outcome.recovered << "\n";
    }
}

namespace {

// Where a traced call's path lies: the test's folder, the file, the file's recovery copy, or a
// hidden file under construction beside it.
std::string placeOf(const std::string &path, const fs::path &folder)
{
    if (path == folder.string()) {
        return "folder";
    }
    const std::string name = fs::path(path).filename().string();
    if (name == "doc.txt") {
        return "file";
    }
    if (name.find(std::string(ordelo::core::kRecoverySuffix)) != std::string::npos) {
        return "copy";
    }
    if (name.starts_with('.') && name.ends_with('~')) {
        return "hidden";
    }
    return "elsewhere " + name;
}

// The quoted strings of a traced call, in order.
std::vector<std::string> quoted(const std::string &line)
{
    std::vector<std::string> strings;
    for (std::size_t open = line.find('"'); open != std::string::npos;) {
        const std::size_t close = line.find('"', open + 1);
        if (close == std::string::npos) {
            break;
        }
        strings.push_back(line.substr(open + 1, close - open - 1));
        open = line.find('"', close + 1);
    }
    return strings;
}

// One traced line as "call place" (or "rename place to place"), or nothing for a call on a
// descriptor outside the folder.
std::optional<std::string> eventOf(const std::string &line, const fs::path &folder)
{
    const std::string call = line.substr(0, line.find('('));
    if (call.starts_with("rename")) {
        const std::vector<std::string> names = quoted(line);
        if (names.size() < 2) {
            return "unreadable " + line;
        }
        return "rename " + placeOf(names[names.size() - 2], folder) + " to " +
               placeOf(names.back(), folder);
    }
    if (call.starts_with("unlink")) {
        const std::vector<std::string> names = quoted(line);
        return names.empty() ? "unreadable " + line : "remove " + placeOf(names.back(), folder);
    }
    // Calls on a descriptor: strace -y names its file between angle brackets.
    const std::size_t open = line.find('<');
    const std::size_t close = line.find('>', open);
    if (open == std::string::npos || close == std::string::npos) {
        return std::nullopt;
    }
    const std::string path = line.substr(open + 1, close - open - 1);
    if (!path.starts_with(folder.string())) {
        return std::nullopt;
    }
    return call + " " + placeOf(path, folder);
}

// The save's calls that write, sync or rename, in the order it made them, a run of writes to one
// file as one; nothing when strace could not run the save.
std::optional<std::vector<std::string>> tracedSave(const Folder &folder, const fs::path &text)
{
    const fs::path log =
        folder.path().parent_path() / (folder.path().filename().string() + ".trace");
    const pid_t child = ::fork();
    if (child == 0) {
        // LeakSanitizer stops every thread with ptrace at the end, which fails under strace.
        const char *asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        const std::string target = (folder / "doc.txt").string();
        // Step 0 is never reached: the save runs to its end.
        ::execlp("strace", "strace", "-qq", "-y", "-e", "signal=none", "-o", log.c_str(), "-e",
                 "trace=write,fsync,fdatasync,ftruncate,rename,renameat,renameat2,unlink,"
                 "unlinkat",
                 ORDELO_SAVE_KILL_CHILD, target.c_str(), text.c_str(), "0",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> events;
    {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const std::optional<std::string> event = eventOf(line, folder.path());
            if (event && (events.empty() || events.back() != *event)) {
                events.push_back(*event);
            }
        }
    }
    std::error_code ignored;
    fs::remove(log, ignored);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the traced save ended with status " << status;
        return std::nullopt;
    }
    return events;
}

} // namespace

// The system's own record of the save: every file is synced before a name is given to it or
// taken from what it replaces, and the folder after each change of names, so that a crash of the
// whole machine, which a kill of the program cannot show, loses no text either.
TEST(SafeSave, EachFileIsSyncedBeforeANameChangesAndTheFolderAfter)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0) {
        if (ordelo::test::underCi()) {
            ADD_FAILURE() << "strace is missing; scripts/install-deps.sh installs it";
        } else {
            std::cout << "[ skipped  ] strace is missing\n";
        }
        return;
    }
    const std::vector<std::pair<Route, std::vector<std::string>>> routes = {
        {Route::OneName, {"write hidden", "fsync hidden", "rename hidden to file", "fsync folder"}},
        {Route::HardLinked,
         {"write hidden", "fsync hidden", "rename hidden to copy", "fsync folder", "write file",
          "ftruncate file", "fsync file", "remove copy", "fsync folder"}},
    };
    const Folder scratch;
    const std::string old = someText(200000, 9);
    writeFile(scratch / "new-text", someText(100000, 10));
    for (const auto &[route, expected] : routes) {
        SCOPED_TRACE(routeName(route));
        const Folder folder;
        makeDocument(folder, route, old);
        const std::optional<std::vector<std::string>> events =
            tracedSave(folder, scratch / "new-text");
        ASSERT_TRUE(events.has_value());
        EXPECT_EQ(*events, expected);
        EXPECT_EQ(readFile(folder / "doc.txt"), readFile(scratch / "new-text"));
    }
}

namespace {

using ordelo::core::nameIsFree;
using ordelo::test::EnvGuard;
using ordelo::test::Ids;
using ordelo::test::kAttacker;
using ordelo::test::kBystander;
using ordelo::test::kRoot;
using ordelo::test::kVictim;
using ordelo::test::Stage;
using ordelo::test::systemSays;

// How a save ended, in words a failed check shows: "saved", or what could not be done and the
// system's reason.
std::string outcomeOf(const std::optional<SaveFailure> &failure)
{
    if (!failure) {
        return "saved";
    }
    const std::string what =
        failure->stage == SaveFailure::Stage::Create ? "cannot create: " : "cannot write: ";
    return what + std::strerror(failure->code);
}

std::string cannotCreate(int code)
{
    return outcomeOf(SaveFailure{SaveFailure::Stage::Create, code, {}});
}

// Runs work as another user in a child; what it said, or why it could not.
std::string asUser(Ids ids, const std::function<std::string()> &work)
{
    return ordelo::test::runAs(ids, work).value_or("<the child could not act as that user>");
}

// Who saves: this process, as root, or a child as the victim, the owner of the file at stake.
struct Saver {
    const char *name;
    std::optional<Ids> ids;
};

const Saver kRootSaver{"root", std::nullopt};
const Saver kVictimSaver{"the victim", kVictim};

std::string asSaver(const Saver &saver, const std::function<std::string()> &work)
{
    return saver.ids ? asUser(*saver.ids, work) : work();
}

// Empty when user may open path for reading, else the system's reason.
std::string readableBy(Ids user, const fs::path &path)
{
    return asUser(user, [&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::string said = systemSays(fd >= 0);
        if (fd >= 0) {
            ::close(fd);
        }
        return said;
    });
}

struct stat statusOf(const fs::path &path)
{
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// What stands at the name that is saved, and who put it there.
enum class Trap {
    FileReplacedAfterOpen, // another user's file, replaced by a link once the saver has read it
    LinkOnAFreeName,       // nothing, until another user plants a link there
    LinkFromTheStart,      // another user's link
    OwnLinkInOwnFolder,    // the saver's own link, in a folder nobody else may write
    OwnLinkInShared,       // the saver's own link, in the shared folder
};

struct LinkCase {
    const char *name;
    Trap trap;
    bool refused;
};

// Sets the trap at name, a link to precious, with the saver's own look at the name first where
// the case has one; empty when all went as planned, else what went wrong.
std::string setTrap(Trap trap, const Saver &saver, const fs::path &name, const fs::path &precious)
{
    const auto plantLink = [&] {
        return systemSays(::symlink(precious.c_str(), name.c_str()) == 0);
    };
    const std::string notes = "the other user's notes\r\n";
    switch (trap) {
    case Trap::FileReplacedAfterOpen: {
        std::string said = asUser(kAttacker, [&] {
            writeFile(name, notes);
            return systemSays(::chmod(name.c_str(), 0666) == 0);
        });
        if (!said.empty()) {
            return said;
        }
        if (asSaver(saver, [&] { return readFile(name); }) != notes) {
            return "the saver could not open the file";
        }
        return asUser(kAttacker, [&] {
            return ::unlink(name.c_str()) == 0 ? plantLink() : systemSays(false);
        });
    }
    case Trap::LinkOnAFreeName:
        if (asSaver(saver, [&] { return std::string(nameIsFree(name) ? "free" : "taken"); }) !=
            "free") {
            return "the name was not free";
        }
        return asUser(kAttacker, plantLink);
    case Trap::LinkFromTheStart:
        return asUser(kAttacker, plantLink);
    case Trap::OwnLinkInOwnFolder:
    case Trap::OwnLinkInShared:
        return asSaver(saver, plantLink);
    }
    return "unknown trap";
}

} // namespace

// With fs.protected_symlinks set, the kernel follows no link in a sticky folder open to all
// that belongs to neither the follower nor the folder's owner, root included.  The save follows
// links only through the kernel's own lookup, so such a link is refused however and whenever it
// got there, and nothing is written anywhere; a link the kernel allows is written through, the
// link staying a link.
TEST(SafeSave, LinksAreFollowedOnlyWhereTheKernelAllows)
{
    if (!ordelo::test::isRoot()) {
        ORDELO_GTEST_SKIP_OR_FAIL("acting as other users needs root");
    }
    const ordelo::test::SysctlGuard protect("fs/protected_symlinks", "1");
    if (!protect.held()) {
        ORDELO_GTEST_SKIP_OR_FAIL("fs.protected_symlinks could not be set");
    }
    const std::vector<LinkCase> cases = {
        {"another user's file replaced by a link after the open", Trap::FileReplacedAfterOpen,
         true},
        {"a link planted on a free name before the save", Trap::LinkOnAFreeName, true},
        {"another user's link from the start", Trap::LinkFromTheStart, true},
        {"the saver's own link in its own folder", Trap::OwnLinkInOwnFolder, false},
        {"the saver's own link in the shared folder", Trap::OwnLinkInShared, false},
    };
    const std::string precious = "precious text\r\n";
    const std::string text = "the saver's new text\r\n";
    for (const Saver &saver : {kRootSaver, kVictimSaver}) {
        for (const LinkCase &link : cases) {
            SCOPED_TRACE(std::string(saver.name) + " saves " + link.name);
            const Stage stage;
            const fs::path shared = stage.sharedFolder("shared");
            const fs::path home = stage.folder("home", kVictim, 0700);
            ASSERT_FALSE(shared.empty() || home.empty());
            // Where recovery copies would go: neither may come to be.
            const EnvGuard state("XDG_STATE_HOME", (stage / "state").string());
            const EnvGuard temp("TMPDIR", (stage / "tmp").string());
            const fs::path file = home / "precious.txt";
            writeFile(file, precious);
            ASSERT_EQ(::chown(file.c_str(), kVictim.uid, kVictim.gid), 0);
            const fs::path name =
                (link.trap == Trap::OwnLinkInOwnFolder ? home : shared) / "notes.txt";
            ASSERT_EQ(setTrap(link.trap, saver, name, file), "");
            const std::vector<std::string> sharedNames = namesIn(shared);
            const std::vector<std::string> homeNames = namesIn(home);

            EXPECT_EQ(asSaver(saver, [&] { return outcomeOf(trySave(name, text)); }),
                      link.refused ? cannotCreate(EACCES) : "saved");
            EXPECT_EQ(readFile(file), link.refused ? precious : text);
            EXPECT_EQ(statusOf(file).st_uid, kVictim.uid);
            EXPECT_TRUE(fs::is_symlink(name));
            EXPECT_EQ(fs::read_symlink(name), file);
            EXPECT_EQ(namesIn(shared), sharedNames);
            EXPECT_EQ(namesIn(home), homeNames);
            EXPECT_EQ(namesIn(stage.path()), (std::vector<std::string>{"home", "shared"}));
        }
    }
}

namespace {

// What a command printed, or nothing when it could not run or failed.
std::optional<std::string> commandOutput(const std::string &command)
{
    FILE *pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    return ::pclose(pipe) == 0 ? std::optional(output) : std::nullopt;
}

// A file's access list as getfacl prints it, ids as numbers.
std::string accessListOf(const fs::path &path)
{
    return commandOutput("getfacl --omit-header --absolute-names --numeric '" + path.string() + "'")
        .value_or("<getfacl failed>");
}

bool setfacl(const std::string &arguments, const fs::path &path)
{
    return commandOutput("setfacl " + arguments + " '" + path.string() + "'").has_value();
}

// What a file has beside its mode bits: its own access list.
bool hasAccessList(const fs::path &path)
{
    return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

enum class Listed { NoList, OwnList, NewFile };

} // namespace

// A folder's default access list is for the files made in it.  A saved file is the old file
// with new text: it keeps its own access list, or its lack of one, and gains no entry from the
// folder even when it is renamed into place as a new file; a new file gets the default as any
// other new file would.
TEST(SafeSave, AFolderDefaultAccessListReachesOnlyNewFiles)
{
    if (!ordelo::test::isRoot()) {
        ORDELO_GTEST_SKIP_OR_FAIL("acting as other users needs root");
    }
    if (!commandOutput("setfacl --version")) {
        ORDELO_GTEST_SKIP_OR_FAIL("setfacl is missing; scripts/install-deps.sh installs acl");
    }
    const struct {
        const char *name;
        Listed listed;
    } cases[] = {
        {"a 0640 file without an access list", Listed::NoList},
        {"a file with an access list of its own", Listed::OwnList},
        {"a new file", Listed::NewFile},
    };
    const std::string reader = std::to_string(kBystander.uid);
    const std::string owner = std::to_string(kAttacker.uid);
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const Stage stage;
        const fs::path folder = stage.folder("docs", kRoot, 0755);
        ASSERT_FALSE(folder.empty());
        const fs::path doc = folder / "doc.txt";
        if (row.listed != Listed::NewFile) {
            writeFile(doc, "old text\r\n");
            ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
        }
        if (row.listed == Listed::OwnList) {
            ASSERT_TRUE(setfacl("-m u:" + owner + ":rw", doc));
        }
        if (!setfacl("-d -m u:" + reader + ":r", folder)) {
            ORDELO_GTEST_SKIP_OR_FAIL("this file system takes no access lists");
        }
        const std::string before = accessListOf(doc);

        ASSERT_EQ(outcomeOf(trySave(doc, "new text")), "saved");
        EXPECT_EQ(readFile(doc), "new text");
        const std::string after = accessListOf(doc);
        switch (row.listed) {
        case Listed::NoList:
            EXPECT_EQ(after, before);
            EXPECT_FALSE(hasAccessList(doc));
            EXPECT_EQ(statusOf(doc).st_mode & 07777, 0640U);
            EXPECT_EQ(readableBy(kBystander, doc), std::strerror(EACCES));
            break;
        case Listed::OwnList:
            EXPECT_EQ(after, before);
            EXPECT_EQ(readableBy(kBystander, doc), std::strerror(EACCES));
            EXPECT_EQ(readableBy(kAttacker, doc), "");
            break;
        case Listed::NewFile:
            EXPECT_NE(after.find("user:" + reader + ":r--"), std::string::npos) << after;
            EXPECT_EQ(readableBy(kBystander, doc), "");
            break;
        }
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"doc.txt"});
    }
}

namespace {

constexpr int kRecoveryNames = 1000;

fs::path recoveryName(const fs::path &file, int n)
{
    std::string name = file.string() + std::string(ordelo::core::kRecoverySuffix);
    return n > 1 ? name + "-" + std::to_string(n) : name;
}

// Each entry of a folder but the ones left out, with its inode, times and bytes.
std::map<std::string, std::string> looksOf(const fs::path &folder,
                                           const std::vector<std::string> &leftOut)
{
    std::map<std::string, std::string> looks;
    for (const std::string &name : namesIn(folder)) {
        if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) {
            continue;
        }
        const struct stat status = statusOf(folder / name);
        const auto time = [](const timespec &at) {
            return std::to_string(at.tv_sec) + "." + std::to_string(at.tv_nsec) + " ";
        };
        looks[name] = std::to_string(status.st_ino) + " " + std::to_string(status.st_uid) + " " +
                      time(status.st_mtim) + time(status.st_ctim) + readFile(folder / name);
    }
    return looks;
}

// The names in a folder that anyone opened, changed, removed or renamed while it watched.
class FolderWatch {
public:
    explicit FolderWatch(const fs::path &folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        const std::uint32_t events = IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE;
        m_valid = m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), events) >= 0;
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;
    FolderWatch(FolderWatch &&) = delete;
    FolderWatch &operator=(FolderWatch &&) = delete;
    ~FolderWatch()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    bool valid() const { return m_valid; }

    // Every name touched so far; "<lost events>" when the kernel's queue overflowed.
    std::vector<std::string> touched() const
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n = 0; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (const char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    names.emplace_back("<lost events>");
                } else if (event->len > 0) {
                    names.emplace_back(event->name);
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

private:
    int m_fd;
    bool m_valid = false;
};

// What is at the user's own folder for recovery copies before the save.
enum class OwnFolder {
    Missing,      // nothing: the save makes it
    Link,         // a link to a folder elsewhere
    OpenToOthers, // a folder anyone may write
    OtherUsers,   // a folder of another user
};

enum class StateHome { Set, Unset, Relative };

struct SquatCase {
    const char *name;
    StateHome stateHome;
    OwnFolder ownFolder;
    const char *copiesGoTo; // under the stage
};

std::optional<std::string> stateHomeFor(StateHome stateHome, const Stage &stage)
{
    switch (stateHome) {
    case StateHome::Set:
        return (stage / "state").string();
    case StateHome::Unset:
        return std::nullopt;
    case StateHome::Relative:
        return "relative-state";
    }
    return std::nullopt;
}

// Puts what the case says at the own folder for recovery copies under the state folder.
void prepareOwnFolder(OwnFolder own, const Stage &stage)
{
    const fs::path folder = stage / "state" / "ordelo" / "recovery";
    if (own == OwnFolder::Missing) {
        return;
    }
    fs::create_directories(folder.parent_path());
    if (own == OwnFolder::Link) {
        fs::create_directory_symlink(stage / "elsewhere", folder);
        return;
    }
    fs::create_directory(folder);
    if (own == OwnFolder::OpenToOthers) {
        fs::permissions(folder, fs::perms::all);
    } else {
        ::chown(folder.c_str(), kAttacker.uid, kAttacker.gid);
    }
}

// Empty when path is a folder of this user's, closed to everyone else, and not a link.
std::string ownFolderFault(const fs::path &path)
{
    const struct stat status = statusOf(path);
    if (!S_ISDIR(status.st_mode)) {
        return path.string() + " is not a folder";
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
        return path.string() + " is not the user's alone";
    }
    return {};
}

} // namespace

// Another user has taken every recovery name beside a hard-linked file in a shared sticky
// folder.  The save in place still succeeds: it never opens, changes or removes a squatted
// file, and keeps its copy in a folder of the user's own instead (XDG_STATE_HOME if absolute,
// else under HOME; the temporary folder's when that one is a link, open to others or another
// user's), made 0700.  A write that fails there and cannot put the old bytes back says where the
// copy holding them is.
TEST(SafeSave, RecoveryNamesTakenByAnotherUserSendTheCopyToTheUsersOwnFolder)
{
    if (!ordelo::test::isRoot()) {
        ORDELO_GTEST_SKIP_OR_FAIL("acting as other users needs root");
    }
    const std::string tempCopies = "tmp/ordelo-recovery-" + std::to_string(::getuid());
    const std::vector<SquatCase> cases = {
        {"XDG_STATE_HOME", StateHome::Set, OwnFolder::Missing, "state/ordelo/recovery"},
        {"no XDG_STATE_HOME: under HOME", StateHome::Unset, OwnFolder::Missing,
         "home/.local/state/ordelo/recovery"},
        {"a relative XDG_STATE_HOME counts as none", StateHome::Relative, OwnFolder::Missing,
         "home/.local/state/ordelo/recovery"},
        {"the own folder is a link", StateHome::Set, OwnFolder::Link, tempCopies.c_str()},
        {"the own folder is open to others", StateHome::Set, OwnFolder::OpenToOthers,
         tempCopies.c_str()},
        {"the own folder is another user's", StateHome::Set, OwnFolder::OtherUsers,
         tempCopies.c_str()},
    };
    for (const SquatCase &squat : cases) {
        SCOPED_TRACE(squat.name);
        const Stage stage;
        const fs::path shared = stage.sharedFolder("shared");
        ASSERT_FALSE(shared.empty() || stage.folder("home", kRoot, 0700).empty() ||
                     stage.folder("state", kRoot, 0700).empty() ||
                     stage.folder("tmp", kRoot, 01777).empty() ||
                     stage.folder("elsewhere", kRoot, 0700).empty());
        prepareOwnFolder(squat.ownFolder, stage);
        const EnvGuard home("HOME", (stage / "home").string());
        const EnvGuard temp("TMPDIR", (stage / "tmp").string());
        const EnvGuard state("XDG_STATE_HOME", stateHomeFor(squat.stateHome, stage));
        const fs::path doc = shared / "doc.txt";
        writeFile(doc, someText(5000, 11));
        fs::create_hard_link(doc, shared / "other-name.txt");
        ASSERT_EQ(asUser(kAttacker,
                         [&] {
                             for (int n = 1; n <= kRecoveryNames; ++n) {
                                 writeFile(recoveryName(doc, n), "squatter " + std::to_string(n));
                             }
                             return systemSays(fs::exists(recoveryName(doc, kRecoveryNames)));
                         }),
                  "");
        const std::vector<std::string> document = {"doc.txt", "other-name.txt"};
        const std::map<std::string, std::string> squatted = looksOf(shared, document);
        ASSERT_EQ(squatted.size(), std::size_t(kRecoveryNames));
        const FolderWatch watch(shared);
        ASSERT_TRUE(watch.valid());
        const ino_t inode = statusOf(doc).st_ino;
        const fs::path copies = stage / squat.copiesGoTo;

        const std::string text = someText(6000, 12);
        EXPECT_EQ(outcomeOf(trySave(doc, text)), "saved");
        EXPECT_TRUE(holds(readFile(doc), text));
        EXPECT_TRUE(holds(readFile(shared / "other-name.txt"), text));
        EXPECT_EQ(statusOf(doc).st_ino, inode);
        EXPECT_EQ(ownFolderFault(copies), "");
        EXPECT_TRUE(recoveryCopies(copies).empty());

        {
            const FaultGuard guard;
            const ordelo::test::DiskGivesOutMidSave failing(doc.string(), text);
            saveFaults().failWritesAfter = 100;
            const std::optional<SaveFailure> failure = trySave(doc, someText(7000, 13));
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(outcomeOf(failure), "cannot write: " + std::string(std::strerror(EIO)));
            EXPECT_EQ(failure->recoveryPath, (copies / "doc.txt.ordelo-recovery").string());
            EXPECT_TRUE(holds(readFile(failure->recoveryPath), text));
        }
        // Read before anything of the test's own opens a squatted file; the document's names
        // and the save's own hidden files are the save's to touch.
        std::vector<std::string> touched = watch.touched();
        std::erase_if(touched, [&](const std::string &name) {
            return !squatted.contains(name) && name != "<lost events>";
        });
        EXPECT_EQ(touched, std::vector<std::string>{});
        EXPECT_EQ(ownFolderFault(copies), "");
        EXPECT_EQ(looksOf(shared, document), squatted);
        EXPECT_TRUE(fs::is_empty(stage / "elsewhere"));
        EXPECT_FALSE(fs::exists("relative-state"));
    }
}

// A rename the mount refuses does not end the save: a file another file is mounted over, or a
// rename refused for crossing mounts, is written in place, keeping its inode.
TEST(SafeSave, ARenameTheMountRefusesIsWrittenInPlace)
{
    const struct {
        const char *name;
        bool bindMount;
        int renameError;
    } cases[] = {
        {"a rename across mounts", false, EXDEV},
        {"a rename over a name in use", false, EBUSY},
        {"a file mounted over another", true, 0}, // last: it needs root
    };
    const std::string text = someText(9000, 14);
    for (const auto &refusal : cases) {
        SCOPED_TRACE(refusal.name);
        const Folder folder;
        const fs::path doc = folder / "doc.txt";
        writeFile(doc, someText(8000, 15));
        std::optional<ordelo::test::MountGuard> bind;
        std::vector<std::string> names = {"doc.txt"};
        if (refusal.bindMount) {
            writeFile(folder / "other.txt", someText(7000, 16));
            bind.emplace((folder / "other.txt").string(), doc.string(), nullptr, MS_BIND);
            if (!bind->mounted()) {
                ORDELO_GTEST_SKIP_OR_FAIL("a bind mount was refused");
            }
            names.emplace_back("other.txt");
        }
        const ino_t inode = statusOf(doc).st_ino;
        const FaultGuard guard;
        saveFaults().renameError = refusal.renameError;

        EXPECT_EQ(outcomeOf(trySave(doc, text)), "saved");
        EXPECT_EQ(statusOf(doc).st_ino, inode);
        EXPECT_TRUE(holds(readFile(doc), text));
        if (refusal.bindMount) {
            EXPECT_TRUE(holds(readFile(folder / "other.txt"), text));
        }
        EXPECT_EQ(namesIn(folder.path()), names);
    }
}

// A new file whose path is a few bytes short of the longest the system takes is saved, though
// the path of the hidden file beside it would be longer than that.
TEST(SafeSave, ANewFileAtNearlyTheLongestPathIsSaved)
{
    const std::string text = someText(3000, 17);
    for (const std::size_t length : {4085U, 4090U, 4095U}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        const Folder folder;
        fs::path inner = folder.path();
        while (length - inner.string().size() - 1 > 200) {
            inner /= std::string(150, 'd');
        }
        fs::create_directories(inner);
        const fs::path file = inner / std::string(length - inner.string().size() - 1, 'f');
        ASSERT_EQ(file.string().size(), length);
        EXPECT_TRUE(nameIsFree(file.string()));

        EXPECT_EQ(outcomeOf(trySave(file, text)), "saved");
        EXPECT_TRUE(holds(readFile(file), text));
        EXPECT_EQ(namesIn(inner), std::vector<std::string>{file.filename().string()});
    }
}

// A save that cannot start gives the system's reason and changes nothing.
TEST(SafeSave, ASaveThatCannotStartSaysWhy)
{
    if (!ordelo::test::isRoot()) {
        ORDELO_GTEST_SKIP_OR_FAIL("mounting and acting as other users need root");
    }
    const struct {
        const char *name = nullptr;
        bool readOnlyMount = false;
        bool exists = false;
        Saver saver;
        int code = 0;
    } cases[] = {
        {"a file on a read-only mount", true, true, kRootSaver, EROFS},
        {"a new name on a read-only mount", true, false, kRootSaver, EROFS},
        {"a file the saver may not write", false, true, kVictimSaver, EACCES},
        {"a new name in a folder the saver may not write", false, false, kVictimSaver, EACCES},
    };
    const std::string old = "old text\r\n";
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const Stage stage;
        const fs::path folder = stage.folder("docs", kRoot, 0755);
        ASSERT_FALSE(folder.empty());
        std::optional<ordelo::test::MountGuard> disk;
        if (row.readOnlyMount) {
            disk.emplace("tmpfs", folder.string(), "tmpfs", 0, "size=1m,mode=0755");
            if (!disk->mounted()) {
                ORDELO_GTEST_SKIP_OR_FAIL("mounting a tmpfs was refused");
            }
        }
        const fs::path doc = folder / "doc.txt";
        if (row.exists) {
            writeFile(doc, old);
        }
        if (row.readOnlyMount) {
            ASSERT_TRUE(disk->makeReadOnly());
        }
        const std::vector<std::string> names = namesIn(folder);

        EXPECT_EQ(asSaver(row.saver, [&] { return outcomeOf(trySave(doc, "new text")); }),
                  cannotCreate(row.code));
        EXPECT_EQ(readFile(doc), row.exists ? old : "");
        EXPECT_EQ(namesIn(folder), names);
    }
}

// A name is free only when nothing at all is there, a link to nothing included, and the lookup
// that says so was not refused.
TEST(SafeSave, ANameIsFreeOnlyWhenNothingIsThere)
{
    const Folder folder;
    writeFile(folder / "file", "text");
    fs::create_symlink("file", folder / "link");
    fs::create_symlink("nowhere", folder / "dangling");
    fs::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const struct {
        const char *name;
        bool free;
    } cases[] = {
        {"nothing", true}, {"file", false}, {"link", false},          {"dangling", false},
        {"folder", false}, {"pipe", false}, {"folder/nothing", true},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(nameIsFree((folder / row.name).string()), row.free) << row.name;
    }
    if (ordelo::test::isRoot()) {
        // The folder is the test's own, closed to others: another user's lookup is refused.
        EXPECT_EQ(asUser(kVictim,
                         [&] {
                             return std::string(
                                 nameIsFree((folder / "nothing").string()) ? "free" : "not free");
                         }),
                  "not free");
    }
}

namespace {

// A change hook's view of one folder during a save: whether a recovery copy ever stood there.
struct CopyWatch {
    inline static fs::path folder;
    inline static bool seen = false;
    static void look()
    {
        for (const std::string &name : namesIn(folder)) {
            seen = seen || name.find(".ordelo-recovery") != std::string::npos;
        }
    }
};

// A change hook that puts a file of its own at a name at the save's second change, once the
// save's hidden file exists and before it is renamed.
struct NameTaker {
    inline static fs::path name;
    inline static int calls = 0;
    static void take()
    {
        if (++calls == 2) {
            writeFile(name, "taken meanwhile");
        }
    }
};

class HookGuard {
public:
    explicit HookGuard(ordelo::core::ChangeHook hook) { ordelo::core::setBeforeChange(hook); }
    HookGuard(const HookGuard &) = delete;
    HookGuard &operator=(const HookGuard &) = delete;
    HookGuard(HookGuard &&) = delete;
    HookGuard &operator=(HookGuard &&) = delete;
    ~HookGuard() { ordelo::core::setBeforeChange(nullptr); }
};

} // namespace

// The system refuses a shell's redirection into another user's file or FIFO in a sticky folder
// open to all (fs.protected_regular, fs.protected_fifos), root included; the save, which opens
// what is there without creating, is refused the same, and goes in where the setting is off.
TEST(SafeSave, AnotherUsersFileOrFifoInASharedFolderIsRefusedAsTheShellIs)
{
    if (!ordelo::test::isRoot()) {
        ORDELO_GTEST_SKIP_OR_FAIL("acting as other users needs root");
    }
    const struct {
        const char *name;
        bool fifo;
        const char *setting;
        bool refused;
    } cases[] = {
        {"a file, protected", false, "1", true},
        {"a file, unprotected", false, "0", false},
        {"a FIFO with a reader, protected", true, "1", true},
        {"a FIFO with a reader, unprotected", true, "0", false},
    };
    for (const auto &row : cases) {
        for (const Saver &saver : {kRootSaver, kVictimSaver}) {
            SCOPED_TRACE(std::string(saver.name) + " saves " + row.name);
            const ordelo::test::SysctlGuard protect(
                row.fifo ? "fs/protected_fifos" : "fs/protected_regular", row.setting);
            if (!protect.held()) {
                ORDELO_GTEST_SKIP_OR_FAIL("the protection setting could not be changed");
            }
            const Stage stage;
            const fs::path shared = stage.sharedFolder("shared");
            ASSERT_FALSE(shared.empty());
            const EnvGuard state("XDG_STATE_HOME", (stage / "state").string());
            const fs::path name = shared / "report.txt";
            ASSERT_EQ(asUser(kAttacker,
                             [&] {
                                 ::umask(0);
                                 return systemSays(row.fifo ? ::mkfifo(name.c_str(), 0666) == 0
                                                            : ::creat(name.c_str(), 0666) >= 0);
                             }),
                      "");
            // Root's reader, so that a save into the FIFO would not fail for want of one.
            const int reader =
                row.fifo ? ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            EXPECT_EQ(asSaver(saver, [&] { return outcomeOf(trySave(name, "secret")); }),
                      row.refused ? cannotCreate(EACCES) : "saved");
            if (row.fifo) {
                char got[16];
                const ssize_t n = ::read(reader, got, sizeof got);
                EXPECT_EQ(n > 0 ? std::string(got, static_cast<std::size_t>(n)) : "",
                          row.refused ? "" : "secret");
                ::close(reader);
            } else {
                EXPECT_EQ(readFile(name), row.refused ? "" : "secret");
            }
            EXPECT_EQ(namesIn(shared), std::vector<std::string>{"report.txt"});
        }
    }
}

// A recovery copy stands beside its file only where nobody else may remove or replace it: in a
// folder another user owns or may write, it goes to the user's own folder.  When a name in the
// temporary folder is taken too, and the state folder is another user's, a new private folder of
// a name nobody can guess takes the copy, and nothing of the other user's is used.
TEST(SafeSave, RecoveryCopiesGoOnlyWhereNobodyElseCanReplaceThem)
{
    if (!ordelo::test::isRoot()) {
        ORDELO_GTEST_SKIP_OR_FAIL("acting as other users needs root");
    }
    const struct {
        const char *name = nullptr;
        Ids folderOwner;
        mode_t mode = 0;
        bool beside = false;
    } cases[] = {
        {"the saver's folder", kRoot, 0755, true},
        {"a sticky shared folder", kRoot, 01777, true},
        {"a folder open to all", kRoot, 0777, false},
        {"another user's folder", kAttacker, 0755, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const Stage stage;
        const fs::path folder = stage.folder("docs", row.folderOwner, row.mode);
        const fs::path theirs = stage.folder("theirs", kAttacker, 0777);
        ASSERT_FALSE(folder.empty() || theirs.empty() || stage.folder("tmp", kRoot, 01777).empty());
        const std::string squat = "ordelo-recovery-" + std::to_string(::geteuid());
        ASSERT_EQ(
            asUser(kAttacker,
                   [&] { return systemSays(::mkdir((stage / "tmp" / squat).c_str(), 0777) == 0); }),
            "");
        const EnvGuard state("XDG_STATE_HOME", theirs.string());
        const EnvGuard home("HOME", (stage / "nowhere").string());
        const EnvGuard temp("TMPDIR", (stage / "tmp").string());
        const fs::path doc = folder / "doc.txt";
        writeFile(doc, "old text");
        fs::create_hard_link(doc, stage / "other-name.txt");
        CopyWatch::folder = folder;
        CopyWatch::seen = false;
        {
            const HookGuard hook(&CopyWatch::look);
            EXPECT_EQ(outcomeOf(trySave(doc, "new text")), "saved");
        }
        EXPECT_EQ(CopyWatch::seen, row.beside);
        EXPECT_EQ(readFile(stage / "other-name.txt"), "new text");
        EXPECT_TRUE(fs::is_empty(theirs));
        EXPECT_TRUE(fs::is_empty(stage / "tmp" / squat));
        EXPECT_EQ(statusOf(stage / "tmp" / squat).st_uid, kAttacker.uid);
        for (const std::string &name : namesIn(stage / "tmp")) {
            const struct stat status = statusOf(stage / "tmp" / name);
            EXPECT_TRUE(name == squat || ((status.st_mode & 0777) == 0700 && status.st_uid == 0))
                << name;
            EXPECT_TRUE(name == squat || fs::is_empty(stage / "tmp" / name)) << name;
        }
    }
}

// What happens beside a save while it runs is never overwritten or left behind: a file that
// takes a new name while the text is written stays, and the save says the name is taken; a
// failed save through a link to a file not there yet leaves no empty file; a path through a
// link to a folder, planted in a shared folder, saves where the shell would write.
TEST(SafeSave, WhatOthersDoMeanwhileIsNeitherReplacedNorLeftBehind)
{
    {
        const Folder folder;
        NameTaker::name = folder / "new.txt";
        NameTaker::calls = 0;
        const HookGuard hook(&NameTaker::take);
        EXPECT_EQ(outcomeOf(trySave(folder / "new.txt", "the save's text")), cannotCreate(EEXIST));
        EXPECT_EQ(readFile(folder / "new.txt"), "taken meanwhile");
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"new.txt"});
    }
    {
        const Folder folder;
        fs::create_symlink(folder / "not-yet.txt", folder / "link.txt");
        const FaultGuard guard;
        saveFaults().failWritesAfter = 0;
        EXPECT_EQ(outcomeOf(trySave(folder / "link.txt", "text")),
                  "cannot write: " + std::string(std::strerror(EIO)));
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"link.txt"});
    }
    {
        // Taken ahead of the save: its first hidden names hold a file, a link to a file
        // elsewhere and a link to nothing.  Each is left as it was and the save goes on to the
        // next name.
        const Folder folder;
        const Folder elsewhere;
        writeFile(folder / "doc.txt", "old");
        writeFile(folder / ".doc.txt.00000001~", "someone's");
        writeFile(elsewhere / "precious", "precious");
        fs::create_symlink(elsewhere / "precious", folder / ".doc.txt.00000002~");
        fs::create_symlink(elsewhere / "not-there", folder / ".doc.txt.00000003~");
        const FaultGuard guard;
        saveFaults().nameNumbers = {1, 2, 3, 4};
        EXPECT_EQ(outcomeOf(trySave(folder / "doc.txt", "new")), "saved");
        EXPECT_EQ(readFile(folder / "doc.txt"), "new");
        EXPECT_EQ(readFile(folder / ".doc.txt.00000001~"), "someone's");
        EXPECT_EQ(fs::read_symlink(folder / ".doc.txt.00000002~"), elsewhere / "precious");
        EXPECT_EQ(fs::read_symlink(folder / ".doc.txt.00000003~"), elsewhere / "not-there");
        EXPECT_EQ(readFile(elsewhere / "precious"), "precious");
        EXPECT_EQ(namesIn(elsewhere.path()), std::vector<std::string>{"precious"});
        EXPECT_EQ(namesIn(folder.path()),
                  (std::vector<std::string>{".doc.txt.00000001~", ".doc.txt.00000002~",
                                            ".doc.txt.00000003~", "doc.txt"}));
    }
    if (!ordelo::test::isRoot()) {
        ORDELO_GTEST_SKIP_OR_FAIL("acting as other users needs root");
    }
    const ordelo::test::SysctlGuard protect("fs/protected_symlinks", "1");
    if (!protect.held()) {
        ORDELO_GTEST_SKIP_OR_FAIL("fs.protected_symlinks could not be set");
    }
    const Stage stage;
    const fs::path shared = stage.sharedFolder("shared");
    const fs::path docs = stage.folder("docs", kRoot, 0755);
    ASSERT_FALSE(shared.empty() || docs.empty());
    ASSERT_EQ(asUser(kAttacker,
                     [&] {
                         return systemSays(::symlink(docs.c_str(), (shared / "to-docs").c_str()) ==
                                           0);
                     }),
              "");
    EXPECT_EQ(outcomeOf(trySave(shared / "to-docs" / "notes.txt", "text")), "saved");
    EXPECT_EQ(readFile(docs / "notes.txt"), "text");
}
