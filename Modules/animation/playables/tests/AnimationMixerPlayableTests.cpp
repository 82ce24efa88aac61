// The mixer's blend of its counted inputs: weights below a full one topped up with the
// defaults (not when additive), a single full input evaluated straight into the
// caller's state, delayed and zero-weight inputs left out.
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/playables/AnimationMixerPlayable.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/director/Playable.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Writes one float value (slot 0) into whatever state it is given, and notes the state.
class ValueSource : public AnimationPlayable
{
public:
    ValueSource(float value, std::vector<AnimationNodeState*>& seen) : m_Value(value), m_Seen(seen) {}
    void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& ref) override
    {
        EvaluatePose(constant, input, ref);
    }
    void EvaluatePose(const AnimationEvaluationConstant&, const AnimationEvaluationInput&, AnimationNodeStateRef& ref) override
    {
        m_Seen.push_back(ref.m_State);
        ValueArrayMaskClear(*ref.m_State->m_Mask);
        ref.m_State->m_Values->m_FloatValues[0] = m_Value;
        ref.m_State->m_Mask->m_FloatValues[0] = true;
    }

private:
    float m_Value;
    std::vector<AnimationNodeState*>& m_Seen;
};

class AnimationMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Graph = new PlayableGraph();
        const uint32_t types[2] = {kFloatType, kFloatType};
        m_Layout = CreateValueArrayConstantFromTypes(types, 2, m_Heap);
        m_Defaults = CreateValueArray(m_Layout, m_Heap);
        m_Defaults->m_FloatValues[0] = 2.0f;
        m_Defaults->m_FloatValues[1] = 4.0f;
        m_Constant.m_Values = m_Layout;
        m_Constant.m_DefaultValues = m_Defaults;
        m_State = CreateAnimationNodeState(m_Layout, false, false, true, m_Heap);
        m_Mixer = new AnimationMixerPlayable();
        m_Graph->AddPlayable(m_Mixer);
    }
    void TearDown() override
    {
        delete m_Graph;
        DestroyAnimationNodeState(m_State, m_Heap);
        CallOptionalAllocatorFree(m_Defaults, m_Heap);
        DestroyValueArrayConstant(m_Layout, m_Heap);
    }
    ValueSource* AddInput(float value, float weight, double delay = 0.0)
    {
        ValueSource* source = new ValueSource(value, m_Seen);
        m_Graph->AddPlayable(source);
        source->SetDelay(delay);
        const int32_t port = m_Mixer->GetInputCount();
        m_Mixer->SetInputCount(port + 1);
        EXPECT_TRUE(m_Graph->Connect(source, 0, m_Mixer, port, weight));
        return source;
    }
    float Pose(bool additive = false, bool rootPass = false)
    {
        m_Seen.clear();
        AnimationEvaluationInput input;
        input.m_Additive = additive;
        input.m_WriteValues = rootPass;
        AnimationNodeStateRef ref{m_State, false};
        ValueArrayMaskSet(*m_State->m_Mask, true);
        if (rootPass)
            m_Mixer->EvaluateRootMotion(m_Constant, input, ref);
        else
            m_Mixer->EvaluatePose(m_Constant, input, ref);
        return m_State->m_Values->m_FloatValues[0];
    }

    HeapRuntimeAllocator m_Heap{kMemAnimation};
    PlayableGraph* m_Graph = nullptr;
    ValueArrayConstant* m_Layout = nullptr;
    ValueArray* m_Defaults = nullptr;
    AnimationEvaluationConstant m_Constant;
    AnimationNodeState* m_State = nullptr;
    AnimationMixerPlayable* m_Mixer = nullptr;
    std::vector<AnimationNodeState*> m_Seen;
};
} // namespace

TEST_F(AnimationMixerTest, MissingWeightIsToppedUpWithTheDefaultsUnlessAdditive)
{
    m_Mixer->AllocateMemory(m_Constant);
    AddInput(1.0f, 0.5f);
    AddInput(3.0f, 0.25f);
    // 0.5 x 1 + 0.25 x 3 + 0.25 x the default 2.
    EXPECT_FLOAT_EQ(1.75f, Pose());
    EXPECT_TRUE(m_State->m_Mask->m_FloatValues[0]);
    EXPECT_FALSE(m_State->m_Mask->m_FloatValues[1]) << "no input wrote it";
    EXPECT_FLOAT_EQ(1.25f, Pose(true));
    ASSERT_EQ(2u, m_Seen.size());
    EXPECT_NE(m_State, m_Seen[0]) << "blended through a temporary state";
    // The root pass blends the floats the same way when it writes values.
    EXPECT_FLOAT_EQ(1.75f, Pose(false, true));
    EXPECT_TRUE(m_State->m_Mask->m_FloatValues[0]);
    EXPECT_FALSE(m_State->m_Mask->m_FloatValues[1]);
}

TEST_F(AnimationMixerTest, OnlyASingleInputOfExactlyFullWeightIsEvaluatedDirectly)
{
    const struct
    {
        const char* name;
        float weight;
        bool direct;
    } cases[] = {
        {"full weight", 1.0f, true},
        {"just above", 1.0000001f, false},
        {"below", 0.999f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Mixer->SetInputCount(0);
        AddInput(5.0f, c.weight);
        // A second input of weight 0 is not counted.
        AddInput(7.0f, 0.0f);
        const float value = Pose();
        ASSERT_EQ(1u, m_Seen.size());
        EXPECT_EQ(c.direct, m_Seen[0] == m_State);
        EXPECT_NEAR(c.weight >= 1.0f ? 5.0f * c.weight : 5.0f * c.weight + 2.0f * (1.0f - c.weight), value, 1e-5f);
    }
}

TEST_F(AnimationMixerTest, DelayedAndZeroWeightInputsAddNothing)
{
    AddInput(9.0f, 1.0f, 0.5);
    AddInput(1.0f, 0.5f);
    // The delayed input is left out: 0.5 x 1 + 0.5 x the default 2.
    EXPECT_FLOAT_EQ(1.5f, Pose());
    ASSERT_EQ(1u, m_Seen.size());

    // No counted input: the pose pass clears the whole mask, the root pass (writing
    // values) its floats.
    m_Mixer->SetInputWeight(1, 0.0f);
    for (bool rootPass : {false, true})
    {
        SCOPED_TRACE(rootPass);
        Pose(false, rootPass);
        EXPECT_TRUE(m_Seen.empty());
        EXPECT_FALSE(m_State->m_Mask->m_FloatValues[0]);
        EXPECT_FALSE(m_State->m_Mask->m_FloatValues[1]);
    }
}
