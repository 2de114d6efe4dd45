#include "support/GuardedBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kestrin_test {

namespace {
// The known bytes: no pixel value or run of them a decoder would write by chance.
uint8_t WatchedByte(size_t i) { return static_cast<uint8_t>((i * 167u + 91u) ^ (i >> 8)); }
}  // namespace

GuardedBytes::GuardedBytes(size_t size) : m_size(size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t used = (size + kWatchedBytes + page - 1) / page * page;
    m_mappingSize = used + page;
    void* mapping = mmap(nullptr, m_mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED || mprotect(static_cast<uint8_t*>(mapping) + used, page, PROT_NONE) != 0) std::abort();
    m_mapping = static_cast<uint8_t*>(mapping);
    // The block ends where the known bytes start, and they end at the guard page; the block's
    // start keeps the 16-byte alignment an allocation has.
    m_data = m_mapping + (used - kWatchedBytes - size) / 16 * 16;
    std::memset(m_mapping, 0, used);
    for (size_t i = 0; m_data + size + i < m_mapping + used; ++i) m_data[size + i] = WatchedByte(i);
}

GuardedBytes::~GuardedBytes() { munmap(m_mapping, m_mappingSize); }

size_t GuardedBytes::WrittenPast() const {
    size_t past = 0;
    for (size_t i = 0; i < kWatchedBytes; ++i)
        if (m_data[m_size + i] != WatchedByte(i)) past = i + 1;
    return past;
}

}  // namespace kestrin_test
