#include "Runtime/Mono/serialization/json/JSONSerializationModule.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineModuleCallbacks.h"

void BuildJSONConverterTables()
{
    FieldConverterTable* read = QUARN_NEW(FieldConverterTable, kMemSerialization)();
    FillJSONReadConverterTable(*read);
    RegisterFieldConverterTable(kScriptTransferJSONRead, read);
    FieldConverterTable* write = QUARN_NEW(FieldConverterTable, kMemSerialization)();
    FillJSONWriteConverterTable(*write);
    RegisterFieldConverterTable(kScriptTransferJSONWrite, write);
}

void BuildJSONCommandLists(ManagedClassPtr klass, ScriptClassCommandCache* cache, uint8_t* depthErrorReported)
{
    const TransferKindKey keys[] = {{kScriptTransferJSONRead, 0}, {kScriptTransferJSONWrite, 0}};
    for (const TransferKindKey& key : keys)
        BuildCommandListForKey(GetFieldConverterTable(key.kind), key, klass, cache, depthErrorReported);
}

void InitializeJSONSerialization()
{
    GetGlobalCallbacks().assembliesLoaded.Register(BuildJSONConverterTables);
    RegisterCommandCacheExtension(BuildJSONCommandLists);
}

void CleanupJSONSerialization()
{
    GetGlobalCallbacks().assembliesLoaded.Unregister(BuildJSONConverterTables);
    UnregisterCommandCacheExtension(BuildJSONCommandLists);
}

void RegisterJSONSerializationModule()
{
    EngineModuleCallbacks& callbacks = *GetEngineModuleCallbacks();
    callbacks.initialize.Register(InitializeJSONSerialization);
    callbacks.registerBindings.Register(RegisterJsonUtilityBindings);
    callbacks.cleanup.Register(CleanupJSONSerialization);
}

void RegisterModule_JSONSerialize()
{
    RegisterJSONSerializationModule();
}
