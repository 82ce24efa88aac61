#pragma once

#include "Runtime/serialization/core/CacheReaderBase.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A write cache that keeps what is written in memory, in 256-byte blocks (16-byte
// aligned, TempAlloc) made the first time their index is locked; path name
// "MemoryStream". FinishWriting keeps exactly the blocks the written size reaches
// into (size / 256 + 1) and frees the rest; the destructor frees them all. A
// BlockListCacheReader over GetBlocks() reads the data back.
class MemoryCacheWriter : public CacheWriterBase
{
public:
    static constexpr size_t kBlockSize = 256;

    MemoryCacheWriter();
    ~MemoryCacheWriter() override;
    MemoryCacheWriter(const MemoryCacheWriter&) = delete;
    MemoryCacheWriter& operator=(const MemoryCacheWriter&) = delete;

    bool FinishWriting(size_t size) override;
    void LockBlock(int block, char** start, char** end) override;
    void UnlockBlock(int) override {}
    size_t GetBlockSize() const override { return kBlockSize; }
    EngineString GetPathName() const override { return EngineString("MemoryStream"); }

    // Keeps exactly size / 256 + 1 blocks: the missing ones are made, the rest freed.
    void Resize(size_t size);
    char* const* GetBlocks() const { return m_Blocks.data(); }
    size_t GetBlockCount() const { return m_Blocks.size(); }

private:
    void EnsureBlocks(size_t count);

    dynamic_array<char*> m_Blocks;
};
