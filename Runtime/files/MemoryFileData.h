#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The bytes of an in-memory file, shared by reference: the memory file system's
// directory and every MemoryFile opened on it each hold one reference. The holder
// that releases the last one destroys the object and frees it with its label.
// Every operation serialises on the data's recursive mutex, so MemoryFiles on
// different threads may share one data object.
class MemoryFileData
{
public:
    explicit MemoryFileData(MemoryLabel label) : m_Label(label), m_ReferenceCount(1) {}
    virtual ~MemoryFileData() {}
    MemoryFileData(const MemoryFileData&) = delete;
    MemoryFileData& operator=(const MemoryFileData&) = delete;

    // All bytes in one piece (null for an empty file), under the data's lock until
    // ReleaseData with the same pointer.
    virtual bool AcquireData(void** pointer) = 0;
    virtual void ReleaseData(void* pointer) = 0;
    // Bytes copied: nothing at or beyond the length.
    virtual uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) = 0;
    // Bytes stored; bytes between the old length and the position have no defined value.
    virtual uint64_t WriteAt(uint64_t position, uint64_t size, const void* source) = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual uint64_t Length() = 0;
    // A new data object (label File, one reference) holding a copy, or null.
    virtual MemoryFileData* Clone() = 0;

    void Retain() { __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED); }
    // Releases one reference; the last one destroys and frees the object.
    void Release();
    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

private:
    MemoryLabel m_Label;
    int32_t m_ReferenceCount;
};

// Storage in fixed-size blocks that are allocated on their first write: growth never
// moves written bytes and sparse regions cost nothing (a block never written reads
// as zeros).
class BlockMemoryFileData : public MemoryFileData
{
public:
    static constexpr uint64_t kDefaultBlockSize = 8192;

    BlockMemoryFileData(MemoryLabel label, uint64_t blockSize = kDefaultBlockSize);
    ~BlockMemoryFileData() override;

    // The first block itself when the whole file fits in it, else a copy that
    // ReleaseData frees.
    bool AcquireData(void** pointer) override;
    void ReleaseData(void* pointer) override;
    uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) override;
    uint64_t WriteAt(uint64_t position, uint64_t size, const void* source) override;
    // Blocks beyond the new length are freed; bytes of the last kept block beyond it stay.
    void SetLength(uint64_t length) override;
    uint64_t Length() override;
    MemoryFileData* Clone() override;

    size_t GetBlockCount() const { return m_Blocks.size(); }
    bool IsBlockAllocated(size_t index) const { return m_Blocks[index] != nullptr; }

private:
    // Resizes the table; the caller holds the mutex.
    void ResizeTable(size_t count);

    MemoryLabel m_StorageLabel;
    uint64_t m_BlockSize;
    dynamic_array<uint8_t*> m_Blocks;
    uint64_t m_Length;
    Mutex m_Mutex;
};

// Storage in one buffer, which may be borrowed from the creator: a borrowed buffer
// is never freed and never grown in place (writes beyond its capacity are cut; a
// longer SetLength copies it into an owned buffer first).
class ContiguousMemoryFileData : public MemoryFileData
{
public:
    // With bytes and a size the buffer becomes the contents (owned when takeOwnership
    // is set, freed with the label); without bytes the size is reserved.
    ContiguousMemoryFileData(MemoryLabel label, void* bytes, uint64_t size, bool takeOwnership);
    ~ContiguousMemoryFileData() override;

    bool AcquireData(void** pointer) override;
    void ReleaseData(void* pointer) override;
    uint64_t ReadAt(uint64_t position, uint64_t size, void* destination) override;
    uint64_t WriteAt(uint64_t position, uint64_t size, const void* source) override;
    void SetLength(uint64_t length) override;
    uint64_t Length() override;
    MemoryFileData* Clone() override;

    bool IsBorrowed() const { return m_Borrowed; }
    uint64_t GetCapacity() const { return m_Capacity; }

private:
    // Moves the bytes into an owned buffer of the given capacity; the caller holds the mutex.
    void Reallocate(uint64_t capacity);

    MemoryLabel m_StorageLabel;
    uint8_t* m_Data;
    uint64_t m_Length;
    uint64_t m_Capacity;
    bool m_Borrowed;
    Mutex m_Mutex;
};
