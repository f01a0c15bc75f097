// The editor looks as the document window always has: the design font, text drawn as Qt's own
// plain-text editor draws the same text in the same font, a long line wrapped at the window's
// edge into as many rows, and the selection in the palette's colours.  Run at scale 1 and 2.
#include "TestDesk.h"
#include "ui/MDIEdit.h"
#include "ui/view/TextView.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

using ordelo::test::Desk;

namespace {

const QString kText = QStringLiteral(
    "The quick brown fox jumps over the lazy dog, and keeps on running past the edge of the "
    "window so that the line has to wrap more than once.\r\nA second line.\r\nthird");

// How dark the text of an image is, pixel by pixel, and in how many bands of rows it lies.
struct Ink {
    double total = 0;
    int rows = 0;
};

Ink inkOf(const QImage &image, const QColor &base)
{
    Ink ink;
    bool inRow = false;
    for (int y = 0; y < image.height(); ++y) {
        double line = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            line += std::abs(qGray(base.rgb()) - qGray(pixel.rgb()));
        }
        ink.total += line;
        const bool dark = line > 0;
        ink.rows += dark && !inRow ? 1 : 0;
        inRow = dark;
    }
    return ink;
}

// The pixels of a colour, and the box around them.
struct Pixels {
    int count = 0;
    QRect box;
};

Pixels pixelsOf(const QImage &image, const QColor &color, const QRect &within = {})
{
    Pixels found;
    const QRect area = within.isNull() ? image.rect() : within;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == color) {
                ++found.count;
                found.box |= QRect(x, y, 1, 1);
            }
        }
    }
    return found;
}

// Qt's plain-text editor as the document window had it: same font, size and wrapping.
std::unique_ptr<QPlainTextEdit> reference(const ordelo::TextView &editor)
{
    auto plain = std::make_unique<QPlainTextEdit>();
    plain->setFrameShape(QFrame::NoFrame);
    plain->setFont(editor.font());
    plain->setPalette(editor.palette());
    plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    plain->setPlainText(kText);
    plain->resize(editor.size());
    return plain;
}

} // namespace

class LookTest : public QObject {
    Q_OBJECT
private slots:
    void designFont();
    void textDrawnAsBefore();
    void selectionColours();
};

void LookTest::designFont()
{
    Desk desk;
    TEditForm &document = desk.open(kText);
    QCOMPARE(document.Editor->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(document.Editor->font().pointSize(), 8);
}

void LookTest::textDrawnAsBefore()
{
    Desk desk;
    TEditForm &document = desk.open(kText);
    QVERIFY(QTest::qWaitForWindowExposed(&document));
    ordelo::TextView &editor = *document.Editor;
    const auto plain = reference(editor);
    plain->show();
    QVERIFY(QTest::qWaitForWindowExposed(plain.get()));
    const QColor base = editor.palette().color(QPalette::Base);
    const Ink mine = inkOf(editor.viewport()->grab().toImage(), base);
    const Ink theirs = inkOf(plain->viewport()->grab().toImage(), base);
    // The long line wrapped at the window's edge, then two short lines.
    QVERIFY(theirs.rows > 3);
    QCOMPARE(mine.rows, theirs.rows);
    // The same glyphs, each drawn once: as much ink within a little anti-aliasing.
    QVERIFY2(mine.total > 0.9 * theirs.total && mine.total < 1.1 * theirs.total,
             qPrintable(QStringLiteral("ink %1 against %2").arg(mine.total).arg(theirs.total)));
}

void LookTest::selectionColours()
{
    Desk desk;
    TEditForm &document = desk.open(kText);
    QVERIFY(QTest::qWaitForWindowActive(&desk.frame));
    ordelo::TextView &editor = *document.Editor;
    editor.setFocus();
    QTRY_VERIFY(editor.hasFocus());
    editor.setSelection(4, 15);
    const QColor highlight = editor.palette().color(QPalette::Active, QPalette::Highlight);
    const QColor selectedText = editor.palette().color(QPalette::Active, QPalette::HighlightedText);
    const QImage focused = editor.viewport()->grab().toImage();
    const Pixels band = pixelsOf(focused, highlight);
    QVERIFY(band.count > 0);
    // The selected letters are drawn in the selection's own text colour, light on the band.
    QVERIFY(qGray(selectedText.rgb()) > qGray(highlight.rgb()));
    int light = 0;
    for (int y = band.box.top(); y <= band.box.bottom(); ++y) {
        for (int x = band.box.left(); x <= band.box.right(); ++x) {
            light += qGray(focused.pixel(x, y)) > qGray(highlight.rgb()) + 40 ? 1 : 0;
        }
    }
    QVERIFY(light > 0);

    // Without the focus the window hides the selection: no highlight is left.
    editor.clearFocus();
    QTRY_VERIFY(!editor.hasFocus());
    const QImage unfocused = editor.viewport()->grab().toImage();
    QCOMPARE(pixelsOf(unfocused, highlight).count, 0);
}

QTEST_MAIN(LookTest)
#include "look_test.moc"
