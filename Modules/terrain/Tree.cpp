/*
 * Feeds wind to the renderers of visible trees. Visibility messages link a tree into one circular
 * list shared by all trees or take it out again, and a callback before a camera renders walks that
 * list. A frame number kept on each tree stops several cameras from repeating the work within one
 * rendered frame. With a wind asset, trees of one LOD group leave the evaluation to a single owner
 * and take over its result; without one, the wind zones supply a plain vector. The list nodes live
 * inside the trees, so a tree has to be unlinked before its memory goes.
 */
#include "Modules/terrain/Tree.h"

#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/WindZone.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstring>

TypeRecord Tree::s_TypeRecord;

namespace
{
inline constexpr char kSpeedTreeWindAssetReference[] = "PPtr<SpeedTreeWindAsset>";
using WindAssetReferenceField = ReferenceByID<kSpeedTreeWindAssetReference>;

// The visible trees, front first; empty at start-up and at exit.
VisibleTreeNode s_VisibleTrees;

void ResetVisibleTrees(void*)
{
    s_VisibleTrees.next = s_VisibleTrees.previous = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegisterVisibleTrees(ResetVisibleTrees, ResetVisibleTrees, 0);

// The sentinel of the circular list. Null links, as left by a reset, are first turned into a
// circle of one, so that linking and walking need no separate case for an empty list.
VisibleTreeNode& Head()
{
    if (s_VisibleTrees.next == nullptr)
        s_VisibleTrees.next = s_VisibleTrees.previous = &s_VisibleTrees;
    return s_VisibleTrees;
}

void Unlink(VisibleTreeNode& node)
{
    // A node outside the list has null links, so the second of two unlinks, as from OnWillDestroy
    // and then the destructor, does nothing.
    if (!node.IsLinked())
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    // Both links go back to null because IsLinked reads next; stale pointers would make a later
    // Unlink write into the former neighbours.
    node.next = node.previous = nullptr;
}

void LinkAtFront(VisibleTreeNode& node)
{
    // Taking the node out first means a repeated visible message moves the tree to the front
    // instead of linking it twice.
    Unlink(node);
    VisibleTreeNode& head = Head();
    // The node takes over head.next before that pointer is overwritten; in the other order the
    // rest of the list would be lost.
    node.previous = &head;
    node.next = head.next;
    head.next->previous = &node;
    head.next = &node;
}

int32_t RenderedFrameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    // The fallback of 0 still differs from the -1 a new tree starts with, so a tree gets its first
    // update even without a TimeManager.
    return time != nullptr ? time->GetRenderedFrameCount() : 0;
}

Renderer* FirstRenderer(const GameObject* gameObject)
{
    return gameObject != nullptr ? gameObject->QueryComponent<Renderer>() : nullptr;
}

Renderer* FirstRenderer(const Tree& tree)
{
    return FirstRenderer(tree.GetGameObjectPtr());
}

// Compares the type record itself, so a derived type does not match. The static_casts to
// MeshRenderer and BillboardRenderer below rest on this test.
bool IsExactly(const Object* object, const TypeRecord& type)
{
    return object != nullptr && object->GetType() == &type;
}

// The tree of the renderer's GameObject when it has the given wind asset.
Tree* TreeWithAsset(const Renderer& renderer, int32_t assetID)
{
    GameObject* gameObject = renderer.GetGameObjectPtr();
    Tree* tree = gameObject != nullptr ? gameObject->QueryComponent<Tree>() : nullptr;
    return tree != nullptr && tree->GetSpeedTreeWindAssetID() == assetID ? tree : nullptr;
}

// Visits renderers from LOD 0 upwards and skips entries whose id no longer resolves. A visitor
// that returns false ends the whole walk, not just the current level.
template<class Visit>
void ForEachGroupRenderer(const LODGroup& group, Visit visit)
{
    for (int32_t level = 0; level < group.GetLODCount(); ++level)
        for (const LODRenderer& entry : group.GetLOD(level).renderers)
            if (Renderer* renderer = PPtr<Renderer>(entry.instanceID).Get())
                if (!visit(*renderer))
                    return;
}

void OnBecameVisibleMessage(Object* receiver, int32_t, MessageData&)
{
    static_cast<Tree*>(receiver)->OnBecameVisible();
}

void OnBecameInvisibleMessage(Object* receiver, int32_t, MessageData&)
{
    static_cast<Tree*>(receiver)->OnBecameInvisible();
}

float FirstSheetFloat(const ShaderPropertySheet& sheet)
{
    // The value bytes are copied rather than read through a float pointer, which avoids alignment
    // and aliasing trouble. A sheet with fewer than four bytes reads as 0, hence as no live wind.
    float value = 0.0f;
    if (sheet.GetValueByteCount() >= sizeof(value))
        std::memcpy(&value, sheet.GetValueBytes(), sizeof(value));
    return value;
}
} // namespace

Tree::Tree(MemoryLabel label, CreationMode mode) : Component(label, mode)
{
    m_VisibleTreesNode.owner = this;
}

Tree::~Tree()
{
    Unlink(m_VisibleTreesNode);
}

void Tree::InitializeClass()
{
    GetGlobalCallbacks().beforeCameraRender.Register(UpdateVisibleTreesWind);
    GetMessageHandler().RegisterMessageCallback(&Tree::s_TypeRecord, kOnBecameVisible, OnBecameVisibleMessage, nullptr);
    GetMessageHandler().RegisterMessageCallback(&Tree::s_TypeRecord, kOnBecameInvisible, OnBecameInvisibleMessage, nullptr);
}

void Tree::CleanupClass()
{
    GetGlobalCallbacks().beforeCameraRender.Unregister(UpdateVisibleTreesWind);
}

SpeedTreeWindAsset* Tree::GetSpeedTreeWindAsset() const
{
    return PPtr<SpeedTreeWindAsset>(m_SpeedTreeWindAsset).Get();
}

void Tree::OnBecameVisible()
{
    LinkAtFront(m_VisibleTreesNode);
    // Asks for the phases to be resynchronised, since the tree was not being updated while it was
    // out of the list.
    m_WindPhases.m_Resync = true;
    UpdateWind();
    // Recording the frame makes UpdateVisibleTreesWind pass over this tree for the rest of the
    // frame.
    m_LastUpdateFrame = RenderedFrameCount();
}

void Tree::OnBecameInvisible()
{
    Unlink(m_VisibleTreesNode);
}

void Tree::OnWillDestroy()
{
    Unlink(m_VisibleTreesNode);
    if (GameObject* gameObject = GetGameObjectPtr())
        if (MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>())
        {
            renderer->ClearPropertyBlock();
            renderer->SetTreeRenderingFlag(false);
        }
    // The local wind is handed back to the driver, and the pointer is cleared so that nothing here
    // uses or releases it again.
    if (SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver())
        driver->ReleaseLocalWind(m_LocalWind);
    m_LocalWind = nullptr;
}

// Picks between the asset's wind and the wind zones. The tree rendering flag of a mesh renderer
// follows the result: it is set for a live SpeedTree wind and cleared in the wind zone case.
void Tree::UpdateWind()
{
    Renderer* renderer = FirstRenderer(*this);
    if (renderer == nullptr)
        return;
    bool live = false;
    if (SpeedTreeWindAsset* asset = GetSpeedTreeWindAsset())
        live = UpdateSpeedTreeWind(*asset);
    else
    {
        const AABB bounds = renderer->GetTransformInfo().worldAABB;
        Vector4f wind = WindZoneRegistry::ComputeWindForce(bounds);
        ShaderPropertySheet& sheet = renderer->GetWritableCustomProperties();
        sheet.Clear(true);
        // Zero wind needs no transform lookup, but the vector is still written below, so an
        // earlier wind does not linger in the sheet.
        if (wind.x != 0.0f || wind.y != 0.0f || wind.z != 0.0f || wind.w != 0.0f)
        {
            const Transform* transform = GetGameObjectPtr()->QueryComponent<Transform>();
            if (transform != nullptr)
            {
                // The direction is turned into the tree's local space, while w is carried over
                // unrotated.
                const Vector3f local = transform->InverseTransformDirection(Vector3f(wind.x, wind.y, wind.z));
                wind = Vector4f(local.x, local.y, local.z, wind.w);
            }
        }
        const float value[4] = {wind.x, wind.y, wind.z, wind.w};
        sheet.SetVector(GetWindPropertyName(), value);
        sheet.ComputeHash();
    }
    if (IsExactly(renderer, MeshRenderer::s_TypeRecord))
        static_cast<MeshRenderer*>(renderer)->SetTreeRenderingFlag(live);
}

// Finds the tree that owns the group's evaluation, evaluates once per time value, then passes the
// result to this tree's renderer. The renderer is dereferenced unchecked, so the caller must know
// that one exists, as UpdateWind does.
bool Tree::UpdateSpeedTreeWind(SpeedTreeWindAsset& asset)
{
    Renderer& renderer = *FirstRenderer(*this);
    const bool billboard = IsExactly(&renderer, BillboardRenderer::s_TypeRecord);

    // Only a material that asks for wind gets it.
    Material* material = renderer.GetMaterialCount() > 0 ? PPtr<Material>(renderer.GetMaterial(0)).Get() : nullptr;
    bool wants = false;
    if (material != nullptr)
    {
        const auto& floats = material->GetSavedProperties().floats;
        auto found = floats.find(GetWindQualityPropertyName());
        wants = found != floats.end() && found->second != 0.0f;
    }
    if (!wants)
    {
        // Game time does not take the value -1, so the next call whose material wants wind
        // evaluates afresh.
        m_LastWindTime = -1.0f;
        renderer.ClearPropertyBlock();
        return false;
    }

    // The owner: the group's first mesh renderer whose tree has the same asset.
    const int32_t assetID = asset.GetInstanceID();
    // Without a LOD group, or with no matching mesh renderer in it, the tree is its own owner.
    Tree* owner = this;
    LODGroup* group = renderer.GetLODGroup();
    if (group != nullptr)
        ForEachGroupRenderer(*group, [&](Renderer& member) {
            if (!IsExactly(&member, MeshRenderer::s_TypeRecord))
                return true;
            if (Tree* tree = TreeWithAsset(member, assetID))
            {
                owner = tree;
                return false;
            }
            return true;
        });
    Renderer* ownerRenderer = FirstRenderer(*owner);
    if (ownerRenderer == nullptr)
        return false;

    const float t = IsWorldPlaying() && GetTimeManagerPtr() != nullptr ? float(GetTimeManagerPtr()->GetActiveClock().m_Time) : 0.0f;
    SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver();
    // The time is stored on the owner, so the first tree of a group to arrive evaluates and the
    // others at the same time reuse its sheet. Outside play t stays 0: one evaluation is made, and
    // further ones wait until the stored time is reset to -1.
    if (t != owner->m_LastWindTime && driver != nullptr)
    {
        MinMaxAABB box;
        bool collected = false;
        if (group != nullptr)
            ForEachGroupRenderer(*group, [&](Renderer& member) {
                if (TreeWithAsset(member, assetID) != nullptr)
                {
                    const AABB& bounds = member.GetTransformInfo().worldAABB;
                    box.Encapsulate(MinMaxAABB(bounds));
                    collected = true;
                }
                return true;
            });
        // The box spans the group's renderers that share the asset, so the wind does not depend on
        // which member happened to trigger the evaluation.
        const AABB bounds = collected ? box.ToAABB() : renderer.GetTransformInfo().worldAABB;
        // The phases being evaluated are the owner's, so this tree's resync request has to be
        // copied there first.
        owner->m_WindPhases.m_Resync = m_WindPhases.m_Resync;
        const SpeedTreeWind* wind = driver->GetWindAndPhases(owner->m_WindPhases, owner->m_LocalWind, bounds, &asset);
        // The reduced layout is used just where a billboard evaluates for itself; an owner found
        // through the group is a mesh renderer and needs the full set.
        const bool reduced = owner == this && billboard;
        ShaderPropertySheet& sheet = ownerRenderer->GetWritableCustomProperties();
        SetupWindPropertyLayout(sheet, reduced);
        FillWindProperties(sheet, reduced, wind, owner->m_WindPhases);
        owner->m_LastWindTime = t;
    }

    // An owning mesh renderer already has the values in its own sheet, so none of the branches
    // below applies to it. Another mesh takes the whole block, and another billboard takes the
    // reduced part.
    ShaderPropertySheet& shared = ownerRenderer->GetWritableCustomProperties();
    if (owner == this && billboard)
        static_cast<BillboardRenderer&>(renderer).SetWindPhase(owner->m_WindPhases.m_Phases[0]);
    else if (owner != this && IsExactly(&renderer, MeshRenderer::s_TypeRecord))
        renderer.SetPropertyBlock(shared);
    else if (owner != this && billboard)
    {
        ShaderPropertySheet& own = renderer.GetWritableCustomProperties();
        CopyReducedWindProperties(own, shared);
        // The copy changed the sheet's values, so its hash is computed again before the sheet is
        // used.
        own.ComputeHash();
        static_cast<BillboardRenderer&>(renderer).SetWindPhase(owner->m_WindPhases.m_Phases[0]);
    }
    return FirstSheetFloat(shared) == 1.0f;
}

void UpdateVisibleTreesWind(Camera&)
{
    const int32_t frame = RenderedFrameCount();
    VisibleTreeNode& head = Head();
    for (VisibleTreeNode* node = head.next; node != &head;)
    {
        // The successor is read before the update, so the walk can go on even if the update
        // unlinks this node.
        VisibleTreeNode* next = node->next;
        Tree& tree = *node->owner;
        if (tree.m_LastUpdateFrame != frame)
        {
            tree.UpdateWind();
            tree.m_LastUpdateFrame = frame;
        }
        node = next;
    }
}

int32_t CountVisibleTrees()
{
    int32_t count = 0;
    VisibleTreeNode& head = Head();
    for (VisibleTreeNode* node = head.next; node != &head; node = node->next)
        ++count;
    return count;
}

template<class TransferFunction>
void Tree::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    WindAssetReferenceField asset;
    // The bare id is wrapped as a typed reference for the transfer and copied back afterwards, so
    // one body serves both reading and writing.
    asset.instanceID = m_SpeedTreeWindAsset;
    transfer.Transfer(asset, "m_SpeedTreeWindAsset");
    m_SpeedTreeWindAsset = asset.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Tree)
