#pragma once

#include "Runtime/serialization/core/CacheReaderBase.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A write cache of 256-byte blocks over a byte array (not owned) that grows as blocks
// are locked and is trimmed to the bytes written by FinishWriting; path name
// "MemoryStream".
class ByteArrayCacheWriter : public CacheWriterBase
{
public:
    static constexpr size_t kBlockSize = 256;

    explicit ByteArrayCacheWriter(dynamic_array<uint8_t>& bytes) : m_Bytes(&bytes) {}

    bool FinishWriting(size_t size) override;
    void LockBlock(int block, char** start, char** end) override;
    void UnlockBlock(int) override { --m_LockCount; }
    size_t GetBlockSize() const override { return kBlockSize; }
    EngineString GetPathName() const override { return EngineString("MemoryStream"); }

    int GetLockCount() const { return m_LockCount; }

private:
    dynamic_array<uint8_t>* m_Bytes;
    int m_LockCount = 0;
};
