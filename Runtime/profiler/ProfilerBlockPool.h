#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/locks/AtomicNode.h"

#include <cstddef>
#include <cstdint>

class AtomicStack;

// One buffer of profiler messages. A block is an AtomicNode so that it can sit on the
// pool's free stack and in the dispatcher's queue; its three payload words are the
// data pointer, the bytes in use and {capacity << 8 | reference count}. The queue
// hands payloads out in other node records than the ones enqueued, so a block's
// identity is its payload, and any node record may carry it.
struct ProfilerBlock : AtomicNode
{
    uint8_t* GetData() const { return static_cast<uint8_t*>(GetPointer(0)); }
    void SetData(uint8_t* bytes) { SetPointer(0, bytes); }
    uint32_t GetUsed() const { return uint32_t(GetData(1)); }
    void SetUsed(uint32_t used) { AtomicNode::SetData(1, used); }
    uint32_t GetCapacity() const { return uint32_t(GetData(2)) >> 8; }
    uint32_t GetReferenceCount() const { return uint32_t(GetData(2)) & 0xFFu; }
    void SetCapacityAndReferences(uint32_t capacity, uint32_t references) { AtomicNode::SetData(2, (uint64_t(capacity) << 8) | (references & 0xFFu)); }
    void AddReference() { __atomic_fetch_add(&data[2], uint64_t(1), __ATOMIC_ACQ_REL); }
    // True when this was the last reference.
    bool RemoveReference() { return (__atomic_sub_fetch(&data[2], uint64_t(1), __ATOMIC_ACQ_REL) & 0xFFu) == 0; }

    static ProfilerBlock* FromNode(AtomicNode* node) { return static_cast<ProfilerBlock*>(node); }

    using AtomicNode::GetData;
};

// Where every profiler block comes from and returns to. Free blocks of the standard
// size are kept on a lock-free stack up to a byte limit; the rest are freed on return.
// The pool counts the bytes of every block that exists and calls its overflow
// callback with true when an allocation carries that count across the threshold, and
// with false when a free carries it back down through the midpoint of threshold and
// free limit. Any thread may take and return blocks; the limits are read without a
// lock, so they are approximate under contention.
class ProfilerBlockPool
{
public:
    typedef void (*OverflowCallback)(bool over, void* userData, uint64_t bytes);

    // Requests above this, when above the block size too, get no block.
    static constexpr uint64_t kMaxBlockBytes = 0x800000;

    ProfilerBlockPool() = default;
    ProfilerBlockPool(const ProfilerBlockPool&) = delete;
    ProfilerBlockPool& operator=(const ProfilerBlockPool&) = delete;

    void Initialize(MemoryLabel label, uint64_t blockSize, uint32_t blockCount);
    // A block of at least bytes (used and references as they were left for a pooled
    // one; 0 and 1 for a new one), or null above both the block size and 8 MiB.
    ProfilerBlock* GetBlock(uint64_t bytes);
    void ReleaseBlock(ProfilerBlock* block);
    void SetOverflowCallback(OverflowCallback callback, void* userData);
    void SetMaxFreeBytes(uint64_t bytes);
    void SetOverflowThreshold(uint64_t bytes);
    // Frees the blocks on the free stack; blocks elsewhere are their holders' business.
    void Destroy();

    // A counted block of exactly bytes, not pooled.
    ProfilerBlock* CreateBlock(uint64_t bytes);
    // count new blocks of bytes each onto the free stack.
    void AddBlocks(uint32_t count, uint64_t bytes);

    int32_t GetFreeBytes() const { return __atomic_load_n(&m_FreeBytes, __ATOMIC_ACQUIRE); }
    int32_t GetAllocatedBytes() const { return __atomic_load_n(&m_AllocatedBytes, __ATOMIC_ACQUIRE); }
    uint64_t GetMaxFreeBytes() const { return m_MaxFreeBytes; }
    uint64_t GetOverflowThreshold() const { return m_OverflowThreshold; }
    uint64_t GetBlockSize() const { return m_BlockSize; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

private:
    ProfilerBlock* NewBlock(uint64_t capacity);
    void FreeBlock(ProfilerBlock* block);

    AtomicStack* m_FreeBlocks = nullptr;
    int32_t m_FreeBytes = 0;
    int32_t m_AllocatedBytes = 0;
    uint64_t m_InitialBytes = 0;
    uint64_t m_MaxFreeBytes = 0;
    uint64_t m_OverflowThreshold = 0;
    uint64_t m_BlockSize = 0;
    OverflowCallback m_OverflowCallback = nullptr;
    void* m_OverflowUserData = nullptr;
    MemoryLabel m_Label = kMemProfiler;
};
