#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"

#include <cstdint>

struct LineParameters;

// Turns a polyline and its LineParameters into the vertices of one triangle strip
// (no index buffer): a width, colour and texture coordinate at every point, optional
// rounded joins and caps, optional normal and tangent. Widths are applied in the X/Y
// plane of build space (camera space for camera-facing strips); vertices are written in
// the output matrix's space. Runs on job threads: no shared state, the parameters and
// positions are only read.

// Vertex strides of the two layouts: position, colour (RGBA bytes), uv; or position,
// normal, colour, uv, tangent (w 1).
constexpr uint32_t kStripVertexStride = 24;
constexpr uint32_t kStripLitVertexStride = 52;

// The working arrays of one build. positions hold build-space points (w kept), lengths
// the counted length of the segment ending at each point, ratios its X/Y length over
// twice the width multiplier, normals the side direction, joins (count - 2 entries) the
// interior offsets in half widths.
struct StripBuildData
{
    Vector4f* positions = nullptr;
    float* lengths = nullptr;
    float* ratios = nullptr;
    Vector2f* normals = nullptr;
    Vector2f* joins = nullptr;
    int32_t cornerVertices = 0;
    int32_t capVertices = 0;
    uint64_t count = 0;
    int32_t alignment = 0;
    uint8_t loop = 0;
};

// The strip's vertex count for `positions` points (distinct ones with loop), with the
// parameters' corner and cap counts as the builder reads them (negative as 0, above 90
// as 90). 64 bits: huge counts are the caller's to refuse.
uint64_t CalculateStripVertexCount(uint64_t positions, int32_t cornerVertices, int32_t capVertices, bool loop);

// Fills the working arrays from the build-space transform of the positions (data.count
// working points: the positions, or distinct + 3 with loop); totalLength gets the
// counted length four times, at least 1e-6.
void PrepareStripData(StripBuildData& data, float totalLength[4], const Matrix4x4f& buildMatrix, const Vector3f* positions,
    float widthMultiplier);
// Four strips at once, each lane PrepareStripData's operations in its order, so that
// data[k] and totalLength[k] (its counted length, at least 1e-6) come out bit for bit as
// PrepareStripData(*data[k], ..., positions[k], widthMultipliers[k]) gives them. The
// four-lane form takes open strips of at least two points with one alignment; others go
// through PrepareStripData lane by lane. A null data[k] is skipped.
void PrepareStripDataX4(StripBuildData* const data[4], float totalLength[4], const Matrix4x4f& buildMatrix, const Vector3f* const positions[4],
    const float widthMultipliers[4]);

// Writes the whole strip at `vertices`, which holds exactly CalculateStripVertexCount
// vertices at the parameters' stride. pointCount: the positions (at least 2), or the
// distinct positions plus one with loop (at least 3).
void BuildStripGeometry(uint8_t* vertices, const LineParameters& params, const Matrix4x4f& buildMatrix, const Matrix4x4f& outputMatrix,
    const Vector3f* positions, int32_t pointCount, bool loop);

// One vertex each; the cursor advances by the stride.
void PushStripVertex(uint8_t*& cursor, const Matrix4x4f& outputMatrix, const Vector4f& position, uint32_t color, float u, float v);
void PushStripVertexWithLighting(uint8_t*& cursor, const Matrix4x4f& outputMatrix, const Vector4f& position, uint32_t color, float u,
    const Vector2f& direction, float v);
