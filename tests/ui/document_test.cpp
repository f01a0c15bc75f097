/*
 * Tests the frame's document windows: creating and closing them, opening files through scripted
 * dialogs, how line breaks and bytes change on load and save, the size limit, and the refusal of
 * anything but regular files. It also covers the merged menu bar, the Window menu, and the scroll
 * bar and layout of the text view. Each test gets a fresh FileDesk in init, with a temporary
 * folder and a scripted platform. cleanup destroys it, which fails the test for any queued answer
 * left unused. FifoWriter checks from a second thread that opening a FIFO never touches it, by
 * watching through /proc whether the writer's own open is still blocked.
 */
#include "FillProbe.h"
#include "Menus.h"
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "TestHooks.h"
#include "Waits.h"
#include "ui/DocumentFile.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/SpeedButton.h"
#include "ui/view/TextView.h"

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

using ordelo::ConfirmAnswer;
using ordelo::test::Answer;
using ordelo::test::barCaptions;
using ordelo::test::errorAnswer;
using ordelo::test::FileDesk;
using ordelo::test::flushDeletes;
using ordelo::test::neverWithin;
using ordelo::test::Question;
using ordelo::test::readBytes;
using ordelo::test::writeBytes;

namespace {

// The top-level menus of the bar in order, comparable with a menu's menuAction().
QList<QAction *> barMenus(TFrameForm &frame)
{
    return frame.menuBar()->actions();
}

// How many of Cypherize!, Copy, Cut and Paste are enabled: the rule keeps them all alike.
int enabledDocumentButtons(TFrameForm &frame)
{
    int count = 0;
    // With no document the count is 0 and with an active one it is 4; the tests check nothing in
    // between.
    for (auto *button :
         {frame.SpeedButton2, frame.SpeedButton5, frame.SpeedButton6, frame.SpeedButton7}) {
        count += button->isEnabled() ? 1 : 0;
    }
    return count;
}

// The window list: the items after "&Arrange icons" that are not separators.
// The window list as the Window menu shows it when it opens.
QList<QAction *> windowItems(TFrameForm &frame)
{
    // The menu fills its window list when it is about to show, so the signal is emitted by hand
    // before the actions are read.
    emit frame.Window1->aboutToShow();
    const QList<QAction *> all = frame.Window1->actions();
    QList<QAction *> items;
    // Starts just after the Arrange icons item and skips separators among the window entries.
    for (qsizetype i = all.indexOf(frame.Arrangeicons1) + 1; i < all.size(); ++i) {
        if (!all.at(i)->isSeparator()) {
            items << all.at(i);
        }
    }
    return items;
}

// A writer blocked in opening a FIFO, on a thread of its own. The open returns as soon as anyone
// opens the FIFO for reading, however briefly, so a program that opens it cannot go unseen; the
// writer counts that and closes again at once, which ends the reader's read with an empty file
// instead of hanging the test.
class FifoWriter final {
public:
    // The path is encoded once in the file system's name encoding, for the raw open calls.
    explicit FifoWriter(const QString &path) : m_path(QFile::encodeName(path))
    {
        // The thread starts at once and blocks in its first open until some reader appears.
        m_thread = std::thread([this] { write(); });
    }
    // Destruction releases the writer, so a test that fails early leaves no thread blocked or
    // running.
    ~FifoWriter() { release(); }
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;

    // Lets the writer through by opening the FIFO for reading here, and waits for its end.
    void release()
    {
        // After one call the join has made the thread unjoinable, so any later call, such as the
        // destructor's, returns at once.
        if (!m_thread.joinable()) {
            return;
        }
        // Set first, so that the writer, once let through, leaves its loop instead of opening
        // again.
        m_stop = true;
        // Holding the reading end open lets the writer's open through, wherever it stands.
        while (!m_done) {
            // A non-blocking open for reading succeeds at once on a FIFO even with no writer, and
            // the millisecond it stays open lets the woken writer's open complete while a reader
            // exists.
            const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (fd >= 0) {
                ::close(fd);
            }
        }
        // m_done is set only after the writer's loop has ended, so this join does not wait on a
        // blocked open.
        m_thread.join();
    }

    // How many times a reader let the writer through.
    int opens() const { return m_opens; }

    // Whether the writer sleeps in its open, as the system reports it: once a reader has opened
    // the FIFO the writer is runnable at once, so this is false from then on until it has
    // counted the open and gone back to waiting.
    bool blockedInOpen() const
    {
        // m_task stays 0 until the writer thread has stored its id, and until then the writer is
        // not taken as blocked.
        const pid_t task = m_task;
        if (task == 0) {
            return false;
        }
        const QString folder = QStringLiteral("/proc/self/task/%1/").arg(task);
        QFile stat(folder + QStringLiteral("stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray fields = stat.readAll();
        // The command name may hold spaces and parentheses, so the last ')' marks its end; the
        // state letter is two bytes after it, and S is an interruptible sleep.
        const qsizetype nameEnd = fields.lastIndexOf(')');
        if (nameEnd < 0 || fields.mid(nameEnd + 2, 1) != "S") {
            return false;
        }
        // Asleep in the open itself, where the system tells which call a thread is in.
        QFile call(folder + QStringLiteral("syscall"));
        if (!call.open(QIODevice::ReadOnly)) {
            // Without a readable syscall file, the sleep alone is taken as the open.
            return true;
        }
        // The file begins with the number of the call the thread is in, compared here with
        // openat's.
        return call.readAll().split(' ').value(0) == QByteArray::number(SYS_openat);
    }

private:
    void write()
    {
        // The kernel thread id names this thread's folder under /proc/self/task.
        m_task = static_cast<pid_t>(::syscall(SYS_gettid));
        while (!m_stop) {
            // Blocks until a reader opens the FIFO; each open that succeeds adds one to the count.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                ++m_opens;
                ::close(fd);
            }
        }
        m_done = true;
    }

    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    // Written by the writer thread and read by the test thread, hence atomic, like the other
    // flags.
    std::atomic<int> m_opens{0};
    std::atomic<pid_t> m_task{0};
    std::thread m_thread;
};

// The bar with no document open; kDocumentBar is the bar while a document is active, with its
// File, Edit and Options in place of the frame's File.
const QStringList kFrameBar{"&File", "&Window", "&Cypher", "&Help"};
const QStringList kDocumentBar{"&File", "&Edit", "&Options", "&Window", "&Cypher", "&Help"};

} // namespace

class DocumentTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newDocumentsThenClosingThem();
    void openCancelledChangesNothing();
    void openShowsTheFile();
    void lineBreaksBecomeCrLf_data();
    void lineBreaksBecomeCrLf();
    void everyByteRoundTrips();
    void tooLargeFileIsRefused();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void sizeLimitCountsWhatIsRead();
    void missingFileGivesNamedEmptyWindow();
    void sameFileOpenedTwice();
    void openDialogRemembersPathAndFilter();
    void menusMergeWithActiveDocument();
    void windowMenuListsAndActivates();
    void closeAndNextDocumentKeys();
    void scrollBarOnlyWhenNeeded_data();
    void scrollBarOnlyWhenNeeded();
    void longParagraphsKeepTheirLayout_data();
    void longParagraphsKeepTheirLayout();

private:
    // Made in init and dropped in cleanup, so each test function starts with no documents and no
    // queued answers.
    std::unique_ptr<FileDesk> m_desk;
};

void DocumentTest::init()
{
    m_desk = std::make_unique<FileDesk>();
    QVERIFY(m_desk->folder.isValid());
    // Keys are sent to the focus widget later on, so the frame must be active first.
    QVERIFY(QTest::qWaitForWindowActive(&m_desk->frame));
}

void DocumentTest::cleanup()
{
    // Going, the desk fails the test for every answer left unused.
    m_desk.reset();
}

void DocumentTest::newDocumentsThenClosingThem()
{
    QCOMPARE(enabledDocumentButtons(m_desk->frame), 0);
    m_desk->frame.New1->trigger();
    QPointer<TEditForm> first = m_desk->frame.activeDocument();
    QVERIFY(first);
    QCOMPARE(first->windowTitle(), QStringLiteral("Untitled"));
    QCOMPARE(first->FileName, QStringLiteral("Untitled"));
    QVERIFY(first->text().isEmpty());
    QVERIFY(!first->isModified());
    // A new document puts the keyboard focus into its editor.
    QCOMPARE(QApplication::focusWidget(), first->Editor);
    QCOMPARE(enabledDocumentButtons(m_desk->frame), 4);

    // SpeedButton3 is a second way to a new document.
    m_desk->frame.SpeedButton3->click();
    QPointer<TEditForm> second = m_desk->frame.activeDocument();
    QVERIFY(second && second != first);
    QCOMPARE(m_desk->frame.documentCount(), 2);

    first->Close1->trigger();
    // Closing defers the deletion; flushDeletes runs the deferred deletes so the QPointer can be
    // checked.
    flushDeletes();
    QVERIFY(first.isNull());
    QCOMPARE(enabledDocumentButtons(m_desk->frame), 4);
    QCOMPARE(m_desk->frame.activeDocument(), second.data());
    // With first gone, the bar's first menu is second's File.
    QCOMPARE(barMenus(m_desk->frame).value(0), second->File1->menuAction());

    second->close();
    flushDeletes();
    QVERIFY(second.isNull());
    QCOMPARE(m_desk->frame.documentCount(), 0);
    QCOMPARE(enabledDocumentButtons(m_desk->frame), 0);
    // The last close brings back the frame's own bar and File, and empties the window list.
    QCOMPARE(barCaptions(m_desk->frame), kFrameBar);
    QCOMPARE(barMenus(m_desk->frame).value(0), m_desk->frame.File1->menuAction());
    QVERIFY(windowItems(m_desk->frame).isEmpty());
}

void DocumentTest::openCancelledChangesNothing()
{
    // nullopt answers the Open dialog as cancelled.
    m_desk->script.answerOpen(std::nullopt);
    m_desk->frame.SpeedButton1->click();
    QCOMPARE(m_desk->frame.documentCount(), 0);
    QCOMPARE(enabledDocumentButtons(m_desk->frame), 0);
    QCOMPARE(barCaptions(m_desk->frame), kFrameBar);

    m_desk->frame.New1->trigger();
    TEditForm *document = m_desk->frame.activeDocument();
    m_desk->script.answerOpen(std::nullopt);
    document->Open1->trigger();
    QCOMPARE(m_desk->frame.documentCount(), 1);
    QCOMPARE(m_desk->frame.activeDocument(), document);
    // The frame's button and the document's Open each asked the dialog once.
    QCOMPARE(m_desk->script.asked(Question::Open).size(), size_t(2));
}

void DocumentTest::openShowsTheFile()
{
    const QString path = m_desk->makeFile("a.b.txt", "first line\r\nsecond line\r\n");
    TEditForm *document = m_desk->openDocument(path);
    QVERIFY(document);
    QCOMPARE(document->windowTitle(), QStringLiteral("a.b.txt"));
    QCOMPARE(document->FileName, path);
    QCOMPARE(document->text(), QStringLiteral("first line\r\nsecond line\r\n"));
    // A load leaves the caret at the start, with nothing selected.
    QCOMPARE(document->Editor->cursorPosition(), std::uint64_t{0});
    QVERIFY(!document->Editor->hasSelection());
    QVERIFY(!document->isModified());
    QCOMPARE(enabledDocumentButtons(m_desk->frame), 4);
}

void DocumentTest::lineBreaksBecomeCrLf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("LF only") << "lf.txt" << QByteArray("one\ntwo\n")
                             << QByteArray("one\r\ntwo\r\n");
    // Two CRs in a row are two line breaks, not one.
    QTest::newRow("CR only") << "cr.txt" << QByteArray("one\rtwo\r\rthree")
                             << QByteArray("one\r\ntwo\r\n\r\nthree");
    QTest::newRow("mixed, no extension")
        << "mixed" << QByteArray("a\r\nb\nc\rd\n\r") << QByteArray("a\r\nb\r\nc\r\nd\r\n\r\n");
    // A CR as the very last byte still becomes CR LF.
    QTest::newRow("lone CR as last byte")
        << "last.txt" << QByteArray("x\r\n\r") << QByteArray("x\r\n\r\n");
    // The length 11 keeps the embedded NULs in the QByteArray; they are dropped on load, and one
    // error box reports it.
    QTest::newRow("NUL bytes dropped, the rest kept")
        << "nul.bin" << QByteArray("ab\0\0cd\0e\r\nf", 11) << QByteArray("abcde\r\nf");
    // An HTML file is shown as its raw text.
    QTest::newRow("markup stays text")
        << "page.html" << QByteArray("<b>bold</b>\n") << QByteArray("<b>bold</b>\r\n");
}

void DocumentTest::lineBreaksBecomeCrLf()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    const QString path = m_desk->makeFile(name, bytes);
    // A file whose NUL bytes were left out says so once it is open.
    std::optional<ordelo::test::Answer> box;
    // Only a file with NUL bytes raises the error box, so only then is an answer queued.
    if (bytes.contains('\0')) {
        box = ordelo::test::errorAnswer();
    }
    TEditForm *document = m_desk->openDocument(path, box);
    QVERIFY(document);
    // The box may come after the window opens, so the test waits until the queued answer has been
    // used.
    QTRY_COMPARE(m_desk->script.pending(), 0);
    QCOMPARE(document->text(), QString::fromLatin1(text));
    QVERIFY(!document->isModified());

    // Saved back, the file holds the editor's text: CR LF everywhere.
    document->Save1->trigger();
    // Save writes to the same path with no dialog, since the document has a name.
    QCOMPARE(readBytes(path), text);
}

void DocumentTest::everyByteRoundTrips()
{
    QByteArray bytes;
    // Bytes 1 to 255 appear once each and byte 0 not at all, with LF only right after CR, so the
    // file already has CR LF breaks and the load changes none of them: 254 bytes plus the added LF
    // make 255.
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == '\n') {
            continue;
        }
        bytes.append(char(byte));
        if (byte == '\r') {
            bytes.append('\n');
        }
    }
    QCOMPARE(bytes.size(), 255);
    const QString path = m_desk->makeFile("bytes.bin", bytes);
    TEditForm *document = m_desk->openDocument(path);
    QVERIFY(document);
    const QString text = document->text();
    // One character per byte, so a byte's offset in the file is its character's offset in the
    // text.
    QCOMPARE(text.size(), 255);
    // 0x80 and 0x93 are shown as other characters, while 0x81 and 0xA0 keep their own code points;
    // saving must still give back the very same bytes.
    QCOMPARE(text.at(bytes.indexOf('\x80')), QChar(0x20AC));
    QCOMPARE(text.at(bytes.indexOf('\x81')), QChar(0x81));
    QCOMPARE(text.at(bytes.indexOf('\x93')), QChar(0x201C));
    QCOMPARE(text.at(bytes.indexOf('\xA0')), QChar(0xA0));

    const QString copy = m_desk->folder.filePath("copy.bin");
    m_desk->script.answerSave(copy);
    document->Saveas1->trigger();
    // Save As writes back the exact bytes, so the load's decoding reverses for every byte used.
    QCOMPARE(readBytes(copy), bytes);
    QVERIFY(!document->isModified());
}

void DocumentTest::tooLargeFileIsRefused()
{
    // The limit is 8 bytes until limit leaves scope at the end of the test.
    const auto limit = ordelo::test::documentLimit(8);
    const QString fits = m_desk->makeFile("fits.txt", "12345678");
    // A file of exactly 8 bytes still fits: the limit itself is allowed.
    QCOMPARE(m_desk->openDocument(fits)->text(), QStringLiteral("12345678"));

    const QString path = m_desk->makeFile("large.txt", "123456789");
    // One byte over the limit: the error names the path, and the window still opens, named and
    // empty.
    TEditForm *document = m_desk->openDocument(path, errorAnswer());
    QVERIFY(document);
    const auto errors = m_desk->script.asked(Question::Error);
    QCOMPARE(errors.size(), size_t(1));
    QVERIFY2(errors.front().text.contains(path), qPrintable(errors.front().text));
    QCOMPARE(document->windowTitle(), QStringLiteral("large.txt"));
    QCOMPARE(document->FileName, path);
    QVERIFY(document->text().isEmpty());
    QVERIFY(!document->isModified());
    // Both the file that fit and the refused one are open.
    QCOMPARE(m_desk->frame.documentCount(), 2);
}

void DocumentTest::onlyRegularFilesAreOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer") << "fifo";
    // The devices are opened by their own paths; fifo and folder are made below.
    QTest::newRow("endless device") << "/dev/zero";
    QTest::newRow("empty device") << "/dev/null";
    QTest::newRow("folder") << "folder";
}

void DocumentTest::onlyRegularFilesAreOpened()
{
    QFETCH(QString, kind);
    // Small, so that a device read by mistake fails quickly instead of filling the memory.
    const auto limit = ordelo::test::documentLimit(1 << 20);
    QString path = kind;
    std::unique_ptr<FifoWriter> writer;
    if (kind == QLatin1String("fifo")) {
        path = m_desk->folder.filePath("pipe");
        // The FIFO is made in the desk's folder, with no reader, so the writer blocks in its open.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        writer = std::make_unique<FifoWriter>(path);
        // Waits until the writer is really asleep in its open, so that any open by the program
        // would show.
        QTRY_VERIFY(writer->blockedInOpen());
    } else if (kind == QLatin1String("folder")) {
        path = m_desk->folder.path();
    }

    // Every kind is refused with one error box.
    TEditForm *document = m_desk->openDocument(path, errorAnswer());
    if (writer) {
        // Had the program opened the FIFO, even for an instant, the writer would be through.
        QCOMPARE(writer->opens(), 0);
        QVERIFY2(writer->blockedInOpen(), "the FIFO was opened");
        // And it was waiting for real: a reader lets it through.
        writer->release();
        // release opened the FIFO for reading once after stopping the loop, which counts exactly
        // one open.
        QCOMPARE(writer->opens(), 1);
    }
    QVERIFY(document);
    const auto errors = m_desk->script.asked(Question::Error);
    QCOMPARE(errors.size(), size_t(1));
    // The message is the same for every kind, with the path as given.
    QCOMPARE(errors.front().text, QStringLiteral("Cannot open file %1.").arg(path));
    QCOMPARE(document->FileName, path);
    QVERIFY(document->text().isEmpty());
    QVERIFY(!document->isModified());
}

void DocumentTest::sizeLimitCountsWhatIsRead()
{
    // A generated file claims the size 0 but holds far more than the limit.
    const QString path = QStringLiteral("/proc/self/status");
    // A /proc file reports size 0, while reading it gives its content.
    QFileInfo info(path);
    QVERIFY(info.isFile());
    QCOMPARE(info.size(), 0);

    // Without a lowered limit the whole file is read despite its zero size.
    TEditForm *whole = m_desk->openDocument(path);
    QVERIFY(whole);
    QVERIFY2(whole->text().startsWith(QStringLiteral("Name:")), qPrintable(whole->text()));

    const auto limit = ordelo::test::documentLimit(16);
    // With a 16-byte limit the read runs over, so the refusal rests on the bytes read and not on
    // the size the file reports.
    TEditForm *document = m_desk->openDocument(path, errorAnswer());
    QVERIFY(document && document != whole);
    const auto errors = m_desk->script.asked(Question::Error);
    QCOMPARE(errors.size(), size_t(1));
    // This message differs from the Cannot open message that the other refusals give.
    QCOMPARE(errors.front().text, QStringLiteral("File %1 is too large to open.").arg(path));
    QVERIFY(document->text().isEmpty());
}

void DocumentTest::missingFileGivesNamedEmptyWindow()
{
    const QString path = m_desk->folder.filePath("missing.txt");
    Answer error = errorAnswer();
    QString captionWhileShown;
    // Runs while the error box is up and records the caption of the window active then.
    error.during = [&] {
        if (TEditForm *shown = m_desk->frame.activeDocument()) {
            captionWhileShown = shown->windowTitle();
        }
    };
    TEditForm *document = m_desk->openDocument(path, error);
    QVERIFY(document);
    // The named window is already shown when the error comes.
    QCOMPARE(captionWhileShown, QStringLiteral("missing.txt"));
    const auto errors = m_desk->script.asked(Question::Error);
    QCOMPARE(errors.size(), size_t(1));
    QCOMPARE(errors.front().title, QStringLiteral("Ordelo"));
    QCOMPARE(errors.front().text, QStringLiteral("Cannot open file %1.").arg(path));
    QCOMPARE(document->FileName, path);
    QCOMPARE(document->windowTitle(), QStringLiteral("missing.txt"));
    QVERIFY(document->text().isEmpty());
    QVERIFY(!document->isModified());

    // Saving the named window creates the file under that name, no dialog asked.
    QTest::keyClicks(document->Editor, "fresh");
    document->Save1->trigger();
    QCOMPARE(readBytes(path), QByteArray("fresh"));
    // The missing file's name is kept, so Save asks no dialog.
    QVERIFY(m_desk->script.asked(Question::Save).empty());
}

void DocumentTest::sameFileOpenedTwice()
{
    const QString path = m_desk->makeFile("twice.txt", "shared");
    TEditForm *first = m_desk->openDocument(path);
    TEditForm *second = m_desk->openDocument(path);
    QVERIFY(first && second && first != second);
    QCOMPARE(m_desk->frame.documentCount(), 2);
    QCOMPARE(first->windowTitle(), second->windowTitle());
    // Typed at the start, where the load leaves the caret.
    QTest::keyClicks(second->Editor, "edited ");
    QVERIFY(second->isModified());
    QCOMPARE(second->text(), QStringLiteral("edited shared"));
    // The two windows hold separate texts: editing one leaves the other unmodified.
    QVERIFY(!first->isModified());
    QCOMPARE(first->text(), QStringLiteral("shared"));
}

void DocumentTest::openDialogRemembersPathAndFilter()
{
    const QString a = m_desk->makeFile("a.txt", "a");
    const QString b = m_desk->makeFile("b.txt", "b");
    // The second argument is the filter index chosen in the dialog.
    m_desk->script.answerOpen(a, 1);
    m_desk->frame.Open1->trigger();
    TEditForm *document = m_desk->frame.activeDocument();
    // A cancel with filter 0 must not change the remembered filter.
    m_desk->script.answerOpen(std::nullopt, 0);
    document->Open1->trigger();
    m_desk->script.answerOpen(b);
    m_desk->frame.SpeedButton1->click();
    m_desk->script.answerOpen(std::nullopt);
    m_desk->frame.Open1->trigger();

    const auto asked = m_desk->script.asked(Question::Open);
    QCOMPARE(asked.size(), size_t(4));
    // The first dialog starts with no path and the first filter.
    QCOMPARE(asked[0].text, QString());
    QCOMPARE(asked[0].filterIndex, 0);
    // A cancelled dialog keeps the last confirmed choice; the document's Open uses the same one.
    for (int i : {1, 2}) {
        QCOMPARE(asked[i].text, a);
        QCOMPARE(asked[i].filterIndex, 1);
    }
    // Once b is chosen, the next dialog starts at b.
    QCOMPARE(asked[3].text, b);
    QCOMPARE(asked[3].filterIndex, 1);
}

void DocumentTest::menusMergeWithActiveDocument()
{
    m_desk->frame.New1->trigger();
    TEditForm *first = m_desk->frame.activeDocument();
    QCOMPARE(barCaptions(m_desk->frame), kDocumentBar);
    // The document's File, Edit and Options come first, then the frame's Window, Cypher and Help.
    const QList<QAction *> expected{
        first->File1->menuAction(),          first->Edit1->menuAction(),
        first->Character1->menuAction(),     m_desk->frame.Window1->menuAction(),
        m_desk->frame.Cypher1->menuAction(), m_desk->frame.Help1->menuAction()};
    QCOMPARE(barMenus(m_desk->frame), expected);
    // The frame's own File is replaced, not shown beside the document's.
    QVERIFY(!barMenus(m_desk->frame).contains(m_desk->frame.File1->menuAction()));

    m_desk->frame.New1->trigger();
    TEditForm *second = m_desk->frame.activeDocument();
    QCOMPARE(barMenus(m_desk->frame).value(0), second->File1->menuAction());
    QCOMPARE(barMenus(m_desk->frame).value(1), second->Edit1->menuAction());
    // Activating through the MDI area, not through a command, also merges the bar again.
    m_desk->frame.ClientArea->setActiveSubWindow(first);
    QCOMPARE(barMenus(m_desk->frame), expected);

    // The document's File > Exit is the frame's Exit.
    first->Exit1->trigger();
    // The frame records the request to end, and the test checks that record.
    QVERIFY(m_desk->frame.endRequested());
}

void DocumentTest::windowMenuListsAndActivates()
{
    TEditForm *a = m_desk->openDocument(m_desk->makeFile("a.txt", "a"));
    TEditForm *b = m_desk->openDocument(m_desk->makeFile("b.txt", "b"));
    QVERIFY(a && b);
    QList<QAction *> items = windowItems(m_desk->frame);
    QCOMPARE(items.size(), 2);
    // Only the end of each item's text is checked: a space, then the caption.
    QVERIFY2(items[0]->text().endsWith(QLatin1String(" a.txt")), qPrintable(items[0]->text()));
    QVERIFY2(items[1]->text().endsWith(QLatin1String(" b.txt")), qPrintable(items[1]->text()));
    QVERIFY(!items[0]->isChecked());
    // The checked item is the active window, b, as it was opened last.
    QVERIFY(items[1]->isChecked());

    items[0]->trigger();
    QCOMPARE(m_desk->frame.activeDocument(), a);
    QCOMPARE(barMenus(m_desk->frame).value(0), a->File1->menuAction());
    items = windowItems(m_desk->frame);
    QVERIFY(items[0]->isChecked());
    QVERIFY(!items[1]->isChecked());

    // The list follows a caption change and a close.
    m_desk->script.answerSave(m_desk->folder.filePath("renamed.txt"));
    a->Saveas1->trigger();
    QVERIFY(windowItems(m_desk->frame).value(0)->text().endsWith(QLatin1String(" renamed.txt")));
    a->close();
    items = windowItems(m_desk->frame);
    QCOMPARE(items.size(), 1);
    QVERIFY(items[0]->text().endsWith(QLatin1String(" b.txt")));
}

void DocumentTest::closeAndNextDocumentKeys()
{
    QPointer<TEditForm> a = m_desk->openDocument(m_desk->makeFile("a.txt", "a"));
    QPointer<TEditForm> b = m_desk->openDocument(m_desk->makeFile("b.txt", "b"));
    QTest::keyClicks(b->Editor, "changed ");
    // Keys go to whichever widget has the focus, as a user's would; having no focus fails the
    // test.
    const auto press = [](Qt::Key key) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, key, Qt::ControlModifier);
    };

    // Ctrl+F6 moves to the next document, and with two it goes back and forth.
    press(Qt::Key_F6);
    QCOMPARE(m_desk->frame.activeDocument(), a.data());
    press(Qt::Key_F6);
    QCOMPARE(m_desk->frame.activeDocument(), b.data());

    // b is modified, so Ctrl+F4 asks for confirmation; Cancel keeps it open and modified.
    m_desk->script.answerConfirm(ConfirmAnswer::Cancel);
    press(Qt::Key_F4);
    flushDeletes();
    QVERIFY(b);
    QVERIFY(b->isModified());
    QCOMPARE(m_desk->script.asked(Question::Confirm).size(), size_t(1));

    // No closes without saving, so the file on disk still holds b.
    m_desk->script.answerConfirm(ConfirmAnswer::No);
    press(Qt::Key_F4);
    flushDeletes();
    QVERIFY(b.isNull());
    QCOMPARE(m_desk->frame.activeDocument(), a.data());
    QCOMPARE(readBytes(m_desk->folder.filePath("b.txt")), QByteArray("b"));
}

void DocumentTest::scrollBarOnlyWhenNeeded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("needed");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("a few lines") << QByteArray("one\r\ntwo\r\n") << false;
    // 400 short lines are taller than the window.
    QTest::newRow("many lines") << QByteArray("line\r\n").repeated(400) << true;
    // One paragraph of 100000 characters that wraps into many screen lines.
    QTest::newRow("one line wrapped many times") << QByteArray("word ").repeated(20000) << true;
}

void DocumentTest::scrollBarOnlyWhenNeeded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, needed);
    const QString path = m_desk->makeFile("shown.txt", bytes);
    // Opened from a file, and given as a whole text the way a run fills its result window.
    for (const bool opened : {true, false}) {
        // Records the override cursor at the moment the view is filled.
        Qt::CursorShape during = Qt::ArrowCursor;
        // The probe's callback runs when the view is filled, and calls() counts the fills.
        ordelo::test::FillProbe probe([&] { during = ordelo::test::overrideShape(); });
        TEditForm *document = nullptr;
        if (opened) {
            document = m_desk->openDocument(path);
        } else {
            document = m_desk->frame.createDocument();
            QVERIFY(document->setText(QString::fromLatin1(bytes)));
        }
        QVERIFY(document);
        // Each way fills the view exactly once.
        QCOMPARE(probe.calls(), 1);
        if (opened) {
            // Only a load is checked for the wait cursor, and both ways must leave no override
            // cursor behind.
            QCOMPARE(during, Qt::WaitCursor);
        }
        QVERIFY(!QApplication::overrideCursor());
        ordelo::TextView *editor = document->Editor;
        // Layout and painting run as events: the bar comes or goes once they have, and a bar
        // not needed must not come back later either.
        QVERIFY(QTest::qWaitForWindowExposed(document));
        const QScrollBar *bar = editor->verticalScrollBar();
        // A bar counts as shown when it is visible or has any range to scroll.
        const auto shown = [bar] { return bar->isVisible() || bar->maximum() > 0; };
        if (needed) {
            QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
        } else {
            QTRY_VERIFY(!shown());
            // Checked over a while, so a bar that comes back late also fails.
            QVERIFY(neverWithin(shown));
        }
        // Cleared, so that the close asks no confirmation that would need a scripted answer.
        document->setModified(false);
        document->close();
        flushDeletes();
    }
}

void DocumentTest::longParagraphsKeepTheirLayout_data()
{
    // 100000 characters with no line break.
    const QString longLine = QStringLiteral("word ").repeated(20000);
    // 30000 short paragraphs come before the long one.
    const QString shortLines = QStringLiteral("line\r\n").repeated(30000);
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("typed");
    QTest::newRow("one long line") << longLine << QString();
    QTest::newRow("a long line among short ones")
        << (shortLines + longLine + QStringLiteral("\r\nend")) << QString();
    // The long line is inserted into a short file, so the long paragraph comes from editing and
    // not from loading.
    QTest::newRow("a long line pasted into a short one") << QStringLiteral("short") << longLine;
}

// A long paragraph on screen is not laid out again each time it is painted, as every caret
// blink paints it.
void DocumentTest::longParagraphsKeepTheirLayout()
{
    QFETCH(QString, text);
    QFETCH(QString, typed);
    const QString path = m_desk->makeFile("long.txt", text.toLatin1());
    TEditForm *document = m_desk->openDocument(path);
    QVERIFY(document);
    ordelo::TextView *editor = document->Editor;
    if (!typed.isEmpty()) {
        // The insert goes to the caret at the start, so the text becomes typed followed by the
        // file's text.
        QVERIFY(editor->insertText(typed));
    }
    // Typed at the caret, which a load leaves at the start.
    QCOMPARE(document->text(), typed + text);
    // Ten characters into the first run of words puts the caret inside the long paragraph in every
    // row.
    const auto caret =
        static_cast<std::uint64_t>(document->text().indexOf(QStringLiteral("word ")) + 10);
    editor->setSelection(caret, caret);
    // Scrolls so that the long paragraph is on screen and gets painted.
    editor->ensureCaretVisible();
    QVERIFY(QTest::qWaitForWindowExposed(document));
    // The first paint lays the paragraph out; only what comes after it is counted.
    editor->viewport()->repaint();
    // laidOutCharacters counts the characters laid out so far; the three further paints must add
    // none.
    const std::uint64_t laidOut = editor->laidOutCharacters();
    for (int paint = 0; paint < 3; ++paint) {
        editor->viewport()->repaint();
    }
    QCOMPARE(editor->laidOutCharacters(), laidOut);
    // Cleared, so that the desk's teardown closes the document without a confirmation.
    document->setModified(false);
}

QTEST_MAIN(DocumentTest)
#include "document_test.moc"
