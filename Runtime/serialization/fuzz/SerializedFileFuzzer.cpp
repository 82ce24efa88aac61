// Fuzz target of the serialized file reader: every input is opened as a serialized
// file (SerializedFile::InitializeRead) from the memory file system, and each of its
// objects (up to kMaximumObjects) is read (SerializedFile::ReadObject) into an object
// of a class with every kind of field, so that stored trees drive the safe reader and
// object data drives both direct readers.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus with the engine's own writer into that folder instead of fuzzing.

#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Object.h"
#include "Modules/RegisterCoreModuleTypes.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/FileCacheReader.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/SerializedFile.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CommonStringTable.h"
#include "tools/quarn-fixture/FirstSceneFixtures.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
struct FuzzPoint
{
    static const char* GetTypeString() { return "FuzzPoint"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(label, "label");
    }
    float x = 0;
    int16_t y = 0;
    EngineString label;
};

// One object class for every stored class: all kinds of fields.
class FuzzObject : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40101;
    FuzzObject(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Fill(int seed)
    {
        m_Flag = seed % 2 == 0;
        m_Small = int8_t(seed);
        m_Medium = uint16_t(seed * 7);
        m_Int = seed * 1000;
        m_Large = int64_t(seed) << 40;
        m_Float = float(seed) / 3;
        m_Double = double(seed) / 7;
        m_Name = "fuzz object";
        for (int i = 0; i < seed % 4 + 1; ++i)
        {
            m_Values.push_back(i * seed);
            FuzzPoint point;
            point.x = float(i);
            point.y = int16_t(-i);
            point.label = "point";
            m_Points.push_back(point);
            m_Names.push_back(EngineString("name"));
            dynamic_array<uint8_t> inner;
            inner.push_back(uint8_t(i));
            m_Nested.push_back(inner);
            m_References.push_back(ObjectReferenceByID{i});
        }
        m_BlobSize = 5;
        m_Blob.resize_initialized(5, uint8_t(0xAB));
        m_Streaming.offset = 16;
        m_Streaming.size = 32;
        m_Streaming.path = "fuzz.resS";
    }

    bool m_Flag = false;
    int8_t m_Small = 0;
    uint16_t m_Medium = 0;
    int32_t m_Int = 0;
    int64_t m_Large = 0;
    float m_Float = 0;
    double m_Double = 0;
    EngineString m_Name;
    dynamic_array<int32_t> m_Values;
    dynamic_array<FuzzPoint> m_Points;
    dynamic_array<EngineString> m_Names;
    dynamic_array<dynamic_array<uint8_t>> m_Nested;
    ObjectReferenceByID m_Reference;
    dynamic_array<ObjectReferenceByID> m_References;
    uint32_t m_BlobSize = 0;
    dynamic_array<uint8_t> m_Blob;
    StreamingInfo m_Streaming;
};
TypeRecord FuzzObject::s_TypeRecord;

// The same class seen by older code: fewer fields, others renamed or retyped.
class FuzzOldObject : public Object
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 40102;
    FuzzOldObject(MemoryLabel label, CreationMode) : Object(label) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t m_Int = 12;
    float m_Large = 2.5f;
    uint8_t m_Medium = 9;
    dynamic_array<EngineString> m_Names;
    EngineString m_OldName = "old";
};
TypeRecord FuzzOldObject::s_TypeRecord;

template<class TransferFunction>
void FuzzObject::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Flag, "m_Flag");
    transfer.Align();
    transfer.Transfer(m_Small, "m_Small");
    transfer.Transfer(m_Medium, "m_Medium");
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_Large, "m_Large");
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_Double, "m_Double");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Points, "m_Points");
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Nested, "m_Nested");
    transfer.Align();
    transfer.Transfer(m_Reference, "m_Reference");
    transfer.Transfer(m_References, "m_References");
    transfer.TransferTypeless(&m_BlobSize, "m_Blob");
    if (TransferFunction::IsReading())
        m_Blob.resize_initialized(m_BlobSize, true);
    transfer.TransferTypelessData(m_BlobSize, m_Blob.data());
    transfer.TransferStreamingInfo(m_Streaming, "m_Streaming");
}

template<class TransferFunction>
void FuzzOldObject::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Names, "m_Names");
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_Large, "m_Large");
    transfer.Transfer(m_Medium, "m_Medium");
    transfer.Transfer(m_OldName, "m_OldName");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(FuzzObject)
QUARN_IMPLEMENT_OBJECT_SERIALIZE(FuzzOldObject)

template<typename T>
void RegisterFuzzClass(const char* name)
{
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&T::s_TypeRecord, &Object::s_TypeRecord, name, "", T::kClassID, int32_t(sizeof(T)), false, false);
    info.factory = ProduceObjectOfClass<T>;
    TypeRegistry::RegisterType(info);
}

void StartEngine()
{
    StartFuzzRuntime();
    RegisterCoreModuleTypes();
    RegisterFuzzClass<FuzzObject>("FuzzObject");
    RegisterFuzzClass<FuzzOldObject>("FuzzOldObject");
    GetTypeRegistry()->InitializeAllTypes();
    if (!VirtualFileSystemExists())
        CreateVirtualFileSystem();
    CreateAsyncReadManager();
    RegisterAllTypeConversions();
    RegisterRenamedSerializedField("FuzzObject", "m_OldName", "m_Name");
}

}

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

namespace
{
constexpr size_t kMaximumObjects = 64;
const char* const kFuzzPath = "mem:/fuzz/input.assets";
MemoryFileSystem* s_Memory = nullptr;

// The fuzzer's logs would drown its own output.
bool SilenceLog(LogOutputKind, const char*, va_list)
{
    return false;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartEngine();
    SetLogOutputHook(SilenceLog);
    // Corrupt inputs log on most runs; stack traces would dominate the run time.
    SetAllStackTraceLogTypes(StackTraceLogType_None);
    // Blocks kept for the whole run hold the heap's small and large pools, which would
    // otherwise be released (and poisoned by the address sanitizer) after every input.
    static void* s_PoolAnchors[] = {MallocWithLabel(16, 16, kMemTypeTree, 0, __FILE__, __LINE__),
        MallocWithLabel(8192, 16, kMemTypeTree, 0, __FILE__, __LINE__)};
    (void)s_PoolAnchors;
    s_Memory = GetFileSystem()->AcquireMemoryFileSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    s_Memory->AddFile(kFuzzPath, const_cast<uint8_t*>(data), size, false);
    SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
    ResourceImageGroup images;
    if (file->InitializeRead(kFuzzPath, images, FileCacheReader::kSerializedFileBlockSize, false, 0) == kSerializedFileOpened)
    {
        const dynamic_array<SerializedFile::ObjectEntry>& objects = file->GetObjectTable();
        for (size_t i = 0; i < objects.size() && i < kMaximumObjects; ++i)
        {
            const int64_t localID = objects[i].localID;
            const TypeRecord* type = nullptr;
            SerializedFile::ScriptReference script;
            MemoryLabel label;
            if (!file->GetObjectCreationInfo(localID, type, script, label))
                continue;
            // Registered classes are produced as stored; every other one is read into
            // the class with all kinds of fields.
            const TypeRecord* produced = type != nullptr && type->factory != nullptr ? type : &FuzzObject::s_TypeRecord;
            Object* object = Object::Produce(&Object::s_TypeRecord, produced, 0, label, CreationMode::Default);
            if (object == nullptr)
                continue;
            TypeTree* stored = nullptr;
            bool readThroughTree = false;
            file->ReadObject(localID, 1, true, &stored, &readThroughTree, *object);
            DeleteObject(object);
        }
    }
    file->Release();
    AsyncReadCloseAllCachedFiles();
    return 0;
}

// Writes one seed file; the name tells its layout.
static void WriteSeed(const std::string& folder, const std::string& name, const SerializedFileWriter& writer)
{
    const std::string path = folder + "/" + name;
    if (!writer.WriteToFile(path.c_str()))
        fprintf(stderr, "could not write %s\n", path.c_str());
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartEngine();
    FuzzObject* objects[4];
    for (int i = 0; i < 4; ++i)
    {
        objects[i] = ProduceFuzzObject<FuzzObject>();
        objects[i]->Fill(i + 1);
    }
    FuzzOldObject* old = ProduceFuzzObject<FuzzOldObject>();
    old->m_Names.push_back(EngineString("first"));
    old->m_Names.push_back(EngineString("second"));

    for (uint32_t version : {5u, 8u, 9u, 10u, 11u, 13u, 14u, 15u, 16u, 17u})
    {
        for (bool bigEndian : {false, true})
        {
            for (bool typeTrees : {true, false})
            {
                if (!typeTrees && version < 13)
                    continue;
                SerializedFileWriteSettings settings;
                settings.version = version;
                settings.bigEndian = bigEndian;
                settings.typeTrees = typeTrees;
                settings.userInformation = "seed";
                SerializedFileWriter writer(settings);
                writer.AddExternal("library/quarn default resources");
                writer.AddExternal("sharedassets0.assets");
                if (version >= 11)
                {
                    writer.AddScriptType(1, 12000);
                    writer.AddScriptType(2, 7);
                }
                for (int i = 0; i < 4; ++i)
                    writer.AddObject(i * 3 + 1, *objects[i]);
                // Older data of the class, and data stored under other class ids.
                writer.AddObject(20, *old, &FuzzObject::s_TypeRecord);
                writer.AddObject(21, *objects[0], &FuzzOldObject::s_TypeRecord);
                writer.AddObject(22, *objects[1], FindOrCreateTypeByClassID(243));
                if (version >= 11)
                    writer.AddObject(23, *objects[2], FindOrCreateTypeByClassID(114), 0);
                const std::string name = "v" + std::to_string(version) + (bigEndian ? "-be" : "-le") + (typeTrees ? "-trees" : "-notrees");
                WriteSeed(folder, name, writer);
            }
        }
    }
    // Type trees whose names all come from the common string table have an empty
    // string buffer, in both byte orders.
    for (bool bigEndian : {false, true})
    {
        TypeTree tree;
        const CommonStringIndex* table = GetCommonStringTable();
        tree.SetName(tree.Root(), CommonString::Base());
        tree.SetTypeName(tree.Root(), FindCommonString(table, "GameObject"));
        const char* fields[][2] = {{"m_Index", "int"}, {"m_Enabled", "bool"}};
        for (const auto& names : fields)
        {
            TypeTreeIterator field = tree.AddChild(tree.Root());
            tree.SetName(field, FindCommonString(table, names[0]));
            tree.SetTypeName(field, FindCommonString(table, names[1]));
            field->m_ByteSize = strcmp(names[1], "int") == 0 ? 4 : 1;
        }
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        const uint8_t data[5] = {7, 0, 0, 0, 1};
        writer.AddObjectData(1, writer.AddType(FuzzObject::kClassID, &tree), data, sizeof(data));
        writer.AddObjectData(2, writer.AddType(FuzzOldObject::kClassID, &tree), data, sizeof(data));
        WriteSeed(folder, std::string("common-names-") + (bigEndian ? "be" : "le"), writer);
    }
    // A small file of each modern version.
    for (uint32_t version : {14u, 17u})
    {
        SerializedFileWriteSettings settings;
        settings.version = version;
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *objects[3]);
        WriteSeed(folder, "small-v" + std::to_string(version), writer);
    }
    // A scene whose two Transforms are each other's father and list each other.
    if (!WriteFatherCycleScene(folder + "/cyclic-scene", FatherCycle::Pair))
        fprintf(stderr, "could not write %s/cyclic-scene\n", folder.c_str());
    return 0;
}
