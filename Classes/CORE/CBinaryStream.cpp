/*
 * Collects written bytes in a list of blocks, owned or borrowed, and can flatten them into one
 * block for reading. Writes fill the last block through m_fill and m_free, opening a larger block
 * once it is full. TrimLast cuts the last block's size to its fill before blocks are handed on,
 * counted or copied. m_position counts bytes written, and after SetBuffer it is the read offset
 * into m_flat.
 */
#include "CORE/CBinaryStream.h"

#include <algorithm>
#include <cstring>

namespace kestrin {

// Allocates at least one byte even for a size of zero or less; size is the part in use and
// capacity the allocation, which trimming leaves unchanged.
CBinaryStream::CMemoryInfo::CMemoryInfo(int32_t allocate)
    : size(allocate), data(new unsigned char[allocate > 0 ? allocate : 1]), owned(true), capacity(allocate) {}

CBinaryStream::CMemoryInfo::~CMemoryInfo() {
    if (owned) delete[] data;
}

CBinaryStream::~CBinaryStream() { Clear(); }

// A front block is made to the exact size and leaves m_fill and m_free alone, since filling always
// happens in the last block.
void CBinaryStream::WriteEx(const void* data, unsigned size, bool atFront) {
    if (size == 0) return;
    const unsigned char* src = static_cast<const unsigned char*>(data);
    if (atFront) {
        CMemoryInfo* block = new CMemoryInfo(static_cast<int32_t>(size));
        std::memcpy(block->data, src, size);
        m_chunks.push_front(block);
        m_position += size;
        return;
    }
    while (size > 0) {
        if (m_free == 0) {
            // Each new block at least doubles the previous block's content (1024 at first).
            int64_t capacity = static_cast<int64_t>(m_grown) * 2;
            if (capacity < size) capacity = size;
            if (capacity < 1024) capacity = 1024;
            if (capacity > INT32_MAX) capacity = INT32_MAX;
            CMemoryInfo* block = new CMemoryInfo(static_cast<int32_t>(capacity));
            m_chunks.push_back(block);
            m_fill = 0;
            m_free = block->size;
        }
        unsigned n = std::min<unsigned>(size, static_cast<unsigned>(m_free));
        std::memcpy(m_chunks.back()->data + m_fill, src, n);
        src += n;
        size -= n;
        m_position += n;
        m_fill += static_cast<int32_t>(n);
        m_free -= static_cast<int32_t>(n);
        m_grown = m_fill;
    }
}

void CBinaryStream::WriteBorrowed(const void* data, unsigned size) {
    // Buffers that are small or over INT32_MAX go through Write instead. Setting m_free to 0 makes
    // the next write open a new block, sized from m_grown, which this leaves as it was.
    if (size < kBorrowedMinimum || size > INT32_MAX) {
        Write(data, size);
        return;
    }
    TrimLast();
    m_chunks.push_back(
        new CMemoryInfo(static_cast<unsigned char*>(const_cast<void*>(data)), static_cast<int32_t>(size)));
    m_position += size;
    m_fill = static_cast<int32_t>(size);
    m_free = 0;
}

void CBinaryStream::TrimLast() {
    if (!m_chunks.empty() && m_free != 0) {
        m_chunks.back()->size = m_fill;
        m_free = 0;
    }
}

// Does nothing when either stream is empty or both are the same. Appending at the end takes
// m_grown from the other's last owned block, so growth continues from its size.
void CBinaryStream::AppendEx(CBinaryStream* other, bool atFront) {
    if (!other || other == this || m_chunks.empty() || other->m_chunks.empty()) return;
    TrimLast();
    other->TrimLast();
    for (CMemoryInfo* block : other->m_chunks) m_position += static_cast<uint32_t>(block->size);
    if (atFront) {
        m_chunks.splice(m_chunks.begin(), other->m_chunks);
    } else {
        for (auto block = other->m_chunks.rbegin(); block != other->m_chunks.rend(); ++block) {
            if ((*block)->owned) {
                m_grown = (*block)->size;
                break;
            }
        }
        m_chunks.splice(m_chunks.end(), other->m_chunks);
        // Our last block is now the other's, already trimmed and full.
        m_fill = m_chunks.back()->size;
        m_free = 0;
    }
    other->Clear();
}

// A nested stream holding fewer than kCopiedNestedMaximum owned bytes is copied into this one
// block by block; larger ones are spliced in whole.
void CBinaryStream::AppendNested(CBinaryStream* other) {
    if (!other || other == this) return;
    other->TrimLast();
    uint64_t owned = 0;
    for (CMemoryInfo* block : other->m_chunks) {
        if (block->owned) owned += static_cast<uint64_t>(block->size);
    }
    if (owned >= kCopiedNestedMaximum || m_chunks.empty()) {
        AppendEx(other, false);
        return;
    }
    for (CMemoryInfo* block : other->m_chunks) {
        if (block->size <= 0) continue;
        if (block->owned) {
            Write(block->data, static_cast<unsigned>(block->size));
        } else {
            WriteBorrowed(block->data, static_cast<unsigned>(block->size));
        }
    }
    other->Clear();
}

uint64_t CBinaryStream::GetHeldBytes() const {
    uint64_t total = 0;
    for (const CMemoryInfo* block : m_chunks) {
        if (block->owned) total += static_cast<uint64_t>(block->capacity);
    }
    if (m_flat && m_flat->owned) total += static_cast<uint64_t>(m_flat->capacity);
    return total;
}

uint64_t CBinaryStream::GetWrittenSize() {
    TrimLast();
    uint64_t total = 0;
    for (CMemoryInfo* block : m_chunks) total += static_cast<uint64_t>(block->size);
    return total;
}

// Stops at the first block whose callback returns true and returns true; empty blocks are skipped.
bool CBinaryStream::ForEachBlock(const std::function<bool(const unsigned char* data, size_t size)>& write) {
    TrimLast();
    for (CMemoryInfo* block : m_chunks) {
        if (block->size > 0 && write(block->data, static_cast<size_t>(block->size))) return true;
    }
    return false;
}

// Replaces any earlier flat copy, which the stream keeps until the next call or Clear. Returns
// nullptr when there are no blocks, no bytes, or more than INT32_MAX bytes.
CBinaryStream::CMemoryInfo* CBinaryStream::GetMemory() {
    if (m_chunks.empty()) return nullptr;
    TrimLast();
    int64_t total = 0;
    for (CMemoryInfo* block : m_chunks) total += block->size;
    if (total == 0 || total > INT32_MAX) return nullptr;
    delete m_flat;
    m_flat = new CMemoryInfo(static_cast<int32_t>(total));
    unsigned char* out = m_flat->data;
    for (CMemoryInfo* block : m_chunks) {
        if (block->size > 0) std::memcpy(out, block->data, static_cast<size_t>(block->size));
        out += block->size;
    }
    return m_flat;
}

void CBinaryStream::SetBuffer(const void* data, unsigned size) {
    Clear();
    if (size > INT32_MAX) size = INT32_MAX;
    m_flat = new CMemoryInfo(static_cast<unsigned char*>(const_cast<void*>(data)), static_cast<int32_t>(size));
}

// A flat block of 10 bytes read up to position 4 has 6 left; a position at or past the end gives
// 0.
uint32_t CBinaryStream::GetRemaining() const {
    if (!m_flat || m_flat->size <= 0) return 0;
    uint32_t end = static_cast<uint32_t>(m_flat->size);
    return m_position < end ? end - m_position : 0;
}

// Returns true on failure without moving the position: with 6 bytes left, a read of 8 copies
// nothing.
bool CBinaryStream::Read(void* buffer, unsigned size) {
    // Compared as remaining bytes, so position + size can never overflow.
    if (!m_flat || size > GetRemaining()) return true;
    if (size > 0) std::memcpy(buffer, m_flat->data + m_position, size);
    m_position += size;
    return false;
}

void CBinaryStream::Clear() {
    for (CMemoryInfo* block : m_chunks) delete block;
    m_chunks.clear();
    delete m_flat;
    m_flat = nullptr;
    m_position = 0;
    m_fill = 0;
    m_free = 0;
    m_grown = 0;
}

}  // namespace kestrin
