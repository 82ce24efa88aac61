/*
 * Writes avatar constants and reads them back by three routes: a plain stream, a stream read
 * through a type tree, and a blob image copied into an allocator. AvatarFixture builds one small
 * constant from its own members, and ExpectFixtureRead holds the values a good read must give. The
 * version tests lower the version in the tree's root node, which makes the reader convert the
 * data. Other tests spoil indices, cut the stream or enlarge a count and look at what a failed
 * read leaves behind. What is read lives in a linear allocator, which has to outlast the checks.
 */
#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/animator/AnimationModuleRegistration.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/tests/BlobTestSupport.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace animtest;

namespace
{
// A chain of count nodes with ids idBase, idBase + 1, ... and a pose whose node i
// stands at (i, 0, 0).
struct ChainSkeleton
{
    // These vectors own the arrays, while skeleton and pose only point into them. A copied
    // ChainSkeleton would still point into the vectors of its source, so it is built in place.
    std::vector<Node> nodes;
    std::vector<uint32_t> ids;
    std::vector<xform> transforms;
    Skeleton skeleton;
    SkeletonPose pose;

    ChainSkeleton(uint32_t count, uint32_t idBase)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // Node 0 gets parent -1 and is the root; the second value, also -1, says the node has
            // no axes.
            nodes.push_back({int32_t(i) - 1, -1});
            ids.push_back(idBase + i);
            transforms.push_back(xformIdentity());
            transforms.back().t.x = float(i);
        }
        // The pointers are taken only after the loop, because push_back may move the arrays. With
        // a count of 0 they are null, which the empty human in the version test uses.
        skeleton.m_Count = count;
        skeleton.m_Node = count != 0 ? nodes.data() : nullptr;
        skeleton.m_ID = count != 0 ? ids.data() : nullptr;
        pose.m_Count = count;
        pose.m_X = count != 0 ? transforms.data() : nullptr;
    }
};

// A 10-node avatar whose 3-node human maps human node 2 to avatar node 7.
struct AvatarFixture
{
    // The avatar has ids 100 to 109 and the human 200 to 202. No id is shared, so a link between
    // the two can only come from the index arrays and never from a match of ids.
    ChainSkeleton avatar{10, 100};
    ChainSkeleton humanSkeleton{3, 200};
    Hand leftHand;
    Handle handle;
    Collider collider;
    Human human;
    // Maps human node to avatar node, one entry for each human node. The array below is its
    // inverse with one entry for each avatar node: entry 2 here holds 7, so entry 7 there holds 2.
    // Change both together.
    int32_t humanIndex[3] = {-1, -1, 7};
    int32_t reverseIndex[10] = {-1, -1, -1, -1, -1, -1, -1, 2, -1, -1};
    AvatarConstant constant;

    // The constant points at the other members, so the fixture must stay alive and in place until
    // the constant has been written. Fields left alone, such as the right hand and the root-motion
    // skeleton, test what a read supplies for them.
    AvatarFixture()
    {
        leftHand.m_HandBoneIndex[4] = 1;
        handle.m_ID = 5;
        collider.m_MaxLimitZ = 0.25f;
        human.m_Skeleton = &humanSkeleton.skeleton;
        human.m_SkeletonPose = &humanSkeleton.pose;
        human.m_LeftHand = &leftHand;
        human.m_HasLeftHand = true;
        human.m_HandlesCount = 1;
        // A single member serves as an array of one, matching the count of 1; the collider below
        // does the same.
        human.m_Handles = &handle;
        human.m_ColliderCount = 1;
        human.m_ColliderArray = &collider;
        human.m_HumanBoneIndex[kHips] = 0;
        human.m_HumanBoneIndex[kJaw] = 2;
        human.m_ColliderIndex[kHips] = 0;
        human.m_Scale = 1.5f;
        constant.m_AvatarSkeleton = &avatar.skeleton;
        constant.m_AvatarSkeletonPose = &avatar.pose;
        constant.m_DefaultPose = &avatar.pose;
        constant.m_SkeletonNameIDCount = 10;
        constant.m_SkeletonNameIDArray = avatar.ids.data();
        constant.m_Human = &human;
        constant.m_HumanSkeletonIndexCount = 3;
        constant.m_HumanSkeletonIndexArray = humanIndex;
        constant.m_HumanSkeletonReverseIndexCount = 10;
        constant.m_HumanSkeletonReverseIndexArray = reverseIndex;
        constant.m_RootMotionBoneIndex = 3;
    }
};

// The null and count checks are ASSERTs because the lines after them index into the data. A failed
// ASSERT leaves only this helper, so the calling test goes on.
void ExpectFixtureRead(const AvatarConstant& read)
{
    ASSERT_FALSE(read.m_AvatarSkeleton.IsNull());
    EXPECT_EQ(read.m_AvatarSkeleton->m_Count, 10u);
    EXPECT_EQ(read.m_AvatarSkeleton->m_ID[9], 109u);
    EXPECT_EQ(read.m_DefaultPose->m_X[4].t.x, 4.0f);
    ASSERT_EQ(read.m_SkeletonNameIDCount, 10u);
    EXPECT_EQ(read.m_SkeletonNameIDArray[2], 102u);
    ASSERT_FALSE(read.m_Human.IsNull());
    const Human& human = *read.m_Human;
    EXPECT_EQ(human.m_Skeleton->m_Count, 3u);
    EXPECT_EQ(human.m_LeftHand->m_HandBoneIndex[4], 1);
    EXPECT_EQ(human.m_LeftHand->m_HandBoneIndex[5], -1);
    // The fixture sets no right hand, yet a read has to yield a hand with all bones at -1 and not
    // a null pointer.
    EXPECT_EQ(human.m_RightHand->m_HandBoneIndex[0], -1);
    ASSERT_EQ(human.m_HandlesCount, 1u);
    EXPECT_EQ(human.m_Handles[0].m_ID, 5u);
    EXPECT_EQ(human.m_Handles[0].m_ParentHumanIndex, UINT32_MAX);
    ASSERT_EQ(human.m_ColliderCount, 1u);
    EXPECT_EQ(human.m_ColliderArray[0].m_MaxLimitZ, 0.25f);
    EXPECT_EQ(human.m_ColliderArray[0].m_Type, 1u);
    EXPECT_EQ(human.m_HumanBoneIndex[kJaw], 2);
    EXPECT_EQ(human.m_HumanBoneIndex[kSpine], -1);
    // The fixture never sets masses, so this is the default share of the hips; the shares of all
    // bones add up to 1.
    EXPECT_FLOAT_EQ(human.m_HumanBoneMass[kHips], 12.0f / 82.5f);
    EXPECT_EQ(human.m_Scale, 1.5f);
    EXPECT_TRUE(human.m_HasLeftHand);
    EXPECT_FALSE(human.m_HasRightHand);
    EXPECT_EQ(read.m_HumanSkeletonIndexArray[2], 7);
    EXPECT_EQ(read.m_HumanSkeletonReverseIndexArray[7], 2);
    EXPECT_EQ(read.m_RootMotionBoneIndex, 3);
    EXPECT_EQ(read.m_RootMotionBoneX.q.w, 1.0f);
}

// Describes today's fields and changes only the version in the root node. Streams written by the
// current code can so be read as older data, and a test takes out by hand what the old data
// lacked.
TypeTree AvatarTree(int16_t version)
{
    AvatarConstant generator;
    TypeTree tree = GenerateTree(generator);
    tree.m_Nodes[0].m_Version = version;
    return tree;
}

// A hand stored with two entries more than a hand holds.
struct LongHand
{
    // Uses the type name and the field name of Hand, so that only the length of the array differs
    // when a Hand is read from it.
    static const char* GetTypeString() { return "Hand"; }
    int32_t m_HandBoneIndex[17];
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferStaticArray(m_HandBoneIndex, "m_HandBoneIndex", transfer);
    }
};

struct AvatarBlobTest : ::testing::Test
{
    // Made anew for each test. Results read through it stay usable until the test ends.
    LinearRuntimeAllocator linear{4096, kMemAnimation};
};
} // namespace

TEST_F(AvatarBlobTest, DefaultsAndSizes)
{
    Human human;
    EXPECT_EQ(human.m_HumanBoneIndex[24], -1);
    EXPECT_EQ(human.m_ColliderIndex[0], -1);
    EXPECT_EQ(human.m_ArmStretch, 0.05f);
    float massSum = 0.0f;
    // A float sum of 25 shares is not exact, hence the small tolerance below.
    for (float mass : human.m_HumanBoneMass)
        massSum += mass;
    EXPECT_NEAR(massSum, 1.0f, 1e-6f);
    EXPECT_EQ(human.m_HumanBoneMass[kJaw], 0.0f);
    // Sizes of the fixed records alone, without the arrays they point to. A different number means
    // the blob layout has changed.
    EXPECT_EQ(BlobRecordSize(human), 448u);
    EXPECT_EQ(BlobRecordSize(AvatarConstant{}), 176u);
    EXPECT_EQ(AvatarConstant{}.m_RootMotionBoneIndex, -1);
    Hand* hand = CreateHand(linear);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->m_HandBoneIndex[14], -1);
    DestroyHand(hand, linear);
    // The 15 bone indices of a hand need 60 bytes, so 32 cannot hold them and creation must return
    // null.
    uint8_t tiny[32];
    FixedBufferRuntimeAllocator full(tiny, sizeof(tiny));
    EXPECT_EQ(CreateHand(full), nullptr);

    // An empty human streams its 540 bytes: xform, empty skeleton and pose, two
    // default hands, no handles or colliders, three 25-entry arrays, floats, flags.
    EXPECT_EQ(WriteStreamed(human, &linear).size(), 540u);
}

TEST_F(AvatarBlobTest, ConstantRoundTripsThroughEveryForm)
{
    AvatarFixture fixture;
    const std::vector<uint8_t> stream = WriteStreamed(fixture.constant, &linear);
    const TypeTree tree = AvatarTree(AvatarConstant::kVersion);
    // The first pass reads the stream directly and the second through the tree; both must consume
    // every byte and give the same values.
    for (int throughTree = 0; throughTree < 2; ++throughTree)
    {
        SCOPED_TRACE(throughTree);
        AvatarConstant read;
        const ReadResult result = throughTree ? ReadThroughTree(read, tree, stream, &linear) : ReadStreamed(read, stream, &linear);
        EXPECT_FALSE(result.outOfBounds);
        EXPECT_EQ(result.used, stream.size());
        ExpectFixtureRead(read);
    }

    dynamic_array<uint8_t> image;
    WriteBlobImage(fixture.constant, image);
    // A separate allocator, so the copy shares no memory with the results read above.
    LinearRuntimeAllocator other(4096, kMemAnimation);
    const AvatarConstant* copy = CopyBlobImage<AvatarConstant>(image, other);
    ASSERT_NE(copy, nullptr);
    ExpectFixtureRead(*copy);
    EXPECT_TRUE(IsAvatarConstantValid(*copy));
    // The human lies behind the root record, at an address that is a multiple of 16.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(copy->m_Human.Get()) - reinterpret_cast<const uint8_t*>(copy) > 0, true);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy->m_Human.Get()) % 16, 0u);
}

TEST_F(AvatarBlobTest, OldHumansGainTheUpperChestSlot)
{
    // 25 nodes, so that each bone index from 0 to 24 is within the skeleton and the read is not
    // rejected.
    ChainSkeleton skeleton(25, 0);
    for (const size_t storedCount : {size_t(24), size_t(25)})
    {
        SCOPED_TRACE(storedCount);
        Human human;
        human.m_Skeleton = &skeleton.skeleton;
        // Each bone stores its own number, so a value read back tells which slot it came from.
        for (int32_t bone = 0; bone < kLastBone; ++bone)
            human.m_HumanBoneIndex[bone] = bone;
        std::vector<uint8_t> stream = WriteStreamed(human, &linear);
        // The bone index array stands before 244 bytes (masses, collider indices,
        // eight floats, flags and padding); old data stored 24 entries.
        const size_t countAt = stream.size() - 244 - 104;
        if (storedCount == 24)
        {
            // Turns the 25-entry array into one of 24. The low byte of the little-endian count
            // becomes 24, and the last entry goes: it starts after the count and 24 entries, at 4
            // + 96 = 100.
            stream[countAt] = 24;
            stream.erase(stream.begin() + std::ptrdiff_t(countAt + 100), stream.begin() + std::ptrdiff_t(countAt + 104));
        }
        Human generator;
        TypeTree tree = GenerateTree(generator);
        // Version 1 permits the shift, but the stored count decides: with 25 entries the array
        // must stay as it is.
        tree.m_Nodes[0].m_Version = 1;
        Human read;
        EXPECT_FALSE(ReadThroughTree(read, tree, stream, &linear).outOfBounds);
        for (int32_t bone = 0; bone < kLastBone; ++bone)
        {
            // With 24 stored entries, bones before the upper chest keep their slot, the upper
            // chest becomes -1 and later bones take the entry one lower. Bone 24, for example,
            // gets the stored entry 23.
            const int32_t expected = storedCount == 25 || bone < kUpperChest ? bone : bone == kUpperChest ? -1 : bone - 1;
            EXPECT_EQ(read.m_HumanBoneIndex[bone], expected) << bone;
        }
        // The current version is left as stored.
        Human current;
        // The same bytes, but with the tree's version left at the current one: even the 24-entry
        // array is not shifted.
        EXPECT_FALSE(ReadThroughTree(current, GenerateTree(generator), stream, &linear).outOfBounds);
        EXPECT_EQ(current.m_HumanBoneIndex[kUpperChest], kUpperChest);
    }
}

TEST_F(AvatarBlobTest, OldConstantsGainRootMotionAndReverseMaps)
{
    struct Case
    {
        const char* what;
        int16_t version;
        int32_t rootMotionBone;
        uint32_t humanNodes;
        bool storedReverse;
    };
    for (const Case& c : {Case{"version 1, root motion on node 3", 1, 3, 3, true}, {"version 1, no root motion", 1, -1, 3, true},
             {"version 2, reverse map rebuilt", 2, 3, 3, false}, {"version 2, empty human keeps its map", 2, 3, 0, true}})
    {
        SCOPED_TRACE(c.what);
        AvatarFixture fixture;
        fixture.constant.m_RootMotionBoneIndex = c.rootMotionBone;
        // Declared outside the branch because the constant may point to it until the stream is
        // written.
        ChainSkeleton emptyHuman(0, 0);
        if (c.humanNodes == 0)
        {
            fixture.human.m_Skeleton = &emptyHuman.skeleton;
            // With no human nodes, the fixture's bones 0 and 2 and the left hand's 1 would be out
            // of range and the whole constant would be rejected. The index count below must be 0
            // for the same reason.
            fixture.human.m_HumanBoneIndex[kHips] = -1;
            fixture.human.m_HumanBoneIndex[kJaw] = -1;
            fixture.human.m_LeftHand = nullptr;
            fixture.constant.m_HumanSkeletonIndexCount = 0;
            // A rebuilt map would have 10 entries, one for each avatar node, so a length of 1
            // shows that the stored map was kept.
            fixture.constant.m_HumanSkeletonReverseIndexCount = 1;
            fixture.reverseIndex[0] = -1;
        }
        if (!c.storedReverse)
            fixture.constant.m_HumanSkeletonReverseIndexCount = 0;
        const std::vector<uint8_t> stream = WriteStreamed(fixture.constant, &linear);
        AvatarConstant read;
        EXPECT_FALSE(ReadThroughTree(read, AvatarTree(c.version), stream, &linear).outOfBounds);

        if (c.version == 1 && c.rootMotionBone != -1)
        {
            // Version 1 data with a root-motion bone gets its root-motion skeleton and pose from
            // the avatar's own. All 10 nodes are taken over in order, so the index map is the
            // identity.
            ASSERT_EQ(read.m_RootMotionSkeleton->m_Count, 10u);
            EXPECT_EQ(read.m_RootMotionSkeleton->m_ID[6], 106u);
            EXPECT_EQ(read.m_RootMotionSkeleton->m_Node[6].m_ParentId, 5);
            ASSERT_EQ(read.m_RootMotionSkeletonPose->m_Count, 10u);
            EXPECT_EQ(read.m_RootMotionSkeletonPose->m_X[8].t.x, 8.0f);
            ASSERT_EQ(read.m_RootMotionSkeletonIndexCount, 10u);
            for (int32_t i = 0; i < 10; ++i)
                EXPECT_EQ(read.m_RootMotionSkeletonIndexArray[i], i);
        }
        else
        {
            // The stored (empty) root-motion skeleton stays.
            EXPECT_EQ(read.m_RootMotionSkeleton->m_Count, 0u);
            EXPECT_EQ(read.m_RootMotionSkeletonIndexCount, 0u);
        }

        if (c.humanNodes == 0)
        {
            ASSERT_EQ(read.m_HumanSkeletonReverseIndexCount, 1u);
            EXPECT_EQ(read.m_HumanSkeletonReverseIndexArray[0], -1);
        }
        else
        {
            // The same result whether the map was stored or rebuilt. In a rebuild only human node
            // 2 has an avatar node, 7; the entries of -1 add nothing.
            ASSERT_EQ(read.m_HumanSkeletonReverseIndexCount, 10u);
            for (int32_t node = 0; node < 10; ++node)
                EXPECT_EQ(read.m_HumanSkeletonReverseIndexArray[node], node == 7 ? 2 : -1) << node;
        }
    }
}

TEST_F(AvatarBlobTest, OldFieldNamesReadIntoTheNewFields)
{
    // The module's start-up registers the old names. A module another test left up is
    // left up: ending it would take the human model's lists from the tests after this.
    const bool started = GetAnimationModule() == nullptr;
    if (started)
    {
        // Registration has to come before the initialize callbacks are invoked, as it is what
        // hooks the module to them.
        RegisterModule_Animation();
        GetEngineModuleCallbacks()->initialize.Invoke();
    }

    AvatarFixture fixture;
    const std::vector<uint8_t> stream = WriteStreamed(fixture.constant, &linear);
    TypeTree tree = AvatarTree(AvatarConstant::kVersion);
    TypeTreeIterator skeletonField = tree.Root().FirstChild();
    ASSERT_STREQ(skeletonField.GetName(), "m_AvatarSkeleton");
    // Only the names in the tree change; the bytes stay as written. Without the registered old
    // names the reader would find no field for them and the skeleton would stay null.
    tree.SetName(skeletonField, "m_Skeleton");
    tree.SetName(skeletonField.NextSibling(), "m_SkeletonPose");
    AvatarConstant read;
    EXPECT_FALSE(ReadThroughTree(read, tree, stream, &linear).outOfBounds);
    ExpectFixtureRead(read);
    // ExpectFixtureRead looks at the default pose but not at this one, so the second renamed field
    // is checked here.
    EXPECT_EQ(read.m_AvatarSkeletonPose->m_X[9].t.x, 9.0f);

    if (started)
        GetEngineModuleCallbacks()->cleanup.Invoke();
}

TEST_F(AvatarBlobTest, StaticArraysKeepTheirCapacity)
{
    LongHand longHand;
    for (int32_t i = 0; i < 17; ++i)
        longHand.m_HandBoneIndex[i] = i;
    const std::vector<uint8_t> stream = WriteStreamed(longHand, &linear);
    for (int throughTree = 0; throughTree < 2; ++throughTree)
    {
        Hand read;
        const ReadResult result = throughTree ? ReadThroughTree(read, GenerateTree(longHand), stream, &linear) : ReadStreamed(read, stream, &linear);
        EXPECT_FALSE(result.outOfBounds);
        // All 17 entries are consumed although a Hand keeps 15. Had the reader stopped at its
        // capacity, the fields after such an array would be read from the wrong place.
        EXPECT_EQ(result.used, stream.size());
        EXPECT_EQ(read.m_HandBoneIndex[14], 14);
    }
}

// Stored constants whose indices leave the skeletons they point into are rejected.
TEST_F(AvatarBlobTest, OutOfRangeIndicesRejectTheConstant)
{
    struct Case
    {
        const char* what;
        // Changes one value of a fresh fixture before it is written.
        void (*spoil)(AvatarFixture&);
    };
    // Each index is the first one out of range: 3 for the three human nodes, 10 for the ten avatar
    // nodes, 1 for the single collider. For negative values it is -2, since -1 means no bone.
    const Case cases[] = {
        {"human bone past the human skeleton", [](AvatarFixture& f) { f.human.m_HumanBoneIndex[kHead] = 3; }},
        {"negative human bone", [](AvatarFixture& f) { f.human.m_HumanBoneIndex[kHead] = -2; }},
        {"finger bone past the human skeleton", [](AvatarFixture& f) { f.leftHand.m_HandBoneIndex[0] = 3; }},
        {"collider index past the colliders", [](AvatarFixture& f) { f.human.m_ColliderIndex[kHead] = 1; }},
        {"human index map past the avatar", [](AvatarFixture& f) { f.humanIndex[0] = 10; }},
        {"reverse map past the human skeleton", [](AvatarFixture& f) { f.reverseIndex[1] = 3; }},
        {"root-motion bone past the avatar", [](AvatarFixture& f) { f.constant.m_RootMotionBoneIndex = 10; }},
        {"human index count not the human node count", [](AvatarFixture& f) { f.constant.m_HumanSkeletonIndexCount = 2; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AvatarFixture fixture;
        c.spoil(fixture);
        const std::vector<uint8_t> stream = WriteStreamed(fixture.constant, &linear);
        for (int throughTree = 0; throughTree < 2; ++throughTree)
        {
            AvatarConstant read;
            const ReadResult result = throughTree ? ReadThroughTree(read, AvatarTree(AvatarConstant::kVersion), stream, &linear) : ReadStreamed(read, stream, &linear);
            // The stream itself is complete; a bad index is reported through the same flag as a
            // read past the end.
            EXPECT_TRUE(result.outOfBounds);
            // Nothing of the rejected constant is kept: its pointers, counts and root-motion bone
            // are back at their defaults.
            EXPECT_TRUE(read.m_AvatarSkeleton.IsNull());
            EXPECT_TRUE(read.m_Human.IsNull());
            EXPECT_EQ(read.m_HumanSkeletonIndexCount, 0u);
            EXPECT_EQ(read.m_RootMotionBoneIndex, -1);
        }
    }
}

TEST_F(AvatarBlobTest, CutAndOversizedStreamsFailWithoutLargeAllocations)
{
    AvatarFixture fixture;
    const std::vector<uint8_t> stream = WriteStreamed(fixture.constant, &linear);
    // Version 1, so that the conversion of old data also runs on constants that were only partly
    // read.
    const TypeTree tree = AvatarTree(1);
    // Tries each length from 0 up to one byte short of the full stream.
    for (size_t length = 0; length < stream.size(); ++length)
    {
        const std::vector<uint8_t> cut(stream.begin(), stream.begin() + std::ptrdiff_t(length));
        LinearRuntimeAllocator scratch(4096, kMemAnimation);
        AvatarConstant streamed;
        EXPECT_TRUE(ReadStreamed(streamed, cut, &scratch).outOfBounds) << length;
        EXPECT_TRUE(IsAvatarConstantValid(streamed)) << length;
        AvatarConstant throughTree;
        // Here the flag is not checked, only that the constant left behind is valid.
        ReadThroughTree(throughTree, tree, cut, &scratch);
        EXPECT_TRUE(IsAvatarConstantValid(throughTree)) << length;
    }
    // The avatar skeleton's node count (first field) at 2^31.
    std::vector<uint8_t> huge = stream;
    // Byte 3 is the top byte of the little-endian count, so 10 becomes 2^31 + 10, far more nodes
    // than the stream could hold.
    huge[3] = 0x80;
    // Whatever the reader still allocates after the failure fits one small chunk.
    LinearRuntimeAllocator fresh(4096, kMemAnimation);
    AvatarConstant read;
    EXPECT_TRUE(ReadStreamed(read, huge, &fresh).outOfBounds);
    EXPECT_LE(fresh.GetChunkCount(), 1u);
}
