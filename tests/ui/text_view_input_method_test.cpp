/*
 * Checks how TextView serves an input method: composed (preedit) text is drawn but kept out of the
 * document, commits go in as edits, commit replacement ranges are measured from the caret, and
 * queries describe the caret and its line. Each test builds a document with documentOf and a view
 * over it, sends QInputMethodEvents through compose, and then reads the document's bytes with
 * textOf, the screen with shotOf, or the view's inputMethodQuery answers. caretOf brings the
 * reported caret rectangle into the viewport's coordinates so it can be set against characterRect
 * and screenshot pixels.
 */
#include "ViewFixture.h"
#include "core/text/document.h"
#include "ui/view/TextView.h"

#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>

using ordelo::TextView;
using ordelo::core::Document;
using ordelo::core::TextBuffer;
using ordelo::core::TextKind;

using ordelo::test::documentOf;
using ordelo::test::shotOf;
using ordelo::test::showSteadyView;
using ordelo::test::textOf;

namespace {

// A cursor below zero adds no Cursor attribute, and the commit string is set only when there is
// text to commit or bytes to replace, so compose(view, QString()) alone ends the composition
// without editing anything.
void compose(TextView &view, const QString &preedit, int cursor = -1, const QString &commit = {},
             int replaceFrom = 0, int replaceLength = 0)
{
    QList<QInputMethodEvent::Attribute> attributes;
    if (cursor >= 0) {
        attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1);
    }
    QInputMethodEvent event(preedit, attributes);
    // The length test lets a deletion-only replacement through: an empty commit with a length of 2
    // still removes bytes.
    if (!commit.isEmpty() || replaceLength > 0) {
        // replaceFrom counts from the caret, as QInputMethodEvent defines it: with the caret at 3,
        // from -3 and length 3 cover bytes 0 to 3.
        event.setCommitString(commit, replaceFrom, replaceLength);
    }
    QApplication::sendEvent(&view, &event);
}

// The caret's rectangle in viewport coordinates, as the input method is told it.
QRect caretOf(TextView &view)
{
    // The query answers in the view's own coordinates; moving it by the viewport's offset inside
    // the view lets it be compared with characterRect and with the pixels of shotOf.
    return view.inputMethodQuery(Qt::ImCursorRectangle)
        .toRect()
        .translated(-view.viewport()->pos());
}

} // namespace

class TextViewInputMethodTest : public QObject {
    Q_OBJECT

private slots:
    void preeditIsDrawnButNotInTheDocument();
    void commitsAreInsertedOneUndoStepEach();
    void replacementRangeIsHonoured();
    void queriesDescribeTheCaretAndItsLine();
};

void TextViewInputMethodTest::preeditIsDrawnButNotInTheDocument()
{
    auto document = documentOf("abc def");
    TextView view(*document);
    showSteadyView(view);
    QVERIFY(view.testAttribute(Qt::WA_InputMethodEnabled));
    view.setSelection(3, 3);
    // Taken before composing, this is where the composed text begins.
    const QRect caret = caretOf(view);
    const QImage plain = shotOf(view);
    compose(view, QStringLiteral("xyz"), 1);
    QCOMPARE(textOf(*document), std::string("abc def"));
    QCOMPARE(view.preeditText(), QStringLiteral("xyz"));
    // Composing alone must leave the document unmodified; only a commit edits it.
    QVERIFY(!document->modified());
    const QImage composing = shotOf(view);
    QVERIFY(composing != plain);
    // The composed text is underlined: a row below its letters is dark all along them.
    const int width = 3 * view.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    bool underlined = false;
    // Scans the lower half of the caret's height for one row in which every pixel across the
    // composed letters, less two at each end, is dark: with 'x' 8 pixels wide, width is 24 and all
    // 20 pixels from left + 2 to left + 21 must be dark.
    for (int y = caret.top() + caret.height() / 2; y <= caret.bottom() && !underlined; ++y) {
        int dark = 0;
        for (int x = caret.left() + 2; x < caret.left() + width - 2; ++x) {
            dark += qGray(composing.pixel(x, y)) < 128 ? 1 : 0;
        }
        underlined = dark == width - 4;
    }
    QVERIFY(underlined);
    // Its own cursor stands after its first letter.
    QCOMPARE(caretOf(view).left(),
             caret.left() + view.fontMetrics().horizontalAdvance(QLatin1Char('x')));
    // An empty preedit with no cursor and no commit ends the composition; the screen then matches
    // the shot taken before, so nothing is left drawn.
    compose(view, QString());
    QVERIFY(view.preeditText().isEmpty());
    QCOMPARE(shotOf(view), plain);
    QCOMPARE(textOf(*document), std::string("abc def"));
}

void TextViewInputMethodTest::commitsAreInsertedOneUndoStepEach()
{
    auto document = documentOf("ab", TextKind::Utf8);
    TextView view(*document);
    showSteadyView(view);
    view.setSelection(1, 1);
    // The preedit "e" is then replaced by the commit "é", two bytes in this UTF-8 document, so the
    // caret lands at 1 + 2 = 3.
    compose(view, QStringLiteral("e"));
    compose(view, QString(), -1, QString::fromUtf8(u8"é"));
    QCOMPARE(textOf(*document), std::string("a\xc3\xa9"
                                            "b"));
    QVERIFY(view.preeditText().isEmpty());
    QCOMPARE(view.cursorPosition(), std::uint64_t{3});
    // Each commit is its own undo step: the first undo below takes back only "y", and two more
    // take back "x" and "é".
    compose(view, QString(), -1, QStringLiteral("x"));
    compose(view, QString(), -1, QStringLiteral("y"));
    QCOMPARE(textOf(*document), std::string("a\xc3\xa9xyb"));
    QVERIFY(document->modified());
    view.undo();
    QCOMPARE(textOf(*document), std::string("a\xc3\xa9x"
                                            "b"));
    view.undo();
    view.undo();
    QCOMPARE(textOf(*document), std::string("ab"));
    // A commit over a selection replaces it.
    view.setSelection(0, 2);
    compose(view, QString(), -1, QStringLiteral("z"));
    QCOMPARE(textOf(*document), std::string("z"));
}

void TextViewInputMethodTest::replacementRangeIsHonoured()
{
    struct Case {
        const char *name;
        int from;
        int length;
        QString commit;
        std::string expected;
    };
    // With the caret at 3 in "abc def": from -1 and length 3 cover bytes 2 to 5, "c d", leaving
    // "abQef"; from 1 and length 2 cover "de". From -9 would start before the text, and "Wdef"
    // shows the start moved to the line's start with 4 bytes kept, so "abc " is replaced.
    const Case cases[] = {
        {"the word before", -3, 3, QStringLiteral("XYZ"), "XYZ def"},
        {"across the caret", -1, 3, QStringLiteral("Q"), "abQef"},
        {"deletion only", 1, 2, QString(), "abc f"},
        {"clamped at the line's start", -9, 4, QStringLiteral("W"), "Wdef"},
    };
    for (const Case &c : cases) {
        auto document = documentOf("abc def");
        TextView view(*document);
        view.setSelection(3, 3);
        compose(view, QString(), -1, c.commit, c.from, c.length);
        QVERIFY2(textOf(*document) == c.expected, c.name);
    }
}

void TextViewInputMethodTest::queriesDescribeTheCaretAndItsLine()
{
    std::string longLine;
    for (int word = 0; word < 200; ++word) {
        longLine += "word ";
    }
    auto document = documentOf(longLine + "\r\nsecond line");
    TextView view(*document);
    showSteadyView(view);
    QCOMPARE(view.inputMethodQuery(Qt::ImEnabled).toBool(), true);
    QCOMPARE(view.inputMethodQuery(Qt::ImFont).value<QFont>(), view.font());
    QVERIFY(view.inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
    // No length limit is reported: the query gives an invalid variant.
    QVERIFY(!view.inputMethodQuery(Qt::ImMaximumTextLength).isValid());

    // On a short line: the whole line, the caret and the anchor within it.
    const std::uint64_t second = longLine.size() + 2;
    // The long line is 1000 bytes and its CR LF 2 more, so the second line starts at 1002; the
    // selection runs from its offset 2 to 6, which the queries give relative to that line.
    view.setSelection(second + 2, second + 6);
    view.ensureCaretVisible();
    QCOMPARE(view.inputMethodQuery(Qt::ImSurroundingText).toString(),
             QStringLiteral("second line"));
    QCOMPARE(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 6);
    QCOMPARE(view.inputMethodQuery(Qt::ImAnchorPosition).toInt(), 2);
    QCOMPARE(view.inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("cond"));
    QCOMPARE(view.inputMethodQuery(Qt::ImTextBeforeCursor).toString(), QStringLiteral("second"));
    const QRect caret = caretOf(view);
    QVERIFY(view.viewport()->rect().contains(caret));
    QCOMPARE(caret.top(), view.characterRect(second + 6).top());
    QCOMPARE(caret.left(), view.characterRect(second + 6).left());

    // In the middle of a long line: a bounded part around the caret.
    view.setSelection(502, 502);
    view.ensureCaretVisible();
    const QString around = view.inputMethodQuery(Qt::ImSurroundingText).toString();
    const int cursor = view.inputMethodQuery(Qt::ImCursorPosition).toInt();
    QVERIFY(around.size() <= 512);
    QCOMPARE(cursor, 256);
    QCOMPARE(around.mid(cursor, 8), QStringLiteral("rd word "));
    QVERIFY(view.viewport()->rect().contains(caretOf(view)));
}

QTEST_MAIN(TextViewInputMethodTest)
#include "text_view_input_method_test.moc"
