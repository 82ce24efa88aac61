/*
 * Keeps a component's levels of detail, each a screen height with a list of renderer ids, and
 * mirrors them into the global LODGroupManager while the component is enabled on an active
 * GameObject. Join obtains a record and links the renderers to it, Leave undoes both, and
 * m_ManagerIndex is the state the other methods test before touching the manager. Setters store
 * the value first and rewrite the record afterwards, so the manager's copy follows the fields.
 * Bounds are gathered from the renderers in the group's local space, and the stored form still
 * accepts levels written by version 1.
 */
#include "Runtime/renderers/LODGroup.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/BillboardAsset.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererBounds.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

TypeRecord LODGroup::s_TypeRecord;

namespace
{
// A level as version 1 stored it, with the fade mode per level.
struct LegacyLOD
{
    static const char* GetTypeString() { return "LODStruct50"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The order of these transfers is the stored layout and must stay: the fade mode sits
        // between the height and the transition width.
        transfer.Transfer(screenRelativeHeight, "screenRelativeHeight");
        transfer.Transfer(fadeMode, "fadeMode");
        transfer.Transfer(fadeTransitionWidth, "fadeTransitionWidth");
        transfer.Transfer(renderers, "renderers");
        transfer.Align();
    }
    float screenRelativeHeight = 0.0f;
    int32_t fadeMode = 0;
    float fadeTransitionWidth = 0.0f;
    dynamic_array<LODRenderer> renderers{kMemDynamicArray};
};

// Levels hold instance ids rather than pointers, so a renderer is looked up anew at each use. Id
// 0, an object that is not found and an object of another type give nullptr, which the callers
// skip.
Renderer* ResolveRenderer(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Renderer::s_TypeRecord) ? static_cast<Renderer*>(object) : nullptr;
}
} // namespace

Vector3f LODGroup::GetWorldReferencePoint() const
{
    // Without a Transform the local point is returned unchanged, as if the group stood unrotated
    // at the origin.
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->TransformPoint(m_LocalReferencePoint) : m_LocalReferencePoint;
}

float LODGroup::GetWorldSpaceSize() const
{
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (transform == nullptr)
        return m_Size;
    const Vector3f scale = transform->GetLossyScale();
    // The largest absolute axis scale counts, so a mirrored axis does not flip the sign: size 2
    // with scale (1, -3, 2) gives 6.
    return m_Size * std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
}

void LODGroup::Reset()
{
    Component::Reset();
    // Changes the fields alone; the manager's record keeps its old values until the next refresh
    // or join.
    m_LocalReferencePoint = Vector3f::zero;
    m_Size = 1.0f;
    m_LODs.clear();
}

void LODGroup::ResetWithContext()
{
    // These levels are appended to whatever m_LODs holds, so the group ends up with exactly three
    // only when the list was empty, as Reset leaves it.
    const float heights[] = {0.6f, 0.3f, 0.1f};
    for (float height : heights)
    {
        LOD& level = m_LODs.emplace_back();
        level.screenRelativeHeight = height;
    }
}

void LODGroup::CheckConsistency()
{
    Component::CheckConsistency();
    // A level is one bit of an 8-bit mask, so levels past kMaximumLODLevels have no bit to stand
    // for them and are cut off.
    if (m_LODs.size() > size_t(kMaximumLODLevels))
        m_LODs.resize_initialized(kMaximumLODLevels);
}

// Joining and leaving the manager --------------------------------------------------------

void LODGroup::Leave()
{
    if (m_ManagerIndex == 0)
        return;
    // Renderers are unlinked while the index is still valid. The manager then fills the gap with
    // its last record and calls SetManagerIndex on that record's group, which can be this very
    // group, so the index is cleared last.
    UnregisterRenderers();
    if (LODGroupManager* manager = GetLODGroupManagerPtr())
        manager->RemoveLODGroup(m_ManagerIndex);
    m_ManagerIndex = 0;
}

// Brings the registration in line with the current state: it leaves first and comes back in only
// when the GameObject is active, the component enabled and the manager present. Calling it on a
// joined group therefore gives a fresh record, without a forced level.
void LODGroup::Join()
{
    const bool active = m_GameObject != nullptr && m_GameObject->IsActive();
    Leave();
    LODGroupManager* manager = GetLODGroupManagerPtr();
    if (!active || !m_Enabled || manager == nullptr)
        return;
    m_ManagerIndex = manager->AddLODGroup(*this, GetWorldReferencePoint(), true, GetWorldSpaceSize());
    // Index 0 means the manager was full; the renderers then stay unlinked.
    if (m_ManagerIndex != 0)
        RegisterRenderers();
}

void LODGroup::Deactivate(int32_t mode)
{
    (void)mode;
    Leave();
}

void LODGroup::SetEnabled(bool value)
{
    if (value == m_Enabled)
        return;
    m_Enabled = value;
    // Serves both directions, since Join leaves first and stops there when m_Enabled is false.
    Join();
}

void LODGroup::Awake(int32_t mode)
{
    Component::Awake(mode);
    Join();
    if (m_ManagerIndex != 0)
        RefreshRecordAndRelink();
}

// Rewrites the group's record in place. The index stays the same and so does a forced level, which
// UpdateLODGroup does not write.
void LODGroup::RefreshRecord()
{
    if (m_ManagerIndex == 0)
        return;
    if (LODGroupManager* manager = GetLODGroupManagerPtr())
        manager->UpdateLODGroup(m_ManagerIndex, *this, GetWorldReferencePoint(), GetWorldSpaceSize());
}

void LODGroup::RefreshRecordAndRelink()
{
    if (m_ManagerIndex == 0)
        return;
    RefreshRecord();
    // Relinking from nothing drops renderers that the levels no longer list and clears stale mask
    // bits, which OrNodeLODMask could only add to.
    UnregisterRenderers();
    RegisterRenderers();
}

// Linking renderers ----------------------------------------------------------------------

void LODGroup::RegisterRenderers()
{
    // Needs a valid m_ManagerIndex, because that index is written into the renderers along with
    // their masks.
    for (size_t level = 0; level < m_LODs.size() && level < size_t(kMaximumLODLevels); ++level)
    {
        const uint8_t bit = uint8_t(1u << level);
        for (const LODRenderer& entry : m_LODs[level].renderers)
        {
            Renderer* renderer = ResolveRenderer(entry.instanceID);
            if (renderer == nullptr)
                continue;
            LODGroup* linked = renderer->GetLODGroup();
            // A renderer can follow one group. The group that linked it first keeps it, and this
            // one logs the conflict and goes on with the next entry.
            if (linked != nullptr && linked != this)
            {
                LogMessage(FormatString("Renderer '%s' is registered with more than one LODGroup ('%s' and '%s').", renderer->GetName(), GetName(),
                               linked->GetName())
                               .c_str(),
                    0, "", __LINE__, 0x200, renderer->GetInstanceID());
            }
            else if (linked == this)
            {
                // The renderer was linked by an earlier entry, so only its mask grows: listed in
                // levels 0 and 2 it starts with 1 and becomes 5. It is not pushed again, which
                // keeps one entry per renderer in m_RegisteredRenderers.
                renderer->OrNodeLODMask(bit);
            }
            else
            {
                renderer->SetLODGroupInternal(this);
                renderer->SetNodeLODData(m_ManagerIndex, bit);
                m_RegisteredRenderers.push_back(renderer);
            }
        }
    }
}

void LODGroup::UnregisterRenderers()
{
    // The list holds plain pointers that are followed here without a check, so a renderer has to
    // be taken out through RemoveRenderer before it is destroyed.
    for (Renderer* renderer : m_RegisteredRenderers)
    {
        renderer->SetLODGroupInternal(nullptr);
        renderer->SetNodeLODData(0, 0);
    }
    m_RegisteredRenderers.clear();
}

// Called by the manager when it moves this group's record into a gap. The linked renderers carry a
// copy of the index and must be updated too, or they would read another group's mask.
void LODGroup::SetManagerIndex(uint32_t index)
{
    m_ManagerIndex = index;
    for (Renderer* renderer : m_RegisteredRenderers)
    {
        int32_t ignored = 0;
        uint8_t mask = 0;
        // The level mask does not depend on the record's place, so it is read back and written
        // again unchanged beside the new index.
        renderer->GetLODGroupIndexAndMask(ignored, mask);
        renderer->SetNodeLODData(index, mask);
    }
}

// Works from the level lists and not from the links, so it also answers for a group without a
// record, with index 0. A renderer in levels 1 and 2 gets mask 6, one that is not listed gets 0.
void LODGroup::GetLODGroupIndexAndMask(const Renderer& renderer, uint32_t& index, uint8_t& mask) const
{
    index = m_ManagerIndex;
    mask = 0;
    const int32_t id = renderer.GetInstanceID();
    for (size_t level = 0; level < m_LODs.size() && level < size_t(kMaximumLODLevels); ++level)
        for (const LODRenderer& entry : m_LODs[level].renderers)
            if (entry.instanceID == id)
                mask = uint8_t(mask | (1u << level));
}

void LODGroup::RemoveRenderer(Renderer& renderer)
{
    for (size_t i = 0; i < m_RegisteredRenderers.size(); ++i)
    {
        if (m_RegisteredRenderers[i] == &renderer)
        {
            // Order in the list has no meaning, so the last entry can fill the gap. The renderer's
            // own link and mask are left as they are.
            m_RegisteredRenderers[i] = m_RegisteredRenderers.back();
            m_RegisteredRenderers.pop_back();
            return;
        }
    }
}

// Setters --------------------------------------------------------------------------------

void LODGroup::SetFadeMode(int32_t mode)
{
    if (mode == m_FadeMode)
        return;
    m_FadeMode = mode;
    // The fade mode affects the record alone; renderer masks come from the level lists, so no
    // relinking is needed.
    RefreshRecord();
}

void LODGroup::SetAnimateCrossFading(bool value)
{
    if (value == m_AnimateCrossFading)
        return;
    m_AnimateCrossFading = value;
    RefreshRecord();
}

void LODGroup::SetSize(float size)
{
    m_Size = size;
    RefreshRecordAndRelink();
}

void LODGroup::SetLocalReferencePoint(const Vector3f& point)
{
    m_LocalReferencePoint = point;
    RefreshRecordAndRelink();
}

void LODGroup::SetLODs(const LOD* lods, size_t count)
{
    // When the caller edited the group's own array and passes it back, clearing would destroy the
    // source before it is copied. The copy is skipped then, count is ignored, and just the record
    // and the links are renewed.
    if (lods != m_LODs.data())
    {
        m_LODs.clear();
        m_LODs.reserve(count);
        for (size_t i = 0; i < count; ++i)
            m_LODs.push_back(lods[i]);
    }
    RefreshRecordAndRelink();
}

void LODGroup::ForceLOD(int32_t index)
{
    // Negative indices pass this test on purpose of the signed comparison and clear the forced
    // level further down.
    if (index >= GetLODCount())
    {
        LogMessage("SetLODs: Attempting to force a LOD outside the number available LODs", 0, "", __LINE__, 0x200);
        return;
    }
    LODGroupManager* manager = GetLODGroupManagerPtr();
    if (m_ManagerIndex == 0 || manager == nullptr)
    {
        LogMessage("SetLODs: Attempting to force a LOD on a disabled LODGroup", 0, "", __LINE__, 0x200);
        return;
    }
    // The mask has one bit per level, so index 2 stores 4, while 0 hands selection back to the
    // distance. It is kept in the record only and is lost when the group leaves the manager.
    manager->GetRecord(m_ManagerIndex).forcedLODMask = index < 0 ? 0 : uint8_t(1u << index);
}

void LODGroup::RecalculateBounds()
{
    // The inverted infinite box is the neutral start for min and max, and it also shows afterwards
    // whether a renderer contributed.
    Vector3f minimum(kInfinity, kInfinity, kInfinity);
    Vector3f maximum(-kInfinity, -kInfinity, -kInfinity);
    const Transform* own = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    const Matrix4x4f worldToLocal = own != nullptr ? own->GetWorldToLocalMatrix() : Matrix4x4f::identity;
    for (const LOD& level : m_LODs)
    {
        for (const LODRenderer& entry : level.renderers)
        {
            Renderer* renderer = ResolveRenderer(entry.instanceID);
            if (renderer == nullptr || renderer->GetGameObjectPtr() == nullptr)
                continue;
            AABB local;
            if (!CalculateRendererLocalBounds(renderer, local))
                continue;
            // Goes from the renderer's local space through world space into the group's, so the
            // result does not depend on where the group stands.
            const AABB box = TransformAABBByCorners(local, worldToLocal * renderer->GetLocalToWorldMatrix());
            const Vector3f low = box.GetMin();
            const Vector3f high = box.GetMax();
            minimum = Vector3f(std::min(minimum.x, low.x), std::min(minimum.y, low.y), std::min(minimum.z, low.z));
            maximum = Vector3f(std::max(maximum.x, high.x), std::max(maximum.y, high.y), std::max(maximum.z, high.z));
        }
    }
    // Nothing was gathered, so the group falls back to the size and reference point that Reset
    // gives.
    if (minimum.x == kInfinity || maximum.x == -kInfinity)
    {
        SetLocalReferencePoint(Vector3f::zero);
        SetSize(1.0f);
        return;
    }
    const Vector3f size = maximum - minimum;
    // The reference point is the centre and the size the longest edge: a box from (-1, 0, -1) to
    // (1, 4, 1) gives (0, 2, 0) and 4.
    SetLocalReferencePoint((minimum + maximum) * 0.5f);
    SetSize(std::max(size.x, std::max(size.y, size.z)));
}

namespace
{
// The local box a renderer draws: a MeshRenderer's mesh from the MeshFilter beside it,
// a BillboardRenderer's asset.
bool LODGroupDrawnMeshBounds(Renderer& renderer, AABB& out)
{
    if (renderer.IsDerivedFrom(&BillboardRenderer::s_TypeRecord))
    {
        const int32_t assetID = static_cast<BillboardRenderer&>(renderer).GetBillboardPPtr();
        Object* asset = assetID != 0 ? InstanceIDToObject(assetID) : nullptr;
        if (asset == nullptr || !asset->IsDerivedFrom(&BillboardAsset::s_TypeRecord))
            return false;
        out = CalculateBillboardAABB(*static_cast<BillboardAsset*>(asset));
        // One infinite or NaN box would spoil the union of the others, so it is reported as no
        // bounds.
        return IsFinite(out.m_Center) && IsFinite(out.m_Extent);
    }
    if (!renderer.IsDerivedFrom(&MeshRenderer::s_TypeRecord))
        return false;
    const GameObject* gameObject = renderer.GetGameObjectPtr();
    const MeshFilter* filter = gameObject != nullptr ? gameObject->QueryComponent<MeshFilter>() : nullptr;
    if (filter == nullptr)
        return false;
    Object* mesh = InstanceIDToObject(filter->GetSharedMeshPPtr());
    if (mesh == nullptr || !mesh->IsDerivedFrom(&Mesh::s_TypeRecord))
        return false;
    MeshRenderer::ComputeLocalAABB(out, renderer, *static_cast<Mesh*>(mesh));
    return IsFinite(out.m_Center) && IsFinite(out.m_Extent);
}
} // namespace

// Unlike RecalculateBounds this leaves the group unchanged and widens the caller's box, which must
// hold a valid or empty box on entry.
void CalculateLODGroupMeshBounds(MinMaxAABB& box, LODGroup& group)
{
    const GameObject* owner = group.GetGameObjectPtr();
    const Transform* transform = owner != nullptr ? owner->GetTransformPtr() : nullptr;
    const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
    for (int32_t level = 0; level < group.GetLODCount(); ++level)
    {
        for (const LODRenderer& entry : group.GetLOD(level).renderers)
        {
            Renderer* renderer = ResolveRenderer(entry.instanceID);
            if (renderer == nullptr || renderer->GetGameObjectPtr() == nullptr)
                continue;
            AABB local;
            if (!LODGroupDrawnMeshBounds(*renderer, local))
                continue;
            box.Encapsulate(TransformMinMaxAABB(MinMaxAABB(local), worldToLocal * renderer->GetTransformInfo().worldMatrix));
        }
    }
}

// Stored form ----------------------------------------------------------------------------

template<class Legacy>
void LODGroup::ConvertLegacyLODs(const dynamic_array<Legacy>& legacy)
{
    if (legacy.empty())
        return;
    m_LODs.resize_initialized(legacy.size());
    for (size_t i = 0; i < legacy.size(); ++i)
    {
        m_LODs[i].screenRelativeHeight = legacy[i].screenRelativeHeight;
        m_LODs[i].fadeTransitionWidth = legacy[i].fadeTransitionWidth;
        m_LODs[i].renderers = legacy[i].renderers;
    }
    // The first level decides for the whole group, and the numbering differs from LODFadeMode:
    // stored 2 becomes cross-fade, now 1, and stored 1 becomes SpeedTree, now 2. Another value
    // leaves m_FadeMode as it was transferred before.
    if (legacy[0].fadeMode == 2)
        m_FadeMode = kLODFadeModeCrossFade;
    else if (legacy[0].fadeMode == 1)
        m_FadeMode = kLODFadeModeSpeedTree;
}

// Reads and writes the stored form; the sequence of transfers and alignments is the layout.
// m_FadeMode comes before the levels, so the mode taken from version 1 levels overrides it.
template<class TransferFunction>
void LODGroup::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    Component::Transfer(transfer);
    transfer.Transfer(m_LocalReferencePoint, "m_LocalReferencePoint", 0x200000);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_FadeMode, "m_FadeMode");
    transfer.Transfer(m_AnimateCrossFading, "m_AnimateCrossFading");
    transfer.Align();
    bool legacyRead = false;
    // Transfer types without a version query, and those that do not read, compile without the
    // legacy branch.
    if constexpr (requires { transfer.IsVersionAtMost(1); } && TransferFunction::IsReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            dynamic_array<LegacyLOD> legacy(kMemTempAlloc);
            transfer.Transfer(legacy, "m_LODs");
            ConvertLegacyLODs(legacy);
            legacyRead = true;
        }
    }
    // Both forms use the name m_LODs, so the levels must be transferred through one of the two
    // paths and not through both.
    if (!legacyRead)
        transfer.Transfer(m_LODs, "m_LODs");
    transfer.Align();
    transfer.Transfer(m_Enabled, "m_Enabled", 1);
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(LODGroup)

QUARN_INSTANTIATE_TRANSFERS(LODGroup);

void RegisterLODGroupType()
{
    // A type id other than -1 means the type is already registered, so a repeated call does
    // nothing.
    if (LODGroup::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &LODGroup::s_TypeRecord, &Component::s_TypeRecord, "LODGroup", "", LODGroup::kClassID, int32_t(sizeof(LODGroup)), false, false);
    s_Info.factory = ProduceObjectOfClass<LODGroup>;
    TypeRegistry::RegisterType(s_Info);
}
