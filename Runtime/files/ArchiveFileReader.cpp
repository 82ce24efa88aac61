/*
 * Shares one archive file among several users, with two separate counts: references keep the
 * object alive, while opens keep the file open. Set the file before the first Open; reads work
 * only while it is open, and the last ReleaseFile closes it. One mutex guards the file entry, the
 * accessor and the open count, so reads from different threads take turns.
 */
#include "Runtime/files/ArchiveFileReader.h"

#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

ArchiveFileReader::ArchiveFileReader(MemoryLabel label)
    : m_OpenCount(0), m_FileOpen(false), m_Label(label), m_ReferenceCount(1)
{
}

ArchiveFileReader::~ArchiveFileReader()
{
    MutexAutoLock lock(m_FileMutex);
    if (m_FileOpen)
    {
        m_Accessor.Close();
        m_FileOpen = false;
    }
}

void ArchiveFileReader::SetFile(const FileEntry& file)
{
    MutexAutoLock lock(m_FileMutex);
    m_File = file;
}

void ArchiveFileReader::SetFile(const char* path)
{
    MutexAutoLock lock(m_FileMutex);
    m_File.Set(path);
}

void ArchiveFileReader::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) == 0)
    {
        // Copied out first, because the member is gone once the destructor has run and the label
        // is still needed to free the memory.
        const MemoryLabel label = m_Label;
        this->~ArchiveFileReader();
        FreeWithLabel(this, label);
    }
}

bool ArchiveFileReader::Open()
{
    MutexAutoLock lock(m_FileMutex);
    // Counted even when opening fails, so every Open is paired with one ReleaseFile; a later Open
    // tries the file again.
    ++m_OpenCount;
    if (m_FileOpen)
        return true;
    if (!m_Accessor.Open(m_File, kFileRead, 0))
    {
        LogMessage(FormatString("Unable to open archive file: %s", m_File.GetPath()).c_str(), 0, "", __LINE__, 0x1);
        return false;
    }
    m_FileOpen = true;
    return true;
}

void ArchiveFileReader::ReleaseFile()
{
    MutexAutoLock lock(m_FileMutex);
    if (m_OpenCount == 0)
        return;
    if (--m_OpenCount == 0 && m_FileOpen)
    {
        m_Accessor.Close();
        m_FileOpen = false;
    }
}

uint32_t ArchiveFileReader::GetOpenCount()
{
    MutexAutoLock lock(m_FileMutex);
    return m_OpenCount;
}

bool ArchiveFileReader::IsFileOpen()
{
    MutexAutoLock lock(m_FileMutex);
    return m_FileOpen;
}

bool ArchiveFileReader::ReadAt(uint64_t offset, uint64_t size, void* destination, uint64_t* count)
{
    if (count != nullptr)
        *count = 0;
    MutexAutoLock lock(m_FileMutex);
    // Rejecting offsets at or past the end also keeps the subtraction below from wrapping.
    if (!m_FileOpen || offset >= m_Accessor.Size())
        return false;
    const uint64_t available = m_Accessor.Size() - offset;
    uint64_t read = 0;
    // Cut to what the file holds: in a 100-byte file, 20 bytes from offset 90 become a read of 10,
    // and count tells the caller so.
    const bool result = m_Accessor.ReadAt(offset, size < available ? size : available, destination, &read);
    if (count != nullptr)
        *count = read;
    return result;
}
