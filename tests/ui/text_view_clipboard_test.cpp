/*
 * Drives a TextView over an in-memory Document through its clipboard, primary-selection and
 * drag-and-drop paths, and checks the document's bytes, the caret, the clipboard's text and the
 * undo steps that result. The helpers in the anonymous namespace turn a line and column into
 * viewport pixels, fill the clipboard, and replay the events the window system sends during a
 * drag. Every test builds its document with documentOf and wraps it in a view, and most read the
 * bytes back with textOf. Tests that touch the primary selection first choose a clipboard mode
 * from the platform and pass it to the view through a HookGuard. Tests that drag replace the real
 * drag loop with a runner set on the view, and the memory test lowers the available memory through
 * a core override.
 */
#include "Pixels.h"
#include "TestHooks.h"
#include "ViewFixture.h"
#include "core/text/document.h"
#include "core/text/document_file.h"
#include "core/text/memory_rule.h"
#include "ui/view/TextView.h"

#include <memory>
#include <string>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using ordelo::TextView;
using ordelo::core::Document;
using ordelo::core::TextBuffer;
using ordelo::core::TextKind;

// QTest::addColumn and QFETCH need these types registered as metatypes, since the data tables
// below carry TextKind and raw byte strings.
Q_DECLARE_METATYPE(ordelo::core::TextKind)
Q_DECLARE_METATYPE(std::string)

using ordelo::test::darkPixels;
using ordelo::test::documentOf;
using ordelo::test::shotOf;
using ordelo::test::showView;
using ordelo::test::textOf;
using ordelo::test::utf8;

namespace {

// The left edge of a character cell, half way down its row: where a drop there goes in.
QPoint gap(const TextView &view, int line, int column)
{
    // Every column is taken to be as wide as an 'x', so the arithmetic only matches the view for a
    // fixed-pitch font.
    const QFontMetricsF metrics(view.font());
    return QPointF(4 + column * metrics.horizontalAdvance(QLatin1Char('x')),
                   (line + 0.5) * metrics.lineSpacing())
        .toPoint();
}

// The middle of a character cell on screen.
QPoint cell(const TextView &view, int line, int column)
{
    // A 3 px shift puts the point inside the glyph instead of on its left edge. A double click
    // there picks that character's word, and a press there falls inside a selection that starts at
    // the column.
    return gap(view, line, column) + QPoint(3, 0);
}

// The clipboard takes ownership of the QMimeData, so it is created on the heap and never deleted
// here.
void putText(const QString &text, QClipboard::Mode mode = QClipboard::Clipboard)
{
    // Plain text only, with no other formats, so the view sees exactly what the case gives it,
    // including any NULs.
    auto *data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data, mode);
}

// Offers image data and no text, so the clipboard holds something that canPaste should refuse.
void putPicture()
{
    auto *data = new QMimeData;
    // The image's size and colour don't matter; it only needs to be a valid image.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    data->setImageData(picture);
    QApplication::clipboard()->setMimeData(data);
}

// The clipboard's plain text, or a null string when it offers none.
QString clipboardText(QClipboard::Mode mode = QClipboard::Clipboard)
{
    // When the clipboard offers nothing, data can be null, so it is checked before hasText.
    const QMimeData *data = QApplication::clipboard()->mimeData(mode);
    // A null QString, rather than an empty one, is what the tests compare against when nothing
    // textual is offered.
    return data && data->hasText() ? data->text() : QString();
}

// The event is built by hand so that its buttons field carries LeftButton. The view then sees a
// move with the button still held, which is what extends a selection or starts a drag.
void moveMouse(QWidget *widget, QPoint point)
{
    QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// Drags data over target to point and drops it there, as the window system delivers a drag;
// returns the action the drop was accepted with, or IgnoreAction.
Qt::DropAction dropAt(QWidget *target, const QMimeData *data, QPoint point,
                      Qt::DropAction action = Qt::CopyAction)
{
    // Both actions are offered on every event, so only the proposed action decides between a copy
    // and a move.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    // Enter, move and drop are sent in that order. A view that only takes a drop after accepting
    // the enter and the move would refuse it otherwise.
    QDragEnterEvent enter(point, offered, data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(action);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(point, offered, data, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(action);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(point), offered, data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(action);
    QApplication::sendEvent(target, &drop);
    // An unaccepted drop reports IgnoreAction, whatever action was proposed, so callers can tell a
    // refusal from a copy.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

} // namespace

// QTest runs each private slot as a test, and a slot named with a _data suffix supplies the rows
// for the slot of the same name.
class TextViewClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void copyTakesTheRawText_data();
    void copyTakesTheRawText();
    void pasteInserts_data();
    void pasteInserts();
    void cutAndPasteUndoWhole();
    void clipboardKeys_data();
    void clipboardKeys();
    void primarySelection();
    void selectAllReachesPrimary_data();
    void selectAllReachesPrimary();
    void middleClickPastesPrimary();
    void dropFromOutside();
    void dragOfTheSelection_data();
    void dragOfTheSelection();
    void clickInsideTheSelectionCollapsesIt();
    void droppedFilesRefused();
    void tooLittleMemory();
};

void TextViewClipboardTest::copyTakesTheRawText_data()
{
    QTest::addColumn<TextKind>("kind");
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<std::string>("pasted");
    // Holds one of each break: CR LF, a lone LF and a lone CR. The clip column shows each as LF,
    // and the pasted column shows each as CR LF.
    const std::string breaks = "a\r\nb\nc\rd";
    const std::string crlf = "a\r\nb\r\nc\r\nd";
    // Non-ASCII single bytes in an 8-bit text. The clip column gives the characters the view is
    // expected to turn them into, and pasting must give back exactly these bytes.
    const std::string noBreak = "no\xA0space \x93q\x94";
    // The same idea for UTF-8: multi-byte characters and a CR LF, all of which must come back
    // unchanged apart from the break.
    const std::string wide = utf8(u8"é\u00A0€\r\nЖ");
    QTest::newRow("8-bit no-break space, copied")
        << TextKind::EightBit << noBreak << false << QString::fromUtf8(u8"no\u00A0space “q”")
        << noBreak;
    QTest::newRow("8-bit breaks, cut")
        << TextKind::EightBit << breaks << true << QStringLiteral("a\nb\nc\nd") << crlf;
    QTest::newRow("UTF-8 breaks, copied")
        << TextKind::Utf8 << breaks << false << QStringLiteral("a\nb\nc\nd") << crlf;
    QTest::newRow("UTF-8 no-break space, cut")
        << TextKind::Utf8 << wide << true << QString::fromUtf8(u8"é\u00A0€\nЖ") << wide;
}

// What the clipboard gets reads as the text does, and pasted back it gives the same bytes with
// every break a CR LF.
void TextViewClipboardTest::copyTakesTheRawText()
{
    QFETCH(TextKind, kind);
    QFETCH(std::string, bytes);
    QFETCH(bool, cut);
    QFETCH(QString, clip);
    QFETCH(std::string, pasted);
    // Clearing first means text left over from an earlier test can't satisfy the comparisons
    // below.
    QApplication::clipboard()->clear();
    const auto document = documentOf(bytes, kind);
    TextView view(*document);
    view.selectAll();
    if (cut) {
        view.cut();
    } else {
        view.copy();
    }
    QCOMPARE(clipboardText(), clip);
    // A cut empties the source completely, because everything was selected; a copy leaves it byte
    // for byte.
    QCOMPARE(textOf(*document), cut ? std::string() : bytes);
    QVERIFY(view.canPaste());

    // A second, empty document of the same kind shows that the paste comes from the clipboard, not
    // from the first view.
    const auto target = documentOf({}, kind);
    TextView into(*target);
    into.paste();
    QCOMPARE(textOf(*target), pasted);
    // In an empty target, the caret after a paste sits at the end of what was inserted, so it
    // equals the byte count. For example, "a\r\nb\r\nc\r\nd" is 10 bytes.
    QCOMPARE(into.cursorPosition(), static_cast<std::uint64_t>(pasted.size()));
}

void TextViewClipboardTest::pasteInserts_data()
{
    QTest::addColumn<TextKind>("kind");
    QTest::addColumn<std::string>("before");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<std::string>("after");
    QTest::addColumn<int>("caret");
    // NULs at the start, middle and end of the text, plus a lone LF. The view is expected to drop
    // all the NULs and turn the LF into CR LF.
    const QString withNul = QStringLiteral("x") + QChar(0) + QStringLiteral("y\n") + QChar(0);
    // "xy\r\n" is 4 bytes put in at offset 1, so "ab" becomes "axy\r\nb" and the caret lands at 1
    // + 4 = 5.
    QTest::newRow("NULs dropped, breaks made CR LF")
        << TextKind::EightBit << std::string("ab") << 1 << 1 << false << withNul
        << std::string("axy\r\nb") << 5;
    QTest::newRow("the selection replaced") << TextKind::EightBit << std::string("one two") << 0
                                            << 3 << false << "six" << std::string("six two") << 3;
    // A clipboard with only an image makes canPaste false. The paste then changes nothing, and the
    // caret stays at the selection's end, 3.
    QTest::newRow("a picture pastes nothing")
        << TextKind::EightBit << std::string("one two") << 0 << 3 << true << QString()
        << std::string("one two") << 3;
    // Once the NULs are dropped, nothing is left to insert, so the selection is not replaced
    // either.
    QTest::newRow("only NULs paste nothing")
        << TextKind::EightBit << std::string("one two") << 0 << 3 << false << QString(QChar(0))
        << std::string("one two") << 3;
    // The text already holds bytes beyond ASCII, so a character with no byte makes the whole paste
    // refused, not just that character.
    QTest::newRow("8-bit: a character with no byte refused")
        << TextKind::EightBit << std::string("\xE9t\xE9 two") << 0 << 3 << false
        << QString::fromUtf8(u8"aЖb") << std::string("\xE9t\xE9 two") << 3;
    // Here the 8-bit text is still pure ASCII, so the paste is taken as UTF-8. é and Ж take 2
    // bytes each and b takes 1, so replacing "one" leaves the caret at 5.
    QTest::newRow("8-bit of ASCII: becomes UTF-8 for the whole paste")
        << TextKind::EightBit << std::string("one two") << 0 << 3 << false
        << QString::fromUtf8(u8"\u00E9Жb") << utf8(u8"\u00E9Жb two") << 5;
    // Each character maps to a single byte, giving a two-byte insert at offset 1 and a caret at 3.
    QTest::newRow("8-bit: a character it has a byte for")
        << TextKind::EightBit << std::string("ab") << 1 << 1 << false
        << QString::fromUtf8(u8"\u00A0€")
        << std::string("a\xA0\x80"
                       "b")
        << 3;
    // The lone CR becomes CR LF. Ж takes 2 bytes, CR LF 2 and € 3, so the caret ends at 1 + 7 = 8.
    QTest::newRow("UTF-8: any character") << TextKind::Utf8 << std::string("ab") << 1 << 1 << false
                                          << QString::fromUtf8(u8"Ж\r€") << utf8(u8"aЖ\r\n€b") << 8;
}

void TextViewClipboardTest::pasteInserts()
{
    QFETCH(TextKind, kind);
    QFETCH(std::string, before);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, picture);
    QFETCH(QString, clip);
    QFETCH(std::string, after);
    QFETCH(int, caret);
    if (picture) {
        putPicture();
    } else {
        putText(clip);
    }
    const auto document = documentOf(before, kind);
    TextView view(*document);
    // The clipboard is filled before the view exists, so canPaste must read the clipboard as it
    // stands, not an earlier notification.
    QCOMPARE(view.canPaste(), !picture);
    view.setSelection(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to));
    view.paste();
    QCOMPARE(textOf(*document), after);
    QCOMPARE(view.cursorPosition(), static_cast<std::uint64_t>(caret));
    // A refused or empty paste must also leave the modified flag clear, so this check is tied to
    // whether the bytes actually changed.
    QCOMPARE(document->modified(), after != before);
}

void TextViewClipboardTest::cutAndPasteUndoWhole()
{
    const auto document = documentOf("one two three");
    TextView view(*document);
    // Offsets 4 to 8 cover "two ", with its trailing blank, which is why the clipboard holds "two
    // ".
    view.setSelection(4, 8);
    view.cut();
    QCOMPARE(textOf(*document), std::string("one three"));
    QCOMPARE(clipboardText(), QStringLiteral("two "));
    // One undo brings the whole cut back in a single step.
    view.undo();
    QCOMPARE(textOf(*document), std::string("one two three"));

    // Pasted over a selection: one undo brings the selected text back.
    putText(QStringLiteral("six\nseven"));
    view.setSelection(0, 3);
    view.paste();
    // The LF on the clipboard is stored as CR LF, so the 10 bytes of "six\r\nseven" put the caret
    // at 10.
    QCOMPARE(textOf(*document), std::string("six\r\nseven two three"));
    QCOMPARE(view.cursorPosition(), 10ULL);
    view.undo();
    QCOMPARE(textOf(*document), std::string("one two three"));
    // Redo must repeat the paste as one step as well, both the removal and the insert.
    view.redo();
    QCOMPARE(textOf(*document), std::string("six\r\nseven two three"));
}

void TextViewClipboardTest::clipboardKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<std::string>("after");
    QTest::addColumn<QString>("clip");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    // In each row "two" is selected. Copy keys leave the text and put "two" on the clipboard, cut
    // keys also remove it, and paste keys replace it with "clip".
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << std::string("one two") << "two";
    QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << ctrl << std::string("one two") << "two";
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << ctrl << std::string("one ") << "two";
    QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << shift << std::string("one ") << "two";
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << std::string("one clip") << "clip";
    QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << shift << std::string("one clip")
                                  << "clip";
}

void TextViewClipboardTest::clipboardKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(std::string, after);
    QFETCH(QString, clip);
    // The clipboard starts as "clip". A copy or cut is only proven by the clipboard changing to
    // "two", and a paste has known text to insert.
    putText(QStringLiteral("clip"));
    const auto document = documentOf("one two");
    TextView view(*document);
    // The view is shown before keys are sent, as in every test here that sends keys or mouse
    // events.
    showView(view);
    view.setSelection(4, 7);
    QTest::keyClick(&view, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(textOf(*document), after);
    QCOMPARE(clipboardText(), clip);
}

// Selecting by mouse or keys offers the text as the primary selection; the program's own
// setSelection does not.  Where the platform has no primary selection, the hook stands the
// clipboard in for it so the same path runs.
void TextViewClipboardTest::primarySelection()
{
    // Where the platform has no selection buffer, the ordinary clipboard is used in its place, so
    // the same assertions run on every platform.
    const bool real = QApplication::clipboard()->supportsSelection();
    const QClipboard::Mode mode = real ? QClipboard::Selection : QClipboard::Clipboard;
    // HookGuard receives the setter, the mode for this test and the mode in force before it.
    const auto guard = ordelo::test::HookGuard<QClipboard::Mode>(&TextView::setPrimaryMode, mode,
                                                                 TextView::primaryMode());
    putText(QStringLiteral("before"), mode);
    const auto document = documentOf("one two\r\nthree");
    TextView view(*document);
    showView(view);
    // A selection made by the program itself must leave "before" on the primary selection.
    view.setSelection(0, 3);
    QCOMPARE(clipboardText(mode), QStringLiteral("before"));

    QWidget *surface = view.viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, gap(view, 0, 4));
    moveMouse(surface, gap(view, 1, 2));
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, gap(view, 1, 2));
    QCOMPARE(clipboardText(mode), QStringLiteral("two\nth"));

    // Extending by one character with Shift+Right updates the primary selection again.
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(clipboardText(mode), QStringLiteral("two\nthr"));
    // Taken as it was selected, whatever the text becomes afterwards.
    const QMimeData *offered = QApplication::clipboard()->mimeData(mode);
    QVERIFY(offered && offered->formats().contains(QStringLiteral("text/plain")));
    // Replaces "one two" with "1 2" behind the view's back. The offered text must not follow this
    // edit.
    document->edit(0, 7, "1 2");
    QCOMPARE(clipboardText(mode), QStringLiteral("two\nthr"));

    // A double click inside the first character selects its word, which after the edit is "1".
    QTest::mouseDClick(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 0, 0));
    QCOMPARE(clipboardText(mode), QStringLiteral("1"));
    // A collapsed selection leaves the primary selection as it was.
    QTest::keyClick(&view, Qt::Key_End);
    // Clicking without dragging collapses the selection; End has already moved the caret without
    // selecting.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 1, 1));
    QCOMPARE(clipboardText(mode), QStringLiteral("1"));
    if (!real) {
        // After all this selecting, the view must still be using the clipboard mode it was given.
        QCOMPARE(TextView::primaryMode(), QClipboard::Clipboard);
    }
}

void TextViewClipboardTest::selectAllReachesPrimary_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("alreadyAll");
    QTest::newRow("Ctrl+A") << true << false;
    QTest::newRow("the menu's command") << false << false;
    // The program's own selection of everything never reached the primary selection.
    QTest::newRow("the command over the program's own selection of all") << false << true;
}

// Select all sets the primary selection as any other selecting does, so a middle click then
// pastes the whole text.
void TextViewClipboardTest::selectAllReachesPrimary()
{
    QFETCH(bool, byKey);
    QFETCH(bool, alreadyAll);
    const bool real = QApplication::clipboard()->supportsSelection();
    const QClipboard::Mode mode = real ? QClipboard::Selection : QClipboard::Clipboard;
    const auto guard = ordelo::test::HookGuard<QClipboard::Mode>(&TextView::setPrimaryMode, mode,
                                                                 TextView::primaryMode());
    putText(QStringLiteral("before"), mode);
    const auto document = documentOf("The quick\r\nfox");
    TextView view(*document);
    showView(view);
    view.setSelection(0, 0);
    // Five Shift+Right presses select "The q", which shows that the primary selection is live
    // before select all runs.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    }
    QCOMPARE(clipboardText(mode), QStringLiteral("The q"));
    if (alreadyAll) {
        view.setSelection(0, 14);
        QCOMPARE(clipboardText(mode), QStringLiteral("The q"));
    }
    if (byKey) {
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    } else {
        view.selectAll();
    }
    // The view reports the CR LF as a lone LF in its selected text, the same form used on the
    // clipboard.
    QCOMPARE(view.selectedText(), QStringLiteral("The quick\nfox"));
    QCOMPARE(clipboardText(mode), QStringLiteral("The quick\nfox"));
    QTest::mouseClick(view.viewport(), Qt::MiddleButton, Qt::NoModifier, gap(view, 1, 3));
    QCOMPARE(textOf(*document), std::string("The quick\r\nfoxThe quick\r\nfox"));
}

void TextViewClipboardTest::middleClickPastesPrimary()
{
    const bool real = QApplication::clipboard()->supportsSelection();
    const QClipboard::Mode mode = real ? QClipboard::Selection : QClipboard::Clipboard;
    const auto guard = ordelo::test::HookGuard<QClipboard::Mode>(&TextView::setPrimaryMode, mode,
                                                                 TextView::primaryMode());
    // The trailing NUL is dropped on paste, so only the 3 bytes of "mid" go in.
    putText(QStringLiteral("mid") + QChar(0), mode);
    const auto document = documentOf("one two three");
    TextView view(*document);
    showView(view);
    view.setSelection(0, 3);
    // Column 8 is offset 8, just before "three". Inserting 3 bytes there puts the caret at 11.
    QTest::mouseClick(view.viewport(), Qt::MiddleButton, Qt::NoModifier, gap(view, 0, 8));
    // The selection elsewhere stays; the caret ends after the text put in.
    QCOMPARE(textOf(*document), std::string("one two midthree"));
    QCOMPARE(view.cursorPosition(), 11ULL);
    QVERIFY(!view.hasSelection());
    // The middle-click paste is undone in one step.
    view.undo();
    QCOMPARE(textOf(*document), std::string("one two three"));

    // The real primary selection is used only where the platform has one.
    if (!real) {
        // The guard is already alive, so switching to a mode the platform lacks only lasts for the
        // rest of this test.
        TextView::setPrimaryMode(QClipboard::Selection);
        // Only the ordinary clipboard has text here. A middle click must therefore insert nothing,
        // though it still moves the caret to the click, offset 4.
        putText(QStringLiteral("ordinary"));
        QTest::mouseClick(view.viewport(), Qt::MiddleButton, Qt::NoModifier, gap(view, 0, 4));
        QCOMPARE(textOf(*document), std::string("one two three"));
        QCOMPARE(view.cursorPosition(), 4ULL);
    }
}

void TextViewClipboardTest::dropFromOutside()
{
    // Blanks after "ab" leave the place of a drop caret there clear of any letter.
    const auto document = documentOf("ab  \r\ncd");
    TextView view(*document);
    showView(view);
    view.setSelection(0, 0);
    QWidget *surface = view.viewport();
    QMimeData data;
    // A NUL and a lone LF again, so a drop is expected to get the same cleaning as a paste.
    data.setText(QStringLiteral("x") + QChar(0) + QStringLiteral("y\nz"));

    // The drop caret shows where the text would go while the drag is over the view.
    const QPoint end = gap(view, 0, 3);
    // A 5 px wide strip around the gap at column 3, trimmed 2 px at the top and bottom, where only
    // the drop caret can paint.
    const QRect atEnd(end.x() - 2, 2, 5, QFontMetrics(view.font()).height() - 4);
    // Before any drag, the strip must be blank, so any dark pixels later come from the drop caret.
    QCOMPARE(darkPixels(shotOf(view), atEnd), 0);
    QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(darkPixels(shotOf(view), atEnd) > 0);
    QDragLeaveEvent leave;
    QApplication::sendEvent(surface, &leave);
    // Leaving the view must erase the drop caret again.
    QCOMPARE(darkPixels(shotOf(view), atEnd), 0);

    QCOMPARE(dropAt(surface, &data, gap(view, 1, 1)), Qt::CopyAction);
    QCOMPARE(textOf(*document), std::string("ab  \r\ncxy\r\nzd"));
    QCOMPARE(view.cursorPosition(), 12ULL);
    // Once the drop is done, no drop caret may be left painted at the old spot.
    QCOMPARE(darkPixels(shotOf(view), atEnd), 0);
    view.undo();
    QCOMPARE(textOf(*document), std::string("ab  \r\ncd"));

    // A move offered from another program is taken as a move, so that program removes it.
    QCOMPARE(dropAt(surface, &data, gap(view, 0, 1), Qt::MoveAction), Qt::MoveAction);
    QCOMPARE(textOf(*document), std::string("axy\r\nzb  \r\ncd"));

    // 8-bit text beyond ASCII refuses a character it has no byte for, and so the drop.
    QMimeData eightBit;
    eightBit.setText(QString::fromUtf8(u8"\u00E9"));
    // This drop comes first so that the text holds a byte beyond ASCII when the Ж drop below
    // arrives.
    QCOMPARE(dropAt(surface, &eightBit, gap(view, 0, 0)), Qt::CopyAction);
    QCOMPARE(textOf(*document), std::string("\xE9"
                                            "axy\r\nzb  \r\ncd"));
    QMimeData foreign;
    foreign.setText(QString::fromUtf8(u8"Ж"));
    // A refused drop reports IgnoreAction, and the bytes stay as they were.
    QCOMPARE(dropAt(surface, &foreign, gap(view, 0, 0)), Qt::IgnoreAction);
    QCOMPARE(textOf(*document), std::string("\xE9"
                                            "axy\r\nzb  \r\ncd"));
}

void TextViewClipboardTest::dragOfTheSelection_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("action");
    QTest::addColumn<std::string>("after");
    QTest::addColumn<int>("caret");
    const int move = Qt::MoveAction;
    const int copy = Qt::CopyAction;
    // "one two three" with "two" selected and dragged.
    QTest::newRow("moved on") << "here" << 13 << move << std::string("one  threetwo") << 13;
    QTest::newRow("moved back") << "here" << 0 << move << std::string("twoone  three") << 3;
    // Column 5 lies inside the selection, so the drop changes nothing, and the caret stays at the
    // selection's end, 7.
    QTest::newRow("dropped on itself") << "here" << 5 << move << std::string("one two three") << 7;
    QTest::newRow("copied here") << "here" << 0 << copy << std::string("twoone two three") << 3;
    // The runner reports a move without dropping on the view, so the view itself removes "two" and
    // leaves the caret at 4.
    QTest::newRow("moved elsewhere") << "elsewhere" << 0 << move << std::string("one  three") << 4;
    // A copy taken elsewhere leaves the view's text and caret as they were.
    QTest::newRow("copied elsewhere")
        << "elsewhere" << 0 << copy << std::string("one two three") << 7;
}

// The drag itself cannot run in a test, so the runner stands in for it and drops the text
// where the case says: back on the view, as the window system would deliver it, or elsewhere.
void TextViewClipboardTest::dragOfTheSelection()
{
    QFETCH(QString, where);
    QFETCH(int, column);
    QFETCH(int, action);
    QFETCH(std::string, after);
    QFETCH(int, caret);
    const auto document = documentOf("one two three");
    TextView view(*document);
    showView(view);
    view.setSelection(4, 7);
    QWidget *surface = view.viewport();
    QString dragged;
    bool ran = false;
    // The runner stands in for the drag loop. Its returned action is what the view acts on once
    // the drag ends.
    view.setDragRunner([&](QDrag &drag) {
        ran = true;
        dragged = drag.mimeData()->text();
        if (where == QLatin1String("here")) {
            // The dragged data is dropped back on the same viewport, as the window system would
            // deliver it.
            return dropAt(surface, drag.mimeData(), gap(view, 0, column),
                          static_cast<Qt::DropAction>(action));
        }
        return static_cast<Qt::DropAction>(action);
    });
    // Pressing inside the selected "two" arms a drag instead of starting a new selection.
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 0, 5));
    moveMouse(surface, cell(view, 0, 5) + QPoint(1, 0));
    // A 1 px move is below the platform's start distance, so no drag may start yet.
    QVERIFY(!ran);
    // One pixel past startDragDistance is the smallest move that must start the drag.
    moveMouse(surface, cell(view, 0, 5) + QPoint(QApplication::startDragDistance() + 1, 0));
    QVERIFY(ran);
    QCOMPARE(dragged, QStringLiteral("two"));
    QCOMPARE(textOf(*document), after);
    QCOMPARE(view.cursorPosition(), static_cast<std::uint64_t>(caret));
    // Whatever the drag changed is one undo step.
    if (after != "one two three") {
        view.undo();
    }
    QCOMPARE(textOf(*document), std::string("one two three"));
}

void TextViewClipboardTest::clickInsideTheSelectionCollapsesIt()
{
    const auto document = documentOf("one two three");
    TextView view(*document);
    showView(view);
    view.setSelection(4, 7);
    bool ran = false;
    view.setDragRunner([&](QDrag &) {
        ran = true;
        return Qt::IgnoreAction;
    });
    // A press inside the selection keeps it, since a drag could still follow.
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, gap(view, 0, 5));
    QVERIFY(view.hasSelection());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, gap(view, 0, 5));
    QVERIFY(!ran);
    // Releasing at the same spot, with no drag, collapses the selection to the click, offset 5.
    QVERIFY(!view.hasSelection());
    QCOMPARE(view.cursorPosition(), 5ULL);
}

// Dropped files are the window's to open: the view takes neither them nor their names.
void TextViewClipboardTest::droppedFilesRefused()
{
    const auto document = documentOf("kept");
    TextView view(*document);
    showView(view);
    QMimeData data;
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"));
    data.setUrls({file});
    // The file's name is also given as plain text, so the view must refuse on the URLs and not
    // paste that text.
    data.setText(file.toString());
    QDragEnterEvent enter(gap(view, 0, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    QCOMPARE(dropAt(view.viewport(), &data, gap(view, 0, 1)), Qt::IgnoreAction);
    QCOMPARE(textOf(*document), std::string("kept"));
}

// With the system's memory short of what a copy, a paste or a drop of a large text would take,
// each is refused with memoryShort and changes nothing; a letter typed still goes in, and with
// the memory back the same copy works.
void TextViewClipboardTest::tooLittleMemory()
{
    const bool real = QApplication::clipboard()->supportsSelection();
    const QClipboard::Mode mode = real ? QClipboard::Selection : QClipboard::Clipboard;
    const auto guard = ordelo::test::HookGuard<QClipboard::Mode>(&TextView::setPrimaryMode, mode,
                                                                 TextView::primaryMode());
    std::string words;
    // 65,536 copies of "abc " make 262,144 bytes, large enough that every request below exceeds
    // what the override leaves.
    for (int i = 0; i < 65'536; ++i) {
        words += "abc ";
    }
    const auto document = documentOf(words);
    TextView view(*document);
    showView(view);
    // QSignalSpy can only record the MemoryUse argument once its type is registered. The loop
    // below reads it back with value().
    qRegisterMetaType<TextView::MemoryUse>();
    QSignalSpy refusals(&view, &TextView::memoryShort);
    const QString large(262'144, QLatin1Char('x'));
    putText(QStringLiteral("before"));
    // A MiB beside the reserve: less than any of the requests below takes.
    ordelo::core::availableMemoryOverride() = (std::uint64_t{65} << 20);
    // QCOMPARE returns from the test on failure, so the scope guard clears the override on every
    // way out.
    const auto restore = qScopeGuard([] { ordelo::core::availableMemoryOverride().reset(); });

    view.setSelection(0, words.size());
    // Both the copy and the cut must be refused, leaving "before" on the clipboard and the text
    // whole.
    QVERIFY(!view.copy());
    view.cut();
    QCOMPARE(clipboardText(), QStringLiteral("before"));
    QCOMPARE(textOf(*document), words);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    // Ctrl+Home then Ctrl+Shift+End selects everything by keys, which would offer the primary
    // selection.
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(clipboardText(mode), QString()); // offered, but it gives nothing it cannot hold
    const QAccessibleTextInterface *accessible =
        QAccessible::queryAccessibleInterface(&view)->textInterface();
    // The accessibility interface must also give back nothing for text it cannot hold.
    QCOMPARE(accessible->text(0, accessible->characterCount()), QString());
    // A drag of the selection does not start.
    bool dragged = false;
    view.setDragRunner([&dragged](QDrag &) {
        dragged = true;
        return Qt::IgnoreAction;
    });
    QWidget *surface = view.viewport();
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, cell(view, 0, 1));
    moveMouse(surface, cell(view, 0, 1) + QPoint(QApplication::startDragDistance() + 1, 0));
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier,
                        cell(view, 0, 1) + QPoint(QApplication::startDragDistance() + 1, 0));
    QVERIFY(!dragged);
    // The refusals so far are counted, so the loop below can split them into copy refusals and
    // insert refusals.
    const int copies = static_cast<int>(refusals.size());
    QCOMPARE(copies, 3);

    // 262,144 characters to paste and to drop, each refused as too large to insert.
    putText(large);
    view.setSelection(0, 0);
    view.paste();
    QMimeData dropped;
    dropped.setText(large);
    QCOMPARE(dropAt(view.viewport(), &dropped, gap(view, 0, 1)), Qt::IgnoreAction);
    QCOMPARE(textOf(*document), words);
    QCOMPARE(refusals.size(), copies + 2);
    // Every refusal before the paste must report Copy, and the paste and drop after it must report
    // Insert.
    for (qsizetype i = 0; i < refusals.size(); ++i) {
        const auto use = refusals.at(i).at(0).value<TextView::MemoryUse>();
        QCOMPARE(use, i < copies ? TextView::MemoryUse::Copy : TextView::MemoryUse::Insert);
    }
    view.setSelection(0, 0);
    // A single typed letter still goes in under the lowered memory.
    QTest::keyClicks(&view, QStringLiteral("z"));
    QCOMPARE(textOf(*document), "z" + words);

    // With the override cleared, the same full copy succeeds. The clipboard then holds every byte
    // plus the typed "z".
    ordelo::core::availableMemoryOverride().reset();
    view.selectAll();
    QVERIFY(view.copy());
    QCOMPARE(clipboardText().size(), qsizetype(words.size() + 1));
}

// QTEST_MAIN provides main with a QApplication, and the .moc include compiles the slots declared
// in this file.
QTEST_MAIN(TextViewClipboardTest)
#include "text_view_clipboard_test.moc"
