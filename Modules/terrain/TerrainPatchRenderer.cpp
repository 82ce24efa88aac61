/*
 * Draws a heightmap as a quadtree of patches whose detail follows the camera. SelectLOD marks
 * nodes as drawn, split or hidden, EnforceNeighbours then splits coarse patches beside much finer
 * ones, and Render queues the drawn nodes; they must run in that order, with SelectLOD done on
 * linked neighbours before any of them is evened out. Each node also remembers its state at the
 * last Render, which tells what buffers can be handed back. Vertex buffers circulate through a
 * free list, while index buffers are shared by edge mask. The same heightmap patches can also be
 * turned into meshes.
 */
#include "Modules/terrain/TerrainPatchRenderer.h"

#include "Modules/terrain/PatchIndexStrips.h"
#include "Modules/terrain/QuadTreeNodeRenderer.h"
#include "Modules/terrain/TerrainData.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/math/StripToTriangles.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

TerrainPatchRenderer::TerrainPatchRenderer(int32_t terrainDataInstanceID, const Vector3f& position)
    : m_Position(position)
    , m_TerrainData(terrainDataInstanceID)
{
    if (const Heightmap* map = GetHeightmap())
        m_LevelCount = map->GetLevels();
    BuildNodes();
}

// Looks the data up by instance ID on each call, so data that has been destroyed, or an ID naming
// another type, gives null instead of a stale pointer. Callers test the result and do not store
// it.
const Heightmap* TerrainPatchRenderer::GetHeightmap() const
{
    Object* object = InstanceIDToObject(m_TerrainData);
    if (object == nullptr || !object->IsDerivedFrom(&TerrainData::s_TypeRecord))
        return nullptr;
    return &static_cast<TerrainData*>(object)->GetHeightmap();
}

// Nodes lie in one array, level by level from the finest (0) to the single root. With levels = 2,
// level 0 takes indices 0 to 15, level 1 takes 16 to 19 and the root is 20; node (1, 1) of level 1
// is 16 + 1 + 1 * 2 = 19. Because the root comes last, the tree walks start at m_Nodes.back().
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
    // The root's index plus one is the node count: 21 for two levels.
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
                // Coordinates and level are already set at this point, since the tree walks
                // compute children and parents from them even when the heightmap gave no errors or
                // bounds.
                if (!readable)
                    continue;
                node.error = map->GetPatchError(x, y, level);
                node.bounds = map->GetPatchBounds(x, y, level);
                // The heightmap's boxes are relative to the terrain; adding the position puts them
                // in the same space as the camera position they are measured against.
                node.bounds.m_Center = node.bounds.m_Center + m_Position;
            }
        }
    }
}

void TerrainPatchRenderer::RebuildNodes()
{
    // Must come before BuildNodes resizes the array, so that the vertex buffers the nodes hold
    // reach the free list first. If the heightmap is gone, the old level count stays.
    ResetNodes();
    if (const Heightmap* map = GetHeightmap())
        m_LevelCount = map->GetLevels();
    BuildNodes();
}

// Marks the vertices of every node for rebuilding even when the errors cannot be read because the
// heightmap is missing or has another level count. The rebuild itself waits for PrepareBuffers.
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

// Changes only the boxes used for distances and culling; the vertices are left alone, and a level
// count that no longer matches leaves the old boxes in place.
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

// The pointers are kept as given and not owned. GetNodeAndOwner follows them, so they must be set
// again, or to null, before a linked renderer is destroyed.
void TerrainPatchRenderer::SetNeighbors(TerrainPatchRenderer* left, TerrainPatchRenderer* top, TerrainPatchRenderer* right, TerrainPatchRenderer* bottom)
{
    m_Neighbors[kLeft] = left;
    m_Neighbors[kTop] = top;
    m_Neighbors[kRight] = right;
    m_Neighbors[kBottom] = bottom;
}

// Finds a node by coordinates that may lie just outside this grid, stepping into the linked
// renderer and wrapping the coordinate. With 3 levels, level 1 is 4 nodes wide: (-1, 2) becomes
// (3, 2) in a left neighbour that also has 3 levels. The loop then tests again with the new
// renderer's own width, and a level above its root ends the search with null. owner is written
// only when a node is found.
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
    // The row number becomes the bit number in ComputeEdgeMask, so the order left, right, up, down
    // in y must agree with the strips that GetPatchIndexStrip returns.
    static const int32_t kStep[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    return GetNode(node.x + kStep[direction][0], node.y + kStep[direction][1], node.level);
}

// Uses the camera position and distance stored by the last SelectLOD. Both sides are squared,
// which saves a root, and the comparison is strict, so a base-map distance of 0 makes no patch
// near.
bool TerrainPatchRenderer::IsNear(const PatchNode& node) const
{
    return m_BasemapDistanceSqr > node.bounds.SqrDistanceToPoint(m_CameraPosition);
}

void TerrainPatchRenderer::SelectLOD(const PatchLODCamera& camera, int32_t maximumLOD, float pixelError, float basemapDistance)
{
    // This is the finest level the descent may reach: 0 allows full detail, while m_LevelCount
    // draws just the root.
    m_MaxLODLevel = maximumLOD < 0 ? 0 : std::min(maximumLOD, m_LevelCount);
    m_CameraPosition = camera.position;
    // Half the vertical field of view, turned from degrees into radians: 60 degrees gives 0.5236,
    // whose tangent is 0.577.
    const float t = std::tan(0.5f * camera.verticalFieldOfView / 360.0f * 2.0f * 3.1415927f);
    const float n = camera.nearClip;
    // Turns a height error into the distance at which it covers pixelError pixels. The near plane
    // cancels out. For 60 degrees, a screen height of 1080 and a pixelError of 5 this is 1.732 /
    // (10 / 1080), about 187, so a patch with an error of 0.5 is split when nearer than about 93.5
    // units. A pixelError of 0 makes the factor infinite, and the descent runs down to
    // m_MaxLODLevel.
    m_LODFactor = (n / std::fabs(t * n)) / ((pixelError + pixelError) / camera.screenHeight);
    m_BasemapDistanceSqr = basemapDistance * basemapDistance;
    if (!m_Nodes.empty())
        SelectNodeLOD(m_Nodes.back());
}

// Stops at the first node that is far enough for its error, or at m_MaxLODLevel, which is never
// below 0 and so keeps the recursion from asking for children of level 0. A camera inside the box
// has distance 0 and splits the node until that level is reached.
void TerrainPatchRenderer::SelectNodeLOD(PatchNode& node)
{
    const float distanceSqr = node.bounds.SqrDistanceToPoint(m_CameraPosition);
    const float threshold = m_LODFactor * node.error;
    if (distanceSqr > threshold * threshold || node.level == m_MaxLODLevel)
    {
        node.state = PatchNode::kDrawn;
        // Only the near bit is replaced; the other bits may still hold buffer work that
        // PrepareBuffers has not done.
        node.flags = uint8_t((node.flags & ~PatchNode::kNear) | (IsNear(node) ? PatchNode::kNear : 0));
        if (node.level != 0)
            SetSubtreeState(node, PatchNode::kHidden);
        return;
    }
    node.state = PatchNode::kSplit;
    // Bit 0 of child steps in x and bit 1 in y: child 2 of node (3, 1) is (6, 3) one level down.
    for (int32_t child = 0; child < 4; ++child)
        SelectNodeLOD(NodeAt(2 * node.x + (child & 1), 2 * node.y + (child >> 1), node.level - 1));
}

// Skips a child that already has the state, together with everything below it. That relies on a
// hidden node having only hidden nodes beneath it, so code that hides a node must hide its subtree
// too. node must be above level 0.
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

// Afterwards a drawn patch and the patch across its edge should differ by at most one level, which
// is what the one-bit-per-edge mask can express. A later SelectLOD undoes the forced splits, here
// or in a linked renderer, so the pass has to be repeated after it.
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
            // Nothing to do at an outer edge, where the other side is as fine or finer, or where
            // the hidden node is a root and has no parent.
            if (neighbour == nullptr || neighbour->state != PatchNode::kHidden || neighbour->level == owner->m_LevelCount)
                continue;
            // A hidden neighbour is covered by something coarser. If its parent is drawn, the gap
            // is one level and is allowed; if the parent is hidden too, the gap is two or more.
            // For a drawn (3, 0) at level 0 the neighbour is (4, 0) and the parent to test is (2,
            // 0) at level 1.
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

// Climbs to the drawn ancestor first and then splits one level per return. If node is at level 1
// and level 3 is drawn, the inner call splits level 3, which makes the level 2 node drawn, and the
// outer call splits that one, which makes node drawn.
void TerrainPatchRenderer::ForceSplitParent(PatchNode& node)
{
    // node is hidden: its parent (or an ancestor) is drawn and must split down to it.
    if (node.level >= m_LevelCount)
        return;
    PatchNode& parent = NodeAt(node.x / 2, node.y / 2, node.level + 1);
    if (parent.state == PatchNode::kHidden)
        ForceSplitParent(parent);
    // The neighbour pass inside the recursive call may already have split this parent, in which
    // case node no longer needs anything from here.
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
    // The new, finer children may now be two levels finer than patches on their other sides, so
    // the rule is applied to them in turn, into linked renderers where needed.
    for (PatchNode* child : children)
        EnforceNodeNeighbours(*child);
}

// A set bit means the edge keeps full detail, because the other side is as fine, finer or absent;
// a clear bit means a coarser patch lies there and the edge must be stitched to it. With a coarser
// patch only on the left, the mask is 2 + 4 + 8 = 14. The node states must be final, so this
// belongs after EnforceNeighbours.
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

// ---- Drawing and buffers ----

namespace
{
constexpr int32_t kPatchBufferTargetVertex = 1;
constexpr int32_t kPatchBufferTargetIndex = 2;
// Vertex buffers are rewritten whenever a patch becomes visible again: dynamic.
constexpr int32_t kPatchVertexBufferUsage = 1;

// A patch has the same vertex count at whatever level, so one description fits them all and a
// buffer given back by one node can serve another.
GfxBufferDesc PatchVertexBufferDesc(uint32_t stride)
{
    GfxBufferDesc desc;
    desc.size = kPatchVertexCount * stride;
    desc.target = kPatchBufferTargetVertex;
    desc.usage = kPatchVertexBufferUsage;
    return desc;
}

// Compares the whole description byte by byte, including the fields PatchVertexBufferDesc leaves
// at their defaults.
bool SameDesc(const GfxBufferDesc& a, const GfxBufferDesc& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
} // namespace

// One interleaved stream: position at byte 0, normal at 12 and texture coordinates at 24, ending
// at 32. Both texture channels read the same two floats. BuildVertexBuffer writes at these
// offsets, so the two must change together.
void GetPatchVertexLayout(ChannelLayout& layout, uint32_t& channelMask, uint32_t& stride)
{
    std::memset(&layout, 0, sizeof(layout));
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    layout.channels[kShaderChannelNormal] = ChannelInfo{0, 12, kChannelFormatFloat, 3};
    layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 24, kChannelFormatFloat, 2};
    layout.channels[kShaderChannelTexCoord1] = ChannelInfo{0, 24, kChannelFormatFloat, 2};
    channelMask = kPatchVertexChannelMask;
    stride = kPatchVertexStride;
}

TerrainPatchRenderer::~TerrainPatchRenderer()
{
    for (QuadTreeNodeRenderer* transient = m_Transients; transient != nullptr;)
    {
        // Read before the call, so the walk does not depend on what ForgetPatchRenderer does to
        // the links.
        QuadTreeNodeRenderer* next = transient->m_NextTransient;
        transient->ForgetPatchRenderer();
        transient = next;
    }
    m_Transients = nullptr;
    Cleanup();
}

// The links live in the queued renderers themselves, so the list needs no memory of its own; it
// lets the destructor reach those that still refer to this object. A renderer must not be linked
// twice, since its old links are overwritten.
void TerrainPatchRenderer::LinkTransient(QuadTreeNodeRenderer& renderer)
{
    renderer.m_PreviousTransient = nullptr;
    renderer.m_NextTransient = m_Transients;
    if (m_Transients != nullptr)
        m_Transients->m_PreviousTransient = &renderer;
    m_Transients = &renderer;
}

// A renderer without links that is not the head is not in the list, and the call then changes
// nothing.
void TerrainPatchRenderer::UnlinkTransient(QuadTreeNodeRenderer& renderer)
{
    if (renderer.m_PreviousTransient != nullptr)
        renderer.m_PreviousTransient->m_NextTransient = renderer.m_NextTransient;
    else if (m_Transients == &renderer)
        m_Transients = renderer.m_NextTransient;
    if (renderer.m_NextTransient != nullptr)
        renderer.m_NextTransient->m_PreviousTransient = renderer.m_PreviousTransient;
    renderer.m_PreviousTransient = nullptr;
    renderer.m_NextTransient = nullptr;
}

// Only records work for PrepareBuffers. Passing false does not cancel a rebuild asked for earlier,
// and the index flag is raised only when the mask really differs.
void PatchNode::SetDirty(bool rebuildVertices, int32_t mask)
{
    if (rebuildVertices)
        flags |= kRebuildVertices;
    if (mask != edgeMask)
    {
        flags |= kEdgeMaskChanged;
        edgeMask = mask;
    }
}

void PatchNode::PrepareBuffers(TerrainPatchRenderer& renderer)
{
    if ((flags & kRebuildVertices) != 0 || vertexBuffer == nullptr)
    {
        // Given back before a new one is requested, so with an otherwise empty free list the node
        // gets its own buffer again instead of a newly created one.
        if (vertexBuffer != nullptr)
            renderer.RecycleVertexBuffer(vertexBuffer);
        vertexBuffer = renderer.BuildVertexBuffer(x, y, level);
        // Clearing the flag after a failed build loses nothing, because a null buffer is by itself
        // a reason to try again next time.
        flags &= uint8_t(~kRebuildVertices);
    }
    if ((flags & kEdgeMaskChanged) != 0 || indexBuffer == nullptr)
    {
        // The old index buffer is simply replaced, as it belongs to the renderer's table and other
        // nodes may be using it.
        indexBuffer = renderer.GetIndexBuffer(edgeMask);
        flags &= uint8_t(~kEdgeMaskChanged);
    }
}

// While there is no format cache the result is null and the lookup is repeated on the next call.
VertexFormat* TerrainPatchRenderer::GetVertexFormat()
{
    if (m_VertexFormat == nullptr)
    {
        if (VertexFormatCache* cache = GetVertexFormatCache())
        {
            ChannelLayout layout;
            uint32_t mask = 0, stride = 0;
            GetPatchVertexLayout(layout, mask, stride);
            m_VertexFormat = cache->GetVertexFormat(layout);
        }
    }
    return m_VertexFormat;
}

void TerrainPatchRenderer::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // Without a device its buffers are gone with it.
    if (GfxDevice* device = GetGfxDevice())
        device->DeleteBuffer(buffer);
}

// Null without a device, a heightmap or a buffer. A reused buffer still holds another patch's
// vertices, so the contents are written in full whichever way the buffer was obtained.
GfxBuffer* TerrainPatchRenderer::BuildVertexBuffer(int32_t x, int32_t y, int32_t level)
{
    GfxDevice* device = GetGfxDevice();
    const Heightmap* map = GetHeightmap();
    if (device == nullptr || map == nullptr)
        return nullptr;
    const GfxBufferDesc wanted = PatchVertexBufferDesc(kPatchVertexStride);
    GfxBuffer* buffer = nullptr;
    if (!m_FreeVertexBuffers.empty())
    {
        // The oldest returned buffer first.
        GfxBuffer* taken = m_FreeVertexBuffers[0];
        m_FreeVertexBuffers.erase(m_FreeVertexBuffers.begin());
        // At most one free buffer is tried per call; one with a different description is deleted
        // and a new buffer created in its place.
        if (SameDesc(taken->GetDesc(), wanted))
            buffer = taken;
        else
            device->DeleteBuffer(taken);
    }
    if (buffer == nullptr)
        buffer = device->CreateBuffer(wanted, nullptr);
    if (buffer == nullptr)
        return nullptr;
    dynamic_array<float> vertices(size_t(kPatchVertexCount) * kPatchVertexStride / sizeof(float), kMemTempAlloc);
    uint8_t* base = reinterpret_cast<uint8_t*>(vertices.data());
    map->FillPatchVertices(base, kPatchVertexStride, base + 12, kPatchVertexStride, base + 24, kPatchVertexStride, x, y, level, this);
    device->UpdateBuffer(buffer, base, size_t(kPatchVertexCount) * kPatchVertexStride);
    return buffer;
}

// Makes one buffer per mask on first demand and shares it between the nodes with that mask. A
// failed creation leaves the slot null, so the next call tries again.
GfxBuffer* TerrainPatchRenderer::GetIndexBuffer(int32_t mask)
{
    const int32_t slot = mask & 15;
    if (m_IndexBuffers[slot] != nullptr)
        return m_IndexBuffers[slot];
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    // The shared strip of the mask, as a list: a mask whose strip came out empty draws
    // nothing, the same as the patch meshes built from that strip.
    uint32_t count = 0;
    const uint16_t* strip = GetPatchIndexStrip(uint32_t(slot), count);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    AppendStripAsTriangles16(strip, count, indices);
    GfxBufferDesc desc;
    desc.size = uint32_t(indices.size() * sizeof(uint16_t));
    desc.target = kPatchBufferTargetIndex;
    desc.usage = 0;
    m_IndexBuffers[slot] = device->CreateBuffer(desc, indices.data());
    return m_IndexBuffers[slot];
}

void TerrainPatchRenderer::RecycleVertexBuffer(GfxBuffer* buffer)
{
    if (buffer != nullptr)
        m_FreeVertexBuffers.push_back(buffer);
}

// The vertex buffer goes to the free list, but the index buffer is shared and only forgotten. The
// pending flags can go as well, because the null pointers make PrepareBuffers fetch both buffers
// again.
void TerrainPatchRenderer::ReleaseNodeBuffers(PatchNode& node)
{
    RecycleVertexBuffer(node.vertexBuffer);
    node.vertexBuffer = nullptr;
    node.indexBuffer = nullptr;
    node.flags &= uint8_t(~(PatchNode::kRebuildVertices | PatchNode::kEdgeMaskChanged));
}

// Follows previousState, not state: buffers belong to the tree as it was last rendered, and
// SelectLOD has already overwritten the current states. Marking nodes hidden on the way out keeps
// them from being released a second time.
void TerrainPatchRenderer::ReleaseSubtree(PatchNode& node)
{
    if (node.previousState == PatchNode::kDrawn)
        ReleaseNodeBuffers(node);
    else if (node.previousState == PatchNode::kSplit && node.level > 0)
        for (int32_t c = 0; c < 4; ++c)
            ReleaseSubtree(NodeAt(2 * node.x + (c & 1), 2 * node.y + (c >> 1), node.level - 1));
    node.previousState = PatchNode::kHidden;
}

void TerrainPatchRenderer::Render(const PatchRenderContext& context)
{
    if (GetHeightmap() == nullptr || m_Nodes.empty())
        return;
    RenderSubtree(m_Nodes.back(), context);
}

// Compares the new state with that of the last Render, to queue what is drawn now and take back
// buffers from what was drawn then.
void TerrainPatchRenderer::RenderSubtree(PatchNode& node, const PatchRenderContext& context)
{
    const bool hasChildren = node.level > 0;
    if (node.state == PatchNode::kDrawn)
    {
        // True for an infinite error, which makes the vertices be rebuilt on every Render while it
        // lasts.
        const bool stale = node.error > std::numeric_limits<float>::max();
        // The mask is computed anew each time, since a neighbour may have changed level while this
        // node stayed as it was.
        node.SetDirty(node.previousState != PatchNode::kDrawn || stale, ComputeEdgeMask(node));
        Matrix4x4f matrix;
        matrix.SetTranslate(m_Position);
        // A near patch is queued once per splat material, and not at all without a list; a far one
        // is queued once with the base map.
        if ((node.flags & PatchNode::kNear) != 0)
        {
            if (context.splatMaterials != nullptr)
                for (Material* material : *context.splatMaterials)
                    DrawNodeWithMaterial(node, matrix, material, context);
        }
        else
            DrawNodeWithMaterial(node, matrix, context.basemapMaterial, context);
        // The patch has just replaced its finer descendants, so their buffers go back. The split
        // branch below handles the opposite change, where a drawn patch gives way to its children.
        if (node.previousState == PatchNode::kSplit && hasChildren)
            for (int32_t c = 0; c < 4; ++c)
                ReleaseSubtree(NodeAt(2 * node.x + (c & 1), 2 * node.y + (c >> 1), node.level - 1));
    }
    else if (node.state == PatchNode::kSplit && hasChildren)
    {
        if (node.previousState == PatchNode::kDrawn)
            ReleaseNodeBuffers(node);
        for (int32_t c = 0; c < 4; ++c)
            RenderSubtree(NodeAt(2 * node.x + (c & 1), 2 * node.y + (c >> 1), node.level - 1), context);
    }
    else
    {
        if (node.previousState == PatchNode::kSplit && hasChildren)
            for (int32_t c = 0; c < 4; ++c)
                ReleaseSubtree(NodeAt(2 * node.x + (c & 1), 2 * node.y + (c >> 1), node.level - 1));
        else if (node.previousState == PatchNode::kDrawn)
            ReleaseNodeBuffers(node);
    }
    // Set last, because the branches above still need the old value.
    node.previousState = node.state;
}

// Queues one draw of the node; a null material is still queued, with ID 0. If the pool has no
// element to give, this draw is left out.
void TerrainPatchRenderer::DrawNodeWithMaterial(PatchNode& node, const Matrix4x4f& matrix, Material* material, const PatchRenderContext& context)
{
    void* element = QuadTreeNodeRenderer::GetPool().Allocate();
    if (element == nullptr)
        return;
    QuadTreeNodeRenderer* renderer = new (element) QuadTreeNodeRenderer();
    // The matrix already moves the patch by m_Position, so the box must be relative to it: a
    // centre at x = 110 with the terrain at x = 100 becomes 10.
    const AABB local(node.bounds.m_Center - m_Position, node.bounds.m_Extent);
    const uint64_t sceneMask = context.cullingParameters != nullptr ? context.cullingParameters->sceneMask : kIntermediateDefaultSceneMask;
    renderer->Initialize(matrix, local, material != nullptr ? material->GetInstanceID() : 0, context.layer, sceneMask,
        context.castShadows != 0 ? 2 : 0, 1);
    // Receives the address of an element of m_Nodes, which resizing that array can invalidate.
    renderer->SetNode(this, &node, context.reflectionProbeUsage, context.probeAnchor);
    renderer->SetLightmapIndexAndST(context.lightmapIndex[0], context.lightmapScaleOffset[0], 0);
    renderer->SetLightmapIndexAndST(context.lightmapIndex[1], context.lightmapScaleOffset[1], 1);
    if (m_PropertyBlock != nullptr)
        renderer->SetPropertySheet(m_PropertyBlock);
    const int32_t camera = context.cullingParameters != nullptr ? context.cullingParameters->cameraReference.instanceID : 0;
    IntermediateRenderer::AddToRegistry(renderer, camera);
}

// Makes the tree look as if it had never been rendered, keeping coordinates, errors and boxes.
// Vertex buffers go to the free list for reuse rather than being deleted, and nothing is drawn
// again until SelectLOD has run.
void TerrainPatchRenderer::ResetNodes()
{
    for (PatchNode& node : m_Nodes)
    {
        if (node.vertexBuffer != nullptr || node.state == PatchNode::kDrawn)
            ReleaseNodeBuffers(node);
        node.state = PatchNode::kHidden;
        node.previousState = PatchNode::kHidden;
    }
}

void TerrainPatchRenderer::ReleaseAllNodeBuffers()
{
    for (PatchNode& node : m_Nodes)
    {
        // Buffers held by nodes join the free ones first, so the single loop below deletes both
        // kinds.
        RecycleVertexBuffer(node.vertexBuffer);
        node.vertexBuffer = nullptr;
        node.indexBuffer = nullptr;
    }
    for (GfxBuffer* buffer : m_FreeVertexBuffers)
        DeleteBuffer(buffer);
    m_FreeVertexBuffers.clear();
    m_FreeVertexBuffers.shrink_to_fit();
    for (GfxBuffer*& buffer : m_IndexBuffers)
    {
        DeleteBuffer(buffer);
        // Without this, GetIndexBuffer would go on returning the deleted buffer.
        buffer = nullptr;
    }
}

// Keeps the nodes and their states, so the same patches can be drawn again once a device is back:
// the flags and null pointers make PrepareBuffers build new buffers, and the vertex format is
// looked up afresh.
void TerrainPatchRenderer::ReleaseGfxResources()
{
    ReleaseAllNodeBuffers();
    for (PatchNode& node : m_Nodes)
        node.flags |= PatchNode::kRebuildVertices | PatchNode::kEdgeMaskChanged;
    m_VertexFormat = nullptr;
}

// With no nodes left, SelectLOD, EnforceNeighbours and Render do nothing until RebuildNodes fills
// the array again.
void TerrainPatchRenderer::Cleanup()
{
    ReleaseAllNodeBuffers();
    m_Nodes.clear();
    m_Nodes.shrink_to_fit();
}

// Returns null without a heightmap or when the mesh cannot be produced. The coordinates are not
// checked here and must lie within the level's grid.
Mesh* TerrainPatchRenderer::CreatePatchMesh(int32_t x, int32_t y, int32_t level)
{
    const Heightmap* map = GetHeightmap();
    if (map == nullptr)
        return nullptr;
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (mesh == nullptr)
        return nullptr;
    mesh->Reset();
    mesh->Awake(4);
    mesh->SetHideFlags(61);
    // The heightmap writes straight into the mesh's channels (float formats by default).
    const uint32_t channels = kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskTexCoord0;
    mesh->ResizeVertices(kPatchVertexCount, mesh->GetAvailableChannels() | channels);
    // The channel pointers are taken only after ResizeVertices, which sets up the storage they
    // point into.
    VertexData& vertices = mesh->GetWritableSharedMeshData().m_VertexData;
    map->FillPatchVertices(vertices.GetChannelPointer(kShaderChannelVertex), vertices.GetChannelStride(kShaderChannelVertex),
        vertices.GetChannelPointer(kShaderChannelNormal), vertices.GetChannelStride(kShaderChannelNormal), vertices.GetChannelPointer(kShaderChannelTexCoord0),
        vertices.GetChannelStride(kShaderChannelTexCoord0), x, y, level, this);
    mesh->SetBounds(map->GetPatchBounds(x, y, level));
    mesh->SetChannelsDirty(channels, false);
    uint32_t count = 0;
    // Mask 15 has all four edges at full detail, so these meshes are not stitched to coarser
    // neighbours.
    const uint16_t* strip = GetPatchIndexStrip(15, count);
    mesh->SetTriangles(strip, count, 0, kPrimitiveTriangleStrip, Mesh::kSource16Bit, 0);
    // The mesh's own box is its vertices', not the patch's enlarged culling box.
    mesh->RecalculateBounds();
    return mesh;
}

// Meshes are stored at y * n + x; with 2 levels there are 16, and patch (3, 1) is entry 7. A patch
// that fails leaves null in its place, so the positions of the others hold. Names carry x before
// y, as in "Data[3][1]".
void TerrainPatchRenderer::CreatePatchMeshes(dynamic_array<Mesh*>& meshes)
{
    Object* data = InstanceIDToObject(m_TerrainData);
    const int32_t n = 1 << m_LevelCount;
    meshes.resize_initialized(size_t(n) * size_t(n));
    for (int32_t y = 0; y < n; ++y)
    {
        for (int32_t x = 0; x < n; ++x)
        {
            Mesh* mesh = CreatePatchMesh(x, y, 0);
            if (mesh != nullptr && data != nullptr)
                mesh->SetName(FormatString("%s[%i][%i]", data->GetName(), x, y).c_str());
            meshes[size_t(y) * size_t(n) + size_t(x)] = mesh;
        }
    }
}

// Replaces the contents of out with one position-only mesh per finest patch whose box meets the
// given one. box must include the terrain's position, as the node boxes do. A level count that
// differs from the heightmap's gives an empty result, since the nodes would no longer match its
// patches.
void TerrainPatchRenderer::CollectPatchMeshData(dynamic_array<SharedMeshData*>& out, const AABB& box)
{
    out.resize_uninitialized(0);
    const Heightmap* map = GetHeightmap();
    if (map == nullptr || m_Nodes.empty() || map->GetLevels() != m_LevelCount)
        return;
    uint32_t count = 0;
    const uint16_t* strip = GetPatchIndexStrip(15, count);
    const int32_t n = 1 << m_LevelCount;
    for (int32_t y = 0; y < n; ++y)
    {
        for (int32_t x = 0; x < n; ++x)
        {
            const PatchNode& node = NodeAt(x, y, 0);
            if (!IntersectAABBAABB(node.bounds, box))
                continue;
            SharedMeshData* mesh = SharedMeshData::Create(kMemVertexData);
            if (mesh == nullptr)
                continue;
            // Puts positions in the first stream; the remaining entries are zero-initialised and
            // so hold no channels.
            const uint32_t streams[kMaxVertexStreams] = {kShaderChannelMaskVertex};
            mesh->m_VertexData.Resize(kPatchVertexCount, kShaderChannelMaskVertex, 0, streams, DefaultChannelFormats);
            map->FillPatchVertices(mesh->m_VertexData.GetChannelPointer(kShaderChannelVertex), mesh->m_VertexData.GetChannelStride(kShaderChannelVertex),
                nullptr, 0, nullptr, 0, x, y, 0, this);
            // Copied as raw bytes, two per index, so the mesh does not depend on the shared strip;
            // indexCount below counts indices, not bytes.
            mesh->m_IndexBuffer.assign(reinterpret_cast<const uint8_t*>(strip), reinterpret_cast<const uint8_t*>(strip + count));
            mesh->m_SubMeshes.resize_initialized(1);
            SubMesh& sub = mesh->m_SubMeshes[0];
            sub.firstByte = 0;
            sub.indexCount = count;
            sub.topology = kPrimitiveTriangleStrip;
            sub.baseVertex = 0;
            sub.firstVertex = 0;
            sub.vertexCount = kPatchVertexCount;
            sub.localAABB = node.bounds;
            out.push_back(mesh);
        }
    }
}
