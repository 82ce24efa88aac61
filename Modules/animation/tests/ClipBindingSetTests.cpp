// The value layout of a set of clips: distinct values, constant transforms, the order
// of the value lists and each clip's curve maps.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/clips/MuscleClipBuilder.h"
#include "Modules/animation/runtime/blob/BlobTransfer.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/tests/SetClip.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/StringChecksums.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using animtest::SetClip;

namespace
{
// Paths and attributes are held as CRC32 hashes, so a test finds a binding again by hashing the
// same name. Bindings made here with the default type differ in their attribute hash alone, which
// is enough to keep "m_Intensity" and "m_Range" apart as two values.
GenericBinding FloatBinding(const char* attribute, int32_t typeID = 1000)
{
    GenericBinding binding;
    binding.path = ComputeCRC32OfString("");
    binding.attribute = ComputeCRC32OfString(attribute);
    binding.typeID = typeID;
    return binding;
}

// Owns the one set a test works on, along with the heap it was built from. The destructor body
// runs before the members go away, so the heap is still alive when the set is given back to it.
struct SetFixture
{
    HeapRuntimeAllocator heap{kMemAnimation};
    ClipBindingSet* set = nullptr;
    ClipBindingSet* Build(std::initializer_list<AnimationClip*> clips)
    {
        dynamic_array<AnimationClip*> list(kMemTempAlloc);
        for (AnimationClip* clip : clips)
            list.push_back(clip);
        // The earlier set is destroyed before the new one is built, so a pointer from a previous
        // Build call dangles after the next one. On the first call the set is still null, so
        // DestroyClipBindingSet has to accept null.
        DestroyClipBindingSet(set, heap);
        set = BuildClipBindingSet(list, heap);
        return set;
    }
    ~SetFixture() { DestroyClipBindingSet(set, heap); }
};

const uint32_t kPathA = ComputeCRC32OfString("A");
const uint32_t kPathB = ComputeCRC32OfString("B");
} // namespace

// Rotation curves of either form are keyed by path, so two clips that turn "A" in different ways
// must end up writing one value. Each clip's record then says which form it supplies: the index of
// the form it has is 0, its first curve, and the other is -1.
TEST(ClipBindingSet, AQuaternionAndAnEulerCurveShareOneRotation)
{
    SetClip first, second;
    first.Rotation("A").Build();
    second.Euler("A", Vector3f(0, 0, 0), Vector3f(0, 90, 0)).Build();
    SetFixture fixture;
    ClipBindingSet* set = fixture.Build({&first, &second});
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(1u, set->transformBindingCount);
    EXPECT_EQ(kPathA, set->transformBindings[0].path);
    EXPECT_EQ(1, set->animatedTransformCount);
    const BoundClip& one = set->clipSet->m_Clips[0];
    const BoundClip& two = set->clipSet->m_Clips[1];
    EXPECT_EQ(0, one.m_QuaternionIndex[0]);
    EXPECT_EQ(-1, one.m_EulerIndex[0]);
    EXPECT_EQ(-1, two.m_QuaternionIndex[0]);
    EXPECT_EQ(0, two.m_EulerIndex[0]);
    // Euler angles can't be turned into a rotation without their axis order, so the record carries
    // the order of the source curve next to the curve index.
    EXPECT_EQ(int16_t(second.GetEulerCurves()[0].curve.GetRotationOrder()), two.m_EulerOrder[0]);
    ASSERT_EQ(1u, set->clipSet->m_ValueConstant->m_Count);
    // The shared value has the quaternion type even though the second clip supplies Euler angles.
    EXPECT_EQ(uint32_t(kQuaternionType), set->clipSet->m_ValueConstant->m_ValueArray[0].m_Type);
    EXPECT_EQ(4, set->clipSet->m_BinderIndex);
}

TEST(ClipBindingSet, ConstantTransformsStayConstantWhileTheyAgree)
{
    const struct
    {
        // The z of "A" in the second clip is what varies. A difference of 0.00001 survives in a
        // float near 3, so the second case shows that agreement is judged with a tolerance and not
        // by exact equality, while 0.1 lies outside it and makes "A" animated.
        const char* name;
        float z;
        bool constant;
    } kCases[] = {{"the same (1, 2, 3)", 3.0f, true}, {"(1, 2, 3.00001)", 3.00001f, true}, {"(1, 2, 3.1)", 3.1f, false}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        SetClip first, second;
        // B moves in the first clip; A holds still in both.
        first.Position("A", Vector3f(1, 2, 3), Vector3f(1, 2, 3)).Position("B", Vector3f(0, 0, 0), Vector3f(0, 1, 0)).Build();
        second.Position("A", Vector3f(1, 2, c.z), Vector3f(1, 2, c.z)).Build();
        SetFixture fixture;
        ClipBindingSet* set = fixture.Build({&first, &second});
        ASSERT_NE(nullptr, set);
        ASSERT_EQ(2u, set->transformBindingCount);
        if (c.constant)
        {
            EXPECT_EQ(kPathB, set->transformBindings[0].path) << "animated first";
            EXPECT_EQ(kPathA, set->transformBindings[1].path);
            EXPECT_EQ(1, set->animatedTransformCount);
            // One constant position takes three floats, x, y and z. Index 2 is therefore z, and in
            // the 3.00001 case it must still read exactly 3, the first clip's number.
            ASSERT_EQ(3u, set->constantValueCount);
            EXPECT_EQ(3.0f, set->constantValues[2]) << "the first clip's values stay";
        }
        else
        {
            EXPECT_EQ(2, set->animatedTransformCount);
            EXPECT_EQ(0u, set->constantValueCount);
            // Both animated: by path hash.
            EXPECT_EQ(kPathA < kPathB ? kPathA : kPathB, set->transformBindings[0].path);
        }
        // The second clip finds A at its first curve either way.
        const int32_t aIndex = set->transformBindings[0].path == kPathA ? 0 : 1;
        // Curve indices count within a clip, while the position in the map follows the set's
        // order. The second clip holds nothing but "A", so its map has 0 at A's slot and -1 at
        // B's, wherever the order puts them.
        EXPECT_EQ(0, set->clipSet->m_Clips[1].m_PositionIndex[aIndex]);
        EXPECT_EQ(-1, set->clipSet->m_Clips[1].m_PositionIndex[1 - aIndex]);
    }
}

TEST(ClipBindingSet, FloatsAreAnimatedMusclesAreLeftOutAndNullClipsAreEmpty)
{
    GenericBinding muscle;
    muscle.typeID = kAnimatorClassID;
    muscle.customType = kMuscleBindingType;
    muscle.attribute = 60;
    SetClip clip;
    clip.Float(FloatBinding("m_Intensity"), 2.0f, 2.0f).Float(muscle, 0.0f, 1.0f).Build();
    SetFixture fixture;
    // The null clip comes first on purpose: it must keep record 0, so that the real clip stays at
    // record 1 and records still line up with the list passed in.
    ClipBindingSet* set = fixture.Build({nullptr, &clip});
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(1u, set->floatBindingCount) << "a constant float is animated all the same; the muscle is in no list";
    EXPECT_EQ(ComputeCRC32OfString("m_Intensity"), set->floatBindings[0].attribute);
    EXPECT_EQ(0u, set->transformBindingCount);
    ASSERT_EQ(1u, set->clipSet->m_ValueConstant->m_Count);
    const ValueConstant& entry = set->clipSet->m_ValueConstant->m_ValueArray[0];
    EXPECT_EQ(ComputeCRC32OfString("m_Intensity"), entry.m_ID);
    EXPECT_EQ(uint32_t(kFloatType), entry.m_Type);
    // The muscle is the clip's dense curve 0, the constant float its curve 1.
    EXPECT_EQ(1, set->clipSet->m_Clips[1].m_FloatIndex[0]);
    EXPECT_EQ(nullptr, set->clipSet->m_Clips[0].m_FloatIndex) << "a null clip's record stays empty";
    EXPECT_EQ(nullptr, set->clipSet->m_Clips[0].m_Clip);
    // The float reads curve 1, so at least curves 0 and 1 have to be sampled, although curve 0 is
    // the muscle and no value of the set reads it.
    EXPECT_GE(set->clipSet->m_Clips[1].m_Word, 2u) << "every curve up to the last animated one is used";

    // This call destroys the set checked above, so `set` must not be used from here on. A list of
    // nothing but null clips still gives a valid set, with two records and no values.
    ClipBindingSet* empty = fixture.Build({nullptr, nullptr});
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, empty->floatBindingCount + empty->intBindingCount + empty->pptrBindingCount + empty->transformBindingCount);
    EXPECT_EQ(0u, empty->clipSet->m_ValueConstant->m_Count);
    EXPECT_EQ(2u, empty->clipSet->m_ClipCount);
}

// Curve numbers beyond the int16 maps: the clip gets an empty record rather than
// wrapped indices.
TEST(ClipBindingSet, AClipWithMoreCurvesThanTheMapsHoldGetsAnEmptyRecord)
{
    SetClip big, small;
    big.Position("A", Vector3f(0, 0, 0), Vector3f(1, 0, 0)).Build();
    small.Position("A", Vector3f(0, 0, 0), Vector3f(1, 0, 0)).Build();
    // Rotations after A push the last curve numbers past 32767.
    for (uint32_t i = 0; i < 8200; ++i)
    {
        GenericBinding rotation;
        CreateTransformBinding(EngineString(""), 2, rotation);
        rotation.path = 1000u + i;
        // Added after Build, so just the binding list grows. A's position takes curves 0 to 2 and
        // each rotation four more, so the last rotation starts at 3 + 8199 * 4 = 32799, above the
        // int16 limit of 32767.
        big.GetBindingConstant().genericBindings.push_back(rotation);
    }
    SetFixture fixture;
    ClipBindingSet* set = fixture.Build({&big, &small});
    ASSERT_NE(nullptr, set);
    // The record still names its clip, unlike the record of a null clip; it is the missing maps
    // that mark it as empty.
    EXPECT_EQ(&big, set->clipSet->m_Clips[0].m_Clip);
    EXPECT_EQ(nullptr, set->clipSet->m_Clips[0].m_PositionIndex);
    EXPECT_EQ(nullptr, set->clipSet->m_Clips[0].m_QuaternionIndex);
    // None of the big clip's bindings may enter the set. Its 8200 rotations have paths of their
    // own and would otherwise each add a transform binding.
    EXPECT_EQ(1u, set->transformBindingCount) << "only the small clip's position";
    ASSERT_NE(nullptr, set->clipSet->m_Clips[1].m_PositionIndex);
    EXPECT_EQ(0, set->clipSet->m_Clips[1].m_PositionIndex[0]);
}

// These widths decide how far a binding moves the curve numbers on. Code 2, used for the rotations
// in the test above, takes four values; a wrong width would shift the index of each curve that
// follows.
TEST(ClipBindingSet, TransformValueCounts)
{
    EXPECT_EQ(3, GetTransformBindingValueCount(1));
    EXPECT_EQ(4, GetTransformBindingValueCount(2));
    EXPECT_EQ(3, GetTransformBindingValueCount(3));
    EXPECT_EQ(3, GetTransformBindingValueCount(4));
    EXPECT_EQ(1, GetTransformBindingValueCount(7));
}

// A clip's entry carries the curves its value writes read: every curve a map points at
// lies below the carried count, the constant transforms' curves (which follow the
// animated ones) included, so that a clip sampling only that many curves never reads
// past its output.
TEST(ClipBindingSet, TheCarriedCurveCountCoversEveryCurveAValueReads)
{
    const struct
    {
        const char* name;
        bool constantScale;
        // Each position or scale takes three curves: B's at 0 to 2 and A's constant position at 3
        // to 5 make 6, and the constant scale at 6 to 8 makes 9.
        uint64_t carried;
    } kCases[] = {{"a constant position after a moving one", false, 6u}, {"and a constant scale after both", true, 9u}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        SetClip clip;
        clip.Position("B", Vector3f(0, 0, 0), Vector3f(0, 1, 0)).Position("A", Vector3f(1, 2, 3), Vector3f(1, 2, 3));
        if (c.constantScale)
            clip.Scale("A", Vector3f(2, 2, 2), Vector3f(2, 2, 2));
        clip.Build();
        SetFixture fixture;
        ClipBindingSet* set = fixture.Build({&clip});
        ASSERT_NE(nullptr, set);
        EXPECT_EQ(1, set->animatedTransformCount) << "only B moves";
        const BoundClip& entry = set->clipSet->m_Clips[0];
        EXPECT_EQ(c.carried, entry.m_Word);
        // A map entry is the first curve of a value that reads `width` curves in a row, so a
        // position at curve 3 needs a count of at least 3 + 3 = 6. Entries of -1 have to be
        // skipped before the sum: as uint64_t, -1 plus 3 wraps round to 2 and would pass the
        // check.
        const auto covered = [&](const int16_t* map, uint32_t count, uint64_t width) {
            for (uint32_t v = 0; v < count; ++v)
            {
                if (map[v] != -1)
                {
                    EXPECT_LE(uint64_t(map[v]) + width, entry.m_Word) << "value " << v << " reads curve " << map[v];
                }
            }
        };
        // The maps hold one entry per value of their kind.
        uint32_t positions = 0, scales = 0;
        const ValueArrayConstant& values = *set->clipSet->m_ValueConstant;
        for (uint32_t v = 0; v < values.m_Count; ++v)
        {
            positions += values.m_ValueArray[v].m_Type == uint32_t(kPositionType) ? 1 : 0;
            scales += values.m_ValueArray[v].m_Type == uint32_t(kScaleType) ? 1 : 0;
        }
        EXPECT_EQ(2u, positions);
        EXPECT_EQ(c.constantScale ? 1u : 0u, scales);
        covered(entry.m_PositionIndex, positions, 3);
        // Without a scale the count is 0, so the lambda never touches the scale map and it doesn't
        // matter whether one exists.
        covered(entry.m_ScaleIndex, scales, 3);
    }
}

// The build's lists and lookups are temporary memory: binding clips takes nothing from
// the global new.
TEST(ClipBindingSet, TheBuildsScratchIsTemporaryMemory)
{
    SetClip first;
    first.Float(FloatBinding("m_Intensity"), 0.0f, 1.0f).Float(FloatBinding("m_Range"), 2.0f, 2.0f).Position("A", Vector3f(0, 0, 0), Vector3f(1, 0, 0)).Build();
    SetClip second;
    second.Float(FloatBinding("m_Intensity"), 1.0f, 0.0f).Position("B", Vector3f(0, 1, 0), Vector3f(0, 1, 0)).Build();
    SetFixture fixture;
    dynamic_array<AnimationClip*> list(kMemTempAlloc);
    list.push_back(&first);
    list.push_back(&second);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    // Called directly because the fixture's Build would also fill its list while counting is on.
    // Storing the result in the fixture hands over ownership; its pointer was null until now, so
    // nothing is lost.
    fixture.set = BuildClipBindingSet(list, fixture.heap);
    // Counting stops before the first assertion, so allocations made by the test framework can't
    // reach the total.
    memory.SetLabelCounting(false);
    ASSERT_NE(nullptr, fixture.set);
    // Three float curves give two bindings, because "m_Intensity" occurs in both clips and is
    // merged.
    EXPECT_EQ(2u, fixture.set->floatBindingCount);
    EXPECT_EQ(2u, fixture.set->transformBindingCount);
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
}
