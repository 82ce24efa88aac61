#pragma once

// The scripting tests' runtime with the network probe scripts (tests/managed/), and a
// GameObject holding one probe script, for tests whose views or calls reach scripts.

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

constexpr const char* kNetworkProbeAssembly = "NetworkProbe.dll";

// Loads the runtime and the probe scripts once for the test binary. False (after a
// test failure) when they cannot be loaded.
inline bool EnsureNetworkScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({}, kNetworkProbeAssembly);
    const bool loaded = manager != nullptr && manager->ReloadAssembly() == 0 &&
                        scripting::FindClass(kNetworkProbeAssembly, "QuarnTests", "StateTimeProbe") != nullptr;
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    if (!loaded)
    {
        ADD_FAILURE() << "the network probe scripts did not load";
        return false;
    }
    s_State = 1;
    return true;
}

// A static int method of a probe class, called with no arguments.
inline int32_t CallProbeInt(const char* className, const char* method)
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames(kNetworkProbeAssembly, "QuarnTests", className, method));
    ManagedObjectPtr exception = nullptr;
    return call.InvokeReturningInt(&exception);
}

// An active GameObject "Probe" with the probe script of the class, its instance made.
struct ProbeScript
{
    MonoScript* script = nullptr;
    GameObject* holder = nullptr;
    MonoBehaviour* behaviour = nullptr;
    std::vector<MonoScript*> addedScripts;

    explicit ProbeScript(const char* className)
    {
        script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className, "QuarnTests", kNetworkProbeAssembly, false);
        script->Awake(kAwakeDefault);
        holder = CreateGameObjectWithHideFlags("Probe", false, 0, "Transform", nullptr);
        behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*holder, &MonoBehaviour::s_TypeRecord));
        behaviour->SetScript(script->GetInstanceID(), nullptr);
        holder->Activate();
    }
    ~ProbeScript()
    {
        DestroyObjectImmediate(holder);
        script->CleanupOnMainThread();
        DeleteObject(script);
        for (MonoScript* added : addedScripts)
        {
            added->CleanupOnMainThread();
            DeleteObject(added);
        }
    }

    // One more script of the class on the same GameObject, after the ones it has.
    MonoBehaviour* AddScript(const char* className)
    {
        MonoScript* added = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        added->Init(EngineString(), className, "QuarnTests", kNetworkProbeAssembly, false);
        added->Awake(kAwakeDefault);
        addedScripts.push_back(added);
        MonoBehaviour* addedBehaviour =
            static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*holder, &MonoBehaviour::s_TypeRecord));
        addedBehaviour->SetScript(added->GetInstanceID(), nullptr);
        return addedBehaviour;
    }
    ProbeScript(const ProbeScript&) = delete;
    ProbeScript& operator=(const ProbeScript&) = delete;
};
