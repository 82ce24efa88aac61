/*
 * Drives legacy animation states through short time steps over a one-second clip and checks their
 * time, weight, events, mixing transforms and link to the clip. A test sets the clip's events if
 * it needs them, calls Play to start the state at a chosen time, then Step to move the game time
 * on and update the state. Events fired in an update land in a file-level list, and a test may
 * hook in a function that changes the state from inside the event. List and hook outlive a
 * fixture, so each set-up clears them.
 */
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/legacy/AnimationState.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_StateFired;
std::function<void(AnimationState&, const AnimationEvent&)> s_OnStateEvent;

void RecordStateEvent(const AnimationEvent& event, Object*, AnimationState& state)
{
    // The name is recorded before the hook runs, so an event whose hook stops or moves the state
    // still counts as fired.
    s_StateFired.push_back(event.functionName.c_str());
    if (s_OnStateEvent)
        s_OnStateEvent(state, event);
}

class AnimationStateTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        s_StateFired.clear();
        s_OnStateEvent = nullptr;
        AnimationState::SetEventDelivery(RecordStateEvent);
        AnimationState::RegisterClipCallback();
        clip = NewTestObject<AnimationClip>();
        clip->SetLegacy(true);
        clip->Awake(0);
        // Keys at 0 and 1 second give the clip its length of 1, on which the expected wrap and end
        // times rest.
        Vector3Curve curve;
        curve.curve.AddKey(KeyframeTpl<Vector3f>(0.0f, Vector3f(0.0f, 0.0f, 0.0f)));
        curve.curve.AddKey(KeyframeTpl<Vector3f>(1.0f, Vector3f(1.0f, 0.0f, 0.0f)));
        clip->GetPositionCurves().push_back(curve);
        // The curve went straight into the clip's own list, so this call is what tells the clip of
        // the change.
        clip->ClipWasModified(false);
    }
    void TearDown() override
    {
        // The state is cleaned up while its clip still exists; the clip is destroyed last.
        state.Cleanup();
        // The Animation class installed the callback at start-up: it stays.
        AnimationState::SetEventDelivery(nullptr);
        s_OnStateEvent = nullptr;
        DestroyObjectImmediate(clip);
    }
    void Events(std::vector<std::pair<const char*, float>> events)
    {
        std::vector<AnimationEvent> list;
        for (const auto& e : events)
        {
            AnimationEvent event;
            event.functionName = e.first;
            event.time = e.second;
            list.push_back(event);
        }
        clip->SetEvents(list.data(), list.size());
    }
    // A playing state at the time, full weight, game time 0.
    void Play(int32_t mode, float time, float speed = 1.0f)
    {
        state.Init(EngineString("Walk"), clip, 0.0, mode, false);
        state.SetSpeed(speed);
        state.SetEnabled(true);
        state.SetWeightImmediate(1.0f, false);
        state.SetTime(time);
        now = 0.0;
        // This update at game time 0 gives the first Step its starting point: Step(0.2) at speed 1
        // then moves the state by 0.2.
        state.UpdateAnimationState(now, nullptr);
    }
    // Returns true when this update stopped the state, as a once state does at its end.
    bool Step(double dt)
    {
        now += dt;
        return state.UpdateAnimationState(now, nullptr);
    }
    AnimationClip* clip = nullptr;
    AnimationState state;
    double now = 0.0;
};
} // namespace

TEST_F(AnimationStateTest, StepsWrapFadeAndStopByMode)
{
    struct Case
    {
        const char* name;
        // The table uses 0 for default, 1 for once, 2 for loop, 4 for ping-pong and 8 for clamp
        // forever.
        int32_t mode;
        float speed;
        float fadeOut;
        float from;
        double step;
        bool stopped;
        float wrapped;
        float weight;
        bool enabled;
    };
    // From 0.9 a step of 0.2 gives 1.1, which loops to 0.1 and ping-pongs to 2 - 1.1 = 0.9. A
    // fade-out of 0.3 begins at 0.7: arriving at 0.75 uses 0.05 + 0.1 = 0.15 of it, leaving weight
    // 0.5. Arriving at 0.8 uses 0.1 + 0.2 = 0.3, the whole fade, so the state stops before the
    // clip's end.
    const Case cases[] = {
        {"loop past the end", 2, 1.0f, 0.0f, 0.9f, 0.2, false, 0.1f, 1.0f, true},
        {"ping-pong past the end", 4, 1.0f, 0.0f, 0.9f, 0.2, false, 0.9f, 1.0f, true},
        {"once past the end stops", 1, 1.0f, 0.0f, 0.9f, 0.2, true, 0.0f, 0.0f, false},
        // 0.05 past 0.7 at once, then the frame's 0.1 of the fade.
        {"once inside the fade-out", 1, 1.0f, 0.3f, 0.65f, 0.1, false, 0.75f, 0.5f, true},
        {"once through the fade-out", 1, 1.0f, 0.3f, 0.6f, 0.2, true, 0.0f, 0.0f, false},
        {"clamp forever holds the end", 8, 1.0f, 0.0f, 0.9f, 0.2, false, 1.0f, 1.0f, true},
        {"default runs on unclamped", 0, 1.0f, 0.5f, 0.2f, 0.2, false, 0.4f, 1.0f, true},
        {"once backwards from the start stops", 1, -1.0f, 0.0f, 0.1f, 0.2, true, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Play(c.mode, c.from, c.speed);
        state.SetFadeOutLength(c.fadeOut);
        EXPECT_EQ(c.stopped, Step(c.step));
        EXPECT_NEAR(c.wrapped, state.GetWrappedTime(), 1e-5f);
        EXPECT_NEAR(c.weight, state.GetWeight(), 1e-4f);
        EXPECT_EQ(c.enabled, state.IsEnabled());
    }
    // A once state that stopped keeps the clamped end for its last sample.
    Play(1, 0.9f);
    ASSERT_TRUE(Step(0.2));
    EXPECT_EQ(1.0f, state.GetLastWrappedTime());
    // Backwards, a once state ends at the clip start; a looping one never.
    state.SetSpeed(-1.0f);
    EXPECT_EQ(0.0f, state.GetEndTime());
    state.SetWrapMode(2);
    EXPECT_EQ(-INFINITY, state.GetEndTime());
}

TEST_F(AnimationStateTest, UnknownWrapModesAreReportedEveryUpdate)
{
    Play(3, 0.5f);
    // The capture starts after Play, so a report from Play's own update is not in the count.
    LogCapture log;
    Step(0.1);
    Step(0.1);
    EXPECT_EQ(2, log.Count("Unknown wrapMode"));
    EXPECT_NEAR(0.7f, state.GetWrappedTime(), 1e-5f);
}

TEST_F(AnimationStateTest, EventsFireOncePerPassInBothLoopingModes)
{
    Events({{"a", 0.05f}, {"b", 0.95f}, {"end", 1.0f}});
    Play(2, 0.9f);
    // From 0.9 to 1.1 the state passes b at 0.95, end at 1.0 and, in the next loop, a at 1.05.
    Step(0.2);
    EXPECT_EQ((std::vector<std::string>{"b", "end", "a"}), s_StateFired);

    s_StateFired.clear();
    Play(4, 0.9f);
    Step(0.2);
    EXPECT_EQ((std::vector<std::string>{"b", "end", "b"}), s_StateFired) << "the event at the turn fires once, b on both ways";
    s_StateFired.clear();
    Step(0.1);
    EXPECT_TRUE(s_StateFired.empty());
    // The state was at 0.8 on its way back and now reaches 0, passing a at 0.05 once.
    Step(0.8);
    EXPECT_EQ((std::vector<std::string>{"a"}), s_StateFired) << "the turn at the start";
}

TEST_F(AnimationStateTest, CallbacksThatMoveTimeOrStopTheStateEndTheStep)
{
    Events({{"a", 0.2f}, {"b", 0.3f}});
    // SetTime from an event: no further event, and the time set stays.
    s_OnStateEvent = [](AnimationState& s, const AnimationEvent&) { s.SetTime(0.75f); };
    Play(2, 0.1f);
    // Undisturbed, this step would run from 0.1 to 0.4 and pass both events.
    Step(0.3);
    EXPECT_EQ((std::vector<std::string>{"a"}), s_StateFired);
    EXPECT_EQ(0.75f, state.GetWrappedTime());

    // Speed 0 at an event: the state rests there, and continues after it.
    s_StateFired.clear();
    s_OnStateEvent = [](AnimationState& s, const AnimationEvent& e) {
        if (std::string(e.functionName.c_str()) == "a")
            s.SetSpeed(0.0f);
    };
    Play(2, 0.1f);
    Step(0.3);
    EXPECT_EQ((std::vector<std::string>{"a"}), s_StateFired);
    EXPECT_EQ(AnimationState::kCursorResting, state.GetCursorState());
    // The comparison is exact: the state rests on the event's own time, not where the step would
    // have ended.
    EXPECT_EQ(0.2f, state.GetWrappedTime());
    s_OnStateEvent = nullptr;
    state.SetSpeed(1.0f);
    // Runs from 0.2 to 0.4, so b at 0.3 is passed while a lies at the starting point.
    Step(0.2);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), s_StateFired) << "a does not fire again";
}

TEST_F(AnimationStateTest, FadesEnablingAndMixingTransforms)
{
    Play(2, 0.0f);
    state.SetWeightImmediate(0.0f, false);
    // Dividing the distance by the length would give 1 / 0.0005 = 2000; a length this short gets
    // the fixed speed 100000 instead.
    state.SetWeightTarget(1.0f, 0.0005f, false);
    EXPECT_EQ(100000.0f, state.GetFadeSpeed());
    state.SetWeightTarget(1.0f, 2.0f, false);
    EXPECT_EQ(100000.0f, state.GetFadeSpeed()) << "the faster running fade to the same target stays";
    Step(0.1);
    EXPECT_EQ(1.0f, state.GetWeight());
    EXPECT_FALSE(state.IsFading());
    // The weight is already 1, so the distance left to fade is 0.
    state.SetWeightTarget(1.0f, 1.0f, false);
    EXPECT_EQ(100000.0f, state.GetFadeSpeed()) << "a fade too slow to move uses +100000";

    // Enabling after a pause does not jump the time.
    state.SetEnabled(false);
    state.SetEnabled(true);
    const double before = state.GetTime();
    // The last update was at game time 0.1, so measuring across the pause would shift the state's
    // time.
    state.UpdateAnimationState(0.0, nullptr);
    EXPECT_EQ(before, state.GetTime());

    GameObject* root = MakeGameObject("Root");
    GameObject* arm = MakeGameObject("Arm", root);
    GameObject* hand = MakeGameObject("Hand", arm);
    EXPECT_TRUE(state.ShouldMixTransform(nullptr)) << "no mixing transforms: everything";
    state.AddMixingTransform(arm->GetTransformPtr(), true);
    state.AddMixingTransform(arm->GetTransformPtr(), false);
    // Hand is only a child of arm, so it matches through the first call's true; the second call
    // did not replace it.
    EXPECT_TRUE(state.ShouldMixTransform(hand->GetTransformPtr())) << "the first flag stays";
    EXPECT_FALSE(state.ShouldMixTransform(root->GetTransformPtr()));
    LogCapture log;
    state.RemoveMixingTransform(*root->GetTransformPtr());
    EXPECT_EQ(1, log.Count("RemoveMixingTransform couldn't find transform 'Root' in a list of mixing transforms."));
    // One removal empties the list although arm was added twice, and an empty list mixes
    // everything again.
    state.RemoveMixingTransform(*arm->GetTransformPtr());
    EXPECT_TRUE(state.ShouldMixTransform(root->GetTransformPtr()));
    DestroyObjectImmediate(root);
}

TEST_F(AnimationStateTest, ClipChangesReachTheStatesAndDestructionLeavesThemWithoutClip)
{
    Play(1, 0.0f);
    EXPECT_EQ(1.0f, state.GetLength());
    // An event beyond the last key stretches the clip's length from 1 to 3.
    Events({{"late", 3.0f}});
    EXPECT_EQ(3.0f, state.GetLength());
    EXPECT_TRUE(state.HasEvents());
    EXPECT_EQ(1.0f, state.GetEndTime()) << "the end time waits for the next speed, mode or init";
    EXPECT_NE(0, state.GetDirtyMask() & AnimationState::kDirtyCurves);

    AnimationClip* other = NewTestObject<AnimationClip>();
    other->Awake(0);
    AnimationState second;
    second.Init(EngineString("Other"), other, 0.0, 2, false);
    DestroyObjectImmediate(other);
    EXPECT_EQ(nullptr, second.GetClip());
    EXPECT_FALSE(second.HasEvents());
    // The fixture cleans up only its own state, so this one is cleaned up here.
    second.Cleanup();
}
