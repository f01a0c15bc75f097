#include "core/text_format.h"

#include <array>

namespace ordelo::core {

namespace {

constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kLineSeparator = 0x2028;

// Characters of bytes 0x80..0x9F; the unassigned bytes keep their own number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> makeByteTable()
{
    std::array<char16_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        table[byte] = static_cast<char16_t>(byte);
    }
    for (int i = 0; i < 32; ++i) {
        table[0x80 + i] = kHighControls[i];
    }
    return table;
}

constexpr std::array<char16_t, 256> kByteTable = makeByteTable();

// True for the bytes whose character is their own number, the overwhelmingly common case.
constexpr bool isPlainByte(unsigned code)
{
    return code < 0x80 || (code >= 0xA0 && code < 0x100);
}

constexpr bool isSeparator(char16_t c)
{
    return c == kParagraphSeparator || c == kLineSeparator;
}

// Sorting out rare characters one by one keeps the hot loops free of the table search.
int byteOfRareChar(char16_t c)
{
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == c) {
            return 0x80 + i;
        }
    }
    return -1;
}

std::size_t countSeparators(std::u16string_view text)
{
    std::size_t count = 0;
    for (const char16_t c : text) {
        count += isSeparator(c) ? 1 : 0;
    }
    return count;
}

} // namespace

char16_t charOfByte(std::uint8_t byte)
{
    return kByteTable[byte];
}

int byteOfChar(char16_t c)
{
    return isPlainByte(c) ? static_cast<int>(c) : byteOfRareChar(c);
}

bool needsTable(std::string_view bytes)
{
    for (const char b : bytes) {
        const auto code = static_cast<unsigned char>(b);
        if (code == 0 || (code >= 0x80 && code < 0xA0)) {
            return true;
        }
    }
    return false;
}

std::size_t decodeBytes(std::string_view bytes, char16_t *dst)
{
    char16_t *out = dst;
    for (const char b : bytes) {
        const auto code = static_cast<unsigned char>(b);
        *out = kByteTable[code];
        out += code != 0 ? 1 : 0;
    }
    return static_cast<std::size_t>(out - dst);
}

EncodeResult encodeText(std::u16string_view text, std::string &out)
{
    out.resize(text.size() + countSeparators(text));
    char *p = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isPlainByte(c)) {
            *p++ = static_cast<char>(c);
        } else if (isSeparator(c)) {
            *p++ = '\r';
            *p++ = '\n';
        } else if (const int byte = byteOfRareChar(c); byte >= 0) {
            *p++ = static_cast<char>(byte);
        } else {
            out.clear();
            return {false, i};
        }
    }
    return {};
}

std::size_t lineOfIndex(std::u16string_view text, std::size_t index)
{
    return 1 + countSeparators(text.substr(0, index));
}

} // namespace ordelo::core
