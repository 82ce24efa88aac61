// Outlines traced from an image's alpha, their reduction, and their tessellation.

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/sprites/SpriteMeshGenerator.h"
#include "Runtime/sprites/SpriteOutlineTracer.h"
#include "Runtime/textures/Texture2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace
{
// RGBA, 8 bits a channel.
constexpr int32_t kOutlineTestTextureFormat = 4;

// An image of w x h pixels, opaque where the predicate holds.
template<class Opaque>
std::vector<ColorRGBA32> MakeImage(int32_t w, int32_t h, Opaque opaque)
{
    std::vector<ColorRGBA32> pixels(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            pixels[size_t(y) * size_t(w) + size_t(x)] = ColorRGBA32(255, 255, 255, opaque(x, y) ? 255 : 0);
    return pixels;
}

std::set<std::pair<float, float>> PointSet(const TracedOutline& outline)
{
    std::set<std::pair<float, float>> points;
    for (const OutlinePoint& point : outline.points)
        points.insert({point.x, point.y});
    return points;
}

float SignedArea(const dynamic_array<Vector2f>& v, const dynamic_array<uint16_t>& indices)
{
    float area = 0.0f;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
    {
        const Vector2f& a = v[indices[i]];
        const Vector2f& b = v[indices[i + 1]];
        const Vector2f& c = v[indices[i + 2]];
        area += std::fabs(0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)));
    }
    return area;
}

TracedOutline Polygon(const std::vector<Vector2f>& points, int32_t size, int32_t sign)
{
    TracedOutline outline;
    for (const Vector2f& p : points)
    {
        OutlinePoint point;
        point.x = p.x;
        point.y = p.y;
        outline.points.push_back(point);
    }
    outline.sign = sign;
    outline.SetSizeAndComputeBounds(size, size);
    return outline;
}

// n points on a circle of radius r around (c, c), counter-clockwise (positive area)
// or clockwise.
std::vector<Vector2f> Circle(int n, float c, float r, bool counterClockwise)
{
    std::vector<Vector2f> points;
    for (int i = 0; i < n; ++i)
    {
        const float a = 6.2831853f * float(counterClockwise ? i : -i) / float(n);
        points.push_back(Vector2f(c + r * std::cos(a), c + r * std::sin(a)));
    }
    return points;
}
} // namespace

TEST(SpriteOutlineTracer, AnOpaqueImageTracesToItsFourCornersOffsetAndClippedToTheImage)
{
    const std::vector<ColorRGBA32> image = MakeImage(8, 8, [](int32_t, int32_t) { return true; });
    SpriteOutlineTracer tracer;
    tracer.Trace(image.data(), 8, 8, 0, true, 0.0f, 1.0f, 1);
    ASSERT_EQ(1u, tracer.GetOutlineCount());
    const TracedOutline& outline = tracer.GetTracedOutline(0);
    EXPECT_EQ('+', outline.sign);
    const std::set<std::pair<float, float>> expected = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    EXPECT_EQ(expected, PointSet(outline));
    EXPECT_EQ(4u, outline.points.size());
    // The saved corners moved one cell outward along the diagonals.
    ASSERT_EQ(4u, outline.savedPoints.size());
    for (const OutlinePoint& point : outline.savedPoints)
        EXPECT_NEAR(0.7071f, std::fabs(point.normalX), 1e-3f);
    Rectf bounds;
    ASSERT_TRUE(tracer.GetBounds(bounds));
    EXPECT_EQ((Rectf{0, 0, 8, 8}), bounds);
}

TEST(SpriteOutlineTracer, HolesAreKeptOrDroppedByDetectionAndSizeAndDegenerateImagesTraceNothing)
{
    struct Case
    {
        const char* name;
        int32_t centre; // transparent centre of a 32 x 32 opaque image
        bool holeDetection;
        float simplification;
        std::vector<int32_t> signs;
    };
    const Case cases[] = {
        {"large hole", 20, true, 0.5f, {'+', '-'}},
        {"large hole, automatic", 20, true, -1.0f, {'+', '-'}},
        {"large hole, detection off", 20, false, 0.5f, {'+'}},
        {"small hole", 10, true, 0.5f, {'+', '-'}},
        {"small hole, automatic", 10, true, -1.0f, {'+'}},
    };
    for (const Case& c : cases)
    {
        const int32_t lo = (32 - c.centre) / 2, hi = lo + c.centre;
        const std::vector<ColorRGBA32> image = MakeImage(32, 32, [&](int32_t x, int32_t y) { return x < lo || x >= hi || y < lo || y >= hi; });
        SpriteOutlineTracer tracer;
        tracer.Trace(image.data(), 32, 32, 0, c.holeDetection, c.simplification, 1.0f, 1);
        std::vector<int32_t> signs;
        for (size_t i = 0; i < tracer.GetOutlineCount(); ++i)
        {
            signs.push_back(tracer.GetTracedOutline(i).sign);
            EXPECT_GE(tracer.GetTracedOutline(i).points.size(), 4u) << c.name;
        }
        EXPECT_EQ(c.signs, signs) << c.name;
        if (signs.size() == 2)
        {
            // The hole lies inside the outer outline.
            const TracedOutline& hole = tracer.GetTracedOutline(1);
            EXPECT_GT(hole.minX, 1.0f) << c.name;
            EXPECT_LT(hole.maxX, 31.0f) << c.name;
        }
    }

    // A single opaque pixel grows into a plus of five cells that survives; a clear image
    // or the highest threshold traces nothing.
    const std::vector<ColorRGBA32> dot = MakeImage(5, 5, [](int32_t x, int32_t y) { return x == 2 && y == 2; });
    SpriteOutlineTracer tracer;
    tracer.Trace(dot.data(), 5, 5, 0, true, 0.0f, 1.0f, 1);
    ASSERT_EQ(1u, tracer.GetOutlineCount());
    EXPECT_GE(tracer.GetTracedOutline(0).area, 4.0f);
    tracer.Trace(dot.data(), 5, 5, 255, true, 0.0f, 1.0f, 1);
    EXPECT_EQ(0u, tracer.GetOutlineCount());
    Rectf bounds;
    EXPECT_FALSE(tracer.GetBounds(bounds));
    tracer.Trace(dot.data(), 0, 5, 0, true, 0.0f, 1.0f, 1);
    EXPECT_EQ(0u, tracer.GetOutlineCount());
}

TEST(SpriteOutlineTracer, ReductionKeepsAboutTheDetailsShareAndMarksTheRemovedPointsNeighbours)
{
    // Detail 1 (s = 0) removes exactly one point; detail 0 (s = 1) stops at four. (A
    // hole: outer outlines are clipped to their bounds afterwards.)
    for (const auto& [s, expected] : {std::pair<float, size_t>{0.0f, 11u}, {1.0f, 4u}, {0.5f, 5u}})
    {
        TracedOutline outline = Polygon(Circle(12, 32, 20, false), 64, '-');
        outline.Reduce(s);
        EXPECT_EQ(expected, outline.points.size()) << s;
    }

    // A convex corner of an outer outline shifts its neighbours (two re-evaluated on
    // each side); a corner of a clockwise outline is cut (one on each side).
    struct Case
    {
        bool counterClockwise;
        float turnSign;
        size_t dirty;
    };
    for (const Case& c : {Case{true, -1.0f, 4u}, Case{false, 1.0f, 2u}})
    {
        TracedOutline outline = Polygon(Circle(12, 32, 20, c.counterClockwise), 64, c.counterClockwise ? '+' : '-');
        for (size_t i = 0; i < outline.points.size(); ++i)
        {
            outline.ComputeNormal(i);
            outline.ComputeTurnSign(i);
        }
        for (size_t i = 0; i < outline.points.size(); ++i)
        {
            EXPECT_EQ(c.turnSign, outline.points[i].turnSign);
            if (c.turnSign > 0)
                outline.ComputeCutCost(i);
            else
                outline.ComputeShiftCost(i);
            EXPECT_GE(outline.points[i].removalCost, 0.0f) << c.counterClockwise;
        }
        ASSERT_TRUE(outline.RemoveCheapestVertex());
        EXPECT_EQ(11u, outline.points.size());
        EXPECT_EQ(c.dirty, outline.dirty.size()) << c.counterClockwise;
        // They are the points around the removed one: consecutive (cyclic) indices.
        std::set<int32_t> dirty(outline.dirty.begin(), outline.dirty.end());
        ASSERT_EQ(c.dirty, dirty.size());
        bool consecutive = false;
        for (int32_t first = 0; first < 11 && !consecutive; ++first)
        {
            consecutive = true;
            for (int32_t k = 0; k < int32_t(c.dirty); ++k)
                consecutive = consecutive && dirty.count((first + k) % 11) == 1;
        }
        EXPECT_TRUE(consecutive) << c.counterClockwise;
    }
}

TEST(SpriteOutlineTracer, SegmentsCrossingTheOutlineAreFound)
{
    const TracedOutline square = Polygon({Vector2f(0, 0), Vector2f(4, 0), Vector2f(4, 4), Vector2f(0, 4)}, 8, '+');
    EXPECT_TRUE(square.SegmentCrossesOutline(Vector2f(2, 2), Vector2f(6, 2)));
    EXPECT_FALSE(square.SegmentCrossesOutline(Vector2f(1, 1), Vector2f(3, 3)));
    // Edges that touch an end point are not counted.
    EXPECT_FALSE(square.SegmentCrossesOutline(Vector2f(0, 0), Vector2f(4, 4)));

    // An edge whose end lies exactly on the segment touches it, and touching counts. The
    // offset coordinates' float differences round; taken in double they are exact, so the
    // touch is found. The two edges at A are not tested.
    const Vector2f a(0x1.02d414p+6f, 0x1.1b5050p+4f);
    const Vector2f b(0x1.68p+5f, 0x1.b5a828p+5f);
    const TracedOutline touching = Polygon({Vector2f(0x1.b5a828p+5f, 0x1.96a09ep+3f), Vector2f(0x1.b6d414p+5f, 0x1.21a828p+5f), a}, 8, '+');
    EXPECT_TRUE(touching.SegmentCrossesOutline(a, b));
}

TEST(SpriteOutlineTracer, NearlyCollinearPointsAreDroppedAtEitherEnd)
{
    struct Case
    {
        std::vector<Vector2f> in;
        size_t out;
    };
    const Case cases[] = {
        {{Vector2f(0, 0), Vector2f(1, 0), Vector2f(2, 0.00005f), Vector2f(3, 0), Vector2f(3, 3)}, 3},
        // The first point lies between the last and the second.
        {{Vector2f(1, 0), Vector2f(2, 0), Vector2f(2, 2), Vector2f(0, 0)}, 3},
        // The last point lies between the one before it and the first.
        {{Vector2f(0, 0), Vector2f(2, 0), Vector2f(2, 2), Vector2f(1, 1)}, 3},
        {{Vector2f(0, 0), Vector2f(1, 1)}, 2},
    };
    for (const Case& c : cases)
    {
        dynamic_array<Vector2f> points;
        for (const Vector2f& p : c.in)
            points.push_back(p);
        RemoveNearlyCollinearPoints(points);
        EXPECT_EQ(c.out, points.size()) << c.in.size();
    }
}

TEST(SpriteOutlineTracer, TessellationFillsOutlinesAroundTheirHolesOverDistinctVertices)
{
    const std::vector<Vector2f> outer = {Vector2f(0, 0), Vector2f(10, 0), Vector2f(10, 10), Vector2f(0, 10)};
    const std::vector<Vector2f> hole = {Vector2f(3, 3), Vector2f(3, 7), Vector2f(7, 7), Vector2f(7, 3)};
    const std::vector<Vector2f> touching = {Vector2f(10, 10), Vector2f(14, 10), Vector2f(14, 14), Vector2f(10, 14)};
    struct Case
    {
        const char* name;
        std::vector<std::vector<Vector2f>> outlines;
        size_t vertices;
        float area;
    };
    const Case cases[] = {
        {"square", {outer}, 4, 100},
        {"square with a hole", {outer, hole}, 8, 84},
        {"two squares sharing a corner", {outer, touching}, 7, 116},
    };
    for (const Case& c : cases)
    {
        SpriteOutlineTracer tracer;
        for (const std::vector<Vector2f>& outline : c.outlines)
            tracer.AddOutline(outline.data(), outline.size(), 16, 16);
        dynamic_array<Vector2f> vertices;
        dynamic_array<uint16_t> indices;
        tracer.Tessellate(vertices, indices, false);
        EXPECT_EQ(c.vertices, vertices.size()) << c.name;
        EXPECT_EQ(0u, indices.size() % 3) << c.name;
        EXPECT_NEAR(c.area, SignedArea(vertices, indices), 1e-3f) << c.name;
        for (size_t i = 0; i < vertices.size(); ++i)
            for (size_t k = i + 1; k < vertices.size(); ++k)
                EXPECT_FALSE(std::fabs(vertices[i].x - vertices[k].x) <= 1e-5f && std::fabs(vertices[i].y - vertices[k].y) <= 1e-5f) << c.name;
        if (c.outlines.size() == 2 && c.vertices == 8)
        {
            // Every hole corner is shared by neighbouring triangles.
            for (size_t v = 0; v < vertices.size(); ++v)
            {
                if (vertices[v].x != 3 && vertices[v].x != 7)
                    continue;
                size_t uses = 0;
                for (uint16_t index : indices)
                    uses += index == v;
                EXPECT_GE(uses, 2u) << vertices[v].x << "," << vertices[v].y;
            }
        }
    }

    // Without an outline the outputs keep what they held.
    SpriteOutlineTracer empty;
    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;
    vertices.push_back(Vector2f(1, 2));
    indices.push_back(7);
    empty.Tessellate(vertices, indices, true);
    EXPECT_EQ(1u, vertices.size());
    EXPECT_EQ(1u, indices.size());
}

// The triangles come in the tessellator's element order: the faces of its mesh from
// the first, each from the face's first edge around. In the square, the monotone
// triangulation's diagonal from (0, 1) to (1, 0) splits off the triangle on the
// right, whose face goes into the mesh before the face it was cut from.
TEST(SpriteOutlineTracer, TrianglesComeInTheTessellatorsElementOrder)
{
    const std::vector<Vector2f> square = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    const std::vector<Vector2f> outer = {Vector2f(0, 0), Vector2f(10, 0), Vector2f(10, 10), Vector2f(0, 10)};
    const std::vector<Vector2f> hole = {Vector2f(3, 3), Vector2f(3, 7), Vector2f(7, 7), Vector2f(7, 3)};
    struct Case
    {
        const char* name;
        std::vector<std::vector<Vector2f>> outlines;
        std::vector<Vector2f> vertices;
        std::vector<uint16_t> indices;
    };
    const Case cases[] = {
        {"square", {square}, {Vector2f(0, 1), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 0)}, {0, 1, 2, 1, 0, 3}},
        // The same square started at another corner: the same mesh, so the same order.
        {"square from its top right corner", {{square[2], square[3], square[0], square[1]}},
            {Vector2f(0, 1), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 0)}, {0, 1, 2, 1, 0, 3}},
        {"square with a hole", {outer, hole},
            {Vector2f(10, 10), Vector2f(7, 7), Vector2f(10, 0), Vector2f(3, 7), Vector2f(0, 10), Vector2f(3, 3), Vector2f(7, 3), Vector2f(0, 0)},
            {0, 1, 2, 0, 3, 1, 3, 4, 5, 4, 3, 0, 6, 2, 1, 5, 2, 6, 5, 7, 2, 7, 5, 4}},
    };
    for (const Case& c : cases)
    {
        SpriteOutlineTracer tracer;
        for (const std::vector<Vector2f>& outline : c.outlines)
            tracer.AddOutline(outline.data(), outline.size(), 16, 16);
        dynamic_array<Vector2f> vertices;
        dynamic_array<uint16_t> indices;
        tracer.Tessellate(vertices, indices, false);
        EXPECT_EQ(c.vertices, std::vector<Vector2f>(vertices.begin(), vertices.end())) << c.name;
        EXPECT_EQ(c.indices, std::vector<uint16_t>(indices.begin(), indices.end())) << c.name;
    }
}

TEST(SpriteOutlineTracer, WeldingGivesTheVerticesASearchFromTheFirstGives)
{
    // Clusters of corners closer than the tolerance, some straddling cell borders, so
    // that more than one emitted vertex can match: the first one must be taken.
    uint32_t state = 99u;
    auto next = [&]() { return state = state * 1664525u + 1013904223u; };
    std::vector<Vector2f> corners;
    for (int i = 0; i < 3000; ++i)
    {
        const float base = float(next() % 40) * 0.00001f * 0.75f + float(next() % 5);
        const float jitter = (float(next() % 200) - 100.0f) * 1e-7f;
        corners.push_back(Vector2f(base + jitter, float(next() % 3) + jitter * 0.5f));
    }
    // The described form: a linear search from the first vertex.
    std::vector<Vector2f> expectedVertices;
    std::vector<uint16_t> expectedIndices;
    for (const Vector2f& corner : corners)
    {
        size_t found = expectedVertices.size();
        for (size_t v = 0; v < expectedVertices.size(); ++v)
            if (std::fabs(expectedVertices[v].x - corner.x) <= 0.00001f && std::fabs(expectedVertices[v].y - corner.y) <= 0.00001f)
            {
                found = v;
                break;
            }
        if (found == expectedVertices.size())
            expectedVertices.push_back(corner);
        expectedIndices.push_back(uint16_t(found));
    }
    dynamic_array<Vector2f> vertices;
    dynamic_array<uint16_t> indices;
    ASSERT_TRUE(WeldOutlineVertices(corners.data(), corners.size(), vertices, indices));
    ASSERT_EQ(expectedVertices.size(), vertices.size());
    ASSERT_LT(expectedVertices.size(), corners.size()) << "the fixture welds";
    for (size_t v = 0; v < vertices.size(); ++v)
        EXPECT_EQ(expectedVertices[v], vertices[v]) << v;
    ASSERT_EQ(expectedIndices.size(), indices.size());
    for (size_t i = 0; i < indices.size(); ++i)
        EXPECT_EQ(expectedIndices[i], indices[i]) << i;
}

TEST(SpriteOutlineTracer, AFillOfMoreVerticesThanSixteenBitIndicesNameGivesNoIndices)
{
    // A comb: a saw-toothed top over a flat bottom, every tooth a distinct vertex.
    for (const auto& [teeth, indexed] : {std::pair<int, bool>{65534, true}, {65600, false}})
    {
        std::vector<Vector2f> comb;
        for (int i = 0; i < teeth; ++i)
            comb.push_back(Vector2f(float(teeth - i), (i % 2) == 0 ? 2.0f : 1.0f));
        comb.push_back(Vector2f(0, -1));
        comb.push_back(Vector2f(float(teeth + 1), -1));
        SpriteOutlineTracer tracer;
        // Counter-clockwise: bottom left to right, then the teeth from right to left.
        std::vector<Vector2f> ordered = {comb[size_t(teeth)], comb[size_t(teeth) + 1]};
        ordered.insert(ordered.end(), comb.begin(), comb.begin() + teeth);
        tracer.AddOutline(ordered.data(), ordered.size(), teeth + 2, 4);
        dynamic_array<Vector2f> vertices;
        dynamic_array<uint16_t> indices;
        tracer.Tessellate(vertices, indices, false);
        EXPECT_EQ(indexed, !indices.empty()) << teeth;
        if (indexed)
            EXPECT_EQ(size_t(teeth) + 2, vertices.size());
        else
            EXPECT_TRUE(vertices.empty());
    }
}

TEST(SpriteOutlineTracer, ATightMeshSpriteFitsItsOpaquePixelsOrFallsBackToTheQuad)
{
    InstallSpriteMeshGenerators();
    Texture2D* texture = NewTestObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(32, 32, kOutlineTestTextureFormat));
    // An opaque 12 x 12 square at pixels 10 ... 21 in a clear field.
    const std::vector<ColorRGBA32> image = MakeImage(32, 32, [](int32_t x, int32_t y) { return x >= 10 && x < 22 && y >= 10 && y < 22; });
    texture->SetAllPixels32(0, image.data(), int32_t(image.size()));

    struct Case
    {
        bool readable;
        int messages;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 1}})
    {
        texture->SetIsReadable(c.readable);
        LogCapture log;
        Sprite* sprite = NewTestObject<Sprite>();
        // 32 pixels a unit, pivot in the middle: the rectangle spans -0.5 ... 0.5.
        sprite->Initialize(texture, Rectf{0, 0, 32, 32}, Vector2f(0.5f, 0.5f), 32.0f, 1, 1, Vector4f(0, 0, 0, 0), 0, false);
        EXPECT_EQ(c.messages, log.Count("Sprite outline generation failed - could not read texture pixel data. Did you forget to make the texture "
                                        "readable?"));
        const SharedMeshData& mesh = sprite->GetRenderData().GetSharedMesh();
        ASSERT_EQ(1u, mesh.m_SubMeshes.size());
        if (!c.readable)
        {
            EXPECT_EQ(4u, mesh.m_VertexData.GetVertexCount()) << "the quad";
            EXPECT_EQ(6u, mesh.m_IndexBuffer.size() / 2);
        }
        EXPECT_EQ(0u, mesh.m_IndexBuffer.size() / 2 % 3);
        const uint8_t* position = mesh.m_VertexData.GetChannelPointer(kShaderChannelVertex);
        const uint32_t stride = mesh.m_VertexData.GetChannelStride(kShaderChannelVertex);
        float maxX = -1.0f;
        for (uint32_t v = 0; v < mesh.m_VertexData.GetVertexCount(); ++v)
        {
            Vector3f p;
            std::memcpy(&p, position + v * stride, sizeof(p));
            maxX = std::max(maxX, p.x);
        }
        // The traced square grows by one pixel of extrusion and one of offset: 8 ... 24.
        EXPECT_NEAR(c.readable ? 0.25f : 0.5f, maxX, 1e-4f) << c.readable;

        Sprite::OutlineList outlines;
        sprite->GenerateOutline(0, true, outlines, 1, 1.0f);
        EXPECT_EQ(c.readable ? 1u : 0u, outlines.size());
        DeleteObject(sprite);
    }
    DestroyObjectImmediate(texture);
}
