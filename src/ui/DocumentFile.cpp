/*
 * Reads document files under an optional size limit and turns the core's read failures into the
 * two messages people see, and converts between the bytes of a text kind and the editor's
 * characters. The limit is one file-wide value that tests set through setMaxDocumentBytes and
 * readDocumentFile checks once the file has been read.
 */
#include "ui/DocumentFile.h"

#include "core/text/document_file.h"
#include "ui/ErrorReport.h"
#include "ui/FilePath.h"
#include "ui/Texts.h"
#include "ui/view/TextPiece.h"

namespace ordelo {

namespace {

// Negative means no limit of this file's own.
qint64 g_maxDocumentBytes = -1;

QString cannotOpen(const QString &path)
{
    return QStringLiteral("Cannot open file %1").arg(path);
}

QString tooLarge(const QString &path)
{
    return QStringLiteral("File %1 is too large to open").arg(path);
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

core::TextBuffer readDocumentFile(const QByteArray &path, std::uint64_t *droppedNul)
{
    try {
        core::TextBuffer buffer = core::readTextFile(path.toStdString(), droppedNul);
        // Only a text strictly larger than the limit is refused: with a limit of 100, a text of
        // 100 bytes is kept and one of 101 is refused.
        if (g_maxDocumentBytes >= 0 &&
            buffer.text().size() > static_cast<std::uint64_t>(g_maxDocumentBytes)) {
            throw Error(tooLarge(readablePath(path)));
        }
        return buffer;
    } catch (const core::ReadFailure &failure) {
        const QString readable = readablePath(path);
        // Any failure kind other than TooLarge is reported as a file that cannot be opened.
        throw Error(failure.kind == core::ReadFailure::Kind::TooLarge ? tooLarge(readable)
                                                                      : cannotOpen(readable));
    }
}

core::TextBuffer readDocumentFile(const QString &path, std::uint64_t *droppedNul)
{
    return readDocumentFile(pathBytes(path), droppedNul);
}

QString decodeText(std::string_view bytes, core::TextKind kind)
{
    // Only EightBit text is decoded a byte per character; every other kind is decoded as UTF-8.
    return view::decodeText(bytes, kind != core::TextKind::EightBit);
}

std::optional<std::string> encodeText(const QString &text, core::TextKind kind)
{
    std::string bytes;
    // 8-bit text goes through encodeText and every other kind through encodeUtf8; a result that is
    // not ok gives nothing, never part of the bytes.
    const core::EncodeResult result = kind == core::TextKind::EightBit
                                          ? core::encodeText(utf16View(text), bytes)
                                          : core::encodeUtf8(utf16View(text), bytes);
    if (!result.ok) {
        return std::nullopt;
    }
    return bytes;
}

QString documentText(const core::TextSnapshot &text)
{
    return decodeText(text.text(), text.kind());
}

} // namespace ordelo
