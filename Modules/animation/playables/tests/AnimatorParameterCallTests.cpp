// The Animator's parameter, layer and state calls: forwarded to every controller
// playable that drives it (setters) or to the first (readers), with the Animator's own
// status when nothing is bound.
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/ClipCurves.h"
#include "Modules/animation/clips/Motion.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/playables/AnimationPlayableOutput.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/statemachine/StateMachineMemory.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/utilities/StringChecksums.h"
#include "Runtime/utilities/tests/FakeScriptingStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The id is the CRC-32 of the name with its bits kept in a signed int32_t, so a hash of 0x80000000
// or more comes out negative. MakeController stores the same hash as each parameter's m_ID, which
// is what lets Id("Speed") find the parameter in any controller built here.
int32_t Id(const char* name)
{
    return static_cast<int32_t>(ComputeCRC32OfString(name));
}

// One state (11) playing clip 0 with the named parameters of the given types.
AnimatorController* MakeController(const char* name, const std::vector<std::pair<const char*, uint32_t>>& parameters, int32_t clip)
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    std::vector<uint32_t> types;
    // types keeps the order of parameters, so index i means the same parameter in the value array,
    // in types and in the pairs when the loop below fills in the ids.
    for (const auto& parameter : parameters)
        types.push_back(parameter.second);
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types.data(), uint32_t(types.size()), heap);
    // The map starts with state 11, which is why ResolveHash(11) can answer "Idle"; the loop adds
    // each parameter's name under its hash.
    ControllerTOS names = {{11, "Idle"}};
    for (uint32_t i = 0; i < types.size(); ++i)
    {
        values->m_ValueArray[i].m_ID = ComputeCRC32OfString(parameters[i].first);
        names[values->m_ValueArray[i].m_ID] = parameters[i].first;
    }
    ValueArray* defaults = CreateValueArray(values, heap);
    AnimatorController* controller = NewTestObject<AnimatorController>();
    controller->SetName(name);
    dynamic_array<int32_t> clips(kMemDynamicArray);
    // The blend tree was made for clip index 0, so the clip's instance id has to be the first
    // entry of this list.
    clips.push_back(clip);
    // SetData and Awake both run while heap is still alive; the constants built above lie in it,
    // and it ends with this function.
    controller->SetData(*CreateControllerConstant(1, &layer, 1, &machine, values, defaults, heap), names, clips);
    controller->Awake(0);
    return controller;
}

// An Animator without a controller of its own, plus two controllers that tests bind through script
// graphs or set as the own one. The graphs a test makes are collected in m_Graphs, so that
// TearDown can end them whatever the test did.
class AnimatorParameterCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Holder = MakeGameObject("driven");
        m_Animator = static_cast<Animator*>(AddComponentWithoutChecks(*m_Holder, &Animator::s_TypeRecord));
        // The clip comes before the controllers because MakeController takes its instance id.
        m_Clip = NewTestObject<AnimationClip>();
        m_First = MakeController("First", {{"Go", kTriggerType}, {"Count", kInt32Type}, {"Speed", kFloatType}}, m_Clip->GetInstanceID());
        // Differs from the first on purpose of the tests below: "Count" is missing, and "Speed"
        // and "Go" sit at other indices (0 and 1 instead of 2 and 0), so a call that reaches both
        // controllers must look the parameter up by its id in each.
        m_Second = MakeController("Second", {{"Speed", kFloatType}, {"Go", kTriggerType}}, m_Clip->GetInstanceID());
    }
    void TearDown() override
    {
        // The order matters: queueing a graph does not end it, ProcessPendingCommands does. The
        // graphs go while the Animator they target still exists, then the Animator's hierarchy
        // goes, and a second pass handles what that queued. The controllers and the clip are
        // destroyed last, once no playable is left to use them.
        for (PlayableGraph* graph : m_Graphs)
            GetPlayableManager().QueueGraphDestroy(graph->GetHandle());
        GetPlayableManager().ProcessPendingCommands();
        DeleteGameObjectSubtree(m_Holder);
        GetPlayableManager().ProcessPendingCommands();
        DestroyObjectImmediate(m_First);
        DestroyObjectImmediate(m_Second);
        DestroyObjectImmediate(m_Clip);
    }
    // A script's graph whose output drives the Animator with a controller playable.
    AnimatorControllerPlayable* BindScriptGraph(AnimatorController* controller)
    {
        PlayableGraph* graph = GetPlayableManager().CreateGraphObject();
        m_Graphs.push_back(graph);
        AnimationPlayableOutput* output = CreateAnimationPlayableOutput(*graph, "Script");
        auto* playable = new AnimatorControllerPlayable();
        graph->AddPlayable(playable);
        playable->SetAnimatorController(controller);
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer. The source is set before the target, so the output
        // already leads to a controller playable when it reaches the Animator.
        EXPECT_TRUE(output->SetSourcePlayable(playable));
        output->SetTarget(m_Animator);
        return playable;
    }
    static bool Go(AnimatorControllerPlayable* playable)
    {
        // The status of GetBool is dropped, so false means either an unset trigger or a failed
        // read. A trigger is read here through the bool call.
        bool value = false;
        playable->GetBool(Id("Go"), &value);
        return value;
    }

    GameObject* m_Holder = nullptr;
    Animator* m_Animator = nullptr;
    AnimationClip* m_Clip = nullptr;
    AnimatorController* m_First = nullptr;
    AnimatorController* m_Second = nullptr;
    std::vector<PlayableGraph*> m_Graphs;
};
} // namespace

// With no output bound, each call that returns a status gives 64, and the readers still write a
// neutral value to their out parameter. The state info is the exception: it is left as it was.
TEST_F(AnimatorParameterCallTest, WithNothingBoundTheCallsAnswerTheirDefaults)
{
    ASSERT_TRUE(m_Animator->GetBoundOutputs().empty());
    // The three start away from their neutral values, so that false, 0.0f and 0 below prove that
    // the failed reads wrote to them.
    bool b = true;
    float f = 3.0f;
    int32_t n = 3;
    EXPECT_EQ(64, m_Animator->SetBool(Id("Go"), true));
    EXPECT_EQ(64, m_Animator->GetBool(Id("Go"), b));
    EXPECT_FALSE(b);
    EXPECT_EQ(64, m_Animator->GetFloat(Id("Speed"), f));
    EXPECT_EQ(0.0f, f);
    EXPECT_EQ(64, m_Animator->GetInteger(Id("Count"), n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(64, m_Animator->SetTrigger(Id("Go")));
    EXPECT_EQ(64, m_Animator->SetFloat(Id("Speed"), 1.0f, 0.1f, 0.1f));
    EXPECT_EQ(64, m_Animator->IsParameterControlledByCurve(Id("Speed")));
    EXPECT_TRUE(m_Animator->GetParameters().empty());
    EXPECT_EQ(0, m_Animator->GetLayerCount());
    EXPECT_EQ(-1, m_Animator->GetLayerIndex("Base"));
    EXPECT_EQ(-1.0f, m_Animator->GetLayerWeight(0));
    EXPECT_FALSE(m_Animator->IsInTransition(0));
    EXPECT_FALSE(m_Animator->HasState(0, 11));
    AnimatorStateInfo info;
    // 5 is a marker: finding it again after the call shows that a failed GetAnimatorStateInfo does
    // not touch the caller's struct.
    info.nameID = 5;
    EXPECT_FALSE(m_Animator->GetAnimatorStateInfo(0, 0, info));
    EXPECT_EQ(5, info.nameID);
    EXPECT_EQ(0, m_Animator->GetAnimatorClipInfoCount(0, true));
    EXPECT_TRUE(m_Animator->ResolveHash(11).empty());
    LogCapture log;
    // Layer -1 and state 99 exist nowhere, yet with nothing bound the call returns without logging
    // a "GotoState" message. The capture has to be in place before the call.
    m_Animator->GotoState(-1, 99, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(0, log.Count("GotoState"));
}

// Two script graphs drive one Animator that has no controller of its own. A setter combines the
// statuses of both playables with a bitwise or, while a reader passes on the answer of the first
// alone.
TEST_F(AnimatorParameterCallTest, SettersReachEveryControllerPlayableAndReadersTheFirst)
{
    AnimatorControllerPlayable* first = BindScriptGraph(m_First);
    AnimatorControllerPlayable* second = BindScriptGraph(m_Second);
    ASSERT_EQ(2u, m_Animator->GetControllerPlayables().size());
    // The list follows the order of binding. The reader checks below depend on it, since the two
    // controllers differ in their parameters.
    ASSERT_EQ(first, m_Animator->GetControllerPlayables()[0]);

    EXPECT_EQ(1, m_Animator->SetTrigger(Id("Go")));
    EXPECT_TRUE(Go(first));
    EXPECT_TRUE(Go(second));
    // The first controller has "Count" and the second does not, so the result is 1 | 4 = 5: the
    // miss in one playable neither hides nor stops the write in the other.
    EXPECT_EQ(1 | 4, m_Animator->SetInteger(Id("Count"), 7)) << "known to one controller only";
    int32_t count = 0;
    EXPECT_EQ(1, m_Animator->GetInteger(Id("Count"), count));
    EXPECT_EQ(7, count);
    // "Speed" is a float, so the bool call on it adds the 2, and the call on "Go" adds the 1. The
    // second call also clears the trigger in both playables, which the next check starts from.
    EXPECT_EQ(1 | 2, m_Animator->SetBool(Id("Speed"), true) | m_Animator->SetBool(Id("Go"), false));

    // The readers ask only the first.
    EXPECT_EQ(1, second->SetTrigger(Id("Go")));
    bool go = true;
    EXPECT_EQ(1, m_Animator->GetBool(Id("Go"), go));
    EXPECT_FALSE(go);
    // The count is that of the first controller (Go, Count, Speed); the second has only two, and
    // adding both up would give 5.
    EXPECT_EQ(3u, m_Animator->GetParameters().size());

    // Damped: 0.1 s of a 0.1 s damp time goes half-way, in every playable.
    EXPECT_EQ(1, m_Animator->SetFloat(Id("Speed"), 0.0f));
    // The line before put "Speed" at 0 in both playables, so half of the way to 1 is 0.5 in each.
    EXPECT_EQ(1, m_Animator->SetFloat(Id("Speed"), 1.0f, 0.1f, 0.1f));
    float speed = 0.0f;
    first->GetFloat(Id("Speed"), &speed);
    EXPECT_FLOAT_EQ(0.5f, speed);
    second->GetFloat(Id("Speed"), &speed);
    EXPECT_FLOAT_EQ(0.5f, speed);
    // Starts from 0.5. Another damped step would stop at 0.75, so reading exactly 1 shows that a
    // damp time of 0 skips the damping even though a time step of 0.1 is given.
    EXPECT_EQ(1, m_Animator->SetFloat(Id("Speed"), 1.0f, 0.0f, 0.1f));
    EXPECT_EQ(1, m_Animator->GetFloat(Id("Speed"), speed));
    EXPECT_EQ(1.0f, speed) << "no damp time: the value itself";

    // 0.25 differs from the default weight 1 that MakeController gives the layer, and it is exact
    // in binary, so plain equality works.
    m_Animator->SetLayerWeight(0, 0.25f);
    EXPECT_EQ(0.25f, first->GetLayerWeight(0));
    EXPECT_EQ(0.25f, second->GetLayerWeight(0));
    EXPECT_EQ(0.25f, m_Animator->GetLayerWeight(0));
    EXPECT_EQ(1, m_Animator->GetLayerCount());
    EXPECT_TRUE(m_Animator->HasState(0, 11));

    // Without its own controller the Animator neither plays states nor names hashes.
    m_Animator->GotoState(0, 11, 0.0f, 0.0f, 0.0f);
    m_Animator->GotoStateInFixedTime(0, 11, 0.0f, 0.0f, 0.0f);
    // State 11 exists in both controllers, so the requests were not dropped for want of a state:
    // neither playable's state machine has an active request.
    EXPECT_FALSE(first->GetMemory()->m_StateMachineMemory[0]->m_ActiveGotoState);
    EXPECT_FALSE(second->GetMemory()->m_StateMachineMemory[0]->m_ActiveGotoState);
    EXPECT_TRUE(m_Animator->ResolveHash(11).empty());
}

// The counterpart to the last checks of the test above: once the Animator has a controller of its
// own, the play calls go to its playable and to the script's alike.
TEST_F(AnimatorParameterCallTest, PlayReachesTheOwnAndTheScriptsControllerPlayables)
{
    m_Animator->SetRuntimeAnimatorController(m_First);
    // The own controller playable is fetched after initializing and before the script graph is
    // bound; the loops below then go over both.
    m_Animator->EnsureInitialized();
    AnimatorControllerPlayable* own = m_Animator->GetControllerPlayable();
    ASSERT_NE(nullptr, own);
    AnimatorControllerPlayable* script = BindScriptGraph(m_Second);
    ASSERT_EQ(2u, m_Animator->GetControllerPlayables().size());
    EXPECT_STREQ("Idle", m_Animator->ResolveHash(11).c_str());

    m_Animator->GotoState(0, 11, 0.5f, 0.0f, 0.0f);
    for (AnimatorControllerPlayable* playable : {own, script})
    {
        EXPECT_TRUE(playable->GetMemory()->m_StateMachineMemory[0]->m_ActiveGotoState);
        // The third argument lands in m_NormalizedTime for GotoState and in m_TimeOffset for
        // GotoStateInFixedTime; m_FixedDuration tells which kind of request it was.
        EXPECT_EQ(0.5f, playable->GetControllerInput()->m_StateRequests[0].m_NormalizedTime);
        EXPECT_FALSE(playable->GetControllerInput()->m_StateRequests[0].m_FixedDuration);
    }
    // Goes into the same request slot 0 as the call before, so its m_FixedDuration turns from
    // false to true.
    m_Animator->GotoStateInFixedTime(0, 11, 0.25f, 0.0f, 0.0f);
    for (AnimatorControllerPlayable* playable : {own, script})
    {
        EXPECT_EQ(0.25f, playable->GetControllerInput()->m_StateRequests[0].m_TimeOffset);
        EXPECT_TRUE(playable->GetControllerInput()->m_StateRequests[0].m_FixedDuration);
    }
}

// Unbound, the avatar values are neutral; bound with the generic avatar made for the
// hierarchy, the root and feet settings work while the body and IK stay neutral.
TEST_F(AnimatorParameterCallTest, AvatarValuesAreNeutralUnboundAndForAGenericAvatar)
{
    // An inactive Animator is unbound.
    m_Holder->Deactivate(0);
    ASSERT_EQ(nullptr, m_Animator->GetAvatarMemory());
    EXPECT_EQ(Quaternionf::identity, m_Animator->GetRootRotation());
    EXPECT_EQ(Quaternionf(0.0f, 0.0f, 0.0f, 0.0f), m_Animator->GetBodyRotation()) << "not the identity";
    // A position other than zero, so that reading zero back shows the unbound setter kept nothing.
    m_Animator->SetRootPosition(Vector3f(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Vector3f::zero, m_Animator->GetRootPosition());
    EXPECT_EQ(0.0f, m_Animator->GetFeetPivotActive());
    EXPECT_FALSE(m_Animator->HasBoundPlayables());
    EXPECT_FALSE(m_Animator->CheckIfInIKPass());

    m_Holder->Activate();
    m_Animator->SetRuntimeAnimatorController(m_First);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    EXPECT_TRUE(m_Animator->HasBoundPlayables());
    m_Animator->SetRootPosition(Vector3f(1.0f, 2.0f, 3.0f));
    // Length 3 on purpose: the getter divides by it, and (0, 0, 3, 0) reads as (0, 0, 1, 0).
    m_Animator->SetRootRotation(Quaternionf(0.0f, 0.0f, 3.0f, 0.0f));
    EXPECT_EQ(Vector3f(1.0f, 2.0f, 3.0f), m_Animator->GetRootPosition());
    EXPECT_EQ(Quaternionf(0.0f, 0.0f, 1.0f, 0.0f), m_Animator->GetRootRotation()) << "read normalized";
    m_Animator->SetFeetPivotActive(0.5f);
    m_Animator->SetStabilizeFeet(true);
    m_Animator->SetLayersAffectMassCenter(true);
    EXPECT_EQ(0.5f, m_Animator->GetFeetPivotActive());
    EXPECT_TRUE(m_Animator->GetStabilizeFeet());
    EXPECT_TRUE(m_Animator->GetLayersAffectMassCenter());

    // With values other than the neutral ones, the reads below show that a generic avatar ignores
    // the IK and body setters. The body rotation stays the all-zero quaternion, the same as
    // unbound, whereas the IK rotation is the identity.
    m_Animator->SetIKPosition(0, Vector3f(1.0f, 1.0f, 1.0f));
    m_Animator->SetIKPositionWeight(0, 1.0f);
    m_Animator->SetBodyPosition(Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(Vector3f::zero, m_Animator->GetIKPosition(0));
    EXPECT_EQ(0.0f, m_Animator->GetIKPositionWeight(0));
    EXPECT_EQ(Quaternionf::identity, m_Animator->GetIKRotation(0));
    EXPECT_EQ(Vector3f::zero, m_Animator->GetBodyPosition());
    EXPECT_EQ(Quaternionf(0.0f, 0.0f, 0.0f, 0.0f), m_Animator->GetBodyRotation());
}

// The avatar's root starts where the Animator's Transform stands (world space), at the
// first binding and at every binding again, before any frame has run.
TEST_F(AnimatorParameterCallTest, ABoundRootStartsWhereTheAnimatorStands)
{
    GameObject* parent = MakeGameObject("parent");
    parent->GetTransformPtr()->SetLocalPosition(Vector3f(10.0f, 0.0f, 0.0f));
    m_Holder->GetTransformPtr()->SetParent(parent->GetTransformPtr());
    m_Animator->SetRuntimeAnimatorController(m_First);
    const struct
    {
        Vector3f local;
        Quaternionf rotation;
    } poses[] = {{Vector3f(3.0f, 4.0f, 5.0f), Quaternionf::identity}, {Vector3f(-1.0f, 2.0f, 0.5f), Quaternionf(0.0f, 0.7071068f, 0.0f, 0.7071068f)}};
    for (const auto& pose : poses)
    {
        m_Holder->GetTransformPtr()->SetLocalPosition(pose.local);
        m_Holder->GetTransformPtr()->SetLocalRotation(pose.rotation);
        // The pose changes while the Animator may already be bound, so it needs a new binding to
        // pick the pose up; without Rebind the second pass would find the root of the first.
        m_Animator->Rebind(false);
        ASSERT_TRUE(m_Animator->EnsureInitialized());
        const Vector3f position = m_Animator->GetRootPosition();
        EXPECT_NEAR(pose.local.x + 10.0f, position.x, 1e-5f);
        EXPECT_NEAR(pose.local.y, position.y, 1e-5f);
        EXPECT_NEAR(pose.local.z, position.z, 1e-5f);
        const Quaternionf rotation = m_Animator->GetRootRotation();
        EXPECT_NEAR(pose.rotation.y, rotation.y, 1e-5f);
        EXPECT_NEAR(pose.rotation.w, rotation.w, 1e-5f);
    }
    // The holder is detached first, because deleting the parent's subtree would take it along and
    // TearDown deletes it again.
    m_Holder->GetTransformPtr()->SetParent(nullptr);
    DeleteGameObjectSubtree(parent);
}

// A negative speed is kept only while the recorder plays back or records (recording
// backwards plays back what was recorded, and only that marks the controller's memory
// as played back); StopRecording ends a playback too.
TEST_F(AnimatorParameterCallTest, ANegativeSpeedNeedsTheRecorder)
{
    m_Animator->SetRuntimeAnimatorController(m_First);
    ASSERT_TRUE(m_Animator->EnsureInitialized());
    AnimatorControllerPlayable* own = m_Animator->GetControllerPlayable();
    ASSERT_NE(nullptr, own);
    // stored is the speed expected back from both the Animator and the controller's input after
    // asking for -1; inPlayback is the expected mark on the controller's memory.
    struct Case
    {
        int32_t mode;
        float stored;
        bool inPlayback;
    };
    const Case cases[] = {{Animator::kRecorderOff, 0.0f, false}, {Animator::kRecorderPlayback, -1.0f, false}, {Animator::kRecorderRecord, -1.0f, true}};
    for (const Case& c : cases)
    {
        // Both stops run first so that each case starts with the recorder off, whatever mode the
        // one before left. The mode is then started before SetSpeed, since the mode at that moment
        // decides whether -1 is kept or becomes 0.
        m_Animator->StopPlayback();
        m_Animator->StopRecording();
        if (c.mode == Animator::kRecorderPlayback)
            m_Animator->StartPlayback();
        else if (c.mode == Animator::kRecorderRecord)
            m_Animator->StartRecording(10);
        ASSERT_EQ(c.mode, m_Animator->GetRecorderMode());
        m_Animator->SetSpeed(-1.0f);
        EXPECT_EQ(c.stored, m_Animator->GetSpeed()) << c.mode;
        EXPECT_EQ(c.stored, own->GetControllerInput()->m_Speed) << c.mode;
        EXPECT_EQ(c.inPlayback, own->GetMemory()->m_InPlayback) << c.mode;
        // Recording counts as playing back here because the speed is negative.
        EXPECT_EQ(c.mode != Animator::kRecorderOff, m_Animator->IsPlayingBack()) << c.mode;
    }
    // Ends the recording left by the last case, so that the playback below starts from the
    // recorder being off.
    m_Animator->StopRecording();
    m_Animator->StartPlayback();
    m_Animator->StopRecording();
    EXPECT_EQ(Animator::kRecorderOff, m_Animator->GetRecorderMode()) << "StopRecording ends a playback";
    // With no playback running, scripts read -1 as the playback time.
    EXPECT_EQ(-1.0f, m_Animator->GetPlaybackTimeForScripts());
}

// Script names hash to the ids the controllers use: 0 for none or the empty name, the
// CRC-32 of the bytes of an ASCII name, of the UTF-8 bytes of any other.
TEST(AnimatorStringToHash, NamesHashAsTheControllersIdsDo)
{
    FakeScriptingStrings scripting;
    EXPECT_EQ(0, Animator::StringToHash(nullptr));
    EXPECT_EQ(0, Animator::StringToHash(scripting.Make(u"")));
    struct Case
    {
        std::u16string name;
        const char* utf8;
    };
    // The names cover one to four UTF-8 bytes a character: u00e4 becomes two, the two Japanese
    // characters three each, and U+1F600, a surrogate pair in UTF-16, a single sequence of four.
    // Encoding each half of the pair by itself would give other bytes and another hash.
    const Case cases[] = {{u"Speed", "Speed"}, {u"Base Layer.Idle", "Base Layer.Idle"}, {u"Geh\u00e4use", "Geh\xc3\xa4use"},
        {u"\u8d70\u308b", "\xe8\xb5\xb0\xe3\x82\x8b"}, {u"a\U0001F600", "a\xf0\x9f\x98\x80"}};
    // A fixed value from the standard, so the check does not lean on ComputeCRC32OfString as the
    // loop below does through Id. Its top bit is set, so the int32_t compared is negative.
    EXPECT_EQ(int32_t(0xCBF43926u), Animator::StringToHash(scripting.Make(u"123456789"))) << "the standard CRC-32";
    for (const Case& c : cases)
        EXPECT_EQ(Id(c.utf8), Animator::StringToHash(scripting.Make(c.name))) << c.utf8;
}
