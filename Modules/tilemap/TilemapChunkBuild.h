#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3Int.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class Tilemap;
struct SharedMeshData;

// The geometry of tilemap render chunks: which tiles a chunk draws, grouped by
// texture, and their sprite meshes copied into one vertex and index buffer per group,
// in the tilemap's local space. The renderer schedules the builds (TilemapRenderer.h);
// the draw code reads the results after waiting for their fence.

// Per batch: at most this many vertices (16-bit indices) and indices, so that a batch
// fits the device's dynamic geometry buffer at draw time.
constexpr uint32_t kTilemapBatchMaxVertices = 65534;
constexpr uint32_t kTilemapBatchMaxIndices = 3999;

// A texture as the draws bind it: its device texture id, texel size and size.
struct TilemapTextureValues
{
    int32_t textureID = 0;
    float texelSizeX = 0.0f;
    float texelSizeY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// One batch of built geometry: interleaved vertices of the channel mask (position,
// normal when asked, colour, first texture coordinate, tangent when asked, default
// formats) and 16-bit triangle indices, all under "VertexData". Counted; the last
// release frees it. Only the tilemap's own draw reads it, so it holds the bytes that
// draw copies rather than a mesh's vertex data and sub-mesh list.
class TilemapMeshBatch
{
public:
    // A new empty batch holding one reference.
    static TilemapMeshBatch* Create();
    TilemapMeshBatch(const TilemapMeshBatch&) = delete;
    TilemapMeshBatch& operator=(const TilemapMeshBatch&) = delete;
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    uint32_t channels = 0;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    dynamic_array<uint8_t> vertices{kMemVertexData};
    dynamic_array<uint16_t> indices{kMemVertexData};

private:
    TilemapMeshBatch() = default;
    ~TilemapMeshBatch() = default;
    std::atomic<int32_t> m_RefCount{1};
};

struct TilemapChunkBatchEntry
{
    TilemapMeshBatch* mesh = nullptr;
    TilemapTextureValues texture;
};

// A chunk's built geometry, shared by the chunk and the render nodes that draw it
// (under "Tilemap"). Replaced, never changed, while another holder reads it; the
// build's fence is the only synchronisation readers need.
class TilemapChunkRenderData
{
public:
    // A new empty record holding one reference.
    static TilemapChunkRenderData* Create();
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release waits for a pending build and frees the batches.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    // Waits for the pending build, if any (the caller's thread helps run jobs).
    void WaitForBuild();
    // Waits, then drops every batch and resets the tile count.
    void ClearBatches();
    // The same without waiting: for the build itself.
    void ReleaseBatches();

    JobWaitHandle fence;
    dynamic_array<TilemapChunkBatchEntry> batches{kMemDynamicArray};
    uint32_t tileCount = 0;

private:
    TilemapChunkRenderData() = default;
    ~TilemapChunkRenderData();
    std::atomic<int32_t> m_RefCount{1};
};

// The sprites of one build pass: one entry per sprite palette entry of the tilemap,
// then one per animated-sprite palette entry, each with its texture and a reference
// to its mesh (none for unset or unresolved sprites, or meshes the copy cannot read).
class TilemapSpriteSnapshot
{
public:
    struct Entry
    {
        TilemapTextureValues texture;
        SharedMeshData* mesh = nullptr;
    };
    // Main thread: prepares each sprite's render data.
    static TilemapSpriteSnapshot* Create(const Tilemap& tilemap);
    // An empty snapshot holding one reference (under "TempJobAlloc": it lives for one
    // build pass); tests fill its entries.
    static TilemapSpriteSnapshot* CreateEmpty();
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    // Adds an entry holding one reference to mesh (may be null).
    void AddEntry(const TilemapTextureValues& texture, SharedMeshData* mesh);

    dynamic_array<Entry> entries{kMemTempJobAlloc};
    uint32_t regularCount = 0;
    // Channels every batch carries beyond the mesh's own: the colour. The material's
    // passes are not asked for theirs (setting each pass would bind device state while
    // culling): the draw's copies add the normal and tangent a pass asks for.
    int32_t channelFlags = 4;
    // Colours are converted for a linear colour space.
    bool linearColors = false;

private:
    TilemapSpriteSnapshot() = default;
    ~TilemapSpriteSnapshot();
    std::atomic<int32_t> m_RefCount{1};
};

// One tile to draw: its snapshot entry, its matrix in tilemap local space, its colour.
struct TilemapTileInstance
{
    int32_t snapshotIndex;
    Matrix4x4f transform;
    ColorRGBA color;
};

// The tiles of one texture group of a chunk, in draw order (job memory: they live for
// one build).
struct TilemapChunkBatch
{
    dynamic_array<TilemapTileInstance> tiles{kMemTempJobAlloc};
    int32_t channelFlags = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    ColorRGBA batchColor = ColorRGBA::white;
    TilemapTextureValues texture;
    uint32_t rowStart = 0;
};

// The gathered batches of one chunk build, under "TempJobAlloc".
using TilemapChunkBatches = dynamic_array<TilemapChunkBatch>;

// Chunk (cx, cy): the tiles with sprites, row by row in the sort order (0 bottom to
// top, left to right; 1 bottom to top, right to left; 2 top to bottom, left to right;
// 3 top to bottom, right to left), each joining the first batch of its texture with
// room for its mesh or starting a new one. Any thread, while the tilemap does not
// change.
void GatherTilemapChunk(const Tilemap& tilemap, const TilemapSpriteSnapshot& snapshot, int32_t cx, int32_t cy, const Vector3Int& chunkSize,
    int32_t sortOrder, TilemapChunkBatches& batches);

// Fills the render data from the gathered batches: each tile's sprite mesh transformed
// by its matrix and tinted by its colour times the batch colour. Any thread.
void BuildTilemapChunkMesh(const TilemapSpriteSnapshot& snapshot, const TilemapChunkBatches& batches, TilemapChunkRenderData& data);

// True for meshes the copies read: position (three floats) and first texture
// coordinate (two floats) in one stream, 16-bit indices.
bool IsTilemapSpriteMeshLayout(const SharedMeshData& mesh);
