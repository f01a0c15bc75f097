// libFuzzer entry point: the input is a file to open and an edit script, replayed against the
// text buffer and a plain string side by side; any answer that differs stops the run.
//
// Script: one length byte and that many bytes of the file, then operations of a leading byte
// each (its value modulo 7): insert (two position bytes, a length byte, the text), erase (two
// position bytes, a length byte), undo, redo, keep a snapshot, a key at the caret (one byte:
// Backspace, Delete or a character typed, grouped into undo steps as the editor groups typing),
// and a caret move (two position bytes, one byte whose low bit seals the typing step).
// Positions and lengths count characters and wrap around the text; a UTF-8 document's inserted
// bytes are mapped onto whole characters so that every edit is one the buffer must accept.

#include "core/text/text_buffer.h"
#include "text_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The undo history as the buffer must keep it, the obvious way: the text before each step, and
// where the step's typing or erasing ends so that the next key can join it.
class ModelHistory {
public:
    enum class Kind { Other, Typing, Erasing };

    // An edit of the model's text, before it is made: length bytes at offset become inserted.
    void record(const TextModel &model, std::uint64_t offset, std::uint64_t length,
                const std::string &inserted, bool typing)
    {
        const Kind kind = kindOf(model, offset, length, inserted, typing);
        m_redo.clear();
        if (m_open && !m_undo.empty() && m_undo.back().kind == kind) {
            Step &last = m_undo.back();
            if (kind == Kind::Typing && length == 0 && offset == last.offset + last.length) {
                last.length += inserted.size();
                return;
            }
            if (kind == Kind::Erasing &&
                (offset + length == last.offset || offset == last.offset)) {
                last.offset = offset;
                return;
            }
        }
        m_undo.push_back({model.bytes, offset, inserted.size(), kind});
        m_open = true;
    }

    void seal() { m_open = false; }

    // The text the model goes back to, or nothing when there is no step.
    std::optional<std::string> undo(const std::string &now)
    {
        m_open = false;
        if (m_undo.empty()) {
            return std::nullopt;
        }
        std::string before = std::move(m_undo.back().before);
        m_undo.pop_back();
        m_redo.push_back(now);
        return before;
    }

    std::optional<std::string> redo(const std::string &now)
    {
        m_open = false;
        if (m_redo.empty()) {
            return std::nullopt;
        }
        std::string after = std::move(m_redo.back());
        m_redo.pop_back();
        m_undo.push_back({now, 0, 0, Kind::Other});
        return after;
    }

private:
    struct Step {
        std::string before;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        Kind kind = Kind::Other;
    };

    // A single character that is no line break, typed; a single such character erased.
    static Kind kindOf(const TextModel &model, std::uint64_t offset, std::uint64_t length,
                       const std::string &inserted, bool typing)
    {
        const auto oneCharacter = [&model](const std::string &text) {
            const bool breaks = text.find_first_of("\r\n") != std::string::npos;
            return !text.empty() && !breaks && TextModel(text, model.utf8).charCount() == 1;
        };
        if (!typing) {
            return Kind::Other;
        }
        if (oneCharacter(inserted)) {
            return Kind::Typing;
        }
        if (inserted.empty() && oneCharacter(model.bytes.substr(offset, length))) {
            return Kind::Erasing;
        }
        return Kind::Other;
    }

    std::vector<Step> m_undo;
    std::vector<std::string> m_redo;
    bool m_open = false;
};

// Replaces length bytes at offset in both, as one edit; nothing at all when it changes nothing.
void edit(TextBuffer &buffer, TextModel &model, ModelHistory &history, std::uint64_t offset,
          std::uint64_t length, const std::string &bytes, const std::string &text, bool typing)
{
    const auto grouping =
        typing ? ordelo::core::EditGrouping::Typing : ordelo::core::EditGrouping::Separate;
    check(buffer.replace(offset, length, bytes, grouping) == text.size());
    if (length > 0 || !text.empty()) {
        history.record(model, offset, length, text, typing);
        model.bytes.replace(offset, length, text);
    }
}

// A key at the caret (a character count): Backspace, Delete, a character typed, or one typed
// over the character after the caret, as over a selection.
void key(TextBuffer &buffer, TextModel &model, ModelHistory &history, std::uint64_t &caret,
         std::uint8_t pick)
{
    const std::uint64_t chars = model.charCount();
    caret = std::min(caret, chars);
    const std::uint64_t at = model.offsetOfChar(caret);
    if (pick % 4 == 0 && caret > 0) {
        const std::uint64_t from = model.offsetOfChar(caret - 1);
        edit(buffer, model, history, from, at - from, {}, {}, true);
        --caret;
    } else if (pick % 4 == 1 && caret < chars) {
        edit(buffer, model, history, at, model.offsetOfChar(caret + 1) - at, {}, {}, true);
    } else if (pick % 4 >= 2) {
        // Bytes 1 to 63, line breaks among them, or in UTF-8 one of the mapped characters.
        const std::string raw(1, static_cast<char>(pick / 4 == 0 ? 'x' : pick / 4));
        const std::string text = insertedText(raw, model.utf8);
        const bool over = pick % 4 == 3 && caret < chars;
        const std::uint64_t replaced = over ? model.offsetOfChar(caret + 1) - at : 0;
        edit(buffer, model, history, at, replaced, model.utf8 ? text : raw, text, true);
        caret += model.utf8 ? TextModel(text, true).charCount() : text.size();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Script script(data, size);
    const std::string file = script.take(script.byte());
    TextBuffer buffer = TextBuffer::fromBytes(file);
    TextModel model = modelOfFile(file, buffer.kind());
    ModelHistory history;
    std::uint64_t caret = 0;
    std::vector<std::pair<TextSnapshot, std::string>> kept;
    compare(buffer.text(), model, 0);
    while (!script.done()) {
        const std::uint8_t op = script.byte() % 7;
        if (op == 0) {
            const std::uint64_t at = model.offsetOfChar(script.word() % (model.charCount() + 1));
            const std::string raw = script.take(script.byte() % 16);
            const std::string text = insertedText(raw, model.utf8);
            edit(buffer, model, history, at, 0, model.utf8 ? text : raw, text, false);
        } else if (op == 1) {
            const std::uint64_t chars = model.charCount();
            const std::uint64_t first = script.word() % (chars + 1);
            const std::uint64_t last = std::min<std::uint64_t>(chars, first + script.byte() % 32);
            const std::uint64_t from = model.offsetOfChar(first);
            edit(buffer, model, history, from, model.offsetOfChar(last) - from, {}, {}, false);
        } else if (op == 2 || op == 3) {
            const std::optional<std::string> back =
                op == 2 ? history.undo(model.bytes) : history.redo(model.bytes);
            check((op == 2 ? buffer.undo() : buffer.redo()).has_value() == back.has_value());
            if (back) {
                model.bytes = *back;
            }
        } else if (op == 4) {
            if (kept.size() < 8) {
                kept.emplace_back(buffer.snapshot(), model.bytes);
            }
        } else if (op == 5) {
            key(buffer, model, history, caret, script.byte());
        } else {
            caret = script.word() % (model.charCount() + 1);
            if ((script.byte() & 1u) != 0) {
                buffer.sealUndoStep();
                history.seal();
            }
        }
        compare(buffer.text(), model, static_cast<std::uint16_t>(size * 31 + model.bytes.size()));
    }
    for (const auto &[snapshot, bytes] : kept) {
        check(snapshot.bytes() == bytes);
        compare(snapshot, TextModel(bytes, model.utf8), static_cast<std::uint16_t>(bytes.size()));
    }
    return 0;
}
