/*
 * Tests the journal each document window keeps of its unsaved changes, and the recovery that
 * replays leftover journals at start. Each test builds a FileDesk with journals on, drives its
 * windows with key events and menu actions, and queues answers in the desk's script in the order
 * the questions will come. It then reads the journal folder directly: journalFiles counts what is
 * there, and replayFile rebuilds a journal's text through a Rebuilt sink so it can be compared
 * with the window's bytes. init and cleanup empty the folder, so every count starts from zero.
 * Recovery tests leave journals behind with leaveJournal, drop that desk, and call offerRecovery
 * on a fresh one.
 */
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "core/journal/journal.h"
#include "ui/DocumentJournal.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/Recovery.h"
#include "ui/view/TextView.h"

#include <memory>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

using ordelo::ConfirmAnswer;
using ordelo::core::TextKind;
using ordelo::test::DeskSetup;
using ordelo::test::FileDesk;
using ordelo::test::Question;
namespace journal = ordelo::core::journal;

namespace {

QStringList journalFiles()
{
    // Hidden files are listed too, so a journal whose name starts with a dot is still counted.
    return QDir(ordelo::test::testJournalFolder())
        .entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden);
}

void clearJournals()
{
    // Both init and cleanup call this, so no test sees another test's journals and none remain
    // after the run.
    for (const QString &name : journalFiles()) {
        QFile::remove(ordelo::test::testJournalFolder() + QLatin1Char('/') + name);
    }
}

std::unique_ptr<FileDesk> journalDesk()
{
    DeskSetup setup;
    // Every desk in these tests writes journals; the desk comes back as a pointer so a test can
    // destroy it at the end of a scope and leave its journals behind.
    setup.journals = true;
    return std::make_unique<FileDesk>(setup);
}

// What a journal file rebuilds, read as recovery reads it.
struct Rebuilt : journal::ReplaySink {
    // Starts as the base the journal names, then takes each edit record in order.
    std::string text;
    void base(std::string &&bytes) override { text = std::move(bytes); }
    void edit(std::uint64_t offset, std::uint64_t removed, std::string_view inserted) override
    {
        // Replaces the removed bytes at the offset with the inserted ones: from "one two\nthree",
        // edit(12, 1, "") drops the final "e" and leaves "one two\nthre".
        text.replace(offset, removed, inserted);
    }
};

journal::ReplayResult replayFile(const std::string &path, Rebuilt &sink)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened reads as an ENOENT error with an empty header and nothing
        // rebuilt, so callers can check error alone.
        return journal::ReplayResult{{}, ENOENT, false, false, 0};
    }
    const QByteArray bytes = file.readAll();
    journal::StringReader reader(std::string_view(bytes.constData(), bytes.size()));
    // The whole file is replayed from memory, with loadTextFileBase passed to load the base the
    // header names, as recovery does.
    return journal::replay(reader, sink, journal::loadTextFileBase);
}

// Types text as a keyboard would, a character a key, whatever the character.
void type(TEditForm &document, const QString &text)
{
    for (const QChar c : text) {
        // Key_unknown carries the character only as the event's text, so a character that no key
        // stands for is typed the same way as a letter.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // The events go straight to the editor, each press followed by its release as a real
        // keyboard gives them.
        QApplication::sendEvent(document.Editor, &press);
        QApplication::sendEvent(document.Editor, &release);
    }
}

std::string bytesOf(const TEditForm &document)
{
    // These are the bytes the document holds; the expected values in recoveredTextIsAsTyped_data
    // show that they carry no byte-order mark and no UTF-16 coding from the file.
    return document.document().text().bytes();
}

} // namespace

class JournalTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void madeAtFirstChangeAndFedEveryChange();
    void noJournalWithoutAChange();
    void removed_data();
    void removed();
    void answeredNoButExitRefusedKeepsIt();
    void keptWhenTheProgramEndsWithoutAsking();
    void recovery_data();
    void recovery();
    void nothingLeftAsksNothing();
    void recoveredTextIsAsTyped_data();
    void recoveredTextIsAsTyped();
    void baseChangedOpensUntitled();
    void damagedJournalRecoversItsWholeRecords();
    void unreadableJournalIsToldAndKept();
    void anotherInstancesJournalIsNotOffered();
    void cypherResultIsJournaledAtOnce();

private:
    // Leaves a journal behind as a killed program would: the desk goes without a question.
    void leaveJournal(const QString &path, const QString &typed);
};

void JournalTest::init()
{
    // testStateFolder is called before anything else touches the journal folder.
    ordelo::test::testStateFolder();
    clearJournals();
}

void JournalTest::cleanup()
{
    clearJournals();
}

void JournalTest::leaveJournal(const QString &path, const QString &typed)
{
    auto desk = journalDesk();
    // An empty path means an untitled window: the comma expression triggers New and then takes the
    // window it made.
    TEditForm *document = path.isEmpty()
                              ? (desk->frame.New1->trigger(), desk->frame.activeDocument())
                              : desk->openDocument(path);
    QTest::keyClicks(document->Editor, typed);
    // The flush puts every typed change on disk before the desk is destroyed on return.
    QVERIFY(document->journal().flush());
}

// The first change makes the journal, private to the user, and every change reaches it.
void JournalTest::madeAtFirstChangeAndFedEveryChange()
{
    auto desk = journalDesk();
    const QString path = desk->makeFile(QStringLiteral("a.txt"), "one two\n");
    TEditForm *document = desk->openDocument(path);
    // Opening the file alone writes no journal.
    QVERIFY(journalFiles().isEmpty());
    // Ctrl+End puts the cursor after the final newline, so typing gives "one two\nthree" and the
    // backspace then removes its last "e".
    QTest::keyClick(document->Editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(document->Editor, QStringLiteral("three"));
    QTest::keyClick(document->Editor, Qt::Key_Backspace);
    QVERIFY(document->journal().flush());
    QCOMPARE(journalFiles().size(), 1);

    Rebuilt rebuilt;
    const journal::ReplayResult result = replayFile(document->journal().path(), rebuilt);
    QCOMPARE(result.error, 0);
    QVERIFY(!result.baseChanged);
    QCOMPARE(result.header.base, journal::BaseKind::File);
    QCOMPARE(result.header.file.path, path.toStdString());
    QCOMPARE(result.header.caption, std::string("a.txt"));
    QCOMPARE(rebuilt.text, bytesOf(*document));
    QCOMPARE(rebuilt.text, std::string("one two\nthre"));

    struct stat status {};
    QCOMPARE(::stat(document->journal().path().c_str(), &status), 0);
    // Masking with 07777 keeps only the permission bits: the journal must be 0600 and its folder
    // 0700, so only the user can read them.
    QCOMPARE(status.st_mode & 07777, 0600U);
    QCOMPARE(::stat(ordelo::test::testJournalFolder().toLocal8Bit().constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, 0700U);
}

void JournalTest::noJournalWithoutAChange()
{
    auto desk = journalDesk();
    TEditForm *document = desk->openDocument(desk->makeFile(QStringLiteral("a.txt"), "text"));
    document->Editor->selectAll();
    // Selecting text is not a change, so the journal never started.
    QVERIFY(!document->journal().active());
    // No answer is scripted here; ends equal to 1 shows the exit went through.
    document->Close1->trigger();
    desk->frame.Exit1->trigger();
    QCOMPARE(desk->ends, 1);
    QVERIFY(journalFiles().isEmpty());
}

// Saving, No at the close question and an Exit answered No each leave nothing.
void JournalTest::removed_data()
{
    QTest::addColumn<QString>("how");
    // The untitled row uses New instead of a file; it and "no at close" both end in "close", so
    // they share the close branch below.
    QTest::newRow("save") << "save";
    QTest::newRow("save as") << "save as";
    QTest::newRow("no at close") << "close";
    QTest::newRow("no at exit") << "exit";
    QTest::newRow("untitled, no at close") << "untitled close";
}

void JournalTest::removed()
{
    QFETCH(QString, how);
    auto desk = journalDesk();
    TEditForm *document = nullptr;
    if (how.startsWith(QStringLiteral("untitled"))) {
        desk->frame.New1->trigger();
        document = desk->frame.activeDocument();
    } else {
        document = desk->openDocument(desk->makeFile(QStringLiteral("a.txt"), "text\r\n"));
    }
    QTest::keyClicks(document->Editor, QStringLiteral("typed"));
    // One journal exists before each way of leaving is tried.
    QVERIFY(document->journal().flush());
    QCOMPARE(journalFiles().size(), 1);
    if (how == QStringLiteral("save")) {
        document->Save1->trigger();
    } else if (how == QStringLiteral("save as")) {
        // The scripted answer gives the Save As dialog the name b.txt in the desk's folder.
        desk->script.answerSave(desk->folder.filePath(QStringLiteral("b.txt")));
        document->Saveas1->trigger();
    } else if (how.endsWith(QStringLiteral("close"))) {
        desk->script.answerConfirm(ConfirmAnswer::No);
        document->Close1->trigger();
    } else {
        desk->script.answerConfirm(ConfirmAnswer::No);
        desk->frame.Exit1->trigger();
        // The No lets the exit go through, and the journal is removed along with the window.
        QCOMPARE(desk->ends, 1);
    }
    QVERIFY2(journalFiles().isEmpty(), qPrintable(journalFiles().join(QLatin1Char(' '))));
    if (how.startsWith(QStringLiteral("save"))) {
        // The saved text is the next journal's base: a change after it is journaled over it.
        QTest::keyClicks(document->Editor, QStringLiteral("X"));
        // The new change starts a fresh journal whose base must match the file just saved: replay
        // reports no changed base and equals the window's text.
        QVERIFY(document->journal().flush());
        Rebuilt rebuilt;
        const journal::ReplayResult result = replayFile(document->journal().path(), rebuilt);
        QVERIFY(!result.baseChanged);
        QCOMPARE(rebuilt.text, bytesOf(*document));
        // Closing with No removes this second journal as well.
        desk->script.answerConfirm(ConfirmAnswer::No);
        document->Close1->trigger();
        QVERIFY(journalFiles().isEmpty());
    }
}

// A No given to an Exit that a later window refused is no No: that window stays open, changed.
void JournalTest::answeredNoButExitRefusedKeepsIt()
{
    auto desk = journalDesk();
    desk->frame.New1->trigger();
    TEditForm *first = desk->frame.activeDocument();
    QTest::keyClicks(first->Editor, QStringLiteral("first"));
    desk->frame.New1->trigger();
    TEditForm *second = desk->frame.activeDocument();
    QTest::keyClicks(second->Editor, QStringLiteral("second"));
    // Answers are used in the order asked: No for the first window asked, then Cancel for the
    // next, which stops the exit.
    desk->script.answerConfirm(ConfirmAnswer::No);
    desk->script.answerConfirm(ConfirmAnswer::Cancel);
    desk->frame.Exit1->trigger();
    // ends stays 0 because the exit was cancelled; both changed windows stay open and each keeps
    // its journal.
    QCOMPARE(desk->ends, 0);
    QVERIFY(first->journal().flush());
    QVERIFY(second->journal().flush());
    QCOMPARE(journalFiles().size(), 2);
}

// A log-off nobody may answer ends the program at once: the journals stay, synced.
void JournalTest::keptWhenTheProgramEndsWithoutAsking()
{
    QString path;
    {
        auto desk = journalDesk();
        path = desk->makeFile(QStringLiteral("a.txt"), "text");
        TEditForm *document = desk->openDocument(path);
        QTest::keyClicks(document->Editor, QStringLiteral("typed "));
        // end() quits with no scripted answer; the journal must already be on disk and must stay
        // there.
        desk->frame.end();
        QCOMPARE(desk->ends, 1);
        QCOMPARE(journalFiles().size(), 1);
        // This keeps the desk's folder, and a.txt in it, after the desk goes, so the orphan's base
        // can still be loaded; the folder is removed by hand at the end.
        desk->folder.setAutoRemove(false);
    }
    // With the desk gone, the journal has no running owner and counts as an orphan.
    const std::vector<journal::Orphan> orphans = journal::findOrphans();
    QCOMPARE(orphans.size(), std::size_t(1));
    QCOMPARE(orphans[0].header.caption, std::string("a.txt"));
    QCOMPARE(orphans[0].header.file.path, path.toStdString());
    Rebuilt rebuilt;
    replayFile(orphans[0].path, rebuilt);
    // The cursor starts at the beginning of the opened file, so "typed " lands before "text".
    QCOMPARE(rebuilt.text, std::string("typed text"));
    QDir(QFileInfo(path).path()).removeRecursively();
}

// The one question at start: Yes opens every document changed; No discards them once the second
// question agrees; Cancel, or No to that, keeps them for the next start.
void JournalTest::recovery_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("windows");
    QTest::addColumn<int>("journalsLeft");
    const int yes = int(ConfirmAnswer::Yes);
    const int no = int(ConfirmAnswer::No);
    const int cancel = int(ConfirmAnswer::Cancel);
    // Each row holds the scripted answers, the number of windows expected open and the number of
    // journals expected left.
    QTest::newRow("recover") << QList<int>{yes} << 2 << 2;
    QTest::newRow("discard") << QList<int>{no, yes} << 0 << 0;
    QTest::newRow("discard, then not") << QList<int>{no, no} << 0 << 2;
    QTest::newRow("cancel") << QList<int>{cancel} << 0 << 2;
}

void JournalTest::recovery()
{
    QFETCH(QList<int>, answers);
    QFETCH(int, windows);
    QFETCH(int, journalsLeft);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("kept.txt"));
    // The CRLF ending must survive recovery, as the expected text below shows.
    QVERIFY(ordelo::test::writeBytes(path, "base text\r\n"));
    // Two journals are left, one over a file and one untitled, each by its own desk.
    leaveJournal(path, QStringLiteral("new "));
    leaveJournal(QString(), QStringLiteral("untitled words"));
    QCOMPARE(journalFiles().size(), 2);

    auto desk = journalDesk();
    for (const int answer : answers) {
        desk->script.answerConfirm(ConfirmAnswer(answer));
    }
    ordelo::offerRecovery(desk->frame);
    const std::vector<ordelo::test::Asked> asked = desk->script.asked(Question::Confirm);
    // Exactly one Confirm question must be asked per scripted answer, and the first must list both
    // journals.
    QCOMPARE(int(asked.size()), answers.size());
    QVERIFY(asked[0].text.contains(QStringLiteral("kept.txt (%1)").arg(path)));
    QVERIFY(asked[0].text.contains(QStringLiteral("Untitled")));
    QCOMPARE(desk->frame.documentCount(), windows);
    if (windows > 0) {
        QStringList texts;
        for (TEditForm *document : desk->frame.documentsByRecentUse()) {
            // Recovered text is unsaved, so every recovered window must be modified.
            QVERIFY(document->isModified());
            texts << document->FileName + QLatin1Char(':') +
                         QString::fromStdString(bytesOf(*document));
        }
        // The two windows come in no fixed order, so the texts are sorted before they are
        // compared.
        texts.sort();
        QCOMPARE(texts, (QStringList{path + QStringLiteral(":new base text\r\n"),
                                     QStringLiteral("Untitled:untitled words")}));
        // The old journals went; each window holds one of its own, with the same text.
        for (TEditForm *document : desk->frame.documentsByRecentUse()) {
            Rebuilt rebuilt;
            QCOMPARE(replayFile(document->journal().path(), rebuilt).error, 0);
            QCOMPARE(rebuilt.text, bytesOf(*document));
        }
    }
    // The counts are 2 after recovering (the new windows' own journals), 0 after an agreed
    // discard, and 2 when the discard is refused or cancelled.
    QCOMPARE(journalFiles().size(), journalsLeft);
}

void JournalTest::nothingLeftAsksNothing()
{
    auto desk = journalDesk();
    ordelo::offerRecovery(desk->frame);
    // With no journal in the folder, no question at all is asked.
    QVERIFY(desk->script.asked().empty());
    QCOMPARE(desk->frame.documentCount(), 0);
}

// Whatever the document's kind, and whatever its base, the recovered text is the one typed, of
// the kind it had: an 8-bit text that became UTF-8 comes back UTF-8.
void JournalTest::recoveredTextIsAsTyped_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<TextKind>("kind");
    QTest::addColumn<bool>("saveFirst");
    QTest::newRow("8-bit") << QByteArray("caf\xe9\n") << QStringLiteral("x")
                           << QByteArray("xcaf\xe9\n") << TextKind::EightBit << false;
    // The typed character is given by its UTF-8 bytes; it cannot be held as 8-bit text, so the
    // document's kind becomes Utf8.
    QTest::newRow("8-bit becoming UTF-8")
        << QByteArray("ascii") << QString::fromUtf8("\xe6\x97\xa5")
        << QByteArray("\xe6\x97\xa5"
                      "ascii")
        << TextKind::Utf8 << false;
    QTest::newRow("UTF-8 with a mark")
        << QByteArray("\xef\xbb\xbf\xc3\xa9t\xc3\xa9") << QStringLiteral("y")
        << QByteArray("y\xc3\xa9t\xc3\xa9") << TextKind::Utf8WithBom << false;
    // The length 10 is passed because these bytes contain zeros that would end a plain C string;
    // the leading FF FE bytes are what make the kind Utf16Le.
    QTest::newRow("UTF-16") << QByteArray("\xff\xfe"
                                          "a\0b\0\r\0\n\0",
                                          10)
                            << QStringLiteral("z") << QByteArray("zab\r\n") << TextKind::Utf16Le
                            << false;
    // Zero bytes are not kept: "a\0\0b" comes back as "ab" behind the typed "w".
    QTest::newRow("zero bytes left out") << QByteArray("a\0\0b", 4) << QStringLiteral("w")
                                         << QByteArray("wab") << TextKind::EightBit << false;
    // The "v" is typed twice, once before the save and once after, and the file's lone LF breaks
    // stay as they were.
    QTest::newRow("saved with lone breaks")
        << QByteArray("one\ntwo\n") << QStringLiteral("v") << QByteArray("vvone\ntwo\n")
        << TextKind::EightBit << true;
}

void JournalTest::recoveredTextIsAsTyped()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    QFETCH(TextKind, kind);
    QFETCH(bool, saveFirst);
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("f.txt"));
    QVERIFY(ordelo::test::writeBytes(path, file));
    {
        auto desk = journalDesk();
        std::optional<ordelo::test::Answer> zeroBox;
        // A file with zero bytes that does not start with FF FE is expected to raise an error box
        // on opening, which zeroBox answers.
        if (file.contains('\0') && !file.startsWith("\xff\xfe")) {
            zeroBox = ordelo::test::errorAnswer();
        }
        TEditForm *document = desk->openDocument(path, zeroBox);
        // Lets queued work from the opening finish before any typing.
        QCoreApplication::processEvents();
        if (saveFirst) {
            QTest::keyClicks(document->Editor, typed);
            document->Save1->trigger();
        }
        // Ctrl+Home puts the typed text at the very start, where the expected bytes have it.
        QTest::keyClick(document->Editor, Qt::Key_Home, Qt::ControlModifier);
        // type is used instead of keyClicks, so a character with no key still reaches the editor.
        type(*document, typed);
        QVERIFY(document->journal().flush());
    }
    auto desk = journalDesk();
    desk->script.answerConfirm(ConfirmAnswer::Yes);
    ordelo::offerRecovery(desk->frame);
    // A clean recovery shows no Message question.
    QVERIFY(desk->script.asked(Question::Message).empty());
    TEditForm *document = desk->frame.activeDocument();
    QVERIFY(document);
    QCOMPARE(document->FileName, path);
    QCOMPARE(QByteArray::fromStdString(bytesOf(*document)), expected);
    // The kind must come back too: the "8-bit becoming UTF-8" row expects Utf8.
    QCOMPARE(document->textKind(), kind);
}

// A file changed since: its text is not patched; the window is Untitled with what was typed.
void JournalTest::baseChangedOpensUntitled()
{
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("f.txt"));
    QVERIFY(ordelo::test::writeBytes(path, "before"));
    leaveJournal(path, QStringLiteral("typed"));
    // Rewriting the file after the journal was left changes the journal's base.
    QVERIFY(ordelo::test::writeBytes(path, "someone else's"));
    auto desk = journalDesk();
    desk->script.answerConfirm(ConfirmAnswer::Yes);
    // acknowledge scripts the one message that recovery gives about the change.
    desk->script.acknowledge();
    ordelo::offerRecovery(desk->frame);
    TEditForm *document = desk->frame.activeDocument();
    QVERIFY(document);
    QCOMPARE(document->FileName, QStringLiteral("Untitled"));
    QVERIFY(document->isModified());
    // The window holds only the typed bytes, with neither the old nor the new file text.
    QCOMPARE(bytesOf(*document), std::string("typed"));
    const auto told = desk->script.asked(Question::Message);
    QCOMPARE(told.size(), std::size_t(1));
    QVERIFY(told[0].text.contains(QStringLiteral("File %1 changed").arg(path)));
    // Recovery leaves the changed file as it is.
    QCOMPARE(ordelo::test::readBytes(path), QByteArray("someone else's"));
}

void JournalTest::damagedJournalRecoversItsWholeRecords()
{
    leaveJournal(QString(), QStringLiteral("abc"));
    const QString name = journalFiles().value(0);
    QFile file(ordelo::test::testJournalFolder() + QLatin1Char('/') + name);
    // The last record ("c", its 33 bytes) torn in the middle, as a power cut leaves it.
    QVERIFY(file.resize(file.size() - 5));
    auto desk = journalDesk();
    desk->script.answerConfirm(ConfirmAnswer::Yes);
    desk->script.acknowledge();
    ordelo::offerRecovery(desk->frame);
    TEditForm *document = desk->frame.activeDocument();
    QVERIFY(document);
    // Only whole records are replayed, so the window gets "ab", and one message reports the
    // damage.
    QCOMPARE(bytesOf(*document), std::string("ab"));
    const auto told = desk->script.asked(Question::Message);
    QCOMPARE(told.size(), std::size_t(1));
    QVERIFY(told[0].text.contains(QStringLiteral("damaged")));
}

void JournalTest::unreadableJournalIsToldAndKept()
{
    // The folder may not exist yet; it is given the 0700 mode that the journals' folder has.
    QVERIFY(QDir().mkpath(ordelo::test::testJournalFolder()));
    QVERIFY(::chmod(ordelo::test::testJournalFolder().toLocal8Bit().constData(), 0700) == 0);
    const QString garbage = ordelo::test::testJournalFolder() + QStringLiteral("/0123.journal");
    QVERIFY(ordelo::test::writeBytes(garbage, "not a journal at all"));
    // Both answers are tried: after No, a second Yes agrees to the discard; in both cases no
    // window opens, one message names the file as unreadable, and the file is kept.
    for (const ConfirmAnswer answer : {ConfirmAnswer::Yes, ConfirmAnswer::No}) {
        auto desk = journalDesk();
        desk->script.answerConfirm(answer);
        if (answer == ConfirmAnswer::No) {
            desk->script.answerConfirm(ConfirmAnswer::Yes);
        }
        desk->script.acknowledge();
        ordelo::offerRecovery(desk->frame);
        // The unreadable file is still named in the first question.
        QVERIFY(desk->script.asked(Question::Confirm)[0].text.contains(garbage));
        QCOMPARE(desk->frame.documentCount(), 0);
        const auto told = desk->script.asked(Question::Message);
        QCOMPARE(told.size(), std::size_t(1));
        QVERIFY(told[0].text.contains(QStringLiteral("%1 cannot be read").arg(garbage)));
        QVERIFY(QFile::exists(garbage));
    }
}

// A journal another running program writes is its own: not offered, not touched.
void JournalTest::anotherInstancesJournalIsNotOffered()
{
    // running keeps its window and its journal open while starting looks for journals to offer.
    auto running = journalDesk();
    running->frame.New1->trigger();
    TEditForm *document = running->frame.activeDocument();
    QTest::keyClicks(document->Editor, QStringLiteral("mine"));
    QVERIFY(document->journal().flush());
    auto starting = journalDesk();
    ordelo::offerRecovery(starting->frame);
    QVERIFY(starting->script.asked().empty());
    // The running desk's journal is still there.
    QCOMPARE(journalFiles().size(), 1);
}

// A run's result exists nowhere else: its window's journal starts with it, its bytes written by
// the journal's own thread, before anyone types a key.
void JournalTest::cypherResultIsJournaledAtOnce()
{
    std::string result;
    {
        auto desk = journalDesk();
        // Execute1 on this text opens a second window that holds the result.
        desk->open(QStringLiteral("Abracadabra is a word\r\nof old"));
        desk->frame.Execute1->trigger();
        QCOMPARE(desk->frame.documentCount(), 2);
        TEditForm *output = desk->frame.activeDocument();
        QVERIFY(output->journal().flush());
        result = bytesOf(*output);
        QVERIFY(!result.empty());
        Rebuilt rebuilt;
        // The base kind is Generated, not File, and replaying the journal alone rebuilds the
        // result.
        QCOMPARE(replayFile(output->journal().path(), rebuilt).header.base,
                 journal::BaseKind::Generated);
        QCOMPARE(rebuilt.text, result);
        // The output window's journal is the only one in the folder.
        QCOMPARE(journalFiles().size(), 1);
    }
    auto desk = journalDesk();
    desk->script.answerConfirm(ConfirmAnswer::Yes);
    ordelo::offerRecovery(desk->frame);
    TEditForm *document = desk->frame.activeDocument();
    QVERIFY(document);
    // The result comes back in an untitled, modified window with the same bytes.
    QCOMPARE(document->FileName, QStringLiteral("Untitled"));
    QVERIFY(document->isModified());
    QCOMPARE(bytesOf(*document), result);
}

// QTEST_MAIN builds a QApplication, which the widgets and key events here need.
QTEST_MAIN(JournalTest)
#include "journal_test.moc"
