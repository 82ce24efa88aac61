#pragma once

#include "Runtime/serialization/core/CacheReaderBase.h"

#include <cstdint>

// A read cache over an array of equally sized memory blocks (not owned), through which
// object cloning reads back what it wrote. Its path name is "none".
class BlockListCacheReader : public CacheReaderBase
{
public:
    BlockListCacheReader(char* const* blocks, int32_t length, size_t blockSize);

    bool ReadDirect(void* data, size_t position, size_t size) override;
    bool LockBlock(int block, char** start, char** end) override;
    void UnlockBlock(int) override {}
    size_t GetBlockSize() const override { return m_BlockSize; }
    EngineString GetPathName() const override { return EngineString("none"); }
    size_t GetLength() const override { return size_t(m_Length < 0 ? 0 : m_Length); }
    void* GetAddressOfMemory() override { return m_Blocks[0]; }

private:
    char* const* m_Blocks;
    int32_t m_Length;
    size_t m_BlockSize;
};
