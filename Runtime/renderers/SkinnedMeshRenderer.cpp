/*
 * Keeps the state of a renderer whose mesh is deformed by bones, and keeps the skinning manager in
 * step with it. Mesh, bones and root bone are stored as instance IDs; the mesh is also held as a
 * pointer, which UpdateCachedMesh refreshes and the mesh's deletion message clears. Setters for
 * mesh, bones and cloth invalidate the manager's cache before they change anything. An Animator
 * can supply the skeleton instead of bones, and its binding is dropped whenever the mesh is
 * refreshed. Jobs may still be using this data, so their fences are waited on before it is freed.
 */
#include "Runtime/renderers/SkinnedMeshRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/BlendShapeBinding.h"
#include "Runtime/renderers/ClothModuleInterface.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/SkinnedMeshRendererManager.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/StringChecksums.h"

#include <algorithm>
#include <vector>

// RegisterSkinnedMeshRendererType reads a persistentTypeID of -1 here as not yet registered.
TypeRecord SkinnedMeshRenderer::s_TypeRecord;

namespace
{
// Named arrays, because a string literal cannot itself be a template argument.
inline constexpr char kSkinnedMeshReferenceString[] = "PPtr<Mesh>";
inline constexpr char kSkinnedBoneReferenceString[] = "PPtr<Transform>";
using SkinnedMeshReference = ReferenceByID<kSkinnedMeshReferenceString>;
using SkinnedBoneReference = ReferenceByID<kSkinnedBoneReferenceString>;

// The player loop's entry of the skinning stage (update block, after realtime global
// illumination, before sorting groups).
constexpr int32_t kSkinnedMeshPlayerLoopEntry = 89;

// The stored local bounds: an "AABB" whose two vectors are math nodes of the type tree
// (meta flag 0x200000, which their x, y and z inherit).
struct SkinnedStoredBounds
{
    // A reference, so a read writes straight into the renderer's own box.
    AABB& box;

    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        constexpr uint32_t kMathNodeFlags = 0x200000;
        transfer.Transfer(box.m_Center, "m_Center", kMathNodeFlags);
        transfer.Transfer(box.m_Extent, "m_Extent", kMathNodeFlags);
    }
};

// Turns a stored ID into a pointer of the wanted type. ID 0, an ID with no object and an object of
// another type all give null, so callers need just one test.
template<class T>
T* ResolveSkinnedReference(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// Does nothing while no manager exists, so setters can call it at any time.
void InvalidateSkinnedCache(SkinnedMeshRenderer& renderer)
{
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->InvalidateCache(renderer);
}

// The cast relies on InitializeClass registering this callback for the skinned renderer's type.
void OnSkinnedMeshModified(Object* receiver, int32_t, MessageData&)
{
    InvalidateSkinnedCache(*static_cast<SkinnedMeshRenderer*>(receiver));
}

void OnSkinnedMeshDeleted(Object* receiver, int32_t, MessageData&)
{
    SkinnedMeshRenderer& renderer = *static_cast<SkinnedMeshRenderer*>(receiver);
    InvalidateSkinnedCache(renderer);
    renderer.OnMeshDeleted();
}
} // namespace

SkinnedMeshRenderer::SkinnedMeshRenderer(MemoryLabel label, CreationMode mode)
    : Renderer(kRendererSkinnedMesh, label, mode)
    , m_Bones(kMemDynamicArray)
    , m_SkeletonIndices(kMemDynamicArray)
    , m_BlendShapeWeights(label)
    , m_AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0))
    , m_ClothOutput(kMemDynamicArray)
{
    // The link has to name its owner before UpdateCachedMesh can enter it in a mesh's user list.
    m_MeshUserLink.owner = static_cast<Object*>(this);
}

// UnbindAnimator returns without waiting when no Animator is held, so the fence is checked here
// once more before the members go away.
SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    if (!m_SkinMatrixFence.IsEmpty())
        WaitForJobs(m_SkinMatrixFence);
}

void SkinnedMeshRenderer::CleanupOnMainThread()
{
    // Also without a cloth now: one it let go of this frame may have listed it for the
    // cloth job and the upload after it.
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->FinishSimulation();
    // The releases run from users to resources: cloth and Animator let go first, then the mesh
    // link and device state, then the vertex buffers, and the base class last.
    ReleaseClothPose();
    UnbindAnimator();
    m_MeshUserLink.Unlink();
    DeleteDeviceSkinningState();
    if (GfxDevice* device = GetGfxDevice())
    {
        // A geometry job may still be using the vertex buffers, so its fence is passed before they
        // are deleted. Handle 0 means no such job.
        if (m_GeometryJobHandle != 0)
            device->WaitOnGeometryJobFence(m_GeometryJobHandle);
        if (m_SkinnedVertexBuffer != nullptr)
            device->DeleteBuffer(m_SkinnedVertexBuffer);
        if (m_PreviousSkinnedVertexBuffer != nullptr)
            device->DeleteBuffer(m_PreviousSkinnedVertexBuffer);
    }
    // Cleared so that a repeated cleanup neither waits on the old job nor deletes the buffers
    // twice.
    m_GeometryJobHandle = 0;
    m_SkinnedVertexBuffer = nullptr;
    m_PreviousSkinnedVertexBuffer = nullptr;
    Renderer::CleanupOnMainThread();
}

void SkinnedMeshRenderer::Awake(int32_t mode)
{
    CreateDeviceSkinningState();
    Renderer::Awake(mode);
    // Resolves the mesh ID that loading left in m_Mesh. It comes before RefreshRenderer so that
    // the manager sees the current mesh.
    UpdateCachedMesh();
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->RefreshRenderer(*this);
    // Only the previous buffer is dropped; its vertices may not match the mesh just resolved.
    if (m_PreviousSkinnedVertexBuffer != nullptr)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->DeleteBuffer(m_PreviousSkinnedVertexBuffer);
        m_PreviousSkinnedVertexBuffer = nullptr;
    }
}

void SkinnedMeshRenderer::Reset()
{
    Renderer::Reset();
    InvalidateSkinnedCache(*this);
    // Zero stands for no choice of its own, so GetEffectiveQuality falls back to the quality
    // settings.
    m_Quality = 0;
    m_UpdateWhenOffscreen = false;
    m_SkinnedMotionVectors = true;
    m_AABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void SkinnedMeshRenderer::Deactivate(int32_t mode)
{
    // The simulation is finished before the base class deactivates the renderer.
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->FinishSimulation();
    Renderer::Deactivate(mode);
    UnbindAnimator();
}

void SkinnedMeshRenderer::BecameVisible()
{
    Renderer::BecameVisible();
    m_SkinOnRenderNode = 1;
    // In these cases the box depends on more than the renderer's own transform, so an update is
    // requested when it comes into view.
    if (m_UpdateWhenOffscreen || m_RootBone != 0)
        if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr())
            updates->DirtyDispatchUpdate(*this);
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->SetVisible(*this, true);
}

void SkinnedMeshRenderer::BecameInvisible()
{
    Renderer::BecameInvisible();
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->SetVisible(*this, false);
}

void SkinnedMeshRenderer::OnAddedToScene()
{
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->AddRenderer(*this);
}

void SkinnedMeshRenderer::OnRemovedFromScene()
{
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->RemoveRenderer(*this);
}

// Mesh ----------------------------------------------------------------------------------

Mesh* SkinnedMeshRenderer::GetMesh() const
{
    // Looks the ID up on each call. The bounds and binding code use m_CachedMesh instead, which
    // changes only in UpdateCachedMesh and OnMeshDeleted.
    return ResolveSkinnedReference<Mesh>(m_Mesh);
}

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    // Invalidated first, while the renderer still holds the old mesh.
    InvalidateSkinnedCache(*this);
    m_Mesh = mesh != nullptr ? mesh->GetInstanceID() : 0;
    UpdateCachedMesh();
}

// Brings the cached pointer in line with the stored ID. The user link and bounds are redone only
// when the pointer changes, but the blend shape count and the Animator binding are refreshed even
// for the same mesh, whose contents may have been edited.
void SkinnedMeshRenderer::UpdateCachedMesh()
{
    Mesh* mesh = GetMesh();
    if (mesh != m_CachedMesh)
    {
        m_CachedMesh = mesh;
        BoundsChanged();
        // Leaves the old mesh's user list before joining the new one, as the renderer has a single
        // link.
        m_MeshUserLink.Unlink();
        if (mesh != nullptr)
            mesh->AddUser(m_MeshUserLink);
        if (m_Cloth != nullptr)
            RedoClothSkinning();
    }
    m_CachedBlendShapeCount = m_CachedMesh != nullptr ? m_CachedMesh->GetBlendShapeData().GetChannelCount() : 0;
    // The skeleton indices were mapped from the mesh's bone name hashes, so they may no longer
    // fit.
    UnbindAnimator();
}

// Only the pointer and the count go; m_Mesh keeps its ID. With the pointer null, GetBindPoseCount
// gives 0 and UpdateTransformInfo takes its skinned path.
void SkinnedMeshRenderer::OnMeshDeleted()
{
    // The dying mesh empties its own user list.
    m_CachedMesh = nullptr;
    m_CachedBlendShapeCount = 0;
}

void SkinnedMeshRenderer::SetCloth(Cloth* cloth)
{
    InvalidateSkinnedCache(*this);
    m_Cloth = cloth;
}

// Bones ---------------------------------------------------------------------------------

void SkinnedMeshRenderer::SetBones(const dynamic_array<int32_t>& bones)
{
    InvalidateSkinnedCache(*this);
    // Assigning a list from its own range is avoided when the caller passes m_Bones itself.
    if (&bones != &m_Bones)
        m_Bones.assign(bones.begin(), bones.end());
    // Explicit bones replace the Animator's skeleton. An empty list leaves an existing binding
    // alone.
    if (!m_Bones.empty())
        UnbindAnimator();
}

Transform* SkinnedMeshRenderer::GetRootBone() const
{
    return ResolveSkinnedReference<Transform>(m_RootBone);
}

void SkinnedMeshRenderer::SetRootBone(Transform* transform)
{
    m_RootBone = transform != nullptr ? transform->GetInstanceID() : 0;
    // Told after the ID is stored, so the manager already finds the new root when it asks for it.
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->RootBoneChanged(*this);
}

int32_t SkinnedMeshRenderer::GetBindPoseCount() const
{
    return m_CachedMesh != nullptr ? int32_t(m_CachedMesh->GetBindposeCount()) : 0;
}

// The root bone if it resolves, otherwise the renderer's own transform. The result can still be
// null, and the bounds code tests for that.
Transform* SkinnedMeshRenderer::GetActualRootBone() const
{
    if (Transform* root = GetRootBone())
        return root;
    return GetTransformForRendering();
}

// Quality and flags -----------------------------------------------------------------------

int32_t SkinnedMeshRenderer::GetEffectiveQuality() const
{
    if (m_Quality != 0)
        return m_Quality;
    QualitySettings* settings = GetQualitySettingsPtr();
    return settings != nullptr && settings->GetLevelCount() != 0 ? settings->GetCurrent().blendWeights : 1;
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool value)
{
    // During this call the member still holds the old value; it is replaced only afterwards.
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->SetUpdateWhenOffscreen(*this, value);
    m_UpdateWhenOffscreen = value;
}

void SkinnedMeshRenderer::SetSkinnedMotionVectors(bool value)
{
    if (value == m_SkinnedMotionVectors)
        return;
    m_SkinnedMotionVectors = value;
    // The buffers are swapped only while the flag is on, so with it off the previous one would
    // never be refreshed and is freed.
    if (!value && m_PreviousSkinnedVertexBuffer != nullptr)
    {
        if (GfxDevice* device = GetGfxDevice())
            device->DeleteBuffer(m_PreviousSkinnedVertexBuffer);
        m_PreviousSkinnedVertexBuffer = nullptr;
    }
}

// Bounds --------------------------------------------------------------------------------

AABB SkinnedMeshRenderer::GetLocalAABB()
{
    if (m_UpdateWhenOffscreen)
    {
        // Called for its effect and not its result: it brings the transform info up to date before
        // the local box is read from it.
        GetWorldAABB();
        return GetTransformInfo().localAABB;
    }
    return m_AABB;
}

void SkinnedMeshRenderer::SetLocalAABB(const AABB& box)
{
    m_AABB = box;
    // Clearing the flag keeps UpdateTransformInfo from replacing the given box with a computed
    // one.
    m_DirtyAABB = false;
    if (SkinnedMeshRendererManager* manager = SkinnedMeshRendererManager::Get())
        manager->LocalAABBChanged(*this, box);
}

// Blend shapes ----------------------------------------------------------------------------

float SkinnedMeshRenderer::GetBlendShapeWeight(int32_t index) const
{
    // The weight list can be shorter or longer than the mesh's channel count, so the smaller one
    // is the limit. With 5 channels and 3 weights, index 4 reads as 0. A negative index becomes a
    // huge unsigned number and gives 0 too.
    const uint32_t count = std::min<uint32_t>(uint32_t(m_CachedBlendShapeCount), uint32_t(m_BlendShapeWeights.size()));
    return uint32_t(index) < count ? m_BlendShapeWeights[size_t(index)] : 0.0f;
}

void SkinnedMeshRenderer::SetBlendShapeWeight(int32_t index, float value)
{
    // The unsigned comparison rejects negative indices together with those past the last channel.
    if (uint32_t(index) >= uint32_t(m_CachedBlendShapeCount))
    {
        char message[96];
        snprintf(message, sizeof(message), "Array index (%d) is out of bounds (size=%d)", int(index), int(m_CachedBlendShapeCount));
        LogMessage(message, 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    // Grows straight to the full channel count, not just to the index: with 10 channels and 2
    // weights, setting index 5 gives 10 entries, the new ones at 0 until written.
    if (size_t(index) >= m_BlendShapeWeights.size())
        m_BlendShapeWeights.resize_initialized(size_t(m_CachedBlendShapeCount), 0.0f);
    m_BlendShapeWeights[size_t(index)] = value;
}

// One past the last weight above the epsilon, not the number of such weights. If only the second
// and fourth of five exceed it, the result is 4. Negative weights do not count as active.
int32_t SkinnedMeshRenderer::GetActiveBlendShapeCount() const
{
    const int32_t count = std::min<int32_t>(m_CachedBlendShapeCount, int32_t(m_BlendShapeWeights.size()));
    for (int32_t i = count - 1; i >= 0; --i)
        if (m_BlendShapeWeights[size_t(i)] > kBlendShapeWeightEpsilon)
            return i + 1;
    return 0;
}

// Animator ----------------------------------------------------------------------------------

namespace
{
// userData is the renderer that BindAnimator passed to AddEvent. Unbinding here keeps
// m_BoundAnimator from outliving the Animator.
void OnSkinnedAnimatorEvent(void* userData, Object*, int32_t kind)
{
    // The Animator cleared its bindings, or is being destroyed.
    if (kind == kObjectEventAnimatorClearing || kind == kObjectEventDestroy)
        static_cast<SkinnedMeshRenderer*>(userData)->UnbindAnimator();
}

// The '/'-separated names from below the ancestor down to the transform.
EngineString SkinnedTransformPath(const Transform& ancestor, const Transform& transform)
{
    // Names are collected from the bottom up and joined in reverse: Body, then its parent Rig,
    // gives "Rig/Body". Equal transforms give an empty path; if the ancestor is not above the
    // transform, the path starts at the topmost parent.
    std::vector<const char*> names;
    for (const Transform* t = &transform; t != nullptr && t != &ancestor; t = t->GetParent())
        names.push_back(t->GetGameObjectPtr() != nullptr ? t->GetGameObjectPtr()->GetName() : "");
    EngineString path;
    for (size_t i = names.size(); i-- > 0;)
    {
        path += names[i];
        if (i != 0)
            path += "/";
    }
    return path;
}
} // namespace

// Maps the mesh's bones to indices in the skeleton of an Animator above. It starts from an unbound
// state, and each early return leaves m_SkeletonIndices empty, which marks that there is no usable
// mapping.
void SkinnedMeshRenderer::BindAnimator()
{
    UnbindAnimator();
    Mesh* mesh = m_CachedMesh;
    if (mesh == nullptr)
        return;
    // Each bind pose needs one name hash, because the indices mapped below are stored in bind pose
    // order.
    if (mesh->GetBoneNameHashes().size() != mesh->GetBindposeCount())
    {
        LogMessage("Bones do not match bindpose.", 0, "", __LINE__, 1, mesh->GetInstanceID());
        return;
    }
    // Skeleton-driven skinning needs the animation module's skeletons; without the module
    // (or an Animator above) the renderer stays unbound and draws its bind pose.
    AnimationModuleInterface* animation = GetAnimationModule();
    GameObject* owner = GetGameObjectPtr();
    if (animation == nullptr || owner == nullptr)
        return;
    Object* animator = animation->FindAnimatorInParents(*owner);
    if (animator == nullptr)
        return;
    // Heard from as long as it is held, also when its skeleton does not map.
    m_BoundAnimator = animator;
    animator->AddEvent(OnSkinnedAnimatorEvent, this);
    // The unbind above skips its wait when no Animator was held, so skin matrix jobs are waited
    // for here before the root index and skeleton indices change.
    if (!m_SkinMatrixFence.IsEmpty())
        WaitForJobs(m_SkinMatrixFence);

    const GameObject* animatorOwner =
        animator->IsDerivedFrom(&Component::s_TypeRecord) ? static_cast<Component*>(animator)->GetGameObjectPtr() : nullptr;
    uint16_t rootIndex = 0;
    // With the Animator on the same game object the root index stays 0. Otherwise it is looked up
    // by the mesh's root bone hash or, if that is 0, by the CRC32 of the path from the Animator
    // down to this object.
    if (animatorOwner != owner)
    {
        uint32_t hash = mesh->GetRootBoneNameHash();
        const Transform* own = owner->GetTransformPtr();
        const Transform* top = animatorOwner != nullptr ? animatorOwner->GetTransformPtr() : nullptr;
        if (hash == 0 && own != nullptr && top != nullptr)
            hash = ComputeCRC32OfString(SkinnedTransformPath(*top, *own).c_str());
        // Without a root the bones are not mapped, but the Animator stays held and its events are
        // still received.
        if (hash == 0 || !animation->MapSkeletonHashes(*animator, &hash, 1, &rootIndex))
            return;
    }
    m_RootSkeletonIndex = rootIndex;
    const dynamic_array<uint32_t>& hashes = mesh->GetBoneNameHashes();
    m_SkeletonIndices.resize_uninitialized(hashes.size());
    // The array was sized without being initialised, so after a failed mapping it is freed and no
    // stray index can be read.
    if (!animation->MapSkeletonHashes(*animator, hashes.data(), hashes.size(), m_SkeletonIndices.data()))
        m_SkeletonIndices.Deallocate();
}

// Can be called repeatedly, since it returns at once when nothing is bound. The event goes first,
// then the jobs are waited for, and only then are the indices freed, as a job may still be reading
// them.
void SkinnedMeshRenderer::UnbindAnimator()
{
    if (m_BoundAnimator == nullptr)
        return;
    m_BoundAnimator->RemoveEvent(OnSkinnedAnimatorEvent, this);
    if (!m_SkinMatrixFence.IsEmpty())
        WaitForJobs(m_SkinMatrixFence);
    m_SkeletonIndices.Deallocate();
    m_BoundAnimator = nullptr;
    InvalidateSkinnedCache(*this);
}

// Class -------------------------------------------------------------------------------

namespace
{
// What a lost device context takes from every skinned renderer, and what it makes again
// (the vertex buffers come back with the next skinning).
template<void (SkinnedMeshRenderer::*Step)()>
void ForEverySkinnedRenderer()
{
    // The list is gathered in full before a step runs on its entries.
    dynamic_array<Object*> renderers(kMemTempAlloc);
    FindObjectsOfType(&SkinnedMeshRenderer::s_TypeRecord, renderers);
    for (Object* object : renderers)
        (static_cast<SkinnedMeshRenderer*>(object)->*Step)();
}

void ReleaseEverySkinnedRendererDeviceResources()
{
    ForEverySkinnedRenderer<&SkinnedMeshRenderer::ReleaseDeviceResources>();
}

void RecreateEverySkinnedRendererDeviceResources()
{
    ForEverySkinnedRenderer<&SkinnedMeshRenderer::RecreateDeviceResources>();
}
} // namespace

void SkinnedMeshRenderer::InitializeClass()
{
    RegisterDeviceResourceCallbacks(ReleaseEverySkinnedRendererDeviceResources, RecreateEverySkinnedRendererDeviceResources);
    // The manager is set up before the player loop entry that drives skinning is installed.
    SkinnedMeshRendererManager::StaticInitialize();
    MessageDispatchTable& table = GetMessageHandler();
    table.RegisterMessageCallback(&s_TypeRecord, kOnDidModifyMeshDelete, OnSkinnedMeshDeleted, &Mesh::s_TypeRecord);
    table.RegisterMessageCallback(&s_TypeRecord, kOnDidModifyMesh, OnSkinnedMeshModified, nullptr);
    // Lets data stored under the older field name still be read into m_Mesh.
    RegisterRenamedSerializedField("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
    RegisterRenamedSerializedField("SkinnedMeshRenderer", "m_Animation", "m_DisableAnimationWhenOffscreen");
    PlayerLoopTable[kSkinnedMeshPlayerLoopEntry] = UpdateSkinnedMeshesStage;
    RegisterBlendShapeBinding();
}

void SkinnedMeshRenderer::CleanupClass()
{
    UnregisterDeviceResourceCallbacks(ReleaseEverySkinnedRendererDeviceResources, RecreateEverySkinnedRendererDeviceResources);
    // The loop entry is cleared before the manager is destroyed, so the stage cannot be called
    // without it.
    PlayerLoopTable[kSkinnedMeshPlayerLoopEntry] = nullptr;
    SkinnedMeshRendererManager::StaticDestroy();
    UnregisterBlendShapeBinding();
}

// One routine for reading, writing and remapping. The order of the calls and the Align steps
// define the stored layout, so moving a field changes the format.
template<class TransferFunction>
void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    Renderer::Transfer(transfer);
    transfer.Transfer(m_Quality, "m_Quality", 0x800000);
    transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen");
    transfer.Transfer(m_SkinnedMotionVectors, "m_SkinnedMotionVectors");
    transfer.Align();

    // The ID passes through a reference wrapper and back. When writing, the same value simply
    // returns; when reading or remapping, the new ID is stored.
    SkinnedMeshReference mesh;
    mesh.instanceID = m_Mesh;
    transfer.Transfer(mesh, "m_Mesh");
    m_Mesh = mesh.instanceID;

    dynamic_array<SkinnedBoneReference> bones(kMemTempAlloc);
    // The list is filled only when something is to be written or remapped; a read starts from an
    // empty one.
    if constexpr (!TransferFunction::IsReading())
    {
        bones.resize_uninitialized(m_Bones.size());
        for (size_t i = 0; i < m_Bones.size(); ++i)
            bones[i].instanceID = m_Bones[i];
    }
    transfer.Transfer(bones, "m_Bones", 1);
    transfer.Align();
    // Copied back when the IDs may have changed; a plain write leaves m_Bones alone.
    if constexpr (TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>())
    {
        m_Bones.clear();
        m_Bones.reserve(bones.size());
        for (const SkinnedBoneReference& bone : bones)
            m_Bones.push_back(bone.instanceID);
    }

    transfer.Transfer(m_BlendShapeWeights, "m_BlendShapeWeights");
    transfer.Align();
    SkinnedBoneReference root;
    root.instanceID = m_RootBone;
    transfer.Transfer(root, "m_RootBone");
    m_RootBone = root.instanceID;
    SkinnedStoredBounds bounds{m_AABB};
    transfer.Transfer(bounds, "m_AABB");
    // Stored with the box, so a box that was never computed is still recognised as such after
    // loading.
    transfer.Transfer(m_DirtyAABB, "m_DirtyAABB", 1);
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SkinnedMeshRenderer)

QUARN_INSTANTIATE_TRANSFERS(SkinnedMeshRenderer);

void RegisterSkinnedMeshRendererType()
{
    // Repeated calls return here, so the type is registered only once.
    if (SkinnedMeshRenderer::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&SkinnedMeshRenderer::s_TypeRecord, &Renderer::s_TypeRecord,
        "SkinnedMeshRenderer", "", SkinnedMeshRenderer::kClassID, int32_t(sizeof(SkinnedMeshRenderer)), false, true);
    s_Info.factory = ProduceObjectOfClass<SkinnedMeshRenderer>;
    s_Info.initializeClass = [] { SkinnedMeshRenderer::InitializeClass(); };
    s_Info.cleanupClass = [] { SkinnedMeshRenderer::CleanupClass(); };
    TypeRegistry::RegisterType(s_Info);
}
