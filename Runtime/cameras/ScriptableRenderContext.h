#pragma once

#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector4.h"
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

struct ActiveLight;

// The conversion of one active light of a cull into what scripts see.
void ActiveLightToVisibleLight(const ActiveLight& entry, ScriptVisibleLight& out);
// The lights of a cull as scripts list them, in the active-light order: which 0 the
// visible lights, which 1 the off-screen lights that still light visible objects.
void CollectVisibleLights(const CullResults& results, int32_t which, dynamic_array<ScriptVisibleLight>& out);
// The number of visible lights of a cull (they lead the active lights).
int32_t GetVisibleLightCount(const CullResults& results);

// One visible reflection probe, laid out as scripts hold it.
struct ScriptVisibleReflectionProbe
{
    AABB bounds;
    Matrix4x4f localToWorld;
    Vector4f hdr;
    Vector3f center;
    float blendDistance;
    int32_t importance;
    int32_t boxProjection;
    int32_t instanceID;
    int32_t textureID;
};
static_assert(sizeof(ScriptVisibleReflectionProbe) == 136, "the visible probe is shared with scripts");

// The enabled reflection probes inside the cull's planes whose scene mask shares a bit
// with its scene mask, in the probe manager's order, then stably sorted by the
// parameters' sort mode: 0 none, 1 ascending importance, 3 ascending importance then
// larger box first, any other larger box first.
void CollectVisibleReflectionProbes(
    const ScriptableCullingParameters& parameters, const CullResults& results, dynamic_array<ScriptVisibleReflectionProbe>& out);

// The light index map of a cull (one entry per visible light, the identity after the
// cull). Setting it from an array shorter than the visible light count changes nothing
// and gives false.
void GetLightIndexMap(const CullResults& results, dynamic_array<int32_t>& out);
bool SetLightIndexMap(CullResults& results, const int32_t* values, int32_t count);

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
    const CullResults& results, int32_t lightIndex, Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split);
bool ComputeScriptPointShadowMatrices(const CullResults& results, int32_t lightIndex, int32_t face, float fieldOfViewBias,
    Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split);

// One cascade (splitIndex of splitCount, at most 4) of a visible directional light with
// a caster record: waits for its casters, then fits the cascade as the camera's shadow
// maps do with the stable fit (the cascade fractions 0, the ratios' x, y, z up to the
// count, then 1; a border of ten texels of the resolution when there are two or more),
// giving its view, orthographic projection and split sphere (no planes). False with
// identities and no sphere for a split outside the count, a resolution below 1, another
// light or one without a record; false with the unit orthographic projection when the
// light has no casters.
bool ComputeScriptDirectionalShadowMatrices(const CullResults& results, int32_t lightIndex, int32_t splitIndex, int32_t splitCount,
    const Vector3f& splitRatio, int32_t shadowResolution, float nearPlaneOffset, Matrix4x4f& view, Matrix4x4f& projection,
    ScriptShadowSplitData& split);

// The box of a visible light's shadow casters (centre and extents, zero when false):
// false, logging "Out of range light index", for an index outside the visible lights;
// false for a light without a caster record or without casters; else waits for the
// light's caster jobs.
bool GetScriptShadowCasterBounds(const CullResults& results, int32_t lightIndex, Vector3f& center, Vector3f& extents);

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
    // The context owns the results from now on and destroys them with itself.
    void AddCullResults(CullResults* results) { m_CullResults.push_back(results); }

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
    dynamic_array<CullResults*> m_CullResults{kMemDynamicArray};
    ExecuteCallback m_Execute = nullptr;
    void* m_ExecuteUserData = nullptr;
};
