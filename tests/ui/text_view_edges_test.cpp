// Where the view meets the screen and the keys at their edges: the column Up and Down keep over
// a shorter line, a click on a row's lowest pixel, the right margin of wrapped rows, a combining
// mark deleted with its letter, and the undo step of typing after the caret went away and back.

#include "Pixels.h"
#include "ViewFixture.h"
#include "core/text/document.h"
#include "ui/view/TextView.h"

#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

using ordelo::TextView;
using ordelo::core::TextKind;

using ordelo::test::darkPixels;
using ordelo::test::documentOf;
using ordelo::test::shotOf;
using ordelo::test::showView;
using ordelo::test::textOf;
using ordelo::test::utf8;

namespace {

std::string repeated(const std::string &part, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += part;
    }
    return text;
}

void click(TextView &view, QPoint point)
{
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
}

} // namespace

class TextViewEdgesTest : public QObject {
    Q_OBJECT

private slots:
    void upAndDownKeepTheColumnOverAShorterLine();
    void aRowTakesClicksDownToItsLowestPixel();
    void wrappedRowsStopBeforeTheRightMargin_data();
    void wrappedRowsStopBeforeTheRightMargin();
    void deleteTakesACombiningMarkWithItsLetter();
    void typingAfterTheCaretWentAwayIsAStepOfItsOwn();
};

void TextViewEdgesTest::upAndDownKeepTheColumnOverAShorterLine()
{
    // Lines start at 0, 9 and 12; the middle one is two characters long.
    auto document = documentOf("abcdefgh\nab\nabcdefgh");
    TextView view(*document);
    showView(view);
    view.setSelection(6, 6);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.cursorPosition(), std::uint64_t{11});
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.cursorPosition(), std::uint64_t{18});
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    QCOMPARE(view.cursorPosition(), std::uint64_t{6});
    // A move along the line sets a new column.
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.cursorPosition(), std::uint64_t{17});
}

void TextViewEdgesTest::aRowTakesClicksDownToItsLowestPixel()
{
    auto document = documentOf("one\ntwo\nthree\nfour");
    TextView view(*document);
    showView(view);
    const std::vector<std::uint64_t> starts = {0, 4, 8, 14};
    for (std::size_t row = 0; row < starts.size(); ++row) {
        const QRect cell = view.characterRect(starts[row] + 1);
        QVERIFY(!cell.isEmpty());
        for (const int y : {cell.top(), cell.bottom()}) {
            click(view, QPoint(cell.left() + 1, y));
            QCOMPARE(view.cursorPosition(), starts[row] + 1);
        }
    }
}

void TextViewEdgesTest::wrappedRowsStopBeforeTheRightMargin_data()
{
    QTest::addColumn<std::string>("text");
    QTest::newRow("words") << repeated("lorem ipsum dolor sit amet ", 80);
    QTest::newRow("one long word") << repeated("W", 2000);
    QTest::newRow("wide characters") << repeated(utf8(u8"\u65e5\u672c\u8a9e "), 200);
}

void TextViewEdgesTest::wrappedRowsStopBeforeTheRightMargin()
{
    QFETCH(std::string, text);
    auto document = documentOf(text, TextKind::Utf8);
    TextView view(*document);
    showView(view);
    view.setWordWrap(true);
    view.setSelection(0, 0);
    const QImage shot = shotOf(view);
    // The text shows, over several rows, and no row reaches into the margin at the right edge.
    QVERIFY(darkPixels(shot, QRect(0, 0, shot.width() / 2, shot.height())) > 0);
    QVERIFY(darkPixels(shot, QRect(0, shot.height() / 2, shot.width(), 20)) > 0);
    constexpr int margin = 4;
    QCOMPARE(darkPixels(shot, QRect(shot.width() - margin, 0, margin, shot.height())), 0);
}

void TextViewEdgesTest::deleteTakesACombiningMarkWithItsLetter()
{
    auto document = documentOf(utf8(u8"ae\u0301b"), TextKind::Utf8);
    TextView view(*document);
    showView(view);
    view.setSelection(1, 1);
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(textOf(*document), std::string("ab"));
    QCOMPARE(view.cursorPosition(), std::uint64_t{1});
}

void TextViewEdgesTest::typingAfterTheCaretWentAwayIsAStepOfItsOwn()
{
    auto document = documentOf("\nlast");
    TextView view(*document);
    showView(view);
    view.setSelection(0, 0);
    QTest::keyClicks(&view, QStringLiteral("ab"));
    // Clicked on the last line and back at the end of "ab".
    click(view, view.characterRect(5).center());
    click(view, QPoint(view.viewport()->width() - 8, view.characterRect(0).center().y()));
    QCOMPARE(view.cursorPosition(), std::uint64_t{2});
    QTest::keyClicks(&view, QStringLiteral("cd"));
    QCOMPARE(textOf(*document), std::string("abcd\nlast"));
    view.undo();
    QCOMPARE(textOf(*document), std::string("ab\nlast"));
    QTest::keyClicks(&view, QStringLiteral("e"));
    view.undo();
    QCOMPARE(textOf(*document), std::string("ab\nlast"));
    view.undo();
    QCOMPARE(textOf(*document), std::string("\nlast"));
}

QTEST_MAIN(TextViewEdgesTest)
#include "text_view_edges_test.moc"
