#include "TestDesk.h"
#include "Tools.h"
#include "ui/ErrorReport.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/Texts.h"

#include <functional>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMap>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using ordelo::test::DeskSetup;
using ordelo::test::FileDesk;

using ordelo::test::runTool;

namespace {

// What the spooler script hands over: where the queue's PDF files land and how to ask it.
QString setting(const char *name)
{
    return qEnvironmentVariable(name);
}

// The attributes the queue recorded for one job, by name ("job-name" to its value).
QMap<QString, QString> jobAttributes(int job)
{
    QMap<QString, QString> attributes;
    const std::optional<QString> report =
        runTool(QStringLiteral("ipptool"),
                {QStringLiteral("-tv"), QStringLiteral("-d"), QStringLiteral("job=%1").arg(job),
                 setting("ORDELO_SPOOL_URI"), setting("ORDELO_SPOOL_JOB_TEST")});
    if (!report) {
        return attributes;
    }
    // The request is echoed first; the answer's attributes follow the verdict.
    const qsizetype answer = report->indexOf(QLatin1String("[PASS]"));
    const QRegularExpression line(QStringLiteral("^\\s+([a-z-]+) \\([^)]*\\) = (.*)$"),
                                  QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &match : line.globalMatch(report->mid(answer))) {
        attributes.insert(match.captured(1), match.captured(2));
    }
    return attributes;
}

// The job's state once the queue is done with it: "completed", or how it failed.
QString finishedState(int job)
{
    QString state;
    for (int tries = 0; tries < 600; ++tries) {
        state = jobAttributes(job).value(QStringLiteral("job-state"));
        if (state == QLatin1String("completed") || state == QLatin1String("aborted") ||
            state == QLatin1String("canceled") || state == QLatin1String("processing-stopped")) {
            return state;
        }
        QTest::qWait(100);
    }
    return QStringLiteral("still \"%1\" after a minute").arg(state);
}

// The one PDF file the queue wrote, once it is complete.
QString writtenPdf()
{
    const QDir out(setting("ORDELO_SPOOL_OUT"));
    for (int tries = 0; tries < 300; ++tries) {
        const QStringList files = out.entryList({QStringLiteral("*.pdf")}, QDir::Files);
        if (files.size() == 1 && runTool(QStringLiteral("pdfinfo"), {out.filePath(files[0])})) {
            return out.filePath(files[0]);
        }
        QTest::qWait(100);
    }
    return {};
}

// The words of every non-empty line, counted: the queue's PDF fonts map not every glyph back
// to its letter, but the words and the lines come through.
QList<int> wordsPerLine(const QString &text)
{
    QList<int> counts;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\\r\\n\\f]+")))) {
        const qsizetype words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        if (words > 0) {
            counts << int(words);
        }
    }
    return counts;
}

// A text of three pages or more, whose lines hold from one to seven words.
QString longText()
{
    QStringList lines;
    for (int i = 0; i < 180; ++i) {
        QStringList words;
        for (int w = 0; w <= i % 7; ++w) {
            words << QStringLiteral("Dear%1x%2").arg(i).arg(w);
        }
        lines << words.join(QLatin1Char(' '));
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Runs answer on the next modal window once it is open, and closes it if answer did not.
void whenModalOpens(std::function<void(QWidget *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
            if (QApplication::activeModalWidget() == modal) {
                modal->close();
            }
        }
    });
    timer->start();
}

} // namespace

class SpoolerTest : public QObject {
    Q_OBJECT
private slots:
    void noPrinter_data();
    void noPrinter();
    void printJob_data();
    void printJob();

private:
    int m_jobs = 0;
};

void SpoolerTest::noPrinter_data()
{
    QTest::addColumn<bool>("setup");
    QTest::newRow("Print") << false;
    QTest::newRow("Printer setup") << true;
}

void SpoolerTest::noPrinter()
{
    QFETCH(bool, setup);
    FileDesk desk(DeskSetup{.realDialogs = true});
    TEditForm &document = desk.open(QStringLiteral("Some text"));
    QString firstModal;
    QString shown;
    whenModalOpens([&](QWidget *modal) {
        firstModal = QString::fromLatin1(modal->metaObject()->className());
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            shown = box->text();
        }
        QTest::keyClick(modal, Qt::Key_Return);
    });
    (setup ? document.Printersetup1 : document.Print1)->trigger();
    QCOMPARE(firstModal, QStringLiteral("QMessageBox"));
    QCOMPARE(ordelo::noPrinterText(),
             QStringLiteral("There is no default printer currently selected"));
    QCOMPARE(shown, ordelo::errorBoxText(ordelo::noPrinterText()));
}

void SpoolerTest::printJob_data()
{
    QTest::addColumn<bool>("untitled");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("rangeChosen");
    QTest::newRow("long path, one copy") << false << 1 << false;
    QTest::newRow("long path, three copies, pages 2 to 3 and odd pages chosen")
        << false << 3 << true;
    QTest::newRow("untitled, two copies") << true << 2 << false;
}

// Print, through the real print dialog, to the spooler's default queue, which writes a PDF file.
void SpoolerTest::printJob()
{
    QFETCH(bool, untitled);
    QFETCH(int, copies);
    QFETCH(bool, rangeChosen);
    QDir(setting("ORDELO_SPOOL_OUT")).removeRecursively();
    QVERIFY(QDir().mkpath(setting("ORDELO_SPOOL_OUT")));

    FileDesk desk(DeskSetup{.realDialogs = true});
    const QString text = longText();
    TEditForm *document = nullptr;
    if (untitled) {
        document = &desk.open(text);
    } else {
        const QString path =
            desk.makeFile(QStringLiteral("a document with a name longer than the job title.txt"),
                          text.toLatin1());
        QVERIFY(!path.isEmpty() && path.size() > 31);
        desk.frame.openPath(path);
        document = desk.frame.activeDocument();
    }
    QVERIFY(document);
    QString printerName;
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QPrintDialog *>(modal);
        QVERIFY(dialog);
        printerName = dialog->findChild<QComboBox *>(QStringLiteral("printers"))->currentText();
        dialog->findChild<QSpinBox *>(QStringLiteral("copies"))->setValue(copies);
        if (rangeChosen) {
            // Out of the user's sight, but a range left there by any path must not reach the job.
            dialog->findChild<QRadioButton *>(QStringLiteral("printRange"))->setChecked(true);
            dialog->findChild<QSpinBox *>(QStringLiteral("from"))->setValue(2);
            dialog->findChild<QSpinBox *>(QStringLiteral("to"))->setValue(3);
            dialog->findChild<QComboBox *>(QStringLiteral("pageSetCombo"))->setCurrentIndex(1);
        }
        QTest::keyClick(modal, Qt::Key_Return);
    });
    document->Print1->trigger();
    QCOMPARE(printerName, setting("ORDELO_SPOOL_PRINTER"));
    const int job = ++m_jobs;
    const QString state = finishedState(job);

    const QMap<QString, QString> attributes = jobAttributes(job);
    QCOMPARE(attributes.value(QStringLiteral("job-name")), document->FileName.left(31));
    QCOMPARE(attributes.value(QStringLiteral("copies"), QStringLiteral("1")).toInt(), copies);
    QVERIFY2(!attributes.contains(QStringLiteral("page-ranges")),
             qPrintable(attributes.value(QStringLiteral("page-ranges"))));
    QVERIFY2(!attributes.contains(QStringLiteral("page-set")),
             qPrintable(attributes.value(QStringLiteral("page-set"))));
    QCOMPARE(state, QStringLiteral("completed"));

    const QString pdf = writtenPdf();
    QVERIFY2(!pdf.isEmpty(), "the queue wrote no PDF file");
    const std::optional<QString> printed =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(printed);
    // The queue cannot print copies itself: the spooler writes them one after another.
    QList<int> expected;
    for (int i = 0; i < copies; ++i) {
        expected << wordsPerLine(text);
    }
    QCOMPARE(wordsPerLine(*printed), expected);
}

QTEST_MAIN(SpoolerTest)
#include "spooler_test.moc"
