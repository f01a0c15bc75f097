#pragma once

#include "core/text/text_buffer.h"

#include <cstdint>
#include <functional>

#include <QFont>
#include <QSizeF>

class QPaintDevice;
class QPainter;

namespace ordelo::view {

// Lays a text out onto pages row by row, each line (or each piece of a long line, cut as the
// screen cuts it) with its own QTextLayout made for the device, wrapped at the page's width; a
// row that does not fit below the last one starts a new page.  Only the piece being drawn is
// ever laid out, so the memory it takes does not grow with the text.
class PrintLayout {
public:
    // font as the screen has it; device is what the rows are measured and drawn for.
    PrintLayout(core::TextSnapshot text, const QFont &font, const QPaintDevice &device);

    // Draws the whole text with painter on pages of the given size (device pixels), calling
    // newPage between pages; stops early when newPage returns false.  Returns the number of
    // pages begun (one for an empty text).
    int print(QPainter &painter, QSizeF page, const std::function<bool()> &newPage) const;

private:
    // A snapshot of its own: edits made while pages are drawn never reach them.
    core::TextSnapshot m_text;
    QFont m_font;
    const QPaintDevice &m_device;
    qreal m_rowHeight = 1;
};

} // namespace ordelo::view
