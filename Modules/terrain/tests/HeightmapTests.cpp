// The heightmap: resolution and height encoding, the clamped and interpolated
// queries, patch errors and bounds, delayed edits and the repair of stored arrays.
#include "Modules/terrain/Heightmap.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A map of the given resolution and world size whose samples come from f(x, y) in 0 ... 1.
template<typename F>
void Fill(Heightmap& map, F f)
{
    const int32_t w = map.GetWidth();
    std::vector<float> values(size_t(w) * size_t(w));
    for (int32_t y = 0; y < w; ++y)
        for (int32_t x = 0; x < w; ++x)
            values[size_t(y) * size_t(w) + size_t(x)] = f(x, y);
    map.SetHeights(0, 0, w, w, values.data(), false);
}
} // namespace

TEST(HeightmapTest, ResolutionsRoundToThePatchGrid)
{
    const struct { int32_t asked, given; } cases[] = {
        {-7, 33}, {0, 33}, {33, 33}, {50, 33}, {51, 65}, {84, 65}, {85, 129}, {1104, 1025}, {2200, 4097}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(c.given, Heightmap::GetAdjustedSize(c.asked));
        Heightmap map(nullptr);
        map.SetResolution(c.asked);
        EXPECT_EQ(c.given, map.GetWidth());
        EXPECT_EQ(c.given, map.GetHeight());
        EXPECT_EQ(size_t(c.given) * size_t(c.given), map.GetRawHeights().size());
        EXPECT_EQ(size_t(Heightmap::GetPatchCount(map.GetLevels())), map.GetPrecomputedErrors().size());
    }
    // (4^(L+1) - 1) / 3 patches.
    EXPECT_EQ(5, Heightmap::GetPatchCount(1));
    EXPECT_EQ(1365, Heightmap::GetPatchCount(5));
}

TEST(HeightmapTest, HeightsAreRoundedAndClampedToTheRawRange)
{
    const struct { float value; int32_t raw; } cases[] = {
        {1.0f, 32766}, {0.5f, 16383}, {1.5f, 32766}, {-0.2f, 0}, {0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        Heightmap map(nullptr);
        map.SetResolution(33);
        map.SetHeights(3, 4, 1, 1, &c.value, false);
        EXPECT_EQ(c.raw, map.GetRaw(3, 4));
        float back = -1.0f;
        map.GetHeights(3, 4, 1, 1, &back);
        EXPECT_FLOAT_EQ(float(c.raw) / 32766.0f, back);
    }
}

TEST(HeightmapTest, QueriesClampAndSplitCellsAlongTheDiagonal)
{
    Heightmap map(nullptr);
    map.SetResolution(33);
    map.SetSize(Vector3f(32.0f, 10.0f, 32.0f));
    // Rows in y: (0, 10) is 0.25, the rest of the x = 0 column rises with y.
    Fill(map, [](int32_t x, int32_t y) { return x == 0 ? float(y) / 40.0f : 0.0f; });
    EXPECT_FLOAT_EQ(map.GetHeight(0, 10), map.GetHeight(-5, 10));
    EXPECT_FLOAT_EQ(map.GetHeight(32, 32), map.GetHeight(99, 99));

    // One cell with corners h00 = 0, h10 = 1, h01 = 0, h11 = 0 (x = 1 ... 2, y = 0 ... 1).
    Heightmap cell(nullptr);
    cell.SetResolution(33);
    Fill(cell, [](int32_t x, int32_t y) { return x == 2 && y == 0 ? 1.0f : 0.0f; });
    const float step = 1.0f / 32.0f;
    // tx > ty: the triangle through (x0 + 1, y0) sees the raised corner.
    EXPECT_NEAR(0.25f, cell.GetInterpolatedHeight(1.5f * step, 0.25f * step), 1e-4f);
    // tx < ty: the triangle through (x0, y0 + 1), which does not (a bilinear blend
    // would give 0.375).
    EXPECT_NEAR(0.0f, cell.GetInterpolatedHeight(1.25f * step, 0.5f * step), 1e-4f);
    EXPECT_NEAR(0.0f, cell.GetInterpolatedHeight(1.5f * step, 0.5f * step), 1e-4f);
    EXPECT_NEAR(0.0f, cell.GetSteepness(0.9f, 0.9f), 1e-3f);
}

TEST(HeightmapTest, FlatMapsHaveNoErrorAndThinBounds)
{
    Heightmap map(nullptr);
    map.SetResolution(65);
    map.SetSize(Vector3f(64.0f, 8.0f, 128.0f));
    Fill(map, [](int32_t, int32_t) { return 0.5f; });
    for (float error : map.GetPrecomputedErrors())
        EXPECT_EQ(0.0f, error);
    const AABB root = map.GetPatchBounds(0, 0, map.GetLevels());
    EXPECT_FLOAT_EQ(4.0f, root.m_Center.y);
    EXPECT_FLOAT_EQ(0.0001f, root.m_Extent.y);
    EXPECT_FLOAT_EQ(32.0f, root.m_Extent.x);
    EXPECT_FLOAT_EQ(64.0f, root.m_Extent.z);
    const AABB finest = map.GetPatchBounds(1, 1, 0);
    EXPECT_FLOAT_EQ(24.0f, finest.m_Center.x);
    EXPECT_FLOAT_EQ(48.0f, finest.m_Center.z);
}

// The precomputation reads the samples straight from the array; it must give the
// described prediction's values bit for bit, on rough and smooth maps alike.
TEST(HeightmapTest, DirectPatchErrorsEqualTheDescribedForm)
{
    const struct
    {
        int32_t resolution;
        float (*height)(int32_t, int32_t);
    } cases[] = {
        {129, [](int32_t x, int32_t y) { return float((x * 7919 + y * 104729) % 1000) / 1000.0f; }},
        {129, [](int32_t x, int32_t y) { return 0.5f + 0.4f * std::sin(float(x) * 0.1f) * std::cos(float(y) * 0.07f); }},
        {65, [](int32_t x, int32_t y) { return x == 63 || y == 64 ? 1.0f : 0.0f; }},
    };
    for (const auto& c : cases)
    {
        Heightmap map(nullptr);
        map.SetResolution(c.resolution);
        Fill(map, c.height);
        for (int32_t level = 0; level <= map.GetLevels(); ++level)
        {
            const int32_t perSide = 1 << (map.GetLevels() - level);
            for (int32_t py = 0; py < perSide; ++py)
                for (int32_t px = 0; px < perSide; ++px)
                {
                    const float described = map.ComputePatchError(px, py, level);
                    ASSERT_EQ(described, map.ComputePatchErrorDirect(px, py, level)) << px << " " << py << " " << level;
                    ASSERT_EQ(described, map.GetPatchError(px, py, level));
                }
        }
    }
}

TEST(HeightmapTest, PatchErrorsMeasureWhatTheCoarseGridMisses)
{
    Heightmap map(nullptr);
    map.SetResolution(65);
    // One spike at an odd sample: every coarser level misses it entirely.
    Fill(map, [](int32_t x, int32_t y) { return x == 5 && y == 7 ? 0.5f : 0.0f; });
    const float spike = 16383.0f / 32766.0f;
    EXPECT_EQ(0.0f, map.GetPatchError(0, 0, 0));
    EXPECT_FLOAT_EQ(spike, map.GetPatchError(0, 0, 1));
    EXPECT_FLOAT_EQ(spike, map.GetPatchError(0, 0, 2));
    EXPECT_EQ(0.0f, map.GetPatchError(1, 0, 1));
    // A plane is predicted exactly at every level.
    Heightmap ramp(nullptr);
    ramp.SetResolution(65);
    Fill(ramp, [](int32_t x, int32_t) { return float(x) / 64.0f; });
    for (float error : ramp.GetPrecomputedErrors())
        EXPECT_NEAR(0.0f, error, 1.0f / 32766.0f);
    // The min/max of the root come from the children.
    const dynamic_array<float>& minMax = ramp.GetMinMaxPatchHeights();
    const size_t root = size_t(ramp.GetPatchIndex(0, 0, ramp.GetLevels()));
    EXPECT_EQ(0.0f, minMax[2 * root]);
    EXPECT_EQ(1.0f, minMax[2 * root + 1]);
}

TEST(HeightmapTest, DelayedEditsMarkPatchesUntilRecomputed)
{
    Heightmap map(nullptr);
    map.SetResolution(65);
    const float value = 1.0f;
    // Sample (20, 40): patch (1, 2) at level 0, (0, 1) at level 1 and the root; the
    // reach of one coarse step beyond a patch takes in no neighbour here.
    map.SetHeights(20, 40, 1, 1, &value, true);
    std::vector<int32_t> stale;
    for (int32_t i = 0; i < int32_t(map.GetPrecomputedErrors().size()); ++i)
        if (std::isinf(map.GetPrecomputedErrors()[size_t(i)]))
            stale.push_back(i);
    const std::vector<int32_t> expected = {
        map.GetPatchIndex(1, 2, 0), map.GetPatchIndex(0, 1, 1), map.GetPatchIndex(0, 0, 2)};
    EXPECT_EQ(expected, stale);
    const size_t finest = size_t(map.GetPatchIndex(1, 2, 0));
    EXPECT_EQ(1.0f, map.GetMinMaxPatchHeights()[2 * finest + 1]);

    dynamic_array<int32_t> recomputed;
    EXPECT_EQ(2, map.RecomputeInvalidPatches(recomputed));
    EXPECT_EQ(expected, std::vector<int32_t>(recomputed.begin(), recomputed.end()));
    for (float error : map.GetPrecomputedErrors())
        EXPECT_FALSE(std::isinf(error));
    // The raised sample is a coarse corner at level 1: its odd neighbours miss half.
    EXPECT_FLOAT_EQ(0.5f, map.GetPatchError(0, 1, 1));
}

TEST(HeightmapTest, PatchCoordinatesInvertTheFlatIndex)
{
    Heightmap map(nullptr);
    map.SetResolution(129);
    int32_t px = -1, py = -1, level = -1;
    for (int32_t l = 0; l <= map.GetLevels(); ++l)
    {
        const int32_t last = (1 << (map.GetLevels() - l)) - 1;
        ASSERT_TRUE(map.GetPatchCoordinates(map.GetPatchIndex(last, 0, l), px, py, level));
        EXPECT_EQ(last, px);
        EXPECT_EQ(0, py);
        EXPECT_EQ(l, level);
    }
    EXPECT_FALSE(map.GetPatchCoordinates(Heightmap::GetPatchCount(map.GetLevels()), px, py, level));
    EXPECT_EQ(map.GetLevels(), level);
}

// Raw reads run along the second index for each first one, clamping the flat index;
// a normalized rectangle maps to the patches of a level by truncation; a region takes
// a border sample only where the map has one and reports its rectangle in local units.
TEST(HeightmapTest, RawRectanglesPatchRectsAndRegions)
{
    Heightmap map(nullptr);
    map.SetResolution(33);
    map.SetSize(Vector3f(64.0f, 10.0f, 96.0f));
    Fill(map, [](int32_t x, int32_t y) { return float(x * 33 + y) / 32766.0f; });
    dynamic_array<int16_t> raw(kMemTempAlloc);
    map.GetHeightsRaw(31, 30, 2, 3, raw);
    EXPECT_EQ((std::vector<int16_t>{31 * 33 + 30, 31 * 33 + 31, 31 * 33 + 32, 32 * 33 + 30, 32 * 33 + 31, 32 * 33 + 32}),
        std::vector<int16_t>(raw.begin(), raw.end()));
    map.GetHeightsRaw(32, 32, 2, 1, raw);
    EXPECT_EQ((std::vector<int16_t>{32 * 33 + 32, 32 * 33 + 32}), std::vector<int16_t>(raw.begin(), raw.end())) << "past the last sample";

    const float rect[4] = {0.5f, 0.25f, 0.99f, 1.0f};
    const struct
    {
        int32_t level;
        int32_t cells[4];
    } rects[] = {{0, {1, 0, 1, 2}}, {1, {0, 0, 0, 1}}};
    for (const auto& c : rects)
    {
        int32_t cells[4] = {-1, -1, -1, -1};
        map.GetPatchRect(rect, c.level, cells);
        EXPECT_EQ(std::vector<int32_t>(c.cells, c.cells + 4), std::vector<int32_t>(cells, cells + 4)) << c.level;
    }

    const struct
    {
        float x, y, width, height;
        int32_t x0, y0, countX, countY, left, below, right, above;
    } regions[] = {
        {0.5f, 0.0f, 0.25f, 1.0f, 16, 0, 9, 33, 1, 0, 1, 0},
        {0.0f, 0.5f, 1.0f, 0.1f, 0, 16, 33, 4, 0, 1, 0, 1},
        {0.5f, 0.0f, 0.46875f, 1.0f, 16, 0, 16, 33, 1, 0, 1, 0},
        {0.5f, 0.0f, 0.5f, 1.0f, 16, 0, 17, 33, 1, 0, 0, 0},
    };
    for (const auto& c : regions)
    {
        SCOPED_TRACE(c.x0);
        const HeightmapRegion region(map, c.x, c.y, c.width, c.height);
        EXPECT_EQ(c.x0, region.x0);
        EXPECT_EQ(c.y0, region.y0);
        EXPECT_EQ(c.countX, region.countX);
        EXPECT_EQ(c.countY, region.countY);
        EXPECT_EQ((std::vector<int32_t>{c.left, c.below, c.right, c.above}),
            (std::vector<int32_t>{region.left, region.below, region.right, region.above}));
        const int32_t rows = c.left + c.countX + c.right, columns = c.below + c.countY + c.above;
        ASSERT_EQ(size_t(rows) * size_t(columns), region.samples.size());
        EXPECT_EQ((c.x0 - c.left) * 33 + (c.y0 - c.below), region.samples[0]);
        EXPECT_EQ((c.x0 - c.left + rows - 1) * 33 + (c.y0 - c.below + columns - 1), region.samples.back());
        EXPECT_FLOAT_EQ(float(c.x0) * 2.0f, region.worldRect[0]);
        EXPECT_FLOAT_EQ(float(c.y0) * 3.0f, region.worldRect[1]);
        EXPECT_FLOAT_EQ(float(c.countX - 1) * 2.0f, region.worldRect[2]);
        EXPECT_FLOAT_EQ(float(c.countY - 1) * 3.0f, region.worldRect[3]);
    }
}

namespace
{
// A physics module whose heightfields record what they were given.
class RecordingHeightField final : public PxHeightField
{
public:
    RecordingHeightField(const PxHeightFieldDesc& desc, int* released)
        : rows(desc.nbRows), columns(desc.nbColumns), thickness(desc.thickness), m_Released(released)
    {
        const PxHeightFieldSample* given = static_cast<const PxHeightFieldSample*>(desc.samples);
        samples.assign(given, given + size_t(rows) * columns);
    }
    void release() override
    {
        ++*m_Released;
        delete this;
    }
    bool modifySamples(int32_t startColumn, int32_t startRow, const PxHeightFieldDesc& desc, bool) override
    {
        const PxHeightFieldSample* given = static_cast<const PxHeightFieldSample*>(desc.samples);
        for (uint32_t r = 0; r < desc.nbRows; ++r)
            for (uint32_t c = 0; c < desc.nbColumns; ++c)
                samples[(size_t(startRow) + r) * columns + size_t(startColumn) + c] = given[size_t(r) * desc.nbColumns + c];
        ++modifications;
        return true;
    }
    uint32_t getNbRows() const override { return rows; }
    uint32_t getNbColumns() const override { return columns; }
    PxHeightFieldSample getSample(uint32_t row, uint32_t column) const override { return samples[size_t(row) * columns + column]; }

    uint32_t rows, columns;
    float thickness;
    int modifications = 0;
    std::vector<PxHeightFieldSample> samples;

private:
    int* m_Released;
};

class RecordingPhysics final : public PhysicsModuleInterface
{
public:
    ManagedObjectPtr ConvertCollisionToManaged(void*) override { return nullptr; }
    PxHeightField* CreateHeightField(const PxHeightFieldDesc& desc) override
    {
        ++created;
        return new RecordingHeightField(desc, &released);
    }
    int created = 0;
    int released = 0;
};

// Installs the recording module for one test and restores the previous one.
struct PhysicsScope
{
    PhysicsScope() : previous(GetPhysicsModule()) { SetPhysicsModule(&physics); }
    ~PhysicsScope() { SetPhysicsModule(previous); }
    RecordingPhysics physics;
    PhysicsModuleInterface* previous;
};

void* FailingAllocation(size_t)
{
    return nullptr;
}
} // namespace

TEST(HeightmapTest, TheHeightFieldFollowsTheSamples)
{
    PhysicsScope scope;
    {
        Heightmap map(nullptr);
        map.SetResolution(33);
        map.SetThickness(2.0f);
        const float half = 0.5f;
        map.SetHeights(3, 5, 1, 1, &half, false);
        RecordingHeightField* field = static_cast<RecordingHeightField*>(map.GetHeightField());
        ASSERT_NE(nullptr, field);
        EXPECT_EQ(33u, field->rows);
        EXPECT_EQ(33u, field->columns);
        EXPECT_FLOAT_EQ(-2.0f, field->thickness);
        const PxHeightFieldSample sample = field->getSample(3, 5);
        EXPECT_EQ(16383, sample.height);
        EXPECT_EQ(128, sample.materialIndex0);
        EXPECT_EQ(0, sample.materialIndex1);
        EXPECT_EQ(map.GetHeightField(), field);

        // Edits reach the existing field in place: rows along x, columns along y.
        const float values[2] = {1.0f, 0.25f}; // (10, 20) and (11, 20)
        map.SetHeights(10, 20, 2, 1, values, false);
        EXPECT_EQ(1, field->modifications);
        EXPECT_EQ(32766, field->getSample(10, 20).height);
        EXPECT_EQ(8192, field->getSample(11, 20).height);
        EXPECT_EQ(1, scope.physics.created);

        // The same thickness keeps the field; another one rebuilds it.
        map.SetThickness(2.0f);
        EXPECT_EQ(1, scope.physics.created);
        map.SetThickness(3.0f);
        EXPECT_EQ(2, scope.physics.created);
        EXPECT_EQ(1, scope.physics.released);
    }
    EXPECT_EQ(2, scope.physics.released);
}

TEST(HeightmapTest, NoMemoryForTheSamplesMakesNoHeightField)
{
    PhysicsScope scope;
    Heightmap::SampleAllocator previous = Heightmap::SetSampleAllocator(FailingAllocation);
    Heightmap map(nullptr);
    map.SetResolution(65);
    {
        LogCapture log;
        EXPECT_EQ(nullptr, map.GetHeightField());
        EXPECT_EQ(1, log.Count("Insufficient memory for allocating terrain physics data of 16900 bytes"));
    }
    Heightmap::SetSampleAllocator(previous);
    EXPECT_EQ(0, scope.physics.created);
    EXPECT_NE(nullptr, map.GetHeightField());
    // Without a physics module there is none, and nothing is reported.
    SetPhysicsModule(nullptr);
    Heightmap alone(nullptr);
    alone.SetResolution(33);
    EXPECT_EQ(nullptr, alone.GetHeightField());
}
