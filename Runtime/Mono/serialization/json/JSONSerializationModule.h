#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

struct ScriptClassCommandCache;

// The JSON serialization module: the converter tables of the JSON transfer kinds (9
// read, 8 write), rebuilt after every load of the script assemblies, the JSON command
// lists in every script class's command cache, and the JsonUtility internal calls.
// RegisterModule_JSONSerialize, called by the table of modules, places its three steps.
void RegisterModule_JSONSerialize();
void RegisterJSONSerializationModule();
void InitializeJSONSerialization();
void CleanupJSONSerialization();

// Creates, fills and registers the tables of kinds 9 and 8.
void BuildJSONConverterTables();
// Builds the lists {9, 0} and {8, 0} of a class into its command cache.
void BuildJSONCommandLists(ManagedClassPtr klass, ScriptClassCommandCache* cache, uint8_t* depthErrorReported);

// The three internal calls of QuarnEngine.JsonUtility.
void RegisterJsonUtilityBindings();
