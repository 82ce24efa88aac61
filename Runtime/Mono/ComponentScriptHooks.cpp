/*
 * Supplies the script side of adding, removing and copying components through a table of function
 * pointers, and carries out AddComponent requests from managed code. InstallComponentScriptHooks
 * publishes the table, so the native code can ask about script classes without knowing
 * MonoBehaviour. A managed request is sorted into a script class or an engine type, goes through
 * AddComponent, and ends in WrapperOrLogged, which returns the wrapper or logs the reason.
 * CollectScriptRequirements checks a script and hands its unmet requirements to
 * CollectComponentsToAdd with the same two lists, so nested requirements end up in one plan.
 */
#include "Runtime/Mono/ComponentScriptHooks.h"

#include "Runtime/Mono/internal/LogModes.h"
#include "Runtime/Mono/ManagedAttributeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TextConversion.h"

namespace
{
constexpr int32_t kLogScriptingWarning = 512;

// Null on either side is no match, so callers can pass on the result of a failed class lookup
// unchecked. The class itself counts as well as its descendants.
bool IsClassOrSubclass(ManagedClassPtr klass, ManagedClassPtr parent)
{
    return klass != nullptr && parent != nullptr && (klass == parent || scripting::IsSubclassOfClass(klass, parent));
}

// Compares the type record for identity, so the cast happens only for exactly this native type and
// other components give null. The const_cast lets hooks that receive a const component share this
// helper.
MonoBehaviour* AsScriptComponent(const Component& component)
{
    return component.GetType() == &MonoBehaviour::s_TypeRecord ? const_cast<MonoBehaviour*>(static_cast<const MonoBehaviour*>(&component))
                                                               : nullptr;
}

Object* FindScriptForClass(ScriptClassHandle scriptClass)
{
    return ScriptClassRegistry::FindScriptForClass(static_cast<MonoClass*>(const_cast<void*>(scriptClass)));
}

// The caller must pass a script component, since the cast is unchecked. A script asset takes
// precedence and is stored by its instance id; the class is set directly only when there is no
// asset.
void AssignScript(Component& scriptComponent, ScriptClassHandle scriptClass, Object* scriptAsset)
{
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(scriptComponent);
    if (scriptAsset != nullptr)
        behaviour.SetScript(scriptAsset->GetInstanceID(), nullptr);
    else
        behaviour.SetScriptClass(static_cast<ManagedClassPtr>(const_cast<void*>(scriptClass)), nullptr);
}

ScriptClassHandle ScriptClassOf(const Component& scriptComponent)
{
    MonoBehaviour* behaviour = AsScriptComponent(scriptComponent);
    return behaviour != nullptr ? behaviour->GetScriptClass() : nullptr;
}

EngineString ScriptClassName(const Component& scriptComponent)
{
    MonoBehaviour* behaviour = AsScriptComponent(scriptComponent);
    return behaviour != nullptr ? behaviour->GetScriptClassName() : EngineString();
}

// Tells whether removing one component would leave a requirement of this script unmet. Only
// requirements that the removed component satisfies matter, and each of those must then be covered
// by the replacement type or by another component. If the script requires T, removing one of two T
// components gives false, and removing the last gives true.
bool ScriptNeedsComponent(Component& scriptComponent, Component& removed, const TypeRecord* replacement)
{
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(scriptComponent);
    ManagedArrayPtr required = behaviour.GetRequiredComponentTypes();
    const int32_t count = scripting::GetArrayLength(required);
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    for (int32_t i = 0; i < count; ++i)
    {
        ManagedObjectPtr typeObject = *scripting::GetArrayObjectElementAddress(required, i);
        ManagedClassPtr needed =
            typeObject != nullptr ? scripting::GetClassFromTypeObject(reinterpret_cast<ManagedTypeObjectPtr>(typeObject)) : nullptr;
        if (needed == nullptr || !ComponentMatchesManagedClass(removed, needed))
            continue;
        if (replacement != nullptr && IsClassOrSubclass(scripting::FindManagedClassForNativeType(replacement), needed))
            continue;
        bool met = false;
        for (int32_t c = 0; gameObject != nullptr && c < gameObject->GetComponentCount() && !met; ++c)
        {
            // The script can't fulfil its own requirement and the removed component is about to
            // go, so neither counts. Without a GameObject the loop doesn't run and the requirement
            // stays unmet.
            Component* other = gameObject->GetComponentAtIndex(c);
            met = other != nullptr && other != &removed && other != &scriptComponent && ComponentMatchesManagedClass(*other, needed);
        }
        if (!met)
            return true;
    }
    return false;
}

ScriptClassHandle FindScriptClassByName(const char* name)
{
    MonoScript* script = ScriptClassRegistry::FindScriptByName(name);
    return script != nullptr ? script->GetClass() : nullptr;
}

void SetError(EngineString* error, const EngineString& text)
{
    if (error != nullptr)
        *error = text;
}

ScriptClassHandle ScriptAssetClass(Object* scriptAsset)
{
    return static_cast<MonoScript*>(scriptAsset)->GetClass();
}

// Whether an entry about to be added is the class or derives from it: its script
// class, else the managed class kept for its native class.
bool EntryMatchesManagedClass(const ComponentToAdd& entry, ManagedClassPtr klass)
{
    ManagedClassPtr own = entry.scriptClass != nullptr ? static_cast<ManagedClassPtr>(const_cast<void*>(entry.scriptClass))
                                                       : scripting::FindManagedClassForNativeType(entry.type);
    return IsClassOrSubclass(own, klass);
}

bool IsEngineNamespace(const char* nameSpace)
{
    // The dot in the prefix keeps out names that merely start alike: "QuarnEngine.UI" passes,
    // "QuarnEngineExtras" doesn't.
    return nameSpace != nullptr && (StrICmp(nameSpace, "QuarnEngine") == 0 || BeginsWith(nameSpace, "QuarnEngine."));
}

// A class of the script class's ancestry that the attribute helper names is allowed
// once: no script component of it or of a class derived from it may be there already.
bool CheckAllowedOnce(GameObject& gameObject, ManagedClassPtr scriptClass, MonoScript* script, EngineString* error)
{
    ManagedClassPtr once = GetManagedAttributeManagerOrDefault().GetParentTypeDisallowingMultipleInclusion(scriptClass);
    if (once == nullptr)
        return true;
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        MonoBehaviour* behaviour = component != nullptr ? AsScriptComponent(*component) : nullptr;
        // Components that aren't scripts leave this null, which IsClassOrSubclass rejects, so they
        // don't block the add.
        ManagedClassPtr existing = behaviour != nullptr ? behaviour->GetScriptClass() : nullptr;
        if (!IsClassOrSubclass(existing, once))
            continue;
        if (error != nullptr)
        {
            const EngineString added = script != nullptr ? script->GetScriptClassName() : EngineString(scripting::GetClassName(scriptClass));
            // The second text is for a present component that derives from the limited class: if B
            // is limited and C derives from it, a GameObject with C refuses another script derived
            // from B, and the text names both C and B.
            if (existing == once)
                *error = FormatString("Can't add '%s' to %s because a '%s' is already added to the game object!", added.c_str(),
                    gameObject.GetName(), scripting::GetClassName(once));
            else
                *error = FormatString(
                    "Can't add '%s' to %s because a '%s' is already added to the game object!\nA GameObject can only contain one '%s' component.",
                    added.c_str(), gameObject.GetName(), scripting::GetClassName(existing), scripting::GetClassName(once));
        }
        return false;
    }
    return true;
}

// Checks that the script itself may be added, then gathers what it requires. False refuses the
// whole add, also when the refusal comes from a nested requirement. Both lists are passed on
// unchanged, so deeper calls see what is already in visit.
bool CollectScriptRequirements(GameObject& gameObject, ScriptClassHandle handle, dynamic_array<ComponentToAdd>& order,
    dynamic_array<ComponentToAdd>& visit, EngineString* error)
{
    ManagedClassPtr scriptClass = static_cast<ManagedClassPtr>(const_cast<void*>(handle));
    MonoScript* script = ScriptClassRegistry::FindScriptForClass(scriptClass);
    // A class without a script asset skips this validation, while the once-only rule below applies
    // to it all the same.
    if (script != nullptr && !ValidateScriptForAddComponent(script, error))
        return false;
    if (!CheckAllowedOnce(gameObject, scriptClass, script, error))
        return false;
    ManagedArrayPtr required = MonoBehaviour::GetRequiredComponentTypes(scriptClass);
    const int32_t count = scripting::GetArrayLength(required);
    for (int32_t i = 0; i < count; ++i)
    {
        ManagedObjectPtr typeObject = *scripting::GetArrayObjectElementAddress(required, i);
        ManagedClassPtr needed =
            typeObject != nullptr ? scripting::GetClassFromTypeObject(reinterpret_cast<ManagedTypeObjectPtr>(typeObject)) : nullptr;
        if (needed == nullptr)
            continue;
        bool met = false;
        // An entry already in visit counts like a component on the GameObject, so a requirement it
        // meets isn't collected again.
        for (size_t v = 0; v < visit.size() && !met; ++v)
            met = EntryMatchesManagedClass(visit[v], needed);
        for (int32_t c = 0; c < gameObject.GetComponentCount() && !met; ++c)
        {
            Component* component = gameObject.GetComponentAtIndex(c);
            met = component != nullptr && ComponentMatchesManagedClass(*component, needed);
        }
        if (met)
            continue;
        const TypeRecord* native = nullptr;
        // Only classes in an engine namespace are looked up among the native types. A script class
        // that shares its short name with an engine type goes to the script registry instead.
        if (IsEngineNamespace(scripting::GetClassNamespace(needed)))
        {
            native = FindTypeByName(scripting::GetClassName(needed), 0);
            // A native type that isn't a component can't be added, so it is dropped and the class
            // gets the script lookup instead.
            if (native != nullptr && !native->IsDerivedFrom(&Component::s_TypeRecord))
                native = nullptr;
        }
        ComponentToAdd next{native, nullptr};
        if (native == nullptr)
        {
            MonoScript* neededScript = ScriptClassRegistry::FindScriptForClass(needed);
            // A requirement that is neither a native component nor a known script is passed over,
            // and the add goes on without it.
            if (neededScript == nullptr)
                continue;
            next = ComponentToAdd{&MonoBehaviour::s_TypeRecord, neededScript->GetClass()};
        }
        else if (native->isAbstract && !CheckRequiredClassNotAbstract(gameObject, native, error))
            return false;
        if (!CollectComponentsToAdd(gameObject, next.type, next.scriptClass, order, visit, error))
            return false;
    }
    return true;
}

bool ScriptWillDestroyRan(const Component& scriptComponent)
{
    MonoBehaviour* behaviour = AsScriptComponent(scriptComponent);
    return behaviour != nullptr && behaviour->IsDestroying();
}

EngineString ScriptFullClassName(const Component& scriptComponent)
{
    MonoBehaviour* behaviour = AsScriptComponent(scriptComponent);
    return behaviour != nullptr ? behaviour->GetScriptFullClassName() : EngineString();
}

void CopyScript(Component& copy, const Component& source)
{
    MonoBehaviour* to = AsScriptComponent(copy);
    const MonoBehaviour* from = AsScriptComponent(source);
    if (to != nullptr && from != nullptr)
        to->CopyScriptFrom(*from);
}

// Filled by position, so the functions must keep the order of the struct's members. The table has
// static storage, so the pointer InstallComponentScriptHooks hands over stays valid until
// RemoveComponentScriptHooks replaces it with null.
const ComponentScriptHooks kHooks = {FindScriptForClass, AssignScript, ScriptClassOf, ScriptClassName, ScriptNeedsComponent,
    FindScriptClassByName, CollectScriptRequirements, ScriptAssetClass, ScriptWillDestroyRan, ScriptFullClassName, CopyScript};

// The wrapper of a new component, or null after logging the reason as a plain message
// with the GameObject as context while it still exists.
ManagedObjectPtr WrapperOrLogged(Component* added, GameObject& gameObject, int32_t gameObjectID, const EngineString& error)
{
    if (added != nullptr)
        return scripting::GetManagedWrapper(added);
    // The GameObject may be gone by now, so the id taken before the add is looked up and only the
    // resulting address is compared; the object itself isn't read. Without a match the message
    // gets context 0.
    if (!error.empty())
        LogMessage(error.c_str(), 0, "", 0, kLogPlain, FindInstanceIDInTable(gameObjectID) == &gameObject ? gameObjectID : 0);
    return nullptr;
}
} // namespace

bool ComponentMatchesManagedClass(const Component& component, ManagedClassPtr klass)
{
    MonoBehaviour* behaviour = AsScriptComponent(component);
    // Script components share one native type, so the managed class of that type would say nothing
    // about the script. Their own script class is compared instead.
    ManagedClassPtr own = behaviour != nullptr ? behaviour->GetScriptClass() : scripting::FindManagedClassForNativeType(component.GetType());
    return IsClassOrSubclass(own, klass);
}

void InstallComponentScriptHooks()
{
    SetComponentScriptHooks(&kHooks);
}

void RemoveComponentScriptHooks()
{
    SetComponentScriptHooks(nullptr);
}

// Failures found here, such as an invalid type or an unknown engine class, are logged at once. A
// refusal by AddComponent comes back in the error string and is logged by WrapperOrLogged.
ManagedObjectPtr AddComponentWithType(GameObject& gameObject, ManagedTypeObjectPtr type)
{
    const int32_t gameObjectID = gameObject.GetInstanceID();
    ManagedClassPtr klass = type != nullptr ? scripting::GetClassFromTypeObject(type) : nullptr;
    if (klass == nullptr)
    {
        LogMessage("AddComponent asking for invalid type", 0, "", 0, kLogScriptingWarning, gameObjectID);
        return nullptr;
    }
    ManagedClassPtr monoBehaviour = scripting::GetManagedClassOfNativeType(&MonoBehaviour::s_TypeRecord);
    if (klass == monoBehaviour)
    {
        LogMessage("AddComponent with MonoBehaviour is not allowed. Create a class that derives from MonoBehaviour and add it instead.", 0, "",
            0, kLogError, gameObjectID);
        return nullptr;
    }
    EngineString error;
    Component* added = nullptr;
    if (monoBehaviour != nullptr && scripting::IsSubclassOfClass(klass, monoBehaviour))
    {
        // Done before the add, so that an asset exists by the time CollectScriptRequirements looks
        // for one to validate.
        if (ScriptClassRegistry::FindScriptForClass(klass) == nullptr)
            CreateMonoScriptForClass(klass);
        added = AddComponent(gameObject, &MonoBehaviour::s_TypeRecord, klass, &error);
    }
    else
    {
        const char* className = scripting::GetClassName(klass);
        const TypeRecord* native = FindTypeByName(className, 0);
        if (native == nullptr)
        {
            LogMessage(FormatString("AddComponent asking for \"%s\" which is not a Quarn engine type.", className).c_str(), 0, "", 0,
                kLogScriptingWarning, gameObjectID);
            return nullptr;
        }
        added = AddComponent(gameObject, native, nullptr, &error);
    }
    return WrapperOrLogged(added, gameObject, gameObjectID, error);
}

// Shares AddComponentWithType's logging on purpose: an add refused without a reason
// (the new component's Awake destroyed the GameObject) has nothing to log, and a
// GameObject destroyed on the way can be no context of the message.
ManagedObjectPtr AddComponentWithName(GameObject& gameObject, const char* className)
{
    const int32_t gameObjectID = gameObject.GetInstanceID();
    EngineString error;
    Component* added = AddComponentByName(gameObject, className, &error);
    return WrapperOrLogged(added, gameObject, gameObjectID, error);
}

// The order of the checks decides which reason is reported: a class that wasn't found is named
// before the editor check, and an editor script that is also abstract gets the editor text.
bool ValidateScriptForAddComponent(MonoScript* script, EngineString* error)
{
    if (script == nullptr)
    {
        SetError(error, EngineString("Can't add script behaviour because the script couldn't be found."));
        return false;
    }
    const int32_t type = script->GetScriptType();
    if (type == kScriptTypeMonoBehaviour)
        return true;
    const char* name = script->GetName();
    if (type == kScriptTypeClassNotFound)
    {
        SetError(error,
            FormatString("Can't add script behaviour %s. The scripts file name does not match the name of the class defined in the script!", name));
        return false;
    }
    // The remaining cases are all refusals, so without a string to fill there is nothing left to
    // tell apart.
    if (error == nullptr)
        return false;
    if (script->IsEditorScript())
        *error = FormatString(
            "Can't add script behaviour %s because it is an editor script. To attach a script it needs to be outside the 'Editor' folder.", name);
    else if (type == kScriptTypeNotInitialized)
        *error = FormatString(
            "Script %s has not finished compilation yet. Please wait until compilation of the script has finished and try again.", name);
    else if (type == kScriptTypeClassIsAbstract)
        *error = FormatString("Can't add script behaviour %s. The script class can't be abstract!", name);
    else if (type == kScriptTypeClassIsInterface)
        *error = FormatString("Can't add script behaviour %s. The script can't be an interface!", name);
    else if (type == kScriptTypeClassIsGeneric)
        *error = FormatString("Can't add script behaviour %s. Generic MonoBehaviours are not supported!", name);
    else
        *error = FormatString("Can't add script behaviour %s. The script needs to derive from MonoBehaviour!", name);
    return false;
}
