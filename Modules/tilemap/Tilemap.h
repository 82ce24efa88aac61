#pragma once

#include "Modules/grid/Grid.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3Int.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <vector>

class MessageDescriptor;
struct TransformAccess;

// The standard containers' allocator of the tilemap's storage: every block under the
// one memory label of the container's type ("Tilemap" for the cell maps and sets,
// "DynamicArray" for the palettes and frame lists, "TempAlloc" for work memory).
template<typename T, MemoryLabel Label>
struct TilemapAllocator
{
    typedef T value_type;
    template<typename U>
    struct rebind
    {
        typedef TilemapAllocator<U, Label> other;
    };
    TilemapAllocator() = default;
    template<typename U>
    TilemapAllocator(const TilemapAllocator<U, Label>&) {}

    T* allocate(size_t count)
    {
        void* memory = MallocWithLabel(count * sizeof(T), alignof(T) > 16 ? alignof(T) : 16, Label, 0, __FILE__, __LINE__);
        if (memory == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* pointer, size_t) { FreeWithLabel(pointer, Label); }
    template<typename U>
    bool operator==(const TilemapAllocator<U, Label>&) const { return true; }
    template<typename U>
    bool operator!=(const TilemapAllocator<U, Label>&) const { return false; }
};

template<typename T, MemoryLabel Label>
using TilemapVector = std::vector<T, TilemapAllocator<T, Label>>;
// A palette's old index -> new index after packing (work memory of a compaction).
using TilemapIndexMap = TilemapVector<uint32_t, kMemTempAlloc>;

// "OnTilemapChanged": a tilemap-wide change, its data one uint32 mask of the bits
// below. Sent through the tilemap's GameObject.
extern MessageDescriptor kOnTilemapChanged;
// "kOnTilemapTilePreChange" and "kOnTilemapTileChanged": one cell is about to change
// and has changed; the data is the address of a TilemapTileChange.
extern MessageDescriptor kOnTilemapTilePreChange;
extern MessageDescriptor kOnTilemapTileChanged;

// The parameter types of the three messages: identity keys, not registered types.
struct TilemapMessageTypes
{
    static TypeRecord ChangeMask;
    static TypeRecord TileChange;
};

// Bits of the tilemap-wide mask. Receivers test bits, never whole values.
namespace TilemapChange
{
enum : uint32_t
{
    Bounds = 1,
    Color = 2,
    Geometry = 4,
};
}

// Bits of a cell change; the same mask is sent before and after.
namespace TileChange
{
enum : uint32_t
{
    TileData = 0x10000,
    Animation = 0x40000,
    Transform = 0x80000,
    Color = 0x100000,
    Flags = 0x200000,
    ColliderType = 0x800000,
};
}

// Tile flags.
namespace TileFlags
{
enum : uint32_t
{
    LockColor = 1,
    LockTransform = 2,
    // Kept for scripts; the tilemap does not read it.
    InstantiateOnStart = 4,
    // Internal: the cell shows a sprite of the animated-sprite palette. Set on the live
    // cell by the animation, never taken from callers; each transfer removes it.
    Animated = 8,
};
}

constexpr uint32_t kNoTileIndex = 0xFFFFFFFFu;

struct TilemapTileChange
{
    int32_t x;
    int32_t y;
    int32_t z;
    uint32_t mask;
};

// Cells are ordered by y, then x, then z, ascending.
struct TilemapCellOrder
{
    bool operator()(const Vector3Int& a, const Vector3Int& b) const
    {
        if (a.y != b.y)
            return a.y < b.y;
        if (a.x != b.x)
            return a.x < b.x;
        return a.z < b.z;
    }
};

// The record of one occupied cell: indices into the tilemap's palettes.
struct TilemapTile
{
    uint32_t m_TileIndex = 0;
    uint32_t m_TileSpriteIndex = kNoTileIndex;
    uint32_t m_TileMatrixIndex = kNoTileIndex;
    uint32_t m_TileColorIndex = kNoTileIndex;
    int32_t m_ObjectToInstantiate = 0;
    uint32_t m_TileFlags = 0;
    int32_t m_ColliderType = 0;
    uint32_t animatedSpriteIndex = 0;
    int32_t instantiatedObject = 0;
};

// What a tile asset decides for a cell.
struct TileData
{
    int32_t sprite = 0;
    ColorRGBA color = ColorRGBA::white;
    Matrix4x4f transform = Matrix4x4f::identity;
    int32_t gameObject = 0;
    uint32_t flags = 0;
    int32_t colliderType = 0;
};

struct TileAnimationData
{
    TilemapVector<int32_t, kMemDynamicArray> m_AnimatedSprites;
    float m_AnimationSpeed = 1.0f;
    float m_AnimationTimeOffset = 0.0f;
    bool m_IsLooping = true;
    // Run-time state of the animation.
    double lastTime = 0.0;
    float animationTime = 0.0f;
    uint32_t currentFrame = kNoTileIndex;
};

// A reference-counted palette entry. Count 0 is a free entry whose value was reset.
template<typename T>
struct TilemapRefCountedData
{
    uint32_t m_RefCount = 0;
    T m_Data{};
};

// Shared, reference-counted values named by index from the cell records. Entries
// never move while held, so indices stay valid. The entries are stored under Label.
template<typename T, MemoryLabel Label = kMemDynamicArray>
class TilemapPalette
{
public:
    using EntryArray = TilemapVector<TilemapRefCountedData<T>, Label>;

    // The first entry equal to value, whatever its count; else the highest-index free
    // entry; else a new one. Its count goes up by one and it takes value.
    uint32_t Acquire(const T& value);
    // Lowers the count; at 0 the value is reset. Out of range or none: nothing.
    void Release(uint32_t index);

    size_t size() const { return m_Entries.size(); }
    bool Contains(uint32_t index) const { return index < m_Entries.size(); }
    TilemapRefCountedData<T>& operator[](size_t index) { return m_Entries[index]; }
    const TilemapRefCountedData<T>& operator[](size_t index) const { return m_Entries[index]; }
    EntryArray& Entries() { return m_Entries; }
    const EntryArray& Entries() const { return m_Entries; }
    // Drops every entry and frees the memory.
    void Clear() { EntryArray().swap(m_Entries); }
    // Moves the used entries to the front in their order, truncates, and gives the map
    // old index -> new index (entries that were free map to none).
    TilemapIndexMap Pack();

private:
    EntryArray m_Entries;
};

// The sprites animated cells show at the moment: run-time state under "Tilemap".
using TilemapAnimatedSpritePalette = TilemapPalette<int32_t, kMemTilemap>;

class Tilemap;

// A rectangle of cells the renderer saw this frame; only x and y are used.
struct TilemapAnimationRegion
{
    Vector3Int minimum;
    Vector3Int maximum;
};

// The time the animation step reads: game time now, the step's deltas and the scale.
struct TilemapAnimationClock
{
    double now = 0.0;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float timeScale = 1.0f;
};

// The answers of a tile asset's scripts. Each returns false when the call failed (no
// scripting, an exception, no such method); a null function fails. Installed by the
// managed tile layer; tests install native fakes.
struct TileCallbacks
{
    bool (*refreshTile)(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap) = nullptr;
    bool (*getTileData)(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, TileData& data) = nullptr;
    bool (*getTileAnimationData)(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, TileAnimationData& data) = nullptr;
    bool (*startUp)(const Vector3Int& cell, int32_t tileAsset, Tilemap& tilemap, int32_t instantiatedObject) = nullptr;
};
void SetTileCallbacks(const TileCallbacks& callbacks);

// The matrix of orientation 0 to 5.
const Matrix4x4f& GetTileOrientationPreset(int32_t orientation);

// A sparse grid of tiles laid out by the nearest enabled Grid above it. Every change
// is announced synchronously through its GameObject. Main thread.
class Tilemap final : public GridLayout
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 1839735485;
    using TileMap = std::map<Vector3Int, TilemapTile, TilemapCellOrder, TilemapAllocator<std::pair<const Vector3Int, TilemapTile>, kMemTilemap>>;
    using AnimatedTileMap = std::map<Vector3Int, TileAnimationData, TilemapCellOrder, TilemapAllocator<std::pair<const Vector3Int, TileAnimationData>, kMemTilemap>>;
    using CellSet = std::set<Vector3Int, TilemapCellOrder, TilemapAllocator<Vector3Int, kMemTilemap>>;
    using AnimationRegions = TilemapVector<TilemapAnimationRegion, kMemTilemap>;

    Tilemap(MemoryLabel label, CreationMode mode) : GridLayout(label, mode) { m_UpdateNode.behaviour = this; }
    ~Tilemap() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    // Waking with data (mode bits 1, 4 or 8) finds the layout grid and queues the
    // cells' game objects for the next Update; a fresh creation (mode 0) or bit 16
    // announces the colour.
    void Awake(int32_t mode) override;
    // Drops the run-time animation state and the queued instantiation.
    void Reset() override;
    // The initial property values, then ClearAllTiles.
    void ResetWithContext() override;
    // Creates the queued cells' game objects.
    void Update() override;
    // Joins the frame update at execution order -1.
    void AddToManager() override;
    void RemoveFromManager() override;
    // The stored form: cells, animated cells, the four palettes and the properties.
    // Every transfer drops flag 8 from the cells; reading keeps the first of two
    // equal cells, and repairs indices and counts the cells cannot hold.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Geometry: the layout grid's, or the defaults without one. Local <-> world
    // through the tilemap's own Transform.
    Vector3f GetCellSize() const override;
    Vector3f GetCellGap() const override;
    int32_t GetCellLayout() const override;
    int32_t GetCellSwizzle() const override;
    Vector3f CellToLocal(const Vector3Int& cell) const override;
    Vector3Int LocalToCell(const Vector3f& position) const override;
    Vector3f CellToLocalInterpolated(const Vector3f& cell) const override;
    Vector3f LocalToCellInterpolated(const Vector3f& position) const override;
    AABB GetBoundsLocal(const Vector3Int& cell) const override;
    AABB GetBoundsLocal(const Vector3f& origin, const Vector3f& size) const override;
    int32_t GetLayoutCellVertexCount() const override;
    const float* GetLayoutCellVertices() const override;
    Vector3f GetLayoutCellCenter() const override;
    // Forward to the layout grid; without one they warn and change nothing.
    void SetCellSize(const Vector3f& size);
    void SetCellGap(const Vector3f& gap);
    void SetCellLayout(int32_t layout);
    void SetCellSwizzle(int32_t swizzle);

    Grid* GetLayoutGrid() const { return m_LayoutGrid; }
    // The nearest Grid on this GameObject or above it that is enabled and in its
    // managers (active and enabled).
    void FindLayoutGrid();
    // FindLayoutGrid, then announces the geometry (also when the grid is the same).
    void UpdateLayoutGrid();
    // The local size of a block of v cells from cell (0, 0, 0).
    Vector3f GetCellBlockLocalSize(const Vector3f& cells) const;
    // The anchor in cells: scaled by size / (size + gap) per axis (1 where that sum is
    // below 1e-6), the anchor itself without a grid.
    Vector3f GetTileAnchorInCells() const;
    // The layout's box of the bounds; zero without a grid.
    AABB GetLocalBounds() const;

    // Per cell: missing cells give the defaults and take no change.
    int32_t GetTileAsset(const Vector3Int& cell) const;
    int32_t GetSprite(const Vector3Int& cell) const;
    Matrix4x4f GetTransformMatrix(const Vector3Int& cell) const;
    ColorRGBA GetColor(const Vector3Int& cell) const;
    uint32_t GetTileFlags(const Vector3Int& cell) const;
    int32_t GetColliderType(const Vector3Int& cell) const;
    int32_t GetInstantiatedObject(const Vector3Int& cell) const;
    const TilemapTile* GetTile(const Vector3Int& cell) const;
    void SetTransformMatrix(const Vector3Int& cell, const Matrix4x4f& matrix);
    void SetColor(const Vector3Int& cell, const ColorRGBA& color);
    void SetTileFlags(const Vector3Int& cell, uint32_t flags);
    void AddTileFlags(const Vector3Int& cell, uint32_t flags);
    void RemoveTileFlags(const Vector3Int& cell, uint32_t flags);
    void SetColliderType(const Vector3Int& cell, int32_t colliderType);

    // Editing.
    void SetTileAsset(const Vector3Int& cell, int32_t tileAsset);
    void SetTileAssets(const Vector3Int* cells, size_t cellCount, const int32_t* tileAssets, size_t tileAssetCount);
    void SetTileAssetsBlock(const Vector3Int& position, const Vector3Int& size, const int32_t* tileAssets, size_t tileAssetCount);
    // z fastest, then x, then y; empty for a size with a negative component or more
    // cells than an int32 counts. Under "DynamicArray".
    TilemapVector<int32_t, kMemDynamicArray> GetTileAssetsBlock(const Vector3Int& position, const Vector3Int& size) const;
    void SwapTileAsset(int32_t changed, int32_t replacement);
    bool ContainsTileAsset(int32_t tileAsset) const;
    int32_t GetUsedTilesCount() const;
    void RefreshTile(const Vector3Int& cell);
    void RefreshAllTiles();
    void ClearAllTiles();

    // Bounds and fills.
    void EnsureBoundsContain(const Vector3Int& cell);
    void FloodFillTileAsset(const Vector3Int& start, int32_t tileAsset);
    void BoxFillTileAsset(const Vector3Int& start, int32_t tileAsset, int32_t startX, int32_t startY, int32_t endX, int32_t endY);
    void CompressBounds();
    void ResizeBounds();

    // Animation data of a cell: empty frames remove it (no changed notice then); else
    // the entry restarts at its time offset from game time 0.
    void SetTileAnimationData(const Vector3Int& cell, const TileAnimationData& data);
    // Queued only while the world plays.
    void QueueAnimationRegion(const TilemapAnimationRegion& region);
    // Shows the sprite through the animated-sprite palette (flag 8).
    void SetAnimatedSprite(const Vector3Int& cell, int32_t sprite);
    // Advances the animated cells of the queued regions, then empties them; the first
    // form reads the time manager.
    void AnimateQueuedRegions();
    void AnimateQueuedRegions(const TilemapAnimationClock& clock);
    // The sprite a cell shows: the animated one while flag 8 is set, else its own.
    int32_t GetShownSprite(const Vector3Int& cell) const;
    const AnimationRegions& GetAnimationRegions() const { return m_AnimationRegions; }

    // Properties.
    const Vector3Int& GetOrigin() const { return m_Origin; }
    const Vector3Int& GetSize() const { return m_Size; }
    void SetOrigin(const Vector3Int& origin);
    void SetSize(const Vector3Int& size);
    const ColorRGBA& GetTilemapColor() const { return m_Color; }
    void SetTilemapColor(const ColorRGBA& color);
    float GetAnimationFrameRate() const { return m_AnimationFrameRate; }
    void SetAnimationFrameRate(float rate) { m_AnimationFrameRate = rate; }
    const Vector3f& GetTileAnchor() const { return m_TileAnchor; }
    void SetTileAnchor(const Vector3f& anchor);
    int32_t GetTileOrientation() const { return m_TileOrientation; }
    void SetTileOrientation(int32_t orientation);
    void SetTileOrientationMatrix(const Matrix4x4f& matrix);
    // The preset of orientations 0 to 5, the custom matrix for every other value.
    const Matrix4x4f& GetOrientationMatrix() const;

    const TileMap& GetTiles() const { return m_Tiles; }
    const AnimatedTileMap& GetAnimatedTiles() const { return m_AnimatedTiles; }
    const TilemapPalette<int32_t>& GetTileAssetPalette() const { return m_TileAssetArray; }
    const TilemapPalette<int32_t>& GetSpritePalette() const { return m_TileSpriteArray; }
    const TilemapPalette<Matrix4x4f>& GetMatrixPalette() const { return m_TileMatrixArray; }
    const TilemapPalette<ColorRGBA>& GetColorPalette() const { return m_TileColorArray; }
    const TilemapAnimatedSpritePalette& GetAnimatedSpritePalette() const { return m_AnimatedSpriteArray; }

    // The hierarchy change system through which a change of the tilemap's parents
    // re-finds its layout grid; -1 while not registered.
    static int32_t s_ParentHierarchySystem;
    static void OnParentHierarchyChanged(const TransformAccess* transforms, uint32_t count);

    // Sends "OnTilemapChanged" with the mask.
    void AnnounceTilemapChange(uint32_t mask);

private:
    void SendTileChange(const MessageDescriptor& message, const Vector3Int& cell, uint32_t mask);
    void RefreshTileAssets(const Vector3Int& cell, int32_t oldAsset, int32_t newAsset);
    bool RefreshTileData(const Vector3Int& cell, int32_t tileAsset);
    void ApplyTileData(const Vector3Int& cell, const TileData& data);
    void ClearTileData(const Vector3Int& cell);
    void InstantiateTileObject(const Vector3Int& cell);
    // Destroys the cell's instantiated object and forgets its id.
    void ForgetInstantiatedObject(TilemapTile& tile);
    void EndBatch();
    void BoundedFloodFill(const Vector3Int& start, int32_t tileAsset, int32_t startX, int32_t startY, int32_t endX, int32_t endY);
    int32_t AssetOf(const TilemapTile& tile) const;
    // After reading: drops cells naming no asset entry, unsets sprite, matrix and
    // colour indices outside their palettes, and recounts every palette from the cells.
    void RepairAfterRead();

    TileMap m_Tiles;
    AnimatedTileMap m_AnimatedTiles;
    TilemapPalette<int32_t> m_TileAssetArray;
    TilemapPalette<int32_t> m_TileSpriteArray;
    TilemapPalette<Matrix4x4f> m_TileMatrixArray;
    TilemapPalette<ColorRGBA> m_TileColorArray;
    float m_AnimationFrameRate = 1.0f;
    ColorRGBA m_Color = ColorRGBA::white;
    Vector3Int m_Origin = Vector3Int(0, 0, 0);
    Vector3Int m_Size = Vector3Int(0, 0, 1);
    Vector3f m_TileAnchor = Vector3f(0.5f, 0.5f, 0.0f);
    int32_t m_TileOrientation = 0;
    Matrix4x4f m_TileOrientationMatrix = Matrix4x4f::identity;

    CellSet m_PendingRefresh;
    TilemapAnimatedSpritePalette m_AnimatedSpriteArray;
    AnimationRegions m_AnimationRegions;
    Grid* m_LayoutGrid = nullptr;
    BehaviourListNode m_UpdateNode;
    bool m_InstantiatePending = false;
    bool m_DeferRefresh = false;
};
