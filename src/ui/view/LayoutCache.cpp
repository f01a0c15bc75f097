/*
 * Caches laid-out text pieces and maps between a piece's byte offsets and the UTF-16 units of its
 * laid string. LaidText can splice an input method's preedit string in at one byte, shifting the
 * unit positions after it. LayoutCache keys its entries by line first, so a line range is one
 * contiguous run of the map. A use list, ordered most recent first, records each key. Every entry
 * holds an iterator into that list, so lookups, inserts, evictions and line shifts must keep the
 * map and the list in step. rowOptions and breakIntoRows set up and lay the rows of a QTextLayout.
 */
#include "ui/view/LayoutCache.h"

#include <algorithm>

namespace ordelo::view {

// The byte is clamped to the piece's length. The combined string is built only when there is
// preedit text.
LaidText::LaidText(PieceText own, std::uint32_t byte, const QString &preedit)
    : m_own(std::move(own)), m_preeditByte(std::min(byte, m_own.bytes())),
      m_preeditUnit(m_own.unitOf(m_preeditByte)), m_preeditLength(preedit.size())
{
    if (m_preeditLength > 0) {
        m_text = m_own.text();
        m_text.insert(m_preeditUnit, preedit);
    }
}

std::uint32_t LaidText::byteOf(qsizetype unit) const
{
    if (m_preeditLength == 0 || unit < m_preeditUnit) {
        return m_own.byteOf(unit);
    }
    // Example: preedit of 3 units at unit 5. Units 5 to 7 all map to the preedit's byte, and unit
    // 8 maps back to own unit 5.
    if (unit < m_preeditUnit + m_preeditLength) {
        return m_preeditByte;
    }
    return m_own.byteOf(unit - m_preeditLength);
}

qsizetype LaidText::unitOf(std::uint32_t byte) const
{
    const qsizetype unit = m_own.unitOf(byte);
    // A byte at the preedit position itself maps after the preedit, since the test is >=. A caret
    // there therefore lands behind the preedit text.
    return m_preeditLength > 0 && byte >= m_preeditByte ? unit + m_preeditLength : unit;
}

std::shared_ptr<const LaidPiece> LayoutCache::find(const Key &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return nullptr;
    }
    // splice moves the list node itself, so the iterator stored in the entry stays valid while the
    // key becomes the most recent.
    m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    return it->second.piece;
}

void LayoutCache::insert(const Key &key, std::shared_ptr<const LaidPiece> piece)
{
    const auto it = m_entries.find(key);
    // A replaced key first gives back its units and its list node; otherwise m_units and m_uses
    // would count it twice.
    if (it != m_entries.end()) {
        m_units -= it->second.piece->text.units();
        m_uses.erase(it->second.use);
        m_entries.erase(it);
    }
    m_units += piece->text.units();
    m_uses.push_front(key);
    m_entries.emplace(key, Entry{std::move(piece), m_uses.begin()});
    // New pieces go to the front and eviction takes from the back. The unit bound also stops at
    // one entry, so even a piece larger than kMaxUnits survives its own insert.
    trim();
}

void LayoutCache::clear()
{
    m_entries.clear();
    m_uses.clear();
    m_units = 0;
}

void LayoutCache::linesChanged(std::uint64_t first, std::uint64_t last, std::int64_t delta)
{
    // The changed lines go; only when lines came or went do those after them take new keys, so
    // a typed letter touches nothing but its own line.
    auto it = m_entries.lower_bound(Key{first, 0});
    // Every entry whose line falls in first to last goes, whatever the key's second part.
    const auto end = m_entries.lower_bound(Key{last + 1, 0});
    while (it != end) {
        m_units -= it->second.piece->text.units();
        m_uses.erase(it->second.use);
        it = m_entries.erase(it);
    }
    if (delta == 0) {
        return;
    }
    std::map<Key, Entry> moved;
    while (it != m_entries.end()) {
        auto node = m_entries.extract(it++);
        node.key().first =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(node.key().first) + delta);
        *node.mapped().use = node.key();
        moved.insert(std::move(node));
    }
    m_entries.merge(moved);
}

void LayoutCache::trim()
{
    // Evicts the least recently used entries until both the entry count and the unit total are
    // within bounds.
    while (m_entries.size() > kMaxEntries || (m_units > kMaxUnits && m_entries.size() > 1)) {
        const Key oldest = m_uses.back();
        m_uses.pop_back();
        const auto it = m_entries.find(oldest);
        m_units -= it->second.piece->text.units();
        m_entries.erase(it);
    }
}

QTextOption rowOptions(bool wrap)
{
    QTextOption option;
    // Given in the screen's pixels: a layout made for a printer scales its tab stops to the
    // printer's resolution itself.
    option.setTabStopDistance(kTabStop);
    if (wrap) {
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    } else {
        option.setWrapMode(QTextOption::NoWrap);
        // AlignAbsolute keeps the alignment on the left even for right-to-left text.
        option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    }
    return option;
}

Rows breakIntoRows(QTextLayout &layout, qreal width, qreal rowHeight)
{
    Rows rows;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        // Rows sit at fixed multiples of rowHeight: row 3 starts at 3 * rowHeight, whatever the
        // font's own line spacing. width keeps the widest natural row.
        row.setPosition(QPointF(0, rows.count * rowHeight));
        rows.width = std::max(rows.width, row.naturalTextWidth());
        ++rows.count;
    }
    layout.endLayout();
    return rows;
}

} // namespace ordelo::view
