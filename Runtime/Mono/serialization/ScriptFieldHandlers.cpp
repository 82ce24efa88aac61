/*
 * Builds a table of field handlers for each transfer back end and runs a script class's field
 * commands against an object. The tables come from a template on the transfer type, so each
 * table's function pointers are bound to one back end. A transfer turns its type into a key, finds
 * the cached command list for it or builds a temporary one, and starts the command runner. The
 * runner's state carries the transfer without its type, so the key must select handlers made for
 * that same type.
 */
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"

#include "Runtime/Mono/serialization/ScriptFieldArrayHandlers_local.h"
#include "Runtime/Mono/serialization/ScriptFieldForms_local.h"
#include "Runtime/Mono/serialization/ScriptFieldObjectHandlers_local.h"
#include "Runtime/Mono/serialization/ScriptFieldRecordHandlers_local.h"
#include "Runtime/Mono/serialization/ScriptFieldValueHandlers_local.h"

// The tables that hand the field commands' handlers (one set per back end, in the
// ScriptField*Handlers_local.h headers) to the command builder, and the entry points
// that run a class's list.

namespace scriptfields
{
// ---- Tables

template<class T, class Form, bool kFixedBuffer>
FieldConverterEntry ValueRow(ManagedClassPtr klass, uint32_t metaFlags = 0)
{
    // Stays null for classes without a fixed-buffer handler; the compile-time test also keeps
    // FixedBufferElements from being instantiated for their forms.
    FieldCommandFn fixedBuffer = nullptr;
    if constexpr (kFixedBuffer)
        fixedBuffer = &FixedBufferElements<T, Form>;
    return FieldConverterEntry{klass, &ValueField<T, Form>, &BlockArrayElements<T, Form>, fixedBuffer, metaFlags, 0};
}

template<class T, class Form, size_t kMinimumBytes>
FieldConverterEntry NativeRecordRow(ManagedClassPtr klass)
{
    // Comes out as 1 for GUIStyle alone; for the other records the remap handlers have nothing to
    // visit.
    const uint8_t holdsReferences = kRecordHoldsReferences<typename Form::Value> ? 1 : 0;
    return FieldConverterEntry{
        klass, &NativeRecordField<T, Form>, &NativeRecordArrayElements<T, Form, kMinimumBytes>, nullptr, 0, holdsReferences};
}

ManagedClassPtr SystemClass(const char* name)
{
    return scripting::ClassFromName(scripting::GetCoreLibraryImage(), "System", name);
}

ManagedClassPtr EngineClass(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

template<class T>
void FillFieldConverterTable(FieldConverterTable& table)
{
    using Int32 = ValueForm<int32_t>;
    using UInt8 = ValueForm<uint8_t, 0, 0, true>;
    using Flow = std::integral_constant<uint32_t, kFlowMappingNode>;
    // Clearing first makes a second fill of the same table replace its rows instead of doubling
    // them.
    table.rows.clear();
    table.rows.push_back(ValueRow<T, Int32, true>(SystemClass("Int32")));
    // Boolean shares Byte's one-byte form; its class and this meta flag set the row apart.
    table.rows.push_back(ValueRow<T, UInt8, true>(SystemClass("Boolean"), 0x100));
    table.rows.push_back(ValueRow<T, ValueForm<float>, true>(SystemClass("Single")));
    // Written out because the string handlers take no form argument; the row has no fixed-buffer
    // handler.
    table.rows.push_back(FieldConverterEntry{SystemClass("String"), &StringField<T>, &StringArrayElements<T>, nullptr, 0, 0});
    table.rows.push_back(ValueRow<T, ValueForm<Vector3f, Flow::value>, false>(EngineClass("Vector3")));
    table.rows.push_back(ValueRow<T, ValueForm<ScriptInt3, Flow::value>, false>(EngineClass("Vector3Int")));
    table.rows.push_back(ValueRow<T, ValueForm<Vector2f, Flow::value>, false>(EngineClass("Vector2")));
    table.rows.push_back(ValueRow<T, ValueForm<ScriptInt2, Flow::value>, false>(EngineClass("Vector2Int")));
    table.rows.push_back(ValueRow<T, ValueForm<Quaternionf, Flow::value>, false>(EngineClass("Quaternion")));
    table.rows.push_back(ValueRow<T, ValueForm<ColorRGBA, Flow::value>, false>(EngineClass("Color")));
    table.rows.push_back(ValueRow<T, ValueForm<ScriptBounds>, false>(EngineClass("Bounds")));
    table.rows.push_back(ValueRow<T, ValueForm<ScriptBoundsInt>, false>(EngineClass("BoundsInt")));
    table.rows.push_back(ValueRow<T, UInt8, true>(SystemClass("Byte")));
    table.rows.push_back(ValueRow<T, ValueForm<int16_t, 0, 0, true>, true>(SystemClass("Int16")));
    table.rows.push_back(ValueRow<T, ValueForm<int64_t>, true>(SystemClass("Int64")));
    table.rows.push_back(ValueRow<T, ValueForm<uint16_t, 0, 0, true>, true>(SystemClass("Char"), 0x2000000));
    table.rows.push_back(ValueRow<T, ValueForm<Vector4f, Flow::value>, false>(EngineClass("Vector4")));
    table.rows.push_back(ValueRow<T, ValueForm<ScriptRect, 0, 2>, false>(EngineClass("Rect")));
    table.rows.push_back(ValueRow<T, ValueForm<ScriptRectInt>, false>(EngineClass("RectInt")));
    table.rows.push_back(ValueRow<T, ValueForm<Matrix4x4f>, false>(EngineClass("Matrix4x4")));
    using Color32Elements = std::conditional_t<kIsJson<T>, ValueForm<ScriptColor32>, ValueForm<ColorRGBA32, 0, 2>>;
    // A single Color32 has a handler of its own, while arrays use the shared block handler with an
    // element form that differs between JSON and the other back ends.
    table.rows.push_back(FieldConverterEntry{EngineClass("Color32"), &Color32Field<T>, &BlockArrayElements<T, Color32Elements>, nullptr, 0, 0});
    table.rows.push_back(ValueRow<T, ValueForm<ScriptLayerMask, 0, 2>, false>(EngineClass("LayerMask")));
    table.rows.push_back(ValueRow<T, ValueForm<ScriptPropertyName>, false>(EngineClass("PropertyName")));
    // A curve streams its key count and three ints; a gradient ends in its two 1-byte
    // key counts and is padded after them, in an array after every element.
    table.rows.push_back(NativeRecordRow<T, ValueForm<AnimationCurve, 0, 2>, 16>(EngineClass("AnimationCurve")));
    table.rows.push_back(NativeRecordRow<T, ValueForm<Gradient, 0, 0, true>, 4>(EngineClass("Gradient")));
    // The last argument is the fewest stream bytes an element takes. The direct reader passes it
    // to CheckedCount with the stored count before sizing its records, so it must not exceed what
    // the smallest element really takes.
    table.rows.push_back(NativeRecordRow<T, ValueForm<RectOffset>, 16>(EngineClass("RectOffset")));
    table.rows.push_back(ValueRow<T, ValueForm<int8_t, 0, 0, true>, true>(SystemClass("SByte")));
    table.rows.push_back(ValueRow<T, ValueForm<uint16_t, 0, 0, true>, true>(SystemClass("UInt16")));
    table.rows.push_back(ValueRow<T, ValueForm<uint32_t>, true>(SystemClass("UInt32")));
    table.rows.push_back(ValueRow<T, ValueForm<uint64_t>, true>(SystemClass("UInt64")));
    table.rows.push_back(ValueRow<T, ValueForm<double>, true>(SystemClass("Double")));
    // Styles only with the GUI module, whose assembly has the class.
    if (GUIModuleInterface* gui = GetGUIModule())
        table.rows.push_back(NativeRecordRow<T, ValueForm<GUIStyle>, GUIStyle::kMinimumSerializedSize>(gui->GetGUIStyleClass()));
    table.callbackHandler = &CallbackCommand<T>;
    table.arrayFieldDriver = &ArrayField<T>;
    // The class is null because this row serves any nested class; its handlers take the class from
    // the command.
    table.nestedClassRow = FieldConverterEntry{nullptr, &NestedField<T>, &NestedArrayElements<T>, nullptr, 0, 0};
    table.objectReferenceRow = FieldConverterEntry{EngineClass("Object"), &ReferenceField<T>, &ReferenceArrayElements<T>, nullptr, 0, 1};
}

template<class T>
void RegisterTableOf(uint8_t kind)
{
    FieldConverterTable* table = QUARN_NEW(FieldConverterTable, kMemSerialization)();
    FillFieldConverterTable<T>(*table);
    RegisterFieldConverterTable(kind, table);
}

// The key is chosen at compile time except for a direct reader, whose byte order is known only at
// run time: one that swaps gives {kScriptTransferSwappedDirectRead, 0}. The second member is 0 for
// all but the remap pass, which takes its whole key from GetRemapCommandListKey.
template<class T>
TransferKindKey KeyOf(const T& transfer)
{
    if constexpr (kIsDirectRead<T>)
        return TransferKindKey{uint8_t(transfer.IsSwappingBytes() ? kScriptTransferSwappedDirectRead : kScriptTransferDirectRead), 0};
    else if constexpr (kIsDirectWrite<T>)
        return TransferKindKey{kScriptTransferDirectWrite, 0};
    else if constexpr (kIsTreeRead<T>)
        return TransferKindKey{kScriptTransferTypeTreeRead, 0};
    else if constexpr (kIsGenerate<T>)
        return TransferKindKey{kScriptTransferTypeTreeGenerate, 0};
    else if constexpr (kIsJsonRead<T>)
        return TransferKindKey{kScriptTransferJSONRead, 0};
    else if constexpr (kIsJsonWrite<T>)
        return TransferKindKey{kScriptTransferJSONWrite, 0};
    else
        return GetRemapCommandListKey();
}
} // namespace scriptfields

// Fills a table the caller supplies; the JSON kinds are not among those
// RegisterFieldConverterTables registers.
void FillJSONReadConverterTable(FieldConverterTable& table)
{
    scriptfields::FillFieldConverterTable<JSONReadTransfer>(table);
}

void FillJSONWriteConverterTable(FieldConverterTable& table)
{
    scriptfields::FillFieldConverterTable<JSONWriteTransfer>(table);
}

// Has to run before a command list of one of these kinds is built, as the builder takes its
// handlers from these tables.
void RegisterFieldConverterTables()
{
    // Kinds 1 and 2 share the reader's handlers: the reader swaps what the stream holds.
    scriptfields::RegisterTableOf<DirectReadTransfer>(kScriptTransferDirectRead);
    scriptfields::RegisterTableOf<DirectReadTransfer>(kScriptTransferSwappedDirectRead);
    scriptfields::RegisterTableOf<DirectWriteTransfer>(kScriptTransferDirectWrite);
    scriptfields::RegisterTableOf<TypeTreeGenerateTransfer>(kScriptTransferTypeTreeGenerate);
    scriptfields::RegisterTableOf<PPtrRemapTransfer>(kScriptTransferRemap);
    scriptfields::RegisterTableOf<TypeTreeReadTransfer>(kScriptTransferTypeTreeRead);
}

template<class TransferFunction>
void TransferScriptFields(TransferFunction& transfer, ManagedObjectPtr instance, ManagedClassPtr scriptClass, MonoScriptCache* cache)
{
    // Without an instance or a class nothing goes through the transfer, not even for type-tree
    // generation.
    if (instance == nullptr || scriptClass == nullptr)
        return;
    const TransferKindKey key = scriptfields::KeyOf(transfer);
    uint8_t depthErrorReported = 0;
    const FieldCommandList* list = FindScriptClassCommands(cache, key, &depthErrorReported);
    // Declared outside the branch because list, and later the cursor's raw pointers, point into it
    // until RunFieldCommands returns.
    FieldCommandList temporary;
    if (list == nullptr)
    {
        // A warning the cached lists just gave is not given again by the temporary one.
        temporary.depthErrorReported = depthErrorReported;
        // This list lives for one call and is not put in the cache here, so the next transfer that
        // finds no cached list builds it again.
        BuildCommandList(scriptClass, key, temporary);
        list = &temporary;
    }
    const FieldCommand* begin = list->commands.data();
    const int32_t total = int32_t(list->commands.size());
    // The root is a reference object, so the offset base of -1 goes unused; it matters only for
    // structs stored inside another object. With 5 commands the cursor starts at begin, ends at
    // begin + 5 and holds 5 in both counts; with none, start and end coincide.
    ScriptTransferState state{1, instance, scriptClass, -1, CommandCursor{begin, begin, begin + total, total, total}, &transfer, nullptr};
    RunFieldCommands(state);
}

// The template's body is in this source file, so each transfer type needs an instantiation here
// for callers in other source files to link.
template void TransferScriptFields(DirectReadTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(DirectWriteTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(TypeTreeReadTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(TypeTreeGenerateTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(PPtrRemapTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(JSONReadTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(JSONWriteTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
