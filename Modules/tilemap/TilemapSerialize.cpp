// The stored form of a Tilemap.
#include "Modules/tilemap/Tilemap.h"

#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TransferFlags.h"

#include <vector>

namespace
{
constexpr uint32_t kContainerMetaFlags = 0x800001;
constexpr uint32_t kPropertyMetaFlags = 0x800000;
// The extra bit of the int3_storage, ColorRGBA and Vector3f nodes: on the node alone,
// not inherited by the components it holds.
constexpr uint32_t kVectorMetaBit = 0x200000;
// The colours' r, g, b and a.
constexpr uint32_t kColorComponentMetaFlags = 0x1;

// A cell, colour or vector: described with the given flags, which its components
// inherit; then the node alone gains the vector bit and its components the
// component flags.
template<class TransferFunction, typename T>
void TransferVectorValue(TransferFunction& transfer, T& value, const char* name, uint32_t metaFlags, uint32_t componentMetaFlags = 0)
{
    // The value goes through the transfer first, for every kind of transfer; what follows only
    // adjusts the description in a type tree.
    transfer.Transfer(value, name, metaFlags);
    // A compile-time test, because only the type-tree transfer needs to offer nodes; the other
    // transfers never compile this block.
    if constexpr (TransferFunction::IsGeneratingTypeTree())
    {
        // The value just described was appended under the current node, so it is that node's last
        // child.
        TypeTreeIterator node = transfer.GetCurrentNode().FirstChild().LastSibling();
        // Set after the transfer on purpose: passed in with metaFlags, the bit would be inherited
        // by the components too.
        node->m_MetaFlag |= kVectorMetaBit;
        for (TypeTreeIterator component = node.FirstChild(); component; component = component.NextSibling())
            component->m_MetaFlag |= componentMetaFlags;
    }
}

// Named arrays, since a string literal cannot be a template argument; each one gives its reference
// type a distinct stored type name.
inline constexpr char kSpriteReferenceTypeString[] = "PPtr<Sprite>";
inline constexpr char kGameObjectReferenceTypeString[] = "PPtr<GameObject>";
using SpriteReference = ReferenceByID<kSpriteReferenceTypeString>;
using GameObjectReference = ReferenceByID<kGameObjectReferenceTypeString>;

// A container stored as "vector" whose array is followed by an alignment.
template<typename Container>
struct AlignedArray
{
    // A reference, not a copy: a read through the wrapper fills the wrapped container itself,
    // which must outlive the wrapper.
    Container& data;
};

// A vector of pairs stored as "map".
template<typename Element>
struct StoredMap
{
    // A plain vector keeps the stored order and can hold the same cell twice; duplicates are
    // settled only when the elements go into the live map.
    std::vector<Element> elements;
};

// The stored part of a cell's record. The order of the calls in Transfer is the binary layout, so
// moving one breaks data written before, and the names are what a by-name read matches.
struct StoredTile
{
    static const char* GetTypeString() { return "Tile"; }
    // Four indices of 4 bytes make 16, the reference takes 12, and flags and collider type 4 each:
    // 36 in all.
    static constexpr size_t kMinimumSerializedSize = 36;
    uint32_t tileIndex = 0;
    // Sprite, matrix and colour may be absent, so they start at the no-index mark, while the tile
    // index starts at 0 because each cell has to name an asset.
    uint32_t spriteIndex = kNoTileIndex;
    uint32_t matrixIndex = kNoTileIndex;
    uint32_t colorIndex = kNoTileIndex;
    GameObjectReference objectToInstantiate;
    int32_t flags = 0;
    int32_t colliderType = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(tileIndex, "m_TileIndex");
        transfer.Transfer(spriteIndex, "m_TileSpriteIndex");
        transfer.Transfer(matrixIndex, "m_TileMatrixIndex");
        transfer.Transfer(colorIndex, "m_TileColorIndex");
        transfer.Transfer(objectToInstantiate, "m_ObjectToInstantiate");
        transfer.Transfer(flags, "m_TileFlags");
        transfer.Transfer(colliderType, "m_ColliderType");
    }
};

struct StoredAnimation
{
    static const char* GetTypeString() { return "TileAnimationData"; }
    // With no frames: 4 bytes for the array's length, 4 for speed, 4 for the offset, and the bool
    // padded from 1 to 4, which makes 16.
    static constexpr size_t kMinimumSerializedSize = 16;
    std::vector<SpriteReference> sprites;
    float speed = 1.0f;
    float timeOffset = 0.0f;
    bool looping = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The wrapper lives only for this call, but it refers to the member, so the frames read
        // end up in sprites.
        AlignedArray<std::vector<SpriteReference>> frames{sprites};
        transfer.Transfer(frames, "m_AnimatedSprites");
        transfer.Transfer(speed, "m_AnimationSpeed");
        transfer.Transfer(timeOffset, "m_AnimationTimeOffset");
        transfer.Transfer(looping, "m_IsLooping");
        // The bool takes one byte; padding after it makes the next cell in the map start on a
        // 4-byte boundary again.
        transfer.Align();
    }
};

// One key and value of a stored map, for tiles and animations alike.
template<typename Value>
struct StoredCell
{
    static const char* GetTypeString() { return CommonString::Pair(); }
    // The cell is three 4-byte integers, so a tile pair takes at least 12 + 36 = 48 bytes and an
    // animation pair 12 + 16 = 28.
    static constexpr size_t kMinimumSerializedSize = 12 + Value::kMinimumSerializedSize;
    Vector3Int cell;
    Value value;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferVectorValue(transfer, cell, CommonString::First(), 0);
        transfer.Transfer(value, CommonString::Second());
    }
};

// A palette entry; references are stored as the given reference type.
template<typename Stored>
struct StoredEntry
{
    static const char* GetTypeString() { return "TilemapRefCountedData"; }
    // The count's 4 bytes plus the smallest size of the value itself.
    static constexpr size_t kMinimumSerializedSize = 4 + MinimumSerializedSize<Stored>();
    uint32_t count = 0;
    Stored data{};
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(count, "m_RefCount", 0x10);
        // Colours alone need flags on their components, so they take the special path; references
        // and matrices are transferred plainly.
        if constexpr (std::is_same_v<Stored, ColorRGBA>)
            TransferVectorValue(transfer, data, "m_Data", 0, kColorComponentMetaFlags);
        else
            transfer.Transfer(data, "m_Data");
    }
};

// Copies a palette of ids into typed references entry by entry. Positions have to stay the same,
// free entries included, because the cells name entries by index.
template<typename Reference>
std::vector<StoredEntry<Reference>> ToStored(const TilemapPalette<int32_t>& palette)
{
    std::vector<StoredEntry<Reference>> stored(palette.size());
    for (size_t i = 0; i < palette.size(); ++i)
    {
        stored[i].count = palette[i].m_RefCount;
        stored[i].data.instanceID = palette[i].m_Data;
    }
    return stored;
}

// The way back from ToStored: the palette ends up with exactly the stored entries, in their order,
// and its earlier content is gone.
template<typename Reference>
void FromStored(const std::vector<StoredEntry<Reference>>& stored, TilemapPalette<int32_t>& palette)
{
    auto& entries = palette.Entries();
    entries.assign(stored.size(), TilemapRefCountedData<int32_t>{});
    for (size_t i = 0; i < stored.size(); ++i)
        entries[i] = TilemapRefCountedData<int32_t>{stored[i].count, stored[i].data.instanceID};
}

// The same copy for palettes that hold plain values, which need no reference type around them.
template<typename T>
std::vector<StoredEntry<T>> ToStoredValues(const TilemapPalette<T>& palette)
{
    std::vector<StoredEntry<T>> stored(palette.size());
    for (size_t i = 0; i < palette.size(); ++i)
        stored[i] = StoredEntry<T>{palette[i].m_RefCount, palette[i].m_Data};
    return stored;
}

template<typename T>
void FromStoredValues(const std::vector<StoredEntry<T>>& stored, TilemapPalette<T>& palette)
{
    auto& entries = palette.Entries();
    // Cleared first, since the entries are appended below; without it a read would leave the old
    // entries in front and every stored index would point at the wrong value.
    entries.clear();
    for (const StoredEntry<T>& entry : stored)
        entries.push_back(TilemapRefCountedData<T>{entry.count, entry.data});
}
} // namespace

template<typename Container>
struct SerializeTraits<AlignedArray<Container>>
{
    typedef typename SerializeTraits<Container>::value_type value_type;
    static const char* GetTypeString() { return CommonString::Vector(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(AlignedArray<Container>& array, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(array.data, 0);
        // Pads after the last element, as part of the stored layout, so reading and writing have
        // to do it alike.
        transfer.Align();
    }
};

template<typename Element>
struct SerializeTraits<StoredMap<Element>>
{
    typedef Element value_type;
    static const char* GetTypeString() { return CommonString::Map(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kIsContainer = true;
    template<class TransferFunction>
    static void Transfer(StoredMap<Element>& map, TransferFunction& transfer)
    {
        // Unlike AlignedArray, no alignment follows the array.
        transfer.TransferSTLStyleArray(map.elements, 0);
    }
};

// Copies the live maps and palettes into stored forms, runs these through the transfer, and copies
// them back when the transfer can have changed them. A write or a type-tree pass stops after the
// first two steps, apart from the flag cleared on the live cells. The order of the Transfer calls
// is the stored field order.
template<class TransferFunction>
void Tilemap::Transfer(TransferFunction& transfer)
{
    GridLayout::Transfer(transfer);
    // True for reads, which bring new values, and for remapping, which changes reference ids in
    // place; both leave their results in the local copies.
    constexpr bool kTakesBack = TransferFunction::IsReading() || IsRemapTransfer<TransferFunction>();
    // A by-name read keeps what the data lacks: the containers start as they are.
    StoredMap<StoredCell<StoredTile>> tiles;
    tiles.elements.reserve(m_Tiles.size());
    for (const auto& [cell, tile] : m_Tiles)
    {
        StoredCell<StoredTile> stored;
        stored.cell = cell;
        stored.value.tileIndex = tile.m_TileIndex;
        stored.value.spriteIndex = tile.m_TileSpriteIndex;
        stored.value.matrixIndex = tile.m_TileMatrixIndex;
        stored.value.colorIndex = tile.m_TileColorIndex;
        stored.value.objectToInstantiate.instanceID = tile.m_ObjectToInstantiate;
        stored.value.flags = int32_t(tile.m_TileFlags);
        stored.value.colliderType = tile.m_ColliderType;
        tiles.elements.push_back(stored);
    }
    // A read fills the animated map afresh from what is stored, or keeps it whole when
    // the data lacks the field.
    StoredMap<StoredCell<StoredAnimation>> animated;
    for (const auto& [cell, animation] : m_AnimatedTiles)
    {
        // Leaves the list empty for a read, so stored elements are never mixed with live ones.
        if constexpr (TransferFunction::IsReading())
            break;
        StoredCell<StoredAnimation> stored;
        stored.cell = cell;
        for (int32_t sprite : animation.m_AnimatedSprites)
            stored.value.sprites.push_back(SpriteReference{sprite});
        stored.value.speed = animation.m_AnimationSpeed;
        stored.value.timeOffset = animation.m_AnimationTimeOffset;
        stored.value.looping = animation.m_IsLooping;
        animated.elements.push_back(stored);
    }
    // The palettes are copied for reads as well. A by-name read that lacks one of them leaves its
    // copy alone, and copying it back then restores the live entries.
    std::vector<StoredEntry<ObjectReferenceByID>> assets = ToStored<ObjectReferenceByID>(m_TileAssetArray);
    std::vector<StoredEntry<SpriteReference>> sprites = ToStored<SpriteReference>(m_TileSpriteArray);
    std::vector<StoredEntry<Matrix4x4f>> matrices = ToStoredValues(m_TileMatrixArray);
    std::vector<StoredEntry<ColorRGBA>> colors = ToStoredValues(m_TileColorArray);

    // Whether a read found each map; a map the data lacks keeps the live cells and
    // entries with their run-time state.
    bool tilesRead = true;
    bool animatedRead = true;
    transfer.Transfer(tiles, "m_Tiles", kContainerMetaFlags);
    // Has to follow its own Transfer call directly, as the answer is about the last field only.
    if constexpr (TransferFunction::IsReading())
        tilesRead = transfer.DidReadLastField();
    transfer.Transfer(animated, "m_AnimatedTiles", kContainerMetaFlags);
    if constexpr (TransferFunction::IsReading())
        animatedRead = transfer.DidReadLastField();
    // These wrappers refer to the local vectors above, so what is read or remapped arrives there
    // and is taken back below.
    AlignedArray<std::vector<StoredEntry<ObjectReferenceByID>>> assetArray{assets};
    AlignedArray<std::vector<StoredEntry<SpriteReference>>> spriteArray{sprites};
    AlignedArray<std::vector<StoredEntry<Matrix4x4f>>> matrixArray{matrices};
    AlignedArray<std::vector<StoredEntry<ColorRGBA>>> colorArray{colors};
    transfer.Transfer(assetArray, "m_TileAssetArray", kContainerMetaFlags);
    transfer.Transfer(spriteArray, "m_TileSpriteArray", kContainerMetaFlags);
    transfer.Transfer(matrixArray, "m_TileMatrixArray", kContainerMetaFlags);
    transfer.Transfer(colorArray, "m_TileColorArray", kContainerMetaFlags);
    // Remapping concerns only references, and none of the fields in this block holds one.
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_AnimationFrameRate, "m_AnimationFrameRate", kPropertyMetaFlags);
        TransferVectorValue(transfer, m_Color, "m_Color", 0, kColorComponentMetaFlags);
        TransferVectorValue(transfer, m_Origin, "m_Origin", kPropertyMetaFlags);
        TransferVectorValue(transfer, m_Size, "m_Size", kPropertyMetaFlags);
        TransferVectorValue(transfer, m_TileAnchor, "m_TileAnchor", kPropertyMetaFlags);
        transfer.Transfer(m_TileOrientation, "m_TileOrientation", kPropertyMetaFlags);
        transfer.Align();
        transfer.Transfer(m_TileOrientationMatrix, "m_TileOrientationMatrix", kPropertyMetaFlags);
    }

    // Flag 8 never outlives a transfer, stored or live.
    for (auto& [cell, tile] : m_Tiles)
        tile.m_TileFlags &= ~uint32_t(TileFlags::Animated);
    if constexpr (kTakesBack)
    {
        if constexpr (IsRemapTransfer<TransferFunction>())
        {
            // Only the references change; the cells keep their run-time state.
            for (const StoredCell<StoredTile>& stored : tiles.elements)
                if (auto it = m_Tiles.find(stored.cell); it != m_Tiles.end())
                    it->second.m_ObjectToInstantiate = stored.value.objectToInstantiate.instanceID;
        }
        else if (tilesRead)
        {
            m_Tiles.clear();
        }
        // The first of two equal cells wins.
        for (const StoredCell<StoredTile>& stored : tiles.elements)
        {
            // Leaves at the first element for a remap, which has updated the cells in place above,
            // and for a read that found no tiles, whose list still holds copies of the live cells.
            if (IsRemapTransfer<TransferFunction>() || !tilesRead)
                break;
            TilemapTile tile;
            tile.m_TileIndex = stored.value.tileIndex;
            tile.m_TileSpriteIndex = stored.value.spriteIndex;
            tile.m_TileMatrixIndex = stored.value.matrixIndex;
            tile.m_TileColorIndex = stored.value.colorIndex;
            tile.m_ObjectToInstantiate = stored.value.objectToInstantiate.instanceID;
            // The animated bit is masked out of stored data as well, so a read cell never starts
            // with it whatever the data says.
            tile.m_TileFlags = uint32_t(stored.value.flags) & ~uint32_t(TileFlags::Animated);
            tile.m_ColliderType = stored.value.colliderType;
            m_Tiles.emplace(stored.cell, tile);
        }
        // Remapping keeps the run-time animation state; reading starts it afresh.
        AnimatedTileMap previous;
        // The swap empties the live map and keeps its old content at hand for the lookup below.
        // When the data lacks the field nothing is swapped, and the live animations stay.
        if (animatedRead)
            previous.swap(m_AnimatedTiles);
        for (const StoredCell<StoredAnimation>& stored : animated.elements)
        {
            if (!animatedRead)
                break;
            TileAnimationData animation;
            // A remapped animation starts as a copy of its old self, so members without a stored
            // form survive; a read starts from a default one.
            if constexpr (IsRemapTransfer<TransferFunction>())
                if (auto it = previous.find(stored.cell); it != previous.end())
                    animation = it->second;
            // Needed for that copy: with old frames 5 and 6 remapped to 7 and 8, appending without
            // clearing would give 5, 6, 7, 8.
            animation.m_AnimatedSprites.clear();
            for (const SpriteReference& sprite : stored.value.sprites)
                animation.m_AnimatedSprites.push_back(sprite.instanceID);
            animation.m_AnimationSpeed = stored.value.speed;
            animation.m_AnimationTimeOffset = stored.value.timeOffset;
            animation.m_IsLooping = stored.value.looping;
            // As with the tiles, emplace keeps the first of two equal cells.
            m_AnimatedTiles.emplace(stored.cell, animation);
        }
        // Assets and sprites are references, so they are taken back after a remap as well as a
        // read; matrices and colours can change only in a read.
        FromStored(assets, m_TileAssetArray);
        FromStored(sprites, m_TileSpriteArray);
        if constexpr (TransferFunction::IsReading())
        {
            FromStoredValues(matrices, m_TileMatrixArray);
            FromStoredValues(colors, m_TileColorArray);
            // Comes last, because it checks the cells against the palettes that have just been
            // filled.
            RepairAfterRead();
        }
    }
}

// Works in passes that depend on their order: drop or mend cells with bad indices, set all counts
// to zero, count again from the remaining cells, then reset the entries nobody uses. Counting
// indexes the palettes directly and relies on the first pass for indices in range.
void Tilemap::RepairAfterRead()
{
    // Stored indices and counts are outside input: a cell must name entries its
    // palettes hold, and the counts are what the cells make them.
    for (auto it = m_Tiles.begin(); it != m_Tiles.end();)
    {
        TilemapTile& tile = it->second;
        // A cell without a tile asset means nothing, so it is removed, whereas a bad sprite,
        // matrix or colour index only becomes the no-index mark and the cell stays.
        if (!m_TileAssetArray.Contains(tile.m_TileIndex))
        {
            it = m_Tiles.erase(it);
            continue;
        }
        if (!m_TileSpriteArray.Contains(tile.m_TileSpriteIndex))
            tile.m_TileSpriteIndex = kNoTileIndex;
        if (!m_TileMatrixArray.Contains(tile.m_TileMatrixIndex))
            tile.m_TileMatrixIndex = kNoTileIndex;
        if (!m_TileColorArray.Contains(tile.m_TileColorIndex))
            tile.m_TileColorIndex = kNoTileIndex;
        // Advances only for a kept cell; after an erase the iterator already stands on the next
        // one.
        ++it;
    }
    for (auto& entry : m_TileAssetArray.Entries())
        entry.m_RefCount = 0;
    for (auto& entry : m_TileSpriteArray.Entries())
        entry.m_RefCount = 0;
    for (auto& entry : m_TileMatrixArray.Entries())
        entry.m_RefCount = 0;
    for (auto& entry : m_TileColorArray.Entries())
        entry.m_RefCount = 0;
    // With three palette assets, three cells naming asset 0 and one naming asset 2, the counts
    // become 3, 0 and 1 whatever the data said, and the asset id of entry 1 is then set to 0.
    for (const auto& [cell, tile] : m_Tiles)
    {
        ++m_TileAssetArray[tile.m_TileIndex].m_RefCount;
        if (tile.m_TileSpriteIndex != kNoTileIndex)
            ++m_TileSpriteArray[tile.m_TileSpriteIndex].m_RefCount;
        if (tile.m_TileMatrixIndex != kNoTileIndex)
            ++m_TileMatrixArray[tile.m_TileMatrixIndex].m_RefCount;
        if (tile.m_TileColorIndex != kNoTileIndex)
            ++m_TileColorArray[tile.m_TileColorIndex].m_RefCount;
    }
    // An entry no cell names is free: its value reset as a release leaves it.
    for (auto& entry : m_TileAssetArray.Entries())
        if (entry.m_RefCount == 0)
            entry.m_Data = 0;
    // Free entries are reset where they stand and not erased: removing entry 1 would shift entry 2
    // down while cells still name it as 2.
    for (auto& entry : m_TileSpriteArray.Entries())
        if (entry.m_RefCount == 0)
            entry.m_Data = 0;
    for (auto& entry : m_TileColorArray.Entries())
        if (entry.m_RefCount == 0)
            entry.m_Data = ColorRGBA{0, 0, 0, 0};
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Tilemap)
template void Tilemap::Transfer(DirectWriteTransfer&);
// The template's body is in a .cpp, so every transfer type that other sources use with it has to
// be instantiated here; a missing one shows up as an unresolved symbol when linking.
template void Tilemap::Transfer(TypeTreeGenerateTransfer&);
template void Tilemap::Transfer(DirectReadTransfer&);
template void Tilemap::Transfer(TypeTreeReadTransfer&);
template void Tilemap::Transfer(PPtrRemapTransfer&);
