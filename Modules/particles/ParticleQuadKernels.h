#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector3.h"

#include <cstddef>
#include <cstdint>

class Matrix4x4f;
struct ParticleArrays;

// The kernels the particle geometry writers call per group of four particles: gather,
// quad corners, texture-sheet coordinates, random flips and vertex output, plus the
// trail-point writer. Stateless, allocation-free, any thread (inside the geometry
// jobs). Values are four lanes, one per particle of the group.

struct Float4
{
    float v[4];
};

struct Int4
{
    int32_t v[4];
};

// x, y and z of four particles.
struct Vector3x4
{
    Float4 x, y, z;
    Vector3f Lane(int k) const { return Vector3f(x.v[k], y.v[k], z.v[k]); }
    void SetLane(int k, const Vector3f& value)
    {
        x.v[k] = value.x;
        y.v[k] = value.y;
        z.v[k] = value.z;
    }
};

// A 3x3 matrix as its three columns, the same for the four particles.
struct Matrix3Columns
{
    Vector3f columns[3];
    Vector3f Multiply(const Vector3f& v) const { return columns[0] * v.x + columns[1] * v.y + columns[2] * v.z; }
};

// What a gather reads of four particles.
struct GatheredParticles4
{
    Vector3x4 position;
    Vector3x4 rotation; // z always; x and y by the 3D gather only
    Vector3x4 velocity;
    Float4 a, b;
    Float4 agePercent;
    Int4 seed;
    Float4 extra;
    uint32_t indices[4];
};

// Four particles from first (a multiple of 4), or through the sort table (8-byte
// entries, the low 32 bits a storage index) when given. streamA and streamB are the
// caller's per-particle 32-bit streams (the writers pass the x and y sizes); extra is
// read only when given.
void GatherParticlesX4(GatheredParticles4& out, const float* extra, const uint64_t* sortTable, size_t first, const ParticleArrays& particles,
    const float* streamA, const float* streamB);
void GatherParticles3DRotationX4(GatheredParticles4& out, const float* extra, const uint64_t* sortTable, size_t first, const ParticleArrays& particles,
    const float* streamA, const float* streamB);

// The corners of four quads, in the quad's plane: 0 (-x, +y), 1 (+, +), 2 (+, -),
// 3 (-, -), offset by the pivot.
struct QuadCorners4
{
    Vector3x4 corner0Offset;
    Vector3x4 corner1Offset;
    Vector3x4 corners[4];
};

// Facing the eye (from the eye to the centre) with the up reference; the Euler
// variants rotate by x, y and z, the others by z alone.
void QuadCornersFacingEyeEulerX4(QuadCorners4& out, const Vector3x4& centre, const Vector3x4& rotation, const Vector3f& fallbackFacing,
    const Vector3f& eye, const Vector3f& up, const Vector3f& fallbackRight, const Vector3f& scale, const Float4& halfX, const Float4& halfY,
    const Vector3x4& pivot);
void QuadCornersFacingEyeX4(QuadCorners4& out, const Vector3x4& centre, const Float4& rotationZ, const Vector3f& fallbackFacing, const Vector3f& eye,
    const Vector3f& up, const Vector3f& fallbackRight, const Vector3f& scale, const Float4& halfX, const Float4& halfY, const Vector3x4& pivot);
// Facing along matrix x vector (the writers pass the velocity).
void QuadCornersAlongVectorEulerX4(QuadCorners4& out, const Vector3x4& centre, const Vector3x4& rotation, const Vector3f& fallbackFacing,
    const Matrix3Columns& matrix, const Vector3x4& vector, const Vector3f& fallbackRight, const Vector3f& scale, const Float4& halfX,
    const Float4& halfY, const Vector3x4& pivot);
void QuadCornersAlongVectorX4(QuadCorners4& out, const Vector3x4& centre, const Float4& rotationZ, const Vector3f& fallbackFacing,
    const Matrix3Columns& matrix, const Vector3x4& vector, const Vector3f& fallbackRight, const Vector3f& scale, const Float4& halfX,
    const Float4& halfY, const Vector3x4& pivot);

// Texture coordinates per corner; the blend table adds the blend factor and frame.
struct QuadUVs4
{
    Float4 u[4], v[4];
};
struct QuadBlendUVs4
{
    Float4 u[4], v[4], blend[4], frame[4];
};
// The texture-sheet module's view for the kernels: its mode (1 sprites) and the
// sprite rectangles (u min, v min, u max, v max per sprite).
struct ParticleSheetInfo
{
    int32_t mode = 0;
    const float (*spriteRects)[4] = nullptr;
    int32_t spriteCount = 0;
};
// flags bit 0: the primary set, bit 1: the blend set (unless skipBlend). Sprite
// indices are held within the sprite table (a frame of exactly 1 would name one past
// the last sprite).
void TextureSheetUVsX4(QuadUVs4& primary, QuadBlendUVs4& blend, int32_t tilesPerRow, int32_t spriteCount, float tileWidth, float tileHeight,
    const Float4& frame, uint32_t flags, const ParticleSheetInfo& sheet, bool skipBlend);

// Which corner's coordinates each corner takes: identity, or flipped in u, v or both.
struct CornerPermutation4
{
    Int4 corner[4];
};
// A particle flips in u when the stream random value of its seed + 693089735 is below
// flipU, in v when that of its seed + 13945730 is below flipV: draws of 1 never flip.
void RandomUVFlipX4(CornerPermutation4& out, const Int4& seeds, float flipU, float flipV);

// Where EmitQuadVerticesX4 writes each optional output: the vertex fields present or
// not, and the scratch fields as their address in particle 0's scratch record.
struct QuadStreamTargets
{
    bool normal = false;
    bool tangent = false;
    bool color = false;
    uint8_t* uv0 = nullptr;
    uint8_t* uv1 = nullptr;
    uint8_t* center = nullptr;
    uint8_t* vertexIndex = nullptr;
    uint8_t* velocity = nullptr;
    uint8_t* speed = nullptr;
};

struct QuadEmitInput
{
    const uint64_t* sortTable = nullptr;
    size_t first = 0;
    bool fastLayout = true;
    QuadStreamTargets targets;
    uint8_t* scratchBase = nullptr;
    size_t stride = 0;
    int customFloatCount = 0;
    Matrix3Columns velocityMatrix;
    const Vector3x4* centre = nullptr;
    const Vector3x4* velocity = nullptr;
    const Vector3x4* cornerA = nullptr;
    const Vector3x4* cornerB = nullptr;
    Float4 normalBend;
    Vector3f normalBase;
    const Vector3x4* corners = nullptr; // four
    const ColorRGBA32* colors = nullptr; // by storage index
    const QuadUVs4* primary = nullptr;
    const QuadBlendUVs4* blend = nullptr;
    const CornerPermutation4* permutation = nullptr;
};
// Writes the four particles' sixteen vertices at cursor and returns the cursor after
// them: 36-byte vertices in the fast layout, else position, [normal], [colour],
// [scratch floats], [tangent].
uint8_t* EmitQuadVerticesX4(const QuadEmitInput& input, uint8_t* cursor);

// One trail point: the points' positions (x, y, z, w), segment directions S and joint
// offsets J (two floats each). Writes 2 vertices for inner points, 3 for the ends (4
// for a single point) through the strip writer (PushStripVertex, 24 bytes each:
// position through `matrix`, colour, u, v); returns the cursor after them.
uint8_t* EmitTrailPoint(int index, uint8_t* cursor, const Matrix4x4f& matrix, int pointCount, const float (*positions)[4],
    const float (*segments)[2], const float (*joints)[2], float width, float u, ColorRGBA32 color);
// The same vertices through the lit strip writer (PushStripVertexWithLighting, 52 bytes
// each): positions through `matrix`, and the normal and tangent it derives from the
// matrix and the direction S[min(index + 1, pointCount - 1)], shared by the point's
// vertices. Positions keep their w. Returns the cursor after them.
uint8_t* EmitTrailPointLit(int index, uint8_t* cursor, const Matrix4x4f& matrix, int pointCount, const float (*positions)[4],
    const float (*segments)[2], const float (*joints)[2], float width, float u, ColorRGBA32 color);

// Frees a geometry job's data block (TempJobAlloc).
void FreeGeometryJobData(void* block);

// The arithmetic the kernels share.
Vector3f SafeNormalizeFast(const Vector3f& v, const Vector3f& fallback);
float FastSin(float radians);
float FastCos(float radians);
