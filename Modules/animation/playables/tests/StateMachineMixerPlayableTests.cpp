// The state machine mixer's rewiring: which playable sits at each of its three inputs
// after a transition ends, is interrupted or is restored, the pose input's index, the
// weights left on inputs 1 and 2, and the former current mixer's leaves cleared.
#include "Modules/animation/playables/AnimationClipPlayable.h"
#include "Modules/animation/playables/AnimationMixerPlayable.h"
#include "Modules/animation/playables/StateMachineMixerPlayable.h"
#include "Modules/animation/playables/TransitionPosePlayable.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/director/Playable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class StateMachineMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mixer and its sources are handed to the graph as they are made, and TearDown deletes
        // the graph alone, so a test must not delete a playable itself.
        m_Graph = new PlayableGraph();
        m_Mixer = Add(new StateMachineMixerPlayable());
        m_Current = AddStateMixer();
        m_Next = AddStateMixer();
        m_Pose = Add(new TransitionPosePlayable());
        // With -1 the connections take the inputs in call order: current 0, next 1, pose 2. The
        // table's first case, cnp2, rests on this order, and so does the pose index set below.
        m_Current->ConnectTo(*m_Mixer, 0, -1);
        m_Next->ConnectTo(*m_Mixer, 0, -1);
        m_Pose->ConnectTo(*m_Mixer, 0, -1);
        m_Mixer->SetPoseInputIndex(2);
        m_Mixer->SetInputWeight(0, 1.0f);
        // The half weights serve as markers: a 0.5 still found on input 2 after the steps shows
        // that no rewiring took place.
        m_Mixer->SetInputWeight(1, 0.5f);
        m_Mixer->SetInputWeight(2, 0.5f);
    }
    void TearDown() override { delete m_Graph; }

    template<typename T>
    T* Add(T* playable)
    {
        m_Graph->AddPlayable(playable);
        return playable;
    }
    // Two clip playables (weight 0.5, a clip each) and the fallback pose.
    AnimationMixerPlayable* AddStateMixer()
    {
        AnimationMixerPlayable* mixer = Add(new AnimationMixerPlayable());
        for (int i = 0; i < 2; ++i)
        {
            AnimationClipPlayable* clip = Add(new AnimationClipPlayable());
            clip->SetClip(&m_Clip);
            clip->ConnectTo(*mixer, 0, -1);
            mixer->SetInputWeight(i, 0.5f);
        }
        // Connected after the two clips, so the fallback pose sits at input 2. It gets no weight
        // here, and the clearing test expects it to stay connected.
        Add(new TransitionPosePlayable())->ConnectTo(*mixer, 0, -1);
        return mixer;
    }
    // The inputs as letters: c current mixer, n next mixer, p pose, - empty.
    std::string Wiring() const
    {
        std::string out;
        for (int32_t i = 0; i < 3; ++i)
        {
            // The members keep their first roles: after a finished transition m_Current still
            // means the mixer that began at input 0. A peer that is none of the three reads as a
            // dash too.
            const Playable* source = m_Mixer->Playable::GetInput(i).peer;
            out += source == m_Current ? 'c' : source == m_Next ? 'n' : source == m_Pose ? 'p' : '-';
        }
        return out + std::to_string(m_Mixer->GetPoseInputIndex());
    }

    // Shared by the clip playables of both state mixers. As a member it outlives the graph, which
    // TearDown deletes before the fixture is destroyed.
    animtest::SetClip m_Clip;
    PlayableGraph* m_Graph = nullptr;
    StateMachineMixerPlayable* m_Mixer = nullptr;
    AnimationMixerPlayable* m_Current = nullptr;
    AnimationMixerPlayable* m_Next = nullptr;
    TransitionPosePlayable* m_Pose = nullptr;
};

// The calls as data, so that a table row can list a sequence of them.
enum class Step
{
    Advance,
    Interrupt,
    RestoreInterrupted,
    RestoreNotInterrupted,
};

void Apply(StateMachineMixerPlayable& mixer, Step step)
{
    switch (step)
    {
        case Step::Advance: mixer.AdvanceToNextState(); break;
        case Step::Interrupt: mixer.InterruptWithPose(true, true); break;
        case Step::RestoreInterrupted: mixer.UsePoseAsSource(true, true); break;
        case Step::RestoreNotInterrupted: mixer.UsePoseAsSource(false, false); break;
    }
}
} // namespace

TEST_F(StateMachineMixerTest, RewiringPutsEachSourceWhereTheTransitionStateNeedsIt)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        const char* wiring;
    };
    // Read a wiring as inputs 0, 1, 2 and then the pose index. From cnp2 a finished transition
    // swaps inputs 0 and 1, giving ncp2. An interruption swaps 0 and 2 instead, giving pnc0: the
    // pose becomes the source and the next mixer stays the target. Advancing from there moves the
    // next mixer to input 0, the old current one to 1 and the pose back to 2, so ncp2 again.
    const Case cases[] = {
        {"nothing", {}, "cnp2"},
        {"a finished transition trades the state mixers", {Step::Advance}, "ncp2"},
        {"two finished transitions trade them back", {Step::Advance, Step::Advance}, "cnp2"},
        {"an interruption makes the pose the source", {Step::Interrupt}, "pnc0"},
        {"a second interruption changes nothing", {Step::Interrupt, Step::Interrupt}, "pnc0"},
        {"the end of an interrupted transition puts the pose back last", {Step::Interrupt, Step::Advance}, "ncp2"},
        {"a restored interruption", {Step::RestoreInterrupted}, "pnc0"},
        {"a restore without interruption keeps the wiring", {Step::RestoreNotInterrupted}, "cnp2"},
        {"a restore without interruption ends a restored one", {Step::RestoreInterrupted, Step::RestoreNotInterrupted}, "ncp2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so that graph is deleted before a new one is
        // made for the row. The last row's graph is left to the framework's own TearDown.
        TearDown();
        SetUp();
        for (Step step : c.steps)
            Apply(*m_Mixer, step);
        EXPECT_EQ(c.wiring, Wiring());
        // The wiring alone cannot tell whether anything moved: two finished transitions end at
        // cnp2 again, yet have rewired twice. The step count separates that row from the two that
        // leave the inputs alone, with no step or a single restore without interruption. The
        // std::string makes this a comparison of text rather than of pointers.
        if (std::string(c.wiring) != "cnp2" || c.steps.size() > 1)
        {
            EXPECT_EQ(0.0f, m_Mixer->GetInputWeight(2)) << "the spare input is silent";
            EXPECT_EQ(1.0f, m_Mixer->GetInputWeight(0)) << "the new source is connected at full weight";
        }
        else
            EXPECT_EQ(0.5f, m_Mixer->GetInputWeight(2)) << "nothing was rewired";
        EXPECT_FALSE(m_Mixer->HasTopologyChanged()) << "rewiring reports no topology change";
    }
}

TEST_F(StateMachineMixerTest, AFinishedTransitionClearsTheFormerCurrentLeavesButNotTheNewOnes)
{
    // The former current mixer now sits at input 1, ready to take the next state, which is why its
    // leaves must hold neither weight nor clip from the old one.
    m_Mixer->AdvanceToNextState();
    EXPECT_EQ(0.0f, m_Mixer->GetInputWeight(1));
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(0.0f, m_Current->GetInputWeight(i));
        // The cast holds because AddStateMixer puts clip playables at inputs 0 and 1; input 2 is a
        // pose and must not be read this way.
        EXPECT_EQ(nullptr, static_cast<AnimationClipPlayable*>(m_Current->Playable::GetInput(i).peer)->GetClip());
        EXPECT_EQ(0.5f, m_Next->GetInputWeight(i));
        EXPECT_EQ(&m_Clip, static_cast<AnimationClipPlayable*>(m_Next->Playable::GetInput(i).peer)->GetClip());
    }
    EXPECT_NE(nullptr, m_Current->Playable::GetInput(2).peer) << "the fallback pose stays";
}

TEST_F(StateMachineMixerTest, ThePoseTakesTheFootIKOfTheInterruptionAndLosesItWhenItEnds)
{
    m_Mixer->InterruptWithPose(true, true);
    EXPECT_TRUE(m_Pose->GetFootIK());
    EXPECT_TRUE(m_Mixer->GetPoseInterruption());
    EXPECT_EQ(m_Pose, m_Mixer->GetPoseInput());
    // During an interruption the source is the pose at input 0, while the target is still the next
    // mixer at input 1.
    EXPECT_EQ(m_Pose, m_Mixer->GetStateInput(true));
    EXPECT_EQ(m_Next, m_Mixer->GetStateInput(false));
    m_Mixer->AdvanceToNextState();
    EXPECT_FALSE(m_Pose->GetFootIK());
    EXPECT_EQ(m_Pose, m_Mixer->GetPoseInput());
    // Here the source that ended was the pose, not a state mixer, so the old current mixer keeps
    // its leaf weights, unlike after an uninterrupted transition.
    EXPECT_EQ(0.5f, m_Current->GetInputWeight(0)) << "the old current mixer was not the one cleared";
}

TEST(StateMachineMixerPlayable, ThePoseInputIndexIsTakenModuloThree)
{
    StateMachineMixerPlayable mixer;
    // Negative values wrap upwards: -1 gives 2, where the plain % operator would give -1. In the
    // other direction 5 gives 2 and 3 gives 0.
    const int32_t cases[][2] = {{0, 0}, {2, 2}, {3, 0}, {5, 2}, {-1, 2}};
    for (const auto& c : cases)
    {
        mixer.SetPoseInputIndex(c[0]);
        EXPECT_EQ(c[1], mixer.GetPoseInputIndex()) << c[0];
    }
}
