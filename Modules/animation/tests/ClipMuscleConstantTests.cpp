/*
 * Exercises the muscle constant on small dense clips whose results can be worked out by hand, from
 * its defaults through precomputed values and speeds to its stored forms. A fixture builds the
 * clip, Make points human bindings at its curve numbers, and the test then evaluates the constant
 * or writes it and reads it back. Reading is tried directly, through a type tree whose version is
 * lowered so that the upgrades run, from a blob image, and from damaged or shortened bytes. Clips
 * point into sample storage they do not own, so each fixture must stay alive while its constants
 * are in use.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/tests/BlobTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace animtest;

namespace
{
// A clip of dense curves sampled once per second from 0; curve c at frame f is
// frames[f][c].
struct DenseClipFixture
{
    std::vector<float> samples;
    Clip clip;

    // Needs at least one frame, since the curve count comes from the first, and the same number of
    // values in each frame. {{1, 2}, {3, 4}} is laid out as 1, 2, 3, 4, so curve 1 at frame 1 is
    // sample 1 * 2 + 1 = 3, the value 4.
    explicit DenseClipFixture(std::initializer_list<std::vector<float>> frames)
    {
        for (const std::vector<float>& frame : frames)
            samples.insert(samples.end(), frame.begin(), frame.end());
        clip.m_DenseClip.m_FrameCount = int32_t(frames.size());
        clip.m_DenseClip.m_CurveCount = uint32_t(frames.begin()->size());
        clip.m_DenseClip.m_SampleRate = 1.0f;
        clip.m_DenseClip.m_SampleArraySize = uint32_t(samples.size());
        // Taken after the inserts, because a growing vector may move its storage and leave an
        // earlier pointer dangling.
        clip.m_DenseClip.m_SampleArray = samples.data();
    }
};

struct MuscleConstantTest : ::testing::Test
{
    HeapRuntimeAllocator heap{kMemAnimation};
    // The streamed writer gives a clip's null binding an empty target: it goes with this.
    LinearRuntimeAllocator writes{4096, kMemAnimation};
    std::vector<ClipMuscleConstant*> made;

    // Bindings that are not listed keep -1, the unbound mark. The curve number is stored without a
    // check, which lets a test bind a curve the clip does not have.
    ClipMuscleConstant* Make(Clip& clip, std::initializer_list<std::pair<int32_t, int32_t>> bindings)
    {
        ClipMuscleConstant* constant = CreateClipMuscleConstant(&clip, heap);
        for (const auto& [binding, curve] : bindings)
            constant->m_IndexArray[binding] = curve;
        made.push_back(constant);
        return constant;
    }
    // The destructor body runs before the members are destroyed, so heap still exists while the
    // constants go back to it.
    ~MuscleConstantTest() override
    {
        for (ClipMuscleConstant* constant : made)
            DestroyClipMuscleConstant(constant, heap);
    }
};

void ExpectIdentity(const xform& x)
{
    EXPECT_EQ(x.t.x, 0.0f);
    EXPECT_EQ(x.t.y, 0.0f);
    EXPECT_EQ(x.t.z, 0.0f);
    EXPECT_NEAR(x.q.w, 1.0f, 1e-6f);
    EXPECT_EQ(x.q.x, 0.0f);
    EXPECT_EQ(x.s.x, 1.0f);
}

TEST_F(MuscleConstantTest, CreationDefaultsAndCurveGroups)
{
    DenseClipFixture fixture({{0.5f, 0.7f}});
    // Curve values come from the caller and are picked by curve number: with binding 13 on curve
    // 0, RootQ.w is values[0] = 0.5.
    const float values[2] = {0.5f, 0.7f};
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<int32_t, int32_t>> bindings;
        bool motion, root, human;
    };
    // One bound entry is enough to switch on the query of its group, and it must leave the other
    // two off. Binding 1 belongs to the motion group and 13 to the root group, where it equals
    // kFirstRootBinding + 6.
    for (const Case& c : {Case{"nothing bound", {}, false, false, false}, {"only RootQ.w", {{13, 0}}, false, true, false},
             {"only a finger muscle", {{kFirstLeftHandBinding + 3, 1}}, false, false, true}, {"motion T.y", {{1, 0}}, true, false, false}})
    {
        SCOPED_TRACE(c.name);
        ClipMuscleConstant* constant = Make(fixture.clip, c.bindings);
        EXPECT_EQ(constant->HasMotionCurves(), c.motion);
        EXPECT_EQ(constant->HasRootCurves(), c.root);
        EXPECT_EQ(constant->HasHumanCurves(), c.human);
        // The delta count follows the clip's two curves, even when nothing is bound.
        EXPECT_EQ(constant->m_ValueArrayDeltaCount, 2u);
        EXPECT_EQ(constant->m_StopTime, 1.0f);
        EXPECT_TRUE(constant->m_StartAtOrigin && constant->m_KeepOriginalPositionY);
        // A motion curve must not leak into the root: with only motion T.y bound, the root is
        // still the identity.
        if (!c.root)
            ExpectIdentity(constant->GetRootX(values));
    }

    // The finger-only clip: that finger value, every other muscle 0, root identity.
    ClipMuscleConstant* finger = Make(fixture.clip, {{kFirstLeftHandBinding + 3, 1}});
    HumanPose pose;
    pose.Reset();
    // A stale value that GetHumanPose has to overwrite with 0, since no curve is bound to that
    // muscle.
    pose.m_DoFArray[7] = 9.0f;
    finger->GetHumanPose(values, pose);
    // Binding kFirstLeftHandBinding + 3 leads to curve 1, so values[1] = 0.7 lands in left hand
    // value 3 while the same slot of the right hand stays 0.
    EXPECT_EQ(pose.m_LeftHandPose.m_DoFArray[3], 0.7f);
    for (int32_t i = 0; i < kLastDoF; ++i)
        EXPECT_EQ(pose.m_DoFArray[i], 0.0f) << i;
    EXPECT_EQ(pose.m_RightHandPose.m_DoFArray[3], 0.0f);
    ExpectIdentity(pose.m_RootX);
}

TEST_F(MuscleConstantTest, PrecomputeTakesStartAndStopValues)
{
    // Root T.x goes 1 -> 3 and RootQ.w stays 2 (normalised to 1).
    DenseClipFixture fixture({{1.0f, 2.0f}, {3.0f, 2.0f}});
    ClipMuscleConstant* constant = Make(fixture.clip, {{kFirstRootBinding, 0}, {kFirstRootBinding + 6, 1}});
    // Fills the start and stop values, m_StartX, m_StopX and the delta pose that are checked
    // below. The stop time of 1 s falls on frame 1, so curve 0 stops at 3 and the delta is 1 - 3 =
    // -2.
    ASSERT_TRUE(constant->Precompute(true));
    EXPECT_EQ(constant->m_ValueArrayDelta[0].m_Start, 1.0f);
    EXPECT_EQ(constant->m_ValueArrayDelta[0].m_Stop, 3.0f);
    EXPECT_EQ(constant->m_StartX.t.x, 1.0f);
    EXPECT_EQ(constant->m_StopX.t.x, 3.0f);
    EXPECT_NEAR(constant->m_StopX.q.w, 1.0f, 1e-6f);
    EXPECT_EQ(constant->GetRootStopX().t.x, 3.0f);
    // Delta pose: the start root relative to the stop root.
    EXPECT_NEAR(constant->m_DeltaPose.m_RootX.t.x, -2.0f, 1e-6f);
}

TEST_F(MuscleConstantTest, AverageSpeedOverTheRange)
{
    // Root T.x 0 -> 1 and T.z 0 -> 2 over one second.
    DenseClipFixture fixture({{0.0f, 0.0f}, {1.0f, 2.0f}});
    struct Case
    {
        const char* name;
        bool loopBlendXZ, mirror;
        float x, z;
    };
    // Speed is the change from start to stop over the duration, here (1 - 0) / 1 = 1 in x and 2 in
    // z. Blending XZ takes both horizontal parts out, while mirroring flips the sign of x and
    // leaves z alone.
    for (const Case& c : {Case{"walking", false, false, 1.0f, 2.0f}, {"horizontal position kept out", true, false, 0.0f, 0.0f},
             {"mirrored", false, true, -1.0f, 2.0f}})
    {
        SCOPED_TRACE(c.name);
        ClipMuscleConstant* constant = Make(fixture.clip, {{kFirstRootBinding, 0}, {kFirstRootBinding + 2, 1}});
        constant->m_LoopBlendPositionXZ = c.loopBlendXZ;
        constant->m_Mirror = c.mirror;
        ASSERT_TRUE(constant->ComputeAverageSpeed(1));
        EXPECT_NEAR(constant->m_AverageSpeed.x, c.x, 1e-5f);
        EXPECT_NEAR(constant->m_AverageSpeed.z, c.z, 1e-5f);
        EXPECT_EQ(constant->m_AverageSpeed.y, 0.0f);
        EXPECT_EQ(constant->m_AverageAngularSpeed, 0.0f);
    }
    // One sample interval reads the start and the stop only: a clip that goes out and
    // back in between averages what the two ends say.
    DenseClipFixture outAndBack({{0.0f}, {5.0f}, {1.0f}});
    ClipMuscleConstant* constant = Make(outAndBack.clip, {{kFirstRootBinding, 0}});
    // Three frames one second apart end at 2 s, which gives (1 - 0) / 2 = 0.5. With a stop at 1 s
    // the sample would be the 5 in the middle.
    constant->m_StopTime = 2.0f;
    ASSERT_TRUE(constant->ComputeAverageSpeed(1));
    EXPECT_NEAR(constant->m_AverageSpeed.x, 0.5f, 1e-5f);
}

// The object is built inside linear, so it is not deleted separately and must not be used once
// linear is gone. The pointer is returned even when failed is set.
ClipMuscleConstant* ReadBack(const TypeTree& tree, const std::vector<uint8_t>& stream, LinearRuntimeAllocator& linear, bool& failed)
{
    ClipMuscleConstant* read = new (linear.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant;
    failed = ReadThroughTree(*read, tree, stream, &linear).outOfBounds;
    return read;
}

TEST_F(MuscleConstantTest, StoredFormsRoundTripAndUpgrade)
{
    DenseClipFixture fixture({{1.0f, 2.0f}, {3.0f, 4.0f}});
    // Two bindings may share one curve, as 48 and the first root binding do here. Entries 48 and
    // 60 both lie in the part of the table that the upgrade moves.
    ClipMuscleConstant* constant = Make(fixture.clip, {{48, 0}, {60, 1}, {kFirstRootBinding, 0}});
    constant->m_LoopBlend = true;
    constant->m_StopTime = 0.75f;
    ASSERT_TRUE(constant->Precompute(false));
    const std::vector<uint8_t> stream = WriteStreamed(*constant, &writes);

    LinearRuntimeAllocator linear(4096, kMemAnimation);
    ClipMuscleConstant* streamed = new (linear.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant;
    const ReadResult result = ReadStreamed(*streamed, stream, &linear);
    EXPECT_FALSE(result.outOfBounds);
    // Equality means the reader consumed the whole stream, with no field left over.
    EXPECT_EQ(result.used, stream.size());
    EXPECT_EQ(streamed->m_StopTime, 0.75f);
    EXPECT_EQ(streamed->m_IndexArray[60], 1);
    EXPECT_EQ(streamed->m_ValueArrayDelta[1].m_Stop, 3.5f); // 2 -> 4 at 0.75 s
    EXPECT_EQ(streamed->GetCurveCount(), 2u);
    EXPECT_FALSE(streamed->m_LoopTime);

    struct Case
    {
        int16_t version;
        bool loopTime;
        int32_t at48, at51, at63;
    };
    // The same bytes are read under three declared versions. For versions 2 and 1 the entries from
    // 48 on move up by three, 48 to 51 and 60 to 63, while entry 48 also keeps its value. Version
    // 1 additionally turns m_LoopTime on, with m_LoopBlend stored as true.
    for (const Case& c : {Case{ClipMuscleConstant::kVersion, false, 0, -1, -1}, {2, false, 0, 0, 1}, {1, true, 0, 0, 1}})
    {
        SCOPED_TRACE(c.version);
        ClipMuscleConstant generator;
        TypeTree tree = GenerateTree(generator);
        // Only the version on the root node changes; the field layout still describes the stream,
        // so any difference in the result comes from the upgrade.
        tree.m_Nodes[0].m_Version = c.version;
        bool failed = true;
        ClipMuscleConstant* read = ReadBack(tree, stream, linear, failed);
        EXPECT_FALSE(failed);
        EXPECT_EQ(read->m_LoopTime, c.loopTime);
        EXPECT_EQ(read->m_IndexArray[48], c.at48);
        EXPECT_EQ(read->m_IndexArray[51], c.at51);
        EXPECT_EQ(read->m_IndexArray[63], c.at63);
    }

    // The blob image of the constant is usable where it is copied.
    dynamic_array<uint8_t> image(kMemDynamicArray);
    WriteBlobImage(*constant, image);
    ClipMuscleConstant* copy = CopyBlobImage<ClipMuscleConstant>(image, linear);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_IndexArray[60], 1);
    EXPECT_EQ(copy->m_ValueArrayDelta[0].m_Start, 1.0f);
    EXPECT_EQ(copy->GetCurveCount(), 2u);
    // This value is reached through m_Clip and m_SampleArray of the copy, so the nested pointers
    // have to lead to the samples after the image has moved.
    EXPECT_EQ(copy->m_Clip->m_DenseClip.m_SampleArray[3], 4.0f);
    EXPECT_TRUE(copy->m_KeepOriginalPositionY);
}

// A default muscle clip written streamed: the fixed counts of its pose and index table,
// and the four empty arrays of the Clip the write gives it, each at its place.
TEST_F(MuscleConstantTest, ADefaultMuscleClipWritesItsFixedCountsAndAnEmptyClip)
{
    ClipMuscleConstant constant;
    // Checked before the write, so that the non-null pointer at the end can only have come from
    // WriteStreamed.
    ASSERT_EQ(nullptr, constant.m_Clip.Get());
    const std::vector<uint8_t> stream = WriteStreamed(constant, &writes);
    // The pose takes 1088 bytes, and four xforms of 40 and a float3 put the clip at 1260. Its 36
    // bytes, six floats, 4 + 200 * 4 for the index table, two empty counts and eleven flag bytes
    // end at 2143, padded to 2144.
    ASSERT_EQ(2144u, stream.size()) << "the pose, four xforms, a float3, the clip, six floats, 200 entries, two arrays, eleven flags";
    const struct
    {
        const char* name;
        size_t offset;
        int32_t count;
    } kCounts[] = {
        {"goals", 68, 4},
        {"left hand values", 368, 20},
        {"right hand values", 508, 20},
        {"muscle values", 608, 55},
        {"translation values", 832, 21},
        {"streamed clip words", 1260, 0},
        {"dense clip samples", 1284, 0},
        {"constant clip values", 1288, 0},
        {"bound values", 1292, 0},
        {"index entries", 1320, 200},
        {"value deltas", 2124, 0},
        {"reference pose", 2128, 0},
    };
    for (const auto& c : kCounts)
    {
        // Matches no count in the table, so a value that was not copied would show up.
        int32_t stored = -7;
        memcpy(&stored, stream.data() + c.offset, 4);
        EXPECT_EQ(c.count, stored) << c.name;
    }
    int32_t firstIndex = 0;
    // Entry 0 of the index table follows its 4-byte count at 1320; -1 means unbound.
    memcpy(&firstIndex, stream.data() + 1324, 4);
    EXPECT_EQ(-1, firstIndex);
    EXPECT_NE(nullptr, constant.m_Clip.Get()) << "the write gave it a Clip";
}

// A pose stored before version 2 with 8 translations: 8 to 20 zeroed, then 4 to 7
// copied up to 5, 9, 13 and 17; a current pose reads as stored.
TEST(HumanPoseStoredForm, OlderPosesMoveTheirTranslations)
{
    HumanPose pose;
    pose.Reset();
    // Each entry gets its own value, with z the negative of x, so an entry that was moved can be
    // recognised.
    for (int32_t i = 0; i < kLastTDoF; ++i)
        pose.m_TDoFArray[i] = float4{float(i + 1), 0.5f, -float(i + 1), 0.0f};
    const std::vector<uint8_t> whole = WriteStreamed(pose, nullptr);
    ASSERT_EQ(1088u, whole.size()) << "a float3 per translation, goals of 64 bytes";
    // The same data with 8 stored translations.
    std::vector<uint8_t> eight(whole.begin(), whole.begin() + 836 + 8 * 12);
    // The translation count sits at 832 and the 12-byte entries start at 836, so the cut falls at
    // 836 + 96 = 932. The stored 21 has to become 8 to agree with it.
    const int32_t count = 8;
    memcpy(eight.data() + 832, &count, 4);

    for (int16_t version : {int16_t(1), int16_t(2)})
    {
        SCOPED_TRACE(version);
        HumanPose generator;
        generator.Reset();
        TypeTree tree = GenerateTree(generator);
        tree.m_Nodes[0].m_Version = version;
        HumanPose read;
        read.Reset();
        // Marks what the read leaves alone: under version 2 entries 8 to 20 still hold 99.
        for (float4& t : read.m_TDoFArray)
            t = float4{99.0f, 99.0f, 99.0f, 0.0f};
        LinearRuntimeAllocator linear(1024, kMemAnimation);
        EXPECT_FALSE(ReadThroughTree(read, tree, eight, &linear).outOfBounds);
        std::vector<float> xs;
        for (const float4& t : read.m_TDoFArray)
            xs.push_back(t.x);
        // Entry 9 receives 6, the old value of entry 5, so entry 5 must be read before entry 4 is
        // copied over it. Entries 4, 6 and 7 keep their own values.
        if (version == 1)
            EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 5, 7, 8, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}), xs);
        else
            EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}), xs);
        EXPECT_EQ(-5.0f, read.m_TDoFArray[4].z);
    }
}

TEST_F(MuscleConstantTest, ReadingRejectsIndicesOutsideTheClip)
{
    DenseClipFixture fixture({{1.0f, 2.0f}});
    struct Case
    {
        const char* name;
        int32_t binding, curve;
        uint32_t deltas;
    };
    // Two curves allow the numbers 0 and 1, so 2 is just past the end, and -5 is negative without
    // being the unbound -1. In the last case the binding itself is valid, but one delta cannot
    // cover two curves.
    for (const Case& c : {Case{"binding past the curves", 60, 2, 2}, {"negative binding", 60, -5, 2}, {"one delta short", 60, 1, 1}})
    {
        SCOPED_TRACE(c.name);
        ClipMuscleConstant* constant = Make(fixture.clip, {{c.binding, c.curve}});
        constant->m_ValueArrayDeltaCount = c.deltas;
        const std::vector<uint8_t> stream = WriteStreamed(*constant, &writes);
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        ClipMuscleConstant* read = new (linear.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant;
        EXPECT_TRUE(ReadStreamed(*read, stream, &linear).outOfBounds);
        // A failed read drops the binding and the deltas, so the object is left with no index that
        // could reach outside the clip.
        EXPECT_EQ(read->m_IndexArray[c.binding], -1);
        EXPECT_EQ(read->m_ValueArrayDeltaCount, 0u);
    }
    // Every cut of a good stream fails cleanly.
    ClipMuscleConstant* good = Make(fixture.clip, {{60, 1}});
    const std::vector<uint8_t> stream = WriteStreamed(*good, &writes);
    // Starts with an empty stream and goes up in steps of 7, so cuts fall inside 4-byte values as
    // well as between them. The full length is excluded because it would succeed.
    for (size_t length = 0; length < stream.size(); length += 7)
    {
        LinearRuntimeAllocator linear(4096, kMemAnimation);
        ClipMuscleConstant* read = new (linear.Allocate(sizeof(ClipMuscleConstant), 16)) ClipMuscleConstant;
        EXPECT_TRUE(ReadStreamed(*read, std::vector<uint8_t>(stream.begin(), stream.begin() + long(length)), &linear).outOfBounds) << length;
    }
}
} // namespace

// Entries from 48 on move up by three and 48 to 50 are not cleared, so the first three values
// appear twice, while the last three fall off the end of the table.
TEST(MuscleConstantUpgrade, InsertedMusclesMoveTheLaterEntriesAndKeepTheirOwn)
{
    ClipMuscleConstant constant;
    // Storing k at 48 + k lets each value tell where it came from: 5 starts at entry 53 and ends
    // at 56.
    for (int32_t k = 0; k < kHumanBindingCount - 48; ++k)
        constant.m_IndexArray[48 + k] = k;
    constant.m_IndexArray[47] = 99;
    UpgradeClipMuscleConstantInsertedMuscles(constant);
    EXPECT_EQ(99, constant.m_IndexArray[47]);
    for (int32_t i = 48; i < 51; ++i)
        EXPECT_EQ(i - 48, constant.m_IndexArray[i]) << i;
    for (int32_t i = 51; i < kHumanBindingCount; ++i)
        EXPECT_EQ(i - 51, constant.m_IndexArray[i]) << i;
}
