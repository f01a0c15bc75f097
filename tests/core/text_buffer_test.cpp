// The text buffer's edges, one behaviour at a time: line breaks of every kind and where edits cut
// them, the kinds a file opens as, UTF-8 positions, refused edits, the undo grouping rule and
// snapshots that outlive the edits after them.

#include "TextBytes.h"
#include "core/text/text_buffer.h"
#include "text_model.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ordelo::core {
namespace {

using test::bytes;

// Collects each line's text from 0 to lineCount() - 1, so a text that ends in a break yields a
// last entry of "".
std::vector<std::string> lines(const TextSnapshot &text)
{
    std::vector<std::string> out;
    for (std::uint64_t line = 0; line < text.lineCount(); ++line) {
        out.push_back(text.lineText(line));
    }
    return out;
}

// Every kind of break ends one line: LF, a lone CR and CR LF. text() gives each break back as CR
// LF, while bytes() keeps what was loaded.
TEST(TextBuffer, EveryKindOfLineBreakEndsOneLineAndReadsAsCrLf)
{
    const TextBuffer buffer = TextBuffer::fromBytes("a\nb\rc\r\nd\r");
    const TextSnapshot &text = buffer.text();
    // The trailing CR ends "d", so a fifth, empty line follows it.
    EXPECT_EQ(lines(text), (std::vector<std::string>{"a", "b", "c", "d", ""}));
    EXPECT_EQ(text.bytes(), "a\nb\rc\r\nd\r");
    EXPECT_EQ(text.text(), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(text.textSize(), text.text().size());
    // A CR followed by a CR is two breaks; LF CR is two as well.
    EXPECT_EQ(lines(TextBuffer::fromBytes("\r\r\n\r").text()),
              (std::vector<std::string>{"", "", "", ""}));
    // "\n\r" is an LF and then a CR, two breaks in that order, so three lines.
    EXPECT_EQ(TextBuffer::fromBytes("\n\r").text().lineCount(), 3u);
}

TEST(TextBuffer, CrAndLfInTwoPiecesAreOneBreakAndAnInsertBetweenThemSplitsIt)
{
    // The CR comes from the loaded bytes and the LF from an insert, so the pair spans two pieces
    // of the buffer.
    TextBuffer buffer = TextBuffer::fromBytes("one\r");
    buffer.insert(4, "\ntwo");
    const TextSnapshot joined = buffer.snapshot();
    EXPECT_EQ(lines(joined), (std::vector<std::string>{"one", "two"}));
    // Offset 4 is the LF of the pair, which still belongs to the line its CR ends; the next line
    // starts after the LF, at 5.
    EXPECT_EQ(joined.lineOfOffset(4), 0u) << "between CR and LF is still the first line";
    EXPECT_EQ(joined.lineStart(1), 5u);

    // "one\rx\ntwo" has a lone CR and a lone LF, three breaks in all; text() writes each one as CR
    // LF.
    buffer.insert(4, "x");
    EXPECT_EQ(lines(buffer.text()), (std::vector<std::string>{"one", "x", "two"}));
    EXPECT_EQ(buffer.text().text(), "one\r\nx\r\ntwo");
    EXPECT_EQ(buffer.text().lineOfOffset(5), 1u);

    // Erasing the "x" brings the CR and the LF back together as one break, "one\r\ntwo".
    buffer.erase(4, 1);
    EXPECT_EQ(lines(buffer.text()), (std::vector<std::string>{"one", "two"}));
    buffer.erase(4, 1); // the LF alone: the CR is a break of its own again
    EXPECT_EQ(lines(buffer.text()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(buffer.text().bytes(), "one\rtwo");
    // "one\rtwo\r" ends in a CR, which makes a third, empty line. The LF inserted after it joins
    // that CR, so the count stays 3.
    buffer.insert(7, "\r");
    buffer.insert(8, "\n");
    EXPECT_EQ(buffer.text().lineCount(), 3u) << "a CR at the end waits for its LF";
}

// Every answer of the text against the plain string's, at every line and every offset.
void expectAgrees(const TextSnapshot &text, const testing::TextModel &model)
{
    // Unlike the sampling check in the property test, this one tries every line and every offset
    // up to the end. Its cost grows with the text, so it suits only the short texts of the seam
    // test.
    ASSERT_EQ(text.bytes(), model.bytes);
    ASSERT_EQ(text.text(), model.text());
    ASSERT_EQ(text.lineCount(), model.lineCount());
    ASSERT_EQ(text.charCount(), model.charCount());
    for (std::uint64_t line = 0; line < model.lineCount(); ++line) {
        ASSERT_EQ(text.lineStart(line), model.lineStart(line)) << "line " << line;
        ASSERT_EQ(text.lineEnd(line), model.lineEnd(line)) << "line " << line;
    }
    // The loop runs to size() inclusive, because the end of the text is a valid position as well.
    for (std::uint64_t offset = 0; offset <= model.bytes.size(); ++offset) {
        ASSERT_EQ(text.lineOfOffset(offset), model.lineOfOffset(offset)) << "offset " << offset;
        ASSERT_EQ(text.charOfOffset(offset), model.charOfOffset(offset)) << "offset " << offset;
    }
}

// One edit: length bytes at offset become bytes.
struct SeamEdit {
    // The byte offset where the edit starts.
    std::uint64_t offset = 0;
    // How many bytes the edit replaces; 0 makes the edit a pure insert.
    std::uint64_t length = 0;
    std::string bytes;
};

TEST(TextBuffer, EditsExactlyAtTheSeamOfTwoEarlierEditsAgreeWithAPlainString)
{
    // Two edits leave pieces meeting at 3 ("ab\r" | "\ncd"), and at 5 after a third; each
    // script then cuts, joins or replaces exactly there, undoing and redoing each step.
    const std::vector<SeamEdit> seams = {{0, 0, "ab\r"}, {3, 0, "\ncd"}, {5, 0, "\r\n"}};
    // After the seams, the text is "ab\r\nc\r\nd". For example, {3, 3, ""} cuts "\nc\r" out and
    // leaves "ab\r" + "\nd", a new CR LF pair that must count as one break.
    const std::vector<std::vector<SeamEdit>> scripts = {
        {{3, 0, "x"}},
        {{3, 1, ""}},
        {{3, 3, ""}},
        {{2, 2, "yz"}},
        {{5, 0, "\n"}, {5, 1, ""}},
        {{3, 4, "\r"}, {3, 0, "\n"}},
        {{0, 3, ""}, {0, 0, "q\r"}},
    };
    for (std::size_t k = 0; k < scripts.size(); ++k) {
        SCOPED_TRACE(k);
        // Each script starts from an empty buffer and an empty 8-bit model, so no script sees what
        // an earlier one did.
        TextBuffer buffer;
        testing::TextModel model("", false);
        // The three seam edits run first and then the script's own edits, and every edit goes
        // through the same check.
        for (const std::vector<SeamEdit> *edits : {&seams, &scripts[k]}) {
            for (const SeamEdit &edit : *edits) {
                const std::string before = model.bytes;
                model.bytes.replace(edit.offset, edit.length, edit.bytes);
                buffer.replace(edit.offset, edit.length, edit.bytes, EditGrouping::Typing);
                expectAgrees(buffer.text(), model);
                // The edit is undone and redone at once. The check therefore needs undo to go back
                // to the text before this one edit, and redo to rebuild the same text.
                buffer.undo();
                expectAgrees(buffer.text(), testing::TextModel(before, false));
                buffer.redo();
                expectAgrees(buffer.text(), model);
            }
        }
    }
}

TEST(TextBuffer, BreaksAcrossTheIndexBlocksCountOnce)
{
    // A CR LF pair astride a block of the index, whole and then cut there by an edit.
    std::string file(TextChunk::kBlock - 1, 'a');
    // The CR falls at kBlock - 1 and its LF at kBlock, so the pair sits on both sides of the first
    // block boundary. A trailing CR follows the kBlock 'b's.
    file += "\r\n";
    file += std::string(TextChunk::kBlock, 'b');
    file += "\r";
    TextBuffer buffer = TextBuffer::fromBytes(file);
    testing::TextModel model(file, false);
    // The lines are the run of 'a's, the run of 'b's ended by the trailing CR, and the empty line
    // after it.
    EXPECT_EQ(buffer.text().lineCount(), 3u);
    // The inserts go between the CR and the LF, just before the CR, and just after the LF.
    for (const std::uint64_t at :
         {TextChunk::kBlock, TextChunk::kBlock - 1, TextChunk::kBlock + 1}) {
        SCOPED_TRACE(at);
        buffer.insert(at, "\n");
        model.bytes.insert(at, "\n");
        EXPECT_EQ(buffer.text().lineCount(), model.lineCount());
        for (std::uint64_t line = 0; line < model.lineCount(); ++line) {
            EXPECT_EQ(buffer.text().lineStart(line), model.lineStart(line));
            EXPECT_EQ(buffer.text().lineEnd(line), model.lineEnd(line));
        }
        // Undoing each insert, and erasing the model's copy, puts the original file back before
        // the next position is tried.
        buffer.undo();
        model.bytes.erase(at, 1);
        EXPECT_EQ(buffer.text().bytes(), file);
    }
}

struct KindCase {
    const char *name;
    std::string file;
    TextKind kind;
    // This is the file with every NUL removed and any leading UTF-8 BOM left out.
    std::string held; // what the buffer holds of it
};

class TextBufferKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(TextBufferKind, OpensAsAFileOfItsBytes)
{
    const KindCase &c = GetParam();
    // The kind is decided from the file's bytes, and size() must match the held bytes.
    const TextBuffer buffer = TextBuffer::fromBytes(c.file);
    EXPECT_EQ(buffer.kind(), c.kind);
    EXPECT_EQ(buffer.text().bytes(), c.held);
    EXPECT_EQ(buffer.text().size(), c.held.size());
}

// An empty file and plain ASCII open as EightBit, so only a multi-byte sequence makes a file
// UTF-8. In Utf8NulDropped the NUL splits the sequence in the file, yet the case expects Utf8, so
// the kind is judged on the bytes after the NUL is dropped.
INSTANTIATE_TEST_SUITE_P(
    Files, TextBufferKind,
    ::testing::Values(
        KindCase{"Empty", "", TextKind::EightBit, ""},
        KindCase{"Ascii", "plain\r\n", TextKind::EightBit, "plain\r\n"},
        KindCase{"CodePage", "caf\xe9 \x80", TextKind::EightBit, "caf\xe9 \x80"},
        KindCase{"NulDropped", bytes("a\0b\0\0c"), TextKind::EightBit, "abc"},
        KindCase{"OnlyNul", bytes("\0\0"), TextKind::EightBit, ""},
        KindCase{"Utf8", "caf\xc3\xa9", TextKind::Utf8, "caf\xc3\xa9"},
        KindCase{"Utf8NulDropped", bytes("\xc3\0\xa9"), TextKind::Utf8, "\xc3\xa9"},
        KindCase{"BomLeftOut", "\xef\xbb\xbfhi \xc3\xa9", TextKind::Utf8WithBom, "hi \xc3\xa9"},
        KindCase{"BomAlone", "\xef\xbb\xbf", TextKind::Utf8WithBom, ""},
        KindCase{"LineSeparatorIsUtf8Text", "a\xe2\x80\xa8z", TextKind::Utf8, "a\xe2\x80\xa8z"}),
    [](const ::testing::TestParamInfo<KindCase> &testCase) {
        return std::string(testCase.param.name);
    });

TEST(TextBuffer, Utf8PositionsCountCharactersNotBytes)
{
    // a, e acute (2 bytes), euro (3), a face (4), CR LF (two characters), z.
    const std::string file = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r\nz";
    const TextBuffer buffer = TextBuffer::fromBytes(file);
    const TextSnapshot &text = buffer.text();
    // The seven characters are a, the 2-byte one, the 3-byte one, the 4-byte one, CR, LF and z.
    // The eighth entry of starts, 13, is the end of the text.
    EXPECT_EQ(text.charCount(), 7u);
    const std::vector<std::uint64_t> starts = {0, 1, 3, 6, 10, 11, 12, 13};
    for (std::uint64_t index = 0; index < starts.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(text.offsetOfChar(index), starts[index]);
        EXPECT_EQ(text.charOfOffset(starts[index]), index);
        EXPECT_TRUE(text.isCharBoundary(starts[index]));
    }
    // Offset 2 lies inside the 2-byte character and offset 9 inside the 4-byte one.
    EXPECT_FALSE(text.isCharBoundary(2));
    EXPECT_FALSE(text.isCharBoundary(9));
    // In an 8-bit document the same bytes are one character each.
    TextBuffer eightBit(TextKind::EightBit);
    // An EightBit buffer takes the same bytes without checking them, so each of the 13 bytes is
    // one character.
    eightBit.insert(0, file);
    EXPECT_EQ(eightBit.text().charCount(), file.size());
    EXPECT_EQ(eightBit.text().offsetOfChar(5), 5u);
}

// Text characters count a break as one, whatever its bytes. In "a\r\nb\nc\rd" they are a, CR LF,
// b, LF, c, CR and d, which start at 0, 1, 3, 4, 5, 6 and 7, with the end at 8.
TEST(TextBuffer, TextPositionsCountEachLineBreakOnce)
{
    struct Case {
        const char *name;
        std::string file;
        // The offset where each text character starts, then the end.
        std::vector<std::uint64_t> starts;
    };
    const std::vector<Case> cases = {
        {"every break", "a\r\nb\nc\rd", {0, 1, 3, 4, 5, 6, 7, 8}},
        {"breaks only", "\r\n\r\n\n\r\r", {0, 2, 4, 5, 6, 7}},
        {"UTF-8 and CR LF", "\xc3\xa9\r\n\xf0\x9f\x98\x80\r\n", {0, 2, 4, 8, 10}},
        {"no break", "abc", {0, 1, 2, 3}},
        {"empty", "", {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TextBuffer buffer = TextBuffer::fromBytes(c.file);
        const TextSnapshot &text = buffer.text();
        // Each starts list ends with the end offset, so it is one longer than the number of
        // characters.
        EXPECT_EQ(text.textCharCount(), c.starts.size() - 1);
        for (std::uint64_t index = 0; index < c.starts.size(); ++index) {
            SCOPED_TRACE(index);
            EXPECT_EQ(text.offsetOfTextChar(index), c.starts[index]);
            EXPECT_EQ(text.textCharOfOffset(c.starts[index]), index);
        }
        // An index past the last character gives the end of the text rather than failing.
        EXPECT_EQ(text.offsetOfTextChar(c.starts.size() + 5), text.size());
    }
    // A CR and an LF typed apart still make one break, whichever piece each is in.
    TextBuffer typed(TextKind::EightBit);
    // "x\ny" becomes "x\r\ny": the CR and the LF were inserted separately and sit in different
    // pieces, yet they count as one break, so the characters are x, the break and y, and y starts
    // at byte 3.
    typed.insert(0, "xy");
    typed.insert(1, "\n");
    typed.insert(1, "\r");
    EXPECT_EQ(typed.text().textCharCount(), 3u);
    EXPECT_EQ(typed.text().offsetOfTextChar(2), 3u);
}

TEST(TextBuffer, RefusedEditsLeaveTheTextAsItWas)
{
    // The text is five bytes: a 2-byte character, "t", and the same 2-byte character again.
    TextBuffer buffer = TextBuffer::fromBytes("\xc3\xa9t\xc3\xa9");
    const std::string before = buffer.text().bytes();
    EXPECT_THROW(buffer.insert(1, "x"), std::invalid_argument) << "inside a character";
    EXPECT_THROW(buffer.erase(0, 1), std::invalid_argument) << "half a character";
    EXPECT_THROW(buffer.insert(0, "\xc3"), std::invalid_argument) << "a cut-off sequence";
    EXPECT_THROW(buffer.insert(0, "\xed\xa0\x80"), std::invalid_argument) << "a surrogate";
    // The text is 5 bytes long, so inserting at 6 and erasing 4 bytes from 3 (up to 7) both reach
    // past the end.
    EXPECT_THROW(buffer.insert(6, "x"), std::out_of_range);
    EXPECT_THROW(buffer.erase(3, 4), std::out_of_range);
    EXPECT_EQ(buffer.text().bytes(), before);
    // No refused edit leaves an undo step.
    EXPECT_FALSE(buffer.canUndo());
    // NUL bytes are left out of an edit as out of a file; an edit of nothing is no step.
    EXPECT_EQ(buffer.insert(0, bytes("a\0b")), 2u);
    EXPECT_EQ(buffer.insert(0, bytes("\0")), 0u);
    EXPECT_EQ(buffer.text().bytes(), "ab" + before);
    // One undo removes "ab", and then there is nothing left to undo, so the insert of nothing
    // added no step.
    buffer.undo();
    EXPECT_FALSE(buffer.canUndo());
}

// What an 8-bit buffer holds, or can bring back by undo and redo, before it is asked to become
// UTF-8; only ASCII everywhere lets it.
struct BecomeUtf8Case {
    const char *name = "";
    TextKind kind = TextKind::EightBit;
    std::string bytes;
    // This runs on the buffer before becomeUtf8, to leave edits in its undo and redo history.
    std::function<void(TextBuffer &)> history;
    // Whether becomeUtf8 should succeed and change the kind.
    bool becomes = false;
};

// A byte of 128 or more anywhere blocks the change. That covers the current text, the text undo
// could bring back and the text redo could bring back. An 8-bit buffer that is already refused
// keeps its kind.
TEST(TextBuffer, OnlyAsciiEightBitTextBecomesUtf8)
{
    const auto none = [](TextBuffer &) {};
    const std::vector<BecomeUtf8Case> cases = {
        {"empty", TextKind::EightBit, "", none, true},
        {"ASCII with every break and edits of ASCII", TextKind::EightBit, "a\r\nb\nc\rd",
         [](TextBuffer &b) {
             b.insert(1, "xy");
             b.erase(0, 2);
             b.undo();
         },
         true},
        {"a byte of 128 or more", TextKind::EightBit, "caf\xe9", none, false},
        {"a high byte past the first store block", TextKind::EightBit,
         std::string(TextChunk::kBlock * 3, 'a') + "\x80", none, false},
        {"one typed and erased: undo brings it back", TextKind::EightBit, "ab",
         [](TextBuffer &b) {
             b.insert(1, "\xe9");
             b.erase(1, 1);
         },
         false},
        {"one typed and undone: redo brings it back", TextKind::EightBit, "ab",
         [](TextBuffer &b) {
             b.insert(1, "\xe9");
             b.undo();
         },
         false},
        {"already UTF-8", TextKind::Utf8, "ab", none, false},
    };
    for (const BecomeUtf8Case &c : cases) {
        SCOPED_TRACE(c.name);
        // copyOf builds the buffer with the kind given here, not one judged from the bytes, so the
        // already-UTF-8 case can start as Utf8.
        TextBuffer buffer = TextBuffer::copyOf(c.bytes, c.kind);
        c.history(buffer);
        const std::string before = buffer.text().bytes();
        // Whether it succeeds or not, becomeUtf8 leaves the bytes as they were.
        EXPECT_EQ(buffer.becomeUtf8(), c.becomes);
        EXPECT_EQ(buffer.text().bytes(), before);
        EXPECT_EQ(buffer.kind(), c.becomes ? TextKind::Utf8 : c.kind);
        if (!c.becomes) {
            continue;
        }
        // New text counts as UTF-8 beside the old, and the old history still undoes.
        const std::uint64_t chars = buffer.text().charCount();
        // These five bytes count as two characters once the buffer is UTF-8. Offset 1 falls inside
        // the first of them, and a lone lead byte is now refused.
        buffer.insert(0, "\xce\xb1\xe6\x97\xa5");
        EXPECT_EQ(buffer.text().charCount(), chars + 2);
        EXPECT_FALSE(buffer.text().isCharBoundary(1));
        EXPECT_THROW(buffer.insert(0, "\xe9"), std::invalid_argument);
        buffer.undo();
        EXPECT_EQ(buffer.text().bytes(), before);
        // After the conversion, undo still steps back through the edits the buffer made while it
        // was 8-bit, down to the bytes it was built from.
        while (buffer.canUndo()) {
            buffer.undo();
        }
        EXPECT_EQ(buffer.text().bytes(), c.bytes);
    }
}

// One edit of a script: Type and Erase use the typing grouping, Paste and Cut do not.
struct Edit {
    // Seal and Undo use no offset, text or length. Cut and Erase use length, and Type and Paste
    // use text.
    enum Kind { Type, Erase, Paste, Cut, Seal, Undo } kind;
    std::uint64_t offset = 0;
    std::string text;         // typed or pasted
    std::uint64_t length = 0; // erased
};

struct GroupingCase {
    const char *name;
    std::string start;
    std::vector<Edit> edits;
    // The last entry must equal start; the test also checks that no further step is left.
    std::vector<std::string> afterEachUndo; // the text after each further undo, to the start
};

class TextBufferGrouping : public ::testing::TestWithParam<GroupingCase> {};

// The script's edits run first, and then undo is called once for each entry of afterEachUndo. An
// extra or a missing step makes an undo fail, or leaves one behind that canUndo reports.
TEST_P(TextBufferGrouping, UndoStepsFollowTheTypingRule)
{
    const GroupingCase &c = GetParam();
    TextBuffer buffer = TextBuffer::fromBytes(c.start);
    for (const Edit &edit : c.edits) {
        switch (edit.kind) {
        case Edit::Type:
            buffer.insert(edit.offset, edit.text, EditGrouping::Typing);
            break;
        case Edit::Erase:
            buffer.erase(edit.offset, edit.length, EditGrouping::Typing);
            break;
        case Edit::Paste:
            buffer.insert(edit.offset, edit.text);
            break;
        case Edit::Cut:
            buffer.erase(edit.offset, edit.length);
            break;
        case Edit::Seal:
            buffer.sealUndoStep();
            break;
        case Edit::Undo:
            buffer.undo();
            break;
        }
    }
    for (const std::string &expected : c.afterEachUndo) {
        ASSERT_TRUE(buffer.undo());
        EXPECT_EQ(buffer.text().bytes(), expected);
    }
    EXPECT_FALSE(buffer.canUndo()) << "more steps than expected";
    EXPECT_EQ(buffer.text().bytes(), c.start);
}

// This builds an insert that uses the typing grouping.
Edit type(std::uint64_t at, std::string text)
{
    return {Edit::Type, at, std::move(text), 0};
}

// This builds an erase that uses the typing grouping. The default length of 1 is one keystroke of
// Backspace or Delete.
Edit erase(std::uint64_t at, std::uint64_t length = 1)
{
    return {Edit::Erase, at, {}, length};
}

// For example, in TypingElsewhereStartsANewStep, "b" at 0 shifts the typed "a" to offset 3, so "c"
// at 3 follows neither letter. That makes three steps, undone as "bxya", "xya" and "xy". In
// TypingAfterAnUndoStartsANewStep, the new typing drops the undone step, which leaves only the
// step for "cd".
INSTANTIATE_TEST_SUITE_P(
    Rules, TextBufferGrouping,
    ::testing::Values(
        GroupingCase{
            "LettersTypedInARowAreOneStep", "", {type(0, "a"), type(1, "b"), type(2, "c")}, {""}},
        GroupingCase{"Utf8CharactersCountAsOne",
                     "\xc3\xa9",
                     {type(2, "\xe2\x82\xac"), type(5, "\xc3\xa9")},
                     {"\xc3\xa9"}},
        GroupingCase{"SealingStartsANewStep",
                     "",
                     {type(0, "a"), type(1, "b"), Edit{Edit::Seal, 0, {}, 0}, type(2, "c")},
                     {"ab", ""}},
        GroupingCase{"TypingElsewhereStartsANewStep",
                     "xy",
                     {type(2, "a"), type(0, "b"), type(3, "c")},
                     {"bxya", "xya", "xy"}},
        GroupingCase{"EnterIsAStepOfItsOwn",
                     "",
                     {type(0, "a"), type(1, "\r\n"), type(3, "b")},
                     {"a\r\n", "a", ""}},
        GroupingCase{
            "BackspacesInARowAreOneStep", "abcd", {erase(3), erase(2), erase(1)}, {"abcd"}},
        GroupingCase{"DeletesInARowAreOneStep", "abcd", {erase(1), erase(1), erase(1)}, {"abcd"}},
        GroupingCase{"ErasingALineBreakIsAStepOfItsOwn",
                     "a\r\nb",
                     {erase(3), erase(2), erase(1), erase(0)},
                     {"a", "a\r", "a\r\n", "a\r\nb"}},
        GroupingCase{"TypingAfterErasingStartsANewStep",
                     "ab",
                     {erase(1), type(1, "c"), type(2, "d")},
                     {"a", "ab"}},
        GroupingCase{"PastesAndCutsAreStepsOfTheirOwn",
                     "",
                     {type(0, "a"), {Edit::Paste, 1, "xyz"}, type(4, "b"), {Edit::Cut, 0, {}, 1}},
                     {"axyzb", "axyz", "a", ""}},
        GroupingCase{"ATypedCharacterOverASelectionLeadsTheTypingAfterIt",
                     "abc",
                     {{Edit::Type, 0, "x", 0}, type(1, "y")},
                     {"abc"}},
        GroupingCase{
            "TypingAfterAnUndoStartsANewStep",
            "",
            {type(0, "a"), type(1, "b"), Edit{Edit::Undo, 0, {}, 0}, type(0, "c"), type(1, "d")},
            {""}}),
    [](const ::testing::TestParamInfo<GroupingCase> &testCase) {
        return std::string(testCase.param.name);
    });

TEST(TextBuffer, UndoAndRedoReportWhatTheyChanged)
{
    TextBuffer buffer = TextBuffer::fromBytes("hello world");
    // replace and erase without a grouping are two separate steps.
    buffer.replace(6, 5, "there");
    buffer.erase(0, 6);
    // The change reported is the one undo made: re-inserting the 6 bytes of "hello " at offset 0
    // and removing nothing.
    const std::optional<TextChange> undone = buffer.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->offset, 0u);
    EXPECT_EQ(undone->removed, 0u);
    EXPECT_EQ(undone->inserted, 6u);
    EXPECT_EQ(buffer.text().bytes(), "hello there");
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.text().bytes(), "hello world");
    // With nothing left to undo, undo returns an empty optional.
    EXPECT_FALSE(buffer.undo());
    // Redo reports replacing the 5 bytes of "world" at offset 6 with the 5 bytes of "there".
    const std::optional<TextChange> redone = buffer.redo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(redone->offset, 6u);
    EXPECT_EQ(redone->removed, 5u);
    EXPECT_EQ(redone->inserted, 5u);
    EXPECT_EQ(buffer.text().bytes(), "hello there");
    buffer.insert(0, ">");
    EXPECT_FALSE(buffer.canRedo()) << "a new edit drops what was undone";
}

TEST(TextBuffer, SnapshotsKeepTheirTextThroughEveryLaterEdit)
{
    std::string file;
    // Every third line ends in LF and the others in CR LF. The last line also ends in a break, so
    // there are 3001 lines and the last is empty.
    for (int line = 0; line < 3000; ++line) {
        file += "line " + std::to_string(line) + (line % 3 == 0 ? "\n" : "\r\n");
    }
    TextBuffer buffer = TextBuffer::fromBytes(file);
    const TextSnapshot loaded = buffer.snapshot();
    // The buffer is 8-bit, so this insert is accepted at any byte, even between a CR and its LF.
    buffer.insert(file.size() / 2, "middle");
    const TextSnapshot edited = buffer.snapshot();
    buffer.erase(0, buffer.text().size()); // select all, delete
    EXPECT_TRUE(buffer.text().empty());
    EXPECT_EQ(buffer.text().lineCount(), 1u);
    EXPECT_EQ(loaded.bytes(), file);
    // The loaded snapshot still reports the line count of the file as it was opened.
    EXPECT_EQ(loaded.lineCount(), 3001u);
    EXPECT_EQ(loaded.lineText(1234), "line 1234");
    EXPECT_EQ(edited.size(), file.size() + 6);
    buffer.undo();
    EXPECT_EQ(buffer.text().bytes(), edited.bytes());
    buffer.undo();
    EXPECT_EQ(buffer.text().bytes(), file);
}

TEST(TextBuffer, EditsLargerThanAStoreGetStoresOfTheirOwn)
{
    // Beyond the 1 MiB of one store of edits, and one piece that outgrows it letter by letter.
    TextBuffer buffer(TextKind::EightBit);
    testing::TextModel model("", false);
    // 3 << 19 bytes is 1.5 MiB, more than the 1 MiB named just above.
    const std::string big(3 << 19, 'x');
    buffer.insert(0, big);
    model.bytes.insert(0, big);
    for (int i = 0; i < 3000; ++i) {
        // The inserts cycle through "\r" (when i is a multiple of 7), "\n" (when i is a multiple
        // of 5 but not of 7) and "ab". The lone CRs and LFs can meet and form pairs.
        const std::string text = i % 7 == 0 ? "\r" : (i % 5 == 0 ? "\n" : "ab");
        // The stride scatters the inserts over the whole text. The modulus size() + 1 keeps each
        // offset in range, and the end of the text can be chosen too.
        const std::uint64_t at = (static_cast<std::uint64_t>(i) * 7919U) % (model.bytes.size() + 1);
        buffer.insert(at, text);
        model.bytes.insert(at, text);
    }
    EXPECT_EQ(buffer.text().bytes(), model.bytes);
    EXPECT_EQ(buffer.text().lineCount(), model.lineCount());
    // Only every 97th line is checked, to keep the test fast on about 1.5 MiB of text.
    for (std::uint64_t line = 0; line < model.lineCount(); line += 97) {
        EXPECT_EQ(buffer.text().lineStart(line), model.lineStart(line));
    }
}

TEST(TextBuffer, BlocksLargeAndSmallHoldWhatIsWrittenAndMove)
{
    // The heap below a few MiB, huge-page mappings above: both must hold a text.
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{9} << 20}) {
        SCOPED_TRACE(size);
        // A line break is placed every 61 bytes, so the line count of the adopted text is checked
        // as well as its bytes.
        ByteBlock block = ByteBlock::allocate(size);
        std::string file(size, 'q');
        for (std::size_t i = 0; i < size; i += 61) {
            file[i] = '\n';
        }
        std::copy(file.begin(), file.end(), block.data());
        ByteBlock moved = std::move(block);
        // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): what a move leaves
        EXPECT_EQ(block.data(), nullptr);
        // adopt makes the moved block the buffer's text, with the size given here.
        const TextBuffer buffer = TextBuffer::adopt(std::move(moved), size);
        EXPECT_EQ(buffer.text().bytes(), file);
        EXPECT_EQ(buffer.text().lineCount(), testing::TextModel(file, false).lineCount());
    }
}

TEST(TextBuffer, BlocksResizeKeepingTheirFirstBytes)
{
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Case {
        std::size_t from;
        std::size_t to;
        std::size_t keep;
    };
    // On the heap, from the heap to a mapping, a mapping grown and shrunk, and to nothing.
    const Case cases[] = {
        {0, 100, 0},
        {100, 5000, 100},
        {kMiB, 9 * kMiB, kMiB},
        {9 * kMiB, 64 * kMiB, 9 * kMiB},
        {64 * kMiB, 5, 5},
        {9 * kMiB, 0, 0},
        {5000, 10, 10},
        {9 * kMiB, 9 * kMiB + 1, 3 * kMiB},
    };
    // Each case writes keep bytes, resizes, and then checks that they survived. The last case
    // keeps 3 MiB of a 9 MiB block, so keep can be smaller than both sizes.
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
        ByteBlock block = ByteBlock::allocate(c.from);
        std::string kept(c.keep, 'k');
        // The 'k' run gets a letter every 97 bytes, so a copy that lands at the wrong offset does
        // not compare equal.
        for (std::size_t i = 0; i < kept.size(); i += 97) {
            kept[i] = static_cast<char>('a' + i % 26);
        }
        std::copy(kept.begin(), kept.end(), block.data());
        // The first argument is the new size and the second is how many leading bytes must be
        // kept.
        block.resize(c.to, c.keep);
        EXPECT_EQ(block.size(), c.to);
        EXPECT_TRUE(std::string(block.data(), c.keep) == kept);
        // The new room is there to write.
        std::fill(block.data() + c.keep, block.data() + c.to, 'n');
    }
}

// Every place a run of NUL can start and end in a few vectors' worth of bytes, and random mixes
// from nearly none to nearly all, against erasing them one by one.
TEST(TextBuffer, NulBytesAreDroppedWhereverTheyFallInAVector)
{
    // The expected bytes come from erasing every NUL from a copy. dropNul compacts the bytes in
    // place and returns the new length, which trims the string.
    const auto expectDropped = [](std::string bytes) {
        std::string model = bytes;
        std::erase(model, '\0');
        bytes.resize(dropNul(bytes.data(), bytes.size()));
        return bytes == model;
    };
    std::string text(200, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    // The sizes sit at 16, 32, 64 and 128 and on either side of them, so runs of NUL start and end
    // on and beside each of those lengths.
    for (const std::size_t size : {0, 1, 15, 16, 17, 31, 63, 64, 65, 80, 127, 128, 129, 200}) {
        for (std::size_t from = 0; from <= size; ++from) {
            for (std::size_t to = from; to <= size; ++to) {
                std::string bytes = text.substr(0, size);
                // from and to cover every run [from, to), the empty run and the whole string
                // included, so a string of size n is tried (n + 1)(n + 2) / 2 times.
                bytes.replace(from, to - from, to - from, '\0');
                ASSERT_TRUE(expectDropped(bytes))
                    << size << " bytes, NUL over " << from << ".." << to;
            }
        }
    }
    // The fixed seed makes every random round the same on each run.
    std::mt19937 random(5);
    for (const unsigned percent : {2U, 30U, 50U, 90U, 99U}) {
        for (int round = 0; round < 300; ++round) {
            // Each round takes a prefix of random length, from 0 to 200 bytes, and turns about
            // percent of its bytes into NUL.
            std::string bytes = text.substr(0, random() % (text.size() + 1));
            for (char &byte : bytes) {
                if (random() % 100 < percent) {
                    byte = '\0';
                }
            }
            ASSERT_TRUE(expectDropped(bytes)) << percent << "% NUL, round " << round;
        }
    }
}

} // namespace
} // namespace ordelo::core
