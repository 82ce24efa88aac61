#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class MonoScriptCache;

// The managed field serialization: a script class has no compiled transfer function,
// so its serialized fields (public or marked SerializeField, or every field of a class
// marked SerializePrivateVariables; neither static, init-only nor NonSerialized) are
// reflected once per class and transfer kind into a flat list of field commands, base
// classes first, children right after the command that owns them. A list is run
// against a managed object through one back end: each command calls its handler,
// which comes from the kind's converter table (one row per managed type the serializer
// moves with built-in code, plus the nested-class, object-reference, callback and
// array-driver slots). Lists are cached on the class's MonoScriptCache, installed with
// one compare-and-swap and read without locks; tables are rebuilt on every assembly
// load. Main thread and the loading thread (attached to the runtime).

struct FieldCommand;
struct ScriptTransferState;

// Transfer kind codes; a non-zero sub-kind marks a pass that only visits fields that
// can hold object references.
enum ScriptTransferKind : uint8_t
{
    kScriptTransferDirectRead = 1,
    kScriptTransferSwappedDirectRead = 2,
    kScriptTransferDirectWrite = 3,
    kScriptTransferTypeTreeRead = 5,
    kScriptTransferTypeTreeGenerate = 6,
    kScriptTransferRemap = 7,
    kScriptTransferJSONWrite = 8,
    kScriptTransferJSONRead = 9,
};

struct TransferKindKey
{
    uint8_t kind;
    uint8_t subKind;
    bool operator==(const TransferKindKey& other) const { return kind == other.kind && subKind == other.subKind; }
};

// The references pass's list: kind Remap, the sub-kind that keeps only the fields
// that can hold references (the 16-bit key 263).
constexpr TransferKindKey GetRemapCommandListKey()
{
    return TransferKindKey{kScriptTransferRemap, 1};
}

typedef void (*FieldCommandFn)(const FieldCommand& command, ScriptTransferState& state);

struct FieldConverterEntry
{
    ManagedClassPtr klass;
    FieldCommandFn fieldHandler;
    FieldCommandFn arrayElementHandler;
    FieldCommandFn fixedBufferHandler;
    uint32_t metaFlags;
    uint8_t holdsReferences;
};

struct FieldConverterTable
{
    dynamic_array<FieldConverterEntry> rows{kMemSerialization};
    FieldCommandFn callbackHandler = nullptr;
    FieldCommandFn arrayFieldDriver = nullptr;
    FieldConverterEntry nestedClassRow{};
    FieldConverterEntry objectReferenceRow{};
};

struct FieldCommand
{
    FieldCommandFn handler;
    ManagedFieldPtr field;
    const char* name;
    const char* typeName;
    ManagedClassPtr fieldClass;
    int32_t typeKind;
    int32_t offset;  // counts the 16-byte object header
    uint32_t metaFlags;
    ManagedClassPtr elementClass;
    int32_t elementKind;
    const char* elementTypeName;
    FieldCommandFn elementHandler;
    int32_t childCount;  // commands right after this one that belong to it
    uint8_t isValueType;
    ManagedMethodPtr callbackMethod;
    uint8_t beforeSerialize;
    uint8_t afterDeserialize;
};

struct FieldCommandList
{
    dynamic_array<FieldCommand> commands{kMemDynamicArray};
    uint8_t depthErrorReported = 0;
};

struct CommandCursor
{
    const FieldCommand* begin;
    const FieldCommand* current;
    const FieldCommand* end;
    int32_t remaining;
    int32_t total;
};

// The array of an array or list field while its elements are transferred; length -1
// when the field holds none. Element handlers may replace both.
struct ArrayFieldValue
{
    ManagedArrayPtr array;
    int32_t length;
};

// What a running command works on. A field with runtime offset o lies at object + o in
// a reference object, else at object + offsetBase + o - 16 (inside an embedded value).
struct ScriptTransferState
{
    uint8_t isReferenceObject;
    ManagedObjectPtr object;
    ManagedClassPtr objectClass;
    int32_t offsetBase;
    CommandCursor cursor;
    void* transfer;
    ArrayFieldValue* arrayValue;  // set for array element handlers only
};

// Runs the commands from the cursor's current one to its end.
void RunFieldCommands(ScriptTransferState& state);

// ---- Tables and caches

// Creates and registers the tables of kinds 1, 2, 3, 6, 7 and 5 for the current domain;
// destroys them all. The MonoManager calls both around every assembly load.
void RegisterFieldConverterTables();
void DestroyFieldConverterTables();
void RegisterFieldConverterTable(uint8_t kind, FieldConverterTable* table);
// Empty a table and fill it with the JSON converters (JSONSerializationModule builds
// the tables of kinds 9 and 8 from them after every assembly load).
void FillJSONReadConverterTable(FieldConverterTable& table);
void FillJSONWriteConverterTable(FieldConverterTable& table);
FieldConverterTable* GetFieldConverterTable(uint8_t kind);

// The command list of a class for a key from its script cache, building the cache on
// first use; null when there is no script cache or the key is not cached ({2, 0}).
const FieldCommandList* FindScriptClassCommands(MonoScriptCache* cache, TransferKindKey key, uint8_t* depthErrorReported);
// The list built afresh (what a caller without a cached list runs and frees).
void BuildCommandList(ManagedClassPtr klass, TransferKindKey key, FieldCommandList& list);

struct ScriptClassCommandCache;
typedef void (*CommandCacheExtension)(ManagedClassPtr klass, ScriptClassCommandCache* cache, uint8_t* depthErrorReported);
void RegisterCommandCacheExtension(CommandCacheExtension extension);
void UnregisterCommandCacheExtension(CommandCacheExtension extension);
// Builds one list for a key into the cache's next slot; false when the nine slots are
// taken (the key is then not cached and callers take the temporary-list path).
bool BuildCommandListForKey(
    FieldConverterTable* table, TransferKindKey key, ManagedClassPtr klass, ScriptClassCommandCache* cache, uint8_t* depthErrorReported);
ScriptClassCommandCache* BuildScriptClassCommandCache(ManagedClassPtr klass, uint8_t* depthErrorReported);
void FreeScriptClassCommandCache(ScriptClassCommandCache* cache);

// ---- Entry points

// Transfers the serialized fields of instance (of scriptClass) through the back end:
// DirectReadTransfer (either byte order), DirectWriteTransfer, TypeTreeReadTransfer,
// TypeTreeGenerateTransfer, PPtrRemapTransfer, JSONReadTransfer or JSONWriteTransfer.
// The cache may be null.
template<class TransferFunction>
void TransferScriptFields(TransferFunction& transfer, ManagedObjectPtr instance, ManagedClassPtr scriptClass, MonoScriptCache* cache);

template<class TransferFunction>
inline void TransferManagedFields(TransferFunction& transfer, ManagedObjectPtr instance, ManagedClassPtr scriptClass, MonoScriptCache* cache)
{
    TransferScriptFields(transfer, instance, scriptClass, cache);
}
