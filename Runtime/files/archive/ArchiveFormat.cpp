/*
 * Parses and serialises the archive format on top of FileAccessor and byte arrays. The big-endian
 * and string readers form the lowest layer; the table, directory and header parsers are built from
 * them and share one result convention, 0, 1 or -1. A parser continues at the accessor's current
 * position, so the signature must be consumed before the header fields, and fields are read
 * strictly in stored order. Counts are compared with the space their records would need before the
 * lists grow. The offset methods of ArchiveHeader then turn the parsed sizes into positions of the
 * info and the data, and the Append functions produce the same layout for writing.
 */
#include "Runtime/files/archive/ArchiveFormat.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstring>

// The signatures are compared as whole strings, and the length of the one in use is part of
// GetHeaderSize, so changing a text also moves the offsets computed from it.
const char* const kArchiveSignature = "QuarnFS";
const char* const kArchiveWebSignature = "QuarnWeb";
const char* const kArchiveRawSignature = "QuarnRaw";
const char* const kArchiveLegacySignature = "QuarnArchive";

namespace
{
// Smallest records as stored: a current-format node (offset, size, flags, empty
// path), a legacy directory entry (empty path, offset, size), a block record.
constexpr uint64_t kMinNodeRecordSize = 21;
constexpr uint64_t kMinLegacyNodeRecordSize = 9;
constexpr uint64_t kBlockRecordSize = 10;

// A read that succeeds but brings fewer bytes than asked counts as a failure here, which is what
// lets the parsers answer 1 for a file that is still arriving.
bool ReadExactly(FileAccessor& file, void* destination, uint64_t size)
{
    uint64_t read = 0;
    return file.Read(size, destination, &read) && read == size;
}

// Skips by reading into a scratch buffer instead of seeking, so a skip past the bytes present is
// noticed as a failure. A size of 40 is read as 16, 16 and 8.
bool SkipBytes(FileAccessor& file, uint64_t size)
{
    uint8_t buffer[16];
    while (size > 0)
    {
        const uint64_t piece = size < sizeof(buffer) ? size : sizeof(buffer);
        if (!ReadExactly(file, buffer, piece))
            return false;
        size -= piece;
    }
    return true;
}

// Bytes present after the accessor's position.
uint64_t BytesPresent(FileAccessor& file)
{
    const uint64_t size = file.Size();
    const uint64_t position = file.Position();
    // The position may lie at or behind the end; the comparison keeps the unsigned subtraction
    // from wrapping to a huge count.
    return size > position ? size - position : 0;
}

// Room for the records that the bytes present can hold, never more than the count.
size_t ReserveFor(uint64_t count, uint64_t present, uint64_t recordSize)
{
    // Example: a count of 1000000 with 210 bytes present and records of 21 bytes reserves 10
    // entries, so a large count alone cannot cause a large allocation.
    const uint64_t fit = present / recordSize;
    return static_cast<size_t>(count < fit ? count : fit);
}

// Stored order is offset, size, flags, path. The && chain reads from left to right and stops at
// the first short read, so reordering it would change the format.
bool ReadNode(FileAccessor& file, ArchiveNode& node)
{
    return ReadBigEndianUInt64(file, node.m_Offset) && ReadBigEndianUInt64(file, node.m_Size) &&
        ReadBigEndianUInt32(file, node.m_Flags) && ReadNullTerminatedString(file, node.m_Path);
}

int32_t ReadCurrentDirectory(FileAccessor& file, ArchiveNodeList& nodes, uint64_t limit)
{
    uint32_t count = 0;
    if (!ReadBigEndianUInt32(file, count))
        return 1;
    // The leading 4 is the count itself. With a limit of 100, four nodes need at least 4 + 84 = 88
    // bytes and pass, while five need 109 and give -1. The constant is 64 bits wide, so the
    // product cannot overflow for a 32-bit count.
    if (limit != 0 && 4 + kMinNodeRecordSize * count > limit)
        return -1;
    nodes.clear();
    nodes.reserve(ReserveFor(count, BytesPresent(file), kMinNodeRecordSize));
    for (uint32_t i = 0; i < count; ++i)
    {
        // The node is appended before it is read, so after a result of 1 the last entry may be
        // only partly filled; the list is complete only when 0 is returned.
        ArchiveNode& node = nodes.emplace_back();
        if (!ReadNode(file, node))
            return 1;
    }
    return 0;
}

// Legacy directory entries store no flags, so they are derived from the name: "level0" and
// "level0.assets" give kNodeSerializedFile, "level0.bin" gives 0. Only the last path component is
// looked at, so that a dot in a folder name does not count as an extension.
uint32_t LegacyNodeFlags(const EngineString& path)
{
    const EngineString extension = GetPathNameExtension(GetLastPathNameComponent(path));
    if (extension.empty() || extension.compare("assets") == 0 || extension.compare("sharedAssets") == 0)
        return kNodeSerializedFile;
    return 0;
}

// Steps 2 to 7 of the "QuarnWeb"/"QuarnRaw" header.
int32_t ReadLegacyStreamFields(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocks)
{
    if (!ReadBigEndianUInt32(file, header.m_FormatVersion) || !ReadNullTerminatedString(file, header.m_EngineVersion) ||
        !ReadNullTerminatedString(file, header.m_EngineRevision))
        return 1;
    // From version 4 on, 16 bytes and a 32-bit value stand before the common fields. They have to
    // be consumed here, or every later field would be read 20 bytes too early.
    if (header.m_FormatVersion >= 4)
    {
        uint32_t checksum;
        if (!SkipBytes(file, 16) || !ReadBigEndianUInt32(file, checksum))
            return 1;
    }
    uint32_t unused = 0, headerSize = 0, firstCount = 0, levelCount = 0;
    if (!ReadBigEndianUInt32(file, unused) || !ReadBigEndianUInt32(file, headerSize) || !ReadBigEndianUInt32(file, firstCount) ||
        !ReadBigEndianUInt32(file, levelCount))
        return 1;
    if (firstCount > levelCount)
        return 1;
    // The level records lie in the header: a count that the header cannot hold is damage.
    if (8ull * levelCount > headerSize)
        return -1;
    // Each pass overwrites both values, so the pair of the last level remains and becomes the
    // sizes of the single block built below. With the pairs (100, 300) and (250, 700) the block
    // has 250 stored and 700 uncompressed bytes. With no levels both stay 0.
    uint32_t storedEnd = 0, uncompressedEnd = 0;
    for (uint32_t i = 0; i < levelCount; ++i)
    {
        if (!ReadBigEndianUInt32(file, storedEnd) || !ReadBigEndianUInt32(file, uncompressedEnd))
            return 1;
    }
    // Version 1 carries no complete size, so the total stays 0; version 2 adds it, and version 3
    // adds one more 32-bit field that is only read past.
    header.m_TotalSize = 0;
    if (header.m_FormatVersion >= 2)
    {
        uint32_t completeSize = 0;
        if (!ReadBigEndianUInt32(file, completeSize))
            return 1;
        header.m_TotalSize = completeSize;
        if (header.m_FormatVersion >= 3 && !ReadBigEndianUInt32(file, unused))
            return 1;
    }
    // For legacy signatures GetInfoOffset and GetDataOffset return m_CompressedInfoSize directly,
    // so storing the header size here makes both point just behind the header.
    header.m_CompressedInfoSize = headerSize;
    header.m_UncompressedInfoSize = headerSize;
    header.m_Flags = 0;
    const bool web = header.m_Signature.compare(kArchiveWebSignature) == 0;
    blocks.m_Blocks.clear();
    ArchiveBlock block;
    block.m_UncompressedSize = uncompressedEnd;
    block.m_CompressedSize = storedEnd;
    // The legacy stream has no per-block flags. "QuarnWeb" gets compression value 1 and "QuarnRaw"
    // 0, and both are marked as one continuous stream.
    block.m_Flags = static_cast<uint16_t>((web ? 1 : 0) | kBlockStreamed);
    blocks.m_Blocks.push_back(block);
    return 0;
}

// Follows two jumps, from the start to the header and from there to the directory, then reads the
// nodes and the block tables in one pass. The signature must already be consumed, since the header
// position is read right after it.
int32_t ReadLegacyArchiveLayout(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocks, ArchiveNodeList& nodes)
{
    uint64_t headerPosition = 0;
    // Seek takes a signed offset, so a position above the largest signed 64-bit value is refused
    // before the cast could turn it negative.
    if (!ReadBigEndianUInt64(file, headerPosition) || headerPosition > 0x7FFFFFFFFFFFFFFFull ||
        !file.Seek(static_cast<int64_t>(headerPosition), kFileSeekBegin))
        return 1;
    uint32_t version = 0;
    if (!ReadBigEndianUInt32(file, version))
        return 1;
    if (version != 5)
        return -1;
    header.m_FormatVersion = version;
    // The 16 skipped bytes and the two values read into the same variable are not used; they are
    // consumed to reach the directory distance.
    uint32_t unused = 0, directoryDistance = 0;
    if (!ReadNullTerminatedString(file, header.m_EngineVersion) || !ReadNullTerminatedString(file, header.m_EngineRevision) ||
        !SkipBytes(file, 16) || !ReadBigEndianUInt32(file, unused) || !ReadBigEndianUInt32(file, unused) ||
        !ReadBigEndianUInt32(file, directoryDistance))
        return 1;
    // The distance counts from the header, not from the start of the file: a header at 4096 with a
    // distance of 64 puts the directory at 4160.
    const uint64_t directoryPosition = headerPosition + directoryDistance;
    if (!file.Seek(static_cast<int64_t>(directoryPosition), kFileSeekBegin))
        return 1;
    uint32_t dataOffset = 0, nodeCount = 0;
    if (!ReadBigEndianUInt32(file, dataOffset) || !ReadBigEndianUInt32(file, nodeCount))
        return 1;
    // The directory and the block tables end at the data when the data follows them,
    // else (header and directory written after the data) at the end of the file.
    const uint64_t tablesStart = directoryPosition + 8;
    const uint64_t tablesEnd = dataOffset > tablesStart ? dataOffset : file.Size();
    // The 8 bytes of data offset and node count are already excluded from the room, so only the
    // node records are compared with it.
    const uint64_t room = tablesEnd > tablesStart ? tablesEnd - tablesStart : 0;
    if (kMinNodeRecordSize * nodeCount > room)
        return -1;
    nodes.clear();
    nodes.reserve(ReserveFor(nodeCount, BytesPresent(file), kMinNodeRecordSize));
    for (uint32_t i = 0; i < nodeCount; ++i)
    {
        if (!ReadNode(file, nodes.emplace_back()))
            return 1;
    }
    uint32_t blockCount = 0;
    if (!ReadBigEndianUInt32(file, blockCount))
        return 1;
    blocks.m_Blocks.clear();
    if (blockCount != 0)
    {
        const uint64_t position = file.Position();
        const uint64_t left = tablesEnd > position ? tablesEnd - position : 0;
        // Both tables hold one entry more than there are blocks: an 8-byte uncompressed offset and
        // a 16-byte stored record (offset, type, streamed), together 24 bytes. Two blocks
        // therefore need 72 bytes. The count is widened before 1 is added so that the largest
        // 32-bit count does not wrap to 0.
        if (24ull * (uint64_t(blockCount) + 1) > left)
            return -1;
        blocks.m_Blocks.reserve(ReserveFor(blockCount, BytesPresent(file), 24));
        // The first table holds cumulative offsets, and a block's size is the difference of two
        // neighbours: 0, 100, 250 gives blocks of 100 and 150 bytes.
        uint64_t previous = 0;
        if (!ReadBigEndianUInt64(file, previous))
            return 1;
        for (uint32_t i = 0; i < blockCount; ++i)
        {
            uint64_t next = 0;
            if (!ReadBigEndianUInt64(file, next))
                return 1;
            // Offsets must not decrease, and a difference has to fit the 32-bit size field. The
            // order test comes first, so the subtraction is evaluated only when it cannot wrap.
            if (next < previous || next - previous > 0xFFFFFFFFull)
                return -1;
            ArchiveBlock block = {static_cast<uint32_t>(next - previous), 0, 0};
            blocks.m_Blocks.push_back(block);
            previous = next;
        }
        uint64_t previousStored = 0;
        // Record i closes block i - 1 with its offset and opens block i with its type and streamed
        // value. The first record therefore yields no size and the last one no flags, which is why
        // the loop runs one step past the block count.
        for (uint32_t i = 0; i <= blockCount; ++i)
        {
            uint64_t stored = 0;
            uint32_t type = 0, streamed = 0;
            if (!ReadBigEndianUInt64(file, stored) || !ReadBigEndianUInt32(file, type) || !ReadBigEndianUInt32(file, streamed))
                return 1;
            if (i > 0)
            {
                if (stored < previousStored || stored - previousStored > 0xFFFFFFFFull)
                    return -1;
                blocks.m_Blocks[i - 1].m_CompressedSize = static_cast<uint32_t>(stored - previousStored);
            }
            // Only the compression bits of the type and the lowest bit of the streamed value are
            // kept, so other stored bits cannot spill into the block flags.
            if (i < blockCount)
                blocks.m_Blocks[i].m_Flags = static_cast<uint16_t>((type & kBlockCompressionMask) | ((streamed & 1) ? kBlockStreamed : 0));
            previousStored = stored;
        }
    }
    // As in the other legacy layouts, the info size field carries the data position, because
    // GetDataOffset returns it unchanged for these signatures.
    header.m_CompressedInfoSize = dataOffset;
    header.m_UncompressedInfoSize = dataOffset;
    header.m_Flags = kArchiveDirectoryInInfo;
    return 0;
}
} // namespace

ArchiveHeader::ArchiveHeader()
    : m_Signature(kArchiveSignature), m_FormatVersion(6), m_EngineVersion("5.x.x"), m_EngineRevision("1.8.3k2"), m_TotalSize(0),
      m_CompressedInfoSize(0), m_UncompressedInfoSize(0), m_Flags(0)
{
}

uint64_t ArchiveHeader::GetHeaderSize() const
{
    // This branch does not use m_Signature, so the result stays the same whichever signature text
    // the header holds in memory.
    if (m_Flags & kArchiveWebHeader)
        return m_EngineVersion.size() + m_EngineRevision.size() + 36;
    // The 27 bytes are three string terminators, the 32-bit version, the 64-bit total size and
    // three 32-bit fields: 3 + 4 + 8 + 12. A default header takes 7 + 5 + 7 + 27 = 46 bytes.
    return m_Signature.size() + m_EngineVersion.size() + m_EngineRevision.size() + 27;
}

uint64_t ArchiveHeader::GetInfoOffset() const
{
    if (IsLegacy())
        return m_CompressedInfoSize;
    // The info ends with the file, so a total of 1000 and a stored info of 80 bytes put it at 920.
    // A total smaller than the info gives 0 instead of a wrapped offset.
    if (m_Flags & kArchiveInfoAtEnd)
        return m_TotalSize >= m_CompressedInfoSize ? m_TotalSize - m_CompressedInfoSize : 0;
    return GetHeaderSize();
}

uint64_t ArchiveHeader::GetDataOffset() const
{
    if (IsLegacy())
        return m_CompressedInfoSize;
    if (m_Flags & kArchiveInfoAtEnd)
        return GetHeaderSize();
    return GetHeaderSize() + m_CompressedInfoSize;
}

// With the info in front this is header plus info; with the info at the end it comes to the whole
// file, for example 920 + 80 = 1000.
uint64_t ArchiveHeader::GetBytesNeededForData() const
{
    if (IsLegacy())
        return m_CompressedInfoSize;
    if ((m_Flags & kArchiveInfoAtEnd) && m_TotalSize == 0)
        return 0;
    return GetInfoOffset() + m_CompressedInfoSize;
}

bool ArchiveHeader::IsLegacyArchiveOrRaw() const
{
    return m_Signature.compare(kArchiveLegacySignature) == 0 || m_Signature.compare(kArchiveRawSignature) == 0;
}

bool ArchiveHeader::IsLegacyWebOrRaw() const
{
    return m_Signature.compare(kArchiveWebSignature) == 0 || m_Signature.compare(kArchiveRawSignature) == 0;
}

uint64_t GetBlockTableSize(size_t blockCount)
{
    // 20 is the 16-byte head plus the 32-bit count; three blocks take 50 bytes.
    return 20 + kBlockRecordSize * blockCount;
}

uint64_t GetDirectorySize(const ArchiveNodeList& nodes)
{
    // Starts with the 4 bytes of the count. A single node named "a/b" adds 21 + 3, which gives 28.
    uint64_t size = 4;
    for (const ArchiveNode& node : nodes)
        size += kMinNodeRecordSize + node.m_Path.size();
    return size;
}

// Like the two wider readers, this leaves value untouched when bytes are missing, because it is
// assigned only after the whole read succeeded.
bool ReadBigEndianUInt16(FileAccessor& file, uint16_t& value)
{
    uint8_t bytes[2];
    if (!ReadExactly(file, bytes, 2))
        return false;
    value = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    return true;
}

bool ReadBigEndianUInt32(FileAccessor& file, uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadExactly(file, bytes, 4))
        return false;
    // Each byte is widened to an unsigned type before the shift; as a plain int, a first byte of
    // 0x80 or more would be shifted into the sign bit. The bytes 00 00 01 02 give 258.
    value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
    return true;
}

bool ReadBigEndianUInt64(FileAccessor& file, uint64_t& value)
{
    uint32_t high = 0, low = 0;
    // The high half is stored first, and && guarantees that it is read first.
    if (!ReadBigEndianUInt32(file, high) || !ReadBigEndianUInt32(file, low))
        return false;
    value = (uint64_t(high) << 32) | low;
    return true;
}

bool ReadNullTerminatedString(FileAccessor& file, EngineString& text)
{
    text.clear();
    text.reserve(64);
    for (;;)
    {
        char c = 0;
        uint64_t read = 0;
        if (!file.Read(1, &c, &read) || read != 1)
            return false;
        if (c == '\0')
            return true;
        text.push_back(c);
    }
}

bool IsArchiveSignature(FileAccessor& file)
{
    EngineString signature(kMemTempAlloc);
    ReadNullTerminatedString(file, signature);
    return signature.compare(kArchiveSignature) == 0 || signature.compare(kArchiveWebSignature) == 0 ||
        signature.compare(kArchiveRawSignature) == 0 || signature.compare(kArchiveLegacySignature) == 0;
}

int32_t ReadArchiveBlockTable(FileAccessor& file, ArchiveBlocksInfo& blocks, uint64_t limit)
{
    if (!ReadExactly(file, blocks.m_Head, sizeof(blocks.m_Head)))
        return 1;
    uint32_t count = 0;
    if (!ReadBigEndianUInt32(file, count))
        return 1;
    // A limit of 50 admits 20 + 10 * 3 bytes, so three blocks pass and a count of four gives -1.
    if (limit != 0 && GetBlockTableSize(count) > limit)
        return -1;
    blocks.m_Blocks.clear();
    blocks.m_Blocks.reserve(ReserveFor(count, BytesPresent(file), kBlockRecordSize));
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveBlock block;
        if (!ReadBigEndianUInt32(file, block.m_UncompressedSize) || !ReadBigEndianUInt32(file, block.m_CompressedSize) ||
            !ReadBigEndianUInt16(file, block.m_Flags))
            return 1;
        blocks.m_Blocks.push_back(block);
    }
    return 0;
}

int32_t ReadArchiveDirectory(FileAccessor& file, const ArchiveHeader& header, ArchiveNodeList& nodes, uint64_t limit)
{
    if (header.IsLegacyWebOrRaw())
        return ReadLegacyDirectory(file, nodes, limit);
    // The "QuarnArchive" layout has no separate directory to parse: its nodes are read together
    // with its block tables by ReadLegacyHeaderAndDirectory.
    if (header.m_Signature.compare(kArchiveLegacySignature) == 0)
        return -1;
    return ReadCurrentDirectory(file, nodes, limit);
}

// Covers both stream signatures and stops before the directory, whereas
// ReadLegacyHeaderAndDirectory goes on to read it but accepts "QuarnRaw" only.
int32_t ReadLegacyStreamHeader(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocks)
{
    if (!header.IsLegacyWebOrRaw())
        return -1;
    return ReadLegacyStreamFields(file, header, blocks);
}

int32_t ReadLegacyHeaderAndDirectory(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocks, ArchiveNodeList& nodes)
{
    if (header.m_Signature.compare(kArchiveLegacySignature) == 0)
        return ReadLegacyArchiveLayout(file, header, blocks, nodes);
    if (header.m_Signature.compare(kArchiveRawSignature) != 0)
        return -1;
    const int32_t result = ReadLegacyStreamFields(file, header, blocks);
    if (result != 0)
        return result;
    // The raw data begins with the directory, and the info offset of this layout is the header
    // size just parsed, so the directory can be read straight from the file.
    if (!file.Seek(static_cast<int64_t>(header.GetInfoOffset()), kFileSeekBegin))
        return 1;
    // Index 0 exists here because ReadLegacyStreamFields adds exactly one block whenever it
    // returns 0.
    return ReadLegacyDirectory(file, nodes, blocks.m_Blocks[0].m_UncompressedSize);
}

int32_t ReadLegacyDirectory(FileAccessor& file, ArchiveNodeList& nodes, uint64_t limit)
{
    uint32_t count = 0;
    if (!ReadBigEndianUInt32(file, count))
        return 1;
    if (limit != 0 && 4 + kMinLegacyNodeRecordSize * count > limit)
        return -1;
    nodes.clear();
    nodes.reserve(ReserveFor(count, BytesPresent(file), kMinLegacyNodeRecordSize));
    for (uint32_t i = 0; i < count; ++i)
    {
        ArchiveNode& node = nodes.emplace_back();
        uint32_t offset = 0, size = 0;
        // Here the path comes first and the numbers are 32 bits wide, unlike the current node
        // record; they are read into locals and then widened into the 64-bit node fields.
        if (!ReadNullTerminatedString(file, node.m_Path) || !ReadBigEndianUInt32(file, offset) || !ReadBigEndianUInt32(file, size))
            return 1;
        node.m_Offset = offset;
        node.m_Size = size;
        node.m_Flags = LegacyNodeFlags(node.m_Path);
    }
    return 0;
}

// Fields go straight into the header as they are read, so after a result other than 0 it can hold
// a mixture of old and new values.
int32_t ReadArchiveHeaderFields(FileAccessor& file, ArchiveHeader& header)
{
    if (!ReadBigEndianUInt32(file, header.m_FormatVersion))
        return 1;
    if (header.m_FormatVersion > 6)
        return -1;
    if (!ReadNullTerminatedString(file, header.m_EngineVersion) || !ReadNullTerminatedString(file, header.m_EngineRevision) ||
        !ReadBigEndianUInt64(file, header.m_TotalSize) || !ReadBigEndianUInt32(file, header.m_CompressedInfoSize) ||
        !ReadBigEndianUInt32(file, header.m_UncompressedInfoSize))
        return 1;
    if (header.m_UncompressedInfoSize < header.m_CompressedInfoSize)
        return -1;
    uint32_t flags = 0;
    if (!ReadBigEndianUInt32(file, flags))
        return 1;
    // kArchiveWebHeader describes how the file was recognised, so its value is kept from the
    // header passed in and never taken from the file. Stored flags of 0x143 become 0x43 when the
    // bit was not set before.
    header.m_Flags = (header.m_Flags & kArchiveWebHeader) | (flags & ~uint32_t(kArchiveWebHeader));
    return 0;
}

void AppendBigEndianUInt16(dynamic_array<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void AppendBigEndianUInt32(dynamic_array<uint8_t>& out, uint32_t value)
{
    // The shift is signed so that the loop can end below zero. 0x01020304 is appended as 01 02 03
    // 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendBigEndianUInt64(dynamic_array<uint8_t>& out, uint64_t value)
{
    AppendBigEndianUInt32(out, static_cast<uint32_t>(value >> 32));
    AppendBigEndianUInt32(out, static_cast<uint32_t>(value));
}

// ReadNullTerminatedString stops at the first zero byte, so a text with a zero inside would be
// read back shortened and the fields after it misplaced.
void AppendNullTerminatedString(dynamic_array<uint8_t>& out, const EngineString& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        out.push_back(static_cast<uint8_t>(text[i]));
    out.push_back(0);
}

// After the signature the order must match ReadArchiveHeaderFields. Without kArchiveWebHeader set,
// the bytes appended equal GetHeaderSize, on which the info and data offsets rely.
void AppendArchiveHeader(dynamic_array<uint8_t>& out, const ArchiveHeader& header)
{
    AppendNullTerminatedString(out, header.m_Signature);
    AppendBigEndianUInt32(out, header.m_FormatVersion);
    AppendNullTerminatedString(out, header.m_EngineVersion);
    AppendNullTerminatedString(out, header.m_EngineRevision);
    AppendBigEndianUInt64(out, header.m_TotalSize);
    AppendBigEndianUInt32(out, header.m_CompressedInfoSize);
    AppendBigEndianUInt32(out, header.m_UncompressedInfoSize);
    AppendBigEndianUInt32(out, header.m_Flags & ~uint32_t(kArchiveWebHeader));
}

bool IsContainedArchiveNodePath(const char* path)
{
    if (path == nullptr || path[0] == '\0' || path[0] == '/' || strchr(path, '\\') != nullptr)
        return false;
    // Walks the components between slashes. "a/../b" is refused at its second component, while
    // "a/..b" passes because that component is three characters long. Empty components, as in
    // "a//b" or after a trailing slash, are accepted.
    for (const char* component = path; *component != '\0';)
    {
        const char* end = strchr(component, '/');
        const size_t length = end != nullptr ? size_t(end - component) : strlen(component);
        if (length == 2 && component[0] == '.' && component[1] == '.')
            return false;
        if (end == nullptr)
            break;
        component = end + 1;
    }
    return true;
}
