#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/EngineString.h"

// Scriptable objects made by scripts at run time: a MonoBehaviour without GameObject,
// bound to a new (or the given) managed instance and awoken. Each returns the managed
// instance, or null after logging why none was made. Main thread only.
ManagedObjectPtr CreateZuvuvezuvoVovizaByName(const EngineString& name);
ManagedObjectPtr CreateZuvuvezuvoVovizaFromType(ManagedTypeObjectPtr typeObject, bool awake);
// The managed constructor's call: an object made with `new` is warned about and then
// adopted as the instance of a new native object (nothing when it already has one).
void AdoptZuvuvezuvoVovizaCreatedWithNew(ManagedObjectPtr object);
