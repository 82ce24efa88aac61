#include "Runtime/files/MemoryFileData.h"

#include "Runtime/memory/Allocation.h"

#include <cstring>

void MemoryFileData::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) == 0)
    {
        const MemoryLabel label = m_Label;
        this->~MemoryFileData();
        FreeWithLabel(this, label);
    }
}

BlockMemoryFileData::BlockMemoryFileData(MemoryLabel label, uint64_t blockSize)
    : MemoryFileData(label), m_StorageLabel(label), m_BlockSize(blockSize != 0 ? blockSize : kDefaultBlockSize),
      m_Blocks(label), m_Length(0)
{
    m_Blocks.reserve(64);
}

BlockMemoryFileData::~BlockMemoryFileData()
{
    for (uint8_t* block : m_Blocks)
        FreeWithLabel(block, m_StorageLabel);
}

void BlockMemoryFileData::ResizeTable(size_t count)
{
    for (size_t i = count; i < m_Blocks.size(); ++i)
        FreeWithLabel(m_Blocks[i], m_StorageLabel);
    if (count > m_Blocks.capacity())
        m_Blocks.reserve(count > 2 * m_Blocks.capacity() ? count : 2 * m_Blocks.capacity());
    const size_t old = m_Blocks.size();
    m_Blocks.resize_uninitialized(count);
    for (size_t i = old; i < count; ++i)
        m_Blocks[i] = nullptr;
}

uint64_t BlockMemoryFileData::ReadAt(uint64_t position, uint64_t size, void* destination)
{
    MutexAutoLock lock(m_Mutex);
    if (position >= m_Length)
        return 0;
    if (size > m_Length - position)
        size = m_Length - position;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    size_t index = static_cast<size_t>(position / m_BlockSize);
    uint64_t offset = position % m_BlockSize;
    while (done < size && index < m_Blocks.size())
    {
        uint64_t piece = m_BlockSize - offset;
        if (piece > size - done)
            piece = size - done;
        if (m_Blocks[index] != nullptr)
            memcpy(out + done, m_Blocks[index] + offset, piece);
        else
            memset(out + done, 0, piece);
        done += piece;
        ++index;
        offset = 0;
    }
    return done;
}

uint64_t BlockMemoryFileData::WriteAt(uint64_t position, uint64_t size, const void* source)
{
    MutexAutoLock lock(m_Mutex);
    const size_t needed = static_cast<size_t>((position + size) / m_BlockSize + 1);
    if (m_Blocks.size() < needed)
        ResizeTable(needed);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t done = 0;
    size_t index = static_cast<size_t>(position / m_BlockSize);
    uint64_t offset = position % m_BlockSize;
    while (done < size)
    {
        uint64_t piece = m_BlockSize - offset;
        if (piece > size - done)
            piece = size - done;
        if (m_Blocks[index] == nullptr)
            m_Blocks[index] = static_cast<uint8_t*>(MallocWithLabel(static_cast<size_t>(m_BlockSize), 16, m_StorageLabel, 0, "", __LINE__));
        memcpy(m_Blocks[index] + offset, in + done, piece);
        done += piece;
        ++index;
        offset = 0;
    }
    if (position + size > m_Length)
        m_Length = position + size;
    return size;
}

void BlockMemoryFileData::SetLength(uint64_t length)
{
    MutexAutoLock lock(m_Mutex);
    ResizeTable(static_cast<size_t>(length / m_BlockSize + 1));
    m_Length = length;
}

uint64_t BlockMemoryFileData::Length()
{
    MutexAutoLock lock(m_Mutex);
    return m_Length;
}

bool BlockMemoryFileData::AcquireData(void** pointer)
{
    m_Mutex.Lock();
    if (m_Length == 0)
        *pointer = nullptr;
    else if (m_Length <= m_BlockSize && m_Blocks[0] != nullptr)
        *pointer = m_Blocks[0];
    else
    {
        // Also taken for a short file whose block was never written, so the caller
        // always gets readable bytes (zeros).
        *pointer = MallocWithLabel(static_cast<size_t>(m_Length), 16, m_StorageLabel, 0, "", __LINE__);
        ReadAt(0, m_Length, *pointer);
    }
    return true;
}

void BlockMemoryFileData::ReleaseData(void* pointer)
{
    if (pointer != nullptr && (m_Blocks.empty() || pointer != m_Blocks[0]))
        FreeWithLabel(pointer, m_StorageLabel);
    m_Mutex.Unlock();
}

MemoryFileData* BlockMemoryFileData::Clone()
{
    MutexAutoLock lock(m_Mutex);
    BlockMemoryFileData* clone = QUARN_NEW(BlockMemoryFileData, kMemFile)(kMemFile, m_BlockSize);
    clone->ResizeTable(m_Blocks.size());
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
        if (m_Blocks[i] == nullptr)
            continue;
        clone->m_Blocks[i] = static_cast<uint8_t*>(MallocWithLabel(static_cast<size_t>(m_BlockSize), 16, kMemFile, 0, "", __LINE__));
        memcpy(clone->m_Blocks[i], m_Blocks[i], static_cast<size_t>(m_BlockSize));
    }
    clone->m_Length = m_Length;
    return clone;
}

ContiguousMemoryFileData::ContiguousMemoryFileData(MemoryLabel label, void* bytes, uint64_t size, bool takeOwnership)
    : MemoryFileData(label), m_StorageLabel(label), m_Data(nullptr), m_Length(0), m_Capacity(0), m_Borrowed(false)
{
    if (bytes != nullptr && size != 0)
    {
        m_Data = static_cast<uint8_t*>(bytes);
        m_Length = size;
        m_Capacity = size;
        m_Borrowed = !takeOwnership;
    }
    else if (size != 0)
    {
        m_Data = static_cast<uint8_t*>(MallocWithLabel(static_cast<size_t>(size), 16, m_StorageLabel, 0, "", __LINE__));
        m_Capacity = size;
    }
}

ContiguousMemoryFileData::~ContiguousMemoryFileData()
{
    if (!m_Borrowed)
        FreeWithLabel(m_Data, m_StorageLabel);
}

void ContiguousMemoryFileData::Reallocate(uint64_t capacity)
{
    if (m_Borrowed)
    {
        uint8_t* owned = static_cast<uint8_t*>(MallocWithLabel(static_cast<size_t>(capacity), 16, m_StorageLabel, 0, "", __LINE__));
        if (m_Length != 0)
            memcpy(owned, m_Data, static_cast<size_t>(m_Length < capacity ? m_Length : capacity));
        m_Data = owned;
        m_Borrowed = false;
    }
    else
    {
        m_Data = static_cast<uint8_t*>(ReallocWithLabel(m_Data, static_cast<size_t>(capacity), 16, m_StorageLabel, 0, "", __LINE__));
    }
    m_Capacity = capacity;
}

uint64_t ContiguousMemoryFileData::ReadAt(uint64_t position, uint64_t size, void* destination)
{
    MutexAutoLock lock(m_Mutex);
    if (position >= m_Length)
        return 0;
    const uint64_t count = size < m_Length - position ? size : m_Length - position;
    memcpy(destination, m_Data + position, static_cast<size_t>(count));
    return count;
}

uint64_t ContiguousMemoryFileData::WriteAt(uint64_t position, uint64_t size, const void* source)
{
    MutexAutoLock lock(m_Mutex);
    if (m_Borrowed)
    {
        if (position >= m_Capacity)
            return 0;
        if (size > m_Capacity - position)
            size = m_Capacity - position;
    }
    if (size == 0)
        return 0;
    if (position + size > m_Length)
    {
        if (position + size > m_Capacity)
            Reallocate(position + size > 2 * m_Capacity ? position + size : 2 * m_Capacity);
        m_Length = position + size;
    }
    memcpy(m_Data + position, source, static_cast<size_t>(size));
    return size;
}

void ContiguousMemoryFileData::SetLength(uint64_t length)
{
    MutexAutoLock lock(m_Mutex);
    if (length > m_Capacity)
        Reallocate(length);
    m_Length = length;
}

uint64_t ContiguousMemoryFileData::Length()
{
    MutexAutoLock lock(m_Mutex);
    return m_Length;
}

bool ContiguousMemoryFileData::AcquireData(void** pointer)
{
    m_Mutex.Lock();
    *pointer = m_Length != 0 ? m_Data : nullptr;
    return true;
}

void ContiguousMemoryFileData::ReleaseData(void*)
{
    m_Mutex.Unlock();
}

MemoryFileData* ContiguousMemoryFileData::Clone()
{
    MutexAutoLock lock(m_Mutex);
    void* copy = nullptr;
    if (m_Length != 0)
    {
        copy = MallocWithLabel(static_cast<size_t>(m_Length), 16, kMemFile, 0, "", __LINE__);
        memcpy(copy, m_Data, static_cast<size_t>(m_Length));
    }
    return QUARN_NEW(ContiguousMemoryFileData, kMemFile)(kMemFile, copy, m_Length, true);
}
