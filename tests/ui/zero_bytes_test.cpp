#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "Waits.h"
#include "ui/ErrorReport.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"

#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>

using ordelo::test::Answer;
using ordelo::test::FileDesk;
using ordelo::test::neverWithin;
using ordelo::test::Question;

namespace {

// How a file reaches the program.
enum class Way : std::uint8_t { OpenDialog, CommandLine, Drop };

QByteArray readFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "<unreadable>";
    }
    QByteArray bytes;
    char piece[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, piece, sizeof piece)) > 0) {
        bytes.append(piece, got);
    }
    ::close(fd);
    return got == 0 ? bytes : QByteArray("<unreadable>");
}

// A literal's bytes, NULs and all.
template <std::size_t N> QByteArray raw(const char (&bytes)[N])
{
    return QByteArray(bytes, N - 1);
}

// The text the error box reads, written out here so that any change to it shows.
QString boxText(const QString &path, int count)
{
    return QStringLiteral("File ") + path + QStringLiteral(" holds ") + QString::number(count) +
           QStringLiteral(" zero bytes, which are not shown; saving it writes the file without "
                          "them.");
}

// Opens path the way given: through the Open dialog, as main hands the command line's names to
// the frame, or as another program's drop of its address arrives on the frame; box answers the
// error box when one is due.
void openBy(FileDesk &desk, Way way, const QByteArray &path, std::optional<Answer> box)
{
    if (way == Way::OpenDialog) {
        desk.script.answerOpen(QString::fromUtf8(path));
    }
    if (box) {
        desk.script.queue(std::move(*box));
    }
    switch (way) {
    case Way::OpenDialog:
        desk.frame.Open1->trigger();
        return;
    case Way::CommandLine:
        ordelo::guarded(&desk.frame, [&] { desk.frame.openPath(path); });
        return;
    case Way::Drop: {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"),
                     "file://" + path.toPercentEncoding("/") + "\r\n");
        const QPointF middle(desk.frame.width() / 2.0, desk.frame.height() / 2.0);
        QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &data, Qt::NoButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&desk.frame, &enter);
        QDropEvent drop(middle, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&desk.frame, &drop);
        return;
    }
    }
}

} // namespace

Q_DECLARE_METATYPE(Way)

class ZeroBytesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void toldOnceAfterTheWindow_data();
    void toldOnceAfterTheWindow();
    void eachFileItsOwnBox();

private:
    QByteArray pathOf(const QByteArray &name) const
    {
        return QFile::encodeName(m_desk->folder.path()) + '/' + name;
    }

    std::unique_ptr<FileDesk> m_desk;
};

void ZeroBytesTest::init()
{
    m_desk = std::make_unique<FileDesk>();
    QVERIFY(m_desk->folder.isValid());
    QVERIFY(QTest::qWaitForWindowActive(&m_desk->frame));
}

void ZeroBytesTest::cleanup()
{
    // Going, the desk fails the test for every answer left unused.
    m_desk.reset();
}

void ZeroBytesTest::toldOnceAfterTheWindow_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");        // 0: no box
    QTest::addColumn<QString>("text");     // the editor's text
    QTest::addColumn<QByteArray>("saved"); // after Save

    struct File {
        const char *row;
        QByteArray name;
        QByteArray bytes;
        int count;
        QString text;
        QByteArray saved;
    };
    const File files[] = {
        {"8-bit", "plain.txt", raw("caf\xE9\0 \0\0au lait\r\n"), 3,
         QString::fromUtf8("café au lait\r\n"), "caf\xE9 au lait\r\n"},
        {"UTF-8", "accents.txt", raw("caf\xC3\xA9\0\0 na\xC3\xAFve"), 2,
         QString::fromUtf8("café naïve"), "caf\xC3\xA9 na\xC3\xAFve"},
        {"nothing but NULs", "zeros.bin", QByteArray(100000, '\0'), 100000, QString(), ""},
        {"a name with markers", "odd %1 %2 [*].txt", raw("a\0b"), 1, QStringLiteral("ab"), "ab"},
        {"no NUL, 8-bit", "clean.txt", "caf\xE9", 0, QString::fromUtf8("café"), "caf\xE9"},
        {"no NUL, UTF-8", "clean-utf8.txt", "caf\xC3\xA9", 0, QString::fromUtf8("café"),
         "caf\xC3\xA9"},
        // Its zero bytes are halves of its characters, not bytes left out; a U+0000 the file
        // loses is its two zero bytes.
        {"UTF-16", "wide.txt", raw("\xFF\xFE\x61\x00\x62\x00"), 0, QStringLiteral("ab"),
         raw("\xFF\xFE\x61\x00\x62\x00")},
        {"UTF-16 with U+0000", "wide-nul.txt", raw("\xFE\xFF\x00\x61\x00\x00\x00\x62"), 2,
         QStringLiteral("ab"), raw("\xFE\xFF\x00\x61\x00\x62")},
    };
    const std::pair<Way, const char *> ways[] = {
        {Way::OpenDialog, "Open dialog"}, {Way::CommandLine, "command line"}, {Way::Drop, "drop"}};
    for (const auto &[way, wayName] : ways) {
        for (const File &file : files) {
            QTest::addRow("%s, %s", wayName, file.row)
                << way << file.name << file.bytes << file.count << file.text << file.saved;
        }
        if (way != Way::OpenDialog) {
            // The dialog lists no such name; the box shows it readable.
            QTest::addRow("%s, a name that is not UTF-8", wayName)
                << way << QByteArray("n\xFFul.txt") << raw("x\0y") << 1 << QStringLiteral("xy")
                << QByteArray("xy");
        }
    }
}

// The box comes once, over the window already showing the text, which stays unmodified.
void ZeroBytesTest::toldOnceAfterTheWindow()
{
    QFETCH(Way, way);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    const QByteArray path = pathOf(name);
    QVERIFY(ordelo::test::writeBytesAt(path, bytes));
    const int before = m_desk->frame.documentCount();

    // What the window is when the box comes up.
    bool shown = false;
    QString shownText;
    bool modified = true;
    std::optional<Answer> box;
    if (count > 0) {
        box = ordelo::test::errorAnswer();
        box->during = [&] {
            TEditForm *document = m_desk->frame.activeDocument();
            shown = document && document->isVisible() && document->filePath() == path;
            shownText = document ? document->text() : QString();
            modified = document && document->isModified();
        };
    }
    openBy(*m_desk, way, path, std::move(box));
    const auto boxes = [this] { return m_desk->script.asked(Question::Error).size(); };
    if (way != Way::Drop) {
        // Queued: the open is done before the box comes.
        QCOMPARE(boxes(), std::size_t{0});
    }
    QTRY_COMPARE(m_desk->frame.documentCount(), before + 1);
    TEditForm *document = m_desk->frame.activeDocument();
    QVERIFY(document);
    QCOMPARE(document->filePath(), path);

    if (count == 0) {
        QVERIFY(neverWithin([&] { return boxes() > 0; }));
    } else {
        QTRY_COMPARE(m_desk->script.pending(), 0);
        QVERIFY(neverWithin([&] { return boxes() > 1; }));
        const ordelo::test::Asked asked = m_desk->script.asked(Question::Error).front();
        QCOMPARE(asked.title, QStringLiteral("Ordelo"));
        QCOMPARE(asked.text, boxText(QString::fromUtf8(path), count));
        QVERIFY(shown);
        QCOMPARE(shownText, text);
        QVERIFY(!modified);
    }
    QCOMPARE(document->text(), text);
    QVERIFY(!document->isModified());

    // As the box says: Save writes the file without them.
    document->Save1->trigger();
    QCOMPARE(readFile(path), saved);
}

// Files dropped together are each told of in a box of their own.
void ZeroBytesTest::eachFileItsOwnBox()
{
    const QByteArray first = pathOf("first.txt");
    const QByteArray second = pathOf("second.txt");
    QVERIFY(ordelo::test::writeBytesAt(first, raw("one\0")));
    QVERIFY(ordelo::test::writeBytesAt(second, raw("two\0\0")));
    m_desk->script.queue(ordelo::test::errorAnswer());
    m_desk->script.queue(ordelo::test::errorAnswer());
    m_desk->frame.openDroppedFiles({first, second});
    QTRY_COMPARE(m_desk->script.pending(), 0);
    QVERIFY(neverWithin([&] { return m_desk->script.asked(Question::Error).size() > 2; }));

    const std::vector<ordelo::test::Asked> asked = m_desk->script.asked(Question::Error);
    QCOMPARE(asked.at(0).text, boxText(QString::fromUtf8(first), 1));
    QCOMPARE(asked.at(1).text, boxText(QString::fromUtf8(second), 2));
    QCOMPARE(m_desk->frame.documentCount(), 2);
}

QTEST_MAIN(ZeroBytesTest)
#include "zero_bytes_test.moc"
