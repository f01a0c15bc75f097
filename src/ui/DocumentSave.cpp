#include "ui/DocumentSave.h"

#include "core/safe_save.h"
#include "ui/ErrorReport.h"
#include "ui/Texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QFile>
#include <QTextBlock>
#include <QTextDocument>

namespace ordelo {

namespace {

// The text is encoded in stretches of this many characters, so that no copy of its whole length
// is made, a single long line included.
constexpr int kStretchChars = 1 << 16;

QString cannotCreate(const QString &path)
{
    return QStringLiteral("Cannot create file %1").arg(path);
}

QString cannotWrite(const QString &path, int code)
{
    // A pipe that stops reading is given up on after a while; the system's name for that
    // speaks of connections.
    const QString reason =
        code == ETIMEDOUT
            ? QStringLiteral("no byte was taken for %1 seconds").arg(core::kStallMillis / 1000)
            : QString::fromLocal8Bit(std::strerror(code));
    return QStringLiteral("Cannot write file %1: %2").arg(path, reason);
}

} // namespace

void setWriteFailureAfter(qint64 bytes)
{
    core::saveFaults().failWritesAfter = bytes;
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
        core::saveFile(QFile::encodeName(path).toStdString(), source);
    } catch (const core::SaveFailure &failure) {
        if (failure.stage == core::SaveFailure::Stage::Create) {
            throw Error(cannotCreate(path));
        }
        throw Error(cannotWrite(path, failure.code));
    }
}

} // namespace ordelo
