/*
 * Drives the real Qt dialogs instead of scripted answers, through a Desk built with realDialogs
 * set or through ordelo::QtPlatform directly. Each case first calls whenModalOpens with a checking
 * lambda and only then triggers the action. The action blocks in the dialog's own event loop, and
 * the polling timer runs the lambda inside that loop. The lambda records what the dialog shows
 * into local variables and presses keys or buttons to close it. Once the triggering call returns,
 * the case checks those recorded values and the result. buttonTexts, visibleTexts and visibleNames
 * read what a user would see, and ButtonLayoutStyle forces the order in which the application
 * style lays out dialog buttons.
 */
#include "TestDesk.h"
#include "ui/ErrorReport.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/Platform.h"
#include "ui/QtPlatform.h"
#include "ui/StatusBar.h"
#include "ui/view/TextView.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using ordelo::test::Desk;

namespace {

// Runs inspect on the next modal dialog once it is open; the dialog itself is the real one.
// A failed check inside inspect leaves the dialog open, so the dialog is closed regardless.
void whenModalOpens(std::function<void(QWidget *)> inspect)
{
    // The timer has no parent and polls every 10 ms, because the dialog opens inside a blocking
    // call and can only be reached from events processed in its own loop.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, inspect] {
        // Until a modal widget exists, each tick does nothing.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // The timer stops before inspect runs, so the check happens only once even if inspect
            // spins the event loop.
            timer->stop();
            timer->deleteLater();
            inspect(modal);
            // The dialog is closed only if it is still the active modal, so a dialog that
            // inspect's key already closed is not touched again.
            if (QApplication::activeModalWidget() == modal) {
                modal->close();
            }
        }
    });
    timer->start();
}

// The buttons' texts from left to right, as the user sees them.
QStringList buttonTexts(QWidget *dialog)
{
    QList<QAbstractButton *> buttons = dialog->findChildren<QAbstractButton *>();
    // The buttons are sorted by x position in dialog coordinates, which gives the screen order
    // rather than the order in which they were created. Buttons at the same x have no set order.
    std::sort(buttons.begin(), buttons.end(), [dialog](QAbstractButton *a, QAbstractButton *b) {
        return a->mapTo(dialog, QPoint()).x() < b->mapTo(dialog, QPoint()).x();
    });
    QStringList texts;
    for (QAbstractButton *button : buttons) {
        texts << button->text();
    }
    return texts;
}

// An application style whose dialogs would order their buttons another way.
class ButtonLayoutStyle final : public QProxyStyle {
public:
    // The style builds on Fusion. layout is a QDialogButtonBox layout value, and it is returned
    // only for SH_DialogButtonLayout; every other hint goes to Fusion.
    ButtonLayoutStyle(int layout) : QProxyStyle(QStringLiteral("Fusion")), m_layout(layout) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_DialogButtonLayout) {
            return m_layout;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    int m_layout;
};

// The texts of the widgets of a kind that the user can see in dialog.
template <typename Widget>
QStringList visibleTexts(QWidget *dialog, QString (Widget::*text)() const)
{
    QStringList texts;
    for (Widget *widget : dialog->findChildren<Widget *>()) {
        // isVisibleTo counts widgets that show whenever the dialog shows and skips those that are
        // hidden or folded away.
        if (widget->isVisibleTo(dialog)) {
            texts << (widget->*text)();
        }
    }
    return texts;
}

template <typename Widget> QStringList visibleNames(QWidget *dialog)
{
    // This reads object names as the texts, for widgets such as spin boxes and combo boxes whose
    // own text is not what identifies them.
    return visibleTexts<Widget>(dialog, &QObject::objectName);
}

// What makes a message box name a file.
enum FileMessage { OpenFails, SaveFails, CloseAsks };

} // namespace

class RealDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void messageBoxes_data();
    void messageBoxes();
    void numberDialogOk();
    void numberDialogEscapeCancels();
    void oddFileNamesShowAsTyped_data();
    void oddFileNamesShowAsTyped();
    void openDialogListsEveryFile();
    void saveAsOfferedWritesTheSameFile();
    void closeQuestion_data();
    void closeQuestion();
    void printDialogOffersNoPageRange();
    void printerSetup_data();
    void printerSetup();
    void fontDialogWithColour_data();
    void fontDialogWithColour();
};

void RealDialogsTest::messageBoxes_data()
{
    QTest::addColumn<bool>("about");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("closingKey");
    // Both Enter and Escape must close a box that has only an OK button.
    QTest::newRow("About, closed by Enter")
        << true << "Ordelo version .02" << int(QMessageBox::NoIcon) << int(Qt::Key_Return);
    QTest::newRow("About, closed by Escape")
        << true << "Ordelo version .02" << int(QMessageBox::NoIcon) << int(Qt::Key_Escape);
    QTest::newRow("error, closed by Escape") << false << "Cannot open file /no/such/file.txt."
                                             << int(QMessageBox::Critical) << int(Qt::Key_Escape);
}

void RealDialogsTest::messageBoxes()
{
    QFETCH(bool, about);
    QFETCH(QString, firstLine);
    QFETCH(int, icon);
    QFETCH(int, closingKey);
    Desk desk({.realDialogs = true});
    bool closed = false;
    whenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Ordelo"));
        // Only the first line of the box text is compared.
        QCOMPARE(box->text().section(QLatin1Char('\n'), 0, 0), firstLine);
        QCOMPARE(int(box->icon()), icon);
        QCOMPARE(buttonTexts(box), QStringList{QStringLiteral("OK")});
        QTest::keyClick(box, Qt::Key(closingKey));
        // This is read right after the key, so it proves that the key closed the box, not the
        // fallback close in whenModalOpens.
        closed = !box->isVisible();
    });
    if (about) {
        desk.frame.About1->trigger();
    } else {
        TEditForm *document = desk.frame.createDocument();
        // The failing load of a missing file runs through ordelo::guarded, and its failure must
        // surface as a Critical box.
        ordelo::guarded(&desk.frame,
                        [&] { document->LoadFile(QStringLiteral("/no/such/file.txt")); });
    }
    // This stays false if the dialog never opened.
    QVERIFY(closed);
}

void RealDialogsTest::numberDialogOk()
{
    Desk desk({.realDialogs = true});
    bool seen = false;
    whenModalOpens([&](QWidget *modal) {
        seen = true;
        QCOMPARE(modal->windowTitle(), QStringLiteral("Enter number of letters"));
        auto *label = modal->findChild<QLabel *>();
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Letters"));
        auto *edit = modal->findChild<QLineEdit *>();
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("2"));
        // The whole "2" is selected, so typing replaces it rather than adding to it.
        QCOMPARE(edit->selectedText(), QStringLiteral("2"));
        QCOMPARE(edit->maxLength(), 255);
        QStringList buttons;
        QPushButton *defaultButton = nullptr;
        for (QPushButton *button : modal->findChildren<QPushButton *>()) {
            buttons << button->text();
            if (button->isDefault()) {
                defaultButton = button;
            }
        }
        QCOMPARE(buttons, (QStringList{"OK", "Cancel"}));
        QVERIFY(defaultButton && defaultButton->text() == QStringLiteral("OK"));
        // Wide enough for the whole title in the title-bar font, bold as window managers often
        // draw it, beside three frame buttons.
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(modal->windowTitle());
        // The failure message shows the measured width against the title width plus 72.
        QVERIFY2(modal->width() >= titleWidth + 3 * 24,
                 qPrintable(QStringLiteral("%1 < %2 + 72").arg(modal->width()).arg(titleWidth)));
        // Typing "$1F" replaces the "2", and the checks below expect a limit of 31 (hex 1F) and
        // the status panel to show the text as typed.
        QTest::keyClicks(edit, QStringLiteral("$1F"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    desk.frame.Number1->trigger();
    QVERIFY(seen);
    QCOMPARE(LetterLimit, 31);
    QCOMPARE(desk.frame.StatusBar1->panelText(1), QStringLiteral("Cypher:$1F"));
}

void RealDialogsTest::numberDialogEscapeCancels()
{
    Desk desk({.realDialogs = true});
    bool seen = false;
    whenModalOpens([&](QWidget *modal) {
        seen = true;
        auto *edit = modal->findChild<QLineEdit *>();
        QVERIFY(edit);
        // The typed "9" is dropped by Escape, so the limit stays 2 and the panel is unchanged.
        QTest::keyClicks(edit, QStringLiteral("9"));
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    desk.frame.Number1->trigger();
    QVERIFY(seen);
    QCOMPARE(LetterLimit, 2);
    QCOMPARE(desk.frame.StatusBar1->panelText(1), QStringLiteral("Cypher:2"));
}

void RealDialogsTest::oddFileNamesShowAsTyped_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected"); // PATH stands for the file's full path
    QTest::newRow("file that cannot be opened") << int(OpenFails) << "Cannot open file PATH.";
    QTest::newRow("file that cannot be written")
        << int(SaveFails)
        << QStringLiteral("Cannot create file PATH: %1.")
               .arg(QString::fromLocal8Bit(std::strerror(ENOENT)));
    QTest::newRow("close question") << int(CloseAsks) << "Save changes to PATH?";
}

void RealDialogsTest::oddFileNamesShowAsTyped()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    // A save fails in a folder that is not there.
    const QString name = QStringLiteral("<b>a%1b%2<b>&lt;.txt");
    const QString path = folder.filePath(kind == SaveFails ? QStringLiteral("gone/") + name : name);
    Desk desk({.realDialogs = true});
    TEditForm *document = desk.frame.createDocument();
    QString shown;
    bool plain = false;
    bool labelPlain = false;
    whenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        // Both the box's text property and the label that actually shows it must be plain text.
        shown = box->text();
        plain = box->textFormat() == Qt::PlainText;
        for (QLabel *label : box->findChildren<QLabel *>()) {
            labelPlain =
                labelPlain || (label->text() == shown && label->textFormat() == Qt::PlainText);
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    if (kind == OpenFails) {
        ordelo::guarded(&desk.frame, [&] { document->LoadFile(path); });
    } else {
        document->FileName = path;
        QVERIFY(document->setText(QStringLiteral("x")));
        // Marking the document modified gives Save something to write and makes close ask its
        // question. Escape answers that question with Cancel, so close returns false.
        document->setModified(true);
        if (kind == SaveFails) {
            document->Save1->trigger();
        } else {
            QVERIFY(!document->close());
        }
    }
    QCOMPARE(shown, QString(expected).replace(QStringLiteral("PATH"), path));
    QVERIFY(plain);
    QVERIFY(labelPlain);
    // In every row, no file is left at the path.
    QVERIFY(!QFile::exists(path));
}

void RealDialogsTest::openDialogListsEveryFile()
{
    QTemporaryDir folder;
    // A name with no extension shows only under the "All files" filter.
    const QString path = folder.filePath(QStringLiteral("README"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The CRLF must come through unchanged into the editor's text.
        file.write("no extension\r\n");
    }
    Desk desk({.realDialogs = true});
    QStringList filters;
    QString selectedFilter;
    QString startFolder;
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        startFolder = dialog->directory().absolutePath();
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    });
    desk.frame.Open1->trigger();
    QCOMPARE(filters, (QStringList{"Plain text files (*.txt)", "All files (*)"}));
    QCOMPARE(selectedFilter, QStringLiteral("Plain text files (*.txt)"));
    // The dialog starts in the current working directory.
    QCOMPARE(startFolder, QDir::current().absolutePath());
    TEditForm *document = desk.frame.activeDocument();
    QVERIFY(document);
    QCOMPARE(document->FileName, path);
    QCOMPARE(document->text(), QStringLiteral("no extension\r\n"));
}

// Qt's dialog offers a document's name as text, and leaves names that are not UTF-8 out of its
// list; Save As taken as offered still writes the document's own file, not the name as read.
void RealDialogsTest::saveAsOfferedWritesTheSameFile()
{
    QTemporaryDir folder;
    // The name is built as raw bytes because the byte 0xFF is not valid UTF-8. POSIX open with
    // O_EXCL creates it as a new file.
    const QByteArray path = QFile::encodeName(folder.path()) + "/report\xff.txt";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    const bool written = ::write(fd, "old\r\n", 5) == 5;
    QVERIFY(::close(fd) == 0 && written);
    // Qt removes names by their text, so it cannot remove this one.
    const auto removal = qScopeGuard([&] { ::unlink(path.constData()); });
    Desk desk({.realDialogs = true});
    // The path is passed as bytes, so the document holds the real name.
    desk.frame.openPath(path);
    TEditForm *document = desk.frame.activeDocument();
    QVERIFY(document);
    // Typing at the start of the text gives "new old\r\n".
    QTest::keyClicks(document->Editor, "new ");
    QString offered;
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        QVERIFY(dialog);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(name && buttons && buttons->button(QDialogButtonBox::Save));
        offered = name->text();
        buttons->button(QDialogButtonBox::Save)->click();
    });
    document->Saveas1->trigger();
    // The dialog shows U+FFFD in place of the byte it cannot decode.
    QCOMPARE(offered, QStringLiteral("report\uFFFD.txt"));
    QCOMPARE(document->filePath(), path);
    QVERIFY(!document->isModified());
    // Nothing is written under the decoded name.
    QVERIFY(!QFile::exists(folder.filePath(offered)));
    QFile file;
    const int saved = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // The file is reopened by its raw name and the descriptor handed to QFile, which closes it
    // when it is destroyed.
    QVERIFY(saved >= 0 && file.open(saved, QIODevice::ReadOnly, QFile::AutoCloseHandle));
    QCOMPARE(file.readAll(), QByteArray("new old\r\n"));
}

void RealDialogsTest::closeQuestion_data()
{
    QTest::addColumn<int>("layout");
    // -1 keeps the application's current style.
    QTest::newRow("the style's own order") << -1;
    QTest::newRow("a desktop preferring Cancel first") << int(QDialogButtonBox::GnomeLayout);
    QTest::newRow("a desktop preferring KDE order") << int(QDialogButtonBox::KdeLayout);
    QTest::newRow("a desktop preferring Mac order") << int(QDialogButtonBox::MacLayout);
}

void RealDialogsTest::closeQuestion()
{
    QFETCH(int, layout);
    if (layout >= 0) {
        // The application takes ownership of the style object.
        QApplication::setStyle(new ButtonLayoutStyle(layout));
    }
    // The style is application-wide, so the guard restores Fusion even when a check fails, before
    // the next row runs.
    const auto restoreStyle = qScopeGuard([] { QApplication::setStyle(QStringLiteral("Fusion")); });
    Desk desk({.realDialogs = true});
    TEditForm *document = desk.frame.createDocument();
    QVERIFY(document->setText(QStringLiteral("text")));
    document->setModified(true);
    bool seen = false;
    whenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(box->text(), QStringLiteral("Save changes to Untitled?"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        // Whatever order the style prefers, the buttons stay Yes, No, Cancel, with Yes as the
        // default.
        QCOMPARE(buttonTexts(box), (QStringList{"&Yes", "&No", "Cancel"}));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Yes"));
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QVERIFY(!document->close());
    QVERIFY(seen);
    // Escape acts as Cancel: the document stays open and modified.
    QVERIFY(document->isVisible());
    QVERIFY(document->isModified());
}

void RealDialogsTest::printDialogOffersNoPageRange()
{
    // This uses no Desk; QtPlatform shows the print dialog for a local printer.
    QPrinter printer(QPrinter::HighResolution);
    bool seen = false;
    QStringList spinBoxes;
    QStringList buttons;
    QStringList labels;
    whenModalOpens([&](QWidget *modal) {
        seen = true;
        // Everything the dialog has, its folded-away options too.
        for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
            // Clicking the Options button unfolds the options the dialog hides at first, so they
            // count as visible.
            if (button->text().startsWith(QLatin1String("&Options"))) {
                button->click();
            }
        }
        spinBoxes = visibleNames<QSpinBox>(modal);
        buttons = visibleTexts<QAbstractButton>(modal, &QAbstractButton::text);
        labels = visibleTexts<QLabel>(modal, &QLabel::text);
        // Tab titles are counted with the labels.
        if (auto *tabs = modal->findChild<QTabWidget *>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                labels << tabs->tabText(i);
            }
        }
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    ordelo::QtPlatform platform;
    // Escape closes the dialog, so printDialog returns false.
    QVERIFY(!platform.printDialog(nullptr, printer));
    QVERIFY(seen);
    // The only spin box shown is the copy count.
    QCOMPARE(spinBoxes, QStringList{QStringLiteral("copies")});
    for (const char *range : {"Print all", "Pages from", "Pages", "Current Page", "Selection",
                              "Reverse", "Color", "Grayscale", "Long side binding"}) {
        QVERIFY2(!buttons.contains(QString::fromLatin1(range)),
                 qPrintable(buttons.join(QLatin1Char('|'))));
    }
    QVERIFY2(!labels.contains(QStringLiteral("Page Set:")) &&
                 !labels.contains(QStringLiteral("Options")),
             qPrintable(labels.join(QLatin1Char('|'))));
}

void RealDialogsTest::printerSetup_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void RealDialogsTest::printerSetup()
{
    QFETCH(bool, accept);
    QPrinter printer(QPrinter::HighResolution);
    // The printer starts at a known A4 portrait layout, so a change to it can be seen.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    QStringList combos;
    QStringList radios;
    QStringList numberFields;
    QString startPaper;
    whenModalOpens([&](QWidget *modal) {
        combos = visibleNames<QComboBox>(modal);
        radios = visibleTexts<QRadioButton>(modal, &QAbstractButton::text);
        // No spin box or line edit appears, so there are no margin fields.
        numberFields = visibleNames<QAbstractSpinBox>(modal) + visibleNames<QLineEdit>(modal);
        auto *paper = modal->findChild<QComboBox *>(QStringLiteral("PaperSize"));
        auto *landscape = modal->findChild<QRadioButton *>(QStringLiteral("Landscape"));
        QVERIFY(paper && landscape);
        startPaper = paper->currentText();
        // A5 is found by its page-size name in the paper list.
        paper->setCurrentIndex(paper->findText(QPageSize(QPageSize::A5).name()));
        landscape->click();
        QTest::keyClick(modal, accept ? Qt::Key_Return : Qt::Key_Escape);
    });
    ordelo::QtPlatform platform;
    // The dialog's result follows the key pressed: Return accepts and Escape cancels.
    QCOMPARE(platform.pageSetupDialog(nullptr, printer), accept);
    QCOMPARE(combos, (QStringList{"PrinterName", "PaperSize"}));
    QCOMPARE(radios, (QStringList{"P&ortrait", "&Landscape"}));
    QCOMPARE(numberFields, QStringList());
    QCOMPARE(startPaper, QPageSize(QPageSize::A4).name());
    const QPageLayout page = printer.pageLayout();
    // On Cancel, the printer keeps A4 portrait even though the dialog's widgets were changed.
    QCOMPARE(page.pageSize().id(), accept ? QPageSize::A5 : QPageSize::A4);
    QCOMPARE(page.orientation(), accept ? QPageLayout::Landscape : QPageLayout::Portrait);
}

void RealDialogsTest::fontDialogWithColour_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK") << true;
    QTest::newRow("Escape") << false;
}

void RealDialogsTest::fontDialogWithColour()
{
    QFETCH(bool, accept);
    const ordelo::FontChoice initial{QFont(QStringLiteral("DejaVu Sans"), 12), QColor(Qt::black)};
    QString startColour;
    bool fontsShown = false;
    bool closedByKey = false;
    whenModalOpens([&](QWidget *modal) {
        // The modal is a composite: a QFontDialog child beside a colour combo box named FontColor.
        auto *fonts = modal->findChild<QFontDialog *>();
        fontsShown = fonts && fonts->isVisibleTo(modal);
        auto *colours = modal->findChild<QComboBox *>(QStringLiteral("FontColor"));
        QVERIFY(colours && colours->isVisibleTo(modal));
        startColour = colours->currentText();
        // The colour is picked by its shown name.
        colours->setCurrentIndex(colours->findText(QStringLiteral("Red")));
        fonts->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 16));
        // The key goes to the font part of the dialog, which must close the whole.
        auto *familyField = fonts->findChild<QLineEdit *>();
        QVERIFY(familyField);
        // The key goes to the family field inside the font part.
        QTest::keyClick(familyField, accept ? Qt::Key_Return : Qt::Key_Escape);
        // This must be false after the key, showing that the whole composite closed and not just
        // the font part.
        closedByKey = !modal->isVisible();
    });
    ordelo::QtPlatform platform;
    const std::optional<ordelo::FontChoice> chosen = platform.chooseFont(nullptr, initial);
    QVERIFY(fontsShown);
    QVERIFY(closedByKey);
    QCOMPARE(startColour, QStringLiteral("Black"));
    // Escape gives no choice at all; OK returns both the colour and the font picked.
    QCOMPARE(chosen.has_value(), accept);
    if (accept) {
        QCOMPARE(chosen->color, QColor(Qt::red));
        QCOMPARE(chosen->font.family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(chosen->font.pointSize(), 16);
    }
}

// QTEST_MAIN supplies main, and the .moc include builds the Q_OBJECT class declared in this file.
QTEST_MAIN(RealDialogsTest)
#include "real_dialogs_test.moc"
