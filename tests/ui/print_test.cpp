/*
 * Tests printing through a scripted platform: each case opens documents in a FileDesk, queues an
 * answer for the print dialog that sends output to a PDF file, triggers the document's Print1
 * action, and then reads that PDF back with the pdfinfo, pdftotext, pdftoppm and pdffonts
 * command-line tools. The helpers in the anonymous namespace turn those tools' output into page
 * counts, word lists, metadata fields and a count of red pixels. The answer has to be queued
 * before the action is triggered, because the trigger asks the print question at once. Several
 * cases also inspect ordelo::printer(), the one printer every window shares, to check which
 * settings stay on it between prints.
 */
#include "Pixels.h"
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "Tools.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/Printing.h"
#include "ui/view/TextView.h"

#include <optional>

#include <QAction>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPageRanges>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using ordelo::test::FileDesk;
using ordelo::test::Question;
using ordelo::test::ScriptedPlatform;

using ordelo::test::runTool;

namespace {

// One field of pdfinfo's report, such as "Pages" or "Title".
std::optional<QString> pdfField(const QString &path, const QString &field)
{
    // When the report is missing (runTool gives nullopt), the field is missing too.
    const std::optional<QString> info = runTool(QStringLiteral("pdfinfo"), {path});
    if (!info) {
        return std::nullopt;
    }
    // The field name is escaped so that names with spaces, such as "Page size", match literally,
    // and MultilineOption lets ^ and $ match each line of the report. For example, "Pages:
    // 3" captures "3".
    const QRegularExpression line(
        QStringLiteral("^%1:[ \\t]*(.*)$").arg(QRegularExpression::escape(field)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(*info);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).trimmed();
}

int pageCount(const QString &path)
{
    const std::optional<QString> pages = pdfField(path, QStringLiteral("Pages"));
    // A missing field gives -1, so it never equals a real count. Text that is not a number gives 0
    // from toInt.
    return pages ? pages->toInt() : -1;
}

QStringList words(const QString &text)
{
    // Splitting on runs of whitespace and dropping empty parts makes the comparisons ignore line
    // breaks and layout, which differ between the source text and pdftotext's output.
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

std::optional<QStringList> pdfWords(const QString &path)
{
    // The "-" makes pdftotext write the text to standard output rather than to a file.
    const std::optional<QString> text =
        runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!text) {
        return std::nullopt;
    }
    return words(*text);
}

// How many pixels of the first page, rendered, are clearly red; -1 when it cannot be rendered.
int redPixelsOnFirstPage(const QString &pdf)
{
    // With -singlefile, pdftoppm writes prefix + ".png" with no page-number suffix, which is why
    // that name is loaded below. Passing -r 50 renders at 50 dpi, which keeps the image small.
    const QString prefix = pdf + QStringLiteral(".page");
    if (!runTool(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"),
                  QStringLiteral("-singlefile"), pdf, prefix})) {
        return -1;
    }
    const QImage image(prefix + QStringLiteral(".png"));
    // A null image also gives -1, so a render failure is never mistaken for a page with no red.
    return image.isNull() ? -1 : ordelo::test::redPixels(image);
}

// An answer for the print dialog that prints into a PDF file at path.
std::function<bool(QPrinter &)> toPdf(const QString &path)
{
    // The lambda copies path, so it outlives this call. Returning true acts as accepting the
    // dialog.
    return [path](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return true;
    };
}

QString longText(int lines)
{
    QStringList result;
    for (int i = 1; i <= lines; ++i) {
        // Each line number is padded to three digits, so i = 7 gives "line007 alpha beta gamma":
        // 24 characters, plus the newline between lines.
        result << QStringLiteral("line%1 alpha beta gamma").arg(i, 3, 10, QLatin1Char('0'));
    }
    return result.join(QLatin1Char('\n'));
}

} // namespace

// Each private slot is one QTest case, and each _data slot supplies the rows for the slot of the
// same name.
class PrintTest : public QObject {
    Q_OBJECT
private slots:
    void emptyDocumentGivesOnePage();
    void wholeTextOnSeveralPages_data();
    void wholeTextOnSeveralPages();
    void rangeFromTheDialogIsIgnored_data();
    void rangeFromTheDialogIsIgnored();
    void titleIsTheFileName_data();
    void titleIsTheFileName();
    void noMarginsAdded();
    void editorFontOnPaper();
    void textColourOnPaper_data();
    void textColourOnPaper();
    void printerSharedByWindows();
    void cancelledDialogPrintsNothing();
    void outputFileThatCannotBeMade();
    void noPrinterAtAll_data();
    void noPrinterAtAll();
    void printerSetupUsesTheProgramPrinter();
};

void PrintTest::emptyDocumentGivesOnePage()
{
    FileDesk desk;
    // An empty string opens a document with no text.
    TEditForm &document = desk.open(QString());
    const QString path = desk.folder.filePath(QStringLiteral("empty.pdf"));
    desk.script.answerPrint(toPdf(path));

    document.Print1->trigger();

    QCOMPARE(desk.script.asked(Question::Print).size(), std::size_t(1));
    QCOMPARE(pageCount(path), 1);
    const std::optional<QStringList> printed = pdfWords(path);
    QVERIFY(printed);
    QCOMPARE(*printed, QStringList());
    // Printing must not mark the document as modified.
    QVERIFY(!document.isModified());
}

void PrintTest::wholeTextOnSeveralPages_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("nothing selected") << 0 << 0;
    // With 25 characters per line, offset 300 (12 × 25) is the start of line13 and offset 900 (36
    // × 25) is the start of line37, so this row selects 24 whole lines.
    QTest::newRow("part selected") << 300 << 900;
}

void PrintTest::wholeTextOnSeveralPages()
{
    QFETCH(int, start);
    QFETCH(int, end);
    FileDesk desk;
    const QString text = longText(400);
    TEditForm &document = desk.open(text);
    // The selection runs from start to end. The checks at the end show that it survives the print
    // unchanged and does not limit what is printed.
    document.Editor->setSelection(static_cast<std::uint64_t>(start),
                                  static_cast<std::uint64_t>(end));
    const QString path = desk.folder.filePath(QStringLiteral("long.pdf"));
    desk.script.answerPrint(toPdf(path));

    document.Print1->trigger();

    // 400 lines must spill onto more than one page.
    QVERIFY(pageCount(path) > 1);
    const std::optional<QStringList> printed = pdfWords(path);
    QVERIFY(printed);
    QCOMPARE(*printed, words(text));
    QCOMPARE(document.Editor->anchor(), static_cast<std::uint64_t>(start));
    QCOMPARE(document.Editor->cursorPosition(), static_cast<std::uint64_t>(end));
}

void PrintTest::rangeFromTheDialogIsIgnored_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // A from value of 0 means setFromTo is not called, so those rows set only the range kind.
    QTest::newRow("pages from 2 to 2") << int(QPrinter::PageRange) << 2 << 2;
    QTest::newRow("pages from 2 to 3") << int(QPrinter::PageRange) << 2 << 3;
    QTest::newRow("selection") << int(QPrinter::Selection) << 0 << 0;
    QTest::newRow("current page") << int(QPrinter::CurrentPage) << 0 << 0;
}

void PrintTest::rangeFromTheDialogIsIgnored()
{
    QFETCH(int, range);
    QFETCH(int, from);
    QFETCH(int, to);
    FileDesk desk;
    const QString text = longText(400);
    TEditForm &document = desk.open(text);
    const QString whole = desk.folder.filePath(QStringLiteral("whole.pdf"));
    desk.script.answerPrint(toPdf(whole));
    // The first print, with no range, gives the full page count. More than three pages makes a
    // range of 2 to 3 a true subset.
    document.Print1->trigger();
    const int pages = pageCount(whole);
    QVERIFY(pages > 3);

    // The dialog hands over a range; the job still holds every page.
    const QString path = desk.folder.filePath(QStringLiteral("ranged.pdf"));
    // The lambda captures by reference; range, from, to and path all live until the trigger
    // returns.
    desk.script.answerPrint([&](QPrinter &printer) {
        // This builds the PDF answer and applies it at once, before the range is laid over it.
        toPdf(path)(printer);
        printer.setPrintRange(QPrinter::PrintRange(range));
        if (from > 0) {
            printer.setFromTo(from, to);
        }
        return true;
    });
    document.Print1->trigger();

    // The job holds every page and every word even though the dialog asked for a range.
    QCOMPARE(pageCount(path), pages);
    QCOMPARE(pdfWords(path), std::optional<QStringList>(words(text)));
    QPrinter &printer = ordelo::printer();
    // Afterwards the shared printer holds no range either, so the range cannot carry into the next
    // print.
    QCOMPARE(printer.printRange(), QPrinter::AllPages);
    QCOMPARE(printer.fromPage(), 0);
    QVERIFY(printer.pageRanges().isEmpty());
}

void PrintTest::titleIsTheFileName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    // The rows sit below, at and above a 31-character limit. "/home/user/documents/letter.txt" is
    // exactly 31 characters, and the long path is cut to its first 31 characters.
    QTest::newRow("untitled") << "Untitled"
                              << "Untitled";
    QTest::newRow("short path") << "/tmp/notes.txt"
                                << "/tmp/notes.txt";
    QTest::newRow("31 characters") << "/home/user/documents/letter.txt"
                                   << "/home/user/documents/letter.txt";
    QTest::newRow("long path") << "/home/user/documents/2024/letters/to-the-editor.txt"
                               << "/home/user/documents/2024/lette";
}

void PrintTest::titleIsTheFileName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    FileDesk desk;
    TEditForm &document = desk.open(QStringLiteral("Dear editor"));
    // FileName is set directly, without saving, so it is only the source of the title.
    document.FileName = fileName;
    const QString path = desk.folder.filePath(QStringLiteral("title.pdf"));
    desk.script.answerPrint(toPdf(path));

    document.Print1->trigger();

    // The title must reach both the printer's document name and the Title field of the PDF.
    QCOMPARE(ordelo::printer().docName(), title);
    QCOMPARE(pdfField(path, QStringLiteral("Title")), std::optional<QString>(title));
}

void PrintTest::noMarginsAdded()
{
    FileDesk desk;
    TEditForm &document = desk.open(QStringLiteral("Topleft word\nsecond line"));
    const QString path = desk.folder.filePath(QStringLiteral("margins.pdf"));
    desk.script.answerPrint(toPdf(path));

    document.Print1->trigger();

    // With -bbox, pdftotext writes each word with its bounding box in points.
    const std::optional<QString> boxes =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    QVERIFY(boxes);
    // This captures the xMin and yMin of the word "Topleft", the first word of the text. The y
    // pattern allows a minus sign.
    const QRegularExpression first(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"(-?[0-9.]+)\"[^>]*>Topleft</word>"));
    const QRegularExpressionMatch match = first.match(*boxes);
    QVERIFY2(match.hasMatch(), qPrintable(*boxes));
    // A 2 cm margin would put the first word about 57 points in.
    QVERIFY(match.captured(1).toDouble() < 5.0);
    // The word also starts within 10 points of the top, so there is no top margin either.
    QVERIFY(match.captured(2).toDouble() < 10.0);
}

void PrintTest::editorFontOnPaper()
{
    FileDesk desk;
    // The font is set two ways, through the font dialog (Font1) and directly on the editor. Both
    // must reach the paper.
    TEditForm &serif = desk.open(QStringLiteral("serif text"));
    desk.script.answerFont(QFont(QStringLiteral("DejaVu Serif"), 12));
    serif.Font1->trigger();
    TEditForm &mono = desk.open(QStringLiteral("mono text"));
    mono.Editor->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 12));

    const struct {
        TEditForm *document;
        const char *file;
        const char *font;
    } prints[] = {{&serif, "serif.pdf", "DejaVuSerif"}, {&mono, "mono.pdf", "DejaVuSansMono"}};
    for (const auto &print : prints) {
        const QString path = desk.folder.filePath(QString::fromLatin1(print.file));
        desk.script.answerPrint(toPdf(path));
        print.document->Print1->trigger();
        const std::optional<QString> fonts = runTool(QStringLiteral("pdffonts"), {path});
        QVERIFY(fonts);
        const QStringList lines = fonts->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Two heading lines, then one line per font: exactly the editor's.
        QCOMPARE(lines.size(), 3);
        // The trailing space keeps a longer name, such as a bold variant, from passing as the
        // plain font.
        QVERIFY2(lines[2].contains(QLatin1String(print.font) + QLatin1Char(' ')),
                 qPrintable(*fonts));
    }
}

void PrintTest::textColourOnPaper_data()
{
    QTest::addColumn<bool>("red");
    QTest::newRow("red chosen") << true;
    QTest::newRow("the window's colour") << false;
}

void PrintTest::textColourOnPaper()
{
    QFETCH(bool, red);
    FileDesk desk;
    // Large bold W and M glyphs leave plenty of ink to find at 50 dpi.
    TEditForm &document = desk.open(QStringLiteral("WWWW MMMM\nWWWW MMMM"));
    const QFont big(QStringLiteral("DejaVu Sans"), 28, QFont::Bold);
    // The nullopt row chooses no colour, so the text keeps the window's colour.
    desk.script.answerFont(big, red ? std::optional<QColor>(QColor(Qt::red)) : std::nullopt);
    document.Font1->trigger();
    const QString path = desk.folder.filePath(QStringLiteral("colour.pdf"));
    desk.script.answerPrint(toPdf(path));

    document.Print1->trigger();

    const int count = redPixelsOnFirstPage(path);
    QVERIFY(count >= 0);
    // Red pixels must appear only when red was chosen.
    QCOMPARE(count > 0, red);
    QCOMPARE(pdfWords(path),
             std::optional<QStringList>(QStringList({"WWWW", "MMMM", "WWWW", "MMMM"})));
}

void PrintTest::printerSharedByWindows()
{
    FileDesk desk;
    TEditForm &first = desk.open(QStringLiteral("alpha window"));
    TEditForm &second = desk.open(QStringLiteral("omega window"));
    const QString path = desk.folder.filePath(QStringLiteral("shared.pdf"));

    QPrinter *chosen = nullptr;
    desk.script.answerPrint([&](QPrinter &printer) {
        // This records which printer object the dialog was given.
        chosen = &printer;
        const bool accepted = toPdf(path)(printer);
        // The copy count is a marker for checking that settings stay on the shared printer.
        printer.setCopyCount(2);
        return accepted;
    });
    first.Print1->trigger();
    QVERIFY(QFile::exists(path));
    QCOMPARE(pdfWords(path), std::optional<QStringList>(QStringList({"alpha", "window"})));
    // The file is removed so that the second print is read from a fresh file.
    QVERIFY(QFile::remove(path));

    QPrinter *offered = nullptr;
    int copies = 0;
    // This answer sets no output, yet the checks below expect the second window's words at the
    // same path. The PDF format and file name stay on the shared printer.
    desk.script.answerPrint([&](QPrinter &printer) {
        offered = &printer;
        copies = printer.copyCount();
        return true;
    });
    second.Print1->trigger();

    QCOMPARE(offered, chosen);
    QCOMPARE(offered, &ordelo::printer());
    // The copy count chosen in the first window is already there when the second window's dialog
    // opens.
    QCOMPARE(copies, 2);
    QCOMPARE(pdfWords(path), std::optional<QStringList>(QStringList({"omega", "window"})));
}

void PrintTest::cancelledDialogPrintsNothing()
{
    FileDesk desk;
    TEditForm &document = desk.open(QStringLiteral("not printed"));
    const QString path = desk.folder.filePath(QStringLiteral("cancelled.pdf"));
    desk.script.answerPrint([&](QPrinter &printer) {
        // The output is set and then the dialog is cancelled, so the absence of a file shows that
        // the cancel is respected.
        toPdf(path)(printer);
        return false;
    });

    document.Print1->trigger();

    QCOMPARE(desk.script.asked(Question::Print).size(), std::size_t(1));
    QVERIFY(!QFile::exists(path));
    // A cancel is not an error, so no message is shown.
    QVERIFY(desk.script.asked(Question::Error).empty());
}

// Printing into a file that cannot be made says so instead of ending as if it had printed.
void PrintTest::outputFileThatCannotBeMade()
{
    FileDesk desk;
    TEditForm &document = desk.open(QStringLiteral("not printed"));
    // The subfolder does not exist, so the file cannot be created.
    const QString path = desk.folder.filePath(QStringLiteral("no such folder/out.pdf"));
    desk.script.answerPrint(toPdf(path));
    // This queues the reply to the one error message expected.
    desk.script.acknowledge(Question::Error);

    document.Print1->trigger();

    const std::vector<ordelo::test::Asked> errors = desk.script.asked(Question::Error);
    QCOMPARE(errors.size(), std::size_t(1));
    // The message names the full path that could not be created.
    QCOMPARE(errors.front().text, QStringLiteral("Cannot create file %1.").arg(path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!document.isModified());
}

void PrintTest::noPrinterAtAll_data()
{
    QTest::addColumn<QString>("command");
    // The values are object names of the actions, looked up with findChild below.
    QTest::newRow("Print") << "Print1";
    QTest::newRow("Printer setup") << "Printersetup1";
}

void PrintTest::noPrinterAtAll()
{
    QFETCH(QString, command);
    FileDesk desk;
    // This must come before the document opens and the action is triggered.
    desk.script.setHasPrinter(false);
    TEditForm &document = desk.open(QStringLiteral("text"));
    desk.script.acknowledge(Question::Error);

    document.findChild<QAction *>(command)->trigger();

    // The only question asked is the error; no print or page-setup dialog appears.
    QCOMPARE(desk.script.asked().size(), std::size_t(1));
    const ordelo::test::Asked &error = desk.script.asked().front();
    QCOMPARE(error.kind, Question::Error);
    QCOMPARE(error.title, QStringLiteral("Ordelo"));
    QCOMPARE(error.text, QStringLiteral("There is no default printer currently selected."));
    // No queued answer is left over, so the acknowledgement was used.
    QCOMPARE(desk.script.pending(), 0);
}

void PrintTest::printerSetupUsesTheProgramPrinter()
{
    FileDesk desk;
    TEditForm &first = desk.open(QStringLiteral("first"));
    TEditForm &second = desk.open(QStringLiteral("second"));

    QPrinter *shown = nullptr;
    desk.script.answerPageSetup([&](QPrinter &printer) {
        shown = &printer;
        // Landscape is chosen on the shared printer through the first window's page setup.
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    first.Printersetup1->trigger();
    QCOMPARE(shown, &ordelo::printer());
    QCOMPARE(desk.script.asked(Question::PageSetup).size(), std::size_t(1));

    // The orientation chosen there is the next print's, from another window.
    const QString path = desk.folder.filePath(QStringLiteral("landscape.pdf"));
    desk.script.answerPrint(toPdf(path));
    // The print comes from the other window, so only the shared printer can carry the orientation.
    second.Print1->trigger();
    const std::optional<QString> size = pdfField(path, QStringLiteral("Page size"));
    QVERIFY(size);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^([0-9.]+) x ([0-9.]+)")).match(*size);
    QVERIFY2(match.hasMatch(), qPrintable(*size));
    QVERIFY(match.captured(1).toDouble() > match.captured(2).toDouble());
}

// QTEST_MAIN supplies main. The .moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(PrintTest)
#include "print_test.moc"
