#include "cli/utf16_cypher.h"

#include "core/text/text_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace ordelo::cli {

namespace {

using core::ByteOrder;
using core::Utf16Decoder;
using core::Utf16Encoder;

// Input decoded at a time: small enough that its UTF-8, widened and encoded, stays in the
// processor's cache on its way through.
constexpr std::size_t kPiece = std::size_t{16} << 10;
constexpr std::size_t kDecodedRoom = Utf16Decoder::room(kPiece);
// Every byte may be a line break that becomes two.
constexpr std::size_t kWidenedRoom = 2 * kDecodedRoom;
// Written out when the next piece might not fit.
constexpr std::size_t kOutSize = std::size_t{256} << 10;
static_assert(Utf16Encoder::room(kWidenedRoom) + 8 <= kOutSize);

} // namespace

Utf16Cypher::Utf16Cypher(ByteOrder order, core::CypherStream &stream, Write write)
    : m_order(order), m_stream(stream), m_write(std::move(write)), m_decoder(order),
      m_encoder(order), m_decoded(std::make_unique_for_overwrite<char[]>(kDecodedRoom)),
      m_widened(std::make_unique_for_overwrite<char[]>(kWidenedRoom)),
      m_out(std::make_unique_for_overwrite<char[]>(kOutSize))
{
    const std::string_view mark = core::utf16Mark(order);
    std::memcpy(m_out.get(), mark.data(), mark.size());
    m_outSize = mark.size();
}

void Utf16Cypher::beginPass(core::CypherPass which)
{
    m_pass = which;
    m_decoder = Utf16Decoder(m_order);
    m_markLeft = core::utf16Mark(m_order).size();
    m_afterCr = false;
}

void Utf16Cypher::feed(std::string_view bytes)
{
    const std::size_t mark = std::min(bytes.size(), m_markLeft);
    bytes.remove_prefix(mark);
    m_markLeft -= mark;
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, kPiece);
        bytes.remove_prefix(piece.size());
        const char *const end = m_decoder.decode(piece, m_decoded.get());
        transform(textOf(end));
    }
}

void Utf16Cypher::endPass()
{
    const char *const end = m_decoder.finish(m_decoded.get());
    transform(textOf(end));
}

std::string_view Utf16Cypher::textOf(const char *end)
{
    // The editor holds no U+0000 and leaves each out of a UTF-16 document; so does the filter.
    const auto size = static_cast<std::size_t>(end - m_decoded.get());
    return {m_decoded.get(), core::dropNul(m_decoded.get(), size)};
}

void Utf16Cypher::finish()
{
    char *out = m_encoder.finish(m_out.get() + m_outSize);
    if (const std::optional<std::uint8_t> odd = m_decoder.oddByte()) {
        *out++ = static_cast<char>(*odd);
    }
    m_outSize = static_cast<std::size_t>(out - m_out.get());
    flush();
}

void Utf16Cypher::transform(std::string_view utf8)
{
    char *const widened = m_widened.get();
    const char *const end = core::widenBreaks(utf8, m_afterCr, widened);
    const std::size_t kept =
        m_stream.feed(m_pass, widened, static_cast<std::size_t>(end - widened), widened);
    if (m_outSize + Utf16Encoder::room(kept) > kOutSize) {
        flush();
    }
    char *const encoded = m_encoder.encode({widened, kept}, m_out.get() + m_outSize);
    m_outSize = static_cast<std::size_t>(encoded - m_out.get());
}

void Utf16Cypher::flush()
{
    if (m_outSize > 0) {
        m_write({m_out.get(), m_outSize});
        m_outSize = 0;
    }
}

} // namespace ordelo::cli
