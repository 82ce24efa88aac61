/*
 * Serves a file in fixed-size blocks from two buffers, each filled by the command with the same
 * index, while a third command reads straight into the caller's memory. LockBlock looks for the
 * block in the buffers first, otherwise reads it and may queue the following one into the other
 * buffer. A buffer is labelled with its block before the read ends, so its contents count only
 * once its command has completed; -1 means that it holds no block.
 */
#include "Runtime/serialization/FileCacheReader.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

FileCacheReader::FileCacheReader(MemoryLabel label, const char* path, size_t blockSize, bool readAhead)
    : m_Label(label), m_BlockSize(blockSize), m_FileSize(0), m_Path(label), m_ReadAhead(readAhead), m_Commands{AsyncReadCommand(label), AsyncReadCommand(label), AsyncReadCommand(label)}
{
    m_Path = GetAbsolutePath(EngineString(path));
    FileEntry entry(m_Path.c_str());
    // Taken once: the bounds of blocks and the length of the last one are worked out from this
    // size.
    m_FileSize = size_t(entry.Size());
    for (Buffer& buffer : m_Buffers)
        buffer.data = static_cast<char*>(MallocWithLabel(m_BlockSize, 16, m_Label, 0, __FILE__, __LINE__));
}

FileCacheReader::~FileCacheReader()
{
    for (int i = 0; i < 2; ++i)
    {
        // A queued read writes straight into the buffer, so it must end before the memory is
        // freed.
        m_Commands[i].Wait();
        FreeWithLabel(m_Buffers[i].data, m_Label);
    }
    AsyncReadCloseCachedFile(m_Path);
}

void FileCacheReader::PrepareCommand(AsyncReadCommand& command, Buffer& buffer, int block)
{
    const size_t offset = size_t(block) * m_BlockSize;
    command.path = m_Path;
    command.buffer = buffer.data;
    // The last block may be shorter: a file of 10000 bytes in blocks of 7168 leaves 2832 for block
    // 1. The offset must lie below the file size, or the subtraction would wrap around.
    command.size = std::min(m_BlockSize, m_FileSize - offset);
    command.offset = offset;
    buffer.block = block;
}

void FileCacheReader::ReportFailedRead(const AsyncReadCommand& command)
{
    LogMessage(FormatString("The file '%s' could not be read completely! (%llu bytes at offset %llu)", m_Path.c_str(),
                   (unsigned long long)command.size, (unsigned long long)command.offset)
                   .c_str(),
        0, "", __LINE__, 0x1);
}

bool FileCacheReader::LockBlock(int block, char** start, char** end)
{
    // A block that starts exactly at the file's end is past it too: with 14336 bytes in blocks of
    // 7168, block 2 has nothing to read.
    const bool pastEnd = block < 0 || size_t(block) * m_BlockSize >= m_FileSize;
    // A block the cache holds already (a queued read-ahead that failed is read again).
    for (int i = 0; i < 2 && !pastEnd; ++i)
    {
        if (m_Buffers[i].block != block)
            continue;
        // The block may be a read-ahead still in flight; its status and data mean something only
        // after the wait.
        m_Commands[i].Wait();
        if (m_Commands[i].GetStatus() != AsyncReadCommand::kStatusCompleted)
        {
            m_Buffers[i].block = -1;
            break;
        }
        m_Buffers[i].locked = 1;
        *start = m_Buffers[i].data;
        *end = m_Buffers[i].data + m_Commands[i].size;
        return true;
    }

    // Reading forward with read-ahead, block 0 goes into buffer 1 and block 1 into buffer 0.
    // Locking block 1 is then a hit that queues nothing, and block 2 misses, replaces block 0 and
    // queues block 3.
    int chosen = 1;
    if (m_Commands[1].GetStatus() == AsyncReadCommand::kStatusInProgress)
    {
        chosen = 0;
        m_Commands[0].Wait();
    }
    Buffer& buffer = m_Buffers[chosen];
    AsyncReadCommand& command = m_Commands[chosen];
    buffer.locked = 1;
    *start = buffer.data;
    if (pastEnd)
    {
        // Nothing lies there; the reader's bounds check precedes every read from it.
        *end = buffer.data;
        return true;
    }

    PrepareCommand(command, buffer, block);
    AsyncReadSync(&command);
    command.Wait();
    bool complete = true;
    if (command.GetStatus() != AsyncReadCommand::kStatusCompleted)
    {
        ReportFailedRead(command);
        memset(buffer.data, 0, command.size);
        // Without the label, a later lock reads the file again instead of serving these zeros as
        // the block.
        buffer.block = -1;
        complete = false;
    }
    *end = buffer.data + command.size;

    if (m_ReadAhead && complete)
    {
        const int other = 1 - chosen;
        const int next = block + 1;
        // The last condition also keeps PrepareCommand's offset inside the file.
        if (m_Commands[other].GetStatus() != AsyncReadCommand::kStatusInProgress && m_Buffers[other].block != next &&
            size_t(next) * m_BlockSize < m_FileSize)
        {
            PrepareCommand(m_Commands[other], m_Buffers[other], next);
            AsyncReadRequest(&m_Commands[other]);
        }
    }
    return complete;
}

void FileCacheReader::UnlockBlock(int block)
{
    for (Buffer& buffer : m_Buffers)
    {
        if (buffer.block == block && buffer.locked != 0)
        {
            // The label stays, so locking the same block again needs no read while the buffer
            // still holds it.
            buffer.locked = 0;
            return;
        }
    }
    // A block whose read failed no longer names its buffer.
    for (Buffer& buffer : m_Buffers)
        if (buffer.block == -1)
            buffer.locked = 0;
}

bool FileCacheReader::ReadDirect(void* data, size_t position, size_t size)
{
    if (position > m_FileSize || m_FileSize - position < size)
        LogMessage("m_FileSize - position < size", 0, "", __LINE__, 0x1);
    // With its own command, a direct read leaves both buffers and a queued read-ahead alone.
    AsyncReadCommand& command = m_Commands[2];
    command.path = m_Path;
    command.buffer = data;
    command.size = size;
    command.offset = position;
    AsyncReadSync(&command);
    if (command.GetStatus() == AsyncReadCommand::kStatusCompleted)
        return true;
    ReportFailedRead(command);
    // The whole destination is cleared, so no partly read data is left in it.
    memset(data, 0, size);
    return false;
}
