/*
 * Prints texts through ordelo::printSnapshot into PDF files, then reads them back with the
 * pdfinfo, pdftotext, pdffonts and pdftoppm tools, each run by runTool. The tests check the words,
 * rows, pages, title, font, colour, tab stops and character sets found on paper. init gives each
 * test function a fresh temporary folder and a high-resolution PDF printer. print numbers the
 * files in that folder, so one test can compare several prints. The helpers turn the tools'
 * reports into word lists, rows, counts or positions, and answer nullopt or -1 when a tool fails.
 */
#include "Pixels.h"
#include "Tools.h"
#include "core/text/byte_block.h"
#include "core/text/text_buffer.h"
#include "core/text_format.h"
#include "ui/Printing.h"

#include <cstring>
#include <optional>
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using ordelo::core::TextBuffer;
using ordelo::core::TextKind;
using ordelo::test::runTool;

namespace {

// Copies the bytes into a block of exactly their size and hands it to TextBuffer::adopt with that
// length and kind.
TextBuffer bufferOf(const std::string &bytes, TextKind kind)
{
    ordelo::core::ByteBlock block = ordelo::core::ByteBlock::allocate(bytes.size());
    std::memcpy(block.data(), bytes.data(), bytes.size());
    return TextBuffer::adopt(std::move(block), bytes.size(), kind);
}

QStringList words(const QString &text)
{
    // Unicode's blanks: paper reads a no-break space as a blank.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // Runs of blanks count as one and empty pieces drop, so "  two  blanks  " gives two words and
    // differences in spacing on paper don't matter.
    return text.split(blanks, Qt::SkipEmptyParts);
}

// The rows of a text as words joined by one blank, the empty ones left out.
QStringList rowsOf(const QString &text)
{
    QStringList rows;
    // "\r\n" is tried before "\n" and "\r", so CR LF is one break. "one\r\n\r\ntwo" splits into
    // one, an empty row, and two, and the empty row is then dropped.
    for (const QString &row : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        if (!words(row).isEmpty()) {
            rows << words(row).join(QLatin1Char(' '));
        }
    }
    return rows;
}

// One field of pdfinfo's report, such as "Pages" or "Title".
std::optional<QString> pdfField(const QString &path, const QString &field)
{
    // pdfinfo runs again for each field asked for.
    const std::optional<QString> info = runTool(QStringLiteral("pdfinfo"), {path});
    if (!info) {
        return std::nullopt;
    }
    // The field name is escaped and anchored at a line start, so "Pages" matches a line "Pages:
    // 3" and yields "3" once trimmed. A report without the field gives nullopt.
    const QRegularExpression line(
        QStringLiteral("^%1:[ \\t]*(.*)$").arg(QRegularExpression::escape(field)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(*info);
    return match.hasMatch() ? std::optional<QString>(match.captured(1).trimmed()) : std::nullopt;
}

int pageCount(const QString &path)
{
    const std::optional<QString> pages = pdfField(path, QStringLiteral("Pages"));
    // -1 when pdfinfo fails or has no Pages line.
    return pages ? pages->toInt() : -1;
}

// The text on paper, of every page or of one.
std::optional<QString> pdfText(const QString &path, int page = 0)
{
    QStringList arguments;
    // A positive page is passed as both first and last page, so only that page is read; 0 reads
    // them all. "-" sends the text to the tool's output, which runTool returns.
    if (page > 0) {
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    }
    arguments << path << QStringLiteral("-");
    const std::optional<QString> text = runTool(QStringLiteral("pdftotext"), arguments);
    if (!text) {
        return std::nullopt;
    }
    // The font joins letters such as "fi" into one glyph, which reads back as a ligature.
    QString letters;
    for (const QChar c : *text) {
        // The range is the Latin ligature block. decomposition() gives back the letters, so U+FB01
        // becomes "fi" and the words match the source text.
        letters += c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06 ? c.decomposition() : QString(c);
    }
    return letters;
}

// The left edge, in points, of the first word on paper that reads word; -1 when none does.
qreal wordLeft(const QString &path, const QString &word)
{
    // With -bbox each word comes out as a <word xMin=...>text</word> element. The pattern takes
    // the first one whose text is exactly word.
    const std::optional<QString> boxes =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    const QRegularExpression box(QStringLiteral("<word xMin=\"([0-9.]+)\"[^>]*>%1</word>")
                                     .arg(QRegularExpression::escape(word)));
    // A failed tool reads as empty text, so there is no match and the answer is -1.
    const QRegularExpressionMatch match = box.match(boxes.value_or(QString()));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// The top edge, in points, of the first word on paper that reads word; -1 when none does.
qreal wordTop(const QString &path, const QString &word)
{
    const std::optional<QString> boxes =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // Expects yMin to follow xMin directly in each word element.
    const QRegularExpression box(
        QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\"[^>]*>%1</word>")
            .arg(QRegularExpression::escape(word)));
    const QRegularExpressionMatch match = box.match(boxes.value_or(QString()));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// How many pixels of the first page, rendered, are clearly red; -1 when it cannot be rendered.
int redPixelsOnFirstPage(const QString &pdf)
{
    const QString prefix = pdf + QStringLiteral(".page");
    // At 50 dots per inch, -singlefile renders only the first page, to prefix plus ".png" with no
    // page number added.
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"),
                  QStringLiteral("-singlefile"), pdf, prefix})) {
        return -1;
    }
    const QImage image(prefix + QStringLiteral(".png"));
    // Also -1 when the PNG cannot be loaded.
    return image.isNull() ? -1 : ordelo::test::redPixels(image);
}

QFont paperFont()
{
    return QFont(QStringLiteral("DejaVu Sans"), 10);
}

std::string numberedLines(int lines)
{
    std::string text;
    for (int i = 1; i <= lines; ++i) {
        text += QStringLiteral("line%1 alpha beta gamma\n")
                    .arg(i, 3, 10, QLatin1Char('0'))
                    .toStdString();
    }
    return text;
}

} // namespace

class PrintLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void wordsAndRowsOnPaper_data();
    void wordsAndRowsOnPaper();
    void emptyTextGivesOnePage();
    void emptyLinesTakeTheirRows();
    void longTextOnPagesInOrder();
    void longLineWrapsAcrossPages_data();
    void longLineWrapsAcrossPages();
    void titleCutAfter31Characters_data();
    void titleCutAfter31Characters();
    void rangeFromTheDialogIsIgnored();
    void fontOnPaper();
    void colourOnPaper_data();
    void colourOnPaper();
    void tabStopsAsOnScreen();
    void codePage1252Bytes();
    void utf8Text();

private:
    // Prints bytes of kind into a fresh PDF file and returns its path.
    QString print(const std::string &bytes, TextKind kind = TextKind::EightBit,
                  const QColor &color = Qt::black, const QFont &font = paperFont(),
                  const QString &fileName = QStringLiteral("Untitled"));

    // Optional so that init can rebuild both for each test function. m_files is never reset, so
    // file names keep rising from test to test.
    std::optional<QTemporaryDir> m_folder;
    std::optional<QPrinter> m_printer;
    int m_files = 0;
};

void PrintLayoutTest::init()
{
    // Qt calls init before each test function and each data row. emplace drops the previous folder
    // along with its files.
    m_folder.emplace();
    QVERIFY(m_folder->isValid());
    m_printer.emplace(QPrinter::HighResolution);
    m_printer->setOutputFormat(QPrinter::PdfFormat);
}

QString PrintLayoutTest::print(const std::string &bytes, TextKind kind, const QColor &color,
                               const QFont &font, const QString &fileName)
{
    // The pre-increment makes the first file print1.pdf.
    const QString path = m_folder->filePath(QStringLiteral("print%1.pdf").arg(++m_files));
    m_printer->setOutputFileName(path);
    const TextBuffer buffer = bufferOf(bytes, kind);
    ordelo::printSnapshot(*m_printer, buffer.text(), font, color, fileName);
    return path;
}

void PrintLayoutTest::wordsAndRowsOnPaper_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("LF") << QByteArray("first line here\nsecond one\nthird");
    QTest::newRow("CR LF") << QByteArray("first line here\r\nsecond one\r\nthird\r\n");
    QTest::newRow("CR") << QByteArray("first line here\rsecond one\rthird");
    QTest::newRow("mixed, blank lines") << QByteArray("one\r\n\r\ntwo\n\nthree\r\rfour\n");
    QTest::newRow("tabs and blanks") << QByteArray("\tindented\n  two  blanks  \n");
}

void PrintLayoutTest::wordsAndRowsOnPaper()
{
    QFETCH(QByteArray, bytes);
    const QString path = print(bytes.toStdString());

    QCOMPARE(pageCount(path), 1);
    const std::optional<QString> printed = pdfText(path);
    QVERIFY(printed);
    // Rows are compared, not raw text, so line-ending style and blank runs don't count:
    // "\tindented\n  two  blanks  \n" expects the rows "indented" and "two blanks".
    QCOMPARE(rowsOf(*printed), rowsOf(QString::fromLatin1(bytes)));
}

void PrintLayoutTest::emptyTextGivesOnePage()
{
    const QString path = print(std::string());

    QCOMPARE(pageCount(path), 1);
    // If pdftotext fails, the word "missing" makes the compare fail instead of passing on an empty
    // list.
    QCOMPARE(words(pdfText(path).value_or(QStringLiteral("missing"))), QStringList());
}

void PrintLayoutTest::emptyLinesTakeTheirRows()
{
    // Paper's reader leaves empty rows out, so where the words stand tells them.
    const QString next = print("a\nb");
    const QString third = print("a\n\n\nb");
    // The distance between the tops of two following rows. With two empty lines between them, b
    // must sit three such rows below a, within half a point.
    const qreal row = wordTop(next, QStringLiteral("b")) - wordTop(next, QStringLiteral("a"));
    QVERIFY(row > 0);
    // -1 here would mean "a" was not found.
    QVERIFY(wordTop(third, QStringLiteral("a")) >= 0);
    QVERIFY(qAbs(wordTop(third, QStringLiteral("b")) - wordTop(third, QStringLiteral("a")) -
                 3 * row) < 0.5);
}

void PrintLayoutTest::longTextOnPagesInOrder()
{
    const std::string text = numberedLines(400);
    const QString path = print(text);

    const int pages = pageCount(path);
    QVERIFY(pages > 3);
    QCOMPARE(words(pdfText(path).value_or(QString())), words(QString::fromStdString(text)));
    // Each page goes on where the one before it stopped, and every page is full but the last.
    int previous = 0;
    for (int page = 1; page <= pages; ++page) {
        const QStringList rows = rowsOf(pdfText(path, page).value_or(QString()));
        QVERIFY(!rows.isEmpty());
        // Each page starts one line after the last line of the page before. Its row count must
        // equal last minus first plus one, so no line is lost or repeated within a page.
        QCOMPARE(rows.first().mid(4, 3).toInt(), previous + 1);
        previous = rows.last().mid(4, 3).toInt();
        QCOMPARE(previous - rows.first().mid(4, 3).toInt() + 1, rows.size());
        // Middle pages hold as many rows as the first, so only the last page may be short.
        if (page > 1 && page < pages) {
            QCOMPARE(rows.size(), rowsOf(pdfText(path, 1).value_or(QString())).size());
        }
    }
    QCOMPARE(previous, 400);
}

void PrintLayoutTest::longLineWrapsAcrossPages_data()
{
    QTest::addColumn<bool>("utf8");
    QTest::newRow("8-bit") << false;
    QTest::newRow("UTF-8") << true;
}

void PrintLayoutTest::longLineWrapsAcrossPages()
{
    QFETCH(bool, utf8);
    // 100 KiB with no line break: cut into pieces and wrapped, every word whole.
    const QString letter = utf8 ? QStringLiteral("\u00e9") : QStringLiteral("w");
    QString text;
    // Each word is the letter, a five-digit number and a blank, such as "w00042 ", 7 characters.
    // The loop stops at 102400 characters, after 14629 words.
    for (int i = 0; text.size() < 100 * 1024; ++i) {
        text += letter + QStringLiteral("%1 ").arg(i, 5, 10, QLatin1Char('0'));
    }
    // The UTF-8 case stores é as two bytes. The 8-bit case stores one byte per character through
    // toLatin1.
    const std::string bytes = utf8 ? text.toStdString() : text.toLatin1().toStdString();
    const QString path = print(bytes, utf8 ? TextKind::Utf8 : TextKind::EightBit);

    QVERIFY(pageCount(path) > 1);
    // Equal word lists mean no word was split at a wrap or a page break.
    QCOMPARE(words(pdfText(path).value_or(QString())), words(text));
}

void PrintLayoutTest::titleCutAfter31Characters_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    // The 31-character name is kept whole. The long one keeps only its first 31 characters.
    QTest::newRow("short") << "/tmp/notes.txt"
                           << "/tmp/notes.txt";
    QTest::newRow("31 characters") << "/home/user/documents/letter.txt"
                                   << "/home/user/documents/letter.txt";
    QTest::newRow("long") << "/home/user/documents/2024/letters/to-the-editor.txt"
                          << "/home/user/documents/2024/lette";
}

void PrintLayoutTest::titleCutAfter31Characters()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    const QString path = print("Dear editor", TextKind::EightBit, Qt::black, paperFont(), fileName);

    // The cut name must reach both the printer's docName and the PDF's Title field.
    QCOMPARE(m_printer->docName(), title);
    QCOMPARE(pdfField(path, QStringLiteral("Title")), std::optional<QString>(title));
}

void PrintLayoutTest::rangeFromTheDialogIsIgnored()
{
    const std::string text = numberedLines(400);
    const int pages = pageCount(print(text));
    QVERIFY(pages > 3);
    // Sets a page range as the print dialog would. The reprint must still hold every page and must
    // leave the printer set to AllPages.
    m_printer->setPrintRange(QPrinter::PageRange);
    m_printer->setFromTo(2, 3);

    const QString path = print(text);

    QCOMPARE(pageCount(path), pages);
    QCOMPARE(m_printer->printRange(), QPrinter::AllPages);
    QCOMPARE(words(pdfText(path).value_or(QString())), words(QString::fromStdString(text)));
}

void PrintLayoutTest::fontOnPaper()
{
    const QString path = print("serif text", TextKind::EightBit, Qt::black,
                               QFont(QStringLiteral("DejaVu Serif"), 12));

    const std::optional<QString> fonts = runTool(QStringLiteral("pdffonts"), {path});
    QVERIFY(fonts);
    const QStringList lines = fonts->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two heading lines, then one line per font: exactly the one asked for.
    QCOMPARE(lines.size(), 3);
    // contains rather than a full match, since an embedded font's name may carry a subset prefix.
    // The trailing blank keeps a longer name that merely starts with DejaVuSerif from matching.
    QVERIFY2(lines[2].contains(QLatin1String("DejaVuSerif ")), qPrintable(*fonts));
}

void PrintLayoutTest::colourOnPaper_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("red");
    QTest::newRow("red") << QColor(Qt::red) << true;
    QTest::newRow("black") << QColor(Qt::black) << false;
    QTest::newRow("blue") << QColor(Qt::blue) << false;
}

void PrintLayoutTest::colourOnPaper()
{
    QFETCH(QColor, color);
    QFETCH(bool, red);
    // Large bold letters leave plenty of coloured pixels. Only the red print may show red pixels,
    // and the words must read back in every colour.
    const QString path = print("WWWW MMMM\nWWWW MMMM", TextKind::EightBit, color,
                               QFont(QStringLiteral("DejaVu Sans"), 28, QFont::Bold));

    const int count = redPixelsOnFirstPage(path);
    // -1 means the page could not be rendered.
    QVERIFY(count >= 0);
    QCOMPARE(count > 0, red);
    QCOMPARE(words(pdfText(path).value_or(QString())),
             QStringList({"WWWW", "MMMM", "WWWW", "MMMM"}));
}

void PrintLayoutTest::tabStopsAsOnScreen()
{
    const QString path = print("x\tOnce\n\t\tTwice\n");

    // The screen's stops are 80 of its 96 pixels an inch apart: 60 points on paper.
    const qreal left = m_printer->pageLayout().paintRect(QPageLayout::Point).left();
    // "x" is narrower than one stop, so "Once" lands on the first stop at left + 60, and two tabs
    // put "Twice" at left + 120, each within a point.
    QVERIFY(qAbs(wordLeft(path, QStringLiteral("Once")) - (left + 60)) < 1.0);
    QVERIFY(qAbs(wordLeft(path, QStringLiteral("Twice")) - (left + 120)) < 1.0);
}

void PrintLayoutTest::codePage1252Bytes()
{
    std::string text;
    QStringList expected;
    // The 32 bytes 0x80 to 0x9F, each mapped through charOfByte. 27 of them have a sign, and each
    // is printed followed by a blank.
    for (int byte = 0x80; byte <= 0x9F; ++byte) {
        const char16_t c = ordelo::core::charOfByte(static_cast<std::uint8_t>(byte));
        // The five bytes the code page leaves unassigned stay control characters.
        if (c >= 0x80 && c <= 0x9F) {
            continue;
        }
        text += static_cast<char>(byte);
        text += ' ';
        expected << QString(QChar(c));
    }
    QCOMPARE(expected.size(), 27);
    const QString path = print(text);

    // Paper keeps too little room between these signs to read the blanks back.
    QCOMPARE(words(pdfText(path).value_or(QString())).join(QString()), expected.join(QString()));
}

void PrintLayoutTest::utf8Text()
{
    // Latin letters with marks, Greek, Cyrillic, a euro sign, and a third row that starts with a
    // no-break space. toStdString gives the UTF-8 bytes that TextKind::Utf8 expects.
    const QString text = QStringLiteral(
        "Gr\u00fc\u00dfe na\u00efve caf\u00e9\n\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac "
        "\u041f\u0440\u0438\u0432\u0435\u0442 \u20ac5\n\u00a0no-break");
    const QString path = print(text.toStdString(), TextKind::Utf8);

    QCOMPARE(rowsOf(pdfText(path).value_or(QString())), rowsOf(text));
}

QTEST_MAIN(PrintLayoutTest)
#include "print_layout_test.moc"
