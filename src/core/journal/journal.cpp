#include "core/journal/journal.h"

#include "core/fd_write.h"
#include "core/journal/checksum.h"
#include "core/journal/journal_folder.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace ordelo::core::journal {

namespace {

// How long the writer gathers edits after the first one it has not written: keystrokes cost
// one sync per batch, and a batch is never more than this (plus the disk's time) behind.
constexpr std::chrono::milliseconds kGatherTime{250};
// Shared bytes are written in pieces of this size, checking for a discard between them.
constexpr std::size_t kWritePiece = std::size_t(8) << 20;
constexpr int kNameAttempts = 100;
// Encoded records are queued in blocks of this size, kept for reuse once written, so that a
// keystroke never waits for a large queue to be copied into a larger one.
constexpr std::size_t kBlockBytes = std::size_t(64) << 10;
constexpr std::size_t kMaxSpareBlocks = 16;

// Edits queued for the writer: records already encoded, or one record of shared bytes.
struct Pending {
    std::string encoded;
    bool shared = false;
    std::uint64_t index = 0;
    std::uint64_t offset = 0;
    std::uint64_t removed = 0;
    SharedBytes bytes;
};

// The written batch's blocks, emptied for the next edits; the rest of it (shared bytes
// included) is let go here, outside the lock, however long that takes.
std::vector<std::string> writtenBlocks(std::deque<Pending> &batch)
{
    std::vector<std::string> blocks;
    for (Pending &pending : batch) {
        if (!pending.shared && pending.encoded.capacity() == kBlockBytes &&
            blocks.size() < kMaxSpareBlocks) {
            pending.encoded.clear();
            blocks.push_back(std::move(pending.encoded));
        }
    }
    batch.clear();
    return blocks;
}

bool writeString(int fd, std::string_view bytes)
{
    return writeAll(fd, bytes.data(), bytes.size());
}

} // namespace

struct Journal::State {
    Base base;
    Header header;

    mutable std::mutex mutex;
    std::condition_variable wake;   // for the writer
    std::condition_variable synced; // for flush()
    std::deque<Pending> queue;
    std::vector<std::string> spareBlocks;
    std::chrono::steady_clock::time_point firstQueued;
    std::uint64_t appended = 0; // records appended
    std::uint64_t written = 0;  // records synced
    bool stop = false;
    bool discarded = false;
    bool hurry = false;
    bool created = false;
    bool done = false;
    int failure = 0;
    std::string path;

    // Touched by the writer thread only.
    std::optional<JournalFolder> folder;
    Descriptor file;
    std::string name;

    void run();
    bool create();
    bool writeHeader();
    int writeBatch(std::deque<Pending> &batch);
    bool discardedNow()
    {
        const std::lock_guard lock(mutex);
        return discarded;
    }
    void finish(int error);
    void removeFile();
};

SharedBytes shareBytes(std::string bytes)
{
    auto owner = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view view = *owner;
    return SharedBytes{std::move(owner), view};
}

Base untitledBase()
{
    return Base{};
}

Base fileBase(FileIdentity file)
{
    return Base{BaseKind::File, std::move(file), {}, std::nullopt};
}

Base fileBase(FileIdentity file, TextSnapshot asRead)
{
    return Base{BaseKind::File, std::move(file), {}, std::move(asRead)};
}

Base generatedBase(SharedBytes bytes)
{
    return Base{BaseKind::Generated, {}, std::move(bytes), std::nullopt};
}

Base generatedBase(TextSnapshot text)
{
    return Base{BaseKind::Generated, {}, {}, std::move(text)};
}

FileIdentity identityOf(std::string path, const struct stat &status, std::uint64_t checksum)
{
    return FileIdentity{std::move(path),
                        static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint64_t>(status.st_size),
                        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000LL +
                            status.st_mtim.tv_nsec,
                        checksum};
}

Journal::Journal(Base base, TextKind kind, std::string caption) : m_state(std::make_shared<State>())
{
    Header &header = m_state->header;
    header.base = base.kind;
    header.kind = kind;
    header.caption = std::move(caption);
    header.file = base.file;
    header.generatedSize = base.text && base.kind == BaseKind::Generated
                               ? base.text->size()
                               : base.generated.bytes.size();
    m_state->base = std::move(base);
    m_writer = std::thread([state = m_state] { state->run(); });
}

Journal::~Journal()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_one();
    m_writer.join();
}

void Journal::append(std::uint64_t offset, std::uint64_t removed, std::string_view inserted)
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    if (state.discarded || state.failure != 0) {
        return;
    }
    const bool wasEmpty = state.queue.empty();
    const std::size_t size = kRecordHeadBytes + inserted.size() + kRecordTailBytes;
    if (wasEmpty || state.queue.back().shared ||
        state.queue.back().encoded.size() + size > kBlockBytes) {
        state.queue.emplace_back();
        if (!state.spareBlocks.empty()) {
            state.queue.back().encoded = std::move(state.spareBlocks.back());
            state.spareBlocks.pop_back();
        } else {
            state.queue.back().encoded.reserve(kBlockBytes);
        }
    }
    appendRecord(state.queue.back().encoded, state.appended++, offset, removed, inserted);
    if (wasEmpty) {
        state.firstQueued = std::chrono::steady_clock::now();
        lock.unlock();
        state.wake.notify_one();
    }
}

void Journal::append(std::uint64_t offset, std::uint64_t removed, SharedBytes inserted)
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    if (state.discarded || state.failure != 0) {
        return;
    }
    const bool wasEmpty = state.queue.empty();
    state.queue.push_back(
        Pending{{}, true, state.appended++, offset, removed, std::move(inserted)});
    if (wasEmpty) {
        state.firstQueued = std::chrono::steady_clock::now();
        lock.unlock();
        state.wake.notify_one();
    }
}

void Journal::setKind(TextKind kind)
{
    // Encoded as an edit that touches nothing, so it keeps its place among them.
    append(kKindRecordOffset, static_cast<std::uint64_t>(kind), std::string_view());
}

bool Journal::flush()
{
    State &state = *m_state;
    std::unique_lock lock(state.mutex);
    const std::uint64_t target = state.appended;
    state.hurry = true;
    state.wake.notify_one();
    state.synced.wait(lock, [&] {
        return (state.created && state.written >= target) || state.failure != 0 ||
               state.discarded || state.done;
    });
    return state.created && state.written >= target && state.failure == 0 && !state.discarded;
}

void Journal::discard()
{
    State &state = *m_state;
    std::deque<Pending> dropped;
    std::unique_lock lock(state.mutex);
    const bool alreadyDiscarded = state.discarded;
    state.discarded = true;
    dropped.swap(state.queue);
    // A writer that already stopped (it failed) no longer touches its file: remove it here.
    const bool writerGone = state.done;
    lock.unlock();
    state.wake.notify_one();
    state.synced.notify_all();
    if (writerGone && !alreadyDiscarded && state.folder && !state.name.empty()) {
        state.removeFile();
    }
}

int Journal::failure() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->failure;
}

std::string Journal::path() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->path;
}

void Journal::State::run()
{
    if (!create()) {
        const int error = errno != 0 ? errno : EIO;
        // A file that never got its journal name holds no edit.
        if (file.valid() && name.starts_with('.')) {
            ::unlinkat(folder->fd.get(), name.c_str(), 0);
            name.clear();
        }
        finish(error);
        return;
    }
    std::deque<Pending> batch;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stop || discarded || hurry || !queue.empty(); });
        if (!discarded && !stop && !hurry) {
            wake.wait_until(lock, firstQueued + kGatherTime,
                            [&] { return stop || discarded || hurry; });
        }
        if (discarded || queue.empty()) {
            hurry = false;
            synced.notify_all();
            if (discarded || stop) {
                break;
            }
            continue;
        }
        batch.swap(queue);
        hurry = false;
        const std::uint64_t upTo = appended;
        lock.unlock();
        int error = writeBatch(batch);
        if (error == 0 && ::fdatasync(file.get()) != 0) {
            error = errno;
        }
        std::vector<std::string> blocks = writtenBlocks(batch);
        lock.lock();
        for (std::string &block : blocks) {
            if (spareBlocks.size() < kMaxSpareBlocks) {
                spareBlocks.push_back(std::move(block));
            }
        }
        if (error != 0) {
            lock.unlock();
            finish(error);
            return;
        }
        written = upTo;
        synced.notify_all();
    }
    lock.unlock();
    finish(0);
}

// Makes the file under a hidden name, locks it, writes and syncs its header (and generated
// bytes), and only then gives it its journal name: a journal is never seen incomplete.
bool Journal::State::create()
{
    folder = openJournalFolder(true);
    if (!folder) {
        return false;
    }
    for (int attempt = 0; attempt < kNameAttempts && !file.valid(); ++attempt) {
        const std::string hidden = "." + randomName() + ".new";
        file = Descriptor(::openat(folder->fd.get(), hidden.c_str(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.valid()) {
            name = hidden;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !writeHeader() ||
        ::fdatasync(file.get()) != 0) {
        return false;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string final = randomName() + ".journal";
        if (::renameat2(folder->fd.get(), name.c_str(), folder->fd.get(), final.c_str(),
                        RENAME_NOREPLACE) == 0) {
            name = final;
            break;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    if (name.starts_with('.') || ::fsync(folder->fd.get()) != 0) {
        return false;
    }
    const std::lock_guard lock(mutex);
    path = folder->path + "/" + name;
    created = true;
    synced.notify_all();
    return !discarded;
}

bool Journal::State::writeHeader()
{
    const std::string_view generated = base.generated.bytes;
    const bool fromText = base.text.has_value();
    if (fromText) {
        Checksum checksum;
        base.text->forEachRun([&](std::string_view run) { checksum.update(run); });
        (header.base == BaseKind::File ? header.file.checksum : header.generatedChecksum) =
            checksum.value();
    } else if (header.base == BaseKind::Generated) {
        header.generatedChecksum = checksumOf(generated);
    }
    if (!writeString(file.get(), encodeHeader(header))) {
        return false;
    }
    bool whole = true;
    const auto writePieces = [&](std::string_view bytes) {
        for (std::size_t at = 0; whole && at < bytes.size(); at += kWritePiece) {
            if (discardedNow()) {
                errno = ECANCELED;
                whole = false;
            } else {
                whole = writeString(file.get(), bytes.substr(at, kWritePiece));
            }
        }
    };
    if (header.base == BaseKind::Generated) {
        if (fromText) {
            base.text->forEachRun(writePieces);
        } else {
            writePieces(generated);
        }
    }
    // Written: the journal needs them no more.
    base.generated = {};
    base.text.reset();
    return whole;
}

int Journal::State::writeBatch(std::deque<Pending> &batch)
{
    for (const Pending &pending : batch) {
        if (!pending.shared) {
            if (!writeString(file.get(), pending.encoded)) {
                return errno;
            }
            continue;
        }
        const std::string_view bytes = pending.bytes.bytes;
        std::string head = encodeRecordHead(pending.offset, pending.removed, bytes.size());
        Checksum checksum(recordSeed(pending.index));
        checksum.update(head);
        if (!writeString(file.get(), head)) {
            return errno;
        }
        for (std::size_t at = 0; at < bytes.size(); at += kWritePiece) {
            if (discardedNow()) {
                return ECANCELED;
            }
            const std::string_view piece = bytes.substr(at, kWritePiece);
            checksum.update(piece);
            if (!writeString(file.get(), piece)) {
                return errno;
            }
        }
        std::string tail;
        appendU64(tail, checksum.value());
        if (!writeString(file.get(), tail)) {
            return errno;
        }
    }
    return 0;
}

// Ends the writer: a discarded journal's file goes, a failed one stays with what it holds.
void Journal::State::finish(int error)
{
    std::deque<Pending> dropped;
    std::unique_lock lock(mutex);
    // The file is removed outside the lock, so an edit appended meanwhile never waits for it; a
    // discard after the check below finds the writer done and removes the file itself.
    if (discarded && folder && !name.empty()) {
        lock.unlock();
        removeFile();
        lock.lock();
    }
    failure = discarded ? 0 : error;
    if (failure != 0) {
        dropped.swap(queue);
    }
    done = true;
    synced.notify_all();
}

void Journal::State::removeFile()
{
    ::unlinkat(folder->fd.get(), name.c_str(), 0);
    const std::lock_guard lock(mutex);
    path.clear();
}

} // namespace ordelo::core::journal
