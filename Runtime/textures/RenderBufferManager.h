#pragma once

#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Options of the flag-word requests.
enum TempBufferFlags : uint32_t
{
    kTempCube = 0x1,
    kTempLazy = 0x2,
    kTempDepthOption = 0x4,
    kTempRandomWrite = 0x10,
    kTempArray = 0x20,
    kTempDynamicScale = 0x40,
};

// The pool of temporary render textures: a request gets a free render texture of a
// matching descriptor or a new one; released ones wait, stamped with the collection
// count, until a matching request takes them again or a collection finds them older
// than its limit. Render textures are held by instance id, so one destroyed
// elsewhere is skipped. After the first requests a hit allocates nothing. Engine
// start installs the pool; until then the getter answers null. Main thread only, no
// lock.
class RenderBufferManager
{
public:
    RenderBufferManager() = default;
    virtual ~RenderBufferManager() = default;
    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // Null for a cube that is not square with a power-of-two side, a sample count
    // below 1 and a size relative to the current camera when none renders. Textures
    // not made lazily are created (a failure is logged, the texture still returned).
    RenderTexture* GetTempBuffer(RenderTextureDesc desc);
    RenderTexture* GetTempBufferFromFlags(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat, uint32_t flags,
        int32_t readWrite, int32_t samples, uint32_t memorylessMode);
    RenderTexture* GetTempBufferWithUsage(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat, uint32_t flags,
        int32_t volumeDepth, int32_t readWrite, int32_t samples, uint32_t memorylessMode);
    // Logs an error for a render texture the pool did not hand out.
    void ReleaseTempBuffer(RenderTexture* texture);
    // Destroys the free render textures unused for more than that many collections.
    virtual void GarbageCollect(int32_t maximumAge);
    // Destroys every render texture of the pool, taken or free (screen changes,
    // shutdown).
    virtual void ReleaseAll();

    int32_t GetActiveVRUsage() const { return m_ActiveVRUsage; }
    void SetActiveVRUsage(int32_t usage) { m_ActiveVRUsage = usage; }
    size_t GetFreeCount() const { return m_Free.size(); }
    size_t GetTakenCount() const { return m_Taken.size(); }

private:
    struct TempBufferEntry
    {
        int32_t releasedAt;
        int32_t instanceID;
        RenderTextureDesc desc;
    };
    struct TakenEntry
    {
        int32_t instanceID;
        RenderTextureDesc desc;
    };

    // Index in m_Taken of the id, or where it would go.
    size_t FindTaken(int32_t instanceID) const;
    void Take(int32_t instanceID, const RenderTextureDesc& desc);

    // The bookkeeping entries are held by value in these two arrays (label PoolAlloc):
    // there is no node per entry for a fixed-size pool to serve.
    // Oldest release first.
    dynamic_array<TempBufferEntry> m_Free{kMemPoolAlloc};
    // Sorted by instance id.
    dynamic_array<TakenEntry> m_Taken{kMemPoolAlloc};
    int32_t m_ActiveVRUsage = 0;
    int32_t m_CreationCount = 0;
    int32_t m_CollectionCount = 0;
};

RenderBufferManager* GetRenderBufferManagerPtr();
// Does not take ownership; null removes the pool.
void SetRenderBufferManager(RenderBufferManager* manager);

// At engine start: installs the engine's own pool unless one is installed already.
void CreateRenderBufferManager();
// At engine clean-up: removes the installed pool, freeing it when it is the one
// CreateRenderBufferManager made (its render textures are released before).
void DestroyRenderBufferManager();
