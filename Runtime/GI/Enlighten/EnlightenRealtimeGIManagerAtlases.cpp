/*
 * Gives systems their places in shared output atlas textures and binds those textures as the
 * scene's realtime lightmaps. The scene mapping leads from a system's GUID to its atlas, and the
 * atlas hash selects a record in m_AtlasMap, so systems whose atlases have equal hashes write to
 * the same textures. Asking for an output block attaches the record to the system; the texture
 * lookup and the lightmap bindings depend on that attachment. The record's use count governs its
 * lifetime: textures are deleted only when the count is 0.
 */
#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"

#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager_local.h"
#include "Runtime/GI/Enlighten/GISystemTextures.h"
#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

// The manager's output atlases: the shared textures the systems are solved into, their
// bindings as realtime lightmaps and their release once no system uses them.

using namespace RealtimeGIManagerLocal;

// More than a lookup: the call attaches the atlas record to the system and builds missing
// textures, and for index 1 it also fills the system's block of the RGBX copy. A null result can
// therefore still leave a record attached and textures created.
uint8_t* EnlightenRealtimeGIManager::GetAtlasOutputTexture(
    const Hash128& systemGuid, AtlasedSystem& system, int32_t index, int32_t width, int32_t height)
{
    EnlightenSceneMapping* mapping = GetSceneMapping();
    const EnlightenSystemInformation* info = mapping != nullptr ? mapping->FindSystemInformation(systemGuid) : nullptr;
    const EnlightenSystemAtlasInformation* atlas = info != nullptr ? mapping->GetAtlasInformation(info) : nullptr;
    if (atlas == nullptr)
    {
        system.SetAtlasRecord(nullptr);
        return nullptr;
    }
    AtlasRecord* record;
    auto found = m_AtlasMap.find(atlas->atlasHash.value);
    if (found != m_AtlasMap.end())
    {
        record = found->second;
        // Another use of a shared record is counted here, on each call that finds one. A record
        // created in the other branch keeps the count it was constructed with.
        record->useCount.fetch_add(1, std::memory_order_acq_rel);
    }
    else
    {
        record = QUARN_NEW(AtlasRecord, kMemGI)();
        m_AtlasMap[atlas->atlasHash.value] = record;
    }
    const int32_t slot = index == 1 ? 1 : 0;
    Texture2D* texture = TextureOf(record->textures[slot]);
    if (texture == nullptr)
    {
        // Textures are held by instance ID, so one that no longer resolves is built anew. It
        // starts dirty and not ready because no output has been written to it yet; a failed build
        // leaves ID 0.
        texture = BuildSystemTexture(uint32_t(atlas->atlasSize), uint32_t(atlas->atlasSize), slot == 0 ? kGITextureTypeIrradiance : kGITextureTypeDirectionality);
        record->textures[slot] = texture != nullptr ? texture->GetInstanceID() : 0;
        record->dirty[slot].store(1, std::memory_order_release);
        record->ready[slot].store(0, std::memory_order_release);
    }
    if (index == 1)
    {
        Texture2D* copy = TextureOf(record->textures[2]);
        if (copy == nullptr)
        {
            copy = BuildSystemTexture(uint32_t(atlas->atlasSize), uint32_t(atlas->atlasSize), kGITextureTypeDirectionality);
            record->textures[2] = copy != nullptr ? copy->GetInstanceID() : 0;
        }
        const RadiosityData* data = m_DataCache.FindRadiosityData(info->radiositySystemHash.value);
        const Geo::GeoRGBXTexture* rgbx = data != nullptr ? data->GetRGBXTexture() : nullptr;
        ImageReference destination;
        if (rgbx != nullptr && copy != nullptr && copy->GetWritableImageReference(destination, 0, 0))
        {
            // The kit's texels, read as texels of the copy's own format, clipped to it.
            const TextureFormat format = TextureFormat(copy->GetTextureFormat());
            const ImageReference source(rgbx->GetWidth(), rgbx->GetHeight(),
                int32_t(GetRowBytesFromWidthAndFormat(uint32_t(rgbx->GetWidth()), format)), format, const_cast<uint8_t*>(rgbx->GetData()));
            // Only this system's block is written, at its atlas offset, so the blocks of other
            // systems in the copy stay as they are.
            ImageReference::BlitImageAt(destination, info->atlasOffsetX, info->atlasOffsetY, source);
            record->dirty[2].store(1, std::memory_order_release);
            // Unlike the two solved textures, the copy is complete as soon as the blit is done, so
            // it is marked ready at once and dirty for upload.
            record->ready[2].store(1, std::memory_order_release);
        }
    }
    // Attached before the remaining checks, so the use counted above belongs to the system even
    // when null is returned below.
    system.SetAtlasRecord(record);
    if (texture == nullptr)
        return nullptr;
    // Unsharing comes before the data is fetched, since the returned address points into that
    // data.
    texture->UnshareTextureData();
    SharedTextureData* data = texture->GetSharedTextureData();
    if (data == nullptr)
        return nullptr;
    const TextureFormat format = TextureFormat(texture->GetTextureFormat());
    const size_t rowBytes = GetRowBytesFromWidthAndFormat(uint32_t(atlas->atlasSize), format);
    const size_t bytesPerPixel = GetRowBytesFromWidthAndFormat(1, format);
    // Negative offsets must be rejected here: the size_t casts in the final sum would turn them
    // into huge values.
    if (info->atlasOffsetX < 0 || info->atlasOffsetY < 0 || info->atlasOffsetX >= atlas->atlasSize || info->atlasOffsetY >= atlas->atlasSize)
        return nullptr;
    // The record's texture may have been made for another atlas of the same hash, of
    // another size: the block must lie in the pixels really there, rows of this atlas's size.
    if (!OutputFitsAtlas(*info, atlas->atlasSize, width, height) || data->m_Width != atlas->atlasSize || data->m_Height != atlas->atlasSize ||
        data->GetDataSize() < rowBytes * size_t(atlas->atlasSize))
        return nullptr;
    // Example: atlas size 256, 8 bytes per pixel and offset (32, 16) give rows of 2048 bytes and
    // an address 16 x 2048 + 32 x 8 = 33024 bytes into the data.
    return data->GetData() + rowBytes * size_t(info->atlasOffsetY) + size_t(info->atlasOffsetX) * bytesPerPixel;
}

Texture2D* EnlightenRealtimeGIManager::GetSystemOutputTexture(const Hash128& dataKey, int32_t index)
{
    if (index < 0 || index > 2)
        return nullptr;
    // Lookup in two steps: m_SystemSet turns the data key into the instance GUID, which finds the
    // system and its attached record.
    const Hash128* guid = m_SystemSet.Find(dataKey);
    if (guid == nullptr)
        return nullptr;
    auto system = m_SystemMap.find(*guid);
    if (system == m_SystemMap.end() || system->second->GetAtlasRecord() == nullptr)
        return nullptr;
    return TextureOf(system->second->GetAtlasRecord()->textures[index]);
}

void EnlightenRealtimeGIManager::RebuildRealtimeLightmapBindings()
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    EnlightenSceneMapping* mapping = GetSceneMapping();
    // Without settings or a mapping, the bindings set earlier are left untouched.
    if (settings == nullptr || mapping == nullptr)
        return;
    dynamic_array<LightmapTextureIDs> bindings(kMemTempAlloc);
    const Texture* black = GetBuiltinTexture(kBuiltinTextureBlack);
    const int32_t blackID = black != nullptr ? black->GetTextureID() : 0;
    // One entry is pushed per atlas, in the mapping's order, so positions match. With three
    // atlases and an invalid first system in the second, entry 1 is all black and entry 2 still
    // belongs to the third.
    for (const EnlightenSystemAtlasInformation& atlas : mapping->m_SystemAtlases)
    {
        LightmapTextureIDs ids;
        ids.color = ids.directional = ids.shadowMask = blackID;
        if (atlas.firstSystemId >= 0 && size_t(atlas.firstSystemId) < mapping->m_Systems.size())
        {
            // The atlas's first system stands for the whole atlas, whose textures are reached
            // through that system's record.
            const EnlightenSystemInformation& system = mapping->m_Systems[size_t(atlas.firstSystemId)];
            Texture2D* textures[3];
            for (int i = 0; i < 3; ++i)
                textures[i] = GetSystemOutputTexture(system.radiositySystemHash.value, i);
            // Only a missing irradiance texture is logged; either of the other two falls back to
            // black silently.
            if (textures[0] == nullptr)
            {
                LogMessage(FormatString("GI output for inputsystem: %s (%s) is missing.", Hash128ToString(system.inputSystemHash.value).c_str(),
                               Hash128ToString(system.radiositySystemHash.value).c_str())
                               .c_str(),
                    0, "", 0, kLogWarning);
            }
            ids.color = textures[0] != nullptr ? textures[0]->GetTextureID() : blackID;
            ids.directional = textures[1] != nullptr ? textures[1]->GetTextureID() : blackID;
            // The shadow-mask slot carries the RGBX copy.
            ids.shadowMask = textures[2] != nullptr ? textures[2]->GetTextureID() : blackID;
        }
        bindings.push_back(ids);
    }
    settings->SetRealtimeLightmapTextures(bindings.data(), int32_t(bindings.size()));
}

// Deletes the textures but not the record, which the caller frees. On refusal nothing is changed.
bool EnlightenRealtimeGIManager::ReleaseAtlasTextures(AtlasRecord& record)
{
    if (record.useCount.load(std::memory_order_acquire) > 0)
    {
        LogError(EngineString("Attempting to release atlas texture that is in use. Cannot release texture."));
        return false;
    }
    for (int32_t& id : record.textures)
    {
        if (Texture2D* texture = TextureOf(id))
            DeleteObject(texture);
        // Cleared even when the texture was already gone, so the record keeps no stale ID.
        id = 0;
    }
    return true;
}

void EnlightenRealtimeGIManager::ReleaseUnusedAtlases()
{
    for (auto it = m_AtlasMap.begin(); it != m_AtlasMap.end();)
    {
        AtlasRecord* record = it->second;
        // Both counts must be 0. Records still in use are skipped quietly here, whereas
        // ReleaseAllAtlases logs an error for each through ReleaseAtlasTextures.
        if (record->useCount.load(std::memory_order_acquire) != 0 || record->pendingCount.load(std::memory_order_acquire) != 0)
        {
            ++it;
            continue;
        }
        ReleaseAtlasTextures(*record);
        // The map holds plain pointers, so the record is freed explicitly before its entry is
        // erased.
        QuarnDelete(record, kMemGI);
        it = m_AtlasMap.erase(it);
    }
}

void EnlightenRealtimeGIManager::ReleaseAllAtlases()
{
    // A record whose systems still hold references keeps its textures and stays
    // allocated until its use count reaches 0 (the solver may still write into it).
    for (auto it = m_AtlasMap.begin(); it != m_AtlasMap.end();)
    {
        AtlasRecord* record = it->second;
        if (!ReleaseAtlasTextures(*record))
        {
            ++it;
            continue;
        }
        QuarnDelete(record, kMemGI);
        // Erasing returns the next entry, so the loop advances itself only for records it keeps.
        it = m_AtlasMap.erase(it);
    }
}
