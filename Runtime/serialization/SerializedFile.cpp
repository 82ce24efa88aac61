/*
 * Opens a serialized file, or a slice of a larger one, and reads its objects on demand.
 * InitializeRead sets up the cached reader and calls ReadHeader, which has ReadMetadata turn the
 * metadata block into tables of types, objects, script references and externals;
 * UpgradeRetiredClasses then moves objects of replaced classes to other type entries. Objects name
 * their type by index, so the type table grows but never shrinks. ReadObject finds an object by
 * local id and reads it either straight into the running code's layout or through the type tree
 * stored in the file.
 */
#include "Runtime/serialization/SerializedFile.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/FileCacheReader.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TextConversion.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t kMonoBehaviourClassID = 114;
constexpr int32_t kTerrainClassID = 218;
constexpr uint32_t kMaximumPerNodeChildren = 5000;
constexpr int kMaximumPerNodeLevels = 50;
const char* const kInvalidHeaderMessage = "Fatal error while reading file. Header is invalid!";
const char* const kScriptExtractionFailure = "Script extraction failure";

void LogError(const char* message)
{
    LogMessage(message, 0, "", __LINE__, 0x1);
}

bool IsZeroHash(const uint32_t hash[4])
{
    return (hash[0] | hash[1] | hash[2] | hash[3]) == 0;
}

// A null class counts as -1, the same id ReadMetadata uses for a type whose class is not known
// yet, so the two compare equal.
int32_t ClassIDOf(const TypeRecord* type)
{
    return type != nullptr ? type->persistentTypeID : -1;
}

// The class record of a stored id: the registered class, else its placeholder.
const TypeRecord* ClassForID(int32_t id)
{
    const TypeRecord* type = FindTypeByClassID(id);
    return type != nullptr ? type : FindOrCreateTypeByClassID(id);
}

uint32_t ReadBigEndian32(const uint8_t* bytes)
{
    // Each byte is widened before the shift, since a byte of 128 or more shifted by 24 would not
    // fit a signed int. Bytes 0, 0, 1, 2 give 258 on a machine of either byte order.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

// While this is null, DescribeScriptOfType keeps to its general text. Constant initialization
// means that a static constructor elsewhere may set it without the value being overwritten later.
constinit ScriptAssetClassNameFunction s_ScriptAssetClassName = nullptr;
}

void SetScriptAssetClassNameFunction(ScriptAssetClassNameFunction function)
{
    s_ScriptAssetClassName = function;
}

bool IsAcceptedTargetPlatform(int32_t platform)
{
    // Applied to files of version 8 and later, which store their platform. An id missing here
    // makes ReadMetadata refuse the whole file.
    static const int32_t kAccepted[] = {2, 3, 4, 5, 17, 19, 21, 24, 25, 27};
    for (int32_t accepted : kAccepted)
        if (platform == accepted)
            return true;
    return false;
}

int32_t UpgradeRetiredClassID(int32_t classID)
{
    // No result is itself a retired id, so one application is enough: 1046 becomes 1055, and 1055
    // stays as it is. IsRetiredClassID just tests whether the id changes.
    switch (classID)
    {
        case 241: return 240;
        case 243: return 273;
        case 245: return 272;
        case 1011:
        case 1012: return 319;
        case 1046:
        case 1052:
        case 1053:
        case 1054: return 1055;
        default: return classID;
    }
}

bool IsRetiredClassID(const TypeRecord* type)
{
    return type != nullptr && UpgradeRetiredClassID(type->persistentTypeID) != type->persistentTypeID;
}

// A bounded cursor over the metadata block: every read fails instead of passing the
// end, integers come out in the machine's byte order.
class SerializedFile::MetadataReader
{
public:
    MetadataReader(const uint8_t* begin, size_t size, bool swap) : m_Begin(begin), m_Cursor(begin), m_End(begin + size), m_Swap(swap) {}

    template<typename T>
    bool Read(T& value)
    {
        // The check comes before the cursor moves, so on failure both cursor and value are
        // unchanged. The bytes are copied, as the cursor need not be aligned for T.
        if (size_t(m_End - m_Cursor) < sizeof(T))
            return false;
        memcpy(&value, m_Cursor, sizeof(T));
        m_Cursor += sizeof(T);
        if (m_Swap)
            SwapEndianBytes(value);
        return true;
    }

    // Four words, each in the file's byte order.
    bool ReadHash(uint32_t hash[4])
    {
        for (int i = 0; i < 4; ++i)
            if (!Read(hash[i]))
                return false;
        return true;
    }

    // Hands out a pointer into the metadata block, which holds only until ReadHeader frees the
    // block. The terminator has to lie inside the block; an empty string still takes one byte.
    bool ReadCString(const char*& text)
    {
        const void* terminator = memchr(m_Cursor, 0, size_t(m_End - m_Cursor));
        if (terminator == nullptr)
            return false;
        text = reinterpret_cast<const char*>(m_Cursor);
        m_Cursor = static_cast<const uint8_t*>(terminator) + 1;
        return true;
    }

    // A count of 0 succeeds even at the end of the block, which Align4 needs when nothing is to be
    // skipped: 8 bytes into the block it skips 0, 6 bytes in it skips 2.
    bool Skip(size_t count)
    {
        if (size_t(m_End - m_Cursor) < count)
            return false;
        m_Cursor += count;
        return true;
    }

    // Aligns the distance from the start of the block to 4.
    bool Align4() { return Skip((4 - size_t(m_Cursor - m_Begin) % 4) % 4); }

    size_t Left() const { return size_t(m_End - m_Cursor); }
    bool AtEnd() const { return m_Cursor == m_End; }
    // A reference, so that code outside the class, such as TypeTree::ReadFromBlob, can advance the
    // cursor past what it reads.
    const uint8_t*& Cursor() { return m_Cursor; }
    const uint8_t* End() const { return m_End; }
    bool IsSwapping() const { return m_Swap; }

private:
    const uint8_t* m_Begin;
    const uint8_t* m_Cursor;
    const uint8_t* m_End;
    bool m_Swap;
};

// The creator holds the first reference and gives it up with Release. The target platform stays -2
// for files before version 8, which store none.
SerializedFile::SerializedFile(MemoryLabel label)
    : m_TypeTable(label), m_ObjectTable(label), m_ScriptReferences(label), m_ExternalChunks(label), m_ExternalCount(0), m_MemoryLabel(label),
      m_ObjectMemoryLabel(label), m_StartOffset(0), m_EndOffset(0), m_Endianness(0), m_Options(0), m_TypeTreesPresent(false),
      m_TargetPlatform(-2), m_Cache(nullptr), m_ResourceImages{nullptr, nullptr, nullptr}, m_IsExplicitStream(false), m_RefCount(1)
{
}

// Frees what the file owns: the cache reader, the resource images taken over in InitializeRead and
// the tree of each type entry. External references are built in raw chunks, so they are destroyed
// one by one before the chunks are freed; the loop goes by their count because the last chunk may
// be partly filled.
SerializedFile::~SerializedFile()
{
    QuarnDelete(m_Cache, m_MemoryLabel);
    for (ResourceImage*& image : m_ResourceImages)
        QuarnDelete(image, kMemFile);
    for (size_t i = 0; i < m_ExternalCount; ++i)
        m_ExternalChunks[i / kExternalChunkSize][i % kExternalChunkSize].~ExternalFileReference();
    for (ExternalFileReference* chunk : m_ExternalChunks)
        FreeWithLabel(chunk, m_MemoryLabel);
    for (TypeEntry& type : m_TypeTable)
        QuarnDelete(type.m_StoredTree, kMemTypeTree);
}

void SerializedFile::AddRef()
{
    // Relaxed order is enough, because the caller already holds a reference and the file cannot go
    // away meanwhile.
    __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_RELAXED);
}

void SerializedFile::Release()
{
    // Acquire-release order makes the writes of threads that released earlier visible to the one
    // that destroys the file.
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) == 0)
    {
        // Copied first, because the member is gone once the destructor has run and the free still
        // needs the label.
        const MemoryLabel label = m_MemoryLabel;
        this->~SerializedFile();
        FreeWithLabel(this, label);
    }
}

EngineString SerializedFile::GetPathName() const
{
    return m_Cache != nullptr ? m_Cache->GetPathName() : EngineString();
}

// The chunks are never moved, so a reference from GetExternal stays valid while more are appended.
// A new chunk is allocated whenever the count is a multiple of the chunk size, which includes the
// first call with a count of 0.
void SerializedFile::AppendExternal(const ExternalFileReference& external)
{
    if (m_ExternalCount % kExternalChunkSize == 0)
    {
        void* chunk = MallocWithLabel(sizeof(ExternalFileReference) * kExternalChunkSize, alignof(ExternalFileReference), m_MemoryLabel, 0, __FILE__,
            __LINE__);
        m_ExternalChunks.push_back(static_cast<ExternalFileReference*>(chunk));
    }
    ExternalFileReference* slot = &m_ExternalChunks[m_ExternalCount / kExternalChunkSize][m_ExternalCount % kExternalChunkSize];
    new (slot) ExternalFileReference(external);
    ++m_ExternalCount;
}

// The caller keeps the index below m_ExternalCount. File indices in script references are one
// higher, so UpgradeRetiredClasses passes fileIndex - 1.
const SerializedFile::ExternalFileReference& SerializedFile::GetExternal(size_t index) const
{
    return m_ExternalChunks[index / kExternalChunkSize][index % kExternalChunkSize];
}

// Adds an entry and returns its index. The read mode -1 means undecided until ReadObject settles
// it. The table may move as it grows, so references and pointers to entries taken before this call
// must not be used after it.
int32_t SerializedFile::AppendTypeEntry(const TypeRecord* type, bool stripped, int16_t scriptIndex, int32_t source)
{
    TypeEntry entry;
    entry.m_Class = type;
    memset(entry.m_ScriptHash, 0, sizeof(entry.m_ScriptHash));
    memset(entry.m_TypeHash, 0, sizeof(entry.m_TypeHash));
    entry.m_Stripped = stripped;
    entry.m_IsDirectReadCandidate = true;
    entry.m_ScriptIndex = scriptIndex;
    entry.m_StoredTree = nullptr;
    entry.m_ReadMode = -1;
    // The tree is copied and not shared, because the destructor deletes the tree of each entry.
    // Tree and type hash go together: a source whose hash is all zero passes on neither.
    if (source >= 0 && size_t(source) < m_TypeTable.size() && !IsZeroHash(m_TypeTable[source].m_TypeHash))
    {
        const TypeEntry& from = m_TypeTable[source];
        if (from.m_StoredTree != nullptr)
            entry.m_StoredTree = QUARN_NEW(TypeTree, kMemTypeTree)(*from.m_StoredTree);
        memcpy(entry.m_TypeHash, from.m_TypeHash, sizeof(entry.m_TypeHash));
    }
    m_TypeTable.push_back(entry);
    return int32_t(m_TypeTable.size() - 1);
}

// Looks for an entry with the same class, stripped flag and script index before it appends one.
// With a source of another class, as when 241 becomes 240, a match is not reused: an entry is
// appended that can take over the source's tree, which describes how the object's data was stored.
int32_t SerializedFile::AddTypeEntry(const TypeRecord* type, bool stripped, int16_t scriptIndex, int32_t source)
{
    const int32_t id = ClassIDOf(type);
    const bool validSource = source >= 0 && size_t(source) < m_TypeTable.size();
    for (size_t i = 0; i < m_TypeTable.size(); ++i)
    {
        const TypeEntry& entry = m_TypeTable[i];
        if (ClassIDOf(entry.m_Class) != id || entry.m_Stripped != stripped || entry.m_ScriptIndex != scriptIndex)
            continue;
        if (source == -1 || (validSource && ClassIDOf(m_TypeTable[source].m_Class) == id))
            return int32_t(i);
    }
    return AppendTypeEntry(type, stripped, scriptIndex, source);
}

int32_t SerializedFile::InitializeRead(const char* path, ResourceImageGroup& resourceImages, size_t blockSize, bool readAhead, uint32_t options,
    uint32_t readOffset, uint32_t readEnd)
{
    m_StartOffset = readOffset;
    QuarnDelete(m_Cache, m_MemoryLabel);
    m_Cache = QUARN_NEW(FileCacheReader, m_MemoryLabel)(m_MemoryLabel, path, blockSize, readAhead);
    const uint64_t length = m_Cache->GetLength();
    // Positions in the file are kept in 32 bits, so a longer file is refused. The resource images
    // have not been taken over at this point and stay with the caller.
    if (length > 0xFFFFFFFFull)
    {
        const EngineString size = FormatBytes(int64_t(length));
        const EngineString limit = FormatBytes(int64_t(0xFFFFFFFFull));
        LogError(FormatString("Serialized file size of %s (%llu bytes) exceeds maximum. File name: %s.  Serialized files over %s (%llu bytes) cannot be "
                              "loaded by the player.  Some likely ways to reduce this are utilizing asset bundles, re-balancing asset locations, or "
                              "limiting their serialized size e.g. limiting the maximum texture sizes.",
            size.c_str(), (unsigned long long)length, path, limit.c_str(), 4294967295ull)
                     .c_str());
        return kSerializedFileTooLarge;
    }
    // An end past the file would only ever read zeros.
    m_EndOffset = readEnd != 0xFFFFFFFFu ? std::min(readEnd, uint32_t(length)) : uint32_t(length);
    // Ownership of the images moves here: the group's pointers are cleared so that this file's
    // destructor alone deletes them. That holds even if ReadHeader then refuses the file.
    for (int kind = 0; kind < kResourceImageKindCount; ++kind)
    {
        m_ResourceImages[kind] = resourceImages.images[kind];
        resourceImages.images[kind] = nullptr;
    }
    m_Endianness = (options & kSwapEndianess) != 0 ? 1 : 0;
    m_Options = options | kSerializedFileOpenedFlag;
    return ReadHeader();
}

// Keeps the size the header states, so that a file cut short can be told from one refused for
// other reasons, which gives the same result code. ReadHeader resets the value to 0 first.
int32_t SerializedFile::RefuseCutShort(uint64_t statedSize)
{
    m_StatedSize = statedSize;
    return kSerializedFileInvalid;
}

int32_t SerializedFile::ReadHeader()
{
    m_StatedSize = 0;
    if (m_EndOffset <= 19 || uint64_t(m_StartOffset) + kSerializedFileHeaderSize > m_EndOffset)
        return kSerializedFileInvalid;
    uint8_t header[kSerializedFileHeaderSize];
    if (!ReadThroughCache(*m_Cache, header, m_StartOffset, sizeof(header)))
        return kSerializedFileInvalid;
    // The header's numbers are big-endian in every file; the byte order byte governs the metadata
    // and the object data.
    const uint32_t metadataSize = ReadBigEndian32(header);
    const uint64_t fileSize = ReadBigEndian32(header + 4);
    const uint32_t version = ReadBigEndian32(header + 8);
    const uint32_t headerDataOffset = ReadBigEndian32(header + 12);
    if (metadataSize == 0xFFFFFFFFu || version == 1)
        return kSerializedFileInvalid;
    if (version > kSerializedFileCurrentVersion)
        return kSerializedFileNewerVersion;

    uint64_t metadataPosition;
    uint64_t metadataLength;
    uint32_t dataOffset;
    uint64_t dataEnd;
    // From version 9 on the metadata follows the header and the object data comes after it, with
    // object positions counted from headerDataOffset.
    if (version >= 9)
    {
        if (fileSize < headerDataOffset || fileSize == 0 || fileSize == 0xFFFFFFFFu)
            return kSerializedFileInvalid;
        if (m_StartOffset + fileSize > m_EndOffset)
            return RefuseCutShort(fileSize);
        // The metadata lies inside the file, before the object data.
        if (kSerializedFileHeaderSize + uint64_t(metadataSize) > headerDataOffset)
            return kSerializedFileInvalid;
        m_Endianness = header[16];
        metadataPosition = uint64_t(m_StartOffset) + kSerializedFileHeaderSize;
        metadataLength = metadataSize;
        dataOffset = headerDataOffset;
        dataEnd = fileSize;
    }
    else
    {
        if (metadataSize == 0 || metadataSize > fileSize)
            return kSerializedFileInvalid;
        if (m_StartOffset + fileSize > m_EndOffset)
            return RefuseCutShort(fileSize);
        // Before version 9 the metadata closes the file and begins with the byte order byte. With
        // a file size of 1000 and a metadata size of 200, that byte is at 800, the rest of the
        // metadata takes 801 to 999, and object data has to end by 800. Object positions count
        // from the start of the file.
        const uint64_t endiannessPosition = m_StartOffset + fileSize - metadataSize;
        if (!ReadThroughCache(*m_Cache, &m_Endianness, size_t(endiannessPosition), 1))
            return kSerializedFileInvalid;
        metadataPosition = endiannessPosition + 1;
        metadataLength = metadataSize - 1;
        dataOffset = 0;
        dataEnd = fileSize - metadataSize;
    }
    if (m_Endianness > 1)
        return kSerializedFileInvalid;

    // The block lives only while it is parsed and is freed whether or not parsing succeeds.
    uint8_t* metadata = static_cast<uint8_t*>(MallocWithLabel(size_t(metadataLength), 16, kMemSerialization, 0, __FILE__, __LINE__));
    bool success = ReadThroughCache(*m_Cache, metadata, size_t(metadataPosition), size_t(metadataLength));
    if (success)
        success = ReadMetadata(version, dataOffset, metadata, size_t(metadataLength), dataEnd, m_Endianness == 1);
    FreeWithLabel(metadata, kMemSerialization);
    if (!success)
        return kSerializedFileInvalid;
    // Comes last because it needs the finished tables, and indices that the end of ReadMetadata
    // has checked.
    UpgradeRetiredClasses();
    return kSerializedFileOpened;
}

// Reads a tree stored node by node, a parent before its children, each node with its child count.
// For a root with children A and B, where A has a child C, the nodes arrive as root, A, C, B.
// After C the frame of A is used up and popped, so B goes to the root; after B the stack is empty
// and the tree is complete.
bool SerializedFile::ReadTypeTreePerNode(MetadataReader& reader, uint32_t version, TypeTree& tree)
{
    struct Frame
    {
        size_t position;
        uint32_t childrenLeft;
    };
    // An explicit stack of the open nodes, so that nesting costs no native stack.
    Frame frames[kMaximumPerNodeLevels];
    int depth = 0;
    size_t position = 0;
    for (;;)
    {
        const char* typeName;
        const char* name;
        int32_t byteSize;
        if (!reader.ReadCString(typeName) || !reader.ReadCString(name) || !reader.Read(byteSize))
            return false;
        TypeTreeIterator node(&tree, position);
        if (strcmp(typeName, "SInt32") == 0)
            typeName = CommonString::Int();
        else if (strcmp(typeName, "UInt32") == 0)
            typeName = CommonString::UnsignedInt();
        tree.SetTypeName(node, typeName);
        tree.SetName(node, name);
        TypeTreeNode& n = tree.m_Nodes[position];
        n.m_ByteSize = byteSize;
        if (version == 2 && !reader.Skip(4))
            return false;
        if (version == 3)
        {
            int32_t isArray;
            int32_t nodeVersion;
            if (!reader.Read(isArray) || !reader.Read(nodeVersion))
                return false;
            n.m_IsArray = uint8_t(isArray);
            n.m_Version = int16_t(nodeVersion);
            n.m_Index = -1;
            n.m_MetaFlag = 0;
        }
        else
        {
            int32_t index;
            int32_t isArray;
            int32_t nodeVersion;
            uint32_t metaFlag;
            if (!reader.Read(index) || !reader.Read(isArray) || !reader.Read(nodeVersion) || !reader.Read(metaFlag))
                return false;
            n.m_Index = index;
            n.m_IsArray = uint8_t(isArray);
            n.m_Version = int16_t(nodeVersion);
            n.m_MetaFlag = metaFlag;
        }
        uint32_t childCount;
        if (!reader.Read(childCount))
            return false;
        if (childCount > kMaximumPerNodeChildren)
        {
            LogError(kInvalidHeaderMessage);
            return false;
        }
        if (childCount > 0)
        {
            // At most 49 nodes can be open at once, so frames[depth++] stays inside the 50 places.
            if (depth + 1 >= kMaximumPerNodeLevels)
            {
                LogError(kInvalidHeaderMessage);
                return false;
            }
            frames[depth++] = Frame{position, childCount};
        }
        // The next node: a child of the innermost open node that has children left.
        while (depth > 0 && frames[depth - 1].childrenLeft == 0)
            --depth;
        if (depth == 0)
            return true;
        // Counted down before the child is read, so the frame is popped once its last child and
        // everything below it are done. AddChild appends, which makes the new node the last one in
        // the tree.
        --frames[depth - 1].childrenLeft;
        tree.AddChild(TypeTreeIterator(&tree, frames[depth - 1].position));
        position = tree.GetNodeCount() - 1;
    }
}

// Finds where m_Script lies by adding up the sizes of the root's fields before it, reads the
// reference there from the file and gives back its index in m_ScriptReferences. A reference
// already in the table is reused, so objects with the same script share one index.
bool SerializedFile::ExtractScriptReference(const TypeEntry& type, uint32_t dataStart, bool swap, int16_t& scriptIndex)
{
    if (type.m_StoredTree == nullptr)
    {
        LogError(kScriptExtractionFailure);
        return false;
    }
    uint64_t offset = 0;
    bool found = false;
    for (TypeTreeIterator child = type.m_StoredTree->Root().FirstChild(); child; child = child.NextSibling())
    {
        // A negative size marks a field of variable length. Nothing behind it has a fixed
        // position, so the search stops and fails.
        if (child->m_ByteSize < 0)
            break;
        if (strcmp(child.GetName(), "m_Script") == 0)
        {
            found = true;
            break;
        }
        offset += uint64_t(child->m_ByteSize);
        // Rounds up to a multiple of 4 after an aligned field: after fields of 12 and 1 bytes, the
        // second one aligned, the next starts at 16 and not at 13.
        if ((child->m_MetaFlag & kAlignBytesFlag) != 0)
            offset = (offset + 3) & ~uint64_t(3);
    }
    if (!found)
    {
        LogError(kScriptExtractionFailure);
        return false;
    }
    const uint64_t position = uint64_t(m_StartOffset) + dataStart + offset;
    int32_t reference[2];
    if (position + 8 > m_EndOffset || !ReadThroughCache(*m_Cache, reference, size_t(position), 8))
    {
        LogError(kScriptExtractionFailure);
        return false;
    }
    if (swap)
    {
        SwapEndianBytes(reference[0]);
        SwapEndianBytes(reference[1]);
    }
    for (size_t i = 0; i < m_ScriptReferences.size(); ++i)
    {
        if (m_ScriptReferences[i].fileIndex == reference[0] && m_ScriptReferences[i].localID == reference[1])
        {
            scriptIndex = int16_t(i);
            return true;
        }
    }
    // The index has to fit an int16_t, so the table ends at 32767 entries and the highest index is
    // 32766.
    if (m_ScriptReferences.size() >= 0x7FFF)
        return false;
    m_ScriptReferences.push_back(ScriptReference{reference[0], reference[1]});
    scriptIndex = int16_t(m_ScriptReferences.size() - 1);
    return true;
}

// Reads the block strictly in file order. Which fields exist depends on the version, so one read
// too many or too few shifts everything after it. On false the tables may be partly filled, and
// the file must not be used.
bool SerializedFile::ReadMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* buffer, size_t size, uint64_t dataEnd, bool swap)
{
    MetadataReader reader(buffer, size, swap);

    // 1. Engine version, target platform, whether types carry trees.
    const char* engineVersion = "";
    if (version >= 7 && !reader.ReadCString(engineVersion))
        return false;
    if (version >= 8)
    {
        if (!reader.Read(m_TargetPlatform))
            return false;
        if (!IsAcceptedTargetPlatform(m_TargetPlatform))
        {
            LogError(FormatString("The file can not be loaded because it was created for another build target that is not compatible with this "
                                  "platform.\nPlease make sure to build AssetBundles using the build target platform that it is used by.\nFile's "
                                  "Build target is: %d\n",
                m_TargetPlatform)
                         .c_str());
            return false;
        }
    }
    m_TypeTreesPresent = true;
    if (version >= 13)
    {
        uint8_t present;
        if (!reader.Read(present))
            return false;
        m_TypeTreesPresent = present != 0;
    }

    // 2. Types.
    int32_t typeCount;
    if (!reader.Read(typeCount))
        return false;
    if (typeCount <= 0 && version <= 15)
    {
        LogError("Unable to load type information from this file.");
        return false;
    }
    // A type takes at least the 4 bytes of its id, so a larger count cannot be true. Testing it
    // here keeps a damaged count from reserving huge amounts of memory.
    if (typeCount < 0 || size_t(typeCount) > reader.Left() / 4)
        return false;
    struct RawClassKey
    {
        int32_t rawID;
        int32_t typeIndex;
    };
    dynamic_array<RawClassKey> rawKeys(kMemTempAlloc);
    m_TypeTable.reserve(m_TypeTable.size() + size_t(typeCount));
    for (int32_t t = 0; t < typeCount; ++t)
    {
        int32_t rawID;
        if (!reader.Read(rawID))
            return false;
        int32_t classID = rawID;
        // Up to version 15 a negative id names a type without a class record yet. The raw id still
        // goes into rawKeys, and the first object that uses the type supplies the class.
        if (version <= 15 && classID < 0)
            classID = -1;
        const int32_t index = AppendTypeEntry(classID == -1 ? nullptr : ClassForID(classID), false, -1, -1);
        TypeEntry* entry = &m_TypeTable[index];
        if (version >= 16)
        {
            uint8_t stripped;
            if (!reader.Read(stripped))
                return false;
            entry->m_Stripped = stripped != 0;
        }
        if (version >= 17 && !reader.Read(entry->m_ScriptIndex))
            return false;
        if (version >= 13)
        {
            if ((classID == kMonoBehaviourClassID || classID == -1) && !reader.ReadHash(entry->m_ScriptHash))
                return false;
            if (!reader.ReadHash(entry->m_TypeHash))
                return false;
        }
        if (m_TypeTreesPresent)
        {
            // Put into the entry before it is read, so that the destructor frees the tree even if
            // reading fails.
            entry->m_StoredTree = QUARN_NEW(TypeTree, kMemTypeTree)(kMemTypeTree);
            const bool blob = version == 10 || version >= 12;
            if (blob ? !entry->m_StoredTree->ReadFromBlob(reader.Cursor(), reader.End(), swap) : !ReadTypeTreePerNode(reader, version, *entry->m_StoredTree))
                return false;
        }
        if (version <= 15)
            rawKeys.push_back(RawClassKey{rawID, index});
    }
    // A later entry with the same raw id replaces the earlier one: the lookup takes
    // the last of equal ids, ordered by their type index.
    std::sort(rawKeys.begin(), rawKeys.end(),
        [](const RawClassKey& a, const RawClassKey& b) { return a.rawID < b.rawID || (a.rawID == b.rawID && a.typeIndex < b.typeIndex); });
    auto findRawKey = [&rawKeys](int32_t rawID) -> int32_t {
        const RawClassKey* begin = rawKeys.begin();
        const RawClassKey* end = rawKeys.end();
        const RawClassKey* found = std::upper_bound(begin, end, rawID, [](int32_t id, const RawClassKey& key) { return id < key.rawID; });
        // With ids 1, 4, 4 at types 0, 1, 2, a search for 4 passes all three and steps back to
        // type 2. An unknown id falls back to type 0, which exists because files up to version 15,
        // the ones that use this lookup, are refused above when they have no types.
        if (found == rawKeys.begin() || (found - 1)->rawID != rawID)
            return 0;
        return (found - 1)->typeIndex;
    };

    if (version >= 7 && version <= 13 && !reader.Skip(4))
        return false;

    // 3. Objects.
    int32_t objectCount;
    if (!reader.Read(objectCount))
        return false;
    // The fewest bytes an object entry takes, to test the count before memory is reserved. Up to
    // version 13 it is exactly 20, and in version 14 it is 24 because the local id grows to 8
    // bytes. From 15 on, 20 is a lower bound: version 15 uses 25 bytes and version 16 uses 23,
    // before alignment.
    const size_t entrySize = version <= 13 ? 20 : (version == 14 ? 24 : 20);
    if (objectCount < 0 || size_t(objectCount) > reader.Left() / entrySize)
        return false;
    m_ObjectTable.reserve(size_t(objectCount));
    // Whether a type's stripped flag and script index came from its first object yet.
    dynamic_array<uint8_t> seenTypes(kMemTempAlloc);
    for (int32_t o = 0; o < objectCount; ++o)
    {
        if (version >= 14 && !reader.Align4())
            return false;
        int64_t localID;
        if (version <= 13)
        {
            int32_t shortID;
            if (!reader.Read(shortID))
                return false;
            localID = shortID;
        }
        else if (!reader.Read(localID))
            return false;
        uint32_t byteStart;
        uint32_t byteSize;
        int32_t storedType;
        if (!reader.Read(byteStart) || !reader.Read(byteSize) || !reader.Read(storedType))
            return false;
        uint16_t objectClassID = 0xFFFF;
        if (version <= 15 && !reader.Read(objectClassID))
            return false;
        if (version <= 10 && !reader.Skip(2))
            return false;
        int16_t scriptIndex = -1;
        if (version >= 11 && version <= 16 && !reader.Read(scriptIndex))
            return false;
        uint8_t stripped = 0;
        if ((version == 15 || version == 16) && !reader.Read(stripped))
            return false;

        int32_t typeIndex;
        if (version >= 16)
        {
            if (storedType < 0 || storedType >= typeCount)
                return false;
            typeIndex = storedType;
        }
        else
        {
            typeIndex = findRawKey(storedType);
            TypeEntry& type = m_TypeTable[typeIndex];
            // 0xFFFF is -1 in 16 bits and means that the object names no class.
            const int32_t objectClass = objectClassID == 0xFFFF ? -1 : int32_t(objectClassID);
            if (type.m_Class == nullptr || type.m_Class->persistentTypeID == -1)
            {
                // The first object that uses a type without a class supplies it. No longer a
                // candidate, the entry keeps the read mode -1, so ReadObject goes through its
                // stored tree if it has one.
                type.m_Class = objectClass == -1 ? nullptr : ClassForID(objectClass);
                type.m_IsDirectReadCandidate = false;
            }
            else if (type.m_Class->persistentTypeID != objectClass)
            {
                const size_t before = m_TypeTable.size();
                // The object names another class than its type entry, so it moves to an entry of
                // that class with the old one as source. The reference to the old entry must not
                // be used after this call.
                typeIndex = AddTypeEntry(objectClass == -1 ? nullptr : ClassForID(objectClass), stripped != 0, scriptIndex, typeIndex);
                if (m_TypeTable.size() != before)
                    m_TypeTable[typeIndex].m_IsDirectReadCandidate = false;
            }
        }

        // 6. The data range, inside the data area.
        const uint64_t dataStart = uint64_t(byteStart) + dataOffset;
        // Tested in 64 bits before the start is narrowed to 32: a start of 0xFFFFFFF0 with a data
        // offset of 0x100 is refused here, where 32 bits would wrap to 0xF0. This has to come
        // before the script reference is read from that position.
        if (dataStart > 0xFFFFFFFFull || dataStart + byteSize > 0xFFFFFFFFull || dataStart + byteSize > dataEnd)
            return false;

        // 4. Old script components keep their script reference in their own data.
        if (version <= 10 && ClassIDOf(m_TypeTable[typeIndex].m_Class) == kMonoBehaviourClassID)
        {
            const TypeEntry type = m_TypeTable[typeIndex];
            if (byteSize < 8 || !ExtractScriptReference(type, uint32_t(dataStart), swap, scriptIndex))
            {
                if (byteSize < 8)
                    LogError(kScriptExtractionFailure);
                return false;
            }
        }

        // 5. Stripped flag and script index per type, from its first object.
        if (version <= 16)
        {
            // The type table may have grown since the last object; entries added to it start as
            // not seen.
            if (seenTypes.size() < m_TypeTable.size())
                seenTypes.resize_initialized(m_TypeTable.size(), uint8_t(0));
            TypeEntry& type = m_TypeTable[typeIndex];
            if (seenTypes[typeIndex] == 0)
            {
                seenTypes[typeIndex] = 1;
                type.m_Stripped = stripped != 0;
                type.m_ScriptIndex = scriptIndex;
            }
            else if (type.m_Stripped != (stripped != 0))
            {
                LogError(FormatString("Invalid serialized file. File: \"%s\"", GetPathName().c_str()).c_str());
                return false;
            }
            else if (type.m_ScriptIndex != scriptIndex)
            {
                // An entry holds one script index, so an object with another script moves to a
                // different entry. If three objects of type 3 have the scripts 7, 8 and 8, the
                // first sets 7 on type 3, the second gets an entry for 8, and the third finds that
                // entry again. Marking it as seen keeps a later object from overwriting its
                // values.
                typeIndex = AddTypeEntry(type.m_Class, type.m_Stripped, scriptIndex, typeIndex);
                if (seenTypes.size() < m_TypeTable.size())
                    seenTypes.resize_initialized(m_TypeTable.size(), uint8_t(0));
                seenTypes[typeIndex] = 1;
            }
        }

        m_ObjectTable.push_back(ObjectEntry{localID, uint32_t(dataStart), byteSize, typeIndex});
    }

    // 7. Data without type trees is only readable by the build that wrote it.
    if (objectCount > 0 && !m_TypeTreesPresent && (m_Options & kBuiltinResourceFile) == 0)
    {
        // Only files of version 13 and later can come here, as older ones leave m_TypeTreesPresent
        // true. If the version text has a line feed, what follows it decides alone; otherwise the
        // whole text has to match.
        const char* lineFeed = strchr(engineVersion, '\n');
        const bool compatible = lineFeed != nullptr ? strcmp(lineFeed + 1, "2") == 0 : strcmp(engineVersion, kSerializedFileEngineVersion) == 0;
        if (!compatible)
        {
            LogError(FormatString("Invalid serialized file version. File: \"%s\". Expected version: %s. Actual version: %s.", GetPathName().c_str(),
                kSerializedFileEngineVersion, engineVersion)
                         .c_str());
            return false;
        }
    }

    // 8. Script types, externals, user information.
    if (version >= 11)
    {
        int32_t scriptCount;
        // A script takes at least 8 bytes, a file index and a short local id. Files up to version
        // 10 have no such list; ExtractScriptReference has built theirs from the objects.
        if (!reader.Read(scriptCount) || scriptCount < 0 || size_t(scriptCount) > reader.Left() / 8)
            return false;
        m_ScriptReferences.reserve(m_ScriptReferences.size() + size_t(scriptCount));
        for (int32_t s = 0; s < scriptCount; ++s)
        {
            ScriptReference script;
            if (!reader.Read(script.fileIndex))
                return false;
            if (version <= 13)
            {
                int32_t shortID;
                if (!reader.Read(shortID))
                    return false;
                script.localID = shortID;
            }
            else if (!reader.Align4() || !reader.Read(script.localID))
                return false;
            m_ScriptReferences.push_back(script);
        }
    }
    int32_t externalCount;
    if (!reader.Read(externalCount) || externalCount < 0 || size_t(externalCount) > reader.Left())
        return false;
    for (int32_t e = 0; e < externalCount; ++e)
    {
        ExternalFileReference external;
        const char* skipped;
        if (version >= 6 && !reader.ReadCString(skipped))
            return false;
        if (version >= 5 && (!reader.ReadHash(external.guid) || !reader.Read(external.type)))
            return false;
        const char* pathName;
        if (!reader.ReadCString(pathName))
            return false;
        external.pathName = pathName;
        AppendExternal(external);
    }
    if (version >= 5)
    {
        const char* userInformation;
        if (!reader.ReadCString(userInformation))
            return false;
    }
    // Bytes left over mean that the block was not laid out as it was read, so nothing in the
    // tables can be relied on.
    if (!reader.AtEnd())
        return false;

    // Indices into the tables must name entries that exist.
    for (const TypeEntry& type : m_TypeTable)
        if (type.m_ScriptIndex < -1 || (type.m_ScriptIndex >= 0 && size_t(type.m_ScriptIndex) >= m_ScriptReferences.size()))
            return false;
    // File index 0 names no external and index n names external n - 1, so n may equal
    // m_ExternalCount.
    for (const ScriptReference& script : m_ScriptReferences)
        if (script.fileIndex < 0 || size_t(script.fileIndex) > m_ExternalCount)
            return false;
    return true;
}

// Points objects of replaced classes at another type entry and leaves the old entry as it is. The
// entry is copied in the loop because AddTypeEntry may move the table; the tree the copy points to
// still belongs to the table.
void SerializedFile::UpgradeRetiredClasses()
{
    for (size_t o = 0; o < m_ObjectTable.size(); ++o)
    {
        const int32_t typeIndex = m_ObjectTable[o].typeIndex;
        const TypeEntry type = m_TypeTable[typeIndex];
        if (type.m_Class == nullptr)
            continue;
        const int32_t id = type.m_Class->persistentTypeID;
        // An id below -1 has no class to upgrade to. The object ends up without a class, and the
        // functions that collect producible objects pass over it.
        if (id < -1)
        {
            m_ObjectTable[o].typeIndex = AddTypeEntry(nullptr, type.m_Stripped, -1, typeIndex);
            continue;
        }
        int32_t upgraded = UpgradeRetiredClassID(id);
        if (id == kMonoBehaviourClassID && type.m_ScriptIndex >= 0)
        {
            const ScriptReference& script = m_ScriptReferences[type.m_ScriptIndex];
            // A script with this local id in the built-in resources, recognized by the external's
            // GUID or by its path, marks a component that is now a class of its own. The object
            // becomes class 218 and no longer has a script index.
            if (script.fileIndex >= 1 && script.localID == 12000 && size_t(script.fileIndex) <= m_ExternalCount)
            {
                const ExternalFileReference& external = GetExternal(size_t(script.fileIndex) - 1);
                const bool builtinGUID = external.guid[0] == 0 && external.guid[1] == 0 && external.guid[2] == 14 && external.guid[3] == 0;
                if (builtinGUID || external.pathName == "library/quarn default resources")
                    upgraded = kTerrainClassID;
            }
        }
        if (upgraded == id)
            continue;
        m_ObjectTable[o].typeIndex = AddTypeEntry(ClassForID(upgraded), type.m_Stripped, -1, typeIndex);
    }
}

// The binary search relies on the file listing its objects by ascending local id, since
// ReadMetadata keeps the file's order. GetHighestLocalID takes the last entry on the same ground.
const SerializedFile::ObjectEntry* SerializedFile::FindEntry(int64_t localID) const
{
    const ObjectEntry* end = m_ObjectTable.end();
    const ObjectEntry* found = std::lower_bound(m_ObjectTable.begin(), end, localID, [](const ObjectEntry& entry, int64_t id) { return entry.localID < id; });
    return found != end && found->localID == localID ? found : nullptr;
}

bool SerializedFile::HasObject(int64_t localID) const
{
    return FindEntry(localID) != nullptr;
}

// Null has two meanings here: no such object, or an object whose class is not known. HasObject
// tells them apart.
const TypeRecord* SerializedFile::GetObjectClassIfPresent(int64_t localID) const
{
    const ObjectEntry* entry = FindEntry(localID);
    return entry != nullptr ? m_TypeTable[entry->typeIndex].m_Class : nullptr;
}

const TypeRecord* SerializedFile::FindObject(int64_t localID) const
{
    return GetObjectClassIfPresent(localID);
}

int64_t SerializedFile::GetHighestLocalID() const
{
    return m_ObjectTable.empty() ? 0 : m_ObjectTable.back().localID;
}

// Leaves out objects without a class and those whose class has no factory, as no instance could be
// made of them. What is already in the list stays.
void SerializedFile::CollectProducibleObjectIDs(dynamic_array<int64_t>& out) const
{
    for (const ObjectEntry& entry : m_ObjectTable)
    {
        const TypeRecord* type = m_TypeTable[entry.typeIndex].m_Class;
        if (type != nullptr && type->factory != nullptr)
            out.push_back(entry.localID);
    }
}

// Both lists grow by one in the same step, so equal positions belong together as long as the lists
// had the same length on entry.
void SerializedFile::CollectProducibleObjectIDsAndTypes(dynamic_array<int64_t>& ids, dynamic_array<const TypeRecord*>& types) const
{
    for (const ObjectEntry& entry : m_ObjectTable)
    {
        const TypeRecord* type = m_TypeTable[entry.typeIndex].m_Class;
        if (type != nullptr && type->factory != nullptr)
        {
            ids.push_back(entry.localID);
            types.push_back(type);
        }
    }
}

// The outputs are written only if the object exists. A file index of -1 in the script means that
// the object has none, since valid indices start at 0.
bool SerializedFile::GetObjectCreationInfo(int64_t localID, const TypeRecord*& type, ScriptReference& script, MemoryLabel& label) const
{
    const ObjectEntry* entry = FindEntry(localID);
    if (entry == nullptr)
        return false;
    const TypeEntry& typeEntry = m_TypeTable[entry->typeIndex];
    type = typeEntry.m_Class;
    if (typeEntry.m_ScriptIndex >= 0)
        script = m_ScriptReferences[typeEntry.m_ScriptIndex];
    else
        script = ScriptReference{-1, 0};
    label = m_ObjectMemoryLabel;
    return true;
}

// Guesses the script's name for an error message. Each step that fails falls back to the general
// text, so the mismatch is reported in any case.
EngineString SerializedFile::DescribeScriptOfType(const TypeEntry& type) const
{
    EngineString described("script unknown or not yet loaded");
    if (s_ScriptAssetClassName == nullptr || type.m_ScriptIndex < 0 || size_t(type.m_ScriptIndex) >= m_ScriptReferences.size())
        return described;
    // Resolved like the references in the object's own data (relative to the file
    // being read), and looked up without loading anything: a script asset that is
    // loaded, or read and still waiting to be integrated.
    const ScriptReference& reference = m_ScriptReferences[type.m_ScriptIndex];
    const int32_t instanceID = StoredReferenceToInstanceID(reference.fileIndex, reference.localID);
    if (instanceID == 0)
        return described;
    Object* script = FindInstanceIDInTable(instanceID);
    StoredObjectAccess* access = GetStoredObjectAccess();
    if (script == nullptr && access != nullptr)
        script = access->FindPendingObject(instanceID);
    if (script == nullptr)
        return described;
    const EngineString name = s_ScriptAssetClassName(*script);
    if (!name.empty())
        described = FormatString("probably %s?", name.c_str());
    return described;
}

// Logs and does nothing else; the object keeps what was read. A class without a factory is named
// by its id, which is what the file gives for a class this program cannot create.
void SerializedFile::ReportMismatch(const TypeEntry& type, Object&, size_t read, size_t expected)
{
    EngineString message;
    if (ClassIDOf(type.m_Class) == kMonoBehaviourClassID)
    {
        message = FormatString("A script behaviour (%s) has a different serialization layout when loading. (Read %d bytes but expected %d bytes)\nDid "
                               "you #ifdef QUARN_EDITOR a section of your serialized properties in any of your scripts?",
            DescribeScriptOfType(type).c_str(), int(read), int(expected));
    }
    else if (type.m_Class == nullptr)
        message = FormatString("Mismatched serialization in an unknown class. (Read %d bytes but expected %d bytes)", int(read), int(expected));
    else if (type.m_Class->factory != nullptr)
        message = FormatString(
            "Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)", type.m_Class->className, int(read), int(expected));
    else
        message = FormatString("Mismatched serialization in the unknown class with type id '%d'. (Read %d bytes but expected %d bytes)",
            type.m_Class->persistentTypeID, int(read), int(expected));
    LogError(message.c_str());
}

// Fills an object that already exists. For an id the file does not hold, the object and storedTree
// are left untouched, so the caller has to give storedTree a value beforehand.
void SerializedFile::ReadObject(int64_t localID, int32_t mode, bool persistent, TypeTree** storedTree, bool* readThroughTree, Object& object)
{
    if (readThroughTree != nullptr)
        *readThroughTree = false;
    const ObjectEntry* entry = FindEntry(localID);
    if (entry == nullptr)
        return;
    TypeEntry& type = m_TypeTable[entry->typeIndex];

    // Once per type: can the stored data be read straight into the running code's layout?
    if (m_TypeTreesPresent && type.m_ReadMode == -1 && type.m_IsDirectReadCandidate)
    {
        // The object itself supplies the tree of the running code. If it equals the stored tree,
        // the mode becomes 0 and the data is read directly; otherwise it becomes 1. The result is
        // kept in the type entry, so later objects of the type skip the comparison.
        TypeTree generated(kMemTypeTree);
        GenerateTypeTree(object, generated, m_Options | kGenerateTreeToCompare);
        type.m_ReadMode = type.m_StoredTree != nullptr && TypeTreeEqual(type.m_StoredTree->Root(), generated.Root()) ? 0 : 1;
    }

    uint32_t flags = m_Options | kReadWriteFromSerializedFile;
    if (m_Endianness == 1)
        flags |= kSwapEndianess;
    if (mode == 1)
        flags |= kSerializedFileReadMode;
    object.SetIsPersistent(persistent);
    // dataStart already includes the data offset and counts from the start of the serialized file:
    // in a file that begins at 4096, an object at 512 is read from 4608.
    const size_t position = size_t(m_StartOffset) + entry->dataStart;
    const size_t size = entry->dataSize;

    // Mode 1 and the undecided -1 both take the stored tree; a direct read needs mode 0 or a type
    // without a tree.
    if (type.m_StoredTree != nullptr && type.m_ReadMode != 0)
    {
        TypeTreeReadTransfer transfer;
        transfer.Init(type.m_StoredTree->Root(), position, size, flags, object.GetMemoryLabel()).InitRead(m_Cache, position, size);
        // The stored tree may lack fields the class has now, so the object is reset before the
        // transfer and not after it.
        object.Reset();
        object.VirtualTransfer(transfer);
        CachedReader& reader = transfer.GetCachedReader();
        const size_t read = reader.End() - position;
        // Reading fewer bytes is normal here (fields the code no longer reads); a read
        // past the object's range is reported like a size mismatch.
        if (read > size || reader.IsOutOfBounds())
            ReportMismatch(type, object, read, size);
        if (readThroughTree != nullptr)
            *readThroughTree = true;
    }
    else
    {
        // Files of the other byte order are read with the swapping direct reader.
        DirectReadTransfer transfer(flags, object.GetMemoryLabel(), m_Endianness == 1);
        CachedReader& reader = transfer.GetCachedReader();
        reader.InitRead(m_Cache, position, size);
        reader.SetResourceImageGroup(m_ResourceImages);
        // A script behaviour's fields are laid out by this game's scripts: its data
        // ending before them is another game's (or version's) layout, not a damaged
        // file (the file was opened whole; its length is the header's).
        if (ClassIDOf(type.m_Class) == kMonoBehaviourClassID)
            reader.ReportRangeOverrunAsOtherLayout();
        object.VirtualTransfer(transfer);
        const size_t read = reader.End() - position;
        // A direct read has to use up the data exactly: for 100 stored bytes both 96 and 104 are
        // reported, while the tree path above accepts 96.
        if (read != size)
            ReportMismatch(type, object, read, size);
    }

    // The tree still belongs to the type entry: the caller must not delete it or keep it longer
    // than this file. It is handed out for direct reads too and may be null.
    if (storedTree != nullptr)
        *storedTree = type.m_StoredTree;
    // Set last, so that nothing stored by the transfer can replace these flags.
    if ((m_Options & kBuiltinResourceFile) != 0)
        object.SetHideFlags(63);
}
