/*
 * Answers managed component lookups on a GameObject: by type, with an optional search through
 * children or parents, and by type name. The managed class is turned into a Matcher once, and the
 * search functions test components against it and append the hits to one temporary list.
 * FindComponentsOfManagedType then returns a single wrapper or a new managed array, or fills the
 * caller's list. GetComponentFastPath and GetComponentByTypeName skip the matcher for engine types
 * and ask the GameObject directly.
 */
#include "Runtime/Mono/ComponentsByManagedType.h"
#include "Runtime/Mono/ManagedListView.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

namespace
{
constexpr int32_t kCoreClassComponent = 42;

enum MatchKind
{
    kEngineType,
    kScriptClass,
    kInterface,
};

// The native type is set only for kEngineType; the other kinds compare managed classes.
struct Matcher
{
    MatchKind kind;
    ManagedClassPtr klass;
    const TypeRecord* native;

    bool Matches(const ComponentPair& pair) const
    {
        switch (kind)
        {
        case kEngineType:
            // One unsigned comparison tests a whole subtree of types. With runtimeTypeIndex 10 and
            // descendantCount 4, indices 10 to 13 match, while 9 wraps round to 4294967295 and
            // fails.
            return uint32_t(pair.typeIndex) - native->runtimeTypeIndex < native->descendantCount;
        case kScriptClass:
        {
            if (uint32_t(pair.typeIndex) != MonoBehaviour::s_TypeRecord.runtimeTypeIndex)
                return false;
            ManagedClassPtr script = static_cast<MonoBehaviour*>(pair.component)->GetScriptClass();
            return script != nullptr && (script == klass || scripting::IsSubclassOfClass(script, klass));
        }
        case kInterface:
        {
            // Engine components can match an interface too, through the managed class kept for
            // their type index. Without a manager that class is unknown and they don't match.
            ManagedClassPtr own = nullptr;
            if (uint32_t(pair.typeIndex) == MonoBehaviour::s_TypeRecord.runtimeTypeIndex)
                own = static_cast<MonoBehaviour*>(pair.component)->GetScriptClass();
            else if (ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr())
                own = manager->GetManagedClassOfRuntimeTypeIndex(uint32_t(pair.typeIndex));
            return own != nullptr && (own == klass || scripting::IsSubclassOf(own, klass));
        }
        }
        return false;
    }
};

// The native type a managed class stands for (the runtime's per-class user data).
const TypeRecord* NativeTypeOfClass(ManagedClassPtr klass)
{
    return klass != nullptr ? static_cast<const TypeRecord*>(mono_class_get_userdata(klass)) : nullptr;
}

// The native type is tried first, so a class that has one is compared by index range and not as a
// script class. A null class ends up as kInterface, but FindComponentsOfManagedType runs no search
// for it.
Matcher MakeMatcher(ManagedClassPtr klass)
{
    if (const TypeRecord* native = NativeTypeOfClass(klass))
        return Matcher{kEngineType, klass, native};
    if (klass != nullptr && !scripting::IsInterface(klass))
        return Matcher{kScriptClass, klass, nullptr};
    return Matcher{kInterface, klass, nullptr};
}

typedef dynamic_array<Component*> Matches;

void Append(Matches& matches, Component* component)
{
    // Room is made at the first hit, so a search that finds nothing reserves none.
    if (matches.capacity() == 0)
        matches.reserve(10);
    matches.push_back(component);
}

// Appends the GameObject's matches; true when one was found (and first is asked).
bool SearchOne(const GameObject& gameObject, const Matcher& matcher, bool first, Matches& matches)
{
    bool found = false;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        const ComponentPair pair = {gameObject.GetComponentTypeIndexAt(i), gameObject.GetComponentAtIndex(i)};
        if (!matcher.Matches(pair))
            continue;
        Append(matches, pair.component);
        found = true;
        if (first)
            return true;
    }
    return found;
}

// Pre-order: the GameObject whatever its state, then each child taking part.
bool SearchDown(const GameObject& gameObject, const Matcher& matcher, bool first, bool includeInactive, Matches& matches)
{
    // SearchOne must stand before first in the condition, because it does the appending and has to
    // run when all matches are wanted as well.
    if (SearchOne(gameObject, matcher, first, matches) && first)
        return true;
    Transform* transform = gameObject.GetTransformPtr();
    if (transform == nullptr)
        return false;
    for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
    {
        const GameObject* child = transform->GetChild(i).GetGameObjectPtr();
        // A child left out takes its whole subtree with it. Its own flag is enough, since the
        // descent has already tested the GameObjects between it and the start, and the start's
        // state doesn't count.
        if (child == nullptr || (!includeInactive && !child->IsSelfActive()))
            continue;
        if (SearchDown(*child, matcher, first, includeInactive, matches) && first)
            return true;
    }
    return false;
}

// Unlike in SearchDown, the start must pass the active test too. An inactive GameObject is only
// skipped, and the climb goes on to its parent.
bool SearchUp(GameObject& gameObject, const Matcher& matcher, bool first, bool includeInactive, Matches& matches)
{
    for (GameObject* current = &gameObject; current != nullptr;)
    {
        if ((includeInactive || current->IsActive()) && SearchOne(*current, matcher, first, matches) && first)
            return true;
        Transform* transform = current->GetTransformPtr();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        current = parent != nullptr ? parent->GetGameObjectPtr() : nullptr;
    }
    return false;
}

} // namespace

ManagedObjectPtr FindComponentsOfManagedType(const ComponentQuery& query)
{
    // Raised before the match list exists, since raising skips destructors.
    if (query.type == nullptr)
        scripting::RaiseArgumentException("Type cannot be null.");
    ManagedClassPtr klass = scripting::GetClassFromTypeObject(query.type);
    const Matcher matcher = MakeMatcher(klass);
    Matches matches(kMemTempAlloc);
    if (query.gameObject != nullptr && klass != nullptr)
    {
        if (!query.recursive)
            SearchOne(*query.gameObject, matcher, query.single, matches);
        else if (query.direction == 0)
            SearchDown(*query.gameObject, matcher, query.single, query.includeInactive, matches);
        else if (query.direction == 1)
            SearchUp(*query.gameObject, matcher, query.single, query.includeInactive, matches);
    }
    // A single search has stopped at its first hit, and a result list is left untouched here.
    if (query.single)
        return matches.empty() ? nullptr : scripting::GetManagedWrapper(matches[0]);

    ManagedClassPtr element = query.typedResult && klass != nullptr ? klass : GetCoreScriptingClasses().Class(kCoreClassComponent);
    const int32_t count = int32_t(matches.size());
    ManagedArrayPtr array = nullptr;
    if (query.resultList != nullptr)
    {
        const ManagedListView list(query.resultList);
        array = list.Items();
        // The list's array is kept when it is long enough: 5 matches fit an array of 8, while one
        // of 4 is replaced by a new array of exactly 5.
        if (scripting::GetArrayLength(array) < count)
        {
            array = scripting::CreateArray(element, sizeof(ManagedObjectPtr), count);
            list.Items() = array;
        }
    }
    else
        array = scripting::CreateArray(element, sizeof(ManagedObjectPtr), count);
    for (int32_t i = 0; i < count; ++i)
        *scripting::GetArrayObjectElementAddress(array, i) = scripting::GetManagedWrapper(matches[size_t(i)]);
    if (query.resultList != nullptr)
    {
        const ManagedListView list(query.resultList);
        list.Size() = count;
        // Counting the version up lets a running enumerator notice that the list changed.
        ++list.Version();
        return nullptr;
    }
    return reinterpret_cast<ManagedObjectPtr>(array);
}

ManagedObjectPtr GetComponentFastPath(GameObject& gameObject, ManagedTypeObjectPtr type)
{
    ManagedClassPtr klass = type != nullptr ? scripting::GetClassFromTypeObject(type) : nullptr;
    // Script classes, interfaces and a null type go on to the query, which raises for the null
    // type.
    if (const TypeRecord* native = NativeTypeOfClass(klass))
    {
        Component* component = gameObject.GetComponentOfType(native);
        return component != nullptr ? scripting::GetManagedWrapper(component) : nullptr;
    }
    ComponentQuery query;
    query.gameObject = &gameObject;
    query.type = type;
    query.single = true;
    query.includeInactive = true;
    query.typedResult = true;
    return FindComponentsOfManagedType(query);
}

ManagedObjectPtr GetComponentByTypeName(GameObject& gameObject, const EngineString& name)
{
    const TypeRecord* native = FindTypeByName(name.c_str());
    const TypeRecord& component = Component::s_TypeRecord;
    // The same index-range test as in Matcher, here to make sure the named type is a component. A
    // native type that isn't one falls through to the script lookup.
    if (native != nullptr && native->HasRuntimeIndex()
        && native->runtimeTypeIndex - component.runtimeTypeIndex < component.descendantCount)
    {
        Component* found = gameObject.GetComponentOfType(native);
        return found != nullptr ? scripting::GetManagedWrapper(found) : nullptr;
    }
    ManagedClassPtr wanted = nullptr;
    if (MonoScript* script = ScriptClassRegistry::FindScriptByName(name.c_str()))
    {
        wanted = script->GetClass();
        if (wanted == nullptr)
            return nullptr;
    }
    else
    {
        if (name.empty())
            return nullptr;
        // With no script asset of that name, the scripts on this GameObject are asked for their
        // full class names, so a class can still be found by what is attached here.
        for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            if (uint32_t(gameObject.GetComponentTypeIndexAt(i)) != MonoBehaviour::s_TypeRecord.runtimeTypeIndex)
                continue;
            auto* behaviour = static_cast<MonoBehaviour*>(gameObject.GetComponentAtIndex(i));
            if (behaviour->GetScriptFullClassName() == name)
                wanted = behaviour->GetScriptClass();
        }
        if (wanted == nullptr)
            return nullptr;
    }
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr || !component->IsDerivedFrom(&MonoBehaviour::s_TypeRecord))
            continue;
        // The class of the live managed instance is compared, so a script component without an
        // instance is passed over.
        ManagedObjectPtr instance = static_cast<MonoBehaviour*>(component)->GetInstance();
        ManagedClassPtr own = instance != nullptr ? scripting::GetObjectClass(instance) : nullptr;
        if (own != nullptr && (own == wanted || scripting::IsSubclassOf(own, wanted)))
            return instance;
    }
    return nullptr;
}
