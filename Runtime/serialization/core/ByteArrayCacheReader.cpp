/*
 * Reads a contiguous byte array, so LockBlock only computes pointers into it, and ReadDirect
 * copies in one step without locking.
 */
#include "Runtime/serialization/core/ByteArrayCacheReader.h"

#include <cstring>

bool ByteArrayCacheReader::LockBlock(int block, char** start, char** end)
{
    ++m_LockCount;
    char* data = reinterpret_cast<char*>(const_cast<uint8_t*>(m_Bytes->data()));
    const size_t length = m_Bytes->size();
    const size_t blockStart = size_t(block) * kBlockSize;
    if (block < 0 || blockStart >= length)
    {
        *start = *end = data;
        return true;
    }
    *start = data + blockStart;
    *end = *start + (length - blockStart < kBlockSize ? length - blockStart : kBlockSize);
    return true;
}

bool ByteArrayCacheReader::ReadDirect(void* data, size_t position, size_t size)
{
    const size_t length = m_Bytes->size();
    // Testing the position first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow. A range that runs past the end gets zeros throughout, not a partial copy.
    if (position > length || length - position < size)
    {
        memset(data, 0, size);
        return false;
    }
    memcpy(data, m_Bytes->data() + position, size);
    return true;
}
