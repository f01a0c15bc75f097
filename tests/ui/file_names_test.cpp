#include "ScriptedPlatform.h"
#include "SkipOrFail.h"
#include "TestDesk.h"
#include "core/safe_save.h"
#include "ui/DocumentSave.h"
#include "ui/ErrorReport.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/Texts.h"
#include "ui/view/TextView.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using ordelo::ConfirmAnswer;
using ordelo::test::errorAnswer;
using ordelo::test::FileDesk;
using ordelo::test::Question;

namespace {

// A name that is not UTF-8; read as text it is "report\uFFFD.txt", the name of another file.
const QByteArray kOddName("report\xff.txt");

QString oddNameRead()
{
    return QStringLiteral("report\uFFFD.txt");
}

QByteArray bytesOf(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemReason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The names in a folder as the system's bytes, sorted.
QByteArrayList entries(const QByteArray &folder)
{
    QByteArrayList names;
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(folder.constData()), ::closedir);
    while (const dirent *entry = listing ? ::readdir(listing.get()) : nullptr) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names << name;
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray contents(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        return "<unreadable>";
    }
    return file.readAll();
}

// Empties a folder of the test's when it goes: Qt removes names by their text, so it cannot
// remove one that is not UTF-8.
class EmptiedAtEnd {
public:
    explicit EmptiedAtEnd(const QString &folder) : m_folder(bytesOf(folder).toStdString()) {}
    EmptiedAtEnd(const EmptiedAtEnd &) = delete;
    EmptiedAtEnd &operator=(const EmptiedAtEnd &) = delete;
    ~EmptiedAtEnd()
    {
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator(m_folder, error)) {
            std::filesystem::remove_all(entry.path(), error);
        }
    }

private:
    std::string m_folder;
};

QStringList askedTexts(const FileDesk &desk, Question kind)
{
    QStringList texts;
    for (const ordelo::test::Asked &asked : desk.script.asked(kind)) {
        texts << asked.text;
    }
    return texts;
}

// How a name reaches the program.
enum class Way { CommandLine, Drop };

// Opens path the way given: as main hands the command line's names to the frame, or as another
// program's drop of its address arrives on the frame (text/uri-list, the bytes percent-encoded).
void openBy(FileDesk &desk, Way way, const QByteArray &path)
{
    const int before = desk.frame.documentCount();
    if (way == Way::CommandLine) {
        ordelo::guarded(&desk.frame, [&] { desk.frame.openPath(path); });
        return;
    }
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), "file://" + path.toPercentEncoding("/") + "\r\n");
    const QPointF middle(desk.frame.width() / 2.0, desk.frame.height() / 2.0);
    QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&desk.frame, &enter);
    QDropEvent drop(middle, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&desk.frame, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(desk.frame.documentCount(), before + 1);
}

// While it lives the test acts as nobody, as a user's session would: root reaches every file,
// so no folder could be closed to it.  Real and effective ids both, since some checks go by the
// real one (access()); the saved ones stay root's, to come back.
class AsNobody {
public:
    AsNobody()
    {
        // Debian's nobody and nogroup; an id needs no account to act with.
        constexpr id_t kNobody = 65534;
        m_changed = ::setresgid(kNobody, kNobody, 0) == 0 && ::setresuid(kNobody, kNobody, 0) == 0;
    }
    AsNobody(const AsNobody &) = delete;
    AsNobody &operator=(const AsNobody &) = delete;
    ~AsNobody()
    {
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0) {
            QTest::qFail("could not become root again", __FILE__, __LINE__);
        }
    }
    bool changed() const { return m_changed; }

private:
    bool m_changed = false;
};

// A real disk of its own that nothing can be written on, holding one file, gone with the object.
class ReadOnlyDisk {
public:
    explicit ReadOnlyDisk(const QByteArray &fileName)
    {
        const QByteArray folder = bytesOf(m_folder.path());
        m_mounted =
            m_folder.isValid() && ::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") == 0;
        m_ready =
            m_mounted && ordelo::test::writeBytesAt(folder + '/' + fileName, "old\r\n") &&
            ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ReadOnlyDisk(const ReadOnlyDisk &) = delete;
    ReadOnlyDisk &operator=(const ReadOnlyDisk &) = delete;
    ~ReadOnlyDisk()
    {
        if (m_mounted) {
            ::umount2(bytesOf(m_folder.path()).constData(), MNT_DETACH);
        }
    }
    bool ready() const { return m_ready; }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    bool m_ready = false;
};

// What stands at the name of a document whose open failed.
enum class AtName { Nothing, DanglingLink, LinkNotFollowed, Fifo };

// How a dialog's choice is used.
enum class Choice { Open, SaveAs };

} // namespace

Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(AtName)
Q_DECLARE_METATYPE(Choice)
Q_DECLARE_METATYPE(ordelo::core::SaveFailure)

class FileNamesTest : public QObject {
    Q_OBJECT
private slots:
    void nameKeepsItsBytes_data();
    void nameKeepsItsBytes();
    void dialogChoiceFindsItsFile_data();
    void dialogChoiceFindsItsFile();
    void unreadNameAsksForANewOne_data();
    void unreadNameAsksForANewOne();
    void saveThatCannotStartSaysWhy_data();
    void saveThatCannotStartSaysWhy();
    void saveFailureTexts_data();
    void saveFailureTexts();
};

void FileNamesTest::nameKeepsItsBytes_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<bool>("exists");
    QTest::newRow("command line, a file there") << Way::CommandLine << true;
    QTest::newRow("command line, a new file") << Way::CommandLine << false;
    QTest::newRow("dropped, a file there") << Way::Drop << true;
    QTest::newRow("dropped, a new file") << Way::Drop << false;
}

// The name is opened and written as its bytes; people read it with U+FFFD wherever it shows.
void FileNamesTest::nameKeepsItsBytes()
{
    QFETCH(Way, way);
    QFETCH(bool, exists);
    FileDesk desk;
    const EmptiedAtEnd emptied(desk.folder.path());
    const QByteArray folder = bytesOf(desk.folder.path());
    const QByteArray path = folder + '/' + kOddName;
    const QString readable = desk.folder.filePath(oddNameRead());
    if (exists) {
        QVERIFY(ordelo::test::writeBytesAt(path, "old\r\n"));
    } else {
        desk.script.queue(errorAnswer());
    }
    openBy(desk, way, path);
    TEditForm *document = desk.frame.activeDocument();
    QVERIFY(document);
    QCOMPARE(askedTexts(desk, Question::Error),
             exists ? QStringList()
                    : QStringList{QStringLiteral("Cannot open file %1.").arg(readable)});
    QCOMPARE(document->filePath(), path);
    QCOMPARE(document->FileName, readable);
    QCOMPARE(document->caption(), oddNameRead());
    QCOMPARE(document->windowTitle(), oddNameRead());
    QCOMPARE(document->text(), exists ? QStringLiteral("old\r\n") : QString());

    // A plain Save writes the same bytes: the file itself, or the new name as it was given.
    QTest::keyClicks(document->Editor, "new ");
    document->Save1->trigger();
    QCOMPARE(contents(path), exists ? QByteArray("new old\r\n") : QByteArray("new "));
    QCOMPARE(entries(folder), QByteArrayList{kOddName});
    QVERIFY(!document->isModified());

    QTest::keyClicks(document->Editor, "x");
    desk.script.answerConfirm(ConfirmAnswer::No);
    document->Close1->trigger();
    QCOMPARE(askedTexts(desk, Question::Confirm),
             QStringList{QStringLiteral("Save changes to %1?").arg(readable)});
}

void FileNamesTest::dialogChoiceFindsItsFile_data()
{
    QTest::addColumn<QByteArrayList>("present"); // files in the folder, each holding its name
    QTest::addColumn<QString>("chosen");         // the name the dialog gives, in the folder
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QByteArray>("file"); // the file opened or written; empty: an error box
    const QString odd = oddNameRead();
    QTest::newRow("open: one entry reads as the name")
        << QByteArrayList{kOddName, "report.txt"} << odd << Choice::Open << kOddName;
    QTest::newRow("save as: one entry reads as the name")
        << QByteArrayList{kOddName} << odd << Choice::SaveAs << kOddName;
    QTest::newRow("open: a folder whose name is not UTF-8")
        << QByteArrayList{"notes\xfe/a.txt"} << QStringLiteral("notes\uFFFD/a.txt") << Choice::Open
        << QByteArray("notes\xfe/a.txt");
    QTest::newRow("save as: no entry reads as it, a new name as typed")
        << QByteArrayList{"report.txt"} << odd << Choice::SaveAs
        << QByteArray("report\xef\xbf\xbd.txt");
    QTest::newRow("open: two entries read as the name")
        << QByteArrayList{kOddName, "report\xfe.txt"} << odd << Choice::Open << QByteArray();
    QTest::newRow("save as: two entries read as the name")
        << QByteArrayList{kOddName, "report\xef\xbf\xbd.txt"} << odd << Choice::SaveAs
        << QByteArray();
}

// Qt's dialogs give names as text; the program takes the bytes of the entry the user chose.
void FileNamesTest::dialogChoiceFindsItsFile()
{
    QFETCH(QByteArrayList, present);
    QFETCH(QString, chosen);
    QFETCH(Choice, choice);
    QFETCH(QByteArray, file);
    FileDesk desk;
    const EmptiedAtEnd emptied(desk.folder.path());
    const QByteArray folder = bytesOf(desk.folder.path());
    for (const QByteArray &name : present) {
        if (name.contains('/')) {
            QVERIFY(::mkdir((folder + '/' + name.left(name.indexOf('/'))).constData(), 0755) == 0);
        }
        QVERIFY(ordelo::test::writeBytesAt(folder + '/' + name, name));
    }
    const QString path = desk.folder.filePath(chosen);
    const std::optional<ordelo::test::Answer> error =
        file.isEmpty() ? std::optional(errorAnswer()) : std::nullopt;
    TEditForm *document = nullptr;
    if (choice == Choice::Open) {
        document = desk.openDocument(path, error);
    } else {
        document = &desk.open(QStringLiteral("typed"));
        desk.script.answerSave(path);
        if (error) {
            desk.script.queue(*error);
        }
        document->Saveas1->trigger();
    }
    if (file.isEmpty()) {
        QCOMPARE(askedTexts(desk, Question::Error),
                 QStringList{QStringLiteral("More than one file is named %1.").arg(path)});
        QCOMPARE(desk.frame.documentCount(), choice == Choice::Open ? 0 : 1);
        if (document) {
            QCOMPARE(document->FileName, ordelo::untitledName());
        }
        for (const QByteArray &name : present) {
            QCOMPARE(contents(folder + '/' + name), name);
        }
        return;
    }
    QVERIFY(document);
    QCOMPARE(document->filePath(), folder + '/' + file);
    QCOMPARE(document->FileName, path);
    QCOMPARE(contents(folder + '/' + file), choice == Choice::Open ? file : QByteArray("typed"));
    if (choice == Choice::Open) {
        QCOMPARE(document->text(), QString::fromLatin1(file));
    }
}

void FileNamesTest::unreadNameAsksForANewOne_data()
{
    QTest::addColumn<AtName>("atName");
    QTest::addColumn<bool>("free"); // what the system's lookup says of the name
    QTest::newRow("nothing: Save makes the file") << AtName::Nothing << true;
    QTest::newRow("a link to nothing") << AtName::DanglingLink << false;
    QTest::newRow("a link to a file the system will not follow")
        << AtName::LinkNotFollowed << false;
    QTest::newRow("a pipe") << AtName::Fifo << false;
}

// A failed open leaves an empty window; a plain Save may write it only where nothing at all is at
// the name, otherwise it asks for a name as Save As does.
void FileNamesTest::unreadNameAsksForANewOne()
{
    QFETCH(AtName, atName);
    QFETCH(bool, free);
    FileDesk desk;
    const EmptiedAtEnd emptied(desk.folder.path());
    QVERIFY(::chmod(bytesOf(desk.folder.path()).constData(), 0755) == 0);
    const QByteArray folder = bytesOf(desk.folder.path());
    const QByteArray name = folder + "/doc.txt";
    const QByteArray target =
        atName == AtName::DanglingLink ? folder + "/gone.txt" : folder + "/closed/target.txt";
    switch (atName) {
    case AtName::Nothing:
        break;
    case AtName::DanglingLink:
        QVERIFY(::symlink("gone.txt", name.constData()) == 0);
        break;
    case AtName::LinkNotFollowed:
        if (::geteuid() != 0) {
            ORDELO_SKIP_OR_FAIL("acting as another user needs root");
        }
        // The link's folder is open to everyone, its target's folder only to root.
        QVERIFY(::mkdir((folder + "/closed").constData(), 0700) == 0);
        QVERIFY(ordelo::test::writeBytesAt(target, "theirs"));
        QVERIFY(::symlink(target.constData(), name.constData()) == 0);
        break;
    case AtName::Fifo:
        QVERIFY(::mkfifo(name.constData(), 0644) == 0);
        break;
    }
    std::optional<AsNobody> user;
    if (atName == AtName::LinkNotFollowed) {
        user.emplace();
        QVERIFY(user->changed());
    }
    QCOMPARE(ordelo::core::nameIsFree(name.toStdString()), free);
    desk.script.queue(errorAnswer());
    if (!free) {
        desk.script.answerSave(std::nullopt);
    }
    openBy(desk, Way::CommandLine, name);
    TEditForm *document = desk.frame.activeDocument();
    QVERIFY(document);
    QTest::keyClicks(document->Editor, "typed");
    document->Save1->trigger();
    user.reset();

    QCOMPARE(askedTexts(desk, Question::Error).size(), qsizetype(1));
    QCOMPARE(askedTexts(desk, Question::Save),
             free ? QStringList() : QStringList{QFile::decodeName(name)});
    QCOMPARE(document->isModified(), !free);
    if (free) {
        QCOMPARE(contents(name), QByteArray("typed"));
    } else if (atName == AtName::Fifo) {
        struct stat status {};
        QVERIFY(::lstat(name.constData(), &status) == 0 && S_ISFIFO(status.st_mode));
    } else {
        QCOMPARE(contents(target), atName == AtName::DanglingLink ? QByteArray("<unreadable>")
                                                                  : QByteArray("theirs"));
        QVERIFY(!ordelo::core::nameIsFree(name.toStdString()));
    }
}

void FileNamesTest::saveThatCannotStartSaysWhy_data()
{
    QTest::addColumn<bool>("readOnlyDisk"); // else a folder closed to the user
    QTest::addColumn<bool>("saveAs");       // a new name; else Save of the open file
    QTest::addColumn<int>("code");
    QTest::newRow("read-only disk, the file itself") << true << false << EROFS;
    QTest::newRow("read-only disk, a new name") << true << true << EROFS;
    QTest::newRow("a folder the user may not write in") << false << true << EACCES;
}

// A save that could not start gives the system's reason, and the document stays as it was.
void FileNamesTest::saveThatCannotStartSaysWhy()
{
    QFETCH(bool, readOnlyDisk);
    QFETCH(bool, saveAs);
    QFETCH(int, code);
    if (::geteuid() != 0) {
        ORDELO_SKIP_OR_FAIL("mounting a disk and acting as another user need root");
    }
    FileDesk desk;
    const EmptiedAtEnd emptied(desk.folder.path());
    std::optional<ReadOnlyDisk> disk;
    if (readOnlyDisk) {
        disk.emplace("old.txt");
        if (!disk->ready()) {
            ORDELO_SKIP_OR_FAIL("mounting a read-only tmpfs was refused");
        }
    }
    const QString folder = readOnlyDisk ? disk->path() : desk.folder.path();
    QVERIFY(::chmod(bytesOf(desk.folder.path()).constData(), 0755) == 0);
    std::optional<AsNobody> user;
    if (!readOnlyDisk) {
        user.emplace();
        QVERIFY(user->changed());
    }
    TEditForm *document = nullptr;
    QString path = folder + QStringLiteral("/old.txt");
    if (saveAs) {
        desk.frame.New1->trigger();
        document = desk.frame.activeDocument();
        path = folder + QStringLiteral("/new.txt");
        desk.script.answerSave(path);
    } else {
        document = desk.openDocument(path);
    }
    QVERIFY(document);
    QTest::keyClicks(document->Editor, "typed");
    desk.script.queue(errorAnswer());
    document->Save1->trigger();
    user.reset();

    QCOMPARE(
        askedTexts(desk, Question::Error),
        QStringList{QStringLiteral("Cannot create file %1: %2.").arg(path, systemReason(code))});
    QVERIFY(document->isModified());
    QCOMPARE(entries(bytesOf(folder)), readOnlyDisk ? QByteArrayList{"old.txt"} : QByteArrayList());
}

void FileNamesTest::saveFailureTexts_data()
{
    using ordelo::core::SaveFailure;
    using Stage = SaveFailure::Stage;
    QTest::addColumn<SaveFailure>("failure");
    QTest::addColumn<QString>("text");
    const QString path = QStringLiteral("/mnt/a.txt");
    QTest::newRow("could not start, no reason given")
        << SaveFailure{Stage::Create, 0, {}} << QStringLiteral("Cannot create file /mnt/a.txt");
    QTest::newRow("could not start, read-only")
        << SaveFailure{Stage::Create, EROFS, {}}
        << QStringLiteral("Cannot create file /mnt/a.txt: %1").arg(systemReason(EROFS));
    QTest::newRow("write failed, the old text back")
        << SaveFailure{Stage::Write, EIO, {}}
        << QStringLiteral("Cannot write file /mnt/a.txt: %1").arg(systemReason(EIO));
    QTest::newRow("write failed, the old text in the recovery copy")
        << SaveFailure{Stage::Write, ENOSPC, "/mnt/a.txt.ordelo-recovery-2"}
        << QStringLiteral("Cannot write file /mnt/a.txt: %1. Its old text is kept in "
                          "/mnt/a.txt.ordelo-recovery-2")
               .arg(systemReason(ENOSPC));
    QTest::newRow("the recovery copy in the temporary folder, its name not UTF-8")
        << SaveFailure{Stage::Write, ENOSPC, "/tmp/report\xff.txt.ordelo-recovery"}
        << QStringLiteral("Cannot write file /mnt/a.txt: %1. Its old text is kept in "
                          "/tmp/report\uFFFD.txt.ordelo-recovery")
               .arg(systemReason(ENOSPC));
    QTest::newRow("a pipe that took nothing")
        << SaveFailure{Stage::Write, ETIMEDOUT, {}}
        << QStringLiteral("Cannot write file /mnt/a.txt: no byte was taken for 5 seconds");
}

void FileNamesTest::saveFailureTexts()
{
    QFETCH(ordelo::core::SaveFailure, failure);
    QFETCH(QString, text);
    const QString shown = ordelo::saveFailureText(QStringLiteral("/mnt/a.txt"), failure);
    QCOMPARE(shown, text);
    // The error box ends every one of them with its full stop, once.
    QCOMPARE(ordelo::errorBoxText(shown), text + QLatin1Char('.'));
}

QTEST_MAIN(FileNamesTest)
#include "file_names_test.moc"
