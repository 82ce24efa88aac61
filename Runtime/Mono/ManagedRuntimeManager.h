#pragma once

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Which generation of the managed runtime the player runs: chosen once from the boot
// option "scripting-runtime-version" before the runtime library is loaded, and never
// changed afterwards.
enum ScriptingRuntimeKind : int32_t
{
    kScriptingRuntimeLegacy = 0,
    kScriptingRuntimeLatest = 1,
};

void SetScriptingRuntimeKind(ScriptingRuntimeKind kind);
ScriptingRuntimeKind GetScriptingRuntimeKind();
// "4.5" under the latest runtime, else "2.0".
const char* GetScriptingFrameworkVersionName();

class MonoScriptCache;

// The handles of the core library's basic classes (and the engine image first) that
// the scripting layer needs everywhere; all null until the first domain load and
// again after every unload.
struct CommonManagedClassTable
{
    enum Index
    {
        kEngineImage,
        kEnum,
        kIEnumerator,
        kObject,
        kType,
        kValueType,
        kAttribute,
        kFixedBufferAttribute,
        kIntPtr,
        kUInt16,
        kUInt32,
        kUInt64,
        kInt16,
        kInt32,
        kInt64,
        kBoolean,
        kMulticastDelegate,
        kAttributeUsageAttribute,
        kHashtable,
        kArrayList,
        kDateTime,
        kIDictionary,
        kIList,
        kSByte,
        kByte,
        kChar,
        kString,
        kSingle,
        kSingleArray,
        kDouble,
        kIEnumeratorMoveNext,
        kIEnumeratorGetCurrent,
        kIDisposableDispose,
        kCount // 33
    };
    void* handles[kCount];

    void Clear()
    {
        for (void*& handle : handles)
            handle = nullptr;
    }
    MonoClass* Class(int32_t index) const { return static_cast<MonoClass*>(handles[index]); }
    MonoMethod* Method(int32_t index) const { return static_cast<MonoMethod*>(handles[index]); }
    MonoImage* EngineImage() const { return static_cast<MonoImage*>(handles[kEngineImage]); }
};

// The project-wide manager that owns every lookup table about the loaded managed
// code: script assets, the common classes, the managed class of each native class and
// back, the shared script caches, and the names, kinds and images of the assemblies.
// The MonoManager derives from it and is the object of game manager slot 5. Main
// thread only, except the script cache map (see ScriptCacheMapLock).
class ManagedRuntimeManager : public GlobalGameManager
{
public:
    explicit ManagedRuntimeManager(MemoryLabel label, CreationMode mode);
    ~ManagedRuntimeManager() override;

    virtual bool IsManagedRuntimeManagerPredicate() const { return false; }

    // Builds the managed class of every native class (nearest base's class when it has
    // none) and the sorted reverse pairs; run after every domain load.
    void RebuildNativeTypeClasses();
    // Binary search of the reverse pairs for the exact class; null when absent.
    const TypeRecord* FindNativeTypeForClass(MonoClass* klass) const;
    void AddNativeTypeForClass(const TypeRecord* type, MonoClass* klass);
    // The managed class of a run-time type index; null when none or out of range.
    MonoClass* GetManagedClassOfRuntimeTypeIndex(uint32_t index) const
    {
        return index < m_ClassesByNativeType.size() ? m_ClassesByNativeType[index] : nullptr;
    }

    // Script caches by key (the complement of the class pointer).
    MonoScriptCache* FindScriptCache(uint64_t key) const;
    void RegisterScriptCache(MonoScriptCache* cache, uint64_t key);
    // After a release left the count above zero: when only the map still holds the
    // cache stored under the key, the entry goes and the cache is released once more.
    void ReleaseScriptCache(uint64_t key);
    void CollectScriptCaches(dynamic_array<MonoScriptCache*>& out) const;

    // Empty out of range or when the image is not loaded.
    EngineString GetAssemblyName(int32_t index) const;
    // 2 out of range.
    int32_t GetAssemblyType(int32_t index) const;
    MonoObject* CreateObjectOfClass(MonoClass* klass) const;

    CommonManagedClassTable& GetCommonClasses() { return m_CommonClasses; }
    const std::vector<MonoImage*>& GetAssemblyImages() const { return m_AssemblyImages; }
    const std::vector<EngineString>& GetAssemblyNames() const { return m_AssemblyNames; }
    const dynamic_array<int32_t>& GetScripts() const { return m_Scripts; }
    // The script class registry's ids.
    dynamic_array<int32_t>& GetScriptRegistry() { return m_Scripts; }

protected:
    dynamic_array<int32_t> m_Scripts;
    CommonManagedClassTable m_CommonClasses;
    std::vector<MonoClass*> m_ClassesByNativeType;
    // Nodes under the label "ScriptManager".
    std::map<uint64_t, MonoScriptCache*, std::less<uint64_t>, LabelAllocator<std::pair<const uint64_t, MonoScriptCache*>, kMemScriptManager>>
        m_ScriptCaches;
    std::vector<std::pair<MonoClass*, const TypeRecord*>> m_NativeTypesByClass;
    std::vector<EngineString> m_AssemblyNames;
    dynamic_array<int32_t> m_AssemblyTypes;
    std::vector<MonoImage*> m_AssemblyImages;
};

// The manager of game manager slot 5, unchecked.
ManagedRuntimeManager& GetManagedRuntimeManager();
// Null before the managers are read or after they are gone.
ManagedRuntimeManager* GetManagedRuntimeManagerPtr();
// The common classes table of the manager.
CommonManagedClassTable& GetCommonScriptingClasses();

namespace scripting
{
// The class of the name in "QuarnEngine.%sModule.dll", tried in the engine's
// namespaces in a fixed order; null when absent.
MonoClass* FindEngineModuleClass(const char* className, const char* moduleName);
// The first class found for the type or one of its bases that derives from (or
// implements) requiredBase; null when none.
MonoClass* FindEngineModuleClassForType(const TypeRecord* type, MonoClass* requiredBase);
// Calls QuarnSynchronizationContext.InitializeSynchronizationContext; an exception
// is logged.
void InitializeSynchronizationContext();

// Message parameter types and managed classes, both ways: a type derived from Object
// maps to the managed class registered for exactly that type; the pseudo types int,
// bool and float to System.Int32, System.Boolean and System.Single; anything else to
// null (the registry holds no type that stands for double). The inverse takes a class
// derived from QuarnEngine.Object through the native-type pairs and the three core
// library classes to their pseudo types.
MonoClass* GetManagedClassForParameterType(const TypeRecord* type);
// The System.Type object of that class; null when there is none.
ManagedObjectPtr GetTypeObjectForParameterType(const TypeRecord* type);
const TypeRecord* GetParameterTypeForClass(MonoClass* klass);
const TypeRecord* GetParameterTypeForTypeObject(ManagedObjectPtr typeObject);
} // namespace scripting
