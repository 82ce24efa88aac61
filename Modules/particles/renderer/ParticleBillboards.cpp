/*
 * Builds the four-cornered quads of billboard particles. PrepareGeometryJobRecord copies what the
 * camera, the renderer and the modules contribute into a record. WriteParticleBillboards then
 * reads that record, prepares colours, sheet positions, draw order and extra streams in scratch
 * memory, and hands them to the writer that ChooseParticleBillboardWriter picked. The writers are
 * instances of one template that handles four particles at a time, so the output needs room for
 * the particle count rounded up to a multiple of four. The record holds pointers into the
 * particles and the sprite arrays, which have to stay unchanged until the writer returns.
 */
#include "Modules/particles/renderer/ParticleBillboards.h"

#include "Modules/particles/ParticleQuadKernels.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleSorting.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/memory/StackOrTempArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
// Lengths up to 0.00001 count as zero, which avoids dividing by a vanishing length; the fallback
// is returned as given, without being normalised.
Vector3f NormalizeOr(const Vector3f& v, const Vector3f& fallback)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.00001f ? v * (1.0f / length) : fallback;
}

// The writers lay this struct directly over the output buffer, so the order and size of its fields
// are the vertex format: 12 + 12 + 4 + 8 = 36 bytes.
struct BillboardVertex
{
    Vector3f position;
    Vector3f normal;
    uint32_t color;
    float uv[2];
};
static_assert(sizeof(BillboardVertex) == 36, "the default particle vertex");

} // namespace

// Expresses each on-screen limit as a line over view depth, slope x depth + offset, which the
// writers evaluate per particle. Depth is negative in front of the camera, hence the negative
// slopes in perspective. With a maximum of 0.5, a far width of 200 and a far distance of 100 the
// slope is -1, so a particle at depth -10 may be 10 units wide: half of the 20 units visible
// there.
void FillParticleSizeLimits(ParticleGeometryJobRecord& record, float minParticleSize, float maxParticleSize, const ParticleCameraExtent& camera)
{
    // These values mean no limits: a minimum of 0 changes nothing, and the writers apply a maximum
    // only where it is at least 0, so an offset of -1 with slope 0 switches it off. They stay in
    // force when the camera reports no far width.
    record.minSizeSlope = record.maxSizeSlope = record.minSizeOffset = 0.0f;
    record.maxSizeOffset = -1.0f;
    if (camera.farPlaneWorldWidth == 0.0f)
        return;
    const float width = camera.farPlaneWorldWidth;
    float low = camera.orthographic ? minParticleSize * width : -minParticleSize * width / camera.farDistance;
    float high = camera.orthographic ? maxParticleSize * width : -maxParticleSize * width / camera.farDistance;
    // A far distance of 0 would give an infinite or undefined slope here; the minimum is then
    // dropped.
    if (!std::isfinite(low))
        low = 0.0f;
    if (!std::isfinite(high))
        high = -1.0f;
    // An orthographic view shows the same width at every depth, so its limits are plain offsets
    // and the slopes stay 0.
    if (camera.orthographic)
    {
        record.minSizeOffset = low;
        record.maxSizeOffset = high;
    }
    else
    {
        record.minSizeSlope = low;
        record.maxSizeSlope = high;
        // Replaces the -1 set at the start, so that the perspective maximum is a line through the
        // eye: 0 at depth 0 and growing with distance.
        record.maxSizeOffset = 0.0f;
    }
}

// Fills the record from the renderer's settings, the system's state and the camera. The record's
// particles, modules and sheetFrames are not set here; the writers dereference the first two, so
// the caller has to supply them.
void PrepareGeometryJobRecord(ParticleGeometryJobRecord& record, const ParticleSystemRenderer& renderer, const ParticleSystem& system,
    const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld, const Vector3f& cameraPosition, const ParticleCameraExtent& camera)
{
    // Mesh particles turn about their axis: the arrays carry the axis streams before the
    // job reads them, also when no update has turned them on yet. Only the first record
    // after a switch to meshes allocates them; later ones find them and do nothing.
    if (renderer.m_RenderMode == kParticleRenderMesh && record.particles != nullptr)
        record.particles->EnsureAxisOfRotation();
    FillParticleSizeLimits(record, renderer.m_MinParticleSize, renderer.m_MaxParticleSize, camera);
    record.worldToCamera = worldToCamera;
    record.cameraToWorld = cameraToWorld;
    record.lengthScale = renderer.m_LengthScale;
    record.velocityScale = renderer.m_VelocityScale;
    record.renderMode = renderer.m_RenderMode;
    record.sortMode = renderer.m_SortMode;
    record.renderAlignment = renderer.m_RenderAlignment;
    record.pivot = renderer.m_Pivot;
    record.vertexStride = renderer.GetVertexLayout().vertexStride;
    record.useCustomVertexStreams = renderer.m_UseCustomVertexStreams != 0;
    // The fixed 36-byte path is taken only if both the stride and the list of streams match the
    // default. One byte more than the number of streams is compared, so a longer list that merely
    // begins like the default does not pass.
    uint8_t defaults[kParticleStreamListSize] = {};
    SetDefaultParticleVertexStreams(defaults);
    record.defaultLayout = record.vertexStride == sizeof(BillboardVertex) &&
        std::memcmp(defaults, renderer.GetVertexLayout().resolvedStreams, size_t(CountParticleVertexStreams(defaults)) + 1) == 0;
    // This replaces the alignment copied from the renderer above and has to come before
    // localAlignment is built, which depends on the final value.
    const ParticleSystemModules& modules = system.GetModules();
    // Particles leaving along their shape's direction are aligned with the system.
    if (modules.shape.GetEnabled() && modules.shape.alignToDirection)
        record.renderAlignment = 2;
    const ParticleVertexLayout& layout = renderer.GetVertexLayout();
    std::memcpy(record.resolvedStreams, layout.resolvedStreams, sizeof(record.resolvedStreams));
    record.extraStreamsStride = layout.extraStreamsStride;
    record.uvStreamCount = layout.uvStreamCount;
    const ParticleSystemState& state = system.GetState();
    // With moveWithTransform at 1 the positions need no transform; the identity stored here lets
    // the writers skip the multiplication.
    record.particleToWorld = system.GetSettings().moveWithTransform == 1 ? Matrix4x4f::identity : state.spaceMatrix;
    record.localAlignment = Matrix4x4f::identity;
    // Holds the emitter's rotation only. Its scale travels separately in renderScale and is
    // applied when the writers build their basis.
    if (record.renderAlignment == 2)
        record.localAlignment.SetTR(Vector3f(0.0f, 0.0f, 0.0f), state.emitterRotation);
    record.renderScale = state.emitterScale;
    record.cameraVelocityScale = renderer.m_CameraVelocityScale;
    // The writers subtract it from the particles' view-space velocities.
    record.cameraVelocity = worldToCamera.MultiplyVector3(camera.velocity);

    // The texture sheet's grid, frame count and flags. The frames themselves are the
    // geometry job's: it evaluates the sheet animation of each particle when the record
    // brings none (and sets bit 6), so sheet coordinates are written whenever texture
    // sets take them.
    const UVModule& sheet = modules.uv;
    int32_t sheetTilesX = 1;
    int32_t sheetTilesY = 1;
    system.GetTextureSheetTiles(sheetTilesX, sheetTilesY);
    // The record packs each count into 12 bits.
    const uint32_t tilesX = uint32_t(std::clamp(sheetTilesX, 1, 4095));
    const uint32_t tilesY = uint32_t(std::clamp(sheetTilesY, 1, 4095));
    // The low six bits of the mask are kept, so the default of -1 selects all six: 0x3F.
    uint32_t flags = uint32_t(sheet.uvChannelMask) & 0x3Fu;
    // Bit 6 is the job's: it is set when the job has the frames.
    if (flags != 0 && sheet.GetEnabled() && (sheet.flipU > 0.0f || sheet.flipV > 0.0f))
        flags |= 0x80u;
    // Columns take bits 0 to 11, rows bits 12 to 23 and the flags the top byte. Four columns, two
    // rows and flags 0x3F give 0x3F002004, from which the writers read the columns back with &
    // 0xFFF.
    record.sheetWord = tilesX | (tilesY << 12) | (flags << 24);
    // Sprite mode's frames are the records its preparation built.
    const bool spriteFrames = sheet.GetEnabled() && sheet.mode == 1 && !sheet.spriteFrames.empty() && sheet.spriteRects.size() == sheet.spriteFrames.size() * 4;
    // Scales a sheet position to a frame. A 4 by 2 grid gives 8. Sprite mode counts the built
    // records, which can be fewer than the stored sprites because entries that did not resolve
    // have none; the stored length serves only while no records exist.
    record.sheetFrameCount = sheet.GetEnabled() && sheet.mode == 1 ? float(spriteFrames ? sheet.spriteFrames.size() : sheet.sprites.size()) : float(tilesX * tilesY);
    // The rectangles are read as rows of four floats straight from the module's array, without a
    // copy. That is why the length check above asks for exactly four floats per frame.
    record.spriteRects = spriteFrames ? reinterpret_cast<const float(*)[4]>(sheet.spriteRects.data()) : nullptr;
    record.spriteFrameRecords = spriteFrames ? sheet.spriteFrames.data() : nullptr;
    record.tileWidth = 1.0f / float(tilesX);
    record.tileHeight = 1.0f / float(tilesY);

    // Horizontal billboards lie in the world's x-z plane; vertical ones stand upright,
    // turned about the world's y axis towards the camera.
    const auto toView = [&worldToCamera](const Vector3f& v) { return worldToCamera.MultiplyVector3(v); };
    Vector3f a(-1.0f, 0.0f, 0.0f);
    Vector3f b(0.0f, 0.0f, 1.0f);
    if (renderer.m_RenderMode == kParticleRenderVerticalBillboard)
    {
        // u is the world's z axis seen from the camera. An unrotated camera, whose view z runs
        // against the world's, gives u = (0, 0, -1) and a = (-1, 0, 0), the same a as for
        // horizontal quads. If u has neither an x nor a z part, a becomes zero and the quads lose
        // their width.
        const Vector3f u = toView(Vector3f(0.0f, 0.0f, 1.0f));
        b = Vector3f(0.0f, 1.0f, 0.0f);
        const float length = std::sqrt(u.z * u.z + u.x * u.x);
        a = length > 0.00001f ? Vector3f(u.z / length, 0.0f, -u.x / length) : Vector3f(0.0f, 0.0f, 0.0f);
    }
    // Both axes are stored in view space because the writers' basis for the planar kinds is the
    // camera's matrix, which takes them back to the world.
    record.axisA = toView(a);
    record.axisB = toView(b);

    // Normals bend from the quad's plane (0) to facing their axis (1): the view's z, or
    // for the planar kinds the normal of their plane.
    const float angle = 90.0f * renderer.m_NormalDirection * 0.017453292f;
    float factor = 1.0f;
    Vector3f axis(0.0f, 0.0f, 1.0f);
    if (renderer.m_RenderMode == kParticleRenderBillboard)
    {
        factor = 0.70710677f;
    }
    else if (renderer.m_RenderMode == kParticleRenderHorizontalBillboard || renderer.m_RenderMode == kParticleRenderVerticalBillboard)
    {
        const Vector3f across = renderer.m_RenderMode == kParticleRenderHorizontalBillboard ? Cross(record.axisB, record.axisA)
                                                                                             : Cross(record.axisA, record.axisB);
        axis = toView(NormalizeOr(across, Vector3f(0.0f, 0.0f, 0.0f)));
    }
    // A vertex normal is the shared bend vector plus or minus a unit corner offset times this
    // factor. Normal direction 1 means 90 degrees: the cosine is 0 and only the vector is left.
    // Direction 0 leaves only the corner part, with length 0.7071 for plain billboards.
    record.normalBendCos = std::cos(angle) * factor;
    record.normalBendVector = cameraToWorld.MultiplyVector3(axis * std::sin(angle));
    record.cameraPosition = cameraPosition;
    record.cameraRight = NormalizeOr(cameraToWorld.MultiplyVector3(Vector3f(1.0f, 0.0f, 0.0f)), Vector3f(1.0f, 0.0f, 0.0f));
    record.cameraUp = NormalizeOr(cameraToWorld.MultiplyVector3(Vector3f(0.0f, 1.0f, 0.0f)), Vector3f(0.0f, 1.0f, 0.0f));
    // The camera looks down its -z axis.
    record.cameraForward = NormalizeOr(cameraToWorld.MultiplyVector3(Vector3f(0.0f, 0.0f, -1.0f)), Vector3f(0.0f, 0.0f, -1.0f));
}


namespace
{
// Chosen at compile time as a template argument, so the tests on the kind cost nothing inside the
// writers' loops.
enum class QuadKind
{
    Aligned,
    Facing,
    Velocity,
    Stretched,
    Horizontal,
    Vertical,
};

// [X Y Z] of an orientation matrix with its world rows scaled by the render scale's x,
// z and y (the y and z scale components change places).
Matrix3Columns ScaledBasis(const Matrix4x4f& orientation, const Vector3f& scale)
{
    Matrix3Columns basis;
    for (int c = 0; c < 3; ++c)
        basis.columns[c] = Vector3f(orientation.Get(0, c) * scale.x, orientation.Get(1, c) * scale.z, orientation.Get(2, c) * scale.y);
    return basis;
}

// Nearest integer, ties to even, for the angle in turns: the float's own value once
// it has no fraction left.
inline float NearestTurn(float x)
{
    // Adding this constant leaves no mantissa bits for a fraction, so the addition itself rounds
    // and the subtraction brings the whole number back: 2.3 gives 2, 2.5 gives 2 and 3.5 gives 4.
    // It relies on both operations being carried out as written; relaxed floating-point settings
    // may cancel them.
    const float magic = 12582912.0f; // 1.5 x 2^23
    return std::fabs(x) < 8388608.0f ? (x + magic) - magic : x;
}

inline float BillboardTurnPolynomial(float m)
{
    const float m2 = m * m;
    return m * (6.283185f + m2 * (-41.34166f + m2 * (81.60182f + m2 * (-76.56862f + m2 * 39.657032f))));
}

// The kernels' polynomial sine and cosine, inlined into the writers' loops.
inline void SinCos(float radians, float& sine, float& cosine)
{
    // Radians become turns. The distance to the nearest whole turn is at most 0.5, so 0.25 minus
    // it lies within the polynomial's range, and the sine of that is the cosine wanted. Half a
    // turn gives 0.25 - 0.5 = -0.25 and so -1.
    const float x = radians * 0.15915494f;
    cosine = BillboardTurnPolynomial(0.25f - std::fabs(x - NearestTurn(x)));
    // The sine is the cosine a quarter turn earlier: for 90 degrees y is 0 and the result is 1.
    const float y = x - 0.25f;
    sine = BillboardTurnPolynomial(0.25f - std::fabs(y - NearestTurn(y)));
}

inline __m128 Load(const Float4& value)
{
    return _mm_loadu_ps(value.v);
}

inline void Store(Float4& out, __m128 value)
{
    _mm_storeu_ps(out.v, value);
}

inline __m128 Splat(float value)
{
    return _mm_set1_ps(value);
}

// Works bit by bit, so each lane of the mask has to be all ones or all zeros, as the SSE
// comparisons produce.
inline __m128 Select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

inline __m128 NearestTurnX4(__m128 x)
{
    const __m128 magic = Splat(12582912.0f);
    // -0.0 has only the sign bit set, so this and-not gives the absolute value.
    const __m128 absolute = _mm_andnot_ps(Splat(-0.0f), x);
    return Select(_mm_cmplt_ps(absolute, Splat(8388608.0f)), _mm_sub_ps(_mm_add_ps(x, magic), magic), x);
}

// Uses the coefficients and the order of operations of BillboardTurnPolynomial, so that a lane
// agrees with the scalar form. A change to one has to be made in the other.
inline __m128 TurnPolynomialX4(__m128 m)
{
    const __m128 m2 = _mm_mul_ps(m, m);
    __m128 p = _mm_add_ps(Splat(-76.56862f), _mm_mul_ps(m2, Splat(39.657032f)));
    p = _mm_add_ps(Splat(81.60182f), _mm_mul_ps(m2, p));
    p = _mm_add_ps(Splat(-41.34166f), _mm_mul_ps(m2, p));
    p = _mm_add_ps(Splat(6.283185f), _mm_mul_ps(m2, p));
    return _mm_mul_ps(m, p);
}

// SinCos of four angles.
inline void SinCosX4(__m128 radians, __m128& sine, __m128& cosine)
{
    const __m128 sign = Splat(-0.0f);
    const __m128 quarter = Splat(0.25f);
    const __m128 x = _mm_mul_ps(radians, Splat(0.15915494f));
    cosine = TurnPolynomialX4(_mm_sub_ps(quarter, _mm_andnot_ps(sign, _mm_sub_ps(x, NearestTurnX4(x)))));
    const __m128 y = _mm_sub_ps(x, quarter);
    sine = TurnPolynomialX4(_mm_sub_ps(quarter, _mm_andnot_ps(sign, _mm_sub_ps(y, NearestTurnX4(y)))));
}

// The 36-byte vertices of four particles: normals bent from the first two corners'
// offsets, texture coordinates through the corner order.
void EmitDefaultVertices(BillboardVertex* out, const GatheredParticles4& gathered, const QuadCorners4& corners, const Vector3x4& cornerA,
    const Vector3x4& cornerB, float bend, const Vector3f& base, const ColorRGBA32* colors, const QuadUVs4& uvs, const CornerPermutation4& order)
{
    // The bent normals of the four quads side by side: base plus and minus each of the
    // two offsets scaled to the bend (a zero offset adds nothing).
    Vector3x4 normals[4];
    // Corners 2 and 3 lie opposite corners 0 and 1, so two offsets are enough: normals 0 and 1 add
    // them to the base, 2 and 3 subtract them.
    const Vector3x4* const offsets[2] = { &cornerA, &cornerB };
    const bool sameOffsets = std::memcmp(&cornerA, &cornerB, sizeof(Vector3x4)) == 0;
    for (int n = 0; n < 2; ++n)
    {
        if (n == 1 && sameOffsets)
        {
            // Stretched quads: both offsets are the width, and so are their normals.
            normals[1] = normals[0];
            normals[3] = normals[2];
            break;
        }
        const __m128 x = Load(offsets[n]->x), y = Load(offsets[n]->y), z = Load(offsets[n]->z);
        const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        // Dividing by a zero length gives infinity, but the comparison mask turns that lane into
        // 0, so the normal is then the base alone.
        const __m128 inverse = _mm_and_ps(_mm_cmpgt_ps(squared, Splat(1e-30f)), _mm_div_ps(Splat(1.0f), _mm_sqrt_ps(squared)));
        const __m128 factor = _mm_mul_ps(inverse, Splat(bend));
        const __m128 parts[3] = { _mm_mul_ps(x, factor), _mm_mul_ps(y, factor), _mm_mul_ps(z, factor) };
        for (int j = 0; j < 3; ++j)
        {
            Float4* const plus[3] = { &normals[n].x, &normals[n].y, &normals[n].z };
            Float4* const minus[3] = { &normals[n + 2].x, &normals[n + 2].y, &normals[n + 2].z };
            Store(*plus[j], _mm_add_ps(Splat(base[j]), parts[j]));
            Store(*minus[j], _mm_sub_ps(Splat(base[j]), parts[j]));
        }
    }
    for (int k = 0; k < 4; ++k)
    {
        uint32_t color;
        // Colours are stored by particle, not by draw order, so they are looked up through the
        // gathered index; one colour serves all four corners.
        std::memcpy(&color, &colors[gathered.indices[k]], sizeof(color));
        for (int c = 0; c < 4; ++c)
        {
            BillboardVertex& v = out[k * 4 + c];
            v.position = corners.corners[c].Lane(k);
            v.normal = normals[c].Lane(k);
            v.color = color;
            // Flipping moves only the texture coordinates: vertex c keeps its position and takes
            // the coordinates of the corner that the permutation names.
            const int source = order.corner[c].v[k];
            v.uv[0] = uvs.u[source].v[k];
            v.uv[1] = uvs.v[source].v[k];
        }
    }
}

// Ry(-b) x Rx(-a) x Rz(-g) applied to v.
Vector3f RotateEuler(const Vector3f& angles, const Vector3f& v)
{
    // The turn about z is applied first, then x, then y, each with its angle negated. With 90
    // degrees about z, (1, 0, 0) becomes (0, -1, 0), which matches the right vector X cos - Y sin
    // of quads with a single rotation.
    float sz, cz, sx, cx, sy, cy;
    SinCos(-angles.z, sz, cz);
    SinCos(-angles.x, sx, cx);
    SinCos(-angles.y, sy, cy);
    const Vector3f z(cz * v.x - sz * v.y, sz * v.x + cz * v.y, v.z);
    const Vector3f x(z.x, cx * z.y - sx * z.z, sx * z.y + cx * z.z);
    return Vector3f(cy * x.x + sy * x.z, x.y, -sy * x.x + cy * x.z);
}

// The loop behind all the writers. For each group of four it gathers the particles, limits their
// sizes, builds corners for the kind, works out texture coordinates and emits 16 vertices. Without
// kFull the pivot, a separate height and the sprite shapes are ignored, so the chooser has to pick
// a full writer as soon as one of them matters.
template<QuadKind kKind, bool kRotation3D, bool kFull>
void WriteBillboardsOf(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out)
{
    const ParticleArrays& particles = *record.particles;
    const ParticleSystemModules& modules = *record.modules;
    const size_t count = particles.GetParticleCount();
    if (count == 0)
        return;
    // Rounds up to whole groups: 6 particles become 8 and write 32 vertices, the last 8 of them
    // collapsed.
    const size_t padded = (count + 3) & ~size_t(3);
    const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
    const float* sizeX = sizes[0].data();
    const float* sizeY = kFull && particles.has3DSize ? sizes[1].data() : sizeX;
    const Matrix4x4f& toWorld = record.particleToWorld;
    // Compared byte by byte. A matrix that equals the identity but holds a negative zero merely
    // takes the longer path, with the same positions.
    const bool identity = std::memcmp(&toWorld, &Matrix4x4f::identity, sizeof(Matrix4x4f)) == 0;
    Matrix4x4f spaceToCamera;
    MultiplyMatrices3x4(record.worldToCamera, toWorld, spaceToCamera);
    // The row that yields view-space z straight from the stored position, needed for the size
    // limits.
    const float depthRow[4] = { spaceToCamera.Get(2, 0), spaceToCamera.Get(2, 1), spaceToCamera.Get(2, 2), spaceToCamera.Get(2, 3) };
    const Vector3f& scale = record.renderScale;
    const Vector3f pivot = kFull ? record.pivot : Vector3f(0.0f, 0.0f, 0.0f);

    // The basis of the aligned, stretched and planar kinds.
    const Matrix4x4f& orientation = kKind != QuadKind::Aligned ? record.cameraToWorld
        : record.renderAlignment == 1                          ? Matrix4x4f::identity
        : record.renderAlignment == 2                          ? record.localAlignment
                                                               : record.cameraToWorld;
    // Aligned quads use the world's axes (1), the system's rotation (2) or else the camera's. The
    // stretched and planar kinds work out their offsets in view space, so for them it has to be
    // the camera's matrix.
    const Matrix3Columns basis = ScaledBasis(orientation, scale);
    Matrix3Columns systemRotation;
    // The upper 3x3 part without translation, because velocities are directions and must not be
    // moved by the system's position.
    for (int c = 0; c < 3; ++c)
        systemRotation.columns[c] = Vector3f(toWorld.Get(0, c), toWorld.Get(1, c), toWorld.Get(2, c));
    Matrix3Columns spaceToView;
    for (int c = 0; c < 3; ++c)
        spaceToView.columns[c] = Vector3f(spaceToCamera.Get(0, c), spaceToCamera.Get(1, c), spaceToCamera.Get(2, c));
    const Vector3f eye = record.cameraToWorld.GetPosition();
    const Vector3f eyeUp = record.cameraToWorld.GetAxisY();
    const Vector3f cameraVelocity = record.cameraVelocity * (record.cameraVelocityScale * scale.x);

    // The texture sheet and flips.
    const uint32_t flags = record.sheetWord >> 24;
    const bool custom = !record.defaultLayout;
    // Both are needed: a texture set that takes sheet coordinates and positions to compute them
    // from. Otherwise the default coordinates set below stay in place.
    const bool sheetCoordinates = (flags & 0x3Fu) != 0 && record.sheetFrames != nullptr;
    const bool flipping = (flags & 0x80u) != 0;
    ParticleSheetInfo sheetInfo;
    sheetInfo.mode = modules.uv.mode;
    sheetInfo.spriteRects = record.spriteRects;
    sheetInfo.spriteCount = record.spriteRects != nullptr ? int32_t(record.sheetFrameCount) : 0;
    const int32_t tilesPerRow = int32_t(record.sheetWord & 0xFFFu);

    QuadEmitInput emit;
    emit.fastLayout = !custom;
    if (custom)
    {
        const uint8_t* list = record.resolvedStreams;
        // The list ends at its end mark, or at the maximum length if it is full.
        for (int n = 0; n < kMaxParticleStreams && list[n] != kParticleStreamEnd; ++n)
        {
            emit.targets.normal |= list[n] == kParticleStreamNormal;
            emit.targets.tangent |= list[n] == kParticleStreamTangent;
            emit.targets.color |= list[n] == kParticleStreamColor;
        }
        // The slots are filled by WriteParticleExtraStreams, so that has to run before the writer.
        const ParticleStreamSlots& slots = scratch.slots;
        emit.targets.uv0 = slots.slots[kParticleStreamUV];
        emit.targets.uv1 = slots.slots[kParticleStreamUV2];
        emit.targets.center = slots.slots[kParticleStreamCenter];
        emit.targets.vertexIndex = slots.slots[kParticleStreamVertexIndex];
        emit.targets.velocity = slots.slots[kParticleStreamVelocity];
        emit.targets.speed = slots.slots[kParticleStreamSpeed];
        emit.scratchBase = scratch.extraRecords;
        // Without extra records the base is null, and a stride of 0 goes with it.
        emit.stride = scratch.extraRecords != nullptr ? record.extraStreamsStride : 0;
        emit.customFloatCount = int(record.extraStreamsStride / 4);
    }
    emit.velocityMatrix = systemRotation;
    for (float& bend : emit.normalBend.v)
        bend = record.normalBendCos;
    emit.normalBase = record.normalBendVector;
    emit.colors = static_cast<const ColorRGBA32*>(scratch.colors);

    GatheredParticles4 gathered;
    QuadCorners4 corners;
    Vector3x4 centre;
    Vector3x4 cornerA, cornerB;
    Float4 halfX, halfY;
    // Zeroed once because the simple writers do not fill it, yet the corner kernels still take it.
    Vector3x4 pivots = {};
    QuadUVs4 primary;
    QuadBlendUVs4 blend;
    CornerPermutation4 permutation;
    // Corners run from the upper left through upper right and lower right to lower left, so v is 1
    // for the first two.
    const float defaultU[4] = { 0.0f, 1.0f, 1.0f, 0.0f };
    const float defaultV[4] = { 1.0f, 1.0f, 0.0f, 0.0f };
    // Without sheet frames every corner keeps its default coordinates.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
        {
            permutation.corner[c].v[k] = c;
            blend.blend[c].v[k] = blend.frame[c].v[k] = 0.0f;
            primary.u[c].v[k] = blend.u[c].v[k] = defaultU[c];
            primary.v[c].v[k] = blend.v[c].v[k] = defaultV[c];
        }
    uint64_t tail[4];
    uint8_t* cursor = out;
    for (size_t first = 0; first < padded; first += 4)
    {
        // The last group's spare lanes read the last particle again.
        const uint64_t* table = scratch.sortTable;
        size_t at = first;
        if (table == nullptr && first + 4 > count)
        {
            // With 6 particles the second group reads 4, 5, 5, 5. The small table starts at its
            // own first entry, hence at = 0. A sort table already covers the rounded-up count and
            // needs no such help.
            for (size_t k = 0; k < 4; ++k)
                tail[k] = std::min(first + k, count - 1);
            table = tail;
            at = 0;
        }
        const float* frames = sheetCoordinates ? record.sheetFrames : nullptr;
        if constexpr (kRotation3D)
            GatherParticles3DRotationX4(gathered, frames, table, at, particles, sizeX, sizeY);
        else
            GatherParticlesX4(gathered, frames, table, at, particles, sizeX, sizeY);

        // Sprite frames: each quad takes its sprite's size against the first sprite and
        // moves by the sprite's pivot offset times that size; the renderer's pivot stays
        // in the particle's own size.
        Float4 spritePivotX = {}, spritePivotY = {};
        // Copied before the sprite scales change the gathered sizes, because the renderer's pivot
        // is measured in the unscaled ones.
        const Float4 ownSizeX = gathered.a, ownSizeY = gathered.b;
        const bool spriteShapes = kFull && record.spriteFrameRecords != nullptr && sheetCoordinates;
        if (spriteShapes)
        {
            const int32_t last = int32_t(record.sheetFrameCount) - 1;
            for (int k = 0; k < 4; ++k)
            {
                const float f = std::floor(gathered.extra.v[k] * record.sheetFrameCount);
                // Clamped while still a float, so that a position outside the sheet cannot
                // overflow the conversion. Position 0.45 of 8 sprites gives 3.6 and index 3.
                const int32_t index = f < 0.0f ? 0 : (f > float(last) ? last : int32_t(f));
                const SpriteFrameRecord& sprite = record.spriteFrameRecords[index];
                gathered.a.v[k] *= sprite.scaleX;
                gathered.b.v[k] *= sprite.scaleY;
                // Uses the size already scaled by the sprite: a particle of width 3 with scale 2
                // is 6 wide, and an offset of 0.5 moves it by 3.
                spritePivotX.v[k] = sprite.pivotOffsetX * gathered.a.v[k];
                spritePivotY.v[k] = sprite.pivotOffsetY * gathered.b.v[k];
            }
        }
        {
            // Four-wide: the centres, the pivots and the half sizes, kept within the
            // on-screen limits at each particle's depth; a dead particle and a spare
            // lane collapse.
            const __m128 px = Load(gathered.position.x), py = Load(gathered.position.y), pz = Load(gathered.position.z);
            if (identity)
            {
                Store(centre.x, px), Store(centre.y, py), Store(centre.z, pz);
            }
            else
            {
                for (int r = 0; r < 3; ++r)
                {
                    const __m128 value = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(toWorld.Get(r, 0)), px), _mm_mul_ps(Splat(toWorld.Get(r, 1)), py)),
                        _mm_add_ps(_mm_mul_ps(Splat(toWorld.Get(r, 2)), pz), Splat(toWorld.Get(r, 3))));
                    Store(r == 0 ? centre.x : r == 1 ? centre.y : centre.z, value);
                }
            }
            const __m128 sX = Load(gathered.a), sY = Load(gathered.b);
            if constexpr (kFull)
            {
                const __m128 ownX = Load(ownSizeX), ownY = Load(ownSizeY);
                Store(pivots.x, _mm_add_ps(_mm_mul_ps(Splat(pivot.x), ownX), Load(spritePivotX)));
                Store(pivots.y, _mm_add_ps(_mm_mul_ps(Splat(pivot.y), ownY), Load(spritePivotY)));
                // There is no depth size here, so the pivot's z is measured in the particle's
                // width.
                Store(pivots.z, _mm_mul_ps(Splat(pivot.z), ownX));
            }
            // View-space z, negative in front of the camera, taken from the untransformed position
            // because the row already includes the system's matrix.
            const __m128 depth = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(depthRow[0]), px), _mm_mul_ps(Splat(depthRow[1]), py)),
                _mm_add_ps(_mm_mul_ps(Splat(depthRow[2]), pz), Splat(depthRow[3])));
            const __m128 minSize = _mm_add_ps(_mm_mul_ps(Splat(record.minSizeSlope), depth), Splat(record.minSizeOffset));
            const __m128 maxSize = _mm_add_ps(_mm_mul_ps(Splat(record.maxSizeSlope), depth), Splat(record.maxSizeOffset));
            // The floor keeps the division below from dividing by zero for a particle without
            // size.
            const __m128 largest = _mm_max_ps(_mm_max_ps(sX, sY), Splat(1e-6f));
            const __m128 zero = _mm_setzero_ps();
            // A negative minimum, which a perspective camera with a positive minimum size gives
            // for particles behind it, makes the half size 0 and collapses the quad.
            __m128 half = _mm_and_ps(_mm_cmpge_ps(minSize, zero), _mm_mul_ps(Splat(0.5f), _mm_max_ps(largest, minSize)));
            // The larger side is limited and the other follows in proportion. Sizes 4 and 2 under
            // a maximum of 3 give half = 1.5 and a factor of 0.375, so the half sizes are 1.5 and
            // 0.75.
            half = Select(_mm_cmpge_ps(maxSize, zero), _mm_min_ps(half, _mm_mul_ps(Splat(0.5f), maxSize)), half);
            const size_t live = std::min<size_t>(4, count - first);
            const __m128 lanes = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_set_epi32(3, 2, 1, 0), _mm_set1_epi32(int32_t(live))));
            // At 100 percent of its lifetime a particle is dead. Its quad is written with zero
            // size instead of being left out, so each group keeps its 16 vertices and the output
            // position does not depend on who is alive.
            const __m128 alive = _mm_and_ps(lanes, _mm_cmplt_ps(Load(gathered.agePercent), Splat(100.0f)));
            const __m128 factor = _mm_and_ps(alive, _mm_div_ps(half, largest));
            Store(halfX, _mm_mul_ps(sX, factor));
            Store(halfY, _mm_mul_ps(sY, factor));
        }

        if constexpr (kKind == QuadKind::Facing)
        {
            if constexpr (kRotation3D)
                QuadCornersFacingEyeEulerX4(corners, centre, gathered.rotation, Vector3f(0.0f, 0.0f, 1.0f), eye, eyeUp, Vector3f(1.0f, 0.0f, 0.0f), scale,
                    halfX, halfY, pivots);
            else
                QuadCornersFacingEyeX4(corners, centre, gathered.rotation.z, Vector3f(0.0f, 0.0f, 1.0f), eye, eyeUp, Vector3f(1.0f, 0.0f, 0.0f), scale,
                    halfX, halfY, pivots);
        }
        else if constexpr (kKind == QuadKind::Velocity)
        {
            if constexpr (kRotation3D)
                QuadCornersAlongVectorEulerX4(corners, centre, gathered.rotation, Vector3f(0.0f, 0.0f, 1.0f), systemRotation, gathered.velocity,
                    Vector3f(1.0f, 0.0f, 0.0f), scale, halfX, halfY, pivots);
            else
                QuadCornersAlongVectorX4(corners, centre, gathered.rotation.z, Vector3f(0.0f, 0.0f, 1.0f), systemRotation, gathered.velocity,
                    Vector3f(1.0f, 0.0f, 0.0f), scale, halfX, halfY, pivots);
        }
        else if constexpr (kKind == QuadKind::Aligned && !kRotation3D)
        {
            // right = X cos - Y sin, up = X sin + Y cos; corner n at
            // right (q.x -+ hw) + up (q.y +- hh) + Z q.z.
            __m128 sine, cosine;
            SinCosX4(Load(gathered.rotation.z), sine, cosine);
            const __m128 hw = Load(halfX), hh = Load(halfY);
            const __m128 qx = kFull ? Load(pivots.x) : _mm_setzero_ps();
            const __m128 qy = kFull ? Load(pivots.y) : _mm_setzero_ps();
            const __m128 qz = kFull ? Load(pivots.z) : _mm_setzero_ps();
            // Read downwards with the next array, these give the corner signs: (-, +), (+, +), (+,
            // -), (-, -). The pivot is added before the rotation, so the quad turns about the
            // particle and not about its own middle.
            const __m128 along[4] = { _mm_sub_ps(qx, hw), _mm_add_ps(qx, hw), _mm_add_ps(qx, hw), _mm_sub_ps(qx, hw) };
            const __m128 across[4] = { _mm_add_ps(qy, hh), _mm_add_ps(qy, hh), _mm_sub_ps(qy, hh), _mm_sub_ps(qy, hh) };
            Float4* const centres[3] = { &centre.x, &centre.y, &centre.z };
            for (int j = 0; j < 3; ++j)
            {
                const __m128 x = Splat(basis.columns[0][j]), y = Splat(basis.columns[1][j]);
                const __m128 right = _mm_sub_ps(_mm_mul_ps(x, cosine), _mm_mul_ps(y, sine));
                const __m128 up = _mm_add_ps(_mm_mul_ps(x, sine), _mm_mul_ps(y, cosine));
                const __m128 depthOffset = _mm_mul_ps(Splat(basis.columns[2][j]), qz);
                const __m128 c = Load(*centres[j]);
                for (int n = 0; n < 4; ++n)
                {
                    const __m128 offset = _mm_add_ps(_mm_add_ps(_mm_mul_ps(right, along[n]), _mm_mul_ps(up, across[n])), depthOffset);
                    Float4* const cornerParts[3] = { &corners.corners[n].x, &corners.corners[n].y, &corners.corners[n].z };
                    Store(*cornerParts[j], _mm_add_ps(c, offset));
                    // The offsets of the first two corners are kept for the normals; here they
                    // include the pivot's shift.
                    if (n == 0)
                        Store(j == 0 ? cornerA.x : j == 1 ? cornerA.y : cornerA.z, offset);
                    else if (n == 1)
                        Store(j == 0 ? cornerB.x : j == 1 ? cornerB.y : cornerB.z, offset);
                }
            }
        }
        else if constexpr (kKind == QuadKind::Stretched)
        {
            // Stretched, four at a time: the head at the particle, the tail back along
            // its velocity in view space, the width across that line in the view plane.
            // Each lane's products and sums are those of the one-particle form, in its
            // order. Rotation is ignored.
            struct V3
            {
                __m128 x, y, z;
            };
            const auto add = [](const V3& a, const V3& b) { return V3 { _mm_add_ps(a.x, b.x), _mm_add_ps(a.y, b.y), _mm_add_ps(a.z, b.z) }; };
            const auto sub = [](const V3& a, const V3& b) { return V3 { _mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z) }; };
            const auto scaled = [](const V3& a, __m128 f) { return V3 { _mm_mul_ps(a.x, f), _mm_mul_ps(a.y, f), _mm_mul_ps(a.z, f) }; };
            // Matrix times vector without translation, for directions; point below is its
            // counterpart for positions and adds the fourth column.
            const auto columns = [](const Matrix3Columns& m, const V3& v) {
                __m128 out[3];
                for (int j = 0; j < 3; ++j)
                    out[j] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(m.columns[0][j]), v.x), _mm_mul_ps(Splat(m.columns[1][j]), v.y)),
                        _mm_mul_ps(Splat(m.columns[2][j]), v.z));
                return V3 { out[0], out[1], out[2] };
            };
            const auto point = [](const Matrix4x4f& m, const V3& p) {
                __m128 out[3];
                for (int j = 0; j < 3; ++j)
                    out[j] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(m.Get(j, 0)), p.x), _mm_mul_ps(Splat(m.Get(j, 1)), p.y)),
                                            _mm_mul_ps(Splat(m.Get(j, 2)), p.z)),
                        Splat(m.Get(j, 3)));
                return V3 { out[0], out[1], out[2] };
            };
            const V3 c { Load(centre.x), Load(centre.y), Load(centre.z) };
            const V3 velocity { Load(gathered.velocity.x), Load(gathered.velocity.y), Load(gathered.velocity.z) };
            // Velocity relative to the camera in view space. Subtracting the camera's share makes
            // the streak follow the movement seen on screen.
            const V3 v = sub(columns(spaceToView, velocity), V3 { Splat(cameraVelocity.x), Splat(cameraVelocity.y), Splat(cameraVelocity.z) });
            const __m128 speedSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z));
            // A particle at rest gets 0. Its tail then falls on its head, the line between them
            // has no direction, and the quad collapses.
            const __m128 inverse = _mm_and_ps(_mm_cmpgt_ps(speedSquared, Splat(1e-30f)), _mm_div_ps(Splat(1.0f), _mm_sqrt_ps(speedSquared)));
            const __m128 sY = Load(gathered.b);
            // Moves the whole streak along the velocity by 2 x pivot.y sizes; multiplying by the
            // inverse speed removes the speed from that distance.
            const V3 head = add(point(record.worldToCamera, c), scaled(v, _mm_mul_ps(_mm_mul_ps(Splat(2.0f * pivot.y), sY), inverse)));
            const __m128 stretch =
                _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(sY, Splat(record.lengthScale)), Splat(scale.x)), inverse), Splat(record.velocityScale));
            const V3 tail = sub(head, scaled(v, stretch));
            // The x and y of tail cross head: a direction at right angles to the streak as seen
            // from the eye, which is the origin of view space. z is left out to keep the width in
            // the view plane.
            const __m128 acrossX = _mm_sub_ps(_mm_mul_ps(tail.y, head.z), _mm_mul_ps(tail.z, head.y));
            const __m128 acrossY = _mm_sub_ps(_mm_mul_ps(tail.z, head.x), _mm_mul_ps(tail.x, head.z));
            const __m128 acrossLength = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(acrossX, acrossX), _mm_mul_ps(acrossY, acrossY)));
            // A streak that points straight at the eye has no sideways direction. The mask also
            // clears the undefined result of 0 / 0 in such a lane.
            const __m128 hasWidth = _mm_cmpgt_ps(acrossLength, Splat(1e-15f));
            const __m128 hw = Load(halfX);
            const V3 w { _mm_and_ps(hasWidth, _mm_mul_ps(_mm_div_ps(acrossX, acrossLength), hw)), _mm_and_ps(hasWidth, _mm_mul_ps(_mm_div_ps(acrossY, acrossLength), hw)),
                _mm_setzero_ps() };
            const V3 width = columns(basis, w);
            // w is half a width long, so doubling it makes the pivot's x count in whole widths.
            const V3 shift = scaled(w, Splat(2.0f * pivot.x));
            const V3 headWorld = point(record.cameraToWorld, add(head, shift));
            const V3 tailWorld = point(record.cameraToWorld, add(tail, shift));
            // Corners 0 and 3 sit at the head, 1 and 2 at the tail. The offsets are taken from the
            // particle's centre, which is added back when the corners are stored.
            const V3 offsets[4] = { sub(add(headWorld, width), c), sub(add(tailWorld, width), c), sub(sub(tailWorld, width), c), sub(sub(headWorld, width), c) };
            for (int n = 0; n < 4; ++n)
            {
                Store(corners.corners[n].x, _mm_add_ps(c.x, offsets[n].x));
                Store(corners.corners[n].y, _mm_add_ps(c.y, offsets[n].y));
                Store(corners.corners[n].z, _mm_add_ps(c.z, offsets[n].z));
            }
            Store(cornerA.x, width.x), Store(cornerA.y, width.y), Store(cornerA.z, width.z);
            cornerB = cornerA;
        }
        else
        {
            // Quads turned about three axes and the planar kinds are built one lane at a time,
            // spare lanes included; those have zero half sizes.
            for (int k = 0; k < 4; ++k)
            {
                const Vector3f c = centre.Lane(k);
                const float hw = halfX.v[k];
                const float hh = halfY.v[k];
                const Vector3f q = pivots.Lane(k);
                Vector3f offsets[4];
                if constexpr (kKind == QuadKind::Aligned)
                {
                    const Vector3f local[4] = { Vector3f(q.x - hw, q.y + hh, q.z), Vector3f(q.x + hw, q.y + hh, q.z), Vector3f(q.x + hw, q.y - hh, q.z),
                        Vector3f(q.x - hw, q.y - hh, q.z) };
                    if constexpr (kRotation3D)
                    {
                        const Vector3f angles = gathered.rotation.Lane(k);
                        // The pivot is already part of the local corner, so it is turned along
                        // with the quad.
                        for (int n = 0; n < 4; ++n)
                            offsets[n] = basis.Multiply(RotateEuler(angles, local[n]));
                    }
                    else
                    {
                        float sn, cs;
                        SinCos(gathered.rotation.z.v[k], sn, cs);
                        const Vector3f right = basis.columns[0] * cs - basis.columns[1] * sn;
                        const Vector3f up = basis.columns[0] * sn + basis.columns[1] * cs;
                        for (int n = 0; n < 4; ++n)
                            offsets[n] = right * local[n].x + up * local[n].y + basis.columns[2] * local[n].z;
                    }
                    cornerA.SetLane(k, offsets[0]);
                    cornerB.SetLane(k, offsets[1]);
                }
                else if constexpr (kKind == QuadKind::Horizontal || kKind == QuadKind::Vertical)
                {
                    // The quad's diagonals in the plane of A and B, turned by the
                    // rotation and 45 degrees.
                    const float theta = gathered.rotation.z.v[k];
                    const float phi = theta + 0.78539819f;
                    float sp, cp;
                    SinCos(phi, sp, cp);
                    // d1 and d2 are the offsets of two neighbouring corners and the other two are
                    // their negatives. At rotation 0 with both half sizes 1 they are 0.7071 (A +
                    // B) and 0.7071 (B - A) before the basis is applied.
                    const Vector3f d1 = basis.Multiply(record.axisA * (hw * cp) + record.axisB * (hh * sp));
                    const Vector3f d2 = basis.Multiply(record.axisB * (hh * cp) - record.axisA * (hw * sp));
                    float st, ct;
                    SinCos(theta, st, ct);
                    const Vector3f turned = kKind == QuadKind::Horizontal ? Vector3f(q.x, q.z * ct - q.y * st, q.y * ct + q.z * st)
                                                                          : Vector3f(q.x * ct + q.y * st, q.y * ct - q.x * st, q.z);
                    const Vector3f shift = basis.Multiply(turned);
                    offsets[0] = d1 + shift;
                    offsets[1] = d2 + shift;
                    offsets[2] = shift - d1;
                    offsets[3] = shift - d2;
                    // Stored without the shift, so the pivot does not tilt the normals of the
                    // planar kinds.
                    cornerA.SetLane(k, d1);
                    cornerB.SetLane(k, d2);
                }
                else
                {
                    // Stretched: the head at the particle, the tail back along its
                    // velocity in view space, the width across that line in the view
                    // plane. Rotation is ignored.
                    const Vector3f v = spaceToView.Multiply(gathered.velocity.Lane(k)) - cameraVelocity;
                    const float speedSquared = v.x * v.x + v.y * v.y + v.z * v.z;
                    const float inverse = speedSquared > 1e-30f ? 1.0f / std::sqrt(speedSquared) : 0.0f;
                    const float sY = gathered.b.v[k];
                    const Vector3f head = record.worldToCamera.MultiplyPoint3(c) + v * (2.0f * pivot.y * sY * inverse);
                    const float stretch = sY * record.lengthScale * scale.x * inverse + record.velocityScale;
                    const Vector3f tail = head - v * stretch;
                    const Vector3f across = Cross(tail, head);
                    const float acrossLength = std::sqrt(across.x * across.x + across.y * across.y);
                    const Vector3f w = acrossLength > 1e-15f ? Vector3f(across.x / acrossLength * hw, across.y / acrossLength * hw, 0.0f)
                                                             : Vector3f(0.0f, 0.0f, 0.0f);
                    const Vector3f width = basis.Multiply(w);
                    const Vector3f headWorld = record.cameraToWorld.MultiplyPoint3(head + w * (2.0f * pivot.x));
                    const Vector3f tailWorld = record.cameraToWorld.MultiplyPoint3(tail + w * (2.0f * pivot.x));
                    offsets[0] = headWorld + width - c;
                    offsets[1] = tailWorld + width - c;
                    offsets[2] = tailWorld - width - c;
                    offsets[3] = headWorld - width - c;
                    cornerA.SetLane(k, width);
                    cornerB.SetLane(k, width);
                }
                for (int n = 0; n < 4; ++n)
                    corners.corners[n].SetLane(k, c + offsets[n]);
            }
        }
        if constexpr (kKind == QuadKind::Facing || kKind == QuadKind::Velocity)
        {
            // For these two kinds the kernels return the offsets with the corners; they are copied
            // to where the normals are built from.
            cornerA = corners.corner0Offset;
            cornerB = corners.corner1Offset;
        }

        // Drawn from each particle's seed. Without flips the permutation keeps the identity filled
        // in before the loop, so nothing has to be reset per group.
        if (flipping)
            RandomUVFlipX4(permutation, gathered.seed, modules.uv.flipU, modules.uv.flipV);
        if (sheetCoordinates)
        {
            // Position times frame count: 0.45 of 8 frames is 3.6, whose whole part is frame 3.
            Float4 frame;
            for (int k = 0; k < 4; ++k)
                frame.v[k] = gathered.extra.v[k] * record.sheetFrameCount;
            TextureSheetUVsX4(primary, blend, tilesPerRow, int32_t(record.sheetFrameCount), record.tileWidth, record.tileHeight, frame, flags & 3u,
                sheetInfo, !custom);
        }

        if (!custom)
        {
            EmitDefaultVertices(reinterpret_cast<BillboardVertex*>(cursor), gathered, corners, cornerA, cornerB, record.normalBendCos,
                record.normalBendVector, emit.colors, primary, permutation);
            // One group is 16 vertices of 36 bytes, 576 in all, whether or not all its lanes hold
            // live particles.
            cursor += 16 * sizeof(BillboardVertex);
            continue;
        }
        // The table and the start belong together: the last unsorted group passes the small tail
        // table with start 0. The pointers below refer to locals that the next group overwrites,
        // so they hold only for this call.
        emit.sortTable = table;
        emit.first = at;
        emit.centre = &centre;
        emit.velocity = &gathered.velocity;
        emit.cornerA = &cornerA;
        emit.cornerB = &cornerB;
        emit.corners = corners.corners;
        emit.primary = &primary;
        emit.blend = &blend;
        emit.permutation = &permutation;
        cursor = EmitQuadVerticesX4(emit, cursor);
    }
}
} // namespace

// Gives each template instance a plain function with a common signature, so that the chooser can
// return it as a pointer. Three-axis versions are made only for the facing, velocity and aligned
// kinds.
#define QUARN_BILLBOARD_WRITER(name, kind, rotation3D, full)                                                          \
    void name(const ParticleGeometryJobRecord& record, const ParticleBillboardScratch& scratch, uint8_t* out)         \
    {                                                                                                                 \
        WriteBillboardsOf<QuadKind::kind, rotation3D, full>(record, scratch, out);                                    \
    }
QUARN_BILLBOARD_WRITER(WriteBillboardsFullFacing3D, Facing, true, true)
QUARN_BILLBOARD_WRITER(WriteBillboardsFullVelocity3D, Velocity, true, true)
QUARN_BILLBOARD_WRITER(WriteBillboardsFullAligned3D, Aligned, true, true)
QUARN_BILLBOARD_WRITER(WriteBillboardsFullFacing, Facing, false, true)
QUARN_BILLBOARD_WRITER(WriteBillboardsFullVelocity, Velocity, false, true)
QUARN_BILLBOARD_WRITER(WriteBillboardsFullAligned, Aligned, false, true)
QUARN_BILLBOARD_WRITER(WriteStretchedBillboardsFull, Stretched, false, true)
QUARN_BILLBOARD_WRITER(WriteHorizontalBillboardsFull, Horizontal, false, true)
QUARN_BILLBOARD_WRITER(WriteVerticalBillboardsFull, Vertical, false, true)
QUARN_BILLBOARD_WRITER(WriteBillboardsSimpleFacing3D, Facing, true, false)
QUARN_BILLBOARD_WRITER(WriteBillboardsSimpleVelocity3D, Velocity, true, false)
QUARN_BILLBOARD_WRITER(WriteBillboardsSimpleAligned3D, Aligned, true, false)
QUARN_BILLBOARD_WRITER(WriteBillboardsSimpleFacing, Facing, false, false)
QUARN_BILLBOARD_WRITER(WriteBillboardsSimpleVelocity, Velocity, false, false)
QUARN_BILLBOARD_WRITER(WriteBillboardsSimpleAligned, Aligned, false, false)
QUARN_BILLBOARD_WRITER(WriteStretchedBillboardsSimple, Stretched, false, false)
QUARN_BILLBOARD_WRITER(WriteHorizontalBillboardsSimple, Horizontal, false, false)
QUARN_BILLBOARD_WRITER(WriteVerticalBillboardsSimple, Vertical, false, false)
#undef QUARN_BILLBOARD_WRITER

ParticleBillboardWriter ChooseParticleBillboardWriter(const ParticleGeometryJobRecord& record)
{
    // Picks the narrowest writer that still covers what the particles use. Returns null for render
    // modes that are not billboards, and the caller then writes nothing.
    const ParticleArrays& particles = *record.particles;
    const ParticleSystemModules& modules = *record.modules;
    const float pivotSquared = record.pivot.x * record.pivot.x + record.pivot.y * record.pivot.y + record.pivot.z * record.pivot.z;
    // The pivot is compared by its squared length, so one shorter than about 0.003 counts as none.
    // Sprite mode needs the full form because only that applies the sprites' sizes and pivots.
    const bool full = pivotSquared > 0.00001f || particles.has3DSize != 0 || (modules.uv.GetEnabled() && modules.uv.mode == 1);
    const bool rotation3D = particles.has3DRotation != 0;
    // The stretched and planar modes do not look at rotation3D: stretched quads ignore rotation
    // and the planar ones turn by the z angle alone.
    switch (record.renderMode)
    {
        case kParticleRenderBillboard:
            // Alignment 3 faces the eye's position and 4 follows the velocity. All other values
            // share the aligned writer, which selects its basis from the alignment at run time.
            if (record.renderAlignment == 3)
                return full ? (rotation3D ? WriteBillboardsFullFacing3D : WriteBillboardsFullFacing)
                            : (rotation3D ? WriteBillboardsSimpleFacing3D : WriteBillboardsSimpleFacing);
            if (record.renderAlignment == 4)
                return full ? (rotation3D ? WriteBillboardsFullVelocity3D : WriteBillboardsFullVelocity)
                            : (rotation3D ? WriteBillboardsSimpleVelocity3D : WriteBillboardsSimpleVelocity);
            return full ? (rotation3D ? WriteBillboardsFullAligned3D : WriteBillboardsFullAligned)
                        : (rotation3D ? WriteBillboardsSimpleAligned3D : WriteBillboardsSimpleAligned);
        case kParticleRenderStretch:
            return full ? WriteStretchedBillboardsFull : WriteStretchedBillboardsSimple;
        case kParticleRenderHorizontalBillboard:
            return full ? WriteHorizontalBillboardsFull : WriteHorizontalBillboardsSimple;
        case kParticleRenderVerticalBillboard:
            return full ? WriteVerticalBillboardsFull : WriteVerticalBillboardsSimple;
        default:
            return nullptr;
    }
}

// Runs one job from start to finish: it prepares the scratch the writer needs, then calls the
// writer once. It returns before any scratch is set up if there are no particles or no writer
// fits. Both pointers in the record are dereferenced first, so neither may be null.
void WriteParticleBillboards(const ParticleGeometryJobRecord& record, uint8_t* out)
{
    const ParticleArrays& particles = *record.particles;
    const ParticleSystemModules& modules = *record.modules;
    const size_t count = particles.GetParticleCount();
    const ParticleBillboardWriter writer = ChooseParticleBillboardWriter(record);
    if (count == 0 || writer == nullptr)
        return;
    const size_t padded = (count + 3) & ~size_t(3);
    // The job's scratch lives on the stack, or in temporary memory when large, as
    // separate arrays: only the memory accounting by label differs from one block.
    ParticleBillboardScratch scratch;

    // The render colours: the colour stream itself unless a colour module changes it; and
    // the texture sheet's positions, when the record does not bring its own.
    const bool modulated = modules.color.GetEnabled() || modules.colorBySpeed.GetEnabled();
    // Sized by the rounded-up count, because the colours and frames are handled in groups of four
    // and the last group may reach past the particle count.
    StackOrTempArray<ColorRGBA32> modulatedColors(modulated ? padded : 0);
    // Made whenever the sheet animates, also with no texture set taking sheet
    // coordinates: the sheet-frame streams of a custom list read them.
    const bool wantsFrames = record.sheetFrames == nullptr && modules.uv.WantsFrames();
    StackOrTempArray<float> frames(wantsFrames ? padded : 0);
    // A null output tells the call which of the two results is not wanted.
    ParticleSystem::ComputeRenderColors(particles, modules, modulated ? modulatedColors.data() : nullptr, wantsFrames ? frames.data() : nullptr);
    scratch.colors = particles.color.data();
    if (modulated)
        scratch.colors = modulatedColors.data();
    // The incoming record is constant, so the frames computed here go into a copy. The rest of the
    // function has to use job, which points at the copy or at the original, wherever sheet frames
    // matter.
    ParticleGeometryJobRecord framed;
    const ParticleGeometryJobRecord* job = &record;
    if (wantsFrames)
    {
        framed = record;
        framed.sheetFrames = frames.data();
        // Sets bit 6 of the flags byte, which marks that the job has the frames.
        framed.sheetWord |= 0x40u << 24;
        job = &framed;
    }

    // The draw order: storage order unless the renderer sorts.
    StackOrTempArray<ParticleSortEntry> order(record.sortMode != 0 ? padded : 0);
    StackOrTempArray<uint64_t> table(record.sortMode != 0 ? padded : 0);
    if (record.sortMode != 0)
    {
        Matrix4x4f spaceToCamera;
        MultiplyMatrices3x4(record.worldToCamera, record.particleToWorld, spaceToCamera);
        Matrix4x4f cameraToSpace;
        // A matrix that cannot be inverted, for instance because the system is scaled to zero, is
        // replaced by the identity so that the sort still gets defined input.
        if (!spaceToCamera.InvertGeneral3D(cameraToSpace))
            cameraToSpace = Matrix4x4f::identity;
        // If the sort reports false, the table is not handed over and the particles are drawn in
        // storage order.
        if (SortParticles(spaceToCamera, cameraToSpace, particles, record.sortMode, order.data()))
        {
            // Copies the rounded-up count, not just the particle count, because the writer reads
            // whole groups from the table.
            for (size_t i = 0; i < padded; ++i)
                table[i] = order[i].index;
            scratch.sortTable = table.data();
        }
    }

    // Custom layouts: every particle's extra record, filled before the vertices.
    const bool custom = !record.defaultLayout;
    const size_t recordBytes = custom ? size_t(record.extraStreamsStride) : 0;
    ParticleExtraRecords extra(recordBytes, padded);
    if (custom)
    {
        uint8_t* base = extra.data();
        // Given job's frames, not the record's, so that streams showing the sheet frame see the
        // positions computed above. It also fills the slots that the writer looks up for custom
        // layouts.
        WriteParticleExtraStreams(record.resolvedStreams, base, base != nullptr ? recordBytes : 0, particles.has3DRotation != 0, &record.sheetFrameCount,
            particles, job->sheetFrames, scratch.slots);
        scratch.extraRecords = base;
    }
    // The colours, frames, table and extra records all live in this function, so the writer has to
    // be finished with them when it returns.
    writer(*job, scratch, out);
}
