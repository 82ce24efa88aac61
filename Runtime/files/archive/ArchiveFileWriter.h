#pragma once

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/archive/ArchiveFormat.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <map>

class Compressor;

// Writes archive files: data is appended into blocks compressed chunk by chunk or
// as one stream, nodes name ranges of the data, and Finish writes the block table,
// the directory and the header. With the info before the data the data goes to
// "<path>.tmp" first and is copied behind the info by Finish; with the info at the
// end it goes straight to the archive after a reserved header.
//
// Every failure is logged as an error with the archive's path and returns false;
// the caller then abandons the archive. Used by one thread at a time.
class ArchiveFileWriter
{
public:
    ArchiveFileWriter();
    ~ArchiveFileWriter();
    ArchiveFileWriter(const ArchiveFileWriter&) = delete;
    ArchiveFileWriter& operator=(const ArchiveFileWriter&) = delete;

    bool Open(const char* path, bool infoBeforeData);

    // Each form first ends an open block. A chunked block stores every chunkSize
    // bytes as a block of its own, raw when compression does not shrink it; a
    // streamed block is one stream (chunk size 0xFFFFFFFF).
    bool BeginBlock(bool streamed, int32_t compression, int32_t level, uint32_t chunkSize);
    bool BeginChunkedBlock(int32_t compression, int32_t level, uint32_t chunkSize);
    bool BeginStreamedBlock(int32_t compression, int32_t level);

    // Appends uncompressed bytes to the current block. A streamed block that would
    // pass 0xFFFFFFFF bytes is ended there and continued as a new block.
    bool AddData(const void* data, uint64_t size);
    // Writes what is buffered (chunked: as a block; streamed: through the stream,
    // ending it when asked).
    bool Flush(bool endBlock);

    // Refused when the path exists (the path stays taken even when the node is
    // refused) or the range intersects another node's.
    bool AddNode(const char* path, uint32_t flags, uint64_t offset, uint64_t size);
    // Placed right after the last node (offset 0 for the first).
    bool AddNodeAtEnd(const char* path, uint32_t flags, uint64_t size);
    bool AddNodeWithData(const char* path, uint32_t flags, const void* data, uint64_t size);
    // A folder becomes a directory node of size 0; a file a node with its bytes.
    bool AddFile(const char* sourcePath, const char* archivePath, uint32_t flags);

    // Ends the last block and completes the file; crc (may be null) receives the
    // CRC-32 of the uncompressed data when the info is before the data, else 0.
    bool Finish(uint32_t* crc);

    const ArchiveHeader& GetHeader() const { return m_Header; }
    const dynamic_array<ArchiveBlock>& GetBlocks() const { return m_Blocks.m_Blocks; }
    const ArchiveNodeList& GetNodes() const { return m_Nodes; }
    uint64_t GetUncompressedTotal() const { return m_UncompressedTotal; }

private:
    struct PathLess
    {
        bool operator()(const EngineString& a, const EngineString& b) const { return a.compare(b) < 0; }
    };

    void DestroyCompressor();
    bool WriteChunk(const uint8_t* data, uint64_t size);
    bool StreamStep(const uint8_t* data, uint64_t size, bool end);
    // The buffered bytes of a streamed block, split where the block would pass its
    // size limit.
    bool FlushStreamed(bool endBlock);
    bool WriteAll(FileAccessor& file, const void* data, uint64_t size);
    bool ReserveHeader(FileAccessor& file, const char* name);
    bool WriteInfo();
    void LogError(const char* format, const char* argument);

    EngineString m_Path;
    EngineString m_TempPath;
    FileAccessor m_File;
    bool m_FileOpen;
    bool m_InfoBeforeData;
    std::map<EngineString, int32_t, PathLess> m_NameIndex;
    ArchiveHeader m_Header;
    ArchiveBlocksInfo m_Blocks;
    ArchiveNodeList m_Nodes;
    uint64_t m_UncompressedTotal;
    uint64_t m_StoredTotal;
    uint32_t m_Crc;
    int32_t m_Level;
    uint32_t m_ChunkSize;
    Compressor* m_Compressor;
    void* m_StreamState;
    dynamic_array<uint8_t> m_Input;
    dynamic_array<uint8_t> m_Output;
    uint32_t m_BlockUncompressed;
    uint32_t m_BlockStored;
    uint16_t m_BlockFlags;
    bool m_BlockBegun;
};
