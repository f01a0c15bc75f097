// UTF-16 files: the codec fed in pieces of any size, and the whole open and save of a file (its
// kind, the text held, the NUL bytes or U+0000s left out, the memory limit, the bytes a save
// writes), against a model written here from the definitions of UTF-16 and of the open.
#include "core/text/document_file.h"
#include "core/text/memory_rule.h"
#include "core/utf16.h"
#include "fuzz_check.h"
#include "utf8_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using ordelo::core::ByteOrder;
using ordelo::core::TextKind;
using ordelo::core::Utf16Decoder;
using ordelo::core::Utf16Encoder;

char16_t unitAt(std::string_view bytes, std::size_t at, ByteOrder order)
{
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char16_t>(order == ByteOrder::Little ? first | second << 8
                                                            : first << 8 | second);
}

void putUnit(char16_t unit, ByteOrder order, std::string &out)
{
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    out += order == ByteOrder::Little ? low : high;
    out += order == ByteOrder::Little ? high : low;
}

// UTF-16 bytes decoded the long way: pairs joined, a lone surrogate as its own three bytes.
struct ModelText {
    std::string utf8;
    bool paired = true;
};

ModelText modelDecode(std::string_view bytes, ByteOrder order)
{
    ModelText text;
    const std::size_t units = bytes.size() / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = unitAt(bytes, 2 * i, order);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < units) {
            const char16_t next = unitAt(bytes, 2 * i + 2, order);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                ordelo::test::encodeUtf8Model(
                    0x10000 + ((char32_t{unit} - 0xD800) << 10) + (next - 0xDC00u), text.utf8);
                ++i;
                continue;
            }
        }
        text.paired = text.paired && !(unit >= 0xD800 && unit <= 0xDFFF);
        ordelo::test::encodeUtf8Model(unit, text.utf8);
    }
    return text;
}

// The decoder in pieces of piece bytes against the model; and the encoder, in pieces of the
// same size, giving the bytes back.
void checkCodec(std::string_view bytes, ByteOrder order, std::size_t piece)
{
    const ModelText model = modelDecode(bytes, order);
    Utf16Decoder decoder(order);
    std::string out(Utf16Decoder::room(bytes.size()) + 8 * bytes.size() + 16, '\0');
    char *at = out.data();
    for (std::size_t from = 0; from < bytes.size(); from += piece) {
        const std::string_view part = bytes.substr(from, piece);
        char *const end = decoder.decode(part, at);
        FUZZ_CHECK(end >= at && end - at <= std::ptrdiff_t(Utf16Decoder::room(part.size())));
        at = end;
    }
    at = decoder.finish(at);
    out.resize(static_cast<std::size_t>(at - out.data()));
    FUZZ_CHECK(out == model.utf8);
    FUZZ_CHECK(decoder.valid() == model.paired);
    FUZZ_CHECK(decoder.oddByte().has_value() == (bytes.size() % 2 != 0));
    if (bytes.size() % 2 != 0) {
        FUZZ_CHECK(*decoder.oddByte() == static_cast<std::uint8_t>(bytes.back()));
    }
    FUZZ_CHECK(ordelo::core::isUtf16(bytes, order) == (model.paired && bytes.size() % 2 == 0));

    Utf16Encoder encoder(order);
    std::string back(Utf16Encoder::room(model.utf8.size()) + 8 * model.utf8.size() + 16, '\0');
    at = back.data();
    for (std::size_t from = 0; from < model.utf8.size(); from += piece) {
        const std::string_view part = std::string_view(model.utf8).substr(from, piece);
        char *const end = encoder.encode(part, at);
        FUZZ_CHECK(end >= at && end - at <= std::ptrdiff_t(Utf16Encoder::room(part.size())));
        at = end;
    }
    at = encoder.finish(at);
    back.resize(static_cast<std::size_t>(at - back.data()));
    FUZZ_CHECK(back == bytes.substr(0, bytes.size() / 2 * 2));
}

// What the open of a file gives: its kind, the text held, the NUL bytes or U+0000s left out,
// and the bytes a save of it writes.
struct Opened {
    TextKind kind = TextKind::EightBit;
    std::string held;
    std::uint64_t dropped = 0;
    std::string saved;
};

std::string widened(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 1 : 0;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The open by the model: nothing when the file is too large for limit.
std::optional<Opened> modelOpen(std::string_view file, std::uint64_t limit)
{
    Opened open;
    std::optional<ByteOrder> order;
    if (file.starts_with("\xFF\xFE")) {
        order = ByteOrder::Little;
    } else if (file.starts_with("\xFE\xFF")) {
        order = ByteOrder::Big;
    }
    if (order && file.size() % 2 == 0) {
        const ModelText text = modelDecode(file.substr(2), *order);
        if (text.paired) {
            open.kind = *order == ByteOrder::Little ? TextKind::Utf16Le : TextKind::Utf16Be;
            open.held = text.utf8;
            std::erase(open.held, '\0');
            open.dropped = text.utf8.size() - open.held.size();
            if (open.held.size() + open.dropped > limit) {
                return std::nullopt;
            }
            open.saved = std::string(file.substr(0, 2));
            ordelo::test::decodeUtf8Model(widened(open.held), [&](char32_t code) {
                if (code < 0x10000) {
                    putUnit(static_cast<char16_t>(code), *order, open.saved);
                } else {
                    putUnit(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)), *order,
                            open.saved);
                    putUnit(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)), *order,
                            open.saved);
                }
            });
            return open;
        }
    }
    if (file.size() > limit) {
        return std::nullopt;
    }
    open.held = std::string(file);
    std::erase(open.held, '\0');
    open.dropped = file.size() - open.held.size();
    bool multiByte = false;
    const bool valid = ordelo::test::decodeUtf8Model(
        open.held, [&multiByte](char32_t code) { multiByte = multiByte || code >= 0x80; });
    std::string lead;
    if (valid && multiByte) {
        open.kind = open.held.starts_with("\xEF\xBB\xBF") ? TextKind::Utf8WithBom : TextKind::Utf8;
        if (open.kind == TextKind::Utf8WithBom) {
            lead = open.held.substr(0, 3);
            open.held.erase(0, 3);
        }
    }
    open.saved = lead + widened(open.held);
    return open;
}

std::string drain(ordelo::core::ByteSource &source)
{
    std::string out;
    for (std::string_view piece = source.next(); !piece.empty(); piece = source.next()) {
        out += piece;
    }
    return out;
}

// The file opened through a file in memory, as the editor opens one, with available as the
// memory free (the machine's when none); nothing when it was too large.
std::optional<Opened> openInMemory(const std::string &file, std::optional<std::uint64_t> available)
{
    const int fd = ::memfd_create("utf16-fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    for (std::size_t done = 0; done < file.size();) {
        const ssize_t n = ::write(fd, file.data() + done, file.size() - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ordelo::core::availableMemoryOverride() = available;
    std::optional<Opened> opened;
    try {
        std::uint64_t dropped = 0;
        const ordelo::core::TextBuffer buffer =
            ordelo::core::readTextFile("/proc/self/fd/" + std::to_string(fd), &dropped);
        ordelo::core::SnapshotBytes saved(buffer.snapshot());
        opened = Opened{buffer.kind(), buffer.text().bytes(), dropped, drain(saved)};
    } catch (const ordelo::core::ReadFailure &failure) {
        FUZZ_CHECK(failure.kind == ordelo::core::ReadFailure::Kind::TooLarge);
    }
    ordelo::core::availableMemoryOverride().reset();
    ::close(fd);
    return opened;
}

void checkOpen(const std::string &file, std::optional<std::uint64_t> available)
{
    ordelo::core::availableMemoryOverride() = available;
    const std::uint64_t limit = ordelo::core::largestReadableFile(ordelo::core::availableMemory());
    ordelo::core::availableMemoryOverride().reset();
    const std::optional<Opened> model = modelOpen(file, limit);
    const std::optional<Opened> opened = openInMemory(file, available);
    FUZZ_CHECK(opened.has_value() == model.has_value());
    if (!model) {
        return;
    }
    FUZZ_CHECK(opened->kind == model->kind);
    FUZZ_CHECK(opened->held == model->held);
    FUZZ_CHECK(opened->dropped == model->dropped);
    FUZZ_CHECK(opened->saved == model->saved);
}

} // namespace

// The first byte chooses a mark to put first (either, or none: the input's own) and the bytes
// of a UTF-16 file read at a time (the real step, or 1 to 63), which gives the codec's piece
// size too; the second the memory free (the machine's for 0, else a figure that leaves 64 bytes
// of file for each of its steps); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::uint8_t options = data[0];
    const std::uint8_t memory = data[1];
    const std::string_view input(reinterpret_cast<const char *>(data) + 2, size - 2);
    const std::size_t step = options >> 2;
    checkCodec(input, ByteOrder::Little, (step & 15) + 1);
    checkCodec(input, ByteOrder::Big, (step & 15) + 1);

    std::string file;
    const unsigned mark = options & 3;
    if (mark == 1 || mark == 2) {
        file = ordelo::core::utf16Mark(mark == 1 ? ByteOrder::Little : ByteOrder::Big);
    }
    file += input;
    const std::optional<std::uint64_t> available =
        memory == 0 ? std::nullopt
                    : std::optional<std::uint64_t>((std::uint64_t{64} << 20) + memory * 65);
    if (step != 0) {
        ordelo::core::utf16ReadStepOverride() = step;
    }
    checkOpen(file, available);
    ordelo::core::utf16ReadStepOverride().reset();
    return 0;
}
