/*
 * Edits animation clips while the program runs and checks what they hold, what they log and which
 * events they fire. The fixture installs two static hooks, one for event delivery and one for clip
 * changes, and both write to globals that the tests read after each call. Those globals are shared
 * by all the tests here, so SetUp clears the record and the count, and TearDown takes the hooks
 * out before it destroys the clips. Curve edits need a legacy clip, while the firing test gives a
 * non-legacy clip a muscle constant to supply its length and looping.
 */
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_EditFired;
int s_EditChangedCount = 0;
AnimationClip* s_EditDuringDelivery = nullptr;

void RecordEditDelivery(const AnimationEvent& event, Object*, const AnimatorStateInfo*, const AnimatorClipInfo*)
{
    // The text is copied out first, because `event` may refer to an element of the list that the
    // code below empties.
    s_EditFired.push_back(std::string(event.functionName.c_str()) + "@" + std::to_string(event.time));
    // A receiver that replaces the list while the walk runs.
    if (s_EditDuringDelivery != nullptr)
    {
        AnimationClip* clip = s_EditDuringDelivery;
        // Cleared before the edit, so the list is replaced on one delivery and later ones are just
        // recorded.
        s_EditDuringDelivery = nullptr;
        clip->SetEvents(nullptr, 0);
    }
}

void CountEditChanged(AnimationClip*, AnimationStateListNode&)
{
    ++s_EditChangedCount;
}

class ClipEditingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_EditFired.clear();
        s_EditChangedCount = 0;
        AnimationClip::SetEventDelivery(RecordEditDelivery);
        // The current callback must be read before it is replaced, or TearDown would put the
        // counting one back and leave it active for other tests.
        m_PreviousCallback = AnimationClip::GetClipChangedCallback();
        AnimationClip::SetClipChangedCallback(CountEditChanged);
    }
    void TearDown() override
    {
        AnimationClip::SetEventDelivery(nullptr);
        AnimationClip::SetClipChangedCallback(m_PreviousCallback);
        // Runs after the hooks are reset, so whatever destruction sends reaches neither the
        // recorder nor the counter.
        for (Object* object : m_Objects)
            DestroyObjectImmediate(object);
    }
    AnimationClip* NewClip(bool legacy)
    {
        AnimationClip* clip = NewTestObject<AnimationClip>();
        clip->SetLegacy(legacy);
        clip->Awake(0);
        m_Objects.push_back(clip);
        return clip;
    }
    // Key 0 sits at time 0 and key 1 at time 1, so a test reads `to` back through GetKey(1).
    static AnimationCurve Line(float from, float to)
    {
        AnimationCurve curve;
        curve.AddKey(KeyframeTpl<float>(0.0f, from));
        curve.AddKey(KeyframeTpl<float>(1.0f, to));
        return curve;
    }
    static AnimationEvent Event(const char* name, float time)
    {
        AnimationEvent event;
        event.functionName = name;
        event.time = time;
        return event;
    }
    // Clips made by NewClip, kept so that TearDown can destroy them even when an assertion ends
    // the test early.
    std::vector<Object*> m_Objects;
    AnimationClipChangedCallback m_PreviousCallback = nullptr;
};
} // namespace

TEST_F(ClipEditingTest, SetCurveChoosesTheListByClassAndPrefix)
{
    AnimationClip* clip = NewClip(true);
    const AnimationCurve line = Line(0.0f, 2.0f);
    struct Case
    {
        const TypeRecord* type;
        const char* attribute;
        // List sizes expected after the row has run. All rows edit the same clip, so the numbers
        // are running totals and the order of the rows matters.
        size_t rotation, position, scale, euler, floats;
    };
    // The second row shows the split by class: "m_LocalPosition.x" on a RectTransform goes to the
    // float list, so floats rise to 1 and positions stay at 1. The third shows that its rotation
    // still goes to the rotation list. A class that isn't a transform lands among the floats.
    const Case cases[] = {
        {&Transform::s_TypeRecord, "m_LocalPosition.x", 0, 1, 0, 0, 0},
        {&RectTransform::s_TypeRecord, "m_LocalPosition.x", 0, 1, 0, 0, 1},
        {&RectTransform::s_TypeRecord, "m_LocalRotation.x", 1, 1, 0, 0, 1},
        {&Transform::s_TypeRecord, "localScale.y", 1, 1, 1, 0, 1},
        {&Transform::s_TypeRecord, "localEuler.z", 1, 1, 1, 1, 1},
        {&TestComponent::s_TypeRecord, "m_Speed", 1, 1, 1, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        clip->SetCurve(EngineString("Arm"), c.type, 0, EngineString(c.attribute), &line, true);
        EXPECT_EQ(c.rotation, clip->GetRotationCurves().size());
        EXPECT_EQ(c.position, clip->GetPositionCurves().size());
        EXPECT_EQ(c.scale, clip->GetScaleCurves().size());
        EXPECT_EQ(c.euler, clip->GetEulerCurves().size());
        EXPECT_EQ(c.floats, clip->GetFloatCurves().size());
    }
    // "localScale.y" on a new path: x and z at 1 where keys were made.
    const KeyframeTpl<Vector3f>& key = clip->GetScaleCurves()[0].curve.GetKey(1);
    EXPECT_EQ(1.0f, key.value.x);
    EXPECT_EQ(2.0f, key.value.y);
    EXPECT_EQ(1.0f, key.value.z);
    // Another script is another record.
    clip->SetCurve(EngineString("Arm"), &TestComponent::s_TypeRecord, 5, EngineString("m_Speed"), &line, true);
    EXPECT_EQ(3u, clip->GetFloatCurves().size());
    // Reading back: the position component, and the float curve.
    AnimationCurve out;
    ASSERT_TRUE(clip->GetCurve(EngineString("Arm"), &Transform::s_TypeRecord, 0, EngineString("m_LocalPosition.x"), out));
    EXPECT_EQ(2.0f, out.GetKey(1).value);
    // Reading is stricter about names than writing: "localScale.y" was accepted by SetCurve
    // without the m_ prefix, but "localPosition.x" finds nothing here although a position curve
    // exists on "Arm".
    EXPECT_FALSE(clip->GetCurve(EngineString("Arm"), &Transform::s_TypeRecord, 0, EngineString("localPosition.x"), out));
    // The Euler curve written as "localEuler.z" is there, yet it can't be read back under this
    // name.
    EXPECT_FALSE(clip->GetCurve(EngineString("Arm"), &Transform::s_TypeRecord, 0, EngineString("m_LocalEuler.z"), out));
    EXPECT_TRUE(clip->GetCurve(EngineString("Arm"), &TestComponent::s_TypeRecord, 5, EngineString("m_Speed"), out));
}

TEST_F(ClipEditingTest, RefusalsLogOnceAndChangeNothing)
{
    const AnimationCurve line = Line(0.0f, 1.0f);
    {
        AnimationClip* clip = NewClip(false);
        LogCapture log;
        clip->SetCurve(EngineString(""), &Transform::s_TypeRecord, 0, EngineString("m_LocalPosition.x"), &line, true);
        // A null curve asks for removal, and on a non-legacy clip that is refused with the same
        // message, hence the count of 2.
        clip->SetCurve(EngineString(""), &Transform::s_TypeRecord, 0, EngineString("m_LocalPosition"), nullptr, true);
        EXPECT_EQ(2, log.Count("Can't use AnimationClip::SetCurve at Runtime on non Legacy AnimationClips"));
        EXPECT_TRUE(clip->GetPositionCurves().empty());
    }
    AnimationClip* clip = NewClip(true);
    // Taken after NewClip, so notifications sent while the clip was being set up don't count.
    const int before = s_EditChangedCount;
    {
        LogCapture log;
        // The prefix alone picks the rotation list and creates the record; the component "q" is
        // rejected only after that, which is why an empty record is left behind.
        clip->SetCurve(EngineString("A"), &Transform::s_TypeRecord, 0, EngineString("m_LocalRotation.q"), &line, true);
        EXPECT_EQ(1, log.Count("Can't assign curve because m_LocalRotation.q is not a valid Transform property."));
        ASSERT_EQ(1u, clip->GetRotationCurves().size()) << "the new record stays, empty";
        EXPECT_EQ(0, clip->GetRotationCurves()[0].curve.GetKeyCount());
        EXPECT_EQ(before + 1, s_EditChangedCount) << "and the clip still notifies";
    }
    {
        LogCapture log;
        // A rotation can't lose a single component. Removal has to name the whole property, as the
        // "m_LocalRotation" call further down does.
        clip->SetCurve(EngineString("A"), &Transform::s_TypeRecord, 0, EngineString("m_LocalRotation.x"), nullptr, true);
        EXPECT_EQ(1, log.Count("Can't remove individual animation rotation curve m_LocalRotation.x you must remove the entire animation curve with m_LocalRotation."));
        EXPECT_EQ(1u, clip->GetRotationCurves().size());
        clip->SetCurve(EngineString("Nowhere"), &Transform::s_TypeRecord, 0, EngineString("m_LocalRotation"), nullptr, true);
        // The count is still the one from the failed assignment, so neither the refused removal
        // above nor the one on an unknown path has notified.
        EXPECT_EQ(before + 1, s_EditChangedCount) << "removing nothing sends nothing";
        clip->SetCurve(EngineString("A"), &Transform::s_TypeRecord, 0, EngineString("m_LocalRotation"), nullptr, true);
        EXPECT_TRUE(clip->GetRotationCurves().empty());
        clip->SetCurve(EngineString("A"), nullptr, 0, EngineString("m_Speed"), &line, true);
        EXPECT_EQ(1, log.Count("Can't assign curve because the type does not inherit from Object."));
    }

    // Clearing keeps the events; the range then comes from them.
    clip->SetCurve(EngineString("A"), &TestComponent::s_TypeRecord, 0, EngineString("m_Speed"), &line, true);
    clip->AddEvent(Event("Late", 4.0f));
    clip->ClearCurves();
    EXPECT_TRUE(clip->GetFloatCurves().empty());
    EXPECT_EQ(1u, clip->GetEvents().size());
    // The curve ended at 1 and is gone, so the end of the range is the time of the remaining
    // event, 4.
    EXPECT_EQ(4.0f, clip->GetRange().second);
}

// AddEvent puts a new event ahead of those with the same time, so three events at 1 end up as
// third, second, first, and "early" at 0.5 goes in front of them. SetEvents replaces the whole
// list and sorts it: two events remain, not six.
TEST_F(ClipEditingTest, EventsStayInTimeOrder)
{
    AnimationClip* clip = NewClip(true);
    clip->AddEvent(Event("first", 1.0f));
    clip->AddEvent(Event("second", 1.0f));
    clip->AddEvent(Event("third", 1.0f));
    clip->AddEvent(Event("early", 0.5f));
    ASSERT_EQ(4u, clip->GetEvents().size());
    EXPECT_STREQ("early", clip->GetEvents()[0].functionName.c_str());
    EXPECT_STREQ("third", clip->GetEvents()[1].functionName.c_str());
    EXPECT_STREQ("first", clip->GetEvents()[3].functionName.c_str());
    const AnimationEvent list[] = {Event("b", 2.0f), Event("a", 0.25f)};
    clip->SetEvents(list, 2);
    ASSERT_EQ(2u, clip->GetEvents().size());
    EXPECT_STREQ("a", clip->GetEvents()[0].functionName.c_str());
}

TEST_F(ClipEditingTest, EventFiringWalksThePassesOfTheStep)
{
    AnimationClip* clip = NewClip(false);
    ClipMuscleConstant* muscle = NewClipMuscleConstant(clip->GetClipAllocator(), 16);
    // With a length of 1 and looping on, each whole unit of time is one pass: 2.3 is 0.3 into the
    // third pass.
    muscle->m_StopTime = 1.0f;
    muscle->m_LoopTime = true;
    clip->SetMuscleClip(muscle, uint32_t(sizeof(ClipMuscleConstant)));
    const AnimationEvent list[] = {Event("zero", 0.0f), Event("one", 1.0f)};
    clip->SetEvents(list, 2);
    struct Case
    {
        const char* name;
        float from, to, speed;
        bool atZeroOnLastPass;
        std::vector<std::string> fired;
    };
    // From 0.9 to 2.3 the first pass gives "one", the second "zero" and "one", and the last covers
    // 2.0 to 2.3. The "zero" at 2.0 is held back unless fireEventsAtZeroOnLastPass is set, which
    // adds the fourth entry. Going backwards from 1 to 0, the event at the starting time doesn't
    // fire but the one at the end does.
    const Case cases[] = {
        {"no move", 0.5f, 0.5f, 1.0f, false, {}},
        {"0.9 to 2.3 looping", 0.9f, 2.3f, 1.0f, false, {"one@1.000000", "zero@0.000000", "one@1.000000"}},
        {"the same with events at 0 on the last pass", 0.9f, 2.3f, 1.0f, true, {"one@1.000000", "zero@0.000000", "one@1.000000", "zero@0.000000"}},
        {"backwards 1 to 0", 1.0f, 0.0f, -1.0f, false, {"zero@0.000000"}},
        {"negative speed going up", 0.2f, 0.6f, -1.0f, false, {}},
        // 2^24 + 1 rounds to 2^24 in float: the passes end one earlier.
        {"at 2^24 loops", 16777214.0f, 16777216.0f, 1.0f, false, {"one@1.000000", "one@1.000000"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s_EditFired.clear();
        AnimationClip::EventInfo info;
        info.previousTime = c.from;
        info.time = c.to;
        info.speed = c.speed;
        info.fireEventsAtZeroOnLastPass = c.atZeroOnLastPass;
        clip->FireAnimationEvents(info, nullptr);
        EXPECT_EQ(c.fired, s_EditFired);
    }

    // A receiver that empties the list ends the walk without reading freed events.
    s_EditFired.clear();
    // The same step fired three events above. Here the first delivery empties the list, so "one"
    // must be the only entry.
    s_EditDuringDelivery = clip;
    AnimationClip::EventInfo info;
    info.previousTime = 0.9f;
    info.time = 2.3f;
    clip->FireAnimationEvents(info, nullptr);
    // The extra parentheses keep the macro from splitting its arguments at commas inside the
    // braces if the list grows.
    EXPECT_EQ((std::vector<std::string>{"one@1.000000"}), s_EditFired);
}
