/*
 * Keeps the indexes as a sorted vector of distinct non-negative values: Insert places one by
 * binary search, Contains searches it the same way, and Assign brings any given list into that
 * form.
 */
#include "SCRIPT/CReadBlockSet.h"

#include <algorithm>

namespace kestrin {

bool CReadBlockSet::Insert(int32_t index) {
    if (index < 0) return false;
    // Blocks mostly run in order, so an index above the last one is appended without a search.
    if (m_indexes.empty() || m_indexes.back() < index) {
        m_indexes.push_back(index);
        return true;
    }
    // With {2,5,7}, Insert(5) meets 5 and returns false, while Insert(3) goes in before 5.
    auto at = std::lower_bound(m_indexes.begin(), m_indexes.end(), index);
    if (at != m_indexes.end() && *at == index) return false;
    m_indexes.insert(at, index);
    return true;
}

bool CReadBlockSet::Contains(int32_t index) const {
    return std::binary_search(m_indexes.begin(), m_indexes.end(), index);
}

void CReadBlockSet::Assign(std::vector<int32_t>&& indexes) {
    indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [](int32_t index) { return index < 0; }),
                  indexes.end());
    // std::unique drops only adjacent repeats, so the list must be sorted first.
    if (!std::is_sorted(indexes.begin(), indexes.end())) std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Repeats in a crafted save must not keep their room.
    if (indexes.size() < indexes.capacity() / 2) indexes.shrink_to_fit();
    m_indexes = std::move(indexes);
}

}  // namespace kestrin
