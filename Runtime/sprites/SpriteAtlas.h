#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/sprites/SpriteRenderDataKey.h"
#include "Runtime/utilities/EngineHashMap.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Sprite;

// Where one packed sprite lies in the atlas texture: the eight fields a sprite bound to
// the atlas copies into its render data. Stored as "SpriteAtlasData" with settingsRaw
// last (the render data stores it after atlasRectOffset).
struct SpriteAtlasData
{
    int32_t texture = 0;
    int32_t alphaTexture = 0;
    Rectf textureRect;
    Vector2f textureRectOffset = Vector2f(0.0f, 0.0f);
    Vector2f atlasRectOffset = Vector2f(0.0f, 0.0f);
    Vector4f uvTransform = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    float downscaleMultiplier = 0.0f;
    uint32_t settingsRaw = 0;

    // The eight fields into a render data.
    void CopyTo(SpriteRenderData& data) const;

    static const char* GetTypeString() { return "SpriteAtlasData"; }
    static constexpr size_t kMinimumSerializedSize = 80;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        SpriteTextureReference reference;
        reference.instanceID = texture;
        transfer.Transfer(reference, "texture");
        texture = reference.instanceID;
        reference.instanceID = alphaTexture;
        transfer.Transfer(reference, "alphaTexture");
        alphaTexture = reference.instanceID;
        SpriteStoredRect rect;
        rect.rect = textureRect;
        transfer.Transfer(rect, "textureRect");
        textureRect = rect.rect;
        transfer.Transfer(textureRectOffset, "textureRectOffset");
        transfer.Transfer(atlasRectOffset, "atlasRectOffset");
        transfer.Transfer(uvTransform, "uvTransform");
        transfer.Transfer(downscaleMultiplier, "downscaleMultiplier");
        transfer.Transfer(settingsRaw, "settingsRaw");
    }
};

// The atlas's render-data map: one record per packed sprite's render-data key.
typedef EngineHashMap<SpriteRenderDataKey, SpriteAtlasData, SpriteRenderDataKeyHasher> SpriteAtlasRenderDataMap;

// Stored as a "map": the count, then (key, record) pairs; a key read twice keeps its
// first record.
template<>
struct SerializeTraits<SpriteAtlasRenderDataMap>
{
    typedef std::pair<SpriteRenderDataKey, SpriteAtlasData> value_type;
    static const char* GetTypeString() { return "map"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(SpriteAtlasRenderDataMap& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleMap(data, 0);
    }
    static void Insert(SpriteAtlasRenderDataMap& data, value_type& element) { data.insert(element); }
};

// A packed set of sprites (class 687078895): the packed sprites by instance id with
// their names, the texture mapping of each by its render-data key, whether it is a
// variant of another atlas, and its tag. Filled by a read (possibly on the loading
// thread), then only read, on the main thread. Stored as the name, "m_PackedSprites",
// "m_PackedSpriteNamesToIndex", "m_RenderDataMap", "m_Tag", "m_IsVariant".
class SpriteAtlas final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 687078895;

    SpriteAtlas(MemoryLabel label, CreationMode mode);
    ~SpriteAtlas() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddPackedSprite(int32_t spriteInstanceID, const EngineString& name);
    const dynamic_array<int32_t>& GetPackedSprites() const { return m_PackedSprites; }
    size_t GetPackedSpriteCount() const { return m_PackedSprites.size(); }
    int32_t GetPackedSprite(size_t index) const { return m_PackedSprites[index]; }
    // Appends the ids of the packed sprites of that name (same length, same bytes),
    // in index order, stopping after the first when asked. Names without a sprite at
    // their index are not matched.
    void GetSpriteIDsByName(dynamic_array<int32_t>& out, const EngineString& name, bool firstOnly) const;

    // The record stored under the sprite's render-data key, null when there is none.
    // Valid until the atlas is read again or destroyed.
    const SpriteAtlasData* FindRenderData(const Sprite& sprite) const;
    // Null sprites cannot bind.
    bool CanBindTo(const Sprite* sprite) const;
    // Keeps the record of a key already present.
    void AddRenderData(const SpriteRenderDataKey& key, const SpriteAtlasData& data);
    const SpriteAtlasRenderDataMap& GetRenderDataMap() const { return m_RenderDataMap; }

    const EngineString& GetTag() const { return m_Tag; }
    bool IsVariant() const { return m_IsVariant; }

    bool m_IsVariant = false;
    EngineString m_Tag;

private:
    SpriteAtlasRenderDataMap m_RenderDataMap;
    dynamic_array<int32_t> m_PackedSprites{kMemDynamicArray};
    dynamic_array<EngineString> m_PackedSpriteNamesToIndex{kMemDynamicArray};
};

void RegisterSpriteAtlasType();
