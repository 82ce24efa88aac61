/*
 * Parses an archive's header and tables, then serves reads addressed by offset in the uncompressed
 * data. ReadHeader has to succeed first: it checks the tables and builds the running offsets with
 * which ReadData maps an offset to blocks. Raw blocks are read straight from the file; others are
 * decoded into the caller's memory or through shared cache entries that hold a whole block or one
 * window of a streamed block. Stored bytes that have not arrived yet give a short read, not an
 * error. m_FileMutex guards the file and its open count, m_CacheMutex the cache entries and
 * decompressors, and m_DirectoryMutex the search for a directory inside the data.
 */
#include "Runtime/files/archive/ArchiveFileReader.h"

#include "Runtime/files/FileObject.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/MemoryFileData.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{
// Marks a cache entry without usable content, so that a lookup by block index passes it over.
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
// A streamed block is decoded and cached in pieces of this size, however large the block is.
constexpr uint64_t kStreamWindowSize = 65536;
constexpr uint64_t kStreamInputPiece = 65536;
// The stream of a legacy "QuarnWeb" block carries an 8-byte length after its 5
// property bytes, which the decoder must not see.
constexpr uint64_t kLegacyLengthFieldStart = 5;
constexpr uint64_t kLegacyLengthFieldSize = 8;

// The expected value is passed by copy, so what a failed exchange writes back is dropped and the
// caller sees only the result.
bool CompareAndSwap(int32_t* value, int32_t expected, int32_t desired)
{
    return __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Highest size stored bytes of the given size can plausibly decode to, for an info
// or a block that is decoded whole: LZ4 cannot expand more than 255 times; LZMA's
// ratio is capped generously. A table that promises more is damaged, and trusting
// it would allocate memory the input can never fill.
uint64_t MaxDecodedInfoSize(int32_t type, uint64_t storedSize)
{
    if (type == kCompressionLzma)
        return storedSize * 4096 + (1u << 20);
    // For 100 stored bytes the limit is 25564 decoded bytes here and 1458176 for LZMA.
    return storedSize * 255 + 64;
}
constexpr uint64_t kLzmaPropertiesBytes = 5;
constexpr uint64_t kLzmaSmallestDictionary = 4096;

// The dictionary size LZMA properties ask for (up to 4 GiB).
uint64_t StatedLzmaDictionary(const uint8_t* properties)
{
    // Byte 0 holds the other LZMA settings; the dictionary size follows in bytes 1 to 4, lowest
    // byte first.
    return uint64_t(properties[1]) | (uint64_t(properties[2]) << 8) | (uint64_t(properties[3]) << 16) | (uint64_t(properties[4]) << 24);
}

// Rewrites the properties' dictionary size to at most limit (at least the smallest
// dictionary LZMA knows).
void LimitLzmaDictionary(uint8_t* properties, uint64_t limit)
{
    const uint64_t needed = std::max(limit, kLzmaSmallestDictionary);
    // The size is only ever lowered. A limit of 4 GiB or more returns here too, so the value
    // written below fits its four bytes.
    if (StatedLzmaDictionary(properties) <= needed)
        return;
    for (int i = 0; i < 4; ++i)
        properties[1 + i] = uint8_t(needed >> (8 * i));
}
} // namespace

// One decoded block, or a window of a streamed block, shared by the readers of
// that block. Users and busy are atomic: a non-streamed entry is shared by every
// reader of its block once filled; a streamed entry is held by one reader at a time.
struct ArchiveBlockCacheEntry
{
    // Changed under m_CacheMutex. A failed fill sets it back to kNoBlock, which tells waiting
    // readers to search again.
    uint32_t m_Block = kNoBlock;
    // Offset of the window within the decoded block; it stays 0 for a block decoded whole.
    uint32_t m_WindowStart = 0;
    dynamic_array<uint8_t> m_Window{kMemDynamicArray};
    // Readers that hold the entry. It is reused for another block only when this and m_Busy are
    // both 0.
    int32_t m_Users = 0;
    // For a whole block, 1 means that it is still being filled; for a streamed block, that one
    // reader owns the entry until ReleaseEntry.
    int32_t m_Busy = 0;
    // Value of m_UseStamp at the last use; the idle entry with the lowest stamp is reused first.
    uint32_t m_Stamp = 0;
    // Belongs to the decompressor of m_StreamType and has to be destroyed through that one.
    void* m_StreamState = nullptr;
    int32_t m_StreamType = 0;
    // Stored bytes read from the file for the stream; those before m_InputConsumed have already
    // gone through the decoder.
    dynamic_array<uint8_t> m_Input{kMemDynamicArray};
    uint64_t m_InputConsumed = 0;
    // How many of the block's stored bytes have been taken from the file, which is also where the
    // next piece is read.
    uint64_t m_StoredRead = 0;
};

// The creator owns the first reference. The decompressor slots start as null, which
// GetDecompressorLocked takes as not yet created.
ArchiveFileReader::ArchiveFileReader(MemoryLabel label)
    : m_Label(label), m_ReferenceCount(1), m_DirectoryReady(false), m_UncompressedOffsets(kMemDynamicArray),
      m_StoredOffsets(kMemDynamicArray), m_BufferSizeHint(0), m_SkipLengthField(false), m_DirectoryBuffer(nullptr), m_OpenCount(0),
      m_FileOpen(false), m_CloseWhenIdle(true), m_DataBase(0), m_CacheEntries(kMemFile), m_UseStamp(0), m_Decompressors(),
      m_BlockDecodeCount(0)
{
}

ArchiveFileReader::~ArchiveFileReader()
{
    {
        MutexAutoLock lock(m_CacheMutex);
        // Stream states are destroyed through their decompressors, so the entries have to go
        // before the decompressors below.
        FreeCacheEntries();
        for (Decompressor*& decompressor : m_Decompressors)
        {
            DestroyDecompressor(decompressor, kMemFile);
            decompressor = nullptr;
        }
    }
    if (m_DirectoryBuffer != nullptr)
        m_DirectoryBuffer->Release();
    MutexAutoLock lock(m_FileMutex);
    if (m_FileOpen)
    {
        m_Accessor.Close();
        m_FileOpen = false;
    }
}

void ArchiveFileReader::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) == 0)
    {
        // The label is a member, so it is copied before the destructor runs and is still needed to
        // free the memory afterwards.
        const MemoryLabel label = m_Label;
        this->~ArchiveFileReader();
        FreeWithLabel(this, label);
    }
}

bool ArchiveFileReader::Open()
{
    MutexAutoLock lock(m_FileMutex);
    // The count rises even when opening fails, so each Open is paired with one ReleaseFile
    // whatever it returned. ArchiveEntryFile relies on this, as its Close does not look at the
    // result.
    ++m_OpenCount;
    if (m_FileOpen)
        return true;
    if (!m_Accessor.Open(m_File, kFileRead, 0))
    {
        LogMessage(FormatString("Unable to open archive file: %s", m_File.GetPath()).c_str(), 0, "", __LINE__, 0x1);
        return false;
    }
    m_FileOpen = true;
    return true;
}

void ArchiveFileReader::ReleaseFile()
{
    MutexAutoLock lock(m_FileMutex);
    // Without closing when idle, the count is not lowered and the file stays open until the
    // destructor. A release at count 0 is ignored, so the unsigned count cannot wrap.
    if (!m_CloseWhenIdle || m_OpenCount == 0)
        return;
    if (--m_OpenCount == 0)
    {
        if (m_FileOpen)
        {
            m_Accessor.Close();
            m_FileOpen = false;
        }
        // The cache mutex is taken inside the file mutex here, so code that holds the cache mutex
        // must not take the file mutex, or two threads could block each other.
        MutexAutoLock cacheLock(m_CacheMutex);
        FreeCacheEntries();
    }
}

uint32_t ArchiveFileReader::GetOpenCount()
{
    MutexAutoLock lock(m_FileMutex);
    return m_OpenCount;
}

bool ArchiveFileReader::IsFileOpen()
{
    MutexAutoLock lock(m_FileMutex);
    return m_FileOpen;
}

uint64_t ArchiveFileReader::GetFilePosition()
{
    MutexAutoLock lock(m_FileMutex);
    // 0 can mean either the start of the file or a closed file.
    return m_FileOpen ? m_Accessor.Position() : 0;
}

size_t ArchiveFileReader::GetCacheEntryCount()
{
    MutexAutoLock lock(m_CacheMutex);
    return m_CacheEntries.size();
}

int32_t ArchiveFileReader::ReadHeader(const char* path, uint64_t archiveBase)
{
    FileEntry entry(path);
    return ReadHeader(entry, archiveBase, true);
}

// Returns 0 on success, 1 when bytes are missing or cannot be reached, and -1 for a damaged or
// unknown header or a file that does not open. On success the open taken here is kept, so the
// caller owes one ReleaseFile.
int32_t ArchiveFileReader::ReadHeader(const FileEntry& file, uint64_t archiveBase, bool closeWhenIdle)
{
    {
        MutexAutoLock lock(m_FileMutex);
        m_File = file;
        m_CloseWhenIdle = closeWhenIdle;
    }
    int32_t result = -1;
    if (Open())
    {
        MutexAutoLock lock(m_FileMutex);
        result = ParseHeader(archiveBase);
        // Only damage is logged: a result of 1 can simply mean that the header has not fully
        // arrived and will be tried again.
        if (result == -1)
            LogMessage(FormatString("Unable to read header from archive file: %s", m_File.GetPath()).c_str(), 0, "", __LINE__, 0x1);
    }
    if (result != 0)
    {
        // A failed header leaves nothing open, whatever the idle setting.
        MutexAutoLock lock(m_FileMutex);
        // ReleaseFile does nothing while this flag is false, so it is set for the one call and
        // then restored. ReleaseFile also locks m_FileMutex again, which needs a mutex that its
        // owner may lock twice.
        m_CloseWhenIdle = true;
        ReleaseFile();
        m_CloseWhenIdle = closeWhenIdle;
        return result;
    }
    // This has to follow ParseHeader, which may still shorten the first block's stored size at its
    // very end.
    BuildOffsets();
    return 0;
}

int32_t ArchiveFileReader::ParseHeader(uint64_t archiveBase)
{
    // Each attempt starts from empty tables, so a header that was incomplete can be parsed again
    // from its beginning when more bytes are there.
    m_BlocksInfo.m_Blocks.clear();
    m_Nodes.clear();
    m_DirectoryReady = false;
    m_SkipLengthField = false;
    // Seek takes a signed offset, so a base above the largest signed 64-bit value is refused
    // before the cast could make it negative.
    if (archiveBase > 0x7FFFFFFFFFFFFFFFull || !m_Accessor.Seek(static_cast<int64_t>(archiveBase), kFileSeekBegin))
        return 1;
    if (!ReadNullTerminatedString(m_Accessor, m_Header.m_Signature))
        return 1;
    bool legacyWeb = false;
    if (m_Header.m_Signature.compare(kArchiveSignature) == 0)
    {
        const int32_t result = ParseInfo(archiveBase);
        if (result != 0)
            return result;
    }
    else if (m_Header.IsLegacyArchiveOrRaw())
    {
        const int32_t result = ReadLegacyHeaderAndDirectory(m_Accessor, m_Header, m_BlocksInfo, m_Nodes);
        if (result != 0)
            return result;
        // The directory was read together with the header, so ReadData need not look for it in the
        // data.
        m_DirectoryReady = true;
    }
    else if (m_Header.m_Signature.compare(kArchiveWebSignature) == 0)
    {
        const uint64_t afterSignature = m_Accessor.Position();
        uint32_t version = 0;
        if (!ReadBigEndianUInt32(m_Accessor, version))
            return 1;
        // Version 6 has the layout of the kArchiveSignature format behind another signature. It is
        // renamed so that later code treats it alike, and the flag keeps the difference.
        if (version == 6)
        {
            m_Header.m_Signature = kArchiveSignature;
            m_Header.m_Flags |= kArchiveWebHeader;
        }
        // The version was only peeked at; both parsers below expect to start right behind the
        // signature.
        if (!m_Accessor.Seek(static_cast<int64_t>(afterSignature), kFileSeekBegin))
            return 1;
        m_Header.m_Flags &= ~uint32_t(kArchiveInfoCompressionMask | kArchiveDirectoryInInfo);
        if (version == 6)
        {
            const int32_t result = ParseInfo(archiveBase);
            if (result != 0)
                return result;
        }
        else
        {
            const int32_t result = ReadLegacyStreamHeader(m_Accessor, m_Header, m_BlocksInfo);
            if (result != 0)
                return result;
            // This form brings no directory with its header. m_DirectoryReady stays false, and
            // DiscoverDirectory finds the nodes once the data is read.
            legacyWeb = true;
        }
    }
    else
    {
        return -1;
    }

    // The tables are checked before any offset derived from them is used.
    const int32_t valid = ValidateTables();
    if (valid != 0)
        return valid;
    m_DataBase = archiveBase + m_Header.GetDataOffset();
    if (m_DataBase > 0x7FFFFFFFFFFFFFFFull || !m_Accessor.Seek(static_cast<int64_t>(m_DataBase), kFileSeekBegin))
        return 1;
    // The first block's stored size includes the 8-byte length field. Taking it off leaves what
    // the decoder sees, 992 of 1000 for example, and ReadStored steps over the field in the file.
    // A size of at least 9 leaves at least one byte.
    if (legacyWeb && !m_BlocksInfo.m_Blocks.empty() && m_BlocksInfo.m_Blocks[0].m_CompressedSize >= 9)
    {
        m_SkipLengthField = true;
        m_BlocksInfo.m_Blocks[0].m_CompressedSize -= kLegacyLengthFieldSize;
    }
    return 0;
}

// Reads the header fields, then the block table and, when flagged, the directory. The result codes
// are those of ReadHeader; the caller has placed the file right behind the signature.
int32_t ArchiveFileReader::ParseInfo(uint64_t archiveBase)
{
    const int32_t fields = ReadArchiveHeaderFields(m_Accessor, m_Header);
    if (fields != 0)
        return fields;
    // The header and the info lie inside the archive's total size.
    const uint64_t headerSize = m_Header.GetHeaderSize();
    if (m_Header.m_TotalSize < headerSize + m_Header.m_CompressedInfoSize)
        return -1;
    const uint64_t infoOffset = archiveBase + m_Header.GetInfoOffset();
    if (infoOffset > 0x7FFFFFFFFFFFFFFFull || !m_Accessor.Seek(static_cast<int64_t>(infoOffset), kFileSeekBegin))
        return 1;
    const int32_t type = static_cast<int32_t>(m_Header.m_Flags & kArchiveInfoCompressionMask);
    const bool withDirectory = (m_Header.m_Flags & kArchiveDirectoryInInfo) != 0;
    int32_t result = 0;
    if (type != kCompressionNone)
    {
        const uint64_t stored = m_Header.m_CompressedInfoSize;
        const uint64_t size = m_Header.m_UncompressedInfoSize;
        // Checked before anything is allocated, because size comes from the header and decides how
        // large the output buffer is.
        if (size > MaxDecodedInfoSize(type, stored))
            return -1;
        Decompressor* decompressor = CreateDecompressor(type, kMemTempAlloc);
        if (decompressor == nullptr)
            return -1;
        // The stored info is read whole: nothing is allocated for it before the file
        // holds it, so that a size stated past the file's end costs nothing.
        if (m_Accessor.Size() < infoOffset + stored)
            return 1;
        // The extra byte keeps the request above zero when the stored info is empty.
        uint8_t* input = static_cast<uint8_t*>(MallocWithLabel(stored + 1, 16, kMemTempAlloc));
        uint64_t read = 0;
        if (stored > 0 && (!m_Accessor.Read(stored, input, &read) || read != stored))
        {
            FreeWithLabel(input, kMemTempAlloc);
            DestroyDecompressor(decompressor, kMemTempAlloc);
            return 1;
        }
        uint8_t* info = static_cast<uint8_t*>(MallocWithLabel(size + 1, 16, kMemTempAlloc));
        uint64_t consumed = stored;
        uint64_t produced = size;
        // The whole stored info is at hand, so an info that does not decode to its
        // stated size is damaged, not incomplete.
        if (!decompressor->DecompressMemory(input, &consumed, info, &produced) || produced != size)
            result = -1;
        FreeWithLabel(input, kMemTempAlloc);
        DestroyDecompressor(decompressor, kMemTempAlloc);
        if (result == 0)
        {
            FileEntry memoryEntry;
            CreateMemoryFileEntry(memoryEntry, kMemTempAlloc, kFileRead, info, size, false);
            FileAccessor infoFile;
            infoFile.Open(memoryEntry, kFileRead, 0);
            result = ReadArchiveBlockTable(infoFile, m_BlocksInfo, size);
            // The directory follows the block table, so it may use only what the table leaves of
            // the info.
            if (result == 0 && withDirectory)
                result = ReadArchiveDirectory(infoFile, m_Header, m_Nodes, size - GetBlockTableSize(m_BlocksInfo.m_Blocks.size()));
            infoFile.Close();
            // Every byte of a decoded info is present: a short table is damage.
            if (result == 1)
                result = -1;
        }
        FreeWithLabel(info, kMemTempAlloc);
        if (result != 0)
            return result;
    }
    else
    {
        const uint64_t size = m_Header.m_CompressedInfoSize;
        // An uncompressed info is parsed straight from the file, so a result of 1 is passed on:
        // here the missing bytes may still arrive, unlike in a decoded info.
        result = ReadArchiveBlockTable(m_Accessor, m_BlocksInfo, size);
        if (result == 0 && withDirectory)
            result = ReadArchiveDirectory(m_Accessor, m_Header, m_Nodes, size - GetBlockTableSize(m_BlocksInfo.m_Blocks.size()));
        if (result != 0)
            return result;
    }
    // Set even when the info holds no directory: m_Nodes is then empty, and ReadData does not
    // search the data for one.
    m_DirectoryReady = true;
    return 0;
}

int32_t ArchiveFileReader::ValidateTables()
{
    uint64_t stored = 0;
    uint64_t uncompressed = 0;
    for (const ArchiveBlock& block : m_BlocksInfo.m_Blocks)
    {
        stored += block.m_CompressedSize;
        uncompressed += block.m_UncompressedSize;
        const int32_t type = block.GetCompression();
        // A raw block's bytes are its stored bytes; a block decoded whole cannot
        // expand beyond what its stored bytes can hold (and is decoded into memory
        // of its stated size).
        if (type == kCompressionNone && block.m_CompressedSize != block.m_UncompressedSize)
            return -1;
        // Streamed blocks are exempt because they are decoded window by window, and equal sizes
        // because IsRawBlock has such a block read without decoding.
        if (type != kCompressionNone && !block.IsStreamed() && block.m_CompressedSize != block.m_UncompressedSize &&
            block.m_UncompressedSize > MaxDecodedInfoSize(type, block.m_CompressedSize))
            return -1;
    }
    if (!m_Header.IsLegacy())
    {
        // The stored blocks lie inside the archive: before the info when it is at
        // the end, else before the end of the archive.
        const uint64_t end = (m_Header.m_Flags & kArchiveInfoAtEnd) ? m_Header.GetInfoOffset() : m_Header.m_TotalSize;
        if (m_Header.GetDataOffset() + stored > end)
            return -1;
    }
    for (const ArchiveNode& node : m_Nodes)
    {
        // Comparing with the remainder avoids a sum that could wrap. With 1000 bytes of data, a
        // node at 900 with size 200 fails, because only 100 are left.
        if (node.m_Offset > uncompressed || node.m_Size > uncompressed - node.m_Offset)
            return -1;
    }
    return 0;
}

// Builds running sums with one extra element for the total: decoded sizes 100 and 50 give the
// offsets 0, 100 and 150. A block's end is thus the next element, also for the last block.
void ArchiveFileReader::BuildOffsets()
{
    const size_t count = m_BlocksInfo.m_Blocks.size();
    m_UncompressedOffsets.resize_uninitialized(count + 1);
    m_StoredOffsets.resize_uninitialized(count + 1);
    uint64_t uncompressed = 0;
    uint64_t stored = 0;
    uint64_t hint = 65536;
    float ratio = FLT_MAX;
    for (size_t i = 0; i < count; ++i)
    {
        const ArchiveBlock& block = m_BlocksInfo.m_Blocks[i];
        m_UncompressedOffsets[i] = uncompressed;
        m_StoredOffsets[i] = stored;
        uncompressed += block.m_UncompressedSize;
        stored += block.m_CompressedSize;
        // Streamed blocks do not raise the hint, as their stored bytes are read in pieces of at
        // most 65536.
        if (!block.IsStreamed() && block.m_CompressedSize > hint)
            hint = block.m_CompressedSize;
        // Empty blocks are left out, so the ratio is neither zero nor the result of a division by
        // zero.
        if (block.m_UncompressedSize != 0 && block.m_CompressedSize != 0)
            ratio = std::min(ratio, float(block.m_CompressedSize) / float(block.m_UncompressedSize));
    }
    m_UncompressedOffsets[count] = uncompressed;
    m_StoredOffsets[count] = stored;
    // Scales the largest stored size by the strongest compression found: 65536 with a ratio of 0.5
    // gives 131072. Without a usable block the ratio stays FLT_MAX and the hint becomes 0.
    const float scaled = float(hint) / ratio;
    // Converting a float beyond the range of uint32_t is undefined, so large values are capped
    // before the cast.
    m_BufferSizeHint = scaled >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
}

// Matches the path byte for byte, so case and separators count. The result points into m_Nodes and
// is valid only until that list is replaced or cleared.
const ArchiveNode* ArchiveFileReader::FindNode(const char* path) const
{
    const size_t length = strlen(path);
    for (const ArchiveNode& node : m_Nodes)
    {
        if (node.m_Path.size() == length && memcmp(node.m_Path.c_str(), path, length) == 0)
            return &node;
    }
    return nullptr;
}

bool ArchiveFileReader::HasStreamedCompressedBlocks() const
{
    for (const ArchiveBlock& block : m_BlocksInfo.m_Blocks)
    {
        if (block.IsStreamed() && block.GetCompression() != kCompressionNone)
            return true;
    }
    return false;
}

// storedOffset counts the bytes the decoder sees, from the start of the data. The result is false
// only when the file is closed; a short read is true with a smaller count.
bool ArchiveFileReader::ReadStored(uint64_t storedOffset, uint64_t size, void* destination, uint64_t* read)
{
    *read = 0;
    MutexAutoLock lock(m_FileMutex);
    if (!m_FileOpen)
        return false;
    uint8_t* out = static_cast<uint8_t*>(destination);
    // A read that starts before the length field is split around it: 20 bytes from offset 0 become
    // 5 bytes at file offset 0 of the data and 15 at offset 13.
    if (m_SkipLengthField && storedOffset < kLegacyLengthFieldStart && size > 0)
    {
        const uint64_t head = std::min(size, kLegacyLengthFieldStart - storedOffset);
        uint64_t got = 0;
        m_Accessor.ReadAt(m_DataBase + storedOffset, head, out, &got);
        *read = got;
        // The bytes behind the gap must not be joined to an incomplete head, so the read ends
        // here.
        if (got < head)
            return true;
        storedOffset += head;
        size -= head;
        out += head;
    }
    if (size == 0)
        return true;
    // Every stored byte from offset 5 on lies 8 bytes further along in the file, including those
    // of later blocks.
    const uint64_t position = m_DataBase + storedOffset + (m_SkipLengthField ? kLegacyLengthFieldSize : 0);
    uint64_t got = 0;
    // A read at or beyond the end of a file that is still arriving brings nothing:
    // that is a short read, not a failure.
    m_Accessor.ReadAt(position, size, out, &got);
    *read += got;
    return true;
}

// Walks the blocks from the one that holds offset and stops at the first short piece, so the bytes
// returned are always contiguous. On failure, read still tells how many bytes came before it.
bool ArchiveFileReader::ReadData(uint64_t offset, uint64_t size, void* destination, uint64_t* read)
{
    if (read != nullptr)
        *read = 0;
    const size_t count = m_BlocksInfo.m_Blocks.size();
    if (count == 0 || offset >= m_UncompressedOffsets[count])
        return false;
    // Finds the last block that starts at or before offset: with starts 0, 100 and 150, offset 100
    // gives block 1. Of several blocks with the same start it takes the last, which passes over
    // empty ones. The total is not searched.
    uint32_t index = static_cast<uint32_t>(std::upper_bound(m_UncompressedOffsets.begin(), m_UncompressedOffsets.begin() + count, offset) -
        m_UncompressedOffsets.begin() - 1);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t copied = 0;
    bool ok = true;
    while (copied < size && index < count)
    {
        const uint64_t position = offset + copied;
        const uint64_t inBlock = position - m_UncompressedOffsets[index];
        const uint64_t blockSize = m_BlocksInfo.m_Blocks[index].m_UncompressedSize;
        const uint64_t want = std::min(size - copied, blockSize - inBlock);
        // As size is not reached yet, this means an empty block; stepping on keeps the loop from
        // standing still.
        if (want == 0)
        {
            ++index;
            continue;
        }
        uint64_t got = 0;
        if (IsRawBlock(index))
        {
            // Raw blocks that follow each other are one run of stored bytes: read
            // them with one request.
            uint32_t last = index;
            while (last + 1 < count && IsRawBlock(last + 1))
                ++last;
            // The run may end inside its last block when the caller wants less; the loop then ends
            // on copied.
            const uint64_t run = std::min(size - copied, m_UncompressedOffsets[last + 1] - position);
            if (!ReadStored(m_StoredOffsets[index] + inBlock, run, out + copied, &got))
            {
                ok = false;
                break;
            }
            copied += got;
            if (got < run)
                break;
            index = last + 1;
            continue;
        }
        if (ReadFromBlock(index, inBlock, want, out + copied, &got) < 0)
        {
            ok = false;
            break;
        }
        copied += got;
        if (got < want)
            break;
        ++index;
    }
    if (read != nullptr)
        *read = copied;
    // A directory stored in the data is collected from the bytes that callers read anyway; a
    // failed read contributes nothing.
    if (ok && copied > 0 && !IsDirectoryReady())
        DiscoverDirectory(offset, destination, copied);
    return ok;
}

bool ArchiveFileReader::IsRawBlock(uint32_t index) const
{
    const ArchiveBlock& block = m_BlocksInfo.m_Blocks[index];
    // A streamed block is decoded even when both sizes are equal; only a block decoded whole
    // counts as stored unchanged in that case.
    return block.GetCompression() == kCompressionNone || (!block.IsStreamed() && block.m_CompressedSize == block.m_UncompressedSize);
}

// Expects a range inside the block. Returns 0 also for a short read, with got telling how much
// came, -1 for data that does not decode and -2 when the file is closed.
int32_t ArchiveFileReader::ReadFromBlock(uint32_t index, uint64_t inBlock, uint64_t size, uint8_t* destination, uint64_t* got)
{
    *got = 0;
    const ArchiveBlock& block = m_BlocksInfo.m_Blocks[index];
    const int32_t type = block.GetCompression();
    const bool streamed = block.IsStreamed();
    if (type == kCompressionNone || (!streamed && block.m_CompressedSize == block.m_UncompressedSize))
        return ReadStored(m_StoredOffsets[index] + inBlock, size, destination, got) ? 0 : -2;

    // A read of a whole block decodes straight into the caller's memory.
    if (!streamed && inBlock == 0 && size == block.m_UncompressedSize)
    {
        // This path neither looks into the cache nor fills it, which saves a copy and leaves the
        // cached blocks in place.
        const int32_t result = DecodeWholeBlockInto(index, destination);
        if (result == 0)
            *got = size;
        // Missing stored bytes become a short read of 0 bytes; only real failures stay negative.
        return result == 1 ? 0 : result;
    }

    bool acquired = false;
    ArchiveBlockCacheEntry* entry = FindOrAcquireEntry(index, inBlock, &acquired);
    if (entry == nullptr)
        return -1;
    if (!streamed)
    {
        if (acquired)
        {
            const int32_t result = FillWholeBlock(entry);
            if (result != 0)
            {
                // Clearing the entry sends the readers that wait for it back to search; one of
                // them may then try the fill itself.
                ReleaseEntry(entry, true);
                return result == 1 ? 0 : result;
            }
        }
        // The copy runs without the mutex: the user count keeps the entry from being reused until
        // ReleaseEntry.
        memcpy(destination, entry->m_Window.data() + inBlock, size);
        *got = size;
        ReleaseEntry(entry, false);
        return 0;
    }

    uint64_t copied = 0;
    // Windows only move forward, and those before the wanted position are decoded and dropped. A
    // new entry asked for position 150000 fills three windows, up to 196607, before it copies
    // anything.
    while (copied < size)
    {
        const uint64_t position = inBlock + copied;
        const uint64_t windowEnd = uint64_t(entry->m_WindowStart) + entry->m_Window.size();
        if (position >= entry->m_WindowStart && position < windowEnd)
        {
            const uint64_t piece = std::min(size - copied, windowEnd - position);
            memcpy(destination + copied, entry->m_Window.data() + (position - entry->m_WindowStart), piece);
            copied += piece;
            continue;
        }
        const int32_t result = FillNextWindow(entry);
        if (result < 0)
        {
            ReleaseEntry(entry, true);
            *got = copied;
            return result;
        }
        // Bytes of a partly filled window are not returned now; they stay in the entry for a later
        // read at this position. The empty window at the block's end would otherwise keep the loop
        // running.
        if (result == 1 || entry->m_Window.empty())
            break;
    }
    *got = copied;
    ReleaseEntry(entry, false);
    return 0;
}

uint64_t ArchiveFileReader::StoredBytesPresent(uint32_t index)
{
    const uint64_t start = m_DataBase + m_StoredOffsets[index] + (m_SkipLengthField ? kLegacyLengthFieldSize : 0);
    MutexAutoLock lock(m_FileMutex);
    const uint64_t length = m_FileOpen ? m_Accessor.Size() : 0;
    // For a block at file offset 1000 with 500 stored bytes, a file of 1200 bytes holds 200. A
    // closed file counts as holding none.
    return length > start ? std::min<uint64_t>(length - start, m_BlocksInfo.m_Blocks[index].m_CompressedSize) : 0;
}

// destination needs room for the block's whole decoded size. Returns 0 when decoded, 1 when stored
// bytes are missing, -1 when decoding fails and -2 when the file is closed.
int32_t ArchiveFileReader::DecodeWholeBlockInto(uint32_t index, uint8_t* destination)
{
    const ArchiveBlock& block = m_BlocksInfo.m_Blocks[index];
    if (StoredBytesPresent(index) < block.m_CompressedSize)
        return 1;
    Decompressor* decompressor;
    {
        MutexAutoLock lock(m_CacheMutex);
        decompressor = GetDecompressorLocked(block.GetCompression());
    }
    if (decompressor == nullptr)
        return -1;
    uint8_t* input = static_cast<uint8_t*>(MallocWithLabel(uint64_t(block.m_CompressedSize) + 1, 16, kMemTempAlloc));
    uint64_t read = 0;
    int32_t result = 0;
    if (!ReadStored(m_StoredOffsets[index], block.m_CompressedSize, input, &read))
        result = -2;
    else if (read < block.m_CompressedSize)
        result = 1;
    else
    {
        uint64_t consumed = block.m_CompressedSize;
        uint64_t produced = block.m_UncompressedSize;
        if (!decompressor->DecompressMemory(input, &consumed, destination, &produced) || produced != block.m_UncompressedSize)
            result = -1;
        // Counts the attempt, whether or not it decoded.
        __atomic_add_fetch(&m_BlockDecodeCount, 1, __ATOMIC_RELAXED);
    }
    FreeWithLabel(input, kMemTempAlloc);
    return result;
}

// The caller holds m_CacheMutex, as two threads could otherwise create the same decompressor
// twice. Each is made on first use and kept until the destructor.
Decompressor* ArchiveFileReader::GetDecompressorLocked(int32_t type)
{
    // The type is used as an array index and comes from the block table, so values outside the
    // range stop here.
    if (type <= kCompressionNone || type >= 5)
        return nullptr;
    if (m_Decompressors[type] == nullptr)
        m_Decompressors[type] = CreateDecompressor(type, kMemFile);
    return m_Decompressors[type];
}

// Returns an entry for the block with the caller counted as a user, to be given back through
// ReleaseEntry. With acquired set, the entry is empty and the caller has to fill it. Null means
// that no decoder or stream state could be had.
ArchiveBlockCacheEntry* ArchiveFileReader::FindOrAcquireEntry(uint32_t index, uint64_t inBlock, bool* acquired)
{
    const ArchiveBlock& block = m_BlocksInfo.m_Blocks[index];
    const bool streamed = block.IsStreamed();
    for (;;)
    {
        ArchiveBlockCacheEntry* shared = nullptr;
        {
            MutexAutoLock lock(m_CacheMutex);
            for (ArchiveBlockCacheEntry* entry : m_CacheEntries)
            {
                if (entry->m_Block != index)
                    continue;
                if (!streamed)
                {
                    // Counted while the mutex is still held, so the entry cannot be reused for
                    // another block during the wait below.
                    __atomic_add_fetch(&entry->m_Users, 1, __ATOMIC_ACQ_REL);
                    shared = entry;
                    break;
                }
                // A busy stream is in use by another reader; skipping it lets two readers of one
                // block work on separate entries.
                if (!CompareAndSwap(&entry->m_Busy, 0, 1))
                    continue;
                const uint64_t windowEnd = uint64_t(entry->m_WindowStart) + entry->m_Window.size();
                // The window's end counts as a match, because the stream can continue there. With
                // a window from 65536 to 131071, position 131072 fits, but position 1000 does not,
                // as a stream cannot go back.
                if (inBlock >= entry->m_WindowStart && inBlock <= windowEnd)
                {
                    __atomic_add_fetch(&entry->m_Users, 1, __ATOMIC_ACQ_REL);
                    entry->m_Stamp = ++m_UseStamp;
                    *acquired = false;
                    return entry;
                }
                __atomic_store_n(&entry->m_Busy, 0, __ATOMIC_RELEASE);
            }
            if (shared == nullptr)
            {
                // Least recently used among the idle entries; a new one only when
                // every entry is in use.
                ArchiveBlockCacheEntry* chosen = nullptr;
                for (ArchiveBlockCacheEntry* entry : m_CacheEntries)
                {
                    if (__atomic_load_n(&entry->m_Busy, __ATOMIC_ACQUIRE) != 0 || __atomic_load_n(&entry->m_Users, __ATOMIC_ACQUIRE) != 0)
                        continue;
                    if (chosen == nullptr || entry->m_Stamp < chosen->m_Stamp)
                        chosen = entry;
                }
                if (chosen == nullptr)
                {
                    chosen = QUARN_NEW(ArchiveBlockCacheEntry, kMemFile)();
                    m_CacheEntries.push_back(chosen);
                }
                const int32_t type = block.GetCompression();
                Decompressor* decompressor = GetDecompressorLocked(type);
                if (decompressor == nullptr)
                    return nullptr;
                // A state of the same type is handed to CreateStreamState again. One of another
                // type, or one that a whole block has no use for, is destroyed through its own
                // decompressor.
                const bool keepState = streamed && chosen->m_StreamState != nullptr && chosen->m_StreamType == type;
                if (chosen->m_StreamState != nullptr && !keepState)
                {
                    if (Decompressor* old = GetDecompressorLocked(chosen->m_StreamType))
                        old->DestroyStreamState(chosen->m_StreamState);
                    chosen->m_StreamState = nullptr;
                }
                if (streamed)
                {
                    if (!decompressor->CreateStreamState(&chosen->m_StreamState))
                        return nullptr;
                    chosen->m_StreamType = type;
                }
                chosen->m_Block = index;
                chosen->m_WindowStart = 0;
                chosen->m_Window.clear();
                chosen->m_Input.clear();
                chosen->m_InputConsumed = 0;
                chosen->m_StoredRead = 0;
                chosen->m_Stamp = ++m_UseStamp;
                __atomic_store_n(&chosen->m_Users, 1, __ATOMIC_RELEASE);
                // Other readers of a whole block now wait until FillWholeBlock or ReleaseEntry
                // clears this.
                __atomic_store_n(&chosen->m_Busy, 1, __ATOMIC_RELEASE);
                *acquired = true;
                return chosen;
            }
        }
        // Wait, outside the mutex, while another reader fills the shared entry.
        while (__atomic_load_n(&shared->m_Busy, __ATOMIC_ACQUIRE) != 0)
            Thread::Sleep(0.01);
        {
            MutexAutoLock lock(m_CacheMutex);
            // The block differs when the fill failed and the entry was cleared. The user count is
            // then given back and the search starts anew.
            if (shared->m_Block == index)
            {
                shared->m_Stamp = ++m_UseStamp;
                *acquired = false;
                return shared;
            }
            __atomic_sub_fetch(&shared->m_Users, 1, __ATOMIC_ACQ_REL);
        }
    }
}

// With clear, the content is given up but the buffers and the stream state stay for the next use.
// The block is reset before m_Busy, so a woken reader does not take failed content for good.
void ArchiveFileReader::ReleaseEntry(ArchiveBlockCacheEntry* entry, bool clear)
{
    MutexAutoLock lock(m_CacheMutex);
    if (clear)
        entry->m_Block = kNoBlock;
    __atomic_sub_fetch(&entry->m_Users, 1, __ATOMIC_ACQ_REL);
    __atomic_store_n(&entry->m_Busy, 0, __ATOMIC_RELEASE);
}

int32_t ArchiveFileReader::FillWholeBlock(ArchiveBlockCacheEntry* entry)
{
    const ArchiveBlock& block = m_BlocksInfo.m_Blocks[entry->m_Block];
    // A block decoded whole needs all its stored bytes: until the file holds them it
    // reads short, before its window (of the stated decoded size) is allocated.
    if (StoredBytesPresent(entry->m_Block) < block.m_CompressedSize)
        return 1;
    entry->m_Window.resize_uninitialized(block.m_UncompressedSize);
    const int32_t result = DecodeWholeBlockInto(entry->m_Block, entry->m_Window.data());
    if (result == 0)
    {
        entry->m_WindowStart = 0;
        // Published only after the window is complete; the release store pairs with the acquire
        // load of waiting readers. After a failure m_Busy stays set until ReleaseEntry.
        __atomic_store_n(&entry->m_Busy, 0, __ATOMIC_RELEASE);
    }
    return result;
}

// Replaces the window by the one that follows it; the caller must own the entry. Returns 0 for a
// full window, 1 when the stored bytes ran out early, and a negative value on failure. A block of
// 150000 bytes gives windows of 65536, 65536 and 18928.
int32_t ArchiveFileReader::FillNextWindow(ArchiveBlockCacheEntry* entry)
{
    const uint32_t index = entry->m_Block;
    const ArchiveBlock& block = m_BlocksInfo.m_Blocks[index];
    Decompressor* decompressor;
    {
        MutexAutoLock lock(m_CacheMutex);
        decompressor = GetDecompressorLocked(block.GetCompression());
    }
    if (decompressor == nullptr || entry->m_StreamState == nullptr)
        return -1;
    // The next window starts where the last one really ended, so a window cut short is continued
    // without a gap.
    const uint64_t start = uint64_t(entry->m_WindowStart) + entry->m_Window.size();
    const uint64_t length = std::min<uint64_t>(block.m_UncompressedSize - start, kStreamWindowSize);
    entry->m_WindowStart = static_cast<uint32_t>(start);
    entry->m_Window.clear();
    if (length == 0)
        return 0;
    entry->m_Window.resize_uninitialized(length);
    uint64_t filled = 0;
    while (filled < length)
    {
        // Input left over from the last window is used up before more is read from the file.
        if (entry->m_InputConsumed == entry->m_Input.size())
        {
            const uint64_t remaining = block.m_CompressedSize - entry->m_StoredRead;
            if (remaining == 0)
                break;
            const uint64_t piece = std::min(remaining, kStreamInputPiece);
            entry->m_Input.resize_uninitialized(piece);
            uint64_t read = 0;
            if (!ReadStored(m_StoredOffsets[index] + entry->m_StoredRead, piece, entry->m_Input.data(), &read))
                return -2;
            // Cut to what arrived, so the decoder is not given bytes that were never read.
            entry->m_Input.resize_uninitialized(read);
            entry->m_InputConsumed = 0;
            if (entry->m_StoredRead == 0 && block.GetCompression() == kCompressionLzma)
            {
                // An LZMA stream never looks further back than the bytes it has
                // produced, and the block's stored bytes in the file bound how many
                // those can be: the dictionary is limited by both. While the block is
                // still arriving, properties that ask for more than its present bytes
                // bound (or that are not all there) wait for more bytes, so that
                // sizes stated past the file's end never reserve memory.
                const uint64_t present = StoredBytesPresent(index);
                // With 1000 bytes present the bound is 5144576. An 8 MiB dictionary for a 16 MiB
                // block therefore waits, until 1792 bytes are present and the bound reaches
                // 8388608.
                const uint64_t presentBound = MaxDecodedInfoSize(kCompressionLzma, present);
                const bool complete = present == block.m_CompressedSize;
                if (!complete &&
                    (read < kLzmaPropertiesBytes ||
                        std::min(StatedLzmaDictionary(entry->m_Input.data()), std::max<uint64_t>(block.m_UncompressedSize, kLzmaSmallestDictionary)) >
                            presentBound))
                {
                    // m_StoredRead has not moved yet, so the next call reads the same bytes again
                    // and decides anew.
                    entry->m_Input.clear();
                    entry->m_Window.clear();
                    return 1;
                }
                if (read >= kLzmaPropertiesBytes)
                    LimitLzmaDictionary(entry->m_Input.data(), std::min<uint64_t>(block.m_UncompressedSize, presentBound));
            }
            entry->m_StoredRead += read;
            // The file holds nothing more for now; what has been decoded so far is kept.
            if (read == 0)
                break;
        }
        // Tells the decoder that no input follows and that this window reaches the block's end;
        // both have to be true.
        const bool finish = entry->m_StoredRead == block.m_CompressedSize && start + length == block.m_UncompressedSize;
        uint64_t in = entry->m_Input.size() - entry->m_InputConsumed;
        uint64_t out = length - filled;
        // in and out carry the available sizes into the call and the used sizes back.
        if (!decompressor->DecompressStream(entry->m_StreamState, entry->m_Input.data() + entry->m_InputConsumed, &in,
                entry->m_Window.data() + filled, &out, finish))
            return -1;
        entry->m_InputConsumed += in;
        filled += out;
        // Without progress on either side another round would change nothing and the loop would
        // not end.
        if (in == 0 && out == 0)
            break;
    }
    __atomic_add_fetch(&m_BlockDecodeCount, filled > 0 ? 1 : 0, __ATOMIC_RELAXED);
    // The window's size has to match its valid bytes, because both readers and the next fill
    // derive the window's end from it.
    entry->m_Window.resize_uninitialized(filled);
    return filled == length ? 0 : 1;
}

// The caller holds m_CacheMutex. User counts are not looked at, so no read may still be using an
// entry.
void ArchiveFileReader::FreeCacheEntries()
{
    for (ArchiveBlockCacheEntry* entry : m_CacheEntries)
    {
        if (entry->m_StreamState != nullptr)
        {
            if (Decompressor* decompressor = GetDecompressorLocked(entry->m_StreamType))
                decompressor->DestroyStreamState(entry->m_StreamState);
        }
        QuarnDelete(entry, kMemFile);
    }
    m_CacheEntries.clear();
}

void ArchiveFileReader::DiscoverDirectory(uint64_t offset, const void* bytes, uint64_t size)
{
    MutexAutoLock lock(m_DirectoryMutex);
    // Asked again under the mutex, as another reader may have found the directory in the meantime.
    if (IsDirectoryReady())
        return;
    const uint64_t dataSize = GetUncompressedDataSize();
    auto tryParse = [&](MemoryFileData* data) {
        FileEntry entry;
        CreateMemoryFileEntryForData(entry, kMemTempAlloc, kFileRead, data, false);
        FileAccessor file;
        file.Open(entry, kFileRead, 0);
        // Parsed into a local list, so an attempt on incomplete bytes leaves m_Nodes untouched.
        ArchiveNodeList nodes(kMemFile);
        const int32_t result = ReadLegacyDirectory(file, nodes, dataSize);
        file.Close();
        if (result != 0)
            return false;
        for (const ArchiveNode& node : nodes)
        {
            // The check of ValidateTables is repeated here, because these nodes were not known
            // when it ran.
            if (node.m_Offset > dataSize || node.m_Size > dataSize - node.m_Offset)
                return false;
        }
        m_Nodes = nodes;
        // Set after m_Nodes with release order, so a reader that sees the flag with acquire order
        // also sees the complete list.
        __atomic_store_n(&m_DirectoryReady, true, __ATOMIC_RELEASE);
        return true;
    };
    // A read from the start may hold the whole directory, so it is tried in place before anything
    // is copied.
    if (offset == 0)
    {
        ContiguousMemoryFileData* direct = QUARN_NEW(ContiguousMemoryFileData, kMemTempAlloc)(kMemTempAlloc, const_cast<void*>(bytes), size, false);
        const bool parsed = tryParse(direct);
        direct->Release();
        if (parsed)
        {
            if (m_DirectoryBuffer != nullptr)
            {
                m_DirectoryBuffer->Release();
                m_DirectoryBuffer = nullptr;
            }
            return;
        }
    }
    if (m_DirectoryBuffer == nullptr)
        m_DirectoryBuffer = QUARN_NEW(BlockMemoryFileData, kMemFile)(kMemFile, 8192);
    const uint64_t length = m_DirectoryBuffer->Length();
    // Bytes from a part that is already collected, such as a repeated read of the start, are not
    // added twice.
    if (offset < length)
        return;
    // Successive reads add up here, for example 0 to 4095 and then 4096 to 8191, and parsing is
    // tried after each until the directory is complete.
    m_DirectoryBuffer->WriteAt(length, size, bytes);
    if (tryParse(m_DirectoryBuffer))
    {
        m_DirectoryBuffer->Release();
        m_DirectoryBuffer = nullptr;
    }
}
