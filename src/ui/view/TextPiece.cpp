/*
 * Cuts long lines into pieces and decodes a piece's bytes into UTF-16, keeping a map from each
 * UTF-16 unit back to its byte offset. LinePieces finds each piece's start on demand from a small
 * window of bytes before the nominal cut, and pieceOf guesses a piece by division and then
 * corrects it by one. PieceText builds its unit-to-byte table from UTF-8 lead bytes, giving a
 * four-byte character two entries for its surrogate pair, and byteOf and unitOf read that table in
 * each direction.
 */
#include "ui/view/TextPiece.h"

#include "core/text_format.h"

#include <algorithm>

#include <QStringDecoder>

namespace ordelo::view {

// ASCII and continuation bytes both count as 1; a lead of 0xE2, for example, gives 3.
int utf8Length(unsigned char lead)
{
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    return lead >= 0xC0 ? 2 : 1;
}

LinePieces::LinePieces(const core::TextSnapshot &text, std::uint64_t line)
    : m_text(text), m_start(text.lineStart(line)), m_end(text.lineEnd(line))
{
    const std::uint64_t length = m_end - m_start;
    // A line of at most kLongLineBytes keeps the default count of 1; a 20000-byte line gets (20000
    // + 8191) / 8192 = 3 pieces.
    if (length > kLongLineBytes) {
        m_count = (length + kPieceBytes - 1) / kPieceBytes;
    }
}

std::uint64_t LinePieces::start(std::uint64_t k) const
{
    if (k == 0) {
        return m_start;
    }
    if (k >= m_count) {
        return m_end;
    }
    const std::uint64_t nominal = m_start + k * kPieceBytes;
    // Here k is at least 1, so nominal is at least kPieceBytes past the line's start, and the
    // window starts inside the line.
    const std::uint64_t from = nominal - kCutSlack;
    // The slack before the nominal cut and the byte at it, which the line always holds.
    const std::string window = m_text.bytes(from, kCutSlack + 1);
    // After the last blank of the window, so a word is never cut.
    for (std::uint64_t i = kCutSlack; i > 0; --i) {
        if (window[i - 1] == ' ' || window[i - 1] == '\t') {
            return from + i;
        }
    }
    // When the window has no blank, the cut falls at the nominal byte, stepped back off
    // continuation bytes so it never splits a character.
    std::uint64_t cut = nominal;
    if (m_text.utf8()) {
        while (cut > from && (static_cast<unsigned char>(window[cut - from]) & 0xC0) == 0x80) {
            --cut;
        }
    }
    return cut;
}

std::uint64_t LinePieces::pieceOf(std::uint64_t offset) const
{
    if (m_count == 1 || offset <= m_start) {
        return 0;
    }
    // A start never lies after its nominal cut and never lies more than kCutSlack before it, so
    // the piece is k or k + 1.
    std::uint64_t k = std::min((offset - m_start) / kPieceBytes, m_count - 1);
    if (k + 1 < m_count && start(k + 1) <= offset) {
        ++k;
    }
    return k;
}

PieceText::PieceText(std::string_view bytes, bool utf8)
    : m_bytes(static_cast<std::uint32_t>(bytes.size()))
{
    if (!utf8) {
        m_text.resize(static_cast<qsizetype>(bytes.size()));
        core::decodeBytes(bytes, reinterpret_cast<char16_t *>(m_text.data()));
        return;
    }
    m_text = decodeUtf8(bytes);
    m_unitBytes.reserve(static_cast<std::size_t>(m_text.size()) + 1);
    std::uint32_t at = 0;
    while (at < bytes.size()) {
        const int length = utf8Length(static_cast<unsigned char>(bytes[at]));
        m_unitBytes.push_back(at);
        // Such a character decodes to a surrogate pair, so both of its units map to its first
        // byte.
        if (length == 4) {
            m_unitBytes.push_back(at);
        }
        at += static_cast<std::uint32_t>(length);
    }
    // This end entry lets byteOf(units()) return the piece's byte count.
    m_unitBytes.push_back(m_bytes);
}

std::uint32_t PieceText::byteOf(qsizetype unit) const
{
    if (m_unitBytes.empty()) {
        return static_cast<std::uint32_t>(unit);
    }
    return m_unitBytes[static_cast<std::size_t>(std::clamp<qsizetype>(unit, 0, units()))];
}

qsizetype PieceText::unitOf(std::uint32_t byte) const
{
    if (m_unitBytes.empty()) {
        return std::min<qsizetype>(byte, units());
    }
    // The first unit of the character holding byte: the last entry not after it.
    const auto it = std::upper_bound(m_unitBytes.begin(), m_unitBytes.end(), byte);
    auto unit = static_cast<qsizetype>(it - m_unitBytes.begin()) - 1;
    // This steps back from the second unit of a pair to the first one.
    while (unit > 0 && m_unitBytes[static_cast<std::size_t>(unit - 1)] ==
                           m_unitBytes[static_cast<std::size_t>(unit)]) {
        --unit;
    }
    return std::max<qsizetype>(unit, 0);
}

QString decodeUtf8(std::string_view bytes)
{
    // A U+FEFF inside the text is a character like any other, even at a piece's start.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString decodeText(std::string_view bytes, bool utf8)
{
    if (utf8) {
        return decodeUtf8(bytes);
    }
    if (!core::needsTable(bytes)) {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    // The buffer holds one unit per byte and is then cut to the count that decodeBytes returns.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    const std::size_t n = core::decodeBytes(bytes, reinterpret_cast<char16_t *>(text.data()));
    text.truncate(static_cast<qsizetype>(n));
    return text;
}

QString withLfBreaks(QString text)
{
    // CR LF is replaced first so that it becomes one LF, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace ordelo::view
