#include "Runtime/sprites/SpriteAtlas.h"

#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/sprites/Sprite.h"

#include <algorithm>
#include <cstring>

TypeRecord SpriteAtlas::s_TypeRecord;

void SpriteAtlas::AddPackedSprite(int32_t spriteInstanceID, const EngineString& name)
{
    m_PackedSprites.push_back(spriteInstanceID);
    m_PackedSpriteNames.push_back(name);
}

bool SpriteAtlas::CanBindTo(const Sprite* sprite) const
{
    return sprite != nullptr && std::find(m_PackedSprites.begin(), m_PackedSprites.end(), sprite->GetInstanceID()) != m_PackedSprites.end();
}

void SpriteAtlas::FindPackedSpritesByName(dynamic_array<int32_t>& out, const EngineString& name, bool firstOnly) const
{
    for (size_t i = 0; i < m_PackedSprites.size(); ++i)
    {
        const EngineString& packed = m_PackedSpriteNames[i];
        if (packed.size() != name.size() || std::memcmp(packed.c_str(), name.c_str(), name.size()) != 0)
            continue;
        out.push_back(m_PackedSprites[i]);
        if (firstOnly)
            return;
    }
}

SpriteAtlasManager& GetSpriteAtlasManager()
{
    static SpriteAtlasManager s_Manager;
    return s_Manager;
}

void SpriteAtlasManager::Register(int32_t atlasInstanceID)
{
    if (std::find(atlases.begin(), atlases.end(), atlasInstanceID) == atlases.end())
        atlases.push_back(atlasInstanceID);
}

void RegisterSpriteAtlasType()
{
    if (SpriteAtlas::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&SpriteAtlas::s_TypeRecord, &NamedObject::s_TypeRecord, "SpriteAtlas",
        "", SpriteAtlas::kClassID, int32_t(sizeof(SpriteAtlas)), false, false);
    s_Info.factory = ProduceObjectOfClass<SpriteAtlas>;
    TypeRegistry::RegisterType(s_Info);
}
