/*
 * Moves object references and nested objects between managed memory and a transfer back end, and
 * calls the serialization callbacks. A reference travels as an instance ID, taken from the field
 * on writing and turned back into a managed object on reading or remapping. A nested field runs
 * its child commands on a child state, which names either a separate object or, for a struct, the
 * containing object plus an offset. The callback handler uses that same offset to find the struct.
 */
#pragma once

// The handlers of object references, nested serializable classes and structs, and
// serialization callbacks.

#include "Runtime/Mono/serialization/ScriptFieldValueHandlers_local.h"

namespace scriptfields
{
// ---- Object references

inline ManagedObjectPtr ResolveReference(int32_t instanceID, uint32_t transferFlags, ManagedClassPtr declaredClass)
{
    // ID 0 is the null reference and needs no lookup. ReferenceField stores whatever comes back,
    // so a failed lookup or a class mismatch clears the field.
    if (instanceID == 0)
        return nullptr;
    ManagedObjectPtr wrapper = scripting::GetManagedObjectForInstanceIDWhileLoading(instanceID, transferFlags);
    // An object of another class than the field declares is not stored.
    if (wrapper == nullptr || declaredClass == nullptr || !scripting::IsSubclassOf(scripting::GetObjectClass(wrapper), declaredClass))
        return nullptr;
    return wrapper;
}

// A class named Texture gives "PPtr<$Texture>"; a null class gives "PPtr<$>", the name the tree
// and JSON readers pass.
inline EngineString ReferenceTypeName(ManagedClassPtr klass)
{
    return FormatString("PPtr<$%s>", klass != nullptr ? scripting::GetClassName(klass) : "");
}

// One reference through the back end; false when a type-tree read did not find it.
template<class T>
bool TransferReferenceID(T& transfer, int32_t& instanceID, const char* name, ManagedClassPtr klass, uint32_t metaFlags)
{
    if constexpr (kIsGenerate<T>)
    {
        const EngineString typeName = ReferenceTypeName(klass);
        transfer.BeginTransfer(name, typeName.c_str(), nullptr, metaFlags);
        TransferPPtrData(instanceID, transfer);
        transfer.EndTransfer();
        return true;
    }
    else if constexpr (kIsTreeRead<T>)
    {
        ConversionFunction conversion = nullptr;
        // Not found means there is nothing to end. A positive result reads the ID directly;
        // otherwise the conversion, if there is one, fills it. EndTransfer must follow in both
        // cases.
        const int result = transfer.BeginTransfer(name, "PPtr<$>", &conversion, true);
        if (result == TypeTreeReadTransfer::kNotFound)
            return false;
        if (result > 0)
            TransferPPtrData(instanceID, transfer);
        else if (conversion != nullptr)
            conversion(&instanceID, transfer);
        transfer.EndTransfer();
        return transfer.DidReadLastField();
    }
    else if constexpr (kIsRemap<T>)
    {
        if (metaFlags != 0)
            transfer.PushMetaFlags(metaFlags);
        TransferPPtrData(instanceID, transfer);
        if (metaFlags != 0)
            transfer.PopMetaFlags();
        return true;
    }
    else if constexpr (kIsJsonRead<T>)
    {
        transfer.ClearMemberFound();
        if (JsonLeavesOut(transfer, metaFlags))
            return false;
        return transfer.TransferWith(name, "PPtr<$>", metaFlags, [&] { ReadJsonReference(transfer, instanceID); });
    }
    else if constexpr (kIsJsonWrite<T>)
    {
        if (JsonLeavesOut(transfer, metaFlags))
            return false;
        transfer.TransferWith(name, metaFlags, [&] { WriteJsonReference(transfer, instanceID); });
        return true;
    }
    else
    {
        // The direct back ends stream the bare reference without name or flags, so reader and
        // writer must visit fields in the same order.
        TransferPPtrData(instanceID, transfer);
        return true;
    }
}

template<class T>
void ReferenceField(const FieldCommand& command, ScriptTransferState& state)
{
    T& transfer = Back<T>(state);
    auto* slot = reinterpret_cast<ManagedObjectPtr*>(FieldAddress(command, state));
    int32_t instanceID = 0;
    if constexpr (!T::IsReading())
        if (slot != nullptr)
            instanceID = scripting::GetInstanceIDOfManagedObject(*slot);
    // The transfer comes before the slot test, so a reference passes through the back end even
    // when there is no object to hold it.
    if (!TransferReferenceID(transfer, instanceID, command.name, command.fieldClass, command.metaFlags) || slot == nullptr)
        return;
    // A remap pass stores its result too: if ID 120 becomes 450, the field gets the object of 450.
    if constexpr (T::IsReading() || kIsRemap<T>)
        *slot = ResolveReference(instanceID, transfer.GetFlags(), command.fieldClass);
}

// ---- Nested classes and structs

// The object a reference-class field holds, made with its constructor (and stored)
// when null.
inline ManagedObjectPtr GetOrCreateFieldObject(ManagedObjectPtr* slot, ManagedClassPtr klass, bool store)
{
    ManagedObjectPtr object = *slot;
    if (object == nullptr)
    {
        object = scripting::CreateObject(klass);
        scripting::RunDefaultConstructorLogged(object);
        if (store)
            *slot = object;
    }
    return object;
}

inline ScriptTransferState ChildState(const FieldCommand& command, const ScriptTransferState& parent, CommandCursor children)
{
    // These defaults describe a separate reference object. A class field that is null in an
    // existing parent gets a new object stored in it, even while writing.
    ScriptTransferState child{1, nullptr, command.fieldClass, -1, children, parent.transfer, nullptr};
    if (parent.object == nullptr)
    {
        // With no parent object a struct still gets a temporary boxed instance to work on, while a
        // class field's child object stays null.
        if (command.isValueType)
            child.object = scripting::CreateObject(command.fieldClass);
    }
    else if (command.isValueType)
    {
        child.isReferenceObject = 0;
        child.object = parent.object;
        // Field offsets count the object header, which a struct stored inline does not have. With
        // a 16-byte header, a struct at offset 24 has base 24; a struct inside it at offset 20
        // gets 20 + (24 - 16) = 28, 4 bytes into the outer one.
        child.offsetBase = command.offset + (parent.isReferenceObject ? 0 : parent.offsetBase - kHeaderBytes);
    }
    else
        child.object = GetOrCreateFieldObject(reinterpret_cast<ManagedObjectPtr*>(FieldAddress(command, parent)), command.fieldClass, true);
    return child;
}

template<class T>
void NestedField(const FieldCommand& command, ScriptTransferState& state)
{
    // Taken before any early return, so that the children of a skipped field are not left to run
    // as the parent's own commands.
    const CommandCursor children = TakeChildren(command, state);
    ScriptTransferState child = ChildState(command, state, children);
    T& transfer = Back<T>(state);
    if constexpr (kIsGenerate<T>)
    {
        // The type tree needs the nested layout even without an object, so this comes before the
        // null test.
        transfer.BeginTransfer(command.name, command.typeName, FieldAddress(command, state), command.metaFlags);
        RunFieldCommands(child);
        transfer.EndTransfer();
        return;
    }
    if (child.object == nullptr)
        return;
    if constexpr (kIsJsonRead<T>)
    {
        transfer.ClearMemberFound();
        if (!JsonLeavesOut(transfer, command.metaFlags))
            transfer.TransferWith(command.name, command.typeName != nullptr ? command.typeName : "Generic Mono", command.metaFlags,
                [&] { RunFieldCommands(child); });
    }
    else if constexpr (kIsJsonWrite<T>)
    {
        if (!JsonLeavesOut(transfer, command.metaFlags))
            transfer.TransferWith(command.name, command.metaFlags, [&] { RunFieldCommands(child); });
    }
    else if constexpr (kIsTreeRead<T>)
    {
        ConversionFunction conversion = nullptr;
        const int result = transfer.BeginTransfer(command.name, command.typeName, &conversion, true);
        if (result == TypeTreeReadTransfer::kNotFound)
            return;
        // Only a positive result runs the children; otherwise their values stay as they are, and
        // the conversion is not called.
        if (result > 0)
            RunFieldCommands(child);
        transfer.EndTransfer();
    }
    else if constexpr (kIsRemap<T>)
    {
        if (command.metaFlags != 0)
            transfer.PushMetaFlags(command.metaFlags);
        RunFieldCommands(child);
        if (command.metaFlags != 0)
            transfer.PopMetaFlags();
    }
    else
        RunFieldCommands(child);
}

// ---- Serialization callbacks

template<class T>
void CallbackCommand(const FieldCommand& command, ScriptTransferState& state)
{
    if (state.object == nullptr)
        return;
    const uint32_t flags = Back<T>(state).GetFlags();
    // Stays false for type-tree generation, which therefore runs no callbacks. In a remap with
    // kCloneRemapPassFlag set, the before-serialize callback is skipped, while the
    // after-deserialize one depends only on WritesBack.
    bool run = false;
    if constexpr (T::IsReading())
        run = command.afterDeserialize && (flags & kCloneRemapPassFlag) == 0;
    else if constexpr (kIsDirectWrite<T> || kIsJsonWrite<T>)
        run = command.beforeSerialize && (flags & kCloneRemapPassFlag) == 0;
    else if constexpr (kIsRemap<T>)
        run = command.beforeSerialize ? (flags & kCloneRemapPassFlag) == 0 : command.afterDeserialize && Back<T>(state).WritesBack();
    if (!run)
        return;
    ManagedMethodCall call;
    // A struct's method is called on its address inside the containing object: with base 24, that
    // is the object's start plus 24 bytes.
    if (state.isReferenceObject)
        call.ConstructForInstanceMethod(state.object, command.callbackMethod);
    else
        call.ConstructForValueInstance(reinterpret_cast<char*>(state.object) + state.offsetBase, command.callbackMethod);
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}

} // namespace scriptfields
