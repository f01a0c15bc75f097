#include "ui/view/LayoutCache.h"

namespace ordelo::view {

std::shared_ptr<const LaidPiece> LayoutCache::find(const Key &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        return nullptr;
    }
    m_uses.splice(m_uses.begin(), m_uses, it->second.use);
    return it->second.piece;
}

void LayoutCache::insert(const Key &key, std::shared_ptr<const LaidPiece> piece)
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        m_units -= it->second.piece->text.units();
        m_uses.erase(it->second.use);
        m_entries.erase(it);
    }
    m_units += piece->text.units();
    m_uses.push_front(key);
    m_entries.emplace(key, Entry{std::move(piece), m_uses.begin()});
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
    std::map<Key, Entry> kept;
    for (auto &[key, entry] : m_entries) {
        if (key.first < first) {
            kept.emplace(key, std::move(entry));
        } else if (key.first > last) {
            const Key moved{
                static_cast<std::uint64_t>(static_cast<std::int64_t>(key.first) + delta),
                key.second};
            *entry.use = moved;
            kept.emplace(moved, std::move(entry));
        } else {
            m_units -= entry.piece->text.units();
            m_uses.erase(entry.use);
        }
    }
    m_entries = std::move(kept);
}

void LayoutCache::trim()
{
    while (m_entries.size() > kMaxEntries || (m_units > kMaxUnits && m_entries.size() > 1)) {
        const Key oldest = m_uses.back();
        m_uses.pop_back();
        const auto it = m_entries.find(oldest);
        m_units -= it->second.piece->text.units();
        m_entries.erase(it);
    }
}

} // namespace ordelo::view
