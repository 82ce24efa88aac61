#pragma once

#include "Runtime/serialization/core/CacheReaderBase.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A read cache of 256-byte blocks over a byte array (not owned); path name
// "MemoryStream". Used to read back what a ByteArrayCacheWriter wrote.
class ByteArrayCacheReader : public CacheReaderBase
{
public:
    static constexpr size_t kBlockSize = 256;

    explicit ByteArrayCacheReader(const dynamic_array<uint8_t>& bytes) : m_Bytes(&bytes) {}

    bool ReadDirect(void* data, size_t position, size_t size) override;
    bool LockBlock(int block, char** start, char** end) override;
    void UnlockBlock(int) override { --m_LockCount; }
    size_t GetBlockSize() const override { return kBlockSize; }
    EngineString GetPathName() const override { return EngineString("MemoryStream"); }
    size_t GetLength() const override { return m_Bytes->size(); }
    void* GetAddressOfMemory() override { return const_cast<uint8_t*>(m_Bytes->data()); }

    int GetLockCount() const { return m_LockCount; }

private:
    const dynamic_array<uint8_t>* m_Bytes;
    int m_LockCount = 0;
};
