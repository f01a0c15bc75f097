#pragma once

#include <vector>

#include <QRect>

class QMdiArea;

namespace ordelo {

// Rectangles for count windows stacked top to bottom, each the full width of area.
std::vector<QRect> horizontalTiles(const QRect &area, int count);

// Lays the open, not minimised document windows out one above the other.
void tileHorizontally(QMdiArea &area);

// Lines the minimised document windows up along the bottom of the area, left to right.
void arrangeIcons(QMdiArea &area);

} // namespace ordelo
