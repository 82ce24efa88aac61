// Fuzz target of the realtime-GI data files: the first byte of an input picks one of
// the eight file kinds (input workspace, visibility, material data, system core, RGBX
// texture, texel map, probe-set core, probe positions), and the rest is written as that
// kind's file and read through its loader, or it is read as a scene mapping with a
// probe-set table whose lookups are then run. Nothing read may crash, leak or be left
// half allocated.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (the files of the project's GI writer, each with its kind byte) instead.

#include "Runtime/GI/Enlighten/EnlightenDataFiles.h"
#include "Runtime/GI/Enlighten/EnlightenDataWriter.h"
#include "Runtime/GI/Enlighten/ProbeSetPositions.h"
#include "Runtime/GI/Enlighten/TexelMap.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// One fixed hash stands for system, probe set and blob alike: the seed writer stores under it,
// BlobPath builds the path from it and LoadKind asks the loaders for it, so all three meet at the
// same file.
const Hash128 kOwner(0x0123456789abcdefull, 0xfedcba9876543210ull);
// The index is the kind number, so this order must match the cases in LoadKind. Reordering it
// would also give existing corpus files, which begin with the kind byte, another meaning.
const char* const kExtensions[8] = {"iws.sse", "vis", "caw", "rsc.sse", "rgb", "ecm", "rpc.sse", "pos"};
// One past the last index of kExtensions. A mapping has no file, so this kind must be sorted out
// before BlobPath or LoadKind is reached.
constexpr uint8_t kMappingKind = 8;
constexpr uint8_t kKindCount = 9;
std::string s_Folder;

// `kind` must be below 8, since it indexes kExtensions unchecked. The path has a subfolder taken
// from the hash, which has to exist before WriteFile can open it.
std::string BlobPath(const std::string& folder, uint8_t kind)
{
    return folder + "/" + BuildGIFilePath(kOwner, EngineString(kExtensions[kind])).c_str();
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // An empty payload still creates the file, so a loader also gets to see a file of zero bytes.
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose stands on the left so that it runs even after a short write. Its result counts too,
    // because buffered bytes may fail only when they are flushed.
    return std::fclose(file) == 0 && ok;
}

// A file that cannot be opened gives an empty vector, the same as an empty file; callers cannot
// tell the two apart.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        uint8_t chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    return bytes;
}

// Each case loads through the engine's loader and hands the result to the release call of that
// type. Apart from the RGBX texture, the release runs whether or not the load succeeded, so a blob
// left behind by a failed load is freed, and one still null goes to a release that has to accept
// null.
void LoadKind(uint8_t kind)
{
    const EngineString folder(s_Folder.c_str());
    switch (kind)
    {
        case 0:
        {
            Enlighten::InputWorkspace* blob = nullptr;
            LoadInputWorkspace(blob, folder, kOwner, -1, true);
            Enlighten::ReleaseInputWorkspace(blob);
            break;
        }
        case 1:
        {
            void* blob = nullptr;
            LoadVisibilityData(blob, folder, kOwner, -1, true);
            Geo::GeoFree(blob, "visibilityData");
            break;
        }
        case 2:
        {
            Enlighten::ClusterAlbedoWorkspaceMaterialData* blob = nullptr;
            LoadMaterialData(blob, folder, kOwner, -1, true);
            Enlighten::ReleaseClusterAlbedoWorkspaceMaterialData(blob);
            break;
        }
        case 3:
        {
            Enlighten::RadSystemCore* blob = nullptr;
            if (LoadSystemCore(blob, folder, kOwner, -1, true))
            {
                // A loaded core may carry any output size the file named, so the size query is run
                // on it as well, at lod 1.
                int32_t width = 0;
                int32_t height = 0;
                Enlighten::GetTextureSize(blob, 1, width, height);
            }
            Enlighten::ReleaseRadSystemCore(blob);
            break;
        }
        case 4:
        {
            Geo::GeoRGBXTexture* blob = nullptr;
            // Release is a member function and cannot be called on a null pointer, hence the call
            // only after success.
            if (LoadRGBXTexture(blob, folder, kOwner, -1, true))
                blob->Release();
            break;
        }
        case 5:
        {
            TexelMap* blob = nullptr;
            LoadTexelMap(blob, folder, kOwner, -1, true);
            ReleaseTexelMap(blob);
            break;
        }
        case 6:
        {
            Enlighten::RadProbeSetCore* blob = nullptr;
            LoadProbeSetCore(blob, folder, kOwner, -1, true);
            Enlighten::ReleaseRadProbeSetCore(blob);
            break;
        }
        case 7:
        {
            ProbeSetPositions* blob = nullptr;
            if (LoadProbeSetPositions(blob, folder, kOwner, -1, true))
                blob->GetHash();
            ProbeSetPositions::Destroy(blob);
            break;
        }
    }
}

// A scene mapping from bytes: counts, then systems {renderer index and size, atlas
// index and offsets, two hashes}, atlases {size, hash, first system}, probe sets.
template<class T>
bool Take(const uint8_t*& data, size_t& size, T& out)
{
    // With too few bytes left nothing is consumed and `out` keeps its value, so the caller can
    // simply stop.
    if (size < sizeof(T))
        return false;
    // The input has no alignment guarantee, so the value is copied out instead of being read
    // through a cast pointer.
    memcpy(&out, data, sizeof(T));
    data += sizeof(T);
    size -= sizeof(T);
    return true;
}

// Builds the mapping straight from the input, without a file. The four count bytes come first,
// then the lists in fixed order. A list that runs out of bytes drops its partial record and ends,
// and the following lists go on with what is left.
void RunMapping(const uint8_t* data, size_t size)
{
    EnlightenSceneMapping mapping;
    uint8_t counts[4] = {0, 0, 0, 0};
    if (!Take(data, size, counts))
        return;
    // The remainder keeps the list short: at most 16 systems here and 8 entries in the later
    // lists. A count byte of 20 gives 20 % 17 = 3 systems.
    for (uint8_t i = 0; i < counts[0] % 17; ++i)
    {
        EnlightenSystemInformation system;
        if (!Take(data, size, system.rendererIndex) || !Take(data, size, system.rendererSize) || !Take(data, size, system.atlasIndex)
            || !Take(data, size, system.atlasOffsetX) || !Take(data, size, system.atlasOffsetY)
            || !Take(data, size, system.inputSystemHash.value) || !Take(data, size, system.radiositySystemHash.value))
            break;
        mapping.m_Systems.push_back(system);
    }
    for (uint8_t i = 0; i < counts[1] % 9; ++i)
    {
        EnlightenSystemAtlasInformation atlas;
        if (!Take(data, size, atlas.atlasSize) || !Take(data, size, atlas.atlasHash.value) || !Take(data, size, atlas.firstSystemId))
            break;
        mapping.m_SystemAtlases.push_back(atlas);
    }
    for (uint8_t i = 0; i < counts[2] % 9; ++i)
    {
        EnlightenRendererInformation renderer;
        if (!Take(data, size, renderer.renderer) || !Take(data, size, renderer.systemId))
            break;
        mapping.m_Renderers.push_back(renderer);
    }
    for (uint8_t i = 0; i < counts[3] % 9; ++i)
    {
        StoredHash128 hash;
        if (!Take(data, size, hash.value))
            break;
        mapping.m_Probesets.push_back(hash);
    }
    // Has to follow the filling of the lists, and comes before the lookups so that they run
    // against an index of the final renderers.
    mapping.RebuildRendererIndex();
    dynamic_array<Hash128> hashes(kMemTempAlloc);
    mapping.CollectRadiositySystemHashes(hashes);
    mapping.CollectProbeSetHashes(hashes);
    for (size_t i = 0; i < mapping.m_Systems.size(); ++i)
    {
        const Hash128 input = mapping.m_Systems[i].inputSystemHash.value;
        const EnlightenSystemInformation* found = mapping.FindSystemInformation(input);
        if (const EnlightenSystemAtlasInformation* atlas = mapping.GetAtlasInformation(found))
            (void)atlas->atlasSize;
        mapping.FindSystemAtlas(input);
        if (const EnlightenRendererInformation* renderers = mapping.GetRenderers(int32_t(i)))
            (void)renderers->renderer;
        mapping.GetRendererCount(int32_t(i));
    }
    for (const EnlightenRendererInformation& renderer : mapping.m_Renderers)
        mapping.GetInputSystemHashForRenderer(renderer.renderer);
    // The system index is also tried just outside both ends: -1 here, and the system count, one
    // past the last valid index, below.
    mapping.GetRenderers(-1);
    mapping.GetRendererCount(int32_t(mapping.m_Systems.size()));
}

// Runs before the setup in LLVMFuzzerInitialize, so it starts the heap, runtime and file system
// itself. Returns 0 on success and 1 as soon as a file or folder cannot be written.
int WriteSeedCorpus(const char* folder)
{
    UseSystemHeapForFuzzing();
    StartFuzzRuntime();
    CreateVirtualFileSystem();
    char pattern[] = "/tmp/quarn-gi-seeds-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const EngineString scratch(pattern);
    GISystemFileDescription system;
    system.hash = kOwner;
    const Vector3f positions[2] = {Vector3f(0, 1, 0), Vector3f(1, 2, 3)};
    if (!WriteGISystemFiles(scratch, system) || !WriteGIProbeSetFiles(scratch, kOwner, positions, 2))
        return 1;
    for (uint8_t kind = 0; kind < 8; ++kind)
    {
        // The kind byte goes in front of the file's bytes, which is the layout
        // LLVMFuzzerTestOneInput takes apart again.
        std::vector<uint8_t> seed(1, kind);
        const std::vector<uint8_t> file = ReadFile(BlobPath(pattern, kind));
        seed.insert(seed.end(), file.begin(), file.end());
        if (!WriteFile(std::string(folder) + "/kind-" + std::to_string(kind), seed.data(), seed.size()))
            return 1;
    }
    // The kind byte, followed by the four counts RunMapping reads: two systems, then one each for
    // atlases, renderers and probe sets.
    std::vector<uint8_t> mapping = {kMappingKind, 2, 1, 1, 1};
    for (int i = 0; i < 2; ++i)
    {
        // In Take order: renderer index 0, renderer size 1, atlas index 0, atlas offset x of 0 or
        // 8, offset y 0. The 32 bytes pushed after them fill the two 16-byte hashes, all ones for
        // the first system and all twos for the second, so lookups by hash can tell them apart.
        const uint32_t words[5] = {0, 1, 0, uint32_t(8 * i), 0};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
        mapping.insert(mapping.end(), bytes, bytes + sizeof(words));
        for (int h = 0; h < 32; ++h)
            mapping.push_back(uint8_t(i + 1));
    }
    const int32_t atlas[1] = {16};
    mapping.insert(mapping.end(), reinterpret_cast<const uint8_t*>(atlas), reinterpret_cast<const uint8_t*>(atlas) + 4);
    // Covers the atlas's 16-byte hash and its four-byte first system id, which is 0.
    mapping.insert(mapping.end(), 20, uint8_t(0));
    if (!WriteFile(std::string(folder) + "/mapping", mapping.data(), mapping.size()))
        return 1;
    return 0;
}
} // namespace

// libFuzzer calls this once before the first input. Seed writing is offered first, as it does its
// own setup; otherwise the scratch folder made here serves every later input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    UseSystemHeapForFuzzing();
    StartFuzzRuntime();
    CreateVirtualFileSystem();
    char pattern[] = "/tmp/quarn-gi-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        std::abort();
    s_Folder = pattern;
    // The loaders' path puts files in a subfolder named by the first two characters of the hash.
    // fopen does not create folders, so it is made once here.
    const std::string hashFolder = s_Folder + "/" + std::string(Hash128ToString(kOwner).c_str(), 2);
    if (mkdir(hashFolder.c_str(), 0755) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Any byte picks a kind: 1 and 10 both select visibility data, as 10 % 9 = 1.
    const uint8_t kind = data[0] % kKindCount;
    if (kind == kMappingKind)
    {
        RunMapping(data + 1, size - 1);
        return 0;
    }
    // Taken before the load so that the check at the end sees only what this input allocated and
    // did not give back.
    const int64_t live = Geo::GetLiveAllocationCount();
    const std::string path = BlobPath(s_Folder, kind);
    // Without its file the loader would test nothing, so a failed write stops the run instead of
    // passing unnoticed.
    if (!WriteFile(path, data + 1, size - 1))
        std::abort();
    LoadKind(kind);
    unlink(path.c_str());
    // A loader that failed must leave nothing of the kit's behind.
    if (Geo::GetLiveAllocationCount() != live)
        std::abort();
    return 0;
}
