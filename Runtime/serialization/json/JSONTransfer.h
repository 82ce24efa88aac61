#pragma once

#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/json/JsonDocument.h"

#include <cstdint>

class RenamedFieldTable;

// The JSON transfer back ends. A transfer function written against any back end runs
// unchanged: every named field is one member of the current object, a structure is a
// nested object, a container is an array, and basic values take their JSON forms.
//
// Reading: an absent member leaves its field exactly as it was (MemberFound() stays
// false); a member of the wrong kind sets the field to 0 or false. Writing: each field
// is appended as a member of the current object, or as the next element when the
// current node is an array; the document is printed with OutputToString.
//
// One transfer, one thread: the document lives under the thread's TempAlloc.

// Metaflags with an effect on JSON.
enum : uint32_t
{
    kJsonBooleanByteMetaFlag = 0x100,        // a UInt8 is true/false
    kJsonHexInt64MetaFlag = 0x1000000,       // a 64-bit integer is 16 hex digits, memory order
    kJsonLeaveOutMetaFlag = 0x80000,         // with transfer flag 0x2: left out
};
constexpr uint32_t kJsonLeaveOutTransferFlag = 0x2;

struct JsonTransferLevel
{
    int32_t version;     // -1 until GetDataVersion asks
    uint32_t metaFlags;  // OR-ed with the enclosing level's
};

// Basic value reads and writes of one node (JSONTransfer.cpp).
void ReadJsonBasicValue(const JsonValue& node, bool& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, char& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, int8_t& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, uint8_t& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, int16_t& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, uint16_t& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, int32_t& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, uint32_t& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, int64_t& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, uint64_t& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, float& value, uint32_t metaFlags);
void ReadJsonBasicValue(const JsonValue& node, double& value, uint32_t metaFlags);
// The text of a node: strings as stored up to the first NUL, numbers in decimal,
// true/false, and the empty text for the other kinds.
void ReadJsonString(const JsonValue& node, EngineString& value);

// The container forms of a node for TransferVector.
enum JsonContainerForm
{
    kJsonContainerNull,
    kJsonContainerArray,
    kJsonContainerOther,
};
JsonContainerForm GetJsonContainerForm(const JsonValue& node);
// Whether a node is an object (a struct's members are read from one).
bool IsJsonObject(const JsonValue& node);
uint32_t GetJsonArraySize(const JsonValue& node);
JsonValue* GetJsonArrayElement(JsonValue& node, uint32_t index);

class JSONReadTransfer
{
public:
    // Parses a copy of the text (read up to its first NUL), or, in situ, decodes it in
    // place: the text must then stay alive and unchanged while the transfer is used.
    JSONReadTransfer(const char* text, uint32_t flags, MemoryLabel label);
    JSONReadTransfer(char* text, uint32_t flags, MemoryLabel label, bool insitu);
    JSONReadTransfer(JsonFileReadStream& stream, uint32_t flags, MemoryLabel label);
    ~JSONReadTransfer();
    JSONReadTransfer(const JSONReadTransfer&) = delete;
    JSONReadTransfer& operator=(const JSONReadTransfer&) = delete;

    // 0 when the text parsed; the root is null otherwise.
    const JsonParseResult& GetParseResult() const { return m_ParseResult; }
    bool HasParseError() const { return m_ParseResult.code != 0; }

    static constexpr bool IsReading() { return true; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsGeneratingTypeTree() { return false; }
    static constexpr bool IsSafeReading() { return false; }
    uint32_t GetFlags() const { return m_Flags; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }
    void SetRenamedFieldTable(const RenamedFieldTable* table) { m_RenamedFields = table; }

    // Cleared by the caller before a field; set when its member was there and read.
    bool MemberFound() const { return m_MemberFound; }
    void ClearMemberFound() { m_MemberFound = false; }
    bool DidReadLastField() const { return m_MemberFound; }

    JsonValue* GetCurrentNode() const { return m_CurrentNode; }
    JsonValue* GetRoot();
    uint32_t GetCurrentMetaFlags() const { return m_Levels.back().metaFlags; }
    // Flags a structure sets on its own level (they reach its members).
    void AddCurrentMetaFlags(uint32_t metaFlags) { m_Levels.back().metaFlags |= metaFlags; }

    // One named field (a null name: the next element of the current array).
    template<typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        FieldScope scope;
        if (!EnterField(name, SerializeTraits<T>::GetTypeString(), metaFlags, scope))
            return;
        SerializeTraits<T>::Transfer(data, *this);
        LeaveField(scope);
    }

    // A named field whose value fill reads from the current node (the member) with
    // the transfer's own operations; false when the member is absent.
    template<typename Fill>
    bool TransferWith(const char* name, const char* typeName, uint32_t metaFlags, Fill&& fill)
    {
        FieldScope scope;
        if (!EnterField(name, typeName, metaFlags, scope))
            return false;
        fill();
        LeaveField(scope);
        return true;
    }

    // Runs fill(i) with each element of the current array node current, under the
    // type name; the current node and type name are restored after.
    template<typename Fill>
    void ForEachElement(const char* typeName, Fill&& fill)
    {
        JsonValue* const container = m_CurrentNode;
        const char* const previousType = m_CurrentTypeName;
        m_CurrentTypeName = typeName;
        const uint32_t count = GetJsonArraySize(*container);
        for (uint32_t i = 0; i < count; ++i)
        {
            m_CurrentNode = GetJsonArrayElement(*container, i);
            fill(i);
        }
        m_CurrentNode = container;
        m_CurrentTypeName = previousType;
    }

    template<typename T>
    void TransferBasicData(T& data)
    {
        if (m_CurrentNode != nullptr)
            ReadJsonBasicValue(*m_CurrentNode, data, GetCurrentMetaFlags());
    }

    void TransferSTLStyleArray(EngineString& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        if (m_CurrentNode != nullptr)
            ReadJsonString(*m_CurrentNode, data);
    }

    // The current node as an array: null empties the container, an array sizes it and
    // reads each element, any other kind is logged and keeps it.
    template<typename Container>
    void TransferSTLStyleArray(Container& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        typedef typename SerializeTraits<Container>::value_type Element;
        JsonValue* const container = m_CurrentNode;
        if (container == nullptr)
            return;
        switch (GetJsonContainerForm(*container))
        {
            case kJsonContainerNull:
                SerializeTraits<Container>::ResizeInitialized(data, 0);
                return;
            case kJsonContainerOther:
                ReportUnexpectedNode();
                return;
            case kJsonContainerArray:
                break;
        }
        const uint32_t count = GetJsonArraySize(*container);
        SerializeTraits<Container>::ResizeInitialized(data, count);
        uint32_t index = 0;
        for (Element& element : data)
        {
            m_CurrentNode = GetJsonArrayElement(*container, index++);
            SerializeTraits<Element>::Transfer(element, *this);
        }
        m_CurrentNode = container;
    }

    template<typename Container>
    void TransferVector(Container& data, uint32_t metaFlags = 0)
    {
        TransferSTLStyleArray(data, metaFlags);
    }

    void Align() {}

    // Versions: the one the reading type declares, and the one the data carries
    // (the member "serializedVersion" of the current node or an enclosing one; 1
    // without it).
    void SetVersion(int32_t version) { m_CurrentTypeVersion = version; }
    int32_t GetDataVersion();
    bool IsCurrentVersion() { return GetDataVersion() == m_CurrentTypeVersion; }
    bool IsVersionAtMost(int32_t version) { return GetDataVersion() <= version; }

    // Hand navigation.
    void BeginTransfer(const char* name);
    void EndTransfer();
    uint32_t GetArraySize() const;
    JsonValue* GetChild(const char* name) { return GetChild(m_CurrentNode, name); }
    JsonValue* GetChild(JsonValue* node, const char* name);

    const char* GetCurrentTypeName() const { return m_CurrentTypeName; }

    // The node a field reads: the object's member (or one of its former names), or
    // the next element of an array.
    JsonValue* GetMember(JsonValue* node, const char* name);

    static void ReportUnexpectedNode();

private:
    struct FieldScope
    {
        JsonValue* parent;
        const char* typeName;
    };
    void Initialize();
    bool EnterField(const char* name, const char* typeName, uint32_t metaFlags, FieldScope& scope);
    void LeaveField(const FieldScope& scope);

    uint32_t m_Flags;
    MemoryLabel m_Label;
    int32_t m_CurrentTypeVersion = 0;
    const char* m_CurrentTypeName = nullptr;
    bool m_MemberFound = false;
    JsonValue* m_CurrentNode = nullptr;
    dynamic_array<JsonTransferLevel> m_Levels{kMemTempAlloc};
    dynamic_array<JsonValue*> m_NodeStack{kMemTempAlloc};
    const RenamedFieldTable* m_RenamedFields = nullptr;
    JsonDocument* m_Document;
    dynamic_array<uint32_t> m_ArrayCursors{kMemTempAlloc};
    JsonParseResult m_ParseResult;
};

// Basic value writes: the node's value is replaced by the JSON form.
void WriteJsonBasicValue(JsonValue& node, bool value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, char value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, int8_t value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, uint8_t value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, int16_t value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, uint16_t value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, int32_t value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, uint32_t value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, int64_t value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, uint64_t value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, float value, uint32_t metaFlags);
void WriteJsonBasicValue(JsonValue& node, double value, uint32_t metaFlags);

// The node a field of the given name reads in node (JSONReadTransfer::GetMember).
inline JsonValue* JSONGetMember(JSONReadTransfer& transfer, JsonValue* node, const char* name)
{
    return transfer.GetMember(node, name);
}

struct JsonNamedNode;

class JSONWriteTransfer
{
public:
    explicit JSONWriteTransfer(uint32_t flags = 0);
    ~JSONWriteTransfer();
    JSONWriteTransfer(const JSONWriteTransfer&) = delete;
    JSONWriteTransfer& operator=(const JSONWriteTransfer&) = delete;

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return true; }
    static constexpr bool IsGeneratingTypeTree() { return false; }
    static constexpr bool IsSafeReading() { return false; }
    uint32_t GetFlags() const { return m_Flags; }

    JsonValue* GetCurrentNode() const { return m_CurrentNode; }
    JsonValue& GetRoot();
    uint32_t GetCurrentMetaFlags() const { return m_MetaFlags.back(); }

    template<typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        if constexpr (!SerializeTraits<T>::kIsContainer)
        {
            if (IsLeftOut(metaFlags))
                return;
        }
        JsonValue* const parent = BeginField(metaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        EndField(parent, name);
    }

    // A named field whose value fill builds on the current node (a fresh empty object)
    // with the transfer's own operations: for forms no transfer function describes.
    template<typename Fill>
    void TransferWith(const char* name, uint32_t metaFlags, Fill&& fill)
    {
        JsonValue* const parent = BeginField(metaFlags);
        fill();
        EndField(parent, name);
    }

    template<typename T>
    void TransferBasicData(T& data)
    {
        WriteJsonBasicValue(*m_CurrentNode, data, GetCurrentMetaFlags());
    }

    void TransferSTLStyleArray(EngineString& data, uint32_t metaFlags = 0)
    {
        (void)metaFlags;
        SetStringValue(data.c_str());
    }

    // The current node becomes an array of the elements, each written as a field.
    template<typename Container>
    void TransferSTLStyleArray(Container& data, uint32_t metaFlags = 0)
    {
        SetArrayValue(uint32_t(data.size()));
        for (auto& element : data)
            Transfer(element, "data", metaFlags);
    }

    template<typename Container>
    void TransferVector(Container& data, uint32_t metaFlags = 0)
    {
        TransferSTLStyleArray(data, metaFlags);
    }

    void Align() {}

    // The member "serializedVersion" of the current node, as a string.
    void SetVersion(int32_t version);

    void BeginTransfer(const char* name);
    void EndTransfer();
    void SetArrayValue(uint32_t count);
    void ReplaceRootByMember(const char* name);
    // The current node becomes a copied string of the text up to its first NUL.
    void SetStringValue(const char* text);

    // Prints the root, compact or pretty; out keeps its label.
    void OutputToString(EngineString& out, bool pretty = false) const;
    void OutputToFile(JsonFileWriteStream& stream, bool pretty = false) const;

private:
    bool IsLeftOut(uint32_t metaFlags) const
    {
        return (m_Flags & kJsonLeaveOutTransferFlag) != 0 && ((GetCurrentMetaFlags() | metaFlags) & kJsonLeaveOutMetaFlag) != 0;
    }
    JsonValue* BeginField(uint32_t metaFlags);
    void EndField(JsonValue* parent, const char* name);

    uint32_t m_Flags;
    dynamic_array<JsonNamedNode*> m_NodeStack{kMemTempAlloc};
    dynamic_array<uint32_t> m_MetaFlags{kMemTempAlloc};
    JsonValue* m_CurrentNode;
    JsonDocument* m_Document;
};

// Puts value into parent: a member named name of an object, the next element of an
// array. The value is moved (left null) and the name copied. Any other parent logs
// "Unexpected node type." and leaves the value with the caller.
void JSONAppendValue(JsonValue& parent, const char* name, JsonValue& value, JsonAllocator& allocator);
