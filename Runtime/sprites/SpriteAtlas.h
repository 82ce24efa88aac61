#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class Sprite;

// A packed set of sprites (class 687078895): the packed sprites by instance id with
// their names, whether it is a variant of another atlas, and its tag. Main thread.
class SpriteAtlas final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 687078895;

    SpriteAtlas(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}
    ~SpriteAtlas() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    void AddPackedSprite(int32_t spriteInstanceID, const EngineString& name);
    size_t GetPackedSpriteCount() const { return m_PackedSprites.size(); }
    int32_t GetPackedSprite(size_t index) const { return m_PackedSprites[index]; }
    // True when the sprite is one of the packed sprites (their render data is the atlas's).
    bool CanBindTo(const Sprite* sprite) const;
    // Appends the ids of the packed sprites of that name (same length, same bytes),
    // stopping after the first when asked.
    void FindPackedSpritesByName(dynamic_array<int32_t>& out, const EngineString& name, bool firstOnly) const;

    bool m_IsVariant = false;
    EngineString m_Tag;

private:
    dynamic_array<int32_t> m_PackedSprites{kMemDynamicArray};
    std::vector<EngineString> m_PackedSpriteNames;
};

// The registered atlases and the switch the atlas calls turn off while they clone sprites
// (a clone must not request its atlas again). Main thread.
struct SpriteAtlasManager
{
    bool requestsEnabled = true;
    dynamic_array<int32_t> atlases{kMemDynamicArray};
    void Register(int32_t atlasInstanceID);
};

SpriteAtlasManager& GetSpriteAtlasManager();

void RegisterSpriteAtlasType();
