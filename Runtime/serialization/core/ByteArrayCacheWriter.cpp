/*
 * Grows the array to cover whichever block is locked, then cuts it back to the written size at the
 * end.
 */
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"

bool ByteArrayCacheWriter::FinishWriting(size_t size)
{
    m_Bytes->resize_uninitialized(size);
    if (m_Bytes->owns_data())
        m_Bytes->shrink_to_fit();
    return true;
}

void ByteArrayCacheWriter::LockBlock(int block, char** start, char** end)
{
    ++m_LockCount;
    const size_t needed = (size_t(block) + 1) * kBlockSize;
    if (m_Bytes->size() < needed)
    {
        // Capacity at least doubles, which keeps reallocations few. Growing can move the data, so
        // start is computed only afterwards.
        if (m_Bytes->capacity() < needed)
            m_Bytes->reserve(needed > m_Bytes->capacity() * 2 ? needed : m_Bytes->capacity() * 2);
        m_Bytes->resize_uninitialized(needed);
    }
    *start = reinterpret_cast<char*>(m_Bytes->data()) + size_t(block) * kBlockSize;
    *end = *start + kBlockSize;
}
