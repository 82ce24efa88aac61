/*
 * Groups a terrain's billboard trees into a kd-tree and builds the quad meshes for its leaves.
 * BuildTreeBillboardBatchTree collects the trees and Split divides them; Insert later adds the
 * newest tree, dropping the mesh of the leaf it reaches. A mesh is filled by
 * BuildTreeBillboardMesh, and SortForViewCell then rewrites just its indices when the camera's
 * side changes. Nodes refer to trees by their index in the store, so the store must outlive the
 * nodes and keep its order.
 */
#include "Modules/terrain/TreeBillboardBatches.h"

#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TreePlacement.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/RectTransform.h"

#include <algorithm>
#include <cmath>

namespace
{
// Gives null for an index outside the prepared prototypes, negative ones included; callers handle
// that case themselves.
const PreparedTreePrototype* PrototypeOf(const TreeInstanceStore& store, const TreeInstance& instance)
{
    const auto& prepared = store.GetPreparedPrototypes();
    return instance.index >= 0 && size_t(instance.index) < prepared.size() ? &prepared[size_t(instance.index)] : nullptr;
}

// The tree's world box: its prototype's bounds scaled and moved to its world position.
MinMaxAABB TreeWorldBox(const TreeInstanceStore& store, int64_t tree, const Vector3f& position, const Vector3f& size)
{
    const TreeInstance& instance = store.m_TreeInstances[size_t(tree)];
    const Vector3f world = GetInstanceWorldPosition(instance, size, position);
    const PreparedTreePrototype* prototype = PrototypeOf(store, instance);
    // Without a prototype there is no size to use, so the box shrinks to the tree's position.
    if (prototype == nullptr)
        return MinMaxAABB(world, world);
    const AABB local = GetInstanceLocalBounds(instance, *prototype);
    return MinMaxAABB(AABB(local.m_Center + world, local.m_Extent));
}

Vector3f TreeWorldPosition(const TreeInstanceStore& store, int64_t tree, const Vector3f& position, const Vector3f& size)
{
    return GetInstanceWorldPosition(store.m_TreeInstances[size_t(tree)], size, position);
}

bool IsEmptyBox(const MinMaxAABB& box)
{
    return std::isinf(box.min.x) || std::isinf(box.min.y) || std::isinf(box.min.z) || std::isinf(box.max.x) || std::isinf(box.max.y) ||
        std::isinf(box.max.z);
}

MinMaxAABB ComputeTreeListBounds(const TreeInstanceStore& store, const dynamic_array<int64_t>& trees, const Vector3f& position, const Vector3f& size)
{
    MinMaxAABB bounds;
    for (int64_t tree : trees)
        bounds.Encapsulate(TreeWorldBox(store, tree, position, size));
    // An empty list leaves the box at its infinite start values. It is replaced by a point at the
    // terrain's position, so that no infinity reaches later calculations.
    if (IsEmptyBox(bounds))
        bounds = MinMaxAABB(position, position);
    return bounds;
}

// Sets the quads of the trees in the order given as the mesh's only sub-mesh; the
// index list is scratch (on the stack when small, else TempAlloc).
void SetQuadIndices(Mesh& mesh, const uint32_t* order, size_t count)
{
    StackOrTempArray<uint16_t> indices(count * 6);
    // A size mismatch means the scratch memory was not obtained; the mesh then keeps the indices
    // it had.
    if (indices.size() != count * 6)
        return;
    for (size_t i = 0; i < count; ++i)
    {
        // Each tree owns four consecutive vertices. Order entry 2 gives v = 8 and the triangles 8,
        // 9, 10 and 10, 9, 11. With 16-bit indices a mesh can hold at most 16384 trees, the last
        // one using vertices 65532 to 65535.
        const uint16_t v = uint16_t(4 * order[i]);
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)};
        std::copy(quad, quad + 6, indices.data() + 6 * i);
    }
    mesh.SetSubMeshCount(1, false);
    // Bounds must not be recalculated: a tree's four vertices all sit at its world position, so a
    // box made from them would miss the size of the quads.
    mesh.SetTriangles(indices.data(), uint32_t(indices.size()), 0, kPrimitiveTriangles, Mesh::kSource16Bit | Mesh::kDontRecalculateBounds, 0);
}

// Clamps to 0..1 and rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128.
uint8_t ColorByte(float c)
{
    c = std::min(std::max(c, 0.0f), 1.0f);
    return uint8_t(c * 255.0f + 0.5f);
}

// Stored row by row to match column + 3 * row, with the +z side first. The diagonals are not unit
// length, which does not matter because the directions serve only to compare trees within one
// cell.
const Vector3f kViewCellDirections[9] = {Vector3f(-1, 0, 1), Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(-1, 0, 0), Vector3f(0, 0, 0),
    Vector3f(1, 0, 0), Vector3f(-1, 0, -1), Vector3f(0, 0, -1), Vector3f(1, 0, -1)};
} // namespace

TreeBillboardBatchNode::TreeBillboardBatchNode(const TreeInstanceStore* treeStore, dynamic_array<int64_t>&& treeList)
    : store(treeStore)
    , trees(std::move(treeList))
{
}

void* TreeBillboardBatchNode::operator new(size_t size)
{
    return NewWithLabel(size, kMemTerrain, alignof(TreeBillboardBatchNode), "", __LINE__);
}

void TreeBillboardBatchNode::operator delete(void* pointer)
{
    FreeWithLabel(pointer, kMemTerrain);
}

// A node owns its mesh and both children, so deleting the root frees the whole tree. The store is
// not owned.
TreeBillboardBatchNode::~TreeBillboardBatchNode()
{
    if (mesh != nullptr)
        DestroyObjectImmediate(mesh);
    delete positive;
    delete negative;
}

// Bounds are set on interior nodes as well as leaves. The recursion ends because both children
// receive at least one tree, and so fewer than their parent.
void TreeBillboardBatchNode::Split(const Vector3f& position, const Vector3f& size, int32_t limit)
{
    bounds = ComputeTreeListBounds(*store, trees, position, size);
    if (trees.size() <= size_t(limit))
        return;
    Vector3f low(kInfinity, kInfinity, kInfinity), high(-kInfinity, -kInfinity, -kInfinity);
    for (int64_t tree : trees)
    {
        const Vector3f p = TreeWorldPosition(*store, tree, position, size);
        low = Min(low, p);
        high = Max(high, p);
    }
    const float hx = (high.x - low.x) / 2.0f;
    const float hz = (high.z - low.z) / 2.0f;
    if (std::fabs(hx) <= 1e-6f && std::fabs(hz) <= 1e-6f)
        return;
    // The plane runs through the middle of the longer side, with a tie going to z. For x from 10
    // to 50 and z from 0 to 20 the normal is x and the offset -30: a tree at x = 31 gives 1 and
    // goes to front, one at x = 30 gives 0 and goes to back.
    splitNormal = hx > hz ? Vector3f(1, 0, 0) : Vector3f(0, 0, 1);
    splitOffset = -Dot(splitNormal, (low + high) * 0.5f);
    dynamic_array<int64_t> front(kMemTerrain), back(kMemTerrain);
    for (int64_t tree : trees)
        (Dot(splitNormal, TreeWorldPosition(*store, tree, position, size)) + splitOffset > 0.0f ? front : back).push_back(tree);
    // Rounding can put all trees on one side. The node then stays a leaf, even above the limit,
    // instead of recursing without end.
    if (front.empty() || back.empty())
        return;
    // The trees now belong to the children, so an interior node gives up its list and the memory
    // behind it.
    trees.clear();
    trees.shrink_to_fit();
    positive = new TreeBillboardBatchNode(store, std::move(front));
    negative = new TreeBillboardBatchNode(store, std::move(back));
    positive->Split(position, size, limit);
    negative->Split(position, size, limit);
}

// The tree must already be appended to the store, as its index is taken from the store's size.
// Bounds grow on the way down, before it is known whether the leaf has room, so after a false
// result the tree is inside the bounds but in no leaf.
bool TreeBillboardBatchNode::Insert(const Vector3f& position, const Vector3f& size, int32_t limit)
{
    const int64_t tree = int64_t(store->m_TreeInstances.size()) - 1;
    const MinMaxAABB box = TreeWorldBox(*store, tree, position, size);
    bounds.Encapsulate(box);
    if (!IsLeaf())
    {
        // This has to be the same test as in Split, with 0 going to the negative side, or the tree
        // would land in a different leaf than after a build.
        const bool front = Dot(splitNormal, TreeWorldPosition(*store, tree, position, size)) + splitOffset > 0.0f;
        return (front ? positive : negative)->Insert(position, size, limit);
    }
    // No view cell is -1, so the stored value cannot match a real cell. The mesh goes as well,
    // because it has no quad for the new tree.
    sortedCell = -1;
    if (mesh != nullptr)
    {
        DestroyObjectImmediate(mesh);
        mesh = nullptr;
        drawnState = 0;
    }
    if (trees.empty())
    {
        trees.push_back(tree);
        bounds = ComputeTreeListBounds(*store, trees, position, size);
        return true;
    }
    // With a limit of 100 a leaf grows to 200 trees, and the next insertion is refused.
    if (trees.size() < size_t(2 * limit))
    {
        trees.push_back(tree);
        bounds.Encapsulate(box);
        return true;
    }
    return false;
}

void ComputeViewCellOrder(const TreeInstanceStore& store, const dynamic_array<int64_t>& trees, int32_t cell, uint32_t* order)
{
    // List order is written first, so order holds valid entries even when the function returns
    // before sorting.
    for (uint32_t k = 0; k < trees.size(); ++k)
        order[k] = k;
    if (cell == 4)
        return;
    const Vector3f& direction = GetViewCellDirection(cell);
    StackOrTempArray<float> keys(trees.size());
    if (keys.size() != trees.size())
        return;
    for (size_t k = 0; k < trees.size(); ++k)
        keys[k] = Dot(store.m_TreeInstances[size_t(trees[k])].position, direction);
    std::sort(order, order + trees.size(), [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
}

// The order refers to positions in trees, so the mesh must have been built from this same list.
// sortedCell is not changed here; keeping it in step is up to the caller.
void TreeBillboardBatchNode::SortForViewCell(int32_t cell)
{
    if (mesh == nullptr)
        return;
    StackOrTempArray<uint32_t> order(trees.size());
    if (order.size() != trees.size())
        return;
    ComputeViewCellOrder(*store, trees, cell, order.data());
    SetQuadIndices(*mesh, order.data(), order.size());
}

TreeBillboardBatchNode* BuildTreeBillboardBatchTree(const TreeInstanceStore& store, const Vector3f& position, const Vector3f& size, int32_t limit)
{
    dynamic_array<int64_t> trees(kMemDynamicArray);
    for (size_t i = 0; i < store.m_TreeInstances.size(); ++i)
    {
        const PreparedTreePrototype* prototype = PrototypeOf(store, store.m_TreeInstances[i]);
        // Trees of other kinds, and those without a prototype, are left out of the batches.
        if (prototype != nullptr && prototype->m_Kind == 1)
            trees.push_back(int64_t(i));
    }
    if (trees.empty())
        return nullptr;
    // The nodes keep their lists under the terrain label, so the collected indices are copied into
    // an array with that label before the root takes it over. The caller owns the returned root.
    dynamic_array<int64_t> list(kMemTerrain);
    list.assign(trees.begin(), trees.end());
    TreeBillboardBatchNode* root = new TreeBillboardBatchNode(&store, std::move(list));
    root->Split(position, size, limit);
    return root;
}

// Height plays no part. For a box from 0 to 10 in x and z, a point at x = 15, z = 5 is in column 2
// and row 1, so cell 5, whose direction is (1, 0, 0).
int32_t ComputeViewCell(const Vector3f& p, const MinMaxAABB& box)
{
    const int32_t column = p.x <= box.min.x ? 0 : (p.x <= box.max.x ? 1 : 2);
    const int32_t row = p.z > box.max.z ? 0 : (p.z > box.min.z ? 1 : 2);
    return column + 3 * row;
}

const Vector3f& GetViewCellDirection(int32_t cell)
{
    // An unknown cell falls back to cell 4, whose direction is zero.
    return kViewCellDirections[cell >= 0 && cell < 9 ? cell : 4];
}

Mesh* CreateTreeBillboardMesh(const char* name)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    if (mesh == nullptr)
        return nullptr;
    mesh->Reset();
    mesh->Awake(4);
    mesh->SetHideFlags(61);
    if (name != nullptr)
        mesh->SetName(name);
    return mesh;
}

void BuildTreeBillboardMesh(Mesh& mesh, const TreeInstanceStore& store, const int64_t* trees, size_t count, bool withIndices, const Rectf* rects,
    size_t rectCount, const Vector3f& position, const Vector3f& size)
{
    const size_t vertices = 4 * count;
    // The vertex arrays are scratch: the mesh copies them.
    StackOrTempArray<Vector3f> positions(vertices);
    StackOrTempArray<ColorRGBA32> colors(vertices);
    StackOrTempArray<Vector2f> atlas(vertices), offsets(vertices);
    if (positions.size() != vertices || colors.size() != vertices || atlas.size() != vertices || offsets.size() != vertices)
        return;
    MinMaxAABB meshBounds;
    for (size_t k = 0; k < count; ++k)
    {
        const TreeInstance& instance = store.m_TreeInstances[size_t(trees[k])];
        const PreparedTreePrototype* prototype = PrototypeOf(store, instance);
        // A tree without a prototype still gets its four vertices from default values, so that
        // quad k keeps belonging to list entry k.
        static const PreparedTreePrototype s_None;
        const PreparedTreePrototype& p = prototype != nullptr ? *prototype : s_None;
        const Rectf rect = instance.index >= 0 && size_t(instance.index) < rectCount ? rects[instance.index] : Rectf();
        const Vector3f world = GetInstanceWorldPosition(instance, size, position);
        const float H = p.m_BillboardHeight, T = p.m_BillboardTop, W = p.m_BillboardWidth;
        const float w = 0.5f * W * instance.widthScale * p.m_PrefabScale.x;
        const float r = 0.5f * std::max(H, W) * instance.widthScale * p.m_PrefabScale.x;
        const float v = instance.heightScale * p.m_PrefabScale.y;
        // The imposter image covers the larger of height and width, so a tree wider than tall has
        // a margin above and below. With H = 4, T = 3.5, W = 6 and scales of 1, pad is 1, above
        // 4.5 and below 1.5: together 6, the width.
        const float pad = std::max(0.0f, (W - H) / 2.0f);
        const float above = (T + pad) * v;
        const float below = (H - T + pad) * v;

        const bool linear = GetActiveColorSpace() == kLinearColorSpace;
        float channels[4];
        const uint8_t* tree = &instance.color.r;
        const uint8_t* light = &instance.lightmapColor.r;
        for (int32_t c = 0; c < 4; ++c)
        {
            // Tree colour and lightmap colour multiply: 128 and 128 give about 0.252, which is
            // byte 64 in gamma space. In linear space the three colour channels are converted, but
            // alpha is not.
            channels[c] = tree[c] / 255.0f * (light[c] / 255.0f);
            if (linear && c < 3)
                channels[c] = GammaToLinearSpace(channels[c]);
        }
        const ColorRGBA32 color(ColorByte(channels[0]), ColorByte(channels[1]), ColorByte(channels[2]), ColorByte(channels[3]));
        // The corners run bottom left, bottom right, top left, top right, the order SetQuadIndices
        // expects. The second component is the half size r, not a coordinate from the rectangle.
        const Vector2f atlasCoords[4] = {Vector2f(rect.x, -r), Vector2f(rect.x + rect.width, -r), Vector2f(rect.x, r), Vector2f(rect.x + rect.width, r)};
        const Vector2f offsetCoords[4] = {Vector2f(-w, -below), Vector2f(w, -below), Vector2f(-w, above), Vector2f(w, above)};
        for (size_t corner = 0; corner < 4; ++corner)
        {
            positions[4 * k + corner] = world;
            colors[4 * k + corner] = color;
            atlas[4 * k + corner] = atlasCoords[corner];
            offsets[4 * k + corner] = offsetCoords[corner];
        }
        // The box has half width w in both x and z because the quad may turn to any side. Its
        // height leaves out the margin: H = 4 and T = 3.5 reach from 0.5 below the position to 3.5
        // above it.
        const AABB box(Vector3f(world.x, world.y + (T - H / 2.0f) * v, world.z), Vector3f(w, H / 2.0f * v, w));
        meshBounds.Encapsulate(MinMaxAABB(box));
    }
    // Exactly the four channels: position, colour and two texture coordinates.
    mesh.ResizeVertices(uint32_t(vertices), (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0) |
        (1u << kShaderChannelTexCoord1));
    mesh.SetVertices(positions.data(), uint32_t(vertices));
    mesh.SetColors32(colors.data(), uint32_t(vertices));
    mesh.SetUV2D(0, atlas.data(), uint32_t(vertices));
    mesh.SetUV2D(1, offsets.data(), uint32_t(vertices));
    // Without trees the collected box was never filled, so a default box is set instead.
    mesh.SetBounds(count != 0 ? meshBounds.ToAABB() : AABB());
    if (withIndices)
    {
        StackOrTempArray<uint32_t> order(count);
        if (order.size() != count)
            return;
        for (uint32_t k = 0; k < count; ++k)
            order[k] = k;
        SetQuadIndices(mesh, order.data(), order.size());
    }
}
