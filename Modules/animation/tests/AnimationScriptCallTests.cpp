// The script calls of clips, the legacy Animation component and its states, driven
// from the probe's scripts through the managed runtime, and their registered names;
// the module's class table, its start-up and clean-up.
#include "Modules/animation/AnimationEventDelivery.h"
#include "Modules/animation/AnimationModule.h"
#include "Modules/animation/AnimationScriptingClasses.h"
#include "Modules/animation/HumanDescriptionConversion.h"
#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/avatars/Avatar.h"
#include "Modules/animation/avatars/AvatarBuilder.h"
#include "Modules/animation/avatars/AvatarMask.h"
#include "Modules/animation/avatars/HumanTrait.h"
#include "Modules/animation/runtime/avatar/AnimationNodeState.h"
#include "Modules/animation/runtime/avatar/AvatarRecords.h"
#include "Modules/animation/runtime/human/HumanBindings.h"
#include "Runtime/memory/MemoryManager.h"
#include "Modules/animation/runtime/human/HumanPose.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/legacy/Animation.h"
#include "Modules/animation/tests/RobotRig.h"
#include "Modules/animation/tests/SetClip.h"
#include "Modules/animation/animator/AnimatedScriptFieldSet.h"
#include "Modules/animation/animator/AnimationModuleRegistration.h"
#include "Modules/animation/animator/AnimatorSkinning.h"
#include "Modules/animation/animator/Animator.h"
#include "Modules/animation/controllers/AnimatorController.h"
#include "Modules/animation/controllers/AnimatorControllerParameter.h"
#include "Modules/animation/playables/AnimatorControllerPlayable.h"
#include "Modules/animation/runtime/blendtree/BlendTree.h"
#include "Modules/animation/runtime/statemachine/Controller.h"
#include "Modules/animation/runtime/statemachine/StateMachineConstant.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Modules/director/Playable.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/SkeletonPoseJob.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/StringChecksums.h"
#include "Modules/animation/generated/AnimationBindings.h"
#include "Modules/animation/generated/AvatarBuilderBindings.h"
#include "Modules/animation/generated/AvatarMaskBindings.h"
#include "Modules/animation/generated/ControllerBindings.h"
#include "Modules/animation/generated/HumanTraitBindings.h"
#include "Modules/animation/animator/generated/AnimationPlayableBindings.h"
#include "Modules/animation/animator/generated/AnimatorBindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
std::vector<std::string> s_NamesInOrder;
ManagedClassPtr s_Probe = nullptr;

void RecordName(const char* name, const void*)
{
    s_NamesInOrder.push_back(name);
}

bool EnsureAnimationScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    // The module's start-up builds the human model's name lists. The module stays up
    // for the rest of the run: a test that starts and ends it on its own (when it finds
    // it down) would otherwise take those lists from the tests that run after it.
    if (GetAnimationModule() == nullptr)
        InitializeAnimationModule();
    scripting::SetInternalCallRegistrationObserver(RecordName);
    RegisterAnimationBindings();
    RegisterAvatarMaskBindings();
    RegisterAvatarBuilderBindings();
    RegisterMotionBindings();
    RegisterHumanTraitAndAvatarBindings();
    RegisterHumanPoseHandlerBindings();
    RegisterControllerBindings();
    RegisterAnimatorBindings();
    RegisterAnimatorUtilityBindings();
    RegisterAnimationPlayableBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    const EngineString previous = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.AnimationModule.dll"}, "AnimationProbe.dll");
    const bool loaded = manager->ReloadAssembly() == 0;
    VirtualFileSystem::SetCurrentDirectory(previous.c_str());
    if (!loaded)
    {
        ADD_FAILURE() << "the animation test assemblies did not load";
        return false;
    }
    s_Probe = scripting::FindClass("AnimationProbe.dll", "QuarnTests", "AnimationProbe");
    s_State = s_Probe != nullptr ? 1 : 2;
    return s_State == 1;
}

std::string Probe(const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}
} // namespace

// The 81 clip and legacy calls, the 12 avatar-mask, 2 avatar-builder, 9 motion, 10
// avatar, 12 human model, 4 pose-handler, 12 controller, 141 Animator, 2 AnimatorUtility
// and 65 (and two list) animation playable calls in their classes' order, each once, and
// each one the assembly declares.
TEST(AnimationScriptCalls, EveryCallRegisteredOnceInClassOrderAndDeclared)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    ASSERT_EQ(81u + 12u + 2u + 9u + 10u + 12u + 4u + 12u + 141u + 2u + 65u + 2u, s_NamesInOrder.size());
    EXPECT_EQ("QuarnEngine.AnimationClip::SampleAnimation", s_NamesInOrder[0]);
    EXPECT_EQ("QuarnEngine.AnimationClip::get_hasRootMotion", s_NamesInOrder[21]);
    EXPECT_EQ("QuarnEngine.Animation::get_clip", s_NamesInOrder[22]);
    EXPECT_EQ("QuarnEngine.Animation::INTERNAL_set_localBounds", s_NamesInOrder[56]);
    EXPECT_EQ("QuarnEngine.AnimationState::get_enabled", s_NamesInOrder[57]);
    EXPECT_EQ("QuarnEngine.AnimationState::set_blendMode", s_NamesInOrder[80]);
    EXPECT_EQ("QuarnEngine.AvatarMask::Internal_CreateAvatarMask", s_NamesInOrder[81]);
    EXPECT_EQ("QuarnEngine.AvatarMask::get_hasFeetIK", s_NamesInOrder[92]);
    EXPECT_EQ("QuarnEngine.AvatarBuilder::INTERNAL_CALL_BuildHumanAvatarMono", s_NamesInOrder[93]);
    EXPECT_EQ("QuarnEngine.AvatarBuilder::BuildGenericAvatar", s_NamesInOrder[94]);
    EXPECT_EQ("QuarnEngine.Motion::get_averageDuration", s_NamesInOrder[95]);
    EXPECT_EQ("QuarnEngine.Motion::get_isAnimatorMotion", s_NamesInOrder[103]);
    EXPECT_EQ("QuarnEngine.Avatar::get_isValid", s_NamesInOrder[104]);
    EXPECT_EQ("QuarnEngine.HumanTrait::get_MuscleCount", s_NamesInOrder[114]);
    EXPECT_EQ("QuarnEngine.HumanTrait::GetParentBone", s_NamesInOrder[125]);
    EXPECT_EQ("QuarnEngine.HumanPoseHandler::Dispose", s_NamesInOrder[126]);
    EXPECT_EQ("QuarnEngine.HumanPoseHandler::INTERNAL_CALL_Internal_SetHumanPose", s_NamesInOrder[129]);
    EXPECT_EQ("QuarnEngine.AnimatorOverrideController::Internal_CreateAnimatorOverrideController", s_NamesInOrder[130]);
    EXPECT_EQ("QuarnEngine.RuntimeAnimatorController::get_animationClips", s_NamesInOrder[141]);
    EXPECT_EQ("QuarnEngine.Animator::get_logWarnings", s_NamesInOrder[142]);
    EXPECT_EQ("QuarnEngine.Animator::StringToHash", s_NamesInOrder[142 + 96]);
    EXPECT_EQ("QuarnEngine.AnimatorClipInfo::ClipInstanceToScriptingObject", s_NamesInOrder[142 + 114]);
    EXPECT_EQ("QuarnEngine.Animator::GetStats", s_NamesInOrder[142 + 140]);
    EXPECT_EQ(141, GetAnimatorBindingCount());
    size_t animatorNames = 0;
    for (const std::string& name : s_NamesInOrder)
        animatorNames += name.rfind("QuarnEngine.Animator::", 0) == 0 || name.rfind("QuarnEngine.AnimatorClipInfo::", 0) == 0 ? 1 : 0;
    EXPECT_EQ(141u, animatorNames);
    EXPECT_EQ("QuarnEngine.AnimatorUtility::OptimizeTransformHierarchy", s_NamesInOrder[283]);
    EXPECT_EQ("QuarnEngine.Animations.AnimationClipPlayable::CreateHandleInternal_Injected", s_NamesInOrder[285]);
    EXPECT_EQ("QuarnEngine.Animations.AnimatorControllerPlayable::IsParameterControlledByCurveID", s_NamesInOrder[285 + 64]);
    EXPECT_EQ("QuarnEngine.Animations.AnimatorControllerPlayable::INTERNAL_CALL_GetParametersArrayInternal", s_NamesInOrder[285 + 66]);
    size_t playableNames = 0;
    for (const std::string& name : s_NamesInOrder)
        playableNames += name.rfind("QuarnEngine.Animations.", 0) == 0 && name.find("::INTERNAL_CALL_") == std::string::npos ? 1 : 0;
    EXPECT_EQ(65u, playableNames);
    const std::set<std::string> registered(s_NamesInOrder.begin(), s_NamesInOrder.end());
    EXPECT_EQ(s_NamesInOrder.size(), registered.size()) << "a name registered twice";

    const std::string declared = Probe("InternalCallNames");
    std::set<std::string> seen;
    size_t start = 0;
    while (start < declared.size())
    {
        size_t end = declared.find('\n', start);
        if (end == std::string::npos)
            end = declared.size();
        const std::string name = declared.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && seen.insert(name).second)
        {
            EXPECT_EQ(1u, registered.count(name)) << name << " is declared but not registered";
        }
    }
    for (const std::string& name : registered)
        EXPECT_EQ(1u, seen.count(name)) << name << " is registered but not declared";
}

// The classes the module makes managed objects of, at their entries.
TEST(AnimationScriptCalls, ScriptingClassesOfTheModuleAssembly)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    ASSERT_NE(nullptr, classes);
    EXPECT_EQ(scripting::FindClass("QuarnEngine.AnimationModule.dll", "QuarnEngine", "AnimationEvent"),
        classes->classes[AnimationModuleScriptingClasses::kAnimationEvent]);
    EXPECT_EQ(scripting::FindClass("QuarnEngine.AnimationModule.dll", "QuarnEngine", "AnimationState"),
        classes->classes[AnimationModuleScriptingClasses::kAnimationState]);
    EXPECT_NE(nullptr, classes->classes[0]);
    EXPECT_TRUE(classes->HasEventFields());
}

namespace
{
struct TableEntry
{
    int index;
    const char* nameSpace;
    const char* name;
    bool logged;
};

// The module's class table in lookup order, and whether a missing class is logged.
const TableEntry kTableEntries[] = {
    {AnimationModuleScriptingClasses::kAnimationEvent, "QuarnEngine", "AnimationEvent", true},
    {AnimationModuleScriptingClasses::kAnimationClipPlayable, "QuarnEngine.Animations", "AnimationClipPlayable", true},
    {AnimationModuleScriptingClasses::kAnimationLayerMixerPlayable, "QuarnEngine.Animations", "AnimationLayerMixerPlayable", true},
    {AnimationModuleScriptingClasses::kAnimationMixerPlayable, "QuarnEngine.Animations", "AnimationMixerPlayable", true},
    {AnimationModuleScriptingClasses::kAnimationMotionXToDeltaPlayable, "QuarnEngine.Animations", "AnimationMotionXToDeltaPlayable", true},
    {AnimationModuleScriptingClasses::kAnimationOffsetPlayable, "QuarnEngine.Animations", "AnimationOffsetPlayable", true},
    {AnimationModuleScriptingClasses::kAnimationPlayableOutput, "QuarnEngine.Animations", "AnimationPlayableOutput", true},
    {AnimationModuleScriptingClasses::kAnimatorControllerPlayable, "QuarnEngine.Animations", "AnimatorControllerPlayable", true},
    {AnimationModuleScriptingClasses::kAnimationState, "QuarnEngine", "AnimationState", false},
    {AnimationModuleScriptingClasses::kAnimator, "QuarnEngine", "Animator", false},
    {AnimationModuleScriptingClasses::kAnimatorClipInfoClass, "QuarnEngine", "AnimatorClipInfo", false},
    {AnimationModuleScriptingClasses::kAnimatorControllerParameter, "QuarnEngine", "AnimatorControllerParameter", false},
    {AnimationModuleScriptingClasses::kAnimatorStateInfoClass, "QuarnEngine", "AnimatorStateInfo", true},
    {AnimationModuleScriptingClasses::kAnimatorTransitionInfo, "QuarnEngine", "AnimatorTransitionInfo", true},
    {AnimationModuleScriptingClasses::kHumanBone, "QuarnEngine", "HumanBone", true},
    {AnimationModuleScriptingClasses::kSharedBetweenAnimatorsAttribute, "QuarnEngine", "SharedBetweenAnimatorsAttribute", true},
    {AnimationModuleScriptingClasses::kSkeletonBone, "QuarnEngine", "SkeletonBone", true},
    {AnimationModuleScriptingClasses::kStateMachineBehaviour, "QuarnEngine", "StateMachineBehaviour", true},
};

void ExpectTableOfTheModuleAssembly(const AnimationModuleScriptingClasses& table)
{
    for (const TableEntry& entry : kTableEntries)
    {
        ManagedClassPtr expected = scripting::FindClass("QuarnEngine.AnimationModule.dll", entry.nameSpace, entry.name);
        EXPECT_NE(nullptr, expected) << entry.name;
        EXPECT_EQ(expected, table.classes[entry.index]) << entry.name;
    }
}
} // namespace

// All eighteen entries are the assembly's classes, at their places.
TEST(AnimationScriptCalls, ClassTableHoldsTheEighteenClassesInOrder)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    ASSERT_EQ(18, int(AnimationModuleScriptingClasses::kClassCount));
    ASSERT_EQ(18u, sizeof(kTableEntries) / sizeof(kTableEntries[0]));
    for (size_t i = 0; i < 18; ++i)
        EXPECT_EQ(int(i), kTableEntries[i].index) << kTableEntries[i].name;
    const AnimationModuleScriptingClasses* table = GetAnimationModuleScriptingClasses();
    ASSERT_NE(nullptr, table);
    ExpectTableOfTheModuleAssembly(*table);
}

// Filled from an assembly that has none of the classes: each logged entry reports
// its assembly, namespace and class once, the four silent ones ("Animator" among
// them) nothing, and every entry is null. Freed, the next use fills it from the
// module's own assembly again.
TEST(AnimationScriptCalls, MissingClassesAreLoggedOnlyForTheLoggedEntries)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    {
        LogCapture log;
        FillAnimationModuleScriptingClasses("AnimationProbe.dll");
        const AnimationModuleScriptingClasses* table = GetAnimationModuleScriptingClasses();
        ASSERT_NE(nullptr, table);
        const std::vector<std::string> messages = log.Messages();
        for (const TableEntry& entry : kTableEntries)
        {
            EXPECT_EQ(nullptr, table->classes[entry.index]) << entry.name;
            const std::string expected = std::string("Unable to find type [AnimationProbe.dll]") + entry.nameSpace + "." + entry.name;
            EXPECT_EQ(entry.logged ? 1 : 0, std::count(messages.begin(), messages.end(), expected)) << expected;
        }
        EXPECT_EQ(14, log.Count("Unable to find type"));
        EXPECT_FALSE(table->HasEventFields());
    }
    FreeAnimationModuleScriptingClasses();
    LogCapture log;
    const AnimationModuleScriptingClasses* table = GetAnimationModuleScriptingClasses();
    ASSERT_NE(nullptr, table);
    ExpectTableOfTheModuleAssembly(*table);
    EXPECT_TRUE(table->HasEventFields());
    EXPECT_EQ(0, log.Count("Unable to find type"));
}

// The table is one record of the script manager's memory, made when it is filled (the
// lookups take none of that label) and given back when it is freed; a second fill
// replaces the record instead of adding one.
TEST(AnimationScriptCalls, TheClassTableIsOneScriptManagerRecord)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    ASSERT_NE(nullptr, GetAnimationModuleScriptingClasses());
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    uint64_t counts[2] = {};
    for (uint64_t& count : counts)
    {
        if (&count == &counts[0])
            FreeAnimationModuleScriptingClasses();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        FillAnimationModuleScriptingClasses();
        memory.SetLabelCounting(false);
        count = memory.GetLabelAllocationCount(kMemScriptManager);
    }
    EXPECT_EQ(1u, counts[0]);
    EXPECT_EQ(1u, counts[1]);
    const AnimationModuleScriptingClasses* table = GetAnimationModuleScriptingClasses();
    ASSERT_NE(nullptr, table);
    ExpectTableOfTheModuleAssembly(*table);
}

// A domain reload drops the table; its next use holds the new domain's classes.
TEST(AnimationScriptCalls, ADomainReloadFillsTheClassTableAgain)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    ASSERT_NE(nullptr, GetAnimationModuleScriptingClasses());
    LogCapture log;
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    const int reloaded = GetMonoManagerPtr()->ReloadAssembly();
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    ASSERT_EQ(0, reloaded);
    s_Probe = scripting::FindClass("AnimationProbe.dll", "QuarnTests", "AnimationProbe");
    ASSERT_NE(nullptr, s_Probe);
    const AnimationModuleScriptingClasses* table = GetAnimationModuleScriptingClasses();
    ASSERT_NE(nullptr, table);
    ExpectTableOfTheModuleAssembly(*table);
    EXPECT_EQ(0, log.Count("Unable to find type"));
}

// Script caches made while the module classifies them: behaviours (also derived
// ones) are marked, the attribute marks sharing only where it is carried.
TEST(AnimationScriptCalls, ScriptCachesOfStateMachineBehavioursAreMarked)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    const struct
    {
        const char* name;
        bool behaviour;
        bool shared;
    } kCases[] = {
        {"TurnLogger", true, false},
        {"SharedTurnLogger", true, true},
        {"DerivedTurnLogger", true, false},
        {"SharedPlainScript", false, true},
        {"AnimatedFields", false, false},
    };
    CallbackArray<MonoScriptCache*>& created = GetGlobalCallbacks().scriptCacheCreated;
    const bool wasRegistered = created.IsRegistered(ClassifyScriptForAnimation);
    if (!wasRegistered)
        created.Register(ClassifyScriptForAnimation);
    for (const auto& expected : kCases)
    {
        ManagedClassPtr klass = scripting::FindClass("AnimationProbe.dll", "QuarnTests", expected.name);
        ASSERT_NE(nullptr, klass) << expected.name;
        MonoScriptCache* cache = GetOrCreateMonoScriptCache(klass, false, nullptr, 0);
        ASSERT_NE(nullptr, cache) << expected.name;
        EXPECT_EQ(expected.behaviour, cache->isStateMachineBehaviour) << expected.name;
        EXPECT_EQ(expected.shared, cache->sharedBetweenAnimators) << expected.name;
        cache->Release();
    }
    if (!wasRegistered)
        created.Unregister(ClassifyScriptForAnimation);
}

// The behaviour messages keep the methods of their accepted forms (a parameter of
// type object accepts anything; other parameter counts are not checked) and refuse
// the others with the script error.
TEST(AnimationScriptCalls, BehaviourMessagesKeepOnlyTheirAcceptedForms)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    RegisterStateMachineBehaviourMessages();
    ManagedClassPtr klass = scripting::FindClass("AnimationProbe.dll", "QuarnTests", "MessageForms");
    ASSERT_NE(nullptr, klass);
    LogCapture log;
    MonoScriptCache* cache = GetOrCreateMonoScriptCache(klass, false, nullptr, 0);
    ASSERT_NE(nullptr, cache);
    const struct
    {
        int32_t index;
        const char* name;
        bool kept;
    } kCases[] = {
        {22, "OnStateEnter", true},
        {23, "OnStateExit", true},
        {24, "OnStateUpdate", false},
        {25, "OnStateMove", true},
        {26, "OnStateIK", true},
        {27, "OnStateMachineEnter", true},
        {28, "OnStateMachineExit", false},
    };
    for (const auto& expected : kCases)
    {
        EXPECT_STREQ(expected.name, GetScriptMethodName(expected.index));
        EXPECT_EQ(expected.kept, cache->GetMethod(expected.index) != nullptr) << expected.name;
    }
    EXPECT_EQ(1, log.Count("Script error(MessageForms): OnStateUpdate.\nThe function parameters have to be of type: "
                           "Animator and AnimatorStateInfo and Int32."));
    EXPECT_EQ(1, log.Count("Script error(MessageForms): OnStateMachineExit.\nThe function parameters have to be of type: Animator and Int32."));
    cache->Release();
}

TEST(AnimationScriptCalls, ScriptsSeeClipsComponentsAndStatesThroughTheCalls)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    const struct
    {
        const char* method;
        const char* expected;
    } kCases[] = {
        // A new clip is not legacy, 60 frames a second, wrap mode default, range (0, 1);
        // a curve from 2 to 5 gives the range (2, 5) and length 5. A clip made by scripts
        // has no muscle clip, so it stays empty.
        {"ClipValues", "False True 1.00 60.00 Default | 30.00 PingPong 2.00 3.00 | True | True 2.00 5.00 5.00 False False | True"},
        // Events come back in time order with their arguments; a null element raises
        // with its index before anything changes; null removes them all.
        {"ClipEvents", "2 Early go 2.50 Late 7 True False True | System.NullReferenceException:Element 1 is null 2 | 1 Late | 0"},
        // A script type without its script: no change. A null type raises.
        {"ScriptCurve", "1.00 1.00 System.NullReferenceException:(null)"},
        // Culling 2 reads as 1; the component keeps no bounds; the queued play's clone.
        {"ComponentCalls", "2 True True True True False | True True 2 True | QuarnEngine.QuarnException:Animation State out of bounds! "
                           "QuarnEngine.QuarnException:Animation State out of bounds! | Wave - Queued Clone 1.00 True | 1 True 0 0.00 0.00 | "
                           "False Loop True Loop | False True False True | 1 True 0"},
        // A negative normalized speed; the renamed state found by its new name.
        {"StateValues", "True 0.25 1.00 0.50 2.00 | 0.50 2.00 1.00 -1.00 | 3 Stroll Additive ClampForever True Walk | "
                        "System.NullReferenceException:"},
        // A removed state's wrapper raises "GetRef"; gone components and clips and null
        // arguments raise with an empty message.
        {"GoneObjects", "System.NullReferenceException:GetRef | System.NullReferenceException:GetRef | System.NullReferenceException: | "
                        "System.NullReferenceException: | System.NullReferenceException: | System.NullReferenceException: | "
                        "System.NullReferenceException:"},
        {"Sampling", "0.50"},
        // A mask's body parts and elements; part 13 is refused; an invalid element reads
        // empty and inactive; a null transform raises before the mask is looked at;
        // motions answer through the clip (a script-made clip has no muscle clip, so no
        // duration), and two answers need no motion at all.
        // Bones cross in trait order (UpperChest is 54); indices outside the bones give
        // -1 and false.
        {"HumanTraitCalls", "54 9 -1 | 54 -1 -1 | False False True False | 6 -1 15 | 95 95 Right Thumb 1 Stretched 55 UpperChest Neck | "
                            "-90.00 50.00"},
        {"MaskAndMotionCalls", "0 True True False False | 2 [] A True False Z [] False 1 | System.NullReferenceException: "
                               "System.NullReferenceException: System.NullReferenceException: | 0.00 True False False False False False "
                               "System.NullReferenceException:"},
    };
    for (const auto& entry : kCases)
    {
        CapturedLog log;
        EXPECT_EQ(entry.expected, Probe(entry.method)) << entry.method;
    }
}

// SetTransformPath converts its string before the mask is checked: a path that cannot be
// converted is logged even when the mask is gone, then the call raises.
TEST(AnimationScriptCalls, AGoneMasksUnconvertiblePathIsLoggedBeforeItRaises)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    CapturedLog log;
    EXPECT_EQ(0u, Probe("GoneMaskWithAnUnconvertiblePath").rfind("System.NullReferenceException:", 0));
    EXPECT_EQ(1u, log.Count("Error: UTF-16 to UTF-8 conversion failed because the input string is invalid")) << log.Text();
}

// A transform counts as active above the weight 0.5.
TEST(AnimationScriptCalls, MaskElementsAreActiveAboveHalfWeight)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    AvatarMask* mask = static_cast<AvatarMask*>(Object::Produce(&AvatarMask::s_TypeRecord, &AvatarMask::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mask->Reset();
    mask->SetTransformCount(2);
    mask->SetTransformWeight(0, 0.5f);
    mask->SetTransformWeight(1, 0.51f);
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "MaskActive");
    call.AddObject(scripting::GetManagedWrapper(mask));
    ManagedObjectPtr exception = nullptr;
    const EngineString text = call.InvokeReturningString(&exception);
    EXPECT_EQ(nullptr, exception);
    EXPECT_STREQ("False True", text.c_str());
    DestroyObjectImmediate(mask);
}

// An avatar through its calls: a generic one is valid and not human; one that is gone
// raises.
TEST(AnimationScriptCalls, AvatarCallsAndAGoneAvatar)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    Avatar* avatar = static_cast<Avatar*>(Object::Produce(&Avatar::s_TypeRecord, &Avatar::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    HeapRuntimeAllocator heap(kMemAnimation);
    Skeleton* skeleton = CreateSkeleton(1, 0, heap);
    SkeletonPose* pose = CreateSkeletonPose(1, heap);
    AvatarConstant* constant = CreateAvatarConstant(skeleton, pose, pose, nullptr, nullptr, -1, xformIdentity(), heap);
    avatar->SetAsset(*constant, AvatarTOS{});
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(avatar);
    ASSERT_NE(nullptr, wrapper);
    auto ask = [&]() {
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, "AvatarQueries");
        call.AddObject(wrapper);
        ManagedObjectPtr exception = nullptr;
        const EngineString text = call.InvokeReturningString(&exception);
        return exception != nullptr ? std::string("exception") : std::string(text.c_str());
    };
    EXPECT_EQ("none none True False 0.00 False", ask());
    DestroyObjectImmediate(avatar);
    // The wrapper lives on; its object is gone.
    EXPECT_EQ(0u, ask().find("System.NullReferenceException: System.NullReferenceException: "));
    DestroyAvatarConstant(constant, heap);
    DestroySkeletonPose(pose, heap);
    DestroySkeleton(skeleton, heap);
}

namespace
{
std::string ProbeWith(const char* method, Object* argument)
{
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, method);
    call.AddObject(scripting::GetManagedWrapper(argument));
    ManagedObjectPtr exception = nullptr;
    const EngineString text = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : text.c_str();
}
} // namespace

// The builder's calls from a script on the fixture's humanoid named Robot: generic and
// humanoid avatars, the refusals logged as errors with the GameObject's name, a new
// avatar each time, "go is null" for a missing GameObject.
TEST(AnimationScriptCalls, AvatarBuilderCallsBuildAndReportRefusals)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    animtest::Robot robot = animtest::MakeRobot();
    CapturedLog log;
    EXPECT_EQ("True False | True True | False False | False False | True False True | System.NullReferenceException:go is null "
              "System.NullReferenceException:go is null System.NullReferenceException:go is null",
        ProbeWith("AvatarBuilderCalls", robot.Root()));
    EXPECT_EQ(1u, log.Count("AvatarBuilder 'Robot': Required human bone 'Hips' not found")) << log.Text();
    EXPECT_EQ(1u, log.Count("AvatarBuilder 'Cube': Cannot find root motion transform 'cube'.")) << log.Text();
    DeleteGameObjectSubtree(robot.Root());
}

// A pose handler from a script over the humanoid it built: reads, writes and reads
// again; refuses short muscle arrays without touching them; answers false once
// disposed and for an avatar that is not human.
TEST(AnimationScriptCalls, PoseHandlerReadsAndWritesPoses)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    animtest::Robot robot = animtest::MakeRobot();
    CapturedLog log;
    EXPECT_EQ("True 95 1.00 | True True True | False 7 False False | False False | False System.ArgumentNullException:Value cannot be null.\n"
              "Parameter name: avatar",
        ProbeWith("PoseHandlerCalls", robot.Root()));
    DeleteGameObjectSubtree(robot.Root());
}

// What the calls log: SetCurve on a clip that is not legacy and on a script type
// without its script asset.
TEST(AnimationScriptCalls, RefusedCurvesAreLogged)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    {
        CapturedLog log;
        Probe("ClipValues");
        EXPECT_EQ(1u, log.Count("Can't use AnimationClip::SetCurve at Runtime on non Legacy AnimationClips")) << log.Text();
    }
    {
        CapturedLog log;
        Probe("ScriptCurve");
        EXPECT_EQ(1u, log.Count("The script class couldn't be found")) << log.Text();
    }
}

namespace
{
MonoBehaviour* AddReceiver(GameObject& gameObject, bool enabled, std::vector<Object*>& made)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Init(EngineString(), "EventReceiver", "QuarnTests", "AnimationProbe.dll", false);
    script->Awake(kAwakeDefault);
    made.push_back(script);
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(gameObject, &MonoBehaviour::s_TypeRecord));
    behaviour->SetScript(script->GetInstanceID(), nullptr);
    behaviour->SetEnabled(enabled);
    return behaviour;
}
} // namespace

// One event to every script of the GameObject, with the argument its parameter asks
// for; a disabled script is called too; an inactive GameObject gets nothing.
TEST(AnimationScriptCalls, EventsReachTheScriptsWithTheirArgument)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    std::vector<Object*> made;
    GameObject* cube = CreateGameObjectWithHideFlags("Cube", true, 0, "Transform", nullptr);
    GameObject* arm = CreateGameObjectWithHideFlags("Arm", true, 0, "Transform", nullptr);
    Animation* animation = static_cast<Animation*>(AddComponent(*cube, &Animation::s_TypeRecord));
    ASSERT_NE(nullptr, animation);
    AddReceiver(*cube, true, made);
    AddReceiver(*cube, false, made);
    AnimationClip* clip = static_cast<AnimationClip*>(
        Object::Produce(&AnimationClip::s_TypeRecord, &AnimationClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    clip->Reset();
    clip->SetName("Walk");
    clip->SetLegacy(true);
    clip->Awake(0);
    made.push_back(clip);
    animation->AddClip(clip);
    AnimationState* state = animation->GetState(EngineString("Walk"));
    ASSERT_NE(nullptr, state);
    Probe("TakeEventLog");

    AnimatorStateInfo stateInfo;
    stateInfo.fullPathID = 77;
    stateInfo.normalizedTime = 0.5f;
    AnimatorClipInfo clipInfo;
    clipInfo.clipInstanceID = clip->GetInstanceID();
    clipInfo.weight = 0.75f;
    const struct
    {
        const char* function;
        AnimationState* state;
        const AnimatorStateInfo* stateInfo;
        const AnimatorClipInfo* clipInfo;
        const char* expected;
    } kCases[] = {
        {"OnFloat", nullptr, nullptr, nullptr, "float 2.5; float 2.5; "},
        {"OnInt", nullptr, nullptr, nullptr, "int 4; int 4; "},
        {"OnEnum", nullptr, nullptr, nullptr, "enum PingPong; enum PingPong; "},
        {"OnString", nullptr, nullptr, nullptr, "string text; string text; "},
        // Source 1 with the state, 2 with the Animator's information, else 0.
        {"OnEvent", state, nullptr, nullptr, "event OnEvent True False Walk 0 0 0; event OnEvent True False Walk 0 0 0; "},
        {"OnEvent", nullptr, &stateInfo, &clipInfo, "event OnEvent False True none 0.5 77 0.75; event OnEvent False True none 0.5 77 0.75; "},
        {"OnEvent", nullptr, nullptr, nullptr, "event OnEvent False False none 0 0 0; event OnEvent False False none 0 0 0; "},
        {"OnTransform", nullptr, nullptr, nullptr, "transform Arm; transform Arm; "},
        {"OnNothing", nullptr, nullptr, nullptr, "enabled nothing; disabled nothing; "},
        // A method returning IEnumerator runs as a coroutine: its first step at once.
        {"OnRoutine", nullptr, nullptr, nullptr, "routine; routine; "},
        {"Missing", nullptr, nullptr, nullptr, ""},
        {"", nullptr, nullptr, nullptr, ""},
    };
    for (const auto& entry : kCases)
    {
        AnimationEvent event;
        event.functionName = entry.function;
        event.floatParameter = 2.5f;
        event.intParameter = 4;
        event.stringParameter = "text";
        event.objectReferenceParameter = arm->GetTransformPtr()->GetInstanceID();
        EXPECT_TRUE(AnimationEvent::FireToGameObject(event, *animation, entry.state, entry.stateInfo, entry.clipInfo));
        EXPECT_EQ(entry.expected, Probe("TakeEventLog")) << entry.function;
    }

    // A SendMessage refused before the event (objects waking from a load) stays refused
    // inside it: the event only adds the refusal of immediate destruction.
    {
        const uint32_t before = SetRestrictedOperations(RestrictSendMessage);
        CapturedLog log;
        AnimationEvent event;
        event.functionName = "OnSendOn";
        EXPECT_TRUE(AnimationEvent::FireToGameObject(event, *animation, nullptr, nullptr, nullptr));
        EXPECT_EQ("send; send; send; send; ", Probe("TakeEventLog"));
        EXPECT_EQ(2u, log.Count("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate.")) << log.Text();
        EXPECT_EQ(uint32_t(RestrictSendMessage), SetRestrictedOperations(before));
    }

    // The Animator's way in: the clip fires the events playback passed with the
    // information it was given.
    {
        AnimationEvent event;
        event.time = 0.25f;
        event.functionName = "OnEvent";
        clip->AddEvent(event);
        AnimationClip::EventInfo info;
        info.previousTime = 0.0f;
        info.time = 0.5f;
        info.stateInfo = &stateInfo;
        info.clipInfo = &clipInfo;
        InstallAnimationEventDelivery();
        clip->FireAnimationEvents(info, animation);
        EXPECT_EQ("event OnEvent False True none 0.5 77 0.75; event OnEvent False True none 0.5 77 0.75; ", Probe("TakeEventLog"));
        clip->SetEvents(nullptr, 0);
    }

    // Scripts see a clip id only while it names an object.
    EXPECT_EQ(clip->GetInstanceID(), ToScriptAnimatorClipInfo(clipInfo).clipInstanceID);
    AnimatorClipInfo gone;
    gone.clipInstanceID = 0x7ffffff0;
    gone.weight = 0.25f;
    EXPECT_EQ(0, ToScriptAnimatorClipInfo(gone).clipInstanceID);
    EXPECT_EQ(0.25f, ToScriptAnimatorClipInfo(gone).weight);

    // Two parameters, or a parameter no event fills: the error, once per script, and no
    // call.
    for (const char* function : {"OnTwo", "OnVector"})
    {
        CapturedLog log;
        AnimationEvent event;
        event.functionName = function;
        EXPECT_TRUE(AnimationEvent::FireToGameObject(event, *animation, nullptr, nullptr, nullptr));
        EXPECT_EQ("", Probe("TakeEventLog")) << function;
        EXPECT_EQ(2u, log.Count(FormatString("Failed to call AnimationEvent %s of class EventReceiver.\nThe function must have either 0 or 1 "
                                             "parameters and the parameter can only be: string, float, int, enum, Object and AnimationEvent.",
            function).c_str()))
            << function << ": " << log.Text();
    }

    cube->Deactivate(0);
    AnimationEvent event;
    event.functionName = "OnNothing";
    EXPECT_FALSE(AnimationEvent::FireToGameObject(event, *animation, nullptr, nullptr, nullptr));
    EXPECT_EQ("", Probe("TakeEventLog"));

    DestroyObjectImmediate(cube);
    DestroyObjectImmediate(arm);
    for (Object* object : made)
        DestroyObjectImmediate(object);
}

namespace
{
MonoBehaviour* AddScript(GameObject& gameObject, const char* className, std::vector<Object*>& made)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Init(EngineString(), className, "QuarnTests", "AnimationProbe.dll", false);
    script->Awake(kAwakeDefault);
    made.push_back(script);
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(gameObject, &MonoBehaviour::s_TypeRecord));
    behaviour->SetScript(script->GetInstanceID(), nullptr);
    return behaviour;
}

std::string Describe(MonoBehaviour& behaviour)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethodByName(behaviour.GetInstance(), "Describe");
    ManagedObjectPtr exception = nullptr;
    const EngineString text = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : text.c_str();
}
} // namespace

// An event's object argument for a script-class parameter: the referenced behaviour
// when its script is that class or derives from it, null when nothing is referenced;
// any other behaviour or object is refused with the error, once per script, and
// nothing is called.
TEST(AnimationScriptCalls, AnEventsObjectArgumentMustBeOfTheParametersScriptClass)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    std::vector<Object*> made;
    GameObject* cube = CreateGameObjectWithHideFlags("Cube", true, 0, "Transform", nullptr);
    GameObject* props = CreateGameObjectWithHideFlags("Props", true, 0, "Transform", nullptr);
    MonoBehaviour* receiver = AddReceiver(*cube, true, made);
    AddReceiver(*cube, false, made);
    MonoBehaviour* derived = AddScript(*props, "DerivedReceiver", made);
    MonoBehaviour* other = AddScript(*props, "AnimatedFields", made);
    Probe("TakeEventLog");
    const char* kRefused = "Failed to call AnimationEvent OnReceiver of class EventReceiver.\nThe function must have either 0 or 1 parameters and the "
                           "parameter can only be: string, float, int, enum, Object and AnimationEvent.";
    const struct
    {
        const char* what;
        int32_t reference;
        const char* expected;
        size_t refusals;
    } kCases[] = {
        {"its own class", receiver->GetInstanceID(), "receiver Cube; receiver Cube; ", 0},
        {"a derived class", derived->GetInstanceID(), "receiver Props; receiver Props; ", 0},
        {"nothing", 0, "receiver null; receiver null; ", 0},
        {"another script", other->GetInstanceID(), "", 2},
        {"a Transform", props->GetTransformPtr()->GetInstanceID(), "", 2},
    };
    for (const auto& entry : kCases)
    {
        CapturedLog log;
        AnimationEvent event;
        event.functionName = "OnReceiver";
        event.objectReferenceParameter = entry.reference;
        EXPECT_TRUE(AnimationEvent::FireToGameObject(event, *receiver, nullptr, nullptr, nullptr));
        EXPECT_EQ(entry.expected, Probe("TakeEventLog")) << entry.what;
        EXPECT_EQ(entry.refusals, log.Count(kRefused)) << entry.what << ": " << log.Text();
    }
    DestroyObjectImmediate(cube);
    DestroyObjectImmediate(props);
    for (Object* object : made)
        DestroyObjectImmediate(object);
}

// Curves on a script's serialized fields: floats, bools, ints and enums (the binding
// marked as an integer curve) and engine-object references bind at the field of the
// managed object, as do a private field marked serialized and the floats of a nested
// struct under their dotted path; fields not serialized (private, static, marked so),
// an int nested in a struct, a struct itself and unknown names do not; a derived
// script's component binds to the base script's curves and has its own table.
TEST(AnimationScriptCalls, ScriptFieldCurvesBindToTheManagedFields)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    GenericBindingCache* cache = GetGenericBindingCache();
    ASSERT_NE(nullptr, cache);
    cache->ClearScriptTables();
    std::vector<Object*> made;
    GameObject* cube = CreateGameObjectWithHideFlags("Cube", true, 0, "Transform", nullptr);
    GameObject* arm = CreateGameObjectWithHideFlags("Arm", true, 0, "Transform", nullptr);
    MonoBehaviour* fields = AddScript(*cube, "AnimatedFields", made);
    ASSERT_NE(nullptr, fields->GetInstance());
    const int32_t script = fields->GetScriptInstanceID();

    const struct
    {
        const char* attribute;
        bool isPPtr;
        float value;
        const TypeRecord* type;
        bool isInt;
    } kCases[] = {
        {"speed", false, 2.5f, &MessageParameterTypes::Float, false},
        {"flag", false, 0.0005f, &MessageParameterTypes::Bool, false},
        {"count", false, 2.5f, &MessageParameterTypes::Int, false},
        {"mode", false, 4.0f, &MessageParameterTypes::Int, true},
        {"target", true, 0.0f, &Transform::s_TypeRecord, false},
        {"other", true, 0.0f, &GameObject::s_TypeRecord, false},
        {"target", false, 0.0f, nullptr, false}, // a reference is no float
        {"speed", true, 0.0f, nullptr, false},   // nor a float a reference
        {"m_Hidden", false, 0.0f, nullptr, false},
        {"skipped", false, 0.0f, nullptr, false},
        {"shared", false, 0.0f, nullptr, false},
        {"missing", false, 0.0f, nullptr, false},
        {"m_Kept", false, 1.5f, &MessageParameterTypes::Float, false},
        {"offset.y", false, 4.0f, &MessageParameterTypes::Float, false},
        {"inner.weight", false, 0.25f, &MessageParameterTypes::Float, false},
        {"inner.steps", false, 0.0f, nullptr, false},
        {"offset", false, 0.0f, nullptr, false},
    };
    for (const auto& entry : kCases)
    {
        GenericBinding binding;
        cache->CreateGenericBinding(EngineString(""), &MonoBehaviour::s_TypeRecord, script, EngineString(entry.attribute), entry.isPPtr, binding);
        EXPECT_EQ(entry.isInt, binding.isIntCurve) << entry.attribute;
        BoundCurve bound;
        const TypeRecord* type = cache->BindGeneric(binding, *cube->GetTransformPtr(), bound);
        EXPECT_EQ(entry.type, type) << entry.attribute;
        if (type == nullptr)
            continue;
        EXPECT_EQ(fields, bound.targetObject) << entry.attribute;
        if (entry.isPPtr)
        {
            const int32_t id = entry.type == &Transform::s_TypeRecord ? arm->GetTransformPtr()->GetInstanceID() : arm->GetInstanceID();
            EXPECT_TRUE(SetBoundPPtrValue(bound, id)) << entry.attribute;
            EXPECT_EQ(id, GetBoundPPtrValue(bound)) << entry.attribute;
        }
        else
            SetBoundFloatValue(bound, entry.value);
    }
    // 2.5 rounds to 3, 0.0005 is false, 4 is ping-pong.
    EXPECT_EQ("2.5 False 3 PingPong Arm 000 | 1.5 4 0.25 0", Describe(*fields));
    EXPECT_EQ(1u, cache->GetScriptTableCount());

    // A derived script answers the base script's binding and builds its own table; its
    // own field binds through its script.
    GameObject* second = CreateGameObjectWithHideFlags("Second", true, 0, "Transform", nullptr);
    MonoBehaviour* more = AddScript(*second, "MoreAnimatedFields", made);
    GenericBinding base;
    cache->CreateGenericBinding(EngineString(""), &MonoBehaviour::s_TypeRecord, script, EngineString("speed"), false, base);
    BoundCurve bound;
    ASSERT_EQ(&MessageParameterTypes::Float, cache->BindGeneric(base, *second->GetTransformPtr(), bound));
    EXPECT_EQ(more, bound.targetObject);
    GenericBinding extra;
    cache->CreateGenericBinding(EngineString(""), &MonoBehaviour::s_TypeRecord, more->GetScriptInstanceID(), EngineString("extra"), false, extra);
    EXPECT_EQ(&MessageParameterTypes::Float, cache->BindGeneric(extra, *second->GetTransformPtr(), bound));
    EXPECT_EQ(nullptr, cache->BindGeneric(extra, *cube->GetTransformPtr(), bound)) << "the base script has no component of the derived one";
    EXPECT_EQ(2u, cache->GetScriptTableCount());
    // No script, or a script no component has: nothing.
    GenericBinding none;
    cache->CreateGenericBinding(EngineString(""), &MonoBehaviour::s_TypeRecord, 0, EngineString("speed"), false, none);
    EXPECT_EQ(nullptr, cache->BindGeneric(none, *cube->GetTransformPtr(), bound));
    EXPECT_EQ(kBoundNone, bound.kind);
    EXPECT_EQ(nullptr, cache->BindScriptOrCustom(base, *arm->GetTransformPtr(), bound));
    // The end of a domain reload forgets them: their classes and field offsets were the
    // old domain's.
    GetGlobalCallbacks().domainReloaded.Invoke();
    EXPECT_EQ(0u, cache->GetScriptTableCount());

    for (GameObject* gameObject : {cube, arm, second})
        DestroyObjectImmediate(gameObject);
    for (Object* object : made)
        DestroyObjectImmediate(object);
}

// The managed description and back: a limit that uses its default values (exactly 1)
// is not modified, any other value is, and back 1 or 0; a description that held
// entries holds exactly the managed ones afterwards, none for null arrays.
TEST(AnimationScriptCalls, HumanDescriptionsCrossBothWays)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    const struct
    {
        int32_t useDefaultValues;
        bool modified;
    } kFlags[] = {{1, false}, {0, true}, {2, true}, {-1, true}};
    for (const auto& entry : kFlags)
    {
        ManagedHumanLimit managed{};
        managed.m_UseDefaultValues = entry.useDefaultValues;
        HumanLimit native;
        HumanLimitFromManaged(managed, native);
        EXPECT_EQ(entry.modified, native.m_Modified) << entry.useDefaultValues;
        HumanLimitToManaged(native, managed);
        EXPECT_EQ(entry.modified ? 0 : 1, managed.m_UseDefaultValues);
    }

    HumanDescription native;
    for (const char* name : {"Hips", "Spine"})
    {
        HumanBone bone{EngineString(name)};
        bone.m_BoneName = EngineString("b_") + name;
        bone.m_Limit.m_Modified = std::string(name) == "Spine";
        bone.m_Limit.m_Max = Vector3f(1.0f, 2.0f, 3.0f);
        native.m_Human.push_back(bone);
    }
    SkeletonBone rest;
    rest.m_Name = "Root";
    rest.m_ParentName = "";
    rest.m_Rotation = Quaternionf(0.0f, 1.0f, 0.0f, 0.0f);
    native.m_Skeleton.push_back(rest);
    native.m_LegStretch = 0.25f;
    native.m_HasTranslationDoF = true;
    ManagedHumanDescription managed{};
    HumanDescriptionToManaged(native, managed);
    ASSERT_EQ(2, scripting::GetArrayLength(managed.m_Human));
    ASSERT_EQ(1, scripting::GetArrayLength(managed.m_Skeleton));

    HumanDescription back;
    back.m_Human.resize(5);
    back.m_Skeleton.resize(3);
    back.m_RootMotionBoneName = "kept";
    HumanDescriptionFromManaged(managed, back);
    ASSERT_EQ(2u, back.m_Human.size());
    EXPECT_STREQ("b_Spine", back.m_Human[1].m_BoneName.c_str());
    EXPECT_STREQ("Spine", back.m_Human[1].m_HumanName.c_str());
    EXPECT_FALSE(back.m_Human[0].m_Limit.m_Modified);
    EXPECT_TRUE(back.m_Human[1].m_Limit.m_Modified);
    EXPECT_EQ(3.0f, back.m_Human[1].m_Limit.m_Max.z);
    ASSERT_EQ(1u, back.m_Skeleton.size());
    EXPECT_STREQ("Root", back.m_Skeleton[0].m_Name.c_str());
    EXPECT_EQ(1.0f, back.m_Skeleton[0].m_Rotation.y);
    EXPECT_EQ(0.25f, back.m_LegStretch);
    EXPECT_TRUE(back.m_HasTranslationDoF);
    EXPECT_STREQ("kept", back.m_RootMotionBoneName.c_str()) << "the root-motion fields are not the managed record's";

    ManagedHumanDescription none{};
    HumanDescriptionFromManaged(none, back);
    EXPECT_TRUE(back.m_Human.empty());
    EXPECT_TRUE(back.m_Skeleton.empty());
}

// A parameter record through the managed AnimatorControllerParameter and back: the
// name (UTF-8 kept), the type and the three defaults cross, the controller stays the
// native record's own; a managed null name reads as the empty one.
TEST(AnimationScriptCalls, ControllerParametersCrossBothWays)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    const AnimationModuleScriptingClasses* classes = GetAnimationModuleScriptingClasses();
    ASSERT_NE(nullptr, classes);
    ManagedClassPtr klass = classes->classes[AnimationModuleScriptingClasses::kAnimatorControllerParameter];
    ASSERT_NE(nullptr, klass);
    const struct
    {
        const char* name;
        int32_t type;
        float defaultFloat;
        int32_t defaultInt;
        bool defaultBool;
    } kCases[] = {
        {"Speed", 1, 2.5f, 0, false},
        {"Gr\xc3\xb6\xc3\x9f" "e", 9, 0.0f, 0, true},
        {"", 3, 0.0f, -7, false},
        {"Odd", 42, -1.0f, 5, true},
    };
    for (const auto& entry : kCases)
    {
        AnimatorControllerParameter native;
        native.m_Name = entry.name;
        native.m_Type = entry.type;
        native.m_DefaultFloat = entry.defaultFloat;
        native.m_DefaultInt = entry.defaultInt;
        native.m_DefaultBool = entry.defaultBool;
        native.m_Controller = 12;
        ManagedObjectPtr managed = scripting::CreateObject(klass);
        AnimatorControllerParameter::ToManaged(native, managed);

        AnimatorControllerParameter back;
        back.m_Name = "stale";
        back.m_DefaultBool = !entry.defaultBool;
        back.m_Controller = 77;
        AnimatorControllerParameter::FromManaged(managed, back);
        EXPECT_STREQ(entry.name, back.m_Name.c_str());
        EXPECT_EQ(entry.type, back.m_Type) << entry.name;
        EXPECT_EQ(entry.defaultFloat, back.m_DefaultFloat) << entry.name;
        EXPECT_EQ(entry.defaultInt, back.m_DefaultInt) << entry.name;
        EXPECT_EQ(entry.defaultBool, back.m_DefaultBool) << entry.name;
        EXPECT_EQ(77, back.m_Controller) << "the managed form has no controller";

        scripting::SetFieldValue(managed, scripting::GetClassField(klass, "m_Name"), nullptr);
        AnimatorControllerParameter::FromManaged(managed, back);
        EXPECT_STREQ("", back.m_Name.c_str()) << entry.name;
    }
}

// Start-up publishes the interface and hooks the classification once; clean-up
// removes both and keeps the other creation callbacks in their order. Checked in a
// child: clean-up also releases the runtime core's tables the other tests use. The
// child is a fresh run of this program: a child forked beside the job system's and
// the runtime's threads can start with one of their locks held, and wait on it for ever.
TEST(AnimationModuleDeathTest, CleanupUnpublishesTheInterfaceAndTheClassification)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        static int s_Order = 0;
        static int s_First = 0;
        static int s_Last = 0;
        CallbackArray<MonoScriptCache*>& created = GetGlobalCallbacks().scriptCacheCreated;
        void (*first)(MonoScriptCache*) = [](MonoScriptCache*) { s_First = ++s_Order; };
        void (*last)(MonoScriptCache*) = [](MonoScriptCache*) { s_Last = ++s_Order; };
        created.Register(first);
        InitializeAnimationModule();
        created.Register(last);
        const bool published = GetAnimationModule() != nullptr && created.IsRegistered(ClassifyScriptForAnimation);
        // A second start-up does not hook the classification twice.
        InitializeAnimationModule();
        CleanupAnimationModule();
        const bool classificationGone = !created.IsRegistered(ClassifyScriptForAnimation);
        const bool unpublished = GetAnimationModule() == nullptr;
        created.Invoke(nullptr);
        const bool othersKept = s_First == 1 && s_Last == 2;
        // Each failed check sets its own bit of the exit code.
        _exit((published ? 0 : 1) | (classificationGone ? 0 : 2) | (unpublished ? 0 : 4) | (othersKept ? 0 : 8));
    }, ::testing::ExitedWithCode(0), "");
}

// The interface object is made by start-up under "Animation" (the one block it makes
// there besides the muscle names) and destroyed by clean-up. Checked in a child, as above.
TEST(AnimationModuleDeathTest, TheInterfaceObjectIsAnAnimationAllocation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        InitializeAnimationModule();
        CleanupAnimationModule();
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        InitMuscleNameHashTable();
        memory.SetLabelCounting(false);
        const uint64_t names = memory.GetLabelAllocationCount(kMemAnimation);
        ReleaseMuscleNames();
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        InitializeAnimationModule();
        memory.SetLabelCounting(false);
        const uint64_t startUp = memory.GetLabelAllocationCount(kMemAnimation);
        const bool published = GetAnimationModule() != nullptr;
        CleanupAnimationModule();
        _exit((startUp == names + 1 ? 0 : 1) | (published ? 0 : 2) | (GetAnimationModule() == nullptr ? 0 : 4));
    }, ::testing::ExitedWithCode(0), "");
}

// The module's start-up installs the skinning callback of optimised hierarchies and its
// clean-up clears it, whatever the Animator class does. Checked in a child, as above.
TEST(AnimationModuleDeathTest, StartUpInstallsTheSkinningCallbackAndCleanUpClearsIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        SkeletonPoseJobFunction = nullptr;
        EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
        RegisterModule_Animation();
        callbacks.initialize.Invoke();
        const bool installed = SkeletonPoseJobFunction == &OptimizedSkinningCallback;
        callbacks.cleanup.Invoke();
        const bool cleared = SkeletonPoseJobFunction == nullptr;
        _exit((installed ? 0 : 1) | (cleared ? 0 : 2));
    }, ::testing::ExitedWithCode(0), "");
}

// Every class the module registers names its module "Animation"; a class's
// initial module name is "Core".
TEST(AnimationModule, RegisteredClassesBelongToTheAnimationModule)
{
    const struct
    {
        int32_t classID;
        const char* name;
    } kClasses[] = {{111, "Animation"}, {74, "AnimationClip"}, {90, "Avatar"}, {319, "AvatarMask"}, {207, "Motion"}};
    for (const auto& expected : kClasses)
    {
        const TypeRecord* type = FindTypeByClassID(expected.classID);
        ASSERT_NE(nullptr, type) << expected.name;
        EXPECT_STREQ(expected.name, type->className);
        EXPECT_STREQ("Animation", type->module) << expected.name;
    }
}

namespace
{
void RegisterBehaviourTestTypes()
{
    if (FindTypeByClassID(93) == nullptr)
        RegisterRuntimeAnimatorControllerType();
    if (FindTypeByClassID(91) == nullptr)
        RegisterAnimatorControllerType();
    if (FindTypeByClassID(95) == nullptr)
        RegisterAnimatorType();
}
TestTypeRegistrar s_BehaviourTestTypes(RegisterBehaviourTestTypes);

// What AnimatorHooks.Run does in a script.
std::function<void()> s_Hook;
void RunHook()
{
    if (s_Hook)
        s_Hook();
}

// A behaviour asset of the probe's class, as a controller lists it.
MonoBehaviour* MakeBehaviourAsset(const char* className, std::vector<Object*>& made)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Init(EngineString(), className, "QuarnTests", "AnimationProbe.dll", false);
    script->Awake(kAwakeDefault);
    made.push_back(script);
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    behaviour->SetScript(script->GetInstanceID(), nullptr);
    behaviour->Awake(kAwakeDefault);
    made.push_back(behaviour);
    return behaviour;
}

// Rest (full path 11) plays clip 0; at half its length a transition of no duration
// goes to Turn (12).
AnimatorController* MakeRestAndTurn(AnimationClip& clip)
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    BlendTreeConstant* rest = CreateSingleClipBlendTree(0, heap);
    BlendTreeConstant* turn = CreateSingleClipBlendTree(0, heap);
    TransitionConstant* toTurn = CreateTransitionConstant(nullptr, 0, 1, 0.0f, 0, 0.5f, true, true, kInterruptionNone, true, false, 0, 0, 0, heap);
    StateConstant* states[2] = {CreateStateConstant(&toTurn, 1, 0, false, true, false, 1, 0, 0, 0, 0, &rest, 1, 11, 11, 11, 0, false, heap),
        CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &turn, 1, 12, 12, 12, 0, false, heap)};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    AnimatorController* controller = NewTestObject<AnimatorController>();
    controller->SetName("RestAndTurn");
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip.GetInstanceID());
    controller->SetData(*CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap), ControllerTOS{}, clips);
    controller->Awake(0);
    return controller;
}

// The behaviours of the controller (by instance id) and which of them each state
// has, in order.
void SetBehaviours(AnimatorController& controller, std::initializer_list<int32_t> behaviours,
    std::initializer_list<std::pair<uint32_t, std::vector<uint32_t>>> states)
{
    dynamic_array<BehaviourReference>& list = controller.GetBehaviourList();
    list.clear();
    for (int32_t id : behaviours)
    {
        BehaviourReference reference;
        reference.instanceID = id;
        list.push_back(reference);
    }
    StateMachineBehaviourVectorDescription& description = controller.GetBehaviourDescriptionForEditing();
    description.Clear();
    for (const auto& [state, indices] : states)
    {
        const uint32_t start = uint32_t(description.m_StateMachineBehaviourIndices.size());
        description.m_StateMachineBehaviourRanges.push_back({StateKey{state, 0}, StateRange{start, uint32_t(indices.size())}});
        for (uint32_t index : indices)
            description.m_StateMachineBehaviourIndices.push_back(index);
    }
}

class StateMachineBehaviourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureAnimationScriptRuntime());
        // The messages' script method entries, as the module's start-up enters them.
        RegisterStateMachineBehaviourMessages();
        static bool s_HookRegistered = false;
        if (!s_HookRegistered)
        {
            scripting::RegisterInternalCall("QuarnTests.AnimatorHooks::Run", reinterpret_cast<const void*>(&RunHook));
            s_HookRegistered = true;
        }
        m_Clip = new animtest::SetClip();
        Object::AssignNewInstanceID(m_Clip);
        m_Clip->Position("A", Vector3f(0.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f)).Build();
        m_Controller = MakeRestAndTurn(*m_Clip);
        Probe("TakeStateLog");
    }
    void TearDown() override
    {
        s_Hook = nullptr;
        for (GameObject* holder : m_Holders)
            DeleteGameObjectSubtree(holder);
        GetPlayableManager().ProcessPendingCommands();
        DestroyObjectImmediate(m_Controller);
        DestroyObjectImmediate(m_Clip);
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            DestroyObjectImmediate(*it);
    }
    Animator* AddAnimator()
    {
        GameObject* holder = MakeGameObject("animated");
        MakeGameObject("A", holder);
        m_Holders.push_back(holder);
        Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
        animator->SetRuntimeAnimatorController(m_Controller);
        animator->GetGraph().Resolve()->Play();
        return animator;
    }
    void Frame(double delta)
    {
        GetPlayableManager().RunStage(3, delta, 0, 0);
        GetPlayableManager().RunStage(4, delta, 0, 0);
    }

    animtest::SetClip* m_Clip = nullptr;
    AnimatorController* m_Controller = nullptr;
    std::vector<GameObject*> m_Holders;
    std::vector<Object*> m_Made;
};
} // namespace

// Each Animator's controller playable clones the behaviours (hidden, hide flags 61)
// but shares one whose class is shared between Animators; the clones go with their
// playable, the assets stay.
TEST_F(StateMachineBehaviourTest, BehavioursAreClonedPerPlayableUnlessShared)
{
    MonoBehaviour* own = MakeBehaviourAsset("StateLogger", m_Made);
    MonoBehaviour* shared = MakeBehaviourAsset("SharedStateLogger", m_Made);
    SetBehaviours(*m_Controller, {own->GetInstanceID(), shared->GetInstanceID(), 0}, {{11, {0}}, {12, {1, 0}}});
    Animator* first = AddAnimator();
    Animator* second = AddAnimator();
    ASSERT_NE(nullptr, first->GetControllerPlayable());
    ASSERT_NE(nullptr, second->GetControllerPlayable());
    const dynamic_array<int32_t> a = first->GetControllerPlayable()->GetBehaviourInstances();
    const dynamic_array<int32_t> b = second->GetControllerPlayable()->GetBehaviourInstances();
    ASSERT_EQ(3u, a.size());
    ASSERT_EQ(3u, b.size());
    EXPECT_EQ(shared->GetInstanceID(), a[1]);
    EXPECT_EQ(shared->GetInstanceID(), b[1]);
    EXPECT_EQ(0, a[2]) << "a missing behaviour keeps its entry";
    EXPECT_NE(own->GetInstanceID(), a[0]);
    EXPECT_NE(a[0], b[0]);
    for (int32_t clone : {a[0], b[0]})
    {
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(PPtr<Object>(clone).Get());
        ASSERT_NE(nullptr, behaviour);
        EXPECT_EQ(61u, behaviour->GetHideFlags());
        EXPECT_EQ(own->GetScriptClass(), behaviour->GetScriptClass());
    }
    EXPECT_TRUE(first->HasStateMachineBehaviours());

    // Found by class: the clone first, in list order; by a base class every one.
    AnimatorControllerPlayable& playable = *first->GetControllerPlayable();
    ManagedClassPtr sharedClass = scripting::FindClass("AnimationProbe.dll", "QuarnTests", "SharedStateLogger");
    ManagedClassPtr base = GetAnimationModuleScriptingClasses()->GetStateMachineBehaviourClass();
    EXPECT_EQ(PPtr<Object>(a[0]).Get(), playable.GetBehaviour(own->GetScriptClass()));
    EXPECT_EQ(shared, playable.GetBehaviour(sharedClass));
    const dynamic_array<int32_t> all = playable.GetBehaviours(base);
    EXPECT_EQ((std::vector<int32_t>{a[0], a[1]}), std::vector<int32_t>(all.begin(), all.end()));
    EXPECT_EQ(nullptr, playable.GetBehaviour(scripting::FindClass("AnimationProbe.dll", "QuarnTests", "EventReceiver")));

    // Creating them again makes nothing more.
    EXPECT_TRUE(first->GetControllerPlayable()->CreateStateMachineBehaviours());
    EXPECT_EQ(a[0], first->GetControllerPlayable()->GetBehaviourInstances()[0]);

    DeleteGameObjectSubtree(m_Holders[0]);
    m_Holders.erase(m_Holders.begin());
    GetPlayableManager().ProcessPendingCommands();
    EXPECT_EQ(nullptr, PPtr<Object>(a[0]).Get()) << "the clone went with its playable";
    EXPECT_NE(nullptr, PPtr<Object>(b[0]).Get());
    EXPECT_NE(nullptr, PPtr<Object>(shared->GetInstanceID()).Get());
    EXPECT_NE(nullptr, PPtr<Object>(own->GetInstanceID()).Get());
}

// Over the frames: Rest is entered and updated, and as the transition completes Rest
// is left (the longer form gets the playable) and Turn entered by its behaviours in
// their order; a disabled behaviour hears nothing.
TEST_F(StateMachineBehaviourTest, StatesTellTheirBehavioursAsTheyAreEnteredUpdatedAndLeft)
{
    MonoBehaviour* own = MakeBehaviourAsset("StateLogger", m_Made);
    MonoBehaviour* shared = MakeBehaviourAsset("SharedStateLogger", m_Made);
    MonoBehaviour* muted = MakeBehaviourAsset("StateLogger", m_Made);
    muted->SetEnabled(false);
    SetBehaviours(*m_Controller, {own->GetInstanceID(), shared->GetInstanceID(), muted->GetInstanceID()}, {{11, {0, 2}}, {12, {1, 0}}});
    AddAnimator();
    Frame(0.25);
    EXPECT_EQ("StateLogger enter 11 0; ", Probe("TakeStateLog"));
    Frame(0.125);
    EXPECT_EQ("StateLogger update 11 0; ", Probe("TakeStateLog"));
    Frame(0.25);
    EXPECT_EQ("StateLogger exit 11 0 playable; SharedStateLogger enter 12 0; StateLogger enter 12 0; ", Probe("TakeStateLog"));
    Frame(0.25);
    EXPECT_EQ("StateLogger update 12 0; ", Probe("TakeStateLog"));
}

// The sender alone: a key without behaviours sends nothing, an id of two messages is
// no message, and a behaviour that drops the Animator's controller ends the loop.
TEST_F(StateMachineBehaviourTest, TheSenderRefusesUnknownIdsAndStopsWhenTheControllerGoes)
{
    MonoBehaviour* hook = MakeBehaviourAsset("EnterHookBehaviour", m_Made);
    MonoBehaviour* own = MakeBehaviourAsset("StateLogger", m_Made);
    SetBehaviours(*m_Controller, {hook->GetInstanceID(), own->GetInstanceID()}, {{11, {0, 1}}});
    Animator* animator = AddAnimator();
    AnimatorControllerPlayable* playable = animator->GetControllerPlayable();
    ASSERT_NE(nullptr, playable);
    AnimatorStateInfo info;
    ASSERT_TRUE(playable->GetAnimatorStateInfo(0, 0, info));
    EXPECT_EQ(11, info.fullPathID);
    EXPECT_FALSE(playable->GetAnimatorStateInfo(0, 1, info)) << "no next state outside a transition";
    EXPECT_FALSE(playable->GetAnimatorStateInfo(1, 0, info));

    AnimatorStateInfo absent = info;
    absent.fullPathID = 99;
    EXPECT_FALSE(playable->GetMessageSender().SendStateMessage(absent, 0, kOnStateEnter));
    {
        LogCapture log;
        EXPECT_FALSE(playable->GetMessageSender().SendStateMessage(info, 0, kOnStateEnter | kOnStateExit));
        EXPECT_EQ(2, log.Count("Unknow Message ID: 3"));
    }
    EXPECT_EQ("", Probe("TakeStateLog"));

    s_Hook = [animator] { animator->SetRuntimeAnimatorController(nullptr); };
    EXPECT_TRUE(playable->GetMessageSender().SendStateMessage(info, 0, kOnStateEnter));
    EXPECT_EQ(nullptr, animator->GetControllerPlayable());
    EXPECT_EQ("EnterHookBehaviour enter 11 0; ", Probe("TakeStateLog")) << "the logger after it hears nothing";
}

// A sub state machine's behaviours hear its messages, keyed by its path and layer;
// the longer form gets the playable, and another layer's key finds nothing.
TEST_F(StateMachineBehaviourTest, SubStateMachineMessagesReachTheirBehaviours)
{
    MonoBehaviour* machine = MakeBehaviourAsset("MachineLogger", m_Made);
    SetBehaviours(*m_Controller, {machine->GetInstanceID()}, {{0x80000005u, {0}}});
    Animator* animator = AddAnimator();
    const StateMachineMessageSender& sender = animator->GetControllerPlayable()->GetMessageSender();
    EXPECT_TRUE(sender.SendStateMachineMessage(0x80000005u, 0, kOnStateMachineEnter));
    EXPECT_TRUE(sender.SendStateMachineMessage(0x80000005u, 0, kOnStateMachineExit));
    EXPECT_FALSE(sender.SendStateMachineMessage(0x80000005u, 1, kOnStateMachineEnter));
    EXPECT_EQ("MachineLogger enter -2147483643; MachineLogger exit -2147483643 playable; ", Probe("TakeStateLog"));
}

// A behaviour whose Awake empties the controller's behaviours leaves the playable
// without its data, with the error naming the behaviour's class.
TEST_F(StateMachineBehaviourTest, AResetDuringABehavioursAwakeIsReported)
{
    MonoBehaviour* hook = MakeBehaviourAsset("AwakeHookBehaviour", m_Made);
    SetBehaviours(*m_Controller, {hook->GetInstanceID()}, {{11, {0}}});
    int32_t calls = 0;
    s_Hook = [this, &calls] {
        ++calls;
        SetBehaviours(*m_Controller, {}, {});
    };
    LogCapture log;
    Animator* animator = AddAnimator();
    EXPECT_EQ(1, calls);
    EXPECT_EQ(1, log.Count("An animator Reset was caused during QuarnTests.AwakeHookBehaviour::Awake. This will lead to undefined behaviour"));
    ASSERT_NE(nullptr, animator->GetControllerPlayable());
    EXPECT_FALSE(animator->GetControllerPlayable()->IsInitialized());
    EXPECT_FALSE(animator->GetControllerPlayable()->HasStateMachineBehaviours());
    Frame(0.25);
}

// While the behaviours hear their messages no object may be destroyed at once; after
// the frame's messages it may again.
TEST_F(StateMachineBehaviourTest, DestroyingAtOnceIsRefusedDuringTheMessages)
{
    MonoBehaviour* hook = MakeBehaviourAsset("EnterHookBehaviour", m_Made);
    SetBehaviours(*m_Controller, {hook->GetInstanceID()}, {{11, {0}}});
    AddAnimator();
    GameObject* other = MakeGameObject("other");
    m_Holders.push_back(other);
    Component* victim = AddComponentWithoutChecks(*other, &Animator::s_TypeRecord);
    const int32_t victimID = victim->GetInstanceID();
    s_Hook = [victim] { DestroyObjectImmediate(victim); };
    LogCapture log;
    Frame(0.25);
    EXPECT_EQ("EnterHookBehaviour enter 11 0; ", Probe("TakeStateLog"));
    EXPECT_EQ(1, log.Count("Destroying components immediately is not permitted"));
    ASSERT_NE(nullptr, PPtr<Object>(victimID).Get());
    s_Hook = nullptr;
    DestroyObjectImmediate(victim);
    EXPECT_EQ(nullptr, PPtr<Object>(victimID).Get());
}

// A behaviour that unbinds the Animator ends the frame's messages at once: the state's
// behaviours of the next layer hear nothing, though the controller playable stays.
TEST_F(StateMachineBehaviourTest, ABehaviourThatUnbindsTheAnimatorEndsTheMessagesOfTheOtherLayers)
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layers[2] = {CreateLayerConstant(0, 0, heap), CreateLayerConstant(0, 0, heap)};
    layers[0]->m_DefaultWeight = 1.0f;
    layers[1]->m_DefaultWeight = 1.0f;
    AnimatorController* controller = NewTestObject<AnimatorController>();
    m_Made.push_back(controller);
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(m_Clip->GetInstanceID());
    controller->SetData(*CreateControllerConstant(2, layers, 1, &machine, nullptr, nullptr, heap), ControllerTOS{}, clips);
    MonoBehaviour* hook = MakeBehaviourAsset("EnterHookBehaviour", m_Made);
    MonoBehaviour* logger = MakeBehaviourAsset("StateLogger", m_Made);
    controller->GetBehaviourList().clear();
    for (MonoBehaviour* behaviour : {hook, logger})
    {
        BehaviourReference reference;
        reference.instanceID = behaviour->GetInstanceID();
        controller->GetBehaviourList().push_back(reference);
    }
    // The hook on the state in layer 0, the logger on the same state in layer 1.
    StateMachineBehaviourVectorDescription& description = controller->GetBehaviourDescriptionForEditing();
    description.Clear();
    description.m_StateMachineBehaviourRanges.push_back({StateKey{11, 0}, StateRange{0, 1}});
    description.m_StateMachineBehaviourRanges.push_back({StateKey{11, 1}, StateRange{1, 1}});
    description.m_StateMachineBehaviourIndices.push_back(0);
    description.m_StateMachineBehaviourIndices.push_back(1);
    controller->Awake(0);

    for (bool unbinds : {false, true})
    {
        SCOPED_TRACE(unbinds);
        GameObject* holder = MakeGameObject("animated");
        MakeGameObject("A", holder);
        m_Holders.push_back(holder);
        Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
        animator->SetRuntimeAnimatorController(controller);
        animator->GetGraph().Resolve()->Play();
        s_Hook = [animator, unbinds] {
            if (unbinds)
                animator->Unbind();
        };
        Frame(0.25);
        EXPECT_EQ(unbinds ? "EnterHookBehaviour enter 11 0; " : "EnterHookBehaviour enter 11 0; StateLogger enter 11 1; ", Probe("TakeStateLog"));
        EXPECT_NE(nullptr, animator->GetControllerPlayable());
        s_Hook = nullptr;
        DeleteGameObjectSubtree(holder);
        m_Holders.pop_back();
        GetPlayableManager().ProcessPendingCommands();
    }
}

namespace
{
// One layer over state 11, which plays the clip, with the trigger Go, the int Count and
// the float Speed.
AnimatorController* MakeParameterController(AnimationClip& clip)
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    const char* names[3] = {"Go", "Count", "Speed"};
    const uint32_t types[3] = {kTriggerType, kInt32Type, kFloatType};
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(types, 3, heap);
    ControllerTOS tos = {{11, "Idle"}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        values->m_ValueArray[i].m_ID = ComputeCRC32OfString(names[i]);
        tos[values->m_ValueArray[i].m_ID] = names[i];
    }
    ValueArray* defaults = CreateValueArray(values, heap);
    AnimatorController* controller = NewTestObject<AnimatorController>();
    controller->SetName("Parameters");
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip.GetInstanceID());
    controller->SetData(*CreateControllerConstant(1, &layer, 1, &machine, values, defaults, heap), tos, clips);
    controller->Awake(0);
    return controller;
}
} // namespace

// What a script sees of a bound Animator: parameter calls that refuse quietly, names
// hashed as the controller's ids, the parameter records, the layer, state and clip
// queries, a caller's clip list reused in place and a null one refused, the recorder's
// times that a script cannot set, the behaviours of a state without any, the
// transition record's eight words; a gone Animator raises on every call.
TEST(AnimationScriptCalls, ScriptsDriveAnAnimatorThroughTheCalls)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    AnimationClip* clip = NewTestObject<AnimationClip>();
    clip->SetName("Idle");
    AnimatorController* controller = MakeParameterController(*clip);
    GameObject* holder = MakeGameObject("driven");
    Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->EnsureInitialized());
    {
        CapturedLog log;
        EXPECT_EQ("0.00 0.00 0.50 3 True False | 0 0 True | 3 Go:Trigger Count:Int Speed:Float | 1 True True 1.00 True False False 11 | "
                  "1 1.00 Idle | 1 2 True System.ArgumentNullException:Value cannot be null.\nParameter name: clips | False -1.00 -1.00 -1.00 | "
                  "0 TurnLogger System.NullReferenceException:(null) | 32 0 | True True True",
            ProbeWith("AnimatorCalls", animator));
        EXPECT_EQ("", log.Text()) << "the Animator's parameter calls log nothing";
    }
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(animator);
    DestroyObjectImmediate(animator);
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "GoneAnimator");
    call.AddObject(wrapper);
    ManagedObjectPtr exception = nullptr;
    const std::string gone = call.InvokeReturningString(&exception).c_str();
    EXPECT_EQ(nullptr, exception);
    EXPECT_EQ("System.NullReferenceException: System.NullReferenceException: System.NullReferenceException: System.NullReferenceException: "
              "System.NullReferenceException:",
        gone);
    DeleteGameObjectSubtree(holder);
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
}

// Override controllers made and edited by scripts over a controller whose two states
// play one clip: the base resolved through another override, the distinct clips by
// index (none outside), overrides by name and by clip (an unknown name changes
// nothing), the effective clip list, a nested base refused, a gone one raising.
TEST(AnimationScriptCalls, ScriptsMakeAndEditOverrideControllers)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    AnimationClip* rest = NewTestObject<AnimationClip>();
    rest->SetName("Rest");
    AnimationClip* other = NewTestObject<AnimationClip>();
    other->SetName("Other");
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    BlendTreeConstant* trees[2] = {CreateSingleClipBlendTree(0, heap), CreateSingleClipBlendTree(1, heap)};
    StateConstant* states[2] = {CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &trees[0], 1, 11, 11, 11, 0, true, heap),
        CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &trees[1], 1, 12, 12, 12, 0, true, heap)};
    StateMachineConstant* machine = CreateStateMachineConstant(states, 2, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    AnimatorController* controller = NewTestObject<AnimatorController>();
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(rest->GetInstanceID());
    clips.push_back(rest->GetInstanceID());
    controller->SetData(*CreateControllerConstant(1, &layer, 1, &machine, nullptr, nullptr, heap), ControllerTOS{}, clips);
    controller->Awake(0);
    {
        CapturedLog log;
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, "ControllerCalls");
        call.AddObject(scripting::GetManagedWrapper(controller));
        call.AddObject(scripting::GetManagedWrapper(other));
        ManagedObjectPtr exception = nullptr;
        const std::string text = call.InvokeReturningString(&exception).c_str();
        EXPECT_EQ(nullptr, exception);
        EXPECT_EQ("2 True Rest | True True True 1 0 | True True Rest | Rest True True Other Other Other 1 Rest>Other Rest True | True | "
                  "System.NullReferenceException: System.NullReferenceException:",
            text);
        EXPECT_EQ(1u, log.Count("Cannot nest AnimatorOverrideController")) << log.Text();
    }
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(other);
    DestroyObjectImmediate(rest);
}

// Script graphs of the animation playables; the controller playable's parameter calls
// on a playable the controller does not drive warn, with the name or "Hash %d", and a
// destroyed playable raises before anything is warned of.
TEST(AnimationScriptCalls, ScriptGraphsOfAnimationPlayables)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    AnimationClip* clip = NewTestObject<AnimationClip>();
    clip->SetName("Idle");
    AnimatorController* controller = MakeParameterController(*clip);
    GameObject* holder = MakeGameObject("driven");
    Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    {
        CapturedLog log;
        ManagedMethodCall call;
        call.ConstructForMethodByName(s_Probe, "PlayableCalls");
        call.AddObject(scripting::GetManagedWrapper(animator));
        call.AddObject(scripting::GetManagedWrapper(controller));
        call.AddObject(scripting::GetManagedWrapper(clip));
        ManagedObjectPtr exception = nullptr;
        const std::string text = call.InvokeReturningString(&exception).c_str();
        EXPECT_EQ(nullptr, exception);
        const std::string gone = "System.InvalidOperationException:The playable passed as an argument is invalid. It may have been deleted.";
        EXPECT_EQ("3 True True | 3 2 False False True True | 2 1 | True 1.00 0.00 0.00 0.00 3 3 | " + gone + " " + gone + " " + gone +
                      " | System.InvalidOperationException True 3 False 2",
            text);
        EXPECT_EQ(1u, log.Count("Parameter 'Missing' does not exist.")) << log.Text();
        EXPECT_EQ(1u, log.Count("Parameter 'Hash 7' does not exist.")) << log.Text();
        EXPECT_EQ(0u, log.Count("Speed")) << "a destroyed playable warns of nothing";
    }
    DeleteGameObjectSubtree(holder);
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
}

// Without the AnimatorControllerParameter class in the module's table both parameter
// lists raise instead of making arrays of nothing; with it they are made.
TEST(AnimationScriptCalls, ParameterListsWithoutTheirClassRaise)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    AnimationClip* clip = NewTestObject<AnimationClip>();
    clip->SetName("Idle");
    AnimatorController* controller = MakeParameterController(*clip);
    GameObject* holder = MakeGameObject("listed");
    Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*holder, &Animator::s_TypeRecord));
    animator->SetRuntimeAnimatorController(controller);
    auto call = [&] {
        ManagedMethodCall method;
        method.ConstructForMethodByName(s_Probe, "ParameterLists");
        method.AddObject(scripting::GetManagedWrapper(animator));
        method.AddObject(scripting::GetManagedWrapper(controller));
        ManagedObjectPtr exception = nullptr;
        const std::string text = method.InvokeReturningString(&exception).c_str();
        EXPECT_EQ(nullptr, exception);
        return text;
    };
    auto& table = const_cast<AnimationModuleScriptingClasses&>(*GetAnimationModuleScriptingClasses());
    ManagedClassPtr kept = table.classes[AnimationModuleScriptingClasses::kAnimatorControllerParameter];
    table.classes[AnimationModuleScriptingClasses::kAnimatorControllerParameter] = nullptr;
    const std::string refused = call();
    table.classes[AnimationModuleScriptingClasses::kAnimatorControllerParameter] = kept;
    const std::string message = "Cannot unmarshal. No scripting class type for element!";
    EXPECT_EQ("QuarnEngine.QuarnException:" + message + " | System.ArgumentException:" + message, refused);
    EXPECT_EQ("none | none", call());
    DeleteGameObjectSubtree(holder);
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
}

namespace
{
FloatCurve FieldCurve(const char* attribute, float from, float to)
{
    FloatCurve curve;
    curve.attribute = attribute;
    curve.curve.AddKey(KeyframeTpl<float>(0.0f, from));
    curve.curve.AddKey(KeyframeTpl<float>(1.0f, to));
    return curve;
}

std::string ReadFields(ManagedObjectPtr target)
{
    ManagedMethodCall call;
    call.ConstructForInstanceMethodByName(target, "Read");
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningString(&exception).c_str();
}
} // namespace

// A clip drives the float, nested float, double and bool fields its curves name; int
// fields and missing names are left out and the rest still apply; through the module
// interface a set is made, applied and freed, and a null clip or object gives nothing.
TEST(AnimationScriptCalls, ClipCurvesDriveTheScriptFieldsTheyName)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    ManagedClassPtr klass = scripting::FindClass("AnimationProbe.dll", "QuarnTests", "FieldTarget");
    ASSERT_NE(nullptr, klass);
    ManagedObjectPtr target = scripting::CreateObject(klass);
    AnimationClip* clip = NewTestObject<AnimationClip>();
    for (const FloatCurve& curve : {FieldCurve("gain", 0.0f, 2.0f), FieldCurve("inner.gain", 1.0f, 3.0f), FieldCurve("count", 5.0f, 5.0f),
             FieldCurve("inner.count", 4.0f, 4.0f), FieldCurve("missing", 1.0f, 1.0f), FieldCurve("level", 0.0f, 4.0f), FieldCurve("on", 0.0f, 1.0f)})
        clip->GetFloatCurves().push_back(curve);
    AnimatedScriptFieldSet* set = AnimatedScriptFieldSet::Create(clip, target);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(4u, set->GetFieldCount()) << "gain, inner.gain, level and on";
    set->Apply(target, 0.5f);
    EXPECT_EQ("1.00 2.00 0 0 2.00 True", ReadFields(target));
    set->Apply(nullptr, 1.0f);
    EXPECT_EQ("1.00 2.00 0 0 2.00 True", ReadFields(target)) << "a null object gets nothing";
    AnimatedScriptFieldSet::Destroy(set);
    EXPECT_EQ(nullptr, AnimatedScriptFieldSet::Create(nullptr, target));
    AnimatedScriptFieldSet* unbound = AnimatedScriptFieldSet::Create(clip, nullptr);
    ASSERT_NE(nullptr, unbound);
    EXPECT_EQ(0u, unbound->GetFieldCount());
    AnimatedScriptFieldSet::Destroy(unbound);

    const bool started = GetAnimationModule() == nullptr;
    if (started)
        InitializeAnimationModule();
    InstallAnimatedScriptFields();
    AnimationModuleInterface* module = GetAnimationModule();
    ASSERT_NE(nullptr, module);
    void* properties = module->CreateAnimatedProperties(clip, target);
    ASSERT_NE(nullptr, properties);
    module->EvaluateAnimatedProperties(properties, target, 1.0f);
    EXPECT_EQ("2.00 3.00 0 0 4.00 True", ReadFields(target));
    module->DestroyAnimatedProperties(properties);
    EXPECT_EQ(nullptr, module->CreateAnimatedProperties(nullptr, target));
    UninstallAnimatedScriptFields();
    if (started)
        CleanupAnimationModule();
    DestroyObjectImmediate(clip);
}

// The Animator's behaviour queries: by class over its controller playables (a shared
// behaviour's one instance, a clone per Animator otherwise), and by state and layer in
// the state's order, a missing entry and a state without behaviours giving none.
TEST_F(StateMachineBehaviourTest, TheAnimatorFindsItsBehavioursByClassAndByState)
{
    MonoBehaviour* own = MakeBehaviourAsset("StateLogger", m_Made);
    MonoBehaviour* shared = MakeBehaviourAsset("SharedStateLogger", m_Made);
    SetBehaviours(*m_Controller, {own->GetInstanceID(), shared->GetInstanceID(), 0}, {{11, {0}}, {12, {1, 2, 0}}});
    Animator* animator = AddAnimator();
    ASSERT_NE(nullptr, animator->GetControllerPlayable());
    const dynamic_array<int32_t> instances = animator->GetControllerPlayable()->GetBehaviourInstances();
    ManagedClassPtr sharedClass = scripting::FindClass("AnimationProbe.dll", "QuarnTests", "SharedStateLogger");
    ManagedClassPtr base = GetAnimationModuleScriptingClasses()->GetStateMachineBehaviourClass();
    EXPECT_EQ(PPtr<Object>(shared->GetInstanceID()).Get(), animator->GetBehaviour(sharedClass));
    EXPECT_EQ(PPtr<Object>(instances[0]).Get(), animator->GetBehaviour(base)) << "the first in list order";
    EXPECT_EQ(2u, animator->GetBehaviours(base).size());
    struct Case
    {
        uint32_t state;
        int32_t layer;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {{12, 0, {shared->GetInstanceID(), instances[0]}}, {11, 0, {instances[0]}}, {11, 1, {}}, {99, 0, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        dynamic_array<int32_t> ids(kMemDynamicArray);
        animator->GetBehavioursByKey(c.state, c.layer, ids);
        EXPECT_EQ(c.ids, std::vector<int32_t>(ids.begin(), ids.end()));
    }
}

// Play is CrossFade with no duration and no transition time.
TEST(AnimationScriptCalls, PlayIsACrossFadeOfNoDuration)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    AnimationClip* clip = NewTestObject<AnimationClip>();
    AnimatorController* controller = MakeParameterController(*clip);
    GameObject* holders[2] = {MakeGameObject("played"), MakeGameObject("faded")};
    Animator* animators[2];
    for (int i = 0; i < 2; ++i)
    {
        animators[i] = static_cast<Animator*>(AddComponentWithoutChecks(*holders[i], &Animator::s_TypeRecord));
        animators[i]->SetRuntimeAnimatorController(controller);
        ASSERT_TRUE(animators[i]->EnsureInitialized());
    }
    ManagedMethodCall call;
    call.ConstructForMethodByName(s_Probe, "PlayAndCrossFade");
    call.AddObject(scripting::GetManagedWrapper(animators[0]));
    call.AddObject(scripting::GetManagedWrapper(animators[1]));
    ManagedObjectPtr exception = nullptr;
    EXPECT_EQ("0.25 0.25 False False True", std::string(call.InvokeReturningString(&exception).c_str()));
    EXPECT_EQ(nullptr, exception);
    for (GameObject* holder : holders)
        DeleteGameObjectSubtree(holder);
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(clip);
}

// AnimatorUtility's calls: a missing GameObject raises; an Animator without an avatar is
// left in its form.
TEST(AnimationScriptCalls, AnimatorUtilityRaisesForNoGameObject)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    EXPECT_EQ("System.NullReferenceException: System.NullReferenceException: True True", Probe("UtilityCalls"));
}

namespace
{
// One layer over state 11, which plays the clip with foot IK on or off.
AnimatorController* MakeFootIKController(AnimationClip& clip, bool ikOnFeet)
{
    LinearRuntimeAllocator heap{4096, kMemAnimation};
    BlendTreeConstant* tree = CreateSingleClipBlendTree(0, heap);
    StateConstant* state = CreateStateConstant(nullptr, 0, 0, ikOnFeet, true, false, 1, 0, 0, 0, 0, &tree, 1, 11, 11, 11, 0, true, heap);
    StateMachineConstant* machine = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
    LayerConstant* layer = CreateLayerConstant(0, 0, heap);
    layer->m_DefaultWeight = 1.0f;
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(nullptr, 0, heap);
    ValueArray* defaults = CreateValueArray(values, heap);
    AnimatorController* controller = NewTestObject<AnimatorController>();
    controller->SetName("FootIK");
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(clip.GetInstanceID());
    controller->SetData(*CreateControllerConstant(1, &layer, 1, &machine, values, defaults, heap), ControllerTOS{{11, "Walk"}}, clips);
    controller->Awake(0);
    return controller;
}
} // namespace

// The pose pass of a humanoid Animator hands the foot-IK wish of what it evaluated (the
// playing state's setting) to the avatar's input, which the retarget step reads.
TEST(AnimationScriptCalls, ThePosePassPassesTheStatesFootIKToTheAvatar)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    for (const bool ikOnFeet : {true, false})
    {
        animtest::Robot robot = animtest::MakeRobot();
        Avatar* avatar = NewTestObject<Avatar>();
        AvatarBuildOptions options;
        options.avatarType = AvatarBuildOptions::kHumanoid;
        ASSERT_EQ("", EngineString(AvatarBuilder::BuildAvatar(*avatar, *robot.Root(), robot.description, options)));
        AnimationClip* clip = NewTestObject<AnimationClip>();
        clip->SetName("Walk");
        AnimatorController* controller = MakeFootIKController(*clip, ikOnFeet);
        Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*robot.Root(), &Animator::s_TypeRecord));
        animator->SetAvatar(avatar);
        animator->SetRuntimeAnimatorController(controller);
        ASSERT_TRUE(animator->EnsureInitialized());
        ASSERT_TRUE(animator->IsHuman());
        animator->GetGraph().Resolve()->Play();
        for (int frame = 0; frame < 2; ++frame)
        {
            GetPlayableManager().RunStage(3, 0.1, 0, 0);
            GetPlayableManager().RunStage(4, 0.1, 0, 0);
        }
        ASSERT_NE(nullptr, animator->GetAvatarInput());
        EXPECT_EQ(ikOnFeet, animator->GetAvatarInput()->m_FootIK) << ikOnFeet;
        DeleteGameObjectSubtree(robot.Root());
        GetPlayableManager().ProcessPendingCommands();
        DestroyObjectImmediate(controller);
        DestroyObjectImmediate(clip);
        DestroyObjectImmediate(avatar);
    }
}

namespace
{
// Two layers, each over its own state playing one clip: the base layer with the full
// body mask, the upper one (weight 1) with every part but the root, so that it does
// not move the mass centre.
AnimatorController* MakeUpperLayerController(AnimationClip& base, AnimationClip& upper)
{
    LinearRuntimeAllocator heap{8192, kMemAnimation};
    StateMachineConstant* machines[2];
    LayerConstant* layers[2];
    for (uint32_t i = 0; i < 2; ++i)
    {
        BlendTreeConstant* tree = CreateSingleClipBlendTree(i, heap);
        StateConstant* state = CreateStateConstant(nullptr, 0, 0, false, true, false, 1, 0, 0, 0, 0, &tree, 1, 11 + i, 11 + i, 11 + i, 0, true, heap);
        machines[i] = CreateStateMachineConstant(&state, 1, 0, nullptr, 0, nullptr, 0, 1, heap);
        layers[i] = CreateLayerConstant(i, 0, heap);
        layers[i]->m_DefaultWeight = 1.0f;
        layers[i]->m_BodyMask = FullHumanPoseMask();
    }
    layers[1]->m_BodyMask.SetBit(HumanPoseMask::kRootBit, false);
    ValueArrayConstant* values = CreateValueArrayConstantFromTypes(nullptr, 0, heap);
    ValueArray* defaults = CreateValueArray(values, heap);
    AnimatorController* controller = NewTestObject<AnimatorController>();
    controller->SetName("UpperLayer");
    dynamic_array<int32_t> clips(kMemDynamicArray);
    clips.push_back(base.GetInstanceID());
    clips.push_back(upper.GetInstanceID());
    controller->SetData(*CreateControllerConstant(2, layers, 2, machines, values, defaults, heap), ControllerTOS{{11, "Base"}, {12, "Upper"}}, clips);
    controller->Awake(0);
    return controller;
}

GenericBinding MuscleBinding(int32_t muscle)
{
    GenericBinding binding;
    binding.typeID = kAnimatorClassID;
    binding.customType = kMuscleBindingType;
    binding.attribute = uint32_t(kFirstMuscleBinding + muscle);
    return binding;
}
} // namespace

// A humanoid's upper layer that leaves the mass centre alone still poses the body: the
// retargeted pose takes its muscles and goals from all layers, and only the body's
// placement from the layers that move the mass centre.
TEST(AnimationScriptCalls, AnUpperLayerOutsideTheMassCentrePosesTheHumanoid)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    constexpr int32_t kArm = 39, kSpine = 0;
    animtest::Robot robot = animtest::MakeRobot();
    Avatar* avatar = NewTestObject<Avatar>();
    AvatarBuildOptions options;
    options.avatarType = AvatarBuildOptions::kHumanoid;
    ASSERT_EQ("", EngineString(AvatarBuilder::BuildAvatar(*avatar, *robot.Root(), robot.description, options)));
    auto* base = new animtest::SetClip();
    Object::AssignNewInstanceID(base);
    base->Float(MuscleBinding(kSpine), 0.25f, 0.25f).Build();
    auto* upper = new animtest::SetClip();
    Object::AssignNewInstanceID(upper);
    upper->Float(MuscleBinding(kArm), 0.5f, 0.5f).Build();
    AnimatorController* controller = MakeUpperLayerController(*base, *upper);
    Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(*robot.Root(), &Animator::s_TypeRecord));
    animator->SetAvatar(avatar);
    animator->SetRuntimeAnimatorController(controller);
    ASSERT_TRUE(animator->EnsureInitialized());
    ASSERT_TRUE(animator->IsHuman());
    animator->GetGraph().Resolve()->Play();
    for (int frame = 0; frame < 2; ++frame)
    {
        GetPlayableManager().RunStage(3, 0.1, 0, 0);
        GetPlayableManager().RunStage(4, 0.1, 0, 0);
    }
    const AnimationNodeState* state = animator->GetNodeState();
    ASSERT_NE(nullptr, state);
    ASSERT_NE(nullptr, state->m_SecondHumanPose);
    // The blend of all layers, and the one of the mass-centre layers.
    EXPECT_FLOAT_EQ(0.5f, state->m_HumanPose->m_DoFArray[kArm]);
    EXPECT_FLOAT_EQ(0.0f, state->m_SecondHumanPose->m_DoFArray[kArm]);
    const AvatarOutput* output = animator->GetAvatarOutput();
    ASSERT_NE(nullptr, output);
    ASSERT_NE(nullptr, output->m_HumanPose);
    // The pose applied to the skeleton, and the base one the mass centre followed.
    EXPECT_FLOAT_EQ(0.5f, output->m_HumanPose->m_DoFArray[kArm]);
    EXPECT_FLOAT_EQ(0.0f, output->m_BaseHumanPose->m_DoFArray[kArm]);
    EXPECT_FLOAT_EQ(0.25f, output->m_BaseHumanPose->m_DoFArray[kSpine]);
    DeleteGameObjectSubtree(robot.Root());
    GetPlayableManager().ProcessPendingCommands();
    DestroyObjectImmediate(controller);
    DestroyObjectImmediate(upper);
    DestroyObjectImmediate(base);
    DestroyObjectImmediate(avatar);
}

// An Animator finds its avatar's skeleton below its own Transform by path and binds
// there: on an empty parent of the model it poses the model as it does on the model
// itself, its avatar root being the model's; without an avatar its own Transform is
// the root and the clip's path names nothing below it.
TEST(AnimationScriptCalls, AnAnimatorBindsWhereItsAvatarsSkeletonIsRooted)
{
    ASSERT_TRUE(EnsureAnimationScriptRuntime());
    const struct
    {
        const char* what;
        bool onHolder;
        bool withAvatar;
        bool modelIsRoot;
        bool posed;
    } cases[] = {
        {"on the model's empty parent", true, true, true, true},
        {"on the model", false, true, true, true},
        {"on the parent without an avatar", true, false, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The avatar is made from the model alone, which then goes below the holder.
        GameObject* model = MakeGameObject("Model");
        GameObject* hips = MakeGameObject("Hips", model);
        MakeGameObject("Spine", hips);
        hips->GetTransformPtr()->SetLocalPosition(Vector3f(0.0f, 1.0f, 0.0f));
        Avatar* avatar = NewTestObject<Avatar>();
        ASSERT_STREQ("", AvatarBuilder::BuildAvatar(*avatar, *model, HumanDescription(), AvatarBuildOptions()).c_str());
        GameObject* holder = MakeGameObject("Holder");
        model->GetTransformPtr()->SetParent(holder->GetTransformPtr());
        auto* clip = new animtest::SetClip();
        Object::AssignNewInstanceID(clip);
        clip->Position("Hips", Vector3f(0.0f, 3.0f, 0.0f), Vector3f(0.0f, 3.0f, 0.0f)).Build();
        AnimatorController* controller = MakeFootIKController(*clip, false);
        Animator* animator = static_cast<Animator*>(AddComponentWithoutChecks(c.onHolder ? *holder : *model, &Animator::s_TypeRecord));
        if (c.withAvatar)
            animator->SetAvatar(avatar);
        animator->SetRuntimeAnimatorController(controller);
        ASSERT_TRUE(animator->EnsureInitialized());
        EXPECT_EQ((c.modelIsRoot ? model : holder)->GetTransformPtr(), animator->GetAvatarRoot());
        if (PlayableGraph* graph = animator->GetGraph().Resolve())
            graph->Play();
        for (int frame = 0; frame < 2; ++frame)
        {
            GetPlayableManager().RunStage(3, 0.1, 0, 0);
            GetPlayableManager().RunStage(4, 0.1, 0, 0);
        }
        EXPECT_FLOAT_EQ(c.posed ? 3.0f : 1.0f, hips->GetTransformPtr()->GetLocalPosition().y);
        EXPECT_FLOAT_EQ(0.0f, holder->GetTransformPtr()->GetLocalPosition().y) << "nothing moves the holder";
        DeleteGameObjectSubtree(holder);
        GetPlayableManager().ProcessPendingCommands();
        DestroyObjectImmediate(controller);
        DestroyObjectImmediate(clip);
        DestroyObjectImmediate(avatar);
    }
}
