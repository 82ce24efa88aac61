/*
 * Projects a material onto the renderers inside a frustum by drawing them again with the
 * projector's own passes. While the queue is prepared, PrepareRenderNode picks the receivers and
 * stores their node indices, the matrices and a reference to the material's shared data in a
 * record on the projector's node. ProjectorRenderCallback later walks receivers, passes and
 * material slots and calls each receiver's own draw callback. The receivers are known only by
 * index, so the queue must keep their nodes in place until then. ProjectorNodeCleanupCallback
 * gives the material reference back.
 */
#include "Runtime/legacy-effects/Projector.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/legacy-effects/IgnoreLayersField.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace projector_node
{
Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Translate(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// The identity with its first row (0, 0, 1, 0): x becomes the depth along the axis.
Matrix4x4f DepthToX()
{
    // For example (2, 3, 7) becomes (7, 3, 7).
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 0) = 0.0f;
    m.Get(0, 2) = 1.0f;
    return m;
}

// Only the first sub-shader is considered. The result is null for a missing shader, a shader
// without sub-shaders or an index out of range.
RuntimePass* FirstSubShaderPass(const Shader* shader, int32_t pass)
{
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr || runtime->GetSubShaderCount() == 0)
        return nullptr;
    const RuntimeSubShader& subShader = runtime->GetSubShader(0);
    return pass >= 0 && size_t(pass) < subShader.passes.size() ? subShader.passes[size_t(pass)] : nullptr;
}

int32_t FirstSubShaderPassCount(const Shader* shader)
{
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr && runtime->GetSubShaderCount() != 0 ? int32_t(runtime->GetSubShader(0).passes.size()) : 0;
}

// Without a material or a loaded shader the answer is false, so such a slot still receives
// projectors.
bool IgnoresProjectors(const MaterialSharedState* material)
{
    const RuntimeShader* runtime = material != nullptr && material->shader != nullptr ? material->shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr && runtime->ignoreProjector;
}
} // namespace projector_node

namespace
{
inline constexpr char kProjectorMaterialReferenceTypeString[] = "PPtr<Material>";

// At least 1e-8 in magnitude, the sign kept (0 becomes positive).
float ProjectorAwayFromZero(float value)
{
    constexpr float kSmallest = 1e-8f;
    // A value that is not a number fails this test and the next one, and so becomes 1e-8 as well.
    if (std::fabs(value) >= kSmallest)
        return value;
    return value < 0.0f ? -kSmallest : kSmallest;
}
} // namespace

TypeRecord Projector::s_TypeRecord;

Projector::Projector(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}

// The manager holds projectors by pointer, so this one has to leave before its memory goes. The
// manager itself may already be gone.
Projector::~Projector()
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->RemoveProjector(this);
}

// The material reference is left as it is.
void Projector::Reset()
{
    Behaviour::Reset();
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = false;
    m_OrthographicSize = 10.0f;
    m_IgnoreLayers = 0;
}

void Projector::CheckConsistency()
{
    Behaviour::CheckConsistency();
    // ComputeMatrices divides by the difference of the planes, so they are kept 0.01 apart. An
    // orthographic projector may have them negative or in reverse order, and the order is kept:
    // near 5 and far 4.995 give far 4.99.
    if (m_Orthographic)
    {
        if (std::fabs(m_FarClipPlane - m_NearClipPlane) < 0.01f)
            m_FarClipPlane = m_FarClipPlane < m_NearClipPlane ? m_NearClipPlane - 0.01f : m_NearClipPlane + 0.01f;
    }
    else
    {
        // A perspective needs both planes in front of the projector and in order. Near 0 and far 0
        // become 0.01 and 0.02.
        m_NearClipPlane = std::max(m_NearClipPlane, 0.01f);
        m_FarClipPlane = std::max(m_FarClipPlane, m_NearClipPlane + 0.01f);
    }
    // Zero in any of these three would make the projection degenerate; negative values are kept.
    m_FieldOfView = ProjectorAwayFromZero(m_FieldOfView);
    m_AspectRatio = ProjectorAwayFromZero(m_AspectRatio);
    m_OrthographicSize = ProjectorAwayFromZero(m_OrthographicSize);
}

// Joining again never leaves a second entry: the projector goes in once, under the key
// its material has now.
void Projector::AddToManager()
{
    if (CameraManager* manager = GetCameraManagerPtr())
    {
        manager->RemoveProjector(this);
        manager->AddProjector(this);
    }
}

void Projector::RemoveFromManager()
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->RemoveProjector(this);
}

// Looked up from the stored instance ID on each call, so callers must expect null.
Material* Projector::GetMaterial() const
{
    return PPtr<Material>(m_Material).Get();
}

void Projector::SetMaterial(int32_t materialInstanceID)
{
    if (materialInstanceID == m_Material)
        return;
    m_Material = materialInstanceID;
    // The manager files projectors under a key taken from the material, so a new material means
    // leaving and joining again. A projector that has not joined only stores the ID and gets its
    // key when it does.
    if (IsAddedToManager())
    {
        RemoveFromManager();
        AddToManager();
    }
}

void Projector::SetMaterial(Material* material)
{
    SetMaterial(material != nullptr ? material->GetInstanceID() : 0);
}

// Taken without scale, so the clip planes and sizes stay in world units however the object is
// scaled. Without a transform the stored matrix is used.
Matrix4x4f Projector::GetWorldToLocal() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : m_WorldToLocal;
}

int32_t Projector::GetProjectorLayer() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->GetLayer() : m_Layer;
}

template<class TransferFunction>
void Projector::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane");
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane");
    transfer.Transfer(m_FieldOfView, "m_FieldOfView");
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    // The flag before this is a single byte; aligning puts the following float back on its
    // boundary.
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
    // The member is a bare ID, so it travels through a typed reference and is copied back, which
    // also picks up an ID changed by the transfer.
    ReferenceByID<kProjectorMaterialReferenceTypeString> material;
    material.instanceID = m_Material;
    transfer.Transfer(material, "m_Material");
    m_Material = material.instanceID;
    TransferIgnoreLayers(m_IgnoreLayers, transfer);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Projector)

namespace
{
int32_t ProjectorRenderQueueKey(const Projector& projector)
{
    return projector.GetRenderQueueKey();
}
} // namespace

void RegisterProjectorType()
{
    // The hooks are set on each call, ahead of the check that lets the type be registered once
    // only.
    LegacyEffectHooks& hooks = GetLegacyEffectHooks();
    hooks.projectorRenderQueueKey = ProjectorRenderQueueKey;
    hooks.prepareProjectorRenderNode = Projector::PrepareRenderNode;
    hooks.drawProjectorExtraNode = DrawProjectorExtraNode;
    if (Projector::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Projector::s_TypeRecord, &Behaviour::s_TypeRecord, "Projector", "", Projector::kClassID, int32_t(sizeof(Projector)), false, false);
    s_Info.factory = ProduceObjectOfClass<Projector>;
    TypeRegistry::RegisterType(s_Info);
    // Lets data stored under the older spellings fill the present fields.
    RegisterRenamedSerializedField("Projector", "m_IsOrthoGraphic", "m_Orthographic");
    RegisterRenamedSerializedField("Projector", "m_OrthoGraphicSize", "m_OrthographicSize");
}

// A projector draws over its receivers, so one in the plain geometry queue is moved behind it:
// 2000 becomes 2501, while 3000 stays. A missing material counts as 2000 and also gives 2501.
int32_t Projector::GetRenderQueueKey() const
{
    constexpr int32_t kGeometryQueue = 2000;
    constexpr int32_t kAfterGeometry = 2501;
    const Material* material = GetMaterial();
    const int32_t queue = material != nullptr ? material->GetActualRenderQueue() : kGeometryQueue;
    return queue == kGeometryQueue ? kAfterGeometry : queue;
}

Projector::Matrices Projector::ComputeMatrices() const
{
    using namespace projector_node;
    Matrix4x4f projection;
    if (m_Orthographic)
    {
        // The size is half the height: size 10 with aspect 2 covers 40 by 20 units.
        const float halfWidth = m_AspectRatio * m_OrthographicSize;
        projection.SetOrtho(-halfWidth, halfWidth, -m_OrthographicSize, m_OrthographicSize, m_NearClipPlane, m_FarClipPlane);
    }
    else
        projection.SetPerspective(m_FieldOfView, m_AspectRatio, m_NearClipPlane, m_FarClipPlane);
    // Local +z points forward, whereas the projection looks along -z.
    const Matrix4x4f flip = Scale(1.0f, 1.0f, -1.0f);
    const Matrix4x4f worldToLocal = GetWorldToLocal();
    Matrices out;
    // Read from right to left. Halving x and y and then adding 0.5 maps the projected range -1 to
    // 1 onto texture coordinates 0 to 1. The shift is multiplied by w, so it holds after the
    // perspective divide: the right edge gives 0.5 + 0.5 = 1.
    out.projector = Translate(0.5f, 0.5f, 0.0f) * projection * flip * Scale(0.5f, 0.5f, 1.0f) * worldToLocal;
    const float inverseFar = 1.0f / m_FarClipPlane;
    // x becomes the depth divided by the far distance: depth 25 with far 100 gives 0.25.
    out.distance = DepthToX() * Scale(inverseFar, inverseFar, inverseFar) * worldToLocal;
    const float inverseRange = 1.0f / (m_FarClipPlane - m_NearClipPlane);
    // x becomes 0 at the near plane and 1 at the far plane. With planes at 10 and 110, depth 60
    // gives 50 / 100 = 0.5.
    out.clip = DepthToX() * Scale(inverseRange, inverseRange, inverseRange) *
               Translate(-m_NearClipPlane, -m_NearClipPlane, -m_NearClipPlane) * worldToLocal;
    // Leaves out the texture mapping, because the frustum planes must come from the plain
    // projection.
    out.viewProjection = projection * flip * worldToLocal;
    return out;
}

// Returns false when the projector has nothing to draw, and the node is then left untouched. The
// camera tests apply only when there is a current camera.
bool Projector::PrepareRenderNode(int32_t renderQueue, uint32_t nodeIndex, Projector& projector, RenderNodeQueue& queue,
    PageAllocatorCursor& cursor)
{
    Material* material = projector.GetMaterial();
    if (material == nullptr)
        return false;
    if (CameraManager* manager = GetCameraManagerPtr())
    {
        if (const Camera* camera = manager->GetCurrentCamera())
        {
            // Masking with 31 keeps the shift within the 32 bits of the mask.
            if ((camera->GetCullingMask() & (1u << (uint32_t(projector.GetProjectorLayer()) & 31))) == 0)
                return false;
            // A camera restricted to a scene draws the projectors of that scene only.
            if (const Scene* scene = static_cast<const Scene*>(camera->GetScene()))
            {
                const GameObject* gameObject = projector.GetGameObjectPtr();
                // A projector without a GameObject belongs to no particular scene and passes for
                // all of them.
                const uint64_t mask = gameObject != nullptr ? gameObject->GetCullSceneMask() : ~uint64_t(0);
                if ((mask & scene->GetCullingMask()) == 0)
                    return false;
            }
            if (camera->GetReplacementShaderInstanceID() != 0)
                return false;
        }
    }

    const Matrices matrices = projector.ComputeMatrices();
    Plane planes[6];
    ExtractProjectionPlanes(matrices.viewProjection, planes);
    dynamic_array<uint32_t> receivers(kMemTempJobAlloc);
    // Candidates are the nodes in the queue at this moment; nodes added later are not picked up.
    // The test uses bounds, so a receiver may be kept although its geometry misses the frustum.
    for (uint32_t i = 0, count = queue.GetNodeCount(); i < count; ++i)
    {
        const RenderNode& node = queue.GetNode(i);
        if ((projector.m_IgnoreLayers & (1u << (uint32_t(node.layer) & 31))) != 0)
            continue;
        if (IntersectAABBFrustum(node.rendererData.transformInfo.worldAABB, planes))
            receivers.push_back(i);
    }
    if (receivers.empty())
        return false;

    // The temporary list ends with this function, so the indices are copied into queue memory that
    // the draw can still read.
    uint32_t* receiverCopy = static_cast<uint32_t*>(queue.AllocateNodeData(cursor, receivers.size() * sizeof(uint32_t)));
    ProjectorRenderData* record = static_cast<ProjectorRenderData*>(queue.AllocateNodeData(cursor, sizeof(ProjectorRenderData)));
    if (receiverCopy == nullptr || record == nullptr)
        return false;
    std::memcpy(receiverCopy, receivers.data(), receivers.size() * sizeof(uint32_t));
    // Taken only after both allocations succeeded, so the failure path has no reference to give
    // back. It is held until ProjectorNodeCleanupCallback.
    record->sharedMaterialData = material->AcquireSharedMaterialData();
    record->matrices = matrices;
    record->material = material;
    record->subShaderIndex = 0;
    record->passCount = projector_node::FirstSubShaderPassCount(material->GetShader());
    record->receiverCount = int32_t(receivers.size());
    record->receivers = receiverCopy;

    RenderNode& node = queue.GetNode(nodeIndex);
    // The zeroing comes first, so fields not set below are 0 whatever the node held before.
    std::memset(static_cast<void*>(&node), 0, sizeof(RenderNode));
    // Renderer nodes hold 0 in this word: it tells a projector's node apart.
    node.reserved0 = 1;
    // In a projector's node this field carries the render queue, not a GameObject layer.
    node.layer = renderQueue;
    node.customData = record;
    node.drawCallback = DrawProjectorNode;
    node.cleanupCallback = ProjectorNodeCleanupCallback;
    return true;
}

// Expects a node filled by PrepareRenderNode, since the record is used without a null test.
void ProjectorRenderCallback(const RenderNodeQueue& queue, uint32_t nodeIndex, ShaderPassContext& context)
{
    const ProjectorRenderData& record = *static_cast<const ProjectorRenderData*>(queue.GetNode(nodeIndex).customData);
    MaterialSharedState* material = record.sharedMaterialData;
    if (material == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    BuiltinShaderValues& builtins = device.GetBuiltinParamValues();
    // Saved because receivers are free to set their own matrices while drawing; DrawParticleNode,
    // for one, sets the identity.
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    for (int32_t r = 0; r < record.receiverCount; ++r)
    {
        const uint32_t receiverIndex = record.receivers[r];
        const RenderNode& receiver = queue.GetNode(receiverIndex);
        const TransformInfo& transform = receiver.rendererData.transformInfo;
        // The stored matrices start from world space. Multiplying by the receiver's world matrix
        // lets them take its object-space positions, so this is repeated for each receiver and
        // before a pass is applied.
        builtins.SetMatrix(kBuiltinMatrixProjector, record.matrices.projector * transform.worldMatrix);
        builtins.SetMatrix(kBuiltinMatrixProjectorDistance, record.matrices.distance * transform.worldMatrix);
        builtins.SetMatrix(kBuiltinMatrixProjectorClip, record.matrices.clip * transform.worldMatrix);
        device.SetWorldMatrixAndType(transform.worldMatrix, transform.transformType);
        // A node can be left without a callback, as ParticleRenderer does when its allocations
        // fail.
        if (receiver.drawCallback == nullptr)
            continue;
        for (int32_t p = 0; p < record.passCount; ++p)
        {
            RuntimePass* pass = projector_node::FirstSubShaderPass(material->shader, p);
            if (pass == nullptr)
                continue;
            // Applied once per pass, then shared by all slots of the receiver. The result tells
            // which vertex channels the pass needs, and -1 means it cannot be drawn.
            const int32_t channels = material->ApplyPassWithStateKeywords(context, material->shader, pass, p, true, nullptr, nullptr, nullptr);
            if (channels == -1)
                continue;
            for (int32_t slot = 0; slot < receiver.materialCount; ++slot)
            {
                // Checked per slot, so one material that ignores projectors does not shut out the
                // others on the same receiver.
                if (projector_node::IgnoresProjectors(receiver.materials[slot].sharedMaterialData))
                    continue;
                const int32_t subMesh = GetMaterialSlotSubMesh(slot, receiver.rendererData.staticBatchFirstSubMesh,
                    receiver.rendererData.staticBatchSubMeshCount);
                // The receiver supplies its own geometry, while the state applied above decides
                // how it is shaded.
                receiver.drawCallback(queue, receiverIndex, uint32_t(channels), subMesh);
            }
        }
    }
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

// Balances the reference taken in PrepareRenderNode. Clearing the pointer keeps a second call from
// releasing it again and makes a later draw return early. The record's memory stays with the
// queue.
void ProjectorNodeCleanupCallback(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    ProjectorRenderData* record = static_cast<ProjectorRenderData*>(queue.GetNode(nodeIndex).customData);
    if (record != nullptr && record->sharedMaterialData != nullptr)
    {
        record->sharedMaterialData->Release();
        record->sharedMaterialData = nullptr;
    }
}

// Entry point for the normal node path; without a default pass context nothing is drawn.
void DrawProjectorNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t, int32_t)
{
    if (ShaderPassContext* context = GetDefaultPassContextPtr())
        ProjectorRenderCallback(queue, nodeIndex, *context);
}

void DrawProjectorExtraNode(const RenderNodeQueue& queue, uint32_t extraIndex, ShaderPassContext& context)
{
    // The user data pointer carries the node index itself, not an address, and must never be
    // dereferenced.
    const uint32_t nodeIndex = uint32_t(reinterpret_cast<uintptr_t>(queue.GetExtraNode(extraIndex).userData));
    ProjectorRenderCallback(queue, nodeIndex, context);
}
