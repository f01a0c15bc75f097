#include "ui/DocumentFile.h"

#include "core/descriptor.h"
#include "core/text_format.h"
#include "ui/ErrorReport.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QFile>
#include <QStringDecoder>
#include <QTextDocument>

namespace ordelo {

namespace {

// The editor's positions are 32-bit; stay well below that.
qint64 g_maxDocumentBytes = qint64(1) << 30;

using core::Descriptor;

} // namespace

qint64 maxDocumentBytes()
{
    return g_maxDocumentBytes;
}

void setMaxDocumentBytes(qint64 bytes)
{
    g_maxDocumentBytes = bytes;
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

} // namespace ordelo
