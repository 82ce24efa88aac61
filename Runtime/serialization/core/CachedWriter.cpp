/*
 * Writes through a cursor in one locked block and moves to the next block as soon as the current
 * one is full. InitWrite must precede any write, and FinishWriting passes the final position to
 * the cache, which needs it because the last locked block is usually only partly filled, or even
 * empty.
 */
#include "Runtime/serialization/core/CachedWriter.h"

#include "Runtime/serialization/core/CacheReaderBase.h"

#include <algorithm>

CachedWriter::CachedWriter()
    : m_Cursor(nullptr), m_BlockStart(nullptr), m_BlockEnd(nullptr), m_BlockIndex(-1), m_Cache(nullptr), m_BlockSize(0)
{
}

void CachedWriter::InitWrite(CacheWriterBase* cache)
{
    m_Cache = cache;
    m_BlockSize = cache->GetBlockSize();
    m_BlockIndex = 0;
    cache->LockBlock(0, &m_BlockStart, &m_BlockEnd);
    m_Cursor = m_BlockStart;
}

size_t CachedWriter::GetPosition() const
{
    return size_t(m_BlockIndex) * m_BlockSize + size_t(m_Cursor - m_BlockStart);
}

bool CachedWriter::FinishWriting()
{
    const size_t position = GetPosition();
    m_Cache->UnlockBlock(m_BlockIndex);
    m_BlockIndex = -1;
    return m_Cache->FinishWriting(position);
}

// With blocks of 256, 4 bytes at 254 put 2 in block 0; block 1 is then locked, the cursor set to
// its byte 2, and the rest copied just behind it. A value ending exactly at 256 also locks block
// 1, with nothing left to copy.
void CachedWriter::WriteAcrossBlock(const void* data, size_t size)
{
    const char* in = static_cast<const char*>(data);
    const size_t position = GetPosition();
    const size_t inside = std::min(size, size_t(m_BlockEnd - m_Cursor));
    memcpy(m_Cursor, in, inside);
    const int32_t block = int32_t((position + size) / m_BlockSize);
    if (block != m_BlockIndex)
    {
        m_Cache->UnlockBlock(m_BlockIndex);
        m_BlockIndex = block;
        m_Cache->LockBlock(block, &m_BlockStart, &m_BlockEnd);
    }
    m_Cursor = m_BlockStart + (position + size - size_t(m_BlockIndex) * m_BlockSize);
    memcpy(m_Cursor - (size - inside), in + inside, size - inside);
}

void CachedWriter::WriteLarge(const void* data, size_t size)
{
    const char* in = static_cast<const char*>(data);
    while (size > 0)
    {
        // Pieces of at most one block keep WriteAcrossBlock from having to span more than two.
        const size_t piece = std::min(size, m_BlockSize);
        if (piece < size_t(m_BlockEnd - m_Cursor))
        {
            memcpy(m_Cursor, in, piece);
            m_Cursor += piece;
        }
        else
            WriteAcrossBlock(in, piece);
        in += piece;
        size -= piece;
    }
}

void CachedWriter::Align4()
{
    const char zero = 0;
    // From position 5, three zero bytes are written to reach 8.
    while ((GetPosition() & 3) != 0)
        Write(zero);
}
