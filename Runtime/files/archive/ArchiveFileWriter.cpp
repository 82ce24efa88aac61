/*
 * Writes an archive as header, info (block table and node directory) and data, with the info
 * either before or after the data. Open comes first, then a Begin call, then nodes and bytes, and
 * Finish last. Nodes record offsets in the uncompressed data, while blocks record how consecutive
 * stretches of that data were stored, so the two lists are built independently and need not line
 * up. Bytes go through a shared input buffer to WriteChunk for chunked blocks or to StreamStep for
 * streamed ones. Running totals of stored bytes feed the header and the size checks in Finish.
 */
#include "Runtime/files/archive/ArchiveFileWriter.h"

#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

namespace
{
// Stored as the chunk size of streamed blocks, but the streamed paths do not cut by it; they split
// at kMaxBlockSize instead.
constexpr uint32_t kStreamedChunkSize = 0xFFFFFFFFu;
// The largest value the 32-bit size fields of a block can hold. It is 64 bits wide so that sums
// compared with it do not wrap.
constexpr uint64_t kMaxBlockSize = 0xFFFFFFFFull;
constexpr uint64_t kStreamOutputSize = 131072;
constexpr uint64_t kFilePieceSize = 131072;
constexpr uint64_t kCopyPieceSize = 32768;
const char* const kBeginBlockMessage = "BeginBlock must be called before adding any data to the archive '%s'!";
} // namespace

ArchiveFileWriter::ArchiveFileWriter()
    : m_Path(kMemFile), m_TempPath(kMemFile), m_FileOpen(false), m_InfoBeforeData(false), m_Nodes(kMemFile), m_UncompressedTotal(0),
      m_StoredTotal(0), m_Crc(0), m_Level(5), m_ChunkSize(0), m_Compressor(nullptr), m_StreamState(nullptr), m_Input(kMemDynamicArray),
      m_Output(kMemDynamicArray), m_BlockUncompressed(0), m_BlockStored(0), m_BlockFlags(0), m_BlockBegun(false)
{
}

// Closing here does not complete an archive: without a successful Finish, no header has been
// written.
ArchiveFileWriter::~ArchiveFileWriter()
{
    DestroyCompressor();
    if (m_FileOpen)
        m_File.Close();
}

// The format must hold exactly one %s. Messages with more arguments call LogMessage directly.
void ArchiveFileWriter::LogError(const char* format, const char* argument)
{
    LogMessage(FormatString(format, argument).c_str(), 0, "", __LINE__, 0x1);
}

void ArchiveFileWriter::DestroyCompressor()
{
    if (m_Compressor != nullptr)
    {
        // The state goes first because the compressor that made it is needed to destroy it.
        if (m_StreamState != nullptr)
            m_Compressor->DestroyStreamState(m_StreamState);
        ::DestroyCompressor(m_Compressor, kMemFile);
    }
    m_Compressor = nullptr;
    m_StreamState = nullptr;
}

// A short write counts as a failure, and a size of zero succeeds without touching the file, so
// data may then be null.
bool ArchiveFileWriter::WriteAll(FileAccessor& file, const void* data, uint64_t size)
{
    if (size == 0)
        return true;
    uint64_t written = 0;
    return file.Write(size, data, &written) && written == size;
}

// Sets the file to exactly the header's length and moves to its end, so the next write lands right
// behind the gap. Finish fills the gap once the sizes are known.
bool ArchiveFileWriter::ReserveHeader(FileAccessor& file, const char* name)
{
    if (!file.Truncate(m_Header.GetHeaderSize()) || !file.Seek(0, kFileSeekEnd))
    {
        LogError("Unable to reserve header in the archive file: '%s'", name);
        return false;
    }
    return true;
}

// With the info at the end, data goes straight into the final file behind a reserved header. With
// the info first, its size is unknown until all data is stored, so data is collected in
// "<path>.tmp" and copied over by Finish. The writer can be reused: an open file is closed and
// everything gathered for the earlier archive is dropped.
bool ArchiveFileWriter::Open(const char* path, bool infoBeforeData)
{
    if (m_FileOpen)
    {
        m_File.Close();
        m_FileOpen = false;
    }
    DestroyCompressor();
    m_Path = path;
    m_NameIndex.clear();
    m_Nodes.clear();
    m_Blocks.m_Blocks.clear();
    memset(m_Blocks.m_Head, 0, sizeof(m_Blocks.m_Head));
    m_Header = ArchiveHeader();
    m_UncompressedTotal = 0;
    m_StoredTotal = 0;
    m_Input.clear();
    m_BlockUncompressed = 0;
    m_BlockStored = 0;
    m_BlockBegun = false;
    m_Level = 5;
    m_InfoBeforeData = infoBeforeData;
    if (!infoBeforeData)
        m_Header.m_Flags |= kArchiveInfoAtEnd;
    // Only the info-first layout computes a checksum; with the info at the end, Finish reports 0.
    m_Crc = infoBeforeData ? CRC32Begin() : 0;
    m_TempPath = m_Path;
    m_TempPath += ".tmp";
    const char* name = infoBeforeData ? m_TempPath.c_str() : m_Path.c_str();
    if (!m_File.Open(name, kFileWrite, 0))
    {
        LogError("Unable to open archive file for writing: '%s'", name);
        return false;
    }
    m_FileOpen = true;
    // The temporary file gets no header gap: it holds stored data alone, so Finish can copy it
    // from its first byte.
    if (!infoBeforeData && !ReserveHeader(m_File, name))
        return false;
    return true;
}

// Starts a block of either kind, ending the previous one first. A compressor of the same type is
// kept for the new block; otherwise it is replaced, or left null when there is no compression,
// which the write paths take to mean raw bytes.
bool ArchiveFileWriter::BeginBlock(bool streamed, int32_t compression, int32_t level, uint32_t chunkSize)
{
    // This must come before the compressor, level and flags change, because buffered bytes still
    // belong to the old block and are stored with its settings.
    if (m_BlockBegun && !Flush(true))
        return false;
    if (m_Compressor != nullptr && m_Compressor->GetCompressionType() == compression)
    {
        // The old state belongs to a stream that has already been ended, so a new stream needs a
        // new one. If creating it fails, the null state leads to a second try further down, and
        // that one decides the result.
        if (streamed && m_StreamState != nullptr)
        {
            m_Compressor->DestroyStreamState(m_StreamState);
            m_StreamState = nullptr;
            if (!m_Compressor->CreateStreamState(&m_StreamState, level))
                m_StreamState = nullptr;
        }
    }
    else
    {
        DestroyCompressor();
    }
    m_Level = level;
    m_ChunkSize = streamed ? kStreamedChunkSize : chunkSize;
    if (compression != kCompressionNone && m_Compressor == nullptr)
    {
        m_Compressor = CreateCompressor(compression, kMemFile);
        if (m_Compressor == nullptr)
            return false;
    }
    if (streamed)
    {
        if (m_Compressor != nullptr && m_StreamState == nullptr && !m_Compressor->CreateStreamState(&m_StreamState, level))
        {
            m_StreamState = nullptr;
            return false;
        }
        m_BlockFlags = static_cast<uint16_t>((compression & kBlockCompressionMask) | kBlockStreamed);
    }
    else
    {
        // A chunk size of zero would make AddData take zero bytes per pass and loop forever.
        if (m_ChunkSize == 0)
            m_ChunkSize = 1;
        m_BlockFlags = static_cast<uint16_t>(compression & kBlockCompressionMask);
    }
    m_BlockUncompressed = 0;
    m_BlockStored = 0;
    m_BlockBegun = true;
    return true;
}

bool ArchiveFileWriter::BeginChunkedBlock(int32_t compression, int32_t level, uint32_t chunkSize)
{
    return BeginBlock(false, compression, level, chunkSize);
}

bool ArchiveFileWriter::BeginStreamedBlock(int32_t compression, int32_t level)
{
    return BeginBlock(true, compression, level, kStreamedChunkSize);
}

// Stores one chunk as a block of its own. A chunk is kept compressed only if that makes it
// smaller; otherwise the original bytes are written. For example, 1000 bytes that compress to 1000
// are stored raw, and 1000 that compress to 999 are stored compressed.
bool ArchiveFileWriter::WriteChunk(const uint8_t* data, uint64_t size)
{
    if (size == 0)
        return true;
    // The checksum covers the uncompressed bytes, so it does not depend on the compressor or
    // level.
    if (m_InfoBeforeData)
        m_Crc = CRC32Update(m_Crc, data, size);
    const uint8_t* stored = data;
    uint64_t storedSize = size;
    uint16_t flags = m_BlockFlags;
    bool compressed = false;
    if (m_Compressor != nullptr)
    {
        // The output buffer is only as large as the input, since a result that does not fit would
        // be discarded anyway.
        m_Output.resize_uninitialized(size);
        uint64_t produced = size;
        if (m_Compressor->CompressMemory(data, size, m_Output.data(), &produced, m_Level) && produced < size)
        {
            stored = m_Output.data();
            storedSize = produced;
            compressed = true;
        }
    }
    // The compression bits are cleared for this block alone, so that a reader takes its bytes as
    // they are; m_BlockFlags stays unchanged for the next chunk.
    if (!compressed)
        flags = static_cast<uint16_t>(flags & ~uint16_t(kBlockCompressionMask));
    if (!WriteAll(m_File, stored, storedSize))
    {
        LogError("Failed to write compressed chunk to the archive '%s'!", m_Path.c_str());
        return false;
    }
    m_UncompressedTotal += size;
    m_StoredTotal += storedSize;
    ArchiveBlock block = {static_cast<uint32_t>(size), static_cast<uint32_t>(storedSize), flags};
    m_Blocks.m_Blocks.push_back(block);
    m_BlockUncompressed = 0;
    m_BlockStored = 0;
    return true;
}

// Feeds bytes to the open stream and, when end is set, finishes it and records the whole stream as
// one block. Until then the block exists only as the two running sizes. The caller makes sure that
// size fits in what is left of the 32-bit block size.
bool ArchiveFileWriter::StreamStep(const uint8_t* data, uint64_t size, bool end)
{
    if (m_InfoBeforeData && size > 0)
        m_Crc = CRC32Update(m_Crc, data, size);
    if (m_Compressor == nullptr)
    {
        if (!WriteAll(m_File, data, size))
        {
            LogError("Failed to write compressed stream to the archive '%s'!", m_Path.c_str());
            return false;
        }
        m_UncompressedTotal += size;
        m_StoredTotal += size;
        m_BlockUncompressed += static_cast<uint32_t>(size);
        m_BlockStored += static_cast<uint32_t>(size);
    }
    else
    {
        m_Output.resize_uninitialized(kStreamOutputSize);
        uint64_t consumedTotal = 0;
        for (;;)
        {
            // Both are in-out values: they go in as the bytes available and the room for output,
            // and come back as the bytes used and written.
            uint64_t consumed = size - consumedTotal;
            uint64_t produced = kStreamOutputSize;
            // Finishing is asked for only once all input has been taken, so ending a stream needs
            // at least one further pass after the last input.
            const bool finish = end && consumed == 0;
            if (!m_Compressor->CompressStream(m_StreamState, data + consumedTotal, &consumed, m_Output.data(), &produced, finish))
            {
                LogError("Failed to compress stream when creating archive '%s'!", m_Path.c_str());
                return false;
            }
            if (!WriteAll(m_File, m_Output.data(), produced))
            {
                LogError("Failed to write compressed stream to the archive '%s'!", m_Path.c_str());
                return false;
            }
            consumedTotal += consumed;
            m_UncompressedTotal += consumed;
            m_StoredTotal += produced;
            m_BlockUncompressed += static_cast<uint32_t>(consumed);
            m_BlockStored += static_cast<uint32_t>(produced);
            // While finishing, passes repeat until one yields nothing, because the compressor may
            // hold more output than one buffer can take.
            if (produced == 0 && consumed == 0)
                break;
            // Without end, the loop stops as soon as the input is used up; output the compressor
            // still holds comes out in later steps.
            if (consumedTotal == size && !end)
                break;
        }
    }
    if (end && m_BlockUncompressed > 0)
    {
        ArchiveBlock block = {m_BlockUncompressed, m_BlockStored, m_BlockFlags};
        m_Blocks.m_Blocks.push_back(block);
        m_BlockUncompressed = 0;
        m_BlockStored = 0;
    }
    return true;
}

// Adds bytes to the current block without naming them; nodes are listed separately. Chunked data
// may stay in m_Input until a chunk is full or Flush is called, whereas streamed data is passed on
// at once.
bool ArchiveFileWriter::AddData(const void* data, uint64_t size)
{
    if (!m_BlockBegun)
    {
        LogError(kBeginBlockMessage, m_Path.c_str());
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (m_BlockFlags & kBlockStreamed)
    {
        // Streamed bytes bypass m_Input, so anything waiting there would end up behind the newer
        // bytes.
        if (!m_Input.empty())
        {
            LogError("Compression buffer must not be used for the streamed block!", m_Path.c_str());
            return false;
        }
        // A block's size is 32 bits: the stream is ended where it would pass that,
        // and the rest continues in a new block of the same kind.
        while (uint64_t(m_BlockUncompressed) + size > kMaxBlockSize)
        {
            // With 0xFFFFFFF0 bytes already in the block and 32 to add, 15 still fit and 17 go on
            // to the next block.
            const uint64_t fit = kMaxBlockSize - m_BlockUncompressed;
            if (!StreamStep(bytes, fit, true))
                return false;
            bytes += fit;
            size -= fit;
            if (m_Compressor != nullptr && !m_Compressor->CreateStreamState(&m_StreamState, m_Level))
                return false;
        }
        return StreamStep(bytes, size, false);
    }
    while (size > 0)
    {
        const uint64_t buffered = m_Input.size();
        // With a chunk size of 100, 30 bytes buffered and 250 added, 70 complete the buffered
        // chunk, 100 are written directly and 80 stay in the buffer.
        const uint64_t n = std::min<uint64_t>(m_ChunkSize - buffered, size);
        if (buffered == 0 && n == m_ChunkSize)
        {
            // A whole chunk of the caller's is compressed where it lies.
            if (!WriteChunk(bytes, n))
                return false;
        }
        else
        {
            m_Input.resize_uninitialized(buffered + n);
            memcpy(m_Input.data() + buffered, bytes, n);
            if (m_Input.size() == m_ChunkSize)
            {
                if (!WriteChunk(m_Input.data(), m_Input.size()))
                    return false;
                m_Input.clear();
            }
        }
        bytes += n;
        size -= n;
    }
    return true;
}

// Passes on what AddFile has read into m_Input, splitting at the block size limit as AddData does.
// With endBlock set, an empty buffer still matters, since the stream has to be finished.
bool ArchiveFileWriter::FlushStreamed(bool endBlock)
{
    uint64_t offset = 0;
    uint64_t size = m_Input.size();
    while (uint64_t(m_BlockUncompressed) + size > kMaxBlockSize)
    {
        const uint64_t fit = kMaxBlockSize - m_BlockUncompressed;
        if (!StreamStep(m_Input.data() + offset, fit, true))
            return false;
        offset += fit;
        size -= fit;
        if (m_Compressor != nullptr && !m_Compressor->CreateStreamState(&m_StreamState, m_Level))
            return false;
    }
    const bool result = StreamStep(m_Input.data() + offset, size, endBlock);
    m_Input.clear();
    return result;
}

// For chunked blocks endBlock makes no difference: whatever is buffered becomes a chunk, even a
// short one, and an empty buffer writes nothing. For streamed blocks, false keeps the stream open
// for more data.
bool ArchiveFileWriter::Flush(bool endBlock)
{
    if (!m_BlockBegun)
    {
        LogError(kBeginBlockMessage, m_Path.c_str());
        return false;
    }
    if (m_BlockFlags & kBlockStreamed)
        return FlushStreamed(endBlock);
    const bool result = WriteChunk(m_Input.data(), m_Input.size());
    m_Input.clear();
    return result;
}

// Lists a name for a range of the uncompressed data; it writes no bytes. Paths must be unique and
// ranges must not overlap. Each call scans all nodes, so the cost grows with their number.
bool ArchiveFileWriter::AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size)
{
    EngineString key(kMemFile);
    key = path;
    auto inserted = m_NameIndex.insert(std::make_pair(key, -1));
    if (!inserted.second)
    {
        LogError("Node '%s' already exists in the archive", path);
        return false;
    }
    for (const ArchiveNode& node : m_Nodes)
    {
        // Ranges are half-open: a node at 0 of size 10 and one at 10 of size 5 touch without
        // overlapping.
        if (offset < node.m_Offset + node.m_Size && node.m_Offset < offset + size)
        {
            LogMessage(FormatString("Node '%s' overlaps with existing node '%s' in the archive", path, node.m_Path.c_str()).c_str(), 0, "",
                __LINE__, 0x1);
            return false;
        }
    }
    ArchiveNode& node = m_Nodes.emplace_back();
    node.m_Offset = offset;
    node.m_Size = size;
    node.m_Flags = flags;
    node.m_Path = path;
    // The index holds the node's position in m_Nodes, which is known only after the node is
    // appended.
    inserted.first->second = static_cast<int32_t>(m_Nodes.size() - 1);
    return true;
}

// The offset follows the node listed last, not the amount of data added, so a node at 100 of size
// 20 puts the next at 120. Data must therefore be added in the same order and with the same sizes
// as the nodes.
bool ArchiveFileWriter::AddNodeAtEnd(const char* path, uint32_t flags, uint64_t size)
{
    const uint64_t offset = m_Nodes.empty() ? 0 : m_Nodes.back().m_Offset + m_Nodes.back().m_Size;
    return AddNode(path, flags, offset, size);
}

bool ArchiveFileWriter::AddNodeWithData(const char* path, uint32_t flags, const void* data, uint64_t size)
{
    // Listing comes first so that a refused node adds no bytes, which would shift the data of
    // every later node.
    return AddNodeAtEnd(path, flags, size) && AddData(data, size);
}

// Lists a file and reads it into the current block through m_Input. A directory becomes an empty
// node marked kNodeDirectory, and its contents are not visited.
bool ArchiveFileWriter::AddFile(const char* sourcePath, const char* archivePath, uint32_t flags)
{
    if (!m_BlockBegun)
    {
        LogError(kBeginBlockMessage, m_Path.c_str());
        return false;
    }
    FileEntry source(sourcePath);
    if (source.IsDirectory())
        return AddNodeAtEnd(archivePath, flags | kNodeDirectory, 0);
    FileAccessor file;
    if (!file.Open(source, kFileRead, 0))
        return false;
    const uint64_t size = file.Size();
    if (!AddNodeAtEnd(archivePath, flags, size))
        return false;
    const bool streamed = (m_BlockFlags & kBlockStreamed) != 0;
    const uint64_t limit = streamed ? kFilePieceSize : m_ChunkSize;
    uint64_t remaining = size;
    while (remaining > 0)
    {
        const uint64_t buffered = m_Input.size();
        // In a chunked block, a piece only fills up what earlier data left in the buffer, so small
        // files share a chunk. The comparison keeps the unsigned subtraction from wrapping.
        const uint64_t piece = std::min(remaining, limit > buffered ? limit - buffered : 0);
        m_Input.resize_uninitialized(buffered + piece);
        uint64_t read = 0;
        if (!file.Read(piece, m_Input.data() + buffered, &read) || read != piece)
        {
            // Drops the space made for the failed piece, so that unread bytes are not stored while
            // earlier buffered data is kept.
            m_Input.resize_uninitialized(buffered);
            LogMessage(FormatString("Failed to read data from file '%s' when adding to the archive '%s'!", sourcePath, m_Path.c_str()).c_str(), 0,
                "", __LINE__, 0x1);
            return false;
        }
        remaining -= piece;
        // Streamed pieces are passed on at once, leaving m_Input empty as AddData requires. In a
        // chunked block, a partly filled buffer waits for more data.
        if ((streamed || m_Input.size() == m_ChunkSize) && !Flush(false))
            return false;
    }
    return true;
}

// Writes the block table and the directory as one piece at the current position, then completes
// the header fields in memory. All blocks must have been flushed by now, since both the table and
// m_StoredTotal are taken as final.
bool ArchiveFileWriter::WriteInfo()
{
    dynamic_array<uint8_t> info(kMemTempAlloc);
    info.reserve(GetBlockTableSize(m_Blocks.m_Blocks.size()) + GetDirectorySize(m_Nodes));
    for (uint8_t byte : m_Blocks.m_Head)
        info.push_back(byte);
    AppendBigEndianUInt32(info, static_cast<uint32_t>(m_Blocks.m_Blocks.size()));
    for (const ArchiveBlock& block : m_Blocks.m_Blocks)
    {
        AppendBigEndianUInt32(info, block.m_UncompressedSize);
        AppendBigEndianUInt32(info, block.m_CompressedSize);
        AppendBigEndianUInt16(info, block.m_Flags);
    }
    AppendBigEndianUInt32(info, static_cast<uint32_t>(m_Nodes.size()));
    for (const ArchiveNode& node : m_Nodes)
    {
        AppendBigEndianUInt64(info, node.m_Offset);
        AppendBigEndianUInt64(info, node.m_Size);
        AppendBigEndianUInt32(info, node.m_Flags);
        AppendNullTerminatedString(info, node.m_Path);
    }
    if (!WriteAll(m_File, info.data(), info.size()))
    {
        LogError("Unable to write directory to archive file: '%s'", m_Path.c_str());
        return false;
    }
    // The info is stored uncompressed, so both sizes are equal and the compression bits are
    // cleared.
    m_Header.m_CompressedInfoSize = static_cast<uint32_t>(info.size());
    m_Header.m_UncompressedInfoSize = static_cast<uint32_t>(info.size());
    m_Header.m_Flags = (m_Header.m_Flags & ~uint32_t(kArchiveInfoCompressionMask)) | kArchiveDirectoryInInfo;
    m_Header.m_TotalSize = m_Header.GetHeaderSize() + info.size() + m_StoredTotal;
    return true;
}

// Ends the last block, writes the info, brings in the data if it is in the temporary file, and
// writes the header last. The checksum is handed out only on success, and crc may be null.
bool ArchiveFileWriter::Finish(uint32_t* crc)
{
    const char* finalBlockMessage = "Unable to process final block of to archive file: '%s'";
    if (!m_BlockBegun)
    {
        LogError(kBeginBlockMessage, m_Path.c_str());
        LogError(finalBlockMessage, m_Path.c_str());
        return false;
    }
    if (!Flush(true))
    {
        LogError(finalBlockMessage, m_Path.c_str());
        return false;
    }
    // From here on, adding data or files fails until a block is begun again.
    m_BlockBegun = false;
    if (m_InfoBeforeData)
    {
        // Cleared before closing, so that after a failed Close the destructor does not close the
        // file a second time.
        m_FileOpen = false;
        if (!m_File.Close())
        {
            LogError("Failed to close temporary archive file: '%s'", m_TempPath.c_str());
            return false;
        }
        if (!m_File.Open(m_Path.c_str(), kFileWrite, 0))
        {
            LogError("Unable to open final archive file for writing: %s", m_Path.c_str());
            return false;
        }
        m_FileOpen = true;
        if (!ReserveHeader(m_File, m_Path.c_str()))
            return false;
        m_Crc = CRC32End(m_Crc);
    }
    if (!WriteInfo())
        return false;
    if (m_InfoBeforeData)
    {
        FileAccessor temporary;
        if (!temporary.Open(m_TempPath.c_str(), kFileRead, 0))
        {
            LogError("Unable to open temporary archive file for reading: '%s'", m_TempPath.c_str());
            return false;
        }
        dynamic_array<uint8_t> piece(kMemTempAlloc);
        piece.resize_uninitialized(kCopyPieceSize);
        uint64_t copied = 0;
        for (;;)
        {
            uint64_t read = 0;
            if (!temporary.Read(kCopyPieceSize, piece.data(), &read) || read == 0)
                break;
            uint64_t written = 0;
            if (!m_File.Write(read, piece.data(), &written) || written != read)
                break;
            copied += read;
        }
        temporary.Close();
        // A read or write failure merely ends the copy loop; comparing the totals here is what
        // reports it.
        if (copied != m_StoredTotal)
        {
            LogError("Copying data failed when creating archive file: '%s'", m_Path.c_str());
            return false;
        }
        // The temporary file is deleted only after it has been closed and fully copied.
        if (GetFileSystem() != nullptr)
            GetFileSystem()->DeletePath(m_TempPath.c_str(), false);
    }
    // The header goes over the gap reserved at the start, now that WriteInfo has set its sizes and
    // flags.
    if (!m_File.Seek(0, kFileSeekBegin))
    {
        LogError("Unable to seek archive file: '%s'", m_Path.c_str());
        return false;
    }
    dynamic_array<uint8_t> header(kMemTempAlloc);
    AppendArchiveHeader(header, m_Header);
    if (!WriteAll(m_File, header.data(), header.size()))
    {
        LogError("Unable to write header to archive file: '%s'", m_Path.c_str());
        return false;
    }
    // The file must consist of exactly these three parts: 1000 stored bytes, 200 of info and a
    // 50-byte header must give a file of 1250 bytes.
    const uint64_t expected = m_StoredTotal + m_Header.m_CompressedInfoSize + m_Header.GetHeaderSize();
    const uint64_t actual = m_File.Size();
    if (actual != expected)
    {
        LogMessage(FormatString("Mismatching archive size: '%s'. Expected %llu, got %llu", m_Path.c_str(), (unsigned long long)expected,
                       (unsigned long long)actual)
                       .c_str(),
            0, "", __LINE__, 0x1);
        return false;
    }
    m_FileOpen = false;
    if (!m_File.Close())
    {
        LogError("Failed to close archive file: '%s'", m_Path.c_str());
        return false;
    }
    if (crc != nullptr)
        *crc = m_Crc;
    return true;
}
