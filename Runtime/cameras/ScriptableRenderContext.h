#pragma once

#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Camera;
class CommandBuffer;
class Object;
struct CullResults;
struct ScriptCullResults;
struct SharedLightData;

// One light the cull found visible, laid out as scripts hold it.
struct ScriptVisibleLight
{
    int32_t lightType;
    ColorRGBA finalColor;
    float screenRect[4]; // x, y, width, height
    Matrix4x4f localToWorld;
    float range;
    float spotAngle;
    int32_t instanceID;
    int32_t flags;
};
static_assert(sizeof(ScriptVisibleLight) == 116, "the visible light is shared with scripts");

// What a scriptable pipeline's cull produced: the visible lights (each with the list it
// goes to), the visible reflection probes, the light index map and the per-object light
// indices. Main thread.
struct ScriptCullResults
{
    ScriptCullResults() = default;
    // Waits for the shadow-caster jobs before their lists and lights go.
    ~ScriptCullResults();
    ScriptCullResults(const ScriptCullResults&) = delete;
    ScriptCullResults& operator=(const ScriptCullResults&) = delete;

    dynamic_array<ScriptVisibleLight> lights{kMemDynamicArray};
    dynamic_array<uint8_t> lightLists{kMemDynamicArray};
    dynamic_array<int32_t> reflectionProbes{kMemDynamicArray};
    dynamic_array<int32_t> lightIndexMap{kMemDynamicArray};
    dynamic_array<int32_t> lightIndices{kMemDynamicArray};
    // Per visible light: its record among the caster cull's shadow culling records, -1
    // when it has none (no shadows, or a cull that did not ask for shadow casters).
    dynamic_array<int32_t> shadowCasterIndex{kMemDynamicArray};
    // Per record: the light's data as the caster jobs read it (one reference each).
    dynamic_array<SharedLightData*> shadowLights{kMemDynamicArray};
    // The engine cull that holds the scene sources, the camera's shadow culling input
    // and one caster record per shadowed light ("TempJobAlloc", owned); null without
    // shadowed lights.
    CullResults* casterCull = nullptr;
};

// New results of the lights and probes inside the planes, or null after logging the
// error of parameters without planes (count outside 1..10) or without a camera. When
// the parameters ask for shadow casters (flag 4) within a shadow distance above 0, each
// visible light that casts shadows (a spot or point light only while the quality
// level's shadows are on) gets its casters culled by jobs, as a camera's own cull does
// for its lights; the jobs are done when the cull returns.
ScriptCullResults* CullForScriptablePipeline(const ScriptableCullingParameters& parameters);
void DestroyScriptCullResults(ScriptCullResults* results);
// The shadow split data of a light's shadow view, laid out as scripts hold it.
struct ScriptShadowSplitData
{
    int32_t cullingPlaneCount;
    float cullingSphere[4];
    Plane cullingPlanes[10];
};
static_assert(sizeof(ScriptShadowSplitData) == 180, "the split data is shared with scripts");

// A visible spot light's shadow view and projection (no planes, no sphere), or a point
// light's for one cube face (0..5): the face's view, its four planes through the light
// and a projection of 90 degrees plus the bias. Lights as the cull took them; false, with
// identities and no planes or sphere, for another type, a light without a caster record
// or an index outside the visible lights.
bool ComputeScriptSpotShadowMatrices(
    const ScriptCullResults& results, int32_t lightIndex, Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split);
bool ComputeScriptPointShadowMatrices(const ScriptCullResults& results, int32_t lightIndex, int32_t face, float fieldOfViewBias,
    Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split);

// One cascade (splitIndex of splitCount, at most 4) of a visible directional light with
// a caster record: waits for its casters, then fits the cascade as the camera's shadow
// maps do with the stable fit (the cascade fractions 0, the ratios' x, y, z up to the
// count, then 1; a border of ten texels of the resolution when there are two or more),
// giving its view, orthographic projection and split sphere (no planes). False with
// identities and no sphere for a split outside the count, a resolution below 1, another
// light or one without a record; false with the unit orthographic projection when the
// light has no casters.
bool ComputeScriptDirectionalShadowMatrices(const ScriptCullResults& results, int32_t lightIndex, int32_t splitIndex, int32_t splitCount,
    const Vector3f& splitRatio, int32_t shadowResolution, float nearPlaneOffset, Matrix4x4f& view, Matrix4x4f& projection,
    ScriptShadowSplitData& split);

// The box of a visible light's shadow casters (centre and extents, zero when false):
// false, logging "Out of range light index", for an index outside the visible lights;
// false for a light without a caster record or without casters; else waits for the
// light's caster jobs.
bool GetScriptShadowCasterBounds(const ScriptCullResults& results, int32_t lightIndex, Vector3f& center, Vector3f& extents);

// The render loop a scriptable pipeline records and then submits: every command in the
// order recorded, with copies of what it was given (the structures, the command
// buffers), and the cull results it adopted. Submitting runs the commands and empties
// the context. Main thread.
class ScriptableRenderContext
{
public:
    enum CommandKind : int32_t
    {
        kDrawRenderers = 0,
        kDrawShadows = 1,
        kExecuteCommandBuffer = 2,
        kExecuteCommandBufferAsync = 3,
        kDrawSkybox = 4,
        kBeginRenderPass = 5,
        kBeginSubPass = 6,
        kEndRenderPass = 7,
        kSetupCameraProperties = 8,
        kStereoEndRender = 9,
        kStartMultiEye = 10,
        kStopMultiEye = 11,
    };
    struct Command
    {
        int32_t kind;
        uint32_t payload; // byte offset into the arena, or the buffer's index
    };
    // The buffers a submission ran, in order, with the queue of each (3: graphics).
    using ExecuteCallback = void (*)(const CommandBuffer& buffer, int32_t queue, void* userData);

    ScriptableRenderContext() = default;
    ~ScriptableRenderContext();
    ScriptableRenderContext(const ScriptableRenderContext&) = delete;
    ScriptableRenderContext& operator=(const ScriptableRenderContext&) = delete;

    // Records a command with a copy of the payload bytes.
    void Record(int32_t kind, const void* payload, size_t size);
    // Records the execution of a copy of the buffer as it stands now.
    void ExecuteCommandBuffer(const CommandBuffer& buffer, int32_t queue);
    void AdoptCullResults(ScriptCullResults* results) { m_CullResults.push_back(results); }

    // Runs the commands in order (command buffers through the callback, when set; the
    // drawing commands have no render loop here) and empties the context.
    void Submit();
    void SetExecuteCallback(ExecuteCallback callback, void* userData)
    {
        m_Execute = callback;
        m_ExecuteUserData = userData;
    }

    const dynamic_array<Command>& GetCommands() const { return m_Commands; }
    const uint8_t* GetPayload(const Command& command) const { return m_Arena.data() + command.payload; }
    const CommandBuffer& GetCommandBuffer(const Command& command) const { return *m_Buffers[command.payload]; }
    size_t GetAdoptedCullResultsCount() const { return m_CullResults.size(); }

private:
    void Clear();

    dynamic_array<Command> m_Commands{kMemDynamicArray};
    dynamic_array<uint8_t> m_Arena{kMemDynamicArray};
    dynamic_array<CommandBuffer*> m_Buffers{kMemDynamicArray};
    dynamic_array<int32_t> m_BufferQueues{kMemDynamicArray};
    dynamic_array<ScriptCullResults*> m_CullResults{kMemDynamicArray};
    ExecuteCallback m_Execute = nullptr;
    void* m_ExecuteUserData = nullptr;
};
