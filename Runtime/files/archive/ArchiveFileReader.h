#pragma once

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/archive/ArchiveFormat.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Decompressor;
struct ArchiveBlockCacheEntry;
class MemoryFileData;

// Opens an archive file, parses its header, block table and directory, and serves
// reads of any range of the uncompressed data by decoding the blocks that cover it
// into a small cache of its own.
//
// Reference counted: the count starts at 1 for the creator; every holder retains
// one reference and the holder that releases the last one destroys the reader and
// frees it with the label it was created under (create it with QUARN_NEW and the
// same label).
//
// Any thread may read while it holds an Open. The file mutex serialises the open
// count and every raw read of the shared file; the cache mutex guards the cache
// entries and the per-type decompressors, which are created under it on first use.
// Decoding runs outside both mutexes: a thread that reads a block another thread is
// decoding waits for it; each thread reading a different block at the same time
// gets a cache entry of its own.
class ArchiveFileReader
{
public:
    explicit ArchiveFileReader(MemoryLabel label);
    virtual ~ArchiveFileReader();
    ArchiveFileReader(const ArchiveFileReader&) = delete;
    ArchiveFileReader& operator=(const ArchiveFileReader&) = delete;

    // Binds the file, opens it and parses everything: 0 the archive is usable, 1
    // bytes are missing (a file still arriving, or short), -1 the file cannot be
    // opened ("Unable to open archive file: <path>") or is not a valid archive
    // ("Unable to read header from archive file: <path>"). On success the file stays
    // open with an open count of 1, which the caller balances with ReleaseFile;
    // otherwise it is released. archiveBase is where the archive starts in the file.
    int32_t ReadHeader(const FileEntry& file, uint64_t archiveBase, bool closeWhenIdle);
    int32_t ReadHeader(const char* path, uint64_t archiveBase);

    void Retain() { __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED); }
    // Releases one reference; the last one destroys and frees the reader.
    void Release();
    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

    // Counts one open and opens the archive file for reading while it is not open;
    // false, after logging "Unable to open archive file: <path>", when it cannot be
    // opened. The open is counted either way, so every Open is balanced by one
    // ReleaseFile.
    bool Open();
    // Balances one Open when the reader closes when idle (else nothing); the last
    // one closes the file and frees the cache.
    void ReleaseFile();
    uint32_t GetOpenCount();
    bool IsFileOpen();

    // Copies the uncompressed bytes [offset, offset + size) into the destination;
    // read (may be null) receives the count. False when the archive has no blocks,
    // when the offset lies at or beyond the end of the data (also for size 0), or
    // when a read or decode fails; true with fewer bytes when the file does not hold
    // them yet or the range runs past the last block.
    bool ReadData(uint64_t offset, uint64_t size, void* destination, uint64_t* read);

    // Exact byte comparison; null when absent.
    const ArchiveNode* FindNode(const char* path) const;
    // Any block streamed with a non-zero compression type.
    bool HasStreamedCompressedBlocks() const;

    const char* GetPath() const { return m_File.GetPath(); }
    const ArchiveHeader& GetHeader() const { return m_Header; }
    const ArchiveBlocksInfo& GetBlocksInfo() const { return m_BlocksInfo; }
    const dynamic_array<ArchiveBlock>& GetBlocks() const { return m_BlocksInfo.m_Blocks; }
    const ArchiveNodeList& GetNodes() const { return m_Nodes; }
    bool IsDirectoryReady() const { return __atomic_load_n(&m_DirectoryReady, __ATOMIC_ACQUIRE); }
    uint64_t GetUncompressedDataSize() const { return m_UncompressedOffsets.empty() ? 0 : m_UncompressedOffsets.back(); }
    // How much input a consumer should buffer to keep one block decodable.
    uint32_t GetBufferSizeHint() const { return m_BufferSizeHint; }
    uint64_t GetDataBase() const { return m_DataBase; }
    // Where the last raw read of the archive file ended.
    uint64_t GetFilePosition();

    // Set by the archive's owner: put in front of every node path to form its key
    // in an archive file system.
    const EngineString& GetMountPoint() const { return m_MountPoint; }
    void SetMountPoint(const char* mountPoint) { m_MountPoint = mountPoint != nullptr ? mountPoint : ""; }
    // The folder the archive was mounted from: another prefix under which its nodes are found.
    const EngineString& GetFolder() const { return m_Folder; }
    void SetFolder(const EngineString& folder) { m_Folder = folder; }

    // Blocks decoded into the cache so far, and the cache entries that exist.
    uint64_t GetBlockDecodeCount() const { return __atomic_load_n(&m_BlockDecodeCount, __ATOMIC_RELAXED); }
    size_t GetCacheEntryCount();

private:
    int32_t ParseHeader(uint64_t archiveBase);
    int32_t ParseInfo(uint64_t archiveBase);
    int32_t ValidateTables();
    void BuildOffsets();

    // Raw bytes of the stored stream at a stored offset relative to the data base;
    // false when the file read fails (count then 0), short counts at the file's end.
    bool ReadStored(uint64_t storedOffset, uint64_t size, void* destination, uint64_t* read);
    // How many of the block's stored bytes the file holds now (it may still be
    // arriving, or state sizes past its end).
    uint64_t StoredBytesPresent(uint32_t index);
    // Stored as they are: type 0, or a block that did not shrink.
    bool IsRawBlock(uint32_t index) const;
    // 0 done (got may be short), -1 decode failure, -2 file failure.
    int32_t ReadFromBlock(uint32_t index, uint64_t inBlock, uint64_t size, uint8_t* destination, uint64_t* got);
    int32_t DecodeWholeBlockInto(uint32_t index, uint8_t* destination);
    ArchiveBlockCacheEntry* FindOrAcquireEntry(uint32_t index, uint64_t inBlock, bool* acquired);
    void ReleaseEntry(ArchiveBlockCacheEntry* entry, bool clear);
    int32_t FillWholeBlock(ArchiveBlockCacheEntry* entry);
    int32_t FillNextWindow(ArchiveBlockCacheEntry* entry);
    Decompressor* GetDecompressorLocked(int32_t type);
    void FreeCacheEntries();
    void DiscoverDirectory(uint64_t offset, const void* bytes, uint64_t size);

    MemoryLabel m_Label;
    int32_t m_ReferenceCount;

    ArchiveHeader m_Header;
    ArchiveBlocksInfo m_BlocksInfo;
    ArchiveNodeList m_Nodes;
    bool m_DirectoryReady;
    dynamic_array<uint64_t> m_UncompressedOffsets;
    dynamic_array<uint64_t> m_StoredOffsets;
    uint32_t m_BufferSizeHint;
    bool m_SkipLengthField;
    Mutex m_DirectoryMutex;
    MemoryFileData* m_DirectoryBuffer;

    // Guarded by the file mutex.
    Mutex m_FileMutex;
    FileEntry m_File;
    FileAccessor m_Accessor;
    uint32_t m_OpenCount;
    bool m_FileOpen;
    bool m_CloseWhenIdle;
    uint64_t m_DataBase;

    // Guarded by the cache mutex.
    Mutex m_CacheMutex;
    dynamic_array<ArchiveBlockCacheEntry*> m_CacheEntries;
    uint32_t m_UseStamp;
    Decompressor* m_Decompressors[5];
    uint64_t m_BlockDecodeCount;

    EngineString m_MountPoint;
    EngineString m_Folder;
};
