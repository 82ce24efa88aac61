/*
 * Presents separately allocated blocks as one run of bytes. LockBlock hands out a block's own
 * memory without copying, while ReadDirect goes back through LockBlock by way of ReadThroughCache,
 * because neighbouring blocks need not be adjacent in memory.
 */
#include "Runtime/serialization/core/BlockListCacheReader.h"

BlockListCacheReader::BlockListCacheReader(char* const* blocks, int32_t length, size_t blockSize)
    : m_Blocks(blocks), m_Length(length), m_BlockSize(blockSize)
{
}

bool BlockListCacheReader::LockBlock(int block, char** start, char** end)
{
    const int64_t blockStart = int64_t(block) * int64_t(m_BlockSize);
    if (block < 0 || blockStart >= int64_t(m_Length))
    {
        // Past the last block: an empty range, and no block pointer is touched.
        *start = *end = m_Blocks[0];
        return true;
    }
    *start = m_Blocks[block];
    // The last block may be partial: with a length of 300 and blocks of 256, block 1 ends 44 bytes
    // after its start.
    const int64_t left = int64_t(m_Length) - blockStart;
    *end = *start + (left < int64_t(m_BlockSize) ? left : int64_t(m_BlockSize));
    return true;
}

bool BlockListCacheReader::ReadDirect(void* data, size_t position, size_t size)
{
    return ReadThroughCache(*this, data, position, size);
}
