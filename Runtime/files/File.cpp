/*
 * Keeps one open file as a heap-allocated entry and accessor pair, plus a position counted from
 * the bytes that reads and writes report. Open builds the pair and Close destroys it, so the
 * input/output calls check for it first and answer 0 or false without it. The accessor opens its
 * own copy of the entry, while locks are taken on the entry held here, which is why Close has to
 * end both.
 */
#include "Runtime/files/File.h"

#include "Runtime/files/FileAccessor.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"

namespace
{
File::RetryWaitFunction s_RetryWait = &Thread::Sleep;
}

void File::SetRetryWaitFunction(RetryWaitFunction wait)
{
    s_RetryWait = wait != nullptr ? wait : &Thread::Sleep;
}

File::File()
    : m_Entry(nullptr), m_Accessor(nullptr), m_Position(0), m_Path(kMemString)
{
}

File::~File()
{
    Close();
}

bool File::Open(const EngineString& path, int32_t permission, int32_t behaviour)
{
    VirtualFileSystem* fileSystem = GetFileSystem();
    // Without a file system the path is used as given.
    const EngineString absolute = fileSystem != nullptr ? fileSystem->ToAbsolutePath(path.c_str()) : path;
    FileEntry entry(absolute.c_str());
    return Open(entry, permission, behaviour);
}

bool File::Open(const FileEntry& entry, int32_t permission, int32_t behaviour)
{
    // Reopening first drops the previous file, its lock and both objects.
    Close();
    m_Position = 0;
    m_Entry = QUARN_NEW(FileEntry, kMemResource)(entry);
    m_Accessor = QUARN_NEW(FileAccessor, kMemResource)();
    m_Path = m_Entry->GetPath();

    // The count falls before the wait, so five failed attempts wait four times, 0.8 s in all, and
    // a single attempt never waits.
    int attempts = (behaviour & kRetryOpen) != 0 ? 5 : 1;
    while (!m_Accessor->Open(*m_Entry, permission, 0))
    {
        if (--attempts == 0)
        {
            Close();
            return false;
        }
        s_RetryWait(0.2);
    }
    return true;
}

uint64_t File::Read(void* buffer, uint64_t count)
{
    if (!IsOpen())
        return 0;
    uint64_t read = 0;
    // A failed read counts as 0 bytes whatever count was reported, so the position stays put.
    if (!m_Accessor->Read(count, buffer, &read))
        read = 0;
    m_Position += read;
    return read;
}

uint64_t File::ReadAt(uint64_t position, void* buffer, uint64_t count)
{
    if (!IsOpen())
        return 0;
    uint64_t read = 0;
    if (!m_Accessor->ReadAt(position, count, buffer, &read))
        read = 0;
    // Even after a failed read the position moves to the requested offset, not back to the earlier
    // one.
    m_Position = position + read;
    return read;
}

bool File::Write(const void* buffer, uint64_t count)
{
    if (!IsOpen())
        return false;
    uint64_t written = 0;
    const bool result = m_Accessor->Write(count, buffer, &written);
    // Bytes written before a failure still count: if 60 of 100 are written, the position advances
    // by 60 and the result is false.
    m_Position += written;
    return result && written == count;
}

bool File::WriteAt(uint64_t position, const void* buffer, uint64_t count)
{
    if (!IsOpen())
        return false;
    uint64_t written = 0;
    const bool result = m_Accessor->WriteAt(position, count, buffer, &written);
    m_Position = position + written;
    return result && written == count;
}

uint64_t File::GetFileLength()
{
    return IsOpen() ? m_Accessor->Size() : 0;
}

bool File::SetFileLength(uint64_t length)
{
    return IsOpen() && m_Accessor->Truncate(length);
}

bool File::Lock(int32_t mode)
{
    return m_Entry != nullptr && m_Entry->Lock(mode);
}

bool File::Close()
{
    bool result = true;
    if (m_Accessor != nullptr)
    {
        result = m_Accessor->Close();
        if (!result)
        {
            // The message needs the path from the entry, so it is built before the entry is
            // deleted below.
            const EngineString message = EngineString("Closing file ") + (m_Entry != nullptr ? m_Entry->GetPath() : "");
            LogMessage(message.c_str(), 0, "", 477, 0x1);
        }
    }
    // A lock opens the file through the entry itself; it must not outlive the File.
    if (m_Entry != nullptr && m_Entry->GetHandle() != nullptr)
        m_Entry->Lock(kFileLockRelease);
    QuarnDelete(m_Entry, kMemResource);
    QuarnDelete(m_Accessor, kMemResource);
    m_Entry = nullptr;
    m_Accessor = nullptr;
    return result;
}
