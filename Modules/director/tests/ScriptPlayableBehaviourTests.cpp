/*
 * Checks which callbacks a managed behaviour hears, in which order and with which values. The
 * Recorder probe notes each callback, and Take returns the notes and empties them, so an
 * expectation covers only what happened since the last Take. A typical test attaches a behaviour,
 * plays the graph, then runs a stage or the pending commands and compares the text. Other tests
 * swap in an animation module that counts calls, or read the state of the playable itself.
 */
#include "Modules/director/Playable.h"
#include "Modules/director/ScriptPlayableOutput.h"
#include "Modules/director/tests/DirectorScriptRuntime.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A plain playable carrying a managed behaviour under a script output, in a game-time
// graph of stage 2.
class ScriptPlayableBehaviours : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!EnsureDirectorScriptRuntime())
            GTEST_SKIP() << "no scripting runtime";
        ResetPlayerLoopFlags();
        m_Graph = new PlayableGraph();
        m_Graph->SetTimeUpdateMode(kPlayableUpdateGameTime);
        m_Output = CreateScriptPlayableOutput(*m_Graph, "Out");
        m_Playable = new Playable(kPlayableKindPlain);
        m_Graph->AddPlayable(m_Playable);
        m_Output->SetSourcePlayable(m_Playable);
        // The notes live on the managed side, across tests, so what earlier tests left is thrown
        // away here.
        Take();
    }
    void TearDown() override
    {
        // After a skip the graph is still null, and deleting null does nothing. The output and the
        // playable were handed to the graph and are not deleted here; a test may already have
        // destroyed the playable.
        delete m_Graph;
        GetPlayableManager().ProcessPendingCommands();
    }
    static ManagedClassPtr Probe(const char* name) { return scripting::FindClass(kDirectorProbeAssembly, "QuarnTests", name); }
    static std::string Take()
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(Probe("Recorder"), "Take");
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningString(&exception).c_str();
    }
    void Attach(const char* className)
    {
        ManagedObjectPtr instance = scripting::CreateObject(Probe(className));
        ASSERT_NE(instance, nullptr);
        m_Playable->SetScriptInstance(instance);
    }
    void Frame(double delta = 0.25) { GetPlayableManager().RunStage(2, delta, 0, 0); }

    PlayableGraph* m_Graph = nullptr;
    ScriptPlayableOutput* m_Output = nullptr;
    Playable* m_Playable = nullptr;
};

TEST_F(ScriptPlayableBehaviours, ABehaviourHearsItsLifeInOrder)
{
    Attach("Recorder");
    EXPECT_EQ(Take(), "OnPlayableCreate;");
    EXPECT_GT(m_Playable->GetMethodCacheId(), 0);
    EXPECT_FALSE(m_Playable->IsNativeOnly());
    EXPECT_FALSE(m_Graph->IsNativeOnly());

    m_Graph->Play();
    Frame();
    // The stage delivers the start callbacks before it prepares the frame. ProcessFrame notes null
    // because the output has no user data.
    EXPECT_EQ(Take(), "OnGraphStart;OnBehaviourPlay;PrepareFrame 0.25;ProcessFrame null;");
    Frame();
    EXPECT_EQ(Take(), "PrepareFrame 0.25;ProcessFrame null;") << "one OnBehaviourPlay while it stays playing";

    m_Graph->DestroyPlayable(m_Playable);
    // DestroyPlayable leaves the object alive until DestroyPendingPlayables, so the handle must be
    // taken before that second call; afterwards m_Playable dangles.
    const PlayableHandle handle = m_Playable->GetHandle();
    m_Graph->DestroyPendingPlayables();
    EXPECT_EQ(Take(), "OnGraphStop;OnPlayableDestroy;");
    EXPECT_FALSE(handle.IsValid());
}

TEST_F(ScriptPlayableBehaviours, AStoppedGraphPausesAndStopsItsBehaviours)
{
    Attach("Recorder");
    m_Graph->Play();
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(Take(), "OnPlayableCreate;OnGraphStart;OnBehaviourPlay;");
    m_Graph->Stop();
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(Take(), "OnBehaviourPause;OnGraphStop;");
    EXPECT_EQ(m_Playable->GetGraphStartState(), 2);
}

// A delay running out within the step: the behaviour's delta is only the remainder.
TEST_F(ScriptPlayableBehaviours, TheFrameDeltaAfterADelayIsTheRemainderOfTheStep)
{
    Attach("Recorder");
    m_Playable->SetDelay(0.5);
    m_Graph->Play();
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(Take(), "OnPlayableCreate;OnGraphStart;OnBehaviourDelay;");
    Frame(0.25);
    EXPECT_EQ(Take(), "PrepareData 0;") << "still waiting";
    // 0.25 of the delay of 0.5 is left, so a step of 0.45 uses that up and passes on 0.45 - 0.25 =
    // 0.2.
    Frame(0.45);
    EXPECT_EQ(Take(), "OnBehaviourPlay;PrepareFrame 0.2;ProcessFrame null;");
}

TEST_F(ScriptPlayableBehaviours, AClassOverridingNothingGetsNoCallsButIsNoLongerNativeOnly)
{
    Attach("OverridesNothing");
    // -1 marks a class that was looked up and overrides nothing, 0 a playable with no behaviour.
    // Only the second leaves the playable native-only.
    EXPECT_EQ(m_Playable->GetMethodCacheId(), -1);
    EXPECT_FALSE(m_Playable->IsNativeOnly());
    m_Graph->Play();
    Frame();
    EXPECT_EQ(Take(), "");
    m_Playable->SetScriptInstance(nullptr);
    EXPECT_EQ(m_Playable->GetMethodCacheId(), 0);
    EXPECT_TRUE(m_Playable->IsNativeOnly());
}

TEST_F(ScriptPlayableBehaviours, AfterACacheClearABehaviourIsCalledNoMore)
{
    Attach("Recorder");
    m_Graph->Play();
    Frame();
    Take();
    GetPlayableManager().ClearScriptMethodCache();
    // The playable keeps the id it got on attaching; after the clear that id leads to the empty
    // entry, so the stage finds no method to call.
    Frame();
    EXPECT_EQ(Take(), "");
}

TEST_F(ScriptPlayableBehaviours, ProcessFrameReceivesTheOutputsUserData)
{
    Attach("Recorder");
    m_Output->SetUserData(scripting::CreateObject(Probe("OverridesNothing")));
    m_Graph->Play();
    Frame();
    EXPECT_EQ(Take(), "OnPlayableCreate;OnGraphStart;OnBehaviourPlay;PrepareFrame 0.25;ProcessFrame OverridesNothing;");
}

// An animation module whose animated-properties objects record their life.
class AnimatedPropertiesModule final : public AnimationModuleInterface
{
public:
    void RegisterCustomBinding(const TypeRecord*, int32_t, CustomBindingInterface*) override {}
    void* CreateAnimatedProperties(Object*, ManagedObjectPtr instance) override
    {
        ++created;
        lastInstance = instance;
        // The address of token serves as the opaque handle; evaluation and destruction are
        // recorded only when they bring it back.
        return &token;
    }
    void EvaluateAnimatedProperties(void* properties, ManagedObjectPtr, float time) override
    {
        if (properties == &token)
            times.push_back(time);
    }
    void DestroyAnimatedProperties(void* properties) override { destroyed += properties == &token ? 1 : 0; }
    int token = 0;
    int created = 0;
    int destroyed = 0;
    ManagedObjectPtr lastInstance = nullptr;
    std::vector<float> times;
};

TEST_F(ScriptPlayableBehaviours, AnimatedPropertiesAreEvaluatedAtTheLocalTimeAndReleasedWithThePlayable)
{
    AnimatedPropertiesModule module;
    // The module is a local, so the earlier pointer has to be put back before this test returns.
    AnimationModuleInterface* previous = GetAnimationModule();
    SetAnimationModule(&module);
    m_Playable->SetAnimatedProperties(nullptr);
    EXPECT_EQ(module.created, 0) << "no behaviour, no properties";
    Attach("Recorder");
    m_Playable->SetAnimatedProperties(nullptr);
    EXPECT_EQ(module.created, 1);
    EXPECT_EQ(module.lastInstance, m_Playable->GetScriptInstance());
    m_Playable->SetAnimatedProperties(nullptr);
    EXPECT_EQ(module.destroyed, 1) << "replaced";
    m_Graph->Play();
    Frame(0.25);
    Frame(0.25);
    // The time passed already includes the step of the frame: 0.25, then 0.5.
    EXPECT_EQ(module.times, (std::vector<float>{0.25f, 0.5f}));
    m_Graph->DestroyPlayable(m_Playable);
    m_Graph->DestroyPendingPlayables();
    // One release came from the replacement, one from destroying the playable, which has to happen
    // while this module is still set.
    EXPECT_EQ(module.destroyed, 2);
    SetAnimationModule(previous);
}

TEST_F(ScriptPlayableBehaviours, APlayableMadeWithABehaviourClassHoldsAnInstanceOfIt)
{
    Playable* made = m_Graph->CreatePlayable(Probe("TwinA"));
    ASSERT_NE(made->GetScriptInstance(), nullptr);
    EXPECT_EQ(scripting::GetObjectClass(made->GetScriptInstance()), Probe("TwinA"));
    EXPECT_GT(made->GetMethodCacheId(), 0);
    EXPECT_EQ(made->GetScriptingClass(), static_cast<const void*>(Probe("TwinA")));
    EXPECT_FALSE(m_Graph->IsNativeOnly());
    Playable* plain = m_Graph->CreatePlayable();
    EXPECT_EQ(plain->GetScriptInstance(), nullptr);
    // The graph as a whole is not native-only, yet this playable, without a behaviour, is.
    EXPECT_TRUE(plain->IsNativeOnly());
}
}
