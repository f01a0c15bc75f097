#include "Ci.h"
#include "GtestSkipOrFail.h"
#include "SystemGuards.h"
#include "TextBytes.h"
#include "core/journal/checksum.h"
#include "core/journal/journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace journal = ordelo::core::journal;
using journal::BaseKind;
using ordelo::core::TextKind;
using ordelo::test::EnvGuard;
using ordelo::test::readFile;
using ordelo::test::writeFile;

struct Edit {
    std::uint64_t offset = 0;
    std::uint64_t removed = 0;
    std::string inserted;
};

std::string applied(std::string text, const std::vector<Edit> &edits, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        text.replace(edits[i].offset, edits[i].removed, edits[i].inserted);
    }
    return text;
}

// What replay rebuilds, as a plain string.
class TextSink final : public journal::ReplaySink {
public:
    void base(std::string &&bytes) override { text = std::move(bytes); }
    void edit(std::uint64_t offset, std::uint64_t removed, std::string_view inserted) override
    {
        text.replace(offset, removed, inserted);
    }
    std::string text;
};

// A folder of the test's own as the user's state folder, removed afterwards.
class StateHome {
public:
    StateHome()
    {
        std::string pattern = (fs::temp_directory_path() / "ordelo-journal-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
        fs::create_directory(m_root / "state");
        m_state.emplace("XDG_STATE_HOME", (m_root / "state").string());
    }
    StateHome(const StateHome &) = delete;
    StateHome &operator=(const StateHome &) = delete;
    ~StateHome()
    {
        m_state.reset();
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const fs::path &root() const { return m_root; }
    fs::path folder() const { return m_root / "state/ordelo/journal"; }

private:
    fs::path m_root;
    std::optional<EnvGuard> m_state;
};

journal::FileIdentity identityOfFile(const fs::path &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return journal::identityOf(path.string(), status, journal::checksumOf(readFile(path)));
}

// Writes edits through a journal, synced, and gives its file's path.
std::string journalOf(const journal::Base &base, const std::vector<Edit> &edits,
                      std::size_t sharedFrom = SIZE_MAX)
{
    journal::Journal kept(base, TextKind::Utf8, "Notes");
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (i >= sharedFrom) {
            kept.append(edits[i].offset, edits[i].removed, journal::shareBytes(edits[i].inserted));
        } else {
            kept.append(edits[i].offset, edits[i].removed, edits[i].inserted);
        }
    }
    EXPECT_TRUE(kept.flush());
    EXPECT_EQ(kept.failure(), 0);
    return kept.path();
}

journal::ReplayResult replayBytes(const std::string &bytes, TextSink &sink,
                                  const std::string &base = {})
{
    journal::StringReader reader(bytes);
    return journal::replay(reader, sink, [&](const journal::FileIdentity &) { return base; });
}

const std::vector<Edit> kEdits = {
    {0, 0, "Dear diary, "},
    {12, 0, "today was long."},
    {6, 5, "friend"},
    {0, 0, std::string("\0\xff\r\n", 4)},
};

} // namespace

// The checksum of bytes fed in pieces of any size is the checksum of the whole; a changed byte
// or seed changes it.
TEST(JournalChecksum, PiecesGiveTheWholeAndAnyChangeShows)
{
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + 3);
    }
    const std::uint64_t whole = journal::checksumOf(bytes);
    for (const std::size_t piece : {1, 3, 31, 32, 33, 64, 999}) {
        journal::Checksum checksum;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            checksum.update(std::string_view(bytes).substr(at, piece));
        }
        EXPECT_EQ(checksum.value(), whole) << "pieces of " << piece;
    }
    for (const std::size_t at : {0, 31, 32, 500, 999}) {
        std::string changed = bytes;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(journal::checksumOf(changed), whole) << "byte " << at;
    }
    EXPECT_NE(journal::checksumOf(bytes, 1), whole);
    EXPECT_NE(journal::checksumOf(bytes.substr(0, 999)), whole);
}

// What a journal holds rebuilds the text over each kind of base, with edits copied and shared,
// large ones written in many pieces among them.
TEST(Journal, RebuildsTheTextOverEveryBase)
{
    const StateHome home;
    const fs::path file = home.root() / "letter.txt";
    writeFile(file, "Hello, world\n");
    const std::string big(20U << 20, 'x');
    std::vector<Edit> edits = kEdits;
    edits.push_back({3, 2, big});
    edits.push_back({1, 0, "after the paste"});
    struct Case {
        const char *name;
        journal::Base base;
        std::string baseText;
        std::size_t sharedFrom;
    };
    const std::string generated = "abbreviated copy " + std::string(9U << 20, 'g');
    const Case cases[] = {
        {"untitled", journal::untitledBase(), "", SIZE_MAX},
        {"file", journal::fileBase(identityOfFile(file)), "Hello, world\n", 4},
        {"generated", journal::generatedBase(journal::shareBytes(generated)), generated, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = journalOf(c.base, edits, c.sharedFrom);
        ASSERT_FALSE(path.empty());
        journal::ClaimedJournal claimed(path);
        ASSERT_EQ(claimed.error(), 0);
        TextSink sink;
        const journal::ReplayResult result = claimed.replay(sink);
        EXPECT_EQ(result.error, 0);
        EXPECT_FALSE(result.baseChanged);
        EXPECT_FALSE(result.damaged);
        EXPECT_EQ(result.records, edits.size());
        EXPECT_EQ(result.header.base, c.base.kind);
        EXPECT_EQ(result.header.kind, TextKind::Utf8);
        EXPECT_EQ(result.header.caption, "Notes");
        EXPECT_EQ(result.header.file, c.base.file);
        EXPECT_TRUE(sink.text == applied(c.baseText, edits, edits.size()));
        EXPECT_TRUE(claimed.remove());
    }
}

// A journal cut anywhere in its last record (as a kill or a power cut leaves it) replays every
// record before it; one cut in its header is reported unreadable, never replayed.
TEST(Journal, ACutAtAnyByteReplaysTheWholeRecordsBeforeIt)
{
    const StateHome home;
    const std::string bytes = readFile(journalOf(journal::untitledBase(), kEdits));
    const std::size_t last =
        bytes.size() -
        (journal::kRecordHeadBytes + kEdits.back().inserted.size() + journal::kRecordTailBytes);
    for (std::size_t cut = last; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TextSink sink;
        const journal::ReplayResult result = replayBytes(bytes.substr(0, cut), sink);
        const bool whole = cut == bytes.size();
        EXPECT_EQ(result.records, whole ? kEdits.size() : kEdits.size() - 1);
        EXPECT_EQ(result.damaged, cut != last && !whole);
        EXPECT_EQ(sink.text, applied("", kEdits, result.records));
    }
    const std::string header = journal::encodeHeader(
        journal::Header{BaseKind::Untitled, TextKind::Utf8, "Notes", {}, 0, 0});
    ASSERT_TRUE(bytes.starts_with(header));
    for (std::size_t cut = 0; cut < header.size(); ++cut) {
        TextSink sink;
        EXPECT_EQ(replayBytes(bytes.substr(0, cut), sink).error, EBADMSG) << "cut at " << cut;
    }
}

// A byte changed anywhere in a record stops replay before that record; one changed in the header
// makes the journal unreadable; a whole record moved out of its place stops it too.
TEST(Journal, ADamagedRecordStopsReplayThere)
{
    const StateHome home;
    const std::string bytes = readFile(journalOf(journal::untitledBase(), kEdits));
    std::vector<std::size_t> starts = {bytes.size()};
    for (auto edit = kEdits.rbegin(); edit != kEdits.rend(); ++edit) {
        starts.insert(starts.begin(), starts.front() - journal::kRecordHeadBytes -
                                          edit->inserted.size() - journal::kRecordTailBytes);
    }
    const std::size_t header = starts.front();
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (const int flip : {0x01, 0x80}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            TextSink sink;
            const journal::ReplayResult result = replayBytes(damaged, sink);
            if (at < header) {
                EXPECT_EQ(result.error, EBADMSG) << "byte " << at;
                continue;
            }
            const auto record = static_cast<std::size_t>(
                std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
            EXPECT_EQ(result.records, record) << "byte " << at;
            EXPECT_TRUE(result.damaged) << "byte " << at;
            EXPECT_EQ(sink.text, applied("", kEdits, record)) << "byte " << at;
        }
    }
    // The second record again in the third's place: its bytes are whole, its place is not.
    std::string moved = bytes.substr(0, starts[2]) + bytes.substr(starts[1], starts[2] - starts[1]);
    TextSink sink;
    const journal::ReplayResult result = replayBytes(moved, sink);
    EXPECT_EQ(result.records, 2U);
    EXPECT_TRUE(result.damaged);
}

// A file base is used only while it is the same file with the same bytes; otherwise replay says
// so and gives the inserted bytes in order over an empty text, so nothing typed is lost.
TEST(Journal, AChangedBaseFileIsReported)
{
    enum class Change { None, Bytes, Touched, Grown, Replaced, Removed };
    const struct {
        const char *name;
        Change change;
    } cases[] = {
        {"unchanged", Change::None},
        {"other bytes, same size and time", Change::Bytes},
        {"same bytes, another time", Change::Touched},
        {"grown", Change::Grown},
        {"replaced by a copy", Change::Replaced},
        {"removed", Change::Removed},
    };
    const std::string original = "Hello, world\n";
    const std::vector<Edit> edits = {{5, 0, " there"}, {0, 5, "Bye"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const StateHome home;
        const fs::path file = home.root() / "letter.txt";
        writeFile(file, original);
        const journal::FileIdentity identity = identityOfFile(file);
        const std::string path = journalOf(journal::fileBase(identity), edits);
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        if (c.change == Change::Bytes) {
            std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << "J";
            const timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        } else if (c.change == Change::Touched) {
            const timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec - 10, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        } else if (c.change == Change::Grown) {
            std::ofstream(file, std::ios::app | std::ios::binary) << "!";
        } else if (c.change == Change::Replaced) {
            fs::copy_file(file, home.root() / "copy");
            fs::rename(home.root() / "copy", file);
        } else if (c.change == Change::Removed) {
            fs::remove(file);
        }
        journal::ClaimedJournal claimed(path);
        TextSink sink;
        const journal::ReplayResult result = claimed.replay(sink);
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(result.baseChanged, c.change != Change::None);
        EXPECT_EQ(result.records, edits.size());
        EXPECT_EQ(sink.text, c.change == Change::None ? "Bye there, world\n" : " thereBye");
    }
}

// The journal folder is made private and each journal is the user's alone, whatever the umask;
// without a state folder of the user's own the journal goes under ~/.local/state, and a journal
// folder anyone else owns or may enter is refused.
TEST(Journal, FoldersArePrivateAndJournalsTheUsersAlone)
{
    const StateHome home;
    const mode_t umask = ::umask(0);
    const std::string path = journalOf(journal::untitledBase(), kEdits);
    ::umask(umask);
    ASSERT_EQ(fs::path(path).parent_path(), home.folder());
    struct stat status {};
    ASSERT_EQ(::stat(home.folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
    {
        const EnvGuard noState("XDG_STATE_HOME", std::nullopt);
        const EnvGuard ownHome("HOME", home.root().string());
        const std::string inHome = journalOf(journal::untitledBase(), kEdits);
        EXPECT_EQ(fs::path(inHome).parent_path(), home.root() / ".local/state/ordelo/journal");
    }
    ASSERT_EQ(::chmod(home.folder().c_str(), 0755), 0);
    {
        journal::Journal refused(journal::untitledBase(), TextKind::EightBit, "Untitled");
        refused.append(0, 0, "lost");
        EXPECT_FALSE(refused.flush());
        EXPECT_EQ(refused.failure(), EACCES);
    }
    ASSERT_EQ(::chmod(home.folder().c_str(), 0700), 0);
    if (::chown(home.folder().c_str(), 61701, 61701) != 0) {
        ORDELO_GTEST_SKIP_OR_FAIL("giving a folder to another user needs root");
    }
    journal::Journal refused(journal::untitledBase(), TextKind::EightBit, "Untitled");
    refused.append(0, 0, "lost");
    EXPECT_FALSE(refused.flush());
    EXPECT_EQ(refused.failure(), EACCES);
}

// A discarded journal's file goes and later edits are ignored; one dropped without a discard (an
// orderly exit) is written whole first and stays.
TEST(Journal, DiscardRemovesTheFileAndAnExitKeepsIt)
{
    const StateHome home;
    std::string kept;
    {
        journal::Journal document(journal::untitledBase(), TextKind::EightBit, "Untitled");
        document.append(0, 0, "first");
        ASSERT_TRUE(document.flush());
        kept = document.path();
        for (const Edit &edit : kEdits) {
            document.append(edit.offset, edit.removed, edit.inserted);
        }
    }
    journal::ClaimedJournal claimed(kept);
    TextSink sink;
    EXPECT_EQ(claimed.replay(sink).records, kEdits.size() + 1);
    EXPECT_EQ(sink.text, applied("first", kEdits, kEdits.size()));

    std::string gone;
    {
        journal::Journal document(journal::untitledBase(), TextKind::EightBit, "Untitled");
        document.append(0, 0, "saved");
        ASSERT_TRUE(document.flush());
        gone = document.path();
        ASSERT_TRUE(fs::exists(gone));
        document.discard();
        document.append(0, 0, "ignored");
        EXPECT_FALSE(document.flush());
    }
    EXPECT_FALSE(fs::exists(gone));
    const auto left =
        std::distance(fs::directory_iterator(home.folder()), fs::directory_iterator());
    EXPECT_EQ(left, 1) << "only the journal kept at the exit";
}

namespace {

// A child journal program with its output on a pipe.
struct Child {
    pid_t pid = -1;
    int output = -1;
};

Child startChild(const std::vector<std::string> &args)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char *> argv;
        argv.reserve(args.size() + 1);
        for (const std::string &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

bool listed(const std::vector<journal::Orphan> &orphans, const std::string &path)
{
    return std::any_of(orphans.begin(), orphans.end(),
                       [&](const journal::Orphan &orphan) { return orphan.path == path; });
}

} // namespace

// Another running program's journal is never an orphan, nor claimed; once that program is killed
// its journal is listed with its caption, base and kind, and replays.  A file in the folder that is
// no journal is listed as unreadable and left where it is.
TEST(Journal, OnlyJournalsWhoseProgramIsGoneAreOrphans)
{
    const StateHome home;
    const fs::path file = home.root() / "report.txt";
    writeFile(file, "quarterly report");
    const Child child =
        startChild({ORDELO_JOURNAL_KILL_CHILD, "hold", "report.txt", file.string()});
    ASSERT_GT(child.pid, 0);
    const std::string path = readLine(child.output);
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(listed(journal::findOrphans(), path));
    EXPECT_EQ(journal::ClaimedJournal(path).error(), EWOULDBLOCK);
    writeFile(home.folder() / "0123456789abcdef.journal", "not a journal at all");

    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.output);
    const std::vector<journal::Orphan> orphans = journal::findOrphans();
    ASSERT_EQ(orphans.size(), 2U);
    for (const journal::Orphan &orphan : orphans) {
        if (orphan.path != path) {
            EXPECT_EQ(orphan.error, EBADMSG);
            EXPECT_TRUE(fs::exists(orphan.path));
            continue;
        }
        EXPECT_EQ(orphan.error, 0);
        EXPECT_EQ(orphan.header.caption, "report.txt");
        EXPECT_EQ(orphan.header.base, BaseKind::File);
        EXPECT_EQ(orphan.header.file.path, file.string());
        EXPECT_EQ(orphan.header.kind, TextKind::Utf8);
    }
    journal::ClaimedJournal claimed(path);
    ASSERT_EQ(claimed.error(), 0);
    EXPECT_FALSE(listed(journal::findOrphans(), path));
    TextSink sink;
    EXPECT_FALSE(claimed.replay(sink).baseChanged);
    EXPECT_EQ(sink.text, "held quarterly report");
}

namespace {

struct LoggedEdit {
    std::chrono::nanoseconds at{};
    Edit edit;
};

// The child's log: every edit it was about to append, with the time.
std::vector<LoggedEdit> readLog(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string pidWord;
    long pid = 0;
    in >> pidWord >> pid;
    std::vector<LoggedEdit> log;
    for (;;) {
        long long ns = 0;
        LoggedEdit logged;
        std::size_t size = 0;
        if (!(in >> ns >> logged.edit.offset >> logged.edit.removed >> size) || in.get() != ' ') {
            break;
        }
        logged.edit.inserted.resize(size);
        if (!in.read(logged.edit.inserted.data(), static_cast<std::streamsize>(size)) ||
            in.get() != '\n') {
            break; // the line the kill cut short
        }
        logged.at = std::chrono::nanoseconds(ns);
        log.push_back(std::move(logged));
    }
    return log;
}

struct KillRun {
    fs::path folder;
    Child child;
    std::chrono::milliseconds after{};
    std::chrono::steady_clock::time_point killedAt;
};

// What one killed run left: its journal replays to the text of the first edits the child logged,
// and those it lost were all appended within about a second of the kill.
void checkKilledRun(const KillRun &run, std::chrono::nanoseconds &worstLoss)
{
    SCOPED_TRACE("killed after " + std::to_string(run.after.count()) + " ms");
    const std::vector<LoggedEdit> log = readLog(run.folder / "log");
    std::vector<Edit> edits;
    edits.reserve(log.size());
    for (const LoggedEdit &logged : log) {
        edits.push_back(logged.edit);
    }
    const EnvGuard state("XDG_STATE_HOME", (run.folder / "state").string());
    const std::vector<journal::Orphan> orphans = journal::findOrphans();
    ASSERT_LE(orphans.size(), 1U);
    std::uint64_t kept = 0;
    if (!orphans.empty()) {
        journal::ClaimedJournal claimed(orphans.front().path);
        TextSink sink;
        const journal::ReplayResult result = claimed.replay(sink);
        ASSERT_EQ(result.error, 0);
        ASSERT_LE(result.records, edits.size());
        kept = result.records;
        EXPECT_TRUE(sink.text == applied("", edits, kept)) << kept << " records";
    }
    if (kept < log.size()) {
        const auto loss = run.killedAt.time_since_epoch() - log[kept].at;
        worstLoss = std::max(worstLoss, std::chrono::nanoseconds(loss));
        EXPECT_LE(loss, std::chrono::seconds(1))
            << "lost edits from " << log.size() - kept << " of " << log.size();
    }
}

} // namespace

// A program appending edits is killed at random instants, 50 times: after each kill its journal
// rebuilds exactly the text of the edits it had appended up to some point, and nothing appended
// more than about a second before the kill is lost.  Five run at a time.
TEST(Journal, AKillAtAnyInstantLosesAtMostTheLastSecond)
{
    const StateHome home;
    std::mt19937 random(std::random_device{}());
    std::chrono::nanoseconds worstLoss{0};
    constexpr int kRounds = 10;
    constexpr int kAtOnce = 5;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<KillRun> runs;
        for (int i = 0; i < kAtOnce; ++i) {
            KillRun run;
            run.folder = home.root() / ("run" + std::to_string(round * kAtOnce + i));
            fs::create_directories(run.folder / "state");
            const EnvGuard state("XDG_STATE_HOME", (run.folder / "state").string());
            run.after = std::chrono::milliseconds(50 + random() % 1950);
            run.child = startChild({ORDELO_JOURNAL_KILL_CHILD, "loop", std::to_string(random()),
                                    (run.folder / "log").string()});
            ASSERT_GT(run.child.pid, 0);
            runs.push_back(std::move(run));
        }
        const auto started = std::chrono::steady_clock::now();
        std::sort(runs.begin(), runs.end(),
                  [](const KillRun &a, const KillRun &b) { return a.after < b.after; });
        for (KillRun &run : runs) {
            std::this_thread::sleep_until(started + run.after);
            run.killedAt = std::chrono::steady_clock::now();
            ::kill(run.child.pid, SIGKILL);
        }
        for (KillRun &run : runs) {
            int status = 0;
            ::waitpid(run.child.pid, &status, 0);
            ::close(run.child.output);
            EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
            checkKilledRun(run, worstLoss);
        }
    }
    std::cout << "[ measured ] the most lost: edits of the last "
              << std::chrono::duration_cast<std::chrono::milliseconds>(worstLoss).count()
              << " ms before a kill\n";
}

// The system's own record of a journaling program: it syncs its journal, but never on the thread
// that appends the edits, which in the editor is the one that draws the windows.
TEST(Journal, EverySyncIsOnTheWritersThread)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0) {
        ORDELO_GTEST_SKIP_OR_FAIL("strace is missing; scripts/install-deps.sh installs it");
    }
    const StateHome home;
    const fs::path trace = home.root() / "trace";
    const fs::path log = home.root() / "log";
    const pid_t child = ::fork();
    if (child == 0) {
        // LeakSanitizer stops every thread with ptrace at the end, which fails under strace.
        const char *asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::execlp("strace", "strace", "-f", "-qq", "-e", "signal=none", "-o", trace.c_str(), "-e",
                 "trace=fsync,fdatasync,sync_file_range,syncfs,msync", ORDELO_JOURNAL_KILL_CHILD,
                 "loop", "7", log.c_str(), "1500", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ORDELO_GTEST_SKIP_OR_FAIL("strace could not trace the journaling program");
    }
    std::ifstream logIn(log);
    std::string word;
    long appender = 0;
    logIn >> word >> appender;
    ASSERT_GT(appender, 0);
    std::ifstream in(trace);
    int syncs = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long thread = 0;
        std::string call;
        fields >> thread >> call;
        syncs += call.find("sync") != std::string::npos ? 1 : 0;
        EXPECT_NE(thread, appender) << line;
    }
    EXPECT_GT(syncs, 1);
}
