#include "Modules/terrain/TerrainData.h"

#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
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
    if (!(value > 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// The height at the instance's x and z as a fraction of the terrain's height range.
float SeatedHeight(const TerrainData& data, const Vector3f& position)
{
    const Heightmap& heightmap = data.GetHeightmap();
    return heightmap.GetInterpolatedHeight(position.x, position.z) / heightmap.GetSize().y;
}
} // namespace

void TreeInstanceStore::SetTreePrototypes(const dynamic_array<TreePrototype>& prototypes)
{
    m_TreePrototypes = prototypes;
    RemoveInvalidTrees();
}

void TreeInstanceStore::RemoveInvalidTrees()
{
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
        if (kept != i)
            m_TreeInstances[kept] = instance;
        ++kept;
    }
    m_TreeInstances.resize_uninitialized(kept);
    const int32_t context = m_TerrainData != nullptr ? m_TerrainData->GetInstanceID() : 0;
    for (int32_t index : removed)
        LogMessage(FormatString("Tree removed: invalid prototype %d", index).c_str(), 0, "", __LINE__, kLogError, context);
}

bool TreeInstanceStore::AddTree(const TreeInstance& instance)
{
    if (instance.index < 0 || size_t(instance.index) >= m_TreePrototypes.size())
    {
        LogMessage(FormatString("Cannot add tree instance: invalid prototype index %d", instance.index).c_str(), 0, "", __LINE__, kLogError, 0);
        return false;
    }
    m_TreeInstances.push_back(instance);
    if (m_TerrainData != nullptr)
        m_TreeInstances.back().position.y = SeatedHeight(*m_TerrainData, instance.position);
    RemoveInvalidTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainTreesChanged);
    return true;
}

int32_t TreeInstanceStore::RemoveTrees(const Vector2f& position, int32_t prototypeIndex, float radius)
{
    const float radiusSquared = radius * radius;
    dynamic_array<TreeInstance> keep(kMemTerrain);
    keep.reserve(m_TreeInstances.size());
    for (const TreeInstance& instance : m_TreeInstances)
    {
        const float dx = instance.position.x - position.x;
        const float dz = instance.position.z - position.y;
        if ((prototypeIndex != -1 && instance.index != prototypeIndex) || radiusSquared < dx * dx + dz * dz)
            keep.push_back(instance);
    }
    const int32_t removed = int32_t(m_TreeInstances.size() - keep.size());
    if (removed == 0)
        return 0;
    m_TreeInstances.swap(keep);
    RemoveInvalidTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainTreesChanged);
    return removed;
}

void TreeInstanceStore::SetTreeInstance(int32_t index, const TreeInstance& instance)
{
    m_TreeInstances[size_t(index)] = instance;
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateTreeInstanceUsers(index);
}

void TreeInstanceStore::OnTreeInstancesReplaced()
{
    RemoveInvalidTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainTreesChanged);
}

void TreeInstanceStore::RecalculateTreePositions()
{
    if (m_TerrainData != nullptr)
        for (TreeInstance& instance : m_TreeInstances)
            instance.position.y = SeatedHeight(*m_TerrainData, instance.position);
    RemoveInvalidTrees();
    if (m_TerrainData != nullptr)
        m_TerrainData->UpdateUsers(kTerrainTreesChanged);
}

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
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > 1e-5f)
            return true;
    }
    return false;
}

void TreeInstanceStore::RemoveTreePrototype(int32_t)
{
    LogMessage("only implemented in editor", 0, "", __LINE__, kLogError, 0);
}
