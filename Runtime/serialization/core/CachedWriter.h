#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CacheWriterBase;

// The write stream of the writing back ends: a cursor into the one locked block of a
// CacheWriterBase. A value that fits strictly inside the block is one comparison and
// a store; a value that reaches the block end takes the slow path, which leaves the
// next block locked. Lives from InitWrite to FinishWriting; never owns its cache.
class CachedWriter
{
public:
    CachedWriter();

    // Locks block 0 and positions at its start.
    void InitWrite(CacheWriterBase* cache);
    // Unlocks the block and returns the cache's FinishWriting of the position reached.
    bool FinishWriting();

    template<typename T>
    void Write(const T& value)
    {
        if (m_Cursor + sizeof(T) < m_BlockEnd)
        {
            memcpy(m_Cursor, &value, sizeof(T));
            m_Cursor += sizeof(T);
        }
        else
            WriteAcrossBlock(&value, sizeof(T));
    }

    void Write(const void* data, size_t size)
    {
        if (size < size_t(m_BlockEnd - m_Cursor))
        {
            memcpy(m_Cursor, data, size);
            m_Cursor += size;
        }
        else
            WriteLarge(data, size);
    }

    // A value of at most one block that does not fit strictly inside the block.
    void WriteAcrossBlock(const void* data, size_t size);
    // Writes zero bytes up to the next multiple of 4 of the absolute position.
    void Align4();
    size_t GetPosition() const;

    CacheWriterBase* GetCache() const { return m_Cache; }

private:
    void WriteLarge(const void* data, size_t size);

    char* m_Cursor;
    char* m_BlockStart;
    char* m_BlockEnd;
    int32_t m_BlockIndex;
    CacheWriterBase* m_Cache;
    size_t m_BlockSize;
};
