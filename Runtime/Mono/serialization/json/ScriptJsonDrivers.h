#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class JSONReadTransfer;
class JSONWriteTransfer;
class MonoScriptCache;

// Script objects to and from JSON text: the class's JSON command list run against the
// object through the JSON transfers. Failures come back as an error text; nothing is
// raised here. Main thread; every call builds its command list afresh (no cache).

// Fills object from text, which is parsed in place (its characters are used up). False
// with error set when the text does not parse or its root is not an object: the
// object is then untouched.
bool JsonOverwriteManagedObject(EngineString& text, ManagedObjectPtr object, EngineString& error, uint32_t flags);
// A new instance of klass (its constructor run) filled from text; null with error set
// when the text is refused.
ManagedObjectPtr JsonToNewManagedObject(EngineString& text, ManagedClassPtr klass, EngineString& error, uint32_t flags);
// output becomes the object's JSON, compact or pretty; a null object leaves it as is.
void ManagedObjectToJson(ManagedObjectPtr object, EngineString& output, bool pretty, uint32_t flags);

// The class's list of key {9, 0} or {8, 0} run against the object.
void JSONReadManagedObject(JSONReadTransfer& transfer, ManagedObjectPtr object, ManagedClassPtr klass, MonoScriptCache* cache);
void JSONWriteManagedObject(JSONWriteTransfer& transfer, ManagedObjectPtr object, ManagedClassPtr klass, MonoScriptCache* cache);
