/*
 * Geometry for the document windows of an MDI area. horizontalTiles computes the rectangles alone.
 * tileHorizontally gathers the visible, not minimised windows in creation order and gives the i-th
 * window the i-th tile. arrangeIcons packs the minimised windows into rows, starting at the bottom
 * left and moving upward.
 */
#include "ui/WindowLayout.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace ordelo {

std::vector<QRect> horizontalTiles(const QRect &area, int count)
{
    std::vector<QRect> tiles;
    if (count <= 0 || area.isEmpty()) {
        return tiles;
    }
    // The last window takes the rows left over by the division.
    const int height = std::max(1, area.height() / count);
    for (int i = 0; i < count; ++i) {
        const int top = area.top() + i * height;
        // With a height of 100 and 3 windows, each tile is 33 rows: tops 0, 33 and 66. The last
        // one ends at bottom 99 and so gets 34 rows. When count exceeds the height, each tile is 1
        // row and the later ones run below the area.
        const int bottom =
            i == count - 1 ? std::max(area.bottom(), top + height - 1) : top + height - 1;
        tiles.emplace_back(QPoint(area.left(), top), QPoint(area.right(), bottom));
    }
    return tiles;
}

void tileHorizontally(QMdiArea &area)
{
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *window : area.subWindowList(QMdiArea::CreationOrder)) {
        if (window->isVisible() && !window->isMinimized()) {
            windows << window;
        }
    }
    const std::vector<QRect> tiles =
        horizontalTiles(area.viewport()->rect(), static_cast<int>(windows.size()));
    for (int i = 0; i < windows.size(); ++i) {
        // A maximised window is returned to normal first, so the tile geometry it is given takes
        // effect.
        if (windows.at(i)->isMaximized()) {
            windows.at(i)->showNormal();
        }
        windows.at(i)->setGeometry(tiles.at(i));
    }
}

void arrangeIcons(QMdiArea &area)
{
    const QRect bounds = area.viewport()->rect();
    int left = bounds.left();
    int bottom = bounds.bottom();
    int rowHeight = 0;
    for (QMdiSubWindow *window : area.subWindowList(QMdiArea::CreationOrder)) {
        if (!window->isVisible() || !window->isMinimized()) {
            continue;
        }
        const QSize size = window->size();
        // A row wraps only after it holds a window. A window wider than the area therefore sits
        // alone in its row rather than looping.
        if (left > bounds.left() && left + size.width() > bounds.right() + 1) {
            left = bounds.left();
            bottom -= rowHeight;
            rowHeight = 0;
        }
        // QRect's bottom is inclusive, hence the + 1. Each new row rises by the tallest window of
        // the row below it.
        window->move(left, bottom - size.height() + 1);
        left += size.width();
        rowHeight = std::max(rowHeight, size.height());
    }
}

} // namespace ordelo
