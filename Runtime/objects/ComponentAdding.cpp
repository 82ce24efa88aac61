/*
 * Turns a request for a component class into attached, awake components, and decides whether a
 * component may be taken away again. Adding has two phases: CollectComponentsToAdd checks the
 * class and expands it through what it requires into a creation order, then AddComponent walks
 * that order and has AddComponentInternal make one component per entry. Script components take
 * their script, name and requirements from the shared hook table, which may be absent. Assigning a
 * script can destroy the new component, so it is looked up again by instance id before its set-up
 * goes on.
 */
#include "Runtime/objects/ComponentAdding.h"

#include "Runtime/objects/Component.h"
#include "Runtime/objects/ComponentRequirements.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TextConversion.h"

#include <algorithm>
#include <cstring>

namespace
{
// An array, not a pointer, so that sizeof yields the length of the text plus its terminator;
// AddComponentByName depends on that.
const char kEngineNamespacePrefix[] = "QuarnEngine.";
// The scripting runtime registers its script component class above this area, so it is
// known here by its id only.
constexpr int32_t kMonoBehaviourClassID = 114;

// Only the pointer is kept, so an installed table has to stay alive until another one or null
// replaces it.
const ComponentScriptHooks* s_ScriptHooks = nullptr;

// A component of a derived class counts too. The type index kept with each entry is enough for the
// test, so the component itself is not fetched.
bool HoldsComponentDerivedFrom(const GameObject& gameObject, const TypeRecord* type)
{
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
        if (type->ContainsRuntimeIndex(uint32_t(gameObject.GetComponentTypeIndexAt(i))))
            return true;
    return false;
}

// The same rule for classes that are accepted in this request but not created yet.
bool ListHoldsDerivedFrom(const dynamic_array<ComponentToAdd>& list, const TypeRecord* type)
{
    for (const ComponentToAdd& entry : list)
        if (entry.type->IsDerivedFrom(type))
            return true;
    return false;
}

void SetError(EngineString* error, const EngineString& text)
{
    // Replaces the text and does not append. Callers that gather several messages must give each
    // step its own string, as AddComponent does.
    if (error != nullptr)
        *error = text;
}

// Returns false in every case, so a caller can return its result directly. With candidates A and B
// the message asks for "'A' or 'B'".
bool ReportAbstractRequiredComponent(GameObject& gameObject, const TypeRecord* required, EngineString* error)
{
    dynamic_array<const TypeRecord*> candidates(kMemTempAlloc);
    FindAllDerivedTypes(required, candidates, 1);
    EngineString names;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        if (i != 0)
            names += " or ";
        names += FormatString("'%s'", candidates[i]->className);
    }
    SetError(error, FormatString("Adding component failed. Add required component of type %s to the game object '%s' first.",
        names.c_str(), gameObject.GetName()));
    return false;
}

const TypeRecord* MonoBehaviourType()
{
    // Null while no class is registered under the id. Comparing a non-null type with the result is
    // then simply false, which turns the script branches off.
    return FindTypeByClassID(kMonoBehaviourClassID);
}

ScriptClassHandle ScriptClassOf(const Component& component)
{
    // Null stands both for a missing hook table and for a component without a script class. A
    // non-null result therefore proves that the table is installed.
    return s_ScriptHooks != nullptr ? s_ScriptHooks->scriptClassOf(component) : nullptr;
}

// The component's class name, or its script's class name with " (Script)".
EngineString DescribeComponent(const Component& component)
{
    const TypeRecord* monoBehaviour = MonoBehaviourType();
    if (monoBehaviour != nullptr && component.GetType() == monoBehaviour && s_ScriptHooks != nullptr)
    {
        EngineString name = s_ScriptHooks->scriptClassName(component);
        name += " (Script)";
        return name;
    }
    return EngineString(component.GetType()->className);
}
}

void SetComponentScriptHooks(const ComponentScriptHooks* hooks)
{
    s_ScriptHooks = hooks;
}

const ComponentScriptHooks* GetComponentScriptHooks()
{
    return s_ScriptHooks;
}

bool CheckRequiredClassNotAbstract(GameObject& gameObject, const TypeRecord* type, EngineString* error)
{
    if (!type->isAbstract)
        return true;
    // Without an error string nobody would read the candidate names, so the search for them is
    // skipped.
    if (error == nullptr)
        return false;
    return ReportAbstractRequiredComponent(gameObject, type, error);
}

// Works depth first: visit is filled on the way down, order on the way back up. For a FlareLayer
// on a GameObject with no components, visit becomes FlareLayer, Camera, Transform and order
// becomes Transform, Camera, FlareLayer. On failure both lists may be partly filled and should be
// dropped.
bool CollectComponentsToAdd(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass,
    dynamic_array<ComponentToAdd>& order, dynamic_array<ComponentToAdd>& visit, EngineString* error)
{
    if (gameObject.GetActivationState() == GameObject::kBeingDestroyed)
    {
        SetError(error, EngineString("Can't add component to object that is being destroyed."));
        return false;
    }
    if (!type->IsDerivedFrom(&Component::s_TypeRecord))
    {
        SetError(error, FormatString("Can't add component because '%s' is not derived from Component.", type->className));
        return false;
    }
    const TypeSet& conflicts = GetConflictingComponents(type);
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component == nullptr)
            continue;
        for (const TypeRecord* conflict : conflicts)
            if (component->IsDerivedFrom(conflict))
            {
                SetError(error, FormatString("Can't add component '%s' to %s because it conflicts with the existing '%s' derived component!",
                    type->className, gameObject.GetName(), component->GetType()->className));
                return false;
            }
    }
    // Catches classes of the same request that exclude each other. Neither is on the GameObject
    // yet, so the loop above cannot see them.
    for (const ComponentToAdd& entry : visit)
        for (const TypeRecord* conflict : conflicts)
            if (entry.type->IsDerivedFrom(conflict))
            {
                SetError(error, FormatString("Can't add component '%s' to %s because it conflicts with the '%s' derived component!",
                    type->className, gameObject.GetName(), conflict->className));
                return false;
            }
    // CanAddComponent tests conflicts as well, but those have returned with their own message
    // above. What is left to fail here is a second component of a class that may appear once.
    if (!CanAddComponent(gameObject, type))
    {
        SetError(error, FormatString("Can't add component '%s' to %s because such a component is already added to the game object!",
            type->className, gameObject.GetName()));
        return false;
    }
    if ((gameObject.GetHideFlags() & 8) != 0 && gameObject.IsPersistent())
    {
        SetError(error, FormatString("Can't add component '%s' to %s because the game object is a generated prefab and can only be modified through an AssetPostprocessor.",
            type->className, gameObject.GetName()));
        return false;
    }
    if (type->isAbstract)
    {
        SetError(error, FormatString("Cannot add component of type '%s' because it is abstract. Add component of type that is derived from '%s' instead.",
            type->className, type->className));
        return false;
    }
    // Entered before the requirements are followed, which ends cycles. If A requires B and B
    // requires A, B finds A in visit and skips it, and order becomes B, A.
    visit.push_back(ComponentToAdd{type, scriptClass});
    // A copy: the recursion may insert new sets into the table.
    const TypeSet required = GetRequiredComponents(type);
    for (const TypeRecord* each : required)
    {
        // A requirement is met by a component already attached or by a class accepted earlier in
        // this request; a derived class will do in both cases.
        if (HoldsComponentDerivedFrom(gameObject, each) || ListHoldsDerivedFrom(visit, each))
            continue;
        // Caught before the recursion, whose own abstract test would give a more general message.
        // The code does not pick one of the derived classes; the message lists them for the caller
        // to choose from.
        if (each->isAbstract)
        {
            if (error == nullptr)
                return false;
            return ReportAbstractRequiredComponent(gameObject, each, error);
        }
        if (!CollectComponentsToAdd(gameObject, each, nullptr, order, visit, error))
            return false;
    }
    // Runs before this class enters order, so whatever the hook collects for the script is created
    // ahead of the script component.
    if (type == MonoBehaviourType() && s_ScriptHooks != nullptr
        && !s_ScriptHooks->collectScriptRequirements(gameObject, scriptClass, order, visit, error))
        return false;
    order.push_back(ComponentToAdd{type, scriptClass});
    return true;
}

Component* AddComponent(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass, EngineString* error)
{
    if (type == nullptr)
        return nullptr;
    // Both lists live for this call alone. Nothing is created until the whole request has been
    // accepted, so a refused class leaves no half-made set of required components behind.
    dynamic_array<ComponentToAdd> visit(kMemTempAlloc);
    dynamic_array<ComponentToAdd> order(kMemTempAlloc);
    if (!CollectComponentsToAdd(gameObject, type, scriptClass, order, visit, error) || order.empty())
        return nullptr;
    Component* last = nullptr;
    for (const ComponentToAdd& entry : order)
    {
        // A fresh string for each entry, appended afterwards, because writing straight into error
        // would overwrite the text of earlier entries.
        EngineString message;
        Object* scriptAsset = entry.scriptClass != nullptr && s_ScriptHooks != nullptr
            ? s_ScriptHooks->findScriptForClass(entry.scriptClass)
            : nullptr;
        last = AddComponentInternal(gameObject, entry.type, entry.scriptClass, scriptAsset, error != nullptr ? &message : nullptr);
        if (error != nullptr)
            *error += message;
        // The entries after a failed one all need it (directly or not): making them
        // would leave a component without what it requires. The ones made before stay.
        if (last == nullptr)
            return nullptr;
    }
    // The requested class is the last entry of order, so this is the component the caller asked
    // for and not one of its requirements.
    return last;
}

// Makes one component without looking at requirements or conflicts; those belong to
// CollectComponentsToAdd. The steps depend on their order: reset, attach, assign the script, reset
// again while attached, announce, awake.
Component* AddComponentInternal(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass,
    Object* scriptAsset, EngineString* error)
{
    if (type == nullptr)
        return nullptr;
    // Both sides of the test ask for Transform itself. A class derived from Transform gets past it
    // and replaces the present transform further down.
    if (type == &Transform::s_TypeRecord && gameObject.FindComponentOfExactType(&Transform::s_TypeRecord) != nullptr)
    {
        SetError(error, FormatString("Can't add a %s component because one is already added.", type->className));
        return nullptr;
    }
    Object* produced = Object::Produce(&Component::s_TypeRecord, type, 0, kMemBaseObject, CreationMode::Default);
    if (produced == nullptr)
    {
        // The id is printed as eight hexadecimal digits: class id 114 appears as 0x00000072.
        SetError(error, FormatString("Failure to create component of type '%s' (0x%08X)", type->className, uint32_t(type->persistentTypeID)));
        return nullptr;
    }
    Component* component = static_cast<Component*>(produced);
    // Puts the fields into their default state before the GameObject or any script code sees the
    // component.
    component->Reset();
    if (type->IsDerivedFrom(&Transform::s_TypeRecord))
    {
        Transform* transform = static_cast<Transform*>(component);
        if (gameObject.GetTransformPtr() != nullptr)
        {
            gameObject.ReplaceTransform(transform);
            transform->OnTransformDefaultsHook();
        }
        else
        {
            // Goes to the front, so the transform precedes components that were attached before
            // it.
            gameObject.AddComponentAtFront(component);
            component->Reset();
            component->ResetWithContext();
        }
    }
    else
    {
        // Read now, because after assignScript the component may be gone and must not be
        // dereferenced.
        const int32_t instanceID = component->GetInstanceID();
        gameObject.AddComponentAtEnd(component);
        // The script's code runs here and may destroy the component.
        if (type == MonoBehaviourType() && s_ScriptHooks != nullptr)
            s_ScriptHooks->assignScript(*component, scriptClass, scriptAsset);
        // Compares pointer values without touching the object. If the script destroyed it, null is
        // returned and no error text is written.
        if (FindInstanceIDInTable(instanceID) != component)
            return nullptr;
        component->Reset();
        component->ResetWithContext();
    }
    // Sent before Awake, so receivers see a component that is attached and reset but not yet
    // awake.
    MessageData data;
    data.SetObject(&Component::s_TypeRecord, component);
    gameObject.SendMessage(kOnDidAddComponent, data);
    component->Awake(kAwakeComponentCreation);
    return component;
}

Component* AddComponentInternalWithScript(GameObject& gameObject, const TypeRecord* type, Object* scriptAsset, EngineString* error)
{
    // Without an asset or a hook table the class stays null and the component is still made.
    ScriptClassHandle scriptClass =
        scriptAsset != nullptr && s_ScriptHooks != nullptr ? s_ScriptHooks->scriptAssetClass(scriptAsset) : nullptr;
    return AddComponentInternal(gameObject, type, scriptClass, scriptAsset, error);
}

Component* AddComponentInternalWithScriptClass(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass,
    EngineString* error)
{
    Object* scriptAsset = scriptClass != nullptr && s_ScriptHooks != nullptr ? s_ScriptHooks->findScriptForClass(scriptClass) : nullptr;
    return AddComponentInternal(gameObject, type, scriptClass, scriptAsset, error);
}

Component* CreateComponentWithoutGameObject(const TypeRecord* type, Object* scriptAsset, EngineString* error)
{
    if (type == nullptr)
        return nullptr;
    Object* produced = Object::Produce(&Component::s_TypeRecord, type, 0, kMemBaseObject, CreationMode::Default);
    if (produced == nullptr)
    {
        SetError(error, FormatString("Failure to create component of type '%s' (0x%08X)", type->className, uint32_t(type->persistentTypeID)));
        return nullptr;
    }
    Component* component = static_cast<Component*>(produced);
    component->Reset();
    const TypeRecord* monoBehaviour = MonoBehaviourType();
    // Script set-up covers classes derived from MonoBehaviour here, while AddComponentInternal
    // compares the exact class. The instance id check after it serves the same purpose as there.
    if (monoBehaviour != nullptr && type->IsDerivedFrom(monoBehaviour) && s_ScriptHooks != nullptr)
    {
        const int32_t instanceID = component->GetInstanceID();
        ScriptClassHandle scriptClass = scriptAsset != nullptr ? s_ScriptHooks->scriptAssetClass(scriptAsset) : nullptr;
        s_ScriptHooks->assignScript(*component, scriptClass, scriptAsset);
        if (FindInstanceIDInTable(instanceID) != component)
            return nullptr;
    }
    component->Reset();
    component->ResetWithContext();
    component->Awake(kAwakeComponentCreation);
    return component;
}

Component* AddComponentWithoutChecks(GameObject& gameObject, const TypeRecord* type)
{
    Object* produced = Object::Produce(&Component::s_TypeRecord, type, 0, kMemBaseObject, CreationMode::Default);
    if (produced == nullptr)
        return nullptr;
    Component* component = static_cast<Component*>(produced);
    component->Reset();
    // Attached between the two resets, so the second one runs with the GameObject already set.
    gameObject.AddComponentAtEnd(component);
    component->Reset();
    component->ResetWithContext();
    component->Awake(kAwakeComponentCreation);
    return component;
}

Component* AddComponentReplacingTransform(GameObject& gameObject, const TypeRecord* type)
{
    Object* produced = Object::Produce(&Component::s_TypeRecord, type, 0, kMemBaseObject, CreationMode::Default);
    if (produced == nullptr)
        return nullptr;
    // The cast is unchecked: type must be Transform or derived from it. No duplicate test comes
    // first, so even a plain Transform can take the place of the current one.
    Transform* transform = static_cast<Transform*>(produced);
    transform->Reset();
    gameObject.ReplaceTransform(transform);
    transform->OnTransformDefaultsHook();
    transform->Awake(kAwakeComponentCreation);
    return transform;
}

// A dry run of the first phase that creates nothing. For a Camera on a GameObject without a
// transform, order holds Transform and Camera, giving true; with a transform present it holds
// Camera alone, giving false. A refused request also gives false. The type must not be null.
bool AddComponentWouldAddTransform(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass)
{
    dynamic_array<ComponentToAdd> visit(kMemTempAlloc);
    dynamic_array<ComponentToAdd> order(kMemTempAlloc);
    if (!CollectComponentsToAdd(gameObject, type, scriptClass, order, visit, nullptr))
        return false;
    for (const ComponentToAdd& entry : order)
        if (entry.type->IsDerivedFrom(&Transform::s_TypeRecord))
            return true;
    return false;
}

Component* AddComponentByName(GameObject& gameObject, const char* className, EngineString* error)
{
    // The prefix has 12 characters and sizeof gives 13, so "QuarnEngine.Camera" becomes "Camera".
    if (BeginsWith(className, kEngineNamespacePrefix))
        className += sizeof(kEngineNamespacePrefix) - 1;
    const TypeRecord* type = FindTypeByName(className, 0);
    if (type != nullptr && type->IsDerivedFrom(&Component::s_TypeRecord))
        return AddComponent(gameObject, type, nullptr, error);
    // Also reached when a native class has the name but is no component, so a script class of that
    // name can still be found. The native type is kept to choose between the two messages below.
    ScriptClassHandle scriptClass = s_ScriptHooks != nullptr ? s_ScriptHooks->findScriptClassByName(className) : nullptr;
    if (scriptClass != nullptr && MonoBehaviourType() != nullptr)
        return AddComponent(gameObject, MonoBehaviourType(), scriptClass, error);
    if (type != nullptr)
        SetError(error, FormatString("Can't add component because '%s' is not derived from Component.", className));
    else
        SetError(error, FormatString("Can't add component because class '%s' doesn't exist!", className));
    return nullptr;
}

void AddComponentsByNameV(GameObject& gameObject, const char* firstName, va_list names)
{
    // A null first name adds nothing. A failing name is logged and the loop carries on with the
    // next one.
    for (const char* name = firstName; name != nullptr; name = va_arg(names, const char*))
    {
        EngineString error;
        if (AddComponentByName(gameObject, name, &error) == nullptr)
            LogMessage(error.c_str(), 0, "", __LINE__, 1);
    }
}

void AddComponentsByName(GameObject& gameObject, const char* firstName, ...)
{
    va_list names;
    va_start(names, firstName);
    AddComponentsByNameV(gameObject, firstName, names);
    va_end(names);
}

bool CanRemoveComponent(Component& component, const TypeRecord* replacement, EngineString* error)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    // A component that is detached, or not listed by its GameObject, is refused without any error
    // text.
    if (gameObject == nullptr || gameObject->GetComponentIndex(&component) < 0)
        return false;
    const TypeRecord* type = component.GetType();
    if (type == &Transform::s_TypeRecord)
    {
        SetError(error, FormatString("Can't destroy Transform component of '%s'. If you want to destroy the game object, please call 'Destroy' on the game object instead. Destroying the transform component is not allowed.",
            gameObject->GetName()));
        return false;
    }
    const TypeRecord* monoBehaviour = MonoBehaviourType();
    EngineString dependents;
    int32_t sameClass = 0;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* other = gameObject->GetComponentAtIndex(i);
        if (other == nullptr)
            continue;
        const TypeRecord* otherType = other->GetType();
        if (monoBehaviour != nullptr && otherType == monoBehaviour)
        {
            ScriptClassHandle scriptClass = ScriptClassOf(*other);
            // A script component without a script class requires nothing and is not counted as a
            // twin either.
            if (scriptClass == nullptr)
                continue;
            if (s_ScriptHooks->scriptNeedsComponent(*other, component, replacement))
            {
                if (!dependents.empty())
                    dependents += ", ";
                dependents += DescribeComponent(*other);
            }
            // All script components share one native class, so two of them are the same kind only
            // when their script classes match as well.
            if (type == monoBehaviour && scriptClass == ScriptClassOf(component))
                ++sameClass;
            continue;
        }
        const TypeSet& required = GetRequiredComponents(otherType);
        if (std::binary_search(required.begin(), required.end(), type))
        {
            if (!dependents.empty())
                dependents += ", ";
            dependents += DescribeComponent(*other);
        }
        if (otherType == type)
            ++sameClass;
    }
    // The scan also counts the component itself, so sameClass above 1 means that a twin remains to
    // serve the dependents. With a single MeshRenderer beside a TextMesh, sameClass is 1 and
    // dependents names the TextMesh, so removal is refused.
    if (sameClass > 1 || dependents.empty())
    {
        // Success empties the error string, so no text from an earlier call is mistaken for a
        // reason.
        SetError(error, EngineString());
        return true;
    }
    SetError(error, FormatString("Can't remove %s because %s depends on it", DescribeComponent(component).c_str(), dependents.c_str()));
    return false;
}
