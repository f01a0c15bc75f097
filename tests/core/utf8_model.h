#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ordelo::test {

// UTF-8 decoded the long way, from its definition, for tests to hold the fast code against:
// each sequence's length comes from its lead byte's high bits, and the value must need that
// many bytes, lie outside the surrogates and go no higher than U+10FFFF.  Calls visit with
// each code point in turn; false, part way, when the bytes are not well-formed.
template <class Visit> bool decodeUtf8Model(std::string_view bytes, Visit &&visit)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return false;
        }
        if (bytes.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        visit(code);
        i += length;
    }
    return true;
}

// A code point's UTF-8 appended to out, from the definition: the lead byte's high bits say how
// many bytes follow, each holding six bits.  Surrogates get their three-byte form.
inline void encodeUtf8Model(char32_t code, std::string &out)
{
    const auto put = [&out](char32_t value) { out += static_cast<char>(value); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | code >> 6);
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | code >> 12);
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | code >> 18);
        put(0x80 | (code >> 12 & 0x3F));
        put(0x80 | (code >> 6 & 0x3F));
        put(0x80 | (code & 0x3F));
    }
}

} // namespace ordelo::test
