/*
 * Forwards file operations to the handler bound to the accessor's own entry, and adds a loop that
 * streams one open file into another. Opening binds the entry first and then asks its handler to
 * open it; later calls look the handler up again from that entry. A flag set by the first open
 * attempt tells closing and destruction whether this accessor has anything to close.
 */
#include "Runtime/files/FileAccessor.h"

#include "Runtime/files/FileSystemLayer.h"
#include "Runtime/memory/Allocation.h"

FileAccessor::FileAccessor()
    : m_Open(false)
{
}

FileAccessor::~FileAccessor()
{
    // This runs before the entry member is destroyed, so the handler is still bound when the file
    // is closed.
    if (m_Open && m_Entry.GetFileHandler() != nullptr)
        m_Entry.GetFileHandler()->Close(m_Entry);
}

bool FileAccessor::OpenEntry(int32_t mode, int32_t flags)
{
    // Assigning an entry to itself returns early and keeps its handle, so the handle is cleared
    // here for that case too.
    m_Entry.SetHandle(nullptr);
    // Set before the attempt, so a failed open is also passed to the handler's Close later.
    m_Open = true;
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler != nullptr && handler->Open(m_Entry, mode, flags);
}

// A file still open from an earlier Open is closed before the entry is re-bound, so
// its handle is never lost. A handle lent by FileEntry::Lock belongs to the lender.
void FileAccessor::CloseOpenHandle()
{
    if (m_Open && m_Entry.GetHandle() != nullptr && m_Entry.GetFileHandler() != nullptr)
        m_Entry.GetFileHandler()->Close(m_Entry);
}

bool FileAccessor::Open(const char* path, int32_t mode, int32_t flags)
{
    CloseOpenHandle();
    m_Entry.Set(path);
    return OpenEntry(mode, flags);
}

bool FileAccessor::Open(const FileEntry& entry, int32_t mode, int32_t flags)
{
    CloseOpenHandle();
    m_Entry = entry;
    return OpenEntry(mode, flags);
}

bool FileAccessor::Close()
{
    if (!m_Open)
        return true;
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler == nullptr || handler->Close(m_Entry);
}

bool FileAccessor::Read(uint64_t size, void* buffer, uint64_t* count)
{
    FileHandler* handler = m_Entry.GetFileHandler();
    // Without a handler the count is left untouched, so callers set it to 0 beforehand.
    return handler != nullptr && handler->Read(m_Entry, size, buffer, count);
}

bool FileAccessor::Write(uint64_t size, const void* buffer, uint64_t* count)
{
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler != nullptr && handler->Write(m_Entry, size, buffer, count);
}

bool FileAccessor::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t* count)
{
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler != nullptr && handler->ReadAt(m_Entry, position, size, buffer, count);
}

bool FileAccessor::WriteAt(uint64_t position, uint64_t size, const void* buffer, uint64_t* count)
{
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler != nullptr && handler->WriteAt(m_Entry, position, size, buffer, count);
}

bool FileAccessor::Seek(int64_t offset, int32_t origin)
{
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler != nullptr && handler->Seek(m_Entry, offset, origin);
}

uint64_t FileAccessor::Position()
{
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler != nullptr ? handler->Position(m_Entry) : 0;
}

uint64_t FileAccessor::Size()
{
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler != nullptr ? handler->Size(m_Entry) : 0;
}

bool FileAccessor::Truncate(uint64_t length)
{
    FileHandler* handler = m_Entry.GetFileHandler();
    return handler != nullptr && handler->Truncate(m_Entry, length);
}

bool StreamFileContents(FileAccessor& reader, FileAccessor& writer, uint64_t size)
{
    // For 150000 bytes the buffer is 65536: two full reads leave 18928, and the third still asks
    // for 65536 and relies on the file's end to shorten it.
    const uint64_t bufferSize = size < 65536 ? size : 65536;
    void* buffer = MallocWithLabel(static_cast<size_t>(bufferSize), 16, kMemTempAlloc, 0, "", __LINE__);
    uint64_t total = 0;
    bool failed = false;
    while (total < size)
    {
        uint64_t read = 0;
        // A failed read needs no flag, because the total is then still below size and the final
        // test fails.
        if (!reader.Read(bufferSize, buffer, &read))
            break;
        uint64_t written = 0;
        // If the reader ends early, a read of 0 bytes leads to a write of 0 bytes, which stops the
        // loop instead of letting it spin forever.
        if (!writer.Write(read, buffer, &written) || written == 0)
        {
            failed = true;
            break;
        }
        total += written;
    }
    FreeWithLabel(buffer, kMemTempAlloc);
    // The writer is closed after a failure as well, and its result is kept because a failed close
    // makes the copy fail.
    const bool closed = writer.Close();
    return !failed && closed && total == size;
}
