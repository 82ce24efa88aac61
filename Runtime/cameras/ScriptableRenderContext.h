#pragma once

#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/memory/PageAllocator.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Camera;
class RenderTexture;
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

// CullResults::FillVisibleLightLists and FillVisibleReflectionProbes give these records.

// The culling primitives of one shadow view, laid out as scripts hold them: up to ten
// planes and a sphere (centre, then radius; minus infinity for none).
struct ShadowSplitData
{
    int32_t cullingPlaneCount;
    Plane cullingPlanes[10];
    float cullingSphere[4];
};
static_assert(sizeof(ShadowSplitData) == 180 && offsetof(ShadowSplitData, cullingSphere) == 164, "the split data is shared with scripts");

struct ScriptCascadeCamera;

// Cascade splitIndex of splitCount (at most 4) of a directional light whose axes are
// the first three columns of lightToWorld, over the casters' box, for a square map of
// shadowResolution texels. The range reaches as far past the shadow distance as makes
// the slices' bounding spheres cover it; the cascade's slice of the camera's frustum
// is fitted by its bounding sphere (the split sphere, world space), the map is that
// sphere's square (ten texels wider with two or more cascades) snapped to whole texels
// across the light, and looks along the light from behind the sphere. False with
// identities and no sphere for a split outside the count, a count above 4, a
// resolution below 1 or a range that ends before the near plane; an empty caster box
// also gives the unit box's orthographic projection.
bool FitScriptDirectionalCascade(const ScriptCascadeCamera& camera, const Matrix4x4f& lightToWorld, const MinMaxAABB& casterBounds,
    int32_t splitIndex, int32_t splitCount, const Vector3f& splitRatio, int32_t shadowResolution, float nearPlaneOffset, Matrix4x4f& view,
    Matrix4x4f& projection, ShadowSplitData& split);

// The sort settings of a draw of visible renderers, as scripts hold them (filled from a
// camera by DrawRendererSettings.InitializeSortSettings).
struct DrawRendererSortSettings
{
    Matrix4x4f worldToCameraMatrix;
    Vector3f cameraPosition;
    int32_t flags;
    int32_t orthographic;
    Matrix4x4f previousVPMatrix;
    Matrix4x4f nonJitteredVPMatrix;
};
static_assert(sizeof(DrawRendererSortSettings) == 212 && offsetof(DrawRendererSortSettings, orthographic) == 80 &&
        offsetof(DrawRendererSortSettings, nonJitteredVPMatrix) == 148,
    "the sort settings are shared with scripts");

// A draw of visible renderers as scripts describe it: the sort settings, up to 16 shader
// pass names, the per-object data to set up, flags and an override material and pass.
struct DrawRendererSettings
{
    DrawRendererSortSettings sorting;
    int32_t shaderPassNames[16];
    int32_t rendererConfiguration;
    int32_t flags;
    int32_t overrideMaterialInstanceID;
    int32_t overrideMaterialPassIndex;
};
static_assert(sizeof(DrawRendererSettings) == 292, "the draw settings are shared with scripts");

// Which visible renderers a draw takes: render queues, layers, rendering layers and
// whether objects that draw motion vectors are left out.
struct DrawFilterSettings
{
    int32_t renderQueueMin;
    int32_t renderQueueMax;
    int32_t layerMask;
    uint32_t renderingLayerMask;
    int32_t excludeMotionVectorObjects;
};
static_assert(sizeof(DrawFilterSettings) == 20, "the filter settings are shared with scripts");

// A render state block for the renderers of one render type (tag value 0: all), as
// scripts hold it: the tag value, then the 108-byte block.
struct RenderStateEntry
{
    int32_t renderType;
    uint8_t stateBlock[108];
};
static_assert(sizeof(RenderStateEntry) == 112, "the render state mapping is shared with scripts");

// A draw of a visible light's shadow casters, as scripts hold it.
#pragma pack(push, 4)
struct DrawShadowsSettings
{
    CullResults* cullResults;
    int32_t lightIndex;
    ShadowSplitData splitData;
};
#pragma pack(pop)
static_assert(sizeof(DrawShadowsSettings) == 192, "the shadow settings are shared with scripts");

// Whether a run of shadow draws can draw its light's casters: false, with its error,
// without cull results, for an index that names no visible light with a caster record,
// or for a light without visible casters (after its caster jobs).
bool CheckShadowRun(const DrawShadowsSettings& settings);

// Makes the process-wide copy material of "Hidden/BlitCopyWithDepth" (hide flags 61)
// once the shader is found; until then every call logs "Unable to use Blit. Shader is
// not yet initialized!". Contexts call it when they are made.
void EnsureBlitCopyWithDepthMaterial();
// The material, or null while it is not made.
Material* GetBlitCopyWithDepthMaterial();

// One recorded draw of visible renderers: the settings and filter as given, the cull
// results of the renderer set, and its render states (context's state list).
struct DrawRenderersCommand
{
    DrawRendererSettings settings;
    CullResults* cullResults;
    DrawFilterSettings filter;
    uint32_t firstState;
    uint32_t stateCount;
};

class RenderPassAttachmentObject;
struct RenderSurfaceBase;

// A render target as scripts, command buffers and render passes name it (40 bytes).
struct RenderTargetIdentifierRecord
{
    int32_t type;
    int32_t nameID;
    int32_t instanceID;
    int32_t reserved0;
    RenderSurfaceBase* surface;
    int32_t mipLevel;
    int32_t cubeFace;
    int32_t depthSlice;
    int32_t reserved1;
};
static_assert(sizeof(RenderTargetIdentifierRecord) == 40, "the target identifier is shared with scripts");

// The payloads of BeginRenderPass (slot 0 the depth attachment or null, then up to eight
// colour attachments) and BeginSubPass (the input count in the low 7 bits of its second
// byte, bit 7 read-only depth).
struct RenderPassCommand
{
    int32_t width;
    int32_t height;
    uint8_t samples;
    uint8_t colorCountPlusOne;
    RenderPassAttachmentObject* depth;
    RenderPassAttachmentObject* colors[8];
};
static_assert(sizeof(RenderPassCommand) == 88, "the render pass command has room for 8 colour attachments");
struct RenderSubPassCommand
{
    uint8_t colorCount;
    uint8_t inputCountAndReadOnlyDepth;
    RenderPassAttachmentObject* colors[8];
    RenderPassAttachmentObject* inputs[8];
};
static_assert(sizeof(RenderSubPassCommand) == 136, "the sub-pass command has room for 8 and 8 attachments");

enum RenderLoopCommandType : int32_t
{
    kRenderLoopDrawRenderers = 0,
    kRenderLoopDrawShadows = 1,
    kRenderLoopExecuteCommandBuffer = 2,
    kRenderLoopExecuteCommandBufferAsync = 3,
    kRenderLoopSetupCameraProperties = 4,
    kRenderLoopDrawSkybox = 5,
    kRenderLoopBeginRenderPass = 6,
    kRenderLoopBeginSubPass = 7,
    kRenderLoopEndRenderPass = 8,
    kRenderLoopSetupCameraPropertiesStereo = 9,
    kRenderLoopStereoEndRender = 10,
    kRenderLoopStartMultiEye = 11,
    kRenderLoopStopMultiEye = 12,
};

// One entry of the context's command list: its type, the index into the type's record
// list (-1 for a command with a payload) and the payload in the context's pages.
struct RenderLoopCommand
{
    int32_t type;
    int32_t index;
    const void* payload;
};

// The render loop a scriptable pipeline records and then submits: every command in the
// order recorded, with copies of what it was given (the draw and shadow records, the
// command buffers) and the cull results made with it, which it owns until it goes.
// Payloads live in 32 KiB pages released all at once. Submitting runs the commands and
// empties the list; commands recorded after the last submit are never run. Main thread.
class ScriptableRenderContext
{
public:
    static constexpr size_t kPayloadPageSize = 32768;
    static constexpr int32_t kGraphicsQueue = 3;
    // The buffers a submission ran, in order, with the queue of each (3: graphics).
    using ExecuteCallback = void (*)(const CommandBuffer& buffer, int32_t queue, void* userData);

    ScriptableRenderContext();
    ~ScriptableRenderContext();
    ScriptableRenderContext(const ScriptableRenderContext&) = delete;
    ScriptableRenderContext& operator=(const ScriptableRenderContext&) = delete;

    // Type 0, with copies of the settings, the filter and `stateCount` render states.
    void DrawRenderers(CullResults* cullResults, const DrawRendererSettings& settings, const DrawFilterSettings& filter,
        const RenderStateEntry* states = nullptr, size_t stateCount = 0);
    // Type 1, with a copy of the settings.
    void DrawShadows(const DrawShadowsSettings& settings);
    // Types 2 and 3 with a private copy of the buffer as it stands now; the async copy
    // keeps its queue type.
    void ExecuteCommandBuffer(const CommandBuffer& buffer);
    void ExecuteCommandBufferAsync(const CommandBuffer& buffer, int32_t queueType);
    // Types 4 and 9 (stereo), 5, 10, 11, 12: a payload of the camera's instance id (0
    // for no camera).
    void SetupCameraProperties(int32_t cameraInstanceID, bool stereo);
    void DrawSkybox(int32_t cameraInstanceID);
    void StereoEndRender(int32_t cameraInstanceID);
    void StartMultiEye(int32_t cameraInstanceID);
    void StopMultiEye(int32_t cameraInstanceID);
    // A command with a copy of the payload, in one piece in the pages.
    void AddPayloadCommand(int32_t type, const void* payload, size_t size);
    // A command with a record index and no payload.
    void AddCommand(int32_t type, int32_t index);
    // The context owns the results from now on and destroys them with itself.
    void AddCullResults(CullResults* results) { m_CullResults.push_back(results); }
    // The render callback of the camera being rendered and its data (null for frame
    // rendering); every cull of the context hands them to its results.
    void SetPerCameraCallback(void (*callback)(void*), void* userData)
    {
        m_PerCameraCallback = callback;
        m_PerCameraCallbackData = userData;
    }
    void FillCullingCallback(CullResults& results) const;

    // Prepares every draw of visible renderers, then runs the commands in order on the
    // main thread (command buffers on private copies with the shared temporaries, the
    // callback told of each first) and empties the list; the cull results stay.
    void Submit();
    void SetExecuteCallback(ExecuteCallback callback, void* userData)
    {
        m_Execute = callback;
        m_ExecuteUserData = userData;
    }

    const dynamic_array<RenderLoopCommand>& GetCommands() const { return m_Commands; }
    const uint8_t* GetPayload(const RenderLoopCommand& command) const { return static_cast<const uint8_t*>(command.payload); }
    const CommandBuffer& GetCommandBuffer(const RenderLoopCommand& command) const { return *m_Buffers[size_t(command.index)]; }
    const DrawRenderersCommand& GetDrawRenderers(const RenderLoopCommand& command) const { return m_DrawRecords[size_t(command.index)]; }
    const RenderStateEntry* GetRenderStates(const DrawRenderersCommand& draw) const { return m_RenderStates.data() + draw.firstState; }
    const DrawShadowsSettings& GetDrawShadows(const RenderLoopCommand& command) const { return m_ShadowRecords[size_t(command.index)]; }
    size_t GetAdoptedCullResultsCount() const { return m_CullResults.size(); }
    int GetPayloadPageCount() const { return m_Pages.GetPageCount(); }
    dynamic_array<TempRTPair>& GetSharedTempRTs() { return m_SharedTempRTs; }

    // The camera set-up of command types 4 and 9: the camera's target made current and
    // its matrices, viewport and globals set; stereo has no single-pass set-up here and
    // warns once.
    void ExecuteSetupCameraProperties(Camera& camera, bool stereo);
    bool IsCameraSetUp() const { return m_CameraSetUp; }

    // Render passes (ScriptableRenderPass.cpp). Begins the pass of the command at
    // `position`: resolves its attachments (transient ones from the pool), collects the
    // sub-passes that follow up to its end, stands temporary targets in for the back
    // buffer where the GL family cannot use it inside a complex pass, and begins it on
    // the device; an attachment it cannot resolve logs and leaves the pass unbegun.
    void ExecuteBeginRenderPass(size_t position);
    // Copies emulated back-buffer targets to the screen and returns them and the
    // transient targets to the pool; run at the pass's end and before the next begins.
    void FinishRenderPass();
    RenderSurfaceBase* ResolveRenderTarget(const RenderTargetIdentifierRecord& target);
    RenderTexture* GetTransientRenderTexture(int32_t width, int32_t height, int32_t samples, int32_t format);
    bool IsInsideRenderPass() const { return m_InsideRenderPass; }
    size_t GetTransientTargetCount() const { return m_TransientTargets.size(); }
    RenderTexture* GetEmulatedBackBufferColor() const { return m_EmulatedColor; }
    RenderTexture* GetEmulatedBackBufferDepth() const { return m_EmulatedDepth; }

private:
    void AddCameraCommand(int32_t type, int32_t cameraInstanceID);
    // Empties the command list and its records and releases the pages.
    void ClearCommands();

    PageAllocator m_Pages;
    PageAllocatorCursor m_Cursor;
    dynamic_array<RenderLoopCommand> m_Commands{kMemDynamicArray};
    dynamic_array<TempRTPair> m_SharedTempRTs{kMemTempAlloc};
    dynamic_array<DrawShadowsSettings> m_ShadowRecords{kMemTempAlloc};
    dynamic_array<DrawRenderersCommand> m_DrawRecords{kMemTempAlloc};
    dynamic_array<RenderStateEntry> m_RenderStates{kMemDynamicArray};
    dynamic_array<CommandBuffer*> m_Buffers{kMemTempAlloc};
    dynamic_array<CullResults*> m_CullResults{kMemTempJobAlloc};
    ExecuteCallback m_Execute = nullptr;
    void* m_ExecuteUserData = nullptr;
    bool m_CameraSetUp = false;
    void (*m_PerCameraCallback)(void*) = nullptr;
    void* m_PerCameraCallbackData = nullptr;
    RenderTexture* m_CameraTarget = nullptr;
    bool m_FirstSubPassPending = false;
    bool m_InsideRenderPass = false;
    dynamic_array<RenderTexture*> m_TransientTargets{kMemTempAlloc};
    RenderTexture* m_EmulatedColor = nullptr;
    RenderTexture* m_EmulatedDepth = nullptr;
};
