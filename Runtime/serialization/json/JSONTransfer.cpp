/*
 * Converts engine fields to and from a JSON document held in memory. The free functions translate
 * single values, and a node of an unsuitable kind yields zero, false or an empty string instead of
 * an error. The reader parses its whole input in the constructor and then walks the tree by moving
 * m_CurrentNode; the writer builds detached values and attaches each one to its parent when it is
 * closed. Both have two ways to descend, a field pair whose parent the caller keeps and a
 * BeginTransfer/EndTransfer pair kept on m_NodeStack, and both need every opening call matched in
 * reverse order.
 */
#include "Runtime/serialization/json/JSONTransfer.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/serialization/json/JsonDocumentInternal.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/TextConversion.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace
{
// Shared by SetVersion and GetDataVersion, so that both sides agree on the key.
const char kSerializedVersionName[] = "serializedVersion";

// A JSON number for an integer target: truncated toward zero through a 64-bit
// integer, whose low bits the narrow targets keep. NaN, the infinities and values
// beyond the 64-bit range have no such integer and give 0.
uint64_t TruncateJsonNumber(double value)
{
    // The upper bound is exclusive because 2^63 itself does not fit, and converting a double out
    // of range is undefined. 300.7 becomes 300, of which a uint8_t keeps 44; -1.5 becomes -1,
    // which a uint8_t sees as 255.
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return uint64_t(int64_t(value));
    // Reached by 2^63 and above; the test against zero keeps out values below -2^63.
    if (value >= 0.0 && value < 18446744073709551616.0)
        return uint64_t(value);
    return 0;  // NaN fails every comparison
}

// Integers that fit 32 bits are taken exactly and other numbers go through a double. For an
// int32_t, 3000000000 fails IsInt, is truncated to 64 bits and keeps its low half, -1294967296.
template<typename T>
T ReadSignedInteger(const JsonValue& node)
{
    if (node.IsInt())
        return T(node.GetInt());
    if (node.IsNumber())
        return T(TruncateJsonNumber(node.GetDouble()));
    if (node.IsString())
        return T(StringToInt(node.GetString()));
    return T(0);
}

// A negative number fails IsUint and wraps by way of the signed conversion: -1 gives 4294967295
// for a uint32_t.
template<typename T>
T ReadUnsignedInteger(const JsonValue& node, uint32_t metaFlags)
{
    if (node.IsUint())
        return T(node.GetUint());
    if (node.IsNumber())
        return T(TruncateJsonNumber(node.GetDouble()));
    if (node.IsString())
        return T(StringToInt(node.GetString()));
    // Only one-byte fields carrying the flag accept true and false, the form the uint8_t writer
    // gives them; for other targets a boolean reads as 0.
    if (sizeof(T) == 1 && (metaFlags & kJsonBooleanByteMetaFlag) != 0 && node.IsBool())
        return T(node.GetBool() ? 1 : 0);
    return T(0);
}

// 16 hexadecimal digits (either case) into the 8 bytes of a value; anything else 0.
uint64_t ReadHexInt64(const JsonValue& node)
{
    uint64_t value = 0;
    // Guarantees that the loop below stays inside the text. Characters after the sixteenth are not
    // looked at.
    if (node.GetStringLength() < 16)
        return 0;
    const char* text = node.GetString();
    for (int i = 0; i < 16; ++i)
    {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return 0;
    }
    HexStringToBytes(text, 8, &value);
    return value;
}

// Returns the bit pattern for both 64-bit targets, so a stored -1 read as uint64_t is 2^64-1.
// Unlike the narrower readers it does not convert fractions: 5.0 is a double to RapidJSON and
// gives 0, as does a string without the hexadecimal flag.
uint64_t ReadInt64Bits(const JsonValue& node, uint32_t metaFlags)
{
    if (node.IsInt64())
        return uint64_t(node.GetInt64());
    if (node.IsUint64())
        return node.GetUint64();
    if (node.IsString() && (metaFlags & kJsonHexInt64MetaFlag) != 0)
        return ReadHexInt64(node);
    return 0;
}

void WriteHexInt64(JsonValue& node, const void* bytes)
{
    // Exactly 16 digits with no terminator, which is why SetString is given the length.
    char hex[16];
    BytesToHexString(bytes, 8, hex);
    JsonAllocator allocator;
    node.SetString(hex, 16, allocator);
}
} // namespace

// Any nonzero number is true, 0.5 included. Of the strings only "true" in any case counts, so "1"
// is false; the length test rejects longer words that merely begin with it.
void ReadJsonBasicValue(const JsonValue& node, bool& value, uint32_t)
{
    if (node.IsBool())
        value = node.GetBool();
    else if (node.IsNumber())
        value = node.IsUint64() ? node.GetUint64() != 0 : node.IsInt64() ? node.GetInt64() != 0 : node.GetDouble() != 0.0;
    else if (node.IsString())
        value = node.GetStringLength() == 4 && strncasecmp(node.GetString(), "true", 4) == 0;
    else
        value = false;
}

void ReadJsonBasicValue(const JsonValue& node, char& value, uint32_t) { value = ReadSignedInteger<char>(node); }
void ReadJsonBasicValue(const JsonValue& node, int8_t& value, uint32_t) { value = ReadSignedInteger<int8_t>(node); }
void ReadJsonBasicValue(const JsonValue& node, int16_t& value, uint32_t) { value = ReadSignedInteger<int16_t>(node); }
void ReadJsonBasicValue(const JsonValue& node, int32_t& value, uint32_t) { value = ReadSignedInteger<int32_t>(node); }
void ReadJsonBasicValue(const JsonValue& node, uint8_t& value, uint32_t metaFlags) { value = ReadUnsignedInteger<uint8_t>(node, metaFlags); }
void ReadJsonBasicValue(const JsonValue& node, uint16_t& value, uint32_t metaFlags) { value = ReadUnsignedInteger<uint16_t>(node, metaFlags); }
void ReadJsonBasicValue(const JsonValue& node, uint32_t& value, uint32_t metaFlags) { value = ReadUnsignedInteger<uint32_t>(node, metaFlags); }
void ReadJsonBasicValue(const JsonValue& node, int64_t& value, uint32_t metaFlags) { value = int64_t(ReadInt64Bits(node, metaFlags)); }
void ReadJsonBasicValue(const JsonValue& node, uint64_t& value, uint32_t metaFlags) { value = ReadInt64Bits(node, metaFlags); }

void ReadJsonBasicValue(const JsonValue& node, float& value, uint32_t)
{
    if (node.IsNumber())
        value = float(node.GetDouble());
    else if (node.IsString())
        value = StringToFloat(node.GetString());
    else
        value = 0.0f;
}

// A number stored as text goes through the same StringToFloat as in the float overload, while a
// JSON number keeps its full double value.
void ReadJsonBasicValue(const JsonValue& node, double& value, uint32_t)
{
    if (node.IsNumber())
        value = node.GetDouble();
    else if (node.IsString())
        value = double(StringToFloat(node.GetString()));
    else
        value = 0.0;
}

// Scalars other than strings are formatted as text, so 0.5 becomes "0.500000"; null, arrays and
// objects give an empty string. The longest result, the largest negative double under %f, takes
// 317 characters and fits the buffer.
void ReadJsonString(const JsonValue& node, EngineString& value)
{
    char buffer[512];
    int length = -1;
    if (node.IsString())
    {
        const char* text = node.GetString();
        const void* nul = memchr(text, 0, node.GetStringLength());
        value.assign(text, nul != nullptr ? size_t(static_cast<const char*>(nul) - text) : node.GetStringLength());
        return;
    }
    if (node.IsInt())
        length = snprintf(buffer, sizeof(buffer), "%i", node.GetInt());
    else if (node.IsUint())
        length = snprintf(buffer, sizeof(buffer), "%u", node.GetUint());
    else if (node.IsInt64())
        length = snprintf(buffer, sizeof(buffer), "%lli", static_cast<long long>(node.GetInt64()));
    else if (node.IsUint64())
        length = snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(node.GetUint64()));
    else if (node.IsDouble())
        length = snprintf(buffer, sizeof(buffer), "%f", node.GetDouble());
    else if (node.IsBool())
        length = snprintf(buffer, sizeof(buffer), "%s", node.GetBool() ? "true" : "false");
    // Covers both a failed snprintf and a node that matched no branch, where the buffer was never
    // filled and must not be read.
    if (length < 0)
        length = 0;
    value.assign(buffer, size_t(length) < sizeof(buffer) ? size_t(length) : sizeof(buffer) - 1);
}

JsonContainerForm GetJsonContainerForm(const JsonValue& node)
{
    if (node.IsNull())
        return kJsonContainerNull;
    return node.IsArray() ? kJsonContainerArray : kJsonContainerOther;
}

bool IsJsonObject(const JsonValue& node)
{
    return node.IsObject();
}

uint32_t GetJsonArraySize(const JsonValue& node)
{
    return node.IsArray() ? node.Size() : 0;
}

// Checks kind and range first because RapidJSON's index operator only asserts them.
JsonValue* GetJsonArrayElement(JsonValue& node, uint32_t index)
{
    return node.IsArray() && index < node.Size() ? &node[index] : nullptr;
}

// ---- Read transfer

JSONReadTransfer::JSONReadTransfer(const char* text, uint32_t flags, MemoryLabel label)
    : m_Flags(flags), m_Label(label), m_Document(CreateJsonDocument())
{
    Initialize();
    m_ParseResult = ParseJson(*m_Document, text != nullptr ? text : "");
}

// With insitu set, RapidJSON decodes strings inside the caller's buffer, so the text must be
// writable and outlive this transfer.
JSONReadTransfer::JSONReadTransfer(char* text, uint32_t flags, MemoryLabel label, bool insitu)
    : m_Flags(flags), m_Label(label), m_Document(CreateJsonDocument())
{
    Initialize();
    if (text == nullptr)
        m_ParseResult = ParseJson(*m_Document, "");
    else
        m_ParseResult = insitu ? ParseJsonInsitu(*m_Document, text) : ParseJson(*m_Document, text);
}

JSONReadTransfer::JSONReadTransfer(JsonFileReadStream& stream, uint32_t flags, MemoryLabel label)
    : m_Flags(flags), m_Label(label), m_Document(CreateJsonDocument())
{
    Initialize();
    m_ParseResult = ParseJson(*m_Document, stream);
}

// Each stack gets a base entry because later code reads back() without checking for emptiness. A
// version of -1 means not looked up yet.
void JSONReadTransfer::Initialize()
{
    m_Levels.reserve(64);
    m_Levels.push_back(JsonTransferLevel{-1, 0});
    m_NodeStack.reserve(64);
    m_ArrayCursors.push_back(0);
    m_CurrentNode = m_Document;
}

JSONReadTransfer::~JSONReadTransfer()
{
    DestroyJsonDocument(m_Document);
}

JsonValue* JSONReadTransfer::GetRoot()
{
    return m_Document;
}

// Objects are searched by name. Arrays ignore the name and hand out the next element, so each call
// has a side effect: with three elements, the fourth call returns nullptr.
JsonValue* JSONReadTransfer::GetChild(JsonValue* node, const char* name)
{
    if (node == nullptr)
        return nullptr;
    if (node->IsObject())
        return name != nullptr ? const_cast<JsonValue*>(FindJsonMember(*node, name, strlen(name))) : nullptr;
    if (node->IsArray())
    {
        // The cursor belongs to the innermost BeginTransfer, not to the node.
        uint32_t& cursor = m_ArrayCursors.back();
        if (cursor >= node->Size())
            return nullptr;
        return &(*node)[cursor++];
    }
    return nullptr;
}

JsonValue* JSONReadTransfer::GetMember(JsonValue* node, const char* name)
{
    JsonValue* member = GetChild(node, name);
    if (member != nullptr || node == nullptr || !node->IsObject() || name == nullptr || m_CurrentTypeName == nullptr)
        return member;
    // Former names of the field, from this transfer's table, then the global one.
    const RenamedFieldTable* const tables[] = {m_RenamedFields, GetRenamedSerializedFields()};
    // Either table may be null. The first former name present in the object wins.
    for (const RenamedFieldTable* table : tables)
    {
        if (table == nullptr)
            continue;
        const RenamedFieldSet* renamed = FindRenamedSerializedFields(table, m_CurrentTypeName, name);
        if (renamed == nullptr)
            continue;
        for (const char* formerName : renamed->names)
        {
            if (const JsonValue* found = FindJsonMember(*node, formerName, strlen(formerName)))
                return const_cast<JsonValue*>(found);
        }
    }
    return nullptr;
}

// A null name asks for the next array element, any other name for an object member. On false the
// current node, type and levels are unchanged, so LeaveField may be called only after true.
bool JSONReadTransfer::EnterField(const char* name, const char* typeName, uint32_t metaFlags, FieldScope& scope)
{
    JsonValue* const parent = m_CurrentNode;
    if (parent == nullptr || (name != nullptr ? !parent->IsObject() : !parent->IsArray()))
        return false;
    // Must come before the type name changes below, since renames are looked up under the type
    // that owns the field.
    JsonValue* const member = GetMember(parent, name);
    if (member == nullptr)
        return false;
    scope.parent = parent;
    scope.typeName = m_CurrentTypeName;
    m_CurrentTypeName = typeName;
    m_CurrentNode = member;
    // Flags accumulate downwards: a field with flag 4 inside one with flag 1 is read with 5.
    m_Levels.push_back(JsonTransferLevel{-1, m_Levels.back().metaFlags | metaFlags});
    return true;
}

void JSONReadTransfer::LeaveField(const FieldScope& scope)
{
    m_Levels.pop_back();
    // Set after the nested fields have finished, so it overrides whatever they left in the flag.
    m_MemberFound = true;
    m_CurrentNode = scope.parent;
    m_CurrentTypeName = scope.typeName;
}

void JSONReadTransfer::ReportUnexpectedNode()
{
    LogMessage("Unexpected node type.", 0, __FILE__, __LINE__, 1);
}

// Looks in the current node, then outwards through the nodes saved by BeginTransfer, and falls
// back to 1. The result is cached for the level. The writer stores versions as text, which the
// integer reader also accepts.
int32_t JSONReadTransfer::GetDataVersion()
{
    JsonTransferLevel& level = m_Levels.back();
    if (level.version != -1)
        return level.version;
    const JsonValue* found = GetChild(m_CurrentNode, kSerializedVersionName);
    for (size_t i = m_NodeStack.size(); found == nullptr && i > 0; --i)
        found = GetChild(m_NodeStack[i - 1], kSerializedVersionName);
    int32_t version = 1;
    if (found != nullptr)
        ReadJsonBasicValue(*found, version, 0);
    level.version = version;
    return version;
}

void JSONReadTransfer::BeginTransfer(const char* name)
{
    m_NodeStack.push_back(m_CurrentNode);
    // Runs before the new cursor is pushed, so that an array parent advances its own cursor. A
    // missing child makes the current node null, yet EndTransfer is still due.
    m_CurrentNode = GetChild(m_CurrentNode, name);
    m_ArrayCursors.push_back(0);
}

void JSONReadTransfer::EndTransfer()
{
    if (m_NodeStack.empty())
        return;
    m_CurrentNode = m_NodeStack.back();
    m_NodeStack.pop_back();
    // The base cursor from Initialize stays.
    if (m_ArrayCursors.size() > 1)
        m_ArrayCursors.pop_back();
}

uint32_t JSONReadTransfer::GetArraySize() const
{
    return m_CurrentNode != nullptr ? GetJsonArraySize(*m_CurrentNode) : 0;
}

// ---- Write transfer

void WriteJsonBasicValue(JsonValue& node, bool value, uint32_t) { node.SetBool(value); }
void WriteJsonBasicValue(JsonValue& node, char value, uint32_t) { node.SetInt(value); }
void WriteJsonBasicValue(JsonValue& node, int8_t value, uint32_t) { node.SetInt(value); }
void WriteJsonBasicValue(JsonValue& node, int16_t value, uint32_t) { node.SetInt(value); }
void WriteJsonBasicValue(JsonValue& node, int32_t value, uint32_t) { node.SetInt(value); }
void WriteJsonBasicValue(JsonValue& node, uint16_t value, uint32_t) { node.SetUint(value); }
void WriteJsonBasicValue(JsonValue& node, uint32_t value, uint32_t) { node.SetUint(value); }
void WriteJsonBasicValue(JsonValue& node, float value, uint32_t) { node.SetDouble(double(value)); }
void WriteJsonBasicValue(JsonValue& node, double value, uint32_t) { node.SetDouble(value); }

// With the flag, any nonzero byte is stored as true, so 7 reads back as 1.
void WriteJsonBasicValue(JsonValue& node, uint8_t value, uint32_t metaFlags)
{
    if ((metaFlags & kJsonBooleanByteMetaFlag) != 0)
        node.SetBool(value != 0);
    else
        node.SetUint(value);
}

// The reader needs the same flag, or the hexadecimal string reads as 0.
void WriteJsonBasicValue(JsonValue& node, int64_t value, uint32_t metaFlags)
{
    if ((metaFlags & kJsonHexInt64MetaFlag) != 0)
        WriteHexInt64(node, &value);
    else
        node.SetInt64(value);
}

void WriteJsonBasicValue(JsonValue& node, uint64_t value, uint32_t metaFlags)
{
    if ((metaFlags & kJsonHexInt64MetaFlag) != 0)
        WriteHexInt64(node, &value);
    else
        node.SetUint64(value);
}

// RapidJSON moves the value into the parent and leaves the caller's one null. The name is copied,
// and an existing member of that name is not replaced. A parent that is neither object nor array
// is logged and takes nothing.
void JSONAppendValue(JsonValue& parent, const char* name, JsonValue& value, JsonAllocator& allocator)
{
    if (parent.IsObject())
    {
        const char* const memberName = name != nullptr ? name : "";
        JsonValue key(memberName, rapidjson::SizeType(strlen(memberName)), allocator);
        parent.AddMember(key, value, allocator);
    }
    else if (parent.IsArray())
        parent.PushBack(value, allocator);
    else
        LogMessage("Unexpected node type.", 0, __FILE__, __LINE__, 1);
}

// Holds an open node's name until EndTransfer, when the value is finally attached.
struct JsonNamedNode
{
    JsonValue value{rapidjson::kObjectType};
    EngineString name{kMemString};
};

JSONWriteTransfer::JSONWriteTransfer(uint32_t flags)
    : m_Flags(flags), m_Document(CreateJsonDocument())
{
    m_NodeStack.reserve(64);
    m_MetaFlags.reserve(64);
    m_MetaFlags.push_back(0);
    m_Document->SetObject();
    m_CurrentNode = m_Document;
}

JSONWriteTransfer::~JSONWriteTransfer()
{
    // Frees nodes whose EndTransfer never came, before the document whose allocator served their
    // contents.
    for (size_t i = m_NodeStack.size(); i > 0; --i)
        QuarnDelete(m_NodeStack[i - 1], kMemTempAlloc);
    DestroyJsonDocument(m_Document);
}

JsonValue& JSONWriteTransfer::GetRoot()
{
    return *m_Document;
}

// The caller must keep the returned parent and pass it to EndField.
JsonValue* JSONWriteTransfer::BeginField(uint32_t metaFlags)
{
    m_MetaFlags.push_back(m_MetaFlags.back() | metaFlags);
    JsonValue* const parent = m_CurrentNode;
    m_CurrentNode = QUARN_NEW(JsonValue, kMemTempAlloc)(rapidjson::kObjectType);
    return parent;
}

void JSONWriteTransfer::EndField(JsonValue* parent, const char* name)
{
    JsonValue* const local = m_CurrentNode;
    JSONAppendValue(*parent, name, *local, m_Document->GetAllocator());
    m_MetaFlags.pop_back();
    m_CurrentNode = parent;
    // The contents have moved to the parent by now, so only the emptied shell is freed.
    QuarnDelete(local, kMemTempAlloc);
}

void JSONWriteTransfer::SetVersion(int32_t version)
{
    // Room for the longest int32_t, "-2147483648", with its terminator.
    char text[16];
    const int length = snprintf(text, sizeof(text), "%d", version);
    JsonValue value(text, rapidjson::SizeType(length), m_Document->GetAllocator());
    JSONAppendValue(*m_CurrentNode, kSerializedVersionName, value, m_Document->GetAllocator());
}

void JSONWriteTransfer::SetStringValue(const char* text)
{
    if (text == nullptr)
        text = "";
    m_CurrentNode->SetString(text, rapidjson::SizeType(strlen(text)), m_Document->GetAllocator());
}

void JSONWriteTransfer::SetArrayValue(uint32_t count)
{
    m_CurrentNode->SetArray();
    if (count > m_CurrentNode->Capacity())
        m_CurrentNode->Reserve(count, m_Document->GetAllocator());
}

void JSONWriteTransfer::BeginTransfer(const char* name)
{
    JsonNamedNode* node = QUARN_NEW(JsonNamedNode, kMemTempAlloc)();
    node->name = name != nullptr ? name : "";
    m_NodeStack.push_back(node);
    // The node is allocated separately, so this pointer stays valid when m_NodeStack grows.
    m_CurrentNode = &node->value;
}

void JSONWriteTransfer::EndTransfer()
{
    if (m_NodeStack.empty())
        return;
    JsonNamedNode* const top = m_NodeStack.back();
    // Popped first, so that back() below is the enclosing node; with none left the document is the
    // parent.
    m_NodeStack.pop_back();
    JsonValue* const parent = m_NodeStack.empty() ? static_cast<JsonValue*>(m_Document) : &m_NodeStack.back()->value;
    JSONAppendValue(*parent, top->name.c_str(), top->value, m_Document->GetAllocator());
    m_CurrentNode = parent;
    QuarnDelete(top, kMemTempAlloc);
}

// Turns {"a":{"x":1}} into {"x":1}. A null name picks the first member; an empty root or an
// unknown name changes nothing.
void JSONWriteTransfer::ReplaceRootByMember(const char* name)
{
    JsonValue& root = *m_Document;
    if (!root.IsObject() || root.MemberCount() == 0)
        return;
    JsonValue* member = nullptr;
    if (name == nullptr)
        member = &root.MemberBegin()->value;
    else
        member = const_cast<JsonValue*>(FindJsonMember(root, name, strlen(name)));
    if (member == nullptr)
        return;
    // Moved out first because assigning to the root destroys its members, this one among them.
    JsonValue taken(std::move(*member));
    root = taken;
    m_CurrentNode = m_Document;
}

void JSONWriteTransfer::OutputToString(EngineString& out, bool pretty) const
{
    dynamic_array<char> text(kMemTempAlloc);
    PrintJson(*m_Document, pretty, text);
    out.assign(text.data(), text.size());
}

void JSONWriteTransfer::OutputToFile(JsonFileWriteStream& stream, bool pretty) const
{
    PrintJson(*m_Document, pretty, stream);
}
