#include "Modules/terrain/TerrainPatchRenderer.h"

#include "Modules/terrain/TerrainData.h"

#include <algorithm>
#include <cmath>

TerrainPatchRenderer::TerrainPatchRenderer(int32_t terrainDataInstanceID, const Vector3f& position)
    : m_Position(position)
    , m_TerrainData(terrainDataInstanceID)
{
    if (const Heightmap* map = GetHeightmap())
        m_LevelCount = map->GetLevels();
    BuildNodes();
}

const Heightmap* TerrainPatchRenderer::GetHeightmap() const
{
    Object* object = InstanceIDToObject(m_TerrainData);
    if (object == nullptr || !object->IsDerivedFrom(&TerrainData::s_TypeRecord))
        return nullptr;
    return &static_cast<TerrainData*>(object)->GetHeightmap();
}

int32_t TerrainPatchRenderer::NodeIndex(int32_t levels, int32_t x, int32_t y, int32_t level)
{
    int32_t offset = 0;
    for (int32_t l = 0; l < level; ++l)
        offset += (1 << (levels - l)) * (1 << (levels - l));
    return offset + x + y * (1 << (levels - level));
}

void TerrainPatchRenderer::BuildNodes()
{
    const Heightmap* map = GetHeightmap();
    const size_t count = size_t(NodeIndex(m_LevelCount, 0, 0, m_LevelCount)) + 1;
    m_Nodes.resize_initialized(count);
    // A heightmap whose patch data disagrees with its levels is left to its data's
    // consistency check; the nodes keep their defaults until then.
    const bool readable = map != nullptr && map->GetLevels() == m_LevelCount && map->GetPrecomputedErrors().size() == count &&
        map->GetMinMaxPatchHeights().size() == 2 * count;
    for (int32_t level = 0; level <= m_LevelCount; ++level)
    {
        const int32_t perSide = 1 << (m_LevelCount - level);
        for (int32_t y = 0; y < perSide; ++y)
        {
            for (int32_t x = 0; x < perSide; ++x)
            {
                PatchNode& node = NodeAt(x, y, level);
                node.x = x;
                node.y = y;
                node.level = level;
                if (!readable)
                    continue;
                node.error = map->GetPatchError(x, y, level);
                node.bounds = map->GetPatchBounds(x, y, level);
                node.bounds.m_Center = node.bounds.m_Center + m_Position;
            }
        }
    }
}

void TerrainPatchRenderer::RebuildNodes()
{
    for (PatchNode& node : m_Nodes)
    {
        if (node.state == PatchNode::kDrawn)
            node.flags &= uint8_t(~(PatchNode::kRebuildVertices | PatchNode::kEdgeMaskChanged));
        node.state = PatchNode::kHidden;
        node.previousState = PatchNode::kHidden;
    }
    if (const Heightmap* map = GetHeightmap())
        m_LevelCount = map->GetLevels();
    BuildNodes();
}

void TerrainPatchRenderer::RefreshPatchErrors()
{
    const Heightmap* map = GetHeightmap();
    for (PatchNode& node : m_Nodes)
    {
        if (map != nullptr && map->GetLevels() == m_LevelCount)
            node.error = map->GetPatchError(node.x, node.y, node.level);
        node.flags |= PatchNode::kRebuildVertices;
    }
}

void TerrainPatchRenderer::RefreshPatchBounds()
{
    const Heightmap* map = GetHeightmap();
    if (map == nullptr || map->GetLevels() != m_LevelCount)
        return;
    for (PatchNode& node : m_Nodes)
    {
        node.bounds = map->GetPatchBounds(node.x, node.y, node.level);
        node.bounds.m_Center = node.bounds.m_Center + m_Position;
    }
}

void TerrainPatchRenderer::SetNeighbors(TerrainPatchRenderer* left, TerrainPatchRenderer* top, TerrainPatchRenderer* right, TerrainPatchRenderer* bottom)
{
    m_Neighbors[kLeft] = left;
    m_Neighbors[kTop] = top;
    m_Neighbors[kRight] = right;
    m_Neighbors[kBottom] = bottom;
}

PatchNode* TerrainPatchRenderer::GetNodeAndOwner(int32_t x, int32_t y, int32_t level, TerrainPatchRenderer*& owner)
{
    TerrainPatchRenderer* r = this;
    if (level < 0)
        return nullptr;
    while (level <= r->m_LevelCount)
    {
        const int32_t d = 1 << (r->m_LevelCount - level);
        if (x >= 0 && x < d && y >= 0 && y < d)
        {
            owner = r;
            return &r->NodeAt(x, y, level);
        }
        if (x == -1 && r->m_Neighbors[kLeft] != nullptr)
        {
            r = r->m_Neighbors[kLeft];
            x = d - 1;
            continue;
        }
        if (x == d && r->m_Neighbors[kRight] != nullptr)
        {
            r = r->m_Neighbors[kRight];
            x = 0;
            continue;
        }
        if (y == d && r->m_Neighbors[kTop] != nullptr)
        {
            r = r->m_Neighbors[kTop];
            y = 0;
            continue;
        }
        if (y == -1 && r->m_Neighbors[kBottom] != nullptr)
        {
            r = r->m_Neighbors[kBottom];
            y = d - 1;
            continue;
        }
        return nullptr;
    }
    return nullptr;
}

PatchNode* TerrainPatchRenderer::GetNode(int32_t x, int32_t y, int32_t level)
{
    TerrainPatchRenderer* owner = nullptr;
    return GetNodeAndOwner(x, y, level, owner);
}

PatchNode* TerrainPatchRenderer::GetNeighbourNode(const PatchNode& node, int32_t direction)
{
    static const int32_t kStep[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    return GetNode(node.x + kStep[direction][0], node.y + kStep[direction][1], node.level);
}

bool TerrainPatchRenderer::IsNear(const PatchNode& node) const
{
    return m_BasemapDistanceSqr > node.bounds.SqrDistanceToPoint(m_CameraPosition);
}

void TerrainPatchRenderer::SelectLOD(const PatchLODCamera& camera, int32_t maximumLOD, float pixelError, float basemapDistance)
{
    m_MaxLODLevel = maximumLOD < 0 ? 0 : std::min(maximumLOD, m_LevelCount);
    m_CameraPosition = camera.position;
    const float t = std::tan(0.5f * camera.verticalFieldOfView / 360.0f * 2.0f * 3.1415927f);
    const float n = camera.nearClip;
    m_LODFactor = (n / std::fabs(t * n)) / ((pixelError + pixelError) / camera.screenHeight);
    m_BasemapDistanceSqr = basemapDistance * basemapDistance;
    if (!m_Nodes.empty())
        SelectNodeLOD(m_Nodes.back());
}

void TerrainPatchRenderer::SelectNodeLOD(PatchNode& node)
{
    const float distanceSqr = node.bounds.SqrDistanceToPoint(m_CameraPosition);
    const float threshold = m_LODFactor * node.error;
    if (distanceSqr > threshold * threshold || node.level == m_MaxLODLevel)
    {
        node.state = PatchNode::kDrawn;
        node.flags = uint8_t((node.flags & ~PatchNode::kNear) | (IsNear(node) ? PatchNode::kNear : 0));
        if (node.level != 0)
            SetSubtreeState(node, PatchNode::kHidden);
        return;
    }
    node.state = PatchNode::kSplit;
    for (int32_t child = 0; child < 4; ++child)
        SelectNodeLOD(NodeAt(2 * node.x + (child & 1), 2 * node.y + (child >> 1), node.level - 1));
}

void TerrainPatchRenderer::SetSubtreeState(const PatchNode& node, int32_t state)
{
    for (int32_t c = 0; c < 4; ++c)
    {
        PatchNode& child = NodeAt(2 * node.x + (c & 1), 2 * node.y + (c >> 1), node.level - 1);
        if (child.state == state)
            continue;
        child.state = state;
        if (child.level != 0)
            SetSubtreeState(child, state);
    }
}

void TerrainPatchRenderer::EnforceNeighbours()
{
    if (!m_Nodes.empty())
        EnforceNodeNeighbours(m_Nodes.back());
}

void TerrainPatchRenderer::EnforceNodeNeighbours(PatchNode& node)
{
    if (node.state == PatchNode::kHidden)
        return;
    if (node.state == PatchNode::kDrawn)
    {
        static const int32_t kStep[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
        for (int32_t direction = 0; direction < 4; ++direction)
        {
            TerrainPatchRenderer* owner = nullptr;
            PatchNode* neighbour = GetNodeAndOwner(node.x + kStep[direction][0], node.y + kStep[direction][1], node.level, owner);
            if (neighbour == nullptr || neighbour->state != PatchNode::kHidden || neighbour->level == owner->m_LevelCount)
                continue;
            PatchNode& parent = owner->NodeAt(neighbour->x / 2, neighbour->y / 2, neighbour->level + 1);
            if (parent.state == PatchNode::kHidden)
                owner->ForceSplitParent(parent);
        }
        return;
    }
    if (node.level == 0)
        return;
    for (int32_t c = 0; c < 4; ++c)
        EnforceNodeNeighbours(NodeAt(2 * node.x + (c & 1), 2 * node.y + (c >> 1), node.level - 1));
}

void TerrainPatchRenderer::ForceSplitParent(PatchNode& node)
{
    // node is hidden: its parent (or an ancestor) is drawn and must split down to it.
    if (node.level >= m_LevelCount)
        return;
    PatchNode& parent = NodeAt(node.x / 2, node.y / 2, node.level + 1);
    if (parent.state == PatchNode::kHidden)
        ForceSplitParent(parent);
    if (parent.state != PatchNode::kDrawn)
        return;
    PatchNode* children[4];
    for (int32_t c = 0; c < 4; ++c)
    {
        PatchNode& child = NodeAt(2 * parent.x + (c & 1), 2 * parent.y + (c >> 1), parent.level - 1);
        children[c] = &child;
        child.state = PatchNode::kDrawn;
        child.flags = uint8_t((child.flags & ~PatchNode::kNear) | (IsNear(child) ? PatchNode::kNear : 0));
        if (child.level != 0)
            SetSubtreeState(child, PatchNode::kHidden);
    }
    // The parent stops being drawn before its children spread the refinement, so a
    // neighbour pass that comes back here sees it split.
    parent.state = PatchNode::kSplit;
    for (PatchNode* child : children)
        EnforceNodeNeighbours(*child);
}

int32_t TerrainPatchRenderer::ComputeEdgeMask(const PatchNode& node)
{
    int32_t mask = 0;
    for (int32_t direction = 0; direction < 4; ++direction)
    {
        const PatchNode* neighbour = GetNeighbourNode(node, direction);
        if (neighbour == nullptr || neighbour->state != PatchNode::kHidden)
            mask |= 1 << direction;
    }
    return mask;
}
