#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

class MonoScriptCache;

// The managed field serialization as the scripting runtime reaches it: its per-class
// cache and its converters for the engine's built-in value types, rebuilt at every
// assembly reload, and the transfer of a script instance's serialized fields after
// the native fields of its behaviour. This player serializes no script fields yet:
// the cache stays empty, there are no converters, and a script's fields add nothing
// to a stream and read nothing from it. Main thread, and the loading thread for the
// transfers.
void ClearManagedSerializationCache();
void RebuildBuiltinTypeConverters();

// Type-tree generation, streamed write and read, type-tree read and reference
// remapping of the instance's fields (the instance of the script class, whose cache
// the behaviour holds).
template<class TransferFunction>
void TransferManagedFields(TransferFunction& transfer, ManagedObjectPtr instance, ManagedClassPtr scriptClass, MonoScriptCache* cache)
{
    (void)transfer;
    (void)instance;
    (void)scriptClass;
    (void)cache;
}
