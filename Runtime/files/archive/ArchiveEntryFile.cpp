/*
 * Presents one directory node as a read-only file by passing reads on to the shared archive reader
 * at the node's offset. The constructor takes a reference and an open, and Close, which the
 * destructor also calls, gives both back. Sequential reads start at m_Position, which ReadAt moves
 * along and Seek sets.
 */
#include "Runtime/files/archive/ArchiveEntryFile.h"

#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/FileSystemTypes.h"

ArchiveEntryFile::ArchiveEntryFile(ArchiveFileReader* reader, const ArchiveNode* node)
    : m_Reader(reader), m_Node(node), m_Position(0), m_Opened(false)
{
    m_Reader->Retain();
    m_Opened = m_Reader->Open();
}

ArchiveEntryFile::~ArchiveEntryFile()
{
    Close();
}

bool ArchiveEntryFile::IsOpen()
{
    return m_Reader != nullptr && m_Opened;
}

bool ArchiveEntryFile::Close()
{
    if (m_Reader != nullptr)
    {
        // The open goes back before the reference, because Release may destroy the reader. The
        // null pointer makes a second Close harmless.
        m_Reader->ReleaseFile();
        m_Reader->Release();
        m_Reader = nullptr;
    }
    return true;
}

bool ArchiveEntryFile::ReadAt(uint64_t position, uint64_t size, void* destination, uint64_t* count)
{
    if (count != nullptr)
        *count = 0;
    if (m_Reader == nullptr || position > m_Node->m_Size)
        return false;
    // With a size of 100, a read of 50 bytes at 90 is cut to 10.
    const uint64_t available = m_Node->m_Size - position;
    uint64_t read = 0;
    const bool result = m_Reader->ReadData(m_Node->m_Offset + position, size < available ? size : available, destination, &read);
    m_Position = result ? position + read : position;
    if (count != nullptr)
        *count = read;
    return result;
}

bool ArchiveEntryFile::Read(uint64_t size, void* destination, uint64_t* count)
{
    return ReadAt(m_Position, size, destination, count);
}

bool ArchiveEntryFile::WriteAt(uint64_t, uint64_t, const void*, uint64_t*)
{
    return false;
}

bool ArchiveEntryFile::Write(uint64_t, const void*, uint64_t*)
{
    return false;
}

bool ArchiveEntryFile::Seek(int64_t offset, int32_t origin)
{
    const uint64_t size = m_Node->m_Size;
    uint64_t target;
    switch (origin)
    {
        case kFileSeekBegin: target = static_cast<uint64_t>(offset); break;
        case kFileSeekCurrent: target = m_Position + static_cast<uint64_t>(offset); break;
        // The offset counts back from the end: with a size of 100, an offset of 10 gives 90.
        case kFileSeekEnd: target = size - static_cast<uint64_t>(offset); break;
        default: return false;
    }
    // A target before the start wraps to a huge unsigned value, so this one test refuses it too:
    // position 10 with offset -20.
    if (target >= size)
        return false;
    m_Position = target;
    return true;
}

uint64_t ArchiveEntryFile::Position()
{
    return m_Position;
}

bool ArchiveEntryFile::Truncate(uint64_t)
{
    return false;
}

uint64_t ArchiveEntryFile::Size()
{
    return m_Node->m_Size;
}

bool ArchiveEntryFile::IsDirectAccess()
{
    return true;
}
