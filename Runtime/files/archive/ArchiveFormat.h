#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class FileAccessor;

// The archive file format: a header, an info (the block table and the directory of
// nodes) and the data, a stream of blocks each stored raw or compressed. Every
// integer is big-endian, strings end with one zero byte, nothing is padded. All
// offsets are relative to the archive's first byte.

enum ArchiveFlags : uint32_t
{
    kArchiveInfoCompressionMask = 0x3F,
    kArchiveDirectoryInInfo = 0x40,
    kArchiveInfoAtEnd = 0x80,
    // Set in memory only, for a "QuarnWeb" file of format version 6 read as the
    // current format: its header is one byte longer than the rule for "QuarnFS".
    kArchiveWebHeader = 0x100,
};

enum ArchiveBlockFlags : uint16_t
{
    kBlockCompressionMask = 0x3F,
    // One continuous compressed stream, decoded front to back.
    kBlockStreamed = 0x40,
};

enum ArchiveNodeFlags : uint32_t
{
    kNodeDirectory = 1,
    kNodeSerializedFile = 4,
};

extern const char* const kArchiveSignature; // "QuarnFS"
extern const char* const kArchiveWebSignature; // "QuarnWeb"
extern const char* const kArchiveRawSignature; // "QuarnRaw"
extern const char* const kArchiveLegacySignature; // "QuarnArchive"

struct ArchiveHeader
{
    ArchiveHeader();

    // Signature length + engine version length + engine revision length + 27 (the
    // "QuarnWeb" version-6 form: the two version lengths + 36).
    uint64_t GetHeaderSize() const;
    // Where the info lies; with the info at the end it needs the total size.
    uint64_t GetInfoOffset() const;
    // Where the first block starts: after the header with the info at the end, else
    // after the info. For the legacy layouts, the stored info size.
    uint64_t GetDataOffset() const;
    // Bytes that must be present before the data can be located (0 while an
    // info-at-end archive has no total size).
    uint64_t GetBytesNeededForData() const;
    bool IsLegacyArchiveOrRaw() const;
    bool IsLegacyWebOrRaw() const;
    bool IsLegacy() const { return IsLegacyArchiveOrRaw() || IsLegacyWebOrRaw(); }

    EngineString m_Signature;
    uint32_t m_FormatVersion;
    EngineString m_EngineVersion;
    EngineString m_EngineRevision;
    uint64_t m_TotalSize;
    uint32_t m_CompressedInfoSize;
    uint32_t m_UncompressedInfoSize;
    uint32_t m_Flags;
};

struct ArchiveBlock
{
    uint32_t m_UncompressedSize;
    uint32_t m_CompressedSize;
    uint16_t m_Flags;

    int32_t GetCompression() const { return m_Flags & kBlockCompressionMask; }
    bool IsStreamed() const { return (m_Flags & kBlockStreamed) != 0; }
};

struct ArchiveBlocksInfo
{
    // Opaque: written as zeros, kept as read, never checked.
    uint8_t m_Head[16] = {};
    dynamic_array<ArchiveBlock> m_Blocks{kMemFile};
};

// One named range of the uncompressed data.
struct ArchiveNode
{
    uint64_t m_Offset = 0;
    uint64_t m_Size = 0;
    uint32_t m_Flags = 0;
    EngineString m_Path;
};

typedef dynamic_array<ArchiveNode> ArchiveNodeList;

// A node path that names something inside the folder its archive is mounted in:
// not empty, relative, without a ".." component and without a backslash. Nodes of
// other paths come from damaged or hostile data and are never mounted.
bool IsContainedArchiveNodePath(const char* path);

// Size of the info parts as written: 20 + 10 per block; 4 + (21 + path length) per node.
uint64_t GetBlockTableSize(size_t blockCount);
uint64_t GetDirectorySize(const ArchiveNodeList& nodes);

// Stream readers at the accessor's position, leaving it after what they read.
bool ReadBigEndianUInt16(FileAccessor& file, uint16_t& value);
bool ReadBigEndianUInt32(FileAccessor& file, uint32_t& value);
bool ReadBigEndianUInt64(FileAccessor& file, uint64_t& value);
// One byte per read until the zero byte (true); a read that brings nothing ends it
// with false, the text holding what arrived.
bool ReadNullTerminatedString(FileAccessor& file, EngineString& text);
// Reads a zero-terminated string and answers whether it is one of the four signatures.
bool IsArchiveSignature(FileAccessor& file);

// Parsers: 0 parsed, 1 bytes missing, -1 not this format or not a valid file.
//
// Counts are checked against what they index before anything is allocated for
// them: limit is the number of info bytes the records must fit in (0 = no info
// limit, then only the bytes present bound the records read). A count larger than
// the info can hold is -1; records are read one by one, so a file that is still
// arriving gives 1 at its end and never costs more memory than its bytes.
int32_t ReadArchiveBlockTable(FileAccessor& file, ArchiveBlocksInfo& blocks, uint64_t limit = 0);
int32_t ReadArchiveDirectory(FileAccessor& file, const ArchiveHeader& header, ArchiveNodeList& nodes, uint64_t limit = 0);
int32_t ReadLegacyHeaderAndDirectory(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocks, ArchiveNodeList& nodes);
int32_t ReadLegacyStreamHeader(FileAccessor& file, ArchiveHeader& header, ArchiveBlocksInfo& blocks);
int32_t ReadLegacyDirectory(FileAccessor& file, ArchiveNodeList& nodes, uint64_t limit = 0);
// Reads the current format's fields after the signature: version (above 6: -1), the
// two version strings, the total size, the info sizes (uncompressed smaller than
// compressed: -1) and the flags. A short read gives 1.
int32_t ReadArchiveHeaderFields(FileAccessor& file, ArchiveHeader& header);

// Writers for the serialised forms (big-endian, into a growing byte array).
void AppendBigEndianUInt16(dynamic_array<uint8_t>& out, uint16_t value);
void AppendBigEndianUInt32(dynamic_array<uint8_t>& out, uint32_t value);
void AppendBigEndianUInt64(dynamic_array<uint8_t>& out, uint64_t value);
void AppendNullTerminatedString(dynamic_array<uint8_t>& out, const EngineString& text);
void AppendArchiveHeader(dynamic_array<uint8_t>& out, const ArchiveHeader& header);
