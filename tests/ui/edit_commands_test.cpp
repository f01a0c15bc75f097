/*
 * Drives the editor window's Edit and pop-up menus, shortcut keys, toolbar speed buttons, word
 * wrap, font dialog, Escape and Exit through Qt Test, one private slot per behaviour. Each slot
 * builds a fresh Desk, or a FileDesk when files are read or saved. It opens documents, sets the
 * selection and clipboard with the helpers in the anonymous namespace, runs a command, then checks
 * text, clipboard, modified flag and enabled states. Each _data slot adds rows that its paired
 * slot reads with QFETCH, so the body runs once per row. Dialog answers are queued on desk.script
 * before the command, which records every question so counts and texts can be compared afterwards.
 */
#include "Menus.h"
#include "Pixels.h"
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "Waits.h"
#include "core/text/document_file.h"
#include "core/text/memory_rule.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/SpeedButton.h"
#include "ui/StatusBar.h"
#include "ui/Texts.h"
#include "ui/view/TextView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using ordelo::ConfirmAnswer;
using ordelo::test::Desk;
using ordelo::test::FileDesk;
using ordelo::test::Question;
using ordelo::test::readBytes;
using ordelo::test::ScriptedPlatform;

namespace {

// What the clipboard holds before a command.
enum class Clip { Text, Image, Nothing };

// Replaces the whole clipboard. Text gives plain text only, and Image gives a 4x4 red picture with
// no text, so tests can tell "something, but not text" apart from an empty clipboard.
void putOnClipboard(Clip kind, const QString &text = QStringLiteral("clip"))
{
    // Clearing, rather than setting empty MIME data, leaves mimeData without text, so
    // clipboardText returns a null string.
    if (kind == Clip::Nothing) {
        QApplication::clipboard()->clear();
        return;
    }
    // Allocated on the heap because QClipboard::setMimeData takes ownership of the object.
    auto *data = new QMimeData;
    if (kind == Clip::Text) {
        data->setText(text);
    } else {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        data->setImageData(picture);
    }
    QApplication::clipboard()->setMimeData(data);
}

// The clipboard's plain text, or a null string when it offers none.
QString clipboardText()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // A null string, not an empty one, lets rows expect QString() for the picture and empty cases
    // while still matching real text such as "clip".
    return data && data->hasText() ? data->text() : QString();
}

// Selects from the character at start to the one at end of the document's text.
void select(TEditForm &document, int start, int end)
{
    const ordelo::core::TextSnapshot &text = document.document().text();
    // Indices count characters and offsetOfChar turns them into the offsets setSelection takes.
    // For example, select(document, 4, 7) on "one two three" covers "two", and equal indices leave
    // only a caret.
    document.Editor->setSelection(text.offsetOfChar(static_cast<std::uint64_t>(start)),
                                  text.offsetOfChar(static_cast<std::uint64_t>(end)));
}

// Runs the state update with nothing selected and no text on the clipboard, so every edit item
// but Select all starts disabled.
void disableEditItems(TEditForm &document)
{
    // The selection and clipboard must both be in place before Edit1Click, because the update
    // reads them when it runs.
    select(document, 0, 0);
    putOnClipboard(Clip::Nothing);
    document.Edit1Click();
}

// How many of the editor's pixels are clearly red, as it is drawn on screen.
int redPixels(ordelo::TextView &editor)
{
    // grab renders the viewport as currently painted, so the count reflects actual drawing rather
    // than palette settings.
    return ordelo::test::redPixels(editor.viewport()->grab().toImage());
}

} // namespace

// Needed so Clip can be a column type for QTest::addColumn and read back with QFETCH.
Q_DECLARE_METATYPE(Clip)

class EditCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void itemsAtCreation_data();
    void itemsAtCreation();
    void stateUpdate_data();
    void stateUpdate();
    void popupFromKeyboardOpensAtTopLeft();
    void popupOpensOnRightButtonRelease();
    void shortcutKeys_data();
    void shortcutKeys();
    void toolbarButtons_data();
    void toolbarButtons();
    void toolbarButtonsWithoutDocument();
    void pasteTakesPlainText_data();
    void pasteTakesPlainText();
    void clipboardKeepsEveryByte_data();
    void clipboardKeepsEveryByte();
    void tooLittleMemory();
    void pastedNulIsDropped_data();
    void pastedNulIsDropped();
    void wordWrap_data();
    void wordWrap();
    void font_data();
    void font();
    void fontColour_data();
    void fontColour();
    void escapeDuringRun_data();
    void escapeDuringRun();
    void escapeWithoutRun();
    void exitAsksTheFrame_data();
    void exitAsksTheFrame();
};

void EditCommandsTest::itemsAtCreation_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shortcut");
    // One row per entry of editItems, named by the action's object name.
    for (const ordelo::test::EditItem &item : ordelo::test::editItems()) {
        QTest::newRow(qPrintable(item.item)) << item.item << item.caption << item.shortcut;
    }
}

void EditCommandsTest::itemsAtCreation()
{
    QFETCH(QString, item);
    QFETCH(QString, caption);
    QFETCH(QString, shortcut);
    Desk desk;
    // The document is empty and nothing is selected, yet every item is expected enabled: no state
    // update has run at creation.
    TEditForm &document = desk.open(QString());
    // Looks the action up by object name among the form's children, so a renamed action fails
    // QVERIFY here.
    auto *action = document.findChild<QAction *>(item);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut().toString(), shortcut);
    QVERIFY(action->isEnabled());
    QVERIFY(action->isVisible());
}

void EditCommandsTest::stateUpdate_data()
{
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<Clip>("clip");
    const struct {
        const char *name;
        Clip clip;
    } clips[] = {{"text", Clip::Text}, {"image", Clip::Image}, {"nothing", Clip::Nothing}};
    // Two menus times two selection states times three clipboard kinds gives twelve rows.
    for (const bool popup : {false, true}) {
        for (const bool selected : {false, true}) {
            for (const auto &clip : clips) {
                QTest::addRow("%s, %s, %s on the clipboard", popup ? "pop-up" : "Edit menu",
                              selected ? "selection" : "no selection", clip.name)
                    << popup << selected << clip.clip;
            }
        }
    }
}

void EditCommandsTest::stateUpdate()
{
    QFETCH(bool, popup);
    QFETCH(bool, selected);
    QFETCH(Clip, clip);
    Desk desk;
    TEditForm &document = desk.open(QStringLiteral("one two three"));

    // Leave every item in the opposite state first, so the update has to change each one.
    select(document, 0, selected ? 0 : 3);
    // Paste starts opposite to what the row expects. A Text row starts with an empty clipboard,
    // and Image or Nothing rows start with text, which the update must then disable.
    putOnClipboard(clip == Clip::Text ? Clip::Nothing : Clip::Text);
    document.Edit1Click();

    // With a selection this covers "two"; without one the caret sits at character 4.
    select(document, 4, selected ? 7 : 4);
    putOnClipboard(clip);
    QMenu *menu = popup ? document.PopupMenu1 : document.Edit1;
    if (popup) {
        // A right click on the viewport is how the pop-up opens. Opening it must itself run the
        // state update, since the items were left in the opposite state.
        QTest::mouseClick(document.Editor->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    } else {
        menu->popup(document.Editor->mapToGlobal(QPoint(0, 0)));
    }
    // QTRY_VERIFY waits because the menu can appear only after queued events run.
    QTRY_VERIFY(menu->isVisible());

    // The items of both menus are checked whichever menu was opened, so one update must cover both
    // sets.
    for (QAction *item : {document.Cut1, document.Cut2, document.Copy1, document.Copy2,
                          document.Delete1, document.Delete2}) {
        QCOMPARE(item->isEnabled(), selected);
    }
    QCOMPARE(document.Paste1->isEnabled(), clip == Clip::Text);
    QCOMPARE(document.Paste2->isEnabled(), clip == Clip::Text);
    QVERIFY(document.Selectall1->isEnabled());
    QVERIFY(document.Selectall2->isEnabled());
    // Hidden so the open menu does not linger while the desk is torn down.
    menu->hide();
}

void EditCommandsTest::popupFromKeyboardOpensAtTopLeft()
{
    Desk desk;
    TEditForm &document = desk.open(QStringLiteral("one two three"));
    // Disabling first means Cut2 being enabled afterwards proves the keyboard request ran the
    // update.
    disableEditItems(document);
    select(document, 4, 7);
    // The request names (40, 10), but the menu is expected at the editor's top-left corner. A
    // keyboard request ignores the reported position.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(40, 10),
                              document.Editor->mapToGlobal(QPoint(40, 10)));
    QApplication::sendEvent(document.Editor, &request);
    QTRY_VERIFY(document.PopupMenu1->isVisible());
    QCOMPARE(document.PopupMenu1->pos(), document.Editor->mapToGlobal(QPoint(0, 0)));
    QVERIFY(document.Cut2->isEnabled());
    document.PopupMenu1->hide();
}

void EditCommandsTest::popupOpensOnRightButtonRelease()
{
    Desk desk;
    TEditForm &document = desk.open(QStringLiteral("one two three"));
    QWidget *viewport = document.Editor->viewport();
    // Only the press is sent here; the release comes after the check below.
    QTest::mousePress(viewport, Qt::RightButton, {}, QPoint(30, 8));
    // The platform's own request on the press opens nothing, and the editor's menu never shows.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(30, 8),
                              viewport->mapToGlobal(QPoint(30, 8)));
    QApplication::sendEvent(viewport, &request);
    // activePopupWidget also catches any other pop-up, such as a default context menu, not only
    // PopupMenu1.
    QVERIFY(ordelo::test::neverWithin(
        [&] { return document.PopupMenu1->isVisible() || QApplication::activePopupWidget(); }));
    QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(30, 8));
    QTRY_VERIFY(document.PopupMenu1->isVisible());
    // The menu opens where the button was released, unlike the keyboard case above.
    QCOMPARE(document.PopupMenu1->pos(), viewport->mapToGlobal(QPoint(30, 8)));
    document.PopupMenu1->hide();
}

void EditCommandsTest::shortcutKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<Clip>("clip");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");
    QTest::addColumn<QString>("expectedSelection");
    QTest::addColumn<bool>("modified");

    const QString hello = QStringLiteral("hello world");
    QTest::newRow("Ctrl+X cuts the selection")
        << int(Qt::Key_X) << hello << 0 << 5 << Clip::Nothing << " world"
        << "hello"
        << "" << true;
    // With no selection, Ctrl+X changes nothing, and the earlier clipboard text survives.
    QTest::newRow("Ctrl+X with nothing selected")
        << int(Qt::Key_X) << hello << 3 << 3 << Clip::Text << hello << "clip"
        << "" << false;
    // Copy replaces the picture with the selected text, and the selection stays in place.
    QTest::newRow("Ctrl+C copies the selection")
        << int(Qt::Key_C) << hello << 6 << 11 << Clip::Image << hello << "world"
        << "world" << false;
    QTest::newRow("Ctrl+C with nothing selected")
        << int(Qt::Key_C) << hello << 6 << 6 << Clip::Text << hello << "clip"
        << "" << false;
    QTest::newRow("Ctrl+V replaces the selection")
        << int(Qt::Key_V) << hello << 0 << 5 << Clip::Text << "clip world"
        << "clip"
        << "" << true;
    QTest::newRow("Ctrl+V inserts at the caret")
        << int(Qt::Key_V) << hello << 5 << 5 << Clip::Text << "helloclip world"
        << "clip"
        << "" << true;
    // A picture is not text, so Ctrl+V leaves both the text and the selection as they were.
    // clipboardText reports a null string.
    QTest::newRow("Ctrl+V with a picture on the clipboard")
        << int(Qt::Key_V) << hello << 0 << 5 << Clip::Image << hello << QString() << "hello"
        << false;
    QTest::newRow("Ctrl+V with an empty clipboard")
        << int(Qt::Key_V) << hello << 5 << 5 << Clip::Nothing << hello << QString() << "" << false;
    QTest::newRow("Ctrl+D deletes and leaves the clipboard")
        << int(Qt::Key_D) << hello << 5 << 11 << Clip::Text << "hello"
        << "clip"
        << "" << true;
    QTest::newRow("Ctrl+D with nothing selected")
        << int(Qt::Key_D) << hello << 5 << 5 << Clip::Text << hello << "clip"
        << "" << false;
    // The document's text reads back with "\r\n" where "\n" was given, while selectedText reports
    // the line break as "\n".
    QTest::newRow("Ctrl+A selects all")
        << int(Qt::Key_A) << "one\ntwo" << 1 << 1 << Clip::Text << "one\r\ntwo"
        << "clip" << QStringLiteral("one\ntwo") << false;
}

void EditCommandsTest::shortcutKeys()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(Clip, clip);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);
    QFETCH(QString, expectedSelection);
    QFETCH(bool, modified);
    Desk desk;
    TEditForm &document = desk.open(text);
    // Shortcut keys reach the editor only once the frame is the active window and the editor holds
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(&desk.frame));
    QTRY_COMPARE(QApplication::focusWidget(), document.Editor);

    // No menu is opened: only the key itself may bring the items up to date.
    disableEditItems(document);
    select(document, start, end);
    putOnClipboard(clip);
    QTest::keyClick(document.Editor, Qt::Key(key), Qt::ControlModifier);

    QCOMPARE(document.text(), expectedText);
    QCOMPARE(clipboardText(), expectedClipboard);
    QCOMPARE(document.Editor->selectedText(), expectedSelection);
    QCOMPARE(document.isModified(), modified);
    // The enabled states reflect the moment before the command. After the Ctrl+X row the selection
    // is gone, yet Cut1 is expected enabled. After the Ctrl+C row the clipboard holds "world", yet
    // Paste1 stays disabled because it held a picture.
    QCOMPARE(document.Cut1->isEnabled(), start != end);
    QCOMPARE(document.Paste1->isEnabled(), clip == Clip::Text);
}

void EditCommandsTest::toolbarButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<Clip>("clip");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");
    QTest::addColumn<bool>("modified");

    // The button column picks a speed button: 5 copies, 6 cuts and 7 pastes, going by the row
    // names, and is read back as buttons[button - 5].
    QTest::newRow("Copy with a selection") << 5 << true << Clip::Nothing << "alpha beta"
                                           << "alpha" << false;
    QTest::newRow("Copy with nothing selected") << 5 << false << Clip::Text << "alpha beta"
                                                << "clip" << false;
    QTest::newRow("Cut with a selection") << 6 << true << Clip::Nothing << " beta"
                                          << "alpha" << true;
    QTest::newRow("Cut with nothing selected") << 6 << false << Clip::Text << "alpha beta"
                                               << "clip" << false;
    QTest::newRow("Paste over a selection") << 7 << true << Clip::Text << "clip beta"
                                            << "clip" << true;
    QTest::newRow("Paste with a picture on the clipboard")
        << 7 << true << Clip::Image << "alpha beta" << QString() << false;
    QTest::newRow("Paste with an empty clipboard")
        << 7 << false << Clip::Nothing << "alpha beta" << QString() << false;
}

void EditCommandsTest::toolbarButtons()
{
    QFETCH(int, button);
    QFETCH(bool, selected);
    QFETCH(Clip, clip);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);
    QFETCH(bool, modified);
    Desk desk;
    // A second document with its own full selection must come through untouched, so the buttons
    // act on the active document only.
    TEditForm &other = desk.open(QStringLiteral("other"));
    select(other, 0, 5);
    TEditForm &active = desk.open(QStringLiteral("alpha beta"));
    // The last document opened becomes the active one.
    QCOMPARE(desk.frame.activeDocument(), &active);

    // The buttons skip the state update: stale disabled items must not stop them.
    disableEditItems(active);
    select(active, 0, selected ? 5 : 0);
    putOnClipboard(clip);
    ordelo::SpeedButton *buttons[] = {desk.frame.SpeedButton5, desk.frame.SpeedButton6,
                                      desk.frame.SpeedButton7};
    ordelo::SpeedButton *pressed = buttons[button - 5];
    // The button stays enabled even though disableEditItems left the menu items disabled.
    QVERIFY(pressed->isEnabled());
    QTest::mouseClick(pressed, Qt::LeftButton);

    QCOMPARE(active.text(), expectedText);
    QCOMPARE(clipboardText(), expectedClipboard);
    QCOMPARE(active.isModified(), modified);
    QCOMPARE(other.text(), QStringLiteral("other"));
    QCOMPARE(other.Editor->selectedText(), QStringLiteral("other"));
    QVERIFY(!other.isModified());
}

void EditCommandsTest::toolbarButtonsWithoutDocument()
{
    Desk desk;
    putOnClipboard(Clip::Text);
    // The click handlers are called directly with no document open. Each must do nothing: the
    // clipboard keeps "clip", no document appears and no question is asked.
    desk.frame.SpeedButton5Click();
    desk.frame.SpeedButton6Click();
    desk.frame.SpeedButton7Click();
    QCOMPARE(clipboardText(), QStringLiteral("clip"));
    QCOMPARE(desk.frame.documentCount(), 0);
    QVERIFY(desk.script.asked().empty());
}

void EditCommandsTest::pasteTakesPlainText_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("Edit menu") << "menu";
    QTest::newRow("pop-up menu") << "popup";
    QTest::newRow("Ctrl+V") << "key";
    QTest::newRow("toolbar") << "button";
}

void EditCommandsTest::pasteTakesPlainText()
{
    QFETCH(QString, route);
    Desk desk;
    TEditForm &document = desk.open(QString());
    QVERIFY(QTest::qWaitForWindowActive(&desk.frame));
    QTRY_COMPARE(QApplication::focusWidget(), document.Editor);
    auto *data = new QMimeData;
    // The clipboard offers both HTML and plain text, and every route must insert only the plain
    // text.
    data->setHtml(QStringLiteral("<b>bold</b> <i>words</i>"));
    data->setText(QStringLiteral("plain words"));
    QApplication::clipboard()->setMimeData(data);

    if (route == QLatin1String("menu")) {
        // The menu routes call Edit1Click first so the update enables Paste before it is
        // triggered.
        document.Edit1Click();
        document.Paste1->trigger();
    } else if (route == QLatin1String("popup")) {
        document.Edit1Click();
        document.Paste2->trigger();
    } else if (route == QLatin1String("key")) {
        QTest::keyClick(document.Editor, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::mouseClick(desk.frame.SpeedButton7, Qt::LeftButton);
    }

    QCOMPARE(document.text(), QStringLiteral("plain words"));
    QVERIFY(document.isModified());
}

void EditCommandsTest::clipboardKeepsEveryByte_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("Copy from the Edit menu") << "copy menu";
    QTest::newRow("Copy by Ctrl+C") << "copy key";
    QTest::newRow("Copy from the toolbar") << "copy button";
    QTest::newRow("Cut from the pop-up menu") << "cut popup";
    QTest::newRow("Cut by Ctrl+X") << "cut key";
}

void EditCommandsTest::clipboardKeepsEveryByte()
{
    QFETCH(QString, route);
    FileDesk desk;
    // No-break spaces, characters above 0x7F and line breaks of every kind in the file.
    const QByteArray bytes("no\xA0"
                           "break\r\n\xA0\xA0lead\r\n\x93quoted\x94 \xFF\xA0\r\n");
    // Opening from a file means the text passes through the program's file decoding before it is
    // copied.
    TEditForm *source = desk.openDocument(desk.makeFile(QStringLiteral("source.txt"), bytes));
    QVERIFY(source);
    QVERIFY(QTest::qWaitForWindowActive(&desk.frame));
    // The whole text is selected before any route, so a cut must leave the source empty.
    source->Selectall1->trigger();

    if (route == QLatin1String("copy menu")) {
        source->Edit1Click();
        source->Copy1->trigger();
    } else if (route == QLatin1String("copy key")) {
        QTest::keyClick(source->Editor, Qt::Key_C, Qt::ControlModifier);
    } else if (route == QLatin1String("copy button")) {
        QTest::mouseClick(desk.frame.SpeedButton5, Qt::LeftButton);
    } else if (route == QLatin1String("cut popup")) {
        source->Edit1Click();
        source->Cut2->trigger();
    } else {
        QTest::keyClick(source->Editor, Qt::Key_X, Qt::ControlModifier);
    }
    const bool cut = route.startsWith(QLatin1String("cut"));
    // A cut empties the source, while a copy leaves it as it was.
    QCOMPARE(source->text().isEmpty(), cut);
    // The clipboard must carry all four no-break characters and three line breaks, matching the
    // file's content.
    QCOMPARE(clipboardText().count(QChar(0xA0)), 4);
    QCOMPARE(clipboardText().count(QLatin1Char('\n')), 3);

    // The text is pasted into a new document and saved, and the saved file must equal the original
    // bytes. This checks the round trip through clipboard and file encoding.
    desk.frame.New1->trigger();
    TEditForm *target = desk.frame.activeDocument();
    QVERIFY(target && target != source);
    target->Paste1Click();
    const QString copy = desk.folder.filePath(QStringLiteral("copy.txt"));
    // The save dialog's answer is queued before Save as is triggered, since the dialog is asked
    // during the command.
    desk.script.answerSave(copy);
    target->Saveas1->trigger();
    QCOMPARE(readBytes(copy), bytes);
}

// Copying or pasting more than the system's memory holds says so in the error box and leaves
// the document and the clipboard alone; so does replacing the whole text.
void EditCommandsTest::tooLittleMemory()
{
    Desk desk;
    TEditForm &document = desk.open(QString());
    // 65,536 repetitions of the four-character "abc " give 262,144 characters, the same length as
    // the clipboard text set next.
    const QString words = QStringLiteral("abc ").repeated(65'536);
    QVERIFY(document.setText(words));
    putOnClipboard(Clip::Text, QString(262'144, QLatin1Char('x')));
    // Sets the override to 65 << 20 = 68,157,440 bytes, and the program then treats that as the
    // available memory.
    ordelo::core::availableMemoryOverride() = (std::uint64_t{65} << 20);
    // The scope guard resets the override even when a QCOMPARE returns early, so later tests see
    // real memory.
    const auto restore = qScopeGuard([] { ordelo::core::availableMemoryOverride().reset(); });

    document.Selectall1->trigger();
    // Each error box must be acknowledged in advance, since the script answers questions as they
    // come.
    desk.script.acknowledge(Question::Error);
    document.Edit1Click();
    document.Copy1->trigger();
    // The box comes once the command is over.
    QTRY_COMPARE(desk.script.asked(Question::Error).size(), std::size_t{1});
    desk.script.acknowledge(Question::Error);
    document.Edit1Click();
    document.Paste1->trigger();
    // Replacing the whole text reports its refusal through a false return value.
    QVERIFY(!document.setText(QStringLiteral("y").repeated(262'144)));

    QTRY_COMPARE(desk.script.asked(Question::Error).size(), std::size_t{2});
    const std::vector<ordelo::test::Asked> errors = desk.script.asked(Question::Error);
    // The box text is the message from Texts followed by a period.
    QCOMPARE(errors[0].text, ordelo::noMemoryToCopyText() + QLatin1Char('.'));
    QCOMPARE(errors[1].text, ordelo::noMemoryToInsertText() + QLatin1Char('.'));
    // None of the failed commands changed the document or the clipboard, and the document is still
    // unmodified.
    QCOMPARE(document.text(), words);
    QCOMPARE(clipboardText().size(), 262'144);
    QVERIFY(!document.isModified());
}

void EditCommandsTest::pastedNulIsDropped_data()
{
    QTest::addColumn<QString>("route");
    QTest::newRow("Edit menu") << "menu";
    QTest::newRow("Ctrl+V") << "key";
    QTest::newRow("toolbar") << "button";
    QTest::newRow("text dropped on the editor") << "drop";
}

void EditCommandsTest::pastedNulIsDropped()
{
    QFETCH(QString, route);
    FileDesk desk;
    desk.frame.New1->trigger();
    TEditForm *document = desk.frame.activeDocument();
    QVERIFY(document);
    QVERIFY(QTest::qWaitForWindowActive(&desk.frame));
    // Builds "a", NUL, "b", NUL, NUL, "\nc", NUL: four NULs, as the next check confirms.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0) +
                            QChar(0) + QStringLiteral("\nc") + QChar(0);
    putOnClipboard(Clip::Text, withNul);
    QCOMPARE(clipboardText().count(QChar(0)), 4);

    if (route == QLatin1String("menu")) {
        document->Edit1Click();
        document->Paste1->trigger();
    } else if (route == QLatin1String("key")) {
        QTest::keyClick(document->Editor, Qt::Key_V, Qt::ControlModifier);
    } else if (route == QLatin1String("button")) {
        QTest::mouseClick(desk.frame.SpeedButton7, Qt::LeftButton);
    } else {
        // The drop route sends enter, move and drop in that order, because a widget takes a drop
        // only after it has accepted the enter and move.
        QMimeData data;
        data.setText(withNul);
        QWidget *viewport = document->Editor->viewport();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
    }

    // All four NULs are gone and the "\n" reads back as "\r\n", whichever route inserted the text.
    QCOMPARE(document->text(), QStringLiteral("ab\r\nc"));
    QVERIFY(document->isModified());
    const QString path = desk.folder.filePath(QStringLiteral("pasted.txt"));
    desk.script.answerSave(path);
    document->Saveas1->trigger();
    // The saved file holds the same bytes as the text, with no NUL written.
    QCOMPARE(readBytes(path), QByteArray("ab\r\nc"));
}

void EditCommandsTest::wordWrap_data()
{
    QTest::addColumn<bool>("modified");
    QTest::newRow("unchanged document") << false;
    QTest::newRow("changed document") << true;
}

void EditCommandsTest::wordWrap()
{
    QFETCH(bool, modified);
    Desk desk;
    // Two hundred "word " pieces with the final space trimmed give one 999-character line.
    const QString line = QStringLiteral("word ").repeated(200).trimmed();
    TEditForm &document = desk.open(line + QStringLiteral("\nend"));
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 11);
    // The font is set explicitly so both toggles can be checked to leave it unchanged.
    document.Editor->setFont(font);
    document.setModified(modified);
    ordelo::TextView &editor = *document.Editor;
    // Scroll bar ranges are only meaningful once the window is exposed and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&document));

    // Wrapped, the long line takes many rows and never needs the sideways bar.
    QVERIFY(document.Wordwrap1->isChecked());
    QVERIFY(editor.wordWrap());
    // QTRY_VERIFY waits because the layout that sets scroll ranges can be deferred.
    QTRY_VERIFY(editor.verticalScrollBar()->maximum() > 0);
    QCOMPARE(editor.horizontalScrollBar()->maximum(), 0);

    document.Wordwrap1->trigger();
    QVERIFY(!document.Wordwrap1->isChecked());
    QVERIFY(!editor.wordWrap());
    QTRY_VERIFY(editor.horizontalScrollBar()->maximum() > 0);
    // Unwrapped, the two lines fit in the view height, so the vertical range drops to 0.
    QTRY_COMPARE(editor.verticalScrollBar()->maximum(), 0);
    QCOMPARE(document.text(), line + QStringLiteral("\r\nend"));
    QCOMPARE(editor.font(), font);
    // Toggling wrap keeps the modified flag as set, in both rows.
    QCOMPARE(document.isModified(), modified);

    document.Wordwrap1->trigger();
    QVERIFY(document.Wordwrap1->isChecked());
    QVERIFY(editor.wordWrap());
    QTRY_VERIFY(editor.verticalScrollBar()->maximum() > 0);
    QTRY_COMPARE(editor.horizontalScrollBar()->maximum(), 0);
    QCOMPARE(document.text(), line + QStringLiteral("\r\nend"));
    QCOMPARE(editor.font(), font);
    QCOMPARE(document.isModified(), modified);
}

void EditCommandsTest::font_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::newRow("font chosen") << true;
    QTest::newRow("dialog cancelled") << false;
}

void EditCommandsTest::font()
{
    QFETCH(bool, chosen);
    Desk desk;
    TEditForm &other = desk.open(QStringLiteral("other"));
    TEditForm &document = desk.open(QStringLiteral("text"));
    const QFont initial = document.Editor->font();
    // These are the font and size every new editor starts with.
    QCOMPARE(initial.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(initial.pointSize(), 8);
    const QFont otherFont = other.Editor->font();

    const QFont serif(QStringLiteral("DejaVu Serif"), 14, QFont::Bold);
    // A std::nullopt answer stands for a cancelled dialog.
    desk.script.answerFont(chosen ? std::optional<QFont>(serif) : std::nullopt);
    document.Font1->trigger();

    QCOMPARE(desk.script.asked(Question::Font).size(), std::size_t(1));
    // The dialog is opened with the editor's current font, recorded as its string form.
    QCOMPARE(desk.script.asked(Question::Font)[0].text, initial.toString());
    const QFont expected = chosen ? serif : initial;
    const QFont shown = document.Editor->font();
    QCOMPARE(shown.family(), expected.family());
    QCOMPARE(shown.pointSize(), expected.pointSize());
    QCOMPARE(shown.weight(), expected.weight());
    // Only the document whose menu was used changes font.
    QCOMPARE(other.Editor->font(), otherFont);
    QCOMPARE(document.text(), QStringLiteral("text"));
    QVERIFY(!document.isModified());

    // The next dialog starts from whatever font the editor now has.
    desk.script.answerFont(std::nullopt);
    document.Font1->trigger();
    QCOMPARE(desk.script.asked(Question::Font)[1].text, shown.toString());

    // A document opened afterwards still gets the default family, so a chosen font is not carried
    // to new documents.
    TEditForm &fresh = desk.open(QString());
    QCOMPARE(fresh.Editor->font().family(), QStringLiteral("MS Sans Serif"));
}

void EditCommandsTest::fontColour_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::newRow("red chosen") << true;
    QTest::newRow("dialog cancelled") << false;
}

void EditCommandsTest::fontColour()
{
    QFETCH(bool, chosen);
    Desk desk;
    TEditForm &other = desk.open(QStringLiteral("other"));
    TEditForm &document = desk.open(QStringLiteral("WWWW MMMM"));
    const QColor initial = document.Editor->palette().color(QPalette::Text);
    const QFont font(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
    // No red is drawn before the dialog, so a count above zero later comes from the chosen colour.
    QCOMPARE(redPixels(*document.Editor), 0);

    // Red is offered even in the cancel row, and cancelling must keep the old colour.
    desk.script.answerFont(chosen ? std::optional<QFont>(font) : std::nullopt, QColor(Qt::red));
    document.Font1->trigger();

    // The dialog starts from the editor's current text colour, recorded by its name.
    QCOMPARE(desk.script.asked(Question::Font)[0].initial, initial.name());
    const QColor expected = chosen ? QColor(Qt::red) : initial;
    // Both the Active and Inactive groups are checked so the colour holds when the window loses
    // focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        QCOMPARE(document.Editor->palette().color(group, QPalette::Text), expected);
    }
    // Red pixels show the colour reaches the screen, not only the palette.
    QCOMPARE(redPixels(*document.Editor) > 0, chosen);
    QCOMPARE(other.Editor->palette().color(QPalette::Text), initial);
    QVERIFY(!document.isModified());

    // The next dialog starts from the colour the text now has.
    desk.script.answerFont(std::nullopt);
    document.Font1->trigger();
    QCOMPARE(desk.script.asked(Question::Font)[1].initial, expected.name());
}

void EditCommandsTest::escapeDuringRun_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Escape") << int(Qt::NoModifier);
    QTest::newRow("Shift+Escape") << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Escape") << int(Qt::ControlModifier);
}

void EditCommandsTest::escapeDuringRun()
{
    QFETCH(int, modifiers);
    Desk desk;
    const QString text = QStringLiteral("Several words to abbreviate here, and more.");
    TEditForm &source = desk.open(text);
    QVERIFY(QTest::qWaitForWindowActive(&desk.frame));

    // Runs at the run's first checkpoint, which lets pending events run.
    bool pressed = false;
    ordelo::TextView *editor = source.Editor;
    // A zero-delay timer is queued and fires only when the run lets events through. Captures are
    // by value except pressed, which the lambda sets.
    QTimer::singleShot(0, editor, [&pressed, editor, modifiers] {
        QTest::keyClick(editor, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
        pressed = true;
    });
    // Execute1Click returns only after the run ends, so pressed shows the key arrived during the
    // run.
    desk.frame.Execute1Click();

    QVERIFY(pressed);
    // Status panel 2 reports the halt, and no new document is left behind.
    QCOMPARE(desk.frame.StatusBar1->panelText(2), QStringLiteral("Halted"));
    QCOMPARE(desk.frame.documentCount(), 1);
    QCOMPARE(desk.frame.activeDocument(), &source);
    QCOMPARE(source.text(), text);
    // SpeedButton4 is hidden again once the run is over.
    QVERIFY(desk.frame.SpeedButton4->isHidden());
}

void EditCommandsTest::escapeWithoutRun()
{
    Desk desk;
    TEditForm &document = desk.open(QStringLiteral("Some text here"));
    QVERIFY(QTest::qWaitForWindowActive(&desk.frame));
    QTRY_COMPARE(QApplication::focusWidget(), document.Editor);
    select(document, 5, 9);
    // Status panels 0 to 2 are saved so the checks after Escape can confirm none of them changed.
    QStringList panels;
    for (int i = 0; i < 3; ++i) {
        panels << desk.frame.StatusBar1->panelText(i);
    }

    // Escape with no run must not clear the selection, edit the text or touch the status bar.
    QTest::keyClick(document.Editor, Qt::Key_Escape);

    QCOMPARE(document.text(), QStringLiteral("Some text here"));
    QCOMPARE(document.Editor->selectedText(), QStringLiteral("text"));
    QVERIFY(!document.isModified());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(desk.frame.StatusBar1->panelText(i), panels[i]);
    }
    QCOMPARE(desk.frame.documentCount(), 1);
    QVERIFY(desk.frame.SpeedButton4->isHidden());

    // The request left behind does not stop the next run.
    desk.frame.Execute1Click();
    // The next run completes normally, showing "Ready", and leaves one new document, bringing the
    // count to 2.
    QCOMPARE(desk.frame.StatusBar1->panelText(2), QStringLiteral("Ready"));
    QCOMPARE(desk.frame.documentCount(), 2);
}

void EditCommandsTest::exitAsksTheFrame_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("ends");
    QTest::newRow("unchanged document: the program ends") << false << true;
    QTest::newRow("changed document, question cancelled: it goes on") << true << false;
}

void EditCommandsTest::exitAsksTheFrame()
{
    QFETCH(bool, modified);
    QFETCH(bool, ends);
    Desk desk;
    TEditForm &document = desk.open(QStringLiteral("text"));
    // A modified document makes Exit ask for confirmation, so a Cancel answer is queued for that
    // row only.
    document.setModified(modified);
    if (modified) {
        desk.script.answerConfirm(ConfirmAnswer::Cancel);
    }

    // Exit is triggered from the document's menu, but the decision to end belongs to the frame.
    document.Exit1->trigger();

    QCOMPARE(desk.frame.endRequested(), ends);
    // desk.ends counts end requests that actually went through: one when the program ends, none
    // when cancelled.
    QCOMPARE(desk.ends, ends ? 1 : 0);
    QCOMPARE(desk.script.asked(Question::Confirm).size(), std::size_t(modified ? 1 : 0));
    // The document stays open in both rows; ending is only requested, not carried out here.
    QCOMPARE(desk.frame.documentCount(), 1);
}

// QTEST_MAIN creates the QApplication and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(EditCommandsTest)
#include "edit_commands_test.moc"
