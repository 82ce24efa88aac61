#pragma once

// The handlers of engine classes whose managed object owns a native record.

#include "Runtime/Mono/serialization/ScriptFieldArrayHandlers_local.h"

namespace scriptfields
{
// ---- Engine classes whose managed object owns a native record (curves, gradients,
// rectangle offsets, GUI styles): transferred as a copy of that record in its native
// form. Of them only a style holds references (its backgrounds and font).

template<class Record>
constexpr bool kRecordHoldsReferences = std::is_same_v<Record, GUIStyle>;

// A style read by any reading back end tells its managed object, which refreshes what
// it derives from the record; a style class without the method is left alone.
inline void InvokeGUIStyleAfterDeserialize(ManagedObjectPtr style)
{
    GUIModuleInterface* gui = style != nullptr ? GetGUIModule() : nullptr;
    if (gui == nullptr)
        return;
    ManagedMethodPtr method = scripting::FindMethodInClass(gui->GetGUIStyleClass(), "InternalOnAfterDeserialize");
    if (method == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForInstanceMethod(style, method);
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}

template<class Record>
Record* NativeRecordOf(ManagedObjectPtr object)
{
    return object != nullptr ? static_cast<Record*>(scripting::GetWrapperNativePointer(object)) : nullptr;
}

// The record of the object a slot holds (made with its constructor and stored when
// null) becomes a copy of what was read.
template<class Record>
void AssignRecord(ManagedObjectPtr* slot, ManagedClassPtr klass, const Record& record)
{
    if (Record* native = NativeRecordOf<Record>(GetOrCreateFieldObject(slot, klass, true)))
        *native = record;
}

// A null field or element is written as a default record, which its constructor would
// have made; it stays null.
template<class Record>
void CopyRecordOrDefault(ManagedObjectPtr object, Record& record)
{
    if (const Record* native = NativeRecordOf<Record>(object))
        record = *native;
}

// The references of the record a slot holds visited (the object made and stored when
// null, once, before the visit: taking it again afterwards would find that same object);
// the remapped record is copied back.
template<class Record>
void RemapRecordReferences(PPtrRemapTransfer& transfer, ManagedObjectPtr* slot, ManagedClassPtr klass, uint32_t metaFlags)
{
    Record record{};
    CopyRecordOrDefault(GetOrCreateFieldObject(slot, klass, true), record);
    if (metaFlags != 0)
        transfer.PushMetaFlags(metaFlags);
    SerializeTraits<Record>::Transfer(record, transfer);
    if (metaFlags != 0)
        transfer.PopMetaFlags();
    AssignRecord(slot, klass, record);
}

template<class T, class Form>
void NativeRecordField(const FieldCommand& command, ScriptTransferState& state)
{
    using Record = typename Form::Value;
    if constexpr (kIsRemap<T>)
    {
        if constexpr (kRecordHoldsReferences<Record>)
            if (auto* slot = reinterpret_cast<ManagedObjectPtr*>(FieldAddress(command, state)))
                RemapRecordReferences<Record>(Back<T>(state), slot, command.fieldClass, command.metaFlags);
    }
    else
    {
        T& transfer = Back<T>(state);
        auto* slot = reinterpret_cast<ManagedObjectPtr*>(FieldAddress(command, state));
        Record record{};
        if constexpr (!T::IsReading())
        {
            if (slot != nullptr)
                CopyRecordOrDefault(*slot, record);
            TransferValue<T, Form>(transfer, record, command.name, command.metaFlags);
        }
        else
        {
            if constexpr (kIsJsonRead<T>)
                transfer.ClearMemberFound();
            // A record stored under another type name is not read member by member:
            // the conversion callback, or the default record.
            TransferValue<T, ExactTypeForm<Form>>(transfer, record, command.name, command.metaFlags);
            if constexpr (kIsTreeRead<T> || kIsJsonRead<T>)
                if (!transfer.DidReadLastField())
                    return;
            if (slot == nullptr)
                return;
            AssignRecord(slot, command.fieldClass, record);
            if constexpr (std::is_same_v<Record, GUIStyle>)
                InvokeGUIStyleAfterDeserialize(*slot);
        }
    }
}

// kMinimumBytes: the fewest bytes one element's streamed form takes.
template<class T, class Form, size_t kMinimumBytes>
void NativeRecordArrayElements(const FieldCommand& command, ScriptTransferState& state)
{
    using Record = typename Form::Value;
    ArrayFieldValue& value = *state.arrayValue;
    T& transfer = Back<T>(state);
    if constexpr (kIsRemap<T>)
    {
        if constexpr (kRecordHoldsReferences<Record>)
            for (int32_t i = 0; i < value.length; ++i)
                RemapRecordReferences<Record>(
                    transfer, scripting::GetArrayObjectElementAddress(value.array, i), command.elementClass, command.metaFlags);
    }
    else if constexpr (kIsJsonWrite<T>)
    {
        // A null element is written as a default record.
        WriteJsonElements(transfer, command, value.length, [&](int32_t i) {
            Record record{};
            CopyRecordOrDefault(scripting::GetArrayObjectElement(value.array, i), record);
            TransferJsonBody(transfer, record, 0);
        });
    }
    else if constexpr (kIsGenerate<T>)
    {
        DescribeArray(
            transfer, command.name, command.metaFlags, 4,
            [&] {
                Record element{};
                TransferValue<T, Form>(transfer, element, CommonString::Data(), 0);
            },
            true);
    }
    else if constexpr (kIsDirectWrite<T>)
    {
        int32_t count = value.length;
        transfer.TransferBasicData(count);
        for (int32_t i = 0; i < count; ++i)
        {
            Record record{};
            CopyRecordOrDefault(scripting::GetArrayObjectElement(value.array, i), record);
            TransferValue<T, Form>(transfer, record, CommonString::Data(), 0);
        }
        transfer.Align();
    }
    else
    {
        dynamic_array<Record> records(kMemTempAlloc);
        if constexpr (kIsDirectRead<T>)
        {
            int32_t count = 0;
            transfer.TransferBasicData(count);
            count = CheckedCount(transfer.GetCachedReader(), count, kMinimumBytes);
            records.resize_initialized(size_t(count));
            for (Record& record : records)
                TransferValue<T, Form>(transfer, record, CommonString::Data(), 0);
            transfer.Align();
        }
        else if constexpr (kIsJsonRead<T>)
        {
            if (!ReadJsonElements(transfer, command, records))
                return;
        }
        else
        {
            ConversionFunction conversion = nullptr;
            if (transfer.BeginTransfer(command.name, CommonString::Vector(), &conversion, true) == TypeTreeReadTransfer::kNotFound)
                return;
            transfer.TransferSTLStyleArray(records);
            transfer.EndTransfer();
            if (!transfer.DidReadLastField())
                return;
        }
        // The array is kept when its length matches; every element gets the record read.
        ResizeArrayValue(value, command.elementClass, sizeof(void*), int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i)
            AssignRecord(scripting::GetArrayObjectElementAddress(value.array, int32_t(i)), command.elementClass, records[i]);
        // Styles hear of it once all of them are read.
        if constexpr (std::is_same_v<Record, GUIStyle>)
            for (size_t i = 0; i < records.size(); ++i)
                InvokeGUIStyleAfterDeserialize(scripting::GetArrayObjectElement(value.array, int32_t(i)));
    }
}

} // namespace scriptfields
