#include "Runtime/GI/Enlighten/CreateEnlightenRuntimeTextureJob.h"

#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"
#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/GI/Enlighten/QuarnGPUTexture.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/GeoHalf.h"
#include "Runtime/math/Color.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/SpookyHash.h"

#include <cstring>
#include <vector>

namespace
{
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

RadiosityData* DataOf(EnlightenRealtimeGIManager& manager, const Hash128& systemId)
{
    const Hash128 key = manager.GetDataKey(systemId);
    return key.IsValid() ? manager.GetDataCache().FindRadiosityData(key) : nullptr;
}
} // namespace

Hash128 GetRuntimeTextureHash(const EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type)
{
    Hash128 hash = systemId;
    SpookyHash::Hash128(&type, sizeof(type), &hash.u64[0], &hash.u64[1]);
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

bool GetRuntimeTextureSize(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type, int32_t& width, int32_t& height)
{
    const RadiosityData* data = DataOf(manager, systemId);
    if (data == nullptr || !data->HasRadSystemCore())
        return false;
    switch (type)
    {
    case kGITextureTypeAlbedo:
    case kGITextureTypeEmissive:
    {
        const uint8_t* texels = type == kGITextureTypeAlbedo ? data->PeekAlbedoTextureData() : data->PeekEmissiveTextureData();
        return texels != nullptr && data->GetAlbedoTextureSize(width, height) && width > 0 && height > 0;
    }
    case kGITextureTypeCharting:
    case kGITextureTypeIrradiance:
    case kGITextureTypeDirectionality:
        return Enlighten::GetOutputSize(data->GetRadSystemCore(), width, height);
    default:
        // The input workspace's sample points are not kept by the kit: nothing to show.
        return false;
    }
}

bool FillSystemTexels(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type, uint32_t* destination,
    int32_t texelCount)
{
    const RadiosityData* data = DataOf(manager, systemId);
    if (data == nullptr || texelCount < 0)
        return false;
    const uint8_t* texels = nullptr;
    if (type == kGITextureTypeAlbedo)
        texels = data->PeekAlbedoTextureData();
    else if (type == kGITextureTypeEmissive)
        texels = data->PeekEmissiveTextureData();
    if (texels == nullptr)
        return false;
    memcpy(destination, texels, size_t(texelCount) * 4);
    return true;
}

bool CreateEnlightenRuntimeTextureJob::Prepare(EnlightenRealtimeGIManager& manager)
{
    const EnlightenSystemInformation* entry = MappingEntry(systemId);
    int32_t width = 0, height = 0;
    if (entry == nullptr || !GetRuntimeTextureSize(manager, systemId, type, width, height))
        return false;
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
    std::vector<ColorRGBA32> pixels(size_t(width) * size_t(height));
    if (type == kGITextureTypeIrradiance || type == kGITextureTypeDirectionality)
    {
        if (sourceTexture == nullptr
            || !sourceTexture->GetPixels32Block(entry->atlasOffsetX, entry->atlasOffsetY, width, height, 0, pixels.data(), 0))
            return 4;
    }
    else if (!FillSystemTexels(manager, systemId, type, reinterpret_cast<uint32_t*>(pixels.data()), width * height))
        return 5;
    if (target == nullptr)
        return 6;
    target->SetAllPixels32(0, pixels.data(), int32_t(pixels.size()));
    return 0;
}

int32_t CreateEnlightenRuntimeTextureJob::FillFloat(EnlightenRealtimeGIManager& manager)
{
    int32_t width = 0, height = 0;
    if (!GetRuntimeTextureSize(manager, systemId, type, width, height))
        return 2;
    const EnlightenSystemInformation* entry = MappingEntry(systemId);
    if (entry == nullptr)
        return 3;
    std::vector<ColorRGBA> pixels(size_t(width) * size_t(height));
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

int32_t CreateRuntimeTexture(EnlightenRealtimeGIManager& manager, const Hash128& systemId, int32_t type)
{
    CreateEnlightenRuntimeTextureJob job;
    job.type = type;
    job.textureHash = GetRuntimeTextureHash(manager, systemId, type);
    job.systemId = systemId;
    if (!job.Prepare(manager))
        return 0;
    const bool floats = IsRealtimeGIOutputRGB9e5() && (type == kGITextureTypeEmissive || type == kGITextureTypeIrradiance);
    const int32_t status = floats ? job.FillFloat(manager) : job.FillColor32(manager);
    if (status != 0 || job.target == nullptr)
        return 0;
    job.target->UpdateImageData();
    return job.target->GetInstanceID();
}
