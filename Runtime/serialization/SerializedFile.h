#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/serialization/core/ResourceImage.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class FileCacheReader;
class Object;
class TypeTree;
struct TypeRecord;

// The engine version text that files without type trees must carry to be read.
constexpr const char* kSerializedFileEngineVersion = "1.8.3k2";
// Format versions the reader accepts (2 to 17; 1 is invalid, later ones are newer).
constexpr uint32_t kSerializedFileCurrentVersion = 17;
constexpr size_t kSerializedFileHeaderSize = 20;

// InitializeRead results.
enum SerializedFileOpenResult : int32_t
{
    kSerializedFileOpened = 0,
    kSerializedFileNewerVersion = 1,
    kSerializedFileTooLarge = 2,
    kSerializedFileInvalid = -1,
};

// How to use a serialized file:
// - The stored-object manager creates one per file (reference count 1), opens it with
//   InitializeRead, which reads the header and the whole metadata into tables, and
//   then produces objects by the class GetObjectCreationInfo names and fills them with
//   ReadObject.
// - Files are outside input: every size, count, index and offset of the header, the
//   metadata and the stored type trees is checked against the bytes that remain and
//   the table it indexes, and a file that breaks a rule fails to open with
//   kSerializedFileInvalid. Inside an object's data, reads past its range yield zeros
//   and the byte-count mismatch report; reading an object never fails as a whole.
// - For every stored type the reader decides once (on the first object read) whether
//   its data is read directly (the stored tree equals the running code's, or the file
//   has no trees) or field by field through the stored tree. Byte-swapped files are
//   read through the stored tree, or with the swapping direct reader when the type
//   would be read directly.
// - No lock of its own: opening and reading run on the thread that holds the
//   stored-object manager's file lock. Only the reference count is atomic.
class SerializedFile
{
public:
    struct TypeEntry
    {
        const TypeRecord* m_Class;
        uint32_t m_ScriptHash[4];
        uint32_t m_TypeHash[4];
        bool m_Stripped;
        // Only candidates are compared with the running code's tree.
        bool m_IsDirectReadCandidate;
        int16_t m_ScriptIndex;
        TypeTree* m_StoredTree;
        // -1 undecided, 0 read directly, 1 read through the stored tree.
        int32_t m_ReadMode;
    };

    struct ObjectEntry
    {
        int64_t localID;
        // From the start of the serialized file: stored byte start + data offset.
        uint32_t dataStart;
        uint32_t dataSize;
        int32_t typeIndex;
    };

    struct ScriptReference
    {
        // 0 this file, n external entry n - 1.
        int32_t fileIndex;
        int64_t localID;
    };

    struct ExternalFileReference
    {
        EngineString pathName;
        int32_t type = 0;
        uint32_t guid[4] = {0, 0, 0, 0};
    };

    explicit SerializedFile(MemoryLabel label);
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    // Opens the file: 0 opened, 1 newer format version, 2 larger than 4294967295
    // bytes, -1 invalid. Takes over the resource images of the group (and empties it).
    // readEnd 0xFFFFFFFF means the underlying file's length.
    int32_t InitializeRead(const char* path, ResourceImageGroup& resourceImages, size_t blockSize, bool readAhead, uint32_t options,
        uint32_t readOffset = 0, uint32_t readEnd = 0xFFFFFFFFu);
    // After an InitializeRead that answered -1: whether the header was sound but the
    // file (or its range) ends before the size the header states, a file cut short.
    // The bytes present and the size stated, for the message that reports it.
    bool EndsBeforeStatedSize() const { return m_StatedSize != 0; }
    uint64_t GetPresentSize() const { return m_EndOffset > m_StartOffset ? m_EndOffset - m_StartOffset : 0; }
    uint64_t GetStatedSize() const { return m_StatedSize; }

    // Fills an existing object from its stored bytes; nothing when the id is not in
    // the table. storedTree receives the type's stored tree (possibly null) and
    // readThroughTree whether the object was read field by field.
    void ReadObject(int64_t localID, int32_t mode, bool persistent, TypeTree** storedTree, bool* readThroughTree, Object& object);

    // False when the id is not stored; else the class to produce, its script
    // reference (file index -1 and id 0 when it has none) and the label its objects
    // are produced with.
    bool GetObjectCreationInfo(int64_t localID, const TypeRecord*& type, ScriptReference& script, MemoryLabel& label) const;
    bool HasObject(int64_t localID) const;
    const TypeRecord* GetObjectClassIfPresent(int64_t localID) const;
    const TypeRecord* FindObject(int64_t localID) const;
    // The last (highest) id of the object table, 0 for an empty one.
    int64_t GetHighestLocalID() const;
    // The ids of objects whose class can be produced, in table order.
    void CollectProducibleObjectIDs(dynamic_array<int64_t>& out) const;
    // The same ids with their classes, in one pass over the table.
    void CollectProducibleObjectIDsAndTypes(dynamic_array<int64_t>& ids, dynamic_array<const TypeRecord*>& types) const;

    void AppendExternal(const ExternalFileReference& external);
    size_t GetExternalCount() const { return m_ExternalCount; }
    const ExternalFileReference& GetExternal(size_t index) const;

    // The type entry for the class, stripped flag and script index; a new entry
    // (copying the source's stored tree and type hash when that hash is not zero)
    // when none fits. Returns its index.
    int32_t AddTypeEntry(const TypeRecord* type, bool stripped, int16_t scriptIndex, int32_t source);

    void AddRef();
    // Destroys and frees the file (under its label) when the count reaches 0.
    void Release();

    const dynamic_array<TypeEntry>& GetTypeTable() const { return m_TypeTable; }
    const dynamic_array<ObjectEntry>& GetObjectTable() const { return m_ObjectTable; }
    const dynamic_array<ScriptReference>& GetScriptReferences() const { return m_ScriptReferences; }
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }
    bool HasTypeTrees() const { return m_TypeTreesPresent; }
    uint8_t GetEndianness() const { return m_Endianness; }
    uint32_t GetOptions() const { return m_Options; }
    void SetOptions(uint32_t options) { m_Options = options; }
    bool IsExplicitStream() const { return m_IsExplicitStream; }
    void SetExplicitStream(bool explicitStream) { m_IsExplicitStream = explicitStream; }
    MemoryLabel GetMemoryLabel() const { return m_MemoryLabel; }
    // The label of the objects produced from the file: the file's own until a loader
    // sets another (a scene's objects take the label of their scene). The file's own
    // memory keeps the file's label.
    MemoryLabel GetObjectMemoryLabel() const { return m_ObjectMemoryLabel; }
    void SetObjectMemoryLabel(MemoryLabel label) { m_ObjectMemoryLabel = label; }
    EngineString GetPathName() const;

private:
    class MetadataReader;

    int32_t ReadHeader();
    // Keeps the stated size of a file cut short and answers -1.
    int32_t RefuseCutShort(uint64_t statedSize);
    bool ReadMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* buffer, size_t size, uint64_t dataEnd, bool swap);
    bool ReadTypeTreePerNode(MetadataReader& reader, uint32_t version, TypeTree& tree);
    bool ExtractScriptReference(const TypeEntry& type, uint32_t dataStart, bool swap, int16_t& scriptIndex);
    void UpgradeRetiredClasses();
    void ReportMismatch(const TypeEntry& type, Object& object, size_t read, size_t expected);
    // "probably <class>?" for a script component whose script asset is loaded, else
    // "script unknown or not yet loaded".
    EngineString DescribeScriptOfType(const TypeEntry& type) const;
    const ObjectEntry* FindEntry(int64_t localID) const;
    int32_t AppendTypeEntry(const TypeRecord* type, bool stripped, int16_t scriptIndex, int32_t source);

    static constexpr size_t kExternalChunkSize = 1024;

    dynamic_array<TypeEntry> m_TypeTable;
    dynamic_array<ObjectEntry> m_ObjectTable;
    dynamic_array<ScriptReference> m_ScriptReferences;
    // Chunks of kExternalChunkSize entries; entries never move once added.
    dynamic_array<ExternalFileReference*> m_ExternalChunks;
    size_t m_ExternalCount;
    MemoryLabel m_MemoryLabel;
    MemoryLabel m_ObjectMemoryLabel;
    uint32_t m_StartOffset;
    uint32_t m_EndOffset;
    uint8_t m_Endianness;
    uint32_t m_Options;
    bool m_TypeTreesPresent;
    int32_t m_TargetPlatform;
    FileCacheReader* m_Cache;
    ResourceImage* m_ResourceImages[kResourceImageKindCount];
    bool m_IsExplicitStream;
    // The header's file size when the file ends before it; 0 otherwise.
    uint64_t m_StatedSize = 0;
    int32_t m_RefCount;
};

// The full class name of a script asset, for the byte-count mismatch report of a
// script component; empty for an object that is not a script asset. The scripting
// layer installs it at static initialisation; null uninstalls.
typedef EngineString (*ScriptAssetClassNameFunction)(Object& scriptAsset);
void SetScriptAssetClassNameFunction(ScriptAssetClassNameFunction function);

// Whether the retired-class upgrade would change the class (false for null).
bool IsRetiredClassID(const TypeRecord* type);
// The current class id of a retired id (the id itself when it is not retired).
int32_t UpgradeRetiredClassID(int32_t classID);
// Whether a target platform value is accepted by this player.
bool IsAcceptedTargetPlatform(int32_t platform);
