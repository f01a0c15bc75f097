/*
 * Drives the frame and its documents through drag and drop and through the accessibility
 * interface. drop sends a drag-enter and then a drop to the middle of a widget. fileList builds
 * data holding both file URLs and their text, so the tests can tell a file drop from a text drop.
 * The other tests read names, roles and bindings through QAccessible for edit menu items, editors,
 * the toolbar and the status panels. Each test builds a FileDesk, whose scripted platform answers
 * the dialogs the code raises.
 */
#include "Menus.h"
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "Waits.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/StatusBar.h"
#include "ui/view/TextView.h"

#include <memory>

#include <QAccessible>
#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrl>

using ordelo::test::FileDesk;
using ordelo::test::Question;

namespace {

// Drops data at the middle of target, as the window system delivers a drop from another program.
bool drop(QWidget *target, std::unique_ptr<QMimeData> owned)
{
    // The unique_ptr keeps the data alive until the function returns, so both events, which only
    // borrow the pointer, see valid data.
    const QMimeData *data = owned.get();
    const QPointF middle(target->width() / 2.0, target->height() / 2.0);
    // The enter is sent before the drop, in the order a real drag has, so a target that prepares
    // on entering sees the same sequence.
    QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(middle, Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

// One local file URL per path, in the order given.
std::unique_ptr<QMimeData> fileList(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data->setUrls(urls);
    // File managers offer the addresses as plain text too; that text must not be pasted.
    data->setText(QUrl::toStringList(urls).join(QLatin1Char('\n')));
    return data;
}

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QAccessibleInterface *menuItem(QMenu *menu, QAction *action)
{
    QAccessibleInterface *list = accessible(menu);
    // The action's position among the menu's actions is used as the accessible child index;
    // indexOf gives -1 when the action is not in the menu, and then nullptr comes back.
    const int index = static_cast<int>(menu->actions().indexOf(action));
    return list && index >= 0 ? list->child(index) : nullptr;
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT
private slots:
    void dropFiles_data();
    void dropFiles();
    void dropTextInserts();
    void editItemsReadOut_data();
    void editItemsReadOut();
    void editorNamedByCaption();
    void toolbarIsNamed();
    void statusPanelsReadTheirText();
};

void DesktopTest::dropFiles_data()
{
    QTest::addColumn<bool>("onEditor");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("errors");
    QTest::newRow("one file on the editor") << true << QStringList{"a.txt"} << 0;
    QTest::newRow("two files on the editor") << true << QStringList{"a.txt", "b.txt"} << 0;
    // Dropped on the frame in reversed order, so the drop order and not the names decides the
    // order in which the documents open.
    QTest::newRow("two files on the frame") << false << QStringList{"b.txt", "a.txt"} << 0;
    // The missing file costs one scripted error answer and still opens a window, so there is still
    // one new document per name.
    QTest::newRow("a missing file among them") << true << QStringList{"missing.txt", "a.txt"} << 1;
}

void DesktopTest::dropFiles()
{
    QFETCH(bool, onEditor);
    QFETCH(QStringList, names);
    QFETCH(int, errors);
    FileDesk desk;
    const QString a = desk.makeFile(QStringLiteral("a.txt"), "alpha\nline");
    const QString b = desk.makeFile(QStringLiteral("b.txt"), "beta");
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    TEditForm &target = desk.open(QStringLiteral("kept"));
    QStringList paths;
    for (const QString &name : names) {
        paths << desk.folder.filePath(name);
    }
    // Each expected error box gets a queued answer; the desk fails the test on any answer left
    // unused.
    for (int i = 0; i < errors; ++i) {
        desk.script.queue(ordelo::test::errorAnswer());
    }
    // A drop on text lands on the editor's viewport; the other rows drop on the frame around the
    // documents.
    QWidget *where = onEditor ? target.Editor->viewport() : static_cast<QWidget *>(&desk.frame);
    QVERIFY(drop(where, fileList(paths)));
    // Opening may finish after the drop returns, so the count is polled: the kept document plus
    // one per dropped name.
    QTRY_COMPARE(desk.frame.documentCount(), 1 + names.size());

    // The drop must open the files, not paste their paths into the target.
    QCOMPARE(target.text(), QStringLiteral("kept"));
    const QList<TEditForm *> documents = desk.frame.documentsByRecentUse();
    for (int i = 0; i < names.size(); ++i) {
        // Most recently opened first: the last file dropped is the active document.
        TEditForm *document = documents.at(names.size() - 1 - i);
        QCOMPARE(document->FileName, paths.at(i));
        QCOMPARE(document->caption(), names.at(i));
        // The LF in a.txt becomes CR LF in the editor; the missing file shows as an empty window.
        const QString expected = names.at(i) == QLatin1String("a.txt")   ? "alpha\r\nline"
                                 : names.at(i) == QLatin1String("b.txt") ? "beta"
                                                                         : "";
        QCOMPARE(document->text(), expected);
        QVERIFY(!document->isModified());
    }
    // documentsByRecentUse lists the active document first.
    QCOMPARE(desk.frame.activeDocument(), documents.constFirst());
    const auto reported = desk.script.asked(Question::Error);
    QCOMPARE(static_cast<int>(reported.size()), errors);
    if (errors) {
        // The message names the full path of the file that could not be opened.
        QCOMPARE(reported.front().text,
                 QStringLiteral("Cannot open file %1.").arg(desk.folder.filePath("missing.txt")));
    }
}

void DesktopTest::dropTextInserts()
{
    FileDesk desk;
    TEditForm &target = desk.open(QString());
    auto data = std::make_unique<QMimeData>();
    // Text that looks like a file URL but comes without any URLs must be inserted as text.
    data->setText(QStringLiteral("file:///not/a/drop/of/files"));
    QVERIFY(drop(target.Editor->viewport(), std::move(data)));
    QCOMPARE(target.text(), QStringLiteral("file:///not/a/drop/of/files"));
    // Checked over a while, since a wrong open could still arrive later as an event.
    QVERIFY(ordelo::test::neverWithin([&] { return desk.frame.documentCount() != 1; }));
}

void DesktopTest::editItemsReadOut_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("binding");
    // Read out as the caption without its access mark, with the shortcut as the binding.
    for (const ordelo::test::EditItem &item : ordelo::test::editItems()) {
        if (item.inEditMenu) {
            QTest::newRow(qPrintable(item.item))
                << item.item << QString(item.caption).remove(QLatin1Char('&')) << item.shortcut;
        }
    }
}

void DesktopTest::editItemsReadOut()
{
    QFETCH(QString, item);
    QFETCH(QString, name);
    QFETCH(QString, binding);
    FileDesk desk;
    TEditForm &document = desk.open(QStringLiteral("text"));
    // Actions are found by their object name, which the data row gives as item.
    auto *action = document.findChild<QAction *>(item);
    QVERIFY(action);
    QAccessibleInterface *read = menuItem(document.Edit1, action);
    QVERIFY(read);
    QCOMPARE(read->role(), QAccessible::MenuItem);
    QCOMPARE(read->text(QAccessible::Name), name);
    QCOMPARE(read->text(QAccessible::Accelerator), binding);
}

void DesktopTest::editorNamedByCaption()
{
    FileDesk desk;
    const QString path = desk.makeFile(QStringLiteral("notes.txt"), "n");
    TEditForm &untitled = desk.open(QString());
    // A new document's editor takes its accessible name from its caption, Untitled.
    QCOMPARE(accessible(untitled.Editor)->text(QAccessible::Name), QStringLiteral("Untitled"));
    TEditForm *loaded = desk.openDocument(path);
    QVERIFY(loaded);
    QCOMPARE(accessible(loaded->Editor)->text(QAccessible::Name), QStringLiteral("notes.txt"));
    // Save As takes the scripted path, and the editor's accessible name must follow the new
    // caption.
    desk.script.answerSave(desk.folder.filePath(QStringLiteral("renamed.txt")));
    loaded->Saveas1->trigger();
    QCOMPARE(accessible(loaded->Editor)->text(QAccessible::Name), QStringLiteral("renamed.txt"));
}

void DesktopTest::toolbarIsNamed()
{
    FileDesk desk;
    QAccessibleInterface *panel = accessible(desk.frame.Panel1);
    QVERIFY(panel);
    QCOMPARE(panel->role(), QAccessible::ToolBar);
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Toolbar"));
    QStringList buttons;
    for (int i = 0; i < panel->childCount(); ++i) {
        QAccessibleInterface *button = panel->child(i);
        // Hidden buttons and children that are not buttons are skipped, so the list holds what a
        // user can reach.
        if (button->role() == QAccessible::Button && !button->state().invisible) {
            buttons << button->text(QAccessible::Name);
        }
    }
    QCOMPARE(buttons, (QStringList{"Open File", "New file", "Copy", "Cut", "Paste", "Cypherize!"}));
}

void DesktopTest::statusPanelsReadTheirText()
{
    FileDesk desk;
    ordelo::StatusBar *bar = desk.frame.StatusBar1;
    // Reads the first three panels each time it is called, so it sees later changes through the
    // captured bar.
    const auto readOut = [bar] {
        QStringList texts;
        for (int i = 0; i < 3; ++i) {
            texts << accessible(bar->panel(i))->text(QAccessible::Name);
        }
        return texts;
    };
    // At the start panel 0 is empty, panel 1 shows the cypher number 2 and panel 2 shows Ready.
    QCOMPARE(readOut(), (QStringList{"", "Cypher:2", "Ready"}));
    // Keep first vowel shows FV in panel 0; Number takes 5 from the scripted input box and shows
    // Cypher:5.
    desk.frame.Keepfirstvowel1->trigger();
    desk.script.answerInput(QStringLiteral("5"));
    desk.frame.Number1->trigger();
    // Text set directly on a panel must reach its accessible name too.
    bar->setPanelText(2, QStringLiteral("Halted"));
    QCOMPARE(readOut(), (QStringList{"FV", "Cypher:5", "Halted"}));
}

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
