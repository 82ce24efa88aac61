// The animation playable base: inputs resolved through playables of other kinds, the
// forwarding passes and queries, topology flags, memory invalidation and the memory walks.
#include "Modules/animation/playables/AnimationPlayable.h"
#include "Modules/director/Playable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An animation playable that records the passes that reach it.
class RecordingPlayable : public AnimationPlayable
{
public:
    RecordingPlayable(const char* name, std::vector<std::string>& journal) : m_Name(name), m_Journal(journal) {}
    void EvaluatePose(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override
    {
        m_Journal.push_back(m_Name + ".pose");
        AnimationPlayable::EvaluatePose(constant, input, state);
    }
    void EvaluateRootMotion(const AnimationEvaluationConstant& constant, const AnimationEvaluationInput& input, AnimationNodeStateRef& state) override
    {
        m_Journal.push_back(m_Name + ".root");
        AnimationPlayable::EvaluateRootMotion(constant, input, state);
    }
    void CollectEventRanges(dynamic_array<AnimationEventRange>& ranges, float weight) override
    {
        if (GetInputCount() == 0)
        {
            AnimationEventRange range;
            range.m_Weight = weight;
            ranges.push_back(range);
        }
        AnimationPlayable::CollectEventRanges(ranges, weight);
    }
    void AllocateMemory(const AnimationEvaluationConstant& constant) override
    {
        m_Journal.push_back(m_Name + ".allocate");
        AnimationPlayable::AllocateMemory(constant);
    }
    void FreeMemory() override
    {
        m_Journal.push_back(m_Name + ".free");
        AnimationPlayable::FreeMemory();
    }
    bool HasMotionXToDelta() override { return m_MotionXToDelta || AnimationPlayable::HasMotionXToDelta(); }
    bool m_MotionXToDelta = false;

private:
    std::string m_Name;
    std::vector<std::string>& m_Journal;
};

class AnimationPlayableTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Graph = new PlayableGraph(); }
    void TearDown() override { delete m_Graph; }
    RecordingPlayable* Animation(const char* name, int32_t inputs = 0)
    {
        RecordingPlayable* playable = new RecordingPlayable(name, m_Journal);
        m_Graph->AddPlayable(playable);
        playable->SetInputCount(inputs);
        return playable;
    }
    Playable* Plain(int32_t inputs, int32_t outputs)
    {
        Playable* playable = new Playable(kPlayableKindPlain);
        m_Graph->AddPlayable(playable);
        playable->SetInputCount(inputs);
        playable->SetOutputCount(outputs);
        return playable;
    }
    void Pose(AnimationPlayable& root)
    {
        AnimationEvaluationConstant constant;
        AnimationEvaluationInput input;
        AnimationNodeStateRef state;
        root.EvaluateRootMotion(constant, input, state);
        root.EvaluatePose(constant, input, state);
    }
    PlayableGraph* m_Graph = nullptr;
    std::vector<std::string> m_Journal;
};
} // namespace

// A plain playable between a mixer and two clips passes input i to output i: the
// mixer reaches each clip through the matching ports, in its own port order.
TEST_F(AnimationPlayableTest, InputsAreResolvedThroughPlayablesOfOtherKinds)
{
    RecordingPlayable* mixer = Animation("mixer", 3);
    Playable* script = Plain(2, 2);
    RecordingPlayable* first = Animation("first");
    RecordingPlayable* second = Animation("second");
    ASSERT_TRUE(m_Graph->Connect(first, 0, script, 0));
    ASSERT_TRUE(m_Graph->Connect(second, 0, script, 1));
    // The mixer's input 0 takes the script's output 1 (so its input 1, the second clip),
    // its input 1 the script's output 0.
    ASSERT_TRUE(m_Graph->Connect(script, 1, mixer, 0));
    ASSERT_TRUE(m_Graph->Connect(script, 0, mixer, 1));
    EXPECT_EQ(second, mixer->GetInput(0));
    EXPECT_EQ(first, mixer->GetInput(1));
    EXPECT_EQ(nullptr, mixer->GetInput(2)) << "empty port";
    EXPECT_EQ(nullptr, mixer->GetInput(3)) << "past the inputs";
    EXPECT_EQ(nullptr, mixer->GetInput(-1));
    Pose(*mixer);
    EXPECT_EQ((std::vector<std::string>{"mixer.root", "second.root", "first.root", "mixer.pose", "second.pose", "first.pose"}), m_Journal);

    // A chain of plain playables that ends without an animation playable gives none.
    RecordingPlayable* top = Animation("top", 1);
    Playable* dead = Plain(1, 1);
    ASSERT_TRUE(m_Graph->Connect(dead, 0, top, 0));
    EXPECT_EQ(nullptr, top->GetInput(0));

    // Event ranges carry the product of the port weights on the way down.
    mixer->SetInputWeight(0, 0.5f);
    mixer->SetInputWeight(1, 0.25f);
    dynamic_array<AnimationEventRange> ranges(kMemTempAlloc);
    mixer->CollectEventRanges(ranges, 1.0f);
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(0.5f, ranges[0].m_Weight);
    EXPECT_EQ(0.25f, ranges[1].m_Weight);

    EXPECT_FALSE(mixer->HasMotionXToDelta());
    first->m_MotionXToDelta = true;
    EXPECT_TRUE(mixer->HasMotionXToDelta());
}

TEST_F(AnimationPlayableTest, ConnectingMarksTheTopologyAndCommittingClearsItBelow)
{
    RecordingPlayable* root = Animation("root", 1);
    RecordingPlayable* middle = Animation("middle", 1);
    RecordingPlayable* leaf = Animation("leaf");
    EXPECT_FALSE(root->HasTopologyChanged());
    ASSERT_TRUE(m_Graph->Connect(middle, 0, root, 0));
    ASSERT_TRUE(m_Graph->Connect(leaf, 0, middle, 0));
    EXPECT_TRUE(root->HasTopologyChanged());
    root->CommitState(nullptr, nullptr);
    EXPECT_FALSE(root->HasTopologyChanged());
    EXPECT_FALSE(middle->HasTopologyChanged());

    // A refused connection marks it all the same.
    EXPECT_FALSE(leaf->ConnectInput(5, middle, 0, 1.0f));
    EXPECT_TRUE(leaf->HasTopologyChanged());
    EXPECT_TRUE(root->HasTopologyChanged());
    root->CommitState(nullptr, nullptr);

    // ConnectTo appends and leaves both sides unmarked.
    RecordingPlayable* extra = Animation("extra");
    ASSERT_TRUE(extra->ConnectTo(*root, 0, -1));
    EXPECT_EQ(2, root->GetInputCount());
    EXPECT_EQ(extra, root->GetInput(1));
    EXPECT_FALSE(root->HasTopologyChanged());
    root->DisconnectInputQuiet(1);
    EXPECT_EQ(nullptr, root->GetInput(1));
    EXPECT_FALSE(root->HasTopologyChanged());
}

TEST_F(AnimationPlayableTest, InvalidatedMemoryFlagsTheTopOfItsChain)
{
    RecordingPlayable* root = Animation("root", 1);
    RecordingPlayable* middle = Animation("middle", 1);
    RecordingPlayable* leaf = Animation("leaf");
    ASSERT_TRUE(m_Graph->Connect(middle, 0, root, 0));
    ASSERT_TRUE(m_Graph->Connect(leaf, 0, middle, 0));
    leaf->InvalidateMemory();
    EXPECT_TRUE(leaf->IsMemoryDirty());
    EXPECT_FALSE(middle->IsMemoryDirty());
    EXPECT_TRUE(root->IsSubtreeDirty());
    EXPECT_FALSE(middle->IsSubtreeDirty());

    // The walk frees and allocates every playable once per path, depth first, and
    // clears the subtree flags.
    m_Journal.clear();
    ReallocateGraphMemory(*root, AnimationEvaluationConstant());
    EXPECT_EQ((std::vector<std::string>{"root.free", "root.allocate", "middle.free", "middle.allocate", "leaf.free", "leaf.allocate"}), m_Journal);
    EXPECT_FALSE(root->IsSubtreeDirty());
    EXPECT_FALSE(leaf->IsMemoryDirty());
    EXPECT_TRUE(leaf->IsMemoryAllocated());
    m_Journal.clear();
    FreeGraphMemory(*root);
    EXPECT_EQ((std::vector<std::string>{"root.free", "middle.free", "leaf.free"}), m_Journal);
    EXPECT_FALSE(leaf->IsMemoryAllocated());

    // A playable with two output ports flags only itself.
    RecordingPlayable* shared = Animation("shared");
    shared->SetOutputCount(2);
    RecordingPlayable* other = Animation("other", 1);
    ASSERT_TRUE(m_Graph->Connect(shared, 0, other, 0));
    shared->InvalidateMemory();
    EXPECT_TRUE(shared->IsMemoryDirty());
    EXPECT_FALSE(other->IsSubtreeDirty());

    // Above a plain playable the chain stops: the last animation playable is the top.
    RecordingPlayable* below = Animation("below", 1);
    RecordingPlayable* deepest = Animation("deepest");
    Playable* script = Plain(1, 1);
    ASSERT_TRUE(m_Graph->Connect(deepest, 0, below, 0));
    ASSERT_TRUE(m_Graph->Connect(below, 0, script, 0));
    deepest->InvalidateMemory();
    EXPECT_TRUE(below->IsSubtreeDirty());
}
