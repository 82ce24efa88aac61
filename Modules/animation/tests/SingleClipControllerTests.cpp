// The controller a clip is sampled with: one full-weight layer over one looping state
// named after the clip, the source controller's parameters and defaults, and nothing
// left in the allocator once released or when the allocator runs dry.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/tests/BudgetAllocator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/controllers/SingleClipController.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

namespace
{
// A source controller with a float (2.5), an int (4) and a bool (true) parameter.
struct SourceController
{
    // All parts of the source are allocated here, and the fixture releases none of them one by
    // one.
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    ControllerConstant* constant = nullptr;
    explicit SourceController(bool withParameters)
    {
        // Clip 3 rather than 0, so a tree copied from the source could be told from one made for
        // the sampled clip.
        BlendTreeConstant* tree = CreateSingleClipBlendTree(3, heap);
        // Numbers such as 5 to 8 match nothing the tests expect of the built state, so a state
        // taken over from the source would show.
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, false, false, 2, 0, 0, 0, 0, &tree, 1, 5, 6, 7, 8, false, heap);
        StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
        LayerConstant* layer = CreateLayerConstant(0, 0, heap);
        // Without parameters both stay null and are passed on as null, which is the case the
        // empty-layout test needs.
        ValueArrayConstant* values = nullptr;
        ValueArray* defaults = nullptr;
        if (withParameters)
        {
            const uint32_t types[3] = {kFloatType, kInt32Type, kBoolType};
            values = CreateValueArrayConstantFromTypes(types, 3, heap);
            // The ids become 100, 101 and 102, so the int parameter in the middle is found by 101.
            for (uint32_t i = 0; i < 3; ++i)
                values->m_ValueArray[i].m_ID = 100 + i;
            defaults = CreateValueArray(values, heap);
            // Values are kept in one array per type, so each default is the first of its own
            // array, whatever its place in the layout.
            defaults->m_FloatValues[0] = 2.5f;
            defaults->m_IntValues[0] = 4;
            defaults->m_BoolValues[0] = true;
        }
        constant = CreateControllerConstant(1, &layer, 1, &machine, values, defaults, heap);
    }
};

class SingleClipControllerTest : public ::testing::Test
{
protected:
    // Runs after the test body, so the clips outlive every controller a test builds from them.
    void TearDown() override
    {
        for (AnimationClip* clip : m_Clips)
            DestroyObjectImmediate(clip);
    }
    // The fixture keeps the clip and destroys it in TearDown; the caller only borrows the
    // reference.
    AnimationClip& Clip(const char* name)
    {
        AnimationClip* clip = NewTestObject<AnimationClip>();
        clip->SetName(name);
        m_Clips.push_back(clip);
        return *clip;
    }
    std::vector<AnimationClip*> m_Clips;
};

// The reference points into the controller, so it must not be used after that controller is
// released.
const StateConstant& OnlyState(const ControllerConstant& constant)
{
    return constant.GetStateMachine(0).GetState(0);
}
} // namespace

TEST_F(SingleClipControllerTest, OneFullWeightLayerPlaysClipZeroInAStateNamedAfterTheClip)
{
    SourceController source(true);
    animtest::BudgetAllocator allocator;
    ControllerConstant* built = BuildSingleClipController(Clip("Walk Cycle"), *source.constant, allocator);
    // Stops the test here, as the lines below dereference the result.
    ASSERT_NE(nullptr, built);
    EXPECT_TRUE(IsControllerConstantValid(*built));
    ASSERT_EQ(1u, built->m_LayerCount);
    ASSERT_EQ(1u, built->m_StateMachineCount);
    const LayerConstant& layer = built->GetLayer(0);
    EXPECT_EQ(1.0f, layer.m_DefaultWeight);
    EXPECT_EQ(0u, layer.m_Binding);
    EXPECT_EQ(0, layer.m_LayerBlendingMode);
    EXPECT_TRUE(layer.m_IKPass);
    EXPECT_TRUE(layer.m_SkeletonMask.IsNull());
    // The two masks are compared byte for byte, so every bit of the body mask has to be set as in
    // a full one.
    const HumanPoseMask full = FullHumanPoseMask();
    EXPECT_EQ(0, memcmp(&full, &layer.m_BodyMask, sizeof(full)));

    const StateMachineConstant& machine = built->GetStateMachine(0);
    EXPECT_EQ(1u, machine.m_StateConstantCount);
    EXPECT_EQ(0u, machine.m_AnyStateTransitionConstantCount);
    EXPECT_EQ(0u, machine.m_DefaultState);
    EXPECT_EQ(1u, machine.m_MotionSetCount);
    const StateConstant& state = OnlyState(*built);
    // The id is the CRC-32 of the name's 10 characters, without the ending zero. Name, path and
    // full path share it.
    const uint32_t expectedID = uint32_t(crc32(0, reinterpret_cast<const Bytef*>("Walk Cycle"), 10));
    EXPECT_EQ(expectedID, state.m_NameID);
    EXPECT_EQ(expectedID, state.m_PathID);
    EXPECT_EQ(expectedID, state.m_FullPathID);
    EXPECT_EQ(0u, state.m_TagID);
    EXPECT_EQ(0u, state.m_TransitionConstantCount);
    EXPECT_TRUE(state.m_Loop);
    EXPECT_TRUE(state.m_IKOnFeet);
    EXPECT_TRUE(state.m_WriteDefaultValues);
    EXPECT_EQ(1.0f, state.m_Speed);
    ASSERT_EQ(1u, state.m_BlendTreeConstantCount);
    const BlendTreeNodeConstant* leaf = state.m_BlendTreeConstantArray[0]->GetNode(0);
    EXPECT_EQ(0u, leaf->m_ClipID) << "the sampled clip, not the source's clip 3";
    EXPECT_EQ(1.0f, leaf->m_Duration);

    // The parameters are the source's, in a copy of their own.
    const ValueArrayConstant* values = built->m_Values.Get();
    ASSERT_NE(nullptr, values);
    ASSERT_EQ(3u, values->m_Count);
    // Different addresses show that the layout was copied and does not point into the source's
    // heap; the defaults are checked the same way below.
    EXPECT_NE(source.constant->m_Values.Get(), values);
    EXPECT_EQ(101u, values->m_ValueArray[1].m_ID);
    EXPECT_EQ(uint32_t(kInt32Type), values->m_ValueArray[1].m_Type);
    const ValueArray* defaults = built->m_DefaultValues.Get();
    ASSERT_NE(nullptr, defaults);
    EXPECT_NE(source.constant->m_DefaultValues.Get(), defaults);
    EXPECT_EQ(2.5f, defaults->m_FloatValues[0]);
    EXPECT_EQ(4, defaults->m_IntValues[0]);
    EXPECT_TRUE(defaults->m_BoolValues[0]);

    // Another clip of the same name gives the same state; another name another.
    ControllerConstant* twin = BuildSingleClipController(Clip("Walk Cycle"), *source.constant, allocator);
    // Three controllers now live in one allocator at once, so the count at the end covers them
    // all.
    ControllerConstant* other = BuildSingleClipController(Clip("Run"), *source.constant, allocator);
    ASSERT_NE(nullptr, twin);
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(expectedID, OnlyState(*twin).m_NameID);
    EXPECT_NE(expectedID, OnlyState(*other).m_NameID);
    DestroySingleClipController(twin, allocator);
    DestroySingleClipController(other, allocator);
    DestroySingleClipController(built, allocator);
    EXPECT_EQ(0, allocator.live);
}

TEST_F(SingleClipControllerTest, ASourceWithoutParametersGivesAnEmptyLayout)
{
    // The source has null for both its layout and its defaults. The built controller must still
    // have both objects, only with nothing in them.
    SourceController source(false);
    animtest::BudgetAllocator allocator;
    ControllerConstant* built = BuildSingleClipController(Clip("Idle"), *source.constant, allocator);
    ASSERT_NE(nullptr, built);
    ASSERT_NE(nullptr, built->m_Values.Get());
    EXPECT_EQ(0u, built->m_Values->m_Count);
    ASSERT_NE(nullptr, built->m_DefaultValues.Get());
    const ValueArray& defaults = *built->m_DefaultValues;
    // One sum checks the four counts together.
    EXPECT_EQ(0u, defaults.m_FloatCount + defaults.m_IntCount + defaults.m_BoolCount + defaults.m_PositionCount);
    EXPECT_TRUE(IsControllerConstantValid(*built));
    DestroySingleClipController(built, allocator);
    EXPECT_EQ(0, allocator.live);
    // Releasing null is allowed and does nothing.
    DestroySingleClipController(nullptr, allocator);
}

// Building and releasing, again and again, and building with an allocator that runs
// dry at each request in turn leave no block behind.
TEST_F(SingleClipControllerTest, NothingStaysInTheAllocator)
{
    SourceController source(true);
    AnimationClip& walk = Clip("Walk");
    AnimationClip& run = Clip("Run");
    animtest::BudgetAllocator counting;
    for (int round = 0; round < 3; ++round)
    {
        // Even rounds build from one clip and odd rounds from the other. The count must be back at
        // 0 after each round, not just after the last.
        DestroySingleClipController(BuildSingleClipController(round % 2 == 0 ? walk : run, *source.constant, counting), counting);
        EXPECT_EQ(0, counting.live) << round;
    }
    // Declared outside the loop, as the check after it needs the budget at which building first
    // succeeded.
    int budget = 0;
    // The budget grows by one per round from 0, so the build fails at its first request, then at
    // its second, and so on until it gets through.
    for (;; ++budget)
    {
        SCOPED_TRACE(budget);
        animtest::BudgetAllocator dry(budget);
        ControllerConstant* built = BuildSingleClipController(walk, *source.constant, dry);
        if (built != nullptr)
        {
            DestroySingleClipController(built, dry);
            EXPECT_EQ(0, dry.live);
            break;
        }
        // A failed build returns null, which leaves the caller nothing to release: the builder
        // itself must have given back what it took.
        EXPECT_EQ(0, dry.live);
        // Ends the test if building keeps failing; without it the loop would not stop.
        ASSERT_LT(budget, 100);
    }
    EXPECT_GT(budget, 6) << "every part takes at least one block";
}
