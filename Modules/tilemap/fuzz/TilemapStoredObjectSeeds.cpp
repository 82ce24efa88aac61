/*
 * Builds one set of live objects, fills the tilemap through temporary tile callbacks, then
 * serializes the same set twice, once per byte order. The callbacks take their sprites from a
 * file-wide map pointer, which is set only while the cells are filled. Plain Grid objects serve as
 * tiles and sprites, since only their instance ids are used to fill the cells.
 */
#include "Modules/tilemap/fuzz/TilemapStoredObjectSeeds.h"

#include "Modules/grid/Grid.h"
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapCollider2D.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include <map>

namespace
{
// Points at a local map of the writer function, from tile asset id to sprite id. SeedTileData
// dereferences it unchecked, so it must be set whenever that callback can run.
std::map<int32_t, int32_t>* s_Sprites = nullptr;

bool SeedRefresh(const Vector3Int& cell, int32_t, Tilemap& tilemap)
{
    tilemap.RefreshTile(cell);
    return true;
}

bool SeedTileData(const Vector3Int& cell, int32_t tileAsset, Tilemap&, TileData& data)
{
    data = TileData();
    // An asset missing from the map gets sprite id 0 instead of making at() throw.
    data.sprite = s_Sprites->count(tileAsset) != 0 ? s_Sprites->at(tileAsset) : 0;
    data.color = ColorRGBA(1.0f, cell.x % 2 == 0 ? 1.0f : 0.5f, 1.0f, 1.0f);
    data.colliderType = cell.x % 3;
    return true;
}

// The caller owns the result and must pass it to DeleteObject.
template<class T>
T* Produce()
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    object->Reset();
    return object;
}
} // namespace

std::vector<std::string> WriteTilemapStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    Grid* grid = Produce<Grid>();
    Tilemap* tilemap = Produce<Tilemap>();
    TilemapRenderer* renderer = Produce<TilemapRenderer>();
    TilemapCollider2D* collider = Produce<TilemapCollider2D>();
    // Stand-ins for the tile assets and sprites: the first of each in this file, the
    // second in the file's external.
    Grid* stand[4] = {Produce<Grid>(), Produce<Grid>(), Produce<Grid>(), Produce<Grid>()};
    std::map<int32_t, int32_t> sprites = {{stand[0]->GetInstanceID(), stand[2]->GetInstanceID()}, {stand[1]->GetInstanceID(), stand[3]->GetInstanceID()}};
    s_Sprites = &sprites;
    TileCallbacks callbacks;
    callbacks.refreshTile = SeedRefresh;
    callbacks.getTileData = SeedTileData;
    SetTileCallbacks(callbacks);
    // Covers negative and positive cells: x = -1 gives y = -1 and, as -1 & 1 is 1, stand[1]; x = 4
    // gives y = 0 and stand[0].
    for (int x = -2; x < 6; ++x)
        tilemap->SetTileAsset(Vector3Int(x, x % 2, 0), stand[x & 1]->GetInstanceID());
    TileAnimationData animation;
    animation.m_AnimatedSprites = {stand[2]->GetInstanceID(), stand[3]->GetInstanceID()};
    tilemap->SetTileAnimationData(Vector3Int(0, 0, 0), animation);
    // The callbacks go before the map pointer they read is cleared.
    SetTileCallbacks(TileCallbacks{});
    s_Sprites = nullptr;
    renderer->SetChunkSize(Vector3Int(8, 8, 1));
    {
        LocalFileIdentifiers external({{stand[1]->GetInstanceID(), 7}, {stand[3]->GetInstanceID(), 8}}, 1);
        // Ids 5 and 6 must match the AddObject calls for stand[0] and stand[2] below; stand[1] and
        // stand[3] are never added.
        LocalFileIdentifiers local({{stand[0]->GetInstanceID(), 5}, {stand[2]->GetInstanceID(), 6}});
        for (const bool bigEndian : {false, true})
        {
            SerializedFileWriteSettings settings;
            settings.bigEndian = bigEndian;
            SerializedFileWriter writer(settings);
            writer.AddExternal("tilemap-assets.assets");
            writer.AddObject(1, *grid);
            writer.AddObject(2, *tilemap);
            writer.AddObject(3, *renderer);
            writer.AddObject(4, *collider);
            writer.AddObject(5, *stand[0]);
            writer.AddObject(6, *stand[2]);
            const std::string name = bigEndian ? "tilemap-big.assets" : "tilemap.assets";
            // A failed write only leaves its name out of the result; the other byte order is still
            // tried.
            if (writer.WriteToFile((folder + "/" + name).c_str()))
                written.push_back(name);
        }
    }
    tilemap->ClearAllTiles();
    for (Object* object : {static_cast<Object*>(collider), static_cast<Object*>(renderer), static_cast<Object*>(tilemap), static_cast<Object*>(grid)})
        DeleteObject(object);
    for (Grid* object : stand)
        DeleteObject(object);
    return written;
}
