#include "Ci.h"
#include "TextBytes.h"
#include "core/fd_write.h"
#include "core/safe_save.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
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
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    };
    const std::vector<Fault> faults = {
        {"writing fails at once", [] { saveFaults().failWritesAfter = 0; }, EIO},
        {"writing fails part way", [] { saveFaults().failWritesAfter = 25000; }, EIO},
        {"the sync fails", [] { saveFaults().syncError = EIO; }, EIO},
        {"the rename fails", [] { saveFaults().renameError = EXDEV; }, EXDEV},
    };
    const std::string old = someText(60000, 1);
    const std::string text = someText(70001, 2);
    for (const Route route : {Route::NewName, Route::OneName, Route::HardLinked}) {
        for (const Fault &fault : faults) {
            if (route == Route::HardLinked && fault.code == EXDEV) {
                continue; // a file saved in place is never renamed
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

// Recovery copies in folder, by name, with what they hold.
std::map<std::string, std::string> recoveryCopies(const fs::path &folder)
{
    std::map<std::string, std::string> copies;
    for (const std::string &name : namesIn(folder)) {
        if (name.find(std::string(ordelo::core::kRecoverySuffix)) != std::string::npos) {
            copies[name] = readFile(folder / name);
        }
    }
    return copies;
}

// Starts the saving child, killed before its step killAt; returns its wait status.
int runChild(const fs::path &target, const fs::path &textFile, long killAt,
             const fs::path &tempFolder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TMPDIR", tempFolder.c_str(), 1);
        const std::string step = std::to_string(killAt);
        ::execl(ORDELO_SAVE_KILL_CHILD, ORDELO_SAVE_KILL_CHILD, target.c_str(), textFile.c_str(),
                step.c_str(), "65536", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// A small disk of its own, so that old and new text cannot both fit on it.
class SmallDisk {
public:
    SmallDisk(const fs::path &at, const std::string &size) : m_at(at)
    {
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    ~SmallDisk()
    {
        if (m_mounted) {
            ::umount2(m_at.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return m_mounted; }

private:
    fs::path m_at;
    bool m_mounted = false;
};

} // namespace

// The save is killed before each of its steps in turn, from its first system call that changes
// anything to its last.  After every kill the file holds the whole old text or the whole new one,
// or, for a file written in place, a recovery copy beside it (in the temporary folder when its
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
        // temporary folder at once.
        {"one name on a full disk", Route::OneName, false, "512k", NewLength::OneMore},
        // Room for a copy beside the file, but then not for the longer new text: the copy moves
        // to the temporary folder and the file is written again.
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
        std::optional<SmallDisk> disk;
        if (fullDisk) {
            disk.emplace(folder.path(), kill.diskSize);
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
            copies.merge(recoveryCopies(temp.path()));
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
        EXPECT_TRUE(recoveryCopies(temp.path()).empty());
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
