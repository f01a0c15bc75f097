/*
 * Drives the editor's Save, Save As, close and exit paths through a FileDesk, which holds a
 * temporary folder, the frame and a scripted platform, and checks the bytes left on disk, the
 * questions asked and each document's modified state. Each test queues answers on m_desk->script
 * before it triggers an action, and the answers are used in turn by the dialogs that action opens.
 * Afterwards, asked(Question::...) lists what was shown, in order. init builds a fresh desk for
 * every slot and cleanup destroys it. The helpers turn folder listings and asked entries into
 * string lists, so that one QCOMPARE checks a whole sequence.
 */
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "TestHooks.h"
#include "ui/DocumentFile.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/SpeedButton.h"
#include "ui/view/TextView.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using ordelo::ConfirmAnswer;
using ordelo::test::Answer;
using ordelo::test::Asked;
using ordelo::test::errorAnswer;
using ordelo::test::FileDesk;
using ordelo::test::flushDeletes;
using ordelo::test::Question;
using ordelo::test::readBytes;
using ordelo::test::writeBytes;

namespace {

// Lists every entry of the folder, hidden ones included but not . and .., so a comparison before
// and after also catches hidden files.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Keeps only the text of each asked entry, in the order asked, so that a whole series of questions
// compares as one QStringList.
QStringList texts(const std::vector<Asked> &asked)
{
    QStringList result;
    for (const Asked &entry : asked) {
        result << entry.text;
    }
    return result;
}

// The expected close question. An untitled document passes "Untitled"; a titled one passes its
// full path, as the tests below do.
QString question(const QString &fileName)
{
    return QStringLiteral("Save changes to %1?").arg(fileName);
}

// The error box of a save that could not start, with the system's reason.
QString cannotCreate(const QString &path, int code)
{
    // strerror gives the system's text for the code, for example for ENOENT. It is read as local
    // 8-bit text so that it compares equal with the message box text.
    return QStringLiteral("Cannot create file %1: %2.")
        .arg(path, QString::fromLocal8Bit(std::strerror(code)));
}

// What becomes of the Save As dialog that Yes opens on an untitled document.
enum SaveAsStep { NoSaveAs, SaveAsCancelled, SaveAsChosen };

// How the end of the program is asked for.
enum ExitWay { FrameExit, DocumentExit, FrameCloseBox };

} // namespace

// Slots ending in _data feed rows to the slot of the same name through QFETCH. Each row runs with
// its own desk from init.
class SaveTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void saveNewDocumentAsksSaveAs();
    void saveAsReplacesExistingFile();
    void saveDialogKeepsFilterPerWindow();
    void saveUnchangedDocumentWritesAgain();
    void pastedText_data();
    void pastedText();
    void saveFaults_data();
    void saveFaults();
    void deviceIsWrittenInto();
    void closeQuestion_data();
    void closeQuestion();
    void unchangedDocumentClosesWithoutQuestion();
    void exitAsksMostRecentFirstAndStopsAtCancel();
    void exitEndsWhenAllAgree_data();
    void exitEndsWhenAllAgree();
    void exitStopsWhenKeptDocumentIsNotSaved_data();
    void exitStopsWhenKeptDocumentIsNotSaved();
    void sessionEndAsksTheCloseQuestions();

private:
    // Opens an Untitled document through the frame's New action and types into it. It returns the
    // frame's active document, or null if none became active, in which case nothing is typed.
    TEditForm *newDocument(const char *typed);
    // Made in init and destroyed in cleanup, so no file, window or queued answer passes from one
    // test to the next.
    std::unique_ptr<FileDesk> m_desk;
};

void SaveTest::init()
{
    m_desk = std::make_unique<FileDesk>();
    QVERIFY(m_desk->folder.isValid());
    // Fails the test unless the frame becomes the active window before any action is triggered.
    QVERIFY(QTest::qWaitForWindowActive(&m_desk->frame));
}

void SaveTest::cleanup()
{
    // Going, the desk fails the test for every answer left unused.
    m_desk.reset();
}

TEditForm *SaveTest::newDocument(const char *typed)
{
    m_desk->frame.New1->trigger();
    TEditForm *document = m_desk->frame.activeDocument();
    if (document) {
        QTest::keyClicks(document->Editor, QString::fromLatin1(typed));
    }
    return document;
}

void SaveTest::saveNewDocumentAsksSaveAs()
{
    TEditForm *document = newDocument("hello");
    QVERIFY(document);
    // Return adds a line break, which the file holds as CR LF, giving "hello\r\nworld" below.
    QTest::keyClick(document->Editor, Qt::Key_Return);
    QTest::keyClicks(document->Editor, "world");
    QVERIFY(document->isModified());

    const QString path = m_desk->folder.filePath("greeting.txt");
    // Save on an untitled document opens the Save dialog, whose suggestion is "Untitled"; the
    // answer queued here supplies the path.
    m_desk->script.answerSave(path);
    document->Save1->trigger();
    QCOMPARE(texts(m_desk->script.asked(Question::Save)), QStringList{"Untitled"});
    QCOMPARE(readBytes(path), QByteArray("hello\r\nworld"));
    QCOMPARE(document->FileName, path);
    // The title becomes the file name without its folder.
    QCOMPARE(document->windowTitle(), QStringLiteral("greeting.txt"));
    QVERIFY(!document->isModified());

    // Save As starts from the document's own file; cancelling it changes nothing.
    QTest::keyClicks(document->Editor, "!");
    // nullopt answers the Save dialog as cancelled.
    m_desk->script.answerSave(std::nullopt);
    document->Saveas1->trigger();
    QCOMPARE(m_desk->script.asked(Question::Save).back().text, path);
    QCOMPARE(document->FileName, path);
    QCOMPARE(document->windowTitle(), QStringLiteral("greeting.txt"));
    QVERIFY(document->isModified());
    QCOMPARE(readBytes(path), QByteArray("hello\r\nworld"));
}

void SaveTest::saveAsReplacesExistingFile()
{
    // The old content is longer than "new", so reading back exactly "new" shows that the file was
    // cut to the new length.
    const QString path = m_desk->makeFile("existing.txt", "a much longer old content\r\n");
    // A mode other than the default is set here so that the check after the save shows the
    // replaced file keeps 0640.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    TEditForm *document = newDocument("new");
    m_desk->script.answerSave(path);
    document->Saveas1->trigger();
    QCOMPARE(readBytes(path), QByteArray("new"));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    // Only the target remains in the folder, and replacing it asked no Confirm question.
    QCOMPARE(entries(m_desk->folder.path()), QStringList{"existing.txt"});
    QVERIFY(!document->isModified());
    QVERIFY(m_desk->script.asked(Question::Confirm).empty());
}

void SaveTest::saveDialogKeepsFilterPerWindow()
{
    TEditForm *first = newDocument("one");
    TEditForm *second = newDocument("two");
    // The second argument picks filter 1 in the first window's dialog. The first window's next
    // dialog starts at 1, while the second window's dialog and the Open dialog stay at 0.
    m_desk->script.answerSave(m_desk->folder.filePath("one"), 1);
    first->Saveas1->trigger();
    m_desk->script.answerSave(std::nullopt);
    first->Saveas1->trigger();
    m_desk->script.answerSave(std::nullopt);
    second->Saveas1->trigger();
    m_desk->script.answerOpen(std::nullopt);
    m_desk->frame.Open1->trigger();

    const auto saves = m_desk->script.asked(Question::Save);
    QCOMPARE(saves.size(), size_t(3));
    QCOMPARE(saves[0].filterIndex, 0);
    QCOMPARE(saves[1].filterIndex, 1);
    QCOMPARE(saves[2].filterIndex, 0);
    QCOMPARE(m_desk->script.asked(Question::Open).front().filterIndex, 0);
}

void SaveTest::saveUnchangedDocumentWritesAgain()
{
    const QString path = m_desk->makeFile("mine.txt", "mine\r\n");
    TEditForm *document = m_desk->openDocument(path);
    // Another program changes the file while the document stays unmodified; Save still writes and
    // puts the document's own bytes back.
    QVERIFY(writeBytes(path, "changed by another program"));
    QVERIFY(!document->isModified());
    document->Save1->trigger();
    QCOMPARE(readBytes(path), QByteArray("mine\r\n"));
}

void SaveTest::pastedText_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("bytes"); // empty: the paste is refused
    QTest::addColumn<QString>("refused");  // the character the refusal names
    // ascii holds only ASCII bytes. eightBit has bytes above 127, and the refusal rows check that
    // such a document is EightBit.
    const QByteArray ascii("old\r\n");
    const QByteArray eightBit("\xe9t\xe9\r\n");
    // Each expected byte string puts the pasted text before "old", where the paste lands in a
    // freshly opened document, and saves every LF as CR LF.
    QTest::newRow("curly quotes, dashes, euro")
        << ascii << QString::fromUtf8("\u201ca\u201d \u2013 b\u2014\u20ac\u2026")
        << QByteArray("\x93"
                      "a\x94 \x96 b\x97\x80\x85old\r\n")
        << QString();
    // Here too each pasted character is written as a single byte.
    QTest::newRow("no-break space and Latin-1") << ascii << QString::fromUtf8("a\u00a0b \u00e9\n")
                                                << QByteArray("a\xa0"
                                                              "b \xe9\r\nold\r\n")
                                                << QString();
    // ASCII reads the same as UTF-8, so the document becomes UTF-8 with its bytes as they were.
    QTest::newRow("ASCII file, emoji on line two")
        << ascii << QString::fromUtf8("x\n\U0001F600") << QByteArray("x\r\n\xf0\x9f\x98\x80old\r\n")
        << QString();
    // As in the emoji row, the document becomes UTF-8, so each character is written as its UTF-8
    // bytes.
    QTest::newRow("ASCII file, quotes with Japanese")
        << ascii << QString::fromUtf8("it\u2019s \u201cquoted\u201d \u2013 \u65e5\u672c")
        << QByteArray("it\xe2\x80\x99s \xe2\x80\x9cquoted\xe2\x80\x9d \xe2\x80\x93 "
                      "\xe6\x97\xa5\xe6\x9c\xacold\r\n")
        << QString();
    // This file already holds a byte beyond ASCII, so it stays 8-bit and the whole paste is
    // refused, including the x on the first line.
    QTest::newRow("8-bit file, emoji on line two")
        << eightBit << QString::fromUtf8("x\n\U0001F600") << QByteArray()
        << QString::fromUtf8("\U0001F600");
    // The refused character can sit on a later line; the message names it rather than anything
    // earlier in the paste.
    QTest::newRow("8-bit file, beyond one byte, line three")
        << eightBit << QString::fromUtf8("1\n2\n3\u0100") << QByteArray()
        << QString::fromUtf8("\u0100");
}

void SaveTest::pastedText()
{
    QFETCH(QByteArray, held);
    QFETCH(QString, pasted);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refused);
    const QString path = m_desk->makeFile("target.txt", held);
    TEditForm *document = m_desk->openDocument(path);
    // The paste reads the system clipboard, so each row sets it first.
    QApplication::clipboard()->setText(pasted);
    if (bytes.isEmpty()) {
        // A character that no byte stands for never enters 8-bit text beyond ASCII: nothing
        // does, and the window says why the first time only.
        m_desk->script.acknowledge();
        // Pasting twice checks that the refusal is explained once: after the second paste, told
        // still holds a single message.
        for (int paste = 0; paste < 2; ++paste) {
            document->Edit1Click();
            document->Paste1->trigger();
            QCoreApplication::processEvents();
        }
        QCOMPARE(document->textKind(), ordelo::core::TextKind::EightBit);
        QVERIFY(!document->isModified());
        const std::vector<Asked> told = m_desk->script.asked(Question::Message);
        QCOMPARE(told.size(), std::size_t{1});
        QCOMPARE(told.front().text,
                 QStringLiteral("This document is saved as 8-bit text, in which %1 has no byte.")
                     .arg(refused));
        return;
    }
    document->Edit1Click();
    document->Paste1->trigger();
    QVERIFY(document->isModified());
    // The saved bytes must equal the row's bytes exactly, CR LF breaks included.
    document->Save1->trigger();
    QCOMPARE(readBytes(path), bytes);
    QVERIFY(!document->isModified());
}

void SaveTest::saveFaults_data()
{
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    // -1 leaves writing unharmed, as fault.set(-1) does further down; 4 is the count given to
    // writeFailureAfter for the part-way row.
    QTest::addColumn<qint64>("failAfter");
    QTest::addColumn<int>("createCode"); // the reason the save could not start; 0: it did start
    // The folder nope is never made before the save, so the file cannot be created. The sub folder
    // is made by saveFaults itself.
    QTest::newRow("folder does not exist") << "nope/new.txt" << qint64(-1) << ENOENT;
    QTest::newRow("target is a folder") << "sub" << qint64(-1) << EISDIR;
    QTest::newRow("write fails part-way") << "old.txt" << qint64(4) << 0;
}

void SaveTest::saveFaults()
{
    QFETCH(QString, target);
    QFETCH(qint64, failAfter);
    QFETCH(int, createCode);
    const QByteArray old("old contents\r\n");
    const QString oldPath = m_desk->makeFile("old.txt", old);
    QVERIFY(QDir(m_desk->folder.path()).mkdir("sub"));
    // Taken before the save, so that any entry a failed save leaves behind shows up as a
    // difference.
    const QStringList before = entries(m_desk->folder.path());
    TEditForm *document = m_desk->openDocument(oldPath);
    // Typing at the start makes the later good save give "new text old contents\r\n".
    QTest::keyClicks(document->Editor, "new text ");

    const QString path = m_desk->folder.filePath(target);
    // fault lives until the end of the test, so the fault stays in place during Save As until
    // set(-1).
    auto fault = ordelo::test::writeFailureAfter(failAfter);
    m_desk->script.answerSave(path);
    // One Error box is expected, and acknowledge answers it.
    m_desk->script.acknowledge(Question::Error);
    document->Saveas1->trigger();
    const QString error = m_desk->script.asked(Question::Error).front().text;
    if (createCode != 0) {
        QCOMPARE(error, cannotCreate(path, createCode));
    } else {
        // The part-way row fixes no system reason, so only the path must appear in the message.
        QVERIFY2(error.contains(path), qPrintable(error));
    }
    QVERIFY(document->isModified());
    // Even the failed Save As leaves path as the document's file name, which the later Save then
    // writes.
    QCOMPARE(document->FileName, path);
    // The old file is unchanged and no entry was added, not even a partial target.
    QCOMPARE(readBytes(oldPath), old);
    QCOMPARE(entries(m_desk->folder.path()), before);
    QVERIFY(QFileInfo(m_desk->folder.filePath("sub")).isDir());

    // Once the fault is gone, Save writes the path that Save As gave.
    fault.set(-1);
    // The folder row cannot be saved to at all, so it ends here.
    if (QFileInfo(path).isDir()) {
        return;
    }
    // Makes nope for the first row. For old.txt the folder already exists and mkpath still
    // succeeds.
    QVERIFY(QDir(m_desk->folder.path()).mkpath(QFileInfo(path).path()));
    document->Save1->trigger();
    QCOMPARE(readBytes(path), QByteArray("new text old contents\r\n"));
    QVERIFY(!document->isModified());
}

void SaveTest::deviceIsWrittenInto()
{
    TEditForm *document = newDocument("thrown away");
    // A character device is written into rather than replaced: afterwards /dev/null is still a
    // character device.
    m_desk->script.answerSave(QStringLiteral("/dev/null"));
    document->Saveas1->trigger();
    QVERIFY(!document->isModified());
    // The title is the device's name without its folder.
    QCOMPARE(document->windowTitle(), QStringLiteral("null"));
    struct stat status {};
    QCOMPARE(::stat("/dev/null", &status), 0);
    QVERIFY(S_ISCHR(status.st_mode));
}

void SaveTest::closeQuestion_data()
{
    QTest::addColumn<bool>("titled");
    // answer holds a ConfirmAnswer and saveAs holds a SaveAsStep, both carried through the table
    // as int.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("saveAs");
    QTest::addColumn<bool>("closes");
    // Bytes expected in old.txt for titled rows or in new.txt for untitled ones. Empty means
    // new.txt must not be readable.
    QTest::addColumn<QByteArray>("fileAfter");
    const int yes = int(ConfirmAnswer::Yes);
    const int no = int(ConfirmAnswer::No);
    const int cancel = int(ConfirmAnswer::Cancel);
    QTest::newRow("Cancel keeps it")
        << true << cancel << int(NoSaveAs) << false << QByteArray("old");
    QTest::newRow("No drops the changes")
        << true << no << int(NoSaveAs) << true << QByteArray("old");
    // Typing lands before "old", so Yes writes "typed old".
    QTest::newRow("Yes writes, then closes")
        << true << yes << int(NoSaveAs) << true << QByteArray("typed old");
    // Cancelling the Save As that Yes opens keeps the window and writes nothing.
    QTest::newRow("Yes, untitled, Save As cancelled keeps it")
        << false << yes << int(SaveAsCancelled) << false << QByteArray();
    QTest::newRow("Yes, untitled, Save As chosen")
        << false << yes << int(SaveAsChosen) << true << QByteArray("typed ");
}

void SaveTest::closeQuestion()
{
    QFETCH(bool, titled);
    QFETCH(int, answer);
    QFETCH(int, saveAs);
    QFETCH(bool, closes);
    QFETCH(QByteArray, fileAfter);
    const QString oldPath = m_desk->makeFile("old.txt", "old");
    const QString newPath = m_desk->folder.filePath("new.txt");
    // The QPointer becomes null once the window is deleted, which is how closes is checked.
    QPointer<TEditForm> document = titled ? m_desk->openDocument(oldPath) : newDocument("");
    QTest::keyClicks(document->Editor, "typed ");
    const QString text = document->text();

    // The Confirm answer is queued before the Save As answer, the order in which the two dialogs
    // come.
    m_desk->script.answerConfirm(ConfirmAnswer(answer));
    if (saveAs != NoSaveAs) {
        m_desk->script.answerSave(saveAs == SaveAsChosen ? std::optional(newPath) : std::nullopt);
    }
    document->Close1->trigger();
    // Runs pending deletions, so that a closed window's QPointer is already null when checked.
    flushDeletes();

    const auto asked = m_desk->script.asked(Question::Confirm);
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked.front().title, QStringLiteral("Confirm"));
    QCOMPARE(asked.front().text, question(titled ? oldPath : QStringLiteral("Untitled")));
    QCOMPARE(document.isNull(), closes);
    if (!closes) {
        QVERIFY(document->isModified());
        QCOMPARE(document->text(), text);
        QCOMPARE(m_desk->frame.documentCount(), 1);
    }
    // When no file is expected, the comparison is with "<unreadable>", which readBytes gives here
    // for a new.txt that was never written.
    QCOMPARE(readBytes(titled ? oldPath : newPath),
             fileAfter.isEmpty() ? QByteArray("<unreadable>") : fileAfter);
}

void SaveTest::unchangedDocumentClosesWithoutQuestion()
{
    QPointer<TEditForm> opened = m_desk->openDocument(m_desk->makeFile("a.txt", "a"));
    QPointer<TEditForm> fresh = newDocument("");
    QPointer<TEditForm> saved = newDocument("saved");
    // Only saved needs a Save answer. Being untitled, its Save opens the dialog, and afterwards it
    // is unmodified.
    m_desk->script.answerSave(m_desk->folder.filePath("saved.txt"));
    saved->Save1->trigger();
    // None of the three is modified (opened is untouched, fresh was given no keys, saved was just
    // written), so none asks before closing.
    for (TEditForm *document : {opened.data(), fresh.data(), saved.data()}) {
        document->Close1->trigger();
    }
    flushDeletes();
    QVERIFY(opened.isNull() && fresh.isNull() && saved.isNull());
    QVERIFY(m_desk->script.asked(Question::Confirm).empty());
}

void SaveTest::exitAsksMostRecentFirstAndStopsAtCancel()
{
    QList<TEditForm *> documents;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        documents << m_desk->openDocument(m_desk->makeFile(name, name));
        QTest::keyClicks(documents.back()->Editor, "x");
    }
    // a.txt is made active, and the first question goes to it. The second goes to c.txt, the last
    // one opened.
    m_desk->frame.ClientArea->setActiveSubWindow(documents[0]);
    // No lets the exit go on; Cancel on the second question stops it before b.txt is asked.
    m_desk->script.answerConfirm(ConfirmAnswer::No);
    m_desk->script.answerConfirm(ConfirmAnswer::Cancel);
    m_desk->frame.Exit1->trigger();

    QCOMPARE(texts(m_desk->script.asked(Question::Confirm)),
             (QStringList{question(documents[0]->FileName), question(documents[2]->FileName)}));
    // After Cancel no end is requested and all three stay open, even the one answered No.
    QVERIFY(!m_desk->frame.endRequested());
    QCOMPARE(m_desk->ends, 0);
    flushDeletes();
    QCOMPARE(m_desk->frame.documentCount(), 3);
    for (TEditForm *document : documents) {
        QVERIFY(document->isModified());
        // makeFile wrote each file's own name into it and the title is that name, so equal bytes
        // show that nothing was saved.
        QCOMPARE(readBytes(document->FileName), document->windowTitle().toLatin1());
    }
}

void SaveTest::exitEndsWhenAllAgree_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("frame's Exit") << int(FrameExit);
    QTest::newRow("document's Exit") << int(DocumentExit);
    QTest::newRow("frame's close box") << int(FrameCloseBox);
}

void SaveTest::exitEndsWhenAllAgree()
{
    QFETCH(int, way);
    const QString path = m_desk->makeFile("kept.txt", "kept");
    TEditForm *titled = m_desk->openDocument(path);
    QTest::keyClicks(titled->Editor, "saved ");
    TEditForm *untitled = newDocument("dropped");
    // The untitled document is asked first and answered No; the titled one comes next and Yes
    // saves it.
    m_desk->script.answerConfirm(ConfirmAnswer::No);
    m_desk->script.answerConfirm(ConfirmAnswer::Yes);
    switch (way) {
    case FrameExit:
        m_desk->frame.Exit1->trigger();
        break;
    case DocumentExit:
        untitled->Exit1->trigger();
        break;
    default:
        // Agreed, the frame stays until the main loop ends the program, as after Exit.
        QVERIFY(!m_desk->frame.close());
        QVERIFY(m_desk->frame.isVisible());
        break;
    }

    // Whichever way is used, the same two questions are asked in the same order, and one end
    // follows.
    QCOMPARE(texts(m_desk->script.asked(Question::Confirm)),
             (QStringList{question("Untitled"), question(path)}));
    QVERIFY(m_desk->frame.endRequested());
    QCOMPARE(m_desk->ends, 1);
    QCOMPARE(readBytes(path), QByteArray("saved kept"));
    // The windows end with the frame, not one by one: their close handlers did not run.
    flushDeletes();
    QCOMPARE(m_desk->frame.documentCount(), 2);
    QVERIFY(m_desk->frame.SpeedButton2->isEnabled());
}

void SaveTest::exitStopsWhenKeptDocumentIsNotSaved_data()
{
    QTest::addColumn<bool>("saveFails");
    QTest::newRow("save error") << true;
    QTest::newRow("Save As cancelled") << false;
}

void SaveTest::exitStopsWhenKeptDocumentIsNotSaved()
{
    QFETCH(bool, saveFails);
    TEditForm *older = newDocument("older");
    // The gone folder does not exist, so saving this path fails with ENOENT.
    const QString path = m_desk->folder.filePath("gone/x.txt");
    TEditForm *document = saveFails ? m_desk->openDocument(path, errorAnswer()) : newDocument("");
    QTest::keyClicks(document->Editor, "unsaved");
    // The refusal is tried twice, first through Exit and then through the frame's close box. Each
    // time Yes is followed by a failed or cancelled save.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_desk->script.answerConfirm(ConfirmAnswer::Yes);
        if (saveFails) {
            m_desk->script.acknowledge(Question::Error);
        } else {
            m_desk->script.answerSave(std::nullopt);
        }
        if (attempt == 0) {
            m_desk->frame.Exit1->trigger();
        } else {
            // The close box is refused too, since the kept document was not saved.
            QVERIFY(!m_desk->frame.close());
        }
    }

    if (saveFails) {
        QCOMPARE(m_desk->script.asked(Question::Error).back().text, cannotCreate(path, ENOENT));
    }
    // One Confirm per attempt: each exit stops at the document whose save did not happen, before
    // older is asked, so older stays modified.
    QCOMPARE(m_desk->script.asked(Question::Confirm).size(), size_t(2));
    QVERIFY(!m_desk->frame.endRequested());
    QCOMPARE(m_desk->ends, 0);
    QVERIFY(m_desk->frame.isVisible());
    flushDeletes();
    QCOMPARE(m_desk->frame.documentCount(), 2);
    QVERIFY(document->isModified());
    QVERIFY(older->isModified());
}

void SaveTest::sessionEndAsksTheCloseQuestions()
{
    // A session manager cannot be made in a test, so the frame's answer to the log-out
    // question is asked directly.
    const QString path = m_desk->makeFile("session.txt", "session");
    QPointer<TEditForm> document = m_desk->openDocument(path);
    QTest::keyClicks(document->Editor, "x");
    m_desk->script.answerConfirm(ConfirmAnswer::Cancel);
    // Cancel makes closeQueryAll answer false, and the document keeps its change.
    QVERIFY(!m_desk->frame.closeQueryAll());
    QVERIFY(document->isModified());

    m_desk->script.answerConfirm(ConfirmAnswer::Yes);
    // With Yes the file is written, the typed x standing before the old content.
    QVERIFY(m_desk->frame.closeQueryAll());
    QCOMPARE(readBytes(path), QByteArray("xsession"));
    flushDeletes();
    // closeQueryAll asked and saved but closed no window and requested no end.
    QVERIFY(document);
    QVERIFY(!document->isModified());
    QVERIFY(!m_desk->frame.endRequested());
}

QTEST_MAIN(SaveTest)
#include "save_test.moc"
