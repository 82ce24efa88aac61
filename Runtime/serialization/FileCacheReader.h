#pragma once

#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/serialization/core/CacheReaderBase.h"

// The double-buffered block cache over a file through which serialized files are
// read: blocks are read synchronously through the asynchronous read manager (whose
// open-file cache keeps the file open), and with read-ahead the block after a miss
// is queued for the manager's worker. One block is locked at a time; owned by the
// serialized file that reads through it and used by one thread at a time.
//
// A block or direct read that fails or comes up short is zero-filled, logged
// ("The file '%s' could not be read completely! (%llu bytes at offset %llu)") and
// reported to the reader as a failed lock, which flags it as out of bounds.
class FileCacheReader : public CacheReaderBase
{
public:
    static constexpr size_t kSerializedFileBlockSize = 7168;

    FileCacheReader(MemoryLabel label, const char* path, size_t blockSize, bool readAhead);
    // Waits for reads in flight, frees the buffers and closes the manager's cached
    // handle of the file.
    ~FileCacheReader() override;

    bool ReadDirect(void* data, size_t position, size_t size) override;
    bool LockBlock(int block, char** start, char** end) override;
    void UnlockBlock(int block) override;
    size_t GetBlockSize() const override { return m_BlockSize; }
    EngineString GetPathName() const override { return m_Path; }
    size_t GetLength() const override { return m_FileSize; }

private:
    struct Buffer
    {
        char* data = nullptr;
        int32_t block = -1;
        int32_t locked = 0;
    };

    void PrepareCommand(AsyncReadCommand& command, Buffer& buffer, int block);
    void ReportFailedRead(const AsyncReadCommand& command);

    MemoryLabel m_Label;
    size_t m_BlockSize;
    size_t m_FileSize;
    EngineString m_Path;
    bool m_ReadAhead;
    Buffer m_Buffers[2];
    // Command 0 fills buffer 0, command 1 buffer 1, command 2 serves direct reads.
    AsyncReadCommand m_Commands[3];
};
