/*
 * Builds the vertices of camera-facing or vector-aligned particle quads four particles at a time,
 * and those of trail strips one point at a time. The gather functions copy particle streams into
 * four-lane structures, the corner kernels turn centres, sizes and rotations into four corners per
 * lane, the sheet and flip kernels supply texture coordinates and their corner order, and the
 * emitter interleaves it all into the vertex buffer. These stages share one corner order (top
 * left, top right, bottom right, bottom left), so a change to it has to be made in all of them.
 * Gathering and emitting each work out particle indices from a sort table and a first position,
 * which must be the same for one batch.
 */
#include "Modules/particles/ParticleQuadKernels.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleLanes.h"
#include "Modules/particles/renderer/ParticleVertexStreams.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/StripGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace
{
inline float BitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

inline float RsqrtEstimate(float s)
{
    // The hardware estimate is good to about 12 bits, which is why SafeNormalizeFast refines it
    // before use.
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
}

// std::nearbyint under the default rounding (to nearest, ties to even) without its
// library call: below 2^23 adding and taking away 2^23 leaves the rounded magnitude;
// larger magnitudes (and NaN) are whole already and come back unchanged.
inline float NearestEven(float x)
{
    const float magnitude = std::fabs(x);
    if (!(magnitude < 8388608.0f))
        return x;
    // Floats from 2^23 up to 2^24 are spaced 1 apart, so the addition itself does the rounding:
    // 2.5 gives 8388610 and then 2, while 3.5 gives 8388612 and then 4. Compiling with relaxed
    // floating-point rules could cancel the two steps and lose it. The sign is put back last, so
    // -0.3 becomes -0.
    return std::copysign((magnitude + 8388608.0f) - 8388608.0f, x);
}

// P(m) of the sine and cosine polynomial on the angle in turns.
inline float TurnPolynomial(float m)
{
    // Approximates sin(2 pi m) and is meant for m from -0.25 to 0.25; at 0.25 it comes to 1. The
    // nesting order matches the four-lane form in ParticleLanes, and regrouping the terms would
    // make the two differ in their last bits.
    const float m2 = m * m;
    return m * (6.283185f + m2 * (-41.34166f + m2 * (81.60182f + m2 * (-76.56862f + m2 * 39.657032f))));
}

inline void WriteFloats(uint8_t*& at, const float* values, int count)
{
    // Copied as bytes because the write position need not be aligned for floats. The pointer is
    // taken by reference and moves on past what was written.
    std::memcpy(at, values, sizeof(float) * size_t(count));
    at += sizeof(float) * size_t(count);
}

inline void WriteVector(uint8_t*& at, const Vector3f& v)
{
    const float values[3] = { v.x, v.y, v.z };
    WriteFloats(at, values, 3);
}

// q = Ry(-b) Rx(-a) Rz(-g), with Rz(t) = [[cos, -sin, 0], [sin, cos, 0], [0, 0, 1]]
// and likewise about x and y.
void EulerRotation(float q[3][3], float a, float b, float g)
{
    // With a and b at zero this leaves X = R cos g - U sin g and Y = R sin g + U cos g, the same
    // turn that BuildCorners makes from a lone z angle, so both paths rotate the same way.
    const float ca = FastCos(-a), sa = FastSin(-a);
    const float cb = FastCos(-b), sb = FastSin(-b);
    const float cg = FastCos(-g), sg = FastSin(-g);
    // Ry x Rx, then x Rz, with the products of their zeros and ones left out (the sums
    // of the full products are the same).
    const float yx[3][3] = { { cb, sb * sa, sb * ca }, { 0.0f, ca, -sa }, { -sb, cb * sa, cb * ca } };
    for (int r = 0; r < 3; ++r)
    {
        q[r][0] = yx[r][0] * cg + yx[r][1] * sg;
        q[r][1] = yx[r][0] * -sg + yx[r][1] * cg;
        q[r][2] = yx[r][2];
    }
}

// Steps 4 to 7 of the corner kernels for one lane, given the facing, right and up.
void BuildCorners(QuadCorners4& out, int k, const Vector3f& centre, const Vector3f& f, const Vector3f& r, const Vector3f& u, const Vector3f& scale,
    const Vector3f* euler, float rotationZ, const Vector3f& fallbackFacing, float hx, float hy, const Vector3f& pivot)
{
    // The axes are scaled before the rotation mixes them, so the scale acts along the unrotated
    // right, up and facing directions rather than along the sides of the turned quad.
    const Vector3f R = r * scale.x;
    const Vector3f U = u * scale.y;
    const Vector3f F = f * scale.z;
    Vector3f X, Y, Z;
    // A null euler selects the z-only path, which needs one sine and cosine instead of three;
    // rotationZ is read only there.
    if (euler != nullptr)
    {
        float q[3][3];
        EulerRotation(q, euler->x, euler->y, euler->z);
        X = R * q[0][0] + U * q[1][0] + F * q[2][0];
        Y = R * q[0][1] + U * q[1][1] + F * q[2][1];
        Z = R * q[0][2] + U * q[1][2] + F * q[2][2];
    }
    else
    {
        const float c = FastCos(rotationZ), s = FastSin(rotationZ);
        X = R * c - U * s;
        Y = R * s + U * c;
        // The fallback facing serves here as weights on R, U and F: (0, 0, 1) gives F itself. It
        // matters only when pivot.z is not zero, as the corners have no other depth.
        Z = R * fallbackFacing.x + U * fallbackFacing.y + F * fallbackFacing.z;
    }
    // The pivot shifts all four corners alike and is not scaled by the half sizes here. With no
    // pivot and half sizes of 0.5, corner 0 is (-0.5, 0.5) and corner 2 is (0.5, -0.5).
    const Vector3f local[4] = { Vector3f(pivot.x - hx, pivot.y + hy, pivot.z), Vector3f(pivot.x + hx, pivot.y + hy, pivot.z),
        Vector3f(pivot.x + hx, pivot.y - hy, pivot.z), Vector3f(pivot.x - hx, pivot.y - hy, pivot.z) };
    Vector3f offsets[4];
    for (int i = 0; i < 4; ++i)
    {
        offsets[i] = X * local[i].x + Y * local[i].y + Z * local[i].z;
        out.corners[i].SetLane(k, centre + offsets[i]);
    }
    // Two offsets from the centre are kept apart from the corners. Without a pivot, those of
    // corners 2 and 3 are just their negatives.
    out.corner0Offset.SetLane(k, offsets[0]);
    out.corner1Offset.SetLane(k, offsets[1]);
}

// Fills one lane per particle. Parts that are not asked for (extra when null, the x and y rotation
// without rotation3D) are not written and keep what out held before.
void GatherCommon(GatheredParticles4& out, const float* extra, const uint64_t* sortTable, size_t first, const ParticleArrays& particles,
    const float* streamA, const float* streamB, bool rotation3D)
{
    // Without a table the particles are first to first + 3, and all four are read whatever the
    // live count is, so every stream used must be readable that far.
    if (sortTable == nullptr)
    {
        // Four particles in a row: each stream's four values at once (the same sums and
        // products as one by one).
        const auto load = [first](const float* stream) { return _mm_loadu_ps(stream + first); };
        for (int k = 0; k < 4; ++k)
            out.indices[k] = uint32_t(first + size_t(k));
        _mm_storeu_ps(out.position.x.v, load(particles.position[0].data()));
        _mm_storeu_ps(out.position.y.v, load(particles.position[1].data()));
        _mm_storeu_ps(out.position.z.v, load(particles.position[2].data()));
        _mm_storeu_ps(out.rotation.z.v, load(particles.rotation[2].data()));
        if (rotation3D)
        {
            _mm_storeu_ps(out.rotation.x.v, load(particles.rotation[0].data()));
            _mm_storeu_ps(out.rotation.y.v, load(particles.rotation[1].data()));
        }
        // The scale stream is read only when its flag is set; otherwise 1 leaves the summed
        // velocity as it is.
        const __m128 scale = particles.hasVelocityScale ? load(particles.velocityScale.data()) : _mm_set1_ps(1.0f);
        Float4* const velocity[3] = { &out.velocity.x, &out.velocity.y, &out.velocity.z };
        for (int c = 0; c < 3; ++c)
            _mm_storeu_ps(velocity[c]->v, _mm_mul_ps(_mm_add_ps(load(particles.velocity[c].data()), load(particles.animatedVelocity[c].data())), scale));
        _mm_storeu_ps(out.a.v, load(streamA));
        _mm_storeu_ps(out.b.v, load(streamB));
        _mm_storeu_ps(out.agePercent.v, load(particles.agePercent.data()));
        // Seeds are copied bit for bit into signed lanes, as the cast in the sorted path does; the
        // flip kernel turns them back to unsigned.
        std::memcpy(out.seed.v, particles.randomSeed.data() + first, sizeof(out.seed.v));
        if (extra != nullptr)
            _mm_storeu_ps(out.extra.v, load(extra));
        return;
    }
    for (int k = 0; k < 4; ++k)
    {
        // Only the low 32 bits of a table entry are the particle's index. The upper half is
        // dropped, so an entry of 0x0000000500000002 names particle 2.
        const size_t i = sortTable != nullptr ? size_t(uint32_t(sortTable[first + size_t(k)])) : first + size_t(k);
        out.indices[k] = uint32_t(i);
        out.position.SetLane(k, Vector3f(particles.position[0][i], particles.position[1][i], particles.position[2][i]));
        out.rotation.z.v[k] = particles.rotation[2][i];
        if (rotation3D)
        {
            out.rotation.x.v[k] = particles.rotation[0][i];
            out.rotation.y.v[k] = particles.rotation[1][i];
        }
        const float scale = particles.hasVelocityScale ? particles.velocityScale[i] : 1.0f;
        out.velocity.SetLane(k, Vector3f((particles.velocity[0][i] + particles.animatedVelocity[0][i]) * scale,
                                    (particles.velocity[1][i] + particles.animatedVelocity[1][i]) * scale,
                                    (particles.velocity[2][i] + particles.animatedVelocity[2][i]) * scale));
        out.a.v[k] = streamA[i];
        out.b.v[k] = streamB[i];
        out.agePercent.v[k] = particles.agePercent[i];
        out.seed.v[k] = int32_t(particles.randomSeed[i]);
        if (extra != nullptr)
            out.extra.v[k] = extra[i];
    }
}

// Corner records of one tile or sprite rectangle.
void SetRect(Float4* u, Float4* v, int k, float uMin, float vMin, float uMax, float vMax)
{
    // Corners 0 and 1 are the quad's upper edge and take vMax, so v grows upwards. The order has
    // to match the local corners in BuildCorners or the image would appear turned or mirrored.
    u[0].v[k] = uMin, v[0].v[k] = vMax;
    u[1].v[k] = uMax, v[1].v[k] = vMax;
    u[2].v[k] = uMax, v[2].v[k] = vMin;
    u[3].v[k] = uMin, v[3].v[k] = vMin;
}
}

Vector3f SafeNormalizeFast(const Vector3f& v, const Vector3f& fallback)
{
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    // Written as a negated test so that a NaN length also takes the fallback; s <= 1e-30f would
    // let it through.
    if (!(s > 1e-30f))
        return fallback;
    float r = RsqrtEstimate(s) * BitsToFloat(0x3F7FFFFD);
    r = r < FLT_MAX ? r : FLT_MAX;
    // One Newton step for 1 / sqrt(s), of the form r / 2 * (3 - s * r * r). For s = 4 and an
    // estimate near 0.5 it gives 0.25 * (3 - 1) = 0.5. The constants are given as bit patterns so
    // that this and the four-lane version use exactly the same values.
    r = r * 0.5f * (BitsToFloat(0x40400001) - s * r * r);
    return v * r;
}

float FastCos(float radians)
{
    // The angle becomes turns, and its distance to the nearest whole turn lies in 0 to 0.5, which
    // keeps the polynomial's argument within -0.25 to 0.25. For pi, x is 0.5, the nearest even
    // whole is 0, and the argument -0.25 gives -1.
    const float x = radians * 0.15915494f;
    return TurnPolynomial(0.25f - std::fabs(x - NearestEven(x)));
}

float FastSin(float radians)
{
    // The sine is the cosine a quarter turn later, hence the shift by 0.25. An angle of 0 gives a
    // distance of 0.25 and an argument of exactly 0, so the sine is 0 without error.
    const float x = radians * 0.15915494f;
    return TurnPolynomial(0.25f - std::fabs(x - 0.25f - NearestEven(x - 0.25f)));
}

void GatherParticlesX4(GatheredParticles4& out, const float* extra, const uint64_t* sortTable, size_t first, const ParticleArrays& particles,
    const float* streamA, const float* streamB)
{
    // Only the z rotation is gathered, even when the particles have three angles; rotation.x and
    // rotation.y in out stay unwritten.
    GatherCommon(out, extra, sortTable, first, particles, streamA, streamB, false);
}

void GatherParticles3DRotationX4(GatheredParticles4& out, const float* extra, const uint64_t* sortTable, size_t first, const ParticleArrays& particles,
    const float* streamA, const float* streamB)
{
    // When the system has no 3D rotation, the x and y lanes are left as they were, so they must
    // hold set values before an Euler corner kernel reads them.
    GatherCommon(out, extra, sortTable, first, particles, streamA, streamB, particles.has3DRotation != 0);
}

namespace
{
inline ParticleLanes::Lanes3 LoadLanes(const Vector3x4& v)
{
    // Unaligned loads and stores are used, so the lane structures need no 16-byte alignment.
    return ParticleLanes::Lanes3 { _mm_loadu_ps(v.x.v), _mm_loadu_ps(v.y.v), _mm_loadu_ps(v.z.v) };
}

inline void StoreLanes(Vector3x4& out, const ParticleLanes::Lanes3& v)
{
    _mm_storeu_ps(out.x.v, v.x);
    _mm_storeu_ps(out.y.v, v.y);
    _mm_storeu_ps(out.z.v, v.z);
}

// The vertices of trail point `index` of a strip of pointCount points, as offsets in x
// and y from the point with their v: two for an inner point, (p - o, 1) and (p + o, 0)
// with o its joint offset; three for either end, whose outer vertex is written twice so
// that consecutive trails share one strip through degenerate triangles; four for a
// single point.
template<typename Put>
void ForEachTrailPointVertex(int index, int pointCount, const float (*segments)[2], const float (*joints)[2], float width, Put&& put)
{
    // Over a whole strip this makes 2 * pointCount + 2 vertices: 3 + 2 + 3 = 8 for three points
    // and 4 for one. The output buffer must have room for the doubled ends.
    const float h = 0.5f * width;
    const int last = pointCount - 1;
    if (index > 0 && index < last)
    {
        // Joints are numbered from the first inner point, so point 1 uses joints[0] and a strip of
        // n points needs n - 2 of them.
        const float ox = joints[index - 1][0] * h, oy = joints[index - 1][1] * h;
        put(-ox, -oy, 1.0f);
        put(ox, oy, 0.0f);
        return;
    }
    if (index == 0)
    {
        // The segment between points 0 and 1 is stored at index 1, the index of its end point. A
        // single point has no such segment and reads entry 0, which must therefore be filled in.
        const int s = last < 1 ? last : 1;
        const float ox = segments[s][0] * h, oy = segments[s][1] * h;
        put(ox, oy, 1.0f);
        put(ox, oy, 1.0f);
        put(-ox, -oy, 0.0f);
        // A lone point is both ends at once, so its last vertex is doubled here as well.
        if (last == 0)
            put(-ox, -oy, 0.0f);
        return;
    }
    const float ox = segments[last][0] * h, oy = segments[last][1] * h;
    put(ox, oy, 1.0f);
    put(-ox, -oy, 0.0f);
    put(-ox, -oy, 0.0f);
}
} // namespace

void QuadCornersFacingEyeEulerX4(QuadCorners4& out, const Vector3x4& centre, const Vector3x4& rotation, const Vector3f& fallbackFacing,
    const Vector3f& eye, const Vector3f& up, const Vector3f& fallbackRight, const Vector3f& scale, const Float4& halfX, const Float4& halfY,
    const Vector3x4& pivot)
{
    using namespace ParticleLanes;
    const Lanes3 c = LoadLanes(centre);
    // The facing points from the eye to the particle. A particle sitting at the eye has no
    // direction and takes the fallback in its own lane; the other lanes are unaffected.
    const Lanes3 f = SafeNormalizeFast(Sub(c, Splat(eye)), fallbackFacing);
    // When up is parallel to the facing, the cross product vanishes and the fallback right steps
    // in. The up axis below is not normalised again: it has unit length as long as right is a unit
    // vector perpendicular to the facing.
    const Lanes3 r = SafeNormalizeFast(Cross(Splat(up), f), fallbackRight);
    const Lanes3 u = Cross(f, r);
    const Lanes3 R = Scale(r, _mm_set1_ps(scale.x));
    const Lanes3 U = Scale(u, _mm_set1_ps(scale.y));
    const Lanes3 F = Scale(f, _mm_set1_ps(scale.z));

    // EulerRotation's q = Ry(-b) Rx(-a) Rz(-g), its zeros multiplied as there.
    const __m128 sign = _mm_set1_ps(-0.0f);
    // Flipping the sign bit negates the angles, as the unary minus does in EulerRotation. The sums
    // and products that follow keep the order used there and in BuildCorners, so that the lanes
    // give the same results as the one-lane path.
    __m128 sa, ca, sb, cb, sg, cg;
    SinCos(_mm_xor_ps(_mm_loadu_ps(rotation.x.v), sign), sa, ca);
    SinCos(_mm_xor_ps(_mm_loadu_ps(rotation.y.v), sign), sb, cb);
    SinCos(_mm_xor_ps(_mm_loadu_ps(rotation.z.v), sign), sg, cg);
    const __m128 minusSg = _mm_xor_ps(sg, sign);
    const __m128 yx[3][3] = { { cb, _mm_mul_ps(sb, sa), _mm_mul_ps(sb, ca) }, { _mm_setzero_ps(), ca, _mm_xor_ps(sa, sign) },
        { _mm_xor_ps(sb, sign), _mm_mul_ps(cb, sa), _mm_mul_ps(cb, ca) } };
    __m128 q[3][3];
    for (int row = 0; row < 3; ++row)
    {
        q[row][0] = _mm_add_ps(_mm_mul_ps(yx[row][0], cg), _mm_mul_ps(yx[row][1], sg));
        q[row][1] = _mm_add_ps(_mm_mul_ps(yx[row][0], minusSg), _mm_mul_ps(yx[row][1], cg));
        q[row][2] = yx[row][2];
    }
    const Lanes3 X = Combine(R, q[0][0], U, q[1][0], F, q[2][0]);
    const Lanes3 Y = Combine(R, q[0][1], U, q[1][1], F, q[2][1]);
    const Lanes3 Z = Combine(R, q[0][2], U, q[1][2], F, q[2][2]);

    const Lanes3 p = LoadLanes(pivot);
    const __m128 hx = _mm_loadu_ps(halfX.v);
    const __m128 hy = _mm_loadu_ps(halfY.v);
    const __m128 left = _mm_sub_ps(p.x, hx), right = _mm_add_ps(p.x, hx);
    const __m128 top = _mm_add_ps(p.y, hy), bottom = _mm_sub_ps(p.y, hy);
    const __m128 local[4][2] = { { left, top }, { right, top }, { right, bottom }, { left, bottom } };
    for (int i = 0; i < 4; ++i)
    {
        // Each corner's offset is formed before the centre is added, because the first two are
        // also stored by themselves. Taking them back out of the finished corners would lose
        // precision far from the origin.
        const Lanes3 offset = Combine(X, local[i][0], Y, local[i][1], Z, p.z);
        StoreLanes(out.corners[i], Add(c, offset));
        if (i == 0)
            StoreLanes(out.corner0Offset, offset);
        else if (i == 1)
            StoreLanes(out.corner1Offset, offset);
    }
}

void QuadCornersFacingEyeX4(QuadCorners4& out, const Vector3x4& centre, const Float4& rotationZ, const Vector3f& fallbackFacing, const Vector3f& eye,
    const Vector3f& up, const Vector3f& fallbackRight, const Vector3f& scale, const Float4& halfX, const Float4& halfY, const Vector3x4& pivot)
{
    // Works lane by lane through BuildCorners, passing no Euler angles so that only rotationZ
    // turns the quad.
    for (int k = 0; k < 4; ++k)
    {
        const Vector3f f = SafeNormalizeFast(centre.Lane(k) - eye, fallbackFacing);
        const Vector3f r = SafeNormalizeFast(Cross(up, f), fallbackRight);
        BuildCorners(out, k, centre.Lane(k), f, r, Cross(f, r), scale, nullptr, rotationZ.v[k], fallbackFacing, halfX.v[k], halfY.v[k], pivot.Lane(k));
    }
}

void QuadCornersAlongVectorEulerX4(QuadCorners4& out, const Vector3x4& centre, const Vector3x4& rotation, const Vector3f& fallbackFacing,
    const Matrix3Columns& matrix, const Vector3x4& vector, const Vector3f& fallbackRight, const Vector3f& scale, const Float4& halfX,
    const Float4& halfY, const Vector3x4& pivot)
{
    for (int k = 0; k < 4; ++k)
    {
        // The vector is taken through the matrix before it is normalised, so a scale in the matrix
        // does not change the facing's length. A zero vector, such as the velocity of a resting
        // particle, takes the fallback facing.
        const Vector3f f = SafeNormalizeFast(matrix.Multiply(vector.Lane(k)), fallbackFacing);
        // This is the z axis crossed with the facing, which keeps the quad's right side level in
        // the xy plane. A facing along z makes it zero, and the fallback right is used.
        const Vector3f r = SafeNormalizeFast(Vector3f(-f.y, f.x, 0.0f), fallbackRight);
        const Vector3f angles = rotation.Lane(k);
        BuildCorners(out, k, centre.Lane(k), f, r, Cross(f, r), scale, &angles, 0.0f, fallbackFacing, halfX.v[k], halfY.v[k], pivot.Lane(k));
    }
}

void QuadCornersAlongVectorX4(QuadCorners4& out, const Vector3x4& centre, const Float4& rotationZ, const Vector3f& fallbackFacing,
    const Matrix3Columns& matrix, const Vector3x4& vector, const Vector3f& fallbackRight, const Vector3f& scale, const Float4& halfX,
    const Float4& halfY, const Vector3x4& pivot)
{
    for (int k = 0; k < 4; ++k)
    {
        // Facing and right are found as in the Euler version; only the rotation handed to
        // BuildCorners differs.
        const Vector3f f = SafeNormalizeFast(matrix.Multiply(vector.Lane(k)), fallbackFacing);
        const Vector3f r = SafeNormalizeFast(Vector3f(-f.y, f.x, 0.0f), fallbackRight);
        BuildCorners(out, k, centre.Lane(k), f, r, Cross(f, r), scale, nullptr, rotationZ.v[k], fallbackFacing, halfX.v[k], halfY.v[k], pivot.Lane(k));
    }
}

void TextureSheetUVsX4(QuadUVs4& primary, QuadBlendUVs4& blend, int32_t tilesPerRow, int32_t spriteCount, float tileWidth, float tileHeight,
    const Float4& frame, uint32_t flags, const ParticleSheetInfo& sheet, bool skipBlend)
{
    // Only the low 12 bits hold the tiles in a row; anything above them is masked off.
    const float n = float(tilesPerRow & 0xFFF);
    const float estimate = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(n)));
    // Two Newton steps bring the estimate of 1 / n close to full precision. With n = 0 the
    // estimate is infinite and the steps yield NaN, in which case the raw estimate is kept.
    float inv = (BitsToFloat(0x40000002) - n * estimate) * estimate;
    inv = (2.0f - n * inv) * inv;
    if (std::isnan(inv))
        inv = estimate;
    const auto floorOf = [](float x) {
        // Floor by way of rounding: 2.7 rounds to 3, which is above it, so 1 is taken off; 2.3
        // rounds to 2 and stays.
        const float f = NearestEven(x);
        return x < f ? f - 1.0f : f;
    };
    // All three conditions are needed: without rectangles, sprite mode falls back to the tile
    // grid, and spriteIndex relies on at least one sprite for its last index.
    const bool sprites = sheet.mode == 1 && sheet.spriteRects != nullptr && sheet.spriteCount > 0;
    // A frame of exactly 1 names one past the last sprite: held at the last one.
    const auto spriteIndex = [&](float index) {
        const int32_t last = sheet.spriteCount - 1;
        const int32_t i = int32_t(index);
        return i < 0 ? 0 : (i > last ? last : i);
    };
    for (int k = 0; k < 4; ++k)
    {
        const float f = frame.v[k];
        const float f0 = floorOf(f);
        // Bit 1 asks for the primary coordinates and bit 2 for the blend set. Each is handled by
        // itself, and a set that is not asked for is left unwritten.
        if (flags & 1u)
        {
            if (sprites)
            {
                const float* rect = sheet.spriteRects[spriteIndex(f0)];
                SetRect(primary.u, primary.v, k, rect[0], rect[1], rect[2], rect[3]);
            }
            else
            {
                // Frames run along a row and then down, with row 0 at the top of the texture.
                // Frame 6.3 with 4 tiles per row lies in row 1, column 6 - 4 = 2; tiles 0.25 wide
                // and 0.5 high put its left edge at 0.5 and its bottom at 0.
                const float row = floorOf(f * inv);
                const float column = f0 - row * n;
                const float uLeft = column * tileWidth;
                const float vBottom = (1.0f - tileHeight) - row * tileHeight;
                SetRect(primary.u, primary.v, k, uLeft, vBottom, uLeft + tileWidth, vBottom + tileHeight);
            }
        }
        if ((flags & 2u) && !skipBlend)
        {
            float next = f0 + 1.0f;
            if (sprites)
            {
                // Past the last sprite the blend partner is frame 0, so the animation loops. The
                // limit here is the spriteCount argument, while spriteIndex clamps to the sheet's
                // own count.
                if (next >= float(spriteCount))
                    next = 0.0f;
                const float* rect = sheet.spriteRects[spriteIndex(next)];
                SetRect(blend.u, blend.v, k, rect[0], rect[1], rect[2], rect[3]);
            }
            else
            {
                // Adding one more inv moves the row on by one frame. For frame 3.5 with 4 per row,
                // next is 4, the row is floor(0.875 + 0.25) = 1 and the column is 0.
                const float row = floorOf(f * inv + inv);
                const float column = next - row * n;
                const float uLeft = column * tileWidth;
                const float vBottom = (1.0f - tileHeight) - row * tileHeight;
                SetRect(blend.u, blend.v, k, uLeft, vBottom, uLeft + tileWidth, vBottom + tileHeight);
            }
            for (int c = 0; c < 4; ++c)
            {
                // The weight of the next frame is the fraction of the current one, so 6.3 blends
                // in about 0.3 of frame 7. All four corners get the same value, which keeps it
                // constant across the quad.
                blend.blend[c].v[k] = f - f0;
                blend.frame[c].v[k] = f;
            }
        }
    }
}

void RandomUVFlipX4(CornerPermutation4& out, const Int4& seeds, float flipU, float flipV)
{
    // Indexed by the u flip plus twice the v flip. Row 1 swaps left and right, row 2 swaps top and
    // bottom, and row 3 does both; each entry is the corner whose coordinates are used instead.
    static const int32_t kOrders[4][4] = { { 0, 1, 2, 3 }, { 1, 0, 3, 2 }, { 3, 2, 1, 0 }, { 2, 3, 0, 1 } };
    for (int k = 0; k < 4; ++k)
    {
        const uint32_t seed = uint32_t(seeds.v[k]);
        // The two offsets give u and v separate draws from the same particle seed, so one flip
        // does not decide the other.
        const bool u = ParticleStreamRandom(seed + 693089735u) < flipU;
        const bool v = ParticleStreamRandom(seed + 13945730u) < flipV;
        const int32_t* order = kOrders[(u ? 1 : 0) + (v ? 2 : 0)];
        for (int c = 0; c < 4; ++c)
            out.corner[c].v[k] = order[c];
    }
}

// Always writes 16 vertices, four for each of four particles, so the buffer needs that much room
// even when fewer particles are wanted. The returned cursor is where the next batch goes on.
uint8_t* EmitQuadVerticesX4(const QuadEmitInput& input, uint8_t* cursor)
{
    Vector3x4 normals[4];
    for (int k = 0; k < 4; ++k)
    {
        const float bend = input.normalBend.v[k];
        // The normals lean out from the base along the corner directions, by the bend. Corners 2
        // and 3 reuse the first two directions negated. A zero offset falls back to a zero vector
        // and leaves the base normal alone, and the sums are not normalised afterwards.
        const Vector3f a = SafeNormalizeFast(input.cornerA->Lane(k), Vector3f(0, 0, 0)) * bend;
        const Vector3f b = SafeNormalizeFast(input.cornerB->Lane(k), Vector3f(0, 0, 0)) * bend;
        normals[0].SetLane(k, input.normalBase + a);
        normals[1].SetLane(k, input.normalBase + b);
        normals[2].SetLane(k, input.normalBase - a);
        normals[3].SetLane(k, input.normalBase - b);
    }
    const CornerPermutation4 identity = { { { { 0, 0, 0, 0 } }, { { 1, 1, 1, 1 } }, { { 2, 2, 2, 2 } }, { { 3, 3, 3, 3 } } } };
    const CornerPermutation4& permutation = input.permutation != nullptr ? *input.permutation : identity;
    for (int k = 0; k < 4; ++k)
    {
        const size_t p = input.sortTable != nullptr ? size_t(uint32_t(input.sortTable[input.first + size_t(k)])) : input.first + size_t(k);
        const ColorRGBA32 color = input.colors != nullptr ? input.colors[p] : ColorRGBA32(255, 255, 255, 255);
        uint8_t* record = input.scratchBase != nullptr ? input.scratchBase + p * input.stride : nullptr;
        // Targets point at fields of the first scratch record, and this moves them to the
        // particle's own. With a stride of 32, a target at byte 12 becomes byte 108 for particle
        // 3.
        const auto field = [&](uint8_t* target) { return target - input.scratchBase + record; };
        Vector3f tangent;
        if (!input.fastLayout)
        {
            // The tangent follows the upper edge from corner 0 to corner 1, after scale and
            // rotation. The fast layout has no place for it, so it is not computed there.
            tangent = SafeNormalizeFast(input.corners[1].Lane(k) - input.corners[0].Lane(k), Vector3f(0, 0, 0));
            const Vector3f w = input.velocityMatrix.Multiply(input.velocity->Lane(k));
            const float speed = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
            if (record != nullptr)
            {
                // Values shared by the whole particle go into its scratch record once, before the
                // corner loop copies that record into each vertex.
                if (uint8_t* at = input.targets.center ? field(input.targets.center) : nullptr)
                    WriteVector(at, input.centre->Lane(k));
                if (uint8_t* at = input.targets.velocity ? field(input.targets.velocity) : nullptr)
                    WriteVector(at, w);
                if (uint8_t* at = input.targets.speed ? field(input.targets.speed) : nullptr)
                    WriteFloats(at, &speed, 1);
            }
        }
        for (int c = 0; c < 4; ++c)
        {
            // The permutation picks texture coordinates only; positions and normals keep their own
            // corner, so the quad's winding is unchanged by a flip.
            const int source = permutation.corner[c].v[k];
            WriteVector(cursor, input.corners[c].Lane(k));
            if (input.fastLayout)
            {
                // The fast vertex is fixed at position, normal, colour and one pair of
                // coordinates, 12 + 12 + 4 + 8 = 36 bytes. Without primary coordinates the quad
                // spans the full 0 to 1 range.
                WriteVector(cursor, normals[c].Lane(k));
                std::memcpy(cursor, &color, 4);
                cursor += 4;
                const float uv[2] = { input.primary ? input.primary->u[source].v[k] : float(c == 1 || c == 2),
                    input.primary ? input.primary->v[source].v[k] : float(c == 0 || c == 1) };
                WriteFloats(cursor, uv, 2);
                continue;
            }
            if (input.targets.normal)
                WriteVector(cursor, normals[c].Lane(k));
            if (input.targets.color)
            {
                std::memcpy(cursor, &color, 4);
                cursor += 4;
            }
            if (input.stride != 0 && record != nullptr)
            {
                // Corner-dependent fields overwrite the same record on each pass, so they have to
                // be stored before the copy below and are left holding corner 3's values.
                if (uint8_t* at = input.targets.uv0 && input.primary ? field(input.targets.uv0) : nullptr)
                {
                    const float uv[2] = { input.primary->u[source].v[k], input.primary->v[source].v[k] };
                    WriteFloats(at, uv, 2);
                }
                if (uint8_t* at = input.targets.uv1 && input.blend ? field(input.targets.uv1) : nullptr)
                {
                    const float uv[2] = { input.blend->u[source].v[k], input.blend->v[source].v[k] };
                    WriteFloats(at, uv, 2);
                }
                if (uint8_t* at = input.targets.vertexIndex ? field(input.targets.vertexIndex) : nullptr)
                {
                    const float index = float(c);
                    WriteFloats(at, &index, 1);
                }
                // The copy starts at the beginning of the record, so a field reaches the vertex
                // only if it lies within the first customFloatCount floats. Whatever else the
                // record already held there goes along.
                std::memcpy(cursor, record, sizeof(float) * size_t(input.customFloatCount));
                cursor += sizeof(float) * size_t(input.customFloatCount);
            }
            if (input.targets.tangent)
            {
                // Written last in each vertex, after the custom floats. The order of these writes
                // is the vertex layout and must agree with the stride and declaration used to draw
                // it.
                const float t[4] = { tangent.x, tangent.y, tangent.z, -1.0f };
                WriteFloats(cursor, t, 4);
            }
        }
    }
    return cursor;
}

uint8_t* EmitTrailPoint(int index, uint8_t* cursor, const Matrix4x4f& matrix, int pointCount, const float (*positions)[4],
    const float (*segments)[2], const float (*joints)[2], float width, float u, ColorRGBA32 color)
{
    const float* p = positions[index];
    const uint32_t packed = color.GetUInt32();
    // The sideways offset is added in x and y before the matrix is applied, so positions, segments
    // and joints must share the space the matrix maps from. Across the strip u stays fixed while v
    // goes from 1 to 0.
    ForEachTrailPointVertex(index, pointCount, segments, joints, width, [&](float ox, float oy, float v) {
        PushStripVertex(cursor, matrix, Vector4f(p[0] + ox, p[1] + oy, p[2], p[3]), packed, u, v);
    });
    return cursor;
}

uint8_t* EmitTrailPointLit(int index, uint8_t* cursor, const Matrix4x4f& matrix, int pointCount, const float (*positions)[4],
    const float (*segments)[2], const float (*joints)[2], float width, float u, ColorRGBA32 color)
{
    const float* p = positions[index];
    // Uses the segment leaving the point, or the one arriving at the last point, which has none
    // after it: in a strip of three points, points 0, 1 and 2 take entries 1, 2 and 2.
    const float* d = segments[std::min(index + 1, pointCount - 1)];
    const Vector2f direction(d[0], d[1]);
    const uint32_t packed = color.GetUInt32();
    ForEachTrailPointVertex(index, pointCount, segments, joints, width, [&](float ox, float oy, float v) {
        PushStripVertexWithLighting(cursor, matrix, Vector4f(p[0] + ox, p[1] + oy, p[2], p[3]), packed, u, direction, v);
    });
    return cursor;
}

void FreeGeometryJobData(void* block)
{
    // The block is released under the temporary job label, so it has to have been allocated under
    // that label too.
    FreeWithLabel(block, kMemTempJobAlloc);
}
