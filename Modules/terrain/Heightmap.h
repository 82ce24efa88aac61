#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class PxHeightField;
class TerrainData;
class TerrainPatchRenderer;

// What stands on a heightmap's physics height field (the terrain collider): told when
// samples change in place and when the height field is made anew.
class HeightmapColliderUser
{
public:
    virtual void RefreshHeightFieldGeometry() = 0;
    // Samples x in [xBase, xBase + width) and y in [yBase, yBase + height) changed (the
    // range may reach past the grid); by default the whole geometry is refreshed.
    virtual void RefreshHeightFieldRegion(int32_t xBase, int32_t yBase, int32_t width, int32_t height)
    {
        (void)xBase, (void)yBase, (void)width, (void)height;
        RefreshHeightFieldGeometry();
    }
    virtual void RecreateOnHeightField() = 0;

protected:
    ~HeightmapColliderUser() = default;
};

// A node of a heightmap's circular list of colliders; unlinked while next is null.
struct HeightmapColliderNode
{
    HeightmapColliderNode* previous = nullptr;
    HeightmapColliderNode* next = nullptr;
    HeightmapColliderUser* owner = nullptr;
    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

class Heightmap;

// The raw samples under a normalized rectangle of a heightmap (x, y, width, height in
// 0 ... 1 of the map), with a one-sample border on each side where the map has a sample
// beyond the rectangle.
struct HeightmapRegion
{
    HeightmapRegion(const Heightmap& map, float x, float y, float width, float height);

    // The rectangle's first sample and its sample counts, border left out.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t countX = 0;
    int32_t countY = 0;
    // The border taken on each side: 1 where the map has a sample there, else 0.
    int32_t left = 0;
    int32_t below = 0;
    int32_t right = 0;
    int32_t above = 0;
    // (left + countX + right) x (below + countY + above) samples from (x0 - left,
    // y0 - below), as Heightmap::GetHeightsRaw lays them out.
    dynamic_array<int16_t> samples;
    // The rectangle in terrain-local units: x, z, width along x, depth along z.
    float worldRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The height field of one terrain: a square grid of W = H = 16 * 2^L + 1 raw samples
// (0 ... 32766, where 32766 is the top of the range) and, derived from it, a quadtree
// of 17 x 17-sample patches with a precomputed error and a min/max height per patch.
// The sample (x, y) is element x * H + y; x runs along local X, y along local Z.
// Level 0 is the finest; level l has 2^(L - l) patches per side. Main thread.
class Heightmap
{
public:
    static constexpr int32_t kMaxRaw = 32766;
    // The level counts a stored heightmap may have: at most 32,769 samples a side,
    // so the sample count fits 32 bits.
    static constexpr int32_t kMinLevels = 1;
    static constexpr int32_t kMaxLevels = 11;

    static const char* GetTypeString() { return "Heightmap"; }

    explicit Heightmap(TerrainData* owner);
    // Releases the physics heightfield.
    ~Heightmap();
    Heightmap(const Heightmap&) = delete;
    Heightmap& operator=(const Heightmap&) = delete;

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetLevels() const { return m_Levels; }
    float GetThickness() const { return m_Thickness; }
    const Vector3f& GetScale() const { return m_Scale; }
    const dynamic_array<int16_t>& GetRawHeights() const { return m_Heights; }
    const dynamic_array<float>& GetPrecomputedErrors() const { return m_PrecomputedError; }
    const dynamic_array<float>& GetMinMaxPatchHeights() const { return m_MinMaxPatchHeights; }

    // The raw sample with both indices clamped into the grid.
    int32_t GetRaw(int32_t x, int32_t y) const;
    // The clamped sample in local units.
    float GetHeight(int32_t x, int32_t y) const;
    // The height at normalized (u, v); each cell is split along the diagonal from
    // (x0, y0) to (x0 + 1, y0 + 1).
    float GetInterpolatedHeight(float u, float v) const;
    // The Sobel normal at a sample, neighbour indices clamped.
    Vector3f ComputeNormal(int32_t x, int32_t y) const;
    Vector3f GetInterpolatedNormal(float u, float v) const;
    // Degrees between the interpolated normal and local up.
    float GetSteepness(float u, float v) const;
    Vector3f GetSize() const;
    // width x height normalized heights, row by row in y; flat indices clamped.
    void GetHeights(int32_t xBase, int32_t yBase, int32_t width, int32_t height, float* out) const;
    // countX * countY raw samples into out: for each i < countX, the countY samples from
    // (xBase + i, yBase) on; flat indices clamped to the last sample.
    void GetHeightsRaw(int32_t xBase, int32_t yBase, int32_t countX, int32_t countY, dynamic_array<int16_t>& out) const;

    // The height at a sample index that may lie one step outside the map, read from
    // the neighbouring terrain the renderer links (index -1 reads the neighbour's
    // W - 2: the shared edge is not read twice); without a link the index clamps.
    float GetHeightAcrossNeighbors(int32_t x, int32_t y, const TerrainPatchRenderer* neighbors) const;
    Vector3f ComputeNormalAcrossNeighbors(int32_t x, int32_t y, const TerrainPatchRenderer* neighbors) const;
    // The 17 x 17 vertices of patch (px, py, level), vertex i * 17 + j at sample
    // ((16 px + i) s, (16 py + j) s) with s = 2^level; each output advances by its own
    // byte stride and may be null.
    void FillPatchVertices(void* positions, size_t positionStride, void* normals, size_t normalStride, void* uvs, size_t uvStride, int32_t px,
        int32_t py, int32_t level, const TerrainPatchRenderer* neighbors) const;

    // The resolution SetResolution would give: 16 * 2^levels + 1, levels >= 1.
    static int32_t GetAdjustedSize(int32_t resolution);
    int32_t GetPatchIndex(int32_t px, int32_t py, int32_t level) const;
    // The inverse of GetPatchIndex; false (outputs untouched) past the last level.
    bool GetPatchCoordinates(int32_t index, int32_t& px, int32_t& py, int32_t& level) const;
    float GetPatchError(int32_t px, int32_t py, int32_t level) const;
    // The patches of level under four normalized coordinates: each times 2^(L - level),
    // truncated.
    void GetPatchRect(const float normalized[4], int32_t level, int32_t out[4]) const;
    AABB GetPatchBounds(int32_t px, int32_t py, int32_t level) const;
    static int32_t GetPatchCount(int32_t levels);

    // Writes width x height normalized values (row by row in y), each rounded to
    // floor(v * 32766 + 0.5) and clamped; then recomputes the touched patches (or
    // marks their errors stale with delayLOD) and tells the users flag 1 (4 delayed),
    // an empty rectangle included (values may then be null).
    void SetHeights(int32_t xBase, int32_t yBase, int32_t width, int32_t height, const float* values, bool delayLOD);
    // Resizes to the adjusted resolution and clears every sample; tells the users flag 1.
    void SetResolution(int32_t resolution);
    // Sets the world size; tells the users flag 1.
    void SetSize(const Vector3f& size);
    // Stores it and rebuilds an existing heightfield when it differs.
    void SetThickness(float thickness);
    void PrecomputeError(int32_t xBase, int32_t yBase, int32_t width, int32_t height, bool delayLOD);
    // Recomputes every stale patch, listing its flat index (finest level first);
    // returns the level count.
    int32_t RecomputeInvalidPatches(dynamic_array<int32_t>& recomputed);
    // Makes the arrays agree with the level count: a level count outside 1 ... 11 or
    // a sample array of another size than it asks gives the 33 x 33 zero map; patch
    // arrays of another size are recomputed whole.
    void RebuildPatchData();

    // The patch error by its full-resolution prediction from the coarse grid, in
    // units of the full range (raw / 32766). Level 0 is 0.
    float ComputePatchError(int32_t px, int32_t py, int32_t level) const;
    // The same value read straight from the sample array (every sample of a patch lies
    // inside the map, so no index needs clamping); the precomputation uses it when the
    // array agrees with the level count.
    float ComputePatchErrorDirect(int32_t px, int32_t py, int32_t level) const;

    // The physics heightfield of every sample, made on first request through the
    // physics module; null without one or when its samples cannot be allocated.
    PxHeightField* GetHeightField();
    PxHeightField* PeekHeightField() const { return m_HeightField; }
    // Releases and, with a physics module, makes the heightfield again.
    void RecreateHeightFieldAndNotify();
    void RecreateHeightFieldIfPresent();
    void ReleaseHeightField();

    // Links the node first in the list of colliders (unlinking it from where it was);
    // nothing when it already is first.
    void AddCollider(HeightmapColliderNode& node);
    // The owners of the listed nodes, first to last.
    void GetColliders(dynamic_array<HeightmapColliderUser*>& out) const;

    // Where the heightfield's sample block comes from (null on failure); replaceable
    // so the failure can be tried.
    typedef void* (*SampleAllocator)(size_t bytes);
    static SampleAllocator SetSampleAllocator(SampleAllocator allocator);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void CreateHeightField();

    void RecomputeMinMaxHeights(int32_t px, int32_t py, int32_t level);
    bool SamplesMatchLevels() const;
    void ResetToLevels(int32_t levels);
    void NotifyUsers(int32_t flags);
    // The samples of a non-empty rectangle and the heightfield's copy of them.
    void WriteSamples(int32_t xBase, int32_t yBase, int32_t width, int32_t height, const float* values);

    TerrainData* m_TerrainData;
    dynamic_array<int16_t> m_Heights;
    dynamic_array<float> m_PrecomputedError;
    dynamic_array<float> m_MinMaxPatchHeights;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Levels = 0;
    float m_Thickness = 1.0f;
    Vector3f m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
    PxHeightField* m_HeightField = nullptr;
    // The list's head: circular, empty while it points to itself.
    HeightmapColliderNode m_Colliders;
    void NotifyCollidersRecreated();
};
