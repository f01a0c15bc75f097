// 8-bit documents: bytes decoded into characters and encoded back, and characters encoded as
// the editor saves them, against code page 1252 as its standard lists it.
#include "core/text_format.h"
#include "fuzz_check.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The assigned characters of 0x80..0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are gaps.
constexpr std::pair<std::uint8_t, char16_t> kCodePage1252[] = {
    {0x80, u'€'}, {0x82, u'‚'}, {0x83, u'ƒ'}, {0x84, u'„'}, {0x85, u'…'}, {0x86, u'†'},
    {0x87, u'‡'}, {0x88, u'ˆ'}, {0x89, u'‰'}, {0x8A, u'Š'}, {0x8B, u'‹'}, {0x8C, u'Œ'},
    {0x8E, u'Ž'}, {0x91, u'‘'}, {0x92, u'’'}, {0x93, u'“'}, {0x94, u'”'}, {0x95, u'•'},
    {0x96, u'–'}, {0x97, u'—'}, {0x98, u'˜'}, {0x99, u'™'}, {0x9A, u'š'}, {0x9B, u'›'},
    {0x9C, u'œ'}, {0x9E, u'ž'}, {0x9F, u'Ÿ'},
};

// The table of every byte's character and every character's byte (-1 for none), built once
// from the list above.
struct Model {
    std::array<char16_t, 256> charOf{};
    std::vector<int> byteOf = std::vector<int>(0x10000, -1);

    Model()
    {
        for (int byte = 0; byte < 256; ++byte) {
            // Every byte but the assigned ones, the gaps included, is the character of its number.
            charOf[byte] = static_cast<char16_t>(byte);
        }
        for (const auto &[byte, c] : kCodePage1252) {
            charOf[byte] = c;
        }
        for (int byte = 0; byte < 256; ++byte) {
            byteOf[charOf[byte]] = byte;
        }
    }
};

const Model &model()
{
    static const Model table;
    return table;
}

char16_t modelChar(std::uint8_t byte)
{
    return model().charOf[byte];
}

int modelByte(char16_t c)
{
    return model().byteOf[c];
}

// The bytes read as characters, with two escapes so that the fuzzer reaches what no byte
// decodes to: 0xFE and a byte give a line or paragraph separator, 0xFF and two bytes any unit.
std::u16string charactersOf(std::string_view bytes)
{
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (byte == 0xFE && i + 1 < bytes.size()) {
            text += static_cast<char16_t>(0x2028 + (bytes[++i] & 1));
        } else if (byte == 0xFF && i + 2 < bytes.size()) {
            const auto high = static_cast<std::uint8_t>(bytes[i + 1]);
            const auto low = static_cast<std::uint8_t>(bytes[i + 2]);
            text += static_cast<char16_t>(high << 8 | low);
            i += 2;
        } else {
            text += modelChar(byte);
        }
    }
    return text;
}

// Every byte string but its NUL bytes comes back from decoding and encoding unchanged.
void checkRoundTrip(std::string_view bytes)
{
    std::string kept;
    bool table = false;
    for (const char byte : bytes) {
        const auto code = static_cast<std::uint8_t>(byte);
        table = table || code == 0 || (code >= 0x80 && code < 0xA0);
        if (code != 0) {
            kept += byte;
        }
    }
    FUZZ_CHECK(ordelo::core::needsTable(bytes) == table);

    // Exactly the room the caller promises, so that a write past it is a sanitizer report.
    std::vector<char16_t> decoded(bytes.size());
    const std::size_t count = ordelo::core::decodeBytes(bytes, decoded.data());
    FUZZ_CHECK(count == kept.size());
    for (std::size_t i = 0; i < count; ++i) {
        FUZZ_CHECK(decoded[i] == modelChar(static_cast<std::uint8_t>(kept[i])));
    }

    std::string encoded = "stale";
    const auto result =
        ordelo::core::encodeText(std::u16string_view(decoded.data(), count), encoded);
    FUZZ_CHECK(result.ok);
    FUZZ_CHECK(encoded == kept);
}

// Any text: separators become CR LF, every other character its byte, and the first character
// without one stops the encoding at its index.
void checkEncode(const std::u16string &text)
{
    std::string expected;
    std::size_t bad = text.size();
    for (std::size_t i = 0; i < text.size() && bad == text.size(); ++i) {
        const char16_t c = text[i];
        const int byte = modelByte(c);
        FUZZ_CHECK(ordelo::core::byteOfChar(c) == byte);
        if (c == 0x2028 || c == 0x2029) {
            expected += "\r\n";
        } else if (byte >= 0) {
            expected += static_cast<char>(byte);
        } else {
            bad = i;
        }
    }
    std::string encoded;
    const auto result = ordelo::core::encodeText(text, encoded);
    if (bad < text.size()) {
        FUZZ_CHECK(!result.ok);
        FUZZ_CHECK(result.badIndex == bad);
    } else {
        FUZZ_CHECK(result.ok);
        FUZZ_CHECK(encoded == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    for (const char byte : bytes) {
        const auto code = static_cast<std::uint8_t>(byte);
        FUZZ_CHECK(ordelo::core::charOfByte(code) == modelChar(code));
    }
    checkRoundTrip(bytes);
    checkEncode(charactersOf(bytes));
    return 0;
}
