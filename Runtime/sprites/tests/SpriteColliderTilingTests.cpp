// Collider shapes cut along a sprite's borders and tiled or stretched like its mesh.

#include "Runtime/sprites/SpriteColliderTiling.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/sprites/Polygon2D.h"
#include "Runtime/sprites/SpriteTiling.h"
#include "Runtime/threads/JobQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A 1 x 1 sprite with its pivot in the middle and the borders, drawn at the size.
SpriteTilingProperty TilingOf(const Vector2f& drawn, float border, int32_t drawMode, bool adaptive = false)
{
    // The sprite spans -0.5 ... 0.5 on both axes, and one value serves all four borders: with 0.25
    // the cuts lie at -0.25 and 0.25. Fields not set here keep their defaults.
    SpriteTilingProperty property;
    property.border = Vector4f(border, border, border, border);
    property.pivot = Vector2f(0.5f, 0.5f);
    property.oldSize = Vector2f(1, 1);
    property.newSize = drawn;
    property.drawMode = drawMode;
    property.adaptiveTiling = adaptive;
    return property;
}

// The corners run counter-clockwise when x0 < x1 and y0 < y1.
Polygon2D Rectangle(float x0, float y0, float x1, float y1)
{
    Polygon2D polygon;
    const Vector2f points[4] = {Vector2f(x0, y0), Vector2f(x1, y0), Vector2f(x1, y1), Vector2f(x0, y1)};
    polygon.SetPoints(points, 4);
    return polygon;
}

Polygon2D TilePolygon(const SpriteTilingProperty& property, const Polygon2D& input)
{
    Polygon2D output;
    JobWaitHandle fence;
    ScheduleSpriteTilingForPolygon(fence, property, 3, input, output, 0.0025f);
    // The fence stays empty when no job was started, and then there is nothing to wait for.
    // Otherwise the wait must come before the return: the job fills output, which is a local of
    // this function.
    if (!fence.IsEmpty())
        WaitForJobs(fence);
    return output;
}

// The box holds the left, bottom, right and top edges, in this order. Waiting works as in
// TilePolygon.
Polygon2D TileBox(const SpriteTilingProperty& property, const Vector4f& box)
{
    Polygon2D output;
    JobWaitHandle fence;
    ScheduleSpriteTilingForBox(fence, property, box, output, 0.0025f);
    if (!fence.IsEmpty())
        WaitForJobs(fence);
    return output;
}

// The shoelace formula; the modulo joins the last point to the first. For the corners (0, 0), (1,
// 0), (1, 1), (0, 1) the edges add 0, 0.5, 0.5 and 0, which makes 1. The absolute value makes the
// winding irrelevant, and an empty path gives 0.
float Area(const Polygon2D::Path& path)
{
    float area = 0.0f;
    for (size_t i = 0; i < path.size(); ++i)
    {
        const Vector2f& a = path[i];
        const Vector2f& b = path[(i + 1) % path.size()];
        area += 0.5f * (a.x * b.y - b.x * a.y);
    }
    return std::fabs(area);
}

// Each piece counts in full, so an overlap raises the sum above the drawn area and a gap lowers
// it.
float TotalArea(const Polygon2D& polygon)
{
    float area = 0.0f;
    for (const Polygon2D::Path& path : polygon.m_Paths)
        area += Area(path);
    return area;
}

struct Span
{
    float minX, minY, maxX, maxY;
};

// The span starts inverted, so that the first point sets all four sides. An empty path would leave
// it inverted.
Span SpanOf(const Polygon2D::Path& path)
{
    Span span{1e9f, 1e9f, -1e9f, -1e9f};
    for (const Vector2f& p : path)
    {
        span.minX = std::min(span.minX, p.x);
        span.minY = std::min(span.minY, p.y);
        span.maxX = std::max(span.maxX, p.x);
        span.maxY = std::max(span.maxY, p.y);
    }
    return span;
}

// The widths keep the order of the paths, so comparing them checks the order of the pieces too.
std::vector<float> Widths(const Polygon2D& polygon)
{
    std::vector<float> widths;
    for (const Polygon2D::Path& path : polygon.m_Paths)
        widths.push_back(SpanOf(path).maxX - SpanOf(path).minX);
    return widths;
}
} // namespace

TEST(SpriteColliderTiling, APolygonIsCutIntoTheNineRegionsAndStretchedLikeTheSlicedMesh)
{
    struct Case
    {
        const char* name;
        Vector2f drawn;
        float area;
        float left;
        std::vector<float> widths; // of the pieces, region by region
    };
    // The cuts at -0.25 and 0.25 give widths of 0.25, 0.5 and 0.25 in each of the three rows.
    // Drawn 2 wide, the borders keep their 0.25 and the middle takes the rest, 2 - 2 x 0.25 = 1.5.
    // With the pivot in the middle the left edge moves to -2 x 0.5 = -1.
    const Case cases[] = {
        {"natural size", Vector2f(1, 1), 1.0f, -0.5f, {0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0.5f, 0.25f}},
        {"drawn twice as wide", Vector2f(2, 1), 2.0f, -1.0f, {0.25f, 1.5f, 0.25f, 0.25f, 1.5f, 0.25f, 0.25f, 1.5f, 0.25f}},
    };
    for (const Case& c : cases)
    {
        const Polygon2D output = TilePolygon(TilingOf(c.drawn, 0.25f, kSpriteDrawModeSliced), Rectangle(-0.5f, -0.5f, 0.5f, 0.5f));
        ASSERT_EQ(9u, output.GetPathCount()) << c.name;
        EXPECT_NEAR(c.area, TotalArea(output), 1e-4f) << c.name;
        std::vector<float> widths = Widths(output);
        ASSERT_EQ(c.widths.size(), widths.size());
        for (size_t i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(c.widths[i], widths[i], 1e-4f) << c.name << " piece " << i;
        float left = 1e9f;
        for (const Polygon2D::Path& path : output.m_Paths)
        {
            // Cutting a rectangle along straight borders must leave rectangles, without extra
            // points on the cuts.
            EXPECT_EQ(4u, path.size()) << c.name;
            left = std::min(left, SpanOf(path).minX);
        }
        EXPECT_NEAR(c.left, left, 1e-4f) << c.name;
    }

    // A point beyond the sprite's left edge keeps its distance to that edge.
    const Polygon2D wide = TilePolygon(TilingOf(Vector2f(2, 1), 0.25f, kSpriteDrawModeSliced), Rectangle(-0.7f, -0.5f, 0.5f, 0.5f));
    float left = 1e9f;
    for (const Polygon2D::Path& path : wide.m_Paths)
        left = std::min(left, SpanOf(path).minX);
    // The point lay 0.2 beyond the edge at -0.5. Drawn 2 wide, that edge is at -1, which gives
    // -1.2; scaling the point by the width ratio would give -1.4.
    EXPECT_NEAR(-1.2f, left, 1e-4f);
}

TEST(SpriteColliderTiling, ContinuousTilingCutsTheLastTileAndAdaptiveTilingStretchesWholeTiles)
{
    struct Case
    {
        const char* name;
        bool adaptive;
        std::vector<float> widths;
    };
    // Without borders the whole sprite is one tile of width 1. Continuous tiling fills 2.5 as 1 +
    // 1 + 0.5.
    const Case cases[] = {
        {"continuous, 2.5 tiles", false, {1.0f, 1.0f, 0.5f}},
        // Adaptive at threshold 0: the half tile rounds up, three tiles of 2.5 / 3.
        {"adaptive", true, {2.5f / 3.0f, 2.5f / 3.0f, 2.5f / 3.0f}},
    };
    for (const Case& c : cases)
    {
        const Polygon2D output = TilePolygon(TilingOf(Vector2f(2.5f, 1), 0.0f, kSpriteDrawModeTiled, c.adaptive), Rectangle(-0.5f, -0.5f, 0.5f, 0.5f));
        std::vector<float> widths = Widths(output);
        ASSERT_EQ(c.widths.size(), widths.size()) << c.name;
        for (size_t i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(c.widths[i], widths[i], 1e-4f) << c.name << " tile " << i;
        // Both ways cover the drawn 2.5 x 1 exactly; they differ only in how it is divided.
        EXPECT_NEAR(2.5f, TotalArea(output), 1e-4f) << c.name;
        // The first path is the leftmost tile, which starts at -2.5 x 0.5 = -1.25.
        EXPECT_NEAR(-1.25f, SpanOf(output.GetPath(0)).minX, 1e-4f) << c.name;
    }

    // Nothing to cut: an empty shape tiles to nothing.
    EXPECT_EQ(0u, TilePolygon(TilingOf(Vector2f(2.5f, 1), 0.0f, kSpriteDrawModeTiled), Polygon2D()).GetPathCount());
}

TEST(SpriteColliderTiling, ABoxBecomesOneRectangleWhenSlicedOrAGridOfTilePiecesWhenTiled)
{
    struct Case
    {
        const char* name;
        SpriteTilingProperty property;
        Vector4f box;
        std::vector<float> widths;
        float left;
        float right;
    };
    // In the last case the tiles start at -1.25, -0.25 and 0.75, and the box begins 0.25 into
    // each. The pieces are -1 ... -0.5, 0 ... 0.5 and 1 ... 1.25; the last would reach 1.5 but the
    // drawn area ends at 1.25. A box covering the whole sprite has no gaps between tiles, so it
    // comes out as a single piece.
    const Case cases[] = {
        {"sliced, drawn wider", TilingOf(Vector2f(2, 1), 0.25f, kSpriteDrawModeSliced), Vector4f(-0.5f, -0.5f, 0.5f, 0.5f), {2.0f}, -1.0f, 1.0f},
        {"tiled, covering the sprite", TilingOf(Vector2f(2.5f, 1), 0.0f, kSpriteDrawModeTiled), Vector4f(-0.5f, -0.5f, 0.5f, 0.5f), {2.5f}, -1.25f,
            1.25f},
        // Inside the centre: a piece per tile, the last one cut where the tiling ends.
        {"tiled, inside the sprite", TilingOf(Vector2f(2.5f, 1), 0.0f, kSpriteDrawModeTiled), Vector4f(-0.25f, -0.25f, 0.25f, 0.25f),
            {0.5f, 0.5f, 0.25f}, -1.0f, 1.25f},
    };
    for (const Case& c : cases)
    {
        const Polygon2D output = TileBox(c.property, c.box);
        std::vector<float> widths = Widths(output);
        ASSERT_EQ(c.widths.size(), widths.size()) << c.name;
        // Only the outermost ends are gathered here; gaps between the pieces show in their number
        // and widths.
        float left = 1e9f, right = -1e9f;
        for (size_t i = 0; i < widths.size(); ++i)
        {
            EXPECT_EQ(4u, output.GetPath(i).size()) << c.name;
            EXPECT_NEAR(c.widths[i], widths[i], 1e-4f) << c.name << " piece " << i;
            left = std::min(left, SpanOf(output.GetPath(i)).minX);
            right = std::max(right, SpanOf(output.GetPath(i)).maxX);
        }
        EXPECT_NEAR(c.left, left, 1e-4f) << c.name;
        EXPECT_NEAR(c.right, right, 1e-4f) << c.name;
    }
}

TEST(SpriteColliderTiling, TheJobKeepsItsRegionPiecesUnderDefaultAndItsTiledPiecesUnderTheJobLabel)
{
    // Nine region pieces (one path each) and nine tiled pieces: the pieces are the
    // job's own memory, so they show under its labels and not as plain arrays. Other
    // threads may allocate at any moment: the counts are lower bounds.
    const SpriteTilingProperty property = TilingOf(Vector2f(1, 1), 0.25f, kSpriteDrawModeSliced);
    // The borders of 0.25 cut this square into 3 x 3 pieces, the nine that both bounds below rest
    // on.
    const Polygon2D input = Rectangle(-0.5f, -0.5f, 0.5f, 0.5f);
    MemoryManager& memory = GetMemoryManager();
    // The counts are cleared before counting starts, so earlier allocations do not help to reach
    // the bounds. TilePolygon returns only after the job is done, so the job's allocations all
    // fall before counting is switched off.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true);
    const Polygon2D output = TilePolygon(property, input);
    memory.SetLabelCounting(false);
    ASSERT_EQ(9u, output.GetPathCount());
    // Nine region pieces, each with its one path in memory of its own, need at least nine blocks.
    EXPECT_GE(memory.GetLabelAllocationCount(kMemDefault), 9u);
    // The record and a block for every tiled piece.
    EXPECT_GE(memory.GetLabelAllocationCount(kMemTempJobAlloc), 10u);
}
