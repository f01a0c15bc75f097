/*
 * Drives TextView by keys, mouse, edits and scrolling, and checks caret and anchor as byte
 * offsets, the document's bytes through textOf, undo steps, scroll bars and drawn pixels. Each
 * test opens a document with documentOf, often kLines with its three kinds of break at known
 * offsets, shows a view over it, and sends events through QTest or one at a time through sendMouse
 * and sendText. cell and inCell turn a line and column into a viewport point, taking a 4-pixel
 * left margin and columns as wide as 'x'. Rows for table-driven tests come from the matching _data
 * slots.
 */
#include "Pixels.h"
#include "ViewFixture.h"
#include "Waits.h"
#include "core/text/document.h"
#include "ui/view/TextPiece.h"
#include "ui/view/TextView.h"

#include <memory>
#include <string>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using ordelo::TextView;
using ordelo::core::Document;
using ordelo::core::TextBuffer;
using ordelo::core::TextKind;

using ordelo::test::darkPixels;
using ordelo::test::documentOf;
using ordelo::test::shotOf;
using ordelo::test::showView;
using ordelo::test::textOf;
using ordelo::test::utf8;

namespace {

// Three lines ending in each kind of break: CR LF at 7, LF at 14, CR at 19.
const std::string kLines = "one two\r\nthree\nfour\rfive";

// The middle of a character cell on screen.
QPoint cell(const TextView &view, int line, int column)
{
    const QFontMetrics metrics(view.font());
    return {4 + column * metrics.horizontalAdvance(QLatin1Char('x')) + 2,
            line * metrics.lineSpacing() + metrics.lineSpacing() / 2};
}

// A point inside a character cell, dx pixels from its left edge.
QPoint inCell(const TextView &view, int line, int column, int dx)
{
    const QFontMetrics metrics(view.font());
    // The fractional advance keeps far columns from drifting by rounding: at 7.6 pixels a column,
    // column 20 starts at 4 + 152 = 156, where a rounded advance of 8 would give 164.
    const qreal left = 4 + column * QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('x'));
    return {static_cast<int>(left) + dx, line * metrics.lineSpacing() + metrics.lineSpacing() / 2};
}

void sendMouse(QWidget *widget, QEvent::Type type, QPoint point, Qt::MouseButtons buttons)
{
    // A press, release or double click names the left button as the one that acted, a move names
    // none; buttons is what is held, so a drag's move passes LeftButton and a move after release
    // NoButton.
    QMouseEvent event(type, point, widget->mapToGlobal(point),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void sendText(QWidget *widget, const QString &text)
{
    // A key press with no key code and only text, as a character no key stands for.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// Appends whole copies of part until at least size bytes are made, so size counts bytes, not
// copies: repeated("line\r\n", 600) gives 100 lines, 600 bytes, and repeated("some words ", 6000)
// gives 546 copies, 6006 bytes. A size of zero gives an empty string.
std::string repeated(const std::string &part, std::size_t size)
{
    std::string text;
    // Room for the last copy, which may run past size.
    text.reserve(size + part.size());
    while (text.size() < size) {
        text += part;
    }
    return text;
}

} // namespace

// QTest runs each private slot as a test; a slot ending in _data fills the rows for the slot of
// the same name, which reads them with QFETCH.
class TextViewTest : public QObject {
    Q_OBJECT
private slots:
    void navigationKeys_data();
    void navigationKeys();
    void shiftSelects();
    void verticalKeysAtTheTextEdges_data();
    void verticalKeysAtTheTextEdges();
    void typingOverASelectionIsOneStep_data();
    void typingOverASelectionIsOneStep();
    void homeAndEndKeepToWrappedRows();
    void editingKeys_data();
    void editingKeys();
    void tabMovesTheFocus();
    void undoAndRedoKeys();
    void eightBitRefusesACharacterWithoutByte();
    void insertedTextLosesItsNuls();
    void utf8CaretStaysOnCharacters();
    void rightToLeftMovesVisually();
    void arabicLettersJoin();
    void mouseSelects();
    void doubleClickTakesTheItemUnderThePointer_data();
    void doubleClickTakesTheItemUnderThePointer();
    void tripleClickTakesTheLineWithItsBreak_data();
    void tripleClickTakesTheLineWithItsBreak();
    void tripleClickDragGrowsByLines();
    void doubleClickDragGrowsByWords_data();
    void doubleClickDragGrowsByWords();
    void dragScrollsAtTheEdge();
    void followsAReloadedDocument();
    void followsAnotherViewsEdits();
    void typingKeepsTheViewStill();
    void scrollBarsFollowWrap();
    void scrollBarMapsToLines();
    void wrapChangeKeepsTheCaretLine();
    void horizontalScrollFollowsTheCaret();
    void paintsTextAndSelection();
    void movesAcrossPieces_data();
    void movesAcrossPieces();
    void longLineCostsAsAShortOne_data();
    void longLineCostsAsAShortOne();
};

void TextViewTest::navigationKeys_data()
{
    QTest::addColumn<qulonglong>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<qulonglong>("expected");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    // Offsets into kLines: "one two" 0 to 7, CR LF 7 to 9, "three" 9 to 14, LF at 14, "four" 15 to
    // 19, CR at 19, "five" 20 to 24. A break is one step for the arrows, so 7 goes right to 9, and
    // Ctrl+Left from 9 stops at 7, the end of the line before.
    QTest::newRow("right") << 6ULL << int(Qt::Key_Right) << none << 7ULL;
    QTest::newRow("right over CR LF") << 7ULL << int(Qt::Key_Right) << none << 9ULL;
    QTest::newRow("left over CR LF") << 9ULL << int(Qt::Key_Left) << none << 7ULL;
    QTest::newRow("left over LF") << 15ULL << int(Qt::Key_Left) << none << 14ULL;
    QTest::newRow("right over CR") << 19ULL << int(Qt::Key_Right) << none << 20ULL;
    QTest::newRow("left at start") << 0ULL << int(Qt::Key_Left) << none << 0ULL;
    QTest::newRow("right at end") << 24ULL << int(Qt::Key_Right) << none << 24ULL;
    QTest::newRow("next word") << 0ULL << int(Qt::Key_Right) << ctrl << 4ULL;
    QTest::newRow("previous word") << 6ULL << int(Qt::Key_Left) << ctrl << 4ULL;
    QTest::newRow("previous word over break") << 9ULL << int(Qt::Key_Left) << ctrl << 7ULL;
    // From 2, column 2 of "three" is 11; from 13, column 4 of "three", Down lands on 19, the end
    // of "four" before its CR.
    QTest::newRow("down keeps column") << 2ULL << int(Qt::Key_Down) << none << 11ULL;
    QTest::newRow("down to shorter line") << 13ULL << int(Qt::Key_Down) << none << 19ULL;
    QTest::newRow("up keeps column") << 11ULL << int(Qt::Key_Up) << none << 2ULL;
    // From 22, column 2 of "five", Up goes past the CR to column 2 of "four", 15 + 2 = 17.
    QTest::newRow("up past CR") << 22ULL << int(Qt::Key_Up) << none << 17ULL;
    QTest::newRow("up on first line") << 2ULL << int(Qt::Key_Up) << none << 2ULL;
    QTest::newRow("home") << 12ULL << int(Qt::Key_Home) << none << 9ULL;
    QTest::newRow("end") << 10ULL << int(Qt::Key_End) << none << 14ULL;
    QTest::newRow("end of last line") << 21ULL << int(Qt::Key_End) << none << 24ULL;
    QTest::newRow("start of text") << 12ULL << int(Qt::Key_Home) << ctrl << 0ULL;
    QTest::newRow("end of text") << 3ULL << int(Qt::Key_End) << ctrl << 24ULL;
    // The text is shorter than a page, so Page Down and Page Up reach its end and its start.
    QTest::newRow("page down") << 1ULL << int(Qt::Key_PageDown) << none << 24ULL;
    QTest::newRow("page up") << 22ULL << int(Qt::Key_PageUp) << none << 0ULL;
}

void TextViewTest::navigationKeys()
{
    QFETCH(qulonglong, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(qulonglong, expected);
    const auto document = documentOf(kLines);
    TextView view(*document);
    showView(view);
    view.setSelection(start, start);
    QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Equal ends place the caret with no selection; anchor equal to the caret shows the key made
    // none.
    QCOMPARE(view.cursorPosition(), expected);
    QCOMPARE(view.anchor(), expected);
}

void TextViewTest::shiftSelects()
{
    const auto document = documentOf(kLines);
    TextView view(*document);
    showView(view);
    // Made before the first move, so the counts below take in every change.
    QSignalSpy selections(&view, &TextView::selectionChanged);
    QSignalSpy moves(&view, &TextView::cursorPositionChanged);
    view.setSelection(2, 2);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(view.anchor(), 2ULL);
    QCOMPARE(view.cursorPosition(), 4ULL);
    QCOMPARE(view.selectedText(), QStringLiteral("e "));
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    // Shift+Down from 4 keeps column 4 and lands on 9 + 4 = 13 in "three".
    QCOMPARE(view.cursorPosition(), 13ULL);
    // selectedText gives the break as a newline, while selectedBytes keeps the CR LF as stored.
    QCOMPARE(view.selectedText(), QStringLiteral("e two\nthre"));
    QCOMPARE(view.selectedBytes(), std::string("e two\r\nthre"));
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(view.cursorPosition(), 24ULL);
    QCOMPARE(view.anchor(), 2ULL);
    // Four keys moved the caret, so each signal came at least four times.
    QVERIFY(selections.count() >= 4);
    QVERIFY(moves.count() >= 4);
    // An arrow without Shift ends the selection at its side.
    QTest::keyClick(&view, Qt::Key_Left);
    // From the selection 2 to 24, Left puts the caret at 2, its left end.
    QCOMPARE(view.cursorPosition(), 2ULL);
    QVERIFY(!view.hasSelection());
    view.selectAll();
    // Each of the CR LF, LF and CR breaks comes out as one newline.
    QCOMPARE(view.selectedText(), QStringLiteral("one two\nthree\nfour\nfive"));
}

void TextViewTest::verticalKeysAtTheTextEdges_data()
{
    QTest::addColumn<qulonglong>("anchor");
    QTest::addColumn<qulonglong>("position");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<qulonglong>("expectedAnchor");
    QTest::addColumn<qulonglong>("expectedPosition");
    // The first line runs from 0 to 9 and the last from 20 to 24; on them Shift+Up and Shift+Down
    // go to 0 and 24.
    QTest::newRow("shift up on the first line") << 2ULL << 2ULL << "Shift+Up" << 2ULL << 0ULL;
    QTest::newRow("shift down on the last line")
        << 21ULL << 21ULL << "Shift+Down" << 21ULL << 24ULL;
    QTest::newRow("shift up twice from the second line")
        << 10ULL << 10ULL << "Shift+Up, Shift+Up" << 10ULL << 0ULL;
    // The column is lost at the text's edge: the way back starts from the edge's own.
    QTest::newRow("shift up, then down") << 2ULL << 2ULL << "Shift+Up, Shift+Down" << 2ULL << 9ULL;
    QTest::newRow("shift down, then up")
        << 22ULL << 22ULL << "Shift+Down, Shift+Up" << 22ULL << 19ULL;
    // Without Shift the arrow on an edge row leaves anchor and caret as they were, selection and
    // all.
    QTest::newRow("up on the first line keeps the selection")
        << 2ULL << 4ULL << "Up" << 2ULL << 4ULL;
    QTest::newRow("down on the last line keeps the selection")
        << 23ULL << 21ULL << "Down" << 23ULL << 21ULL;
}

// On the first or last row Shift with an arrow selects on to the text's edge; a bare arrow
// changes nothing.
void TextViewTest::verticalKeysAtTheTextEdges()
{
    QFETCH(qulonglong, anchor);
    QFETCH(qulonglong, position);
    QFETCH(QString, keys);
    QFETCH(qulonglong, expectedAnchor);
    QFETCH(qulonglong, expectedPosition);
    const auto document = documentOf(kLines);
    TextView view(*document);
    showView(view);
    view.setSelection(anchor, position);
    // QKeySequence reads the comma-separated chords and keySequence sends them one after another.
    QTest::keySequence(&view, QKeySequence(keys));
    QCOMPARE(view.anchor(), expectedAnchor);
    QCOMPARE(view.cursorPosition(), expectedPosition);
    // The keys only move: the text stays kLines in every row.
    QCOMPARE(textOf(*document), kLines);
}

void TextViewTest::typingOverASelectionIsOneStep_data()
{
    QTest::addColumn<qulonglong>("anchor");
    QTest::addColumn<qulonglong>("position");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("typedLater");
    QTest::addColumn<std::string>("typedText");
    QTest::addColumn<std::string>("oneUndo");
    QTest::addColumn<qulonglong>("caret");
    // The first row selects everything with Ctrl+A; the second selects "two" from 7 back to 4.
    // After the undo the caret stands at the end of the restored text, 24 and 7.
    QTest::newRow("the whole text") << 0ULL << 24ULL << "new"
                                    << "" << std::string("new") << kLines << 24ULL;
    QTest::newRow("a word, selected backwards")
        << 7ULL << 4ULL << "xy"
        << "" << std::string("one xy\r\nthree\nfour\rfive") << kLines << 7ULL;
    // A caret move still ends the step: the letter after it is undone alone.
    QTest::newRow("typing after a move") << 0ULL << 3ULL << "ab"
                                         << "c" << std::string("acb two\r\nthree\nfour\rfive")
                                         << std::string("ab two\r\nthree\nfour\rfive") << 1ULL;
}

// The text typed over a selection and the typing that follows undo as one step.
void TextViewTest::typingOverASelectionIsOneStep()
{
    // In the third row "ab" replaces "one", Left moves the caret to 1 and "c" makes "acb two"; the
    // one undo takes back only "c", leaving the caret at 1.
    QFETCH(qulonglong, anchor);
    QFETCH(qulonglong, position);
    QFETCH(QString, typed);
    QFETCH(QString, typedLater);
    QFETCH(std::string, typedText);
    QFETCH(std::string, oneUndo);
    QFETCH(qulonglong, caret);
    const auto document = documentOf(kLines);
    TextView view(*document);
    showView(view);
    // The whole-text row selects through Ctrl+A, so that key's path is covered as well as
    // setSelection.
    if (anchor == 0 && position == kLines.size()) {
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    } else {
        view.setSelection(anchor, position);
    }
    QTest::keyClicks(&view, typed);
    if (!typedLater.isEmpty()) {
        // Typing has already ended the selection, so Left only moves the caret back a character,
        // from 2 to 1 in the third row.
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClicks(&view, typedLater);
    }
    QCOMPARE(textOf(*document), typedText);
    // Ctrl+Z undoes; Ctrl+Shift+Z below redoes back to the typed text.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(textOf(*document), oneUndo);
    QCOMPARE(view.cursorPosition(), caret);
    // The undone text does not come back selected.
    QVERIFY(!view.hasSelection());
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(textOf(*document), typedText);
}

void TextViewTest::homeAndEndKeepToWrappedRows()
{
    // 500 bytes, one line of 100 "word " that wraps into several rows.
    const auto document = documentOf(repeated("word ", 500));
    TextView view(*document);
    showView(view);
    // End stops on the blank that ends the first row rather than on the next row's start.
    QTest::keyClick(&view, Qt::Key_End);
    const qulonglong rowEnd = view.cursorPosition();
    QVERIFY(rowEnd > 20 && rowEnd < 100);
    QCOMPARE(document->text().byteAt(rowEnd), ' ');
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Home);
    // The second row starts straight after that blank.
    QCOMPARE(view.cursorPosition(), rowEnd + 1);
    QTest::keyClick(&view, Qt::Key_End);
    // End on the second row lands about a row's width further: more than 20 past rowEnd and below
    // twice it plus 10.
    QVERIFY(view.cursorPosition() > rowEnd + 20);
    QVERIFY(view.cursorPosition() < 2 * rowEnd + 10);
    // Unwrapped, the line is one row, so End and Home reach the line's ends.
    view.setWordWrap(false);
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.cursorPosition(), document->text().size());
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(view.cursorPosition(), 0ULL);
}

void TextViewTest::editingKeys_data()
{
    QTest::addColumn<qulonglong>("anchor");
    QTest::addColumn<qulonglong>("position");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<qulonglong>("caret");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    // A key of 0 types the typed column with keyClicks instead of pressing a key; offsets are into
    // kLines.
    QTest::newRow("letter") << 3ULL << 3ULL << 0 << none << "x"
                            << QByteArray("onex two\r\nthree\nfour\rfive") << 4ULL;
    QTest::newRow("letter over selection")
        << 4ULL << 7ULL << 0 << none << "2" << QByteArray("one 2\r\nthree\nfour\rfive") << 5ULL;
    QTest::newRow("backspace") << 3ULL << 3ULL << int(Qt::Key_Backspace) << none << ""
                               << QByteArray("on two\r\nthree\nfour\rfive") << 2ULL;
    // Backspace at 9, just after the CR LF, removes both bytes and leaves the caret at 7; Delete
    // at 7 does the same from the other side.
    QTest::newRow("backspace CR LF") << 9ULL << 9ULL << int(Qt::Key_Backspace) << none << ""
                                     << QByteArray("one twothree\nfour\rfive") << 7ULL;
    QTest::newRow("backspace at start") << 0ULL << 0ULL << int(Qt::Key_Backspace) << none << ""
                                        << QByteArray(kLines.c_str()) << 0ULL;
    QTest::newRow("delete CR LF") << 7ULL << 7ULL << int(Qt::Key_Delete) << none << ""
                                  << QByteArray("one twothree\nfour\rfive") << 7ULL;
    // 9 to 16 is "three\nf", so "our" follows the CR LF.
    QTest::newRow("delete selection") << 9ULL << 16ULL << int(Qt::Key_Delete) << none << ""
                                      << QByteArray("one two\r\nour\rfive") << 9ULL;
    QTest::newRow("delete at end") << 24ULL << 24ULL << int(Qt::Key_Delete) << none << ""
                                   << QByteArray(kLines.c_str()) << 24ULL;
    // Ctrl+Backspace at 7 removes "two" before it; Ctrl+Delete at 0 removes "one " after it, blank
    // included.
    QTest::newRow("word backspace") << 7ULL << 7ULL << int(Qt::Key_Backspace) << ctrl << ""
                                    << QByteArray("one \r\nthree\nfour\rfive") << 4ULL;
    QTest::newRow("word delete") << 0ULL << 0ULL << int(Qt::Key_Delete) << ctrl << ""
                                 << QByteArray("two\r\nthree\nfour\rfive") << 0ULL;
    // Return at 3 inserts a CR LF, two bytes, so the caret goes to 5; Enter over 1 to 22 leaves
    // "o", the break and "ve", with the caret at 3.
    QTest::newRow("return") << 3ULL << 3ULL << int(Qt::Key_Return) << none << ""
                            << QByteArray("one\r\n two\r\nthree\nfour\rfive") << 5ULL;
    QTest::newRow("enter over selection")
        << 1ULL << 22ULL << int(Qt::Key_Enter) << none << "" << QByteArray("o\r\nve") << 3ULL;
    // Tab edits nothing here; it moves the focus, as tabMovesTheFocus shows.
    QTest::newRow("tab") << 3ULL << 3ULL << int(Qt::Key_Tab) << none << ""
                         << QByteArray(kLines.c_str()) << 3ULL;
}

void TextViewTest::editingKeys()
{
    QFETCH(qulonglong, anchor);
    QFETCH(qulonglong, position);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    QFETCH(qulonglong, caret);
    const auto document = documentOf(kLines);
    TextView view(*document);
    showView(view);
    view.setSelection(anchor, position);
    // Rows with key 0 type their text; the others press the key with its modifiers.
    if (key == 0) {
        QTest::keyClicks(&view, typed);
    } else {
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(QByteArray::fromStdString(textOf(*document)), expected);
    QCOMPARE(view.cursorPosition(), caret);
    QVERIFY(!view.hasSelection());
    // A key that changes nothing, such as Backspace at the start, must leave the document
    // unmodified.
    QCOMPARE(document->modified(), expected != QByteArray(kLines.c_str()));
}

void TextViewTest::tabMovesTheFocus()
{
    const auto document = documentOf(kLines);
    QWidget window;
    // The layout puts view and next under window, which owns them from then on.
    auto *layout = new QVBoxLayout(&window);
    auto *view = new TextView(*document);
    auto *next = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(next);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    // Tab is not typed: the focus passes to the line edit after the view and the text stays
    // kLines.
    QTest::keyClick(view, Qt::Key_Tab);
    QTRY_VERIFY(next->hasFocus());
    QCOMPARE(textOf(*document), kLines);
}

void TextViewTest::undoAndRedoKeys()
{
    const auto document = documentOf("");
    TextView view(*document);
    showView(view);
    QTest::keyClicks(&view, QStringLiteral("ab"));
    // A caret move ends the typing step.
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClicks(&view, QStringLiteral("c"));
    QCOMPARE(textOf(*document), std::string("acb"));
    // The first undo takes back only "c", with the caret where it was typed, 1; the second takes
    // back "ab".
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(textOf(*document), std::string("ab"));
    QCOMPARE(view.cursorPosition(), 1ULL);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(textOf(*document), std::string());
    QCOMPARE(view.cursorPosition(), 0ULL);
    // Ctrl+Shift+Z and Ctrl+Y both redo one step, each leaving the caret after the redone text.
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(textOf(*document), std::string("ab"));
    QCOMPARE(view.cursorPosition(), 2ULL);
    QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(textOf(*document), std::string("acb"));
    QCOMPARE(view.cursorPosition(), 2ULL);
    view.selectAll();
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(textOf(*document), std::string());
    // Undoing the deletion of everything restores "acb" with the caret at its end, 3.
    view.undo();
    QCOMPARE(textOf(*document), std::string("acb"));
    QCOMPARE(view.cursorPosition(), 3ULL);
}

void TextViewTest::eightBitRefusesACharacterWithoutByte()
{
    // An eight-bit document: each character is one byte, as the expected bytes below show.
    const auto document = documentOf("ab");
    TextView view(*document);
    showView(view);
    view.setSelection(1, 1);
    // Both characters have a byte in this kind, the euro sign 0x80 and é 0xE9, so the caret ends
    // at 3.
    QVERIFY(view.insertText(QStringLiteral("\u20AC\u00E9")));
    QCOMPARE(textOf(*document), std::string("a\x80\xE9"
                                            "b"));
    // Ω has no byte, so the whole insert is refused, x included; a typed Ω is dropped the same
    // way.
    QVERIFY(!view.insertText(QStringLiteral("x\u03A9")));
    sendText(&view, QStringLiteral("\u03A9"));
    QCOMPARE(textOf(*document), std::string("a\x80\xE9"
                                            "b"));
    QCOMPARE(view.cursorPosition(), 3ULL);
    view.selectAll();
    // Reading the selection back turns the bytes into the same characters.
    QCOMPARE(view.selectedText(), QStringLiteral("a\u20AC\u00E9b"));
}

// A document never holds a NUL: text inserted by any way (the program, an input method's
// commit) loses its NULs in either kind, and the rest goes in.
void TextViewTest::insertedTextLosesItsNuls()
{
    // Each kind gets its own document and view in turn.
    for (const TextKind kind : {TextKind::EightBit, TextKind::Utf8}) {
        const auto document = documentOf("ab", kind);
        TextView view(*document);
        showView(view);
        view.setSelection(1, 1);
        // The explicit lengths keep the NUL inside the strings: "x\0y" is 3 UTF-16 units and "\0z"
        // 2.
        QVERIFY(view.insertText(QString::fromUtf16(u"x\0y", 3)));
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromUtf16(u"\0z", 2));
        QApplication::sendEvent(&view, &commit);
        // "xy" went in at 1 and "z" after it at 3, leaving "axyzb" with no NUL.
        QCOMPARE(textOf(*document), std::string("axyzb"));
    }
}

void TextViewTest::utf8CaretStaysOnCharacters()
{
    // a, an astral emoji (4 bytes), e with a combining acute (1 + 2 bytes), b.
    const std::string text = utf8(u8"a\U0001F600e\u0301b");
    // Bytes: a at 0, the emoji 1 to 5, e at 5, its mark 6 to 8, b at 8, end at 9.
    const auto document = documentOf(text, TextKind::Utf8);
    TextView view(*document);
    showView(view);
    // Right steps over whole characters and takes e with its mark as one step, 5 to 8.
    const qulonglong forward[] = {1, 5, 8, 9};
    for (const qulonglong expected : forward) {
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.cursorPosition(), expected);
    }
    const qulonglong back[] = {8, 5, 1, 0};
    for (const qulonglong expected : back) {
        QTest::keyClick(&view, Qt::Key_Left);
        QCOMPARE(view.cursorPosition(), expected);
    }
    // setSelection moves each end down to the start of the character holding it: 3, inside the
    // emoji, to 1, and 7, inside the mark's two bytes, to 6. Unlike the arrows it can stop between
    // e and its mark.
    view.setSelection(3, 7);
    QCOMPARE(view.anchor(), 1ULL);
    QCOMPARE(view.cursorPosition(), 6ULL);
    view.setSelection(5, 5);
    // Backspace at 5 takes the four bytes of the emoji.
    QTest::keyClick(&view, Qt::Key_Backspace);
    QCOMPARE(textOf(*document), utf8(u8"ae\u0301b"));
    // Another four-byte emoji at 1 puts the caret at 5.
    QVERIFY(view.insertText(QStringLiteral("\U0001F601")));
    QCOMPARE(textOf(*document), utf8(u8"a\U0001F601e\u0301b"));
    QCOMPARE(view.cursorPosition(), 5ULL);
    view.selectAll();
    QCOMPARE(view.selectedText(), QStringLiteral("a\U0001F601e\u0301b"));
}

void TextViewTest::rightToLeftMovesVisually()
{
    // Hebrew reads from the right: Left moves on through the text, Right back.
    const auto document = documentOf(utf8(u8"\u05E9\u05DC\u05D5\u05DD"), TextKind::Utf8);
    // Each Hebrew letter is two bytes, so a step moves the caret by 2.
    TextView view(*document);
    showView(view);
    // At 0 the caret is at the line's right end, and Left goes on through the text to 2 and then
    // 4.
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.cursorPosition(), 2ULL);
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.cursorPosition(), 4ULL);
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.cursorPosition(), 2ULL);
}

void TextViewTest::arabicLettersJoin()
{
    // Joined, a letter between two others takes its narrow middle form; drawn one glyph at a
    // time, four of them would be as wide as four alone.
    const auto inkWidth = [](const std::string &text) {
        // Measures the ink: the leftmost and rightmost columns of any pixel darker than mid grey
        // in a shot of the view.
        const auto document = documentOf(text, TextKind::Utf8);
        TextView view(*document);
        showView(view);
        // In a font of glyphs of their own widths, with no caret drawn.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(28);
        view.setFont(font);
        // Without focus no caret is drawn, so only glyphs count as ink.
        view.clearFocus();
        const QImage image = shotOf(view);
        int left = image.width();
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // With no dark pixel at all this comes out negative, which the check alone > 2 catches.
        return right - left + 1;
    };
    const int alone = inkWidth(utf8(u8"\u0628"));
    const int joined = inkWidth(utf8(u8"\u0628\u0628\u0628\u0628"));
    QVERIFY(alone > 2);
    // Four joined letters must take under nine tenths of four separate ones: with one letter 20
    // pixels wide, joined must be under 72.
    QVERIFY2(joined < 4 * alone * 9 / 10,
             qPrintable(QStringLiteral("%1 %2").arg(joined).arg(alone)));
}

void TextViewTest::mouseSelects()
{
    const auto document = documentOf(kLines);
    TextView view(*document);
    showView(view);
    QWidget *surface = view.viewport();
    // The viewport shows an I-beam pointer and the view is named "Editor".
    QCOMPARE(surface->cursor().shape(), Qt::IBeamCursor);
    QCOMPARE(view.objectName(), QStringLiteral("Editor"));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 1, 2));
    QCOMPARE(view.cursorPosition(), 11ULL);
    QVERIFY(!view.hasSelection());
    QTest::mouseClick(surface, Qt::LeftButton, Qt::ShiftModifier, cell(view, 2, 1));
    QCOMPARE(view.anchor(), 11ULL);
    QCOMPARE(view.cursorPosition(), 16ULL);

    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 0, 1));
    QMouseEvent move(QEvent::MouseMove, cell(view, 1, 3), surface->mapToGlobal(cell(view, 1, 3)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 1, 3));
    QCOMPARE(view.anchor(), 1ULL);
    QCOMPARE(view.cursorPosition(), 12ULL);

    QTest::mouseDClick(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 0, 5));
    QCOMPARE(view.selectedText(), QStringLiteral("two"));
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 0, 5));
    QCOMPARE(view.anchor(), 0ULL);
    QCOMPARE(view.cursorPosition(), 9ULL);
}

namespace {

// Offsets: "foo" 0 to 3, "." at 3, "bar" 4 to 7, "(" at 7, "baz" 8 to 11, "," at 11, a blank at
// 12, "qux" 13 to 16, ")" at 16, "=" at 18, "42" 20 to 22, ";" at 22.
const std::string kMarks = "foo.bar(baz, qux) = 42;";

} // namespace

void TextViewTest::doubleClickTakesTheItemUnderThePointer_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("rightHalf");
    QTest::addColumn<QString>("selected");
    struct Row {
        int column;
        const char *left;
        const char *right;
    };
    // Each column's halves: the caret place nearest the pointer picks the word or run of marks
    // that starts there, or the one that ends there when a blank or the line's end follows.
    const Row rows[] = {
        {0, "foo", "foo"}, {3, ".", "bar"}, {7, "(", "baz"}, {11, ",", ","},  {12, ",", "qux"},
        {16, ")", ")"},    {18, "=", "="},  {19, "=", "42"}, {21, "42", ";"}, {22, ";", ""},
    };
    // For column 3, '.', the left half is nearest caret place 3, where "." starts, and the right
    // half nearest 4, where "bar" starts. For column 12, a blank, place 12 ends "," with a blank
    // after it, and place 13 starts "qux".
    for (const Row &row : rows) {
        // The character named in each row is the one at its column.
        const QString mark = QString::fromStdString(kMarks.substr(std::size_t(row.column), 1));
        QTest::addRow("left half of %d '%s'", row.column, qPrintable(mark))
            << row.column << false << QString::fromLatin1(row.left);
        QTest::addRow("right half of %d '%s'", row.column, qPrintable(mark))
            << row.column << true << QString::fromLatin1(row.right);
    }
}

void TextViewTest::doubleClickTakesTheItemUnderThePointer()
{
    QFETCH(int, column);
    QFETCH(bool, rightHalf);
    QFETCH(QString, selected);
    const auto document = documentOf(kMarks);
    TextView view(*document);
    showView(view);
    // dx of 2 or width - 2 puts the pointer just inside the cell's left or right half.
    const int width = QFontMetrics(view.font()).horizontalAdvance(QLatin1Char('x'));
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                       inCell(view, 0, column, rightHalf ? width - 2 : 2));
    QCOMPARE(view.selectedText(), selected);
    // The selection always runs forward, its anchor at the start.
    QVERIFY(view.cursorPosition() >= view.anchor());
}

void TextViewTest::tripleClickTakesTheLineWithItsBreak_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<qulonglong>("from");
    QTest::addColumn<qulonglong>("to");
    QTest::addColumn<std::string>("deleted");
    QTest::newRow("CR LF") << 0 << 0ULL << 9ULL << std::string("three\nfour\rfive");
    QTest::newRow("LF") << 1 << 9ULL << 15ULL << std::string("one two\r\nfour\rfive");
    QTest::newRow("CR") << 2 << 15ULL << 20ULL << std::string("one two\r\nthree\nfive");
    QTest::newRow("last line, no break")
        << 3 << 20ULL << 24ULL << std::string("one two\r\nthree\nfour\r");
}

// A triple click selects the line with its break, so Delete takes the line out.
void TextViewTest::tripleClickTakesTheLineWithItsBreak()
{
    QFETCH(int, line);
    QFETCH(qulonglong, from);
    QFETCH(qulonglong, to);
    QFETCH(std::string, deleted);
    const auto document = documentOf(kLines);
    TextView view(*document);
    showView(view);
    QWidget *surface = view.viewport();
    QTest::mouseDClick(surface, Qt::LeftButton, Qt::NoModifier, cell(view, line, 1));
    // A click at the same point straight after a double click is taken as the third click.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, cell(view, line, 1));
    QCOMPARE(view.anchor(), from);
    QCOMPARE(view.cursorPosition(), to);
    // Delete then takes the whole line and its break, joining its neighbours.
    QTest::keyClick(&view, Qt::Key_Delete);
    QCOMPARE(textOf(*document), deleted);
}

void TextViewTest::tripleClickDragGrowsByLines()
{
    // Lines "one", "two", "three", "four" start at 0, 4, 8 and 14.
    const auto document = documentOf("one\ntwo\nthree\nfour");
    TextView view(*document);
    showView(view);
    QWidget *surface = view.viewport();
    // The events of a real triple click: a click, a press and a double click, a release, a press.
    const QPoint clicked = cell(view, 1, 1);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, clicked);
    sendMouse(surface, QEvent::MouseButtonPress, clicked, Qt::LeftButton);
    sendMouse(surface, QEvent::MouseButtonDblClick, clicked, Qt::LeftButton);
    sendMouse(surface, QEvent::MouseButtonRelease, clicked, Qt::NoButton);
    sendMouse(surface, QEvent::MouseButtonPress, clicked, Qt::LeftButton);
    QCOMPARE(view.anchor(), 4ULL);
    QCOMPARE(view.cursorPosition(), 8ULL);
    // Whole lines with their breaks, the clicked one always among them, as the stock widget.
    struct Step {
        int line = 0;
        int column = 0;
        qulonglong anchor = 0;
        qulonglong position = 0;
    };
    for (const Step step :
         {Step{2, 2, 4, 14}, Step{3, 1, 4, 18}, Step{0, 1, 8, 0}, Step{1, 2, 4, 8}}) {
        sendMouse(surface, QEvent::MouseMove, cell(view, step.line, step.column), Qt::LeftButton);
        QCOMPARE(view.anchor(), step.anchor);
        QCOMPARE(view.cursorPosition(), step.position);
    }
    // After the release a move with no button held changes nothing.
    sendMouse(surface, QEvent::MouseButtonRelease, cell(view, 1, 2), Qt::NoButton);
    sendMouse(surface, QEvent::MouseMove, cell(view, 3, 1), Qt::NoButton);
    QCOMPARE(view.anchor(), 4ULL);
    QCOMPARE(view.cursorPosition(), 8ULL);
}

void TextViewTest::doubleClickDragGrowsByWords_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("toLine");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<int>("dx");
    QTest::addColumn<qulonglong>("anchor");
    QTest::addColumn<qulonglong>("position");
    // "alpha beta gamma delta" then "epsilon zeta"; a word is taken once the pointer is past
    // its middle, and over a blank the selection stays as it was.
    QTest::newRow("inside the word") << 7 << 0 << 9 << 2 << 6ULL << 10ULL;
    QTest::newRow("over the blank after it") << 7 << 0 << 10 << 2 << 6ULL << 10ULL;
    QTest::newRow("start of the next word") << 7 << 0 << 11 << 2 << 6ULL << 11ULL;
    QTest::newRow("before the next word's middle") << 7 << 0 << 13 << 2 << 6ULL << 11ULL;
    QTest::newRow("past the next word's middle") << 7 << 0 << 14 << 6 << 6ULL << 16ULL;
    // Going back, alpha's middle is at 2.5 columns: 2 pixels into column 2 is past it leftward, so
    // the anchor moves to 10, beta's end, and the caret to 0; 6 pixels into column 3 falls short
    // and stops at 5.
    QTest::newRow("back over the blank before it") << 7 << 0 << 5 << 2 << 6ULL << 10ULL;
    QTest::newRow("back past a word's middle") << 7 << 0 << 2 << 2 << 10ULL << 0ULL;
    QTest::newRow("back before a word's middle") << 7 << 0 << 3 << 6 << 10ULL << 5ULL;
    // From gamma at column 14 down into epsilon short of its middle: 11 to 24, epsilon's start.
    QTest::newRow("down to the next line") << 14 << 1 << 2 << 2 << 11ULL << 24ULL;
}

// A double click and a drag go on by whole words from the word clicked.
void TextViewTest::doubleClickDragGrowsByWords()
{
    QFETCH(int, column);
    QFETCH(int, toLine);
    QFETCH(int, toColumn);
    QFETCH(int, dx);
    QFETCH(qulonglong, anchor);
    QFETCH(qulonglong, position);
    const auto document = documentOf("alpha beta gamma delta\r\nepsilon zeta");
    TextView view(*document);
    showView(view);
    QWidget *surface = view.viewport();
    // The events of a real double click: the second press comes before the double click.
    const QPoint clicked = inCell(view, 0, column, 2);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, clicked);
    sendMouse(surface, QEvent::MouseButtonPress, clicked, Qt::LeftButton);
    sendMouse(surface, QEvent::MouseButtonDblClick, clicked, Qt::LeftButton);
    // dx places the pointer within the target cell, before or past a word's middle.
    const QPoint to = inCell(view, toLine, toColumn, dx);
    sendMouse(surface, QEvent::MouseMove, to, Qt::LeftButton);
    QCOMPARE(view.anchor(), anchor);
    QCOMPARE(view.cursorPosition(), position);
    // The release keeps the selection the drag made.
    sendMouse(surface, QEvent::MouseButtonRelease, to, Qt::NoButton);
    QCOMPARE(view.anchor(), anchor);
    QCOMPARE(view.cursorPosition(), position);
    // After the release a move selects nothing more.
    sendMouse(surface, QEvent::MouseMove, inCell(view, 1, 10, 2), Qt::NoButton);
    QCOMPARE(view.cursorPosition(), position);
}

void TextViewTest::dragScrollsAtTheEdge()
{
    // 100 lines of "line\r\n", more than the view shows at once.
    const auto document = documentOf(repeated("line\r\n", 600));
    TextView view(*document);
    showView(view);
    QWidget *surface = view.viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 0, 2));
    // 20 pixels below the viewport with the left button held; the view scrolls on by itself, which
    // QTRY waits for.
    const QPoint below(20, surface->height() + 20);
    QMouseEvent move(QEvent::MouseMove, below, surface->mapToGlobal(below), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QTRY_VERIFY(view.verticalScrollBar()->value() > 5);
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, below);
    const int stopped = view.verticalScrollBar()->value();
    QCOMPARE(view.anchor(), 2ULL);
    QVERIFY(document->text().lineOfOffset(view.cursorPosition()) > 20);
    // Once released, the bar stays where it stopped.
    QVERIFY(
        ordelo::test::neverWithin([&] { return view.verticalScrollBar()->value() != stopped; }));

    // Sideways past the right edge with word wrap off.
    const auto wide = documentOf(repeated("wide words ", 2000));
    // One line of 2002 bytes, shown as a single long row with wrap off.
    TextView across(*wide);
    across.setWordWrap(false);
    showView(across);
    QTest::mousePress(across.viewport(), Qt::LeftButton, Qt::NoModifier, cell(across, 0, 1));
    // Past the right edge at the first row's height.
    const QPoint right(across.viewport()->width() + 20, 5);
    QMouseEvent sideways(QEvent::MouseMove, right, across.viewport()->mapToGlobal(right),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(across.viewport(), &sideways);
    QTRY_VERIFY(across.horizontalScrollBar()->value() > 200);
    QTest::mouseRelease(across.viewport(), Qt::LeftButton, Qt::NoModifier, right);
    QCOMPARE(across.anchor(), 1ULL);
    // Beyond the characters of the first screen.
    QVERIFY(across.cursorPosition() > 50);
}

void TextViewTest::followsAReloadedDocument()
{
    const auto document = documentOf(repeated("line\r\n", 600));
    TextView view(*document);
    showView(view);
    view.setSelection(3000, 3000);
    view.ensureCaretVisible();
    QVERIFY(view.verticalScrollBar()->value() > 0);
    TextBuffer shorter;
    shorter.insert(0, "xy");
    // load replaces the whole text with "xy": the caret is kept within it at 2, its end, and the
    // view returns to the top, with no vertical bar since two bytes fit.
    document->load(std::move(shorter));
    QCOMPARE(view.cursorPosition(), 2ULL);
    QTRY_COMPARE(view.verticalScrollBar()->value(), 0);
    QTRY_VERIFY(!view.verticalScrollBar()->isVisible());
    QVERIFY(darkPixels(shotOf(view)) > 10);
}

void TextViewTest::followsAnotherViewsEdits()
{
    const auto document = documentOf(kLines);
    TextView first(*document);
    // Held by pointer so it can be destroyed midway; it is never shown.
    auto second = std::make_unique<TextView>(*document);
    showView(first);
    second->setSelection(16, 22);
    QSignalSpy moves(second.get(), &TextView::cursorPositionChanged);
    first.setSelection(0, 0);
    // Two bytes typed at 0 push the second view's selection from 16 to 22 to 18 to 24, with one
    // move signal per letter.
    QTest::keyClicks(&first, QStringLiteral("ab"));
    QCOMPARE(second->anchor(), 18ULL);
    QCOMPARE(second->cursorPosition(), 24ULL);
    QCOMPARE(second->selectedText(), QStringLiteral("our\nfi"));
    QCOMPARE(moves.count(), 2);
    // The selection's text removed from under it leaves the caret where it was.
    first.setSelection(17, 25);
    first.removeSelectedText();
    QCOMPARE(second->anchor(), 17ULL);
    QCOMPARE(second->cursorPosition(), 17ULL);
    // A view gone no longer listens.
    second.reset();
    // The first view's caret is at 17, so "c" goes in before the remaining "e".
    QTest::keyClicks(&first, QStringLiteral("c"));
    QCOMPARE(textOf(*document), std::string("abone two\r\nthree\nce"));
}

void TextViewTest::typingKeepsTheViewStill()
{
    // One paragraph of many rows, scrolled into its middle: a letter typed there leaves the
    // view where it was.
    const auto document = documentOf(repeated("some words ", 6000) + "\r\nend");
    // 546 copies, 6006 bytes of one paragraph, then "\r\nend".
    TextView view(*document);
    showView(view);
    QScrollBar *bar = view.verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 100);
    bar->setValue(40);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell(view, 5, 3));
    const qulonglong caret = view.cursorPosition();
    QVERIFY(caret > 1000);
    QTest::keyClicks(&view, QStringLiteral("x"));
    QCOMPARE(view.cursorPosition(), caret + 1);
    QCOMPARE(bar->value(), 40);
    // Deleting the lines the view starts in puts it where they were.
    view.setSelection(100, document->text().size() - 1);
    view.removeSelectedText();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(textOf(*document), repeated("some words ", 6000).substr(0, 100) + "d");
}

void TextViewTest::scrollBarsFollowWrap()
{
    struct Case {
        const char *name;
        std::string text;
        bool wrap;
        bool vertical;
        bool horizontal;
    };
    // wide is one line of 3003 bytes, tall 100 short lines.
    const std::string wide = repeated("wide words ", 3000);
    const std::string tall = repeated("line\r\n", 600);
    // Wrapped, the wide line grows rows and needs only the vertical bar; unwrapped it is one row
    // and needs only the horizontal one. tall needs the vertical bar either way.
    const Case cases[] = {
        {"short, wrap", kLines, true, false, false},
        {"short, no wrap", kLines, false, false, false},
        {"wide, wrap", wide, true, true, false},
        {"wide, no wrap", wide, false, false, true},
        {"tall, wrap", tall, true, true, false},
        {"tall, no wrap", tall, false, true, false},
    };
    for (const Case &entry : cases) {
        const auto document = documentOf(entry.text);
        TextView view(*document);
        // Set before showing, so the first layout already has the chosen wrap.
        view.setWordWrap(entry.wrap);
        showView(view);
        QVERIFY2(QTest::qWaitFor([&] {
                     return view.verticalScrollBar()->isVisible() == entry.vertical &&
                            view.horizontalScrollBar()->isVisible() == entry.horizontal;
                 }),
                 entry.name);
        QCOMPARE(view.wordWrap(), entry.wrap);
    }
}

void TextViewTest::scrollBarMapsToLines()
{
    std::string text;
    for (int line = 0; line < 4000; ++line) {
        text += "line " + std::to_string(line) + "\r\n";
    }
    const auto document = documentOf(text);
    for (const bool wrap : {true, false}) {
        TextView view(*document);
        view.setWordWrap(wrap);
        showView(view);
        QScrollBar *bar = view.verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        // Halfway down the bar must show lines near 2000 at the top in both modes, so the bar
        // counts lines, not rows.
        bar->setValue(bar->maximum() / 2);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 2));
        const std::uint64_t top = document->text().lineOfOffset(view.cursorPosition());
        QVERIFY2(top > 1900 && top < 2000, qPrintable(QString::number(top)));
        // The last line rises no higher than the bottom of the view.
        bar->setValue(bar->maximum());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(5, view.viewport()->height() - 5));
        QCOMPARE(document->text().lineOfOffset(view.cursorPosition()), 4000ULL);
        // Page Up takes the bar off its maximum and Ctrl+Home back to 0.
        QTest::keyClick(&view, Qt::Key_PageUp);
        QVERIFY(bar->value() < bar->maximum());
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
    }
}

void TextViewTest::wrapChangeKeepsTheCaretLine()
{
    std::string text;
    // 400 lines of about 600 bytes each, each wrapping into several rows.
    for (int line = 0; line < 400; ++line) {
        text += "line " + std::to_string(line) + " " + repeated("long ", 120) + "\r\n";
    }
    const auto document = documentOf(text);
    TextView view(*document);
    showView(view);
    const std::uint64_t caret = document->text().lineStart(300);
    view.setSelection(caret, caret);
    view.ensureCaretVisible();
    view.setWordWrap(false);
    QScrollBar *bar = view.verticalScrollBar();
    QVERIFY(bar->value() <= 300 && 300 < bar->value() + bar->pageStep());
    QTest::keyClick(&view, Qt::Key_PageDown);
    QVERIFY(bar->value() > 300);
    const std::uint64_t line = document->text().lineOfOffset(view.cursorPosition());
    QVERIFY(line > 300);
    // Wrapping again must keep the caret's line between the lines at the view's top and bottom.
    view.setWordWrap(true);
    // The lines at the top and at the bottom of the view, found by clicking there.
    const auto lineAt = [&](int y) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, y));
        return document->text().lineOfOffset(view.cursorPosition());
    };
    QVERIFY(lineAt(view.viewport()->height() - 5) >= line);
    QVERIFY(lineAt(2) <= line);
    // So does a narrower window, whose rows are laid out again.
    const std::uint64_t middle = document->text().lineStart(200);
    view.setSelection(middle, middle);
    view.ensureCaretVisible();
    view.resize(250, 300);
    // The resize lands later; the wait ensures the rows are laid out for the narrower viewport
    // before lines are read.
    QTRY_COMPARE(view.viewport()->width() < 250, true);
    const std::uint64_t bottom = lineAt(view.viewport()->height() - 5);
    const std::uint64_t top = lineAt(2);
    QVERIFY(top <= 200 && 200 <= bottom);
    // Scrolling moves the view, not the caret.
    const int before = bar->value();
    // A negative angle delta scrolls down, raising the bar's value.
    QWheelEvent wheel(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    QVERIFY(bar->value() > before);
}

void TextViewTest::horizontalScrollFollowsTheCaret()
{
    // 100 copies, 1100 bytes in one long line with wrap off, then a short line.
    const auto document = documentOf(repeated("wide words ", 1100) + "\r\nshort");
    TextView view(*document);
    view.setWordWrap(false);
    showView(view);
    QScrollBar *bar = view.horizontalScrollBar();
    QCOMPARE(bar->value(), 0);
    // End on the long line scrolls right to show the caret; Home below scrolls back to 0.
    QTest::keyClick(&view, Qt::Key_End);
    QVERIFY(bar->value() > 0);
    QTRY_VERIFY(bar->isVisible());
    // The caret at the end of the line is drawn: the text there is on screen.
    QVERIFY(darkPixels(shotOf(view)) > 50);
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(bar->value(), 0);
    bar->setValue(bar->maximum());
    // At the bar's maximum a click near the right edge lands past byte 1000 of the 1100.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(view.viewport()->width() - 12, 5));
    QVERIFY(view.cursorPosition() > 1000);
}

void TextViewTest::paintsTextAndSelection()
{
    const auto document = documentOf(kLines);
    TextView view(*document);
    // White base and black text let darkPixels count text; a red highlight lets redPixels count
    // the selection.
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Highlight, Qt::red);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Unfocused windows hide the selection.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    view.setPalette(palette);
    showView(view);
    const auto shot = [&view] { return shotOf(view); };
    QImage plain = shot();
    QVERIFY(darkPixels(plain) > 50);
    QCOMPARE(ordelo::test::redPixels(plain), 0);
    // 0 to 7 is "one two" without its CR LF.
    view.setSelection(0, 7);
    const QImage selected = shot();
    const int red = ordelo::test::redPixels(selected);
    QVERIFY(red > 100);
    // Only the first row is selected, its line break with it.
    view.setSelection(0, 9);
    QVERIFY(ordelo::test::redPixels(shot()) > red);
    QCOMPARE(ordelo::test::redPixels(shot().copy(0, QFontMetrics(view.font()).lineSpacing() + 1,
                                                 selected.width(), selected.height())),
             0);
    // Activating another window makes the view inactive, whose highlight is white, so no red
    // shows.
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(!view.isActiveWindow());
    QCOMPARE(ordelo::test::redPixels(shot()), 0);
}

void TextViewTest::movesAcrossPieces_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<TextKind>("kind");
    const QByteArray words("lorem ipsum dolor ");
    // No blank to cut after: the cut falls between two characters of three bytes each.
    const QByteArray packed = QByteArray::fromStdString(utf8(u8"a\u00E9"));
    QTest::newRow("wrap") << true << words << TextKind::EightBit;
    QTest::newRow("no wrap") << false << words << TextKind::EightBit;
    QTest::newRow("UTF-8 without blanks, wrap") << true << packed << TextKind::Utf8;
    QTest::newRow("UTF-8 without blanks, no wrap") << false << packed << TextKind::Utf8;
}

void TextViewTest::movesAcrossPieces()
{
    QFETCH(bool, wrap);
    QFETCH(QByteArray, part);
    QFETCH(TextKind, kind);
    // 5 × kPieceBytes bytes of part in one line, so the line splits into several pieces.
    const auto document =
        documentOf(repeated(part.toStdString(), 5 * ordelo::view::kPieceBytes), kind);
    TextView view(*document);
    view.setWordWrap(wrap);
    showView(view);
    const ordelo::view::LinePieces pieces(document->text(), 0);
    QVERIFY(pieces.count() > 2);
    const qulonglong cut = pieces.start(1);
    QVERIFY(document->text().isCharBoundary(cut));
    // The next character boundary past the cut: cut + 1 in eight-bit text, further where a
    // two-byte character starts at the cut.
    qulonglong after = cut + 1;
    while (!document->text().isCharBoundary(after)) {
        ++after;
    }
    // In UTF-8, cut - 1 may lie inside a character, so before is where the caret really went.
    view.setSelection(cut - 1, cut - 1);
    const qulonglong before = view.cursorPosition();
    QVERIFY(before < cut);
    // Two Right presses cross the cut one character at a time; two Left presses below come back.
    const qulonglong steps[] = {cut, after};
    for (const qulonglong expected : steps) {
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.cursorPosition(), expected);
    }
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    QCOMPARE(view.cursorPosition(), before);
    // Word moves are checked only for eight-bit text, and the bar and row moves below only with
    // wrap.
    if (kind == TextKind::Utf8) {
        return;
    }
    QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
    QVERIFY(view.cursorPosition() < before);
    if (!wrap) {
        return;
    }
    // The bar dragged to its end shows the line's last rows.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, view.viewport()->height() - 5));
    QVERIFY(view.cursorPosition() + 200 > document->text().size());
    // Row by row down through every piece to the last row, and back up.
    view.setSelection(0, 0);
    qulonglong last = 0;
    // Down until the caret stops moving, each press further on, for up to 5000 rows; the last row
    // must end within 100 bytes of the text's end.
    for (int row = 0; row < 5000; ++row) {
        QTest::keyClick(&view, Qt::Key_Down);
        if (view.cursorPosition() == last) {
            break;
        }
        QVERIFY(view.cursorPosition() > last);
        last = view.cursorPosition();
    }
    QVERIFY(last + 100 > document->text().size());
    // Then Up, each press strictly back, until the caret is within the first 100 bytes.
    for (int row = 0; row < 5000 && view.cursorPosition() > 100; ++row) {
        QTest::keyClick(&view, Qt::Key_Up);
        QVERIFY(view.cursorPosition() < last);
        last = view.cursorPosition();
    }
    QVERIFY(view.cursorPosition() < 100);
}

void TextViewTest::longLineCostsAsAShortOne_data()
{
    QTest::addColumn<bool>("wrap");
    QTest::newRow("wrap") << true;
    QTest::newRow("no wrap") << false;
}

void TextViewTest::longLineCostsAsAShortOne()
{
    QFETCH(bool, wrap);
    // One vector per run, index 0 for the smaller text; each holds the first layout, then one
    // entry per step.
    std::vector<std::uint64_t> costs[2];
    // 2 << 20 is 2,097,152 bytes and 20 << 20 ten times that; repeated rounds each up to whole
    // copies.
    const std::size_t sizes[] = {std::size_t{2} << 20, std::size_t{20} << 20};
    for (int run = 0; run < 2; ++run) {
        const auto document = documentOf(repeated("lorem ipsum dolor ", sizes[run]));
        TextView view(*document);
        view.setWordWrap(wrap);
        showView(view);
        // Waits until the first paint has laid something out, so the first entry is not zero.
        QTRY_VERIFY(view.laidOutCharacters() > 0);
        std::uint64_t seen = view.laidOutCharacters();
        // Lets queued events run and repaints at once, then records the characters laid out since
        // the last record.
        const auto cost = [&] {
            QApplication::processEvents();
            view.viewport()->repaint();
            const std::uint64_t now = view.laidOutCharacters();
            costs[run].push_back(now - seen);
            seen = now;
        };
        costs[run].push_back(seen);
        // The steps, each followed by one cost: Ctrl+End, a typed letter, Ctrl+Home, Page Down and
        // Right.
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        cost();
        QCOMPARE(view.cursorPosition(), document->text().size());
        QVERIFY(darkPixels(shotOf(view)) > 50);
        QTest::keyClicks(&view, QStringLiteral("x"));
        cost();
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        cost();
        QTest::keyClick(&view, Qt::Key_PageDown);
        cost();
        QTest::keyClick(&view, Qt::Key_Right);
        cost();
        // The caret blinks without laying anything out.
        QVERIFY(ordelo::test::neverWithin([&] { return view.laidOutCharacters() != seen; },
                                          std::chrono::milliseconds(1200)));
    }
    // Both runs record six entries, compared step by step, the first layout included: with
    // kPieceBytes of P, each step of the larger run may lay out 8P at most and no more than 2P
    // beyond the same step of the smaller.
    for (std::size_t step = 0; step < costs[0].size(); ++step) {
        // Each step lays out a few pieces at most, as many for either length.
        QVERIFY2(costs[1][step] <= 8 * ordelo::view::kPieceBytes,
                 qPrintable(QString::number(costs[1][step])));
        QVERIFY(costs[1][step] <= costs[0][step] + 2 * ordelo::view::kPieceBytes);
    }
}

QTEST_MAIN(TextViewTest)
#include "text_view_test.moc"
