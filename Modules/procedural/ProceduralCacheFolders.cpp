// The procedural output cache as a generation uses it: a folder per material in the
// download cache, one file per output, the folder's info file listing the files.
#include "Modules/procedural/ProceduralOutputCache.h"

#include "Modules/procedural/SubstanceRequest.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/caching/CachingManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/ProceduralTexture.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace
{
// A store set through SetProceduralOutputCacheStore. While it is not null it takes precedence over
// the caching manager's default cache.
Cache* s_Store = nullptr;

EngineString FilePath(const EngineString& folder, uint32_t packageUID) { return AppendPathName(folder, GetProceduralCacheFileName(packageUID)); }

// Loading and writing both ask this first, so a material of another behaviour neither reads nor
// writes cache files here.
bool IsCachedBehavior(int32_t behavior) { return behavior == kProceduralGenerateAtLoadCached || behavior == kProceduralOnRequestCached; }

// The file names the folder's info file lists; none when it has none.
dynamic_array<EngineString> ReadFileList(const EngineString& folder)
{
    dynamic_array<EngineString> names(kMemTempAlloc);
    int64_t time = 0;
    // Whatever a failed read left in the list is dropped, so callers can take an empty list to
    // mean that the folder has nothing usable.
    if (!ReadVersionInfoFile(folder, &time, &names))
        names.clear();
    return names;
}

// Drops the first match only and returns at once, so the loop never goes on over a changed array.
// The writer asks HasName before each push_back, so it adds no second entry for a name.
void RemoveName(dynamic_array<EngineString>& names, const EngineString& name)
{
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (names[i] == name)
        {
            names.erase(names.begin() + ptrdiff_t(i));
            return;
        }
    }
}

bool HasName(const dynamic_array<EngineString>& names, const EngineString& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The header's description, without reading the payload; false for a short file.
bool PeekHeader(const char* path, ProceduralCacheImage& header)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    uint8_t bytes[kProceduralCacheHeaderSize];
    // The result is kept in a variable so that the file is closed on both paths before a short
    // read returns.
    const bool read = std::fread(bytes, 1, sizeof(bytes), file) == sizeof(bytes);
    std::fclose(file);
    if (!read)
        return false;
    // Width and height are stored low byte first: bytes 0x00, 0x02 give 0 | 2 << 8 = 512.
    // Assembling them by hand keeps the format independent of the machine's byte order.
    header.width = uint16_t(bytes[4] | bytes[5] << 8);
    header.height = uint16_t(bytes[6] | bytes[7] << 8);
    header.pixelFormat = bytes[8];
    header.channelOrder = bytes[9];
    header.mipCount = bytes[10];
    return true;
}

int64_t Now() { return int64_t(std::time(nullptr)); }
} // namespace

// May return null, when no store is set and no caching manager exists yet. Callers then get an
// empty folder path and skip the cache.
Cache* GetProceduralOutputCacheStore()
{
    if (s_Store != nullptr)
        return s_Store;
    // The worker never creates the manager: the main thread does when it queues a
    // material of a cached behaviour.
    CachingManager* manager = GetCachingManagerPtr();
    return manager != nullptr ? manager->GetDefaultCache() : nullptr;
}

// The pointer is stored as it is and never deleted here, so the cache must outlive its use.
// Passing null goes back to the manager's default cache.
void SetProceduralOutputCacheStore(Cache* cache) { s_Store = cache; }

void PrepareProceduralOutputCacheStore()
{
    // Called only for its side effect of creating the manager. Without it the worker's lookup
    // finds no manager, and the outputs are generated without the cache.
    if (s_Store == nullptr)
        (void)GetCachingManager();
}

EngineString GetProceduralCacheFolder(const Hash128& hash)
{
    Cache* cache = GetProceduralOutputCacheStore();
    // An empty string stands for "no cache" and is what the load, write and availability functions
    // test for.
    return cache != nullptr ? cache->GetFullPath(GetProceduralCacheFolderName(hash), true) : EngineString();
}

size_t GetProceduralCacheImageSize(uint16_t width, uint16_t height, uint8_t pixelFormat, uint8_t mipCount)
{
    bool known = true;
    const int32_t format = ProceduralPixelFormatToTextureFormat(pixelFormat, known);
    // A mip count of 0 means the full chain down to 1x1, so a 256x256 image counts 9 levels.
    // Reader and writer both size their data here, which keeps the stored and the expected size
    // equal.
    const int32_t mips = mipCount != 0 ? mipCount : CalculateMipMapCount3D(width, height, 1);
    return size_t(CalculateImageMipMapSize(width, height, format, mips));
}

// Returns true only when no output that has a texture is missing. On a partial hit it returns
// false but still fills `loaded` and `outputs`, so RunGeneration can deliver those images and
// compute only the rest.
bool LoadOutputsFromProceduralCache(const SubstanceRequest& request, std::set<uint32_t>& loaded, SubstanceOutputMap& outputs)
{
    if (!IsCachedBehavior(request.loadingBehavior) || request.HasFlag(kProceduralCachedOutputsStale))
        return false;
    const EngineString folder = GetProceduralCacheFolder(request.hash);
    if (folder.empty())
        return false;
    dynamic_array<EngineString> names = ReadFileList(folder);
    if (names.empty())
        return false;
    bool all = true;
    for (const ProceduralOutputRecord& record : request.outputs)
    {
        // An output without a texture counts neither as a hit nor as a miss. Its file and its
        // listing are left alone.
        if (record.texture == 0)
            continue;
        const EngineString path = FilePath(folder, record.GetPackageUID());
        ProceduralCacheImage image;
        // The stored size must be what the header's image needs: the upload reads
        // exactly that many bytes.
        bool read = PeekHeader(path.c_str(), image)
            && LoadProceduralCacheFile(path.c_str(), GetProceduralCacheImageSize(image.width, image.height, image.pixelFormat, image.mipCount), image);
        if (read)
        {
            loaded.insert(record.GetPackageUID());
            // The image map is keyed by texture, while `loaded` holds package UIDs, the same UIDs
            // that name the files. The pixel pointer moves into the map without a copy.
            SubstanceTexture& output = outputs[record.texture];
            output = SubstanceTexture{image.pixels, image.width, image.height, image.pixelFormat, image.channelOrder, image.mipCount, 0};
            continue;
        }
        // A missing or unreadable file loses its listing too, so the info file written below does
        // not name it. WriteOutputsToProceduralCache can add it again after the computation.
        std::remove(path.c_str());
        RemoveName(names, GetProceduralCacheFileName(record.GetPackageUID()));
        all = false;
    }
    if (names.empty())
    {
        DeleteFileOrDirectory(folder);
        return false;
    }
    // Written on a full hit as well, because the new time marks the folder as recently used in
    // both the info file and the cache's index.
    WriteVersionInfoFile(folder, names, Now());
    if (Cache* cache = GetProceduralOutputCacheStore())
        cache->UpdateTimestamp(folder, Now());
    return all;
}

// Adds freshly computed outputs to the material's folder, keeping the files already listed there.
// RunGeneration calls it only after a computation that succeeded.
void WriteOutputsToProceduralCache(SubstanceRequest& request, const SubstanceOutputMap& outputs, const std::set<uint32_t>& loaded)
{
    if (!IsCachedBehavior(request.loadingBehavior) || request.HasFlag(kProceduralCachedOutputsStale) || request.HasFlag(kProceduralOutputsCached))
        return;
    const EngineString folder = GetProceduralCacheFolder(request.hash);
    if (folder.empty())
        return;
    dynamic_array<EngineString> names = ReadFileList(folder);
    for (const auto& [textureID, output] : outputs)
    {
        // The outputs arrive keyed by texture, but files are named by package UID, so the record
        // has to be found first. Images read from the cache in this generation are skipped, as
        // their files are already in place.
        auto record = std::find_if(request.outputs.begin(), request.outputs.end(), [id = textureID](const ProceduralOutputRecord& r) { return r.texture == id; });
        if (record == request.outputs.end() || loaded.count(record->GetPackageUID()) != 0 || output.buffer == nullptr)
            continue;
        const EngineString name = GetProceduralCacheFileName(record->GetPackageUID());
        const EngineString path = AppendPathName(folder, name);
        // A file already showing on the texture stays as it is, and stays listed.
        if (IsFileCreated(path) && (record->state == kProceduralTextureBaked || record->state == kProceduralTextureGenerated))
        {
            if (!HasName(names, name))
                names.push_back(name);
            continue;
        }
        ProceduralCacheImage image;
        image.pixels = static_cast<uint8_t*>(output.buffer);
        image.width = output.width;
        image.height = output.height;
        image.pixelFormat = output.pixelFormat;
        image.channelOrder = output.channelsOrder;
        image.mipCount = output.mipmapCount;
        const size_t size = GetProceduralCacheImageSize(image.width, image.height, image.pixelFormat, image.mipCount);
        // Refused room is a failed write: the old file of this output goes with its listing.
        if (WriteProceduralCacheFile(path.c_str(), image, size, GetProceduralOutputCacheStore()))
        {
            // Overwriting a listed file must not list it twice: the size total below would then
            // count it twice.
            if (!HasName(names, name))
                names.push_back(name);
        }
        else
        {
            std::remove(path.c_str());
            RemoveName(names, name);
        }
    }
    if (names.empty())
    {
        DeleteFileOrDirectory(folder);
        return;
    }
    // The total covers every listed file, not only those written now, since the index takes the
    // size of the whole folder. Files of 1000 and 3000 bytes give 4000 even if only the second is
    // new.
    int64_t bytes = 0;
    for (const EngineString& name : names)
        bytes += int64_t(GetFileLengthAtPath(AppendPathName(folder, name)));
    if (Cache* cache = GetProceduralOutputCacheStore())
        cache->AddFolderToIndex(folder, bytes);
    WriteVersionInfoFile(folder, names, Now());
    // With this flag set, a later call for the same request returns at the first test instead of
    // writing the files again.
    request.SetFlag(kProceduralOutputsCached, true);
}

bool IsProceduralCacheAvailable(const ProceduralMaterial& material)
{
    // One missing or invalid file is enough for false, as is an empty list. The files are only
    // checked; nothing is loaded, removed or given a new time.
    const EngineString folder = GetProceduralCacheFolder(material.GetHash());
    if (folder.empty() || ReadFileList(folder).empty())
        return false;
    // Every output the material records, with or without a texture: its file names it by
    // the output's package UID, which the material's own record keeps after the texture goes.
    for (const ProceduralOutputRecord& record : material.GetData().outputs)
        if (!IsProceduralCacheFileValid(FilePath(folder, record.GetPackageUID()).c_str()))
            return false;
    return true;
}
