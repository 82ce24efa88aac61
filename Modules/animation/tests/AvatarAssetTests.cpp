// The Avatar asset: its predicates on generic and humanoid constants, setting its data,
// the map from human to avatar nodes, and its stored form.
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/tests/HumanoidRig.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace animtest;

namespace
{
void RegisterAvatarTestTypes()
{
    // The animation module registers it when the binary starts its modules.
    if (FindTypeByClassID(90) == nullptr)
        RegisterAvatarType();
}
TestTypeRegistrar s_AvatarTypes(RegisterAvatarTestTypes);

// A chain of three nodes without a human.
struct GenericAvatar
{
    // The heap is declared first because the initializers of the skeleton and the pose below use
    // it. Members are also destroyed in reverse order, so it is still there when the destructor
    // body returns the other three to it.
    HeapRuntimeAllocator heap{kMemAnimation};
    Skeleton* skeleton = CreateSkeleton(3, 0, heap);
    SkeletonPose* pose = CreateSkeletonPose(3, heap);
    AvatarConstant* constant = nullptr;
    GenericAvatar()
    {
        for (uint32_t n = 0; n < 3; ++n)
        {
            // Each node hangs under the one before: parents -1, 0, 1 and ids 500, 501, 502.
            skeleton->m_Node[n].m_ParentId = int32_t(n) - 1;
            skeleton->m_Node[n].m_AxesId = -1;
            skeleton->m_ID[n] = 500u + n;
            pose->m_X[n] = xformIdentity();
        }
        // The fourth argument is the human. Null makes this constant a generic one.
        constant = CreateAvatarConstant(skeleton, pose, pose, nullptr, nullptr, -1, xformIdentity(), heap);
    }
    // Destroying the constant leaves the skeleton and the pose alone, so each needs its own call.
    // The predicate test depends on this when it builds a second constant on the same pair.
    ~GenericAvatar()
    {
        DestroyAvatarConstant(constant, heap);
        DestroySkeletonPose(pose, heap);
        DestroySkeleton(skeleton, heap);
    }
};

class AvatarAssetTest : public ::testing::Test
{
protected:
    // Runs after the test body has ended, also when an ASSERT left it early. The constants local
    // to the body are gone by then, so an avatar may not depend on the constant it was set from.
    void TearDown() override
    {
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
    }
    // The fixture owns the avatar from here on. A test that destroyed it itself would have it
    // destroyed a second time in TearDown.
    Avatar* NewAvatar()
    {
        Avatar* avatar = NewTestObject<Avatar>();
        m_Objects.push_back(avatar);
        return avatar;
    }
    std::vector<Object*> m_Objects;
};

// Gives the length of the blob image written for the constant, which the tests take as the
// expected GetAvatarSize. The image is thrown away; the cast only serves the writer's non-const
// parameter.
size_t BlobSize(const AvatarConstant& constant)
{
    dynamic_array<uint8_t> image(kMemTempAlloc);
    WriteBlobImage(const_cast<AvatarConstant&>(constant), image);
    return image.size();
}
} // namespace

TEST_F(AvatarAssetTest, PredicatesOfEmptyGenericAndHumanoidAvatars)
{
    // No SetAsset call: the getters have to answer without a constant, with scale 1 and height 0,
    // and CheckConsistency must neither need a constant nor make one.
    Avatar* empty = NewAvatar();
    EXPECT_FALSE(empty->IsValid());
    EXPECT_FALSE(empty->IsHuman());
    EXPECT_FALSE(empty->HasRootMotion());
    EXPECT_EQ(1.0f, empty->GetHumanScale());
    EXPECT_EQ(0.0f, empty->GetLeftFeetBottomHeight());
    empty->CheckConsistency();
    EXPECT_EQ(nullptr, empty->GetAsset());

    GenericAvatar generic;
    Avatar* rig = NewAvatar();
    // The table names two of the three nodes; it need not cover the skeleton.
    rig->SetAsset(*generic.constant, AvatarTOS{{500u, EngineString("")}, {501u, EngineString("A")}});
    EXPECT_TRUE(rig->IsValid());
    EXPECT_FALSE(rig->IsHuman());
    EXPECT_FALSE(rig->HasRootMotion());
    EXPECT_EQ(1.0f, rig->GetHumanScale());
    EXPECT_EQ(0.0f, rig->GetRightFeetBottomHeight());
    EXPECT_EQ(BlobSize(*generic.constant), rig->GetAvatarSize());
    EXPECT_EQ(2u, rig->GetTOS().size());
    // Without a human there is no map to build, so the check may not add a block.
    const size_t blocks = rig->GetBlobMemory().GetBlockCount();
    rig->CheckConsistency();
    EXPECT_EQ(blocks, rig->GetBlobMemory().GetBlockCount());

    HumanoidAvatar humanoid;
    // Changed before SetAsset, which takes the copy. 1.25 differs from the fallback of 1, so the
    // getter must have read the human.
    humanoid.rig.human->m_Scale = 1.25f;
    Avatar* human = NewAvatar();
    human->SetAsset(*humanoid.constant, AvatarTOS{});
    EXPECT_TRUE(human->IsHuman());
    EXPECT_EQ(1.25f, human->GetHumanScale());
    // The height of a foot is the length stored in that foot bone's axes.
    EXPECT_EQ(humanoid.rig.BoneAxes(kLeftFoot).m_Length, human->GetLeftFeetBottomHeight());
    EXPECT_EQ(humanoid.rig.BoneAxes(kRightFoot).m_Length, human->GetRightFeetBottomHeight());

    // A human whose skeleton has no node is no human.
    HeapRuntimeAllocator heap(kMemAnimation);
    Skeleton* none = CreateSkeleton(0, 0, heap);
    SkeletonPose* nonePose = CreateSkeletonPose(0, heap);
    Human* hollow = CreateHuman(none, nonePose, 0, 0, heap);
    ASSERT_NE(nullptr, hollow);
    // Borrows the skeleton and the pose of the generic avatar, so the avatar side has three nodes
    // and only the human side is empty. That is why IsValid holds while IsHuman does not.
    AvatarConstant* hollowConstant = CreateAvatarConstant(generic.skeleton, generic.pose, generic.pose, hollow, nullptr, -1, xformIdentity(), heap);
    Avatar* nobody = NewAvatar();
    nobody->SetAsset(*hollowConstant, AvatarTOS{});
    EXPECT_TRUE(nobody->IsValid());
    EXPECT_FALSE(nobody->IsHuman());
    // Users go before what they point to: the constant refers to the human, and the human to the
    // empty skeleton and pose.
    DestroyAvatarConstant(hollowConstant, heap);
    DestroyHuman(hollow, heap);
    DestroySkeletonPose(nonePose, heap);
    DestroySkeleton(none, heap);
}

TEST_F(AvatarAssetTest, SetAssetCopiesAndMayTakeItsOwnData)
{
    GenericAvatar generic;
    Avatar* avatar = NewAvatar();
    avatar->SetAsset(*generic.constant, AvatarTOS{{501u, EngineString("A")}});
    const AvatarConstant* first = avatar->GetAsset();
    ASSERT_NE(nullptr, first);
    EXPECT_NE(generic.constant, first) << "a copy in the avatar's memory";
    EXPECT_EQ(502u, first->m_AvatarSkeleton->m_ID[2]);
    // Its own constant and table: the data survives the release of the old blocks.
    avatar->SetAsset(*avatar->GetAsset(), avatar->GetTOS());
    // Fetched again, since the pointer in first led into the blocks that the second SetAsset
    // released.
    ASSERT_NE(nullptr, avatar->GetAsset());
    EXPECT_EQ(502u, avatar->GetAsset()->m_AvatarSkeleton->m_ID[2]);
    // A setter that emptied its table before reading the argument would leave no entry here.
    ASSERT_EQ(1u, avatar->GetTOS().size());
    EXPECT_STREQ("A", avatar->GetTOS().at(501u).c_str());
    EXPECT_EQ(BlobSize(*generic.constant), avatar->GetAvatarSize());
}

TEST_F(AvatarAssetTest, ConsistencyMapsHumanNodesToAvatarNodes)
{
    HumanoidAvatar humanoid;
    Avatar* avatar = NewAvatar();
    avatar->SetAsset(*humanoid.constant, AvatarTOS{});
    // A reference to the avatar's own copy, so the edits below change the avatar and not the
    // fixture's constant.
    AvatarConstant& constant = *avatar->GetAsset();
    const uint32_t nodes = constant.m_Human->m_Skeleton->m_Count;
    ASSERT_EQ(nodes, constant.m_HumanSkeletonIndexCount);
    const size_t blocks = avatar->GetBlobMemory().GetBlockCount();
    avatar->CheckConsistency();
    EXPECT_EQ(blocks, avatar->GetBlobMemory().GetBlockCount()) << "a matching map allocates nothing";

    // A map of the wrong length is built again by node id; an id the avatar skeleton
    // lacks maps to -1.
    constant.m_HumanSkeletonIndexCount = 0;
    // Changes the id on the human side only. The avatar skeleton keeps its old id for that node,
    // so the search for node 3 finds nothing.
    constant.m_Human->m_Skeleton->m_ID[3] = 0xdeadbeefu;
    avatar->CheckConsistency();
    ASSERT_EQ(nodes, constant.m_HumanSkeletonIndexCount);
    // The rig's human and avatar skeletons list the same nodes in the same order, so each entry
    // equals its index, apart from the one whose id was changed.
    for (uint32_t i = 0; i < nodes; ++i)
        EXPECT_EQ(i == 3 ? -1 : int32_t(i), constant.m_HumanSkeletonIndexArray[i]) << i;
}

TEST_F(AvatarAssetTest, StoredFormRoundTripsAndKeepsTheFirstPathOfAKey)
{
    HumanoidAvatar humanoid;
    Avatar* source = NewAvatar();
    source->SetName("Robot");
    // Given as 7 then 3 but stored in ascending key order, which the offsets at the end of this
    // test count on.
    source->SetAsset(*humanoid.constant, AvatarTOS{{7u, EngineString("Hips")}, {3u, EngineString("Hips/Spine")}});
    const std::vector<uint8_t> bytes = WriteObject(*source);

    // The stored size is the blob's: the read reserves it as its first block, cut to
    // the object's stored bytes (the blob's memory form is the larger).
    Avatar* read = NewAvatar();
    // Starts as true so that the check below proves the read has set it.
    bool outOfBounds = true;
    EXPECT_EQ(bytes.size(), ReadObject(*read, bytes, &outOfBounds));
    EXPECT_FALSE(outOfBounds);
    EXPECT_TRUE(read->IsHuman());
    EXPECT_EQ(source->GetAvatarSize(), read->GetAvatarSize());
    ASSERT_GE(read->GetBlobMemory().GetBlockCount(), 1u);
    EXPECT_EQ(std::min<size_t>(read->GetAvatarSize(), bytes.size()), read->GetBlobMemory().GetBlockCapacity(0));
    EXPECT_EQ(bytes, WriteObject(*read)) << "write, read, write";
    EXPECT_STREQ("Hips/Spine", read->GetTOS().at(3u).c_str());

    // Through the generated tree as well.
    Avatar* throughTree = NewAvatar();
    ReadObjectThroughTree(*throughTree, GenerateObjectTree(*source), bytes);
    EXPECT_EQ(bytes, WriteObject(*throughTree));

    // A stored size of 0 reads the same constant in blocks of 4096 bytes.
    std::vector<uint8_t> unsized = bytes;
    const uint32_t zero = 0;
    // The name takes a length of 4 bytes and then 5 characters with 3 bytes of padding, which puts
    // the size at offset 12.
    const size_t sizeAt = 4 + 8; // "Robot" padded to 8, then m_AvatarSize
    memcpy(unsized.data() + sizeAt, &zero, 4);
    Avatar* small = NewAvatar();
    ReadObject(*small, unsized);
    EXPECT_TRUE(small->IsHuman());
    ASSERT_GE(small->GetBlobMemory().GetBlockCount(), 1u);
    EXPECT_EQ(4096u, small->GetBlobMemory().GetBlockCapacity(0));

    // The table stored with key 3 twice keeps its first path.
    std::vector<uint8_t> twice = bytes;
    // "Hips/Spine" has 10 characters and is padded to 12, so the table takes 36 bytes. It is the
    // last field of the object, which lets the offset be counted from the end and an entry be
    // appended.
    const size_t countAt = bytes.size() - (4 + 4 + 4 + 4 + 4 + 4 + 12); // count, (3, "Hips/Spine"), (7, "Hips")
    int32_t count = 0;
    memcpy(&count, twice.data() + countAt, 4);
    // Confirms that the offset hits the count before it is overwritten.
    ASSERT_EQ(2, count);
    const int32_t three = 3;
    memcpy(twice.data() + countAt, &three, 4);
    // One more entry in stored form: key 3, length 1, then 'X' padded to 4 bytes.
    const uint8_t extra[] = {3, 0, 0, 0, 1, 0, 0, 0, 'X', 0, 0, 0};
    twice.insert(twice.end(), std::begin(extra), std::end(extra));
    Avatar* duplicate = NewAvatar();
    ReadObject(*duplicate, twice);
    // Three entries are read but only keys 3 and 7 remain; the later "X" does not replace the
    // first path.
    ASSERT_EQ(2u, duplicate->GetTOS().size());
    EXPECT_STREQ("Hips/Spine", duplicate->GetTOS().at(3u).c_str());
}

// A stored size far beyond the object's bytes reserves no more than those bytes.
TEST_F(AvatarAssetTest, AForgedAvatarSizeReservesNoMoreThanTheStoredBytes)
{
    GenericAvatar generic;
    Avatar* source = NewAvatar();
    source->SetName("Robot");
    source->SetAsset(*generic.constant, AvatarTOS{});
    std::vector<uint8_t> bytes = WriteObject(*source);
    const uint32_t forged = 0xFFFFFFFFu;
    // Offset 12 follows the name: 4 bytes of length and "Robot" padded to 8.
    memcpy(bytes.data() + 12, &forged, 4);
    Avatar* read = NewAvatar();
    ReadObject(*read, bytes);
    // The number itself is kept as stored; only the reservation is limited.
    EXPECT_EQ(forged, read->GetAvatarSize());
    ASSERT_GE(read->GetBlobMemory().GetBlockCount(), 1u);
    EXPECT_LE(read->GetBlobMemory().GetBlockCapacity(0), bytes.size());
    // The smaller first block must not stop the constant from being read in full.
    EXPECT_TRUE(read->IsValid());
}
