#pragma once

#include "Modules/particles/renderer/ParticleBillboards.h"
#include "Modules/particles/renderer/ParticleVertexStreams.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Mesh;
class VertexFormat;
struct RenderNodePrepareJob;
struct RendererUpdateJobData;
struct TransformAccess;
struct SceneCullingParameters;

inline constexpr char kParticleMeshReferenceTypeString[] = "PPtr<Mesh>";

// Render modes and mask interaction values.
enum ParticleRenderMode : uint16_t
{
    kParticleRenderBillboard = 0,
    kParticleRenderStretch = 1,
    kParticleRenderHorizontalBillboard = 2,
    kParticleRenderVerticalBillboard = 3,
    kParticleRenderMesh = 4,
    kParticleRenderNone = 5,
};

// What the render entry prepared for this renderer in the latest camera's frame;
// copied into every render node, so drawing needs no access to the component.
struct ParticleRendererFrameState
{
    ChunkHandle geometryChunk;
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    uint32_t particleCount = 0;
    uint32_t meshVertexCount = 0;
    uint32_t meshIndexCount = 0;
    uint32_t meshIndexFormat = 0;
    int32_t meshCount = 0;
    VertexFormat* vertexFormat = nullptr;
    uint32_t frameVertexStride = 0;
    uint32_t channelMask = 0;
    ChunkHandle trailChunk;
    uint32_t trailVertexCount = 0;
    uint32_t trailVertexOffset = 0;
    uint8_t trailHasLighting = 0;
};

// The component that draws a particle system (class 199, renderer type 8): how
// particles are shaped, sorted, sized and aligned, the vertex streams they carry and
// up to four meshes. Main thread, except the geometry jobs, which read only the copies
// the render entry hands them.
class ParticleSystemRenderer final : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 199;
    static constexpr int32_t kMaxMeshes = 4;
    // The shared quad indices cover at most this many quads.
    static constexpr uint32_t kMaxQuadsPerDraw = 16384;

    ParticleSystemRenderer(MemoryLabel label, CreationMode mode);
    ~ParticleSystemRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Reset() override;
    void ResetWithContext() override;
    void CheckConsistency() override;
    void CleanupOnMainThread() override;
    void BecameVisible() override;
    // Tells the system, which pauses at once when its culling allows it.
    void BecameInvisible() override;
    // New particle bounds reach the renderer through Renderer::BoundsChanged, called by
    // the system's update directly: no other caller needs a hook of its own for it.
    void OnAddedToScene() override;
    void OnRemovedFromScene() override;
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Mesh cache ----------------------------------------------------------------------
    void UpdateCachedMesh();
    int32_t GetMeshCount() const;
    Mesh* GetCachedMesh(int index) const { return m_CachedMeshes[index]; }
    // The largest length of any cached mesh's bounds extent, 0 without meshes.
    float GetMaxMeshExtent() const { return m_MaxMeshExtent; }
    int32_t GetMeshID(int index) const { return m_Meshes[index]; }
    void SetMeshID(int index, int32_t id);
    const dynamic_array<uint32_t>& GetMeshStripIndices(int index) const { return m_MeshStripIndices[index]; }
    void OnMeshDeleted(Mesh* mesh);

    // Vertex streams -----------------------------------------------------------------
    void SetActiveVertexStreams(const int32_t* streams, int32_t count);
    int32_t GetActiveVertexStreamsCount() const;
    int32_t GetActiveVertexStreams(int32_t* out, int32_t capacity) const;
    // Rebuilds the layout from the stream list and the render mode.
    void BuildVertexLayout();
    const ParticleVertexLayout& GetVertexLayout() const { return m_Layout; }
    uint32_t GetVertexLayoutHash() const { return m_VertexLayoutHash; }

    void UpdateMaskInteractionProperty();
    int32_t GetMaskInteraction() const { return m_MaskInteraction; }
    void SetMaskInteraction(int32_t value);

    // The per-camera render entry: plans and schedules the geometry of these visible
    // renderers into one chunk of the device's dynamic vertex buffer.
    static void ScheduleRenderJobs(RendererBase* const* renderers, size_t count, const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition,
        const ParticleCameraExtent& camera = ParticleCameraExtent());
    const ParticleRendererFrameState& GetFrameState() const { return m_FrameState; }
    // Whether a render node of this renderer would draw particles (billboard modes, a
    // render mode above 5 draws as none).
    bool DrawsBillboards() const { return m_RenderMode <= kParticleRenderVerticalBillboard; }

    // The renderer update manager's callback of type 8: world matrix, the particles'
    // world box (into the registry too) and the local box through the inverse transform.
    static void UpdateParticleSystemRendererTransforms(RendererUpdateJobData* data, uint32_t jobIndex, const TransformAccess* transforms, uint64_t systemMask,
        uint32_t count);
    void UpdateTransformAndBounds(RendererUpdateJobData& data, const Matrix4x4f& world, const Quaternionf& worldRotation, uint32_t transformType);

    static void PrepareParticleSystemRenderNodes(RenderNodePrepareJob& job);
    static void PrepareParticleSystemRenderNodesThreaded(RenderNodePrepareJob& job);
    void FillParticleNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node) const;

    static void InitializeClass();
    static void CleanupClass();

    // Settings, read and written directly by the bindings.
    uint16_t m_RenderMode = 0;
    uint16_t m_SortMode = 0;
    float m_MinParticleSize = 0.0f;
    float m_MaxParticleSize = 0.5f;
    float m_CameraVelocityScale = 0.0f;
    float m_VelocityScale = 0.0f;
    float m_LengthScale = 2.0f;
    float m_SortingFudge = 0.0f;
    float m_NormalDirection = 1.0f;
    int32_t m_RenderAlignment = 0;
    Vector3f m_Pivot;
    uint8_t m_UseCustomVertexStreams = 0;
    uint8_t m_UsesNoiseAccumulatedStream = 0;
    uint8_t m_UsesNoiseLatestStream = 0;
    uint32_t m_VertexLayoutHash = 0;
    uint32_t m_BatchKeyMask = 0;
    uint8_t m_VertexStreams[kParticleStreamListSize] = {};
    int32_t m_MaskInteraction = 0;

    // The visible particle renderers' geometry jobs for the current camera (reached
    // through ParticleSystem::PrepareRender, which brings the systems' poses up to date
    // first).
    static void PrepareGeometry(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters);

private:
    void ResetFields();
    static int32_t s_RenderersInScene;

    ParticleVertexLayout m_Layout;
    Mesh* m_CachedMeshes[kMaxMeshes] = {};
    // Node k links this renderer into the user list of cached mesh k (one node per
    // distinct mesh), so that a destroyed mesh tells it.
    MeshUserNode m_MeshUserNodes[kMaxMeshes];
    void UnlinkMeshUsers();
    dynamic_array<uint32_t> m_MeshStripIndices[kMaxMeshes];
    int32_t m_Meshes[kMaxMeshes] = {};
    float m_MaxMeshExtent = 0.0f;
    ParticleRendererFrameState m_FrameState;
};

// A render node's copy of the frame state with the render mode.
struct ParticleRenderNodeData
{
    ParticleRendererFrameState frame;
    int32_t renderMode = 0;
};

// One draw range over the geometry chunk.
struct ParticleDrawRange
{
    uint32_t vertexStride;
    uint32_t vertexByteOffset;
    uint32_t vertexCount;
    uint32_t indexStride;
    uint32_t indexByteOffset;
    uint32_t indexCount;
};

// The particle ranges of one node: runs of at most 16384 particles over the shared
// quad indices. Returns the number appended.
size_t AppendParticleDrawRanges(const ParticleRenderNodeData& data, dynamic_array<ParticleDrawRange>& out);
// The node's trail strip as one range over the trail chunk (no indices); returns its
// vertex count, 0 (and nothing added) without particles or trail vertices.
uint32_t AddParticleTrailDrawRange(const ParticleRenderNodeData& data, dynamic_array<ParticleDrawRange>& out);

// The stencil states the masked draws bind, one per mask interaction (0 none, 1 inside
// the mask, 2 outside it). The device's state cache owns them; the table only remembers
// them. Made when the graphics start and whenever the device re-creates its objects,
// forgotten when it releases them.
struct DeviceStencilState;
extern const DeviceStencilState* ParticleMaskStencilStates[3];
void CreateParticleMaskStencilStates();
void ClearParticleMaskStencilStates();

// The mask interaction a stored value draws with: other values than 0, 1 and 2 as 0.
inline int32_t EffectiveMaskInteraction(int32_t value)
{
    return value >= 0 && value <= 2 ? value : 0;
}

void RegisterParticleSystemRendererType();
