#include "TestDesk.h"
#include "ui/MDIFrame.h"
#include "ui/QtPlatform.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Every file and folder below root, hidden ones too.
QStringList everythingBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

} // namespace

// Qt's file dialog writes its history of folders as it goes; the program's settings leave it
// nowhere to write, so a kill at any moment finds nothing of the program's on the disk.
class DialogHistoryTest : public QObject {
    Q_OBJECT
public:
    explicit DialogHistoryTest(const QString &home) : m_home(home) {}

private slots:
    void fileDialogsWriteNoFile();

private:
    QString m_home;
};

void DialogHistoryTest::fileDialogsWriteNoFile()
{
    ordelo::test::Desk desk({.realDialogs = true});
    for (QAction *item : {desk.frame.Open1, desk.frame.Open1}) {
        // Each dialog goes to a folder of its own and is cancelled, as a user looking around does.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->setDirectory(QStringLiteral("/usr"));
            dialog->setDirectory(m_home);
            dialog->reject();
        });
        item->trigger();
    }
    QCOMPARE(everythingBelow(m_home), QStringList());
}

int main(int argc, char *argv[])
{
    // Wherever Qt would put the user's settings or temporary files is this folder, set before Qt
    // reads any of it, so that whatever Qt writes shows there.  The runtime folder is the
    // session's, made at login; without one Qt makes its own in TMPDIR.
    const QTemporaryDir home;
    const QTemporaryDir runtime;
    if (!home.isValid() || !runtime.isValid() ||
        !QFile::setPermissions(runtime.path(),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return 1;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("TMPDIR", home.path().toLocal8Bit());
    ordelo::keepNoSettingsFiles();
    QApplication app(argc, argv);
    DialogHistoryTest test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "dialog_history_test.moc"
