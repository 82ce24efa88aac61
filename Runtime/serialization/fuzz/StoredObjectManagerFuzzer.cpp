// Fuzz target of the stored-object manager: every input is a serialized file, served
// from the memory file system, that a fresh manager loads twice: plainly (every
// object read, integrated and woken, then each reference dereferenced, which loads
// more objects on demand) and in the scene mode (every object read with ids of a
// reserved range, or with temporary mappings when the local ids do not fit one).
// The loaded objects are destroyed and the file closed after each load.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus, the files of every fixture set, the audio, occlusion and animation classes'
// files and shader variant collections, into that folder instead of fuzzing.

#include "Modules/Audio/fuzz/AudioStoredObjectSeeds.h"
#include "Modules/animation/fuzz/AnimationStoredObjectSeeds.h"
#include "Modules/cloth-vehicles/fuzz/VehicleStoredObjectSeeds.h"
#include "Modules/networking/fuzz/NetworkStoredObjectSeeds.h"
#include "Modules/particles/fuzz/ParticleStoredObjectSeeds.h"
#include "Modules/procedural/fuzz/ProceduralStoredObjectSeeds.h"
#include "Modules/tilemap/fuzz/TilemapStoredObjectSeeds.h"
#include "Modules/video/playback/fuzz/VideoStoredObjectSeeds.h"
#include "Modules/xr/fuzz/XRStoredObjectSeeds.h"
#include "Runtime/legacy-effects/fuzz/LegacyEffectsStoredObjectSeeds.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "tools/quarn-fixture/OcclusionFixtures.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/MemoryFileSystem.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderVariantCollection.h"
#include "Runtime/threads/Log.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The classes of the module-owned files beside the core's.
void RegisterStoredObjectFuzzClasses()
{
    RegisterAudioStoredObjectClasses();
    RegisterOcclusionStoredObjectClasses();
    RegisterParticleStoredObjectClasses();
    RegisterLegacyEffectsStoredObjectClasses();
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& corpus);

namespace
{
const char* const kStreamPath = "input.assets";
const char* const kMemoryPath = "mem:/fuzz/stored-objects.assets";
constexpr size_t kMaximumObjects = 64;
MemoryFileSystem* s_Memory = nullptr;

bool SilenceLog(LogOutputKind, const char*, va_list)
{
    return false;
}

// Every object with a stored object's id, integrated or still pending.
void DestroyStoredObjects(StoredObjectManager& manager)
{
    manager.IntegrateAllPending();
    dynamic_array<Object*> objects;
    FindObjectsOfType(&Object::s_TypeRecord, objects);
    // By id, looked up again before each deletion: an object's clean-up may delete
    // others of the list (a terrain data its basemaps).
    dynamic_array<int32_t> ids;
    for (Object* object : objects)
        if (object->GetInstanceID() > 0)
            ids.push_back(object->GetInstanceID());
    for (int32_t id : ids)
        if (Object* object = FindInstanceIDInTable(id))
            DeleteObjectQuiet(object);
}

// Dereferences the references of every fixture asset among the ids.
void FollowReferences(const dynamic_array<int32_t>& ids)
{
    for (int32_t id : ids)
    {
        Object* object = InstanceIDToObject(id);
        if (object == nullptr || !object->IsDerivedFrom(&FixtureAsset::s_TypeRecord))
            continue;
        FixtureAsset& asset = static_cast<FixtureAsset&>(*object);
        // Copied first: a dereference may wake objects that change nothing here, but
        // the array stays the asset's own.
        dynamic_array<int32_t> targets;
        for (const FixtureReference& link : asset.m_Links)
            targets.push_back(link.instanceID);
        for (int32_t target : targets)
            InstanceIDToObject(target);
    }
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    // A fuzzed audio manager that turns audio on opens no real device.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    StartFixtureEngine(RegisterStoredObjectFuzzClasses);
    DestroyStoredObjectManager();
    SetLogOutputHook(SilenceLog);
    SetAllStackTraceLogTypes(StackTraceLogType_None);
    // Build settings of an old version end the player; the fuzzer reads on.
    SetIncompatibleBuildSettingsHandler([] {});
    static void* s_PoolAnchors[] = {MallocWithLabel(16, 16, kMemSerialization, 0, __FILE__, __LINE__),
        MallocWithLabel(8192, 16, kMemSerialization, 0, __FILE__, __LINE__)};
    (void)s_PoolAnchors;
    s_Memory = GetFileSystem()->AcquireMemoryFileSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    s_Memory->AddFile(kMemoryPath, const_cast<uint8_t*>(data), size, false);
    for (bool sceneMode : {false, true})
    {
        CreateStoredObjectManager();
        StoredObjectManager& manager = GetStoredObjectManager();
        manager.AddPathRemap(kStreamPath, kMemoryPath);
        dynamic_array<int64_t> localIDs;
        manager.GetLocalIDsOfStream(kStreamPath, localIDs);
        if (localIDs.size() > kMaximumObjects)
            localIDs.resize_uninitialized(kMaximumObjects);
        dynamic_array<int32_t> ids;
        ids.resize_initialized(localIDs.size(), 0);
        LoadProgress progress;
        if (sceneMode)
        {
            manager.LoadStreamObjects(kStreamPath, localIDs.data(), ids.data(), int32_t(ids.size()), true, progress);
            manager.IntegrateAllPending();
        }
        else
        {
            manager.LoadStreamObjects(kStreamPath, localIDs.data(), ids.data(), int32_t(ids.size()), false, progress);
            manager.IntegrateAllPending();
            for (size_t i = 0; i < localIDs.size(); ++i)
                ids[i] = manager.GetInstanceIDFromPathAndLocalID(kStreamPath, localIDs[i]);
        }
        FollowReferences(ids);
        DestroyStoredObjects(manager);
        manager.UnloadUnusedStreams();
        DestroyStoredObjectManager();
    }
    AsyncReadCloseAllCachedFiles();
    return 0;
}

namespace
{
// A shader variant collection as the engine's writer stores it, in both byte orders:
// two shaders, variants with and without keywords, the highest pass type.
int WriteVariantCollectionSeeds(const std::string& folder)
{
    Shader* lit = MakeFixtureShader(FixtureShaderKind::InstancedError);
    Shader* color = MakeFixtureShader(FixtureShaderKind::Color);
    if (lit == nullptr || color == nullptr)
        return 0;
    ShaderVariantCollection* collection = static_cast<ShaderVariantCollection*>(Object::Produce(&ShaderVariantCollection::s_TypeRecord,
        &ShaderVariantCollection::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    collection->SetName("warm-up");
    ShaderKeywordSet instanced;
    instanced.Enable(GetShaderKeywordIndex("INSTANCING_ON"));
    ShaderKeywordSet two = instanced;
    two.Enable(GetShaderKeywordIndex("FUZZ_SEED_KEYWORD"));
    collection->Add(lit, 0, ShaderKeywordSet());
    collection->Add(lit, 1, instanced);
    collection->Add(lit, int(ShaderVariantCollection::kMaxPassType), two);
    collection->Add(color, 4, ShaderKeywordSet());
    int written = 0;
    for (const bool bigEndian : {false, true})
    {
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *collection);
        const std::string name = bigEndian ? "/variant-collection-big.assets" : "/variant-collection.assets";
        if (writer.WriteToFile((folder + name).c_str()))
            ++written;
    }
    DeleteObject(collection);
    DeleteObject(color);
    DeleteObject(lit);
    return written;
}
}

static int WriteSeedCorpus(const std::string& corpus)
{
    StartFixtureEngine(RegisterStoredObjectFuzzClasses);
    int written = int(WriteAudioStoredObjectSeeds(corpus).size());
    written += WriteVariantCollectionSeeds(corpus);
    written += int(WriteOcclusionStoredObjectSeeds(corpus).size());
    written += int(WriteAnimationStoredObjectSeeds(corpus).size());
    written += int(WriteParticleStoredObjectSeeds(corpus).size());
    written += int(WriteTilemapStoredObjectSeeds(corpus).size());
    written += int(WriteLegacyEffectsStoredObjectSeeds(corpus).size());
    written += int(WriteVideoStoredObjectSeeds(corpus).size());
    written += int(WriteVehicleStoredObjectSeeds(corpus).size());
    written += int(WriteXRStoredObjectSeeds(corpus).size());
    written += int(WriteProceduralStoredObjectSeeds(corpus).size());
    written += int(WriteNetworkStoredObjectSeeds(corpus).size());
    for (const std::string& set : FixtureSetNames())
    {
        const std::string folder = corpus + "/" + set;
        if (mkdir(folder.c_str(), 0755) != 0)
            return 1;
        for (const std::string& name : WriteFixtureSet(set, folder))
        {
            const std::string from = folder + "/" + name;
            const std::string to = corpus + "/" + set + "-" + name;
            if (std::rename(from.c_str(), to.c_str()) == 0)
                ++written;
        }
        std::remove(folder.c_str());
    }
    DestroyStoredObjectManager();
    return written > 0 ? 0 : 1;
}
