// Building avatars from GameObject hierarchies: every refusal of the checks in its
// order, the transforms collected with and without the skeleton-name filter, and the
// avatar constants: generic with and without a root-motion transform, humanoid from
// the fixture's T-pose, and the refusal of a human bone name met again outside the
// hips' subtree.
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/HumanDescription.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/tests/HumanoidRig.h"
#include "Modules/animation/tests/RobotRig.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace animtest;

namespace
{
// The seed is 0 and the terminator is left out, so an empty string gives 0. That is why the tests
// compare the root's empty path with 0u directly.
uint32_t Crc(const char* text)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(strlen(text))));
}

// Owns what a test registers: one avatar through NewAvatar, and the parentless GameObjects pushed
// to the roots list. A test that makes further avatars with NewTestObject has to destroy them
// itself.
class AvatarBuilderTest : public ::testing::Test
{
protected:
    // The human bone tables the builder reads, built as the animation module's start-up
    // builds them.
    void SetUp() override { HumanTrait::Initialize(); }
    // Runs after a failed ASSERT too, so a test registers a root soon after making it instead of
    // deleting it at its end.
    void TearDown() override
    {
        // Stays null in tests that don't call NewAvatar, such as the one on non-bone leaves.
        if (avatar != nullptr)
            DestroyObjectImmediate(avatar);
        // Deleting a root takes its children along, so a child must not be pushed to this list as
        // well: it would be deleted twice.
        for (GameObject* root : roots)
            DeleteGameObjectSubtree(root);
    }
    // Keeps a single pointer. A second call in the same test would drop the first avatar from the
    // tear-down, which is why the looping tests don't use it.
    Avatar* NewAvatar()
    {
        avatar = NewTestObject<Avatar>();
        return avatar;
    }
    // The fixture's T-pose as GameObjects named after their human bones under "Root".
    GameObject* Humanoid(std::vector<GameObject*>& nodes)
    {
        // Relies on the rig table listing a parent before its children: nodes[parent] must already
        // be filled when a row is reached. The first row therefore has to be the parentless one.
        for (uint32_t n = 0; n < kHumanoidRigNodeCount; ++n)
        {
            const HumanoidRigNode& node = kHumanoidRigNodes[n];
            GameObject* parent = node.parent >= 0 ? nodes[size_t(node.parent)] : nullptr;
            // A negative bone marks a row that is no human bone; it gets the fixed name "Root".
            const EngineString name = node.bone >= 0 ? HumanTrait::GetBodyBoneName(node.bone) : EngineString("Root");
            GameObject* gameObject = MakeGameObject(name.c_str(), parent);
            if (parent != nullptr)
            {
                // The table's positions share one space, while a transform wants an offset from
                // its parent, so the parent's position is subtracted: a node at y 1.5 below one at
                // y 1.0 gets a local y of 0.5. No rotation is set, so the plain difference is
                // enough.
                const HumanoidRigNode& up = kHumanoidRigNodes[node.parent];
                gameObject->GetTransformPtr()->SetLocalPosition(Vector3f(node.x - up.x, node.y - up.y, node.z - up.z));
            }
            nodes.push_back(gameObject);
        }
        roots.push_back(nodes[0]);
        return nodes[0];
    }
    // Matches the hierarchy Humanoid builds, where a transform bears its bone's human name. The
    // skeleton list stays empty, so tests using this description collect and check without
    // described rest poses.
    static HumanDescription DescriptionOfEveryBone()
    {
        HumanDescription description;
        for (uint32_t n = 0; n < kHumanoidRigNodeCount; ++n)
            if (kHumanoidRigNodes[n].bone >= 0)
            {
                HumanBone bone(HumanTrait::GetBodyBoneName(kHumanoidRigNodes[n].bone));
                // The constructor takes the human name; the transform to look up is a separate
                // field and has to be set for the bone to be found.
                bone.m_BoneName = bone.m_HumanName;
                description.m_Human.push_back(bone);
            }
        return description;
    }
    // Destroyed in TearDown; null until NewAvatar is called.
    Avatar* avatar = nullptr;
    // Top-most GameObjects, deleted with their subtrees in TearDown.
    std::vector<GameObject*> roots;
};
} // namespace

// Builds the same avatar twice from one list: first with a root-motion rotation but no root-motion
// name, then with the name "A", so the differences come from the name alone.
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
    // Index 2 shows two rules: collection goes depth first (Root, A, B, C; breadth first would put
    // C here), and a path leaves out the root's own name.
    EXPECT_STREQ("A/B", list[2].m_Path.c_str());

    HumanDescription description;
    SkeletonBone rest;
    // The first skeleton bone stands for the root by its position in the list, not by its name, so
    // a name that matches no transform must still put (1, 2, 3) on the root.
    rest.m_Name = "NotTheRootsName";
    rest.m_Position = Vector3f(1.0f, 2.0f, 3.0f);
    description.m_Skeleton.push_back(rest);
    SkeletonBone stray;
    // A later skeleton bone that matches no transform must not make the build fail.
    stray.m_Name = "Nowhere";
    stray.m_Position = Vector3f(9.0f, 9.0f, 9.0f);
    description.m_Skeleton.push_back(stray);
    // A quarter turn about y (sine and cosine of 45 degrees). It is set before any root-motion
    // name, so the first build can show that the rotation alone has no effect.
    description.m_RootMotionBoneRotation = Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    AvatarBuildOptions generic;
    Avatar* built = NewAvatar();
    EngineString error;
    ASSERT_TRUE(AvatarBuilder::BuildAvatarConstant(*built, list, description, generic, error));
    ASSERT_TRUE(built->IsValid());
    EXPECT_FALSE(built->IsHuman());
    const AvatarConstant& constant = *built->GetAsset();
    const Skeleton& skeleton = *constant.m_AvatarSkeleton;
    EXPECT_EQ(0u, skeleton.m_ID[0]) << "the root's path is empty";
    // Two kinds of id are checked for the same node: the skeleton's ids hash the whole path "A/B",
    // the name ids further down hash the last name "B".
    EXPECT_EQ(Crc("A/B"), skeleton.m_ID[2]);
    EXPECT_EQ(1, skeleton.m_Node[2].m_ParentId);
    // The root's name id is 0 as well, not the hash of "Root".
    EXPECT_EQ(0u, constant.m_SkeletonNameIDArray[0]);
    EXPECT_EQ(Crc("B"), constant.m_SkeletonNameIDArray[2]);
    EXPECT_STREQ("A/B", built->GetTOS().at(Crc("A/B")).c_str());
    EXPECT_EQ(1.0f, constant.m_AvatarSkeletonPose->m_X[0].t.x) << "the first bone's rest pose on the root";
    // The described rest position goes into the avatar skeleton pose and not into the default
    // pose: x is 1 in the first and 0 here.
    EXPECT_EQ(0.0f, constant.m_DefaultPose->m_X[0].t.x);
    EXPECT_EQ(-1, constant.m_RootMotionBoneIndex);
    EXPECT_EQ(1.0f, constant.m_RootMotionBoneX.q.w) << "no root-motion transform, the frame stays identity";

    // Same description, list and avatar, now with a name to find. The asset is fetched again after
    // the build instead of reading through the earlier reference.
    description.m_RootMotionBoneName = "A";
    ASSERT_TRUE(AvatarBuilder::BuildAvatarConstant(*built, list, description, generic, error));
    const AvatarConstant& moving = *built->GetAsset();
    EXPECT_EQ(1, moving.m_RootMotionBoneIndex);
    // The described rotation is now used: y is 0.7071, where the first build left the identity.
    EXPECT_NEAR(0.70710677f, moving.m_RootMotionBoneX.q.y, 1e-6f);
    ASSERT_FALSE(moving.m_RootMotionSkeleton.IsNull());
    // The root-motion skeleton is cut down to the chain Root, A. B below it and C beside it are
    // left out, so A has index 1 and its parent index 0.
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
    // One leg gets limits of its own, the other leg stays as described by default and serves as
    // the control further down.
    for (HumanBone& bone : description.m_Human)
        if (bone.m_HumanName == "LeftUpperLeg")
        {
            // The flag marks the limits below as set by the description; the right leg, without
            // it, must not end up with these values.
            bone.m_Limit.m_Modified = true;
            bone.m_Limit.m_Min = Vector3f(-10.0f, -20.0f, -30.0f);
            bone.m_Limit.m_Max = Vector3f(10.0f, 20.0f, 30.0f);
        }
    description.m_ArmStretch = 0.2f;
    AvatarBuildOptions humanoid;
    // The default type is generic, as the first test shows, so a humanoid has to be asked for.
    humanoid.avatarType = AvatarBuildOptions::kHumanoid;
    Avatar* built = NewAvatar();
    EngineString error;
    ASSERT_TRUE(AvatarBuilder::BuildAvatarConstant(*built, list, description, humanoid, error));
    ASSERT_TRUE(built->IsHuman());
    const Human& human = *built->GetAsset()->m_Human;
    const Skeleton& humanSkeleton = *human.m_Skeleton;
    EXPECT_EQ(0u, humanSkeleton.m_ID[0]) << "node 0 stands for the hips' parent, the root";
    EXPECT_EQ(-1, humanSkeleton.m_Node[0].m_ParentId);
    EXPECT_EQ(Crc("Hips"), humanSkeleton.m_ID[built->GetHumanBoneIndex(kHips)]);
    // Human skeleton nodes carry the ids of the avatar's paths, so the head's id hashes the whole
    // chain from the hips down, without the root's name.
    EXPECT_EQ(Crc("Hips/Spine/Chest/UpperChest/Neck/Head"), humanSkeleton.m_ID[built->GetHumanBoneIndex(kHead)]);
    EXPECT_EQ(0.2f, human.m_ArmStretch);
    // The fixture describes no finger bones, and without them the human has no hand.
    EXPECT_FALSE(human.m_HasLeftHand);
    // Limits written only where the description says so.
    const Axes& leg = humanSkeleton.m_AxesArray[humanSkeleton.m_Node[built->GetHumanBoneIndex(kLeftUpperLeg)].m_AxesId];
    // Limits are described in degrees and stored in radians: 0.017453292 is pi / 180, so -30
    // becomes about -0.5236 and 20 about 0.3491.
    EXPECT_NEAR(-30.0f * 0.017453292f, leg.m_Limit.m_Min.z, 1e-6f);
    EXPECT_NEAR(20.0f * 0.017453292f, leg.m_Limit.m_Max.y, 1e-6f);
    const Axes& other = humanSkeleton.m_AxesArray[humanSkeleton.m_Node[built->GetHumanBoneIndex(kRightUpperLeg)].m_AxesId];
    EXPECT_NE(-30.0f * 0.017453292f, other.m_Limit.m_Min.z);
    // Every human node maps to its avatar node.
    const AvatarConstant& constant = *built->GetAsset();
    // Must hold before the index array is read: it has one entry per human node.
    ASSERT_EQ(humanSkeleton.m_Count, constant.m_HumanSkeletonIndexCount);
    // The array is indexed by human node and yields an avatar node. Comparing the path id found
    // there proves the mapping without assuming that both skeletons number their nodes alike.
    EXPECT_EQ(Crc("Hips"), constant.m_AvatarSkeleton->m_ID[constant.m_HumanSkeletonIndexArray[built->GetHumanBoneIndex(kHips)]]);
}

// A transform named like the hips' transform outside the hips' subtree would give its
// chain human nodes without a parent: the build is refused, the avatar unchanged.
TEST_F(AvatarBuilderTest, ABoneNameAgainOutsideTheHipsSubtreeIsRefused)
{
    std::vector<GameObject*> nodes;
    GameObject* root = Humanoid(nodes);
    // "Props" hangs beside the hips, so whatever is below it is outside the hips' subtree, and it
    // is no described bone itself.
    GameObject* props = MakeGameObject("Props", root);
    // Now two transforms are named "LeftHand", the real one under the arm and this one. The match
    // goes by name, so this one counts as a bone although its parent doesn't.
    GameObject* decoy = MakeGameObject("LeftHand", props);
    (void)decoy;
    std::vector<NamedTransform> list;
    AvatarBuilder::CollectNamedTransforms(*root->GetTransformPtr(), list);
    AvatarBuildOptions humanoid;
    humanoid.avatarType = AvatarBuildOptions::kHumanoid;
    Avatar* built = NewAvatar();
    EngineString error;
    EXPECT_FALSE(AvatarBuilder::BuildAvatarConstant(*built, list, DescriptionOfEveryBone(), humanoid, error));
    // BuildAvatarConstant reports the bare message. The "AvatarBuilder '<name>':" prefix in the
    // refusal table below comes with BuildAvatar.
    EXPECT_STREQ("Transform 'LeftHand' parent 'Props' must be included in the HumanDescription Skeleton", error.c_str());
    // The avatar was new, so being unchanged means still not valid. The refusal of an already
    // valid avatar is tested below.
    EXPECT_FALSE(built->IsValid());
}

namespace
{
// Humanoid options with the skeleton-name filter on: transforms whose name is not in the
// description's skeleton are not collected, unless that skeleton is empty.
AvatarBuildOptions HumanoidOptions()
{
    AvatarBuildOptions options;
    options.avatarType = AvatarBuildOptions::kHumanoid;
    options.useSkeletonNames = true;
    return options;
}
} // namespace

// Every refusal of a build, each from the full humanoid (or a cube for the generic
// ones) with one fault; where two faults meet, the earlier check reports. A refused
// build leaves a valid avatar as it was.
TEST_F(AvatarBuilderTest, EveryRefusalInItsOrder)
{
    {
        // The same empty description gives two different messages, depending on the last argument
        // alone: whether having no bone at all is reported as such or as the missing required
        // Hips.
        HumanDescription empty;
        EngineString error;
        EXPECT_FALSE(AvatarBuilder::ValidateHumanDescription(empty, error, true));
        EXPECT_STREQ("No human bone found. Ensure both rig type match", error.c_str());
        // Cleared so the second message can't be a leftover of the first call.
        error.clear();
        EXPECT_FALSE(AvatarBuilder::ValidateHumanDescription(empty, error, false)) << "no bone, so no Hips either";
        EXPECT_STREQ("Required human bone 'Hips' not found", error.c_str());
    }
    const struct
    {
        const char* name;
        // Edits the robot; returns the GameObject to build from.
        std::function<GameObject*(Robot&)> fault;
        // Builds with default options: generic and without the name filter.
        bool generic;
        // The whole text is compared, prefix included. The prefix names the GameObject the build
        // started from.
        const char* message;
    } kCases[] = {
        {"parent first", [](Robot& r) { return r.Node(kHips); }, false, "AvatarBuilder 'Hips': Transform 'Hips' must be the top most parent, found 'Robot'."},
        {"parent first, generic", [](Robot& r) { return r.Node(kHead); }, true, "AvatarBuilder 'Head': Transform 'Head' must be the top most parent, found 'Robot'."},
        {"no Hips",
            [](Robot& r) {
                // Counts on MakeRobot listing the Hips as the first human bone.
                r.description.m_Human.erase(r.description.m_Human.begin());
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Required human bone 'Hips' not found"},
        {"no Hips before a parent", [](Robot& r) {
             // Two faults at once: the Hips are missing and the build starts below the top. The
             // message about the Hips shows that the description is checked before the hierarchy.
             r.description.m_Human.erase(r.description.m_Human.begin());
             return r.Node(kHips);
         },
            false, "AvatarBuilder 'Hips': Required human bone 'Hips' not found"},
        {"a human bone twice",
            [](Robot& r) {
                // The message names the transform of the later entry first ('Neck'), then that of
                // the earlier one ('Head').
                HumanBone again(EngineString("Head"));
                again.m_BoneName = "Neck";
                r.description.m_Human.push_back(again);
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Found duplicate human bone 'Head' with transform 'Neck' and 'Head'"},
        {"a transform twice",
            [](Robot& r) {
                // Two different human bones now point to one transform. The later bone,
                // UpperChest, is named first.
                r.Bone("UpperChest")->m_BoneName = "Chest";
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Found duplicate transform 'Chest' for human bone 'UpperChest' and 'Chest'"},
        {"root motion not found (case matters)",
            [](Robot& r) {
                // The transform is called "Hips". Names are compared exactly, so the lower-case
                // one isn't found.
                r.description.m_RootMotionBoneName = "hips";
                return r.Root();
            },
            true, "AvatarBuilder 'Robot': Cannot find root motion transform 'hips'."},
        {"bone transform missing",
            [](Robot& r) {
                r.Bone("Head")->m_BoneName = "Skull";
                // Clearing the skeleton is a second fault, the one of the "empty skeleton" case
                // below. That the missing 'Skull' is reported instead shows that bones are looked
                // up before transforms are compared with the skeleton.
                r.description.m_Skeleton.clear();
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Transform 'Skull' for human bone 'Head' not found"},
        {"hips parent not in the skeleton",
            [](Robot& r) {
                // The first skeleton entry is the root 'Robot'. With it gone the filter drops the
                // root, and the hips are left without a collected parent.
                r.description.m_Skeleton.erase(r.description.m_Skeleton.begin());
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Hips bone parent 'Robot' must be included in the HumanDescription Skeleton"},
        {"bone outside its required ancestor",
            [](Robot& r) {
                // Swapping the two transforms keeps the names present and unique, so the earlier
                // checks pass and the ancestor check is reached: the LeftHand bone now points to a
                // transform under the right arm.
                r.Bone("LeftHand")->m_BoneName = "RightHand";
                r.Bone("RightHand")->m_BoneName = "LeftHand";
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Transform 'LeftLowerArm' is not an ancestor of 'RightHand'"},
        {"parent not collected",
            [](Robot& r) {
                // LeftUpperArm is still an ancestor of LeftLowerArm, so the ancestor check passes.
                // But "Twist" is not in the skeleton, the filter leaves it out, and the lower
                // arm's direct parent is missing from the list.
                GameObject* twist = MakeGameObject("Twist", r.Node(kLeftUpperArm));
                r.Node(kLeftLowerArm)->GetTransformPtr()->SetParent(twist->GetTransformPtr());
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Transform 'LeftLowerArm' parent 'Twist' must be included in the HumanDescription Skeleton"},
        {"empty skeleton: no filter, every transform checked",
            [](Robot& r) {
                // With no names to filter by, every transform is collected and then needs a
                // skeleton entry. The first one reported is 'Hips', not the root above it.
                r.description.m_Skeleton.clear();
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Transform 'Hips' not found in HumanDescription."},
        {"parent name differs",
            [](Robot& r) {
                // Real parent 'Neck', described parent 'Chest'. A described parent that is the
                // root bone would pass, as the next test shows.
                r.Skeleton("Head")->m_ParentName = "Chest";
                return r.Root();
            },
            false, "AvatarBuilder 'Robot': Parent for 'Head' differs from one found in HumanDescription. 'Neck' was found instead of 'Chest'."},
    };
    // A fault edits its robot, so each case starts from a new one.
    for (const auto& entry : kCases)
    {
        SCOPED_TRACE(entry.name);
        Robot robot = MakeRobot();
        // Registered before the fault runs: whatever the fault adds hangs below this root and goes
        // with it.
        roots.push_back(robot.Root());
        GameObject* from = entry.fault(robot);
        Avatar* target = NewTestObject<Avatar>();
        // A valid avatar first: the refusal leaves it as it was.
        GameObject* cube = MakeGameObject("Cube");
        // BuildAvatar returns the error text; an empty one means success.
        ASSERT_TRUE(AvatarBuilder::BuildAvatar(*target, *cube, HumanDescription(), AvatarBuildOptions()).empty());
        DeleteGameObjectSubtree(cube);
        // Comparing the pointer afterwards shows that a refused build did not put another constant
        // in its place.
        const AvatarConstant* before = target->GetAsset();
        AvatarBuildOptions options = HumanoidOptions();
        if (entry.generic)
            options = AvatarBuildOptions();
        // Wrapped in std::string so that the texts are compared, not the addresses of two C
        // strings.
        EXPECT_EQ(entry.message, std::string(AvatarBuilder::BuildAvatar(*target, *from, robot.description, options).c_str()));
        EXPECT_EQ(before, target->GetAsset());
        EXPECT_TRUE(target->IsValid());
        DestroyObjectImmediate(target);
    }
}

// The whole humanoid builds; the filter keeps only described transforms (but walks on
// below the others); a skeleton bone under the root bone accepts any parent; the hips'
// parent stands at the identity in the human's pose.
TEST_F(AvatarBuilderTest, HumanoidBuildsWithTheSkeletonFilterAndTheRootBone)
{
    Robot robot = MakeRobot();
    roots.push_back(robot.Root());
    robot.Root()->GetTransformPtr()->SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    // The first skeleton entry is the root's, so its rest position has to follow the transform's.
    // The offset of 5 shows up again in the human's pose at the end of this test.
    robot.description.m_Skeleton[0].m_Position = Vector3f(5.0f, 0.0f, 0.0f);
    // An undescribed prop with a described child below the head: the prop is left out,
    // its child's path still names it.
    GameObject* prop = MakeGameObject("Prop", robot.Node(kHead));
    MakeGameObject("Hat", prop);
    SkeletonBone hat;
    hat.m_Name = "Hat";
    // The actual parent is "Prop". Naming the root bone instead makes the check accept that.
    hat.m_ParentName = "Robot";
    robot.description.m_Skeleton.push_back(hat);
    // Named under the root bone: any actual parent passes.
    robot.Skeleton("Spine")->m_ParentName = "Robot";

    // Collects by hand with the names the build filters by, so the list itself can be checked
    // before the avatar is.
    std::vector<NamedTransform> list;
    std::vector<EngineString> filter;
    for (const SkeletonBone& bone : robot.description.m_Skeleton)
        filter.push_back(bone.m_Name);
    AvatarBuilder::CollectTransforms(*robot.Root()->GetTransformPtr(), list, filter);
    // All the rig's nodes plus "Hat"; "Prop" is not counted.
    ASSERT_EQ(kHumanoidRigNodeCount + 1, list.size());
    EXPECT_EQ(-1, AvatarBuilder::FindNamedTransformIndex(list.data(), list.data() + list.size(), EngineString("Prop")));
    const int32_t hatIndex = AvatarBuilder::FindNamedTransformIndex(list.data(), list.data() + list.size(), EngineString("Hat"));
    // Has to stop the test on -1, which as a size_t index would read far outside the list.
    ASSERT_NE(-1, hatIndex);
    EXPECT_STREQ("Hips/Spine/Chest/UpperChest/Neck/Head/Prop/Hat", list[size_t(hatIndex)].m_Path.c_str());

    Avatar* built = NewAvatar();
    // Compared with "" instead of testing for empty, so a failure prints the message.
    ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*built, *robot.Root(), robot.description, HumanoidOptions()).c_str());
    ASSERT_TRUE(built->IsHuman());
    const AvatarConstant& constant = *built->GetAsset();
    // The build filters by itself through useSkeletonNames and must arrive at the same count as
    // the list above.
    EXPECT_EQ(kHumanoidRigNodeCount + 1, constant.m_AvatarSkeleton->m_Count);
    EXPECT_EQ(0u, constant.m_AvatarSkeleton->m_ID[0]);
    const Human& human = *constant.m_Human;
    const xform& hipsParent = human.m_SkeletonPose->m_X[0];
    EXPECT_EQ(0.0f, hipsParent.t.x) << "the hips' parent at the identity";
    EXPECT_EQ(1.0f, hipsParent.q.w);
    // The parent's offset isn't lost when the parent is put at the identity: it moves into the
    // hips, whose x becomes 5.
    EXPECT_NEAR(5.0f, human.m_SkeletonPose->m_X[built->GetHumanBoneIndex(kHips)].t.x, 1e-5f) << "the hips carry the root's offset";
    EXPECT_FALSE(human.m_HasLeftHand);
}

// Non-bone leaves leave the human list as whole chains, bottom up; bones stay.
TEST_F(AvatarBuilderTest, NonBoneLeavesGoAsWholeChains)
{
    // Leaves go from the bottom up: "Leaf" is removed, which makes "Prop" a leaf that is removed
    // too; "Tail" goes as well. "Spine" is then a leaf but a bone and stays, and "Root" stays
    // because it still has the hips below it.
    GameObject* root = MakeGameObject("Root");
    roots.push_back(root);
    GameObject* hips = MakeGameObject("Hips", root);
    GameObject* prop = MakeGameObject("Prop", hips);
    MakeGameObject("Leaf", prop);
    GameObject* spine = MakeGameObject("Spine", hips);
    MakeGameObject("Tail", spine);
    std::vector<NamedTransform> list;
    AvatarBuilder::CollectNamedTransforms(*root->GetTransformPtr(), list);
    ASSERT_EQ(6u, list.size());
    // Entries are matched by transform name, so the human names can stay unset here.
    std::vector<HumanBone> bones(2);
    bones[0].m_BoneName = "Hips";
    bones[1].m_BoneName = "Spine";
    AvatarBuilder::RemoveNonBoneLeaves(list, bones);
    std::vector<std::string> names;
    for (const NamedTransform& entry : list)
        names.push_back(entry.m_Name.c_str());
    EXPECT_EQ((std::vector<std::string>{"Root", "Hips", "Spine"}), names);

    std::vector<NamedTransform> chain;
    // Starts from the spine and goes up, yet the result is ordered from the root down, with paths
    // as in a full collection. "Tail", below the spine, is not in it.
    AvatarBuilder::CollectTransformAndAncestors(*spine->GetTransformPtr(), chain, {}, true);
    ASSERT_EQ(3u, chain.size());
    EXPECT_STREQ("Root", chain[0].m_Name.c_str());
    EXPECT_STREQ("Hips/Spine", chain[2].m_Path.c_str());
}

// Described finger bones below the hand make a hand; one below the other hand is
// refused, naming the hand it should be under.
TEST_F(AvatarBuilderTest, FingerBonesBelowTheirHand)
{
    for (bool stray : {false, true})
    {
        SCOPED_TRACE(stray ? "a finger under the right hand" : "fingers under the left hand");
        Robot robot = MakeRobot();
        roots.push_back(robot.Root());
        GameObject* proximal = MakeGameObject("L_Index1", robot.Node(kLeftHand));
        proximal->GetTransformPtr()->SetLocalPosition(Vector3f(-0.05f, 0.0f, 0.0f));
        // The stray case moves the second finger bone alone: the first stays under the left hand,
        // so the error has to name 'L_Index2'.
        GameObject* intermediate = MakeGameObject("L_Index2", stray ? robot.Node(kRightHand) : proximal);
        intermediate->GetTransformPtr()->SetLocalPosition(Vector3f(-0.03f, 0.0f, 0.0f));
        // Pairs of transform name and human bone name.
        const char* fingers[][2] = {{"L_Index1", "Left Index Proximal"}, {"L_Index2", "Left Index Intermediate"}};
        for (const auto& finger : fingers)
        {
            // Braces are needed: with parentheses the line would declare a function taking an
            // EngineString parameter called finger.
            HumanBone bone{EngineString(finger[1])};
            bone.m_BoneName = finger[0];
            robot.description.m_Human.push_back(bone);
            SkeletonBone rest;
            rest.m_Name = finger[0];
            // The build filters by skeleton names, so a finger without an entry here would not be
            // collected and its bone not found.
            robot.description.m_Skeleton.push_back(rest);
        }
        Avatar* built = NewTestObject<Avatar>();
        const EngineString error = AvatarBuilder::BuildAvatar(*built, *robot.Root(), robot.description, HumanoidOptions());
        if (stray)
            EXPECT_STREQ("AvatarBuilder 'Robot': Transform 'LeftHand' is not an ancestor of 'L_Index2'", error.c_str());
        else
        {
            EXPECT_STREQ("", error.c_str());
            ASSERT_TRUE(built->IsHuman());
            EXPECT_TRUE(built->GetAsset()->m_Human->m_HasLeftHand);
            // The hands are decided one by one: left fingers don't give the human a right hand.
            EXPECT_FALSE(built->GetAsset()->m_Human->m_HasRightHand);
            EXPECT_NE(-1, built->GetAsset()->m_Human->m_LeftHand->m_HandBoneIndex[3]) << "the index finger's proximal bone";
        }
        DestroyObjectImmediate(built);
    }
}

// The pose report: a humanoid built from its own rest pose reports nothing; one whose
// description puts the head's rest elsewhere reports the head's position (and the
// nodes below it) in millimetres, naming the transform.
TEST_F(AvatarBuilderTest, CheckHumanPoseNamesTheNodesOffTheDefaultPose)
{
    for (bool moved : {false, true})
    {
        SCOPED_TRACE(moved ? "head moved in the description" : "as built");
        Robot robot = MakeRobot();
        roots.push_back(robot.Root());
        // Edits the description after the transforms were made, so the two disagree by 0.01 in y
        // at the head.
        if (moved)
            robot.Skeleton("Head")->m_Position.y += 0.01f;
        Avatar* built = NewTestObject<Avatar>();
        ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*built, *robot.Root(), robot.description, HumanoidOptions()).c_str());
        std::vector<NamedTransform> list;
        AvatarBuilder::CollectNamedTransforms(*robot.Root()->GetTransformPtr(), list);
        EngineString positions, rotations;
        // Returns true when no node is off; otherwise the two strings receive the report.
        EXPECT_EQ(!moved, AvatarBuilder::CheckHumanPose(*built->GetAsset(), list, positions, rotations));
        // Position 0 means that the report starts with the head. Lines for nodes below it may
        // follow, so the rest isn't compared.
        if (moved)
            EXPECT_EQ(0u, std::string(positions.c_str()).find("\t'Head' : position error = ")) << positions.c_str();
        else
            EXPECT_STREQ("", positions.c_str());
        // The moved head changes a position and no rotation, so this stays empty in both cases.
        EXPECT_STREQ("", rotations.c_str());
        DestroyObjectImmediate(built);
    }
}
