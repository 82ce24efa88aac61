#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class LoadAwakeQueue;

// The static managed methods the build tagged to run as the game starts: some before
// the first scene's objects wake up, some once it has loaded. Each point runs the
// engine's own list, then the game's, in stored order (never sorted or filtered). One
// instance, in manager slot 18, read from "globalgamemanagers". Main thread.
class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 300;

    struct ClassInfo
    {
        int32_t m_AssemblyNameIndex = 0;
        int32_t m_NamespaceIndex = 0;
        EngineString m_ClassName;
        int32_t m_NumOfMethods = 0;
        int32_t m_MethodIndex = 0;
        bool m_IsQuarnClass = false;

        static const char* GetTypeString() { return "ClassInfo"; }
        static constexpr size_t kMinimumSerializedSize = 24;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };
    struct ClassMethodInfo
    {
        int32_t m_ClassIndex = 0;
        EngineString m_MethodName;
        int32_t m_OrderNumber = 0;

        static const char* GetTypeString() { return "ClassMethodInfo"; }
        static constexpr size_t kMinimumSerializedSize = 12;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer);
    };

    RuntimeInitializeOnLoadManager(MemoryLabel label, CreationMode mode);
    ~RuntimeInitializeOnLoadManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Runs the before pair (engine list, then game list) or the after pair.
    void ExecuteMethods(bool before);
    // Calls each listed method by its index into m_ClassMethodInfos, in list order,
    // through a copy of the list (the methods may change the manager). A broken index,
    // a class or method not found is passed over quietly; an exception is logged by the
    // scripting runtime and the run goes on.
    void RunMethodList(const dynamic_array<int32_t>& indices);

    dynamic_array<EngineString> m_AssemblyNames;
    dynamic_array<EngineString> m_NamespaceNames;
    dynamic_array<ClassInfo> m_ClassInfos;
    dynamic_array<ClassMethodInfo> m_ClassMethodInfos;
    dynamic_array<int32_t> m_BeforeQuarnMethodExecutionOrders;
    dynamic_array<int32_t> m_AfterQuarnMethodExecutionOrders;
    dynamic_array<int32_t> m_BeforeMethodExecutionOrders;
    dynamic_array<int32_t> m_AfterMethodExecutionOrders;
};

// The manager of slot 18, or null. There is no form that takes the manager as
// always there: every caller runs in builds whose managers may lack it.
RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManagerPtr();

// The before point: a callback of the scene-loaded list (before the scene's objects
// wake) that runs the before pair for the player's first-scene loads (kinds 2 and 4)
// and nothing for any other load. Added and removed by the class's initialiser and
// clean-up.
void OnSceneLoadedRunBeforeMethods(int32_t sceneHandle, LoadAwakeQueue& queue, int32_t loadKind);
void RegisterRunOnLoadSceneCallback();
void UnregisterRunOnLoadSceneCallback();

void RegisterRuntimeInitializeOnLoadManagerType();
