// UTF-8 documents: the scan that decides a file's kind, and the encoder that saves the text,
// against a decoder and an encoder written here from the definition of UTF-8.
#include "core/text_format.h"
#include "fuzz_check.h"
#include "utf8_model.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ordelo::core::TextKind;

// The code points of bytes, or nothing when they are not well-formed.
std::optional<std::vector<char32_t>> modelDecode(std::string_view bytes)
{
    std::vector<char32_t> codes;
    if (!ordelo::test::decodeUtf8Model(bytes, [&codes](char32_t code) { codes.push_back(code); })) {
        return std::nullopt;
    }
    return codes;
}

std::u16string toUtf16(const std::vector<char32_t> &codes)
{
    std::u16string text;
    for (const char32_t code : codes) {
        if (code < 0x10000) {
            text += static_cast<char16_t>(code);
        } else {
            text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return text;
}

bool isSeparator(char32_t code)
{
    return code == 0x2028 || code == 0x2029;
}

// The bytes a saved text holds: separators as CR LF, every other code point in UTF-8.
std::string modelEncode(const std::vector<char32_t> &codes)
{
    std::string out;
    for (const char32_t code : codes) {
        if (isSeparator(code)) {
            out += "\r\n";
        } else {
            ordelo::test::encodeUtf8Model(code, out);
        }
    }
    return out;
}

// Bytes as a file holds them: is it UTF-8, of which kind, and does the text it decodes to
// save back as the same bytes?
void checkFile(std::string_view bytes)
{
    const std::optional<std::vector<char32_t>> codes = modelDecode(bytes);
    FUZZ_CHECK(ordelo::core::isValidUtf8(bytes) == codes.has_value());
    bool multiByte = false;
    // The encoder writes these as line breaks, so only a text without them comes back whole.
    bool separator = false;
    for (const char32_t code : codes.value_or(std::vector<char32_t>{})) {
        multiByte = multiByte || code >= 0x80;
        separator = separator || isSeparator(code);
    }
    FUZZ_CHECK(ordelo::core::hasUtf8Text(bytes) == (codes && multiByte));
    TextKind kind = TextKind::EightBit;
    if (codes && multiByte) {
        kind = bytes.starts_with("\xEF\xBB\xBF") ? TextKind::Utf8WithBom : TextKind::Utf8;
    }
    FUZZ_CHECK(ordelo::core::textKindOf(bytes) == kind);
    if (!codes) {
        return;
    }
    // The encoder appends: what out held before stays in front.
    std::string out = "kept";
    const auto result = ordelo::core::encodeUtf8(toUtf16(*codes), out);
    FUZZ_CHECK(result.ok);
    FUZZ_CHECK(out == "kept" + modelEncode(*codes));
    if (!separator) {
        FUZZ_CHECK(out.substr(4) == bytes);
    }
}

// Any text the editor may hold, lone surrogates included: the encoder's bytes, or the index of
// the first surrogate without its other half.
void checkText(const std::u16string &text)
{
    std::vector<char32_t> codes;
    std::size_t bad = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            codes.push_back(0x10000 + ((char32_t{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (high || low) {
            bad = std::min(bad, i);
        } else {
            codes.push_back(c);
        }
    }
    std::string out;
    const auto result = ordelo::core::encodeUtf8(text, out);
    if (bad < text.size()) {
        FUZZ_CHECK(!result.ok);
        FUZZ_CHECK(result.badIndex == bad);
    } else {
        FUZZ_CHECK(result.ok);
        FUZZ_CHECK(out == modelEncode(codes));
    }
}

// A unit from one byte, most often one that takes one, two or three bytes in UTF-8, or half of
// a surrogate pair; now and then any unit, from the next two bytes.
char16_t unitOf(FuzzedDataProvider &input)
{
    const auto byte = input.ConsumeIntegral<std::uint8_t>();
    const auto low = static_cast<char16_t>(byte >> 3);
    switch (byte & 7) {
    case 3:
        return static_cast<char16_t>(0xC0 + low);
    case 4:
        return low >= 30 ? static_cast<char16_t>(0x2028 + (low & 1)) : 0x4E00 + low;
    case 5:
        return static_cast<char16_t>(0xD800 + low * 33);
    case 6:
        return static_cast<char16_t>(0xDC00 + low * 33);
    case 7:
        return input.ConsumeIntegral<char16_t>();
    default:
        return static_cast<char16_t>(0x20 + low);
    }
}

// The fuzzer's bytes as a text: after an optional run of one repeated unit, ending a little
// before or after a power of two so that what follows meets the encoder's block and slice
// edges with small inputs, a unit for every byte.
std::u16string textOf(FuzzedDataProvider &input)
{
    std::u16string text;
    if (input.ConsumeBool()) {
        const char16_t fill = unitOf(input);
        const std::size_t edge = std::size_t{1} << input.ConsumeIntegralInRange(4, 13);
        text.assign(edge - 8 + input.ConsumeIntegralInRange<std::size_t>(0, 15), fill);
    }
    while (input.remaining_bytes() > 0) {
        text += unitOf(input);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    checkFile(std::string_view(reinterpret_cast<const char *>(data), size));
    FuzzedDataProvider input(data, size);
    checkText(textOf(input));
    return 0;
}
