/*
 * Collects types, object bytes, script references and external references in memory and turns them
 * into the bytes of a serialized file on request. For a live object, AddObject derives a type
 * tree, finds or adds a matching type entry, transfers the object into bytes and hands them to
 * AddObjectData. WriteToBytes then sorts the objects, fixes their positions, has WriteMetadata
 * describe them and joins header, metadata and data. A type must be added before the objects that
 * name it by index; such indices stay valid because entries are only appended.
 */
#include "Runtime/serialization/SerializedFileWriter.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/SpookyHash.h"

#include <algorithm>
#include <cstring>

namespace
{
// Appends values to a byte array in the file's byte order.
class MetadataWriter
{
public:
    // The start is taken from the array's current size, so alignment counts from the first
    // metadata byte even if the array already holds something.
    MetadataWriter(dynamic_array<uint8_t>& out, bool swap) : m_Out(out), m_Start(out.size()), m_Swap(swap) {}

    // The width on disk is the size of T, so the casts at the call sites are part of the format:
    // dropping one, or changing the type of a field passed without one, shifts everything that
    // follows.
    template<typename T>
    void Write(T value)
    {
        if (m_Swap)
            SwapEndianBytes(value);
        WriteBytes(&value, sizeof(value));
    }
    // Each of the four words is swapped on its own; their order stays the same in both byte
    // orders.
    void WriteHash(const uint32_t hash[4])
    {
        for (int i = 0; i < 4; ++i)
            Write(hash[i]);
    }
    void WriteCString(const char* text) { WriteBytes(text, strlen(text) + 1); }
    // Copies bytes unswapped, so callers must already have them in file order. The source must not
    // lie inside the output array, because growing the array can move its storage.
    void WriteBytes(const void* data, size_t size)
    {
        const size_t at = m_Out.size();
        m_Out.resize_uninitialized(at + size);
        if (size != 0)
            memcpy(m_Out.data() + at, data, size);
    }
    // Pads with zero bytes to a multiple of 4 from the metadata start: at relative position 45 it
    // adds three bytes, at 48 none.
    void Align4()
    {
        while ((m_Out.size() - m_Start) % 4 != 0)
            Write(uint8_t(0));
    }

private:
    dynamic_array<uint8_t>& m_Out;
    size_t m_Start;
    bool m_Swap;
};

// Shifts give the same bytes on every host, whatever order the metadata uses: 17 becomes 00 00 00
// 11.
void WriteBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Writes a node before its children, each child followed by its whole subtree. The child count is
// what delimits the recursion; a leaf stores 0 and ends there.
void WriteTreePerNode(MetadataWriter& writer, uint32_t version, TypeTreeIterator node)
{
    const TypeTreeNode& n = node.GetNode();
    writer.WriteCString(node.GetTypeName());
    writer.WriteCString(node.GetName());
    writer.Write(n.m_ByteSize);
    if (version == 2)
        writer.Write(int32_t(0));
    // Version 3 has neither the index nor the meta flag; the other versions written this way store
    // both around the same two values.
    if (version == 3)
    {
        writer.Write(int32_t(n.m_IsArray));
        writer.Write(int32_t(n.m_Version));
    }
    else
    {
        writer.Write(n.m_Index);
        writer.Write(int32_t(n.m_IsArray));
        writer.Write(int32_t(n.m_Version));
        writer.Write(n.m_MetaFlag);
    }
    writer.Write(uint32_t(node.ChildCount()));
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        WriteTreePerNode(writer, version, child);
}

// Integer division drops the remainder, so 45 with alignment 16 gives 60 / 16 * 16 = 48, and 48
// stays 48. The alignment must not be zero.
size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}
}

// The two texts are copied into strings of the writer, with null becoming empty, so the caller's
// buffers need not outlive this call. Later code must use these copies, not the pointers kept in
// the settings.
SerializedFileWriter::SerializedFileWriter(const SerializedFileWriteSettings& settings)
    : m_Settings(settings), m_EngineVersion(settings.engineVersion != nullptr ? settings.engineVersion : ""),
      m_UserInformation(settings.userInformation != nullptr ? settings.userInformation : ""), m_Types(kMemSerialization),
      m_Objects(kMemSerialization), m_ScriptTypes(kMemSerialization), m_Externals(kMemSerialization)
{
    // The flag that says whether trees are present is written from version 13 on, so an older file
    // has no way to state that they are missing.
    if (m_Settings.version < 13)
        m_Settings.typeTrees = true;
    if (m_Settings.dataAlignment < 4)
        m_Settings.dataAlignment = 4;
}

SerializedFileWriter::~SerializedFileWriter()
{
    // Type entries are plain values holding a raw tree pointer, and copying an entry does not copy
    // its tree. The trees are therefore freed here, once, under the label they were allocated
    // with.
    for (TypeRecordEntry& type : m_Types)
        QuarnDelete(type.tree, kMemTypeTree);
    for (ObjectRecord* object : m_Objects)
        QuarnDelete(object, kMemSerialization);
    for (SerializedFile::ExternalFileReference* external : m_Externals)
        QuarnDelete(external, kMemSerialization);
}

int32_t SerializedFileWriter::AddType(
    int32_t classID, const TypeTree* tree, int16_t scriptIndex, bool stripped, const uint32_t* scriptHash, const uint32_t* typeHash)
{
    TypeRecordEntry entry;
    entry.classID = classID;
    entry.tree = tree != nullptr ? QUARN_NEW(TypeTree, kMemTypeTree)(*tree) : nullptr;
    entry.scriptIndex = scriptIndex;
    entry.stripped = stripped;
    memset(entry.scriptHash, 0, sizeof(entry.scriptHash));
    memset(entry.typeHash, 0, sizeof(entry.typeHash));
    if (scriptHash != nullptr)
        memcpy(entry.scriptHash, scriptHash, sizeof(entry.scriptHash));
    if (typeHash != nullptr)
        memcpy(entry.typeHash, typeHash, sizeof(entry.typeHash));
    // All four words zero counts as no hash given. Without a tree either, the entry keeps the zero
    // hash.
    if ((entry.typeHash[0] | entry.typeHash[1] | entry.typeHash[2] | entry.typeHash[3]) == 0 && tree != nullptr)
    {
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        // The blob is made with the big-endian argument false whatever the file uses, so one tree
        // gets the same hash words in files of both byte orders.
        tree->WriteToBlob(blob, false);
        uint64_t hash[2] = {0, 0};
        SpookyHash::Hash128(blob.data(), blob.size(), &hash[0], &hash[1]);
        memcpy(entry.typeHash, hash, sizeof(entry.typeHash));
    }
    m_Types.push_back(entry);
    return int32_t(m_Types.size() - 1);
}

// Copies the bytes, so the caller may free them afterwards. The type index is not checked and must
// come from an earlier AddType. A class id of -2 stands for the type's own class; other values,
// including -1, are kept as given.
void SerializedFileWriter::AddObjectData(int64_t localID, int32_t typeIndex, const void* data, size_t size, int32_t objectClassID)
{
    ObjectRecord* object = QUARN_NEW(ObjectRecord, kMemSerialization)();
    object->localID = localID;
    object->typeIndex = typeIndex;
    object->objectClassID = objectClassID == -2 ? m_Types[typeIndex].classID : objectClassID;
    object->data.set_memory_label(kMemSerialization);
    object->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    m_Objects.push_back(object);
}

// Clears the output first, so nothing the caller had in it survives. A failure to finish is logged
// and not returned.
void SerializedFileWriter::WriteObjectData(Object& object, bool bigEndian, dynamic_array<uint8_t>& out)
{
    out.clear();
    ByteArrayCacheWriter cache(out);
    DirectWriteTransfer transfer(kReadWriteFromSerializedFile, -2, 0, 0, bigEndian);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    if (!transfer.GetCachedWriter().FinishWriting())
        LogMessage("Error while writing serialized data.", 0, "", __LINE__, 0x1);
}

// The stored type replaces only the class id; the tree and the data still come from the object
// itself.
void SerializedFileWriter::AddObject(int64_t localID, Object& object, const TypeRecord* storedType, int16_t scriptIndex)
{
    const int32_t classID = storedType != nullptr ? storedType->persistentTypeID : object.GetType()->persistentTypeID;
    TypeTree tree(kMemTypeTree);
    GenerateTypeTree(object, tree, kReadWriteFromSerializedFile);
    // A class without a stored form transfers no root field: its tree is a root without
    // names, which the reader refuses. Its root gets the empty names a type written
    // without a tree has.
    if (!tree.IsStructurallyValid())
    {
        tree.SetName(tree.Root(), "");
        tree.SetTypeName(tree.Root(), "");
    }
    // The first entry that fits is reused. An entry without a tree fits on class and script index
    // alone, while one with a tree must also equal the object's tree, so objects of one class with
    // differing trees get separate entries. Stripped entries are passed over.
    int32_t typeIndex = -1;
    for (size_t i = 0; i < m_Types.size() && typeIndex < 0; ++i)
    {
        const TypeRecordEntry& type = m_Types[i];
        if (type.classID == classID && type.scriptIndex == scriptIndex && !type.stripped &&
            (type.tree == nullptr || TypeTreeEqualWithIndices(type.tree->Root(), tree.Root())))
            typeIndex = int32_t(i);
    }
    // AddType makes its own copy of the tree, so handing it the local one is fine.
    if (typeIndex < 0)
        typeIndex = AddType(classID, &tree, scriptIndex);
    dynamic_array<uint8_t> data(kMemSerialization);
    WriteObjectData(object, m_Settings.bigEndian, data);
    AddObjectData(localID, typeIndex, data.data(), data.size());
}

int32_t SerializedFileWriter::AddScriptType(int32_t fileIndex, int64_t localID)
{
    m_ScriptTypes.push_back(SerializedFile::ScriptReference{fileIndex, localID});
    return int32_t(m_ScriptTypes.size() - 1);
}

// Each reference is allocated separately and the array holds the pointer, so growing the array
// does not move the reference. Without a guid the four words keep their default of zero.
int32_t SerializedFileWriter::AddExternal(const char* pathName, const uint32_t guid[4], int32_t type)
{
    SerializedFile::ExternalFileReference* external = QUARN_NEW(SerializedFile::ExternalFileReference, kMemSerialization)();
    external->pathName = pathName;
    external->type = type;
    if (guid != nullptr)
        memcpy(external->guid, guid, sizeof(external->guid));
    m_Externals.push_back(external);
    return int32_t(m_Externals.size() - 1);
}

// Fields carry no tags, so their order and the version tests are the format itself. The starts run
// parallel to the objects: entry i of one belongs to entry i of the other, and both must be in the
// sorted order of WriteToBytes.
void SerializedFileWriter::WriteMetadata(
    dynamic_array<uint8_t>& out, const dynamic_array<const ObjectRecord*>& objects, const dynamic_array<uint32_t>& starts) const
{
    const uint32_t version = m_Settings.version;
    // Using the big-endian setting as the swap flag presumes a little-endian host.
    MetadataWriter writer(out, m_Settings.bigEndian);
    if (version >= 7)
        writer.WriteCString(m_EngineVersion.c_str());
    if (version >= 8)
        writer.Write(m_Settings.targetPlatform);
    if (version >= 13)
        writer.Write(uint8_t(m_Settings.typeTrees ? 1 : 0));

    // Script components (MonoBehaviour, a class of the scripting runtime above this
    // area) store their script's hash before the type hash.
    constexpr int32_t kMonoBehaviourClassID = 114;
    writer.Write(int32_t(m_Types.size()));
    for (const TypeRecordEntry& type : m_Types)
    {
        writer.Write(type.classID);
        if (version >= 16)
            writer.Write(uint8_t(type.stripped ? 1 : 0));
        if (version >= 17)
            writer.Write(type.scriptIndex);
        if (version >= 13)
        {
            // Up to version 15 every negative class id carries the script hash, from 16 on only -1
            // does, besides the script component class. Class -5 thus has one in version 15 but
            // not in 16.
            if (type.classID == kMonoBehaviourClassID || type.classID == -1 || (version <= 15 && type.classID < 0))
                writer.WriteHash(type.scriptHash);
            writer.WriteHash(type.typeHash);
        }
        if (m_Settings.typeTrees)
        {
            // With trees enabled, each type must be followed by one, so a type without a tree
            // writes a bare root in its place.
            TypeTree empty(kMemTypeTree);
            empty.SetName(empty.Root(), "");
            empty.SetTypeName(empty.Root(), "");
            const TypeTree& tree = type.tree != nullptr ? *type.tree : empty;
            // Versions 10 and 12 onwards use the blob form; 2 to 9 and 11 go node by node. The
            // blob is appended straight to the writer's array, which works because the writer
            // looks up the array's end at each write.
            if (version == 10 || version >= 12)
                tree.WriteToBlob(out, m_Settings.bigEndian);
            else
                WriteTreePerNode(writer, version, tree.Root());
        }
    }
    if (version >= 7 && version <= 13)
        writer.Write(int32_t(0));

    writer.Write(int32_t(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i)
    {
        const ObjectRecord& object = *objects[i];
        const TypeRecordEntry& type = m_Types[object.typeIndex];
        // Entries can have odd lengths. In version 15 one takes 8 + 4 + 4 + 4 + 2 + 2 + 1 = 25
        // bytes, so three zero bytes come before the next.
        if (version >= 14)
            writer.Align4();
        if (version <= 13)
            writer.Write(int32_t(object.localID));
        else
            writer.Write(object.localID);
        writer.Write(starts[i]);
        writer.Write(uint32_t(object.data.size()));
        // From version 16 the entry names its type by table index, earlier by class id. Both are
        // 32 bits wide, so only the version tells them apart.
        writer.Write(version >= 16 ? object.typeIndex : type.classID);
        // A negative class id does not fit the unsigned 16-bit field and is stored as 0xFFFF.
        if (version <= 15)
            writer.Write(uint16_t(object.objectClassID < 0 ? 0xFFFF : object.objectClassID));
        if (version <= 10)
            writer.Write(uint16_t(0));
        // Version 17 moves the script index into the type entry above, so it is left out here.
        if (version >= 11 && version <= 16)
            writer.Write(type.scriptIndex);
        if (version == 15 || version == 16)
            writer.Write(uint8_t(type.stripped ? 1 : 0));
    }

    if (version >= 11)
    {
        writer.Write(int32_t(m_ScriptTypes.size()));
        for (const SerializedFile::ScriptReference& script : m_ScriptTypes)
        {
            writer.Write(script.fileIndex);
            if (version <= 13)
                writer.Write(int32_t(script.localID));
            else
            {
                // The file index takes 4 bytes, and the padding before the 64-bit id depends on
                // where the entry happens to begin.
                writer.Align4();
                writer.Write(script.localID);
            }
        }
    }
    writer.Write(int32_t(m_Externals.size()));
    for (const SerializedFile::ExternalFileReference* external : m_Externals)
    {
        if (version >= 6)
            writer.WriteCString("");
        if (version >= 5)
        {
            writer.WriteHash(external->guid);
            writer.Write(external->type);
        }
        writer.WriteCString(external->pathName.c_str());
    }
    if (version >= 5)
        writer.WriteCString(m_UserInformation.c_str());
}

bool SerializedFileWriter::WriteToBytes(dynamic_array<uint8_t>& out) const
{
    // Sorts pointers rather than the records, which leaves the insertion order of the writer
    // untouched and lets this method be const.
    dynamic_array<const ObjectRecord*> objects(kMemTempAlloc);
    for (const ObjectRecord* object : m_Objects)
        objects.push_back(object);
    std::sort(objects.begin(), objects.end(), [](const ObjectRecord* a, const ObjectRecord* b) { return a->localID < b->localID; });
    // After sorting, equal ids are neighbours, so comparing each pair is enough. The output has
    // not been touched yet when this fails.
    for (size_t i = 1; i < objects.size(); ++i)
    {
        if (objects[i - 1]->localID == objects[i]->localID)
        {
            LogMessage("Two objects share one local identifier", 0, "", __LINE__, 0x1);
            return false;
        }
    }

    const uint32_t version = m_Settings.version;
    const bool oldLayout = version < 9;
    // Object positions: from the data offset (version 9 and later) or from the start
    // of the file after the header (older versions), each a multiple of 8.
    dynamic_array<uint32_t> starts(kMemTempAlloc);
    // Positions are settled before the metadata is built because the object entries contain them.
    // Objects of 5 and 12 bytes start at 0 and 8 and end at 20; in the old layout they start at 24
    // and 32 and end at 44.
    size_t cursor = oldLayout ? 24 : 0;
    for (const ObjectRecord* object : objects)
    {
        cursor = AlignUp(cursor, 8);
        starts.push_back(uint32_t(cursor));
        cursor += object->data.size();
    }
    const size_t dataLength = cursor;

    dynamic_array<uint8_t> metadata(kMemTempAlloc);
    WriteMetadata(metadata, objects, starts);

    // Emptying the array first makes the zero fill below cover the whole file, so the gaps between
    // objects and the unused header bytes hold zeros and not earlier contents.
    out.clear();
    if (oldLayout)
    {
        // Header, objects, the endianness byte, the metadata at the end.
        const size_t fileSize = dataLength + 1 + metadata.size();
        out.resize_initialized(fileSize, uint8_t(0));
        // The stated metadata size includes the endianness byte. With data ending at 44 and 100
        // bytes of metadata, the file has 145 bytes and the header states 101, so 145 - 101 = 44
        // is where that byte lies.
        WriteBigEndian32(out.data(), uint32_t(metadata.size() + 1));
        WriteBigEndian32(out.data() + 4, uint32_t(fileSize));
        WriteBigEndian32(out.data() + 8, version);
        for (size_t i = 0; i < objects.size(); ++i)
            if (!objects[i]->data.empty())
                memcpy(out.data() + starts[i], objects[i]->data.data(), objects[i]->data.size());
        out[dataLength] = m_Settings.bigEndian ? 1 : 0;
        memcpy(out.data() + dataLength + 1, metadata.data(), metadata.size());
        return true;
    }

    // 100 bytes of metadata end at 120, which alignment 16 raises to 128; an object with start 8
    // then lies at 136.
    const size_t dataOffset = AlignUp(kSerializedFileHeaderSize + metadata.size(), m_Settings.dataAlignment);
    const size_t fileSize = dataOffset + dataLength;
    out.resize_initialized(fileSize, uint8_t(0));
    // Here the size covers the metadata alone, without the header or the padding before the data.
    WriteBigEndian32(out.data(), uint32_t(metadata.size()));
    WriteBigEndian32(out.data() + 4, uint32_t(fileSize));
    WriteBigEndian32(out.data() + 8, version);
    WriteBigEndian32(out.data() + 12, uint32_t(dataOffset));
    out[16] = m_Settings.bigEndian ? 1 : 0;
    memcpy(out.data() + kSerializedFileHeaderSize, metadata.data(), metadata.size());
    // Objects without data are skipped, since memcpy must not be given a null pointer even for
    // zero bytes, and an empty array may have one.
    for (size_t i = 0; i < objects.size(); ++i)
        if (!objects[i]->data.empty())
            memcpy(out.data() + dataOffset + starts[i], objects[i]->data.data(), objects[i]->data.size());
    return true;
}

// The whole file is built in memory first, so a duplicate id is refused before the path is
// touched. Otherwise the result is that of the file write.
bool SerializedFileWriter::WriteToFile(const char* path) const
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!WriteToBytes(bytes))
        return false;
    return WriteBytesToFile(bytes.data(), bytes.size(), EngineString(path));
}
