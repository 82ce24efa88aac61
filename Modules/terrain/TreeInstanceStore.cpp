/*
 * Keeps a terrain's tree instances consistent with its prototype list and turns every prototype's
 * prefab into a prepared record of bounds, billboard sizes and material copies. An instance refers
 * to its prototype by index, so a new list first filters the instances and then rebuilds the
 * records. Adding, removing, replacing and reseating trees all finish by filtering and then
 * telling the terrain data's users. Replacing a single tree skips the filter and reports just that
 * index. The records hold raw pointers to their material copies, so these are destroyed before the
 * records are dropped.
 */
#include "Modules/terrain/TerrainData.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/BillboardRenderer.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
constexpr int32_t kLogError = 1;

// Below 0 and NaN give 0, above 1 gives 1.
float ClampFraction(float value)
{
    // Written as a negated test because every comparison with NaN is false: NaN leaves here as 0,
    // where a plain value <= 0 test would let it through.
    if (!(value > 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// The height at the instance's x and z as a fraction of the terrain's height range.
float SeatedHeight(const TerrainData& data, const Vector3f& position)
{
    // Dividing by the height range turns a height into the stored fraction: 150 on a terrain 600
    // high gives 0.25. Both callers run RemoveInvalidTrees afterwards, which clamps the result to
    // 0..1.
    const Heightmap& heightmap = data.GetHeightmap();
    return heightmap.GetInterpolatedHeight(position.x, position.z) / heightmap.GetSize().y;
}
} // namespace

// The order matters: the filter counts against the new list, and PreparePrototypes comes last
// because it notifies the users, who then find valid indices and finished records.
void TreeInstanceStore::SetTreePrototypes(const dynamic_array<TreePrototype>& prototypes)
{
    m_TreePrototypes = prototypes;
    RemoveInvalidTrees();
    PreparePrototypes();
}

// Clamps the position of each tree and compacts the array in place, keeping the order of the
// survivors. With 3 prototypes, indices 0, 5, 2, 5 become 0, 2, and index 5 is reported once. It
// does not notify users; the callers do that.
void TreeInstanceStore::RemoveInvalidTrees()
{
    // Signed and 64 bits wide, so a negative index is compared as negative and not as a huge
    // unsigned number.
    const int64_t prototypeCount = int64_t(m_TreePrototypes.size());
    std::set<int32_t> removed;
    size_t kept = 0;
    for (size_t i = 0; i < m_TreeInstances.size(); ++i)
    {
        TreeInstance& instance = m_TreeInstances[i];
        instance.position = Vector3f(ClampFraction(instance.position.x), ClampFraction(instance.position.y), ClampFraction(instance.position.z));
        if (instance.index < 0 || int64_t(instance.index) >= prototypeCount)
        {
            removed.insert(instance.index);
            continue;
        }
        // kept never exceeds i, so a write cannot overwrite a tree that is still to be read.
        if (kept != i)
            m_TreeInstances[kept] = instance;
        ++kept;
    }
    // This can only shrink the array, so no uninitialised element becomes visible.
    m_TreeInstances.resize_uninitialized(kept);
    const int32_t context = m_TerrainData != nullptr ? m_TerrainData->GetInstanceID() : 0;
    for (int32_t index : removed)
        LogMessage(FormatString("Tree removed: invalid prototype %d", index).c_str(), 0, "", __LINE__, kLogError, context);
}

// The index is checked before anything is stored. The new tree therefore passes the filter below
// and, as that keeps the order, is still the last element when users are told;
// TreeLayerRenderer::OnTreeInstanceAdded takes the last element as the new tree.
bool TreeInstanceStore::AddTree(const TreeInstance& instance)
{
    if (instance.index < 0 || size_t(instance.index) >= m_TreePrototypes.size())
    {
        LogMessage(FormatString("Cannot add tree instance: invalid prototype index %d", instance.index).c_str(), 0, "", __LINE__, kLogError, 0);
        return false;
    }
    m_TreeInstances.push_back(instance);
    // With terrain data the caller's y is replaced by the ground height at x and z; without it y
    // is merely clamped by the filter.
    if (m_TerrainData != nullptr)
        m_TreeInstances.back().position.y = SeatedHeight(*m_TerrainData, instance.position);
    RemoveInvalidTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainTreesChanged);
    return true;
}

// The centre's y is compared with the trees' z, and the radius is in the same 0 to 1 units as the
// positions. Prototype index -1 matches all prototypes. With radius 0.1, a tree offset by (0.03,
// 0.04) has 0.0025 against 0.01 and goes; one offset by (0.1, 0.1) has 0.02 and stays.
int32_t TreeInstanceStore::RemoveTrees(const Vector2f& position, int32_t prototypeIndex, float radius)
{
    const float radiusSquared = radius * radius;
    // It becomes the instance array: the same label.
    dynamic_array<TreeInstance> keep(m_TreeInstances.get_memory_label());
    keep.reserve(m_TreeInstances.size());
    for (const TreeInstance& instance : m_TreeInstances)
    {
        const float dx = instance.position.x - position.x;
        const float dz = instance.position.z - position.y;
        if ((prototypeIndex != -1 && instance.index != prototypeIndex) || radiusSquared < dx * dx + dz * dz)
            keep.push_back(instance);
    }
    const int32_t removed = int32_t(m_TreeInstances.size() - keep.size());
    // Nothing matched: the array is left as it was and no user is made to refresh.
    if (removed == 0)
        return 0;
    m_TreeInstances.swap(keep);
    RemoveInvalidTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainTreesChanged);
    return removed;
}

// The index must lie inside the array. Nothing is filtered here, so the count and the order of the
// trees hold and users can update this one tree in place.
void TreeInstanceStore::SetTreeInstance(int32_t index, const TreeInstance& instance)
{
    m_TreeInstances[size_t(index)] = instance;
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateTreeInstanceUsers(index);
}

// Expects m_TreeInstances to hold the new trees already; it brings them into line with the
// prototypes before users look at them.
void TreeInstanceStore::OnTreeInstancesReplaced()
{
    RemoveInvalidTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainTreesChanged);
}

// Puts all trees back on the ground after a change of heights, leaving x and z alone. Without
// terrain data there is no ground to read and just the filter runs.
void TreeInstanceStore::RecalculateTreePositions()
{
    if (m_TerrainData != nullptr)
        for (TreeInstance& instance : m_TreeInstances)
            instance.position.y = SeatedHeight(*m_TerrainData, instance.position);
    RemoveInvalidTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainTreesChanged);
}

// True when the prefab scale is being ignored although at least one prefab has a scale other than
// 1. Prefabs that are missing or have no transform are passed over.
bool TreeInstanceStore::NeedUpgradeScaledTreePrototypes() const
{
    if (!m_IgnorePrefabScale)
        return false;
    for (const TreePrototype& prototype : m_TreePrototypes)
    {
        Object* object = InstanceIDToObject(prototype.prefab.instanceID);
        if (object == nullptr || !object->IsDerivedFrom(&GameObject::s_TypeRecord))
            continue;
        const Transform* transform = static_cast<GameObject*>(object)->QueryComponent<Transform>();
        if (transform == nullptr)
            continue;
        const Vector3f scale = transform->GetLossyScale();
        const float dx = scale.x - 1.0f, dy = scale.y - 1.0f, dz = scale.z - 1.0f;
        // The length of the scale's difference from (1, 1, 1): a scale of (1, 1.2, 1) gives 0.2
        // and counts, while rounding noise below 0.00001 does not.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > 1e-5f)
            return true;
    }
    return false;
}

void TreeInstanceStore::RemoveTreePrototype(int32_t)
{
    LogMessage("only implemented in editor", 0, "", __LINE__, kLogError, 0);
}

namespace
{
constexpr int32_t kLogWarning = 0x200;
constexpr uint32_t kTreeMaterialHideFlags = 61;

struct TreePropertyNames
{
    FastPropertyName color{"_Color"};
    FastPropertyName cutoff{"_Cutoff"};
    FastPropertyName halfOverCutoff{"_HalfOverCutoff"};
    FastPropertyName bendTree{"_TerrainEngineBendTree"};
};

// The names are built on the first call, not during static initialisation, and are shared from
// then on.
const TreePropertyNames& TreeNames()
{
    static const TreePropertyNames names;
    return names;
}

template<class T>
T* ResolveAs(int32_t instanceID)
{
    // The type is checked before the cast because static_cast checks nothing itself. An unknown ID
    // and an object of another type both give null.
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// The format must contain exactly one %s, which receives the prefab's name.
void TreeWarning(const char* format, GameObject& prefab)
{
    LogMessage(FormatString(format, prefab.GetName()).c_str(), 0, "", __LINE__, kLogWarning, prefab.GetInstanceID());
}

// One missing material rejects the whole tree. Mesh trees are checked before any copy is made, so
// a rejected prefab leaves no copies behind.
bool ValidateMaterials(const Renderer& renderer, GameObject& prefab)
{
    if (renderer.GetMaterialCount() == 0)
    {
        TreeWarning("The tree %s couldn't be instanced because it has no material.", prefab);
        return false;
    }
    for (int32_t i = 0; i < renderer.GetMaterialCount(); ++i)
        if (ResolveAs<Material>(renderer.GetMaterial(i)) == nullptr)
        {
            TreeWarning("The tree %s couldn't be instanced because one of the materials is missing.", prefab);
            return false;
        }
    return true;
}

// The slot owns its copy, so the old one is destroyed before the pointer is overwritten. The
// source material is not touched.
void ReplaceCopy(Material*& slot, Material& source)
{
    if (slot != nullptr)
        DestroyObjectImmediate(slot);
    slot = Material::CreateMaterialFromMaterial(source, kTreeMaterialHideFlags);
}

// The draw copy and the billboard copy of material i; false when its shader names no
// billboard shader (the billboard copy keeps the shader it was copied with).
bool SetupMaterial(PreparedTreePrototype& record, size_t i, Material& material)
{
    if (i >= record.m_Materials.size())
        return true;
    const TreePropertyNames& names = TreeNames();
    // The prefab's shader may still wait for its own awake when the data wakes first
    // (both in one file): built now, so that the copies get its properties and its
    // billboard shader is found.
    if (Shader* shader = material.GetShader())
        shader->PostLoad();
    ColorRGBA color(1.0f, 1.0f, 1.0f, 1.0f);
    if (material.HasProperty(names.color.index))
    {
        float value[4];
        material.GetColor(names.color.index, value);
        color = ColorRGBA(value[0], value[1], value[2], value[3]);
    }
    record.m_Colors[i] = color;
    record.m_HalfOverCutoff[i] = 1.0f;
    // A cutoff of 0.25 gives 2 and a cutoff of 0.5 gives 1, which is also the value for shaders
    // without a cutoff.
    if (material.HasProperty(names.cutoff.index))
        record.m_HalfOverCutoff[i] = 0.5f / material.GetFloat(names.cutoff.index);

    ReplaceCopy(record.m_Materials[i], material);
    VRDeviceModuleInterface* device = GetVRDeviceModule();
    if (record.m_Materials[i] != nullptr && device != nullptr && device->IsDeviceActive())
        record.m_Materials[i]->EnableKeyword("BILLBOARD_FACE_CAMERA_POS");

    // Copied from the prefab's material again and not from the draw copy, so the keyword enabled
    // above does not carry over.
    ReplaceCopy(record.m_BillboardMaterials[i], material);
    Material* billboard = record.m_BillboardMaterials[i];
    Shader* shader = billboard != nullptr ? billboard->GetShader() : nullptr;
    Shader* billboardShader = shader != nullptr ? shader->GetDependency(EngineString("BillboardShader")) : nullptr;
    // The record keeps both copies; the caller answers false with a warning and still accepts the
    // tree.
    if (billboardShader == nullptr)
        return false;
    billboard->SetShader(billboardShader);
    const float colorValue[4] = {color.r, color.g, color.b, color.a};
    billboard->SetColor(names.color.index, colorValue);
    billboard->SetFloat(names.halfOverCutoff.index, record.m_HalfOverCutoff[i]);
    // An identity matrix is the neutral bend, so this matrix leaves the billboard undeformed.
    Matrix4x4f identity;
    identity.SetIdentity();
    billboard->SetMatrix(names.bendTree.index, identity.GetPtr());
    return true;
}

// m_Kind becomes 1 after the mesh and materials have passed, so a rejected prefab stays at kind 0,
// which the renderer treats as not drawable.
bool PrepareMeshTree(PreparedTreePrototype& record, GameObject& prefab, MeshFilter* filter, Renderer* renderer, float bendFactor)
{
    Mesh* mesh = filter != nullptr ? ResolveAs<Mesh>(filter->GetSharedMeshPPtr()) : nullptr;
    if (mesh == nullptr || renderer == nullptr)
    {
        TreeWarning("The tree %s couldn't be instanced because the prefab contains no valid mesh renderer.", prefab);
        return false;
    }
    if (!ValidateMaterials(*renderer, prefab))
        return false;
    record.m_Kind = 1;
    record.m_Mesh = mesh->GetInstanceID();
    const size_t count = size_t(renderer->GetMaterialCount());
    // The slots must start as null because ReplaceCopy destroys whatever a slot holds.
    record.m_BillboardMaterials.resize_initialized(count, nullptr);
    record.m_Materials.resize_initialized(count, nullptr);
    record.m_Colors.resize_initialized(count, ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    record.m_HalfOverCutoff.resize_initialized(count, 1.0f);
    for (size_t i = 0; i < count; ++i)
    {
        Material* material = ResolveAs<Material>(renderer->GetMaterial(int32_t(i)));
        if (material != nullptr && !SetupMaterial(record, i, *material))
            TreeWarning("The tree %s must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not work correctly.", prefab);
    }
    const AABB& bounds = mesh->GetLocalAABB();
    record.m_Bounds = bounds;
    const Vector3f& c = bounds.m_Center;
    const Vector3f& e = bounds.m_Extent;
    // Worked example: centre (0, 5, 0) and extent (2, 5, 1) give height 10, top 10, width 1.9 × 2
    // = 3.8 and aspect 0.38. The width uses the farthest reach from the pivot in x or z, so a
    // centre moved to x = 1 raises the reach to 3 and the width to 5.7.
    record.m_BillboardHeight = 2.0f * e.y;
    record.m_BillboardTop = c.y + e.y;
    record.m_BillboardWidth =
        1.9f * std::max(std::max(std::fabs(c.x + e.x), std::fabs(c.x - e.x)), std::max(std::fabs(c.z + e.z), std::fabs(c.z - e.z)));
    record.m_BillboardAspect = record.m_BillboardWidth / record.m_BillboardHeight;
    record.m_BendFactor = bendFactor;
    return true;
}

// Accepts a group whose renderers are mesh renderers with complete materials, plus billboards in
// the last level. The first renderer that breaks this rejects the tree. The record gets no
// material copies for this kind.
bool PrepareLODGroupTree(PreparedTreePrototype& record, GameObject& prefab, LODGroup& group)
{
    int32_t billboardRenderer = 0;
    const int32_t lodCount = group.GetLODCount();
    for (int32_t lod = 0; lod < lodCount; ++lod)
        for (const LODRenderer& slot : group.GetLOD(lod).renderers)
        {
            Object* object = InstanceIDToObject(slot.instanceID);
            if (object != nullptr && object->IsDerivedFrom(&MeshRenderer::s_TypeRecord))
            {
                if (!ValidateMaterials(*static_cast<Renderer*>(object), prefab))
                    return false;
                continue;
            }
            if (object == nullptr || !object->IsDerivedFrom(&BillboardRenderer::s_TypeRecord))
            {
                TreeWarning("The tree %s couldn't be instanced because one of its LODs contains renderer of type other than MeshRenderer and "
                            "BillboardRenderer.",
                    prefab);
                return false;
            }
            // With 4 levels a billboard is accepted in level 3 alone; AddLODGroupTree relies on
            // this when it gives the billboard the mask of the last level.
            if (lod != lodCount - 1)
            {
                TreeWarning("The tree %s couldn't be instanced because billboard can only appear as the last LOD.", prefab);
                return false;
            }
            // If the last level has several billboards, the last one listed is kept.
            billboardRenderer = object->GetInstanceID();
        }
    MinMaxAABB box;
    CalculateLODGroupMeshBounds(box, group);
    // A side that is still infinite means no mesh has widened the box. The centre computed below
    // would then be infinity minus infinity, which is NaN.
    if (box.min.x == kInfinity || box.min.y == kInfinity || box.min.z == kInfinity || box.max.x == -kInfinity || box.max.y == -kInfinity ||
        box.max.z == -kInfinity)
    {
        TreeWarning("The tree %s couldn't be instanced because bounds could not be determined.", prefab);
        return false;
    }
    record.m_Kind = 2;
    // Corners (-1, 0, -1) and (1, 8, 1) give centre (0, 4, 0) and extent (1, 4, 1).
    record.m_Bounds = AABB((box.min + box.max) * 0.5f, (box.max - box.min) * 0.5f);
    record.m_BillboardRenderer = billboardRenderer;
    record.m_LODGroup = group.GetInstanceID();
    return true;
}
} // namespace

PreparedTreePrototype::PreparedTreePrototype(PreparedTreePrototype&& other) noexcept
    : m_Prefab(other.m_Prefab)
    , m_Kind(other.m_Kind)
    , m_LODGroup(other.m_LODGroup)
    , m_BillboardRenderer(other.m_BillboardRenderer)
    , m_Mesh(other.m_Mesh)
    , m_Bounds(other.m_Bounds)
    , m_PrefabScale(other.m_PrefabScale)
    , m_BillboardHeight(other.m_BillboardHeight)
    , m_BillboardTop(other.m_BillboardTop)
    , m_BillboardWidth(other.m_BillboardWidth)
    , m_BillboardAspect(other.m_BillboardAspect)
    , m_BendFactor(other.m_BendFactor)
{
    // The arrays are swapped, not copied, so each material copy has one owner and the moved-from
    // record has none of them left to destroy.
    m_HalfOverCutoff.swap(other.m_HalfOverCutoff);
    m_Materials.swap(other.m_Materials);
    m_Colors.swap(other.m_Colors);
    m_BillboardMaterials.swap(other.m_BillboardMaterials);
}

// Slots are set to null after the destruction, so a second call finds nothing to destroy.
void PreparedTreePrototype::DestroyMaterials()
{
    for (Material*& copy : m_BillboardMaterials)
        if (copy != nullptr)
        {
            DestroyObjectImmediate(copy);
            copy = nullptr;
        }
    for (Material*& copy : m_Materials)
        if (copy != nullptr)
        {
            DestroyObjectImmediate(copy);
            copy = nullptr;
        }
}

// Resets the kind first and returns early on failure, so a failed record names its prefab but
// stays undrawable. An LOD group takes precedence over a mesh on the same prefab.
void PrepareTreePrototype(PreparedTreePrototype& record, GameObject& prefab, bool ignorePrefabScale, float bendFactor)
{
    record.m_Kind = 0;
    record.m_Prefab = prefab.GetInstanceID();
    MeshFilter* filter = prefab.QueryComponent<MeshFilter>();
    Renderer* renderer = prefab.QueryComponent<Renderer>();
    LODGroup* group = prefab.QueryComponent<LODGroup>();
    const bool prepared = group == nullptr ? PrepareMeshTree(record, prefab, filter, renderer, bendFactor) : PrepareLODGroupTree(record, prefab, *group);
    if (!prepared)
        return;
    const Transform* transform = prefab.QueryComponent<Transform>();
    record.m_PrefabScale = ignorePrefabScale || transform == nullptr ? Vector3f(1.0f, 1.0f, 1.0f) : transform->GetLossyScale();
    // The bounds arrive unscaled from either branch and are scaled once here: scale (2, 3, 2)
    // turns centre (0, 4, 0) and extent (1, 4, 1) into (0, 12, 0) and (2, 12, 2).
    record.m_Bounds.m_Center = Scale(record.m_Bounds.m_Center, record.m_PrefabScale);
    record.m_Bounds.m_Extent = Scale(record.m_Bounds.m_Extent, record.m_PrefabScale);
}

// The material copies are reached through the old records, so they must be destroyed before
// clear() discards those.
void TreeInstanceStore::PreparePrototypes()
{
    DestroyPreparedMaterials();
    m_Prepared.clear();
    // One record per prototype, even when its prefab is missing, so that an instance's index fits
    // both lists.
    m_Prepared.resize(m_TreePrototypes.size());
    const int32_t context = m_TerrainData != nullptr ? m_TerrainData->GetInstanceID() : 0;
    for (size_t i = 0; i < m_TreePrototypes.size(); ++i)
    {
        GameObject* prefab = ResolveAs<GameObject>(m_TreePrototypes[i].prefab.instanceID);
        if (prefab != nullptr)
            PrepareTreePrototype(m_Prepared[i], *prefab, m_IgnorePrefabScale, m_TreePrototypes[i].bendFactor);
        else
            LogMessage("A tree couldn't be loaded because the prefab is missing.", 0, "", __LINE__, kLogError, context);
    }
    // Sent after the loop, when users can read all the records.
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainFullRefresh);
}

void TreeInstanceStore::DestroyPreparedMaterials()
{
    for (PreparedTreePrototype& record : m_Prepared)
        record.DestroyMaterials();
}
