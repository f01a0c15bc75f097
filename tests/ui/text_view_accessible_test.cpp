/*
 * Checks the accessibility interface that TextView exposes over a core Document: role and state,
 * the text it reads out, cursor and selection, text at boundaries, edits, change events and a
 * large document. Accessible offsets count characters, with every CR LF, LF or CR read as one
 * newline. The view's own positions, in these ASCII texts, count stored bytes, so many checks
 * convert between the two. Events are caught by installing record as the announcer; record stores
 * them in a static list that wasHeard searches.
 */
#include "ViewFixture.h"
#include "core/text/document.h"
#include "ui/view/TextView.h"
#include "ui/view/TextViewAccessible.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QTest>

using ordelo::TextView;
using ordelo::core::Document;
using ordelo::core::TextBuffer;
using ordelo::core::TextKind;

using ordelo::test::documentOf;
using ordelo::test::showView;
using ordelo::test::utf8;

namespace {

// Returns null if the view has no accessible interface or that interface has no text interface, so
// callers can QVERIFY the result.
QAccessibleTextInterface *textOf(TextView &view)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    return accessible != nullptr ? accessible->textInterface() : nullptr;
}

// What the update handler heard: the event's type and the positions and text it carried.
struct Heard {
    QAccessible::Event type;
    // -1 marks a field the event type does not carry, such as end for anything but a selection
    // change.
    int position = -1;
    int end = -1;
    QString text;
};

// A function-local static, because record is installed as a plain function pointer and cannot
// capture; tests clear it before they listen.
std::vector<Heard> &heard()
{
    static std::vector<Heard> events;
    return events;
}

// Copies the fields of the four text event kinds through their concrete types. Any other event is
// dropped, so wasHeard only ever sees these four.
void record(QAccessibleEvent *event)
{
    Heard entry{event->type(), -1, -1, {}};
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        entry.position = insert->changePosition();
        entry.text = insert->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        entry.position = remove->changePosition();
        entry.text = remove->textRemoved();
        break;
    }
    case QAccessible::TextCaretMoved:
        entry.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        entry.position = selection->selectionStart();
        entry.end = selection->selectionEnd();
        break;
    }
    default:
        return;
    }
    heard().push_back(entry);
}

// All four fields must match, so callers pass -1 and an empty text for what their event type
// leaves unset.
bool wasHeard(QAccessible::Event type, int position, int end, const QString &text)
{
    for (const Heard &entry : heard()) {
        if (entry.type == type && entry.position == position && entry.end == end &&
            entry.text == text) {
            return true;
        }
    }
    return false;
}

} // namespace

class TextViewAccessibleTest : public QObject {
    Q_OBJECT

private slots:
    void roleStateAndName();
    void textReadsEveryBreakAsOneNewline_data();
    void textReadsEveryBreakAsOneNewline();
    void cursorAndSelectionReadAndSet();
    void textAtWordsLinesAndCharacters();
    void editsGoThroughTheDocument();
    void changesAreAnnounced();
    void bigDocumentAnswersFromItsIndex();
};

void TextViewAccessibleTest::roleStateAndName()
{
    auto document = documentOf("text");
    TextView view(*document);
    showView(view);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    const QAccessible::State state = accessible->state();
    QVERIFY(state.multiLine);
    QVERIFY(state.editable);
    QVERIFY(state.focusable);
    QVERIFY(state.focused);
    QVERIFY(accessible->editableTextInterface() != nullptr);
    view.setAccessibleName(QStringLiteral("notes.txt"));
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("notes.txt"));
    // The name follows later changes, not only the first one set.
    view.setAccessibleName(QStringLiteral("renamed.txt"));
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("renamed.txt"));
}

void TextViewAccessibleTest::textReadsEveryBreakAsOneNewline_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isUtf8");
    QTest::addColumn<QString>("expected");
    QTest::newRow("8-bit CR LF") << QByteArray("one\r\ntwo\r\n") << false
                                 << QStringLiteral("one\ntwo\n");
    // LF, CR and CR LF each read as one newline, so CR CR gives two breaks: c, then an empty line.
    QTest::newRow("8-bit LF and CR")
        << QByteArray("a\nb\rc\r\rd") << false << QStringLiteral("a\nb\nc\n\nd");
    // The expected string fixes which characters these high 8-bit bytes read as.
    QTest::newRow("8-bit high bytes") << QByteArray("caf\xe9\x80\xa0\r\n") << false
                                      << QString::fromUtf8("caf\u00e9\u20ac\u00a0\n");
    // LF followed by CR is two breaks, hence the empty line before the emoji.
    QTest::newRow("UTF-8 every break")
        << QByteArray(utf8(u8"é\r\n€\n\r😀").c_str()) << true << QString::fromUtf8(u8"é\n€\n\n😀");
    QTest::newRow("empty") << QByteArray() << false << QString();
}

void TextViewAccessibleTest::textReadsEveryBreakAsOneNewline()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isUtf8);
    QFETCH(QString, expected);
    auto document = documentOf(bytes.toStdString(), isUtf8 ? TextKind::Utf8 : TextKind::EightBit);
    TextView view(*document);
    QAccessibleTextInterface *text = textOf(view);
    QVERIFY(text != nullptr);
    // A character past the Basic Multilingual Plane is one offset but two UTF-16 units.
    const qsizetype astral = expected.count(QString::fromUtf8(u8"😀"));
    // characterCount counts characters, so in the emoji row it is one less than the UTF-16 length.
    QCOMPARE(text->characterCount(), expected.size() - astral);
    QCOMPARE(text->text(0, text->characterCount()), expected);
    // An end of -1 yields an empty string rather than the rest of the text.
    QCOMPARE(text->text(0, -1), QString());
    if (expected.size() > 3) {
        // text(1, 3) covers offsets 1 and 2; no row has an emoji there, so mid over UTF-16 gives
        // the same result.
        QCOMPARE(text->text(1, 3), expected.mid(1, 2));
    }
}

void TextViewAccessibleTest::cursorAndSelectionReadAndSet()
{
    // Offsets: "one" 0..3, break 3, "two" 4..7, break 7, "three" 8..13.
    auto document = documentOf("one\r\ntwo\r\nthree");
    TextView view(*document);
    showView(view);
    QAccessibleTextInterface *text = textOf(view);
    // View positions are bytes: 5 is the t of two after CR LF, and 12 is the r of three, read back
    // as offsets 4 and 10.
    view.setSelection(5, 12);
    QCOMPARE(text->cursorPosition(), 10);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 4);
    QCOMPARE(end, 10);
    text->setCursorPosition(9);
    // Offset 9 is the h of three, which is byte 11.
    QCOMPARE(view.cursorPosition(), std::uint64_t{11});
    QVERIFY(!view.hasSelection());
    QCOMPARE(text->selectionCount(), 0);
    // Offsets 2 and 8 become anchor 2 and cursor 10, because the break at offset 3 stands for two
    // bytes.
    text->setSelection(0, 2, 8);
    QCOMPARE(view.anchor(), std::uint64_t{2});
    QCOMPARE(view.cursorPosition(), std::uint64_t{10});
    QCOMPARE(view.selectedText(), QStringLiteral("e\ntwo\n"));
    // addSelection replaces the view's single selection rather than adding a second one.
    text->addSelection(0, 3);
    QCOMPARE(view.selectedText(), QStringLiteral("one"));
    // Removing the selection leaves the cursor at its end, offset 3, which is also byte 3.
    text->removeSelection(0);
    QVERIFY(!view.hasSelection());
    QCOMPARE(view.cursorPosition(), std::uint64_t{3});
}

void TextViewAccessibleTest::textAtWordsLinesAndCharacters()
{
    auto document = documentOf("one two\r\nthree");
    TextView view(*document);
    showView(view);
    QAccessibleTextInterface *text = textOf(view);
    struct Case {
        const char *name;
        int kind; // 0 at, -1 before, 1 after
        QAccessible::TextBoundaryType boundary;
        int offset;
        QString expected;
        int start;
        int end;
    };
    // The text reads as "one two\nthree": one 0..3, space 3, two 4..7, break 7, three 8..13.
    const Case cases[] = {
        {"word at", 0, QAccessible::WordBoundary, 1, QStringLiteral("one"), 0, 3},
        {"word at its start", 0, QAccessible::WordBoundary, 4, QStringLiteral("two"), 4, 7},
        {"word before", -1, QAccessible::WordBoundary, 5, QStringLiteral(" "), 3, 4},
        {"word after", 1, QAccessible::WordBoundary, 1, QStringLiteral(" "), 3, 4},
        {"line at", 0, QAccessible::LineBoundary, 5, QStringLiteral("one two\n"), 0, 8},
        {"last line", 0, QAccessible::LineBoundary, 10, QStringLiteral("three"), 8, 13},
        {"line after", 1, QAccessible::LineBoundary, 2, QStringLiteral("three"), 8, 13},
        {"line before", -1, QAccessible::LineBoundary, 9, QStringLiteral("one two\n"), 0, 8},
        {"nothing before", -1, QAccessible::LineBoundary, 2, QString(), 0, 0},
        {"nothing after", 1, QAccessible::LineBoundary, 9, QString(), 13, 13},
        {"the break", 0, QAccessible::CharBoundary, 7, QStringLiteral("\n"), 7, 8},
        {"char after the break", 1, QAccessible::CharBoundary, 7, QStringLiteral("t"), 8, 9},
        {"paragraph", 0, QAccessible::ParagraphBoundary, 12, QStringLiteral("three"), 8, 13},
        {"everything", 0, QAccessible::NoBoundary, 3, QStringLiteral("one two\nthree"), 0, 13},
    };
    for (const Case &c : cases) {
        int start = -1;
        int end = -1;
        // kind picks textBeforeOffset, textAfterOffset or textAtOffset.
        const QString got = c.kind < 0 ? text->textBeforeOffset(c.offset, c.boundary, &start, &end)
                            : c.kind > 0 ? text->textAfterOffset(c.offset, c.boundary, &start, &end)
                                         : text->textAtOffset(c.offset, c.boundary, &start, &end);
        // The case name is the failure message, so a failing case is named.
        QVERIFY2(got == c.expected, c.name);
        QVERIFY2(start == c.start && end == c.end, c.name);
    }
}

void TextViewAccessibleTest::editsGoThroughTheDocument()
{
    auto document = documentOf("one\r\ntwo");
    TextView view(*document);
    showView(view);
    QAccessibleEditableTextInterface *editable =
        QAccessible::queryAccessibleInterface(&view)->editableTextInterface();
    QAccessibleTextInterface *text = textOf(view);
    // Offset 4 is just after the break. The inserted LF is stored as CR LF, like the document's
    // other break.
    editable->insertText(4, QStringLiteral("new\n"));
    QCOMPARE(document->text().bytes(), std::string("one\r\nnew\r\ntwo"));
    QVERIFY(document->modified());
    QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("one\nnew\ntwo"));
    // Offsets 4..8 are "new\n", the whole insertion.
    editable->deleteText(4, 8);
    QCOMPARE(document->text().bytes(), std::string("one\r\ntwo"));
    editable->replaceText(0, 3, QStringLiteral("ONE"));
    QCOMPARE(document->text().bytes(), std::string("ONE\r\ntwo"));
    // Each undo takes back one accessible edit, latest first.
    view.undo();
    QCOMPARE(document->text().bytes(), std::string("one\r\ntwo"));
    view.undo();
    QCOMPARE(document->text().bytes(), std::string("one\r\nnew\r\ntwo"));
    view.undo();
    QCOMPARE(document->text().bytes(), std::string("one\r\ntwo"));
    // A character 8-bit text beyond ASCII has no byte for is refused, the text left as it was.
    editable->insertText(0, QString::fromUtf8(u8"\u00E9"));
    QCOMPARE(document->text().bytes(), std::string("\xE9one\r\ntwo"));
    // Once é is in, the text is beyond ASCII, so this insert is refused and the bytes stay as they
    // were after é.
    editable->insertText(0, QString::fromUtf8(u8"中"));
    QCOMPARE(document->text().bytes(), std::string("\xE9one\r\ntwo"));
}

void TextViewAccessibleTest::changesAreAnnounced()
{
    auto document = documentOf("one\r\ntwo");
    TextView view(*document);
    showView(view);
    heard().clear();
    // previous is put back at the end, so later code announces as before.
    const auto previous = ordelo::TextViewAccessible::installAnnouncer(&record);
    // Byte 5 is just past CR LF, announced as caret offset 4.
    view.setSelection(5, 5);
    QVERIFY(wasHeard(QAccessible::TextCaretMoved, 4, -1, {}));
    view.insertText(QStringLiteral("x\n"));
    QVERIFY(wasHeard(QAccessible::TextInserted, 4, -1, QStringLiteral("x\n")));
    // After "x\n" the caret is at offset 6: 4, plus x, plus one newline.
    QVERIFY(wasHeard(QAccessible::TextCaretMoved, 6, -1, {}));
    // While Shift+Right grows a selection from 2, the caret events follow the caret, not the
    // anchor.
    view.setSelection(2, 2);
    heard().clear();
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    const auto lastCaret = std::find_if(heard().rbegin(), heard().rend(), [](const Heard &entry) {
        return entry.type == QAccessible::TextCaretMoved;
    });
    QVERIFY(lastCaret != heard().rend());
    // From offset 2, two steps right leave the caret at 4.
    QCOMPARE(lastCaret->position, 4);
    view.setSelection(0, 8);
    // The text is now "one\r\nx\r\ntwo", so bytes 0..8 are announced as offsets 0..6.
    QVERIFY(wasHeard(QAccessible::TextSelectionChanged, 0, 6, {}));
    view.removeSelectedText();
    QVERIFY(wasHeard(QAccessible::TextRemoved, 0, -1, QStringLiteral("one\nx\n")));
    // An edit that did not come through the view is announced as well.
    document->edit(0, 3, "\r\n");
    QVERIFY(wasHeard(QAccessible::TextRemoved, 0, -1, QStringLiteral("two")));
    QVERIFY(wasHeard(QAccessible::TextInserted, 0, -1, QStringLiteral("\n")));
    ordelo::TextViewAccessible::installAnnouncer(previous);
}

void TextViewAccessibleTest::bigDocumentAnswersFromItsIndex()
{
    // 50 MiB of lines "line 0000000000" and CR LF: 17 bytes each, read as 16 characters.
    const std::uint64_t lines = std::uint64_t{50} * 1024 * 1024 / 17;
    std::string bytes;
    bytes.reserve(lines * 17);
    for (std::uint64_t line = 0; line < lines; ++line) {
        bytes += QStringLiteral("line %1\r\n").arg(line, 10, 10, QLatin1Char('0')).toStdString();
    }
    auto document = documentOf(bytes);
    // Releases the local string's memory; only the document is used from here on.
    bytes = std::string();
    TextView view(*document);
    showView(view);
    // The layout done by showing the view is the baseline for the check at the end.
    const std::uint64_t laidOut = view.laidOutCharacters();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QAccessibleTextInterface *text = accessible->textInterface();
    // Each line is 16 characters: "line " and 10 digits make 15, plus one newline for CR LF.
    QCOMPARE(text->characterCount(), static_cast<int>(lines * 16));
    // The offset where line lines / 2 starts.
    const int middle = static_cast<int>(lines / 2 * 16);
    QCOMPARE(text->text(middle, middle + 20),
             QStringLiteral("line %1\nline").arg(lines / 2, 10, 10, QLatin1Char('0')));
    // The character just before that offset is the previous line's newline.
    QCOMPARE(text->text(middle - 1, middle + 4), QStringLiteral("\nline"));
    int start = 0;
    int end = 0;
    // An offset inside the line returns the whole line, starting at middle.
    QCOMPARE(text->textAtOffset(middle + 3, QAccessible::LineBoundary, &start, &end),
             QStringLiteral("line %1\n").arg(lines / 2, 10, 10, QLatin1Char('0')));
    QCOMPARE(start, middle);
    // Too long to be handed over whole as the object's value.
    QVERIFY(accessible->text(QAccessible::Value).isEmpty());
    // Nothing but the asked line was laid out on the way.
    QVERIFY(view.laidOutCharacters() - laidOut <= 64);
}

QTEST_MAIN(TextViewAccessibleTest)
#include "text_view_accessible_test.moc"
