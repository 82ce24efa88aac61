#include "Runtime/Mono/ScriptClassRegistry.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/serialization/StoredObjectManager.h"

#include <algorithm>
#include <cstring>

namespace
{
dynamic_array<int32_t>* Registry()
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr ? &manager->GetScriptRegistry() : nullptr;
}

template<typename Match>
MonoScript* FindFirst(Match match)
{
    dynamic_array<int32_t>* ids = Registry();
    if (ids == nullptr)
        return nullptr;
    // Dereferencing may load a script, which may add to the list: index, not iterate.
    for (size_t i = 0; i < ids->size(); ++i)
        if (MonoScript* script = PPtr<MonoScript>((*ids)[i]).Get())
            if (match(*script))
                return script;
    return nullptr;
}

bool EqualsBytes(const EngineString& text, const char* begin, size_t length)
{
    return text.size() == length && std::memcmp(text.c_str(), begin, length) == 0;
}
} // namespace

void ScriptClassRegistry::AddScript(MonoScript* script)
{
    dynamic_array<int32_t>* ids = Registry();
    if (script == nullptr || ids == nullptr)
        return;
    const int32_t id = script->GetInstanceID();
    int32_t* at = std::lower_bound(ids->begin(), ids->end(), id);
    if (at != ids->end() && *at == id)
        return;
    ids->insert(at, id);
}

MonoScript* ScriptClassRegistry::FindScriptForClass(MonoClass* klass)
{
    return FindFirst([klass](MonoScript& script) { return script.GetClass() == klass; });
}

MonoScript* ScriptClassRegistry::FindScriptByName(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return FindFirst([name](MonoScript& script) { return EqualsBytes(script.GetScriptClassName(), name, std::strlen(name)); });
    return FindFirst([name, dot](MonoScript& script) {
        return EqualsBytes(script.GetScriptClassName(), dot + 1, std::strlen(dot + 1)) &&
            EqualsBytes(script.GetNameSpace(), name, size_t(dot - name));
    });
}

void ScriptClassRegistry::GetAllScripts(dynamic_array<MonoScript*>& scripts)
{
    dynamic_array<int32_t>* ids = Registry();
    if (ids == nullptr)
        return;
    for (size_t i = 0; i < ids->size(); ++i)
        if (MonoScript* script = PPtr<MonoScript>((*ids)[i]).Get())
            scripts.push_back(script);
}

ManagedObjectPtr scripting::GetManagedObjectForInstanceIDWhileLoading(int32_t instanceID, uint32_t transferFlags)
{
    if ((transferFlags & kLoadingInBackgroundFlag) == 0)
        return GetManagedObjectForInstanceID(instanceID);
    if (instanceID == 0)
        return nullptr;
    {
        InstanceIDTableLock lock;
        if (Object* object = FindInstanceIDInTable(instanceID))
            return GetManagedWrapper(object);
    }
    StoredObjectManager* manager = GetStoredObjectManagerPtr();
    Object* object = manager != nullptr ? manager->GetOrPreallocateObject(instanceID) : nullptr;
    return object != nullptr ? GetManagedWrapper(object) : nullptr;
}

ManagedObjectPtr scripting::GetManagedObjectForInstanceIDWhileLoading(int32_t instanceID, uint32_t transferFlags, const void*, const void*)
{
    return GetManagedObjectForInstanceIDWhileLoading(instanceID, transferFlags);
}
