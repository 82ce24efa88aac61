#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdarg>
#include <cstdint>

class Component;
class EngineString;
class Object;
class GameObject;
struct TypeRecord;

// The one road by which a component joins a GameObject at run time, and the rule
// that decides whether one may leave it. A request is validated and expanded first
// into the components to create, required ones before the class that needs them;
// only then are they made and attached. Every check runs quietly when no error
// string is given, else it writes the exact reason into it; callers log.
// Main thread only.

// The managed class of a script component request; null for native classes. Script
// components are requested with class MonoBehaviour and their script class.
typedef const void* ScriptClassHandle;

struct ComponentToAdd
{
    const TypeRecord* type;
    ScriptClassHandle scriptClass;
};

// What adding and removing components asks of the scripting runtime, which installs
// the table when its script component class starts up. Without it script components
// get no script and name and require nothing.
struct ComponentScriptHooks
{
    // The script asset registered for a script class, or null.
    Object* (*findScriptForClass)(ScriptClassHandle scriptClass);
    // Gives a new script component its script: the asset when given, else the class.
    void (*assignScript)(Component& scriptComponent, ScriptClassHandle scriptClass, Object* scriptAsset);
    // The script class of a script component, or null.
    ScriptClassHandle (*scriptClassOf)(const Component& scriptComponent);
    // The class name of a script component's script class; empty without one.
    EngineString (*scriptClassName)(const Component& scriptComponent);
    // Whether the script component (which has a script class) would miss a component
    // it requires once the removed one is gone, the replacement class (or null)
    // standing in for it.
    bool (*scriptNeedsComponent)(Component& scriptComponent, Component& removed, const TypeRecord* replacement);
    // The class of the script asset with that class name ("Namespace.Class" split at
    // the last "."), or null.
    ScriptClassHandle (*findScriptClassByName)(const char* name);
    // The script checks of a MonoBehaviour request after the native ones: its script
    // asset, a class allowed once per GameObject, and the components the script class
    // requires (each collected with CollectComponentsToAdd). False fails the request.
    bool (*collectScriptRequirements)(GameObject& gameObject, ScriptClassHandle scriptClass, dynamic_array<ComponentToAdd>& order,
        dynamic_array<ComponentToAdd>& visit, EngineString* error);
    // The class a script asset records, or null.
    ScriptClassHandle (*scriptAssetClass)(Object* scriptAsset);
    // Whether a script component's own will-destroy step has already run: it is being
    // destroyed, and a second destruction is refused.
    bool (*scriptWillDestroyRan)(const Component& scriptComponent);
    // The namespace-qualified class name of a script component's script.
    EngineString (*scriptFullClassName)(const Component& scriptComponent);
    // Gives a script component made as the copy of another the other's script (its
    // asset, else its class) before any data is copied; nothing for other classes.
    void (*copyScript)(Component& copy, const Component& source);
};
// The installed table, or null.
const ComponentScriptHooks* GetComponentScriptHooks();
void SetComponentScriptHooks(const ComponentScriptHooks* hooks);

// The requested component, or null. Components made for required classes before a
// failing entry stay; nothing after the failing entry is made.
Component* AddComponent(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass = nullptr,
    EngineString* error = nullptr);
// Validates and expands a request: visit holds every class accepted so far, order the
// classes in creation order (each after what it requires, the requested one last).
bool CollectComponentsToAdd(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass,
    dynamic_array<ComponentToAdd>& order, dynamic_array<ComponentToAdd>& visit, EngineString* error);
// One new, attached, awake component, or null.
Component* AddComponentInternal(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass,
    Object* scriptAsset, EngineString* error);
// AddComponentInternal with the script asset and the class it records.
Component* AddComponentInternalWithScript(GameObject& gameObject, const TypeRecord* type, Object* scriptAsset, EngineString* error);
// AddComponentInternal with the script class and the script asset registered for it.
Component* AddComponentInternalWithScriptClass(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass,
    EngineString* error);
// A new, awake component that belongs to no GameObject (a script component with the
// script asset); null when it could not be made or its script destroyed it.
Component* CreateComponentWithoutGameObject(const TypeRecord* type, Object* scriptAsset, EngineString* error);
// A new component appended with no checks, no script and no "OnDidAddComponent".
Component* AddComponentWithoutChecks(GameObject& gameObject, const TypeRecord* type);
// By native class name ("QuarnEngine." dropped first), else by script class name.
Component* AddComponentByName(GameObject& gameObject, const char* className, EngineString* error = nullptr);
// Each name up to the terminating null; each failure logged as an error.
void AddComponentsByName(GameObject& gameObject, const char* firstName, ...) __attribute__((sentinel));
void AddComponentsByNameV(GameObject& gameObject, const char* firstName, va_list names);
// Whether the component may leave its GameObject; on refusal the reason.
bool CanRemoveComponent(Component& component, const TypeRecord* replacement, EngineString* error);
inline bool CanRemoveComponent(Component& component, EngineString* error)
{
    return CanRemoveComponent(component, nullptr, error);
}
// Whether the request would insert or replace the GameObject's Transform.
bool AddComponentWouldAddTransform(GameObject& gameObject, const TypeRecord* type, ScriptClassHandle scriptClass);
// Puts a new component of a Transform class in place of the GameObject's Transform.
Component* AddComponentReplacingTransform(GameObject& gameObject, const TypeRecord* type);
// True for a class that is not abstract; else false, with the candidates named.
bool CheckRequiredClassNotAbstract(GameObject& gameObject, const TypeRecord* type, EngineString* error);
