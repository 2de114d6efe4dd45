/*
 * Implements the archive declared in CSerializer.h. On save, members go into m_stream while keyed
 * ones record their position in m_index; WriteIndex, run once by GetMemory, FinishImage or
 * EndNested, turns that map into the index block that leads the image. Nested objects reuse one
 * child serializer per level, which is reset for each member; its finished image is appended
 * behind an int32 length. On load, Attach reads the index, FindMember seeks to a key's offset, and
 * a nested member's child is attached to a window on the same caller's buffer.
 */
#include "CORE/CSerializer.h"

#include <algorithm>
#include <climits>

namespace kestrin {

std::vector<std::shared_ptr<ISerializerExtension>> CSerializer::Extensions;

// Bytes are assembled low to high, so 01 00 00 00 gives 1 and FF FF FF FF gives -1 through the
// unsigned-to-signed conversion.
int32_t DecodeInt32(const unsigned char* bytes) {
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                                (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

void RegisterSerializerExtension(std::shared_ptr<ISerializerExtension> extension) {
    CSerializer::Extensions.push_back(std::move(extension));
}

void RegisterSerializerExtension(ISerializerExtension* extension) {
    RegisterSerializerExtension(std::shared_ptr<ISerializerExtension>(extension));
}

CSerializer::CSerializer() : CSerializer(true) {}

// Only CSerializerWithIndexFlag(false) builds an unindexed serializer, the one that writes an
// index block.
CSerializer::CSerializer(bool indexed) : m_stream(new CBinaryStream()), m_indexed(indexed) {}

CSerializer::~CSerializer() = default;

CBinaryStream::CMemoryInfo* CSerializer::GetMemory() {
    // WriteIndex does nothing after its first call, so calling this twice does not put a second
    // index block in front.
    if (m_indexed) WriteIndex();
    return m_stream->GetMemory();
}

uint64_t CSerializer::FinishImage() {
    if (m_indexed) WriteIndex();
    return m_stream->GetWrittenSize();
}

// The previous image's index is dropped; LoadIndex then reads the new one from the image's first
// bytes.
void CSerializer::Attach(const void* data, unsigned size) {
    m_stream->SetBuffer(data, size);
    m_index.clear();
    m_indexWritten = false;
    if (m_indexed) LoadIndex();
}

void CSerializer::Reset() {
    m_stream->Clear();
    m_index.clear();
    m_indexWritten = false;
}

// The one child is kept and reused for every nested member; it takes the current close watch each
// time, so nested container loads tick the same watch.
CSerializer* CSerializer::Nested() {
    if (!m_nested) m_nested.reset(new CSerializer());
    m_nested->m_watch = m_watch;
    return m_nested.get();
}

void CSerializer::WriteInt32(int32_t value) {
    uint32_t u = static_cast<uint32_t>(value);
    unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                              static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    m_stream->Write(bytes, 4);
}

bool CSerializer::ReadInt32(int32_t& value) {
    unsigned char bytes[4];
    if (m_stream->Read(bytes, 4)) return true;
    value = DecodeInt32(bytes);
    return false;
}

CSerializer* CSerializer::BeginMember(unsigned key, bool nested) {
    // The position is counted within the member bytes, before any index exists; SaveIndex later
    // adds the index block's size to it.
    if (m_indexed && key != 0) m_index[key] = static_cast<int32_t>(m_stream->GetPosition());
    if (!nested) return nullptr;
    CSerializer* child = Nested();
    child->Reset();
    return child;
}

void CSerializer::EndNested() {
    CSerializer* child = Nested();
    // The child's index is written first so that the length taken next covers its index block and
    // its members.
    child->WriteIndex();
    WriteInt32(static_cast<int32_t>(child->m_stream->GetPosition()));
    // A small nested image is copied behind its length: moving its blocks would leave a
    // block of each (and cut ours short) for every element of a long container.
    m_stream->AppendNested(child->m_stream.get());
}

bool CSerializer::FindMember(unsigned key, bool nested) {
    if (m_indexed && key != 0) {
        auto it = m_index.find(key);
        if (it == m_index.end()) return true;
        // A negative offset from a damaged index lands past the end: nothing reads there.
        m_stream->SetPosition(static_cast<uint32_t>(it->second));
    }
    if (!nested) return false;
    int32_t length = 0;
    // If the four bytes cannot be read, length stays 0 and the child is attached to an empty
    // image.
    ReadInt32(length);
    // The nested object reads its bytes where they lie (in the caller's buffer, which outlives
    // every nested read). A length beyond the bytes left reads as an empty object.
    const unsigned char* bytes = nullptr;
    const CBinaryStream::CMemoryInfo* flat = m_stream->GetFlat();
    // A stream without a flat buffer also yields an empty nested object, because no bytes can be
    // pointed to there.
    if (length > 0 && flat && static_cast<uint32_t>(length) <= m_stream->GetRemaining()) {
        bytes = flat->data + m_stream->GetPosition();
        m_stream->SetPosition(m_stream->GetPosition() + static_cast<uint32_t>(length));
    } else {
        length = 0;
    }
    CSerializer* child = Nested();
    child->Reset();
    child->Attach(bytes, static_cast<unsigned>(length));
    return false;
}

void CSerializer::WriteIndex() {
    // Reset and Attach clear this flag, so each image gets exactly one block.
    if (m_indexWritten) return;
    m_indexWritten = true;
    CSerializer block = CSerializerWithIndexFlag(false);
    block.SaveIndex(m_index);
    // Into a stream that holds nothing, nothing is put: an empty object is just its length.
    m_stream->AppendEx(block.m_stream.get(), true);
}

void CSerializer::SaveIndex(const std::unordered_map<uint32_t, int32_t>& index) {
    // Ascending key order keeps images byte-identical from one save to the next.
    std::vector<std::pair<uint32_t, int32_t>> entries(index.begin(), index.end());
    std::sort(entries.begin(), entries.end());
    // Offsets must count the block itself: with 2 entries the block is 4 + 2*8 = 20 bytes, so a
    // member saved at stream position 0 is stored as offset 20.
    const int64_t shift = static_cast<int64_t>(entries.size()) * 8 + 4;
    WriteInt32(static_cast<int32_t>(entries.size()));
    for (const auto& entry : entries) {
        SaveIntPair(static_cast<int32_t>(entry.first), static_cast<int32_t>(entry.second + shift));
    }
}

void CSerializer::SaveIntPair(int32_t first, int32_t second) {
    WriteInt32(first);
    WriteInt32(second);
}

bool CSerializer::LoadIntPair(std::pair<int32_t, int32_t>& pair) {
    // Checking all 8 bytes first keeps a half-read pair from being stored.
    if (m_stream->GetRemaining() < 8) return true;
    ReadInt32(pair.first);
    ReadInt32(pair.second);
    return false;
}

void CSerializer::LoadIndex() {
    m_index.clear();
    int32_t count = 0;
    if (ReadInt32(count)) return;
    // The count comes from the image; a huge count ends as soon as the remaining bytes hold no
    // whole pair.
    for (int32_t i = 0; i < count; ++i) {
        std::pair<int32_t, int32_t> entry;
        if (LoadIntPair(entry)) break;
        m_index.emplace(static_cast<uint32_t>(entry.first), entry.second);  // the first of a key stays
    }
}

void CSerializer::SaveInt(int32_t value, unsigned key) {
    BeginMember(key, false);
    WriteInt32(value);
}

void CSerializer::LoadInt(int32_t& value, unsigned key) {
    if (FindMember(key, false)) return;
    ReadInt32(value);
}

void CSerializer::LoadInt(uint32_t& value, unsigned key) {
    // The current value goes in and comes back out, so an absent member leaves it unchanged.
    int32_t v = static_cast<int32_t>(value);
    LoadInt(v, key);
    value = static_cast<uint32_t>(v);
}

void CSerializer::SaveByte(uint8_t value, unsigned key) {
    BeginMember(key, false);
    m_stream->Write(&value, 1);
}

void CSerializer::LoadByte(uint8_t& value, unsigned key) {
    if (FindMember(key, false)) return;
    m_stream->Read(&value, 1);
}

void CSerializer::LoadByte(bool& value, unsigned key) {
    uint8_t b = value ? 1 : 0;
    LoadByte(b, key);
    value = b != 0;
}

void CSerializer::LoadByte(char& value, unsigned key) {
    uint8_t b = static_cast<uint8_t>(value);
    LoadByte(b, key);
    value = static_cast<char>(b);
}

void CSerializer::SaveString(const std::string& value, unsigned key) {
    BeginMember(key, false);
    WriteText(value, false);
}

void CSerializer::SaveStringBorrowed(const std::string& value, unsigned key) {
    BeginMember(key, false);
    WriteText(value, true);
}

void CSerializer::WriteText(const std::string& value, bool borrowed) {
    // Only up to a zero byte: that is all a reader takes, and what is written must read back
    // as it was (a save is checked that way).
    size_t length = std::min<size_t>(std::min(value.find('\0'), value.size()), INT32_MAX);
    WriteInt32(static_cast<int32_t>(length));
    if (borrowed) {
        m_stream->WriteBorrowed(value.data(), static_cast<unsigned>(length));
    } else {
        m_stream->Write(value.data(), static_cast<unsigned>(length));
    }
}

void CSerializer::LoadString(std::string& value, unsigned key) {
    if (FindMember(key, false)) return;
    int32_t length = 0;
    ReadInt32(length);
    const CBinaryStream::CMemoryInfo* flat = m_stream->GetFlat();
    // A stored length of 0 also clears the value.
    if (length <= 0 || !flat || static_cast<uint32_t>(length) > m_stream->GetRemaining()) {
        value.clear();
        return;
    }
    const char* text = reinterpret_cast<const char*>(flat->data + m_stream->GetPosition());
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n] != '\0') ++n;
    value.assign(text, n);
    m_stream->SetPosition(m_stream->GetPosition() + static_cast<uint32_t>(length));
}

void CSerializer::SaveSerializable(const ISerializable& value, unsigned key) {
    CSerializer* nested = BeginMember(key, true);
    // Save is not const, hence the cast.
    const_cast<ISerializable&>(value).Save(nested);
    EndNested();
}

void CSerializer::LoadSerializable(ISerializable& value, unsigned key) {
    if (FindMember(key, true)) return;
    // FindMember has just attached the nested serializer to this member's bytes.
    value.Load(GetNested());
}

}  // namespace kestrin
