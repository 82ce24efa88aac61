#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <map>

class GLBufferPool;

// Usage kinds of pooled GL buffers.
enum GLBufferUsage : int32_t
{
    kGLBufferUsageStaticVertex = 0,
    kGLBufferUsageDynamicVertex = 1,
    kGLBufferUsageStreamVertex = 2,
    kGLBufferUsageCopyVertex = 3,
    kGLBufferUsageStaticIndex = 4,
    kGLBufferUsageDynamicIndex = 5,
    kGLBufferUsageStreamIndex = 6,
    kGLBufferUsageUnused = 7,
    kGLBufferUsageConstant = 8,
    kGLBufferUsageCompute = 9,
    kGLBufferUsageAtomicCounters = 10,
    kGLBufferUsageCount = 11,
};

// One GL buffer object with its size, usage and frame stamps. Owners never delete
// one: they hand it back to the pool, which reuses it once the GPU is done with it.
class DataBufferGLES
{
public:
    DataBufferGLES(GLBufferPool& pool, uint64_t size, int32_t usage, bool zeroFill);

    void SetData(uint64_t size, const void* data);
    void EnsureStorage(uint64_t size);
    void Recreate(uint64_t size);
    void SetSubData(uint64_t offset, uint64_t size, const void* data);
    void* Map(uint64_t offset, uint64_t length, uint32_t access);
    void FlushMappedRange(uint64_t offset, uint64_t length);
    void Unmap();
    void CopySubData(DataBufferGLES& source, uint64_t sourceOffset, uint64_t destinationOffset, uint64_t size);

    void StampStorageAllocated(uint64_t size);
    void StampUpdated();
    void StampUsed();
    uint32_t FramesSinceFullUpload() const;
    uint32_t FramesSinceUpdate() const;
    uint32_t FramesSinceUse() const;
    bool IsInUseByGPU() const;

    // The call layer's buffer-target index used for updates, and the GL usage hint.
    int GetTarget() const;
    uint32_t GetGLUsage() const { return m_GLUsage; }
    uint32_t GetName() const { return m_Name; }
    uint64_t GetSize() const { return m_Size; }
    int32_t GetUsage() const { return m_Usage; }
    bool HasStorage() const { return m_HasStorage; }
    uint32_t GetLastUseFrame() const { return m_LastUseFrame; }
    uint32_t GetLastUpdateFrame() const { return m_LastUpdateFrame; }

    void DeleteName();
    void ForgetName() { m_Name = 0; }
    void Release();

private:
    void EnsureName();

    GLBufferPool* m_Pool;
    uint32_t m_Name = 0;
    uint64_t m_Size;
    int32_t m_Usage;
    uint32_t m_GLUsage;
    bool m_HasStorage = false;
    bool m_MappedForReading = false;
    uint32_t m_LastFullUploadFrame = 0;
    uint32_t m_LastUpdateFrame = 0;
    uint32_t m_LastUseFrame = 0;
};

class GLBufferPool
{
public:
    GLBufferPool();
    ~GLBufferPool();

    DataBufferGLES* Acquire(uint64_t size, int32_t usage, bool zeroFill);
    void Release(DataBufferGLES* buffer);
    void AdvanceFrame();
    void DeleteAll();
    void ForgetAll();
    // Deletes the sync objects of the frames not yet known finished.
    void DeleteFences();
    uint64_t TotalBytes() const;

    uint32_t GetCurrentFrame() const { return m_CurrentFrame; }
    uint32_t GetCompletedFrame() const { return m_CompletedFrame; }
    size_t PendingCount() const { return m_Pending.size(); }
    size_t FreeCount(int32_t usage) const { return m_Free[usage].size(); }

private:
    void CollectGarbage();
    void Clear(bool deleteNames);
    // Puts a buffer the GPU is done with into its free list.
    void Recycle(DataBufferGLES* buffer);

    struct Fence
    {
        void* sync;
        uint32_t frame;
    };

    uint32_t m_CurrentFrame = 4;
    dynamic_array<DataBufferGLES*> m_Pending;
    std::multimap<uint64_t, DataBufferGLES*> m_Free[kGLBufferUsageCount];
    dynamic_array<Fence> m_Fences;
    uint32_t m_CompletedFrame = 0;
};

GLBufferPool& GetGLBufferPool();
// Creates the pool when absent, else advances it; called after every buffer swap.
void AdvanceGLBufferPoolFrame();
void DestroyGLBufferPool();
