#pragma once

#include <QColor>
#include <QImage>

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

} // namespace ordelo::test
