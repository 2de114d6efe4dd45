#pragma once
// A growable in-memory byte stream. Writing appends into a list of blocks that grow
// geometrically, so bytes already written never move; whole block lists of another stream
// can be moved in front of or behind ours without copying, and long texts can be referred to
// where they are instead of copied (WriteBorrowed). Reading works on one flat block (made by
// GetMemory, or the caller's bytes attached with SetBuffer) from a position.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>

namespace kestrin {

class CBinaryStream {
public:
    // One block of bytes; an owned block frees its bytes when destroyed.
    class CMemoryInfo {
    public:
        CMemoryInfo() = default;
        // A view of another block: same bytes, not owned.
        explicit CMemoryInfo(const CMemoryInfo& other) : size(other.size), data(other.data), owned(false) {}
        // An owned block of the given size.
        explicit CMemoryInfo(int32_t allocate);
        // Borrowed caller bytes.
        CMemoryInfo(unsigned char* bytes, int32_t count) : size(count), data(bytes), owned(false) {}
        CMemoryInfo& operator=(const CMemoryInfo&) = delete;
        virtual ~CMemoryInfo();

        int32_t size = 0;
        unsigned char* data = nullptr;
        bool owned = false;
        // The bytes allocated for an owned block (size is cut to its content when trimmed).
        int32_t capacity = 0;
    };

    CBinaryStream() = default;
    CBinaryStream(const CBinaryStream&) = delete;
    CBinaryStream& operator=(const CBinaryStream&) = delete;
    virtual ~CBinaryStream();

    // Bytes this long or longer are borrowed by WriteBorrowed; shorter ones are copied.
    static constexpr unsigned kBorrowedMinimum = 4096;

    void Write(const void* data, unsigned size) { WriteEx(data, size, false); }
    // Appends the caller's bytes as a block of their own, not copied (when they are at least
    // kBorrowedMinimum long): they must stay alive and unchanged as long as the stream holds
    // them (until Clear, destruction, or a move into another stream ends there).
    void WriteBorrowed(const void* data, unsigned size);
    void WriteEx(const void* data, unsigned size, bool atFront);
    void Append(CBinaryStream* other) { AppendEx(other, false); }
    // Moves other's blocks behind (or in front of) ours; other ends up cleared.
    // Nothing happens when either stream has no blocks.
    void AppendEx(CBinaryStream* other, bool atFront);

    // Moves other's bytes behind ours as AppendEx does, but when other holds fewer than
    // kCopiedNestedMaximum bytes of its own, those are copied into our blocks (a text it
    // borrowed stays borrowed): a container of many small nested images then costs no block
    // of its own for each. other ends up cleared.
    void AppendNested(CBinaryStream* other);
    static constexpr uint64_t kCopiedNestedMaximum = 64 * 1024;

    // Flattens the written blocks into one block owned by the stream (valid until the next
    // GetMemory, SetBuffer, Clear or destruction); null when nothing was written.
    CMemoryInfo* GetMemory();
    // The written bytes, as GetMemory would hold them.
    uint64_t GetWrittenSize();
    // Hands the written bytes to write block by block, in order, without flattening them;
    // stops at the first call that returns true (and returns true then).
    bool ForEachBlock(const std::function<bool(const unsigned char* data, size_t size)>& write);
    // Reads the caller's bytes from position 0 (the caller keeps them alive).
    void SetBuffer(const void* data, unsigned size);
    // Copies size bytes at the position and advances; copies nothing (and returns true)
    // when fewer bytes remain.
    bool Read(void* buffer, unsigned size);
    void SetPosition(uint32_t position) { m_position = position; }
    uint32_t GetPosition() const { return m_position; }
    // Bytes between the read position and the end of the flat block (0 past its end).
    uint32_t GetRemaining() const;
    // The flat block being read, or null.
    const CMemoryInfo* GetFlat() const { return m_flat; }
    void Clear();

    // For inspection by tests: the block list and the last block's fill and free bytes.
    const std::list<CMemoryInfo*>& GetChunks() const { return m_chunks; }
    // The bytes the stream's own blocks take (borrowed texts not counted), as allocated.
    uint64_t GetHeldBytes() const;
    int32_t GetFill() const { return m_fill; }
    int32_t GetFree() const { return m_free; }

private:
    void TrimLast();

    std::list<CMemoryInfo*> m_chunks;
    CMemoryInfo* m_flat = nullptr;
    uint32_t m_position = 0;
    int32_t m_fill = 0;
    int32_t m_free = 0;
    // What the next new block doubles: the content of the last block of our own bytes (a
    // borrowed text of 16 MiB must not make the next block 32 MiB).
    int32_t m_grown = 0;
};

}  // namespace kestrin
