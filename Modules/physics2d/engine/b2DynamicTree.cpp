/*
 * Implements a dynamic bounding box tree for collision queries, along with a growable stack of ids
 * and a ray test against a box. Leaves hold the proxies' enlarged boxes, and each interior node
 * has two children and a box around both. Nodes live in one array and refer to each other by
 * index, with -1 for none; unused slots form a free list. Inserting, removing or moving a proxy
 * attaches or detaches a leaf and then walks up to the root, where RefitUpwards restores heights
 * and boxes and Rebalance rotates uneven nodes. Ids stay valid when the array grows, but pointers
 * into it do not.
 */
#include "Modules/physics2d/engine/b2DynamicTree.h"

#include <cstring>
#include <new>

// Frees the array only after it has grown onto the heap, as m_inPlace is part of the object.
b2IndexStack::~b2IndexStack()
{
    if (m_ids != m_inPlace)
        b2Free(m_ids);
}

void b2IndexStack::Push(int32_t id)
{
    if (m_count == m_capacity)
    {
        int32_t* old = m_ids;
        m_capacity *= 2;
        m_ids = static_cast<int32_t*>(b2Alloc(int32_t(m_capacity * sizeof(int32_t))));
        std::memcpy(m_ids, old, m_count * sizeof(int32_t));
        // The first growth copies out of the in-place buffer, which must not be passed to b2Free;
        // later ones release the previous heap block.
        if (old != m_inPlace)
            b2Free(old);
    }
    m_ids[m_count++] = id;
}

// Links the slots from up to to - 1 into a free list, reusing parent as the next index. Height -1
// marks a slot as free, which the scans over the whole array depend on. The range must not be
// empty, since the last slot is written regardless.
static void ChainFreeTreeSlots(b2TreeSlot* slots, int32_t from, int32_t to)
{
    for (int32_t i = from; i < to - 1; ++i)
    {
        slots[i].parent = i + 1;
        slots[i].height = -1;
    }
    slots[to - 1].parent = -1;
    slots[to - 1].height = -1;
}

b2DynamicTree::b2DynamicTree()
{
    m_slotCapacity = 16;
    m_slots = static_cast<b2TreeSlot*>(b2Alloc(int32_t(m_slotCapacity * sizeof(b2TreeSlot))));
    for (int32_t i = 0; i < m_slotCapacity; ++i)
        new (&m_slots[i]) b2TreeSlot;
    ChainFreeTreeSlots(m_slots, 0, m_slotCapacity);
    m_freeList = 0;
}

b2DynamicTree::~b2DynamicTree()
{
    b2Free(m_slots);
}

// Hands out the first free slot as a leaf without a parent, and doubles the array if none is left.
// Growing moves the array, so references to slots taken before this call may dangle; keep indices
// across it. The box is left for the caller to fill.
int32_t b2DynamicTree::TakeSlot()
{
    if (m_freeList == -1)
    {
        b2TreeSlot* old = m_slots;
        int32_t oldCapacity = m_slotCapacity;
        m_slotCapacity *= 2;
        m_slots = static_cast<b2TreeSlot*>(b2Alloc(int32_t(m_slotCapacity * sizeof(b2TreeSlot))));
        std::memcpy(static_cast<void*>(m_slots), old, oldCapacity * sizeof(b2TreeSlot));
        b2Free(old);
        for (int32_t i = oldCapacity; i < m_slotCapacity; ++i)
            new (&m_slots[i]) b2TreeSlot;
        // An empty free list means that all old slots are in use, so m_slotCount equals the old
        // capacity. Growing from 16 to 32 thus chains slots 16 to 31 and hands out 16 first.
        ChainFreeTreeSlots(m_slots, m_slotCount, m_slotCapacity);
        m_freeList = m_slotCount;
    }
    int32_t id = m_freeList;
    b2TreeSlot& slot = m_slots[id];
    m_freeList = slot.parent;
    slot.parent = -1;
    slot.child1 = -1;
    slot.child2 = -1;
    slot.height = 0;
    slot.userData = nullptr;
    ++m_slotCount;
    return id;
}

// Puts the slot at the head of the free list, so it is the next one taken. This overwrites its
// parent link, so callers must read that beforehand.
void b2DynamicTree::ReleaseSlot(int32_t id)
{
    m_slots[id].parent = m_freeList;
    m_slots[id].height = -1;
    m_freeList = id;
    --m_slotCount;
}

int32_t b2DynamicTree::InsertProxy(const b2AABB& box, void* userData)
{
    int32_t id = TakeSlot();
    // The margin lets a proxy move a little without leaving its stored box, which saves tree
    // updates.
    b2Vec2 margin(b2_fatMargin, b2_fatMargin);
    m_slots[id].box.lower = box.lower - margin;
    m_slots[id].box.upper = box.upper + margin;
    m_slots[id].userData = userData;
    m_slots[id].height = 0;
    AttachLeaf(id);
    return id;
}

void b2DynamicTree::RemoveProxy(int32_t id)
{
    // Detaching comes first because it needs the leaf's parent link, which ReleaseSlot overwrites.
    DetachLeaf(id);
    ReleaseSlot(id);
}

// Returns false without touching the tree while the stored box still contains the new one, and
// true after reinserting the leaf. The id stays the same in both cases.
bool b2DynamicTree::UpdateProxy(int32_t id, const b2AABB& box, const b2Vec2& displacement)
{
    if (m_slots[id].box.Contains(box))
        return false;
    DetachLeaf(id);
    b2Vec2 margin(b2_fatMargin, b2_fatMargin);
    b2AABB fat;
    fat.lower = box.lower - margin;
    fat.upper = box.upper + margin;
    // Stretches the box only on the side the proxy is moving to, in expectation of further motion.
    // A displacement of (1,0) adds b2_displacementMultiplier to upper.x and leaves lower.x with
    // just the margin.
    b2Vec2 d = b2_displacementMultiplier * displacement;
    if (d.x < 0.0f)
        fat.lower.x += d.x;
    else
        fat.upper.x += d.x;
    if (d.y < 0.0f)
        fat.lower.y += d.y;
    else
        fat.upper.y += d.y;
    m_slots[id].box = fat;
    AttachLeaf(id);
    return true;
}

// Walks from an interior node to the root and restores height and box from the two children. The
// node passed in must not be a leaf, as both children are read without a check.
void b2DynamicTree::RefitUpwards(int32_t id)
{
    while (id != -1)
    {
        // A rotation may put another node at the top of this subtree, so the walk continues from
        // the returned id; going on from the old one would visit the new top a second time.
        id = Rebalance(id);
        b2TreeSlot& slot = m_slots[id];
        int32_t h1 = m_slots[slot.child1].height;
        int32_t h2 = m_slots[slot.child2].height;
        slot.height = 1 + (h1 > h2 ? h1 : h2);
        slot.box = b2Union(m_slots[slot.child1].box, m_slots[slot.child2].box);
        id = slot.parent;
    }
}

void b2DynamicTree::AttachLeaf(int32_t leaf)
{
    if (m_root == -1)
    {
        m_root = leaf;
        m_slots[leaf].parent = -1;
        return;
    }

    // Copied by value, because TakeSlot below may move the slot array.
    b2AABB leafBox = m_slots[leaf].box;
    int32_t index = m_root;
    while (!m_slots[index].IsLeaf())
    {
        const b2TreeSlot& node = m_slots[index];
        float area = node.box.Perimeter();
        float combined = b2Union(node.box, leafBox).Perimeter();
        // Cost of pairing the leaf with this whole subtree. The inheritance is the growth that
        // ancestors take on if the leaf goes deeper. With a node perimeter of 10 and a union of
        // 12, cost is 24 and inheritance 4; a leaf child whose union is 8 costs 12, so the descent
        // continues.
        float cost = 2.0f * combined;
        float inheritance = 2.0f * (combined - area);

        auto childCost = [&](int32_t child) {
            const b2TreeSlot& c = m_slots[child];
            float unionPerimeter = b2Union(leafBox, c.box).Perimeter();
            if (c.IsLeaf())
                return unionPerimeter + inheritance;
            // An interior child already exists, so only its growth counts, whereas a leaf child
            // would need a new parent with the full union perimeter.
            return unionPerimeter - c.box.Perimeter() + inheritance;
        };
        float cost1 = childCost(node.child1);
        float cost2 = childCost(node.child2);
        if (cost < cost1 && cost < cost2)
            break;
        index = cost1 < cost2 ? node.child1 : node.child2;
    }

    int32_t sibling = index;
    int32_t oldParent = m_slots[sibling].parent;
    // The new interior node takes the sibling's place and adopts both the sibling and the leaf.
    // Its slot is taken before any reference is formed, since the array may move here.
    int32_t newParent = TakeSlot();
    b2TreeSlot& parent = m_slots[newParent];
    parent.parent = oldParent;
    parent.userData = nullptr;
    parent.box = b2Union(leafBox, m_slots[sibling].box);
    parent.height = m_slots[sibling].height + 1;
    if (oldParent != -1)
    {
        if (m_slots[oldParent].child1 == sibling)
            m_slots[oldParent].child1 = newParent;
        else
            m_slots[oldParent].child2 = newParent;
    }
    else
    {
        m_root = newParent;
    }
    parent.child1 = sibling;
    parent.child2 = leaf;
    m_slots[sibling].parent = newParent;
    m_slots[leaf].parent = newParent;

    RefitUpwards(m_slots[leaf].parent);
}

// Removes the leaf together with its parent and lets the sibling take the parent's place. The
// leaf's own slot stays allocated, with a stale parent link, until the caller releases or attaches
// it.
void b2DynamicTree::DetachLeaf(int32_t leaf)
{
    if (leaf == m_root)
    {
        m_root = -1;
        return;
    }
    int32_t parent = m_slots[leaf].parent;
    int32_t grandParent = m_slots[parent].parent;
    int32_t sibling = m_slots[parent].child1 == leaf ? m_slots[parent].child2 : m_slots[parent].child1;
    if (grandParent != -1)
    {
        if (m_slots[grandParent].child1 == parent)
            m_slots[grandParent].child1 = sibling;
        else
            m_slots[grandParent].child2 = sibling;
        m_slots[sibling].parent = grandParent;
        ReleaseSlot(parent);
        // Only the ancestors have lost a leaf, so the refit starts at the grandparent. When the
        // parent was the root, the sibling's subtree is unchanged and needs no refit.
        RefitUpwards(grandParent);
    }
    else
    {
        m_root = sibling;
        m_slots[sibling].parent = -1;
        ReleaseSlot(parent);
    }
}

// Performs one rotation if the child heights differ by more than 1, and returns the id now at the
// top of the subtree. The taller child moves up, the node becomes its child1, and the children
// must already have correct heights.
int32_t b2DynamicTree::Rebalance(int32_t iA)
{
    b2TreeSlot* A = m_slots + iA;
    if (A->IsLeaf() || A->height < 2)
        return iA;
    int32_t iB = A->child1;
    int32_t iC = A->child2;
    b2TreeSlot* B = m_slots + iB;
    b2TreeSlot* C = m_slots + iC;
    int32_t balance = C->height - B->height;

    // Redirects the link from above to the new top, or m_root if the subtree was the whole tree.
    auto replaceInParent = [&](int32_t oldChild, int32_t newChild, int32_t parentId) {
        if (parentId == -1)
        {
            m_root = newChild;
            return;
        }
        if (m_slots[parentId].child1 == oldChild)
            m_slots[parentId].child1 = newChild;
        else
            m_slots[parentId].child2 = newChild;
    };
    auto maxHeight = [](int32_t a, int32_t b) { return a > b ? a : b; };

    if (balance > 1)
    {
        int32_t iF = C->child1;
        int32_t iG = C->child2;
        b2TreeSlot* F = m_slots + iF;
        b2TreeSlot* G = m_slots + iG;
        C->child1 = iA;
        C->parent = A->parent;
        A->parent = iC;
        replaceInParent(iA, iC, C->parent);
        // The taller grandchild stays near the top and the shorter one goes to A. With heights B
        // 0, C 2, F 1 and G 0, A receives G and gets height 1, and C keeps height 2 over two
        // children of height 1.
        if (F->height > G->height)
        {
            C->child2 = iF;
            A->child2 = iG;
            G->parent = iA;
            // A now lies below C, so its box and height must be computed first; those of C are
            // built from them.
            A->box = b2Union(B->box, G->box);
            C->box = b2Union(A->box, F->box);
            A->height = 1 + maxHeight(B->height, G->height);
            C->height = 1 + maxHeight(A->height, F->height);
        }
        else
        {
            C->child2 = iG;
            A->child2 = iF;
            F->parent = iA;
            A->box = b2Union(B->box, F->box);
            C->box = b2Union(A->box, G->box);
            A->height = 1 + maxHeight(B->height, F->height);
            C->height = 1 + maxHeight(A->height, G->height);
        }
        return iC;
    }
    // Mirror image of the case above: B rises, and A receives the shorter child of B in the child1
    // place that B has left.
    if (balance < -1)
    {
        int32_t iD = B->child1;
        int32_t iE = B->child2;
        b2TreeSlot* D = m_slots + iD;
        b2TreeSlot* E = m_slots + iE;
        B->child1 = iA;
        B->parent = A->parent;
        A->parent = iB;
        replaceInParent(iA, iB, B->parent);
        if (D->height > E->height)
        {
            B->child2 = iD;
            A->child1 = iE;
            E->parent = iA;
            A->box = b2Union(C->box, E->box);
            B->box = b2Union(A->box, D->box);
            A->height = 1 + maxHeight(C->height, E->height);
            B->height = 1 + maxHeight(A->height, D->height);
        }
        else
        {
            B->child2 = iE;
            A->child1 = iD;
            D->parent = iA;
            A->box = b2Union(C->box, D->box);
            B->box = b2Union(A->box, E->box);
            A->height = 1 + maxHeight(C->height, D->height);
            B->height = 1 + maxHeight(A->height, E->height);
        }
        return iB;
    }
    return iA;
}

int32_t b2DynamicTree::MaxBalance() const
{
    int32_t maxBalance = 0;
    for (int32_t i = 0; i < m_slotCapacity; ++i)
    {
        const b2TreeSlot& slot = m_slots[i];
        // Skips free slots at -1 and leaves at 0, which have no children to read, as well as nodes
        // of height 1, whose children are both leaves.
        if (slot.height <= 1)
            continue;
        int32_t balance = m_slots[slot.child2].height - m_slots[slot.child1].height;
        if (balance < 0)
            balance = -balance;
        if (balance > maxBalance)
            maxBalance = balance;
    }
    return maxBalance;
}

// Sums the perimeters of all used nodes relative to the root's, leaves included. A lower value
// means tighter boxes and fewer nodes visited per query; an empty tree gives 0.
float b2DynamicTree::AreaRatio() const
{
    if (m_root == -1)
        return 0.0f;
    float rootArea = m_slots[m_root].box.Perimeter();
    float total = 0.0f;
    for (int32_t i = 0; i < m_slotCapacity; ++i)
    {
        if (m_slots[i].height >= 0)
            total += m_slots[i].box.Perimeter();
    }
    return total / rootArea;
}

// Counts the height by recursion instead of reading the stored values, so it can be used to check
// them.
int32_t b2DynamicTree::ComputeHeight(int32_t id) const
{
    const b2TreeSlot& slot = m_slots[id];
    if (slot.IsLeaf())
        return 0;
    int32_t h1 = ComputeHeight(slot.child1);
    int32_t h2 = ComputeHeight(slot.child2);
    return 1 + (h1 > h2 ? h1 : h2);
}

// Discards the interior nodes and pairs up subtrees from the bottom, joining the two with the
// smallest common perimeter each time. Leaf ids survive. Every round compares all pairs, so the
// work grows with the cube of the leaf count, which suits occasional use rather than each step.
void b2DynamicTree::RebuildFromLeaves()
{
    // Requests room for at least one entry, so that an empty tree does not ask for a block of size
    // 0.
    int32_t* entries = static_cast<int32_t*>(b2Alloc(int32_t((m_slotCount > 0 ? m_slotCount : 1) * sizeof(int32_t))));
    int32_t count = 0;
    for (int32_t i = 0; i < m_slotCapacity; ++i)
    {
        if (m_slots[i].height < 0)
            continue;
        if (m_slots[i].IsLeaf())
        {
            m_slots[i].parent = -1;
            entries[count++] = i;
        }
        else
        {
            // A tree with n leaves has n - 1 interior nodes, so the slots released here are enough
            // for the rebuild and TakeSlot does not have to grow the array.
            ReleaseSlot(i);
        }
    }
    while (count > 1)
    {
        float minCost = FLT_MAX;
        int32_t iMin = -1, jMin = -1;
        for (int32_t i = 0; i < count; ++i)
        {
            for (int32_t j = i + 1; j < count; ++j)
            {
                float cost = b2Union(m_slots[entries[i]].box, m_slots[entries[j]].box).Perimeter();
                if (cost < minCost)
                {
                    minCost = cost;
                    iMin = i;
                    jMin = j;
                }
            }
        }
        int32_t index1 = entries[iMin];
        int32_t index2 = entries[jMin];
        int32_t parentId = TakeSlot();
        b2TreeSlot& parent = m_slots[parentId];
        parent.child1 = index1;
        parent.child2 = index2;
        int32_t h1 = m_slots[index1].height, h2 = m_slots[index2].height;
        parent.height = 1 + (h1 > h2 ? h1 : h2);
        parent.box = b2Union(m_slots[index1].box, m_slots[index2].box);
        parent.parent = -1;
        m_slots[index1].parent = parentId;
        m_slots[index2].parent = parentId;
        // Fills the gap at jMin with the last entry and puts the new parent at iMin. As iMin is
        // less than jMin, it cannot be the last entry, so nothing is lost. Joining 0 and 2 of [a,
        // b, c, d] leaves [parent, b, d].
        entries[jMin] = entries[count - 1];
        entries[iMin] = parentId;
        --count;
    }
    m_root = count == 1 ? entries[0] : -1;
    b2Free(entries);
}

// Shifts free slots too, which is harmless because a box is written again when its slot is reused.
// The tree's shape is unaffected, as all boxes move alike.
void b2DynamicTree::TranslateOrigin(const b2Vec2& newOrigin)
{
    for (int32_t i = 0; i < m_slotCapacity; ++i)
    {
        m_slots[i].box.lower -= newOrigin;
        m_slots[i].box.upper -= newOrigin;
    }
}

// Clips the segment against the box one axis at a time and keeps the range of fractions that lies
// within both. hit is written only on success. A ray that starts inside the box reports no hit,
// because its entry fraction is negative.
bool b2BoxCastRay(const b2AABB& box, b2RayHit* hit, const b2RayInput& input)
{
    float tmin = -FLT_MAX;
    float tmax = FLT_MAX;
    b2Vec2 p = input.p1;
    b2Vec2 d = input.p2 - input.p1;
    b2Vec2 normal;
    const float origin[2] = { p.x, p.y };
    const float direction[2] = { d.x, d.y };
    const float lower[2] = { box.lower.x, box.lower.y };
    const float upper[2] = { box.upper.x, box.upper.y };
    for (int32_t axis = 0; axis < 2; ++axis)
    {
        // Practically parallel to this pair of sides, where the division would blow up. The ray
        // misses if it starts outside them; otherwise this axis does not limit the range.
        if (std::fabs(direction[axis]) < b2_epsilon)
        {
            if (origin[axis] < lower[axis] || upper[axis] < origin[axis])
                return false;
            continue;
        }
        float inv = 1.0f / direction[axis];
        float t1 = (lower[axis] - origin[axis]) * inv;
        float t2 = (upper[axis] - origin[axis]) * inv;
        // The normal is negative when the ray enters through the lower side, and the swap below
        // marks entry through the upper one. A box from 1 to 2 on x, hit from 0 with a direction
        // of 4, gives fractions 0.25 and 0.5 and the normal (-1,0).
        float s = -1.0f;
        if (t1 > t2)
        {
            float tmp = t1;
            t1 = t2;
            t2 = tmp;
            s = 1.0f;
        }
        // The latest entry over both axes decides the hit, so its side replaces the normal found
        // earlier.
        if (t1 > tmin)
        {
            normal.SetZero();
            if (axis == 0)
                normal.x = s;
            else
                normal.y = s;
            tmin = t1;
        }
        tmax = std::fmin(tmax, t2);
        if (tmin > tmax)
            return false;
    }
    // Rejects entries behind the start or beyond maxFraction. A ray of almost no length skips both
    // axes and fails here too, since tmin is still -FLT_MAX.
    if (tmin < 0.0f || input.maxFraction < tmin)
        return false;
    hit->fraction = tmin;
    hit->normal = normal;
    return true;
}
