// The text buffer against a plain string, over long random runs of edits, undo, redo and
// snapshots: every answer the buffer gives must be the string's.

#include "core/text/text_buffer.h"
#include "text_model.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace ordelo::core {
namespace {

using testing::TextModel;

// Pieces of text the runs are made of: line breaks of every kind, so that CRs and LFs meet
// across edits, and for UTF-8 characters of two, three and four bytes.
const std::vector<std::string> kEightBitAlphabet = {"a",  "b",    " ",    "\r",
                                                    "\n", "\r\n", "\xe9", "\x80"};
const std::vector<std::string> kUtf8Alphabet = {
    "a", " ", "\r", "\n", "\r\n", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};

class EditRun {
public:
    EditRun(std::uint64_t seed, bool utf8) : m_random(seed), m_utf8(utf8) {}

    std::string randomText(std::size_t pieces)
    {
        const auto &alphabet = m_utf8 ? kUtf8Alphabet : kEightBitAlphabet;
        std::string out;
        for (std::size_t i = 0; i < pieces; ++i) {
            out += alphabet[pick(alphabet.size())];
        }
        return out;
    }

    std::size_t pick(std::size_t count) { return count == 0 ? 0 : m_random() % count; }

    // A character boundary of the model, chosen evenly among them.
    std::uint64_t boundary(const TextModel &model)
    {
        return model.offsetOfChar(pick(model.charCount() + 1));
    }

private:
    std::mt19937_64 m_random;
    bool m_utf8;
};

// The whole text and a sample of the line and position queries agree with the model.
void expectSame(const TextSnapshot &text, const TextModel &model, EditRun &run, bool everyLine)
{
    ASSERT_EQ(text.size(), model.bytes.size());
    ASSERT_EQ(text.bytes(), model.bytes);
    ASSERT_EQ(text.text(), model.text());
    ASSERT_EQ(text.textSize(), model.text().size());
    ASSERT_EQ(text.lineCount(), model.lineCount());
    ASSERT_EQ(text.charCount(), model.charCount());
    const std::uint64_t lines = model.lineCount();
    for (std::uint64_t k = 0; k < (everyLine ? lines : 4); ++k) {
        const std::uint64_t line = everyLine ? k : run.pick(lines);
        SCOPED_TRACE(line);
        ASSERT_EQ(text.lineStart(line), model.lineStart(line));
        ASSERT_EQ(text.lineEnd(line), model.lineEnd(line));
    }
    for (int k = 0; k < 6; ++k) {
        const std::uint64_t offset = run.pick(model.bytes.size() + 1);
        SCOPED_TRACE(offset);
        ASSERT_EQ(text.lineOfOffset(offset), model.lineOfOffset(offset));
        ASSERT_EQ(text.charOfOffset(offset), model.charOfOffset(offset));
        const std::uint64_t index = run.pick(model.charCount() + 1);
        ASSERT_EQ(text.offsetOfChar(index), model.offsetOfChar(index));
    }
}

struct Kept {
    TextSnapshot snapshot;
    TextModel model;
};

struct RunCase {
    const char *name;
    bool utf8;
    std::size_t initialPieces; // the loaded text, a few blocks of the index long or tiny
    std::size_t longestInsert;
    int steps;
};

class TextBufferProperty : public ::testing::TestWithParam<RunCase> {};

TEST_P(TextBufferProperty, AgreesWithAPlainStringThroughEditsUndoRedoAndSnapshots)
{
    const RunCase &c = GetParam();
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        EditRun run(seed, c.utf8);
        // The first bytes decide the kind as a file's would: UTF-8 needs a multi-byte character.
        TextModel model{(c.utf8 ? "\xc3\xa9" : "\xff") + run.randomText(c.initialPieces), c.utf8};
        TextBuffer buffer = TextBuffer::fromBytes(model.bytes);
        ASSERT_EQ(buffer.kind(), c.utf8 ? TextKind::Utf8 : TextKind::EightBit);
        std::vector<std::string> undone; // the model's states the buffer's undo goes back to
        std::vector<std::string> redone;
        std::vector<Kept> kept;
        for (int step = 0; step < c.steps; ++step) {
            SCOPED_TRACE(step);
            const std::size_t action = run.pick(10);
            if (action < 4) {
                const std::uint64_t at = run.boundary(model);
                const std::string text = run.randomText(1 + run.pick(c.longestInsert));
                undone.push_back(model.bytes);
                model.bytes.insert(at, text);
                buffer.insert(at, text);
                redone.clear();
            } else if (action < 7 && !model.bytes.empty()) {
                // A range of at least one character, so that every erase is an undo step.
                const std::uint64_t from = model.offsetOfChar(run.pick(model.charCount()));
                const std::uint64_t chars = model.charOfOffset(from);
                const std::uint64_t to = model.offsetOfChar(
                    chars + 1 + run.pick(std::min<std::uint64_t>(model.charCount() - chars, 40)));
                undone.push_back(model.bytes);
                model.bytes.erase(from, to - from);
                buffer.erase(from, to - from);
                redone.clear();
            } else if (action == 7) {
                ASSERT_EQ(buffer.canUndo(), !undone.empty());
                if (buffer.undo()) {
                    redone.push_back(model.bytes);
                    model.bytes = undone.back();
                    undone.pop_back();
                }
            } else if (action == 8) {
                ASSERT_EQ(buffer.canRedo(), !redone.empty());
                if (buffer.redo()) {
                    undone.push_back(model.bytes);
                    model.bytes = redone.back();
                    redone.pop_back();
                }
            } else {
                kept.push_back({buffer.snapshot(), model});
            }
            ASSERT_NO_FATAL_FAILURE(expectSame(buffer.text(), model, run, step % 50 == 0));
        }
        for (const Kept &k : kept) {
            ASSERT_NO_FATAL_FAILURE(expectSame(k.snapshot, k.model, run, true));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, TextBufferProperty,
                         ::testing::Values(RunCase{"TinyEightBit", false, 3, 4, 600},
                                           RunCase{"TinyUtf8", true, 3, 4, 600},
                                           RunCase{"SeveralBlocksEightBit", false, 5000, 30, 300},
                                           RunCase{"SeveralBlocksUtf8", true, 4000, 30, 300}),
                         [](const ::testing::TestParamInfo<RunCase> &testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
} // namespace ordelo::core
