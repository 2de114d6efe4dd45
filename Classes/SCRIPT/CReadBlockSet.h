#pragma once
// The indexes of the blocks of one script file that were ever run (the global save keeps them:
// skipping may pass only what was read). A sorted vector of distinct non-negative indexes: four
// bytes an index, as the save holds them, where a tree would take a node of some 40 bytes each;
// a save of millions of indexes then loads in about its own size.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kestrin {

class CReadBlockSet {
public:
    using value_type = int32_t;
    using const_iterator = std::vector<int32_t>::const_iterator;

    CReadBlockSet() = default;
    CReadBlockSet(std::initializer_list<int32_t> indexes) { Assign(std::vector<int32_t>(indexes)); }

    // Adds index; true when it was not there yet. Blocks run mostly in order, so an index is
    // most often added at the end.
    bool Insert(int32_t index);
    bool Contains(int32_t index) const;
    // The indexes as given, in any order with repeats: negative ones (no block has one) and
    // repeats are dropped, and only what remains is kept.
    void Assign(std::vector<int32_t>&& indexes);

    size_t size() const { return m_indexes.size(); }
    bool empty() const { return m_indexes.empty(); }
    void clear() { m_indexes.clear(); }
    // In ascending order, as a save writes them.
    const_iterator begin() const { return m_indexes.begin(); }
    const_iterator end() const { return m_indexes.end(); }
    bool operator==(const CReadBlockSet& other) const { return m_indexes == other.m_indexes; }
    bool operator!=(const CReadBlockSet& other) const { return !(*this == other); }

private:
    std::vector<int32_t> m_indexes;
};

}  // namespace kestrin
