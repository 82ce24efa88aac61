#pragma once

#include "Modules/physics2d/engine/b2Shape.h"

#include <cstdint>

// A stack of ids with 256 entries in place; deeper traversals double into b2Alloc.
class b2IndexStack
{
public:
    b2IndexStack() = default;
    ~b2IndexStack();
    b2IndexStack(const b2IndexStack&) = delete;
    b2IndexStack& operator=(const b2IndexStack&) = delete;

    void Push(int32_t id);
    int32_t Pop() { return m_ids[--m_count]; }
    bool IsEmpty() const { return m_count == 0; }

private:
    static constexpr int32_t kInPlace = 256;
    int32_t m_inPlace[kInPlace];
    int32_t* m_ids = m_inPlace;
    int32_t m_count = 0;
    int32_t m_capacity = kInPlace;
};

struct b2TreeSlot
{
    b2AABB box;
    void* userData = nullptr;
    int32_t parent = -1; // next free slot for a free slot
    int32_t child1 = -1;
    int32_t child2 = -1;
    int32_t height = -1; // 0 leaf, -1 free

    bool IsLeaf() const { return child1 == -1; }
};

// A bounding-volume tree of fat boxes (each leaf's box grown by the fat margin and
// stretched along its motion), balanced by rotations. Proxy ids are slot indices
// and stay valid while the proxy exists.
class b2DynamicTree
{
public:
    b2DynamicTree();
    ~b2DynamicTree();
    b2DynamicTree(const b2DynamicTree&) = delete;
    b2DynamicTree& operator=(const b2DynamicTree&) = delete;

    int32_t InsertProxy(const b2AABB& box, void* userData);
    void RemoveProxy(int32_t id);
    // True when the leaf left its fat box and was re-inserted.
    bool UpdateProxy(int32_t id, const b2AABB& box, const b2Vec2& displacement);

    const b2AABB& GetFatBox(int32_t id) const { return m_slots[id].box; }
    void* GetUserData(int32_t id) const { return m_slots[id].userData; }

    // callback(id) -> bool: false ends the query.
    template<typename Callback>
    void Query(Callback&& callback, const b2AABB& box) const;
    // callback(const b2RayInput&, id) -> float: 0 ends the cast, a positive value
    // clips the ray there, a negative value goes on unchanged.
    template<typename Callback>
    void CastRay(Callback&& callback, const b2RayInput& input) const;

    int32_t Height() const { return m_root == -1 ? 0 : m_slots[m_root].height; }
    int32_t MaxBalance() const;
    float AreaRatio() const;
    int32_t ComputeHeight(int32_t id) const;
    void RebuildFromLeaves();
    void TranslateOrigin(const b2Vec2& newOrigin);

    int32_t Root() const { return m_root; }
    int32_t SlotCapacity() const { return m_slotCapacity; }
    int32_t SlotCount() const { return m_slotCount; }
    const b2TreeSlot& Slot(int32_t id) const { return m_slots[id]; }

private:
    int32_t TakeSlot();
    void ReleaseSlot(int32_t id);
    void AttachLeaf(int32_t leaf);
    void DetachLeaf(int32_t leaf);
    int32_t Rebalance(int32_t id);
    void RefitUpwards(int32_t id);

    int32_t m_root = -1;
    b2TreeSlot* m_slots = nullptr;
    int32_t m_slotCount = 0;
    int32_t m_slotCapacity = 0;
    int32_t m_freeList = -1;
};

template<typename Callback>
void b2DynamicTree::Query(Callback&& callback, const b2AABB& box) const
{
    b2IndexStack stack;
    stack.Push(m_root);
    while (!stack.IsEmpty())
    {
        int32_t id = stack.Pop();
        if (id == -1)
            continue;
        const b2TreeSlot& slot = m_slots[id];
        if (!b2Overlap(slot.box, box))
            continue;
        if (slot.IsLeaf())
        {
            if (!callback(id))
                return;
        }
        else
        {
            stack.Push(slot.child1);
            stack.Push(slot.child2);
        }
    }
}

template<typename Callback>
void b2DynamicTree::CastRay(Callback&& callback, const b2RayInput& input) const
{
    b2Vec2 p1 = input.p1;
    b2Vec2 p2 = input.p2;
    b2Vec2 r = b2Normalized(p2 - p1);
    b2Vec2 v(-r.y, r.x);
    b2Vec2 absV = b2Abs(v);
    float maxFraction = input.maxFraction;

    b2AABB segmentBox;
    b2Vec2 t = p1 + maxFraction * (p2 - p1);
    segmentBox.lower = b2Min(p1, t);
    segmentBox.upper = b2Max(p1, t);

    b2IndexStack stack;
    stack.Push(m_root);
    while (!stack.IsEmpty())
    {
        int32_t id = stack.Pop();
        if (id == -1)
            continue;
        const b2TreeSlot& slot = m_slots[id];
        if (!b2Overlap(slot.box, segmentBox))
            continue;
        b2Vec2 c = slot.box.Center();
        b2Vec2 h = slot.box.Extents();
        if (std::fabs(b2Dot(v, p1 - c)) - b2Dot(absV, h) > 0.0f)
            continue;
        if (slot.IsLeaf())
        {
            b2RayInput subInput;
            subInput.p1 = input.p1;
            subInput.p2 = input.p2;
            subInput.maxFraction = maxFraction;
            float value = callback(subInput, id);
            if (value == 0.0f)
                return;
            if (value > 0.0f)
            {
                maxFraction = value;
                t = p1 + maxFraction * (p2 - p1);
                segmentBox.lower = b2Min(p1, t);
                segmentBox.upper = b2Max(p1, t);
            }
        }
        else
        {
            stack.Push(slot.child1);
            stack.Push(slot.child2);
        }
    }
}

// Slab test of a ray against a box; nothing in the engine calls it.
bool b2BoxCastRay(const b2AABB& box, b2RayHit* hit, const b2RayInput& input);
