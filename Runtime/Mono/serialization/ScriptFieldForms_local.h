#pragma once

// What the script field handlers build on (used only by ScriptFieldHandlers.cpp and
// its handler headers): the script-side forms of the value structs, how a value is
// described and aligned, the transfer kinds, the JSON helpers and one value's transfer.

#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/GUIModuleInterface.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/math/RectOffset.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/Mono/serialization/json/JsonEngineTypes.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <type_traits>

namespace scriptfields
{
constexpr int32_t kArrayFieldTypeKind = 0x1D;
constexpr int32_t kHeaderBytes = int32_t(kManagedObjectHeaderSize);
constexpr int32_t kManagedArrayDataOffset = 32;
constexpr uint32_t kFlowMappingNode = 0x200000;
constexpr uint32_t kCloneRemapPassFlag = 0x80;

// ---- The script-side forms of the value structs whose native types store otherwise.

struct ScriptInt2
{
    int32_t x, y;
    static const char* GetTypeString() { return "int2_storage"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
};

struct ScriptInt3
{
    int32_t x, y, z;
    static const char* GetTypeString() { return "int3_storage"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(z, "z");
    }
};

struct ScriptRect
{
    float x, y, width, height;
    static const char* GetTypeString() { return "Rectf"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
};

struct ScriptRectInt
{
    int32_t x, y, width, height;
    static const char* GetTypeString() { return "RectInt"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
};

// A member of a bounds value: written under its own type name, read member by member
// whatever type name the stored tree gives it.
template<class T>
struct AnyStoredTypeMember
{
    T value;
    static const char* GetTypeString() { return T::GetTypeString(); }
    static constexpr bool kTransferIgnoreTypeMismatch = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        value.Transfer(transfer);
    }
};

template<class T, class TransferFunction>
void TransferAnyStoredType(TransferFunction& transfer, T& member, const char* name)
{
    AnyStoredTypeMember<T> wrapped{member};
    transfer.Transfer(wrapped, name, kFlowMappingNode);
    member = wrapped.value;
}

struct ScriptBounds
{
    Vector3f center, extent;
    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferAnyStoredType(transfer, center, "m_Center");
        TransferAnyStoredType(transfer, extent, "m_Extent");
    }
};

struct ScriptBoundsInt
{
    ScriptInt3 position, size;
    static const char* GetTypeString() { return "BoundsInt"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferAnyStoredType(transfer, position, "m_Position");
        TransferAnyStoredType(transfer, size, "m_Size");
    }
};

struct ScriptLayerMask
{
    uint32_t bits;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
            transfer.TransferBitField(bits);
        else
            transfer.Transfer(bits, "m_Bits", 0x400001);
    }
};

struct ScriptPropertyName
{
    int32_t id;
    static const char* GetTypeString() { return "string"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(id, "id");
        transfer.Align();
    }
};

// A Color32 in JSON: four small integers.
struct ScriptColor32
{
    uint8_t r, g, b, a;
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
        transfer.Transfer(b, "b");
        transfer.Transfer(a, "a");
    }
};

static_assert(sizeof(ScriptColor32) == 4 && sizeof(ScriptInt2) == 8 && sizeof(ScriptInt3) == 12 && sizeof(ScriptRect) == 16 && sizeof(ScriptRectInt) == 16 &&
              sizeof(ScriptBounds) == 24 && sizeof(ScriptBoundsInt) == 24 && sizeof(ScriptLayerMask) == 4 &&
              sizeof(ScriptPropertyName) == 4,
    "the script forms lie as the managed structs");

// How a value is described and aligned: node flags of its own node, its version.
template<class V, uint32_t kNodeFlags = 0, int16_t kVersion = 0, bool kAligned = false>
struct ValueForm
{
    using Value = V;
    static constexpr uint32_t nodeFlags = kNodeFlags;
    static constexpr int16_t version = kVersion;
    static constexpr bool aligned = kAligned;
};

template<class T>
constexpr bool kIsDirectRead = std::is_same_v<T, DirectReadTransfer>;
template<class T>
constexpr bool kIsDirectWrite = std::is_same_v<T, DirectWriteTransfer>;
template<class T>
constexpr bool kIsTreeRead = std::is_same_v<T, TypeTreeReadTransfer>;
template<class T>
constexpr bool kIsGenerate = std::is_same_v<T, TypeTreeGenerateTransfer>;
template<class T>
constexpr bool kIsRemap = std::is_same_v<T, PPtrRemapTransfer>;
template<class T>
constexpr bool kIsJsonRead = std::is_same_v<T, JSONReadTransfer>;
template<class T>
constexpr bool kIsJsonWrite = std::is_same_v<T, JSONWriteTransfer>;
template<class T>
constexpr bool kIsJson = kIsJsonRead<T> || kIsJsonWrite<T>;

constexpr uint32_t kJsonReferenceMetaFlags = 0x800001;

// JSON leaves out a field marked so when the transfer asks it to.
template<class T>
bool JsonLeavesOut(const T& transfer, uint32_t metaFlags)
{
    return (transfer.GetFlags() & kJsonLeaveOutTransferFlag) != 0 && (metaFlags & kJsonLeaveOutMetaFlag) != 0;
}

// The engine records with JSON forms of their own.
template<class V>
constexpr bool kHasJsonRecordForm =
    std::is_same_v<V, AnimationCurve> || std::is_same_v<V, Gradient> || std::is_same_v<V, RectOffset> || std::is_same_v<V, GUIStyle>;

// The type name a JSON read makes current for a value.
template<class V>
const char* JsonTypeName()
{
    if constexpr (std::is_same_v<V, AnimationCurve>)
        return "AnimationCurve";
    else if constexpr (std::is_same_v<V, Gradient>)
        return "Gradient";
    else if constexpr (std::is_same_v<V, RectOffset>)
        return "RectOffset";
    else if constexpr (std::is_same_v<V, GUIStyle>)
        return "GUIStyle";
    else
        return SerializeTraits<V>::GetTypeString();
}

// The body of one value in JSON, the current node being its node.
template<class T, class V>
void TransferJsonBody(T& transfer, V& value, int16_t version)
{
    if constexpr (kHasJsonRecordForm<V>)
    {
        (void)version;
        if constexpr (kIsJsonRead<T>)
            TransferJSONRead(value, transfer);
        else
            TransferJSONWrite(value, transfer);
    }
    else
    {
        if constexpr (kIsJsonWrite<T>)
            if (version != 0)
                transfer.SetVersion(version);
        SerializeTraits<V>::Transfer(value, transfer);
        // A mask of the first version widens its layer bits; a node that is no object
        // was not read, and leaves the mask as it was.
        if constexpr (kIsJsonRead<T> && std::is_same_v<V, ScriptLayerMask>)
            if (IsJsonObject(*transfer.GetCurrentNode()) && transfer.GetDataVersion() == 1 && (value.bits & 0x20) != 0)
                value.bits |= 0xFFFF0000u;
    }
}

template<class T>
T& Back(const ScriptTransferState& state)
{
    return *static_cast<T*>(state.transfer);
}

// Null while a type tree is generated without an object.
inline char* FieldAddress(const FieldCommand& command, const ScriptTransferState& state)
{
    char* object = reinterpret_cast<char*>(state.object);
    if (object == nullptr)
        return nullptr;
    return state.isReferenceObject ? object + command.offset : object + state.offsetBase + command.offset - kHeaderBytes;
}

// The range of a command's children, which the running cursor steps past.
inline CommandCursor TakeChildren(const FieldCommand& command, ScriptTransferState& state)
{
    const FieldCommand* begin = state.cursor.current;
    const FieldCommand* end = begin + command.childCount;
    state.cursor.current = end;
    state.cursor.remaining = int32_t(state.cursor.end - end);
    return CommandCursor{begin, begin, end, command.childCount, command.childCount};
}

template<class T>
void Swap4ByteWords(void* data, size_t bytes)
{
    uint32_t* words = static_cast<uint32_t*>(data);
    for (size_t i = 0; i < bytes / 4; ++i)
        SwapEndianBytes(words[i]);
}

// One reference in JSON: {"m_FileID", "m_PathID"}. With file-local references
// (transfer flag 0x1) the pair is the object's file index and local id; otherwise
// "m_FileID" is its instance id and the path is written 0 and not used on reading.
constexpr uint32_t kJsonFileLocalReferencesFlag = 0x1;

inline void ReadJsonReference(JSONReadTransfer& transfer, int32_t& instanceID)
{
    LocalFileReference reference;
    transfer.Transfer(reference.localFileIndex, "m_FileID", kJsonReferenceMetaFlags);
    transfer.Transfer(reference.localIdentifierInFile, "m_PathID", kJsonReferenceMetaFlags);
    instanceID = reference.localFileIndex;
    if ((transfer.GetFlags() & kJsonFileLocalReferencesFlag) != 0)
    {
        instanceID = 0;
        if (reference.localFileIndex != 0 || reference.localIdentifierInFile != 0)
            LocalIdentifierToInstanceID(reference, instanceID);
    }
}

inline void WriteJsonReference(JSONWriteTransfer& transfer, int32_t instanceID)
{
    LocalFileReference reference;
    reference.localFileIndex = instanceID;
    if ((transfer.GetFlags() & kJsonFileLocalReferencesFlag) != 0)
    {
        reference.localFileIndex = 0;
        InstanceIDToLocalIdentifier(instanceID, reference);
    }
    transfer.Transfer(reference.localFileIndex, "m_FileID", kJsonReferenceMetaFlags);
    transfer.Transfer(reference.localIdentifierInFile, "m_PathID", kJsonReferenceMetaFlags);
}

// The array member of a field read into elements (empty for null, and for a value of
// another kind, which is logged); readOne reads the current element node. False when
// the field is left out or its member absent: the field keeps what it holds.
// Each element node is current under elementTypeName (null: the value's own type name).
template<class V, class ReadOne>
bool ReadJsonElements(JSONReadTransfer& transfer, const FieldCommand& command, dynamic_array<V>& elements, ReadOne readOne,
    const char* elementTypeName = nullptr)
{
    transfer.ClearMemberFound();
    if (JsonLeavesOut(transfer, command.metaFlags))
        return false;
    return transfer.TransferWith(command.name, CommonString::Vector(), command.metaFlags, [&] {
        JsonValue& node = *transfer.GetCurrentNode();
        const JsonContainerForm form = GetJsonContainerForm(node);
        if (form == kJsonContainerOther)
            JSONReadTransfer::ReportUnexpectedNode();
        if (form != kJsonContainerArray)
            return;
        // New plain and struct elements start all zero (a rotation or a matrix too, not
        // at the identity), so that what the text leaves out reads as 0. An engine record
        // (a gradient is a plain value too) starts from its own defaults instead.
        if constexpr (std::is_trivially_copyable_v<V> && !kHasJsonRecordForm<V>)
        {
            elements.resize_uninitialized(GetJsonArraySize(node));
            if (!elements.empty())
                memset(static_cast<void*>(elements.data()), 0, elements.size() * sizeof(V));
        }
        else
            elements.resize_initialized(GetJsonArraySize(node));
        transfer.ForEachElement(elementTypeName != nullptr ? elementTypeName : JsonTypeName<V>(), [&](uint32_t i) { readOne(elements[i]); });
    });
}

template<class V>
bool ReadJsonElements(JSONReadTransfer& transfer, const FieldCommand& command, dynamic_array<V>& elements)
{
    return ReadJsonElements(transfer, command, elements, [&](V& element) { TransferJsonBody(transfer, element, 0); });
}

// count elements as the field's JSON array; writeOne(i) writes element i into the
// current (element) node.
template<class WriteOne>
void WriteJsonElements(JSONWriteTransfer& transfer, const FieldCommand& command, int32_t count, WriteOne writeOne)
{
    if (JsonLeavesOut(transfer, command.metaFlags))
        return;
    transfer.TransferWith(command.name, command.metaFlags, [&] {
        transfer.SetArrayValue(uint32_t(count > 0 ? count : 0));
        for (int32_t i = 0; i < count; ++i)
            transfer.TransferWith(CommonString::Data(), 0, [&] { writeOne(i); });
    });
}

// A form whose type-tree read takes only a node of its own type name (the engine
// records: curves, gradients, offsets, styles); a node of another type goes through
// the conversion callback, and without one the value read is the default it started as.
template<class Form>
struct ExactTypeForm : Form
{
    static constexpr bool exactType = true;
};

template<class Form>
constexpr bool FormAcceptsAnyStoredType()
{
    if constexpr (requires { Form::exactType; })
        return !Form::exactType;
    else
        return !SerializeTraits<typename Form::Value>::kIsBasicType;
}

// One value described, read or written in its form; the type-tree reader enters it
// first. A composite accepts any stored type name and is read member by member, unless
// its form asks for its own type name.
template<class T, class Form>
void TransferValue(T& transfer, typename Form::Value& value, const char* name, uint32_t metaFlags)
{
    using V = typename Form::Value;
    if constexpr (kIsGenerate<T>)
    {
        transfer.BeginTransfer(name, SerializeTraits<V>::GetTypeString(), &value, metaFlags | Form::nodeFlags);
        if constexpr (Form::version != 0)
            transfer.SetVersion(Form::version);
        SerializeTraits<V>::Transfer(value, transfer);
        transfer.EndTransfer();
    }
    else if constexpr (kIsTreeRead<T>)
    {
        ConversionFunction conversion = nullptr;
        const int result = transfer.BeginTransfer(name, SerializeTraits<V>::GetTypeString(), &conversion, FormAcceptsAnyStoredType<Form>());
        if (result == TypeTreeReadTransfer::kNotFound)
            return;
        if (result > 0)
        {
            if constexpr (Form::version != 0)
                transfer.SetVersion(Form::version);
            SerializeTraits<V>::Transfer(value, transfer);
        }
        else if (conversion != nullptr)
            conversion(&value, transfer);
        transfer.EndTransfer();
    }
    else if constexpr (kIsJsonRead<T>)
    {
        // The JSON levels carry the type-tree forms' flags (the flow-mapping flag of
        // vectors and colours, the members' flags of bounds and masks). The JSON back
        // ends act only on 0x100, 0x80000 and 0x1000000, which none of those holds, so
        // the text read and written is that of the bare command flags.
        if (JsonLeavesOut(transfer, metaFlags))
            return;
        transfer.TransferWith(name, JsonTypeName<V>(), metaFlags | Form::nodeFlags, [&] { TransferJsonBody(transfer, value, Form::version); });
    }
    else if constexpr (kIsJsonWrite<T>)
    {
        if (JsonLeavesOut(transfer, metaFlags))
            return;
        transfer.TransferWith(name, metaFlags | Form::nodeFlags, [&] { TransferJsonBody(transfer, value, Form::version); });
    }
    else
        SerializeTraits<V>::Transfer(value, transfer);
    if constexpr (Form::aligned)
        transfer.Align();
}

// An element of an array is described without its own alignment: the array pads once.
// Of the flow-mapped values only vectors, rotations and integer vectors keep the flag on
// their elements' "data" nodes; a colour element has none.
template<class Form>
using ElementForm = ValueForm<typename Form::Value, std::is_same_v<typename Form::Value, ColorRGBA> ? 0u : Form::nodeFlags,
    Form::version, false>;

} // namespace scriptfields
