#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

class Behaviour;
class Component;
class GameObject;
class MessageDescriptor;
class Object;
class Transform;
struct MessageData;
struct TypeRecord;

// Queries over a GameObject's ancestors and descendants, tag lookups, a broadcast to
// every active GameObject, creation of GameObjects from code and the text forms of
// objects. Component order is array order; derivation is the class-tree test.
// Main thread only.

// The first component derived from the class here, else up the Transform parents.
Component* GetComponentInParent(const GameObject& gameObject, const TypeRecord* type);
Component* GetComponentInParentExact(const GameObject& gameObject, const TypeRecord* type);
// Appends matches of the GameObject (when includeInactive or active) and of every
// descendant, depth first; inactive ones are skipped, their descendants visited.
void GetComponentsInChildren(GameObject& gameObject, bool includeInactive, const TypeRecord* type, dynamic_array<Component*>& out);
// Every match of the subtree, active or not.
void GetComponentsInHierarchy(const GameObject& gameObject, const TypeRecord* type, dynamic_array<Component*>& out);
void GetComponentsInHierarchyExact(const GameObject& gameObject, const TypeRecord* type, dynamic_array<Component*>& out);
int32_t CountComponentsOfType(const GameObject& gameObject, const TypeRecord* type);
// The Transform of a component's GameObject or of a GameObject; else null.
Transform* GetTransformOfObject(Object* object);
// The GameObject, its components, then each child subtree, leaving out what shares a
// bit with the mask (an excluded GameObject takes its subtree with it).
void CollectHierarchyObjectsWithoutHideFlags(GameObject& gameObject, uint32_t hideFlagMask, std::vector<Object*>& out);

// The first active GameObject with the tag, in the order of the tagged list.
GameObject* FindGameObjectWithTag(uint16_t tag);
// The enabled camera of the first active GameObject tagged "MainCamera" (5) that has
// one, in the order of the tagged list; null when none does or no camera class
// (class id 20, a Behaviour) is registered.
Behaviour* FindMainCamera();
// Sends the message to every live GameObject that is active in the hierarchy when its
// turn comes; ones destroyed or deactivated by an earlier delivery are skipped.
void SendMessageToEveryActiveGameObject(const MessageDescriptor& message, MessageData& data);
// -1 after logging an error for a null, empty or undefined tag name.
int32_t TagFromScriptStringLogged(const char* name, int32_t contextInstanceID);

// A new awake, active GameObject with the named components (failures logged).
GameObject* CreateGameObjectWithComponents(const char* name, const char* firstComponent, ...) __attribute__((sentinel));
GameObject* CreateGameObjectWithComponentsV(const char* name, const char* firstComponent, va_list names);
GameObject* CreateGameObjectWithHideFlags(const char* name, bool activate, uint32_t hideFlags, const char* firstComponent, ...)
    __attribute__((sentinel));
// The script entry point: "New Game Object" for a null name, with a Transform.
GameObject* CreateGameObjectFromScript(const char* name);
// Reset, name, Awake (component creation) and, with activate, activation.
void InitializeNewGameObject(GameObject& gameObject, const char* name, bool activate = true);
// Reset, ResetWithContext, Awake with the default mode.
void ResetAndAwake(Object& object);

// "name (QuarnEngine.Class)"; "null" for null.
EngineString GetObjectDisplayString(Object* object);
// "root/child/.../name" for a GameObject or component; empty for other objects.
EngineString GetHierarchyPath(Object* object);
EngineString GetHierarchyPathDescription(Object* object);
