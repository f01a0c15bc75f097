#include "ui/DocumentFile.h"

#include "core/text_format.h"
#include "ui/ErrorReport.h"
#include "ui/Texts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

namespace ordelo {

namespace {

// The editor's positions are 32-bit; stay well below that.
qint64 g_maxDocumentBytes = qint64(1) << 30;
qint64 g_writeFailureAfter = -1;

// The text is encoded in stretches of this many characters, so that no copy of its whole length
// is made, a single long line included.
constexpr int kStretchChars = 1 << 16;
// Bytes gathered before each write.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
// As many symbolic links as the system itself follows before it calls it a loop.
constexpr int kMaxLinkHops = 40;
constexpr mode_t kModeBits = 07777;

// Why a save ended: it could not start, or writing failed with an error number.
struct CreateFailure {};
struct WriteFailure {
    int code;
};

QString cannotCreate(const QString &path)
{
    return QStringLiteral("Cannot create file %1").arg(path);
}

QString cannotWrite(const QString &path, int code)
{
    return QStringLiteral("Cannot write file %1: %2")
        .arg(path, QString::fromLocal8Bit(std::strerror(code)));
}

bool isDiskFull(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// A file descriptor that closes with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Removes a temporary file unless it became the document's file.
class TempName {
public:
    explicit TempName(QByteArray path) : m_path(std::move(path)) {}
    TempName(const TempName &) = delete;
    TempName &operator=(const TempName &) = delete;
    ~TempName()
    {
        if (!m_path.isEmpty()) {
            ::unlink(m_path.constData());
        }
    }
    void keep() { m_path.clear(); }

private:
    QByteArray m_path;
};

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return ".";
    }
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// Follows symbolic links to the name that is written, so that a link stays a link.
QByteArray linkTarget(QByteArray path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status {};
        if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
        if (n < 0 || n >= target.size()) {
            throw CreateFailure{};
        }
        target.truncate(n);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    throw CreateFailure{};
}

// Writes all of data, going on after short writes.
void writeFully(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw WriteFailure{n < 0 ? errno : EIO};
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writes bytes of the document; written counts them for the test hook.
void writeDocumentBytes(int fd, const char *data, std::size_t size, qint64 &written)
{
    std::size_t allowed = size;
    if (g_writeFailureAfter >= 0) {
        allowed = static_cast<std::size_t>(
            std::clamp<qint64>(g_writeFailureAfter - written, 0, static_cast<qint64>(size)));
    }
    writeFully(fd, data, allowed);
    written += static_cast<qint64>(allowed);
    if (allowed < size) {
        throw WriteFailure{EIO};
    }
}

// Writes everything the source gives at fd's offset, a full buffer at a time; returns the count.
qint64 writeSource(int fd, ByteSource &source)
{
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    std::size_t filled = 0;
    qint64 written = 0;
    for (std::string_view piece = source.next(); !piece.empty(); piece = source.next()) {
        if (filled + piece.size() > kBufferBytes) {
            writeDocumentBytes(fd, buffer.get(), filled, written);
            filled = 0;
        }
        if (piece.size() >= kBufferBytes) {
            writeDocumentBytes(fd, piece.data(), piece.size(), written);
            continue;
        }
        std::memcpy(buffer.get() + filled, piece.data(), piece.size());
        filled += piece.size();
    }
    writeDocumentBytes(fd, buffer.get(), filled, written);
    return written;
}

// Copies size bytes from the start of one file to the start of another.
void copyBytes(int from, int to, qint64 size)
{
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    for (qint64 done = 0; done < size;) {
        const auto wanted = static_cast<std::size_t>(std::min<qint64>(size - done, kBufferBytes));
        const ssize_t n = ::pread(from, buffer.get(), wanted, done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw WriteFailure{n < 0 ? errno : EIO};
        }
        writeFully(to, buffer.get(), static_cast<std::size_t>(n));
        done += n;
    }
}

// A new, empty file beside target under a hidden name of its own; path receives the name.
Descriptor createBeside(const QByteArray &target, mode_t mode, QByteArray &path)
{
    // Room for the prefix and suffix within the longest file name.
    const QByteArray base = target.mid(target.lastIndexOf('/') + 1).left(200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint32 tag = QRandomGenerator::global()->generate();
        path = folderOf(target) + "/." + base + '.' + QByteArray::number(tag, 36) + '~';
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return Descriptor(fd);
        }
    }
    return Descriptor();
}

// A file without a name for keeping old bytes, away from the document's disk if possible, since
// that one may be full.
Descriptor openScratch(const QByteArray &folder)
{
    const QByteArray temp = QFile::encodeName(QDir::tempPath());
    for (const QByteArray &place : {temp, folder}) {
        const int fd = ::open(place.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return Descriptor(fd);
        }
    }
    QByteArray path;
    Descriptor fd = createBeside(temp + "/ordelo", 0600, path);
    if (fd.valid()) {
        ::unlink(path.constData());
    }
    return fd;
}

// Gives the new file the old one's extended attributes, access lists among them; false when one
// cannot be given.
bool copyAttributes(int from, int to)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) {
        return size == 0 || errno == ENOTSUP;
    }
    QByteArray names(size, Qt::Uninitialized);
    size = ::flistxattr(from, names.data(), static_cast<std::size_t>(names.size()));
    if (size < 0) {
        return false;
    }
    const char *end = names.constData() + size;
    for (const char *name = names.constData(); name < end; name += std::strlen(name) + 1) {
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        QByteArray value(std::max<ssize_t>(length, 0), Qt::Uninitialized);
        const ssize_t got =
            length < 0 ? -1
                       : ::fgetxattr(from, name, value.data(), static_cast<std::size_t>(length));
        if (got < 0 || ::fsetxattr(to, name, value.constData(), std::size_t(got), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Gives the new file the old one's owner, group and extended attributes; false when the saver
// may not.
bool copyIdentity(int from, const struct stat &old, int to)
{
    struct stat now {};
    if (::fstat(to, &now) != 0) {
        return false;
    }
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    return copyAttributes(from, to);
}

void syncFolder(const QByteArray &folder)
{
    const Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        ::fsync(fd.get());
    }
}

// Writes a complete new file beside target and renames it over target.  old is the open old
// file (with its status), or -1 for a new name.  False when the new file cannot be what the old
// one is, or the disk has no room for both: then the old file must be written in place.
bool replaceByRename(const QByteArray &target, int old, const struct stat &status,
                     ByteSource &source)
{
    QByteArray tempPath;
    const Descriptor temp = createBeside(target, old >= 0 ? 0600 : 0666, tempPath);
    if (!temp.valid()) {
        if (old >= 0) {
            return false;
        }
        throw CreateFailure{};
    }
    TempName name(tempPath);
    if (old >= 0 && !copyIdentity(old, status, temp.get())) {
        return false;
    }
    try {
        writeSource(temp.get(), source);
        // Last, because a change of owner and writing both clear the set-id bits.
        if (old >= 0 && ::fchmod(temp.get(), status.st_mode & kModeBits) != 0) {
            throw WriteFailure{errno};
        }
        if (::fsync(temp.get()) != 0) {
            throw WriteFailure{errno};
        }
    } catch (const WriteFailure &failure) {
        if (old >= 0 && isDiskFull(failure.code)) {
            return false;
        }
        throw;
    }
    if (::rename(tempPath.constData(), target.constData()) != 0) {
        throw WriteFailure{errno};
    }
    name.keep();
    syncFolder(folderOf(target));
    return true;
}

// Puts the kept bytes back after a failed write in place; the failure itself is what is reported.
void restoreBytes(int aside, int old, qint64 size)
{
    try {
        if (::lseek(old, 0, SEEK_SET) != 0) {
            return;
        }
        copyBytes(aside, old, size);
        if (::ftruncate(old, size) == 0) {
            ::fsync(old);
        }
    } catch (const WriteFailure &) {
    }
}

// Overwrites the old file without emptying it first, its bytes kept aside and put back when
// writing fails.  The file stays the same inode with everything it carries.
void overwriteInPlace(const QByteArray &target, int old, const struct stat &status,
                      ByteSource &source)
{
    const Descriptor aside = openScratch(folderOf(target));
    if (!aside.valid()) {
        throw WriteFailure{errno};
    }
    copyBytes(old, aside.get(), status.st_size);
    try {
        if (::lseek(old, 0, SEEK_SET) != 0) {
            throw WriteFailure{errno};
        }
        const qint64 size = writeSource(old, source);
        if (::ftruncate(old, size) != 0 || ::fsync(old) != 0) {
            throw WriteFailure{errno};
        }
    } catch (...) {
        restoreBytes(aside.get(), old, status.st_size);
        throw;
    }
    // Writing by someone other than the owner clears the set-id bits; the owner may set them back.
    struct stat now {};
    if (::fstat(old, &now) == 0 && (now.st_mode & kModeBits) != (status.st_mode & kModeBits)) {
        ::fchmod(old, status.st_mode & kModeBits);
    }
}

// Devices and pipes are written into; renaming over them would replace them.
void writeInto(const QByteArray &target, ByteSource &source)
{
    const Descriptor fd(::open(target.constData(), O_WRONLY | O_CLOEXEC));
    if (!fd.valid()) {
        throw CreateFailure{};
    }
    writeSource(fd.get(), source);
}

void writeTarget(const QByteArray &target, ByteSource &source)
{
    struct stat status {};
    if (::stat(target.constData(), &status) != 0) {
        if (errno != ENOENT) {
            throw CreateFailure{};
        }
        replaceByRename(target, -1, status, source);
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        throw CreateFailure{};
    }
    if (!S_ISREG(status.st_mode)) {
        writeInto(target, source);
        return;
    }
    const Descriptor old(::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!old.valid() || ::fstat(old.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw CreateFailure{};
    }
    // The file's other names must see the new text, so it keeps its inode.
    if (status.st_nlink <= 1 && replaceByRename(target, old.get(), status, source)) {
        return;
    }
    source.rewind();
    overwriteInPlace(target, old.get(), status, source);
}
} // namespace

qint64 maxDocumentBytes()
{
    return g_maxDocumentBytes;
}

void setMaxDocumentBytes(qint64 bytes)
{
    g_maxDocumentBytes = bytes;
}

void setWriteFailureAfter(qint64 bytes)
{
    g_writeFailureAfter = bytes;
}

namespace {

QString cannotOpen(const QString &path)
{
    return QStringLiteral("Cannot open file %1").arg(path);
}

QString tooLarge(const QString &path)
{
    return QStringLiteral("File %1 is too large to open").arg(path);
}

// One read(); 0 at the end of the file.
qint64 readSome(int fd, char *into, qint64 size, const QString &path)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, static_cast<std::size_t>(size));
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            throw Error(cannotOpen(path));
        }
    }
}

// Reads to the end, never holding more than one byte past the limit: the size the file claims
// may be wrong (it may grow while being read, or be a generated file that reports 0).
QByteArray readBounded(int fd, const QString &path, qint64 claimedSize)
{
    const qint64 cap = g_maxDocumentBytes + 1;
    QByteArray bytes(static_cast<qsizetype>(std::min(claimedSize, cap)), Qt::Uninitialized);
    qint64 total = 0;
    while (total < bytes.size()) {
        const qint64 n = readSome(fd, bytes.data() + total, bytes.size() - total, path);
        if (n == 0) {
            break;
        }
        total += n;
    }
    bytes.truncate(static_cast<qsizetype>(total));
    // Whatever follows the claimed size comes in slices, so only a real end stops the loop.
    std::vector<char> slice(std::size_t(1) << 16);
    while (bytes.size() < cap) {
        const qint64 want = std::min(static_cast<qint64>(slice.size()), cap - bytes.size());
        const qint64 n = readSome(fd, slice.data(), want, path);
        if (n == 0) {
            break;
        }
        bytes.append(slice.data(), static_cast<qsizetype>(n));
    }
    if (bytes.size() > g_maxDocumentBytes) {
        throw Error(tooLarge(path));
    }
    return bytes;
}

} // namespace

QByteArray readDocumentFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file is opened: opening a FIFO blocks, and a device may never end.
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw Error(cannotOpen(path));
    }
    // Non-blocking, and checked again once open, in case a FIFO took the file's place.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw Error(cannotOpen(path));
    }
    if (status.st_size > g_maxDocumentBytes) {
        throw Error(tooLarge(path));
    }
    return readBounded(file.get(), path, static_cast<qint64>(status.st_size));
}

namespace {

// The bytes' UTF-8 text when they are a UTF-8 document, with kind set; nothing otherwise.
std::optional<QString> decodeUtf8(const QByteArray &bytes, core::TextKind &kind)
{
    // NUL bytes go first, as in every document; the rest decides the kind.
    QByteArray kept = bytes;
    if (bytes.contains('\0')) {
        kept.removeIf([](char byte) { return byte == '\0'; });
    }
    const std::string_view view(kept.constData(), static_cast<std::size_t>(kept.size()));
    kind = core::textKindOf(view);
    if (kind == core::TextKind::EightBit) {
        return std::nullopt;
    }
    const qsizetype bom = kind == core::TextKind::Utf8WithBom ? 3 : 0;
    // The file's own mark is left out above; a second one is text and must stay.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return QString(decoder.decode(QByteArrayView(kept).sliced(bom)));
}

} // namespace

QString decodeDocument(const QByteArray &bytes, core::TextKind &kind)
{
    if (std::optional<QString> text = decodeUtf8(bytes, kind)) {
        return *std::move(text);
    }
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!core::needsTable(view)) {
        return QString::fromLatin1(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    const std::size_t n = core::decodeBytes(view, reinterpret_cast<char16_t *>(text.data()));
    text.truncate(static_cast<qsizetype>(n));
    return text;
}

QString documentText(const QTextDocument &document)
{
    // Widened in place from the end: on a large document a second buffer of its size costs more
    // in fresh memory than the copying, and a Cypher run starts with this text.
    QString text = document.toRawText();
    const auto isBreak = [](QChar c) {
        return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    };
    const auto breaks = static_cast<qsizetype>(std::count_if(text.cbegin(), text.cend(), isBreak));
    const qsizetype rawSize = text.size();
    text.resize(rawSize + breaks);
    QChar *in = text.data() + rawSize;
    QChar *out = text.data() + text.size();
    // Once the two meet, no break is left in front of them.
    while (in != out) {
        const QChar c = *--in;
        if (isBreak(c)) {
            *--out = QLatin1Char('\n');
            *--out = QLatin1Char('\r');
        } else {
            *--out = c;
        }
    }
    return text;
}

std::size_t encodeEightBit(std::u16string_view text, std::string &out)
{
    const core::EncodeResult result = core::encodeText(text, out);
    return result.ok ? std::u16string_view::npos : result.badIndex;
}

std::size_t encodeUtf8Text(std::u16string_view text, std::string &out)
{
    out.clear();
    const core::EncodeResult result = core::encodeUtf8(text, out);
    return result.ok ? std::u16string_view::npos : result.badIndex;
}

DocumentBytes::DocumentBytes(const QTextDocument &document, const QString &path,
                             core::TextKind kind)
    : m_document(document), m_path(path),
      m_encode(kind == core::TextKind::EightBit ? encodeEightBit : encodeUtf8Text),
      m_lead(kind == core::TextKind::Utf8WithBom ? core::kUtf8Bom : std::string_view()),
      m_cursor(document.begin()), m_end(document.characterCount() - 1)
{
}

void DocumentBytes::rewind()
{
    m_position = 0;
    m_leadGiven = false;
}

std::string_view DocumentBytes::next()
{
    if (!m_leadGiven) {
        m_leadGiven = true;
        if (!m_lead.empty()) {
            return m_lead;
        }
    }
    if (m_position >= m_end) {
        return {};
    }
    int stop = std::min(m_end, m_position + kStretchChars);
    // A surrogate pair stays within one stretch.
    if (stop < m_end && m_document.characterAt(stop - 1).isHighSurrogate()) {
        --stop;
    }
    // The selection's text is the document's own, paragraph marks as U+2029, nothing replaced.
    m_cursor.setPosition(m_position);
    m_cursor.setPosition(stop, QTextCursor::KeepAnchor);
    const QString stretch = m_cursor.selectedText();
    const std::size_t bad = m_encode(utf16View(stretch), m_bytes);
    if (bad != std::u16string_view::npos) {
        fail(m_position + static_cast<int>(bad));
    }
    m_position = stop;
    return m_bytes;
}

void DocumentBytes::fail(int position) const
{
    // Line separators inside paragraphs end lines in the file too.
    const QTextBlock bad = m_document.findBlock(position);
    std::size_t line = 1;
    for (QTextBlock block = m_document.begin(); block != bad; block = block.next()) {
        line += 1 + static_cast<std::size_t>(block.text().count(QChar::LineSeparator));
    }
    line += static_cast<std::size_t>(
        bad.text().left(position - bad.position()).count(QChar::LineSeparator));
    throw Error(QStringLiteral("Cannot save file %1: line %2 holds a character that a plain-text "
                               "file cannot store")
                    .arg(m_path, QString::number(line)));
}

void writeDocumentFile(const QString &path, ByteSource &source)
{
    try {
        writeTarget(linkTarget(QFile::encodeName(path)), source);
    } catch (const CreateFailure &) {
        throw Error(cannotCreate(path));
    } catch (const WriteFailure &failure) {
        throw Error(cannotWrite(path, failure.code));
    }
}

} // namespace ordelo
