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
#include "Runtime/serialization/DirectReadTransfer.h"
#include "Runtime/serialization/DirectWriteTransfer.h"
#include "Runtime/serialization/PPtrRemapTransfer.h"
#include "Runtime/serialization/PPtrTransfer.h"
#include "Runtime/serialization/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/TypeTreeReadTransfer.h"
#include "Runtime/serialization/json/JSONTransfer.h"
#include "Runtime/Mono/serialization/json/JsonEngineTypes.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>
#include <type_traits>

// The handlers of the field commands, one set per back end: plain values and the
// engine's value structs, strings, object references, nested serializable classes,
// serialization callbacks, arrays and lists, fixed-size buffers; the tables that hand
// them to the command builder; and the entry points that run a class's list.

namespace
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

struct ScriptBounds
{
    Vector3f center, extent;
    static const char* GetTypeString() { return "AABB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(center, "m_Center", kFlowMappingNode);
        transfer.Transfer(extent, "m_Extent", kFlowMappingNode);
    }
};

struct ScriptBoundsInt
{
    ScriptInt3 position, size;
    static const char* GetTypeString() { return "BoundsInt"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(position, "m_Position", kFlowMappingNode);
        transfer.Transfer(size, "m_Size", kFlowMappingNode);
    }
};

struct ScriptLayerMask
{
    uint32_t bits;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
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
        // A mask of the first version widens its layer bits.
        if constexpr (kIsJsonRead<T> && std::is_same_v<V, ScriptLayerMask>)
            if (transfer.GetDataVersion() == 1 && (value.bits & 0x20) != 0)
                value.bits |= 0xFFFF0000u;
    }
}

template<class T>
T& Back(const ScriptTransferState& state)
{
    return *static_cast<T*>(state.transfer);
}

// Null while a type tree is generated without an object.
char* FieldAddress(const FieldCommand& command, const ScriptTransferState& state)
{
    char* object = reinterpret_cast<char*>(state.object);
    if (object == nullptr)
        return nullptr;
    return state.isReferenceObject ? object + command.offset : object + state.offsetBase + command.offset - kHeaderBytes;
}

// The range of a command's children, which the running cursor steps past.
CommandCursor TakeChildren(const FieldCommand& command, ScriptTransferState& state)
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

void ReadJsonReference(JSONReadTransfer& transfer, int32_t& instanceID)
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

void WriteJsonReference(JSONWriteTransfer& transfer, int32_t instanceID)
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
template<class V, class ReadOne>
bool ReadJsonElements(JSONReadTransfer& transfer, const FieldCommand& command, dynamic_array<V>& elements, ReadOne readOne)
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
        elements.resize_initialized(GetJsonArraySize(node));
        transfer.ForEachElement(JsonTypeName<V>(), [&](uint32_t i) { readOne(elements[i]); });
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

// One value described, read or written in its form; the type-tree reader enters it
// first. A composite accepts any stored type name and is read member by member.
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
        const int result = transfer.BeginTransfer(name, SerializeTraits<V>::GetTypeString(), &conversion, !SerializeTraits<V>::kIsBasicType);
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
template<class Form>
using ElementForm = ValueForm<typename Form::Value, Form::nodeFlags, Form::version, false>;

template<class T, class Form>
void ValueField(const FieldCommand& command, ScriptTransferState& state)
{
    if constexpr (!kIsRemap<T>)
    {
        typename Form::Value temporary{};
        auto* value = reinterpret_cast<typename Form::Value*>(FieldAddress(command, state));
        TransferValue<T, Form>(Back<T>(state), value != nullptr ? *value : temporary, command.name, command.metaFlags);
    }
}

// A Color32 keeps its four bytes in stored order in either byte order.
template<class T>
void Color32Field(const FieldCommand& command, ScriptTransferState& state)
{
    using Form = ValueForm<ColorRGBA32, 0, 2>;
    ColorRGBA32 temporary;
    auto* slot = reinterpret_cast<ColorRGBA32*>(FieldAddress(command, state));
    ColorRGBA32& value = slot != nullptr ? *slot : temporary;
    T& transfer = Back<T>(state);
    if constexpr (kIsDirectRead<T>)
        transfer.ReadBytes(&value, 4);
    else if constexpr (kIsDirectWrite<T>)
        transfer.WriteBytes(&value, 4);
    else if constexpr (kIsTreeRead<T>)
    {
        const ColorRGBA32 before = value;
        TransferValue<T, Form>(transfer, value, command.name, command.metaFlags);
        if (transfer.IsSwappingBytes() && value != before)
        {
            uint32_t rgba = value.GetUInt32();
            SwapEndianBytes(rgba);
            value.SetUInt32(rgba);
        }
    }
    else if constexpr (kIsGenerate<T>)
        TransferValue<T, Form>(transfer, value, command.name, command.metaFlags);
    else if constexpr (kIsJson<T>)
        TransferValue<T, ValueForm<ScriptColor32>>(transfer, reinterpret_cast<ScriptColor32&>(value), command.name, command.metaFlags);
}

template<class T>
void StringField(const FieldCommand& command, ScriptTransferState& state)
{
    if constexpr (!kIsRemap<T>)
    {
        T& transfer = Back<T>(state);
        auto* slot = reinterpret_cast<ManagedStringPtr*>(FieldAddress(command, state));
        EngineString text(kMemString);
        if constexpr (kIsJson<T>)
            if (JsonLeavesOut(transfer, command.metaFlags))
                return;
        if constexpr (kIsJsonRead<T>)
        {
            transfer.ClearMemberFound();
            transfer.Transfer(text, command.name, command.metaFlags);
            if (transfer.DidReadLastField() && slot != nullptr)
                *slot = scripting::CreateStringFromEngineString(text);
        }
        else if constexpr (T::IsReading())
        {
            transfer.Transfer(text, command.name);
            if (transfer.DidReadLastField() && slot != nullptr)
                *slot = scripting::CreateStringFromEngineString(text);
        }
        else
        {
            if (slot != nullptr && *slot != nullptr)
                scripting::ConvertStringToUTF8Into(text, *slot);
            transfer.Transfer(text, command.name, command.metaFlags);
        }
    }
}

// ---- Object references

ManagedObjectPtr ResolveReference(int32_t instanceID, uint32_t transferFlags, ManagedClassPtr declaredClass)
{
    if (instanceID == 0)
        return nullptr;
    ManagedObjectPtr wrapper = scripting::GetManagedObjectForInstanceIDWhileLoading(instanceID, transferFlags);
    // An object of another class than the field declares is not stored.
    if (wrapper == nullptr || declaredClass == nullptr || !scripting::IsSubclassOf(scripting::GetObjectClass(wrapper), declaredClass))
        return nullptr;
    return wrapper;
}

EngineString ReferenceTypeName(ManagedClassPtr klass)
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
    if (!TransferReferenceID(transfer, instanceID, command.name, command.fieldClass, command.metaFlags) || slot == nullptr)
        return;
    if constexpr (T::IsReading() || kIsRemap<T>)
        *slot = ResolveReference(instanceID, transfer.GetFlags(), command.fieldClass);
}

// ---- Nested classes and structs

// The object a reference-class field holds, made with its constructor (and stored)
// when null.
ManagedObjectPtr GetOrCreateFieldObject(ManagedObjectPtr* slot, ManagedClassPtr klass, bool store)
{
    ManagedObjectPtr object = *slot;
    if (object == nullptr)
    {
        object = scripting::CreateObjectLoggingException(klass);
        if (store)
            *slot = object;
    }
    return object;
}

ScriptTransferState ChildState(const FieldCommand& command, const ScriptTransferState& parent, CommandCursor children)
{
    ScriptTransferState child{1, nullptr, command.fieldClass, -1, children, parent.transfer, nullptr};
    if (parent.object == nullptr)
    {
        if (command.isValueType)
            child.object = scripting::CreateObject(command.fieldClass);
    }
    else if (command.isValueType)
    {
        child.isReferenceObject = 0;
        child.object = parent.object;
        child.offsetBase = command.offset + (parent.isReferenceObject ? 0 : parent.offsetBase - kHeaderBytes);
    }
    else
        child.object = GetOrCreateFieldObject(reinterpret_cast<ManagedObjectPtr*>(FieldAddress(command, parent)), command.fieldClass, true);
    return child;
}

template<class T>
void NestedField(const FieldCommand& command, ScriptTransferState& state)
{
    const CommandCursor children = TakeChildren(command, state);
    ScriptTransferState child = ChildState(command, state, children);
    T& transfer = Back<T>(state);
    if constexpr (kIsGenerate<T>)
    {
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
    if (state.isReferenceObject)
        call.ConstructForInstanceMethod(state.object, command.callbackMethod);
    else
        call.ConstructForValueInstance(reinterpret_cast<char*>(state.object) + state.offsetBase, command.callbackMethod);
    ManagedObjectPtr exception = nullptr;
    call.Invoke(&exception);
}

// ---- Arrays and lists

// A stored count the data left cannot hold is corrupt: reported by the reader, read
// as no elements, before anything is allocated.
int32_t CheckedCount(CachedReader& reader, int32_t count, size_t elementBytes)
{
    return reader.CheckArraySize(count, elementBytes) ? count : 0;
}

void ResizeArrayValue(ArrayFieldValue& value, ManagedClassPtr elementClass, size_t elementSize, int32_t count)
{
    if (value.length == count)
        return;
    value.array = scripting::CreateArray(elementClass, elementSize, count);
    value.length = count;
}

template<class T>
void ArrayField(const FieldCommand& command, ScriptTransferState& state)
{
    const bool isList = command.typeKind != kArrayFieldTypeKind;
    char* address = FieldAddress(command, state);
    ManagedObjectPtr list = nullptr;
    ArrayFieldValue value{nullptr, -1};
    if (address != nullptr)
    {
        if (isList)
        {
            list = *reinterpret_cast<ManagedObjectPtr*>(address);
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
    if constexpr (kIsDirectWrite<T> || kIsRemap<T> || kIsJsonWrite<T>)
        if (value.length == -1)
            value = ArrayFieldValue{scripting::CreateArray(command.elementClass, size_t(scripting::GetArrayElementSize(command.elementClass)), 0), 0};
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
    if (!store || address == nullptr || value.length == -1)
        return;
    if (isList)
    {
        if (list == nullptr)
            return;
        const ManagedListView view(list);
        view.Items() = value.array;
        view.Size() = value.length;
        *reinterpret_cast<ManagedObjectPtr*>(address) = list;
    }
    else
        *reinterpret_cast<ManagedArrayPtr*>(address) = value.array;
}

// The array node of a field: "vector", "Array", one element described, aligned.
template<class T, class Describe>
void DescribeArray(T& transfer, const char* name, uint32_t metaFlags, size_t elementWidth, Describe describeElement)
{
    int32_t size = 0;
    transfer.BeginTransfer(name, CommonString::Vector(), nullptr, metaFlags);
    transfer.BeginArrayTransfer(CommonString::Array(), CommonString::Array(), &size, 0);
    describeElement();
    transfer.EndArrayTransfer();
    transfer.Align();
    transfer.EndTransfer();
    if (elementWidth < 4)
        transfer.Align();
}

// Swaps every scalar of n elements in place (4-byte words for the structs).
template<class E>
void SwapElements(E* elements, int32_t count)
{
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
                transfer.ReadBytes(elements, size_t(count) * sizeof(E));
                if (transfer.IsSwappingBytes())
                    SwapElements(elements, count);
            }
            else
                for (int32_t i = 0; i < count; ++i)
                    SerializeTraits<E>::Transfer(elements[i], transfer);
        }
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
        DescribeArray(transfer, command.name, command.metaFlags, sizeof(E), [&] {
            E element{};
            TransferValue<T, ElementForm<Form>>(transfer, element, CommonString::Data(), 0);
        });
    }
    else if constexpr (kIsTreeRead<T>)
    {
        dynamic_array<E> elements(kMemTempAlloc);
        ConversionFunction conversion = nullptr;
        const int result = transfer.BeginTransfer(command.name, CommonString::Vector(), &conversion, true);
        if (result == TypeTreeReadTransfer::kNotFound)
            return;
        transfer.TransferSTLStyleArray(elements);
        transfer.EndTransfer();
        if (!transfer.DidReadLastField())
            return;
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
            E element = elements[i];
            TransferJsonBody(transfer, element, version);
        });
    }
}

template<class T>
void StringArrayElements(const FieldCommand& command, ScriptTransferState& state)
{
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
            text.clear();
            if (ManagedStringPtr element = scripting::GetArrayStringElement(value.array, i))
                scripting::ConvertStringToUTF8Into(text, element);
            transfer.Transfer(text, CommonString::Data());
        }
        transfer.Align();
    }
    else if constexpr (kIsGenerate<T>)
    {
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
    ArrayFieldValue& value = *state.arrayValue;
    T& transfer = Back<T>(state);
    if constexpr (kIsGenerate<T>)
    {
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
        if (command.metaFlags != 0)
            transfer.PushMetaFlags(command.metaFlags);
        for (int32_t i = 0; i < value.length; ++i)
        {
            int32_t id = scripting::GetInstanceIDOfManagedObject(scripting::GetArrayObjectElement(value.array, i));
            TransferPPtrData(id, transfer);
            if (transfer.WritesBack())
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
            if (!ReadJsonElements(transfer, command, ids, [&](ObjectReferenceByID& id) { ReadJsonReference(transfer, id.instanceID); }))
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
        for (size_t i = 0; i < ids.size(); ++i)
            scripting::SetArrayObjectElement(
                value.array, int32_t(i), ResolveReference(ids[i].instanceID, transfer.GetFlags(), command.elementClass));
    }
}

// The state of element i of an array of nested classes: in place for structs, the
// element object (made and stored when null) for classes.
ScriptTransferState ElementState(const FieldCommand& command, const ScriptTransferState& owner, ManagedArrayPtr array, int32_t index,
    int32_t elementSize, CommandCursor children)
{
    ScriptTransferState element{1, nullptr, command.elementClass, -1, children, owner.transfer, nullptr};
    if (scripting::IsValueType(command.elementClass))
    {
        element.isReferenceObject = 0;
        element.object = reinterpret_cast<ManagedObjectPtr>(array);
        element.offsetBase = index * elementSize + kManagedArrayDataOffset;
    }
    else
        element.object = GetOrCreateFieldObject(scripting::GetArrayObjectElementAddress(array, index), command.elementClass, true);
    return element;
}

template<class T>
void NestedArrayElements(const FieldCommand& command, ScriptTransferState& state)
{
    const CommandCursor children = TakeChildren(command, state);
    ArrayFieldValue& value = *state.arrayValue;
    T& transfer = Back<T>(state);
    const int32_t elementSize = scripting::GetArrayElementSize(command.elementClass);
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
    E* buffer = reinterpret_cast<E*>(FieldAddress(command, state));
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
            if (transfer.BeginTransfer(command.name, CommonString::Vector(), &conversion, true) != TypeTreeReadTransfer::kNotFound)
            {
                transfer.TransferSTLStyleArray(elements);
                transfer.EndTransfer();
            }
        }
        const size_t kept = std::min(elements.size(), size_t(capacity));
        if (buffer != nullptr && kept != 0)
            memcpy(buffer, elements.data(), kept * sizeof(E));
    }
}

// ---- Engine classes whose managed object owns a native record (curves, gradients,
// rectangle offsets, GUI styles): transferred as a copy of that record in its native
// form. Of them only a style holds references (its backgrounds and font).

template<class Record>
constexpr bool kRecordHoldsReferences = std::is_same_v<Record, GUIStyle>;

// A style read from JSON tells its managed object, which refreshes what it derives
// from the record; a style class without the method is left alone.
void InvokeGUIStyleAfterDeserialize(ManagedObjectPtr style)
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
// null); the remapped record is copied back.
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
            TransferValue<T, Form>(transfer, record, command.name, command.metaFlags);
            if constexpr (kIsTreeRead<T> || kIsJsonRead<T>)
                if (!transfer.DidReadLastField())
                    return;
            if (slot == nullptr)
                return;
            AssignRecord(slot, command.fieldClass, record);
            if constexpr (kIsJsonRead<T> && std::is_same_v<Record, GUIStyle>)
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
        DescribeArray(transfer, command.name, command.metaFlags, 4, [&] {
            Record element{};
            TransferValue<T, Form>(transfer, element, CommonString::Data(), 0);
        });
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
        if constexpr (kIsJsonRead<T> && std::is_same_v<Record, GUIStyle>)
            for (size_t i = 0; i < records.size(); ++i)
                InvokeGUIStyleAfterDeserialize(scripting::GetArrayObjectElement(value.array, int32_t(i)));
    }
}

// ---- Tables

template<class T, class Form, bool kFixedBuffer>
FieldConverterEntry ValueRow(ManagedClassPtr klass, uint32_t metaFlags = 0)
{
    FieldCommandFn fixedBuffer = nullptr;
    if constexpr (kFixedBuffer)
        fixedBuffer = &FixedBufferElements<T, Form>;
    return FieldConverterEntry{klass, &ValueField<T, Form>, &BlockArrayElements<T, Form>, fixedBuffer, metaFlags, 0};
}

template<class T, class Form, size_t kMinimumBytes>
FieldConverterEntry NativeRecordRow(ManagedClassPtr klass)
{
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
    table.rows.clear();
    table.rows.push_back(ValueRow<T, Int32, true>(SystemClass("Int32")));
    table.rows.push_back(ValueRow<T, UInt8, true>(SystemClass("Boolean"), 0x100));
    table.rows.push_back(ValueRow<T, ValueForm<float>, true>(SystemClass("Single")));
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
    table.rows.push_back(FieldConverterEntry{EngineClass("Color32"), &Color32Field<T>, &BlockArrayElements<T, Color32Elements>, nullptr, 0, 0});
    table.rows.push_back(ValueRow<T, ValueForm<ScriptLayerMask, 0, 2>, false>(EngineClass("LayerMask")));
    table.rows.push_back(ValueRow<T, ValueForm<ScriptPropertyName>, false>(EngineClass("PropertyName")));
    // A curve streams its key count and three ints; a gradient ends in its two 1-byte
    // key counts and is padded after them, in an array after every element.
    table.rows.push_back(NativeRecordRow<T, ValueForm<AnimationCurve, 0, 2>, 16>(EngineClass("AnimationCurve")));
    table.rows.push_back(NativeRecordRow<T, ValueForm<Gradient, 0, 0, true>, 4>(EngineClass("Gradient")));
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
} // namespace

void FillJSONReadConverterTable(FieldConverterTable& table)
{
    FillFieldConverterTable<JSONReadTransfer>(table);
}

void FillJSONWriteConverterTable(FieldConverterTable& table)
{
    FillFieldConverterTable<JSONWriteTransfer>(table);
}

void RegisterFieldConverterTables()
{
    // Kinds 1 and 2 share the reader's handlers: the reader swaps what the stream holds.
    RegisterTableOf<DirectReadTransfer>(kScriptTransferDirectRead);
    RegisterTableOf<DirectReadTransfer>(kScriptTransferSwappedDirectRead);
    RegisterTableOf<DirectWriteTransfer>(kScriptTransferDirectWrite);
    RegisterTableOf<TypeTreeGenerateTransfer>(kScriptTransferTypeTreeGenerate);
    RegisterTableOf<PPtrRemapTransfer>(kScriptTransferRemap);
    RegisterTableOf<TypeTreeReadTransfer>(kScriptTransferTypeTreeRead);
}

template<class TransferFunction>
void TransferScriptFields(TransferFunction& transfer, ManagedObjectPtr instance, ManagedClassPtr scriptClass, MonoScriptCache* cache)
{
    if (instance == nullptr || scriptClass == nullptr)
        return;
    const TransferKindKey key = KeyOf(transfer);
    uint8_t depthErrorReported = 0;
    const FieldCommandList* list = FindScriptClassCommands(cache, key, &depthErrorReported);
    FieldCommandList temporary;
    if (list == nullptr)
    {
        BuildCommandList(scriptClass, key, temporary);
        list = &temporary;
    }
    const FieldCommand* begin = list->commands.data();
    const int32_t total = int32_t(list->commands.size());
    ScriptTransferState state{1, instance, scriptClass, -1, CommandCursor{begin, begin, begin + total, total, total}, &transfer, nullptr};
    RunFieldCommands(state);
}

template void TransferScriptFields(DirectReadTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(DirectWriteTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(TypeTreeReadTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(TypeTreeGenerateTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(PPtrRemapTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(JSONReadTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
template void TransferScriptFields(JSONWriteTransfer&, ManagedObjectPtr, ManagedClassPtr, MonoScriptCache*);
