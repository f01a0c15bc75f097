#include "Pixels.h"
#include "ViewFixture.h"
#include "core/text/document.h"
#include "ui/view/TextView.h"

#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextCharFormat>
#include <QWheelEvent>

using ordelo::TextView;
using ordelo::core::TextKind;

using ordelo::test::documentOf;
using ordelo::test::redPixels;
using ordelo::test::shotOf;
using ordelo::test::showSteadyView;
using ordelo::test::textOf;
using ordelo::test::utf8;

namespace {

// Composes text with its cursor at cursor; formats, when given, are the input method's own.
void compose(TextView &view, const QString &preedit, int cursor,
             const QList<QInputMethodEvent::Attribute> &formats = {})
{
    QList<QInputMethodEvent::Attribute> attributes = formats;
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, cursor, 1);
    QInputMethodEvent event(preedit, attributes);
    QApplication::sendEvent(&view, &event);
}

void commit(TextView &view, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(&view, &event);
}

QInputMethodEvent::Attribute formatOf(int start, int length, const QTextCharFormat &format)
{
    return {QInputMethodEvent::TextFormat, start, length, format};
}

// What the input method was told at its last update: where the caret is, in the window's
// coordinates, and the text around it.
class Told {
public:
    Told()
        : m_connection(QObject::connect(QGuiApplication::inputMethod(),
                                        &QInputMethod::cursorRectangleChanged,
                                        QGuiApplication::inputMethod(), [this] { note(); }))
    {
    }
    Told(const Told &) = delete;
    Told &operator=(const Told &) = delete;
    ~Told() { QObject::disconnect(m_connection); }

    QRect caret;
    QString surrounding;
    int updates = 0;

private:
    void note()
    {
        caret = QGuiApplication::inputMethod()->cursorRectangle().toRect();
        QInputMethodQueryEvent query(Qt::ImSurroundingText);
        QApplication::sendEvent(QGuiApplication::focusObject(), &query);
        surrounding = query.value(Qt::ImSurroundingText).toString();
        ++updates;
    }

    QMetaObject::Connection m_connection;
};

// The caret as the screen shows it, in the window's coordinates: a row high at the left edge of
// the character after it, back columns left of it while composing.
QRect shownCaret(TextView &view, int back = 0)
{
    const QRect cell = view.characterRect(view.cursorPosition());
    const int x = cell.left() - back * view.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    return QRect(view.viewport()->mapTo(view.window(), QPoint(x, cell.top())),
                 QSize(1, cell.height()));
}

QString surroundingOf(TextView &view)
{
    return view.inputMethodQuery(Qt::ImSurroundingText).toString();
}

void wheel(TextView &view, int delta)
{
    const QPointF at(10, 10);
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

std::string words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "word ";
    }
    return text;
}

} // namespace

class TextViewComposingTest : public QObject {
    Q_OBJECT

private slots:
    void inputMethodFollowsTheCaret();
    void inputMethodIsToldOncePerTurn();
    void compositionWrapsWithItsLine();
    void compositionIsShapedAndFormattedAsTheInputMethodSays();
    void clickCommitsTheComposition();
};

void TextViewComposingTest::inputMethodFollowsTheCaret()
{
    // A long first line that wraps into three rows, then short ones.
    std::string text = words(24) + "\r\n";
    for (int line = 1; line < 40; ++line) {
        text += "line " + std::to_string(line) + "\r\n";
    }
    auto document = documentOf(text);
    TextView view(*document);
    Told told;
    showSteadyView(view);
    // An input method asks once as the view takes the focus, and then waits to be told.
    QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    const std::uint64_t longEnd = words(24).size() - 1;
    const auto lineStart = [&](int line) { return document->text().lineStart(line); };

    struct Case {
        const char *name;
        std::function<void()> act;
        // Columns the caret stands left of the character after the caret.
        int back = 0;
        // Only the text around the caret changes, not its place.
        bool textOnly = false;
    };
    const Case cases[] = {
        {"a key", [&] { QTest::keyClick(&view, Qt::Key_Down); }},
        {"a click",
         [&] {
             const QRect cell = view.characterRect(lineStart(2) + 2);
             QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                               QPoint(cell.left() + 1, cell.center().y()));
         }},
        {"typing", [&] { QTest::keyClicks(&view, QStringLiteral("ab")); }},
        {"Delete", [&] { QTest::keyClick(&view, Qt::Key_Delete); }, 0, true},
        {"the vertical bar",
         [&] { view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 2); }},
        {"the wheel", [&] { wheel(view, 120); }},
        {"a selection", [&] { view.setSelection(longEnd, longEnd); }},
        {"word wrap off", [&] { view.setWordWrap(false); }},
        {"the horizontal bar",
         [&] { view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->value() - 60); }},
        {"word wrap on", [&] { view.setWordWrap(true); }},
        {"a larger font",
         [&] {
             QFont font = view.font();
             font.setPixelSize(20);
             view.setFont(font);
         }},
        {"a narrower window", [&] { view.resize(300, 300); }},
        {"composing", [&] { compose(view, QStringLiteral("xyz"), 1); }, 2},
    };
    for (const Case &c : cases) {
        QTRY_COMPARE(told.caret, shownCaret(view));
        const QRect before = told.caret;
        const QString around = told.surrounding;
        c.act();
        // The case must move what it is about, or it would prove nothing.
        if (c.textOnly) {
            QVERIFY2(surroundingOf(view) != around, c.name);
        } else {
            QVERIFY2(shownCaret(view, c.back) != before, c.name);
        }
        QTRY_VERIFY2(told.caret == shownCaret(view, c.back) &&
                         told.surrounding == surroundingOf(view),
                     c.name);
    }
}

void TextViewComposingTest::inputMethodIsToldOncePerTurn()
{
    auto document = documentOf(words(20));
    TextView view(*document);
    Told told;
    showSteadyView(view);
    QTRY_COMPARE(told.caret, shownCaret(view));
    // Until the paint after them, however many moves a turn makes, the input method asks once.
    QTest::qWait(50);
    const int updates = told.updates;
    for (int key = 0; key < 5; ++key) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    }
    QCOMPARE(told.updates, updates);
    QTRY_COMPARE(told.caret, shownCaret(view));
    QTest::qWait(50);
    QCOMPARE(told.updates, updates + 1);
}

void TextViewComposingTest::compositionWrapsWithItsLine()
{
    // A row of 30 letters and a word, then a second line; the view holds about 46 columns.
    auto document = documentOf(std::string(30, 'a') + " bbbb\r\nnext");
    TextView view(*document);
    showSteadyView(view);
    const int row = view.characterRect(0).height();
    const int column = view.fontMetrics().horizontalAdvance(QLatin1Char('x'));
    const int columns = (view.viewport()->width() - 8) / column;
    QVERIFY(columns > 36 && columns < 60);
    view.setSelection(30, 30);
    QCOMPARE(view.characterRect(31).top(), 0);
    QCOMPARE(view.characterRect(38).top(), row);

    // The word after the caret no longer fits beside the composed text: it wraps.
    compose(view, QString(columns - 33, QLatin1Char('x')), columns - 33);
    QCOMPARE(view.characterRect(31).top(), row);
    QCOMPARE(view.characterRect(31).left(), view.characterRect(0).left());
    QCOMPARE(view.characterRect(38).top(), 2 * row);
    QVERIFY(ordelo::test::darkPixels(shotOf(view), QRect(0, row, 5 * column, row)) > 0);

    // Composed text longer than a row wraps itself, and the line after it moves down.
    compose(view, QString(columns + 10, QLatin1Char('y')), columns + 10);
    QCOMPARE(view.characterRect(38).top(), 3 * row);
    const QRect caret =
        view.inputMethodQuery(Qt::ImCursorRectangle).toRect().translated(-view.viewport()->pos());
    QCOMPARE(caret.top(), row);
    QVERIFY(view.viewport()->rect().contains(caret));

    // Gone again, it leaves the rows as they were.
    compose(view, QString(), 0);
    QCOMPARE(view.characterRect(31).top(), 0);
    QCOMPARE(view.characterRect(38).top(), row);
    QCOMPARE(textOf(*document), std::string(30, 'a') + " bbbb\r\nnext");
}

void TextViewComposingTest::compositionIsShapedAndFormattedAsTheInputMethodSays()
{
    // Composed with plain formats, the text shows as it will once committed: a combining mark
    // sits on the letter before it, and letters and a tab after it stand where they will.
    struct Case {
        const char *name;
        std::string text;
        TextKind kind;
        std::uint64_t caret;
        QString composed;
    };
    const Case cases[] = {
        {"letters before a tab", "ab\tcd", TextKind::EightBit, 1, QStringLiteral("xyz")},
        {"a combining mark", utf8(u8"cafe au lait"), TextKind::Utf8, 4, QString(QChar(0x0301))},
    };
    for (const Case &c : cases) {
        auto document = documentOf(c.text, c.kind);
        TextView view(*document);
        showSteadyView(view);
        view.setSelection(c.caret, c.caret);
        const int length = static_cast<int>(c.composed.size());
        compose(view, c.composed, length, {formatOf(0, length, QTextCharFormat())});
        const QImage composing = shotOf(view);
        commit(view, c.composed);
        QVERIFY2(view.preeditText().isEmpty(), c.name);
        QVERIFY2(shotOf(view) == composing, c.name);
    }

    // The input method's own formats colour what it says, and nothing else.
    auto document = documentOf("abc def");
    TextView view(*document);
    showSteadyView(view);
    view.setSelection(3, 3);
    const QImage plain = shotOf(view);
    QTextCharFormat red;
    red.setBackground(Qt::red);
    compose(view, QStringLiteral("xyz"), 3, {formatOf(1, 1, red)});
    const QImage composing = shotOf(view);
    QCOMPARE(redPixels(plain), 0);
    const QRect y = view.characterRect(3).translated(-view.characterRect(3).width() * 2, 0);
    QCOMPARE(redPixels(composing), redPixels(composing.copy(y.adjusted(-1, -1, 1, 1))));
    QVERIFY(redPixels(composing) > y.width() * y.height() / 2);
}

void TextViewComposingTest::clickCommitsTheComposition()
{
    struct Case {
        const char *name;
        // Where the click lands, by the text's offsets while composing.
        std::uint64_t clicked;
        std::uint64_t caret;
    };
    const Case cases[] = {
        {"after the composed text on its row", 5, 8},
        {"on the next line", 11, 14},
        {"before the composed text", 1, 1},
    };
    for (const Case &c : cases) {
        auto document = documentOf("abc def\r\nsecond");
        TextView view(*document);
        showSteadyView(view);
        view.setSelection(3, 3);
        compose(view, QStringLiteral("xyz"), 1);
        const QRect cell = view.characterRect(c.clicked);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          QPoint(cell.left() + 1, cell.center().y()));
        QVERIFY2(view.preeditText().isEmpty(), c.name);
        QVERIFY2(textOf(*document) == "abcxyz def\r\nsecond", c.name);
        QVERIFY2(view.cursorPosition() == c.caret, c.name);
        QVERIFY2(!view.hasSelection(), c.name);
        // The composed word is one edit.
        view.undo();
        QVERIFY2(textOf(*document) == "abc def\r\nsecond", c.name);
    }
}

QTEST_MAIN(TextViewComposingTest)
#include "text_view_composing_test.moc"
