/*
 * Moves managed arrays, lists and fixed-size buffers between script objects and a transfer back
 * end, which may read, write, describe the layout, remap references or handle JSON. ArrayField
 * finds the managed array behind a field, hands it to the command's element handler through
 * state.arrayValue, and stores back what the handler left there. The element handlers choose a
 * branch by transfer type at compile time, and the layout they describe must agree with what their
 * read and write branches stream. Fixed buffers lie inside their owner, so their handler works on
 * the field's memory directly.
 */
#pragma once

// The handlers of arrays and lists of every element kind, and of fixed-size buffers.

#include "Runtime/Mono/serialization/ScriptFieldObjectHandlers_local.h"

namespace scriptfields
{
// ---- Arrays and lists

// A stored count the data left cannot hold is corrupt: reported by the reader, read
// as no elements, before anything is allocated.
inline int32_t CheckedCount(CachedReader& reader, int32_t count, size_t elementBytes)
{
    // elementBytes is the least an element can take in the stream, not its size in memory: callers
    // pass 4 for strings, 12 for references and 1 for nested classes, whose size depends on their
    // fields. A count of 1000 references therefore needs at least 12000 bytes left.
    return reader.CheckArraySize(count, elementBytes) ? count : 0;
}

// Makes value hold exactly count elements. Nothing is copied from the old array when the length
// differs, so a caller has to fill every slot it wants kept; growing from 2 to 3 also drops
// elements 0 and 1.
inline void ResizeArrayValue(ArrayFieldValue& value, ManagedClassPtr elementClass, size_t elementSize, int32_t count)
{
    // For a list, length is the list's size and not the capacity of its backing array. A list of 3
    // in an array of 4 keeps that array when 3 elements are read, but gets a new one when 4 are
    // read. A length of -1 equals no real count, so reading 0 elements into a null field still
    // creates an empty array.
    if (value.length == count)
        return;
    value.array = scripting::CreateArray(elementClass, elementSize, count);
    value.length = count;
}

// Wraps an element handler: loads the array and its length into a local value, runs the handler on
// it, then writes the result to the field when the pass changes objects. Lists differ from arrays
// just in this loading and storing, so the element handlers need not know which of the two they
// serve.
template<class T>
void ArrayField(const FieldCommand& command, ScriptTransferState& state)
{
    const bool isList = command.typeKind != kArrayFieldTypeKind;
    char* address = FieldAddress(command, state);
    ManagedObjectPtr list = nullptr;
    // A length of -1 means there is no array, as distinct from 0 for an empty one. It stays -1 if
    // the field has no address, or if a read finds a null array and no data for it.
    ArrayFieldValue value{nullptr, -1};
    if (address != nullptr)
    {
        if (isList)
        {
            list = *reinterpret_cast<ManagedObjectPtr*>(address);
            // The new list is held in a local here and reaches the field just in the store step
            // below, so a plain write leaves a null field null.
            if (list == nullptr)
                list = scripting::CreateObjectLoggingException(command.fieldClass);
            if (list != nullptr)
            {
                const ManagedListView view(list);
                if (view.Items() != nullptr)
                    value = ArrayFieldValue{view.Items(), view.Size()};
            }
        }
        else if (ManagedArrayPtr array = *reinterpret_cast<ManagedArrayPtr*>(address))
            value = ArrayFieldValue{array, scripting::GetArrayLength(array)};
    }
    // These passes loop over or count the elements, so they get a real empty array in place of
    // none: null is written as count 0. A remap that writes back thereby also turns a null field
    // into an empty one. Reads are left out, so that a null array whose data is absent stays null.
    if constexpr (kIsDirectWrite<T> || kIsRemap<T> || kIsJsonWrite<T>)
        if (value.length == -1)
            value = ArrayFieldValue{scripting::CreateArray(command.elementClass, size_t(scripting::GetArrayElementSize(command.elementClass)), 0), 0};
    // The handler gets a copy of the state, with arrayValue pointing at a local of this call; the
    // pointer must not be kept after the handler returns. The caller's state never sees it.
    ScriptTransferState extended = state;
    extended.arrayValue = &value;
    command.elementHandler(command, extended);
    // An element handler of nested classes has stepped past its children.
    state.cursor = extended.cursor;
    bool store = false;
    if constexpr (T::IsReading())
        store = true;
    else if constexpr (kIsRemap<T>)
        store = Back<T>(state).WritesBack();
    // With the length still -1 the handler produced no array, and the field keeps what it holds.
    if (!store || address == nullptr || value.length == -1)
        return;
    if (isList)
    {
        if (list == nullptr)
            return;
        // The backing array and the size are replaced together: the size says how many slots
        // count, so setting one alone could expose slots the array does not have.
        const ManagedListView view(list);
        view.Items() = value.array;
        view.Size() = value.length;
        *reinterpret_cast<ManagedObjectPtr*>(address) = list;
    }
    else
        *reinterpret_cast<ManagedArrayPtr*>(address) = value.array;
}

// The array node of a field: "vector", "Array", one element described, the "Array"
// aligned and the "vector" too for elements narrower than 4 bytes. An array of records
// is described as a native vector of them is: only the "vector" is aligned.
template<class T, class Describe>
void DescribeArray(T& transfer, const char* name, uint32_t metaFlags, size_t elementWidth, Describe describeElement, bool ofRecords = false)
{
    // The size stays 0 and one element stands for them all, because the tree describes a layout
    // that is the same at any length.
    int32_t size = 0;
    transfer.BeginTransfer(name, CommonString::Vector(), nullptr, metaFlags);
    transfer.BeginArrayTransfer(CommonString::Array(), CommonString::Array(), &size, 0);
    describeElement();
    transfer.EndArrayTransfer();
    if (!ofRecords)
        transfer.Align();
    transfer.EndTransfer();
    // The element branches pad once after the last element. This second mark needs no second Align
    // there, since a position already aligned does not move.
    if (elementWidth < 4 || ofRecords)
        transfer.Align();
}

// Swaps every scalar of n elements in place (4-byte words for the structs).
template<class E>
void SwapElements(E* elements, int32_t count)
{
    // Single bytes have no order to swap, and a Color32 is four byte channels, so both stay as
    // stored. Arithmetic elements are swapped at their full width: swapping a double as two words
    // would leave its halves in the wrong order. Two Vector3f elements are 24 bytes, hence 6
    // words.
    if constexpr (sizeof(E) == 1 || std::is_same_v<E, ColorRGBA32>)
        return;
    else if constexpr (std::is_arithmetic_v<E>)
    {
        for (int32_t i = 0; i < count; ++i)
            SwapEndianBytes(elements[i]);
    }
    else
        Swap4ByteWords<E>(elements, size_t(count) * sizeof(E));
}

// A matrix is stored row by row but held column by column: its elements stream one
// at a time through its own transfer.
template<class E>
constexpr bool kStreamsAsBlock = !std::is_same_v<E, Matrix4x4f>;

// Elements whose memory is their streamed form move as one block.
template<class T, class Form>
void BlockArrayElements(const FieldCommand& command, ScriptTransferState& state)
{
    using E = typename Form::Value;
    // A remap matches none of the branches below and leaves the array alone, since these elements
    // hold no object references.
    ArrayFieldValue& value = *state.arrayValue;
    T& transfer = Back<T>(state);
    if constexpr (kIsDirectRead<T>)
    {
        int32_t count = 0;
        transfer.TransferBasicData(count);
        count = CheckedCount(transfer.GetCachedReader(), count, sizeof(E));
        ResizeArrayValue(value, command.elementClass, sizeof(E), count);
        if (count != 0)
        {
            E* elements = static_cast<E*>(scripting::GetArrayFirstElementAddress(value.array));
            if constexpr (kStreamsAsBlock<E>)
            {
                // The bytes land straight in the managed array and are put in native order
                // afterwards, in place, which spares a temporary copy.
                transfer.ReadBytes(elements, size_t(count) * sizeof(E));
                if (transfer.IsSwappingBytes())
                    SwapElements(elements, count);
            }
            else
                for (int32_t i = 0; i < count; ++i)
                    SerializeTraits<E>::Transfer(elements[i], transfer);
        }
        // Runs for an empty array too, in step with the write branch. Three byte elements take 4 +
        // 3 = 7 bytes and are padded to 8; without this the next field would be read from the
        // wrong position.
        transfer.Align();
    }
    else if constexpr (kIsDirectWrite<T> && !kStreamsAsBlock<E>)
    {
        int32_t count = value.length;
        transfer.TransferBasicData(count);
        E* elements = count != 0 ? static_cast<E*>(scripting::GetArrayFirstElementAddress(value.array)) : nullptr;
        for (int32_t i = 0; i < count; ++i)
            SerializeTraits<E>::Transfer(elements[i], transfer);
        transfer.Align();
    }
    else if constexpr (kIsDirectWrite<T>)
    {
        int32_t count = value.length;
        transfer.TransferBasicData(count);
        if (count != 0)
        {
            const E* elements = static_cast<const E*>(scripting::GetArrayFirstElementAddress(value.array));
            if (!transfer.IsSwappingBytes() || sizeof(E) == 1 || std::is_same_v<E, ColorRGBA32>)
                transfer.WriteBytes(elements, size_t(count) * sizeof(E));
            else
            {
                // The swap works in place, so it is done on a temporary copy; swapping the managed
                // array itself would corrupt the live object that is being written.
                dynamic_array<E> swapped(kMemTempAlloc);
                swapped.assign(elements, elements + count);
                SwapElements(swapped.data(), count);
                transfer.WriteBytes(swapped.data(), size_t(count) * sizeof(E));
            }
        }
        transfer.Align();
    }
    else if constexpr (kIsGenerate<T>)
    {
        // The element is a zeroed local, so the description needs neither an array nor an object.
        DescribeArray(transfer, command.name, command.metaFlags, sizeof(E), [&] {
            E element{};
            if constexpr (std::is_same_v<E, ColorRGBA32>)
                DescribeColor32(transfer, CommonString::Data(), &element, 0);
            else
                TransferValue<T, ElementForm<Form>>(transfer, element, CommonString::Data(), 0);
        });
    }
    else if constexpr (kIsTreeRead<T>)
    {
        dynamic_array<E> elements(kMemTempAlloc);
        ConversionFunction conversion = nullptr;
        const int result = transfer.BeginTransfer(command.name, CommonString::Vector(), &conversion, true);
        // A node that was not found was not entered, so this return must skip EndTransfer; past
        // this point the Begin and End calls have to pair up.
        if (result == TypeTreeReadTransfer::kNotFound)
            return;
        // Rect and Color32 elements are not told that version 2 is expected: their
        // element reads never ask for the version, so telling them would change nothing.
        transfer.TransferSTLStyleArray(elements);
        transfer.EndTransfer();
        // The data went into a temporary first, so a field that could not be read leaves the
        // managed array and its length unchanged.
        if (!transfer.DidReadLastField())
            return;
        // A colour's word was swapped by the reader: swapped back it holds the stored
        // bytes, as in a streamed read (elements the data lacks are zero either way).
        if constexpr (std::is_same_v<E, ColorRGBA32>)
            if (transfer.IsSwappingBytes())
                for (ColorRGBA32& color : elements)
                {
                    uint32_t rgba = color.GetUInt32();
                    SwapEndianBytes(rgba);
                    color.SetUInt32(rgba);
                }
        // A stored length of 0 still goes through the resize, which empties an array that had
        // elements. Just the copy is skipped, as an empty array has no first element to address.
        const int32_t count = int32_t(elements.size());
        ResizeArrayValue(value, command.elementClass, sizeof(E), count);
        if (count != 0)
            memcpy(scripting::GetArrayFirstElementAddress(value.array), elements.data(), size_t(count) * sizeof(E));
    }
    else if constexpr (kIsJsonRead<T>)
    {
        dynamic_array<E> elements(kMemTempAlloc);
        if (!ReadJsonElements(transfer, command, elements))
            return;
        const int32_t count = int32_t(elements.size());
        ResizeArrayValue(value, command.elementClass, sizeof(E), count);
        if (count != 0)
            memcpy(scripting::GetArrayFirstElementAddress(value.array), elements.data(), size_t(count) * sizeof(E));
    }
    else if constexpr (kIsJsonWrite<T>)
    {
        const E* elements = value.length > 0 ? static_cast<const E*>(scripting::GetArrayFirstElementAddress(value.array)) : nullptr;
        // Of the versioned structs only a mask element carries its version.
        constexpr int16_t version = std::is_same_v<E, ScriptLayerMask> ? Form::version : 0;
        WriteJsonElements(transfer, command, value.length, [&](int32_t i) {
            // TransferJsonBody takes a mutable reference because it also serves reads, so it is
            // given a copy and not the managed element.
            E element = elements[i];
            TransferJsonBody(transfer, element, version);
        });
    }
}

template<class T>
void StringArrayElements(const FieldCommand& command, ScriptTransferState& state)
{
    // Strings are separate managed objects, so they cannot move as a block: each is converted to
    // or from UTF-8 on its own. A null element is written as empty text, which makes null and
    // empty look the same in the stored data.
    ArrayFieldValue& value = *state.arrayValue;
    T& transfer = Back<T>(state);
    if constexpr (kIsRemap<T>)
        return;
    else if constexpr (kIsJsonWrite<T>)
    {
        WriteJsonElements(transfer, command, value.length, [&](int32_t i) {
            EngineString text(kMemString);
            if (ManagedStringPtr element = scripting::GetArrayStringElement(value.array, i))
                scripting::ConvertStringToUTF8Into(text, element);
            transfer.SetStringValue(text.c_str());
        });
    }
    else if constexpr (kIsDirectWrite<T>)
    {
        int32_t count = value.length;
        transfer.TransferBasicData(count);
        EngineString text(kMemString);
        for (int32_t i = 0; i < count; ++i)
        {
            // The buffer is reused to save allocations and has to be cleared each time, or a null
            // element would be written with the text of the one before it.
            text.clear();
            if (ManagedStringPtr element = scripting::GetArrayStringElement(value.array, i))
                scripting::ConvertStringToUTF8Into(text, element);
            transfer.Transfer(text, CommonString::Data());
        }
        transfer.Align();
    }
    else if constexpr (kIsGenerate<T>)
    {
        // The width 4 stands for a string's length prefix, which keeps the "vector" node from
        // being marked aligned as well.
        DescribeArray(transfer, command.name, command.metaFlags, 4, [&] {
            EngineString element;
            transfer.Transfer(element, CommonString::Data());
        });
    }
    else
    {
        dynamic_array<EngineString> texts(kMemTempAlloc);
        if constexpr (kIsDirectRead<T>)
        {
            int32_t count = 0;
            transfer.TransferBasicData(count);
            // Even an empty string stores its 4-byte length, so that is the smallest size to check
            // the count against.
            count = CheckedCount(transfer.GetCachedReader(), count, 4);
            texts.resize_initialized(size_t(count));
            for (EngineString& text : texts)
                transfer.Transfer(text, CommonString::Data());
            transfer.Align();
        }
        else if constexpr (kIsJsonRead<T>)
        {
            if (!ReadJsonElements(transfer, command, texts))
                return;
        }
        else
        {
            ConversionFunction conversion = nullptr;
            if (transfer.BeginTransfer(command.name, CommonString::Vector(), &conversion, true) == TypeTreeReadTransfer::kNotFound)
                return;
            transfer.TransferSTLStyleArray(texts);
            transfer.EndTransfer();
            if (!transfer.DidReadLastField())
                return;
        }
        // Every element gets a new string, the array reused when its length matches.
        ResizeArrayValue(value, command.elementClass, sizeof(void*), int32_t(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            scripting::SetArrayStringElement(value.array, int32_t(i), scripting::CreateStringFromEngineString(texts[i]));
    }
}

template<class T>
void ReferenceArrayElements(const FieldCommand& command, ScriptTransferState& state)
{
    // References travel as instance ids: writing turns each managed object into its id, and
    // reading gathers all ids first, then resolves them into the array.
    ArrayFieldValue& value = *state.arrayValue;
    T& transfer = Back<T>(state);
    if constexpr (kIsGenerate<T>)
    {
        // The 12 is the stored size of a reference, a 4-byte file index and an 8-byte local id;
        // being at least 4, it leaves the "vector" node unmarked.
        DescribeArray(transfer, command.name, command.metaFlags, 12, [&] {
            int32_t id = 0;
            TransferReferenceID(transfer, id, CommonString::Data(), command.elementClass, 0);
        });
    }
    else if constexpr (kIsJsonWrite<T>)
    {
        WriteJsonElements(transfer, command, value.length, [&](int32_t i) {
            WriteJsonReference(transfer, scripting::GetInstanceIDOfManagedObject(scripting::GetArrayObjectElement(value.array, i)));
        });
    }
    else if constexpr (kIsDirectWrite<T>)
    {
        int32_t count = value.length;
        transfer.TransferBasicData(count);
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t id = scripting::GetInstanceIDOfManagedObject(scripting::GetArrayObjectElement(value.array, i));
            TransferPPtrData(id, transfer);
        }
        transfer.Align();
    }
    else if constexpr (kIsRemap<T>)
    {
        // The field's flags cover all of its elements while they are remapped. Push and pop test
        // the same condition, so the flag stack is balanced again for the next field.
        if (command.metaFlags != 0)
            transfer.PushMetaFlags(command.metaFlags);
        // Every element is resolved again, also when the pass keeps the ids: one whose
        // object is gone (or of another class) becomes null, as a single field does.
        for (int32_t i = 0; i < value.length; ++i)
        {
            int32_t id = scripting::GetInstanceIDOfManagedObject(scripting::GetArrayObjectElement(value.array, i));
            TransferPPtrData(id, transfer);
            scripting::SetArrayObjectElement(value.array, i, ResolveReference(id, transfer.GetFlags(), command.elementClass));
        }
        if (command.metaFlags != 0)
            transfer.PopMetaFlags();
    }
    else
    {
        dynamic_array<ObjectReferenceByID> ids(kMemTempAlloc);
        if constexpr (kIsDirectRead<T>)
        {
            int32_t count = 0;
            transfer.TransferBasicData(count);
            count = CheckedCount(transfer.GetCachedReader(), count, 12);
            ids.resize_initialized(size_t(count));
            for (ObjectReferenceByID& id : ids)
                TransferPPtrData(id.instanceID, transfer);
            transfer.Align();
        }
        else if constexpr (kIsJsonRead<T>)
        {
            // The elements are current under the reference field's own type name, as a
            // single reference is.
            if (!ReadJsonElements(
                    transfer, command, ids, [&](ObjectReferenceByID& id) { ReadJsonReference(transfer, id.instanceID); }, "PPtr<$>"))
                return;
        }
        else
        {
            ConversionFunction conversion = nullptr;
            if (transfer.BeginTransfer(command.name, CommonString::Vector(), &conversion, true) == TypeTreeReadTransfer::kNotFound)
                return;
            transfer.TransferSTLStyleArray(ids);
            transfer.EndTransfer();
            if (!transfer.DidReadLastField())
                return;
        }
        ResizeArrayValue(value, command.elementClass, sizeof(void*), int32_t(ids.size()));
        // Each slot is assigned, also when the id resolves to null, so an array reused for its
        // matching length keeps no old reference.
        for (size_t i = 0; i < ids.size(); ++i)
            scripting::SetArrayObjectElement(
                value.array, int32_t(i), ResolveReference(ids[i].instanceID, transfer.GetFlags(), command.elementClass));
    }
}

// The state of element i of an array of nested classes: in place for structs, the
// element object (made and stored when null) for classes.
inline ScriptTransferState ElementState(const FieldCommand& command, const ScriptTransferState& owner, ManagedArrayPtr array, int32_t index,
    int32_t elementSize, CommandCursor children)
{
    // children is passed by value, so every element starts at the first child command, however far
    // the commands of the element before it advanced their own cursor.
    ScriptTransferState element{1, nullptr, command.elementClass, -1, children, owner.transfer, nullptr};
    if (scripting::IsValueType(command.elementClass))
    {
        element.isReferenceObject = 0;
        element.object = reinterpret_cast<ManagedObjectPtr>(array);
        // FieldAddress adds the command's offset and takes off the object header, because field
        // offsets count from the start of a boxed object. For element 2 of a 12-byte struct the
        // base is 2 * 12 + 32 = 56, and a field directly behind the header lands on byte 56 of the
        // array object.
        element.offsetBase = index * elementSize + kManagedArrayDataOffset;
    }
    else
        element.object = GetOrCreateFieldObject(scripting::GetArrayObjectElementAddress(array, index), command.elementClass, true);
    return element;
}

template<class T>
void NestedArrayElements(const FieldCommand& command, ScriptTransferState& state)
{
    // This comes before any branch because some of them return early. The cursor must pass the
    // children even when the field is missing or left out, or the caller would run them as fields
    // of the outer object. With 4 children it moves on by 4 commands.
    const CommandCursor children = TakeChildren(command, state);
    ArrayFieldValue& value = *state.arrayValue;
    T& transfer = Back<T>(state);
    const int32_t elementSize = scripting::GetArrayElementSize(command.elementClass);
    // The generate and tree-read branches share this name, so what is described is also what is
    // asked for later.
    const char* elementType = command.elementTypeName != nullptr ? command.elementTypeName : "Generic Mono";
    auto runAll = [&] {
        for (int32_t i = 0; i < value.length; ++i)
        {
            ScriptTransferState element = ElementState(command, state, value.array, i, elementSize, children);
            if (element.object != nullptr)
                RunFieldCommands(element);
        }
    };
    if constexpr (kIsGenerate<T>)
    {
        int32_t size = 0;
        transfer.BeginTransfer(command.name, elementType, nullptr, command.metaFlags);
        transfer.BeginArrayTransfer(CommonString::Array(), CommonString::Array(), &size, 0);
        transfer.BeginTransfer(CommonString::Data(), elementType, nullptr, 0);
        // The object is null, so FieldAddress gives the children null and they describe themselves
        // without touching memory; the offset base of -1 is never used.
        ScriptTransferState element{0, nullptr, command.elementClass, -1, children, state.transfer, nullptr};
        RunFieldCommands(element);
        transfer.EndTransfer();
        transfer.EndArrayTransfer();
        transfer.EndTransfer();
    }
    else if constexpr (kIsDirectRead<T>)
    {
        int32_t count = 0;
        transfer.TransferBasicData(count);
        // An element's stored size depends on its fields, so the check assumes just one byte each.
        // No Align follows the elements, in agreement with the generate branch, which marks
        // neither of its array nodes.
        count = CheckedCount(transfer.GetCachedReader(), count, 1);
        ResizeArrayValue(value, command.elementClass, size_t(elementSize), count);
        runAll();
    }
    else if constexpr (kIsDirectWrite<T>)
    {
        int32_t count = value.length;
        transfer.TransferBasicData(count);
        runAll();
    }
    else if constexpr (kIsTreeRead<T>)
    {
        ConversionFunction conversion = nullptr;
        if (transfer.BeginTransfer(command.name, elementType, &conversion, true) == TypeTreeReadTransfer::kNotFound)
            return;
        int32_t count = value.length < 0 ? 0 : value.length;
        // count goes in as the current length and comes back as the stored one. If the array node
        // cannot be entered, the managed array is left as it is.
        if (transfer.BeginArrayTransfer(CommonString::Array(), CommonString::Array(), count))
        {
            count = CheckedCount(transfer.GetCachedReader(), count, 1);
            ResizeArrayValue(value, command.elementClass, size_t(elementSize), count);
            for (int32_t i = 0; i < count; ++i)
            {
                ScriptTransferState element = ElementState(command, state, value.array, i, elementSize, children);
                const int result = transfer.BeginTransfer(CommonString::Data(), elementType, &conversion, true);
                if (result == TypeTreeReadTransfer::kNotFound)
                    continue;
                // A node can be entered without being readable as this type; its element then
                // keeps its values, but EndTransfer is still due. Just a node that was not found
                // skips it.
                if (result > 0 && element.object != nullptr)
                    RunFieldCommands(element);
                transfer.EndTransfer();
            }
            transfer.EndArrayTransfer();
        }
        transfer.EndTransfer();
    }
    else if constexpr (kIsRemap<T>)
    {
        if (command.metaFlags != 0)
            transfer.PushMetaFlags(command.metaFlags);
        runAll();
        if (command.metaFlags != 0)
            transfer.PopMetaFlags();
    }
    else if constexpr (kIsJsonRead<T>)
    {
        // Null empties the array, another kind is logged and keeps it.
        transfer.ClearMemberFound();
        if (JsonLeavesOut(transfer, command.metaFlags))
            return;
        transfer.TransferWith(command.name, CommonString::Array(), command.metaFlags, [&] {
            JsonValue& node = *transfer.GetCurrentNode();
            const JsonContainerForm form = GetJsonContainerForm(node);
            if (form == kJsonContainerOther)
            {
                JSONReadTransfer::ReportUnexpectedNode();
                return;
            }
            // Elements are read in place, unlike those of ReadJsonElements, which start from fresh
            // values. With an unchanged length, a member the text leaves out keeps its old value;
            // with a changed length all elements start new.
            ResizeArrayValue(value, command.elementClass, size_t(elementSize), int32_t(GetJsonArraySize(node)));
            transfer.ForEachElement(elementType, [&](uint32_t i) {
                ScriptTransferState element = ElementState(command, state, value.array, int32_t(i), elementSize, children);
                if (element.object != nullptr)
                    RunFieldCommands(element);
            });
        });
    }
    else if constexpr (kIsJsonWrite<T>)
    {
        if (JsonLeavesOut(transfer, command.metaFlags))
            return;
        transfer.TransferWith(command.name, command.metaFlags, [&] {
            transfer.SetArrayValue(uint32_t(value.length > 0 ? value.length : 0));
            for (int32_t i = 0; i < value.length; ++i)
            {
                ScriptTransferState element = ElementState(command, state, value.array, i, elementSize, children);
                // The node is made even for an element without an object, so the JSON array keeps
                // its announced size and later elements keep their index.
                transfer.TransferWith(CommonString::Data(), command.metaFlags, [&] {
                    if (element.object != nullptr)
                        RunFieldCommands(element);
                });
            }
        });
    }
}

// A fixed-size buffer: stored as an array of its capacity; a read keeps what the
// buffer can hold.
template<class T, class Form>
void FixedBufferElements(const FieldCommand& command, ScriptTransferState& state)
{
    using E = typename Form::Value;
    T& transfer = Back<T>(state);
    // The buffer is part of the owning object's memory, so there is no array to create or store
    // back, and state.arrayValue is not used. The address is null while a tree is generated
    // without an object.
    E* buffer = reinterpret_cast<E*>(FieldAddress(command, state));
    // The field's class is the struct that wraps the buffer, so its size divided by the element
    // size gives the capacity: 20 bytes of 4-byte elements hold 5.
    const int32_t capacity = scripting::GetArrayElementSize(command.fieldClass) / int32_t(sizeof(E));
    if constexpr (kIsGenerate<T>)
    {
        DescribeArray(transfer, command.name, command.metaFlags, sizeof(E), [&] {
            E element{};
            TransferValue<T, ElementForm<Form>>(transfer, element, CommonString::Data(), 0);
        });
    }
    else if constexpr (kIsDirectWrite<T>)
    {
        // A fixed buffer has no length of its own, so the full capacity is written, unused
        // elements included.
        int32_t count = capacity;
        transfer.TransferBasicData(count);
        for (int32_t i = 0; i < capacity; ++i)
            transfer.TransferBasicData(buffer[i]);
        transfer.Align();
    }
    else if constexpr (kIsJsonWrite<T>)
    {
        if (buffer != nullptr)
            WriteJsonElements(transfer, command, capacity, [&](int32_t i) { TransferJsonBody(transfer, buffer[i], 0); });
    }
    else if constexpr (kIsJsonRead<T>)
    {
        // A longer array is cut to the buffer, a shorter one sets its first elements.
        dynamic_array<E> elements(kMemTempAlloc);
        if (!ReadJsonElements(transfer, command, elements))
            return;
        const size_t kept = std::min(elements.size(), size_t(capacity));
        if (buffer != nullptr && kept != 0)
            memcpy(buffer, elements.data(), kept * sizeof(E));
    }
    else if constexpr (T::IsReading())
    {
        // All stored elements are read into a temporary, even those the buffer has no room for, so
        // that the stream ends up behind the whole array and the next field starts in the right
        // place.
        dynamic_array<E> elements(kMemTempAlloc);
        if constexpr (kIsDirectRead<T>)
        {
            int32_t count = 0;
            transfer.TransferBasicData(count);
            count = CheckedCount(transfer.GetCachedReader(), count, sizeof(E));
            elements.resize_initialized(size_t(count));
            for (E& element : elements)
                transfer.TransferBasicData(element);
            transfer.Align();
        }
        else
        {
            ConversionFunction conversion = nullptr;
            // A missing field leaves the temporary empty, so nothing is copied below and the
            // buffer keeps its contents.
            if (transfer.BeginTransfer(command.name, CommonString::Vector(), &conversion, true) != TypeTreeReadTransfer::kNotFound)
            {
                transfer.TransferSTLStyleArray(elements);
                transfer.EndTransfer();
            }
        }
        // With a capacity of 8, a stored array of 12 gives its first 8 elements, while one of 5
        // sets elements 0 to 4 and leaves 5 to 7 as they were.
        const size_t kept = std::min(elements.size(), size_t(capacity));
        if (buffer != nullptr && kept != 0)
            memcpy(buffer, elements.data(), kept * sizeof(E));
    }
}

} // namespace scriptfields
