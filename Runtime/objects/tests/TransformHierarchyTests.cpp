/*
 * Checks the slot storage that the transforms of one tree share: parallel arrays indexed by slot,
 * where nextIndices threads the used slots in depth-first order and the free slots in a second
 * chain. The tests build small trees, then move, detach, resize, destroy or dissolve parts of
 * them, and compare the arrays with the object links through ExpectConsistent. MakeChainTree
 * supplies the usual six-node tree. Crossing to another tree or changing the capacity can replace
 * a transform's slot or hierarchy, so the tests read them again from the transforms after such a
 * step.
 */
#include "Runtime/objects/TransformHierarchy.h"

#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
// The slots of the depth-first chain from slot 0.
std::vector<int32_t> Chain(const TransformHierarchy& hierarchy)
{
    std::vector<int32_t> slots;
    // Slot 0 belongs to the root, so the walk starts there, and a negative link ends it. A cycle
    // in the links would keep this loop from ending.
    for (int32_t slot = 0; slot >= 0; slot = hierarchy.nextIndices[slot])
        slots.push_back(slot);
    return slots;
}

// Free slots reuse nextIndices for their own chain, which starts at firstFree. The result is empty
// when firstFree is -1. Order matters to callers, since the front slot is the next one handed out.
std::vector<int32_t> FreeChain(const TransformHierarchy& hierarchy)
{
    std::vector<int32_t> slots;
    for (int32_t slot = hierarchy.firstFree; slot >= 0; slot = hierarchy.nextIndices[slot])
        slots.push_back(slot);
    return slots;
}

// Checks the storage against the object links: the chain lists the tree in
// depth-first order, parent indices and deep child counts agree, every transform
// points back at its slot.
void ExpectConsistent(Transform* root)
{
    TransformHierarchy& hierarchy = *root->GetHierarchy();
    const std::vector<Transform*> subtree = CollectSubtree(root);
    const std::vector<int32_t> chain = Chain(hierarchy);
    // The loop below uses one index for both lists, so unequal sizes must stop here. ASSERT_EQ
    // returns from this helper alone; the calling test carries on.
    ASSERT_EQ(subtree.size(), chain.size());
    EXPECT_EQ(subtree.size(), hierarchy.deepChildCounts[0]);
    for (size_t i = 0; i < subtree.size(); ++i)
    {
        Transform* t = subtree[i];
        EXPECT_EQ(&hierarchy, t->GetHierarchy());
        EXPECT_EQ(uint32_t(chain[i]), t->GetHierarchyIndex());
        EXPECT_EQ(t, hierarchy.transforms[chain[i]]);
        // The root has no parent and stores -1.
        EXPECT_EQ(t->GetParent() != nullptr ? int32_t(t->GetParent()->GetHierarchyIndex()) : -1, hierarchy.parentIndices[chain[i]]);
        // Deep child counts include the transform itself: a leaf counts 1, and b with its child c
        // counts 2.
        EXPECT_EQ(CollectSubtree(t).size(), hierarchy.deepChildCounts[chain[i]]);
    }
    // Used and free slots must add up to the capacity, so a slot that drops out of both chains
    // shows up here.
    EXPECT_EQ(hierarchy.capacity, chain.size() + FreeChain(hierarchy).size());
}

struct ChainTree
{
    Transform* root;
    std::vector<Transform*> nodes; // root first
};

// root - a - b - c (a chain) plus leaves: root has children a, d; a has b, e; b has c.
ChainTree MakeChainTree()
{
    ChainTree tree;
    tree.root = NewTransform();
    Transform* a = NewChild(tree.root);
    Transform* d = NewChild(tree.root);
    Transform* b = NewChild(a);
    Transform* e = NewChild(a);
    Transform* c = NewChild(b);
    // Depth-first order, not creation order. Tests pick nodes by position: 1 is a, 2 is b, 3 is c,
    // 4 is e and 5 is d.
    tree.nodes = {tree.root, a, b, c, e, d};
    return tree;
}
}

// A fresh storage has no used slots: the free chain runs from slot 0 to the last one, and -1 marks
// the missing links and the missing dispatch entry. Destroy is also called with null.
TEST(TransformHierarchy, CreateChainsEverySlotAsFree)
{
    TransformHierarchy* single = TransformHierarchy::Create(1, kMemTransform);
    EXPECT_EQ(0, single->firstFree);
    EXPECT_EQ(-1, single->nextIndices[0]);
    EXPECT_EQ(-1, single->prevIndices[0]);
    EXPECT_EQ(-1, single->changeDispatchIndex);
    single->TakeFreeSlots(0);
    EXPECT_EQ(-1, single->firstFree);
    TransformHierarchy::Destroy(single);
    TransformHierarchy::Destroy(nullptr);

    TransformHierarchy* four = TransformHierarchy::Create(4, kMemTransform);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), FreeChain(*four));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(four->localTransforms) % 16);
    TransformHierarchy::Destroy(four);
}

TEST(TransformHierarchy, LocalAndCombinedTransformTypes)
{
    struct Case
    {
        Vector3f scale;
        uint32_t type;
    };
    // The type is a set of bits: 0 for unit scale within a small tolerance (1.00005 passes), 1 for
    // uniform, 2 for non-uniform, and 4 added for an odd number of negative components. So (-1,
    // -1, 1) gives 2 because two signs cancel, while (-1, -1, -1) gives 6 although its magnitudes
    // match. Zero on all axes counts as uniform, and -0.0 counts as negative.
    const Case cases[] = {
        {{1, 1, 1}, 0}, {{1, 1, 1.00005f}, 0}, {{2, 2, 2}, 1}, {{1, 1, 2}, 2}, {{-1, 1, 1}, 6}, {{-1, -1, 1}, 2},
        {{-1, -1, -1}, 6}, {{0, 0, 0}, 1}, {{-0.0f, 1, 1}, 6},
    };
    Transform* transform = NewTransform();
    for (const Case& c : cases)
    {
        transform->SetLocalScale(c.scale);
        EXPECT_EQ(c.type, transform->GetHierarchy()->ComputeLocalTransformType(transform->GetHierarchyIndex()))
            << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }

    // Types combine down the tree. Both scales are type 6 locally, but the two mirrorings cancel
    // in the child's combined type while the non-uniform bit stays, which leaves 2. The
    // grandchild's uniform scale adds nothing to a type that is already non-uniform.
    Transform* parent = NewTransform(Vector3f::zero, Quaternionf::identity, Vector3f(-1, 1, 1));
    Transform* child = NewChild(parent, Vector3f::zero, Quaternionf::identity, Vector3f(-1, 1, 1));
    EXPECT_EQ(6u, parent->GetTransformType());
    EXPECT_EQ(2u, child->GetTransformType());
    Transform* grandchild = NewChild(child, Vector3f::zero, Quaternionf::identity, Vector3f(2, 2, 2));
    EXPECT_EQ(2u, grandchild->GetTransformType());
    DestroyTransformTree(parent);
    DestroyTransformTree(transform);
}

TEST(TransformHierarchy, SubtreesAreContiguousChainRuns)
{
    ChainTree tree = MakeChainTree();
    ExpectConsistent(tree.root);
    TransformHierarchy& hierarchy = *tree.root->GetHierarchy();
    Transform* b = tree.nodes[2];
    // b's run is two slots long: b, then c directly after it, with c also the last descendant. A
    // subtree can therefore be walked by taking deepChildCounts slots along nextIndices.
    EXPECT_EQ(2u, hierarchy.deepChildCounts[b->GetHierarchyIndex()]);
    EXPECT_EQ(tree.nodes[3]->GetHierarchyIndex(), uint32_t(hierarchy.nextIndices[b->GetHierarchyIndex()]));
    EXPECT_EQ(tree.nodes[3]->GetHierarchyIndex(), b->GetLastDescendantIndex());
    EXPECT_EQ(6u, tree.root->CountSubtree());
    DestroyTransformTree(tree.root);
}

TEST(TransformHierarchy, MovesInsideATreeKeepSlotsAndMovesAcrossTreesCopy)
{
    ChainTree tree = MakeChainTree();
    Transform* b = tree.nodes[2];
    Transform* d = tree.nodes[5];
    std::vector<uint32_t> slotsBefore;
    for (Transform* t : tree.nodes)
        slotsBefore.push_back(t->GetHierarchyIndex());
    // Inside one tree the move rewrites links and counts but leaves each transform in its slot.
    // Slot order and chain order are independent: b and c now follow d in the chain.
    ASSERT_TRUE(b->SetParent(d, Transform::kLocalPositionStays));
    for (size_t i = 0; i < tree.nodes.size(); ++i)
        EXPECT_EQ(slotsBefore[i], tree.nodes[i]->GetHierarchyIndex());
    ExpectConsistent(tree.root);

    // Into another tree: the old slots return to the free chain and are reused next.
    ChainTree other = MakeChainTree();
    // Read before the move, because afterwards b and c hold slots in the other tree's storage.
    const uint32_t bSlot = b->GetHierarchyIndex();
    const uint32_t cSlot = tree.nodes[3]->GetHierarchyIndex();
    ASSERT_TRUE(b->SetParent(other.root, Transform::kLocalPositionStays));
    EXPECT_EQ(other.root->GetHierarchy(), b->GetHierarchy());
    ExpectConsistent(tree.root);
    ExpectConsistent(other.root);
    // The freed slots go to the front of the free chain in subtree order, so the next child
    // created takes b's former slot.
    const std::vector<int32_t> freed = FreeChain(*tree.root->GetHierarchy());
    EXPECT_EQ(int32_t(bSlot), freed[0]);
    EXPECT_EQ(int32_t(cSlot), freed[1]);
    Transform* newcomer = NewChild(tree.nodes[1]);
    EXPECT_EQ(bSlot, newcomer->GetHierarchyIndex());
    ExpectConsistent(tree.root);

    DestroyTransformTree(tree.root);
    DestroyTransformTree(other.root);
}

TEST(TransformHierarchy, DetachingMakesAnExactHierarchyAndAttachingGrowsTheTargetByDoubling)
{
    ChainTree tree = MakeChainTree();
    Transform* b = tree.nodes[2];
    // b and c leave together, so their new storage has room for exactly 2. Adding a child finds it
    // full and makes it grow, whereas the second detach, with 3 transforms, gives an exact size
    // again.
    ASSERT_TRUE(b->SetParent(nullptr, Transform::kLocalPositionStays));
    EXPECT_EQ(2u, b->GetHierarchyCapacity());
    NewChild(b);
    EXPECT_EQ(3u, b->GetHierarchyCount());
    EXPECT_EQ(6u, b->GetHierarchyCapacity()); // 2 x (2 + 1)
    ASSERT_TRUE(b->SetParent(tree.nodes[1], Transform::kLocalPositionStays));
    ExpectConsistent(tree.root);

    ASSERT_TRUE(b->SetParent(nullptr, Transform::kLocalPositionStays));
    EXPECT_EQ(3u, b->GetHierarchyCapacity());
    EXPECT_EQ(0u, b->GetHierarchyIndex());
    ExpectConsistent(b);
    ExpectConsistent(tree.root);

    // A root of four transforms joins a full hierarchy of five: 2 x (5 + 4).
    Transform* four = NewTransform();
    for (int i = 0; i < 3; ++i)
        NewChild(four);
    Transform* full = NewTransform();
    for (int i = 0; i < 4; ++i)
        NewChild(full);
    // Trims the storage to its 5 transforms, so no free slot is left and the join below has to
    // grow it.
    full->SetHierarchyCapacity(5);
    ASSERT_EQ(5u, full->GetHierarchyCapacity());
    ASSERT_TRUE(four->SetParent(full, Transform::kLocalPositionStays));
    EXPECT_EQ(18u, full->GetHierarchyCapacity());
    ExpectConsistent(full);

    DestroyTransformTree(tree.root);
    DestroyTransformTree(b);
    DestroyTransformTree(full);
}

TEST(TransformHierarchy, SetHierarchyCapacityRewritesSlotsInDepthFirstOrder)
{
    ChainTree tree = MakeChainTree();
    Transform* b = tree.nodes[2];
    Transform* d = tree.nodes[5];
    // Puts the slots out of step with the tree, so that the rewrite has something to do.
    // Depth-first order is now root, a, e, d, b, c, and these end up in slots 0 to 5.
    ASSERT_TRUE(b->SetParent(d, Transform::kLocalPositionStays));
    const TransformHierarchy* before = tree.root->GetHierarchy();
    // Asking for the current capacity keeps the same storage. The saved pointer is compared, never
    // followed.
    tree.root->SetHierarchyCapacity(tree.root->GetHierarchyCapacity());
    EXPECT_EQ(before, tree.root->GetHierarchy());

    tree.root->SetHierarchyCapacity(20);
    EXPECT_EQ(20u, tree.root->GetHierarchyCapacity());
    const std::vector<Transform*> order = CollectSubtree(tree.root);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(uint32_t(i), order[i]->GetHierarchyIndex());
    ExpectConsistent(tree.root);
    DestroyTransformTree(tree.root);
}

TEST(TransformHierarchy, DestroyingASubtreeFreesItsSlotsCountsAndIds)
{
    ChainTree tree = MakeChainTree();
    TransformHierarchy& hierarchy = *tree.root->GetHierarchy();
    Transform* a = tree.nodes[1];
    Transform* b = tree.nodes[2];
    // Ids are handed out per slot on request; asking again for b's slot returns the id it already
    // has.
    const int32_t idB = hierarchy.AcquireTransformId(b->GetHierarchyIndex());
    const int32_t idC = hierarchy.AcquireTransformId(tree.nodes[3]->GetHierarchyIndex());
    EXPECT_EQ(idB, hierarchy.AcquireTransformId(b->GetHierarchyIndex()));
    const uint32_t aCount = hierarchy.deepChildCounts[a->GetHierarchyIndex()];

    const size_t freeBefore = FreeChain(hierarchy).size();
    // Collected while b and c are still in place, since the test has to delete both objects itself
    // after the removal.
    std::vector<Transform*> doomed = CollectSubtree(b);
    b->RemoveFromParentForDestroy(Transform::kDestroyingGameObject);
    // Each ancestor loses the 2 slots of b and c: a goes from 4 to 2 and the root from 6 to 4.
    EXPECT_EQ(aCount - 2, hierarchy.deepChildCounts[a->GetHierarchyIndex()]);
    EXPECT_EQ(4u, hierarchy.deepChildCounts[0]);
    EXPECT_EQ(1u, a->GetChildrenCount());
    EXPECT_EQ(freeBefore + 2, FreeChain(hierarchy).size());
    for (Transform* t : doomed)
        DeleteObject(t);
    ExpectConsistent(tree.root);

    // The released ids come back, last released first.
    Transform* fresh = NewChild(tree.root);
    Transform* second = NewChild(tree.root);
    // c's id was released after b's, so it is the first to be handed out again.
    EXPECT_EQ(idC, fresh->GetHierarchy()->AcquireTransformId(fresh->GetHierarchyIndex()));
    EXPECT_EQ(idB, second->GetHierarchy()->AcquireTransformId(second->GetHierarchyIndex()));
    DestroyTransformTree(tree.root);
}

TEST(TransformHierarchy, DissolvingCopiesPosesBackAndAwakeRebuilds)
{
    Transform* root = NewTransform(Vector3f(1, 2, 3));
    Transform* child = NewChild(root, Vector3f(4, 5, 6), Quaternionf::identity, Vector3f(2, 2, 2));
    root->DissolveHierarchy();
    EXPECT_EQ(nullptr, root->GetHierarchy());
    EXPECT_EQ(nullptr, child->GetHierarchy());
    // Waking the child alone rebuilds the storage for the whole tree, with an exact capacity of 2.
    // The child's world position is (1+4, 2+5, 3+6); its own scale of 2 plays no part in that.
    child->Awake(kAwakeFromLoad);
    ASSERT_NE(nullptr, root->GetHierarchy());
    EXPECT_EQ(Vector3f(4, 5, 6), child->GetLocalPosition());
    EXPECT_EQ(Vector3f(2, 2, 2), child->GetLocalScale());
    EXPECT_EQ(Vector3f(5, 7, 9), child->GetPosition());
    EXPECT_EQ(2u, root->GetHierarchyCapacity());
    ExpectConsistent(root);
    DestroyTransformTree(root);
}
