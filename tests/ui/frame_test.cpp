/*
 * Qt Test cases for the main frame window: its menus, speed buttons and status bar panels, how it
 * tiles, cascades and lists document windows, how error boxes end their text, and how the
 * letter-count dialog and the vowel options change what the frame shows. Each test builds a Desk,
 * which holds the frame and a scripted platform. Answers to dialogs are queued on desk.script
 * before the action that asks for them, and desk.script.asked() records every question so it can
 * be checked afterwards. Several checks read the globals FrameForm, LetterLimit and
 * CancelRequested alongside the frame's own widgets.
 */
#include "Menus.h"
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "Waits.h"
#include "ui/ErrorReport.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/SpeedButton.h"
#include "ui/StatusBar.h"
#include "ui/WindowLayout.h"
#include "ui/view/TextView.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <QAction>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSizeGrip>
#include <QTest>
#include <QToolTip>

using ordelo::ConfirmAnswer;
using ordelo::test::barCaptions;
using ordelo::test::captions;
using ordelo::test::Desk;
using ordelo::test::neverWithin;
using ordelo::test::Question;

// QTEST_MAIN runs each private slot as a test; a slot named with _data fills the rows that its
// partner is run once for, read through QFETCH.
class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void startUpMenus();
    void startUpToolbarAndStatus();
    void statusBarGeometry_data();
    void statusBarGeometry();
    void panelsShowTextAsTyped_data();
    void panelsShowTextAsTyped();
    void buttonsShowNoTooltip();
    void aboutBox();
    void exitWithoutDocumentsEnds();
    void closeBoxAsksLikeExit();
    void windowCommandsWithoutDocuments();
    void documentDestroyedWithoutClosing();
    void closesBeforeFreeingStillDisableButtons();
    void windowMenuShowsCaptionsAsTheyAre();
    void windowMenuFollowsOpenAndCloseWhenShown();
    void closingActiveDocumentFocusesNext();
    void tileStacksDocumentsFullWidth();
    void arrangeIconsLinesMinimisedUpAtBottom();
    void horizontalTilesCoverTheArea_data();
    void horizontalTilesCoverTheArea();
    void errorBoxFullStopRule_data();
    void errorBoxFullStopRule();
    void handlerErrorShowsErrorBox();
    void numberDialog_data();
    void numberDialog();
    void numberOkUnchangedKeepsLowestLimit();
    void numberCancelKeepsLimit();
    void vowelOptionsAndIndicator();
};

void FrameTest::startUpMenus()
{
    // The frame is not shown here, so the checks cover only the menu tree and the frame's first
    // state, not geometry.
    Desk desk({.shown = false});
    // FrameForm, a global pointer, must name the desk's frame as soon as the frame exists.
    QCOMPARE(FrameForm, &desk.frame);
    QCOMPARE(desk.frame.windowTitle(), QStringLiteral("Ordelo"));
    QCOMPARE(barCaptions(desk.frame), (QStringList{"&File", "&Window", "&Cypher", "&Help"}));
    QCOMPARE(captions(desk.frame.File1->actions()),
             (QStringList{"&New", "&Open...", "-", "E&xit"}));
    QCOMPARE(captions(desk.frame.Window1->actions()),
             (QStringList{"&Tile", "&Cascade", "&Arrange icons"}));
    QCOMPARE(captions(desk.frame.Cypher1->actions()), (QStringList{"E&xecute", "&Options"}));
    QCOMPARE(captions(desk.frame.Options1->actions()), (QStringList{"Skip &Vowels", "&Number..."}));
    QCOMPARE(captions(desk.frame.IgnoreVowels1->actions()),
             (QStringList{"Keep &First", "Skip &All"}));
    QCOMPARE(captions(desk.frame.Help1->actions()), (QStringList{"&About..."}));
    // Every item of every menu, submenus included, starts enabled, visible and unchecked with no
    // shortcut; the item's text names the one that failed.
    for (QMenu *menu : {desk.frame.File1, desk.frame.Window1, desk.frame.Cypher1,
                        desk.frame.Options1, desk.frame.IgnoreVowels1, desk.frame.Help1}) {
        for (QAction *item : menu->actions()) {
            QVERIFY2(item->isEnabled() && item->isVisible() && !item->isChecked(),
                     qPrintable(item->text()));
            QVERIFY2(item->shortcut().isEmpty(), qPrintable(item->text()));
        }
    }
    QVERIFY(desk.frame.ClientArea->subWindowList().isEmpty());
    QCOMPARE(desk.frame.documentCount(), 0);
}

void FrameTest::startUpToolbarAndStatus()
{
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.frame));
    struct Expected {
        ordelo::SpeedButton *button;
        const char *hint;
        int left;
        bool enabled;
        bool visible;
    };
    // Buttons are 25 wide and 24 apart, with 4 more between groups: 4 and 28, then 56, 80 and 104,
    // then 132 and 156. Copy, Cut, Paste and Cypherize! start disabled, and Cancel is enabled but
    // hidden.
    const Expected expected[] = {
        {desk.frame.SpeedButton1, "Open File", 4, true, true},
        {desk.frame.SpeedButton3, "New file", 28, true, true},
        {desk.frame.SpeedButton5, "Copy", 56, false, true},
        {desk.frame.SpeedButton6, "Cut", 80, false, true},
        {desk.frame.SpeedButton7, "Paste", 104, false, true},
        {desk.frame.SpeedButton2, "Cypherize!", 132, false, true},
        {desk.frame.SpeedButton4, "Cancel", 156, true, false},
    };
    for (const Expected &e : expected) {
        QVERIFY(e.button);
        // The hint lives in the accessible name, not the tooltip, which stays empty; both icon
        // modes must yield a pixmap, so a disabled button still draws one.
        QCOMPARE(e.button->accessibleName(), QString::fromLatin1(e.hint));
        QCOMPARE(e.button->geometry(), QRect(e.left, 2, 25, 25));
        QCOMPARE(e.button->isEnabled(), e.enabled);
        QCOMPARE(e.button->isVisible(), e.visible);
        QCOMPARE(e.button->focusPolicy(), Qt::NoFocus);
        QVERIFY(e.button->autoRaise());
        QVERIFY2(!e.button->icon().pixmap(16, 16, QIcon::Normal).isNull(), e.hint);
        QVERIFY2(!e.button->icon().pixmap(16, 16, QIcon::Disabled).isNull(), e.hint);
        QCOMPARE(e.button->toolTip(), QString());
    }
    // The buttons sit at top 2 and are 25 high, so 2 above, 25 for the button and 2 below give 29.
    QCOMPARE(desk.frame.Panel1->height(), 29);
    QVERIFY(desk.frame.StatusBar1->isSizeGripEnabled());
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!desk.frame.StatusBar1->panel(i)->accessibleDescription().isEmpty());
        QCOMPARE(desk.frame.StatusBar1->panel(i)->frameShadow(), QFrame::Sunken);
        texts << desk.frame.StatusBar1->panelText(i);
    }
    // The vowel panel starts empty, the middle one shows the letter limit 2 that LetterLimit also
    // holds, and the last shows Ready.
    QCOMPARE(texts, (QStringList{"", "Cypher:2", "Ready"}));
    QCOMPARE(LetterLimit, 2);
    QVERIFY(!CancelRequested);
}

void FrameTest::statusBarGeometry_data()
{
    QTest::addColumn<int>("frameWidth");
    QTest::newRow("narrow") << 300;
    QTest::newRow("wide") << 700;
}

void FrameTest::statusBarGeometry()
{
    QFETCH(int, frameWidth);
    Desk desk({.size = QSize(frameWidth, 400)});
    QVERIFY(QTest::qWaitForWindowExposed(&desk.frame));
    ordelo::StatusBar *bar = desk.frame.StatusBar1;
    QCOMPARE(bar->height(), 19);
    QCOMPARE(bar->geometry().bottom(), desk.frame.rect().bottom());
    QCOMPARE(bar->width(), desk.frame.width());
    // Panels are 50 and 65 wide, and the last takes the rest from 115 = 50 + 65: at a frame width
    // of 300 it is 185 wide, at 700 it is 585.
    const QRect expected[] = {QRect(0, 0, 50, 19), QRect(50, 0, 65, 19),
                              QRect(115, 0, bar->width() - 115, 19)};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(bar->panel(i)->geometry(), expected[i]);
        QVERIFY(bar->panel(i)->isVisible());
    }
    // The size grip lies over the last panel's right end.
    auto *grip = bar->findChild<QSizeGrip *>();
    QVERIFY(grip && grip->isVisible());
    // childAt at the grip's centre returns the grip, so the grip is on top of the panel there.
    QCOMPARE(bar->childAt(grip->geometry().center()), grip);
}

void FrameTest::panelsShowTextAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("bold tag") << "<b>x</b>";
    QTest::newRow("entity") << "&lt;b&gt;";
    QTest::newRow("placeholders") << "%1 %2";
    QTest::newRow("red font") << "<font color=red>9</font>";
}

void FrameTest::panelsShowTextAsTyped()
{
    QFETCH(QString, typed);
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.frame));
    // The typed text goes through the Number dialog, which writes it into the middle panel
    // unconverted.
    desk.script.answerInput(typed);
    desk.frame.Number1->trigger();
    QLabel *panel = desk.frame.StatusBar1->panel(1);
    QCOMPARE(panel->text(), QStringLiteral("Cypher:") + typed);
    // Nothing typed turns into colour: the panel draws the characters themselves.
    const QImage image = panel->grab().toImage();
    // A pixel whose red beats both green and blue by 60 or more would mean the red font row was
    // rendered as markup.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            QVERIFY2(c.red() - std::max(c.green(), c.blue()) < 60, qPrintable(c.name()));
        }
    }
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(desk.frame.StatusBar1->panel(i)->textFormat(), Qt::PlainText);
    }
}

void FrameTest::buttonsShowNoTooltip()
{
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.frame));
    // Even a tooltip text put on a button later is never shown.
    desk.frame.SpeedButton1->setToolTip(QStringLiteral("Open File"));
    // A QHelpEvent of type ToolTip is what Qt sends when the pointer rests on a widget;
    // neverWithin then checks that no tooltip comes up.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5),
                    desk.frame.SpeedButton1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(desk.frame.SpeedButton1, &help);
    QVERIFY(neverWithin([] { return QToolTip::isVisible(); }));
}

void FrameTest::aboutBox()
{
    Desk desk({.shown = false});
    // acknowledge queues one answer for the message box; a pending() of 0 shows that the box
    // consumed it.
    desk.script.acknowledge();
    desk.frame.About1->trigger();
    QCOMPARE(desk.script.pending(), 0);
    const auto shown = desk.script.asked(Question::Message);
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown.front().title, QStringLiteral("Ordelo"));
    // Only the first line of the text is compared; the lines after it are not pinned.
    QCOMPARE(shown.front().text.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Ordelo version .02"));
}

void FrameTest::exitWithoutDocumentsEnds()
{
    Desk desk({.shown = false});
    // With no documents, Exit asks no question, sets endRequested and brings desk.ends to 1.
    desk.frame.Exit1->trigger();
    QVERIFY(desk.frame.endRequested());
    QCOMPARE(desk.ends, 1);
    QVERIFY(desk.script.asked().empty());
}

void FrameTest::closeBoxAsksLikeExit()
{
    Desk desk;
    TEditForm *document = desk.frame.createDocument();
    QVERIFY(document->setText(QStringLiteral("unsaved")));
    document->setModified(true);

    // Cancel on the save prompt vetoes the close box: close() is false, the frame stays and no end
    // is requested.
    desk.script.answerConfirm(ConfirmAnswer::Cancel);
    QVERIFY(!desk.frame.close());
    QVERIFY(desk.frame.isVisible());
    QCOMPARE(desk.ends, 0);

    // Agreed, the frame stays until the end takes effect in the main loop, as after Exit.
    desk.script.answerConfirm(ConfirmAnswer::No);
    // close() still returns false though the end was agreed; two Confirm questions in all show
    // that each attempt asked exactly once.
    QVERIFY(!desk.frame.close());
    QVERIFY(desk.frame.isVisible());
    QVERIFY(desk.frame.endRequested());
    QCOMPARE(desk.ends, 1);
    QCOMPARE(desk.script.asked(Question::Confirm).size(), std::size_t(2));
}

void FrameTest::windowCommandsWithoutDocuments()
{
    Desk desk;
    // Tile, Cascade, Arrange icons, Execute and the Copy, Cut and Paste handlers, with no
    // document, must raise no dialog, make no window and leave the status Ready.
    for (QAction *item :
         {desk.frame.Tile1, desk.frame.Cascade1, desk.frame.Arrangeicons1, desk.frame.Execute1}) {
        item->trigger();
    }
    desk.frame.SpeedButton5Click();
    desk.frame.SpeedButton6Click();
    desk.frame.SpeedButton7Click();
    QVERIFY(desk.script.asked().empty());
    QVERIFY(desk.frame.ClientArea->subWindowList().isEmpty());
    QCOMPARE(desk.frame.StatusBar1->panelText(2), QStringLiteral("Ready"));
}

void FrameTest::documentDestroyedWithoutClosing()
{
    Desk desk;
    TEditForm *first = desk.frame.createDocument();
    TEditForm *second = desk.frame.createDocument();
    // Deleting a document outright, without close(), must still update the count, the active
    // document and the menu bar.
    delete second;
    QCOMPARE(desk.frame.documentCount(), 1);
    QCOMPARE(desk.frame.activeDocument(), first);
    // While a document is active, the bar's first menu is that document's own File1; once none is
    // left, the frame's File1 comes back with the four menus of start-up.
    QCOMPARE(desk.frame.menuBar()->actions().constFirst()->menu(), first->File1);
    delete first;
    QCOMPARE(desk.frame.documentCount(), 0);
    QCOMPARE(barCaptions(desk.frame), (QStringList{"&File", "&Window", "&Cypher", "&Help"}));
    QCOMPARE(desk.frame.menuBar()->actions().constFirst()->menu(), desk.frame.File1);
}

void FrameTest::closesBeforeFreeingStillDisableButtons()
{
    Desk desk;
    TEditForm *first = desk.frame.createDocument();
    TEditForm *second = desk.frame.createDocument();
    // Both close before the event loop frees either, as two quick Ctrl+F4 presses would.
    QVERIFY(second->close());
    // With one document still open, Cypherize! stays enabled; only the second close must disable
    // it and the edit buttons.
    QVERIFY(desk.frame.SpeedButton2->isEnabled());
    QVERIFY(first->close());
    for (ordelo::SpeedButton *button : {desk.frame.SpeedButton2, desk.frame.SpeedButton5,
                                        desk.frame.SpeedButton6, desk.frame.SpeedButton7}) {
        QVERIFY(!button->isEnabled());
    }
    // Both objects are still alive until DeferredDelete events are delivered; only then does the
    // count reach 0.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(desk.frame.documentCount(), 0);
}

void FrameTest::windowMenuShowsCaptionsAsTheyAre()
{
    Desk desk;
    TEditForm *document = desk.frame.createDocument();
    // The caption holds "[*]", which Qt treats as the window-modified marker in titles, and "&", a
    // mnemonic marker in menus; caption() must return it unchanged.
    document->setCaption(QStringLiteral("a[*]&b.txt"));
    QCOMPARE(document->caption(), QStringLiteral("a[*]&b.txt"));
    emit desk.frame.Window1->aboutToShow();
    const QList<QAction *> items = desk.frame.Window1->actions();
    // The menu item is numbered "&1 " and its & is doubled, so it shows a literal &, while [*] is
    // kept as it is; the active document's item is checked.
    QCOMPARE(items.last()->text(), QStringLiteral("&1 a[*]&&b.txt"));
    QVERIFY(items.last()->isChecked());
}

void FrameTest::windowMenuFollowsOpenAndCloseWhenShown()
{
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.frame));
    TEditForm *first = desk.frame.createDocument();
    TEditForm *second = desk.frame.createDocument();
    desk.frame.createDocument();
    first->setCaption(QStringLiteral("a.txt"));
    QVERIFY(second->close());
    // Deferred deletes are flushed so that the closed second document is gone before the menu is
    // built.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList fixed{"&Tile", "&Cascade", "&Arrange icons"};

    emit desk.frame.Window1->aboutToShow();
    // Entries follow a separator in creation order, numbered from 1; the third document, never
    // given a caption, shows Untitled and, created last, is the active one and checked.
    QCOMPARE(captions(desk.frame.Window1->actions()),
             fixed + (QStringList{"-", "&1 a.txt", "&2 Untitled"}));
    QCOMPARE(desk.frame.Window1->actions().last()->isChecked(), true);

    // While the menu is open it follows every change at once.
    desk.frame.Window1->popup(desk.frame.mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(desk.frame.Window1));
    // A document created while the menu is up adds its entry at once; b%1.txt stays literal, with
    // no placeholder filled in.
    desk.frame.createDocument()->setCaption(QStringLiteral("b%1.txt"));
    QCOMPARE(captions(desk.frame.Window1->actions()),
             fixed + (QStringList{"-", "&1 a.txt", "&2 Untitled", "&3 b%1.txt"}));
    QVERIFY(desk.frame.Window1->actions().last()->isChecked());
    // Index 4 is "&1 a.txt", since the three fixed items and the separator come first; triggering
    // it activates the first document.
    desk.frame.Window1->actions().at(4)->trigger();
    QCOMPARE(desk.frame.activeDocument(), first);
    desk.frame.Window1->hide();

    // Shown again after the last close, it lists nothing.
    for (TEditForm *document : desk.frame.documentsByRecentUse()) {
        QVERIFY(document->close());
    }
    emit desk.frame.Window1->aboutToShow();
    // No entries means no separator either: only the three fixed items remain.
    QCOMPARE(captions(desk.frame.Window1->actions()), fixed);
}

void FrameTest::closingActiveDocumentFocusesNext()
{
    Desk desk;
    QVERIFY(QTest::qWaitForWindowExposed(&desk.frame));
    TEditForm *first = desk.frame.createDocument();
    TEditForm *second = desk.frame.createDocument();
    TEditForm *third = desk.frame.createDocument();
    // QTRY_COMPARE waits, since focus moves through queued events.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(third->Editor));
    // Activating first and then third puts first ahead of second in recent use, so closing third
    // hands over to first, and closing first then hands over to second.
    desk.frame.ClientArea->setActiveSubWindow(first);
    desk.frame.ClientArea->setActiveSubWindow(third);
    // The most recently active of the others takes over, with the keyboard focus in its editor.
    QVERIFY(third->close());
    QCOMPARE(desk.frame.activeDocument(), first);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(first->Editor));
    QVERIFY(first->close());
    QCOMPARE(desk.frame.activeDocument(), second);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(second->Editor));
}

void FrameTest::tileStacksDocumentsFullWidth()
{
    Desk desk({.size = QSize(600, 500)});
    QVERIFY(QTest::qWaitForWindowExposed(&desk.frame));
    for (int i = 0; i < 3; ++i) {
        desk.frame.createDocument();
    }
    // Tile stacks the three windows top to bottom in creation order, each as wide as the viewport,
    // with no gap or overlap, the last ending on the viewport's bottom row.
    desk.frame.Tile1->trigger();
    const QRect area = desk.frame.ClientArea->viewport()->rect();
    const QList<QMdiSubWindow *> windows =
        desk.frame.ClientArea->subWindowList(QMdiArea::CreationOrder);
    QCOMPARE(windows.size(), 3);
    int top = area.top();
    for (QMdiSubWindow *window : windows) {
        QCOMPARE(window->geometry().left(), area.left());
        QCOMPARE(window->geometry().width(), area.width());
        QCOMPARE(window->geometry().top(), top);
        top = window->geometry().bottom() + 1;
    }
    QCOMPARE(top, area.bottom() + 1);

    desk.frame.Cascade1->trigger();
    // Cascade must move the windows off the tiled layout; the check is only that the first two no
    // longer share a corner.
    QVERIFY(windows.at(0)->geometry().topLeft() != windows.at(1)->geometry().topLeft());
}

void FrameTest::arrangeIconsLinesMinimisedUpAtBottom()
{
    Desk desk({.size = QSize(600, 500)});
    QVERIFY(QTest::qWaitForWindowExposed(&desk.frame));
    QList<TEditForm *> documents;
    for (int i = 0; i < 3; ++i) {
        documents << desk.frame.createDocument();
    }
    // Two of three documents are minimised and moved to scattered spots, the later one to (10,10).
    // Arrange icons lines both along the bottom edge from the left, first before third regardless
    // of where they lay, and leaves the normal window alone.
    documents.at(0)->showMinimized();
    documents.at(2)->showMinimized();
    documents.at(0)->move(200, 100);
    documents.at(2)->move(10, 10);
    desk.frame.Arrangeicons1->trigger();
    const QRect area = desk.frame.ClientArea->viewport()->rect();
    const QRect first = documents.at(0)->geometry();
    const QRect second = documents.at(2)->geometry();
    QCOMPARE(first.left(), area.left());
    QCOMPARE(first.bottom(), area.bottom());
    QCOMPARE(second.left(), first.right() + 1);
    QCOMPARE(second.bottom(), area.bottom());
    QVERIFY(!documents.at(1)->isMinimized());
}

void FrameTest::horizontalTilesCoverTheArea_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("count");
    QTest::newRow("one") << QRect(0, 0, 300, 200) << 1;
    QTest::newRow("three, remainder") << QRect(0, 0, 300, 200) << 3;
    QTest::newRow("offset area") << QRect(5, 7, 100, 90) << 4;
    // Five tiles in 3 pixel rows: each tile still gets at least one row, so they cannot stack
    // without overlap, and the stacking checks are skipped for this row.
    QTest::newRow("more windows than rows") << QRect(0, 0, 50, 3) << 5;
}

void FrameTest::horizontalTilesCoverTheArea()
{
    QFETCH(QRect, area);
    QFETCH(int, count);
    const std::vector<QRect> tiles = ordelo::horizontalTiles(area, count);
    QCOMPARE(int(tiles.size()), count);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        QCOMPARE(tiles[i].left(), area.left());
        QCOMPARE(tiles[i].width(), area.width());
        QVERIFY(tiles[i].height() >= 1);
        // Tiles are stacked edge to edge only when each one can have a row; for example, 4 tiles
        // in 90 rows starting at top 7 must run from 7 down to 96.
        if (i > 0 && area.height() >= count) {
            QCOMPARE(tiles[i].top(), tiles[i - 1].bottom() + 1);
        }
    }
    QCOMPARE(tiles.front().top(), area.top());
    if (area.height() >= count) {
        QCOMPARE(tiles.back().bottom(), area.bottom());
    }
    // A count of 0 gives no tiles.
    QVERIFY(ordelo::horizontalTiles(area, 0).empty());
}

void FrameTest::errorBoxFullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The rows pin the rule by character code: a stop is added when the last character sorts after
    // '.', as letters, digits and '/' do, and not when it is '.' or sorts before it, as '!', ')'
    // and ',' do; an empty text stays empty.
    QTest::newRow("letter") << "Cannot open file /tmp/x"
                            << "Cannot open file /tmp/x.";
    QTest::newRow("digit sorts after the stop") << "Error 42"
                                                << "Error 42.";
    QTest::newRow("already a stop") << "Done."
                                    << "Done.";
    QTest::newRow("exclamation sorts before") << "Oops!"
                                              << "Oops!";
    QTest::newRow("closing parenthesis") << "Failed (disk)"
                                         << "Failed (disk)";
    QTest::newRow("comma") << "One,"
                           << "One,";
    QTest::newRow("slash sorts after") << "/tmp/"
                                       << "/tmp/.";
    QTest::newRow("empty") << ""
                           << "";
}

void FrameTest::errorBoxFullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ordelo::errorBoxText(message), shown);
}

void FrameTest::handlerErrorShowsErrorBox()
{
    Desk desk({.shown = false});
    // A handler that ends normally is run once and shows nothing.
    int runs = 0;
    // guarded runs the handler at once and returns true when the handler ends without throwing.
    QVERIFY(ordelo::guarded(&desk.frame, [&] { ++runs; }));
    QCOMPARE(runs, 1);
    QVERIFY(desk.script.asked().empty());

    // One that ends with an error is run once, not again, and its message is shown.
    desk.script.acknowledge(Question::Error);
    runs = 0;
    // An ordelo::Error is caught, its text shown in an error box titled Ordelo with the full stop
    // rule applied, and guarded returns false.
    const bool completed = ordelo::guarded(&desk.frame, [&] {
        ++runs;
        throw ordelo::Error(QStringLiteral("Cannot create file /nowhere/a.txt"));
    });
    QVERIFY(!completed);
    QCOMPARE(runs, 1);
    const auto errors = desk.script.asked(Question::Error);
    QCOMPARE(errors.size(), std::size_t(1));
    QCOMPARE(errors.front().title, QStringLiteral("Ordelo"));
    QCOMPARE(errors.front().text, QStringLiteral("Cannot create file /nowhere/a.txt."));

    desk.script.acknowledge(Question::Error);
    // A std::runtime_error is caught as well and its what() text shown the same way; each error
    // box needs its own queued acknowledgement.
    QVERIFY(!ordelo::guarded(&desk.frame, [] { throw std::runtime_error("plain failure"); }));
    QCOMPARE(desk.script.asked(Question::Error).size(), std::size_t(2));
    QCOMPARE(desk.script.asked(Question::Error).back().text, QStringLiteral("plain failure."));
}

void FrameTest::numberDialog_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("limit");
    // A text converts only in full: decimal with optional leading blanks, or hex after '$'.
    // Trailing blanks, a 0x prefix, an empty text, -2147483648 and overflowing digits do not
    // convert, and the limit is 2 after them.
    QTest::newRow("5") << "5" << 5;
    QTest::newRow("abc") << "abc" << 2;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("trailing blank") << "5 " << 2;
    QTest::newRow("0x prefix") << "0x10" << 2;
    QTest::newRow("hex") << "$10" << 16;
    QTest::newRow("leading blanks") << "   7" << 7;
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("lowest does not convert") << "-2147483648" << 2;
    QTest::newRow("highest") << "2147483647" << 2147483647;
    QTest::newRow("255 digits") << QString(255, QLatin1Char('9')) << 2;
}

void FrameTest::numberDialog()
{
    QFETCH(QString, typed);
    QFETCH(int, limit);
    Desk desk({.shown = false});
    // answerInput is queued before Number is triggered, since the dialog consumes the answer when
    // it asks.
    desk.script.answerInput(typed);
    desk.frame.Number1->trigger();
    const auto asked = desk.script.asked(Question::Input);
    QCOMPARE(asked.size(), std::size_t(1));
    QCOMPARE(asked.front().title, QStringLiteral("Enter number of letters"));
    QCOMPARE(asked.front().text, QStringLiteral("Letters"));
    // The first dialog offers 2, the starting limit, and takes at most 255 characters.
    QCOMPARE(asked.front().initial, QStringLiteral("2"));
    QCOMPARE(asked.front().maxLength, 255);
    QCOMPARE(LetterLimit, limit);
    // The middle panel shows what was typed, even when it did not convert.
    QCOMPARE(desk.frame.StatusBar1->panelText(1), QStringLiteral("Cypher:") + typed);

    // The next dialog offers the limit in force, not the text typed.
    desk.script.answerInput(std::nullopt);
    // Cancelling the second dialog leaves the limit as it was, yet the panel now shows the limit
    // as a number.
    desk.frame.Number1->trigger();
    QCOMPARE(desk.script.asked(Question::Input).back().initial, QString::number(limit));
    QCOMPARE(desk.frame.StatusBar1->panelText(1), QStringLiteral("Cypher:%1").arg(limit));
}

void FrameTest::numberOkUnchangedKeepsLowestLimit()
{
    Desk desk({.shown = false});
    // $80000000 is hex for 2^31, which the conversion accepts and which lands on the lowest int32
    // value.
    desk.script.answerInput(QStringLiteral("$80000000"));
    desk.frame.Number1->trigger();
    QCOMPARE(LetterLimit, std::numeric_limits<std::int32_t>::min());
    QCOMPARE(desk.frame.StatusBar1->panelText(1), QStringLiteral("Cypher:$80000000"));

    // The text offered does not convert back, yet OK on it keeps the limit in force.
    desk.script.answerInput(QStringLiteral("-2147483648"));
    desk.frame.Number1->trigger();
    // The dialog offers the limit as decimal text, which would not convert if typed in.
    QCOMPARE(desk.script.asked(Question::Input).back().initial, QStringLiteral("-2147483648"));
    QCOMPARE(LetterLimit, std::numeric_limits<std::int32_t>::min());
    QCOMPARE(desk.frame.StatusBar1->panelText(1), QStringLiteral("Cypher:-2147483648"));

    // Typed anew, the same text still does not convert.
    desk.script.answerInput(QStringLiteral("3"));
    desk.frame.Number1->trigger();
    desk.script.answerInput(QStringLiteral("-2147483648"));
    desk.frame.Number1->trigger();
    // A text that does not convert sets the limit to 2, not back to the 3 in force before it.
    QCOMPARE(LetterLimit, 2);
}

void FrameTest::numberCancelKeepsLimit()
{
    Desk desk({.shown = false});
    desk.script.answerInput(QStringLiteral("7"));
    desk.frame.Number1->trigger();
    desk.script.answerInput(std::nullopt);
    desk.frame.Number1->trigger();
    // Cancel leaves both the limit 7 and its panel text.
    QCOMPARE(LetterLimit, 7);
    QCOMPARE(desk.frame.StatusBar1->panelText(1), QStringLiteral("Cypher:7"));
}

void FrameTest::vowelOptionsAndIndicator()
{
    Desk desk({.shown = false});
    // Both vowel options start unchecked, with the indicator empty.
    QVERIFY(!desk.frame.Keepfirstvowel1->isChecked() && !desk.frame.SkipAll1->isChecked());

    desk.frame.Keepfirstvowel1->trigger();
    QVERIFY(desk.frame.Keepfirstvowel1->isChecked());
    // Keep First alone shows FV; with Skip All also checked, the indicator shows AV.
    QCOMPARE(desk.frame.StatusBar1->panelText(0), QStringLiteral("FV"));

    desk.frame.SkipAll1->trigger();
    QVERIFY(desk.frame.Keepfirstvowel1->isChecked() && desk.frame.SkipAll1->isChecked());
    QCOMPARE(desk.frame.StatusBar1->panelText(0), QStringLiteral("AV"));

    desk.frame.SkipAll1->trigger();
    // Unchecking Skip All empties the indicator even though Keep First stays checked.
    QVERIFY(desk.frame.Keepfirstvowel1->isChecked() && !desk.frame.SkipAll1->isChecked());
    QCOMPARE(desk.frame.StatusBar1->panelText(0), QString());

    // Calling the handler directly does what the menu item does.
    desk.frame.Keepfirstvowel1Click();
    QVERIFY(!desk.frame.Keepfirstvowel1->isChecked());
    QCOMPARE(desk.frame.StatusBar1->panelText(0), QString());
}

// QTEST_MAIN supplies main, building the application and running every slot; the moc include is
// needed because the Q_OBJECT class is declared in this file.
QTEST_MAIN(FrameTest)
#include "frame_test.moc"
