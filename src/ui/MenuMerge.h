#pragma once

#include <algorithm>
#include <set>
#include <vector>

namespace ordelo {

// A top-level menu of a window with its group number (0..255).
template <class Menu> struct GroupedMenu {
    int group = 0;
    Menu menu{};
    bool operator==(const GroupedMenu &) const = default;
};

// The menu bar of the frame while a document is active: group by group in ascending order, a
// group comes from the document when it has menus of that number, otherwise from the frame.
template <class Menu>
std::vector<GroupedMenu<Menu>> mergeMenus(const std::vector<GroupedMenu<Menu>> &frame,
                                          const std::vector<GroupedMenu<Menu>> &document)
{
    std::set<int> documentGroups;
    for (const auto &entry : document) {
        documentGroups.insert(entry.group);
    }
    std::vector<GroupedMenu<Menu>> merged;
    for (const auto &entry : frame) {
        if (!documentGroups.contains(entry.group)) {
            merged.push_back(entry);
        }
    }
    merged.insert(merged.end(), document.begin(), document.end());
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto &a, const auto &b) { return a.group < b.group; });
    return merged;
}

} // namespace ordelo
