#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

struct AABB;
struct IndexList;
struct SceneCullingParameters;

// The kit's objects, opaque to every caller: made and freed only through the interface.
struct OcclusionTome;
struct OcclusionBuffer;
struct OcclusionShadowCasterBuffer;

// A portal query's result for one camera: the visible static objects (by tome object
// index, which is also the registry's static node index), the visible clusters, and
// the kit's view of what the camera sees, against which later boxes are tested. Made for
// one tome.
struct OcclusionVisibility
{
    const OcclusionTome* tome = nullptr;
    IndexList* objects = nullptr;
    IndexList* clusters = nullptr;
    OcclusionBuffer* buffer = nullptr;
};

// What a merge of split portal queries publishes: the visible object list of the
// cull, as large as the tome's object count.
struct OcclusionCullOutput
{
    int32_t* visibleObjects = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    OcclusionVisibility* mainVisibility = nullptr;
};

// One shadow-caster culling job's input and one range of it.
struct OcclusionShadowCasterJob
{
    const SceneCullingParameters* parameters = nullptr;
    OcclusionShadowCasterBuffer* casterBuffer = nullptr;
    int32_t listSelector = 0;
    int32_t* output = nullptr;
};
struct OcclusionRange
{
    int64_t start = 0;
    int64_t count = 0;
    int64_t jobCount = 1;
};

// A light culling job's spheres: the index list [start, start + count) is compacted in
// place; flag bytes say which spheres need the kit's finer sphere query.
struct OcclusionSphereJob
{
    const OcclusionVisibility* mainVisibility = nullptr;
    bool occlusionActive = false;
    const float* spheres = nullptr;
    const void* callerData = nullptr;
    const uint8_t* flags = nullptr;
    int32_t* indices = nullptr;
};

// Every occlusion query of the engine goes through this object, made by the occlusion
// module at engine start and published with SetUmbraModule. Tome, gate and visibility
// set-up run on the main thread; the queries run in culling jobs, each call with its
// own scratch, reading the tome and the gate states without writing them.
class UmbraModuleInterface
{
public:
    // Null for null data or size 0 (nothing logged); the kit keeps its own copy of the
    // bytes. Data the kit rejects logs "Loading deprecated Occlusion Culling is not
    // supported. Please rebake the occlusion culling data." and gives null.
    virtual OcclusionTome* LoadTome(const uint8_t* data, int32_t size) = 0;
    virtual void UnloadTome(OcclusionTome* tome) = 0;
    // The tome is one block of this many bytes; written back, LoadTome accepts them.
    virtual int32_t GetTomeSize(const OcclusionTome* tome) = 0;
    virtual int32_t GetObjectCount(const OcclusionTome* tome) = 0;
    virtual int32_t GetObjectUserIndex(const OcclusionTome* tome, int32_t object) = 0;
    virtual OcclusionShadowCasterBuffer* CreateShadowCasterBuffer() = 0;
    virtual void DestroyShadowCasterBuffer(OcclusionShadowCasterBuffer* buffer) = 0;
    virtual OcclusionBuffer* GetVisibilityOcclusionBuffer(const OcclusionVisibility* visibility) = 0;
    // The object list over `objects` (capacity: the object count) or, for null, a new
    // array (TempJobAlloc); the rest under `label`.
    virtual OcclusionVisibility* CreateVisibility(const OcclusionTome* tome, int32_t* objects, MemoryLabel label) = 0;
    virtual void DestroyVisibility(OcclusionVisibility* visibility, bool freeObjects, MemoryLabel label) = 0;
    // Null tome: nothing. An index at or beyond the gate count logs "Invalid portal
    // index" and changes nothing; otherwise the gate's bit is set (open) or cleared.
    virtual void SetGateState(const OcclusionTome* tome, uint32_t* gateStates, uint32_t gate, bool open) = 0;
    // A gate-state buffer (Culling) with every gate open but those of the loaded
    // scenes' portals, which get their portal's state; null without occlusion data,
    // gates or mapped portals. Main thread.
    virtual uint32_t* CreateGateStates(const OcclusionTome* tome) = 0;
    virtual void CullSphereIndices(const OcclusionSphereJob& job, OcclusionRange& range) = 0;
    virtual int32_t CullShadowCasterRange(const OcclusionShadowCasterJob& job, const OcclusionRange& range, int32_t jobIndex) = 0;
    // Merges records 1..count-1 into record 0 (no duplicates, first-seen order) and
    // publishes the merged list in the output. Returns 0.
    virtual int32_t MergeVisibilities(OcclusionCullOutput& output, const OcclusionTome* tome, OcclusionVisibility* const* records,
        int32_t count) = 0;
    // Part jobIndex of jobCount of one camera's portal query; true when the kit reports
    // status 5 (the query is unusable: the cull falls back to frustum culling).
    virtual bool QueryPortalVisibility(OcclusionVisibility* visibility, const SceneCullingParameters& parameters, uint32_t flags,
        int32_t jobIndex, int32_t jobCount) = 0;
    virtual int32_t QueryShadowCasters(OcclusionShadowCasterBuffer* buffer, const OcclusionVisibility* cameraVisibility,
        const SceneCullingParameters& parameters, const float lightVector[3], const float* receiverPoints, int32_t pairCount) = 0;
    // Keeps, in order and in place, the indices whose box passes the buffer's test.
    virtual void CullBoxIndices(const AABB* bounds, const OcclusionBuffer* buffer, IndexList& list) = 0;
    // For [begin, end): visible spheres get `bits` set in their flag byte; hidden ones
    // lose them when clearWhenHidden.
    virtual void SetSphereVisibilityBits(const float* spheres, const OcclusionBuffer* buffer, uint64_t begin, uint64_t end, uint8_t* flags,
        uint8_t bits, bool clearWhenHidden) = 0;

protected:
    // Made and freed by the module only, through its own type.
    ~UmbraModuleInterface() = default;
};

// The module's interface (null when the module is absent).
UmbraModuleInterface* GetUmbraModule();
void SetUmbraModule(UmbraModuleInterface* moduleInterface);
