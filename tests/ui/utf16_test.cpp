#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/view/TextView.h"

#include <memory>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QTest>

using ordelo::core::TextKind;
using ordelo::test::FileDesk;
using ordelo::test::Question;
using ordelo::test::readBytes;

Q_DECLARE_METATYPE(TextKind)

namespace {

enum class Order : std::uint8_t { Little, Big };

// The test's own model of UTF-16: each unit of the string as two bytes of the order.
QByteArray unitsOf(const QString &text, Order order)
{
    QByteArray bytes;
    for (const QChar unit : text) {
        const auto low = static_cast<char>(unit.unicode() & 0xFF);
        const auto high = static_cast<char>(unit.unicode() >> 8);
        bytes += order == Order::Little ? low : high;
        bytes += order == Order::Little ? high : low;
    }
    return bytes;
}

QByteArray markOf(Order order)
{
    return order == Order::Little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
}

QByteArray utf16File(Order order, const QString &text)
{
    return markOf(order) + unitsOf(text, order);
}

// Every line break (CR LF, LF, CR) as CR LF, as the editor's text has them.
QString crLfBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString fromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

// What the test types at the end of every document: two letters of the basic plane, one above.
QString typedCharacters()
{
    return fromUtf8("ß日😀");
}

void addColumns()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TextKind>("kind");
    QTest::addColumn<QString>("text");      // the editor's text, CR LF breaks
    QTest::addColumn<QByteArray>("saved");  // after Save without an edit
    QTest::addColumn<QByteArray>("typed");  // after typing typedCharacters() at the end and Save
    QTest::addColumn<QByteArray>("cypher"); // the Cypher result saved; null: no result window
    QTest::addColumn<int>("zeroBytes");     // the count the error box gives after the open
}

// A file that is UTF-16: content after the mark, and the Cypher's abbreviation of it.
void addUtf16Row(const char *name, const QString &content, const QString &abbreviation)
{
    for (const Order order : {Order::Little, Order::Big}) {
        const bool little = order == Order::Little;
        const QString text = crLfBreaks(content);
        const QByteArray cypher =
            abbreviation.isNull() ? QByteArray() : utf16File(order, abbreviation);
        QTest::addRow("%s, %s", little ? "LE" : "BE", name)
            << utf16File(order, content) << (little ? TextKind::Utf16Le : TextKind::Utf16Be) << text
            << utf16File(order, text) << utf16File(order, text + typedCharacters()) << cypher << 0;
    }
}

// A file that only starts like UTF-16: it opens as an 8-bit file, its NUL bytes left out.
void addEightBitRow(const char *name, const QByteArray &bytes, const QString &text, int zeroBytes)
{
    QByteArray kept = bytes;
    kept.replace('\0', QByteArray());
    // Of the typed characters only ß has a byte; the others are refused.
    QTest::newRow(name) << bytes << TextKind::EightBit << text << kept << kept + "\xDF"
                        << (kept.isEmpty() ? QByteArray() : kept) << zeroBytes;
}

void addUtf16Rows()
{
    addUtf16Row("CR LF breaks", fromUtf8("Straße und Grüße\r\n日本語 words\r\n"),
                fromUtf8("Stße un Grüße\r\n日本語 wo\r\n"));
    addUtf16Row("LF breaks", QStringLiteral("alpha\nbeta\n\ngamma"),
                QStringLiteral("al\r\nbe\r\n\r\nga"));
    addUtf16Row("CR breaks", QStringLiteral("one\rtwo\r"), QStringLiteral("on\r\ntw\r\n"));
    addUtf16Row("mixed breaks", QStringLiteral("ab\r\ncd\nef\rgh"),
                QStringLiteral("ab\r\ncd\r\nef\r\ngh"));
    addUtf16Row("astral characters", fromUtf8("smiling😀faces 𝄞 music 𠀋"),
                fromUtf8("sm😀fa 𝄞 mu 𠀋"));
    addUtf16Row("separators and noncharacters",
                fromUtf8("line\u2028para\u2029") + QChar(0xFFFE) + QChar(0xFFFF),
                fromUtf8("li\u2028pa\u2029") + QChar(0xFFFE) + QChar(0xFFFF));
    addUtf16Row("a second mark is text", QChar(0xFEFF) + QStringLiteral("xyz"),
                QChar(0xFEFF) + QStringLiteral("xy"));
    addUtf16Row("mark and one break", QStringLiteral("\r\n"), QStringLiteral("\r\n"));
}

void addRows()
{
    addColumns();
    addUtf16Rows();
    addUtf16Row("mark alone", QString(""), QString());

    addEightBitRow("LE, odd length", QByteArray("\xFF\xFE\x61\x00\x62", 5), fromUtf8("ÿþab"), 1);
    addEightBitRow("BE, odd length", QByteArray("\xFE\xFF\x00\x61\x62", 5), fromUtf8("þÿab"), 1);
    addEightBitRow("LE, mark and one byte", "\xFF\xFE\x41", fromUtf8("ÿþA"), 0);
    addEightBitRow("LE, unpaired high surrogate", QByteArray("\xFF\xFE\x00\xD8\x61\x00", 6),
                   fromUtf8("ÿþØa"), 2);
    addEightBitRow("BE, unpaired high surrogate", QByteArray("\xFE\xFF\xD8\x00\x00\x61", 6),
                   fromUtf8("þÿØa"), 2);
    addEightBitRow("LE, unpaired low surrogate last", QByteArray("\xFF\xFE\x61\x00\x00\xDC", 6),
                   fromUtf8("ÿþaÜ"), 2);
    addEightBitRow("BE, surrogates in the wrong order", QByteArray("\xFE\xFF\xDE\x00\xD8\x3D", 6),
                   fromUtf8("þÿÞØ="), 1);
    addEightBitRow("half a mark", "\xFF", fromUtf8("ÿ"), 0);
    addEightBitRow("empty file", QByteArray(), QString(""), 0);
}

} // namespace

Q_DECLARE_METATYPE(Order)

class Utf16Test : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openAndSave_data() { addRows(); }
    void openAndSave();
    void typedAtTheEnd_data() { addRows(); }
    void typedAtTheEnd();
    void pastedAndDropped_data();
    void pastedAndDropped();
    void cypherResult_data() { addRows(); }
    void cypherResult();
    void filterGivesTheCypherResult_data();
    void filterGivesTheCypherResult();

private:
    // Opens bytes from a file through the frame's Open, answering the zero-byte box it expects.
    TEditForm *openBytes(const QByteArray &bytes, int zeroBytes);

    std::unique_ptr<FileDesk> m_desk;
    QString m_path;
};

void Utf16Test::init()
{
    m_desk = std::make_unique<FileDesk>();
    QVERIFY(m_desk->folder.isValid());
    QVERIFY(QTest::qWaitForWindowActive(&m_desk->frame));
    m_path = m_desk->folder.filePath(QStringLiteral("text.txt"));
}

void Utf16Test::cleanup()
{
    // Going, the desk fails the test for every answer left unused.
    m_desk.reset();
}

TEditForm *Utf16Test::openBytes(const QByteArray &bytes, int zeroBytes)
{
    if (!ordelo::test::writeBytes(m_path, bytes)) {
        return nullptr;
    }
    std::optional<ordelo::test::Answer> box;
    if (zeroBytes > 0) {
        box = ordelo::test::errorAnswer();
    }
    TEditForm *document = m_desk->openDocument(m_path, box);
    // The box comes once the open is done; it must have come before anything else is checked.
    if (!QTest::qWaitFor([this] { return m_desk->script.pending() == 0; })) {
        return nullptr;
    }
    const std::vector<ordelo::test::Asked> errors = m_desk->script.asked(Question::Error);
    const QString told = QStringLiteral(" holds %1 zero bytes").arg(zeroBytes);
    const bool toldOnce = errors.size() == 1 && errors.front().text.contains(told);
    return zeroBytes == 0 || toldOnce ? document : nullptr;
}

void Utf16Test::openAndSave()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextKind, kind);
    QFETCH(QString, text);
    QFETCH(QByteArray, saved);
    QFETCH(int, zeroBytes);
    TEditForm *document = openBytes(bytes, zeroBytes);
    QVERIFY(document);
    QCOMPARE(document->textKind(), kind);
    QCOMPARE(document->text(), text);
    document->Editor->selectAll();
    QCOMPARE(document->Editor->selectedText(), QString(text).replace(QStringLiteral("\r\n"), "\n"));
    QVERIFY(!document->isModified());

    document->Save1->trigger();
    QCOMPARE(readBytes(m_path), saved);
    QVERIFY(!document->isModified());
    QCOMPARE(document->textKind(), kind);
}

void Utf16Test::typedAtTheEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextKind, kind);
    QFETCH(QByteArray, typed);
    QFETCH(int, zeroBytes);
    TEditForm *document = openBytes(bytes, zeroBytes);
    QVERIFY(document);
    ordelo::TextView *editor = document->Editor;
    editor->selectAll();
    editor->setSelection(editor->cursorPosition(), editor->cursorPosition());
    const QString characters = typedCharacters();
    for (int i = 0; i < characters.size(); i += characters.at(i).isHighSurrogate() ? 2 : 1) {
        // The key events a keyboard layout with these characters sends.
        const QString character = characters.mid(i, characters.at(i).isHighSurrogate() ? 2 : 1);
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, character, Qt::NoModifier);
    }
    QVERIFY(document->isModified());
    document->Save1->trigger();
    QCOMPARE(readBytes(m_path), typed);
    QVERIFY(!document->isModified());
    QCOMPARE(document->textKind(), kind);
}

void Utf16Test::pastedAndDropped_data()
{
    QTest::addColumn<Order>("order");
    QTest::addColumn<bool>("drop");
    QTest::newRow("LE, pasted") << Order::Little << false;
    QTest::newRow("BE, pasted") << Order::Big << false;
    QTest::newRow("LE, dropped") << Order::Little << true;
    QTest::newRow("BE, dropped") << Order::Big << true;
}

// Text from another program goes in whole at the start, whatever its characters.
void Utf16Test::pastedAndDropped()
{
    QFETCH(Order, order);
    QFETCH(bool, drop);
    TEditForm *document = openBytes(utf16File(order, QStringLiteral("ab")), 0);
    QVERIFY(document);
    QCOMPARE(document->Editor->cursorPosition(), std::uint64_t{0});
    const QString added = fromUtf8("中\n😀 ");
    if (drop) {
        QMimeData data;
        data.setText(added);
        QWidget *viewport = document->Editor->viewport();
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent dropped(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
    } else {
        QApplication::clipboard()->setText(added);
        document->Paste1->trigger();
    }
    const QString text = fromUtf8("中\r\n😀 ab");
    QCOMPARE(document->text(), text);
    document->Save1->trigger();
    QCOMPARE(readBytes(m_path), utf16File(order, text));
}

// The result window takes its source's kind and saves in its encoding.
void Utf16Test::cypherResult()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextKind, kind);
    QFETCH(QByteArray, cypher);
    QFETCH(int, zeroBytes);
    TEditForm *source = openBytes(bytes, zeroBytes);
    QVERIFY(source);
    m_desk->frame.Execute1->trigger();
    TEditForm *result = m_desk->frame.activeDocument();
    if (cypher.isNull()) {
        // An empty text gives no result window.
        QCOMPARE(result, source);
        return;
    }
    QVERIFY(result && result != source);
    QCOMPARE(result->textKind(), kind);
    const QString resultPath = m_desk->folder.filePath(QStringLiteral("result.txt"));
    m_desk->script.answerSave(resultPath);
    result->Saveas1->trigger();
    QCOMPARE(readBytes(resultPath), cypher);
}

void Utf16Test::filterGivesTheCypherResult_data()
{
    addColumns();
    addUtf16Rows();
}

// The filter reads a UTF-16 file as the editor does and writes the result window's bytes.
void Utf16Test::filterGivesTheCypherResult()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, cypher);
    QVERIFY(ordelo::test::writeBytes(m_path, bytes));
    QProcess filter;
    filter.start(QStringLiteral(ORDELO_CYPHER_PATH), {m_path});
    QVERIFY(filter.waitForFinished(60000));
    QCOMPARE(filter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(filter.exitCode(), 0);
    QCOMPARE(filter.readAllStandardOutput(), cypher);
}

QTEST_MAIN(Utf16Test)
#include "utf16_test.moc"
