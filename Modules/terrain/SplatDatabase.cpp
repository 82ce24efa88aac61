/*
 * Blends a terrain's layer textures, weighted by alphamap textures that hold four layers each,
 * into a colour base map and a smaller specular-metallic one. RecalculateBasemap makes or reuses
 * the two maps, fills one sampler per layer, reads the weights through GetAlphamapBytes, runs both
 * blends and rebuilds the mips. On the loading thread it leaves the maps with instance id 0, which
 * the getters answer with null until AwakeFromLoad integrates them. New layers or resolutions
 * recompute at once, while painted weights and material switches only set m_BasemapDirty for
 * RecalculateBasemapIfDirty.
 */
#include "Modules/terrain/SplatBasemapBlend.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TerrainManagerModule.h"
#include "Runtime/objects/ModuleInterfaces.h"

#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogWarning = 0x200;
constexpr int32_t kBaseMapFormat = 4;
// The largest alphamap side the byte read accepts: its square times the layers has to
// stay a sane allocation whatever the stored resolution says.
constexpr int32_t kMaxAlphamapResolution = 4096;
// The largest base-map side made, for the same reason: a stored side is taken as it is
// up to this (scripts stay within 2048); a larger one, which the texture might still
// accept up to 16384 a side (over a gigabyte with its mips, and a blend of 268 million
// texels a layer), makes a map of this side.
constexpr int32_t kMaxBaseMapResolution = 4096;

// An id can belong to an object of another type; that counts as no texture, so callers need to
// test for null only.
Texture2D* AsTexture(Object* object)
{
    return object != nullptr && object->IsDerivedFrom(&Texture2D::s_TypeRecord) ? static_cast<Texture2D*>(object) : nullptr;
}

// Looked up without loading, under the instance-id lock: the readiness check and the
// byte read the loading thread runs.
Texture2D* FindTexture(int32_t instanceID)
{
    // Id 0 stands for no reference and is answered without a lookup.
    return AsTexture(instanceID != 0 ? FindObjectByInstanceID(instanceID, true) : nullptr);
}

// Resolved on the main thread: a stored texture not yet in memory is loaded, so an
// alphamap entry is never taken for a missing one while its file holds it.
Texture2D* ResolveTexture(int32_t instanceID)
{
    return AsTexture(InstanceIDToObject(instanceID));
}

int32_t ContextOf(const TerrainData* owner)
{
    return owner != nullptr ? owner->GetInstanceID() : 0;
}

// A float to int32 by truncation, saturating at the int32 range (NaN gives 0).
int32_t TruncToInt(double value)
{
    // NaN is the one value unequal to itself. It has to be caught first: both range tests below
    // are false for it, and the cast of a NaN to int is undefined.
    if (!(value == value))
        return 0;
    // Infinity ends here as well: a terrain of size 0 gives 0 repeats, and side / 0.0 becomes the
    // largest int32.
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// Ready for reuse: the side, format 4 and a mip chain; else resized or made. A new
// texture has no instance id yet (only its type index is cached): the loading thread
// may make it, and the main thread gives it one once it is filled.
bool EnsureBasemapTexture(Texture2D*& texture, int32_t side)
{
    // The parameter refers to the member itself, so a texture made below stays stored even if
    // InitTexture fails, and the next call checks or resizes it instead of making another.
    if (texture != nullptr)
    {
        if (texture->GetDataWidth() == side && texture->GetDataHeight() == side && texture->GetCurrentFormat() == kBaseMapFormat &&
            texture->CountMipmaps() > 1)
            return true;
        return texture->ResizeWithFormat(side, side, kBaseMapFormat, true);
    }
    texture = static_cast<Texture2D*>(Texture2D::s_TypeRecord.factory(kMemBaseObject, CreationMode::Default));
    if (texture == nullptr)
        return false;
    texture->UpdateCachedTypeIndex();
    texture->Reset();
    texture->SetHideFlags(61);
    return texture->InitTexture(side, side, kBaseMapFormat, kTexInitMipChain, 1);
}

// The base maps made without an instance id get one, then both are uploaded.
void IntegrateBasemaps(Texture2D* basemap, Texture2D* specular)
{
    for (Texture2D* texture : {basemap, specular})
    {
        if (texture == nullptr)
            continue;
        // Id 0 marks a map made since the last integration, on either thread. A reused map keeps
        // its id, so references to it stay valid, and only goes through Awake again.
        if (texture->GetInstanceID() == 0)
        {
            Object::AssignNewInstanceID(texture);
            texture->SetHideFlags(61);
        }
        texture->Awake(0);
    }
}

constexpr int32_t kAlphamapFormat = 5;

void FillAlphamapTexture(Texture2D& texture, const ColorRGBA& weights)
{
    ImageReference image;
    if (!texture.GetWritableImageReference(image, 0, 0))
    {
        LogMessage("Unable to retrieve image reference", 0, "", __LINE__, kLogError, 0);
        return;
    }
    // Rounds to the nearest byte: 0.5 x 255 + 0.5 = 128. The clamp keeps the result within 0..255,
    // so no channel spills into its neighbour when the word is put together.
    auto toByte = [](float v) { return uint32_t(TruncToInt(double(std::clamp(v, 0.0f, 1.0f)) * 255.0 + 0.5)); };
    // Format 5 keeps its bytes as alpha, red, green, blue.
    const uint32_t word = toByte(weights.a) | (toByte(weights.r) << 8) | (toByte(weights.g) << 16) | (toByte(weights.b) << 24);
    for (int32_t row = 0; row < image.GetHeight(); ++row)
    {
        // Each row is reached through GetRowPtr, so nothing here relies on rows following each
        // other without padding.
        uint8_t* out = image.GetRowPtr(row);
        for (int32_t column = 0; column < image.GetWidth(); ++column)
            std::memcpy(out + 4 * column, &word, 4);
    }
    texture.Apply(true, false);
}

// Layer 0 sits in the red channel of entry 0 and starts with the full weight, so the weights of a
// new terrain add up to 1. Later entries start at 0, which keeps newly added layers invisible
// until they are painted.
ColorRGBA InitialWeights(size_t entry)
{
    return entry == 0 ? ColorRGBA(1.0f, 0.0f, 0.0f, 0.0f) : ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
}

// The rectangle clipped to a side x side map: false when nothing is left.
bool ClipRectangle(int32_t side, int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t& skipX, int32_t& skipY)
{
    // The columns and rows cut off at the low edges, taken before x and y are overwritten. Callers
    // need them because their buffer is laid out for the unclipped rectangle: x = -3 and width =
    // 10 on a 512 map give skipX 3, x 0 and width 7.
    skipX = x < 0 ? -x : 0;
    skipY = y < 0 ? -y : 0;
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    // Summed in 64 bits, since x + width can pass the int32 range before it is cut to the side.
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, side), y1 = std::min<int64_t>(int64_t(y) + height, side);
    if (x1 <= x0 || y1 <= y0)
        return false;
    x = int32_t(x0);
    y = int32_t(y0);
    width = int32_t(x1 - x0);
    height = int32_t(y1 - y0);
    return true;
}

// Clamped wrapping matters with bilinear filtering: with repeat, samples at the terrain's border
// would mix in texels from the opposite edge.
void ApplyBasemapSettings(Texture2D& texture)
{
    GLTextureSettings& settings = texture.GetSettings();
    settings.m_FilterMode = kTexFilterBilinear;
    settings.m_Aniso = 1;
    settings.m_MipBias = 0.0f;
    settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
}
} // namespace

// Goes through ResolveTexture, so the call may load the texture and belongs on the main thread.
// Null means an index out of range or an entry that resolves to no texture.
Texture2D* SplatDatabase::GetAlphamapTexture(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_AlphaTextures.size())
        return nullptr;
    return ResolveTexture(m_AlphaTextures[size_t(index)].instanceID);
}

// An entry with id 0 counts as not loaded too, so a single layer without a texture is enough to
// keep the loading thread from computing the maps; AwakeFromLoad then does it on the main thread.
// Normal maps are not checked, as the blend takes no texels from them.
bool SplatDatabase::AreTexturesLoaded() const
{
    for (const SplatPrototype& splat : m_Splats)
        if (FindTexture(splat.texture.instanceID) == nullptr)
            return false;
    for (const TerrainTextureReference& alpha : m_AlphaTextures)
        if (FindTexture(alpha.instanceID) == nullptr)
            return false;
    return true;
}

// Both threads look the alphamaps up under the lock: the lookup without it would load
// a stored texture, and this read never loads.
void SplatDatabase::GetAlphamapBytes(dynamic_array<uint8_t>& bytes, bool)
{
    const int32_t context = ContextOf(m_TerrainData);
    // The first pass settles the resolution before anything is sized by it. Entry 0 decides: with
    // a stored 256 and a first texture 512 wide, m_AlphamapResolution becomes 512 and later
    // entries are compared with that. Callers therefore have to read the member after this call,
    // not before.
    for (size_t i = 0; i < m_AlphaTextures.size(); ++i)
    {
        const Texture2D* texture = FindTexture(m_AlphaTextures[i].instanceID);
        if (texture == nullptr)
        {
            LogMessage(FormatString("splatdatabase alphamap %d is null", int32_t(i)).c_str(), 0, "", __LINE__, kLogError, context);
            continue;
        }
        const int32_t width = texture->GetDataWidth();
        if (width < 1 || width == m_AlphamapResolution)
            continue;
        if (i == 0)
        {
            LogMessage(FormatString("splatdatabase alphamap %d texture size doesn't match alphamap resolution setting: please resave the terrain asset.", 0)
                           .c_str(),
                0, "", __LINE__, kLogWarning, context);
            m_AlphamapResolution = width;
        }
        else
            LogMessage(FormatString("splatdatabase alphamap %d texture size doesn't match to other alphamap textures.", int32_t(i)).c_str(), 0, "",
                __LINE__, kLogError, context);
    }
    // Clamped before the casts, as a negative side would turn into a huge size_t.
    const int32_t resolution = std::clamp(m_AlphamapResolution, 0, kMaxAlphamapResolution);
    const size_t layers = m_Splats.size();
    const size_t texels = size_t(resolution) * size_t(resolution);
    // Layers that no alphamap covers weigh 0 instead of whatever the storage held.
    bytes.resize_uninitialized(texels * layers);
    if (!bytes.empty())
        std::memset(bytes.data(), 0, bytes.size());
    dynamic_array<ColorRGBA32> colors(kMemTempAlloc);
    for (size_t i = 0; i < m_AlphaTextures.size(); ++i)
    {
        // How many of this texture's channels belong to layers: 6 layers give 4 for entry 0, 2 for
        // entry 1 and -2 for entry 2. The arithmetic is signed so that surplus entries go below 0
        // instead of wrapping.
        const int64_t n = std::min<int64_t>(int64_t(layers) - 4 * int64_t(i), 4);
        const Texture2D* texture = FindTexture(m_AlphaTextures[i].instanceID);
        // An entry past the layers is checked but its texels are not read: it has no
        // bytes to give.
        bool valid = texture != nullptr && texture->GetDataWidth() == resolution && texture->GetDataHeight() == resolution && texels != 0;
        if (valid && n > 0)
        {
            colors.resize_uninitialized(texels);
            valid = texture->GetPixels32(0, colors.data(), int32_t(texels));
        }
        if (!valid)
        {
            LogMessage(FormatString("splatdatabase alphamap %d is invalid", int32_t(i)).c_str(), 0, "", __LINE__, kLogError, context);
            // The layers of an unreadable texture keep the weight 0 written by the memset, and the
            // other entries are still read.
            continue;
        }
        if (n <= 0)
            continue;
        // Interleaves the channels by layer, as the blend expects: with 6 layers, the green of
        // texel 10 in entry 1 is layer 5 and goes to byte 10 x 6 + 4 + 1 = 65.
        for (size_t p = 0; p < texels; ++p)
        {
            const uint8_t channels[4] = {colors[p].r, colors[p].g, colors[p].b, colors[p].a};
            for (int64_t k = 0; k < n; ++k)
                bytes[p * layers + 4 * i + size_t(k)] = channels[k];
        }
    }
}

// Decides which part of specularMetallic feeds the second map. The early return makes repeated
// calls with the same value free; a change only marks the maps, which keep their old content until
// the next computation.
void SplatDatabase::SetMaterialRequiresMetallic(bool value)
{
    if (value == m_MaterialRequiresMetallic)
        return;
    m_MaterialRequiresMetallic = value;
    m_BasemapDirty = true;
}

// Works like the metallic switch, but affects the colour map: when set, layers whose texture
// format has no alpha get their smoothness there.
void SplatDatabase::SetMaterialRequiresSmoothness(bool value)
{
    if (value == m_MaterialRequiresSmoothness)
        return;
    m_MaterialRequiresSmoothness = value;
    m_BasemapDirty = true;
}

// RecalculateBasemap clears the flag only when it reaches its end, so a computation that gave up
// early is tried again on the next call.
void SplatDatabase::RecalculateBasemapIfDirty()
{
    if (m_BasemapDirty)
        RecalculateBasemap(false);
}

// m_ColorSpace holds the colour space of the last completed computation, so a switch of the
// project's setting is noticed here. m_BasemapDirty is not looked at: painted weights show up once
// RecalculateBasemapIfDirty has run.
Texture2D* SplatDatabase::GetBasemap()
{
    if (m_ColorSpace != GetActiveColorSpace())
        RecalculateBasemap(false);
    return m_Basemap != nullptr && m_Basemap->GetInstanceID() != 0 ? m_Basemap : nullptr;
}

// Does not recompute, unlike GetBasemap. Both maps are rebuilt in the same pass, so a change of
// colour space reaches this one through that call.
Texture2D* SplatDatabase::GetSpecularMetallicBasemap() const
{
    return m_SpecularMetallicBasemap != nullptr && m_SpecularMetallicBasemap->GetInstanceID() != 0 ? m_SpecularMetallicBasemap : nullptr;
}

void SplatDatabase::DestroyBasemaps()
{
    // A map with an id is handed to the manager by id for later destruction; without a manager, or
    // without an id, it is deleted on the spot.
    TerrainManagerModule* manager = static_cast<TerrainManagerModule*>(GetTerrainManagerModule());
    for (Texture2D* texture : {m_Basemap, m_SpecularMetallicBasemap})
    {
        if (texture == nullptr)
            continue;
        // One never given an id (computed on the loading thread, never awoken) is no
        // object of the table yet.
        if (manager != nullptr && texture->GetInstanceID() != 0)
            manager->DestroyLater(texture->GetInstanceID());
        else
            DeleteObject(texture);
    }
    // Cleared so that the next computation makes new maps instead of reusing pointers to destroyed
    // ones.
    m_Basemap = nullptr;
    m_SpecularMetallicBasemap = nullptr;
}

// The order of the steps matters: the maps' side feeds the choice of mips, the stored colour space
// is settled before image references are taken because InitTexture may replace the storage, and
// ids and uploads come last. An early return leaves m_BasemapDirty and m_ColorSpace as they were.
void SplatDatabase::RecalculateBasemap(bool threaded)
{
    // The loading thread loads nothing: it waits until every texture is in memory (its
    // lookups take the instance-id lock), and leaves ids and uploads to the main thread.
    if (threaded && !AreTexturesLoaded())
        return;
    const int32_t context = ContextOf(m_TerrainData);
    // The stored side as it is, up to the guard; below 4 the specular map has no texel,
    // which ends the computation.
    const int32_t side = std::min(m_BaseMapResolution, kMaxBaseMapResolution);
    // This map blends one constant colour per layer, so its detail comes from the weights alone
    // and a side beyond the alphamap's would add nothing. A side of 1024 gives 256, or 128 with an
    // alphamap of 128.
    const int32_t specularSide = std::min(side / 4, m_AlphamapResolution);
    if (side < 1 || !EnsureBasemapTexture(m_Basemap, side) || specularSide < 1 || !EnsureBasemapTexture(m_SpecularMetallicBasemap, specularSide))
    {
        LogMessage("Unable to create base map", 0, "", __LINE__, kLogError, context);
        return;
    }

    // Layer samplers.
    const Vector3f size = m_TerrainData != nullptr ? m_TerrainData->GetHeightmap().GetSize() : Vector3f(0.0f, 0.0f, 0.0f);
    dynamic_array<BasemapLayerSampler> samplers(m_Splats.size(), kMemTempAlloc);
    bool anySRGB = false;
    for (size_t layer = 0; layer < m_Splats.size(); ++layer)
    {
        const SplatPrototype& splat = m_Splats[layer];
        BasemapLayerSampler& sampler = samplers[layer];
        Texture2D* texture = FindTexture(splat.texture.instanceID);
        if (texture != nullptr && texture->HasPixelData())
        {
            if (texture->GetStoredColorSpace() != 0)
                anySRGB = true;
            // A tile size of 0 counts as 1: the tiling stays finite.
            const float tileX = splat.tileSize.x != 0.0f ? splat.tileSize.x : 1.0f;
            const float tileZ = splat.tileSize.y != 0.0f ? splat.tileSize.y : 1.0f;
            // Repeats of the texture across the terrain: 1000 units with a tile size of 10 make
            // 100.
            const double tilesX = double(size.x) / double(tileX);
            const double tilesZ = double(size.z) / double(tileZ);
            // The offset in repeats, which works out as offset / tile size: 5 units with tiles of
            // 10 give 0.5. A terrain size of 0 is tested first because 0 / 0 would give NaN.
            const double offX = size.x != 0.0f ? double(splat.tileOffset.x) / double(size.x) * tilesX : 0.0;
            const double offZ = size.z != 0.0f ? double(splat.tileOffset.y) / double(size.z) * tilesZ : 0.0;
            const int64_t w = texture->GetDataWidth(), h = texture->GetDataHeight();
            // Base-map texels covered by one repeat, at least 1 so that the division below is
            // defined: a side of 1024 with 100 repeats gives 10.
            const int64_t perTileX = std::max<int64_t>(1, TruncToInt(double(side) / tilesX));
            const int64_t perTileZ = std::max<int64_t>(1, TruncToInt(double(side) / tilesZ));
            // Layer texels that fall on one base-map texel. A 1024 x 1024 texture over 10 x 10
            // texels gives 10485; half its log2 is 6.68, cut to mip 6, which is 16 x 16.
            // Truncating picks the finer of the two nearest levels. A ratio of 0 means the texture
            // is magnified and uses level 0, as log2(0) has no finite value.
            const int64_t ratio = (w * h) / (perTileX * perTileZ);
            int32_t mip = ratio > 0 ? TruncToInt(0.5 * std::log2(double(ratio))) : 0;
            mip = std::clamp(mip, 0, std::max(0, texture->CountMipmaps() - 1));
            // The shift can take the short side of an oblong texture to 0 (4 >> 3), so both sides
            // are held at the smallest size used for a level of this format.
            const int32_t minimum = GetMinimumMipSizeForFormat(TextureFormat(texture->GetCurrentFormat()));
            const int32_t mw = std::max<int32_t>(minimum, int32_t(w >> mip));
            const int32_t mh = std::max<int32_t>(minimum, int32_t(h >> mip));
            sampler.pixels.resize_initialized(size_t(mw) * size_t(mh));
            if (!texture->GetPixels32(mip, sampler.pixels.data(), int32_t(sampler.pixels.size())))
            {
                // A failed read makes the layer blend as transparent black, unlike a missing
                // texture, which blends as white. The layer still gets its sampler and the
                // computation goes on.
                std::fill(sampler.pixels.begin(), sampler.pixels.end(), ColorRGBA32(0, 0, 0, 0));
                LogMessage("Failed to get pixels of splat texture", 0, "", __LINE__, kLogError, context);
            }
            if (m_MaterialRequiresSmoothness && !HasAlphaTextureFormat(TextureFormat(texture->GetCurrentFormat())))
            {
                // The colour map carries smoothness in alpha. Textures with an alpha channel bring
                // their own; the others get the layer's single value, truncated: 0.5 becomes 127.
                const uint8_t alpha = uint8_t(std::clamp(TruncToInt(double(splat.smoothness) * 255.0), 0, 255));
                for (ColorRGBA32& texel : sampler.pixels)
                    texel.a = alpha;
            }
            sampler.Setup(mw, mh, tilesX, tilesZ, offX, offZ, side);
            continue;
        }
        if (texture != nullptr)
            LogMessage(FormatString("TerrainData is missing splat texture %d(%s), make sure it is marked for read/write in the importer.", int32_t(layer),
                           texture->GetName())
                           .c_str(),
                0, "", __LINE__, kLogError, context);
        else if (Texture2D* normal = FindTexture(splat.normalMap.instanceID))
            LogMessage(FormatString("TerrainData is missing splat texture %d(but has normal map %s)", int32_t(layer), normal->GetName()).c_str(), 0, "",
                __LINE__, kLogError, context);
        else
            LogMessage(FormatString("TerrainData is missing splat texture %d.", int32_t(layer)).c_str(), 0, "", __LINE__, kLogError, context);
        // The layer still takes part with its weight, so a missing texture shows as white where it
        // was painted and the other layers' shares stay the same.
        sampler.SetupWhite();
    }

    const int32_t colorSpace = GetActiveColorSpace();
    // Linear blending needs both a linear project and at least one readable layer texture with a
    // stored colour space other than 0; in the other cases bytes are blended as they are.
    const bool linear = anySRGB && colorSpace == kLinearColorSpace;
    const int32_t storedColorSpace = anySRGB ? 1 : 0;
    // Compared before the next statement overwrites the stored value; afterwards the two would be
    // equal and the texture would not be made anew.
    const bool changesColorSpace = colorSpace == kLinearColorSpace && storedColorSpace != m_Basemap->GetStoredColorSpace();
    m_Basemap->SetStoredColorSpaceNoApply(storedColorSpace);
    // The device keeps a texture's colour format once it is made: in a linear project a
    // new colour space needs the texture made anew (its device texture released).
    if (changesColorSpace)
        m_Basemap->InitTexture(side, side, kBaseMapFormat, kTexInitMipChain, 1);
    // Runs after the smoothness has been written into alpha, because the floats are derived from
    // the final texels. It is skipped for gamma blending, as four floats take 16 bytes a texel
    // against 4.
    if (linear)
        for (BasemapLayerSampler& sampler : samplers)
            sampler.FillLinear();

    dynamic_array<uint8_t> weights(kMemDynamicArray);
    GetAlphamapBytes(weights, threaded);
    // Read only now, since GetAlphamapBytes may have corrected the member. The same clamp as there
    // keeps weightSide x weightSide x layers equal to the size of the byte array.
    const int32_t weightSide = std::clamp(m_AlphamapResolution, 0, kMaxAlphamapResolution);

    // Comes before the image reference is taken, which has to point into the storage the texture
    // keeps.
    m_Basemap->UnshareTextureData();
    ImageReference image;
    if (m_Basemap->GetWritableImageReference(image, 0, 0))
        BlendBasemap(image, samplers.data(), samplers.size(), weights.data(), weightSide, linear);
    m_SpecularMetallicBasemap->UnshareTextureData();
    ImageReference specular;
    if (m_SpecularMetallicBasemap->GetWritableImageReference(specular, 0, 0))
    {
        dynamic_array<ColorRGBA32> colors(m_Splats.size(), kMemTempAlloc);
        auto toByte = [](float v) { return uint8_t(TruncToInt(double(std::clamp(v, 0.0f, 1.0f)) * 255.0 + 0.5)); };
        for (size_t layer = 0; layer < m_Splats.size(); ++layer)
        {
            const Vector4f& value = m_Splats[layer].specularMetallic;
            // With the metallic switch on, w is repeated in red, green and blue; otherwise x, y
            // and z are the specular colour. Alpha is 255 for each layer, so the blended alpha
            // reflects the sum of the weights.
            colors[layer] = m_MaterialRequiresMetallic ? ColorRGBA32(toByte(value.w), toByte(value.w), toByte(value.w), 255)
                                                       : ColorRGBA32(toByte(value.x), toByte(value.y), toByte(value.z), 255);
        }
        BlendSpecularBasemap(specular, colors.data(), colors.size(), weights.data(), weightSide);
    }
    // The blends wrote level 0 only, so the smaller levels have to be rebuilt from it before the
    // upload.
    for (Texture2D* texture : {m_Basemap, m_SpecularMetallicBasemap})
    {
        ApplyBasemapSettings(*texture);
        texture->RebuildMipMap();
    }
    if (!threaded)
        IntegrateBasemaps(m_Basemap, m_SpecularMetallicBasemap);
    // Stores the value read before blending rather than asking again, so a switch made in the
    // meantime is still noticed by GetBasemap.
    m_ColorSpace = colorSpace;
    m_BasemapDirty = false;
}

// The texture comes from Object::Produce, and both callers store its instance id in
// m_AlphaTextures. Null means that it could not be made or sized; a texture that fails to resize
// is deleted here, so the caller has nothing to release.
Texture2D* SplatDatabase::CreateAlphamapTexture(const ColorRGBA& weights)
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    if (texture == nullptr)
        return nullptr;
    texture->Reset();
    texture->Awake(0);
    // At least 1, so that a resolution of 0 still gives a texture that can be filled.
    const int32_t side = std::clamp(m_AlphamapResolution, 1, kMaxAlphamapResolution);
    if (!texture->ResizeWithFormat(side, side, kAlphamapFormat, true))
    {
        DeleteObject(texture);
        return nullptr;
    }
    GLTextureSettings& settings = texture->GetSettings();
    settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
    FillAlphamapTexture(*texture, weights);
    // SetSplatPrototypes calls this before it appends the entry, so there the count equals the new
    // entry's index and the first texture is SplatAlpha 0.
    texture->SetName(FormatString("SplatAlpha %u", uint32_t(m_AlphaTextures.size())).c_str());
    return texture;
}

void SplatDatabase::EnsureAlphamapTextures()
{
    // Rounded up to whole textures of four layers: 4 layers need 1, 5 need 2.
    const size_t wanted = (m_Splats.size() + 3) / 4;
    for (size_t i = 0; i < wanted && i < m_AlphaTextures.size(); ++i)
    {
        // A texture that resolves keeps its painted weights; only a missing one is replaced by the
        // initial weights.
        if (ResolveTexture(m_AlphaTextures[i].instanceID) != nullptr)
            continue;
        if (Texture2D* texture = CreateAlphamapTexture(InitialWeights(i)))
            m_AlphaTextures[i].instanceID = texture->GetInstanceID();
        m_BasemapDirty = true;
    }
}

void SplatDatabase::AwakeFromLoad()
{
    // Has to come first: the computation below reads the weights from these textures.
    EnsureAlphamapTextures();
    // Base maps the loading thread computed only lack their ids and upload.
    if (m_Basemap != nullptr && m_Basemap->GetInstanceID() == 0)
        IntegrateBasemaps(m_Basemap, m_SpecularMetallicBasemap);
    else
        RecalculateBasemap(false);
}

// Painted weights are not rescaled: each texture that can be resized is refilled with its initial
// weights, so layer 0 covers the whole terrain again.
void SplatDatabase::SetAlphamapResolution(int32_t resolution)
{
    m_AlphamapResolution = resolution;
    const int32_t side = std::clamp(resolution, 1, kMaxAlphamapResolution);
    for (size_t i = 0; i < m_AlphaTextures.size(); ++i)
    {
        Texture2D* texture = ResolveTexture(m_AlphaTextures[i].instanceID);
        if (texture == nullptr || !texture->ResizeWithFormat(side, side, kAlphamapFormat, true))
            continue;
        FillAlphamapTexture(*texture, InitialWeights(i));
    }
    RecalculateBasemap(false);
}

// The value is stored as given; RecalculateBasemap applies the limits, and EnsureBasemapTexture
// resizes the existing maps.
void SplatDatabase::SetBaseMapResolution(int32_t resolution)
{
    m_BaseMapResolution = resolution;
    RecalculateBasemap(false);
}

// Weights stay with their layer's position, not with its prototype: reordering the list leaves the
// painted channels where they are. Going from 4 layers to 5 adds a texture of zeros, and going
// back deletes it along with its weights.
void SplatDatabase::SetSplatPrototypes(const dynamic_array<SplatPrototype>& prototypes)
{
    const size_t wanted = (prototypes.size() + 3) / 4;
    while (m_AlphaTextures.size() < wanted)
    {
        Texture2D* texture = CreateAlphamapTexture(InitialWeights(m_AlphaTextures.size()));
        TerrainTextureReference reference;
        // A failed creation is recorded as id 0, so the loop still ends and entry i keeps holding
        // layers 4i to 4i + 3.
        reference.instanceID = texture != nullptr ? texture->GetInstanceID() : 0;
        m_AlphaTextures.push_back(reference);
    }
    if (m_AlphaTextures.size() > wanted)
    {
        // The surplus textures are deleted before the list is cut, as their ids are found only
        // there.
        for (size_t i = wanted; i < m_AlphaTextures.size(); ++i)
            if (Texture2D* texture = ResolveTexture(m_AlphaTextures[i].instanceID))
                DeleteObject(texture);
        m_AlphaTextures.resize_uninitialized(wanted);
    }
    m_Splats.assign(prototypes.begin(), prototypes.end());
    RecalculateBasemap(false);
}

// Fills out row by row with one float per layer, the layer fastest, in the layout of the rectangle
// as requested. Texels outside the map are left untouched in out.
void SplatDatabase::GetAlphamaps(int32_t x, int32_t y, int32_t width, int32_t height, float* out) const
{
    const int32_t layers = GetLayerCount();
    // Kept before ClipRectangle shrinks width, because rows in the caller's buffer stay as long as
    // requested.
    const int32_t rowLength = width;
    int32_t skipX = 0, skipY = 0;
    if (out == nullptr || layers == 0 || width <= 0 || height <= 0 || !ClipRectangle(m_AlphamapResolution, x, y, width, height, skipX, skipY))
        return;
    const int32_t context = ContextOf(m_TerrainData);
    dynamic_array<ColorRGBA> block(size_t(width) * size_t(height), kMemTempAlloc);
    for (size_t i = 0; i < m_AlphaTextures.size(); ++i)
    {
        const int64_t n = std::min<int64_t>(int64_t(layers) - 4 * int64_t(i), 4);
        if (n <= 0)
            break;
        const Texture2D* texture = ResolveTexture(m_AlphaTextures[i].instanceID);
        bool read = false;
        if (texture == nullptr)
            LogMessage(FormatString("splatdatabase alphamap %d is null", int32_t(i)).c_str(), 0, "", __LINE__, kLogError, context);
        else if (x + width <= texture->GetDataWidth() && y + height <= texture->GetDataHeight())
            read = texture->GetPixels(x, y, width, height, 0, block.data(), 0);
        // A missing, too small or unreadable texture gives zeros for its layers; without this the
        // block would still hold the previous entry's texels.
        if (!read)
            std::fill(block.begin(), block.end(), ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f));
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c)
            {
                const ColorRGBA& texel = block[size_t(r) * size_t(width) + size_t(c)];
                const float channels[4] = {texel.r, texel.g, texel.b, texel.a};
                // For a request of width 10 at x = -3 with 6 layers, the first texel read belongs
                // to column 3, so entry 1 starts at float (0 x 10 + 3) x 6 + 4 = 22.
                float* target = out + (size_t(r + skipY) * size_t(rowLength) + size_t(c + skipX)) * size_t(layers) + 4 * i;
                for (int64_t k = 0; k < n; ++k)
                    target[k] = channels[k];
            }
    }
}

// The counterpart of GetAlphamaps, with the same buffer layout and clipping. Weights are stored as
// given, without being normalised to a sum of 1.
void SplatDatabase::SetAlphamaps(int32_t x, int32_t y, int32_t width, int32_t height, const float* in)
{
    const int32_t layers = GetLayerCount();
    const int32_t rowLength = width;
    int32_t skipX = 0, skipY = 0;
    // Only marks the base maps, so a series of edits costs one blend at the next
    // RecalculateBasemapIfDirty. The flag is set even when the rectangle turns out empty.
    m_BasemapDirty = true;
    if (in == nullptr || width <= 0 || height <= 0 || !ClipRectangle(m_AlphamapResolution, x, y, width, height, skipX, skipY))
        return;
    const int32_t context = ContextOf(m_TerrainData);
    dynamic_array<ColorRGBA> block(size_t(width) * size_t(height), kMemTempAlloc);
    for (size_t i = 0; i < m_AlphaTextures.size(); ++i)
    {
        const int64_t n = std::min<int64_t>(int64_t(layers) - 4 * int64_t(i), 4);
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c)
            {
                // Channels past the last layer are written as 0: with 6 layers, blue and alpha of
                // entry 1.
                float channels[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                const float* source = in + (size_t(r + skipY) * size_t(rowLength) + size_t(c + skipX)) * size_t(layers) + 4 * i;
                for (int64_t k = 0; k < n; ++k)
                    channels[k] = source[k];
                block[size_t(r) * size_t(width) + size_t(c)] = ColorRGBA(channels[0], channels[1], channels[2], channels[3]);
            }
        Texture2D* texture = ResolveTexture(m_AlphaTextures[i].instanceID);
        if (texture == nullptr)
        {
            LogMessage(FormatString("splatdatabase alphamap %d is null", int32_t(i)).c_str(), 0, "", __LINE__, kLogError, context);
            continue;
        }
        // A texture smaller than the resolution setting is skipped as a whole rather than written
        // in part.
        if (x + width > texture->GetDataWidth() || y + height > texture->GetDataHeight())
            continue;
        texture->SetPixels(x, y, width, height, width * height, block.data(), 0, 0);
        texture->Apply(true, false);
    }
}
