#pragma once

#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/ForwardLightShadows.h"
#include "Runtime/cameras/TextureInfo.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/cameras/GrabPassTextures.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class RenderNodeQueue;
struct RenderNode;
class Texture;
struct CullResults;
struct ShadowCullingInput;
struct RuntimePass;

// Bits of a forward pass entry's flags.
enum ForwardPassEntryFlags : uint32_t
{
    kForwardEntryPassIndexMask = 0xFFu,
    kForwardEntryLightModeShift = 8,
    kForwardEntryFirstPass = 1u << 24,
    kForwardEntryMultiPass = 1u << 25,
    kForwardEntryGrabPass = 1u << 26,
    // Lightmapped, or sampling probes by proxy volume or occlusion: never instanced.
    kForwardEntryNoInstancing = 1u << 27,
};

// One pass of one object of a forward list, as the draw jobs run it.
struct ForwardPassEntry
{
    RuntimePass* pass;
    int32_t objectIndex;
    uint32_t flags;

    int32_t GetPassIndex() const { return int32_t(flags & kForwardEntryPassIndexMask); }
    int32_t GetLightMode() const { return int32_t((flags >> kForwardEntryLightModeShift) & 0xFFu); }
};

// What one forward list drew, for statistics and tests.
struct ForwardLoopStats
{
    uint32_t jobs = 0;
    uint32_t entries = 0;
    uint32_t batches = 0;
    uint32_t drawCalls = 0;
    uint32_t instancedBatches = 0;
    // Shadowed lights other than the main one, and how many of them got a shadow texture.
    uint32_t shadowedLights = 0;
    uint32_t shadowMaps = 0;
    // What the main shadow light's receivers sample: its map, or its screen-space
    // collection (neither without a main shadow light).
    bool mainShadowMap = false;
    bool mainShadowCollected = false;
};

// One forward list of one camera render: the objects, their light blocks and pass
// entries, and what the draw jobs share. Made on the thread that renders the camera,
// complete before the jobs start and only read by them; reference counted, the draw
// jobs holding the camera's render loop rather than this record ("TempJobAlloc").
class alignas(16) ForwardShaderRenderLoop
{
public:
    enum Flags : uint8_t
    {
        kHasShadows = 1,
        kDynamicBatching = 2,
        kInstancing = 4,
        kScreenSpaceShadows = 8,
        // A pass of the list grabs the screen: draw in one job, in order.
        kSingleJob = 16,
    };

    static ForwardShaderRenderLoop* Create(CameraRenderLoop& cameraLoop, const dynamic_array<RenderObjectData>& objects);
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // The pass entries of every object with its light block: the subshader for the
    // path, the passes its light modes allow, in pass order.
    void BuildEntries(const CullResults& results, int32_t renderingPath);
    // Takes the map of the main shadow light and of each other shadowed light from the
    // camera's cache, or starts its job over its receivers grown by 0.01. Returns the
    // main shadow light, null (and it is forgotten) when it has neither.
    const ActiveLight* PrepareShadowMaps(CullResults& results);
    // Renders the maps prepared, then sets the camera up again (extraFlags with its
    // target) with the shadow keywords off: each pass sets those of its light.
    void RenderShadowMaps(ShaderPassContext& context, uint32_t extraFlags);
    // One light's map: the cached one, or rendered now (and kept in the camera's
    // cache); a directional light's collected into screen space when the tier uses
    // cascades.
    void RenderLightShadow(ForwardShadowedLight& entry, ShaderPassContext& context);
    // Waits for and drops the map jobs and returns the textures of the shadowed lights.
    void EndRendering();
    // Drops each shadowed light's map job once the jobs that read its caster nodes are done.
    void ReleaseShadowJobs();
    // Draws the sorted entries in the device's render jobs (after `sortFence`).
    void StartRenderJobs(const JobWaitHandle& sortFence, bool opaque, const ShaderPassContext& globals);

    CameraRenderLoop* cameraLoop;
    const RenderNodeQueue* nodes;
    Matrix4x4f worldToCamera;
    // The lower-left corner of the camera's pixel rect: where the lights' screen rects
    // start.
    float targetOrigin[2] = {0.0f, 0.0f};
    // Local lights' additive passes are scissored to their screen rects (the rect of the
    // eye the device renders); not while the device draws both eyes in one pass.
    bool scissorLights = true;
    // The textures of lights without a cookie, captured before the draw jobs start.
    TextureInfo spotCookie;
    TextureInfo attenuation;
    dynamic_array<RenderObjectData> objects;
    // Per object (same index) its light block; the blocks index lightPointers.
    dynamic_array<ForwardLightBlock> lightBlocks;
    dynamic_array<const ActiveLight*> lightPointers;
    // The occlusion factor of each light pointer (same positions).
    dynamic_array<float> lightFactors;
    dynamic_array<ForwardPassEntry> entries;
    CameraGrabTextureMap grabPasses;
    // Shadows (opaque lists only): per object (same index) whether it receives them; the
    // main shadow light (the first shadow-casting main light of a receiver's light
    // block) and its entry, whose receiver bounds start empty; the other shadowed lights.
    dynamic_array<uint8_t> receivers;
    const ActiveLight* mainShadowLight = nullptr;
    ForwardShadowedLight mainShadow;
    dynamic_array<ForwardShadowedLight> shadowedLights;
    ForwardShadowSetup shadowSetup;
    // The cull's, while the list is prepared on the camera's thread.
    const ShadowCullingInput* shadowInput = nullptr;
    bool shadowsOn = false;
    bool localShadowsOn = false;
    uint8_t flags = 0;
    // Filled by the draw jobs.
    std::atomic<uint32_t> batches{0};
    std::atomic<uint32_t> drawCalls{0};
    std::atomic<uint32_t> instancedBatches{0};
    uint32_t jobCount = 0;

private:
    ForwardShaderRenderLoop(CameraRenderLoop& cameraLoop, const dynamic_array<RenderObjectData>& objects);
    ~ForwardShaderRenderLoop();

    MemoryLabel m_Label;
    std::atomic<int32_t> m_RefCount{1};
};

// The record of one draw job: its slice of the sorted entries, its own copy of the
// pass context and a counted reference to the camera's render loop.
struct ForwardRenderJobData
{
    explicit ForwardRenderJobData(const ShaderPassContext& globals);
    ~ForwardRenderJobData();
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    // After the job ran: drops its hold on the camera's render loop.
    void ReleaseAfterRun();

    MemoryLabel label = kMemTempJobAlloc;
    std::atomic<int32_t> refCount{1};
    ShaderPassContext context;
    CameraRenderLoop* cameraLoop = nullptr;
    uint32_t firstEntry = 0;
    uint32_t endEntry = 0;
    int32_t currentQueue = 0;
    int32_t queueBegin = 0;
    int32_t queueEnd = 0;
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    // The next of the node queue's extra nodes this job may run.
    uint32_t extraCursor = 0;
    bool lastJob = false;
    // The quality level mixes baked shadows by the shadow mask alone (shadowmaskMode 0).
    bool shadowmask = false;
};

// What the job that gives each draw job its first extra node and render queue reads
// ("TempJobAlloc", freed by the job with its job array).
struct ForwardExtraNodeCursorSetup
{
    ForwardRenderJobData** jobs;
    const ForwardShaderRenderLoop* loop;
    uint32_t jobCount;
    int32_t firstQueue;
    uint32_t entriesPerJob;
};
// Walks the sorted entries as the draw jobs will: each job starts at the extra node
// and render queue the jobs before it leave.
void AssignForwardJobExtraNodeCursors(void* setup);

// Whether entry a draws before entry b (a total order: the last key is the object).
// They read the loop's objects and nodes.
struct ForwardOpaqueSorter
{
    ForwardOpaqueSorter(const ForwardShaderRenderLoop& loop, bool frontToBack);
    ForwardOpaqueSorter(const RenderObjectData* objects, const RenderNode* nodes, bool frontToBack)
        : objects(objects), nodes(nodes), frontToBack(frontToBack)
    {
    }
    bool operator()(const ForwardPassEntry& a, const ForwardPassEntry& b) const;

    const RenderObjectData* objects;
    const RenderNode* nodes;
    bool frontToBack;
};
struct ForwardTransparentSorter
{
    explicit ForwardTransparentSorter(const ForwardShaderRenderLoop& loop);
    ForwardTransparentSorter(const RenderObjectData* objects, const RenderNode* nodes) : objects(objects), nodes(nodes) {}
    bool operator()(const ForwardPassEntry& a, const ForwardPassEntry& b) const;

    const RenderObjectData* objects;
    const RenderNode* nodes;
};
// The in-place, unstable sorts of the jobs.
void SortForwardOpaqueEntries(ForwardPassEntry* first, uint32_t count, const ForwardOpaqueSorter& sorter);
void SortForwardTransparentEntries(ForwardPassEntry* first, uint32_t count, const ForwardTransparentSorter& sorter);

// The sort jobs over a loop's entries; the record is "TempJobAlloc" memory the job frees.
struct ForwardSortJobData
{
    ForwardPassEntry* first;
    uint32_t count;
    const ForwardShaderRenderLoop* loop;
    bool frontToBack;
};
void SortForwardOpaqueJob(void* data);
void SortForwardTransparentJob(void* data);

// Draws one slice of a loop's sorted entries on the calling thread's device.
void ForwardRenderJob(ForwardRenderJobData& job, ForwardShaderRenderLoop& loop);

// The amount added to a node's probe occlusion of its lights: 0, unless the lightmaps
// use a shadow mask and the quality level mixes it by distance (shadowmaskMode 1), when
// it is 1 minus the shadow fade at the node's centre (the fade of the shadow sphere of
// `input`); a node sampling a proxy volume takes the volume's occlusion whole (1).
float ComputeForwardProbeOcclusionBias(const Vector3f& centre, const Vector3f& cameraPosition, const ShadowCullingInput* input,
    bool useShadowmask, int32_t shadowmaskMode, bool inProxyVolume);

// The extra flag of DoForwardShaderRenderLoop for what a deferred path handed back.
constexpr uint32_t kForwardLoopLeftovers = 0x80;

// Draws one list of the camera render forward: builds the light blocks and pass
// entries, sorts them on a job and draws them in render jobs. opaque: the opaque queue
// (0 to 2500) else the transparent one; clearTarget clears the camera target first,
// otherwise the device is told to start its surface state over (the contents stay).
ForwardLoopStats DoForwardShaderRenderLoop(CameraRenderLoop& cameraLoop, const dynamic_array<RenderObjectData>& objects,
    CullResults& results, bool opaque, bool dynamicBatchingOff, bool clearTarget, uint32_t extraFlags);
