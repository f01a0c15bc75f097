// libFuzzer entry point: the input is a file to open and an edit script, replayed against the
// text buffer and a plain string side by side; any answer that differs stops the run.
//
// Script: one length byte and that many bytes of the file, then operations of a leading byte
// each (its value modulo 5): insert (two position bytes, a length byte, the text), erase (two
// position bytes, a length byte), undo, redo, keep a snapshot.  Positions and lengths count
// characters and wrap around the text; a UTF-8 document's inserted bytes are mapped onto whole
// characters so that every edit is one the buffer must accept.

#include "core/text/text_buffer.h"
#include "text_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using ordelo::core::TextBuffer;
using ordelo::core::TextKind;
using ordelo::core::TextSnapshot;
using ordelo::core::testing::TextModel;

// Stops the run where the two disagree, so the fuzzer keeps the input.
void check(bool same)
{
    if (!same) {
        __builtin_trap();
    }
}

class Script {
public:
    Script(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool done() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
    std::string take(std::size_t count)
    {
        count = std::min(count, m_size - std::min(m_at, m_size));
        std::string out(reinterpret_cast<const char *>(m_data + m_at), count);
        m_at += count;
        return out;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// What the buffer must hold of a file: no NUL bytes, and a UTF-8 file's byte-order mark aside.
TextModel modelOfFile(std::string file, TextKind kind)
{
    std::erase(file, '\0');
    if (kind == TextKind::Utf8WithBom) {
        file.erase(0, 3);
    }
    return TextModel(std::move(file), kind != TextKind::EightBit);
}

std::string insertedText(std::string raw, bool utf8)
{
    if (!utf8) {
        std::erase(raw, '\0'); // left out by the buffer as well
        return raw;
    }
    static const char *const kPieces[] = {"a",        "\r",           "\n",
                                          "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    std::string out;
    for (const char c : raw) {
        out += kPieces[static_cast<unsigned char>(c) % 6];
    }
    return out;
}

void compare(const TextSnapshot &text, const TextModel &model, std::uint16_t probe)
{
    check(text.bytes() == model.bytes);
    check(text.text() == model.text());
    check(text.textSize() == model.text().size());
    check(text.lineCount() == model.lineCount());
    check(text.charCount() == model.charCount());
    const std::uint64_t line = probe % model.lineCount();
    check(text.lineStart(line) == model.lineStart(line));
    check(text.lineEnd(line) == model.lineEnd(line));
    const std::uint64_t offset = probe % (model.bytes.size() + 1);
    check(text.lineOfOffset(offset) == model.lineOfOffset(offset));
    check(text.charOfOffset(offset) == model.charOfOffset(offset));
    const std::uint64_t index = probe % (model.charCount() + 1);
    check(text.offsetOfChar(index) == model.offsetOfChar(index));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Script script(data, size);
    const std::string file = script.take(script.byte());
    TextBuffer buffer = TextBuffer::fromBytes(file);
    TextModel model = modelOfFile(file, buffer.kind());
    std::vector<std::string> undone;
    std::vector<std::string> redone;
    std::vector<std::pair<TextSnapshot, std::string>> kept;
    compare(buffer.text(), model, 0);
    while (!script.done()) {
        const std::uint8_t op = script.byte() % 5;
        if (op == 0) {
            const std::uint64_t at = model.offsetOfChar(script.word() % (model.charCount() + 1));
            const std::string raw = script.take(script.byte() % 16);
            const std::string text = insertedText(raw, model.utf8);
            check(buffer.insert(at, model.utf8 ? text : raw) == text.size());
            if (!text.empty()) {
                undone.push_back(model.bytes);
                redone.clear();
                model.bytes.insert(at, text);
            }
        } else if (op == 1) {
            const std::uint64_t chars = model.charCount();
            const std::uint64_t first = script.word() % (chars + 1);
            const std::uint64_t last = std::min<std::uint64_t>(chars, first + script.byte() % 32);
            const std::uint64_t from = model.offsetOfChar(first);
            const std::uint64_t to = model.offsetOfChar(last);
            buffer.erase(from, to - from);
            if (to > from) {
                undone.push_back(model.bytes);
                redone.clear();
                model.bytes.erase(from, to - from);
            }
        } else if (op == 2) {
            check(buffer.undo().has_value() == !undone.empty());
            if (!undone.empty()) {
                redone.push_back(model.bytes);
                model.bytes = undone.back();
                undone.pop_back();
            }
        } else if (op == 3) {
            check(buffer.redo().has_value() == !redone.empty());
            if (!redone.empty()) {
                undone.push_back(model.bytes);
                model.bytes = redone.back();
                redone.pop_back();
            }
        } else if (kept.size() < 8) {
            kept.emplace_back(buffer.snapshot(), model.bytes);
        }
        compare(buffer.text(), model, static_cast<std::uint16_t>(size * 31 + model.bytes.size()));
    }
    for (const auto &[snapshot, bytes] : kept) {
        check(snapshot.bytes() == bytes);
        compare(snapshot, TextModel(bytes, model.utf8), static_cast<std::uint16_t>(bytes.size()));
    }
    return 0;
}
