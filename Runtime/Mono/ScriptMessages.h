#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/EngineString.h"

class GameObject;

// A script method called by name, with at most one value, on every script component
// of a GameObject whose class (or a base) declares it. Nothing is registered: each
// class is searched at the call (through the cached lookup). An inactive GameObject
// receives nothing. True when at least one method was called. Main thread only.
bool SendMessageToGameObject(GameObject& gameObject, const char* name, ManagedObjectPtr value);
bool SendMessageToGameObject(GameObject& gameObject, const EngineString& name, ManagedObjectPtr value);
// The GameObject, then each active ancestor; stops when a receiver destroyed the
// GameObject it served.
bool SendMessageUpwardsFromGameObject(GameObject& gameObject, const char* name, ManagedObjectPtr value);
// The GameObject, then its subtree depth first, the children taken as ids before any
// receives it (added ones are not visited, destroyed ones are skipped).
bool BroadcastMessageFromGameObject(GameObject& gameObject, const char* name, ManagedObjectPtr value);
