// The layer mixer: a single overriding layer evaluated straight through whatever its
// weight, otherwise each layer blended over those below (override towards it by its
// weight, additive as a weighted delta), weight-0 layers skipped.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/playables/AnimationLayerMixerPlayable.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/human/Human.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/director/Playable.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Writes float 0 into whatever state it is given (the root pass float 1).
class LayerSource : public AnimationPlayable
{
public:
    explicit LayerSource(float value) : m_Value(value) {}
    void EvaluateRootMotion(const AnimationEvaluationConstant&, const AnimationEvaluationInput&, AnimationNodeStateRef& ref) override
    {
        // Pose hands over a mask with every flag already true, so the source clears it first. Just
        // the float set below then counts as written by this layer.
        ValueArrayMaskClear(*ref.m_State->m_Mask);
        // The root pass writes one more than the pose value, into the other float. A source of 10
        // gives 10 in float 0 and 11 in float 1, so a check can tell which pass wrote what.
        ref.m_State->m_Values->m_FloatValues[1] = m_Value + 1.0f;
        ref.m_State->m_Mask->m_FloatValues[1] = true;
    }
    void EvaluatePose(const AnimationEvaluationConstant&, const AnimationEvaluationInput&, AnimationNodeStateRef& ref) override
    {
        ValueArrayMaskClear(*ref.m_State->m_Mask);
        ref.m_State->m_Values->m_FloatValues[0] = m_Value;
        ref.m_State->m_Mask->m_FloatValues[0] = true;
        // Counts pose passes and not root passes, which lets a test prove that a skipped layer was
        // never asked for its pose.
        ++calls;
    }
    int calls = 0;

private:
    float m_Value;
};

// Writes its value as the first finger value of both hands of the human pose.
class HandSource : public AnimationPlayable
{
public:
    explicit HandSource(float value) : m_Value(value) {}
    void EvaluatePose(const AnimationEvaluationConstant&, const AnimationEvaluationInput&, AnimationNodeStateRef& ref) override
    {
        // This source writes no generic values, so it leaves the value mask empty and reports its
        // output through m_HasHumanPose instead.
        ValueArrayMaskClear(*ref.m_State->m_Mask);
        ref.m_State->m_HumanPose->m_LeftHandPose.m_DoFArray[0] = m_Value;
        ref.m_State->m_HumanPose->m_RightHandPose.m_DoFArray[0] = m_Value;
        ref.m_State->m_HasHumanPose = true;
    }

private:
    float m_Value;
};

// One row of a layer stack, lowest layer first. Build turns the weight into the connection's port
// weight and the flag into the layer's additive setting.
struct Layer
{
    float value;
    float weight;
    bool additive;
};

// Owns a graph, a layout of two floats with non-zero defaults, and an output state. Build makes a
// mixer from a list of layers, and Pose runs one pose pass into the output state.
class AnimationLayerMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Graph = new PlayableGraph();
        // Two floats are enough: LayerSource's pose pass writes the first and its root pass the
        // second, so each pass leaves one untouched.
        const uint32_t types[2] = {kFloatType, kFloatType};
        m_Layout = CreateValueArrayConstantFromTypes(types, 2, m_Heap);
        m_Defaults = CreateValueArray(m_Layout, m_Heap);
        // A non-zero default shows what a lone layer blends from. Halfway from 2 to 10 is 6,
        // whereas starting from zero would give 5.
        m_Defaults->m_FloatValues[0] = 2.0f;
        m_Defaults->m_FloatValues[1] = 4.0f;
        m_Constant.m_Values = m_Layout;
        m_Constant.m_DefaultValues = m_Defaults;
        m_State = CreateAnimationNodeState(m_Layout, false, false, true, m_Heap);
    }
    void TearDown() override
    {
        // The graph goes first, while the layout and defaults its mixers were allocated with still
        // exist. The state likewise goes before the layout it was created from.
        delete m_Graph;
        DestroyAnimationNodeState(m_State, m_Heap);
        CallOptionalAllocatorFree(m_Defaults, m_Heap);
        DestroyValueArrayConstant(m_Layout, m_Heap);
    }
    // Connects one LayerSource per entry, input i being layer i. Sources are appended to
    // m_Sources, so a test that builds more than once must clear that list to keep its indices in
    // step with the layers.
    AnimationLayerMixerPlayable* Build(const std::vector<Layer>& layers)
    {
        auto* mixer = new AnimationLayerMixerPlayable();
        m_Graph->AddPlayable(mixer);
        // The count is set before the loop because Connect and SetLayerAdditive both address a
        // layer by an index that has to exist.
        mixer->SetInputCount(int32_t(layers.size()));
        for (size_t i = 0; i < layers.size(); ++i)
        {
            auto* source = new LayerSource(layers[i].value);
            m_Graph->AddPlayable(source);
            EXPECT_TRUE(m_Graph->Connect(source, 0, mixer, int32_t(i), layers[i].weight));
            mixer->SetLayerAdditive(int32_t(i), layers[i].additive);
            m_Sources.push_back(source);
        }
        // Comes last, since a change in the number of inputs leaves the mixer's memory needing to
        // be made again.
        mixer->AllocateMemory(m_Constant);
        return mixer;
    }
    float Pose(AnimationLayerMixerPlayable& mixer)
    {
        AnimationEvaluationInput input;
        AnimationNodeStateRef ref{m_State, false};
        // The state is filled with stale content on purpose. If the mixer failed to write float 0,
        // the result would be -100, and a flag it failed to clear would still read as written.
        ValueArrayMaskSet(*m_State->m_Mask, true);
        m_State->m_Values->m_FloatValues[0] = -100.0f;
        mixer.EvaluatePose(m_Constant, input, ref);
        return m_State->m_Values->m_FloatValues[0];
    }

    // Everything the fixture creates with this allocator is also freed with it in TearDown.
    HeapRuntimeAllocator m_Heap{kMemAnimation};
    PlayableGraph* m_Graph = nullptr;
    ValueArrayConstant* m_Layout = nullptr;
    ValueArray* m_Defaults = nullptr;
    AnimationEvaluationConstant m_Constant;
    AnimationNodeState* m_State = nullptr;
    // Borrowed pointers, kept for reading the call counts.
    std::vector<LayerSource*> m_Sources;
};
} // namespace

TEST_F(AnimationLayerMixerTest, LayersBlendOverThoseBelowByTheirWeights)
{
    struct Case
    {
        const char* name;
        std::vector<Layer> layers;
        float expected;
    };
    // The default of float 0 is 2.
    const Case cases[] = {
        {"a single overriding layer is the layer whatever its weight", {{10.0f, 0.0f, false}}, 10.0f},
        {"a single additive layer is added over the default", {{10.0f, 1.0f, true}}, 12.0f},
        {"layer 0 at 0.5 is halfway from the default", {{10.0f, 0.5f, false}, {20.0f, 0.0f, false}}, 6.0f},
        {"an override at 0.5 is halfway from the layer below", {{10.0f, 1.0f, false}, {20.0f, 0.5f, false}}, 15.0f},
        {"an additive layer adds its weighted value", {{10.0f, 1.0f, false}, {4.0f, 0.5f, true}}, 12.0f},
        {"a full override replaces the layer below", {{10.0f, 1.0f, false}, {20.0f, 1.0f, false}}, 20.0f},
    };
    // Worked through: 2 + (10 - 2) * 0.5 = 6 for the half-weight layer 0, 10 + (20 - 10) * 0.5 =
    // 15 for the override, and 10 + 4 * 0.5 = 12 for the additive layer. The single additive layer
    // gives 2 + 10 = 12.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Sources of the previous case would otherwise sit at the front, and m_Sources[i] would no
        // longer match c.layers[i].
        m_Sources.clear();
        AnimationLayerMixerPlayable* mixer = Build(c.layers);
        EXPECT_FLOAT_EQ(c.expected, Pose(*mixer));
        EXPECT_TRUE(m_State->m_Mask->m_FloatValues[0]);
        // Pose set this flag to true, so finding it false means the pass cleared it.
        if (c.layers.size() > 1)
        {
            EXPECT_FALSE(m_State->m_Mask->m_FloatValues[1]) << "a value no layer wrote stays unwritten";
        }
        // A lone layer is expected to run once even at weight 0, as in the first case. With two
        // layers, the one at weight 0 must show no calls.
        for (size_t i = 0; i < c.layers.size(); ++i)
            EXPECT_EQ(c.layers.size() == 1 || c.layers[i].weight > 0.0f ? 1 : 0, m_Sources[i]->calls) << "a weight-0 layer is not evaluated";
    }
}

TEST_F(AnimationLayerMixerTest, LayerSettingsFollowTheInputs)
{
    AnimationLayerMixerPlayable* mixer = Build({{1.0f, 0.25f, true}, {2.0f, 0.75f, false}});
    EXPECT_EQ(2, mixer->GetLayerCount());
    EXPECT_TRUE(mixer->IsLayerAdditive(0));
    EXPECT_FALSE(mixer->IsLayerAdditive(1));
    EXPECT_FALSE(mixer->IsLayerAdditive(2)) << "out of range";
    EXPECT_FALSE(mixer->IsLayerAdditive(-1));
    // 0.75 and 0.5 are exact in binary floating point, so plain equality is enough here.
    EXPECT_EQ(0.75f, mixer->GetLayerWeight(1)) << "the port weight";
    mixer->SetLayerWeight(1, 0.5f);
    EXPECT_EQ(0.5f, mixer->GetLayerWeight(1));
    EXPECT_EQ(0.75f, mixer->GetInputWeight(1)) << "the layer weight alone";
    mixer->SetInputCount(3);
    EXPECT_EQ(3, mixer->GetLayerCount());
    // Holds if the memory is gone or if it is kept but marked dirty; just memory that still claims
    // to be current fails.
    EXPECT_FALSE(mixer->IsMemoryAllocated() && !mixer->IsMemoryDirty()) << "more layers need their memory made again";
}

// A layer's transform mask is the layer's own copy, made on the Animation label, and
// goes with the mixer's clean-up.
TEST_F(AnimationLayerMixerTest, ALayersTransformMaskIsItsOwnCopyOnTheAnimationLabel)
{
    AnimationLayerMixerPlayable* mixer = Build({{1.0f, 1.0f, false}, {2.0f, 1.0f, false}});
    SkeletonMaskElement elements[2];
    elements[0].m_PathHash = 11u;
    elements[0].m_Weight = 1.0f;
    elements[1].m_PathHash = 12u;
    // The caller's mask lives on another label, so its own allocation cannot be mistaken for the
    // copy's.
    HeapRuntimeAllocator temporary{kMemTempAlloc};
    SkeletonMask* given = CreateSkeletonMask(2, elements, temporary);
    ASSERT_NE(nullptr, given);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // Building the mixer came earlier, so the counts restart here and counting is switched on
    // around the single SetLayerMask call.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    mixer->SetLayerMask(1, LayerMixerLayer::FullLayerBodyMask(), given);
    memory.SetLabelCounting(false);
    // Freed before the layer's mask is read. A layer that had merely kept the pointer would now
    // refer to released memory.
    DestroySkeletonMask(given, temporary);
    EXPECT_LT(0u, memory.GetLabelAllocationCount(kMemAnimation));
    const SkeletonMask* kept = mixer->GetLayerConst(1).m_TransformMask;
    ASSERT_NE(nullptr, kept);
    ASSERT_EQ(2u, kept->m_Count);
    EXPECT_EQ(12u, kept->m_Data[1].m_PathHash);
    EXPECT_EQ(kept, mixer->GetLayerTransformMask(1));
    EXPECT_EQ(nullptr, mixer->GetLayer(0).m_TransformMask) << "no mask: every transform";
    EXPECT_EQ(nullptr, mixer->GetLayerTransformMask(2)) << "out of range";
    mixer->CleanupLayers();
    EXPECT_EQ(nullptr, mixer->GetLayerConst(1).m_TransformMask);
    EXPECT_FALSE(mixer->IsMemoryAllocated()) << "the whole mixer's clean-up";
}

TEST_F(AnimationLayerMixerTest, ASingleOverridingLayerIsMirroredIntoItsLayerState)
{
    // Weight 0 makes sure that neither the result nor the mirroring depends on the weight.
    AnimationLayerMixerPlayable* mixer = Build({{10.0f, 0.0f, false}});
    // The same pointer is read after both passes below, so these checks also rely on evaluation
    // updating the layer state in place.
    const AnimationNodeState* layer = mixer->GetLayerNodeState(0);
    ASSERT_NE(nullptr, layer);
    EXPECT_EQ(2.0f, layer->m_Values->m_FloatValues[0]) << "a new layer state holds the defaults";

    EXPECT_FLOAT_EQ(10.0f, Pose(*mixer));
    EXPECT_EQ(10.0f, layer->m_Values->m_FloatValues[0]);
    EXPECT_TRUE(layer->m_Mask->m_FloatValues[0]);
    EXPECT_EQ(4.0f, layer->m_Values->m_FloatValues[1]) << "a value the layer did not write keeps its last";
    EXPECT_FALSE(layer->m_Mask->m_FloatValues[1]);

    // The root pass mirrors the floats it writes, with their mask, when it writes values.
    AnimationEvaluationInput input;
    // Set because the layer state is expected to receive the root pass's floats when values are
    // being written.
    input.m_WriteValues = true;
    AnimationNodeStateRef ref{m_State, false};
    mixer->EvaluateRootMotion(m_Constant, input, ref);
    EXPECT_EQ(11.0f, m_State->m_Values->m_FloatValues[1]);
    EXPECT_EQ(11.0f, layer->m_Values->m_FloatValues[1]);
    EXPECT_TRUE(layer->m_Mask->m_FloatValues[1]);
    // The pose pass had set this flag. The root pass clears the mask and marks float 1 alone, and
    // the mirrored mask follows it instead of merging the two.
    EXPECT_FALSE(layer->m_Mask->m_FloatValues[0]) << "the mask is the pass's own";
}

TEST_F(AnimationLayerMixerTest, LayersBlendOnlyTheHandsTheAvatarHas)
{
    struct Case
    {
        const char* name;
        bool hasLeftHand;
        bool hasRightHand;
        float left;
        float right;
    };
    // Layer 0 writes 1, the overriding layer 1 writes 5, over a reset pose (0).
    const Case cases[] = {
        {"both hands", true, true, 5.0f, 5.0f},
        {"no left hand", false, true, 0.0f, 5.0f},
        {"no right hand", true, false, 5.0f, 0.0f},
        {"no hands", false, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The constant merely points at these locals, so they have to outlive the evaluation and
        // the mixer's destruction below.
        Human human;
        human.m_HasLeftHand = c.hasLeftHand;
        human.m_HasRightHand = c.hasRightHand;
        AvatarConstant avatar;
        avatar.m_Human = &human;
        m_Constant.m_Avatar = &avatar;
        m_Constant.m_IsHuman = true;
        // A separate state is needed because this test reads m_HumanPose; the second flag is true
        // here and false for the fixture's state.
        AnimationNodeState* state = CreateAnimationNodeState(m_Layout, false, true, true, m_Heap);
        ASSERT_NE(nullptr, state);

        auto* mixer = new AnimationLayerMixerPlayable();
        m_Graph->AddPlayable(mixer);
        mixer->SetInputCount(2);
        for (int32_t i = 0; i < 2; ++i)
        {
            auto* source = new HandSource(i == 0 ? 1.0f : 5.0f);
            m_Graph->AddPlayable(source);
            // At full weight the upper layer replaces the lower, so a blended hand reads exactly
            // 5. A 1 would mean that just layer 0 arrived, and a 0 that the hand was left out.
            ASSERT_TRUE(m_Graph->Connect(source, 0, mixer, i, 1.0f));
        }
        mixer->AllocateMemory(m_Constant);
        AnimationEvaluationInput input;
        AnimationNodeStateRef ref{state, false};
        mixer->EvaluatePose(m_Constant, input, ref);
        EXPECT_EQ(c.left, state->m_HumanPose->m_LeftHandPose.m_DoFArray[0]);
        EXPECT_EQ(c.right, state->m_HumanPose->m_RightHandPose.m_DoFArray[0]);
        // Expected even with no hands: a human pose was still produced, though neither hand was
        // blended into it.
        EXPECT_TRUE(state->m_HasHumanPose);

        m_Graph->DestroyPlayable(mixer);
        DestroyAnimationNodeState(state, m_Heap);
        // The avatar and human end with this iteration, so the fixture's constant must not keep
        // pointing at them.
        m_Constant.m_Avatar = nullptr;
        m_Constant.m_IsHuman = false;
    }
}
