#include "tools/quarn-fixture/TerrainFixtures.h"

#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/Texture2D.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kHillResolution = 65;
constexpr int32_t kAlphamapResolution = 64;

// The hill's normalized height at (u, v): a round top near the far side.
float HillHeight(float u, float v)
{
    const float du = u - 0.5f, dv = v - 0.72f;
    return std::exp(-(du * du + dv * dv) / 0.045f);
}

template<class T>
T* Produce()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}

// A 32 x 32 layer texture: the colour with a faint grain of 8 x 8 texel cells, so that
// the tiling shows.
Texture2D* MakeLayerTexture(const char* name, const uint8_t rgb[3])
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    texture->SetName(name);
    if (!texture->InitTexture(32, 32, 4, kTexInitMipChain))
    {
        DeleteObject(texture);
        return nullptr;
    }
    ImageReference level;
    texture->GetWritableImageReference(level, 0, 0);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
        {
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            const int32_t shade = ((x / 8) + (y / 8)) % 2 == 0 ? 0 : -28;
            for (int32_t c = 0; c < 3; ++c)
                texel[c] = uint8_t(std::clamp(int32_t(rgb[c]) + shade, 0, 255));
            texel[3] = 255;
        }
    texture->RebuildMipMap();
    return texture;
}

// Red weighs the green layer, green the grey one: grey where the hill is steep or high.
Texture2D* MakeAlphamap(bool flat)
{
    Texture2D* texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject,
        CreationMode::Default));
    texture->SetName("SplatAlpha 0");
    if (!texture->InitTexture(kAlphamapResolution, kAlphamapResolution, 4, kTexInitNone))
    {
        DeleteObject(texture);
        return nullptr;
    }
    ImageReference level;
    texture->GetWritableImageReference(level, 0, 0);
    for (int32_t y = 0; y < kAlphamapResolution; ++y)
        for (int32_t x = 0; x < kAlphamapResolution; ++x)
        {
            const float u = (float(x) + 0.5f) / kAlphamapResolution, v = (float(y) + 0.5f) / kAlphamapResolution;
            // Flat: a grey band across the middle instead.
            const float h = flat ? (std::fabs(v - 0.5f) < 0.08f ? 1.0f : 0.0f) : HillHeight(u, v);
            const float grey = std::clamp((h - 0.3f) / 0.3f, 0.0f, 1.0f);
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            texel[0] = uint8_t((1.0f - grey) * 255.0f + 0.5f);
            texel[1] = uint8_t(255 - texel[0]);
            texel[2] = 0;
            texel[3] = 0;
        }
    return texture;
}
} // namespace

bool AddTerrainSampleAssets(SerializedFileWriter& writer, bool flat, std::vector<Object*>& made)
{
    const uint8_t green[3] = {86, 150, 62};
    const uint8_t grey[3] = {142, 138, 130};
    Texture2D* greenTexture = MakeLayerTexture("Grass", green);
    Texture2D* greyTexture = MakeLayerTexture("Rock", grey);
    Texture2D* alphamap = MakeAlphamap(flat);
    TerrainData* hill = CreateTerrainData();
    for (Object* object : {static_cast<Object*>(greenTexture), static_cast<Object*>(greyTexture), static_cast<Object*>(alphamap),
             static_cast<Object*>(hill)})
        if (object != nullptr)
            made.push_back(object);
    if (greenTexture == nullptr || greyTexture == nullptr || alphamap == nullptr || hill == nullptr)
        return false;
    hill->SetName("Hill");
    Heightmap& map = hill->GetHeightmap();
    map.SetResolution(kHillResolution);
    map.SetSize(Vector3f(40.0f, 6.0f, 40.0f));
    std::vector<float> heights(size_t(kHillResolution) * kHillResolution, 0.0f);
    if (!flat)
        for (int32_t y = 0; y < kHillResolution; ++y)
            for (int32_t x = 0; x < kHillResolution; ++x)
                heights[size_t(y) * kHillResolution + size_t(x)] = HillHeight(float(x) / (kHillResolution - 1), float(y) / (kHillResolution - 1));
    map.SetHeights(0, 0, kHillResolution, kHillResolution, heights.data(), false);
    SplatDatabase& splats = hill->GetSplatDatabase();
    for (Texture2D* layer : {greenTexture, greyTexture})
    {
        SplatPrototype prototype;
        prototype.texture.instanceID = layer->GetInstanceID();
        prototype.tileSize = Vector2f(5.0f, 5.0f);
        splats.m_Splats.push_back(prototype);
    }
    TerrainTextureReference alpha;
    alpha.instanceID = alphamap->GetInstanceID();
    splats.m_AlphaTextures.push_back(alpha);
    splats.m_AlphamapResolution = kAlphamapResolution;
    writer.AddObject(kTerrainGreenLocalID, *greenTexture);
    writer.AddObject(kTerrainGreyLocalID, *greyTexture);
    writer.AddObject(kTerrainAlphamapLocalID, *alphamap);
    LocalFileIdentifiers local({{greenTexture->GetInstanceID(), kTerrainGreenLocalID}, {greyTexture->GetInstanceID(), kTerrainGreyLocalID},
        {alphamap->GetInstanceID(), kTerrainAlphamapLocalID}});
    writer.AddObject(kTerrainHillLocalID, *hill);
    return true;
}

std::vector<Object*> MakeTerrainSampleGround(int32_t hillReference)
{
    GameObject* ground = Produce<GameObject>();
    ground->SetName("Ground");
    ground->SetSelfActiveInternal(true);
    Transform* transform = Produce<Transform>();
    transform->SetSerializedPose(Vector3f(-20.0f, -2.0f, -10.0f), Quaternionf::identity, Vector3f(1.0f, 1.0f, 1.0f));
    ground->AppendComponentEntry(transform);
    Terrain* terrain = Produce<Terrain>();
    terrain->SetTerrainData(hillReference);
    // The legacy diffuse surface: the built-in resources' "Nature/Terrain/Diffuse".
    terrain->SetMaterialType(1);
    ground->AppendComponentEntry(terrain);
    return {ground, transform, terrain};
}
