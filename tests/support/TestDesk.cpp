/*
 * Provides file helpers and the Desk fixture that the Qt tests build on. A Desk declares its
 * script before its frame, so the scripted platform is in place before the frame is built and
 * outlives it when the Desk goes. The constructor sets journals, the end handler, the size and
 * visibility in that order. The destructor turns journals off and fails the test if scripted
 * answers were left unused. FileDesk adds a temporary folder plus helpers that script the Open
 * dialog and trigger it.
 */
#include "TestDesk.h"

#include "ui/DocumentFile.h"
#include "ui/DocumentJournal.h"
#include "ui/MDIEdit.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTest>

namespace ordelo::test {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeBytesAt(const QByteArray &path, const QByteArray &bytes)
{
    // Raw open passes the path's bytes unchanged, so names that are not UTF-8 still work.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // A short write counts as a failure, and so does a failing close.
    const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    return ::close(fd) == 0 && written;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A failed read yields a marker that differs from any empty file's contents.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

Answer errorAnswer()
{
    return Answer{Question::Error};
}

void flushDeletes()
{
    // Runs the deleteLater requests still queued, which otherwise wait for the main loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString testStateFolder()
{
    // Both statics live for the whole process, so XDG_STATE_HOME is set once, on the first call,
    // and every later desk shares the same folder.
    static QTemporaryDir folder;
    static const bool set = qputenv("XDG_STATE_HOME", folder.path().toLocal8Bit());
    Q_UNUSED(set);
    return folder.path();
}

QString testJournalFolder()
{
    return testStateFolder() + QStringLiteral("/ordelo/journal");
}

Desk::Desk(DeskSetup setup)
    : script(setup.realDialogs ? ScriptedPlatform::Use::Idle : ScriptedPlatform::Use::Installed)
{
    // Journals only where the test wants them, in its own state folder; others write nothing.
    if (setup.journals) {
        testStateFolder();
    }
    // This is a global setting; the destructor switches it off again for the next test.
    ordelo::setJournalsEnabled(setup.journals);
    // Unless the program is to end its own way, an end request only increments ends.
    if (!setup.programEnd) {
        frame.setEndHandler([this] { ++ends; });
    }
    if (!setup.size.isEmpty()) {
        frame.resize(setup.size);
    }
    if (setup.shown) {
        frame.show();
    }
}

Desk::~Desk()
{
    // Journals are switched off first, so the early return below cannot skip it.
    ordelo::setJournalsEnabled(false);
    // A test that failed already may well have stopped before its answers were due.
    if (script.pending() == 0 || script.leftoversExpected() || QTest::currentTestFailed()) {
        return;
    }
    // With two answers left, for example, this reads "2 scripted answer(s) left unused". qFail
    // marks the failure without aborting.
    const QByteArray what =
        QStringLiteral("%1 scripted answer(s) left unused").arg(script.pending()).toLocal8Bit();
    QTest::qFail(what.constData(), __FILE__, __LINE__);
}

TEditForm &Desk::open(const QString &text)
{
    // Relies on New1 making the new window the active document.
    frame.New1->trigger();
    TEditForm *document = frame.activeDocument();
    if (!document->setText(text)) {
        QTest::qFail("the document refused the text", __FILE__, __LINE__);
    }
    return *document;
}

FileDesk::FileDesk(DeskSetup setup) : Desk(setup) {}

TEditForm *FileDesk::openDocument(const QString &path, std::optional<Answer> after)
{
    // The path is queued before after, matching the order in which Open asks its questions.
    script.answerOpen(path);
    if (after) {
        script.queue(std::move(*after));
    }
    frame.Open1->trigger();
    return frame.activeDocument();
}

QString FileDesk::makeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    // Returns an empty QString when the file could not be written.
    return writeBytes(path, bytes) ? path : QString();
}

} // namespace ordelo::test
