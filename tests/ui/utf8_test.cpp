/*
 * Checks that the editor tells UTF-8, UTF-8 with a byte-order mark and 8-bit files apart, and
 * writes them back byte for byte except that line breaks become CR LF. Each test writes bytes to
 * text.txt in the desk's folder and opens it with openBytes. It then types, pastes, runs Execute1
 * or picks a font, and reads the file back through saveAndRead or readBytes. Scripted answers (the
 * error box, a save path, a font) are queued on the desk's script before the action that asks for
 * them. drawnJoined checks the shaping of Arabic letters with QTextLayout.
 */
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/view/TextView.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using ordelo::core::TextKind;
using ordelo::test::FileDesk;
using ordelo::test::Question;
using ordelo::test::readBytes;

// Lets TextKind values travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(TextKind)

namespace {

QString fromUtf8(const char *text)
{
    return QString::fromUtf8(text);
}

// True when the last count characters of the first paragraph come out in the contextual forms
// of their letters: laid out in the font the document lays its text out with, their glyphs are
// not just each character's glyph alone, in any order.
bool drawnJoined(const TEditForm &document, int count)
{
    // Only the first paragraph is laid out; for "café مرحبا" there is no CR LF, so the whole text
    // is used.
    const QString text = document.text().section(QStringLiteral("\r\n"), 0, 0);
    // Uses the editor's current font, so after Font1 the check follows the newly chosen family.
    QTextLayout layout(text, document.Editor->font());
    // A single line with no width set holds the whole paragraph, so its glyph runs come from one
    // layout.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // With "café " plus five Arabic letters (10 units) and count 5, from is 5. A negative from
    // means the paragraph is shorter than count.
    const int from = static_cast<int>(text.size()) - count;
    const QList<QGlyphRun> runs = layout.glyphRuns(from, count);
    // Too few characters, or letters split over several runs (e.g. by font fallback), count as not
    // joined.
    if (from < 0 || runs.size() != 1) {
        return false;
    }
    // glyphIndexesForString maps each character to its glyph on its own. Sorting both lists makes
    // right-to-left order irrelevant, so any difference comes from contextual forms.
    QList<quint32> drawn = runs.front().glyphIndexes();
    QList<quint32> alone = runs.front().rawFont().glyphIndexesForString(text.right(count));
    std::sort(drawn.begin(), drawn.end());
    std::sort(alone.begin(), alone.end());
    return drawn != alone;
}

} // namespace

// Each slot runs on a fresh FileDesk made in init, because QtTest calls init and cleanup around
// every data row.
class Utf8Test : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void everySingleByteRoundTrips();
    void caretStepsOverWholeCharacters();
    void addedText_data();
    void addedText();
    void cypherResult_data();
    void cypherResult();
    void joinedLettersDrawnJoined_data();
    void joinedLettersDrawnJoined();

private:
    // Opens bytes from a file through the frame's Open.
    TEditForm *openBytes(const QByteArray &bytes);
    // Saves the document under its own name and gives the file's bytes.
    QByteArray saveAndRead(TEditForm *document);

    // Holds the frame, the temporary folder and the scripted answers; it is replaced before each
    // row.
    std::unique_ptr<FileDesk> m_desk;
    // The one file every row writes and opens, inside the row's own folder.
    QString m_path;
};

void Utf8Test::init()
{
    m_desk = std::make_unique<FileDesk>();
    // Stops early if the temporary folder was not made or the frame never became active, since the
    // key events need the active window.
    QVERIFY(m_desk->folder.isValid());
    QVERIFY(QTest::qWaitForWindowActive(&m_desk->frame));
    m_path = m_desk->folder.filePath(QStringLiteral("text.txt"));
}

void Utf8Test::cleanup()
{
    // Going, the desk fails the test for every answer left unused.
    m_desk.reset();
}

TEditForm *Utf8Test::openBytes(const QByteArray &bytes)
{
    // A failed write gives nullptr, so the caller's QVERIFY(document) fails the row.
    if (!ordelo::test::writeBytes(m_path, bytes)) {
        return nullptr;
    }
    // Files without NUL bytes open with no question queued.
    if (!bytes.contains('\0')) {
        return m_desk->openDocument(m_path);
    }
    // A file whose NUL bytes were left out says so once it is open.
    TEditForm *document = m_desk->openDocument(m_path, ordelo::test::errorAnswer());
    // Waits until the queued error answer has been used. A timeout gives nullptr. The count in the
    // box's text is not checked here.
    return QTest::qWaitFor([this] { return m_desk->script.pending() == 0; }) ? document : nullptr;
}

QByteArray Utf8Test::saveAndRead(TEditForm *document)
{
    // Save1 writes under the document's own FileName, so no path answer is needed.
    document->Save1->trigger();
    return readBytes(document->FileName);
}

void Utf8Test::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<TextKind>("kind");
    QTest::addColumn<QString>("text"); // the editor's text, CR LF breaks; null: not checked

    // Rows whose saved bytes equal the opened bytes. Text defaults to null, which means it is not
    // checked.
    const auto same = [](const char *name, const QByteArray &bytes, TextKind kind,
                         const QString &text = {}) {
        QTest::newRow(name) << bytes << bytes << kind << text;
    };
    same("2-byte",
         "caf\xC3\xA9 na\xC3\xAFve Stra\xC3\x9F"
         "e",
         TextKind::Utf8, fromUtf8("café naïve Straße"));
    same("3-byte", "\xE2\x82\xAC 5 \xE2\x80\x94 \xE4\xB8\xAD\xE6\x96\x87", TextKind::Utf8,
         fromUtf8("€ 5 — 中文"));
    same("4-byte", "smile \xF0\x9F\x98\x80!", TextKind::Utf8, fromUtf8("smile 😀!"));
    // The mark gives Utf8WithBom. It is left out of the text and written again on save.
    same("byte-order mark", "\xEF\xBB\xBFplain", TextKind::Utf8WithBom, "plain");
    same("byte-order mark alone", "\xEF\xBB\xBF", TextKind::Utf8WithBom, "");
    // Only the first mark is taken; the second stays in the text as U+FEFF.
    same("two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBFx", TextKind::Utf8WithBom,
         QChar(0xFEFF) + QStringLiteral("x"));
    same("CR LF breaks", "\xCE\xB1\r\n\xCE\xB2\r\n", TextKind::Utf8, fromUtf8("α\r\nβ\r\n"));
    // LF breaks differ on save because each one is written as CR LF.
    QTest::newRow("LF breaks") << QByteArray("\xCE\xB1\n\n\xCE\xB2")
                               << QByteArray("\xCE\xB1\r\n\r\n\xCE\xB2") << TextKind::Utf8
                               << fromUtf8("α\r\n\r\nβ");
    // Every lone CR, including a final one, becomes CR LF, and the mark survives.
    QTest::newRow("CR breaks, one last") << QByteArray("\xEF\xBB\xBF\xCE\xB1\r\xCE\xB2\r")
                                         << QByteArray("\xEF\xBB\xBF\xCE\xB1\r\n\xCE\xB2\r\n")
                                         << TextKind::Utf8WithBom << fromUtf8("α\r\nβ\r\n");
    // The NUL bytes are removed before the kind is decided: "caf\xC3\xA9" is then valid UTF-8.
    // openBytes queues the error answer because the bytes contain NUL.
    QTest::newRow("NUL bytes dropped first")
        << QByteArray("caf\xC3\0\xA9\0", 7) << QByteArray("caf\xC3\xA9") << TextKind::Utf8
        << fromUtf8("café");

    // Pure ASCII is classed as EightBit, not Utf8.
    same("ASCII only", "plain\r\ntext", TextKind::EightBit, "plain\r\ntext");
    same("8-bit accents", "caf\xE9 \x80", TextKind::EightBit, fromUtf8("café €"));
    // Each malformed UTF-8 row falls back to EightBit and must still save unchanged; its text is
    // not compared.
    same("overlong", "\xC0\xAF and \xC3\xA9", TextKind::EightBit);
    same("overlong three bytes", "\xE0\x80\xAF", TextKind::EightBit);
    same("lone continuation", "\xC3\xA9 \xA9", TextKind::EightBit);
    same("truncated at the end", "caf\xC3\xA9 \xE2\x82", TextKind::EightBit);
    same("truncated inside", "\xF0\x9F\x98 x", TextKind::EightBit);
    same("surrogate", "\xED\xA0\xBD\xED\xB8\x80", TextKind::EightBit);
    same("above 10FFFF", "\xF4\x90\x80\x80", TextKind::EightBit);
    same("byte F5", "\xC3\xA9\xF5\x80", TextKind::EightBit);
    same("byte FE", "\xC3\xA9\xFE", TextKind::EightBit);
    same("byte FF", "\xC3\xA9\xFF", TextKind::EightBit);
    // The separators and noncharacters are characters of the text, written back as they came.
    same("line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9 \xC3\xA9",
         TextKind::Utf8, fromUtf8("a\u2028b\u2029 é"));
    same("noncharacters", "\xEF\xB7\x90\xEF\xB7\x91", TextKind::Utf8,
         QString(QChar(0xFDD0)) + QChar(0xFDD1));
}

void Utf8Test::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, saved);
    QFETCH(TextKind, kind);
    QFETCH(QString, text);
    TEditForm *document = openBytes(bytes);
    QVERIFY(document);
    QCOMPARE(document->textKind(), kind);
    // A null text column skips the text comparison.
    if (!text.isNull()) {
        QCOMPARE(document->text(), text);
    }
    // A save without an edit must reproduce the expected bytes, leave the document unmodified and
    // keep its kind.
    QCOMPARE(saveAndRead(document), saved);
    QVERIFY(!document->isModified());
    QCOMPARE(document->textKind(), kind);
}

void Utf8Test::everySingleByteRoundTrips()
{
    // Byte 0 is skipped: alone, it would be dropped and trigger the zero-byte error box.
    for (int byte = 1; byte < 256; ++byte) {
        const QByteArray bytes(1, static_cast<char>(byte));
        // A single CR or LF saves as CR LF; every other byte saves as itself.
        const bool lineBreak = byte == '\r' || byte == '\n';
        TEditForm *document = openBytes(bytes);
        QVERIFY2(document, qPrintable(QString::number(byte)));
        QCOMPARE(document->textKind(), TextKind::EightBit);
        QCOMPARE(saveAndRead(document), lineBreak ? QByteArray("\r\n") : bytes);
        // Closing and flushing deferred deletes keeps documents from piling up across the 255
        // opens.
        document->close();
        ordelo::test::flushDeletes();
    }
}

void Utf8Test::caretStepsOverWholeCharacters()
{
    TEditForm *document = openBytes("\xEF\xBB\xBF\xC3\xA9\xF0\x9F\x98\x80z");
    QVERIFY(document);
    ordelo::TextView *editor = document->Editor;
    // A newly opened document puts the caret at offset 0.
    QCOMPARE(editor->cursorPosition(), std::uint64_t{0});
    // The mark is not in the text; é (two bytes) is one step, the emoji (four) one more.
    const std::uint64_t expected[] = {2, 6, 7};
    // Each Right press must land on the next offset, never inside a multi-byte sequence.
    for (const std::uint64_t offset : expected) {
        QTest::keyClick(editor, Qt::Key_Right);
        QCOMPARE(editor->cursorPosition(), offset);
    }
    QCOMPARE(document->text(), fromUtf8("é😀z"));
}

void Utf8Test::addedText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QByteArray>("saved"); // empty: the save is refused
    QTest::newRow("alpha typed into UTF-8")
        << QByteArray("caf\xC3\xA9") << fromUtf8("α") << false << QByteArray("caf\xC3\xA9\xCE\xB1");
    QTest::newRow("alpha typed into UTF-8 with a mark")
        << QByteArray("\xEF\xBB\xBF\xC3\xA9") << fromUtf8("α") << false
        << QByteArray("\xEF\xBB\xBF\xC3\xA9\xCE\xB1");
    QTest::newRow("emoji and CJK pasted into UTF-8")
        << QByteArray("\xC3\xA9\r\n") << fromUtf8("中\n😀") << true
        << QByteArray("\xC3\xA9\r\n\xE4\xB8\xAD\r\n\xF0\x9F\x98\x80");
    // ASCII reads the same as UTF-8: the document becomes UTF-8, its bytes as they were.
    QTest::newRow("alpha typed into ASCII")
        << QByteArray("cafe") << fromUtf8("α") << false << QByteArray("cafe\xCE\xB1");
    // An empty file takes pasted Cyrillic as UTF-8, and the pasted LF is saved as CR LF.
    QTest::newRow("Cyrillic pasted into an empty file")
        << QByteArray() << fromUtf8("Русский\n") << true
        << QByteArray("\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9\r\n");
    // In 8-bit text, é is the single byte E9. α has no byte there, so the save stays at the
    // original bytes.
    QTest::newRow("alpha typed into 8-bit")
        << QByteArray("caf\xE9") << fromUtf8("α") << false << QByteArray();
    QTest::newRow("emoji pasted into 8-bit")
        << QByteArray("caf\xE9") << fromUtf8("😀") << true << QByteArray();
}

void Utf8Test::addedText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, added);
    QFETCH(bool, paste);
    QFETCH(QByteArray, saved);
    TEditForm *document = openBytes(bytes);
    QVERIFY(document);
    // The text before the edit, used to check that a refused edit changes nothing.
    const QString before = document->text();
    // The refusal box comes during the key event or paste, so its answer must be queued first.
    if (saved.isEmpty()) {
        m_desk->script.acknowledge(); // why the character was refused
    }
    // Collapsing the selection at the caret selectAll left behind puts new text at the end, as
    // each row's saved bytes show.
    document->Editor->selectAll();
    document->Editor->setSelection(document->Editor->cursorPosition(),
                                   document->Editor->cursorPosition());
    if (paste) {
        QApplication::clipboard()->setText(added);
        document->Paste1->trigger();
    } else {
        // keyClicks takes Latin-1 only; this is the key event a keyboard layout with α sends.
        QTest::sendKeyEvent(QTest::Click, document->Editor, Qt::Key_unknown, added, Qt::NoModifier);
    }
    if (saved.isEmpty()) {
        // An 8-bit document takes no character that no byte stands for: nothing goes in.
        QTRY_COMPARE(m_desk->script.pending(), 0);
        QCOMPARE(document->text(), before);
        QVERIFY(!document->isModified());
        // A refused edit leaves nothing to write, so the save gives back the opened bytes.
        QCOMPARE(saveAndRead(document), bytes);
    } else {
        QVERIFY(document->isModified());
        QCOMPARE(saveAndRead(document), saved);
        QVERIFY(!document->isModified());
    }
}

void Utf8Test::cypherResult_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TextKind>("kind");
    QTest::addColumn<QByteArray>("saved");
    // Only A to Z and a to z are letters: every other UTF-16 unit (accented letters, CJK, each
    // half of an emoji) is copied and starts the count of two letters again.
    QTest::newRow("accents, CJK and an emoji")
        << QByteArray(
               "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
               "e, na\xC3\xAFve words\r\n"
               "\xE4\xB8\xAD\xE6\x96\x87 text beside \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n"
               "smiling\xF0\x9F\x98\x80"
               "faces \xF0\x9F\x98\x80 everywhere\r\n")
        << TextKind::Utf8
        << QByteArray("Ca\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                      "e, na\xC3\xAFve wo\r\n"
                      "\xE4\xB8\xAD\xE6\x96\x87 te be \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n"
                      "sm\xF0\x9F\x98\x80"
                      "fa \xF0\x9F\x98\x80 ev\r\n");
    QTest::newRow("with a byte-order mark") << QByteArray("\xEF\xBB\xBFStra\xC3\x9F"
                                                          "e und Gr\xC3\xBC\xC3\x9F"
                                                          "e \xCE\xB1\xCE\xB2\xCE\xB3")
                                            << TextKind::Utf8WithBom
                                            << QByteArray("\xEF\xBB\xBFSt\xC3\x9F"
                                                          "e un Gr\xC3\xBC\xC3\x9F"
                                                          "e \xCE\xB1\xCE\xB2\xCE\xB3");
    // Traced: "Caf\xE9" keeps C and a, drops f and copies \xE9; "\x93quoted\x94" keeps qu; "crème"
    // keeps cr, copies è, and the reset count keeps me.
    QTest::newRow("8-bit") << QByteArray("Caf\xE9 cr\xE8me \x93quoted\x94 words\r\n")
                           << TextKind::EightBit << QByteArray("Ca\xE9 cr\xE8me \x93qu\x94 wo\r\n");
}

// The Cypher of a UTF-8 document abbreviates its characters, not its bytes, and the result
// window saves in the source's kind.
void Utf8Test::cypherResult()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TextKind, kind);
    QFETCH(QByteArray, saved);
    TEditForm *source = openBytes(bytes);
    QVERIFY(source);
    QCOMPARE(source->textKind(), kind);
    // Execute1 runs the Cypher on the active document and makes a new result window active.
    m_desk->frame.Execute1->trigger();
    TEditForm *result = m_desk->frame.activeDocument();
    QVERIFY(result && result != source);
    QCOMPARE(result->textKind(), kind);

    const QString resultPath = m_desk->folder.filePath(QStringLiteral("result.txt"));
    // The result window is saved to result.txt through the queued save answer.
    m_desk->script.answerSave(resultPath);
    result->Save1->trigger();
    QCOMPARE(readBytes(resultPath), saved);
}

void Utf8Test::joinedLettersDrawnJoined_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("added");
    QTest::addColumn<bool>("paste");
    const QString arabic = fromUtf8("مرحبا"); // marhaba
    // An empty added column means no edit: the file itself brings the Arabic letters.
    QTest::newRow("Arabic file") << arabic.toUtf8() << QString() << false;
    QTest::newRow("Arabic typed into a UTF-8 Latin file")
        << QByteArray("caf\xC3\xA9 ") << arabic << false;
    QTest::newRow("Arabic pasted into a UTF-8 Latin file")
        << QByteArray("caf\xC3\xA9 ") << arabic << true;
}

// Letters that join are drawn joined, whether the file brought them or an edit did, and still
// after another font is chosen.
void Utf8Test::joinedLettersDrawnJoined()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, added);
    QFETCH(bool, paste);
    TEditForm *document = openBytes(bytes);
    QVERIFY(document);
    ordelo::TextView &editor = *document->Editor;
    const QString opened = document->text();
    // Edits go at the end, like addedText, so the Arabic letters are the last five characters of
    // the first paragraph.
    if (!added.isEmpty()) {
        editor.selectAll();
        editor.setSelection(editor.cursorPosition(), editor.cursorPosition());
        if (paste) {
            QApplication::clipboard()->setText(added);
            document->Paste1->trigger();
        } else {
            QTest::sendKeyEvent(QTest::Click, &editor, Qt::Key_unknown, added, Qt::NoModifier);
        }
    }
    // Typing and pasting must both add the whole string unchanged.
    QCOMPARE(document->text(), opened + added);
    const int joined = 5;
    // QTRY retries, since the check may pass only after pending events are processed.
    QTRY_VERIFY(drawnJoined(*document, joined));

    // The font dialog's answer is queued before Font1 asks for it.
    m_desk->script.answerFont(QFont(QStringLiteral("DejaVu Serif"), 12));
    document->Font1->trigger();
    QCOMPARE(editor.font().family(), QStringLiteral("DejaVu Serif"));
    QTRY_VERIFY(drawnJoined(*document, joined));
    // Leaves no unsaved change in the document before cleanup destroys the desk.
    document->setModified(false);
}

QTEST_MAIN(Utf8Test)
#include "utf8_test.moc"
