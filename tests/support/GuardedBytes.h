#pragma once
// A block of bytes for a decoder or converter to write into, that shows any write past its end:
// the block is followed by a page of known bytes and then by a page that cannot be touched. A
// write just past the end changes the known bytes (WrittenPast says how far it went); one that
// goes further faults at once. The sanitizers do not see writes made inside the libraries.
#include <cstddef>
#include <cstdint>

namespace kestrin_test {

class GuardedBytes {
public:
    explicit GuardedBytes(size_t size);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    // How many bytes past the end were written (up to the last one changed); 0 when none.
    size_t WrittenPast() const;

    // The known bytes after the block.
    static constexpr size_t kWatchedBytes = 4096;

private:
    uint8_t* m_mapping = nullptr;
    size_t m_mappingSize = 0;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace kestrin_test
