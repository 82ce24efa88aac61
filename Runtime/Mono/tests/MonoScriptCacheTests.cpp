#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

MonoManager* GetLoadedTestMonoManager();

// A script message with an integer parameter, numbered with the others at start-up.
MessageDescriptor kOnProbeIntMessage("OnProbeIntMessage", MessageOption::ScriptCallable, &MessageParameterTypes::Int);
// Script messages whose data is an engine object.
MessageDescriptor kOnProbeComponentMessage("OnProbeComponentMessage", MessageOption::ScriptCallable, &Behaviour::s_TypeRecord);
MessageDescriptor kOnProbeTransformMessage("OnProbeTransformMessage", MessageOption::ScriptCallable, &Transform::s_TypeRecord);

namespace
{
MonoClass* Script(const char* name)
{
    return scripting::FindClass("GameScripts.dll", "Game", name);
}

class ScriptCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        // Earlier cases may have dropped images with a partial mask.
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
        ASSERT_NE(nullptr, Script("PlainStart"));
    }

    // A new cache of its own (not entered into the map), released by the case.
    MonoScriptCache* Build(const char* name) { return MonoScriptCache::Create(Script(name), nullptr, 7); }

    MonoManager* manager = nullptr;
};
} // namespace

TEST_F(ScriptCacheTest, ClassesAreClassifiedOnce)
{
    const struct
    {
        MonoClass* klass;
        int32_t type;
    } kCases[] = {
        {nullptr, kScriptTypeClassMissing},
        {Script("GenericScript`1"), kScriptTypeClassIsGeneric},
        {Script("AbstractScript"), kScriptTypeClassIsAbstract},
        {Script("NotAScript"), kScriptTypeNotDerived},
        {Script("PlainStart"), kScriptTypeMonoBehaviour},
        {Script("VovizaScript"), kScriptTypeZuvuvezuvoVoviza},
    };
    for (const auto& entry : kCases)
    {
        MonoScriptCache* cache = MonoScriptCache::Create(entry.klass, nullptr, 0);
        EXPECT_EQ(entry.type, cache->GetScriptType()) << (entry.klass != nullptr ? scripting::GetClassName(entry.klass) : "null");
        EXPECT_EQ(IsValidScriptType(entry.type), !cache->GetMethods().empty());
        cache->Release();
    }
    EXPECT_EQ("The referenced script on this Behaviour is missing!", std::string(GetScriptTypeErrorMessage(-7, "X").c_str()));
    EXPECT_EQ("The class named 'Unknown' is abstract. The script class can't be abstract!",
        std::string(GetScriptTypeErrorMessage(-4, "").c_str()));
    EXPECT_EQ("", std::string(GetScriptTypeErrorMessage(0, "X").c_str()));
}

TEST_F(ScriptCacheTest, ScriptMethodsFollowTheirRules)
{
    CapturedLog log;
    MonoScriptCache* coroutine = Build("CoroutineStart");
    EXPECT_EQ(nullptr, coroutine->GetMethod(kScriptMethodStart));
    EXPECT_NE(nullptr, coroutine->GetMethod(kScriptMethodCoroutineStart));
    EXPECT_EQ(nullptr, coroutine->GetMethod(kScriptMethodUpdate));
    EXPECT_NE(nullptr, coroutine->GetMethod(kScriptMethodLateUpdate));
    EXPECT_TRUE(log.Contains("Script error (CoroutineStart): Update() can not be a coroutine."));
    EXPECT_FALSE(log.Contains("Start() can not be a coroutine."));

    MonoScriptCache* plain = Build("PlainStart");
    EXPECT_NE(nullptr, plain->GetMethod(kScriptMethodStart));
    EXPECT_EQ(plain->GetMethod(kScriptMethodStart), plain->GetMethod(kScriptMethodCoroutineStart));
    EXPECT_EQ(7, plain->GetExecutionOrder());

    MonoScriptCache* parameter = Build("ParameterUpdate");
    EXPECT_EQ(nullptr, parameter->GetMethod(kScriptMethodUpdate));
    EXPECT_TRUE(log.Contains("Script error (ParameterUpdate): Update() can not take parameters."));

    MonoScriptCache* isStatic = Build("StaticUpdate");
    EXPECT_EQ(nullptr, isStatic->GetMethod(kScriptMethodUpdate));
    EXPECT_FALSE(log.Contains("(StaticUpdate)"));

    MonoScriptCache* derived = Build("DerivedEnable");
    ASSERT_NE(nullptr, derived->GetMethod(kScriptMethodOnEnable));
    EXPECT_EQ(Script("DerivedEnable"), scripting::GetMethodClass(derived->GetMethod(kScriptMethodOnEnable)));
    EXPECT_EQ(Script("BaseEnable"), scripting::GetMethodClass(derived->GetMethod(kScriptMethodOnDisable)));

    MonoScriptCache* shortImage = Build("ShortRenderImage");
    EXPECT_EQ(nullptr, shortImage->GetMethod(kScriptMethodOnRenderImage));
    EXPECT_TRUE(log.Contains("Script error (ShortRenderImage): OnRenderImage.\nThe function must have exactly 2 parameters.\n"
                             "The function will be ignored."));
    // A parameter may be declared as a base class of the expected one.
    MonoScriptCache* goodImage = Build("GoodRenderImage");
    EXPECT_NE(nullptr, goodImage->GetMethod(kScriptMethodOnRenderImage));

    MonoScriptCache* goodAudio = Build("GoodAudioFilter");
    EXPECT_NE(nullptr, goodAudio->GetMethod(kScriptMethodOnAudioFilterRead));
    MonoScriptCache* badAudio = Build("BadAudioFilter");
    EXPECT_EQ(nullptr, badAudio->GetMethod(kScriptMethodOnAudioFilterRead));
    EXPECT_TRUE(log.Contains("Script error(BadAudioFilter): OnAudioFilterRead.\nThe function parameters have to be of type: "
                             "Single[] and Int32.\nThe function will be ignored."));

    for (MonoScriptCache* cache : {coroutine, plain, parameter, isStatic, derived, shortImage, goodImage, goodAudio, badAudio})
        cache->Release();
}

// Each refused message method is logged once, with its reason and the line that names
// the reason, and leaves its entry empty.
TEST_F(ScriptCacheTest, RefusedMessageMethodsNameTheirReason)
{
    CapturedLog log;
    MonoScriptCache* cache = Build("RefusedMessages");
    ASSERT_NE(nullptr, cache);
    const struct
    {
        const MessageDescriptor& message;
        const char* reason;
        int line;
    } cases[] = {
        {kOnTransformParentChanged, "The message must have 0 or 1 parameters.\n", 177},
        {kOnTransformChildrenChanged, "The message may not have any parameters.\n", 186},
        {kOnProbeIntMessage, "This message parameter has to be of type: int\n", 243},
        {kOnProbeComponentMessage, "This message parameter has to be of type: Behaviour\n", 243},
    };
    for (const auto& test : cases)
    {
        ASSERT_GE(test.message.messageIndex, 0) << test.message.name;
        EXPECT_EQ(nullptr, cache->GetMethod(kScriptMethodCount + test.message.messageIndex)) << test.message.name;
        const std::string text = std::string("Script error: ") + test.message.name + "\n" + test.reason + "The message will be ignored.";
        EXPECT_EQ(1u, log.Count(text)) << test.message.name;
        const size_t at = log.Text().find(text);
        ASSERT_NE(std::string::npos, at) << test.message.name;
        const size_t line = log.Text().find("Line: ", at);
        ASSERT_NE(std::string::npos, line) << test.message.name;
        EXPECT_EQ(test.line, std::atoi(log.Text().c_str() + line + 6)) << test.message.name;
    }
    cache->Release();

    MonoScriptCache* accepted = Build("EngineParameterMessages");
    ASSERT_NE(nullptr, accepted);
    for (const MessageDescriptor* message : {&kOnProbeComponentMessage, &kOnProbeTransformMessage})
        EXPECT_NE(nullptr, accepted->GetMethod(kScriptMethodCount + message->messageIndex)) << message->name;
    accepted->Release();
}

namespace
{
int s_CheckCalls = 0;
MonoScriptCache* s_Created = nullptr;
MonoMethod* RecordingCheck(MonoMethod* method, MonoClass*, Object*)
{
    ++s_CheckCalls;
    return method;
}
void RecordCreated(MonoScriptCache* cache)
{
    s_Created = cache;
    cache->isStateMachineBehaviour = true;
}
} // namespace

TEST_F(ScriptCacheTest, ARegisteredScriptMethodAndTheCreationCallbackTakePart)
{
    RegisterScriptMethod(kScriptMethodFirstAnimationEntry, RecordingCheck, "OnStateEnter");
    GetGlobalCallbacks().scriptCacheCreated.Register(RecordCreated);
    MonoScriptCache* cache = Build("StateProbe");
    GetGlobalCallbacks().scriptCacheCreated.Unregister(RecordCreated);
    RegisterScriptMethod(kScriptMethodFirstAnimationEntry, nullptr, nullptr);
    EXPECT_EQ(1, s_CheckCalls);
    EXPECT_NE(nullptr, cache->GetMethod(kScriptMethodFirstAnimationEntry));
    EXPECT_EQ(cache, s_Created);
    EXPECT_TRUE(cache->isStateMachineBehaviour);
    cache->Release();
}

TEST_F(ScriptCacheTest, OnlyAZeroExecutionOrderIsAskedOfTheAttributeHelper)
{
    const struct
    {
        const char* name;
        int32_t given;
        int32_t expected;
    } kCases[] = {
        {"EarlyStart", 0, -100}, // the helper's answer
        {"EarlyStart", 7, 7},    // a given order is kept
        {"PlainStart", 0, 0},
    };
    for (const auto& entry : kCases)
    {
        MonoScriptCache* cache = MonoScriptCache::Create(Script(entry.name), nullptr, entry.given);
        EXPECT_EQ(entry.expected, cache->GetExecutionOrder()) << entry.name << " " << entry.given;
        cache->Release();
    }
}

TEST_F(ScriptCacheTest, CachesAreSharedPerClassAndFreedWithTheirLastUser)
{
    MonoClass* klass = Script("LifecycleProbe");
    MonoScriptCache* first = GetOrCreateMonoScriptCache(klass, false, nullptr, 0);
    first->Retain();
    MonoScriptCache* second = GetOrCreateMonoScriptCache(klass, false, nullptr, 5);
    ASSERT_EQ(first, second);
    EXPECT_EQ(5, first->GetExecutionOrder());
    second->Retain();
    // Created with one, two users: three.
    EXPECT_EQ(3, first->GetRefCount());
    const uint64_t key = first->GetKey();
    EXPECT_EQ(~uint64_t(reinterpret_cast<uintptr_t>(klass)), key);
    EXPECT_EQ(first, manager->FindScriptCache(key));
    first->Release();
    EXPECT_EQ(first, manager->FindScriptCache(key));
    second->Release();
    EXPECT_EQ(nullptr, manager->FindScriptCache(key));

    // The null class has one shared cache too.
    MonoScriptCache* missing = GetOrCreateMonoScriptCache(nullptr, false, nullptr, 0);
    missing->Retain();
    EXPECT_EQ(missing, GetOrCreateMonoScriptCache(nullptr, false, nullptr, 0));
    EXPECT_EQ(~uint64_t(0), missing->GetKey());
    missing->Release();
    EXPECT_EQ(nullptr, manager->FindScriptCache(~uint64_t(0)));
}
