#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class FileAccessor;
class FileEntry;

// One open file for reading and writing, with the position after the last read or
// write. Open between Open and Close; the entry and accessor exist only then (label
// Resource). Belongs to one thread at a time.
class File
{
public:
    // Behaviour bit: retry a failed open (five attempts, 0.2 s apart).
    static constexpr int32_t kRetryOpen = 2;

    File();
    // Closes as Close does.
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Makes the path absolute and opens it: permission 0 read, 1 write (create or
    // truncate), 2 read and write, 3 append. A failed open leaves the file closed.
    bool Open(const EngineString& path, int32_t permission, int32_t behaviour);
    bool Open(const FileEntry& entry, int32_t permission, int32_t behaviour);
    // Bytes read at the current position.
    uint64_t Read(void* buffer, uint64_t count);
    // Bytes read at the position; the position then follows them.
    uint64_t ReadAt(uint64_t position, void* buffer, uint64_t count);
    // True when exactly count bytes were written.
    bool Write(const void* buffer, uint64_t count);
    bool WriteAt(uint64_t position, const void* buffer, uint64_t count);
    uint64_t GetFileLength();
    bool SetFileLength(uint64_t length);
    // The entry's lock request (mode 8 releases).
    bool Lock(int32_t mode);
    bool IsOpen() const { return m_Entry != nullptr && m_Accessor != nullptr; }
    // True when nothing was open or the close succeeded; a failed close logs
    // "Closing file " and the path. A lock still held is released.
    bool Close();

    uint64_t GetPosition() const { return m_Position; }
    const EngineString& GetPath() const { return m_Path; }

    // How a retried open waits between its attempts (seconds); Thread::Sleep unless
    // replaced (tests count the waits instead of timing them). Null restores it.
    typedef void (*RetryWaitFunction)(double seconds);
    static void SetRetryWaitFunction(RetryWaitFunction wait);

private:
    FileEntry* m_Entry;
    FileAccessor* m_Accessor;
    uint64_t m_Position;
    EngineString m_Path;
};
