// Fuzz target of the asset-bundle loads: every input is loaded as a bundle from a
// byte array (always converted into memory) and from a file (probed in place, else
// converted), and read as a stored AssetBundle and a stored AssetBundleManifest
// object. A bundle that loads is asked for its main asset, names and lookups and then
// unloaded with its objects; the stored objects are asked every query. Nothing may
// stay mounted, open or registered after an input.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (bundles of the fixture's bundle writer, plain and LZ4, and the stored forms
// of a bundle object and a manifest) into that folder instead of fuzzing.

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/asset-bundles/AssetBundleManifest.h"
#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "tools/quarn-fixture/BundleFixtures.h"
#include "tools/quarn-fixture/StoredObjectFixtures.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
bool SilenceLog(LogOutputKind, const char*, va_list)
{
    return false;
}

char s_Folder[] = "/tmp/quarn-bundle-fuzz-XXXXXX";
std::string s_InputPath;

void RemoveFolder()
{
    unlink(s_InputPath.c_str());
    rmdir(s_Folder);
}

void Exercise(int32_t id)
{
    Object* object = id != 0 ? FindObjectByInstanceID(id, true) : nullptr;
    if (object == nullptr || !object->IsDerivedFrom(&AssetBundle::s_TypeRecord))
        return;
    AssetBundle& bundle = *static_cast<AssetBundle*>(object);
    bundle.GetMainAsset();
    std::vector<EngineString> names;
    bundle.GetAllAssetNames(names);
    if (!names.empty())
    {
        const AssetBundle::Range range = bundle.FindAssetRange(names[0]);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        for (auto entry = range.first; entry != range.second; ++entry)
            bundle.AppendPreloadRun(entry->second, ids);
        LoadObjectsInDependencyOrder(bundle, ids, false);
    }
    UnloadAssetBundleFiles(bundle, true, true);
}

void ExerciseStored(const uint8_t* data, size_t size)
{
    AssetBundle* bundle = ProduceFuzzObject<AssetBundle>();
    ReadFuzzStream(*bundle, data, size);
    std::vector<EngineString> names;
    bundle->GetAllAssetNames(names);
    for (const EngineString& name : names)
        bundle->FindAssetRange(name);
    dynamic_array<int32_t> ids(kMemTempAlloc);
    bundle->GetAssetPreloadIDs(bundle->m_MainAsset.asset, ids);
    DeleteObject(bundle);

    AssetBundleManifest* manifest = ProduceFuzzObject<AssetBundleManifest>();
    ReadFuzzStream(*manifest, data, size);
    std::vector<EngineString> all;
    manifest->GetAllAssetBundles(all);
    std::vector<EngineString> answer;
    manifest->GetAllAssetBundlesWithVariant(answer);
    for (const EngineString& name : all)
    {
        manifest->GetAssetBundleHash(name);
        manifest->GetDirectDependencies(name, answer);
        manifest->GetAllDependencies(name, answer);
    }
    DeleteObject(manifest);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& corpus);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFixtureEngine();
    SetLogOutputHook(SilenceLog);
    SetAllStackTraceLogTypes(StackTraceLogType_None);
    if (mkdtemp(s_Folder) == nullptr)
        abort();
    s_InputPath = std::string(s_Folder) + "/input.bundle";
    atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Exercise(LoadAssetBundleFromMemoryNow(data, size, 0));
    FILE* file = fopen(s_InputPath.c_str(), "wb");
    if (file == nullptr)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);
    Exercise(LoadAssetBundleFromFileNow(EngineString(s_InputPath.c_str()), 0, 0));
    ExerciseStored(data, size);
    std::vector<AssetBundle*> loaded;
    GetAllLoadedAssetBundles(loaded);
    if (!loaded.empty())
        abort();
    return 0;
}

namespace
{
bool WriteSeed(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

template<typename T>
bool WriteStoredSeed(const std::string& path, T& object)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    object.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return WriteSeed(path, bytes.data(), bytes.size());
}
}

static int WriteSeedCorpus(const std::string& corpus)
{
    StartFixtureEngine();
    bool ok = true;
    FixtureBundleDescription plain;
    plain.assets = {{"assets/config.asset", 5}, {"assets/textures/hero.png", 6}};
    plain.dependencies = {"textures"};
    ok = WriteFixtureBundle(plain, corpus + "/plain.bundle") && ok;
    FixtureBundleDescription lz4 = plain;
    lz4.compression = 2;
    lz4.node = "CAB-lz4";
    ok = WriteFixtureBundle(lz4, corpus + "/lz4.bundle") && ok;

    AssetBundle* bundle = ProduceFuzzObject<AssetBundle>();
    bundle->SetName("stored");
    bundle->m_PreloadTable.push_back(3);
    bundle->m_Container.emplace(EngineString("assets/a.asset"), AssetInfo{0, 1, 3});
    bundle->m_Dependencies.push_back(EngineString("dep"));
    bundle->m_SceneHashes.emplace(EngineString("Assets/Level.quarn"), EngineString("9a1f"));
    ok = WriteStoredSeed(corpus + "/bundle.object", *bundle) && ok;
    DeleteObject(bundle);

    AssetBundleManifest* manifest = ProduceFuzzObject<AssetBundleManifest>();
    manifest->m_AssetBundleNames = {{0, EngineString("a")}, {1, EngineString("b")}, {2, EngineString("c")}};
    manifest->m_AssetBundlesWithVariant.push_back(1);
    AssetBundleInfo info;
    info.dependencies.push_back(1);
    manifest->m_AssetBundleInfos.emplace_back(0, info);
    info.dependencies[0] = 0;
    manifest->m_AssetBundleInfos.emplace_back(1, info);
    ok = WriteStoredSeed(corpus + "/manifest.object", *manifest) && ok;
    DeleteObject(manifest);
    return ok ? 0 : 1;
}
