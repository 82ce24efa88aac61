/*
 * Turns a rectangle of tilemap cells into batched meshes in three steps.
 * TilemapSpriteSnapshot::Create captures the sprites of both palettes, GatherTilemapChunk sorts
 * the chunk's cells into batches by texture and size, and BuildTilemapChunkMesh writes vertices
 * and indices from those two results without touching the tilemap. Tiles name their sprite by
 * snapshot index, so gathering and building must use the same snapshot. The records passed between
 * the steps are reference counted, and a chunk's fence tells whether a build may still be writing
 * its batches.
 */
#include "Modules/tilemap/TilemapChunkBuild.h"

#include "Modules/tilemap/Tilemap.h"
#include "Runtime/GfxDevice/DynamicBatchCopy.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
// Copy flags (as the device's vertex copy reads them): a generated normal, the colour
// constant, a generated tangent; generated normals point away from the viewer.
constexpr uint32_t kCopyAddNormal = 0x1;
constexpr uint32_t kCopyAddColor = 0x2;
constexpr uint32_t kCopyAddTangent = 0x8;
constexpr uint32_t kCopyMirrored = 0x20;

// The result borrows the mesh's memory, so the mesh must stay referenced during the copy; the
// snapshot's reference does that. The 8 extra bytes are the two floats of a texture coordinate,
// which IsTilemapSpriteMeshLayout has checked.
DynamicBatchSource SpriteMeshSource(const SharedMeshData& mesh)
{
    const VertexData& data = mesh.m_VertexData;
    DynamicBatchSource source;
    source.vertices = data.GetChannelPointer(kShaderChannelVertex);
    source.stride = data.GetChannelStride(kShaderChannelVertex);
    source.extra = data.GetChannelPointer(kShaderChannelTexCoord0);
    source.extraStride = data.GetChannelStride(kShaderChannelTexCoord0);
    source.extraBytes = 8;
    return source;
}

// The buffer's size is divided by the bytes per index: 12 bytes of 2-byte indices are 6 indices,
// or two triangles.
uint32_t IndexCountOf(const SharedMeshData& mesh)
{
    return uint32_t(mesh.m_IndexBuffer.size() / mesh.GetIndexSize());
}

// A vertex with exactly these channels takes 24 bytes: 12 of position, 4 of colour and 8 of
// texture coordinate. CopyPlainSpriteVertices writes that layout with fixed offsets, so the two
// must change together.
constexpr uint32_t kPlainChannels = kShaderChannelMaskVertex | kShaderChannelMaskColor | kShaderChannelMaskTexCoord0;

// The copy of the common batch (position, colour, texture coordinate; nothing to
// generate) without the general copy's set-up per call: positions through the matrix
// as the batch transform computes them, the colour, the texture coordinate as it is.
void CopyPlainSpriteVertices(uint8_t* out, const SharedMeshData& mesh, const Matrix4x4f& matrix, uint32_t count, uint32_t color)
{
    const VertexData& data = mesh.m_VertexData;
    const uint8_t* positions = data.GetChannelPointer(kShaderChannelVertex);
    const uint8_t* uvs = data.GetChannelPointer(kShaderChannelTexCoord0);
    const uint32_t positionStride = data.GetChannelStride(kShaderChannelVertex);
    const uint32_t uvStride = data.GetChannelStride(kShaderChannelTexCoord0);
    // Three rows of each column are enough for an affine matrix; column 3 is the translation. With
    // a scale of 2 and a translation of (10, 0, 0), the point (1, 0.5, 0) becomes (12, 1, 0).
    float m[4][3];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            m[c][r] = matrix.Get(r, c);
    for (uint32_t v = 0; v < count; ++v, positions += positionStride, uvs += uvStride, out += 24)
    {
        // The streams are plain bytes, so values are moved with memcpy instead of through float
        // pointers, which would assume alignment.
        float p[3];
        std::memcpy(p, positions, sizeof(p));
        float q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = m[0][r] * p[0] + m[1][r] * p[1] + m[2][r] * p[2] + m[3][r];
        std::memcpy(out, q, 12);
        std::memcpy(out + 12, &color, 4);
        std::memcpy(out + 16, uvs, 8);
    }
}
} // namespace

// The gate for every mesh that enters a snapshot. The copies read three position floats and two
// texture coordinate floats and take indices as 16-bit, so all of this has to hold beforehand. A
// mesh with an additional channel is refused as well.
bool IsTilemapSpriteMeshLayout(const SharedMeshData& mesh)
{
    const VertexData& data = mesh.m_VertexData;
    if (data.GetDataPtr() == nullptr || mesh.GetIndexSize() != 2 ||
        (data.GetChannelMask() & ~uint32_t(kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0)) != 0 ||
        (data.GetChannelMask() & kShaderChannelMaskVertex) == 0 || (data.GetChannelMask() & kShaderChannelMaskTexCoord0) == 0)
        return false;
    const ChannelInfo& position = data.GetChannel(kShaderChannelVertex);
    const ChannelInfo& uv = data.GetChannel(kShaderChannelTexCoord0);
    return position.format == kChannelFormatFloat && position.dimension == 3 && uv.format == kChannelFormatFloat && uv.dimension == 2 &&
           position.stream == uv.stream;
}

// Counted records ------------------------------------------------------------

namespace
{
// Room for one counted record under its label.
void* AllocateRecord(size_t size, MemoryLabel label)
{
    // Failure throws here, so the placement new in the callers never runs on a null pointer.
    void* memory = MallocWithLabel(size, 16, label, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}
} // namespace

TilemapMeshBatch* TilemapMeshBatch::Create()
{
    // The label given here must be the one Release frees with; the same pairing holds for the
    // other two record types.
    return new (AllocateRecord(sizeof(TilemapMeshBatch), kMemVertexData)) TilemapMeshBatch();
}

void TilemapMeshBatch::Release()
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
    // acquire-release order makes the other holders' writes visible before the record is
    // destroyed. As it was built by placement new, the destructor is called by hand and the memory
    // is then freed under its label.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        this->~TilemapMeshBatch();
        FreeWithLabel(this, kMemVertexData);
    }
}

TilemapChunkRenderData* TilemapChunkRenderData::Create()
{
    return new (AllocateRecord(sizeof(TilemapChunkRenderData), kMemTilemap)) TilemapChunkRenderData();
}

TilemapSpriteSnapshot* TilemapSpriteSnapshot::CreateEmpty()
{
    return new (AllocateRecord(sizeof(TilemapSpriteSnapshot), kMemTempJobAlloc)) TilemapSpriteSnapshot();
}

// The last holder may be the build itself, which must not wait for its own fence.
TilemapChunkRenderData::~TilemapChunkRenderData()
{
    ReleaseBatches();
}

void TilemapChunkRenderData::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        this->~TilemapChunkRenderData();
        FreeWithLabel(this, kMemTilemap);
    }
}

void TilemapChunkRenderData::WaitForBuild()
{
    // An empty fence means no build is outstanding, so there is nothing to wait for.
    if (!fence.IsEmpty())
        WaitForJobs(fence);
}

// For holders outside the build. Without the wait, the batches could be released while a job is
// still filling them. The build itself must call ReleaseBatches, or it would wait for its own
// fence.
void TilemapChunkRenderData::ClearBatches()
{
    WaitForBuild();
    ReleaseBatches();
}

void TilemapChunkRenderData::ReleaseBatches()
{
    for (TilemapChunkBatchEntry& entry : batches)
        if (entry.mesh != nullptr)
            entry.mesh->Release();
    batches.clear();
    // BuildTilemapChunkMesh adds to this count batch by batch, so it has to restart at 0 together
    // with the batches.
    tileCount = 0;
}

TilemapSpriteSnapshot::~TilemapSpriteSnapshot()
{
    for (Entry& entry : entries)
        if (entry.mesh != nullptr)
            entry.mesh->Release();
}

void TilemapSpriteSnapshot::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        this->~TilemapSpriteSnapshot();
        FreeWithLabel(this, kMemTempJobAlloc);
    }
}

void TilemapSpriteSnapshot::AddEntry(const TilemapTextureValues& texture, SharedMeshData* mesh)
{
    // The snapshot takes its own reference, given back by its destructor, and the caller keeps its
    // own. A null mesh still gets an entry, because positions in the list carry meaning.
    if (mesh != nullptr)
        mesh->AddRef();
    entries.push_back(Entry{texture, mesh});
}

namespace
{
// Adds exactly one entry on each path, even for no sprite or an unusable mesh. Cells refer to
// sprites by palette index, so a skipped entry would shift all later ones.
void AddSpriteEntry(TilemapSpriteSnapshot& snapshot, int32_t spriteID)
{
    Sprite* sprite = spriteID != 0 ? PPtr<Sprite>(spriteID).Get() : nullptr;
    if (sprite == nullptr)
    {
        snapshot.AddEntry(TilemapTextureValues(), nullptr);
        return;
    }
    // Without a texture the coordinates stay as they are; the mesh is drawn untextured.
    sprite->PrepareRenderData(false);
    const SpriteRenderData& renderData = sprite->GetRenderData();
    TilemapTextureValues texture;
    if (const Texture2D* resolved = renderData.GetTexture())
    {
        texture.textureID = resolved->GetTextureID();
        texture.texelSizeX = resolved->GetTexelSizeX();
        texture.texelSizeY = resolved->GetTexelSizeY();
        texture.width = float(resolved->GetDataWidth());
        texture.height = float(resolved->GetDataHeight());
    }
    // The copies read one layout, the one every sprite mesh of the player has; a mesh
    // of another is left out rather than read wrongly.
    SharedMeshData* mesh = renderData.AcquireSharedMesh();
    snapshot.AddEntry(texture, mesh != nullptr && IsTilemapSpriteMeshLayout(*mesh) ? mesh : nullptr);
    // Gives back the reference from AcquireSharedMesh, also for a refused mesh. It comes after
    // AddEntry, so an accepted mesh is already held by the snapshot.
    if (mesh != nullptr)
        mesh->Release();
}
} // namespace

TilemapSpriteSnapshot* TilemapSpriteSnapshot::Create(const Tilemap& tilemap)
{
    TilemapSpriteSnapshot* snapshot = CreateEmpty();
    // Captured now so that the mesh build converts colours without asking for the colour space
    // itself.
    snapshot->linearColors = GetActiveColorSpace() == kLinearColorSpace;
    const TilemapPalette<int32_t>& sprites = tilemap.GetSpritePalette();
    const TilemapAnimatedSpritePalette& animated = tilemap.GetAnimatedSpritePalette();
    snapshot->entries.reserve(sprites.size() + animated.size());
    for (const TilemapRefCountedData<int32_t>& entry : sprites.Entries())
        AddSpriteEntry(*snapshot, entry.m_RefCount != 0 ? entry.m_Data : 0);
    // Animated sprites follow the regular ones, and this count is their offset. With 5 regular and
    // 3 animated entries, animated index 1 is snapshot entry 6.
    snapshot->regularCount = uint32_t(snapshot->entries.size());
    for (const TilemapRefCountedData<int32_t>& entry : animated.Entries())
        AddSpriteEntry(*snapshot, entry.m_RefCount != 0 ? entry.m_Data : 0);
    return snapshot;
}

// Gathering -------------------------------------------------------------------

void GatherTilemapChunk(const Tilemap& tilemap, const TilemapSpriteSnapshot& snapshot, int32_t cx, int32_t cy, const Vector3Int& chunkSize,
    int32_t sortOrder, TilemapChunkBatches& batches)
{
    batches.clear();
    // Chunk sizes below 1 count as 1, and the arithmetic is 64-bit because chunk index times size
    // can exceed an int32. Chunk -1 of width 16 starts at -16 and covers x from -16 to -1.
    const int64_t sx = std::max(chunkSize.x, 1), sy = std::max(chunkSize.y, 1);
    const int64_t firstX = int64_t(cx) * sx, firstY = int64_t(cy) * sy;
    // Orders 2 and 3 walk the rows from the top, 1 and 3 reverse each row. Any other value gives
    // bottom to top, left to right.
    const bool topDown = sortOrder == 2 || sortOrder == 3;
    const bool rightToLeft = sortOrder == 1 || sortOrder == 3;
    const Vector3f anchor = tilemap.CellToLocalInterpolated(tilemap.GetTileAnchorInCells());
    const Matrix4x4f& orientation = tilemap.GetOrientationMatrix();
    const Tilemap::TileMap& tiles = tilemap.GetTiles();
    const TilemapPalette<Matrix4x4f>& matrices = tilemap.GetMatrixPalette();
    const TilemapPalette<ColorRGBA>& colors = tilemap.GetColorPalette();
    const uint32_t animatedCount = uint32_t(snapshot.entries.size()) - snapshot.regularCount;
    for (int64_t row = 0; row < sy; ++row)
    {
        const int64_t y = topDown ? firstY + sy - 1 - row : firstY + row;
        // Rows beyond the int32 range cannot hold cells, and casting such a y would wrap round to
        // a different row.
        if (y < INT32_MIN || y > INT32_MAX || firstX > INT32_MAX)
            continue;
        // Relies on the map's order of y, then x, then z: the search lands on the row's first cell
        // at or right of the chunk's left edge, and the loop ends when y or x leaves the chunk.
        // Empty cells therefore cost nothing.
        auto it = tiles.lower_bound(Vector3Int(int32_t(std::max<int64_t>(firstX, INT32_MIN)), int32_t(y), INT32_MIN));
        for (; it != tiles.end() && it->first.y == int32_t(y) && int64_t(it->first.x) < firstX + sx; ++it)
        {
            const Vector3Int& cell = it->first;
            const TilemapTile& tile = it->second;
            uint32_t index = tile.m_TileSpriteIndex;
            // An animated cell shows an entry of the second palette, shifted behind the regular
            // ones. An index outside that palette becomes none, and the cell is skipped below.
            if ((tile.m_TileFlags & TileFlags::Animated) != 0)
                index = tile.animatedSpriteIndex < animatedCount ? tile.animatedSpriteIndex + snapshot.regularCount : kNoTileIndex;
            if (index >= snapshot.entries.size() || snapshot.entries[index].mesh == nullptr)
                continue;
            const TilemapSpriteSnapshot::Entry& entry = snapshot.entries[index];
            const uint32_t v = entry.mesh->m_VertexData.GetVertexCount();
            const uint32_t k = IndexCountOf(*entry.mesh);
            TilemapChunkBatch* batch = nullptr;
            // The first batch with the same texture and enough room takes the tile, not just the
            // latest one. A new batch opens when none fits.
            for (TilemapChunkBatch& candidate : batches)
            {
                if (candidate.texture.textureID == entry.texture.textureID && candidate.vertexCount + v <= kTilemapBatchMaxVertices &&
                    candidate.indexCount + k <= kTilemapBatchMaxIndices)
                {
                    batch = &candidate;
                    break;
                }
            }
            if (batch == nullptr)
            {
                batch = &batches.emplace_back();
                batch->tiles.reserve(size_t(sx * sy));
                // The first mesh decides the channels for the whole batch, which works because all
                // meshes in a snapshot share one layout.
                batch->channelFlags = int32_t(entry.mesh->m_VertexData.GetChannelMask()) | snapshot.channelFlags;
                batch->batchColor = tilemap.GetTilemapColor();
                batch->texture = entry.texture;
            }
            batch->vertexCount += v;
            batch->indexCount += k;
            // An unset index lies outside every palette, so such a cell falls back to the identity
            // matrix and white.
            const Matrix4x4f& tileMatrix = matrices.Contains(tile.m_TileMatrixIndex) ? matrices[tile.m_TileMatrixIndex].m_Data : Matrix4x4f::identity;
            const ColorRGBA& color = colors.Contains(tile.m_TileColorIndex) ? colors[tile.m_TileColorIndex].m_Data : ColorRGBA::white;
            TilemapTileInstance instance{int32_t(index), Matrix4x4f(), color};
            MultiplyMatrices4x4(orientation, tileMatrix, instance.transform);
            // Cell position and anchor are added after the product, so neither is rotated nor
            // scaled by it. With an identity orientation, a tile offset of (0.1, 0, 0), a cell at
            // (3, 2, 0) and an anchor of (0.5, 0.5, 0), the tile lands at (3.6, 2.5, 0).
            instance.transform.SetPosition(instance.transform.GetPosition() + tilemap.CellToLocal(cell) + anchor);
            batch->tiles.push_back(instance);
        }
        // The map only runs left to right, so a right-to-left row is reversed afterwards, from
        // rowStart on: x 0, 1, 2 becomes 2, 1, 0. Moving rowStart to the end after every row keeps
        // earlier rows out of the next reversal.
        for (TilemapChunkBatch& batch : batches)
        {
            if (rightToLeft)
                std::reverse(batch.tiles.begin() + batch.rowStart, batch.tiles.end());
            batch.rowStart = uint32_t(batch.tiles.size());
        }
    }
}

// Mesh building ----------------------------------------------------------------

void BuildTilemapChunkMesh(const TilemapSpriteSnapshot& snapshot, const TilemapChunkBatches& batches, TilemapChunkRenderData& data)
{
    data.ReleaseBatches();
    data.batches.resize_initialized(batches.size());
    for (size_t b = 0; b < batches.size(); ++b)
    {
        const TilemapChunkBatch& batch = batches[b];
        TilemapMeshBatch* mesh = TilemapMeshBatch::Create();
        TilemapChunkBatchEntry& entry = data.batches[b];
        // The entry takes over the reference from Create, so there is no AddRef; ReleaseBatches
        // gives it back.
        entry.mesh = mesh;
        entry.texture = batch.texture;
        ChannelLayout layout = {};
        mesh->channels = uint32_t(batch.channelFlags);
        mesh->stride = uint32_t(std::max(BuildInterleavedChannelLayout(batch.channelFlags, DefaultChannelFormats, layout), 0));
        mesh->vertexCount = batch.vertexCount;
        // Sized from the totals summed while gathering. The loop below advances by the same
        // per-mesh counts, which is what keeps its writes within both buffers.
        mesh->vertices.resize_initialized(size_t(mesh->stride) * batch.vertexCount);
        mesh->indices.resize_initialized(batch.indexCount);
        uint32_t writtenVertices = 0, writtenIndices = 0;
        // Runs of tiles mostly share one colour: it is converted once per change.
        ColorRGBA lastColor(NAN, NAN, NAN, NAN);
        uint32_t lastConverted = 0;
        for (const TilemapTileInstance& tile : batch.tiles)
        {
            const SharedMeshData& source = *snapshot.entries[size_t(tile.snapshotIndex)].mesh;
            const uint32_t meshChannels = source.m_VertexData.GetChannelMask();
            uint32_t flags = kCopyMirrored;
            // A channel the batch wants but the sprite mesh lacks has to be generated by the copy.
            if ((mesh->channels & kShaderChannelMaskNormal) != 0 && (meshChannels & kShaderChannelMaskNormal) == 0)
                flags |= kCopyAddNormal;
            if ((mesh->channels & kShaderChannelMaskColor) != 0 && (meshChannels & kShaderChannelMaskColor) == 0)
                flags |= kCopyAddColor;
            if ((mesh->channels & kShaderChannelMaskTangent) != 0 && (meshChannels & kShaderChannelMaskTangent) == 0)
                flags |= kCopyAddTangent;
            const ColorRGBA color(tile.color.r * batch.batchColor.r, tile.color.g * batch.batchColor.g, tile.color.b * batch.batchColor.b,
                tile.color.a * batch.batchColor.a);
            // Compared byte by byte against a NaN start, which no ordinary colour matches, so the
            // first tile is converted.
            if (std::memcmp(&color, &lastColor, sizeof(color)) != 0)
            {
                lastColor = color;
                lastConverted = ConvertSpriteColor(color, snapshot.linearColors);
            }
            const uint32_t v = source.m_VertexData.GetVertexCount();
            const uint32_t k = IndexCountOf(source);
            uint8_t* out = mesh->vertices.data() + size_t(writtenVertices) * mesh->stride;
            // The short copy applies when colour is the only thing to generate. The mirrored flag
            // is set for every tile and concerns generated normals, which this case has none of.
            if (mesh->channels == kPlainChannels && flags == (kCopyMirrored | kCopyAddColor))
                CopyPlainSpriteVertices(out, source, tile.transform, v, lastConverted);
            else
                CopyVerticesForDynamicBatch(out, SpriteMeshSource(source), tile.transform, 0, v, flags, lastConverted);
            // Each sprite's indices count from 0, so they are raised by the vertices already
            // written: after a 4-vertex quad, 0, 1, 2 become 4, 5, 6. This must run before
            // writtenVertices advances.
            CopyIndicesWithBaseVertex(mesh->indices.data() + writtenIndices, reinterpret_cast<const uint16_t*>(source.m_IndexBuffer.data()), k,
                writtenVertices);
            writtenVertices += v;
            writtenIndices += k;
        }
        data.tileCount += uint32_t(batch.tiles.size());
    }
}
