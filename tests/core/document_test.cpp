// The document model: what sets and clears its modified flag, and what its listeners hear.

#include "core/text/document.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ordelo::core {

// Equality looks only at offset, removed and inserted, not at the before and after texts, so the
// vector comparisons below check just those three counts.
bool operator==(const TextChange &a, const TextChange &b)
{
    return a.offset == b.offset && a.removed == b.removed && a.inserted == b.inserted;
}

// GoogleTest prints a mismatched change as {offset, -removed, +inserted}, for example {5, -0, +1}.
void PrintTo(const TextChange &change, std::ostream *out)
{
    *out << "{" << change.offset << ", -" << change.removed << ", +" << change.inserted << "}";
}

namespace {

// A document with every change and every flag change it reports written down.
class Heard {
public:
    // The lambdas capture this, so a Heard must stay where it is while the document is edited. It
    // hears only what happens after it is built, which is why several tests build it after their
    // setup edits.
    explicit Heard(Document &document)
    {
        document.onChange([this](const TextChange &change) { changes.push_back(change); });
        document.onModified([this](bool modified) { flags.push_back(modified); });
    }

    std::vector<TextChange> changes;
    std::vector<bool> flags;
};

TEST(Document, EditsSetModifiedOnceAndReportWhatChanged)
{
    Document document(TextBuffer::fromBytes("hello world"));
    Heard heard(document);
    EXPECT_FALSE(document.modified());
    // edit returns the count of bytes inserted: "hello world" becomes "hello, world", and the
    // return is 1.
    EXPECT_EQ(document.edit(5, 0, ","), 1u);
    // Replacing "hello" (5 bytes) with "Hi" gives "Hi, world" and returns 2.
    EXPECT_EQ(document.edit(0, 5, "Hi"), 2u);
    document.edit(2, 1, "");
    // NUL bytes are left out, and the change counts what went in.
    EXPECT_EQ(document.edit(2, 0, std::string("!\0?", 3)), 2u);
    EXPECT_EQ(document.text().bytes(), "Hi!? world");
    EXPECT_EQ(heard.changes, (std::vector<TextChange>{{5, 0, 1}, {0, 5, 2}, {2, 1, 0}, {2, 0, 2}}));
    EXPECT_TRUE(document.modified());
    // Four edits, but the listeners hear the flag change only once, when it goes from false to
    // true.
    EXPECT_EQ(heard.flags, std::vector<bool>{true});
}

TEST(Document, AnEditThatChangesNothingOrIsRefusedLeavesEverything)
{
    // The text is 5 bytes, and the last character takes bytes 3 and 4. So offset 9 lies past the
    // end, and offset 4 falls inside that character.
    Document document(TextBuffer::fromBytes("caf\xC3\xA9"));
    Heard heard(document);
    EXPECT_EQ(document.edit(2, 0, ""), 0u);
    // Both bytes are NUL, so once they are dropped nothing is inserted, and this counts as an edit
    // that changes nothing.
    EXPECT_EQ(document.edit(2, 0, std::string(2, '\0')), 0u);
    EXPECT_THROW(document.edit(9, 0, "x"), std::out_of_range);
    // Inside a UTF-8 character.
    EXPECT_THROW(document.edit(4, 0, "x"), std::invalid_argument);
    EXPECT_FALSE(document.modified());
    EXPECT_FALSE(document.canUndo());
    EXPECT_TRUE(heard.changes.empty());
    EXPECT_TRUE(heard.flags.empty());
    EXPECT_EQ(document.text().bytes(), "caf\xC3\xA9");
}

TEST(Document, UndoAndRedoSetModifiedAndReportTheirChanges)
{
    Document document(TextBuffer::fromBytes("abc"));
    // "abc" becomes "aXYZc", so undo must remove 3 bytes at offset 1 and put 1 back, which gives
    // {1, 3, 1}.
    document.edit(1, 1, "XYZ");
    // As after a save.
    document.setModified(false);
    Heard heard(document);
    EXPECT_EQ(document.undo(), (TextChange{1, 3, 1}));
    EXPECT_EQ(document.text().bytes(), "abc");
    EXPECT_TRUE(document.modified());
    document.setModified(false);
    EXPECT_EQ(document.redo(), (TextChange{1, 1, 3}));
    EXPECT_TRUE(document.modified());
    EXPECT_EQ(heard.changes, (std::vector<TextChange>{{1, 3, 1}, {1, 1, 3}}));
    // The undo sets the flag, the explicit clear resets it, and the redo sets it again, so the
    // listeners hear true, false, true.
    EXPECT_EQ(heard.flags, (std::vector<bool>{true, false, true}));
    // Nothing left to redo: nothing happens.
    document.setModified(false);
    EXPECT_EQ(document.redo(), std::nullopt);
    EXPECT_FALSE(document.modified());
    EXPECT_EQ(heard.changes.size(), 2u);
}

TEST(Document, LoadClearsTheFlagAndTheHistory)
{
    Document document(TextBuffer::fromBytes("old text"));
    document.edit(0, 3, "new");
    Heard heard(document);
    // The old text "new text" is 8 bytes, but the change reports only 2 inserted. The byte order
    // mark is not counted as text; kind() records it instead.
    document.load(TextBuffer::fromBytes("\xEF\xBB\xBF\xC3\xA9"));
    EXPECT_FALSE(document.modified());
    EXPECT_FALSE(document.canUndo());
    EXPECT_FALSE(document.canRedo());
    EXPECT_EQ(document.kind(), TextKind::Utf8WithBom);
    EXPECT_EQ(heard.changes, (std::vector<TextChange>{{0, 8, 2}}));
    EXPECT_EQ(heard.flags, std::vector<bool>{false});
}

TEST(Document, ReplaceAllKeepsTheFlagAsItWas)
{
    for (const bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        Document document(TextBuffer::fromBytes("source"));
        document.edit(0, 0, ">");
        document.setModified(modified);
        Heard heard(document);
        document.replaceAll(TextBuffer::fromBytes("result"));
        EXPECT_EQ(document.modified(), modified);
        EXPECT_FALSE(document.canUndo());
        EXPECT_EQ(document.text().bytes(), "result");
        // The setup edit made ">source" (7 bytes), and "result" replaces it with 6 bytes. No flag
        // is reported, even when the flag starts false.
        EXPECT_EQ(heard.changes, (std::vector<TextChange>{{0, 7, 6}}));
        EXPECT_TRUE(heard.flags.empty());
    }
}

// Every listener is handed the text before and after the change, so none keeps a copy of its
// own and none depends on being told before or after another.
TEST(Document, ListenersAreGivenTheTextBeforeAndAfterEachChange)
{
    Document document(TextBuffer::fromBytes("one two"));
    Heard heard(document);
    // Removing " two" (4 bytes) at offset 3 gives "one\r\nthree".
    document.edit(3, 4, "\r\nthree");
    document.undo();
    document.redo();
    document.replaceAll(TextBuffer::fromBytes("four"));
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"one two", "one\r\nthree"},
        {"one\r\nthree", "one two"},
        {"one two", "one\r\nthree"},
        {"one\r\nthree", "four"},
    };
    ASSERT_EQ(heard.changes.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(heard.changes[k].before.bytes(), texts[k].first);
        EXPECT_EQ(heard.changes[k].after.bytes(), texts[k].second);
    }
}

TEST(Document, SettingTheFlagItAlreadyHasTellsNoOne)
{
    Document document;
    Heard heard(document);
    // A new document is not modified, so clearing the flag tells no one, and only the first of the
    // two sets is heard.
    document.setModified(false);
    document.setModified(true);
    document.setModified(true);
    EXPECT_EQ(heard.flags, std::vector<bool>{true});
}

TEST(Document, AListenerMayUnsubscribeItselfOrOthersWhileTold)
{
    Document document;
    std::vector<std::string> calls;
    int first = 0;
    int second = 0;
    // The lambdas capture first, second, self and later by reference, so they read the ids
    // assigned after subscription, not the zeros the variables start with.
    first = document.onChange([&](const TextChange &) {
        calls.emplace_back("first");
        document.unsubscribe(first);
        document.unsubscribe(second);
    });
    second = document.onChange([&](const TextChange &) { calls.emplace_back("second"); });
    document.onChange([&](const TextChange &) { calls.emplace_back("third"); });
    int self = 0;
    int later = 0;
    self = document.onModified([&](bool) {
        calls.emplace_back("self");
        document.unsubscribe(self);
        document.unsubscribe(later);
    });
    later = document.onModified([&](bool) { calls.emplace_back("later"); });
    // The first edit sets the flag, so self runs first and drops later. Then first drops second,
    // so only third follows. After that, only third is left for the second edit, and no flag
    // listener remains for the setModified calls.
    document.edit(0, 0, "a");
    document.edit(1, 0, "b");
    document.setModified(false);
    document.setModified(true);
    // The flag changes first; a listener unsubscribed while others are told is not told after.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "first", "third", "third"}));
}

} // namespace
} // namespace ordelo::core
