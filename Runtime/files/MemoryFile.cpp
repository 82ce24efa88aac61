#include "Runtime/files/MemoryFile.h"

#include "Runtime/files/FileSystemTypes.h"
#include "Runtime/files/MemoryFileData.h"
#include "Runtime/memory/Allocation.h"

MemoryFile::MemoryFile(MemoryLabel label, MemoryFileData* data, int32_t mode)
    : m_Data(data), m_Mode(mode), m_Label(label), m_Position(0)
{
    if (m_Data != nullptr)
        m_Data->Retain();
    else
        m_Data = QUARN_NEW(BlockMemoryFileData, label)(label, BlockMemoryFileData::kDefaultBlockSize);
}

MemoryFile::~MemoryFile()
{
    Close();
}

bool MemoryFile::IsOpen()
{
    return m_Data != nullptr;
}

bool MemoryFile::Close()
{
    if (m_Data != nullptr)
    {
        m_Data->Release();
        m_Data = nullptr;
    }
    return true;
}

bool MemoryFile::ReadAt(uint64_t position, uint64_t size, void* destination, uint64_t* count)
{
    if (m_Data == nullptr || (m_Mode != kFileRead && m_Mode != kFileReadWrite))
        return false;
    const uint64_t read = m_Data->ReadAt(position, size, destination);
    if (count != nullptr)
        *count = read;
    if (read > 0)
    {
        m_Position = position + read;
        return true;
    }
    return position <= m_Data->Length();
}

bool MemoryFile::Read(uint64_t size, void* destination, uint64_t* count)
{
    return ReadAt(m_Position, size, destination, count);
}

bool MemoryFile::WriteAt(uint64_t position, uint64_t size, const void* source, uint64_t* count)
{
    if (m_Data == nullptr || m_Mode == kFileRead)
        return false;
    const uint64_t written = m_Data->WriteAt(position, size, source);
    m_Position = position + written;
    if (count != nullptr)
        *count = written;
    return true;
}

bool MemoryFile::Write(uint64_t size, const void* source, uint64_t* count)
{
    return WriteAt(m_Position, size, source, count);
}

bool MemoryFile::Seek(int64_t offset, int32_t origin)
{
    if (m_Data == nullptr)
        return false;
    const uint64_t length = m_Data->Length();
    uint64_t target;
    switch (origin)
    {
        case kFileSeekBegin: target = static_cast<uint64_t>(offset); break;
        case kFileSeekCurrent: target = m_Position + static_cast<uint64_t>(offset); break;
        case kFileSeekEnd: target = length - static_cast<uint64_t>(offset); break;
        default: target = 0; break;
    }
    if (target > length)
        return false;
    m_Position = target;
    return true;
}

uint64_t MemoryFile::Position()
{
    return m_Position;
}

bool MemoryFile::Truncate(uint64_t length)
{
    if (m_Data == nullptr || m_Mode == kFileRead)
        return false;
    m_Data->SetLength(length);
    return true;
}

uint64_t MemoryFile::Size()
{
    return m_Data != nullptr ? m_Data->Length() : 0;
}

bool MemoryFile::IsDirectAccess()
{
    return true;
}
