#include "FailingDisk.h"
#include "ScriptedPlatform.h"
#include "SkipOrFail.h"
#include "SystemGuards.h"
#include "TestDesk.h"
#include "TestHooks.h"
#include "Users.h"
#include "ui/DocumentFile.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/view/TextView.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

using ordelo::test::errorAnswer;
using ordelo::test::FileDesk;
using ordelo::test::Question;
using ordelo::test::readBytes;
using ordelo::test::writeBytes;

namespace {

// What another user's child said of what it did: empty when all went well.
using Said = std::optional<std::string>;

QByteArray name(const QString &path)
{
    return QFile::encodeName(path);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                  QDir::System);
}

struct stat statusOf(const QString &path)
{
    struct stat status {};
    if (::stat(name(path).constData(), &status) != 0) {
        status.st_ino = 0;
    }
    return status;
}

// What a symbolic link holds, as written.
QByteArray rawLink(const QString &path)
{
    QByteArray to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(name(path).constData(), to.data(), to.size());
    return n < 0 ? QByteArray("<no link>") : to.left(n);
}

// An access list giving user 1234 read access beside the owner's read and write, in the form
// the system keeps it: a version, then tag, permissions and id of each entry.
QByteArray accessList()
{
    struct Entry {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    const quint32 version = 2;
    const Entry entries[] = {
        {0x01, 6, quint32(-1)}, // owner
        {0x02, 4, 1234},        // user 1234
        {0x04, 4, quint32(-1)}, // group
        {0x10, 4, quint32(-1)}, // mask
        {0x20, 0, quint32(-1)}, // others
    };
    QByteArray bytes(reinterpret_cast<const char *>(&version), sizeof version);
    bytes.append(reinterpret_cast<const char *>(entries), sizeof entries);
    return bytes;
}

// The system's reason for code, as the error box gives it.
QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// What stands at the name that is saved: another user's doing.
enum class Trap {
    FileReplacedAfterOpen, // their file, replaced by a link once the document was opened
    LinkOnAFreeName,       // nothing when the document was opened, a link by the time of the save
    LinkChosenInSaveAs,    // their link, the name chosen in Save As
};

// How a Save ended.
struct Outcome {
    bool errorShown = false;
    bool modified = false;
};

// Bytes of one long line of words, different for old and new text.
QByteArray filled(qsizetype size, char letter)
{
    QByteArray bytes(size, letter);
    for (qsizetype i = 9; i < size; i += 10) {
        bytes[i] = ' ';
    }
    return bytes;
}

// A real 64 KiB disk of its own, gone with the object.
class SmallDisk {
public:
    SmallDisk()
    {
        if (m_folder.isValid() &&
            ::mount("tmpfs", name(m_folder.path()).constData(), "tmpfs", 0, "size=64k") == 0) {
            m_mounted = true;
        }
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    ~SmallDisk()
    {
        if (m_mounted) {
            ::umount(name(m_folder.path()).constData());
        }
    }
    bool mounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString &file) const { return m_folder.filePath(file); }

    // Writes until the disk refuses another byte.
    void fill()
    {
        QFile filler(filePath("filler"));
        if (!filler.open(QIODevice::WriteOnly)) {
            return;
        }
        const QByteArray page(4096, 'f');
        while (filler.write(page) > 0 && filler.flush()) {
        }
    }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
};

} // namespace

class SaveFaultTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fullDisk_data();
    void fullDisk();
    void hardLinkKeepsItsInode();
    void ownerAndMode_data();
    void ownerAndMode();
    void extendedAttribute_data();
    void extendedAttribute();
    void symbolicLinkStaysALink_data();
    void symbolicLinkStaysALink();
    void symbolicLinkLoop();
    void unreadFileIsNotEmptied_data();
    void unreadFileIsNotEmptied();
    void longText_data();
    void longText();
    void anotherUsersLinkIsRefused_data();
    void anotherUsersLinkIsRefused();
    void readOnlyMount_data();
    void readOnlyMount();
    void oldTextKeptOnlyInTheCopy();

private:
    // Opens path, replaces the text by text and saves it with Save; openFails when the open
    // shows an error first, and then Save asks for the name, which is given as path.
    Outcome saveOver(const QString &path, const QString &text, bool openFails = false);
    // Saves the document with Save, or with Save As choosing path; the error box's text.
    QString saveShowingError(TEditForm *document, const QString &path = {});
    std::unique_ptr<FileDesk> m_desk;
    // The user's own folder for recovery copies, of the test's own.
    QTemporaryDir m_state;
    std::optional<ordelo::test::EnvGuard> m_stateHome;
};

void SaveFaultTest::initTestCase()
{
    QVERIFY(m_state.isValid());
    m_stateHome.emplace("XDG_STATE_HOME", name(m_state.path()).toStdString());
}

void SaveFaultTest::init()
{
    m_desk = std::make_unique<FileDesk>();
    QVERIFY(m_desk->folder.isValid());
}

void SaveFaultTest::cleanup()
{
    // Going, the desk fails the test for every answer left unused.
    m_desk.reset();
}

Outcome SaveFaultTest::saveOver(const QString &path, const QString &text, bool openFails)
{
    TEditForm *document =
        m_desk->openDocument(path, openFails ? std::optional(errorAnswer()) : std::nullopt);
    if (!document) {
        return {true, false};
    }
    if (!document->setText(text)) {
        QTest::qFail("the document refused the text", __FILE__, __LINE__);
    }
    document->setModified(true);
    if (openFails) {
        // Nothing was read from what is at the name, so only the user's choice of it is written.
        m_desk->script.answerSave(path);
    }
    const auto errorsBefore = m_desk->script.asked(Question::Error).size();
    m_desk->script.acknowledge(Question::Error);
    document->Save1->trigger();
    Outcome outcome;
    outcome.errorShown = m_desk->script.asked(Question::Error).size() > errorsBefore;
    outcome.modified = document->isModified();
    if (!outcome.errorShown) {
        // The answer was for an error that did not come: drop it on purpose, not left over.
        m_desk->script.clear();
    }
    return outcome;
}

void SaveFaultTest::fullDisk_data()
{
    QTest::addColumn<int>("oldSize");
    QTest::addColumn<int>("newSize");
    QTest::addColumn<bool>("diskFull");
    // Where the new text fits into the old file's room it is written in place; where it needs
    // more than the disk has, the old bytes stay.
    QTest::addColumn<bool>("saved");
    QTest::newRow("40000 over 30000") << 40000 << 30000 << false << true;
    QTest::newRow("40000 over 40000") << 40000 << 40000 << false << true;
    QTest::newRow("20000 over 60000") << 20000 << 60000 << false << true;
    QTest::newRow("1 over 70000") << 1 << 70000 << false << false;
    QTest::newRow("57000 over 10000") << 57000 << 10000 << false << true;
    QTest::newRow("61000 over 5000") << 61000 << 5000 << false << true;
    QTest::newRow("disk already full, 10") << 1000 << 10 << true << true;
}

void SaveFaultTest::fullDisk()
{
    QFETCH(int, oldSize);
    QFETCH(int, newSize);
    QFETCH(bool, diskFull);
    QFETCH(bool, saved);
    SmallDisk disk;
    if (!disk.mounted()) {
        ORDELO_SKIP_OR_FAIL("mounting a tmpfs was refused");
    }
    const QString path = disk.filePath("old.txt");
    const QByteArray oldBytes = filled(oldSize, 'o');
    const QByteArray newBytes = filled(newSize, 'n');
    QVERIFY(writeBytes(path, oldBytes));
    if (diskFull) {
        disk.fill();
    }
    const QStringList before = entries(disk.path());

    const Outcome outcome = saveOver(path, QString::fromLatin1(newBytes));
    const bool ok = !outcome.errorShown;
    QCOMPARE(outcome.modified, !ok);
    const QByteArray after = readBytes(path);
    QVERIFY2(after == (ok ? newBytes : oldBytes),
             qPrintable(QStringLiteral("%1 bytes on disk").arg(after.size())));
    if (!ok) {
        const QString error = m_desk->script.asked(Question::Error).front().text;
        QVERIFY2(error.startsWith(QStringLiteral("Cannot write file %1: ").arg(path)),
                 qPrintable(error));
    }
    QCOMPARE(ok, saved);
    QCOMPARE(entries(disk.path()), before);
    // A copy that went to the user's own folder for want of room went once it was not needed.
    QCOMPARE(entries(m_state.filePath("ordelo/recovery")), QStringList{});
}

void SaveFaultTest::hardLinkKeepsItsInode()
{
    const QString path = m_desk->makeFile("first.txt", "old text\r\n");
    const QString other = m_desk->folder.filePath("second.txt");
    QCOMPARE(::link(name(path).constData(), name(other).constData()), 0);
    const ino_t inode = statusOf(path).st_ino;

    const Outcome saved = saveOver(path, QStringLiteral("new\ntext"));
    QVERIFY(!saved.errorShown && !saved.modified);
    QCOMPARE(statusOf(path).st_ino, inode);
    QCOMPARE(statusOf(path).st_nlink, nlink_t(2));
    QCOMPARE(readBytes(path), QByteArray("new\r\ntext"));
    QCOMPARE(readBytes(other), QByteArray("new\r\ntext"));
    QCOMPARE(entries(m_desk->folder.path()), (QStringList{"first.txt", "second.txt"}));

    // A failing write in place puts every old byte back.
    const auto fault = ordelo::test::writeFailureAfter(3);
    const Outcome failed = saveOver(path, QStringLiteral("a much longer text than before"));
    QVERIFY(failed.errorShown && failed.modified);
    QCOMPARE(readBytes(other), QByteArray("new\r\ntext"));
    QCOMPARE(statusOf(path).st_ino, inode);
}

void SaveFaultTest::ownerAndMode_data()
{
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("group");
    QTest::addColumn<uint>("mode");
    QTest::newRow("another owner and group") << 1234u << 2345u << 0640u;
    QTest::newRow("set-uid") << 0u << 0u << 04755u;
    QTest::newRow("set-gid, another owner") << 1234u << 2345u << 02750u;
}

void SaveFaultTest::ownerAndMode()
{
    QFETCH(uint, owner);
    QFETCH(uint, group);
    QFETCH(uint, mode);
    if (::geteuid() != 0) {
        ORDELO_SKIP_OR_FAIL("giving a file away needs root");
    }
    const QString path = m_desk->makeFile("owned.txt", "old\r\n");
    const QByteArray file = name(path);
    QCOMPARE(::chown(file.constData(), owner, group), 0);
    QCOMPARE(::chmod(file.constData(), mode), 0);

    const Outcome outcome = saveOver(path, QStringLiteral("new"));
    QVERIFY(!outcome.errorShown && !outcome.modified);
    QCOMPARE(readBytes(path), QByteArray("new"));
    const struct stat status = statusOf(path);
    QCOMPARE(uint(status.st_uid), owner);
    QCOMPARE(uint(status.st_gid), group);
    QCOMPARE(uint(status.st_mode & 07777), mode);
}

void SaveFaultTest::extendedAttribute_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("user attribute") << QByteArray("user.ordelo.tag") << QByteArray("kept value");
    QTest::newRow("access list") << QByteArray("system.posix_acl_access") << accessList();
}

void SaveFaultTest::extendedAttribute()
{
    QFETCH(QByteArray, attribute);
    QFETCH(QByteArray, value);
    const QString path = m_desk->makeFile("tagged.txt", "old\r\n");
    const QByteArray file = name(path);
    if (::setxattr(file.constData(), attribute.constData(), value.constData(),
                   std::size_t(value.size()), 0) != 0) {
        ORDELO_SKIP_OR_FAIL("this file system does not take the attribute");
    }
    const mode_t mode = statusOf(path).st_mode;
    const Outcome outcome = saveOver(path, QStringLiteral("new"));
    QVERIFY(!outcome.errorShown && !outcome.modified);
    QCOMPARE(readBytes(path), QByteArray("new"));
    QByteArray got(256, '\0');
    const ssize_t n =
        ::getxattr(file.constData(), attribute.constData(), got.data(), std::size_t(got.size()));
    QCOMPARE(n, ssize_t(value.size()));
    QCOMPARE(got.left(n), value);
    QCOMPARE(statusOf(path).st_mode, mode);
}

void SaveFaultTest::symbolicLinkStaysALink_data()
{
    // Each link is made as: name, where it points (relative to the folder unless absolute).
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("absolute") << QStringList{"link", "@/real.txt"} << true;
    QTest::newRow("chain of relative links")
        << QStringList{"link", "middle", "middle", "sub/real.txt"} << true;
    QTest::newRow("dangling: the target is created") << QStringList{"link", "real.txt"} << false;
}

void SaveFaultTest::symbolicLinkStaysALink()
{
    QFETCH(QStringList, links);
    QFETCH(bool, targetExists);
    const QString folder = m_desk->folder.path();
    QVERIFY(QDir(folder).mkdir("sub"));
    const QString target = links.back().startsWith('@') ? folder + links.back().mid(1)
                                                        : QDir(folder).filePath(links.back());
    if (targetExists) {
        QVERIFY(writeBytes(target, "old\r\n"));
    }
    for (qsizetype i = 0; i < links.size(); i += 2) {
        QString to = links[i + 1];
        if (to.startsWith('@')) {
            to = folder + to.mid(1);
        }
        const QString from = QDir(folder).filePath(links[i]);
        QCOMPARE(::symlink(name(to).constData(), name(from).constData()), 0);
    }
    const QString link = QDir(folder).filePath("link");
    const QByteArray pointsTo = rawLink(link);

    const Outcome outcome = saveOver(link, QStringLiteral("new"), !targetExists);
    QVERIFY(!outcome.errorShown && !outcome.modified);
    QCOMPARE(rawLink(link), pointsTo);
    QCOMPARE(readBytes(target), QByteArray("new"));
}

void SaveFaultTest::symbolicLinkLoop()
{
    const QString folder = m_desk->folder.path();
    const QString first = QDir(folder).filePath("first");
    const QString second = QDir(folder).filePath("second");
    QCOMPARE(::symlink("second", name(first).constData()), 0);
    QCOMPARE(::symlink("first", name(second).constData()), 0);

    m_desk->frame.New1->trigger();
    TEditForm *document = m_desk->frame.activeDocument();
    QVERIFY(document);
    QTest::keyClicks(document->Editor, "text");
    m_desk->script.answerSave(first);
    m_desk->script.acknowledge(Question::Error);
    document->Saveas1->trigger();
    QCOMPARE(m_desk->script.asked(Question::Error).front().text,
             QStringLiteral("Cannot create file %1: %2.").arg(first, reason(ELOOP)));
    QVERIFY(document->isModified());
    QCOMPARE(rawLink(first), QByteArray("second"));
    QCOMPARE(rawLink(second), QByteArray("first"));
    QCOMPARE(entries(folder), (QStringList{"first", "second"}));
}

void SaveFaultTest::unreadFileIsNotEmptied_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("too large to open") << true;
    QTest::newRow("no such file yet: Save creates it") << false;
}

void SaveFaultTest::unreadFileIsNotEmptied()
{
    QFETCH(bool, exists);
    const QByteArray old("ten bytes!");
    const QString path = m_desk->folder.filePath("unread.txt");
    if (exists) {
        QVERIFY(writeBytes(path, old));
    }
    const auto limit = ordelo::test::documentLimit(4);
    TEditForm *document = m_desk->openDocument(path, errorAnswer());
    QVERIFY(document);
    QCOMPARE(document->FileName, path);
    QVERIFY(document->text().isEmpty());
    QTest::keyClicks(document->Editor, "typed");

    if (!exists) {
        document->Save1->trigger();
        QCOMPARE(readBytes(path), QByteArray("typed"));
        QVERIFY(!document->isModified());
        return;
    }
    // Save asks for a name instead; cancelling keeps the file and the changes.
    m_desk->script.answerSave(std::nullopt);
    document->Save1->trigger();
    const auto asked = m_desk->script.asked(Question::Save);
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(asked.front().text, path);
    QCOMPARE(readBytes(path), old);
    QVERIFY(document->isModified());

    // The close question's Yes takes the same way.
    m_desk->script.answerConfirm(ordelo::ConfirmAnswer::Yes);
    m_desk->script.answerSave(std::nullopt);
    document->Close1->trigger();
    QCOMPARE(readBytes(path), old);
    QCOMPARE(m_desk->script.asked(Question::Save).size(), size_t(2));

    // Choosing the name in the dialog is the user's word: then it is written.
    m_desk->script.answerSave(path);
    document->Save1->trigger();
    QCOMPARE(readBytes(path), QByteArray("typed"));
    QVERIFY(!document->isModified());
}

void SaveFaultTest::longText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // empty: the 8-bit document takes no such text

    QString lines;
    QByteArray lineBytes;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray line = QByteArray::number(i) + " caf\xe9 \xa0 " + QByteArray(90, 'x');
        lines += QString::fromLatin1(line) + QChar(0x20AC) + QLatin1Char('\n');
        lineBytes += line + "\x80\r\n";
    }
    QTest::newRow("many stretches, every byte kept") << lines << lineBytes;
    QTest::newRow("no byte, far down") << lines + QChar(0x0100) << QByteArray();
    // Longer than one stretch of the writer.
    QTest::newRow("one long line")
        << QString::fromLatin1(filled(140000, 'y')) << filled(140000, 'y');
    QTest::newRow("emoji at a stretch end")
        << QString::fromLatin1(filled(65535, 'z')) + QString::fromUtf8("\U0001F600") +
               QLatin1Char('\n')
        << QByteArray();
    QTest::newRow("line separator, then no byte")
        << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b\nc") + QChar(0x0101)
        << QByteArray();
    QTest::newRow("line separators are line breaks")
        << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029) +
               QStringLiteral("c")
        << QByteArray("a\r\nb\r\nc");
}

void SaveFaultTest::longText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray old("old\r\n");
    const QString path = m_desk->makeFile("long.txt", old);
    if (bytes.isEmpty()) {
        // Refused whole when it comes in, so the document never holds what Save could not write.
        TEditForm *document = m_desk->openDocument(path);
        QVERIFY(document);
        QVERIFY(!document->setText(text));
        QCOMPARE(document->text(), QString::fromLatin1(old));
        QVERIFY(!document->isModified());
        return;
    }
    const Outcome outcome = saveOver(path, text);
    QVERIFY(!outcome.errorShown);
    QVERIFY(!outcome.modified);
    QCOMPARE(readBytes(path), bytes);
    QCOMPARE(entries(m_desk->folder.path()), QStringList{"long.txt"});
}

QString SaveFaultTest::saveShowingError(TEditForm *document, const QString &path)
{
    const auto errorsBefore = m_desk->script.asked(Question::Error).size();
    // In the order the dialogs come.
    if (!path.isEmpty()) {
        m_desk->script.answerSave(path);
    }
    m_desk->script.acknowledge(Question::Error);
    (path.isEmpty() ? document->Save1 : document->Saveas1)->trigger();
    const auto errors = m_desk->script.asked(Question::Error);
    if (errors.size() == errorsBefore) {
        return QStringLiteral("<no error box>"); // and the desk fails the test for the answer
    }
    return errors.back().text;
}

void SaveFaultTest::anotherUsersLinkIsRefused_data()
{
    QTest::addColumn<int>("trap");
    QTest::newRow("their file replaced by a link after the open")
        << int(Trap::FileReplacedAfterOpen);
    QTest::newRow("a link planted on a free name") << int(Trap::LinkOnAFreeName);
    QTest::newRow("their link chosen in Save As") << int(Trap::LinkChosenInSaveAs);
}

// With fs.protected_symlinks set, another user's link in a shared sticky folder leads nowhere,
// even for root: the save says so, and the file it points to keeps its text.
void SaveFaultTest::anotherUsersLinkIsRefused()
{
    QFETCH(int, trap);
    if (!ordelo::test::isRoot()) {
        ORDELO_SKIP_OR_FAIL("acting as other users needs root");
    }
    const ordelo::test::SysctlGuard protect("fs/protected_symlinks", "1");
    if (!protect.held()) {
        ORDELO_SKIP_OR_FAIL("fs.protected_symlinks could not be set");
    }
    const ordelo::test::Stage stage;
    const std::filesystem::path shared = stage.sharedFolder("shared");
    const std::filesystem::path home = stage.folder("home", ordelo::test::kVictim, 0700);
    QVERIFY(!shared.empty() && !home.empty());
    const std::filesystem::path precious = home / "precious.txt";
    const std::filesystem::path notes = shared / "notes.txt";
    QVERIFY(writeBytes(QString::fromStdString(precious.string()), "precious text\r\n"));
    QCOMPARE(::chown(precious.c_str(), ordelo::test::kVictim.uid, ordelo::test::kVictim.gid), 0);
    const QString path = QString::fromStdString(notes.string());
    const auto plantLink = [&] {
        return ordelo::test::systemSays(::symlink(precious.c_str(), notes.c_str()) == 0);
    };
    const auto asAttacker = [](const std::function<std::string()> &work) {
        return ordelo::test::runAs(ordelo::test::kAttacker, work);
    };
    TEditForm *document = nullptr;
    switch (Trap(trap)) {
    case Trap::FileReplacedAfterOpen:
        QCOMPARE(asAttacker([&] {
                     ordelo::test::writeFile(notes, "their notes\r\n");
                     return ordelo::test::systemSays(::chmod(notes.c_str(), 0666) == 0);
                 }),
                 Said(""));
        document = m_desk->openDocument(path);
        QVERIFY(document);
        QCOMPARE(asAttacker([&] {
                     return ::unlink(notes.c_str()) == 0 ? plantLink()
                                                         : ordelo::test::systemSays(false);
                 }),
                 Said(""));
        break;
    case Trap::LinkOnAFreeName:
        document = m_desk->openDocument(path, errorAnswer());
        QVERIFY(document);
        QCOMPARE(asAttacker(plantLink), Said(""));
        break;
    case Trap::LinkChosenInSaveAs:
        QCOMPARE(asAttacker(plantLink), Said(""));
        m_desk->frame.New1->trigger();
        document = m_desk->frame.activeDocument();
        QVERIFY(document);
        break;
    }
    QTest::keyClicks(document->Editor, "typed");

    const QString error =
        saveShowingError(document, Trap(trap) == Trap::LinkChosenInSaveAs ? path : QString());
    QCOMPARE(error, QStringLiteral("Cannot create file %1: %2.").arg(path, reason(EACCES)));
    QVERIFY(document->isModified());
    QCOMPARE(readBytes(QString::fromStdString(precious.string())), QByteArray("precious text\r\n"));
    QCOMPARE(rawLink(path), QByteArray(precious.c_str()));
    QCOMPARE(entries(QString::fromStdString(shared.string())), QStringList{"notes.txt"});
    QCOMPARE(entries(QString::fromStdString(home.string())), QStringList{"precious.txt"});
}

void SaveFaultTest::readOnlyMount_data()
{
    QTest::addColumn<bool>("newName");
    QTest::newRow("a file opened there") << false;
    QTest::newRow("a new name chosen in Save As") << true;
}

// A disk mounted read-only takes no save, and the box says why.
void SaveFaultTest::readOnlyMount()
{
    QFETCH(bool, newName);
    if (!ordelo::test::isRoot()) {
        ORDELO_SKIP_OR_FAIL("mounting needs root");
    }
    const QTemporaryDir place;
    QVERIFY(place.isValid());
    const ordelo::test::MountGuard disk("tmpfs", name(place.path()).toStdString(), "tmpfs", 0,
                                        "size=1m");
    if (!disk.mounted()) {
        ORDELO_SKIP_OR_FAIL("mounting a tmpfs was refused");
    }
    const QString path = place.filePath("doc.txt");
    const QByteArray old("old text\r\n");
    if (!newName) {
        QVERIFY(writeBytes(path, old));
    }
    QVERIFY(disk.makeReadOnly());
    TEditForm *document = nullptr;
    if (newName) {
        m_desk->frame.New1->trigger();
        document = m_desk->frame.activeDocument();
    } else {
        document = m_desk->openDocument(path);
    }
    QVERIFY(document);
    QTest::keyClicks(document->Editor, "typed");

    const QString error = saveShowingError(document, newName ? path : QString());
    QCOMPARE(error, QStringLiteral("Cannot create file %1: %2.").arg(path, reason(EROFS)));
    QVERIFY(document->isModified());
    QCOMPARE(entries(place.path()), newName ? QStringList{} : QStringList{"doc.txt"});
    if (!newName) {
        QCOMPARE(readBytes(path), old);
    }
}

// A write in place that fails and cannot put the old bytes back leaves them only in the recovery
// copy: the box says where it is.
void SaveFaultTest::oldTextKeptOnlyInTheCopy()
{
    const QByteArray old("old text\r\n");
    const QString path = m_desk->makeFile("first.txt", old);
    QCOMPARE(
        ::link(name(path).constData(), name(m_desk->folder.filePath("second.txt")).constData()), 0);
    TEditForm *document = m_desk->openDocument(path);
    QVERIFY(document);
    QTest::keyClicks(document->Editor, "new words ");
    const auto fault = ordelo::test::writeFailureAfter(3);
    const ordelo::test::DiskGivesOutMidSave failing(name(path).toStdString(), old.toStdString());

    const QString error = saveShowingError(document);
    const QString copy = m_desk->folder.filePath("first.txt.ordelo-recovery");
    QCOMPARE(error, QStringLiteral("Cannot write file %1: %2. Its old text is kept in %3.")
                        .arg(path, reason(EIO), copy));
    QVERIFY(document->isModified());
    QCOMPARE(readBytes(copy), old);
}

QTEST_MAIN(SaveFaultTest)
#include "save_fault_test.moc"
