// Skeleton nodes tied to the transforms of a hierarchy by path: the human nodes, the
// exposed children of a flattened hierarchy, pose copies both ways and destroyed
// transforms.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Hashes the characters without the terminating zero. The same function makes the path ids and the
// name ids, so the tests can give both as plain text.
uint32_t Crc(const char* text)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(strlen(text))));
}

// An avatar of paths below its root (node 0, path hash 0), the human map given.
struct PathAvatar
{
    HeapRuntimeAllocator heap{kMemAnimation};
    Skeleton* skeleton = nullptr;
    // The constant points into this vector and into humanMap, so both must live, unchanged in
    // size, as long as the constant is used.
    std::vector<uint32_t> nameIDs;
    std::vector<int32_t> humanMap;
    AvatarConstant constant;
    // Each pair is a path and the index of its parent, counted with the root as node 0.
    // {"Hips/Spine", 1} in second place becomes node 2 below node 1. Parents are expected to be
    // listed by that numbering, not by position in the argument.
    PathAvatar(const std::vector<std::pair<const char*, int32_t>>& nodes, std::vector<int32_t> human) : humanMap(std::move(human))
    {
        skeleton = CreateSkeleton(uint32_t(nodes.size() + 1), 0, heap);
        skeleton->m_Node[0].m_ParentId = -1;
        skeleton->m_ID[0] = 0;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            skeleton->m_Node[i + 1].m_ParentId = nodes[i].second;
            skeleton->m_ID[i + 1] = Crc(nodes[i].first);
            const char* slash = strrchr(nodes[i].first, '/');
            // The name is the part after the last slash: "Hips/Spine" gives "Spine". The root adds
            // no name, so name i belongs to node i + 1.
            nameIDs.push_back(Crc(slash != nullptr ? slash + 1 : nodes[i].first));
        }
        constant.m_AvatarSkeleton = skeleton;
        constant.m_SkeletonNameIDCount = uint32_t(nameIDs.size());
        // Taken after the loop, because a push_back may move the vector's storage and leave an
        // earlier pointer dangling.
        constant.m_SkeletonNameIDArray = nameIDs.data();
        constant.m_HumanSkeletonIndexCount = uint32_t(humanMap.size());
        constant.m_HumanSkeletonIndexArray = humanMap.empty() ? nullptr : humanMap.data();
    }
    ~PathAvatar() { DestroySkeleton(skeleton, heap); }
};

class SkeletonBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = MakeGameObject("Root");
        hips = MakeGameObject("Hips", root);
        spine = MakeGameObject("Spine", hips);
        MakeGameObject("Leg", hips);
        MakeGameObject("Hips", root); // a second transform of the same path
        MakeGameObject("Other", root);
        MakeGameObject("Unnamed", root);
        // Spine alone is moved from the origin, so a captured or overwritten position can be told
        // from the initial one.
        spine->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 1.0f, 0.0f));
    }
    // Deleting the root takes its remaining children along, so a test may delete a child first,
    // provided it does not use the pointer afterwards.
    void TearDown() override { DeleteGameObjectSubtree(root); }
    HeapRuntimeAllocator heap{kMemAnimation};
    GameObject* root = nullptr;
    GameObject* hips = nullptr;
    GameObject* spine = nullptr;
};
} // namespace

TEST_F(SkeletonBindingsTest, HumanNodesTheirAncestorsAndTheFirstTransformOfAPath)
{
    // The human map names nodes 1 and 2. With the root the avatar has five nodes, of which Leg and
    // Other are in the skeleton but not in the map.
    PathAvatar avatar({{"Hips", 0}, {"Hips/Spine", 1}, {"Hips/Leg", 1}, {"Other", 0}}, {1, 2});
    SkeletonTransformBindings* bindings = CreateHumanTransformBindings(*root->GetTransformPtr(), avatar.constant, heap);
    ASSERT_NE(nullptr, bindings);
    ASSERT_EQ(5u, bindings->nodeCount);
    EXPECT_EQ(root->GetTransformPtr(), bindings->nodeTransforms[0]) << "the ancestor of the first human node";
    EXPECT_EQ(hips->GetTransformPtr(), bindings->nodeTransforms[1]) << "the first transform met for the path";
    EXPECT_EQ(spine->GetTransformPtr(), bindings->nodeTransforms[2]);
    EXPECT_EQ(nullptr, bindings->nodeTransforms[3]) << "not a human node";
    EXPECT_EQ(nullptr, bindings->nodeTransforms[4]);
    EXPECT_EQ(root->GetInstanceID(), bindings->rootObjectID);
    // The default pose was taken from the transforms at creation, hence Spine's y of 1.
    EXPECT_EQ(1.0f, bindings->defaultPose->m_X[2].t.y);

    // The pose goes out through the bound nodes from the first node given.
    SkeletonPose* pose = CreateSkeletonPose(5, heap);
    // Fills all bound nodes with their current values first, so the two edits below are the
    // differences that a write can bring out.
    ReadPoseFromTransforms(*bindings, *pose);
    pose->m_X[2].t = float3{0.0f, 2.0f, 0.5f, 0.0f};
    pose->m_X[1].t = float3{9.0f, 9.0f, 9.0f, 0.0f};
    // Starts at node 2: Spine moves, while the 9s set for node 1 stay in the pose until the later
    // write from node 0.
    WritePoseToTransforms(*bindings, *pose, 2, 0);
    EXPECT_EQ(Vector3f(0.0f, 2.0f, 0.5f), spine->GetTransformPtr()->GetLocalPosition());
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), hips->GetTransformPtr()->GetLocalPosition()) << "before the first node";

    // A destroyed transform leaves its node; later copies skip it.
    DeleteGameObjectSubtree(spine);
    spine = nullptr;
    // The pointer is cleared by the deletion itself, with no call on the bindings in between.
    EXPECT_EQ(nullptr, bindings->nodeTransforms[2]);
    WritePoseToTransforms(*bindings, *pose, 0, 0);
    EXPECT_EQ(Vector3f(9.0f, 9.0f, 9.0f), hips->GetTransformPtr()->GetLocalPosition());
    DestroySkeletonTransformBindings(bindings, heap);
    DestroySkeletonPose(pose, heap);
}

TEST_F(SkeletonBindingsTest, WithoutHumanOrPastTheNodesNothingMoves)
{
    // An empty human map still yields bindings with one entry per node, but none of them is tied
    // to a transform.
    PathAvatar generic({{"Hips", 0}, {"Hips/Spine", 1}}, {});
    SkeletonTransformBindings* bindings = CreateHumanTransformBindings(*root->GetTransformPtr(), generic.constant, heap);
    ASSERT_NE(nullptr, bindings);
    EXPECT_EQ(3u, bindings->nodeCount);
    for (uint64_t i = 0; i < bindings->nodeCount; ++i)
        EXPECT_EQ(nullptr, bindings->nodeTransforms[i]);
    SkeletonPose* pose = CreateSkeletonPose(3, heap);
    for (uint32_t i = 0; i < 3; ++i)
        pose->m_X[i].t = float3{5.0f, 5.0f, 5.0f, 0.0f};
    // The 5s in the pose reach no transform, so Spine keeps the position from the set-up.
    WritePoseToTransforms(*bindings, *pose, 0, 0);
    EXPECT_EQ(Vector3f(0.0f, 1.0f, 0.0f), spine->GetTransformPtr()->GetLocalPosition());
    DestroySkeletonTransformBindings(bindings, heap);

    // This avatar has two nodes while the pose kept from above has three, so the bindings' own
    // count has to limit the copy.
    PathAvatar two({{"Hips", 0}}, {1});
    bindings = CreateHumanTransformBindings(*root->GetTransformPtr(), two.constant, heap);
    ASSERT_EQ(2u, bindings->nodeCount);
    WritePoseToTransforms(*bindings, *pose, 3, 0);
    EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), hips->GetTransformPtr()->GetLocalPosition()) << "first node 3 of 2";
    WritePoseToTransforms(*bindings, *pose, 0, 0);
    EXPECT_EQ(Vector3f(5.0f, 5.0f, 5.0f), hips->GetTransformPtr()->GetLocalPosition());
    DestroySkeletonTransformBindings(bindings, heap);
    DestroySkeletonPose(pose, heap);
}

TEST_F(SkeletonBindingsTest, ExposedChildrenAreTheNamedDirectChildren)
{
    PathAvatar avatar({{"Hips", 0}, {"Hips/Spine", 1}, {"Other", 0}}, {1});
    SkeletonTransformBindings* bindings = CreateExposedTransformBindings(*root->GetTransformPtr(), avatar.constant, heap);
    ASSERT_NE(nullptr, bindings);
    EXPECT_EQ(0u, bindings->nodeCount);
    // Exposed bindings hold a list of transforms instead of nodes, so they carry no default pose.
    EXPECT_EQ(nullptr, bindings->defaultPose);
    // Both transforms named Hips, then Other; not Unnamed, not Spine (no direct child).
    ASSERT_EQ(3u, bindings->exposedCount);
    EXPECT_EQ(hips->GetTransformPtr(), bindings->exposed[0].transform);
    EXPECT_EQ(0, bindings->exposed[0].pathIndex);
    EXPECT_EQ(0, bindings->exposed[1].boneIndex);
    EXPECT_STREQ("Other", bindings->exposed[2].transform->GetName());
    // The index counts the avatar's names without the root: Hips 0, Spine 1, Other 2. Spine keeps
    // its number although it is not exposed.
    EXPECT_EQ(2, bindings->exposed[2].boneIndex);
    DeleteGameObjectSubtree(hips);
    hips = nullptr;
    // Exposed entries are cleared on deletion in the same way as bound nodes.
    EXPECT_EQ(nullptr, bindings->exposed[0].transform);
    DestroySkeletonTransformBindings(bindings, heap);
}
