// Building avatar constants from GameObject hierarchies: generic with and without a
// root-motion transform, humanoid from the fixture's T-pose, and the refusal of a human
// bone name met again outside the hips' subtree.
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/tests/HumanoidRig.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

using namespace animtest;

namespace
{
uint32_t Crc(const char* text)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(strlen(text))));
}

class AvatarBuilderTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (avatar != nullptr)
            DestroyObjectImmediate(avatar);
        for (GameObject* root : roots)
            DeleteGameObjectSubtree(root);
    }
    Avatar* NewAvatar()
    {
        avatar = NewTestObject<Avatar>();
        return avatar;
    }
    // The fixture's T-pose as GameObjects named after their human bones under "Root".
    GameObject* Humanoid(std::vector<GameObject*>& nodes)
    {
        for (uint32_t n = 0; n < kHumanoidRigNodeCount; ++n)
        {
            const HumanoidRigNode& node = kHumanoidRigNodes[n];
            GameObject* parent = node.parent >= 0 ? nodes[size_t(node.parent)] : nullptr;
            const EngineString name = node.bone >= 0 ? HumanTrait::GetBodyBoneName(node.bone) : EngineString("Root");
            GameObject* gameObject = MakeGameObject(name.c_str(), parent);
            if (parent != nullptr)
            {
                const HumanoidRigNode& up = kHumanoidRigNodes[node.parent];
                gameObject->GetTransformPtr()->SetLocalPosition(Vector3f(node.x - up.x, node.y - up.y, node.z - up.z));
            }
            nodes.push_back(gameObject);
        }
        roots.push_back(nodes[0]);
        return nodes[0];
    }
    static HumanDescription DescriptionOfEveryBone()
    {
        HumanDescription description;
        for (uint32_t n = 0; n < kHumanoidRigNodeCount; ++n)
            if (kHumanoidRigNodes[n].bone >= 0)
            {
                HumanBone bone(HumanTrait::GetBodyBoneName(kHumanoidRigNodes[n].bone));
                bone.m_BoneName = bone.m_HumanName;
                description.m_Human.push_back(bone);
            }
        return description;
    }
    Avatar* avatar = nullptr;
    std::vector<GameObject*> roots;
};
} // namespace

TEST_F(AvatarBuilderTest, GenericAvatarsWithAndWithoutRootMotion)
{
    GameObject* root = MakeGameObject("Root");
    roots.push_back(root);
    GameObject* a = MakeGameObject("A", root);
    MakeGameObject("B", a);
    MakeGameObject("C", root);
    std::vector<NamedTransform> list;
    AvatarBuilder::CollectNamedTransforms(*root->GetTransformPtr(), list);
    ASSERT_EQ(4u, list.size());
    EXPECT_STREQ("A/B", list[2].m_Path.c_str());

    HumanDescription description;
    SkeletonBone rest;
    rest.m_Name = "NotTheRootsName";
    rest.m_Position = Vector3f(1.0f, 2.0f, 3.0f);
    description.m_Skeleton.push_back(rest);
    SkeletonBone stray;
    stray.m_Name = "Nowhere";
    stray.m_Position = Vector3f(9.0f, 9.0f, 9.0f);
    description.m_Skeleton.push_back(stray);
    description.m_RootMotionBoneRotation = Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    AvatarBuildOptions generic;
    Avatar* built = NewAvatar();
    ASSERT_TRUE(AvatarBuilder::BuildAvatarConstant(*built, list, description, generic));
    ASSERT_TRUE(built->IsValid());
    EXPECT_FALSE(built->IsHuman());
    const AvatarConstant& constant = *built->GetAsset();
    const Skeleton& skeleton = *constant.m_AvatarSkeleton;
    EXPECT_EQ(0u, skeleton.m_ID[0]) << "the root's path is empty";
    EXPECT_EQ(Crc("A/B"), skeleton.m_ID[2]);
    EXPECT_EQ(1, skeleton.m_Node[2].m_ParentId);
    EXPECT_EQ(0u, constant.m_SkeletonNameIDArray[0]);
    EXPECT_EQ(Crc("B"), constant.m_SkeletonNameIDArray[2]);
    EXPECT_STREQ("A/B", built->GetTOS().at(Crc("A/B")).c_str());
    EXPECT_EQ(1.0f, constant.m_AvatarSkeletonPose->m_X[0].t.x) << "the first bone's rest pose on the root";
    EXPECT_EQ(0.0f, constant.m_DefaultPose->m_X[0].t.x);
    EXPECT_EQ(-1, constant.m_RootMotionBoneIndex);
    EXPECT_EQ(1.0f, constant.m_RootMotionBoneX.q.w) << "no root-motion transform, the frame stays identity";

    description.m_RootMotionBoneName = "A";
    ASSERT_TRUE(AvatarBuilder::BuildAvatarConstant(*built, list, description, generic));
    const AvatarConstant& moving = *built->GetAsset();
    EXPECT_EQ(1, moving.m_RootMotionBoneIndex);
    EXPECT_NEAR(0.70710677f, moving.m_RootMotionBoneX.q.y, 1e-6f);
    ASSERT_FALSE(moving.m_RootMotionSkeleton.IsNull());
    ASSERT_EQ(2u, moving.m_RootMotionSkeleton->m_Count) << "A and its ancestors";
    EXPECT_EQ(Crc("A"), moving.m_RootMotionSkeleton->m_ID[1]);
    EXPECT_EQ(0, moving.m_RootMotionSkeleton->m_Node[1].m_ParentId);
}

TEST_F(AvatarBuilderTest, HumanoidsFromTheTPose)
{
    std::vector<GameObject*> nodes;
    GameObject* root = Humanoid(nodes);
    std::vector<NamedTransform> list;
    AvatarBuilder::CollectNamedTransforms(*root->GetTransformPtr(), list);
    HumanDescription description = DescriptionOfEveryBone();
    for (HumanBone& bone : description.m_Human)
        if (bone.m_HumanName == "LeftUpperLeg")
        {
            bone.m_Limit.m_Modified = true;
            bone.m_Limit.m_Min = Vector3f(-10.0f, -20.0f, -30.0f);
            bone.m_Limit.m_Max = Vector3f(10.0f, 20.0f, 30.0f);
        }
    description.m_ArmStretch = 0.2f;
    AvatarBuildOptions humanoid;
    humanoid.avatarType = AvatarBuildOptions::kHumanoid;
    Avatar* built = NewAvatar();
    ASSERT_TRUE(AvatarBuilder::BuildAvatarConstant(*built, list, description, humanoid));
    ASSERT_TRUE(built->IsHuman());
    const Human& human = *built->GetAsset()->m_Human;
    const Skeleton& humanSkeleton = *human.m_Skeleton;
    EXPECT_EQ(0u, humanSkeleton.m_ID[0]) << "node 0 stands for the hips' parent, the root";
    EXPECT_EQ(-1, humanSkeleton.m_Node[0].m_ParentId);
    EXPECT_EQ(Crc("Hips"), humanSkeleton.m_ID[built->GetHumanBoneIndex(kHips)]);
    EXPECT_EQ(Crc("Hips/Spine/Chest/UpperChest/Neck/Head"), humanSkeleton.m_ID[built->GetHumanBoneIndex(kHead)]);
    EXPECT_EQ(0.2f, human.m_ArmStretch);
    EXPECT_FALSE(human.m_HasLeftHand);
    // Limits written only where the description says so.
    const Axes& leg = humanSkeleton.m_AxesArray[humanSkeleton.m_Node[built->GetHumanBoneIndex(kLeftUpperLeg)].m_AxesId];
    EXPECT_NEAR(-30.0f * 0.017453292f, leg.m_Limit.m_Min.z, 1e-6f);
    EXPECT_NEAR(20.0f * 0.017453292f, leg.m_Limit.m_Max.y, 1e-6f);
    const Axes& other = humanSkeleton.m_AxesArray[humanSkeleton.m_Node[built->GetHumanBoneIndex(kRightUpperLeg)].m_AxesId];
    EXPECT_NE(-30.0f * 0.017453292f, other.m_Limit.m_Min.z);
    // Every human node maps to its avatar node.
    const AvatarConstant& constant = *built->GetAsset();
    ASSERT_EQ(humanSkeleton.m_Count, constant.m_HumanSkeletonIndexCount);
    EXPECT_EQ(Crc("Hips"), constant.m_AvatarSkeleton->m_ID[constant.m_HumanSkeletonIndexArray[built->GetHumanBoneIndex(kHips)]]);
}

// A transform named like the hips' transform outside the hips' subtree would give its
// chain human nodes without a parent: the build is refused, the avatar unchanged.
TEST_F(AvatarBuilderTest, ABoneNameAgainOutsideTheHipsSubtreeIsRefused)
{
    std::vector<GameObject*> nodes;
    GameObject* root = Humanoid(nodes);
    GameObject* props = MakeGameObject("Props", root);
    GameObject* decoy = MakeGameObject("LeftHand", props);
    (void)decoy;
    std::vector<NamedTransform> list;
    AvatarBuilder::CollectNamedTransforms(*root->GetTransformPtr(), list);
    AvatarBuildOptions humanoid;
    humanoid.avatarType = AvatarBuildOptions::kHumanoid;
    Avatar* built = NewAvatar();
    LogCapture log;
    EXPECT_FALSE(AvatarBuilder::BuildAvatarConstant(*built, list, DescriptionOfEveryBone(), humanoid));
    EXPECT_EQ(1, log.Count("Transform 'Root' parent '' must be included in the HumanDescription Skeleton")) << (log.Messages().empty() ? "" : log.Messages()[0]);
    EXPECT_FALSE(built->IsValid());
}
