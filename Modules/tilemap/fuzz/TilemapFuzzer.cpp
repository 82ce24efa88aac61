// Fuzz target of the stored forms of the grid and tilemap classes: the first byte picks
// a class (Grid, Tilemap, TilemapRenderer, TilemapCollider2D) and a reader (streamed, or
// through the class's type tree); the rest is read into a new object, which is then
// checked and asked what the player asks of it: a tilemap's cells and blocks, one chunk
// gathered and built over a quad for every sprite entry, and the collider's outline of
// every cell.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (each class's stored form from the engine's own writer, a tilemap with cells,
// animated cells, filled palettes and a sprite in another file) into that folder.

#include "Modules/grid/Grid.h"
#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapChunkBuild.h"
#include "Modules/tilemap/TilemapCollider2D.h"
#include "Modules/tilemap/TilemapRenderer.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/sprites/SpriteRenderData.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const TypeRecord* const kClasses[] = {&Grid::s_TypeRecord, &Tilemap::s_TypeRecord, &TilemapRenderer::s_TypeRecord, &TilemapCollider2D::s_TypeRecord};
constexpr int kClassCount = int(sizeof(kClasses) / sizeof(kClasses[0]));
// 0 streamed, 1 through the current tree.
constexpr int kModeCount = 2;

[[maybe_unused]] void ReadInto(Object& object, int mode, const uint8_t* data, size_t size)
{
    if (mode == 0)
        ReadFuzzStream(object, data, size);
    else
        ReadFuzzThroughOwnTree(object, data, size);
}

// A unit quad: the mesh every sprite entry of the fuzzed tilemap draws.
SpriteRenderData& Quad()
{
    static SpriteRenderData* s_Quad = [] {
        SpriteRenderData* data = new SpriteRenderData();
        SharedMeshData* mesh = data->AcquireWritableSharedMesh();
        mesh->m_SubMeshes.push_back(SubMesh());
        SetSpriteVertexCount(*mesh, 4);
        const float corners[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};
        std::memcpy(mesh->m_VertexData.GetDataPtr(), corners, sizeof(corners));
        mesh->Release();
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        data->SetIndices(indices, 6);
        return data;
    }();
    return *s_Quad;
}

[[maybe_unused]] void ExerciseTilemap(Tilemap& tilemap)
{
    // Cells and blocks as scripts read them.
    size_t cells = 0;
    for (const auto& [cell, tile] : tilemap.GetTiles())
    {
        (void)tilemap.GetSprite(cell);
        (void)tilemap.GetColor(cell);
        (void)tilemap.GetTransformMatrix(cell);
        if (++cells > 64)
            break;
    }
    (void)tilemap.GetTileAssetsBlock(tilemap.GetOrigin(), Vector3Int(4, 4, 1));
    (void)tilemap.GetLocalBounds();
    (void)tilemap.GetUsedTilesCount();

    // One chunk at the first cell, every sprite entry a quad of texture = its index.
    TilemapSpriteSnapshot* snapshot = TilemapSpriteSnapshot::CreateEmpty();
    SharedMeshData* quad = Quad().AcquireSharedMesh();
    const size_t entries = tilemap.GetSpritePalette().size() + tilemap.GetAnimatedSpritePalette().size();
    for (size_t i = 0; i < entries && i < 4096; ++i)
    {
        TilemapTextureValues texture;
        texture.textureID = int32_t(i % 3);
        snapshot->AddEntry(texture, quad);
        if (i + 1 == tilemap.GetSpritePalette().size())
            snapshot->regularCount = uint32_t(i + 1);
    }
    quad->Release();
    if (snapshot->regularCount == 0 || snapshot->regularCount > snapshot->entries.size())
        snapshot->regularCount = uint32_t(std::min(tilemap.GetSpritePalette().size(), snapshot->entries.size()));
    const Vector3Int first = tilemap.GetTiles().empty() ? Vector3Int(0, 0, 0) : tilemap.GetTiles().begin()->first;
    const Vector3Int chunkSize(8, 8, 1);
    TilemapChunkBatches batches(kMemTempJobAlloc);
    const int32_t cx = int32_t(first.x >= 0 ? first.x / 8 : (int64_t(first.x) - 7) / 8);
    const int32_t cy = int32_t(first.y >= 0 ? first.y / 8 : (int64_t(first.y) - 7) / 8);
    for (int32_t sortOrder = 0; sortOrder < 4; sortOrder += 3)
    {
        GatherTilemapChunk(tilemap, *snapshot, cx, cy, chunkSize, sortOrder, batches);
        TilemapChunkRenderData* data = TilemapChunkRenderData::Create();
        BuildTilemapChunkMesh(*snapshot, batches, *data);
        data->Release();
    }
    snapshot->Release();

    // The collider's outline of every cell.
    TilemapCollider2D* collider = static_cast<TilemapCollider2D*>(NewFuzzObject(&TilemapCollider2D::s_TypeRecord));
    collider->SetTilemap(&tilemap);
    cells = 0;
    for (const auto& [cell, tile] : tilemap.GetTiles())
    {
        Polygon2D paths;
        collider->BuildTilePathsForCell(cell, tile, paths);
        if (++cells > 64)
            break;
    }
    collider->SetTilemap(nullptr);
    DeleteObject(collider);
}

[[maybe_unused]] void Exercise(Object& object)
{
    object.CheckConsistency();
    if (object.IsDerivedFrom(&Tilemap::s_TypeRecord))
        ExerciseTilemap(static_cast<Tilemap&>(object));
    else if (object.IsDerivedFrom(&TilemapRenderer::s_TypeRecord))
    {
        TilemapRenderer& renderer = static_cast<TilemapRenderer&>(object);
        TilemapVisibleRect rect;
        rect.minX = -40.0f;
        rect.minY = -40.0f;
        rect.maxX = 40.0f;
        rect.maxY = 40.0f;
        renderer.SetVisibleRect(rect);
        (void)renderer.CountVisibleChunks();
        (void)renderer.GetChunkRange(rect);
    }
    else if (object.IsDerivedFrom(&Grid::s_TypeRecord))
    {
        Grid& grid = static_cast<Grid&>(object);
        (void)grid.CellToLocal(Vector3Int(3, -2, 1));
        (void)grid.LocalToCell(Vector3f(1.5f, -0.5f, 0.0f));
        (void)grid.GetBoundsLocal(Vector3Int(1, 1, 0));
    }
}

// Seeds: the cells' tile data from native answers.
TileData s_SeedTile;
bool SeedRefresh(const Vector3Int& cell, int32_t, Tilemap& tilemap)
{
    tilemap.RefreshTile(cell);
    return true;
}
bool SeedTileData(const Vector3Int& cell, int32_t, Tilemap&, TileData& data)
{
    data = s_SeedTile;
    data.color = ColorRGBA(1.0f, cell.x % 2 == 0 ? 1.0f : 0.5f, 1.0f, 1.0f);
    data.colliderType = cell.x % 3;
    return true;
}
} // namespace

static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int selector = data[0];
    Object* object = NewFuzzObject(kClasses[(selector / kModeCount) % kClassCount]);
    ReadInto(*object, selector % kModeCount, data + 1, size - 1);
    Exercise(*object);
    (void)WriteFuzzStream(*object);
    DeleteObject(object);
    return 0;
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine();
    TileCallbacks callbacks;
    callbacks.refreshTile = SeedRefresh;
    callbacks.getTileData = SeedTileData;
    SetTileCallbacks(callbacks);
    int written = 0;
    auto write = [&](const std::string& name, int c, const dynamic_array<uint8_t>& stream) {
        for (int mode = 0; mode < kModeCount; ++mode)
        {
            const std::string path = folder + "/" + name + "-" + std::to_string(mode);
            if (!WriteFuzzSeedFile(path, uint8_t(c * kModeCount + mode), stream.data(), stream.size()))
                return false;
            ++written;
        }
        return true;
    };
    for (int c = 0; c < kClassCount; ++c)
    {
        Object* object = NewFuzzObject(kClasses[c]);
        if (!write(kClasses[c]->className, c, WriteFuzzStream(*object)))
            return 1;
        if (object->IsDerivedFrom(&Tilemap::s_TypeRecord))
        {
            // Cells of two assets with sprites, colours and matrices; an animated cell;
            // a sprite named in another file (file id 1).
            Tilemap& tilemap = static_cast<Tilemap&>(*object);
            Object* assets[2] = {NewFuzzObject(&Grid::s_TypeRecord), NewFuzzObject(&Grid::s_TypeRecord)};
            s_SeedTile.sprite = assets[1]->GetInstanceID();
            for (int x = -2; x < 6; ++x)
                tilemap.SetTileAsset(Vector3Int(x, x % 2, 0), assets[x & 1]->GetInstanceID());
            TileAnimationData animation;
            animation.m_AnimatedSprites = {assets[1]->GetInstanceID(), 0};
            tilemap.SetTileAnimationData(Vector3Int(0, 0, 0), animation);
            tilemap.SetAnimatedSprite(Vector3Int(0, 0, 0), assets[1]->GetInstanceID());
            if (!write("Tilemap-cells", c, WriteFuzzStream(tilemap)))
                return 1;
            tilemap.ClearAllTiles();
            for (Object* asset : assets)
                DeleteObject(asset);
        }
        DeleteObject(object);
    }
    SetTileCallbacks(TileCallbacks{});
    printf("%d seeds\n", written);
    return 0;
}
