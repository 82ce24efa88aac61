/*
 * Holds the block of built-in names and an index that finds a name's address in the block from its
 * text. The registered callbacks create the index at run-time initialisation and destroy it at
 * clean-up, through one process-wide pointer. A lookup first checks whether the text already
 * points into the block, and otherwise hashes it and searches one bucket. Results point into the
 * static block and not into the index, so they outlive it.
 */
#include "Runtime/utilities/CommonStringTable.h"

#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>

// Never reorder, rename or insert: stored type trees refer to these by byte offset.
// The literal's own terminator is the final empty name.
const char CommonStringTable[kCommonStringTableSize] =
    "AABB\0" "AnimationClip\0" "AnimationCurve\0" "AnimationState\0" "Array\0" "Base\0" "BitField\0"
    "bitset\0" "bool\0" "char\0" "ColorRGBA\0" "Component\0" "data\0" "deque\0" "double\0"
    "dynamic_array\0" "FastPropertyName\0" "first\0" "float\0" "Font\0" "GameObject\0"
    "Generic Mono\0" "GradientNEW\0" "GUID\0" "GUIStyle\0" "int\0" "list\0" "long long\0" "map\0"
    "Matrix4x4f\0" "MdFour\0" "MonoBehaviour\0" "MonoScript\0" "m_ByteSize\0" "m_Curve\0"
    "m_EditorClassIdentifier\0" "m_EditorHideFlags\0" "m_Enabled\0" "m_ExtensionPtr\0"
    "m_GameObject\0" "m_Index\0" "m_IsArray\0" "m_IsStatic\0" "m_MetaFlag\0" "m_Name\0"
    "m_ObjectHideFlags\0" "m_PrefabInternal\0" "m_PrefabParentObject\0" "m_Script\0"
    "m_StaticEditorFlags\0" "m_Type\0" "m_Version\0" "Object\0" "pair\0" "PPtr<Component>\0"
    "PPtr<GameObject>\0" "PPtr<Material>\0" "PPtr<MonoBehaviour>\0" "PPtr<MonoScript>\0"
    "PPtr<Object>\0" "PPtr<Prefab>\0" "PPtr<Sprite>\0" "PPtr<TextAsset>\0" "PPtr<Texture>\0"
    "PPtr<Texture2D>\0" "PPtr<Transform>\0" "Prefab\0" "Quaternionf\0" "Rectf\0" "RectInt\0"
    "RectOffset\0" "second\0" "set\0" "short\0" "size\0" "SInt16\0" "SInt32\0" "SInt64\0" "SInt8\0"
    "staticvector\0" "string\0" "TextAsset\0" "TextMesh\0" "Texture\0" "Texture2D\0" "Transform\0"
    "TypelessData\0" "UInt16\0" "UInt32\0" "UInt64\0" "UInt8\0" "unsigned int\0"
    "unsigned long long\0" "unsigned short\0" "vector\0" "Vector2f\0" "Vector3f\0" "Vector4f\0"
    "m_ScriptingClassIdentifier\0" "Gradient\0" "Type*\0" "int2_storage\0" "int3_storage\0"
    "BoundsInt\0";

namespace
{
CommonStringIndex* s_CommonStringIndex = nullptr;

void InitializeCommonStrings(void*)
{
    CreateCommonStringIndex();
}

void CleanupCommonStrings(void*)
{
    DestroyCommonStringIndex();
}

RegisterRuntimeInitializeAndCleanup s_RegisterCommonStrings(InitializeCommonStrings, CleanupCommonStrings, -1);
} // namespace

CommonStringIndex::CommonStringIndex(MemoryLabel label)
    : m_Label(label)
{
    // The array's buckets are default-constructed, so they get their label here, before Build
    // makes them allocate.
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.set_memory_label(label);
}

uint32_t CommonStringIndex::Hash(const char* text)
{
    // The bytes are taken as unsigned, so those from 0x80 up are not sign-extended. Empty text
    // returns the start value 0x811c9dc5, which selects bucket 1. The text must not be null.
    uint32_t hash = 0x811c9dc5u;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c)
        hash = (hash ^ *c) * 16777619u;
    return hash;
}

void CommonStringIndex::Build()
{
    // Clearing first lets Build run again without duplicate entries.
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.clear();
    // Steps over each name and its zero byte: "AABB" at 0 leads to "AnimationClip" at 5 and then
    // to 19. The final empty name at 1093 has length 0, so the step of 1 lands exactly on the end.
    for (const char* name = GetCommonStringTableBegin(); name < GetCommonStringTableEnd(); name += strlen(name) + 1)
    {
        const uint32_t hash = Hash(name);
        m_Buckets[hash % kBucketCount].push_back(Entry{hash, name});
    }
    for (dynamic_array<Entry>& bucket : m_Buckets)
        bucket.shrink_to_fit();
}

const char* CommonStringIndex::Find(const char* text) const
{
    if (text == nullptr)
        return nullptr;
    // A pointer into the middle of a name is returned unchanged, without a check that a name
    // starts there.
    if (IsCommonStringPointer(text))
        return text;
    const uint32_t hash = Hash(text);
    // Comparing hashes first spares most string comparisons; strcmp still decides, because
    // different texts can share a hash.
    for (const Entry& entry : m_Buckets[hash % kBucketCount])
        if (entry.hash == hash && strcmp(entry.name, text) == 0)
            return entry.name;
    return nullptr;
}

CommonStringIndex* GetCommonStringTable()
{
    return s_CommonStringIndex;
}

void CreateCommonStringIndex(void*)
{
    // A second call keeps the existing index, so pointers to it stay valid.
    if (s_CommonStringIndex != nullptr)
        return;
    // Every labelled allocation is aligned to at least 16, so the index is too.
    CommonStringIndex* index = QUARN_NEW(CommonStringIndex, kMemString)(kMemString);
    // Filled before it is published, so the global pointer is not set to an empty index.
    index->Build();
    s_CommonStringIndex = index;
}

void DestroyCommonStringIndex(void*)
{
    CommonStringIndex* index = s_CommonStringIndex;
    // Cleared before the deletion, so later FindCommonString calls that fetch the pointer anew
    // take the path without an index.
    s_CommonStringIndex = nullptr;
    QuarnDelete(index, kMemString);
}

const char* FindCommonString(const CommonStringIndex* index, const char* text)
{
    if (index != nullptr)
        return index->Find(text);
    // Null text yields null here too, since address zero lies outside the block.
    return IsCommonStringPointer(text) ? text : nullptr;
}
