/*
 * Checks that toolbar glyphs use pictures drawn for the screen's pixel ratio and stay legible on
 * light and dark button faces. Each test builds a QIcon with ordelo::glyphIcon, renders it through
 * pictureOf at a chosen mode and scale, and then measures the ARGB32 pixels. contrast sums each
 * pixel's opacity-weighted luminance distance from the face, and blackAgainstFace counts dark
 * opaque pixels that border transparent ones. The data functions spread the tests over every name
 * in kGlyphs. main runs everything at a scale factor of 2 unless QT_SCALE_FACTOR is already set.
 */
#include "TestDesk.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/SpeedButton.h"

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QTest>

using ordelo::SpeedButton;

namespace {

// Every name needs both :/glyphs/<name>.xpm at 16×16 and :/glyphs/<name>@2x.png at 32×32, as
// drawnForTheScreen checks; the same list feeds both data functions.
const char *const kGlyphs[] = {"open", "new", "copy", "cut", "paste", "cypherize", "cancel"};

QPalette darkPalette()
{
    // QPalette(button, window) derives the other roles from these two greys; the text roles are
    // then set to white so the writing is light on a dark face.
    QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Text, Qt::white);
    return dark;
}

QImage pictureOf(const QIcon &icon, QIcon::Mode mode, qreal scale)
{
    // The size is in logical pixels, so at scale 2 the image is 32×32; converting to ARGB32 makes
    // pixel() return unpremultiplied colours, which luminance and the alpha tests rely on.
    return icon.pixmap(QSize(16, 16), scale, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

int luminance(QRgb pixel)
{
    // The weights total 1000, so the result runs from 0 to 255: white gives 255, and pure red
    // (255, 0, 0) gives 76245 / 1000 = 76 after integer division.
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

// How strongly the picture stands out from the face it is drawn on, summed over its pixels.
double contrast(const QImage &picture, const QColor &face)
{
    // Each pixel adds its luminance distance from the face, scaled by its opacity: an opaque white
    // pixel on the dark face (luminance 53) adds 202, and a transparent one adds nothing.
    double total = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            total += qAlpha(pixel) / 255.0 * std::abs(luminance(pixel) - luminance(face.rgb()));
        }
    }
    return total;
}

// Black drawing pixels next to a pixel the face shows through: an outline lost on a dark face.
int blackAgainstFace(const QImage &picture)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // Only pixels at least half opaque and no brighter than 40 count as black drawing
            // pixels.
            if (qAlpha(pixel) < 128 || luminance(pixel) > 40) {
                continue;
            }
            // Only the four direct neighbours are checked; the first one the face shows through
            // counts the pixel once and ends the search, and neighbours beyond the edge never
            // count.
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint near = QPoint(x, y) + step;
                if (picture.rect().contains(near) && qAlpha(picture.pixel(near)) < 128) {
                    ++count;
                    break;
                }
            }
        }
    }
    return count;
}

} // namespace

// Each *_data slot supplies the rows for the slot of the same name without the suffix.
class GlyphTest : public QObject {
    Q_OBJECT
private slots:
    void drawnForTheScreen_data();
    void drawnForTheScreen();
    void legibleOnEitherFace_data();
    void legibleOnEitherFace();
    void followsThePalette();
};

void GlyphTest::drawnForTheScreen_data()
{
    QTest::addColumn<QString>("glyph");
    for (const char *glyph : kGlyphs) {
        QTest::newRow(glyph) << QString::fromLatin1(glyph);
    }
}

// The buttons show the picture drawn for the screen's pixel ratio, never an enlarged one.
void GlyphTest::drawnForTheScreen()
{
    QFETCH(QString, glyph);
    ordelo::test::Desk desk;
    auto *button = desk.frame.findChild<SpeedButton *>();
    QVERIFY(button);
    // The button's own device pixel ratio, which is 2 under main's default, decides which picture
    // it should show.
    const qreal scale = button->devicePixelRatioF();
    const QImage one =
        QImage(QStringLiteral(":/glyphs/%1.xpm").arg(glyph)).convertToFormat(QImage::Format_ARGB32);
    const QImage two = QImage(QStringLiteral(":/glyphs/%1@2x.png").arg(glyph))
                           .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(one.size(), QSize(16, 16));
    QCOMPARE(two.size(), QSize(32, 32));
    // The 2x picture must differ from a nearest-neighbour doubling of the 1x one; otherwise it
    // would only be an enlarged picture, not one drawn at 32×32.
    QVERIFY(two != one.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation));

    const QIcon icon = ordelo::glyphIcon(glyph, button->palette());
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const QImage shown = pictureOf(icon, mode, scale);
        // QSize multiplied by a qreal rounds each side, so at scale 2 this expects 32×32.
        QCOMPARE(shown.size(), QSize(16, 16) * scale);
        const QImage oneShown = pictureOf(icon, mode, 1.0);
        QVERIFY(!shown.isNull() && !oneShown.isNull());
        // Only at scale 2 is there an enlarged 16×16 picture to tell apart from the drawn one.
        if (scale == 2) {
            QVERIFY(shown !=
                    oneShown.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        }
    }
    const auto exact = [](const QImage &image) {
        // The premultiplied form sets the colour of fully transparent pixels to zero, so pictures
        // that differ only under zero alpha compare equal.
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // In Normal mode with the button's palette, the picture shown must be the resource file
    // itself: the 2x file at scale 2 and the 1x file otherwise.
    QCOMPARE(exact(pictureOf(icon, QIcon::Normal, scale)), exact(scale == 2 ? two : one));
}

void GlyphTest::legibleOnEitherFace_data()
{
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<qreal>("scale");
    for (const char *glyph : kGlyphs) {
        for (const qreal scale : {1.0, 2.0}) {
            for (const bool dark : {false, true}) {
                // 7 glyphs × 2 scales × 2 faces give 28 rows, each named after its three values.
                QTest::addRow("%s, %s face, scale %g", glyph, dark ? "dark" : "light", scale)
                    << QString::fromLatin1(glyph) << dark << scale;
            }
        }
    }
}

void GlyphTest::legibleOnEitherFace()
{
    QFETCH(QString, glyph);
    QFETCH(bool, dark);
    QFETCH(qreal, scale);
    // The light face is the style's standard palette, so the check does not depend on whatever
    // palette the running application has.
    const QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
    const QColor face = palette.color(QPalette::Button);
    const QIcon icon = ordelo::glyphIcon(glyph, palette);
    const QImage enabled = pictureOf(icon, QIcon::Normal, scale);
    const QImage disabled = pictureOf(icon, QIcon::Disabled, scale);
    if (dark) {
        // On the dark face, no black pixel may border a transparent one.
        QCOMPARE(blackAgainstFace(enabled), 0);
    }
    // Plainly dimmer: well under the enabled picture's contrast with the face.
    QVERIFY2(contrast(disabled, face) < 0.6 * contrast(enabled, face),
             qPrintable(QStringLiteral("%1 against %2")
                            .arg(QString::number(contrast(disabled, face)),
                                 QString::number(contrast(enabled, face)))));
    // The disabled picture must still show: a contrast of zero would mean it had vanished into the
    // face.
    QVERIFY(contrast(disabled, face) > 0);
}

void GlyphTest::followsThePalette()
{
    ordelo::test::Desk desk;
    // This button's icon is compared below with the open glyph, so the test expects SpeedButton1
    // to show that glyph.
    SpeedButton *button = desk.frame.SpeedButton1;
    const qreal scale = button->devicePixelRatioF();
    // The palette set on the frame must reach the button, and the button's icon must then be
    // rebuilt from it instead of being kept from the earlier palette.
    desk.frame.setPalette(darkPalette());
    QCOMPARE(button->palette().color(QPalette::Button), darkPalette().color(QPalette::Button));
    QCOMPARE(pictureOf(button->icon(), QIcon::Normal, scale),
             pictureOf(ordelo::glyphIcon(QStringLiteral("open"), button->palette()), QIcon::Normal,
                       scale));
    QCOMPARE(blackAgainstFace(pictureOf(button->icon(), QIcon::Normal, scale)), 0);

    // Pictures of the toolbar at this scale, to look at by eye.
    const QString folder = qEnvironmentVariable("ORDELO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        // A new document is opened first, so the first two shots show the toolbar with a document
        // open; the shots taken after it closes are saved under the disabled names.
        desk.frame.New1->trigger();
        desk.frame.resize(360, 160);
        // QString::arg on a qreal writes 2 as "2", so the files get names such as dark-x2.png.
        const QString suffix = QStringLiteral("x%1").arg(scale);
        desk.frame.grab().save(QDir(folder).filePath(QStringLiteral("dark-") + suffix + ".png"));
        desk.frame.setPalette(QPalette());
        desk.frame.grab().save(QDir(folder).filePath(QStringLiteral("light-") + suffix + ".png"));
        desk.frame.activeDocument()->close();
        // flushDeletes runs before the next grab so the picture shows the frame after the closed
        // document has gone.
        ordelo::test::flushDeletes();
        desk.frame.grab().save(
            QDir(folder).filePath(QStringLiteral("light-disabled-") + suffix + ".png"));
        desk.frame.setPalette(darkPalette());
        desk.frame.grab().save(
            QDir(folder).filePath(QStringLiteral("dark-disabled-") + suffix + ".png"));
    }
}

// Run at a scale factor of 2 unless told otherwise, as on a high-density screen.
int main(int argc, char *argv[])
{
    // Qt reads QT_SCALE_FACTOR when the application object is built, so the value must be set
    // before QApplication is constructed; a value already in the environment, such as 1, is kept.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        qputenv("QT_SCALE_FACTOR", "2");
    }
    QApplication app(argc, argv);
    GlyphTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "glyph_test.moc"
