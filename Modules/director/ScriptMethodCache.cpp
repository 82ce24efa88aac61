#include "Modules/director/ScriptMethodCache.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ScriptingWrappers.h"

namespace
{
    constexpr int32_t kCoreClassPlayableBehaviour = 107;

    // The behaviour base of the core assembly, where the search for overrides stops.
    ManagedClassPtr PlayableBehaviourClass()
    {
        const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
        if (table == nullptr)
            table = &GetCoreScriptingClasses();
        return table->Class(kCoreClassPlayableBehaviour);
    }

    // The stop class: the first base that is the behaviour base, else the root reached.
    ManagedClassPtr StopClassOf(ManagedClassPtr klass, ManagedClassPtr behaviour)
    {
        ManagedClassPtr last = klass;
        for (ManagedClassPtr base = scripting::GetClassParent(klass); base != nullptr; base = scripting::GetClassParent(base))
        {
            if (base == behaviour)
                return base;
            last = base;
        }
        return last;
    }

    ManagedClassPtr KeyClassOf(ManagedClassPtr klass, ManagedClassPtr stop)
    {
        if (!scripting::IsGenericClass(klass) && !scripting::IsInflatedClass(klass))
            return klass;
        return scripting::FindFirstUnparameterizedClass(klass, stop);
    }

    uint64_t KeyOf(ManagedClassPtr klass)
    {
        return uint64_t(reinterpret_cast<uintptr_t>(klass));
    }

    // Looked up in this order; stored at the positions of ScriptMethodCachePosition.
    const struct
    {
        const char* name;
        int32_t position;
    } kLookups[kScriptMethodCachePositionCount] = {
        {"PrepareData", kScriptMethodPrepareData},
        {"PrepareFrame", kScriptMethodPrepareFrame},
        {"ProcessFrame", kScriptMethodProcessFrame},
        {"OnPlayableCreate", kScriptMethodOnPlayableCreate},
        {"OnPlayableDestroy", kScriptMethodOnPlayableDestroy},
        {"OnBehaviourDelay", kScriptMethodOnBehaviourDelay},
        {"OnBehaviourPlay", kScriptMethodOnBehaviourPlay},
        {"OnBehaviourPause", kScriptMethodOnBehaviourPause},
        {"OnGraphStart", kScriptMethodOnGraphStart},
        {"OnGraphStop", kScriptMethodOnGraphStop},
    };
}

int16_t ScriptMethodCache::GetIndex(ManagedClassPtr klass)
{
    if (klass == nullptr)
        return -1;
    auto found = m_Map.find(KeyOf(klass));
    if (found != m_Map.end())
        return found->second;
    const ManagedClassPtr behaviour = PlayableBehaviourClass();
    const ManagedClassPtr stop = StopClassOf(klass, behaviour);
    ManagedClassPtr key = KeyClassOf(klass, stop);
    if (key == nullptr)
        key = stop;
    found = m_Map.find(KeyOf(key));
    if (found != m_Map.end())
        return found->second;

    ScriptMethodCacheEntry entry;
    entry.classKey = key;
    bool any = false;
    for (const auto& lookup : kLookups)
    {
        ++m_Lookups;
        // The behaviour base's own (empty) methods are never found.
        ManagedMethodPtr method = key == stop ? nullptr : scripting::FindMethodUpToBaseClass(lookup.name, key, stop);
        entry.methods[lookup.position] = method;
        any = any || method != nullptr;
    }
    // Ids stay positive: at most 8191 entries a generation.
    if (!any || m_Entries.size() >= 8191)
    {
        m_Map[KeyOf(key)] = -1;
        return -1;
    }
    m_Entries.push_back(entry);
    const int16_t id = int16_t(m_Generation | (int32_t(m_Entries.size()) << 2));
    m_Map[KeyOf(key)] = id;
    return id;
}

const ScriptMethodCacheEntry& ScriptMethodCache::GetEntry(int16_t id, ManagedClassPtr klass) const
{
    if (id <= 0 || (id & 3) != m_Generation)
        return m_Empty;
    const size_t index = size_t((id >> 2) - 1);
    if (index >= m_Entries.size())
        return m_Empty;
    const ScriptMethodCacheEntry& entry = m_Entries[index];
    // An id kept across four clears names an entry of the new cache: only the class it
    // was made for may use it.
    if (klass != nullptr && entry.classKey != klass && entry.classKey != KeyClassOf(klass, StopClassOf(klass, PlayableBehaviourClass())))
        return m_Empty;
    return entry;
}

void ScriptMethodCache::Clear()
{
    m_Map.clear();
    m_Entries.clear();
    m_Generation = uint8_t((m_Generation + 1) & 3);
}
