#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

namespace ordelo::test {

// How many pixels of an image are clearly red, whatever the anti-aliasing does to the edges.
inline int redPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100 ? 1 : 0;
        }
    }
    return count;
}

// How many pixels of an image, or of an area of it, are dark: text drawn in black or near it.
inline int darkPixels(const QImage &image, const QRect &area = {})
{
    const QRect box = area.isNull() ? image.rect() : area;
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            count += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
        }
    }
    return count;
}

} // namespace ordelo::test
