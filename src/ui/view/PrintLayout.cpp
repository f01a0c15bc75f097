#include "ui/view/PrintLayout.h"

#include "ui/view/LayoutCache.h"
#include "ui/view/TextPiece.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

namespace ordelo::view {

PrintLayout::PrintLayout(core::TextSnapshot text, const QFont &font, const QPaintDevice &device)
    : m_text(std::move(text)), m_font(font), m_device(device)
{
    const QFontMetricsF metrics(m_font, &m_device);
    m_rowHeight = std::max(std::ceil(metrics.lineSpacing()), 1.0);
}

int PrintLayout::print(QPainter &painter, QSizeF page, const std::function<bool()> &newPage) const
{
    int pages = 1;
    qreal y = 0;
    const std::uint64_t lines = m_text.lineCount();
    for (std::uint64_t line = 0; line < lines; ++line) {
        const LinePieces pieces(m_text, line);
        for (std::uint64_t k = 0; k < pieces.count(); ++k) {
            const std::uint64_t start = pieces.start(k);
            const PieceText piece(m_text.bytes(start, pieces.end(k) - start), m_text.utf8());
            // Made for the device, so the font is measured at the printer's resolution.
            QTextLayout layout(piece.text(), m_font, &m_device);
            // Laid out as the screen lays out a line with word wrap on.
            layout.setTextOption(rowOptions(true));
            breakIntoRows(layout, page.width(), m_rowHeight);
            // An empty line still takes its row.
            const int rows = std::max(layout.lineCount(), 1);
            for (int r = 0; r < rows; ++r) {
                // A row taller than a whole page still goes on a page of its own.
                if (y > 0 && y + m_rowHeight > page.height()) {
                    if (!newPage()) {
                        return pages;
                    }
                    ++pages;
                    y = 0;
                }
                if (r < layout.lineCount()) {
                    const QTextLine row = layout.lineAt(r);
                    row.draw(&painter, QPointF(0, y - row.y()));
                }
                y += m_rowHeight;
            }
        }
    }
    return pages;
}

} // namespace ordelo::view
