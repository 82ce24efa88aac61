/*
 * Keeps the texture mapping of a set of packed sprites and hands it out by render-data key or
 * finds sprite ids by name. A sprite looks up its record with FindRenderData, and CopyTo then
 * writes that record into the sprite's render data. Names and sprite ids sit in two parallel lists
 * joined by index, while the records live in a separate map, so a sprite can be listed without
 * having a record.
 */
#include "Runtime/sprites/SpriteAtlas.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/sprites/Sprite.h"

#include <algorithm>
#include <cstring>

TypeRecord SpriteAtlas::s_TypeRecord;

// Overwrites settingsRaw whole, so the sprite's settings byte, tight-mesh bit included, comes from
// the atlas afterwards. The mesh is not touched.
void SpriteAtlasData::CopyTo(SpriteRenderData& data) const
{
    data.texture = texture;
    data.alphaTexture = alphaTexture;
    data.textureRect = textureRect;
    data.textureRectOffset = textureRectOffset;
    data.atlasRectOffset = atlasRectOffset;
    data.uvTransform = uvTransform;
    data.downscaleMultiplier = downscaleMultiplier;
    data.settingsRaw = settingsRaw;
}

SpriteAtlas::SpriteAtlas(MemoryLabel label, CreationMode mode) : NamedObject(label, mode), m_RenderDataMap(label)
{
}

void SpriteAtlas::AddPackedSprite(int32_t spriteInstanceID, const EngineString& name)
{
    // Both lists grow together so that one index names the same sprite in each; pushing to one
    // alone would shift later name lookups.
    m_PackedSprites.push_back(spriteInstanceID);
    m_PackedSpriteNamesToIndex.push_back(name);
}

void SpriteAtlas::GetSpriteIDsByName(dynamic_array<int32_t>& out, const EngineString& name, bool firstOnly) const
{
    // Stored atlases hold one name per sprite; a stream that gives more names than
    // sprites must not lead past the sprites.
    const size_t count = std::min(m_PackedSprites.size(), m_PackedSpriteNamesToIndex.size());
    for (size_t i = 0; i < count; ++i)
    {
        const EngineString& packed = m_PackedSpriteNamesToIndex[i];
        // The length test comes first, so memcmp stays inside both strings and "tree" does not
        // match "tree_2". Matches are appended to out, which is not cleared.
        if (packed.size() != name.size() || std::memcmp(packed.c_str(), name.c_str(), name.size()) != 0)
            continue;
        out.push_back(m_PackedSprites[i]);
        if (firstOnly)
            return;
    }
}

const SpriteAtlasData* SpriteAtlas::FindRenderData(const Sprite& sprite) const
{
    return m_RenderDataMap.find(sprite.GetRenderDataKey());
}

bool SpriteAtlas::CanBindTo(const Sprite* sprite) const
{
    return sprite != nullptr && FindRenderData(*sprite) != nullptr;
}

void SpriteAtlas::AddRenderData(const SpriteRenderDataKey& key, const SpriteAtlasData& data)
{
    // Inserting does not replace: adding a second record under the same key leaves the first in
    // force.
    m_RenderDataMap.insert(std::make_pair(key, data));
}

namespace
{
// A packed sprite's stored reference ("PPtr<Sprite>").
inline constexpr char kPackedSpriteReferenceString[] = "PPtr<Sprite>";
using SpriteAtlasSpriteReference = ReferenceByID<kPackedSpriteReferenceString>;

// The two lists are stored with the stream aligned right after their "Array" (inside
// the "vector"), which the type tree records on the "Array" node; the other transfers
// align after the field, at the same place.
template<class TransferFunction, class Element>
void TransferArrayAlignedInside(TransferFunction& transfer, dynamic_array<Element>& values, const char* name)
{
    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        transfer.BeginTransfer(name, CommonString::Vector(), &values, 0);
        transfer.TransferSTLStyleArray(values);
        transfer.Align();
        transfer.EndTransfer();
    }
    else
    {
        transfer.Transfer(values, name);
    }
}
} // namespace

template<class TransferFunction>
void SpriteAtlas::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    dynamic_array<SpriteAtlasSpriteReference> sprites(kMemTempAlloc);
    if constexpr (!TransferFunction::IsReading())
    {
        // Ids are wrapped as references for the transfer, in a temporary list of the same length,
        // so the remapping branch below can copy them back index by index.
        sprites.resize_initialized(m_PackedSprites.size());
        for (size_t i = 0; i < m_PackedSprites.size(); ++i)
            sprites[i].instanceID = m_PackedSprites[i];
    }
    TransferArrayAlignedInside(transfer, sprites, "m_PackedSprites");
    // When a type tree is generated the helper has already aligned inside the list, so aligning
    // here is left to the other transfers.
    if constexpr (!TransferFunction::IsGeneratingTypeTree())
        transfer.Align();
    // Reading or remapping stores the references back; a read that does not find the
    // field leaves the list as it was.
    if constexpr (TransferFunction::IsReading())
    {
        bool present = true;
        // A safe read can meet data without this field, in which case the empty temporary list
        // must not wipe the ids already held. Other reads count the field as present.
        if constexpr (TransferFunction::IsSafeReading())
            present = transfer.DidReadLastField();
        if (present)
        {
            m_PackedSprites.clear();
            for (const SpriteAtlasSpriteReference& sprite : sprites)
                m_PackedSprites.push_back(sprite.instanceID);
        }
    }
    else if constexpr (!TransferFunction::IsWriting() && !TransferFunction::IsGeneratingTypeTree())
    {
        for (size_t i = 0; i < m_PackedSprites.size(); ++i)
            m_PackedSprites[i] = sprites[i].instanceID;
    }
    TransferArrayAlignedInside(transfer, m_PackedSpriteNamesToIndex, "m_PackedSpriteNamesToIndex");
    transfer.Align();
    transfer.Transfer(m_RenderDataMap, "m_RenderDataMap");
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Transfer(m_IsVariant, "m_IsVariant");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SpriteAtlas)

void RegisterSpriteAtlasType()
{
    // A type id other than -1 means the type is already registered, so repeated calls do nothing.
    if (SpriteAtlas::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&SpriteAtlas::s_TypeRecord, &NamedObject::s_TypeRecord, "SpriteAtlas",
        "", SpriteAtlas::kClassID, int32_t(sizeof(SpriteAtlas)), false, false);
    s_Info.factory = ProduceObjectOfClass<SpriteAtlas>;
    TypeRegistry::RegisterType(s_Info);
}
