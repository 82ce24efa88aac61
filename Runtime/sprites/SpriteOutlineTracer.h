#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Outlines of the opaque parts of an image, traced from its alpha: the physics shapes
// and collider outlines of a sprite and, tessellated, its tight mesh. Coordinates are
// in pixels of the image: x to the right, y along the rows (row 0 first); the grid of
// cell corners is one larger than the image in each direction. Any thread; one tracer
// is used by one thread at a time.

// A grid of cells, one bit each, row after row, 32 cells a word; the bits beyond the
// last cell stay clear.
struct OutlineBitmap
{
    int32_t width = 0;
    int32_t height = 0;
    dynamic_array<uint32_t> bits;

    // Clears the grid to width x height cells (negative sizes count as 0).
    void Resize(int32_t width, int32_t height);
    bool Get(int32_t x, int32_t y) const
    {
        const uint32_t i = uint32_t(y) * uint32_t(width) + uint32_t(x);
        return (bits[i >> 5] >> (i & 31)) & 1u;
    }
    void Set(int32_t x, int32_t y)
    {
        const uint32_t i = uint32_t(y) * uint32_t(width) + uint32_t(x);
        bits[i >> 5] |= 1u << (i & 31);
    }
    void Clear(int32_t x, int32_t y)
    {
        const uint32_t i = uint32_t(y) * uint32_t(width) + uint32_t(x);
        bits[i >> 5] &= ~(1u << (i & 31));
    }
    void Invert(int32_t x, int32_t y)
    {
        const uint32_t i = uint32_t(y) * uint32_t(width) + uint32_t(x);
        bits[i >> 5] ^= 1u << (i & 31);
    }
    bool Contains(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    // The corner grid of an image: a cell is opaque when its alpha is above the
    // threshold; opaque cells grow by extrude cells (city-block distance); every
    // opaque cell then sets its four corners in a (width + 1) x (height + 1) grid.
    void Build(const ColorRGBA32* pixels, int32_t imageWidth, int32_t imageHeight, uint8_t alphaThreshold, uint32_t extrude);
};

// One vertex of an outline with what its simplification needs.
struct OutlinePoint
{
    float x = 0.0f;
    float y = 0.0f;
    float normalX = 0.0f;
    float normalY = 0.0f;
    // +1 where a removal cuts the corner, -1 where it shifts the two neighbours.
    float turnSign = 1.0f;
    float accumulatedCost = 0.0f;
    // -1: may not be removed.
    float removalCost = -1.0f;
    float shiftDistance = 0.0f;
};

// One closed outline (the last point joins the first): an outer one ('+', positive
// area) or a hole ('-').
struct TracedOutline
{
    dynamic_array<OutlinePoint> points;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sign = '+';
    float area = 0.0f;
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
    // The points after corner simplification and offset: every reduction starts here.
    dynamic_array<OutlinePoint> savedPoints;
    dynamic_array<int32_t> dirty;

    // Stores the image size and the bounds of the points (clamped to the image); the
    // points become the saved points. For outlines supplied instead of traced.
    void SetSizeAndComputeBounds(int32_t imageWidth, int32_t imageHeight);
    // Keeps the corners of the traced cell chain and moves them offset cells outward.
    // Nothing happens with 2 points or fewer.
    void SimplifyCorners(float offset);
    // Removes points until about (1 - s) of the saved points are left (never fewer
    // than 4), then clips an outer outline to its bounds.
    void Reduce(float s);

    void ComputeNormal(size_t index);
    void ComputeBounds();
    void ComputeTurnSign(size_t index);
    void ComputeCutCost(size_t index);
    void ComputeShiftCost(size_t index);
    bool RemoveCheapestVertex();
    // Whether the segment a -> b crosses an edge of the outline that does not touch a
    // or b.
    bool SegmentCrossesOutline(const Vector2f& a, const Vector2f& b) const;
    void ClipToBounds();

private:
    // Emits the corner indices between break points a and b into out.
    void SplitSegment(int32_t a, int32_t b, dynamic_array<int32_t>& out) const;
};

// Drops points lying within 0.0001 of the segment joining their neighbours, the
// closing neighbours of the first and last point included.
void RemoveNearlyCollinearPoints(dynamic_array<Vector2f>& points);

// The tessellation's corners over distinct vertices: each corner takes the first
// vertex emitted so far within 0.00001 of it in x and in y, else a new one. False, with
// both outputs empty, when more than 65536 vertices would need 16-bit indices. A grid
// of cells of the tolerance finds the candidates: the same vertices as a search from
// the first, without its quadratic cost.
bool WeldOutlineVertices(const Vector2f* corners, size_t count, dynamic_array<Vector2f>& vertices, dynamic_array<uint16_t>& indices);

class SpriteOutlineTracer
{
public:
    // pixels: width x height RGBA colours, row after row. simplification in 0 ... 1
    // (1 keeps the fewest points), or negative for a value from the outlines' areas;
    // holes less than a quarter of the image are then dropped too. extrude >= 1.
    void Trace(const ColorRGBA32* pixels, int32_t width, int32_t height, uint8_t alphaThreshold, bool holeDetection, float simplification,
        float offset, uint32_t extrude);
    // An outline given instead of traced, for the image size (its orientation decides
    // what tessellation fills: outer outlines positive, holes negative).
    void AddOutline(const Vector2f* points, size_t count, int32_t imageWidth, int32_t imageHeight);

    size_t GetOutlineCount() const { return m_Outlines.size(); }
    const TracedOutline& GetTracedOutline(size_t index) const { return m_Outlines[index]; }
    // Outline i without its nearly collinear points.
    dynamic_array<Vector2f> GetOutline(size_t index) const;
    // False without an outline; else the union of the outlines' bounds (x, y, width,
    // height).
    bool GetBounds(Rectf& rect) const;
    // Triangles filling the outlines (non-zero winding, holes stay empty) over
    // distinct vertices, three 16-bit indices each; with snap every coordinate is
    // rounded to the nearest whole pixel. Without an outline the outputs are kept;
    // otherwise replaced. A fill of more than 65536 distinct vertices cannot be
    // indexed: both outputs are then empty.
    void Tessellate(dynamic_array<Vector2f>& vertices, dynamic_array<uint16_t>& indices, bool snap) const;

private:
    bool TraceNextOutline(TracedOutline& outline);
    void EraseOutline(const TracedOutline& outline);

    dynamic_array<TracedOutline> m_Outlines;
    OutlineBitmap m_Reference;
    OutlineBitmap m_Working;
};
