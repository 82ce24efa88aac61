/*
 * Builds a texture showing one realtime GI quantity of one system, for a single system or for a
 * whole grid of terrain chunks. CreateRuntimeTexture drives a build: Prepare finds the size and
 * creates the target, one of two fills writes the pixels, and the upload comes last. Irradiance
 * and directionality are read back from shared atlas textures, while albedo, emissive and the lit
 * sample points come from each system's own loaded data. Prepare and the fills work out the size
 * separately, so their rules for when a grid enlarges it have to agree.
 */
#include "Runtime/GI/Enlighten/CreateEnlightenRuntimeTextureJob.h"

#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"
#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/GeoHalf.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/math/Color.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/utilities/SpookyHash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Searches the scene mapping from the front, so the first entry with this id wins. The result
// points into the mapping's own array: it holds only while that array is unchanged, and FillGrid
// relies on it to work out the entry's index.
const EnlightenSystemInformation* MappingEntry(const Hash128& systemId)
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    if (settings == nullptr)
        return nullptr;
    for (const EnlightenSystemInformation& system : settings->GetEnlightenSceneMapping().m_Systems)
        if (system.inputSystemHash.value == systemId)
            return &system;
    return nullptr;
}

// Goes from system id to data key to cached record, and gives null when either step finds nothing.
// The record belongs to the cache, so the pointer must not outlive the system's entry there.
RadiosityData* DataOf(EnlightenRealtimeGIManager& manager, const Hash128& systemId)
{
    const Hash128 key = manager.GetDataKey(systemId);
    return key.IsValid() ? manager.GetDataCache().FindRadiosityData(key) : nullptr;
}
} // namespace

Hash128 GetRuntimeTextureHash(const EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type)
{
    // The id's two halves serve as the seed and receive the result, so each further call mixes its
    // value into what is already there.
    Hash128 hash = systemId;
    SpookyHash::Hash128(&type, sizeof(type), &hash.u64[0], &hash.u64[1]);
    // The counters belong to the manager, not to one system, so a new atlas apply changes the
    // irradiance hash of every system. Types without a counter return early with a hash of id and
    // type alone.
    int32_t counter;
    if (type == kGITextureTypeAlbedo || type == kGITextureTypeEmissive)
        counter = manager.GetAlbedoFrameCount();
    else if (type == kGITextureTypeIrradiance || type == kGITextureTypeDirectionality || type == kGITextureTypeResolution)
        counter = manager.GetAtlasApplyCount();
    else
        return hash;
    SpookyHash::Hash128(&counter, sizeof(counter), &hash.u64[0], &hash.u64[1]);
    return hash;
}

// Gives the size of one system without any grid; callers enlarge it themselves. Width and height
// are meaningful only when the result is true.
bool GetRuntimeTextureSize(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type, int32_t& width, int32_t& height)
{
    const RadiosityData* data = DataOf(manager, systemId);
    if (data == nullptr)
        return false;
    if (type == kGITextureTypeResolution)
    {
        // The input workspace's sample points, as near a square as they go.
        const int32_t points = Enlighten::GetNumberOfPointsInInputWorkspace(data->GetInputWorkspace());
        if (points <= 0)
            return false;
        // The height is always rounded past the quotient, so every point has a texel and at least
        // one is left over. 10 points give width 3 and height int(1 + 3.33) = 4, 12 texels; 9
        // points also give 3 by 4.
        width = std::max(1, int32_t(std::sqrt(double(points))));
        height = int32_t(1.0 + double(points) / double(width));
        return true;
    }
    // The sample points above need only the input workspace; the types below also need the system
    // core to be loaded.
    if (!data->HasRadSystemCore())
        return false;
    switch (type)
    {
    case kGITextureTypeAlbedo:
    case kGITextureTypeEmissive:
    {
        const uint8_t* texels = type == kGITextureTypeAlbedo ? data->PeekAlbedoTextureData() : data->PeekEmissiveTextureData();
        // Emissive has no size of its own here and uses the albedo size. The texel pointer is
        // tested too, so that no size is reported for data that cannot be shown.
        return texels != nullptr && data->GetAlbedoTextureSize(width, height) && width > 0 && height > 0;
    }
    case kGITextureTypeCharting:
    case kGITextureTypeIrradiance:
    case kGITextureTypeDirectionality:
        return Enlighten::GetOutputSize(data->GetRadSystemCore(), width, height);
    default:
        return false;
    }
}

namespace
{
// Whether the job fills its texture with float colours (RGB9e5 irradiance and the
// emissive half floats when the realtime irradiance is RGB9e5), else 32-bit ones.
bool UsesFloatFill(int32_t type)
{
    // Prepare sizes the target by this answer and CreateRuntimeTexture picks the fill by it, so it
    // must not change during a build.
    return IsRealtimeGIOutputRGB9e5() && (type == kGITextureTypeEmissive || type == kGITextureTypeIrradiance);
}

// These types are read as one block from an atlas texture that holds many systems; the others are
// copied from each system's data.
bool IsAtlasType(int32_t type)
{
    return type == kGITextureTypeIrradiance || type == kGITextureTypeDirectionality;
}

// The grid of systems (a terrain's chunks) whose first system this is; false when the
// mapping knows none.
bool AtlasGrid(const Hash128& systemId, int32_t& columns, int32_t& rows)
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    columns = rows = 1;
    const bool known = settings != nullptr && settings->GetEnlightenSceneMapping().GetTerrainChunkCounts(systemId, columns, rows);
    if (known && columns > 0 && rows > 0)
        return true;
    // A failed lookup or a zero count may have left other values behind. Resetting to 1 by 1 lets
    // callers go on using the counts as a single system.
    columns = rows = 1;
    return false;
}

// The texture's size with the grid: the atlas block spanning every chunk (neighbouring
// chunks share their edge texels), else one system's texels per chunk side by side.
void GrowByGrid(int32_t type, int32_t columns, int32_t rows, int32_t& width, int32_t& height)
{
    if (IsAtlasType(type))
    {
        // With chunks 16 texels wide and 3 columns, the atlas block is 15 * 3 + 1 = 46 texels
        // wide, because the shared edges count once. The other types get 16 * 3 = 48.
        width = (width - 1) * columns + 1;
        height = (height - 1) * rows + 1;
    }
    else
    {
        width *= columns;
        height *= rows;
    }
}

// Every chunk system's texels at its place in the grid; status 5 for a fill that fails,
// a chunk outside the first system's atlas or past the mapping's systems, or a chunk
// whose texels would not fit its place.
int32_t FillGrid(EnlightenRealtimeGIManager& manager, const EnlightenSystemInformation& first, int32_t type, int32_t width, int32_t height,
    int32_t columns, int32_t rows, dynamic_array<ColorRGBA32>& pixels)
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    if (settings == nullptr)
        return 5;
    const dynamic_array<EnlightenSystemInformation>& systems = settings->GetEnlightenSceneMapping().m_Systems;
    // The index comes from pointer subtraction, so first has to be an element of this very array
    // and not a copy of one.
    const size_t start = size_t(&first - systems.data());
    const int32_t fullWidth = width * columns;
    dynamic_array<uint32_t> scratch(size_t(width) * size_t(height), kMemTempAlloc);
    for (int32_t i = 0; i < columns * rows; ++i)
    {
        // The chunks are expected to follow the first system directly, row by row: a grid of 3 by
        // 2 starting at entry 10 takes entries 10 to 15.
        if (start + size_t(i) >= systems.size())
            return 5;
        const EnlightenSystemInformation& chunk = systems[start + size_t(i)];
        int32_t chunkWidth = 0, chunkHeight = 0;
        // The order of the tests matters: scratch holds exactly width * height texels, so the fill
        // runs only once the chunk is known to have that size.
        if (chunk.atlasIndex != first.atlasIndex || !GetRuntimeTextureSize(manager, chunk.inputSystemHash.value, type, chunkWidth, chunkHeight)
            || chunkWidth != width || chunkHeight != height
            || !FillSystemTexels(manager, chunk.inputSystemHash.value, type, scratch.data(), width * height))
            return 5;
        const float scaleX = 1.0f / float(columns);
        const float scaleY = 1.0f / float(rows);
        const float offsetX = float(i % columns) / float(columns);
        const float offsetY = float(i / columns) / float(rows);
        // Adding 0.5 before the floor rounds to the nearest cell, so a quotient slightly below a
        // whole number does not slip into the previous one. With 3 columns and i = 4, the quotient
        // is about 1 in both directions, which places the chunk at x = width, y = height.
        const int32_t x = int32_t(std::floor(offsetX / scaleX + 0.5f)) * width;
        const int32_t y = int32_t(std::floor(offsetY / scaleY + 0.5f)) * height;
        // Rows are copied one by one because a row of the full picture is fullWidth texels long,
        // while the scratch rows are packed at width.
        for (int32_t row = 0; row < height; ++row)
            memcpy(static_cast<void*>(&pixels[size_t(y + row) * size_t(fullWidth) + size_t(x)]), &scratch[size_t(row) * size_t(width)], size_t(width) * 4);
    }
    return 0;
}
} // namespace

// Destination must have room for texelCount texels of four bytes. On false its content must not be
// used.
bool FillSystemTexels(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type, uint32_t* destination,
    int32_t texelCount)
{
    const RadiosityData* data = DataOf(manager, systemId);
    if (data == nullptr || texelCount < 0)
        return false;
    if (type == kGITextureTypeResolution)
    {
        // The sample points lit by the lighting of the system's last solve.
        const Enlighten::InputWorkspace* workspace = data->GetInputWorkspace();
        const int32_t points = Enlighten::GetNumberOfPointsInInputWorkspace(workspace);
        HLRTManager* updater = manager.GetUpdateManager();
        Enlighten::CpuSystem* system = manager.GetKitSystem(manager.GetDataKey(systemId));
        if (points <= 0 || updater == nullptr || system == nullptr)
            return false;
        // The lighting copy is requested first and read only after FinishWork has returned; keep
        // this order. The copy is ours to free.
        Enlighten::InputLightingBuffer* lighting = updater->CopyInputLighting(system->GetGuid());
        updater->FinishWork();
        if (lighting == nullptr)
            return false;
        struct LitPoint
        {
            Enlighten::InputWorkspaceDebugPoint point;
            Enlighten::InputWorkspaceLitDebugPoint lit;
        };
        dynamic_array<LitPoint> lit(static_cast<size_t>(points), kMemTempAlloc);
        for (int32_t i = 0; i < points; ++i)
        {
            Enlighten::GetInputWorkspaceDebugPoint(workspace, &lit[size_t(i)].point, i);
            Enlighten::GetInputWorkspaceLitDebugPoint(workspace, &lit[size_t(i)].lit, i, lighting);
        }
        // All points are evaluated by now and kept in lit, so the lighting can go before the
        // texels are written. No return lies between the null check and this call.
        Geo::GeoFree(lighting, "inputBuffer");
        memset(destination, 0, size_t(texelCount) * 4);
        // Clamps to 0..1 and rounds to the nearest step: 0.5 gives 128, and 2.0 gives 255.
        const auto byte = [](float value) { return uint32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); };
        for (int32_t i = 0; i < std::min(points, texelCount); ++i)
        {
            const float* colour = lit[size_t(i)].lit.colour;
            // Red goes into the lowest byte and alpha is always 255. With 10 points in a 3 by 4
            // texture, texels 10 and 11 stay zero, alpha included, which sets them apart from
            // black points.
            destination[i] = byte(colour[0]) | byte(colour[1]) << 8 | byte(colour[2]) << 16 | byte(1.0f) << 24;
        }
        return true;
    }
    const uint8_t* texels = nullptr;
    if (type == kGITextureTypeAlbedo)
        texels = data->PeekAlbedoTextureData();
    else if (type == kGITextureTypeEmissive)
        texels = data->PeekEmissiveTextureData();
    if (texels == nullptr)
        return false;
    // Takes four bytes per texel and has no length to check against, so texelCount has to come
    // from GetRuntimeTextureSize. Emissive stored as half floats takes eight bytes and is read by
    // FillFloat instead.
    memcpy(destination, texels, size_t(texelCount) * 4);
    return true;
}

// Has to succeed before either fill runs, since it sets the target they write to and the atlas
// they read from. A missing atlas does not fail here; the fill reports it as status 4.
bool CreateEnlightenRuntimeTextureJob::Prepare(EnlightenRealtimeGIManager& manager)
{
    const EnlightenSystemInformation* entry = MappingEntry(systemId);
    int32_t width = 0, height = 0;
    if (entry == nullptr || !GetRuntimeTextureSize(manager, systemId, type, width, height))
        return false;
    // Sized for the whole grid where the fill that runs writes it (one system's size
    // otherwise): the float fill spans the grid for the irradiance only, its emissive
    // view being the system's own half floats.
    int32_t columns = 1, rows = 1;
    const bool gridFilled = !UsesFloatFill(type) || type == kGITextureTypeIrradiance;
    if (gridFilled && AtlasGrid(systemId, columns, rows))
        GrowByGrid(type, columns, rows, width, height);
    // Output 0 of the system holds the irradiance and output 1 the directionality.
    if (type == kGITextureTypeIrradiance || type == kGITextureTypeDirectionality)
        sourceTexture = manager.GetSystemOutputTexture(entry->radiositySystemHash.value, type == kGITextureTypeIrradiance ? 0 : 1);
    target = BuildSystemTexture(uint32_t(width), uint32_t(height), GITextureType(type));
    return target != nullptr;
}

int32_t CreateEnlightenRuntimeTextureJob::FillColor32(EnlightenRealtimeGIManager& manager)
{
    int32_t width = 0, height = 0;
    if (!GetRuntimeTextureSize(manager, systemId, type, width, height))
        return 2;
    const EnlightenSystemInformation* entry = MappingEntry(systemId);
    if (entry == nullptr)
        return 3;
    int32_t columns = 1, rows = 1;
    const bool grid = AtlasGrid(systemId, columns, rows);
    // FillGrid needs the size of one chunk, so it is kept before GrowByGrid overwrites width and
    // height.
    const int32_t systemWidth = width;
    const int32_t systemHeight = height;
    if (grid)
        GrowByGrid(type, columns, rows, width, height);
    dynamic_array<ColorRGBA32> pixels(size_t(width) * size_t(height), kMemTempAlloc);
    if (IsAtlasType(type))
    {
        // For a grid the block starts at the first chunk's atlas offset and spans all the chunks,
        // so the atlas must hold them next to each other in grid order.
        if (sourceTexture == nullptr
            || !sourceTexture->GetPixels32Block(entry->atlasOffsetX, entry->atlasOffsetY, width, height, 0, pixels.data(), 0))
            return 4;
    }
    else if (grid)
    {
        const int32_t status = FillGrid(manager, *entry, type, systemWidth, systemHeight, columns, rows, pixels);
        if (status != 0)
            return status;
    }
    else if (!FillSystemTexels(manager, systemId, type, reinterpret_cast<uint32_t*>(pixels.data()), width * height))
        return 5;
    if (target == nullptr)
        return 6;
    target->SetAllPixels32(0, pixels.data(), int32_t(pixels.size()));
    return 0;
}

// Handles just the two types that UsesFloatFill names; any other type ends with status 5.
int32_t CreateEnlightenRuntimeTextureJob::FillFloat(EnlightenRealtimeGIManager& manager)
{
    int32_t width = 0, height = 0;
    if (!GetRuntimeTextureSize(manager, systemId, type, width, height))
        return 2;
    const EnlightenSystemInformation* entry = MappingEntry(systemId);
    if (entry == nullptr)
        return 3;
    int32_t columns = 1, rows = 1;
    // Emissive keeps the size of one system even in a grid, matching the target that Prepare made.
    if (type == kGITextureTypeIrradiance && AtlasGrid(systemId, columns, rows))
        GrowByGrid(type, columns, rows, width, height);
    dynamic_array<ColorRGBA> pixels(size_t(width) * size_t(height), kMemTempAlloc);
    if (type == kGITextureTypeIrradiance)
    {
        if (sourceTexture == nullptr || !sourceTexture->GetPixels(entry->atlasOffsetX, entry->atlasOffsetY, width, height, 0, pixels.data(), 0))
            return 4;
    }
    else if (type == kGITextureTypeEmissive)
    {
        const RadiosityData* data = DataOf(manager, systemId);
        const uint8_t* halves = data != nullptr ? data->PeekEmissiveTextureData() : nullptr;
        if (halves == nullptr)
            return 5;
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            // Each texel is four half floats, eight bytes, so texel 3 starts at byte 24. Copying
            // into a local array avoids reading 16-bit values through a byte pointer that may not
            // be aligned.
            uint16_t texel[4];
            memcpy(texel, halves + i * 8, 8);
            pixels[i] = ColorRGBA(Geo::HalfToFloat(texel[0]), Geo::HalfToFloat(texel[1]), Geo::HalfToFloat(texel[2]), Geo::HalfToFloat(texel[3]));
        }
    }
    else
        return 5;
    if (target == nullptr)
        return 6;
    target->SetPixels(0, 0, width, height, int32_t(pixels.size()), pixels.data(), 0, 0);
    return 0;
}

// Each successful call makes a new texture; nothing here looks for an earlier one. A caller can
// compare GetRuntimeTextureHash to see whether a rebuild is needed.
int32_t CreateRuntimeTexture(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type)
{
    CreateEnlightenRuntimeTextureJob job;
    job.type = type;
    job.textureHash = GetRuntimeTextureHash(manager, systemId, type);
    job.systemId = systemId;
    if (!job.Prepare(manager))
        return 0;
    const int32_t status = UsesFloatFill(type) ? job.FillFloat(manager) : job.FillColor32(manager);
    if (status != 0 || job.target == nullptr)
        return 0;
    // The upload has to follow the fill, or the texture would go up without its pixels.
    job.target->UpdateImageData();
    return job.target->GetInstanceID();
}
