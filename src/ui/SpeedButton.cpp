/*
 * Turns glyph resource images into toolbar icons and makes the buttons that show them. glyphIcon
 * loads a one-pixel XPM and a two-pixel PNG of a glyph. For each it makes a normal picture, haloed
 * when the palette's button face is dark, and a grey disabled silhouette coloured from the same
 * palette. SpeedButton rebuilds its icon on every palette change, so the pictures keep matching
 * the face. ToolPanel installs, once, an accessibility factory that reports panels of its class as
 * tool bars.
 */
#include "ui/SpeedButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QImage>
#include <QPalette>
#include <QPixmap>

namespace ordelo {

namespace {

// Blends each channel linearly: share 0 gives from, 1 gives to. The result is always fully opaque,
// because no alpha is passed to fromRgbF.
QColor mix(const QColor &from, const QColor &to, float share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

// Lightness runs from 0 to 255, so a face below its midpoint counts as dark.
bool isDarkFace(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Button).lightness() < 128;
}

// Coordinates outside the image count as transparent, so callers can probe neighbours past the
// edges without checking.
bool opaque(const QImage &image, int x, int y)
{
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
           qAlpha(image.pixel(x, y)) >= 128;
}

// The drawing's lines: the dark, opaque pixels; white paper and bright fills drop out.
bool inked(const QImage &image, int x, int y)
{
    if (!opaque(image, x, y)) {
        return false;
    }
    const QRgb pixel = image.pixel(x, y);
    // Weighted brightness, with weights summing to 1000, compared against 140 on the 0 to 255
    // scale. Grey 128 gives 128000 and is inked; grey 150 gives 150000 and drops out.
    return qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114 < 140 * 1000;
}

// A light ring around the drawing, so its black outline still stands out on a dark face.
QImage withHalo(const QImage &drawing, const QColor &halo, int reach)
{
    // Neighbours are always tested in the untouched drawing, never in result, so the halo does not
    // grow from its own pixels. reach is the scale, which keeps the ring one logical pixel wide at
    // both sizes.
    QImage result = drawing;
    for (int y = 0; y < drawing.height(); ++y) {
        for (int x = 0; x < drawing.width(); ++x) {
            if (opaque(drawing, x, y)) {
                continue;
            }
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy) {
                for (int dx = -reach; dx <= reach && !near; ++dx) {
                    near = opaque(drawing, x + dx, y + dy);
                }
            }
            if (near) {
                result.setPixel(x, y, halo.rgba());
            }
        }
    }
    return result;
}

QImage disabledPicture(const QImage &drawing, const QPalette &palette, int step)
{
    const QColor face = palette.color(QPalette::Active, QPalette::Button);
    // The ink sits a third of the way from the face colour toward the button text, so it reads as
    // faded.
    const QColor ink = mix(face, palette.color(QPalette::Active, QPalette::ButtonText), 0.33F);
    // The highlight only reads as one on a light face; on a dark one it would outshine the ink.
    const bool highlight = !isDarkFace(palette);
    const QColor light = palette.color(QPalette::Active, QPalette::Light);
    // Starts fully transparent, so only the ink and the highlight appear. A pixel gets the
    // highlight when the pixel step up and left of it is inked. The result is a copy of the lines
    // shifted one logical pixel down and right.
    QImage result(drawing.size(), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    for (int y = 0; y < drawing.height(); ++y) {
        for (int x = 0; x < drawing.width(); ++x) {
            if (inked(drawing, x, y)) {
                result.setPixel(x, y, ink.rgba());
            } else if (highlight && inked(drawing, x - step, y - step)) {
                result.setPixel(x, y, light.rgba());
            }
        }
    }
    return result;
}

QPixmap picture(const QImage &image, int scale)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    // Lets the two-pixel image show at the same logical size as the one-pixel one.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QAccessibleInterface *toolPanelAccessible(const QString &className, QObject *object)
{
    // Any other class gets null, so Qt falls back to its default interface for that object.
    if (className == QLatin1String("ordelo::ToolPanel") && object && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ToolBar);
    }
    return nullptr;
}

} // namespace

QIcon glyphIcon(const QString &glyph, const QPalette &palette)
{
    const QColor face = palette.color(QPalette::Active, QPalette::Button);
    const QColor halo = mix(face, palette.color(QPalette::Active, QPalette::ButtonText), 0.7F);
    QIcon icon;
    // files[scale - 1] pairs the XPM with scale 1 and the PNG with scale 2. A missing file is
    // skipped, so the icon may hold one size or none.
    const QString files[] = {QStringLiteral(":/glyphs/%1.xpm").arg(glyph),
                             QStringLiteral(":/glyphs/%1@2x.png").arg(glyph)};
    for (int scale = 1; scale <= 2; ++scale) {
        const QImage drawing = QImage(files[scale - 1]).convertToFormat(QImage::Format_ARGB32);
        if (drawing.isNull()) {
            continue;
        }
        const QImage normal = isDarkFace(palette) ? withHalo(drawing, halo, scale) : drawing;
        icon.addPixmap(picture(normal, scale), QIcon::Normal);
        // Built from the plain drawing, never the haloed one, so the halo is never greyed into the
        // silhouette.
        icon.addPixmap(picture(disabledPicture(drawing, palette, scale), scale), QIcon::Disabled);
    }
    return icon;
}

SpeedButton::SpeedButton(const QString &name, const QString &hint, const QString &glyph, int left,
                         QWidget *parent)
    : QToolButton(parent), m_glyph(glyph)
{
    setObjectName(name);
    setAccessibleName(hint);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(glyphIcon(m_glyph, palette()));
    setIconSize(QSize(16, 16));
    // The button is always placed 2 pixels down at the given left edge, 25 pixels square, around a
    // 16-pixel icon.
    setGeometry(left, 2, 25, 25);
}

bool SpeedButton::event(QEvent *event)
{
    // Ignoring the event but returning true marks it handled, so no tooltip is ever shown.
    if (event->type() == QEvent::ToolTip) {
        event->ignore();
        return true;
    }
    return QToolButton::event(event);
}

void SpeedButton::changeEvent(QEvent *event)
{
    // The pictures are made for the palette's button face.
    if (event->type() == QEvent::PaletteChange) {
        setIcon(glyphIcon(m_glyph, palette()));
    }
    QToolButton::changeEvent(event);
}

ToolPanel::ToolPanel(QWidget *parent) : QWidget(parent)
{
    // A function-local static runs its initialiser once, so only the first panel installs the
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(toolPanelAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(QStringLiteral("Toolbar"));
}

} // namespace ordelo
