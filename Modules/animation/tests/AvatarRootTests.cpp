// Path hashes and the search for a skeleton's root in a GameObject hierarchy.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/bindings/AvatarRoot.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The CRC covers the bytes up to the terminating zero, so an empty path hashes nothing and gives
// 0, the ID that PathSkeleton stores for its root.
uint32_t RootPathCrc(const char* text)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(strlen(text))));
}

// A skeleton of paths below its root node 0: (path, parent index).
struct PathSkeleton
{
    // The destructor body returns the skeleton to this heap before the heap member itself is
    // destroyed.
    HeapRuntimeAllocator heap{kMemAnimation};
    Skeleton* skeleton = nullptr;
    std::vector<uint32_t> nameIDs;
    explicit PathSkeleton(const std::vector<std::pair<const char*, int32_t>>& nodes)
    {
        // One node more than the list has, for the root. Entry i of the list becomes node i + 1,
        // so the 1 in {"A/B", 1} means the node of the first entry.
        skeleton = CreateSkeleton(uint32_t(nodes.size() + 1), 0, heap);
        skeleton->m_Node[0].m_ParentId = -1;
        skeleton->m_ID[0] = 0;
        nameIDs.push_back(RootPathCrc(""));
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            skeleton->m_Node[i + 1].m_ParentId = nodes[i].second;
            skeleton->m_Node[i + 1].m_AxesId = -1;
            skeleton->m_ID[i + 1] = RootPathCrc(nodes[i].first);
            // The node ID hashes the whole path and the name ID just its last part: "A/B" gives
            // the CRC of "A/B" and that of "B". The root's entry in front keeps both arrays on the
            // same index.
            const char* slash = strrchr(nodes[i].first, '/');
            nameIDs.push_back(RootPathCrc(slash != nullptr ? slash + 1 : nodes[i].first));
        }
    }
    ~PathSkeleton() { DestroySkeleton(skeleton, heap); }
};

class AvatarRootTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Objects made with a parent go with their root's subtree, so a test must make its top
        // objects through Root or they are left behind.
        for (GameObject* root : m_Roots)
            DeleteGameObjectSubtree(root);
    }
    GameObject* Root(const char* name)
    {
        GameObject* root = MakeGameObject(name);
        m_Roots.push_back(root);
        return root;
    }
    std::vector<GameObject*> m_Roots;
};
} // namespace

TEST(PathHash, ExtendsTheRunningStateWithSlashes)
{
    // The state is a CRC before its final inversion: it starts with all bits set, and ~ turns it
    // into the value zlib returns.
    const uint32_t empty = 0xFFFFFFFFu;
    const uint32_t a = ExtendPathHash(&empty, "A");
    EXPECT_EQ(RootPathCrc("A"), ~a) << "no slash before the first name";
    EXPECT_EQ(RootPathCrc("A/B"), ~ExtendPathHash(&a, "B"));
    EXPECT_EQ(RootPathCrc("A/B/C"), ~ExtendPathHash(&a, "B/C")) << "a name's own slash is hashed as it is";
    EXPECT_EQ(RootPathCrc("A"), ~a) << "the state passed in stays";
}

TEST_F(AvatarRootTest, HierarchicalSearchScoresPathsBelowEachCandidate)
{
    PathSkeleton skeleton({{"A", 0}, {"A/B", 1}, {"C", 0}});
    GameObject* top = Root("Top");
    GameObject* r = MakeGameObject("R", top);
    GameObject* a = MakeGameObject("A", r);
    MakeGameObject("B", a);
    MakeGameObject("C", r);
    Transform& topTransform = *top->GetTransformPtr();
    EXPECT_EQ(r->GetTransformPtr(), FindAvatarRoot(*skeleton.skeleton, skeleton.nameIDs.data(), topTransform, true));
    const uint32_t empty = 0xFFFFFFFFu;
    // Seen from R the paths are "A", "A/B" and "C", which gives 3. Seen from Top they begin with
    // "R", which the skeleton doesn't hold, so Top scores 0.
    EXPECT_EQ(3, CountMatchingSubtree(*r->GetTransformPtr(), *skeleton.skeleton, 0, &empty));
    EXPECT_EQ(0, CountMatchingSubtree(topTransform, *skeleton.skeleton, 0, &empty));

    // Children in another order are found all the same.
    GameObject* other = Root("Other");
    MakeGameObject("C", other);
    GameObject* a2 = MakeGameObject("A", other);
    MakeGameObject("B", a2);
    EXPECT_EQ(3, CountMatchingSubtree(*other->GetTransformPtr(), *skeleton.skeleton, 0, &empty));
}

TEST_F(AvatarRootTest, TiesGoToTheFirstInPreOrderAndARootAloneFindsNothing)
{
    PathSkeleton skeleton({{"A", 0}, {"C", 0}});
    GameObject* top = Root("Top");
    GameObject* first = MakeGameObject("First", top);
    MakeGameObject("A", first);
    MakeGameObject("C", first);
    GameObject* second = MakeGameObject("Second", top);
    MakeGameObject("A", second);
    MakeGameObject("C", second);
    // First and Second both match "A" and "C", a tie at 2.
    EXPECT_EQ(first->GetTransformPtr(), FindAvatarRoot(*skeleton.skeleton, skeleton.nameIDs.data(), *top->GetTransformPtr(), true));

    PathSkeleton rootOnly({});
    EXPECT_EQ(nullptr, FindAvatarRoot(*rootOnly.skeleton, rootOnly.nameIDs.data(), *top->GetTransformPtr(), true));
    EXPECT_EQ(nullptr, FindAvatarRoot(*rootOnly.skeleton, rootOnly.nameIDs.data(), *top->GetTransformPtr(), false));

    // A child whose own name holds a slash matches the path of that text.
    PathSkeleton slashed({{"A/B", 0}});
    GameObject* holder = MakeGameObject("Holder", top);
    MakeGameObject("A/B", holder);
    EXPECT_EQ(holder->GetTransformPtr(), FindAvatarRoot(*slashed.skeleton, slashed.nameIDs.data(), *top->GetTransformPtr(), true));
}

TEST_F(AvatarRootTest, FlatSearchCountsNamesAmongDirectChildren)
{
    PathSkeleton skeleton({{"A", 0}, {"A/B", 1}, {"C", 0}});
    GameObject* top = Root("Top");
    GameObject* flat = MakeGameObject("Flat", top);
    MakeGameObject("A", flat);
    MakeGameObject("B", flat);
    MakeGameObject("D", flat);
    // "B" counts although the skeleton has it below "A", because names are compared without their
    // paths. "D" is in no path, and "C" has no child here.
    EXPECT_EQ(2, CountMatchingChildren(*flat->GetTransformPtr(), *skeleton.skeleton, skeleton.nameIDs.data()));
    EXPECT_EQ(flat->GetTransformPtr(), FindAvatarRoot(*skeleton.skeleton, skeleton.nameIDs.data(), *top->GetTransformPtr(), false));
    // A name id listed twice counts twice.
    std::vector<uint32_t> twice = skeleton.nameIDs;
    twice[3] = RootPathCrc("A");
    // Entry 3 was the name "C". With "A" in its place the list after the root reads A, B, A, so
    // the child "A" scores 2 and "B" scores 1.
    EXPECT_EQ(3, CountMatchingChildren(*flat->GetTransformPtr(), *skeleton.skeleton, twice.data()));
}
