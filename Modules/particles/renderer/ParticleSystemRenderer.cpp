/*
 * Holds the drawing settings of a particle system and the values derived from them. Mesh
 * references are resolved into a packed cache, and the vertex layout is rebuilt lazily: setting
 * streams, setting the first mesh or loading zeroes m_VertexLayoutHash, and geometry planning
 * rebuilds on 0. Renderers in scenes are counted so that one visible callback serves them all,
 * while the class hooks connect node filling, transform updates and mesh deletion. Loading
 * converts older data as it reads the fields, and Awake then derives the mesh cache and the mask's
 * shader property from them.
 */
#include "Modules/particles/renderer/ParticleSystemRenderer.h"

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleMeshStrips.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TypeRecord ParticleSystemRenderer::s_TypeRecord;
// The shared visible callback is registered when this goes from 0 to 1 and removed when it returns
// to 0.
int32_t ParticleSystemRenderer::s_RenderersInScene = 0;

namespace
{
constexpr int32_t kLogWarning = 0x200;
// The meta flags of the stored alignment and stream switch, and of the pivot's node.
constexpr uint32_t kSettingMetaFlags = 0x800000;
constexpr uint32_t kVectorMetaFlags = 0x200000;
}

ParticleSystemRenderer::ParticleSystemRenderer(MemoryLabel label, CreationMode mode)
    : Renderer(kRendererParticleSystem, label, mode)
    , m_Pivot(0.0f, 0.0f, 0.0f)
    , m_MeshStripIndices { dynamic_array<uint32_t>(kMemDynamicArray), dynamic_array<uint32_t>(kMemDynamicArray),
        dynamic_array<uint32_t>(kMemDynamicArray), dynamic_array<uint32_t>(kMemDynamicArray) }
{
    // The nodes are members that get linked into the meshes' user lists; owner leads from a node
    // back to its renderer.
    for (MeshUserNode& node : m_MeshUserNodes)
        node.owner = this;
    // Particles neither cast nor receive shadows nor take probes until told to; motion
    // vectors and the dynamic occludee keep the renderers' defaults.
    SetShadowCastingModeBits(0);
    SetReceiveShadows(false);
    SetLightProbeUsage(0);
    SetReflectionProbeUsage(0);
    ResetFields();
}

ParticleSystemRenderer::~ParticleSystemRenderer()
{
    // A mesh that still held one of the member nodes after this would point into freed memory.
    UnlinkMeshUsers();
}

void ParticleSystemRenderer::UnlinkMeshUsers()
{
    for (MeshUserNode& node : m_MeshUserNodes)
        node.Unlink();
}

// Serves the constructor and both resets. The stream array is zeroed before the defaults go in, so
// entries past the default list have a known value.
void ParticleSystemRenderer::ResetFields()
{
    m_RenderMode = kParticleRenderBillboard;
    m_SortMode = 0;
    m_MinParticleSize = 0.0f;
    m_MaxParticleSize = 0.5f;
    m_CameraVelocityScale = 0.0f;
    m_VelocityScale = 0.0f;
    m_LengthScale = 2.0f;
    m_SortingFudge = 0.0f;
    m_NormalDirection = 1.0f;
    m_RenderAlignment = 0;
    m_Pivot = Vector3f(0.0f, 0.0f, 0.0f);
    m_UseCustomVertexStreams = 0;
    m_UsesNoiseAccumulatedStream = 0;
    m_UsesNoiseLatestStream = 0;
    m_VertexLayoutHash = 0;
    m_Layout.vertexStride = 0;
    m_Layout.extraStreamsStride = 0;
    m_BatchKeyMask = 0;
    m_MaxMeshExtent = 0.0f;
    for (int32_t& mesh : m_Meshes)
        mesh = 0;
    m_MaskInteraction = 0;
    std::memset(m_VertexStreams, 0, sizeof(m_VertexStreams));
    std::memset(m_Layout.resolvedStreams, 0, sizeof(m_Layout.resolvedStreams));
    SetDefaultParticleVertexStreams(m_VertexStreams);
}

void ParticleSystemRenderer::Reset()
{
    Renderer::Reset();
    ResetFields();
}

void ParticleSystemRenderer::ResetWithContext()
{
    Renderer::ResetWithContext();
    ResetFields();
}

// The minimum is fixed first because the maximum depends on it: -1 and -2 become 0 and 0. The
// comparisons also catch NaN, which gives 0 for the minimum, the minimum for the maximum and 1 for
// the normal direction. The last of these relies on 1.0f being the first argument of std::min.
void ParticleSystemRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    m_MinParticleSize = m_MinParticleSize > 0.0f ? m_MinParticleSize : 0.0f;
    m_MaxParticleSize = m_MaxParticleSize > m_MinParticleSize ? m_MaxParticleSize : m_MinParticleSize;
    m_NormalDirection = m_NormalDirection < 0.0f ? 0.0f : std::min(1.0f, m_NormalDirection);
}

void ParticleSystemRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    // Slot 0 is for the particles and slot 1 for the trails, the subset that DrawParticleTrails
    // looks for.
    if (GetMaterialCount() < 2)
        SetMaterialCount(2);
    UpdateCachedMesh();
    UpdateMaskInteractionProperty();
}

void ParticleSystemRenderer::CleanupOnMainThread()
{
    for (Mesh*& mesh : m_CachedMeshes)
        mesh = nullptr;
    UnlinkMeshUsers();
    Renderer::CleanupOnMainThread();
}

void ParticleSystemRenderer::BecameVisible()
{
    Renderer::BecameVisible();
    if (const GameObject* gameObject = GetGameObjectPtr())
        if (ParticleSystem* system = gameObject->QueryComponent<ParticleSystem>())
            system->Uncull();
}

void ParticleSystemRenderer::BecameInvisible()
{
    Renderer::BecameInvisible();
    // The system may pause at once (when its culling allows it). One whose update job
    // still runs is left to that update's completion, which culls it out of sight.
    if (const GameObject* gameObject = GetGameObjectPtr())
        if (ParticleSystem* system = gameObject->QueryComponent<ParticleSystem>())
            if (!system->IsJobPending())
                system->TryCull();
}

// Meshes ------------------------------------------------------------------------------------

void ParticleSystemRenderer::UpdateCachedMesh()
{
    // The extent and links are rebuilt from nothing. Old links go first, because the same nodes
    // are linked again below, perhaps to other meshes.
    m_MaxMeshExtent = 0.0f;
    UnlinkMeshUsers();
    // Counts the usable meshes so far. It never exceeds k, so writing slot packed cannot disturb a
    // slot still to be visited. References 0, A, 0, B give the cache A, B, null, null.
    int packed = 0;
    for (int k = 0; k < kMaxMeshes; ++k)
    {
        m_CachedMeshes[k] = nullptr;
        Object* object = InstanceIDToObject(m_Meshes[k]);
        // The id may name nothing or an object of another type; both count as no mesh.
        Mesh* mesh = object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(object) : nullptr;
        // A mesh that is not readable but keeps its CPU vertices still has what the
        // particle geometry reads; only a mesh with neither flag is dropped.
        if (mesh != nullptr && !mesh->IsReadable() && !mesh->KeepsVertices())
        {
            char text[512];
            std::snprintf(text, sizeof(text),
                "No mesh data available for mesh %s on particle system %s. Make sure Read/Write Enabled is set in the importer to work on the "
                "particle system renderer",
                mesh->GetName(), GetName());
            LogMessage(text, 0, "", __LINE__, kLogWarning, GetInstanceID());
            // The stored reference is cleared as well, so later rebuilds do not repeat the
            // warning.
            m_Meshes[k] = 0;
            mesh = nullptr;
        }
        // Only a mesh with exactly one sub-mesh enters the cache. Others are passed over but keep
        // their reference.
        if (mesh == nullptr || mesh->GetSubMeshCount() != 1)
        {
            if (k >= packed)
                m_MeshStripIndices[k].resize_uninitialized(0);
            continue;
        }
        m_CachedMeshes[packed] = mesh;
        // A mesh referenced twice is cached twice but linked once, through the node of its first
        // slot: for A, A only node 0 is linked.
        if (std::find(m_CachedMeshes, m_CachedMeshes + packed, mesh) == m_CachedMeshes + packed)
            mesh->AddUser(m_MeshUserNodes[packed]);
        // Strips get an index array of their own. The array is emptied for other topologies, so
        // that no indices remain from the slot's earlier mesh.
        if (mesh->GetSubMesh(0).topology == kPrimitiveTriangleStrip)
            BuildParticleMeshStripIndices(*mesh, 0, m_MeshStripIndices[packed]);
        else
            m_MeshStripIndices[packed].resize_uninitialized(0);
        // The length of the box's half diagonal: an extent of (1, 2, 2) gives 3. The largest among
        // the cached meshes is kept.
        const Vector3f extent = mesh->GetLocalAABB().m_Extent;
        m_MaxMeshExtent = std::max(m_MaxMeshExtent, std::sqrt(extent.x * extent.x + extent.y * extent.y + extent.z * extent.z));
        ++packed;
    }
    for (int k = packed; k < kMaxMeshes; ++k)
        if (m_CachedMeshes[k] == nullptr && k >= packed)
            m_MeshStripIndices[k].resize_uninitialized(0);
}

// Counts references that resolve to a live object, whether or not its mesh can be used, so the
// result can exceed the number of cached meshes.
int32_t ParticleSystemRenderer::GetMeshCount() const
{
    int32_t count = 0;
    for (int32_t id : m_Meshes)
        if (id != 0 && InstanceIDToObject(id) != nullptr)
            ++count;
    return count;
}

// An index out of range is ignored. Slot 0 also marks the layout as stale and refills the whole
// cache, which then takes in ids stored earlier in the other slots.
void ParticleSystemRenderer::SetMeshID(int index, int32_t id)
{
    if (index < 0 || index >= kMaxMeshes)
        return;
    m_Meshes[index] = id;
    if (index == 0)
    {
        m_VertexLayoutHash = 0;
        UpdateCachedMesh();
    }
}

// The loop does not stop at the first match, since one mesh can fill several slots. The other
// meshes keep their slots. Unlink is also called on nodes that were not linked, so it has to
// accept them.
void ParticleSystemRenderer::OnMeshDeleted(Mesh* mesh)
{
    for (int k = 0; k < kMaxMeshes; ++k)
    {
        if (m_CachedMeshes[k] != mesh)
            continue;
        m_CachedMeshes[k] = nullptr;
        m_MeshUserNodes[k].Unlink();
    }
}

// Streams -----------------------------------------------------------------------------------

void ParticleSystemRenderer::SetActiveVertexStreams(const int32_t* streams, int32_t count)
{
    SetParticleVertexStreams(m_VertexStreams, streams, count);
    // The switch tells BuildVertexLayout that the list is custom, and the zeroed hash makes the
    // next planning call it; both are needed for the new streams to take effect.
    m_UseCustomVertexStreams = 1;
    m_VertexLayoutHash = 0;
}

int32_t ParticleSystemRenderer::GetActiveVertexStreamsCount() const
{
    return CountParticleVertexStreams(m_VertexStreams);
}

int32_t ParticleSystemRenderer::GetActiveVertexStreams(int32_t* out, int32_t capacity) const
{
    return GetParticleVertexStreams(m_VertexStreams, out, capacity);
}

// Computes the layout from the mode, the streams and the first cached mesh, then copies out its
// hash and noise switches. meshUVCount is the highest set present plus one, not the number of
// sets: a mesh with sets 0 and 2 gives 3.
void ParticleSystemRenderer::BuildVertexLayout()
{
    ParticleVertexLayoutInput input;
    input.useCustomVertexStreams = m_UseCustomVertexStreams != 0;
    input.renderMode = m_RenderMode;
    input.customStreams = m_VertexStreams;
    // The first mesh the particles are drawn with: the cache packs the usable meshes to
    // its front (the first reference may be empty or unusable) and forgets a destroyed one.
    if (const Mesh* mesh = m_CachedMeshes[0])
    {
        input.hasMesh = true;
        input.meshHasNormals = (mesh->GetAvailableChannels() & kShaderChannelMaskNormal) != 0;
        input.meshHasTangents = (mesh->GetAvailableChannels() & kShaderChannelMaskTangent) != 0;
        // The texture coordinates up to the mesh's last set: the writers fill a missing
        // lower set from the one below it.
        for (int set = 0; set < 4; ++set)
            if ((mesh->GetAvailableChannels() & (1u << (kShaderChannelTexCoord0 + set))) != 0)
                input.meshUVCount = set + 1;
    }
    BuildParticleVertexLayout(input, m_Layout);
    m_VertexLayoutHash = m_Layout.vertexLayoutHash;
    m_UsesNoiseAccumulatedStream = m_Layout.usesNoiseAccumulatedStream ? 1 : 0;
    m_UsesNoiseLatestStream = m_Layout.usesNoiseLatestStream ? 1 : 0;
}

// Mirrors the mask setting as 1 or 0, so this property tells shaders on or off but not which
// interaction. The name is looked up on the first call only, and the hash is computed after the
// value has been set.
void ParticleSystemRenderer::UpdateMaskInteractionProperty()
{
    static const int32_t s_MaskInteractionEnabledName = FastPropertyName("_MaskInteractionEnabled").index;
    ShaderPropertySheet& properties = GetWritableCustomProperties();
    properties.ReserveProperties(1);
    properties.SetFloat(s_MaskInteractionEnabledName, m_MaskInteraction != 0 ? 1.0f : 0.0f);
    properties.ComputeHash();
}

void ParticleSystemRenderer::SetMaskInteraction(int32_t value)
{
    m_MaskInteraction = value;
    UpdateMaskInteractionProperty();
}

// Scene membership ----------------------------------------------------------------------

void ParticleSystemRenderer::OnAddedToScene()
{
    if (s_RenderersInScene++ == 0)
        RegisterRendererTypeVisibleCallback(kRendererParticleSystem, ParticleSystem::PrepareRender);
}

void ParticleSystemRenderer::OnRemovedFromScene()
{
    // The first test keeps a removal that comes after CleanupClass has zeroed the count from
    // taking it below 0.
    if (s_RenderersInScene > 0 && --s_RenderersInScene == 0)
        UnregisterRendererTypeVisibleCallback(kRendererParticleSystem, ParticleSystem::PrepareRender);
}

// Transfers ---------------------------------------------------------------------------------

template<class TransferFunction>
void ParticleSystemRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    // Data written now carries version 4, so the conversions further down leave it alone at the
    // next load.
    transfer.SetVersion(4);
    const uint16_t renderMode = m_RenderMode;
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_SortMode, "m_SortMode");
    transfer.Transfer(m_MinParticleSize, "m_MinParticleSize");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_LengthScale, "m_LengthScale");
    transfer.Transfer(m_SortingFudge, "m_SortingFudge");
    transfer.Transfer(m_NormalDirection, "m_NormalDirection");
    transfer.Transfer(m_RenderAlignment, "m_RenderAlignment", kSettingMetaFlags);
    transfer.Transfer(m_Pivot, "m_Pivot", kVectorMetaFlags);
    // Transferred as a bool although the member is a number, so it passes through a local and
    // comes back as 0 or 1. The alignment that follows makes up for the single byte.
    bool custom = m_UseCustomVertexStreams != 0;
    transfer.Transfer(custom, "m_UseCustomVertexStreams", kSettingMetaFlags);
    m_UseCustomVertexStreams = custom ? 1 : 0;
    transfer.Align();
    ParticleVertexStreamList streams { m_VertexStreams };
    streams.Transfer(transfer, "m_VertexStreams");
    for (int k = 0; k < kMaxMeshes; ++k)
    {
        static const char* const kNames[kMaxMeshes] = { "m_Mesh", "m_Mesh1", "m_Mesh2", "m_Mesh3" };
        ReferenceByID<kParticleMeshReferenceTypeString> mesh;
        // The id goes into a typed reference and back out, so the same lines serve both writing
        // and reading.
        mesh.instanceID = m_Meshes[k];
        transfer.Transfer(mesh, kNames[k]);
        m_Meshes[k] = mesh.instanceID;
    }
    bool oldForm = false;
    if constexpr (TransferFunction::IsSafeReading())
    {
        oldForm = transfer.IsVersionAtMost(3);
        if (transfer.IsVersionAtMost(2))
        {
            // Version 2 and older kept the streams as a bit mask.
            int32_t mask = 27;
            transfer.Transfer(mask, "m_VertexStreamMask");
            if (!transfer.DidReadLastField())
                mask = 27;
            // Replaces the list transferred above, so it has to come after it. In version 1 data a
            // mask other than 27 also turns the custom streams on; with 27, or in version 2, the
            // switch keeps the value it has.
            BuildParticleVertexStreamsFromMask(m_VertexStreams, mask);
            if (transfer.IsVersionAtMost(1) && mask != 27)
                m_UseCustomVertexStreams = 1;
        }
    }
    transfer.Transfer(m_MaskInteraction, "m_MaskInteraction");
    if constexpr (TransferFunction::IsReading())
    {
        // Mode and streams may have changed, so the next planning has to rebuild the layout.
        m_VertexLayoutHash = 0;
        (void)renderMode;
    }
    if (oldForm)
    {
        // Data of version 3 or older is converted once all fields are in, since both changes
        // depend on the mode. A stretched system's pivot of (0, 1, 0) becomes (0, 0.5, 0).
        if (m_RenderMode == kParticleRenderMesh)
            m_RenderAlignment = 2;
        if (m_RenderMode == kParticleRenderStretch)
            m_Pivot = m_Pivot * 0.5f;
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ParticleSystemRenderer)

QUARN_INSTANTIATE_TRANSFERS(ParticleSystemRenderer);

// Connects the class to mesh deletion messages, node filling and transform updates; the update
// manager may be absent. The graphics callback is looked up before it is registered because
// CleanupClass leaves it in place, so a second initialisation would otherwise add it again.
void ParticleSystemRenderer::InitializeClass()
{
    GetMessageHandler().RegisterMessageCallback(&s_TypeRecord, kOnDidModifyMeshDelete, [](Object* receiver, int32_t, MessageData& data) {
        static_cast<ParticleSystemRenderer*>(receiver)->OnMeshDeleted(static_cast<Mesh*>(data.GetObject()));
    }, &Mesh::s_TypeRecord);
    RegisterRenderNodeCallbacks(kRendererParticleSystem, PrepareParticleSystemRenderNodes, PrepareParticleSystemRenderNodesThreaded, nullptr, nullptr);
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererParticleSystem, UpdateParticleSystemRendererTransforms, CreateRendererUpdateJobData, CreateRendererUpdateJobDataForRenderer,
            DestroyRendererUpdateJobData);
    // The masked draws' stencil states follow the device: made when the graphics start
    // and when the device re-creates its objects, forgotten when it releases them.
    if (!GetGlobalCallbacks().engineGraphicsInitialized.IsRegistered(CreateParticleMaskStencilStates))
        GetGlobalCallbacks().engineGraphicsInitialized.Register(CreateParticleMaskStencilStates);
    RegisterDeviceResourceCallbacks(ClearParticleMaskStencilStates, CreateParticleMaskStencilStates);
}

// Bounds ------------------------------------------------------------------------------------

void ParticleSystemRenderer::UpdateTransformAndBounds(RendererUpdateJobData& data, const Matrix4x4f& world, const Quaternionf& worldRotation, uint32_t transformType)
{
    TransformInfo& info = GetTransformInfoInternal();
    const GameObject* gameObject = GetGameObjectPtr();
    const ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
    if (system != nullptr)
    {
        // Scaling modes 1 and 2 keep the box at world size: only the transform's world
        // position and rotation are undone, taken from the transform itself (a matrix of
        // zero or negative scale carries no rotation of its own).
        Matrix4x4f inverse;
        if (system->GetSettings().scalingMode != 0)
            inverse.SetTRInverse(world.GetPosition(), worldRotation);
        else
            inverse = InvertAffineRobust(world);
        // The system supplies its box in world space, so the local box is derived from it through
        // the inverse.
        info.worldAABB = system->GetWorldBounds();
        info.localAABB = TransformAABB(info.worldAABB, inverse);
    }
    else
    {
        // Without a system the world box shrinks to a point at the transform's position.
        info.worldAABB = AABB(world.GetPosition(), Vector3f(0.0f, 0.0f, 0.0f));
        info.localAABB = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    }
    const int32_t handle = GetSceneHandle();
    // A handle of -1 has no entry in the bounds array.
    if (handle != -1 && data.bounds != nullptr)
        data.bounds[handle] = info.worldAABB;
    info.transformType = transformType;
    // The previous matrix moves on once per frame number: a second update in the same frame
    // replaces worldMatrix but leaves prevWorldMatrix alone. The first update of all uses the
    // current matrix for both, so no motion appears. This has to run before worldMatrix is
    // overwritten.
    if (info.lastUpdateFrame != data.frame)
    {
        info.prevWorldMatrix = info.lastUpdateFrame == -1 ? world : info.worldMatrix;
        info.lastUpdateFrame = data.frame;
    }
    info.worldMatrix = world;
    // Forces the last row to 0, 0, 0, 1, which makes the stored matrix exactly affine.
    info.worldMatrix[3] = 0.0f;
    info.worldMatrix[7] = 0.0f;
    info.worldMatrix[11] = 0.0f;
    info.worldMatrix[15] = 1.0f;
}

// Goes from each transform to its game object and on to the renderer, skipping entries where one
// is missing. Matrix, rotation and transform type are all computed from the same hierarchy entry,
// so they agree with each other.
void ParticleSystemRenderer::UpdateParticleSystemRendererTransforms(RendererUpdateJobData* data, uint32_t, const TransformAccess* transforms, uint64_t, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        ParticleSystemRenderer* renderer = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystemRenderer>() : nullptr;
        if (renderer == nullptr)
            continue;
        Matrix4x4f world;
        CalculateLocalToWorldMatrix(world, *transforms[i].hierarchy, transforms[i].index);
        renderer->UpdateTransformAndBounds(*data, world, transforms[i].hierarchy->GetWorldRotation(transforms[i].index),
            transforms[i].hierarchy->ComputeTransformType(transforms[i].index));
    }
}

// With renderers still in a scene, the shared callback is removed here, and the zeroed count makes
// their later removal do nothing.
void ParticleSystemRenderer::CleanupClass()
{
    if (s_RenderersInScene > 0)
        UnregisterRendererTypeVisibleCallback(kRendererParticleSystem, ParticleSystem::PrepareRender);
    s_RenderersInScene = 0;
    RegisterRenderNodeCallbacks(kRendererParticleSystem, nullptr, nullptr, nullptr, nullptr);
    // The graphics-initialised entry stays: those callbacks have run by now.
    UnregisterDeviceResourceCallbacks(ClearParticleMaskStencilStates, CreateParticleMaskStencilStates);
}

void RegisterParticleSystemRendererType()
{
    // An id of -1 marks a type that is not registered yet, so repeated calls end here.
    if (ParticleSystemRenderer::s_TypeRecord.persistentTypeID != -1)
        return;
    // Static, so the record outlives this call. The module, factory and hooks are filled in before
    // the registry sees it.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ParticleSystemRenderer::s_TypeRecord, &Renderer::s_TypeRecord,
        "ParticleSystemRenderer", "", ParticleSystemRenderer::kClassID, int32_t(sizeof(ParticleSystemRenderer)), false, true);
    s_Info.module = "ParticleSystem";
    s_Info.factory = ProduceObjectOfClass<ParticleSystemRenderer>;
    s_Info.initializeClass = [] { ParticleSystemRenderer::InitializeClass(); };
    s_Info.cleanupClass = [] { ParticleSystemRenderer::CleanupClass(); };
    TypeRegistry::RegisterType(s_Info);
}
