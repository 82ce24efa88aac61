#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

class Component;
class GameObject;
class MonoScript;
struct TypeRecord;

// Queries of GameObjects that scripts make and that need the scripting runtime.

// For any class but MonoBehaviour the GameObject's first component of that class (or
// derived). For MonoBehaviour the first script component whose managed instance's
// class is the script's class or derives from it; null without a script, for a
// script without a class, or when none matches.
Component* GetComponentOfTypeOrScript(const GameObject& gameObject, const TypeRecord* type, MonoScript* script);

// The tag id of a name given by a script. A null or empty name raises an argument
// exception, an undefined one the engine's script exception; neither returns.
int32_t TagFromScriptString(ManagedStringPtr name);
