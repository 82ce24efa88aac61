/*
 * Places newly emitted particles on or inside a geometric shape or a mesh and gives each one a
 * unit direction, and also reports the bounds of that region and exposes the settings to animation
 * by index. In a simulation step, UpdatePhases moves the arc and radius phases on, then Emit picks
 * a path by shape type and works through the particles in groups of four. Shape-space results then
 * pass through the shape and emitter transforms, are added to the particle's position and stored
 * as its velocity direction. The paths share one four-lane random generator, so the number and
 * order of draws is part of the result: a changed order gives other particles for the same seed.
 * Mesh shapes also need a resolved mesh, its held snapshot and the table of sample rows to be in
 * place before Emit, which otherwise leaves the particles untouched.
 */
#include "Modules/particles/modules/ShapeModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleLanes.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/math/MathUtility.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/utilities/CRC32.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace
{
// Brings a setting into 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. std::clamp alone hands a NaN
// back unchanged, because both of its comparisons fail, so what becomes of one is settled by
// AtLeast before it.
float ShapeFraction(float value)
{
    return std::clamp(AtLeast(value, 0.0f), 0.0f, 1.0f);
}
}

// The defaults appear both here and in Reset, which the body calls last. Where the two differ
// Reset wins, so a changed default has to be changed there too.
ShapeModule::ShapeModule(MemoryLabel label)
    : ParticleSystemModule(true)
    , type(kConeBase)
    , radius(label, 1.0f)
    , angle(25.0f)
    , length(5.0f)
    , radiusThickness(1.0f)
    , donutRadius(0.2f)
    , boxThickness(0.0f, 0.0f, 0.0f)
    , arc(label, 360.0f)
    , m_Position(0.0f, 0.0f, 0.0f)
    , m_Rotation(0.0f, 0.0f, 0.0f)
    , m_Scale(1.0f, 1.0f, 1.0f)
    , placementMode(kMeshVertex)
    , m_MeshMaterialIndex(0)
    , m_MeshNormalOffset(0.0f)
    , m_UseMeshMaterialIndex(0)
    , m_UseMeshColors(1)
    , m_Mesh(0)
    , m_MeshRenderer(0)
    , m_SkinnedMeshRenderer(0)
    , randomDirectionAmount(0.0f)
    , sphericalDirectionAmount(0.0f)
    , randomPositionAmount(0.0f)
    , alignToDirection(0)
    , m_SampleRows(label)
    , m_SampleBuckets(label)
    , m_SubMeshColors(label)
    , m_VerticesPerPrimitive(3)
    , m_RadiusPhase(0.0f)
    , m_PreviousRadiusPhase(0.0f)
    , m_ArcPhase(0.0f)
    , m_PreviousArcPhase(0.0f)
{
    // Until the system first starts (Restart), every lane draws seed 0's sequence.
    const uint32_t seeds[4] = { 0u, 0u, 0u, 0u };
    m_Random.InitFromSeeds(seeds);
    // Reset also gives the mesh bounds, the cached mesh settings and the total weight their
    // starting values, which the list above does not name.
    Reset();
}

// Puts the settings back to their defaults and drops the sampled mesh. The random generator is not
// reseeded here; Restart does that.
void ShapeModule::Reset()
{
    SetEnabled(true);
    type = kConeBase;
    radius.Reset(1.0f);
    angle = 25.0f;
    length = 5.0f;
    radiusThickness = 1.0f;
    donutRadius = 0.2f;
    boxThickness = Vector3f(0.0f, 0.0f, 0.0f);
    arc.Reset(360.0f);
    m_Position = Vector3f(0.0f, 0.0f, 0.0f);
    m_Rotation = Vector3f(0.0f, 0.0f, 0.0f);
    m_Scale = Vector3f(1.0f, 1.0f, 1.0f);
    placementMode = kMeshVertex;
    m_MeshMaterialIndex = 0;
    m_MeshNormalOffset = 0.0f;
    m_UseMeshMaterialIndex = 0;
    m_UseMeshColors = 1;
    randomDirectionAmount = 0.0f;
    sphericalDirectionAmount = 0.0f;
    randomPositionAmount = 0.0f;
    alignToDirection = 0;
    // The sampled mesh is forgotten; the tables keep their storage for the next one.
    m_ResolvedMesh = nullptr;
    m_Hold.Release();
    m_MeshBounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    m_CachedUseMeshMaterialIndex = 0;
    m_CachedMeshMaterialIndex = 0;
    m_CachedUseMeshColors = 0;
    m_TotalWeight = 0.0f;
    m_VerticesPerPrimitive = 3;
    // Current and previous phase are set together, so the interval between them is empty until
    // UpdatePhases next runs.
    m_RadiusPhase = m_PreviousRadiusPhase = 0.0f;
    m_ArcPhase = m_PreviousArcPhase = 0.0f;
}

// Forces loaded or edited settings into the ranges that the placement code relies on.
// SetAnimatedProperty applies the same limits one property at a time, so a limit changed here has
// to change there as well.
void ShapeModule::Clamp()
{
    // An id below 0 becomes 0 and one above kTorus becomes kTorus, so this relies on kTorus being
    // the highest id.
    type = std::clamp(type, 0, int32_t(kTorus));
    angle = std::clamp(AtLeast(angle, 0.0f), 0.0f, 90.0f);
    length = AtLeast(length, 0.0f);
    boxThickness = Vector3f(ShapeFraction(boxThickness.x), ShapeFraction(boxThickness.y), ShapeFraction(boxThickness.z));
    radiusThickness = ShapeFraction(radiusThickness);
    donutRadius = AtLeast(donutRadius, 0.01f);
    m_Scale = Vector3f(AtLeast(m_Scale.x, 0.0f), AtLeast(m_Scale.y, 0.0f), AtLeast(m_Scale.z, 0.0f));
    placementMode = std::clamp(placementMode, 0, int32_t(kMeshTriangle));
    // Only the lower limit can be set here; the upper one depends on the mesh's sub-mesh count and
    // is applied in CheckConsistency.
    m_MeshMaterialIndex = std::max(m_MeshMaterialIndex, 0);
    randomDirectionAmount = ShapeFraction(randomDirectionAmount);
    sphericalDirectionAmount = ShapeFraction(sphericalDirectionAmount);
    randomPositionAmount = AtLeast(randomPositionAmount, 0.0f);
    // A radius of at least 0.01 keeps the span that SamplePosition divides by above zero for the
    // line shape. The arc may be 0, and SamplePosition handles that range on its own.
    radius.value = AtLeast(radius.value, 0.01f);
    arc.value = std::clamp(AtLeast(arc.value, 0.0f), 0.0f, 360.0f);
}

// Limits the sub-mesh index to those of the resolved mesh. With 3 sub-meshes an index of 7 becomes
// 2; with none the inner max turns -1 into 0, so the index stays valid as a number. Without a mesh
// only the lower limit applies.
void ShapeModule::CheckConsistency()
{
    m_MeshMaterialIndex = std::max(m_MeshMaterialIndex, 0);
    if (m_ResolvedMesh != nullptr)
        m_MeshMaterialIndex = std::min(m_MeshMaterialIndex, std::max(m_ResolvedMesh->GetSubMeshCount() - 1, 0));
}

// Makes a run repeatable: the same seed and settings give the same draws from here on, and the
// cycling modes begin again at phase 0.
void ShapeModule::Restart(uint32_t seed)
{
    m_Random.InitState(seed);
    m_RadiusPhase = m_PreviousRadiusPhase = 0.0f;
    m_ArcPhase = m_PreviousArcPhase = 0.0f;
}

// Emits from a seed of its own without disturbing the module's sequence. Spacing and remainder are
// passed as 0, so the cycling modes place these particles at the current phase rather than
// spreading them over the step.
void ShapeModule::EmitWithSeed(uint32_t seed, ParticleArrays& particles, size_t first, size_t end, const Matrix4x4f& emitter,
    const Vector3f& systemScale, size_t callCount, bool wantsRotationAxes)
{
    // A full copy of the generator state, put back after Emit. Emit's early returns come back here
    // too, so the sequence is restored on those paths as well.
    const Rand4 kept = m_Random;
    m_Random.InitState(seed);
    Emit(particles, first, end, emitter, systemScale, 0.0f, 0.0f, callCount, wantsRotationAxes);
    m_Random = kept;
}

// Gives up the mesh: the pointer is cleared, the held data released and the user node unlinked.
// With m_ResolvedMesh null, Emit returns at once for the mesh shapes until a mesh is resolved
// again.
void ShapeModule::ReleaseMeshData()
{
    m_ResolvedMesh = nullptr;
    m_Hold.Release();
    m_Hold.m_MeshUserNode.Unlink();
}

// Builds the box in stages: the shape's local box, turned and scaled by the module's own
// placement, scaled by the emitter, then widened by the distance travelled. For an unrotated
// sphere of radius 1 at the centre, unit scales, near 0 and far 5, the box grows from -1..1 to
// -6..6 on each axis.
void ShapeModule::CalculateBounds(MinMaxAABB& box, const Vector3f& emitterScale, float near, float far) const
{
    const float r = radius.value;
    const float d = donutRadius;
    const float coneAngle = Deg2Rad(angle);
    MinMaxAABB local;
    switch (type)
    {
    case kSphereVolume:
    case kLegacySphereSurface:
        local = MinMaxAABB(Vector3f(-r, -r, -r), Vector3f(r, r, r));
        break;
    case kHemisphereVolume:
    case kLegacyHemisphereSurface:
        local = MinMaxAABB(Vector3f(-r, -r, 0.0f), Vector3f(r, r, r));
        break;
    case kConeBase:
    case kLegacyConeBaseRim:
        local = MinMaxAABB(Vector3f(-r, -r, -0.0f), Vector3f(r, r, 0.0f));
        break;
    case kBoxVolume:
    case kBoxFaces:
    case kBoxEdges:
        local = MinMaxAABB(Vector3f(-0.5f, -0.5f, -0.5f), Vector3f(0.5f, 0.5f, 0.5f));
        break;
    case kConeBody:
    case kLegacyConeBodySurface:
    {
        // The slanted side adds its sideways reach to the base radius. With radius 1, length 5 and
        // a 30 degree angle, h is 1 + 0.5 * 5 = 3.5 and the height is about 0.87 * 5 = 4.33.
        const float h = r + std::sin(coneAngle) * length;
        local = MinMaxAABB(Vector3f(-h, -h, -0.0f), Vector3f(h, h, std::cos(coneAngle) * length));
        break;
    }
    case kDisc:
    case kLegacyDiscRim:
        // The disc is flat, so it is given 0.1 either way in z; the line gets the same in its two
        // thin axes.
        local = MinMaxAABB(Vector3f(-r, -r, -0.1f), Vector3f(r, r, 0.1f));
        break;
    case kLineSegment:
        local = MinMaxAABB(Vector3f(-r, -0.1f, -0.1f), Vector3f(r, 0.1f, 0.1f));
        break;
    case kTorus:
        // The tube of radius d runs round a ring of radius r. With r = 1 and d = 0.2 the box
        // reaches 1.2 in x and y and 0.2 in z.
        local = MinMaxAABB(Vector3f(-(r + d), -(r + d), -d), Vector3f(r + d, r + d, d));
        break;
    default:
        // The mesh shapes: the local box of their mesh (or renderer), none without one.
        local = MinMaxAABB(m_MeshBounds.m_Center - m_MeshBounds.m_Extent, m_MeshBounds.m_Center + m_MeshBounds.m_Extent);
        break;
    }
    const Quaternionf q = EulerToQuaternion(Vector3f(Deg2Rad(m_Rotation.x), Deg2Rad(m_Rotation.y), Deg2Rad(m_Rotation.z)));
    Matrix4x4f placement;
    placement.SetTRS(m_Position, q, m_Scale);
    box = TransformMinMaxAABB(local, placement);
    // Scaling the two corners separately keeps min below max for scale components of 0 or more.
    box.min = Scale(box.min, emitterScale);
    box.max = Scale(box.max, emitterScale);

    const bool cone = type == kConeBase || type == kLegacyConeBaseRim || type == kConeBody || type == kLegacyConeBodySurface;
    const float sine = std::sin(coneAngle);
    // A unit direction has components within -1 to 1, so this cube covers any direction. The
    // branches below narrow it where the shape limits the direction.
    MinMaxAABB direction(Vector3f(-1.0f, -1.0f, -1.0f), Vector3f(1.0f, 1.0f, 1.0f));
    if (cone)
        direction = MinMaxAABB(Vector3f(-sine, -sine, 0.0f), Vector3f(sine, sine, 1.0f));
    else if (randomDirectionAmount > 0.0f)
    {
        // The direction box is symmetric here, so only the size of the travel counts and not its
        // sign.
        near = std::fabs(near);
        far = std::fabs(far);
    }
    else if (type == kHemisphereVolume || type == kLegacyHemisphereSurface)
        direction = MinMaxAABB(Vector3f(-1.0f, -1.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f));
    else if (type == kBoxVolume || type == kBoxFaces || type == kBoxEdges)
        direction = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
    else if (type == kLineSegment)
        direction = MinMaxAABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f));
    // Directions are turned by the shape's rotation but neither moved nor scaled, so this matrix
    // leaves out the position and scale used for the box above.
    Matrix4x4f rotation;
    rotation.SetTR(Vector3f(0.0f, 0.0f, 0.0f), q);
    direction = TransformMinMaxAABB(direction, rotation);

    const Vector3f nearMin = direction.min * near;
    const Vector3f nearMax = direction.max * near;
    box.min = Min(box.min, box.min + direction.min * far);
    box.max = Max(box.max, box.max + direction.max * far);
    box.min = Min(box.min, Min(nearMin, nearMax));
    box.max = Max(box.max, Max(nearMin, nearMax));
}

namespace
{
constexpr float kTwoPi = 6.2831855f;

// Rounding to nearest, then down where that rounded up.
float FloorOf(float x)
{
    // 2.7 rounds to 3, which is above it, and comes back as 2; -0.5 rounds to -0 and comes back as
    // -1.
    const float r = std::nearbyint(x);
    return r > x ? r - 1.0f : r;
}

// The limit of 1e-30 applies to the squared length, so vectors shorter than about 1e-15 take the
// fallback instead of a division by almost zero. A NaN also fails the comparison and takes the
// fallback.
Vector3f NormalizedOr(const Vector3f& v, const Vector3f& fallback)
{
    const float squared = Dot(v, v);
    return squared > 1e-30f ? v / std::sqrt(squared) : fallback;
}

// Gives directions spread evenly over the sphere: equal steps in z cut bands of equal area, so a
// uniform z and a uniform angle are enough. With u1 = 0.25, z is 0.5 and the ring radius is
// sqrt(0.75), about 0.866.
Vector3f RandomUnitVector(float u1, float u2)
{
    const float z = 1.0f - 2.0f * u1;
    // Rounding could leave 1 - z * z slightly below zero near the poles, and the square root would
    // then be NaN.
    const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
    float s, c;
    ShapeSinCos(u2 * kTwoPi, s, c);
    return Vector3f(c * ring, s * ring, z);
}

// sin(2 pi x) for x in -0.25..0.25.
float QuarterTurnSine(float x)
{
    const float x2 = x * x;
    // Odd powers of x in nested form; at x = 0.25 the result is about 1. The polynomial follows
    // the sine only within the quarter turn either side of 0, so callers have to reduce the angle
    // first.
    return x * (6.283185f + x2 * (-41.34166f + x2 * (81.60182f + x2 * (-76.56862f + x2 * 39.657032f))));
}
}

namespace
{
// std::nearbyint under the default rounding (to nearest, ties to even) without its
// library call: below 2^23 adding and taking away 2^23 leaves the rounded magnitude;
// larger magnitudes (and NaN) are whole already and come back unchanged.
inline float ShapeRoundToEven(float x)
{
    // The test is written as a negated less-than so that a NaN, for which it is false, takes the
    // early return as well.
    const float magnitude = std::fabs(x);
    if (!(magnitude < 8388608.0f))
        return x;
    // 2.5 becomes 8388610.5, which a float cannot hold and rounds to the even 8388610, leaving 2;
    // 3.5 leaves 4. Building with floating-point reassociation would cancel the addition and
    // subtraction and leave x unrounded. copysign puts the sign back, that of -0 included.
    return std::copysign((magnitude + 8388608.0f) - 8388608.0f, x);
}

// Works in whole turns: the distance from t to the nearest whole number is 0 to 0.5, and a quarter
// less that distance is an argument whose sine is the wanted cosine. The sine is the same
// calculation a quarter turn earlier. For an angle of half pi, t is 0.25, so the cosine gets 0 and
// the sine gets 0.25, which gives 1.
inline void ShapeSinCosInline(float angle, float& sine, float& cosine)
{
    const float t = angle * 0.15915494f;
    cosine = QuarterTurnSine(0.25f - std::fabs(t - ShapeRoundToEven(t)));
    const float u = t - 0.25f;
    sine = QuarterTurnSine(0.25f - std::fabs(u - ShapeRoundToEven(u)));
}
} // namespace

// The same calculation behind an ordinary function, for callers such as RandomUnitVector above
// that come before the inline form. Sharing the body keeps both results equal.
void ShapeSinCos(float angle, float& sine, float& cosine)
{
    ShapeSinCosInline(angle, sine, cosine);
}

// Moves both phases on by speed times dt and keeps the old values, so that SamplePosition can
// spread a step's particles between the two. It has to run before the step's Emit, and once: a
// second call would replace the previous phase and lose the first interval. The phases are not
// wrapped here; SamplePosition folds them into the range.
void ShapeModule::UpdatePhases(float normalizedTime, float dt)
{
    m_PreviousRadiusPhase = m_RadiusPhase;
    m_RadiusPhase += EvaluateMinMaxCurve(radius.speed, normalizedTime, 1.0f) * dt;
    m_PreviousArcPhase = m_ArcPhase;
    m_ArcPhase += EvaluateMinMaxCurve(arc.speed, normalizedTime, 1.0f) * dt;
}

// Turns a mode and a particle's place j in the call into a position along the range from 0 to
// span: radians for the arc, a length for the radius. u is used in the random mode only, so
// callers draw it just for that mode.
float ShapeModule::SamplePosition(const MultiModeParameter& parameter, bool isArc, float u, size_t j, float spacing, float remainder,
    size_t callCount) const
{
    // The arc value is in degrees and its phase in turns; both become radians here. An arc of 180
    // gives a span of about 3.14.
    const float span = isArc ? parameter.value / 360.0f * 2.0f * 3.1415927f : parameter.value;
    const float now = isArc ? m_ArcPhase * 3.1415927f * 2.0f : m_RadiusPhase;
    const float previous = isArc ? m_PreviousArcPhase * 3.1415927f * 2.0f : m_PreviousRadiusPhase;
    // Spread is the snapping interval as a share of the range. With a spread of 0.25 on a full
    // circle the step is a quarter turn, and positions snap down to 0, 90, 180 and 270 degrees. A
    // step of 0 leaves positions continuous.
    const float step = parameter.spread * span;
    const auto snap = [step](float x) { return step > 0.0f ? FloorOf(x / step) * step : x; };
    switch (parameter.mode)
    {
        case MultiModeParameter::kCycle:
        case MultiModeParameter::kBackAndForth:
        {
            // t runs back in time: 0 is the phase now and 1 is the phase at the start of the step.
            // With spacing 0.25 and remainder 0.5, particle 1 gets t = 0.375. The clamp keeps
            // particles from landing outside the step's interval.
            const float t = std::clamp((remainder + float(j)) * spacing, 0.0f, 1.0f);
            float x = snap(t * (previous - now) + now);
            // An empty range (a value of 0) has only the position 0.
            if (span == 0.0f)
                return 0.0f;
            if (parameter.mode == MultiModeParameter::kCycle)
            {
                // Takes the remainder by the span and lifts a negative one by a span. With span 2,
                // an x of 5 becomes 1 and an x of -0.5 becomes 1.5, so negative speeds work as
                // well.
                x = x - std::trunc(x / span) * span;
                return x < 0.0f ? x + span : x;
            }
            // The position in spans is reduced to a there-and-back of length 2, and its second
            // half is mirrored. A position of 1.25 spans comes back as about 0.75.
            float y = x * (1.0f / span);
            y = std::fabs(y - std::trunc(y / 2.0f) * 2.0f);
            // The small amount taken off matters at the far end: a y of exactly 1 would mirror to
            // 1, and the last line, which keeps only the fraction, would turn that into 0 and jump
            // to the start.
            if (y >= 1.0f)
                y = 2.0f - y - 0.000001f;
            return (y - FloorOf(y)) * span;
        }
        case MultiModeParameter::kEvenSpread:
        {
            // Dividing by one less than the count puts particles on both ends: five over a span of
            // 1 land on 0, 0.25, 0.5, 0.75 and 1. A single particle has j = 0 and stands at the
            // start.
            float f = callCount > 1 ? 1.0f / float(callCount - 1) : 1.0f;
            // On a full circle the two ends are the same point, so the division is by the count
            // itself: four particles stand at 0, 90, 180 and 270 degrees instead of doubling up.
            // The test is exact, so an arc of 359.9 is treated as open.
            if (isArc && parameter.value == 360.0f)
                f = callCount > 0 ? 1.0f / float(callCount) : 1.0f;
            return snap(float(j) * f * span);
        }
        default:
            if (step > 0.0f)
            {
                // The number of snapping positions is rounded up so that each is equally likely.
                // With a span of 1 and a step of 0.3 the ratio 3.33 gives 4 positions, and u * 1.2
                // snaps to 0, 0.3, 0.6 or 0.9. Scaling u by the span alone would pick 0.9 a third
                // as often as the others.
                const float ratio = span / step;
                float count = std::nearbyint(ratio);
                if (count < ratio)
                    count += 1.0f;
                return snap(u * (count * step));
            }
            return u * span;
    }
}

namespace
{
// x * y / 255 rounded to nearest, for 8-bit channels.
uint32_t ByteProduct(uint32_t x, uint32_t y)
{
    // Adding the high byte back turns the division by 256 into one by 255 without dividing. 255 *
    // 255 gives 65153 after the 128, then 65407, then 255, so full times full stays full.
    const uint32_t t = x * y + 128u;
    return (t + (t >> 8)) >> 8;
}

// The skin matrix of a vertex of two or four bones: the bones' matrices weighted as
// stored, element by element; the indices are already inside the record's bones.
Matrix4x4f BlendBoneMatrices(const Matrix4x4f* bones, const int32_t* indices, const float* weights, int count)
{
    Matrix4x4f m;
    for (int e = 0; e < 16; ++e)
    {
        float sum = 0.0f;
        for (int b = 0; b < count; ++b)
            sum += bones[indices[b]].m_Data[e] * weights[b];
        m.m_Data[e] = sum;
    }
    return m;
}

Matrix4x4f BlendBoneMatrices2(const Matrix4x4f* bones, const int32_t indices[2], const float weights[2])
{
    return BlendBoneMatrices(bones, indices, weights, 2);
}

Matrix4x4f BlendBoneMatrices4(const Matrix4x4f* bones, const int32_t indices[4], const float weights[4])
{
    return BlendBoneMatrices(bones, indices, weights, 4);
}

// A vertex channel as an address and a stride; a stride of 0 repeats one value.
struct ChannelReader
{
    const uint8_t* base = nullptr;
    size_t stride = 0;
    const uint8_t* At(uint32_t k) const { return base + size_t(k) * stride; }
};
}

// Samples one mesh point for one lane. The draws are taken in a fixed order: the row, then the
// corner or the weights. It needs a held snapshot, at least one sample row and at least one
// vertex, because the row count is a divisor and the vertex count less one is an index limit.
void ShapeModule::SampleMesh(ShapeGroupDraws& draws, size_t lane, Vector3f& position, Vector3f& normal, uint8_t colour[4]) const
{
    int next = 0;
    const auto drawBits = [&draws, &next, lane]() { return draws.Bits(lane, next); };
    const auto draw = [&draws, &next, lane]() { return draws.Unit(lane, next); };
    const VertexData& vertices = m_Hold.m_MeshSnapshot->m_VertexData;
    static const float kZero[3] = { 0.0f, 0.0f, 0.0f };
    ChannelReader positions{ vertices.GetChannelPointer(kShaderChannelVertex), vertices.GetChannelStride(kShaderChannelVertex) };
    ChannelReader normals{ reinterpret_cast<const uint8_t*>(kZero), 0 };
    const ChannelInfo& normalChannel = vertices.GetChannel(kShaderChannelNormal);
    // Normals are copied as three floats, so a channel of another format or with fewer components
    // is passed over. The normal is then zero: the mesh normal offset does nothing and the
    // direction falls back to +z when it is normalised.
    if (vertices.HasChannel(kShaderChannelNormal) && normalChannel.format == kChannelFormatFloat && normalChannel.dimension >= 3)
        normals = ChannelReader{ vertices.GetChannelPointer(kShaderChannelNormal), vertices.GetChannelStride(kShaderChannelNormal) };
    // Four components are required because gather copies four values per vertex, as floats or as
    // bytes.
    const bool vertexColours = m_UseMeshColors && vertices.HasChannel(kShaderChannelColor) && vertices.GetChannel(kShaderChannelColor).dimension >= 4;
    const bool floatColours = vertexColours && vertices.GetChannel(kShaderChannelColor).format == kChannelFormatFloat;
    const ChannelReader colours{ vertexColours ? vertices.GetChannelPointer(kShaderChannelColor) : nullptr,
        vertexColours ? vertices.GetChannelStride(kShaderChannelColor) : 0 };
    const SkinningData* skin = m_Hold.m_SkinningData;
    const uint32_t vertexCount = vertices.GetVertexCount();

    // One vertex: its position, normal and colour, deformed by the renderer's blend
    // shapes and then moved by its bones, in the order the renderer's own skinning uses.
    const auto gather = [&](uint32_t k, Vector3f& p, Vector3f& n, uint8_t c[4]) {
        memcpy(&p, positions.At(k), sizeof(p));
        memcpy(&n, normals.At(k), sizeof(n));
        c[0] = c[1] = c[2] = c[3] = 255;
        if (floatColours)
        {
            float rgba[4];
            memcpy(rgba, colours.At(k), sizeof(rgba));
            for (int i = 0; i < 4; ++i)
                c[i] = UnitFloatToByte(rgba[i]);
        }
        else if (vertexColours)
            memcpy(c, colours.At(k), 4);
        // Vertices past the skinning record's count keep their undeformed position and normal.
        if (skin == nullptr || k >= uint32_t(skin->vertexCount))
            return;
        if (skin->blendShapeData != nullptr && skin->blendShapeCount > 0)
        {
            // The renderer's four-vertex form, given this one vertex in every lane.
            const uint32_t lanes[4] = { k, k, k, k };
            float blendedPositions[12];
            float blendedNormals[12];
            for (int axis = 0; axis < 3; ++axis)
                for (int lane = 0; lane < 4; ++lane)
                {
                    blendedPositions[axis * 4 + lane] = p[axis];
                    blendedNormals[axis * 4 + lane] = n[axis];
                }
            ApplyBlendShapesToVertexQuad(*skin, lanes, blendedPositions, blendedNormals);
            // The arrays hold four x values, then four y, then four z, so lane 0 is found at 0, 4
            // and 8. The lanes were filled alike, so one is enough.
            p = Vector3f(blendedPositions[0], blendedPositions[4], blendedPositions[8]);
            n = Vector3f(blendedNormals[0], blendedNormals[4], blendedNormals[8]);
        }
        if (skin->boneCount == 0 || skin->bonesPerVertex == 0 || skin->influences == nullptr)
            return;
        const Matrix4x4f* bones = skin->boneMatrices;
        // Keeps a stored bone index from reaching outside the matrices. The test above has ruled
        // out a bone count of 0, for which the upper limit would be -1, below the lower one.
        const auto clampBone = [skin](int32_t b) { return std::clamp(b, 0, skin->boneCount - 1); };
        Matrix4x4f m;
        if (skin->bonesPerVertex == 1)
            m = bones[clampBone(static_cast<const int32_t*>(skin->influences)[k])];
        else if (skin->bonesPerVertex == 2)
        {
            const BoneWeights2& w = static_cast<const BoneWeights2*>(skin->influences)[k];
            const int32_t indices[2] = { clampBone(w.boneIndex[0]), clampBone(w.boneIndex[1]) };
            m = BlendBoneMatrices2(bones, indices, w.weight);
        }
        else
        {
            const BoneWeights4& w = static_cast<const BoneWeights4*>(skin->influences)[k];
            const int32_t indices[4] = { clampBone(w.boneIndex[0]), clampBone(w.boneIndex[1]), clampBone(w.boneIndex[2]),
                clampBone(w.boneIndex[3]) };
            m = BlendBoneMatrices4(bones, indices, w.weight);
        }
        // The position takes the bone's translation and the normal does not. The normal's length
        // may change here, and FinishEmission normalises the direction later.
        p = m.MultiplyPoint3(p);
        n = m.MultiplyVector3(n);
    };

    const size_t rows = m_SampleRows.size();
    // The row whose share of the running weight holds a uniform draw.
    const auto weightedRow = [&]() -> size_t {
        const float u = draw();
        const float target = u * m_TotalWeight;
        const size_t buckets = m_SampleBuckets.size();
        size_t j = 0;
        float sum = 0.0f;
        if (buckets > 0)
        {
            // The bucket gives a starting row near the answer, so that the walk is short. Rounding
            // to nearest can give a number equal to the bucket count for a u close to 1, so it is
            // limited to the last bucket.
            const size_t b = std::min(size_t(std::nearbyint(u * float(buckets))), buckets - 1);
            j = m_SampleBuckets[b].row;
            sum = m_SampleBuckets[b].weightBefore;
        }
        // With row weights 1, 2 and 5 the total is 8, and u = 0.5 aims at 4. Starting from row 0,
        // the running sums are 1, 3 and 8, so row 2 is the first to reach it.
        if (sum <= target)
        {
            for (size_t r = j; r < rows; ++r)
            {
                sum += m_SampleRows[r].weight;
                if (sum >= target)
                    return r;
            }
        }
        else
        {
            // The rounded bucket can start beyond the target, so the walk goes back. Starting at
            // row 2 with 3 before it and a target of 2, taking off row 1's weight of 2 leaves 1,
            // which is below the target, so row 1 is chosen. The loop condition tests before it
            // decrements, so the unsigned index stops at 0.
            for (size_t r = std::min(j, rows); r-- > 0;)
            {
                sum -= m_SampleRows[r].weight;
                if (target > sum)
                    return r;
            }
        }
        return 0;
    };

    size_t row = 0;
    if (placementMode == kMeshVertex)
    {
        // Rows are picked evenly here; their weights count only in the edge and triangle modes.
        row = drawBits() % uint32_t(rows);
        const uint32_t corners = uint32_t(std::max(m_VerticesPerPrimitive, 1));
        const uint32_t corner = drawBits() % corners;
        // Rows hold three corner indices, so a corner past the third reads the third, and an index
        // past the snapshot's vertices reads the last vertex.
        const uint32_t k = std::min(m_SampleRows[row].index[std::min(corner, 2u)], vertexCount - 1);
        gather(k, position, normal, colour);
    }
    else
    {
        row = weightedRow();
        float w[3];
        if (placementMode == kMeshEdge)
        {
            // Each edge takes a third of the particles, whatever its length.
            const float c = 3.0f * draw();
            const auto clamp01 = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
            const float d = clamp01(c - 1.0f);
            const float e = clamp01(c - 2.0f);
            // c runs from 0 to 3, one unit for each edge. 0.25 gives weights 0.75, 0.25, 0; 1.25
            // gives 0, 0.75, 0.25; and 2.5 gives 0.5, 0, 0.5. One weight is zero each time, which
            // keeps the point on the outline.
            w[0] = clamp01(1.0f - c) + e;
            w[1] = clamp01(c) - d;
            w[2] = d - e;
        }
        else
        {
            float a = draw();
            float b = draw();
            // Two uniform draws fill a square, and the half beyond its diagonal is folded back on
            // to the triangle, which keeps the spread even. 0.8 and 0.6 become 0.2 and 0.4, with
            // 0.4 left for the third corner.
            if (a + b > 1.0f)
            {
                a = 1.0f - a;
                b = 1.0f - b;
            }
            w[0] = a;
            w[1] = b;
            w[2] = 1.0f - a - b;
        }
        position = Vector3f(0.0f, 0.0f, 0.0f);
        normal = Vector3f(0.0f, 0.0f, 0.0f);
        uint32_t sum[4] = {};
        for (int corner = 0; corner < 3; ++corner)
        {
            Vector3f p, n;
            uint8_t c[4];
            gather(std::min(m_SampleRows[row].index[corner], vertexCount - 1), p, n, c);
            position += p * w[corner];
            normal += n * w[corner];
            const uint32_t weight = uint32_t(std::clamp(w[corner], 0.0f, 1.0f) * 255.0f);
            for (int i = 0; i < 4; ++i)
                sum[i] += ByteProduct(c[i], weight);
        }
        for (int i = 0; i < 4; ++i)
            colour[i] = uint8_t(std::min(sum[i], 255u));
    }
    // Without usable vertex colours the row's sub-mesh colour replaces the white that gather
    // wrote, or white stays if there is no entry for it. The lowest byte of the packed value goes
    // to colour[0].
    if (!vertexColours)
    {
        const uint32_t subMesh = m_SampleRows[row].subMesh;
        const uint32_t packed = subMesh < m_SubMeshColors.size() ? m_SubMeshColors[subMesh] : 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i)
            colour[i] = uint8_t(packed >> (8 * i));
    }
}

// Draws four integers from lo up to but not including hi: 0 and 5 give 0 to 4. With the bounds
// reversed it counts down from lo, so 5 and 2 give 5, 4 or 3.
void RandomIntRangeX4(Rand4& random, int32_t lo, int32_t hi, int32_t out[4])
{
    // An empty range returns lo without drawing, which also avoids a modulo by zero. The generator
    // does not advance in this case, so later draws differ from those after a range with something
    // in it.
    if (hi == lo)
    {
        for (int k = 0; k < 4; ++k)
            out[k] = lo;
        return;
    }
    uint32_t words[4];
    random.Get(words);
    // In unsigned arithmetic: the span of any two 32-bit values fits.
    const uint32_t span = hi > lo ? uint32_t(hi) - uint32_t(lo) : uint32_t(lo) - uint32_t(hi);
    for (int k = 0; k < 4; ++k)
        out[k] = int32_t(hi > lo ? uint32_t(lo) + words[k] % span : uint32_t(lo) - words[k] % span);
}

namespace
{
// The low 23 bits of each lane's word times 2^-23: the one-lane draw of a float in [0, 1).
inline __m128 UnitLanes(const uint32_t words[4])
{
    // The mask leaves values below 2^23, which are positive as signed integers and convert to
    // float exactly. The largest result is 8388607 / 8388608, so 1 itself does not occur.
    const __m128i bits = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), _mm_set1_epi32(0x7FFFFF));
    return _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.1920930376163597e-07f));
}

// std::clamp(x, 0, 1) lane by lane.
inline __m128 Clamp01Lanes(__m128 x)
{
    using ParticleLanes::Select;
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    // The comparisons follow std::clamp, so that a NaN fails both and passes through as it does
    // there. Packed min and max instructions may replace a NaN instead.
    const __m128 low = Select(_mm_cmplt_ps(x, zero), zero, x);
    return Select(_mm_cmplt_ps(one, low), one, low);
}
} // namespace

// The four-lane form of the edge weights in SampleMesh, from one draw per lane. The arithmetic is
// kept in the same order so that a lane gets the same weights from the same draw.
void RandomPerimeterWeightsX4(Rand4& random, float w0[4], float w1[4], float w2[4])
{
    uint32_t words[4];
    random.Get(words);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 c = _mm_mul_ps(_mm_set1_ps(3.0f), UnitLanes(words));
    const __m128 d = Clamp01Lanes(_mm_sub_ps(c, one));
    const __m128 e = Clamp01Lanes(_mm_sub_ps(c, _mm_set1_ps(2.0f)));
    _mm_storeu_ps(w0, _mm_add_ps(Clamp01Lanes(_mm_sub_ps(one, c)), e));
    _mm_storeu_ps(w1, _mm_sub_ps(Clamp01Lanes(c), d));
    _mm_storeu_ps(w2, _mm_sub_ps(d, e));
}

namespace
{
// Has static storage because GetMeshSampleAccessors hands out a pointer to it that is read after
// that method has returned.
const float kNoNormal[3] = {0.0f, 0.0f, 0.0f};

// The row whose share of the running weight holds the draw u (the one-particle form's
// walk): from the draw's bucket up or down the rows sorted by weight.
size_t WeightedMeshRow(const ShapeModule& shape, float u)
{
    const size_t rows = shape.m_SampleRows.size();
    const float target = u * shape.m_TotalWeight;
    const size_t buckets = shape.m_SampleBuckets.size();
    size_t j = 0;
    float sum = 0.0f;
    if (buckets > 0)
    {
        // Must stay in step with the walk in SampleMesh: the same rounding and limit lead to the
        // same row for the same draw.
        const size_t b = std::min(size_t(std::nearbyint(u * float(buckets))), buckets - 1);
        j = shape.m_SampleBuckets[b].row;
        sum = shape.m_SampleBuckets[b].weightBefore;
    }
    if (sum <= target)
    {
        for (size_t r = j; r < rows; ++r)
        {
            sum += shape.m_SampleRows[r].weight;
            if (sum >= target)
                return r;
        }
    }
    else
    {
        for (size_t r = std::min(j, rows); r-- > 0;)
        {
            sum -= shape.m_SampleRows[r].weight;
            if (target > sum)
                return r;
        }
    }
    // Reached when neither walk finds a row. A target of 0 walks down to a sum of 0 without
    // getting below the target, and row 0 is right; a forward sum left just under the target by
    // rounding ends here too.
    return 0;
}

// Each lane's row by weight, from one draw.
void WeightedMeshRows(const ShapeModule& shape, Rand4& random, uint32_t row[4])
{
    uint32_t words[4];
    random.Get(words);
    float u[4];
    _mm_storeu_ps(u, UnitLanes(words));
    for (int k = 0; k < 4; ++k)
        row[k] = uint32_t(WeightedMeshRow(shape, u[k]));
}

// The point of each lane from its row's three corners and their weights: positions
// and normals summed corner by corner from zero, colours (when the vertices give them)
// as byte products of each corner's colour and its weight in 255ths, saturated.
void BlendMeshCorners(const MeshSampleLanes corners[3], const float weights[3][4], bool vertexColours, MeshSampleLanes& out)
{
    for (int axis = 0; axis < 3; ++axis)
    {
        __m128 position = _mm_setzero_ps();
        __m128 normal = _mm_setzero_ps();
        for (int c = 0; c < 3; ++c)
        {
            const __m128 w = _mm_loadu_ps(weights[c]);
            position = _mm_add_ps(position, _mm_mul_ps(_mm_loadu_ps(corners[c].position[axis]), w));
            normal = _mm_add_ps(normal, _mm_mul_ps(_mm_loadu_ps(corners[c].normal[axis]), w));
        }
        _mm_storeu_ps(out.position[axis], position);
        _mm_storeu_ps(out.normal[axis], normal);
    }
    // The output colours stay unwritten in this case; SampleMeshGroupAs fills them from the
    // sub-mesh colours afterwards.
    if (!vertexColours)
        return;
    for (int k = 0; k < 4; ++k)
    {
        uint32_t sum[4] = {};
        for (int c = 0; c < 3; ++c)
        {
            // The weights are cut to whole 255ths, so they can add up to a little less than 255.
            // For 0.5, 0.25 and 0.25 they are 127, 63 and 63, and three white corners give 253.
            const uint32_t weight = uint32_t(std::clamp(weights[c][k], 0.0f, 1.0f) * 255.0f);
            for (int i = 0; i < 4; ++i)
                sum[i] += ByteProduct(corners[c].colour[k][i], weight);
        }
        for (int i = 0; i < 4; ++i)
            out.colour[k][i] = uint8_t(std::min(sum[i], 255u));
    }
}

// Reads corner 0, 1 and 2 of the lanes' rows, one corner for all four lanes at a time. The corners
// are deformed before they are blended, so the point lies on the deformed triangle. No random
// numbers are used here.
template<MeshColourFormat kFormat>
void GatherMeshCorners(const ShapeModule& shape, const MeshSampleAccessors& accessors, const uint32_t row[4], MeshSampleLanes corners[3])
{
    for (uint32_t c = 0; c < 3; ++c)
    {
        const uint32_t corner[4] = {c, c, c, c};
        shape.GatherMeshVertices<kFormat>(accessors, row, corner, corners[c]);
    }
}
} // namespace

// Looks up the vertex channels once, so that sampling does not repeat the lookups for each vertex.
// The pointers lead into the held snapshot and may be used only as long as m_Hold keeps it.
MeshSampleAccessors ShapeModule::GetMeshSampleAccessors() const
{
    MeshSampleAccessors accessors;
    if (m_Hold.m_MeshSnapshot == nullptr)
        return accessors;
    const VertexData& vertices = m_Hold.m_MeshSnapshot->m_VertexData;
    accessors.position = vertices.GetChannelPointer(kShaderChannelVertex);
    accessors.positionStride = vertices.GetChannelStride(kShaderChannelVertex);
    accessors.normal = reinterpret_cast<const uint8_t*>(kNoNormal);
    const ChannelInfo& normalChannel = vertices.GetChannel(kShaderChannelNormal);
    if (vertices.HasChannel(kShaderChannelNormal) && normalChannel.format == kChannelFormatFloat && normalChannel.dimension >= 3)
    {
        accessors.normal = vertices.GetChannelPointer(kShaderChannelNormal);
        accessors.normalStride = vertices.GetChannelStride(kShaderChannelNormal);
    }
    // The colour stride also serves as the flag for vertex colours: it is set only in this branch,
    // and the samplers test it against 0 to decide between vertex and sub-mesh colours.
    if (m_UseMeshColors && vertices.HasChannel(kShaderChannelColor) && vertices.GetChannel(kShaderChannelColor).dimension >= 4)
    {
        accessors.colour = vertices.GetChannelPointer(kShaderChannelColor);
        accessors.colourStride = vertices.GetChannelStride(kShaderChannelColor);
        accessors.colourFormat = vertices.GetChannel(kShaderChannelColor).format == kChannelFormatFloat ? MeshColourFormat::kFloat : MeshColourFormat::kByte;
    }
    accessors.vertexCount = vertices.GetVertexCount();
    return accessors;
}

// Reads one vertex for each lane, then applies the deformation. The colour format is a template
// argument so that the choice between 16 and 4 bytes is made at compile time and not for each
// vertex. The vertex count must not be 0, because it is lowered by one for the index limit.
template<MeshColourFormat kFormat>
void ShapeModule::GatherMeshVertices(const MeshSampleAccessors& accessors, const uint32_t row[4], const uint32_t corner[4], MeshSampleLanes& out) const
{
    uint32_t vertex[4];
    for (int k = 0; k < 4; ++k)
    {
        const uint32_t v = std::min(m_SampleRows[row[k]].index[std::min(corner[k], 2u)], accessors.vertexCount - 1);
        vertex[k] = v;
        float p[3], n[3];
        memcpy(p, accessors.position + size_t(v) * accessors.positionStride, sizeof(p));
        memcpy(n, accessors.normal + size_t(v) * accessors.normalStride, sizeof(n));
        for (int axis = 0; axis < 3; ++axis)
        {
            out.position[axis][k] = p[axis];
            out.normal[axis][k] = n[axis];
        }
        uint8_t* c = out.colour[k];
        // White stands in until SampleMeshGroupAs writes the sub-mesh colour; it also keeps the
        // colour pointer from being read without a channel.
        if (accessors.colourStride == 0)
            c[0] = c[1] = c[2] = c[3] = 255;
        else if constexpr (kFormat == MeshColourFormat::kFloat)
        {
            float rgba[4];
            memcpy(rgba, accessors.colour + size_t(v) * accessors.colourStride, sizeof(rgba));
            for (int i = 0; i < 4; ++i)
                c[i] = UnitFloatToByte(rgba[i]);
        }
        else
            memcpy(c, accessors.colour + size_t(v) * accessors.colourStride, 4);
    }

    // The renderer's blend shapes, then its bones, in the order of its own skinning;
    // vertices past the record's are left as they are.
    const SkinningData* skin = m_Hold.m_SkinningData;
    if (skin == nullptr)
        return;
    bool skinned[4];
    for (int k = 0; k < 4; ++k)
        skinned[k] = vertex[k] < uint32_t(skin->vertexCount);
    if (skin->blendShapeData != nullptr && skin->blendShapeCount > 0)
    {
        // The blend shape call works on the four lanes together, so lanes whose vertex lies past
        // the record's count are put back from this copy.
        MeshSampleLanes unblended = out;
        ApplyBlendShapesToVertexQuad(*skin, vertex, &out.position[0][0], &out.normal[0][0]);
        for (int k = 0; k < 4; ++k)
            for (int axis = 0; axis < 3 && !skinned[k]; ++axis)
            {
                out.position[axis][k] = unblended.position[axis][k];
                out.normal[axis][k] = unblended.normal[axis][k];
            }
    }
    if (skin->boneCount == 0 || skin->bonesPerVertex == 0 || skin->influences == nullptr)
        return;
    const Matrix4x4f* bones = skin->boneMatrices;
    // The same limits as in SampleMesh; the test above has excluded a bone count of 0.
    const auto clampBone = [skin](int32_t b) { return std::clamp(b, 0, skin->boneCount - 1); };
    for (int k = 0; k < 4; ++k)
    {
        if (!skinned[k])
            continue;
        const uint32_t v = vertex[k];
        Matrix4x4f m;
        if (skin->bonesPerVertex == 1)
            m = bones[clampBone(static_cast<const int32_t*>(skin->influences)[v])];
        else if (skin->bonesPerVertex == 2)
        {
            const BoneWeights2& w = static_cast<const BoneWeights2*>(skin->influences)[v];
            const int32_t indices[2] = {clampBone(w.boneIndex[0]), clampBone(w.boneIndex[1])};
            m = BlendBoneMatrices2(bones, indices, w.weight);
        }
        else
        {
            const BoneWeights4& w = static_cast<const BoneWeights4*>(skin->influences)[v];
            const int32_t indices[4] = {clampBone(w.boneIndex[0]), clampBone(w.boneIndex[1]), clampBone(w.boneIndex[2]), clampBone(w.boneIndex[3])};
            m = BlendBoneMatrices4(bones, indices, w.weight);
        }
        const Vector3f p = m.MultiplyPoint3(Vector3f(out.position[0][k], out.position[1][k], out.position[2][k]));
        const Vector3f n = m.MultiplyVector3(Vector3f(out.normal[0][k], out.normal[1][k], out.normal[2][k]));
        for (int axis = 0; axis < 3; ++axis)
        {
            out.position[axis][k] = p[axis];
            out.normal[axis][k] = n[axis];
        }
    }
}

// Takes two draws per lane: the row by weight, then the place along the outline. Gathering in
// between draws nothing, so only the order of these two matters for a given seed.
template<MeshColourFormat kFormat>
void ShapeModule::SampleMeshEdges(const MeshSampleAccessors& accessors, Rand4& random, MeshSampleLanes& out) const
{
    WeightedMeshRows(*this, random, out.row);
    MeshSampleLanes corners[3];
    GatherMeshCorners<kFormat>(*this, accessors, out.row, corners);
    float weights[3][4];
    RandomPerimeterWeightsX4(random, weights[0], weights[1], weights[2]);
    BlendMeshCorners(corners, weights, accessors.colourStride != 0, out);
}

// Takes three draws per lane: the row by weight, then the two triangle coordinates.
template<MeshColourFormat kFormat>
void ShapeModule::SampleMeshTriangles(const MeshSampleAccessors& accessors, Rand4& random, MeshSampleLanes& out) const
{
    using ParticleLanes::Select;
    WeightedMeshRows(*this, random, out.row);
    MeshSampleLanes corners[3];
    GatherMeshCorners<kFormat>(*this, accessors, out.row, corners);
    uint32_t words[2][4];
    random.Get(words[0]);
    random.Get(words[1]);
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 a = UnitLanes(words[0]);
    __m128 b = UnitLanes(words[1]);
    // A point past the diagonal folds back inside the triangle.
    const __m128 outside = _mm_cmpgt_ps(_mm_add_ps(a, b), one);
    // The mask is computed once from the unchanged a and b. Testing again after a has been folded
    // would leave b unfolded.
    a = Select(outside, _mm_sub_ps(one, a), a);
    b = Select(outside, _mm_sub_ps(one, b), b);
    float weights[3][4];
    _mm_storeu_ps(weights[0], a);
    _mm_storeu_ps(weights[1], b);
    // The third weight subtracts a and then b, in the order SampleMesh uses; subtracting their sum
    // could round differently.
    _mm_storeu_ps(weights[2], _mm_sub_ps(_mm_sub_ps(one, a), b));
    BlendMeshCorners(corners, weights, accessors.colourStride != 0, out);
}

namespace
{
// Samples one point for each of four lanes. Vertex and edge placement advance the generator by two
// draws per lane and triangle placement by three. There must be at least one sample row, because
// an empty range would give row 0 of an empty table.
template<MeshColourFormat kFormat>
void SampleMeshGroupAs(const ShapeModule& shape, const MeshSampleAccessors& accessors, Rand4& random, MeshSampleLanes& out)
{
    if (shape.placementMode == ShapeModule::kMeshVertex)
    {
        int32_t row[4], corner[4];
        RandomIntRangeX4(random, 0, int32_t(shape.m_SampleRows.size()), row);
        RandomIntRangeX4(random, 0, std::max(shape.m_VerticesPerPrimitive, 1), corner);
        uint32_t corners[4];
        for (int k = 0; k < 4; ++k)
        {
            out.row[k] = uint32_t(row[k]);
            corners[k] = uint32_t(corner[k]);
        }
        shape.GatherMeshVertices<kFormat>(accessors, out.row, corners, out);
    }
    else if (shape.placementMode == ShapeModule::kMeshEdge)
        shape.SampleMeshEdges<kFormat>(accessors, random, out);
    else
        shape.SampleMeshTriangles<kFormat>(accessors, random, out);
    if (accessors.colourStride != 0)
        return;
    for (int k = 0; k < 4; ++k)
    {
        // The row kept in out.row leads to the sub-mesh colour. A sub-mesh without an entry counts
        // as white, which leaves the particle's own colour as it is when the two are multiplied.
        const uint32_t subMesh = shape.m_SampleRows[out.row[k]].subMesh;
        const uint32_t packed = subMesh < shape.m_SubMeshColors.size() ? shape.m_SubMeshColors[subMesh] : 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i)
            out.colour[k][i] = uint8_t(packed >> (8 * i));
    }
}
} // namespace

// Chooses the colour format once and runs the matching instance; meshes without vertex colours
// take the byte form. The caller supplies the generator, so m_Random is not used here.
void ShapeModule::SampleMeshGroup(Rand4& random, MeshSampleLanes& out) const
{
    const MeshSampleAccessors accessors = GetMeshSampleAccessors();
    if (accessors.colourFormat == MeshColourFormat::kFloat)
        SampleMeshGroupAs<MeshColourFormat::kFloat>(*this, accessors, random, out);
    else
        SampleMeshGroupAs<MeshColourFormat::kByte>(*this, accessors, random, out);
}

// Places particles on a mesh in groups of four. Sampling draws for four lanes even if the last
// group holds fewer particles, so the generator advances by whole groups.
template<MeshColourFormat kFormat>
void ShapeModule::EmitFromMesh(ParticleArrays& particles, size_t first, size_t end, const Matrix4x4f& emitter, const Matrix4x4f& shape,
    bool untransformed, bool wantsRotationAxes)
{
    const MeshSampleAccessors accessors = GetMeshSampleAccessors();
    for (size_t group = first; group < end; group += 4)
    {
        MeshSampleLanes sampled;
        SampleMeshGroupAs<kFormat>(*this, accessors, m_Random, sampled);
        // The last step's draws follow the sampling's in each lane's sequence.
        ShapeGroupDraws draws(m_Random);
        for (size_t k = 0; k < 4 && group + k < end; ++k)
        {
            const size_t i = group + k;
            int next = 0;
            const auto draw = [&draws, &next, k]() { return draws.Unit(k, next); };
            Vector3f p(sampled.position[0][k], sampled.position[1][k], sampled.position[2][k]);
            const Vector3f d(sampled.normal[0][k], sampled.normal[1][k], sampled.normal[2][k]);
            // The offset follows the normal as it was sampled, before it is normalised, so a
            // blended normal shorter than 1 moves the point by less than the full offset.
            p += d * m_MeshNormalOffset;
            uint8_t current[4];
            // The mesh colour multiplies the colour already in the array, so the particle's
            // starting colour has to be written before Emit runs.
            memcpy(current, &particles.color[i], 4);
            for (int c = 0; c < 4; ++c)
                current[c] = uint8_t(ByteProduct(current[c], sampled.colour[k][c]));
            memcpy(&particles.color[i], current, 4);
            FinishEmission(particles, i, emitter, shape, untransformed, p, d, draw, true, false, wantsRotationAxes);
        }
    }
}

// Positions are added to, so each particle has to hold its emission origin already; velocities are
// overwritten with a unit direction. first also serves as the origin for counting: a particle's
// place in the call is its index less first, which the cycling and even modes use.
void ShapeModule::Emit(ParticleArrays& particles, size_t first, size_t end, const Matrix4x4f& emitter, const Vector3f& systemScale, float spacing,
    float remainder, size_t callCount, bool wantsRotationAxes)
{
    switch (type)
    {
    case kSphereVolume:
    case kHemisphereVolume:
    case kConeBase:
    case kBoxVolume:
    case kConeBody:
    case kDisc:
    case kLineSegment:
    case kBoxFaces:
    case kBoxEdges:
    case kTorus:
        break;
    case kMeshAsset:
    case kRendererMesh:
    case kSkinnedRendererMesh:
        // Without a sampled mesh and its data for this step the particles stay at the emitter.
        if (m_ResolvedMesh == nullptr || m_Hold.m_MeshSnapshot == nullptr || m_SampleRows.empty() ||
            m_Hold.m_MeshSnapshot->m_VertexData.GetVertexCount() == 0)
            return;
        break;
    default:
        // The legacy ids have no placement of their own.
        return;
    }
    const Quaternionf q = EulerToQuaternion(Vector3f(Deg2Rad(m_Rotation.x), Deg2Rad(m_Rotation.y), Deg2Rad(m_Rotation.z)));
    Matrix4x4f shape;
    shape.SetTRS(m_Position, q, Scale(m_Scale, systemScale));
    // Placed as they are (no shape transform, the simulation space's axes): the
    // transforms would change nothing but the time taken.
    const auto isIdentity = [](const Matrix4x4f& m) { return std::memcmp(m.m_Data, Matrix4x4f::identity.m_Data, sizeof(m.m_Data)) == 0; };
    // The comparison is by bytes, so a matrix holding -0 where the identity has 0 does not match.
    // That is harmless: the particle then takes the transformed path, which leads to the same
    // place.
    const bool untransformed = isIdentity(shape) && isIdentity(emitter);
    const float r = radius.value;
    const float opening = angle / 360.0f * kTwoPi;
    const float sinA = std::sin(opening);
    const float cosA = std::cos(opening);
    // The share of the area or volume left empty inside, at least 0.01. A thickness of 0.25 gives
    // 0.75, so a cone's radius factor runs from about 0.866 to 1; a thickness of 1 still leaves a
    // tenth of the radius free at the centre.
    const float inner = std::max(1.0f - radiusThickness, 0.01f);
    // An untransformed cone body without random or spherical direction or random
    // position: four particles at a time, each lane the one-particle placement below bit
    // for bit (the same draws in the same order, the same operations).
    const bool coneLanes = type == kConeBody && untransformed && !(randomDirectionAmount > 0.0f) && !(sphericalDirectionAmount > 0.0f) &&
        !(randomPositionAmount > 0.0f);
    for (size_t group = first; coneLanes && group < end; group += 4)
    {
        using namespace ParticleLanes;
        const bool pick = arc.mode == MultiModeParameter::kRandomPick;
        // The order is the arc draw, if the mode needs one, then the thickness and then the
        // length. Without the arc draw the other two move up by one and the third row stays unset,
        // which is why the indices below depend on pick.
        uint32_t lane[3][4];
        m_Random.Get(lane[0]);
        m_Random.Get(lane[1]);
        if (pick)
            m_Random.Get(lane[2]);
        const auto draws = [&lane](int n) {
            const __m128i bits = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lane[n])), _mm_set1_epi32(0x7FFFFF));
            return _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.1920930376163597e-07f));
        };
        const size_t lanes = std::min<size_t>(4, end - group);
        float theta[4] = {};
        // Lanes beyond the last particle keep an angle of 0. They are calculated along with the
        // others, but the loop at the end does not store them.
        for (size_t k = 0; k < lanes; ++k)
        {
            const float u = pick ? float(lane[0][k] & 0x7FFFFF) * 1.1920930376163597e-07f : 0.0f;
            theta[k] = SamplePosition(arc, true, u, group + k - first, spacing, remainder, callCount);
        }
        __m128 s, c;
        SinCos(_mm_loadu_ps(theta), s, c);
        const __m128 uf = draws(pick ? 1 : 0);
        const __m128 one = _mm_set1_ps(1.0f);
        // The square root makes the spread even over the area. With inner = 0.75 and a draw of 0.5
        // the factor is sqrt(0.875), about 0.935.
        const __m128 f = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(inner), uf), _mm_sub_ps(one, uf)));
        const __m128 rr = _mm_set1_ps(r);
        const __m128 sinAf = _mm_mul_ps(_mm_set1_ps(sinA), f);
        // The sideways part grows with the distance from the axis, so particles near the middle
        // leave almost straight and those at the rim at the full cone angle.
        const Lanes3 d { _mm_mul_ps(sinAf, c), _mm_mul_ps(sinAf, s), _mm_set1_ps(cosA) };
        const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d.x, d.x), _mm_mul_ps(d.y, d.y)), _mm_mul_ps(d.z, d.z));
        const __m128 valid = _mm_cmpgt_ps(squared, _mm_set1_ps(1e-30f));
        const __m128 size = _mm_sqrt_ps(squared);
        // Where the vector is too short to normalise, the mask turns the quotient into zero, so
        // that lane does not move along the side. Its direction is set to +z further down.
        const Lanes3 unit { _mm_and_ps(valid, _mm_div_ps(d.x, size)), _mm_and_ps(valid, _mm_div_ps(d.y, size)), _mm_and_ps(valid, _mm_div_ps(d.z, size)) };
        const __m128 travel = _mm_mul_ps(draws(pick ? 2 : 1), _mm_set1_ps(length));
        // The products are grouped as in the one-particle form, because another grouping could
        // round differently. Adding z to zero repeats the addition to a base with z = 0.
        const Lanes3 p { _mm_add_ps(_mm_mul_ps(_mm_mul_ps(c, f), rr), _mm_mul_ps(unit.x, travel)),
            _mm_add_ps(_mm_mul_ps(_mm_mul_ps(s, f), rr), _mm_mul_ps(unit.y, travel)), _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(unit.z, travel)) };
        const Lanes3 shapeDirection { unit.x, unit.y, Select(valid, unit.z, one) };
        // The second normalisation is the one FinishEmission performs on an untransformed
        // direction. Leaving it out could change the last bits compared with the other path.
        const Lanes3 direction = NormalizedOr(shapeDirection, Vector3f(0.0f, 0.0f, 1.0f));
        float px[4], py[4], pz[4], dx[4], dy[4], dz[4], sx[4], sy[4], sz[4];
        _mm_storeu_ps(px, p.x), _mm_storeu_ps(py, p.y), _mm_storeu_ps(pz, p.z);
        _mm_storeu_ps(dx, direction.x), _mm_storeu_ps(dy, direction.y), _mm_storeu_ps(dz, direction.z);
        _mm_storeu_ps(sx, shapeDirection.x), _mm_storeu_ps(sy, shapeDirection.y), _mm_storeu_ps(sz, shapeDirection.z);
        for (size_t k = 0; k < lanes; ++k)
        {
            const size_t i = group + k;
            particles.position[0][i] += px[k];
            particles.position[1][i] += py[k];
            particles.position[2][i] += pz[k];
            particles.velocity[0][i] = dx[k];
            particles.velocity[1][i] = dy[k];
            particles.velocity[2][i] = dz[k];
            AlignEmittedParticle(particles, i, Vector3f(sx[k], sy[k], sz[k]), Vector3f(px[k], py[k], pz[k]), wantsRotationAxes);
        }
    }
    if (IsMeshShape())
    {
        // The format is chosen once for the whole range, so the loop inside does not test it for
        // each particle.
        if (GetMeshSampleAccessors().colourFormat == MeshColourFormat::kFloat)
            EmitFromMesh<MeshColourFormat::kFloat>(particles, first, end, emitter, shape, untransformed, wantsRotationAxes);
        else
            EmitFromMesh<MeshColourFormat::kByte>(particles, first, end, emitter, shape, untransformed, wantsRotationAxes);
        return;
    }
    for (size_t group = first; !coneLanes && group < end; group += 4)
    {
        ShapeGroupDraws draws(m_Random);
        for (size_t k = 0; k < 4 && group + k < end; ++k)
        {
            const size_t i = group + k;
            const size_t j = i - first;
            int next = 0;
            const auto drawBits = [&draws, &next, k]() { return draws.Bits(k, next); };
            const auto draw = [&draws, &next, k]() { return draws.Unit(k, next); };
            Vector3f p(0.0f, 0.0f, 0.0f);
            Vector3f d(0.0f, 0.0f, 1.0f);
            bool coneFinish = false;
            bool directionNormalized = false;
            if (type == kSphereVolume || type == kHemisphereVolume)
            {
                // The outer radiusThickness share of the volume, at most 99 % of it.
                const float u1 = draw();
                // u1 is drawn in a statement of its own because C++ leaves the order of evaluating
                // arguments open, and the order of draws must not depend on that.
                const Vector3f unit = RandomUnitVector(u1, draw());
                const float u = draw();
                // The cube root makes the spread even over the volume. With inner = 0.75 and u =
                // 0.5 the distance is cbrt(0.875), about 0.956 of the radius.
                p = unit * (std::cbrt(u * inner + (1.0f - u)) * r);
                if (type == kHemisphereVolume)
                    p.z = std::fabs(p.z);
                d = p;
            }
            else if (type == kBoxVolume || type == kBoxFaces || type == kBoxEdges)
            {
                // The coordinates are drawn as z, y, x. Another order would exchange the axes for
                // a given seed.
                const float uz = draw();
                const float uy = draw();
                const float ux = draw();
                p = Vector3f(0.5f * (1.0f - 2.0f * ux), 0.5f * (1.0f - 2.0f * uy), 0.5f * (1.0f - 2.0f * uz));
                if (type != kBoxVolume)
                {
                    // The faces push one axis out to its face, the edges the other two.
                    const int chosen = int(drawBits() % 3u);
                    // The comparison of two truth values covers both shapes. With chosen = 0, the
                    // faces move x to -0.5 or 0.5 and leave y and z; the edges move y and z and
                    // leave x free to run along the edge.
                    for (int axis = 0; axis < 3; ++axis)
                        if ((axis == chosen) == (type == kBoxFaces))
                            p[axis] = p[axis] < 0.0f ? -0.5f : 0.5f;
                    const float tx = draw();
                    const float ty = draw();
                    const float tz = draw();
                    // Thickness pulls the point towards the centre by a random share on each axis.
                    // An x of 0.5 with a draw of 0.5 and a thickness of 0.4 becomes 0.4. The draws
                    // are taken even when the thickness is 0, so changing it does not shift the
                    // later ones.
                    p = Vector3f(p.x * (1.0f - tx * boxThickness.x), p.y * (1.0f - ty * boxThickness.y), p.z * (1.0f - tz * boxThickness.z));
                }
            }
            else if (type == kLineSegment)
            {
                const float u = radius.mode == MultiModeParameter::kRandomPick ? draw() : 0.0f;
                const float x0 = SamplePosition(radius, false, u, j, spacing, remainder, callCount);
                // Maps 0..r on to -r..r: with r = 2, a sampled 0.5 gives -1. The line lies along x
                // and its particles leave along y.
                p = Vector3f(2.0f * x0 - r, 0.0f, 0.0f);
                d = Vector3f(0.0f, 1.0f, 0.0f);
            }
            else
            {
                // The cone, disc and torus share this angle. The draw is taken only in the random
                // mode, so changing the mode shifts the draws that follow.
                const float u = arc.mode == MultiModeParameter::kRandomPick ? draw() : 0.0f;
                const float theta = SamplePosition(arc, true, u, j, spacing, remainder, callCount);
                float s, c;
                ShapeSinCosInline(theta, s, c);
                if (type == kConeBase)
                {
                    const float uf = draw();
                    const float f = std::sqrt(inner * uf + (1.0f - uf));
                    const float cx = c * f;
                    const float cy = s * f;
                    float dx = cx;
                    float dy = cy;
                    // For the cone base the random direction is mixed in before the cone's tilt is
                    // applied. The mixed point stays inside the unit disc, so the direction stays
                    // inside the cone. FinishEmission is told to skip its own random direction.
                    if (randomDirectionAmount > 0.0f)
                    {
                        const float a = draw() * kTwoPi;
                        const float u2 = draw();
                        const float rho = std::sqrt(0.01f * u2 + (1.0f - u2));
                        float sa, ca;
                        ShapeSinCosInline(a, sa, ca);
                        dx = cx + (ca * rho - cx) * randomDirectionAmount;
                        dy = cy + (sa * rho - cy) * randomDirectionAmount;
                    }
                    p = Vector3f(cx * r, cy * r, 0.0f);
                    d = NormalizedOr(Vector3f(dx * sinA, dy * sinA, cosA), Vector3f(0.0f, 0.0f, 1.0f));
                    coneFinish = true;
                }
                else if (type == kConeBody)
                {
                    const float uf = draw();
                    const float f = std::sqrt(inner * uf + (1.0f - uf));
                    const Vector3f base(c * f * r, s * f * r, 0.0f);
                    d = Vector3f(sinA * f * c, sinA * f * s, cosA);
                    // One normalisation serves the position and the direction below.
                    const float squared = Dot(d, d);
                    // The zero fallback belongs to the position, so that a vector too short to
                    // normalise adds no travel; the direction gets +z two lines below.
                    const Vector3f unit = squared > 1e-30f ? d / std::sqrt(squared) : Vector3f(0.0f, 0.0f, 0.0f);
                    p = base + unit * (draw() * length);
                    d = squared > 1e-30f ? unit : Vector3f(0.0f, 0.0f, 1.0f);
                    directionNormalized = true;
                }
                else if (type == kDisc)
                {
                    const float uf = draw();
                    // The radius is mixed linearly, without the square root used for the cone, so
                    // particles lie denser towards the inside. With r = 2, a thickness of 0.5 and
                    // uf = 0.5 the radius is 0.5 * 1 + 0.5 * 2 = 1.5.
                    const float rho = uf * std::max(r - r * radiusThickness, 0.01f) + (1.0f - uf) * r;
                    p = Vector3f(c * rho, s * rho, 0.0f);
                    d = p;
                }
                else
                {
                    const float phi = kTwoPi * draw();
                    const float ut = draw();
                    const float tube = ut * std::max(donutRadius - donutRadius * radiusThickness, 0.01f) + (1.0f - ut) * donutRadius;
                    float sp, cp;
                    ShapeSinCosInline(phi, sp, cp);
                    // theta runs round the ring and phi round the tube. The direction on the next
                    // line points from the middle of the tube outwards, not from the middle of the
                    // ring.
                    p = Vector3f(c * (cp * tube + r), s * (cp * tube + r), sp * tube);
                    d = Vector3f(cp * c, cp * s, sp);
                }
            }
            if (coneFinish)
            {
                // The cone base handles the spherical share here, because FinishEmission skips
                // both direction steps for it. The mixed vector is no longer of unit length, and
                // FinishEmission normalises it at the end.
                if (sphericalDirectionAmount > 0.0f)
                {
                    const Vector3f target = NormalizedOr(Vector3f(p.x, p.y, 0.0f), Vector3f(0.0f, 0.0f, 1.0f));
                    d = d + (target - d) * sphericalDirectionAmount;
                }
                FinishEmission(particles, i, emitter, shape, untransformed, p, d, draw, false, true, wantsRotationAxes);
            }
            else
                FinishEmission(particles, i, emitter, shape, untransformed, p, d, draw, !directionNormalized, false, wantsRotationAxes);
        }
    }
}

// The last step for particles placed one at a time: it mixes the direction, shifts the position,
// transforms both and stores them. directionDone skips the mixing for directions already mixed;
// normalizeDirection is false for one already of unit length. Draws are taken only for amounts
// above 0, two for the direction and then two for the position.
template<typename Draw>
void ShapeModule::FinishEmission(ParticleArrays& particles, size_t i, const Matrix4x4f& emitter, const Matrix4x4f& shape, bool untransformed,
    Vector3f p, Vector3f d, Draw& draw, bool normalizeDirection, bool directionDone, bool wantsRotationAxes) const
{
    if (!directionDone)
    {
        if (normalizeDirection)
            d = NormalizedOr(d, Vector3f(0.0f, 0.0f, 1.0f));
        if (randomDirectionAmount > 0.0f)
        {
            const float u1 = draw();
            const Vector3f random = RandomUnitVector(u1, draw());
            // A straight mix of the two vectors: an amount of 1 replaces the direction entirely.
            // The length is not restored in between; the normalisation below does that.
            d = d + (random - d) * randomDirectionAmount;
        }
        if (sphericalDirectionAmount > 0.0f)
        {
            // Uses the position before the random shift below, so the shift does not turn the
            // direction.
            const Vector3f target = NormalizedOr(p, Vector3f(0.0f, 0.0f, 1.0f));
            d = d + (target - d) * sphericalDirectionAmount;
        }
    }
    if (randomPositionAmount > 0.0f)
    {
        const float u1 = draw();
        p += RandomUnitVector(u1, draw()) * randomPositionAmount;
    }
    // The shape's own position is applied, but the emitter's translation is left out, because the
    // offset is added to a position the particle already has.
    const Vector3f offset = untransformed ? p : emitter.MultiplyVector3(shape.MultiplyPoint3(p));
    // The direction is normalised after each matrix, since either may scale. If a zero scale
    // flattens it, +z takes its place.
    const Vector3f direction = untransformed
        ? NormalizedOr(d, Vector3f(0.0f, 0.0f, 1.0f))
        : NormalizedOr(emitter.MultiplyVector3(NormalizedOr(shape.MultiplyVector3(d), Vector3f(0.0f, 0.0f, 1.0f))), Vector3f(0.0f, 0.0f, 1.0f));
    for (int axis = 0; axis < 3; ++axis)
    {
        particles.position[axis][i] += offset[axis];
        particles.velocity[axis][i] = direction[axis];
    }
    // The alignment gets the direction in shape space, not the transformed one, together with the
    // transformed offset.
    AlignEmittedParticle(particles, i, d, offset, wantsRotationAxes);
}

// Turns the particle to its direction and chooses an axis for it to spin about. Both parts depend
// on the arrays the particle set carries, so a set with neither is left unchanged.
void ShapeModule::AlignEmittedParticle(ParticleArrays& particles, size_t i, const Vector3f& d, const Vector3f& offset, bool wantsRotationAxes) const
{
    if (particles.has3DRotation && alignToDirection)
    {
        const float l = std::sqrt(d.z * d.z + d.x * d.x);
        const float c = l * l > 1e-30f ? d.z / l : 0.0f;
        // For a direction straight along y there is no heading in the xz plane, so d.y takes the
        // place of the sine. A d of (0, 1, 0) adds minus a quarter turn to both angles.
        const float sPrime = l * l > 1e-30f ? -d.x / l : d.y;
        // Comes to the horizontal length of the direction, so the x rotation is the slope against
        // it. A d of (0, 0, 1) adds nothing about x and half a turn about y.
        const float h = d.z * c - d.x * sPrime;
        particles.rotation[0][i] += std::atan2(-d.y, h);
        particles.rotation[1][i] += std::atan2(-sPrime, -c);
    }
    if (particles.hasAxisOfRotation && wantsRotationAxes)
    {
        // Across the direction; for a direction along z, across the offset; for an offset
        // near the centre too, the y axis.
        Vector3f axis(-d.y, d.x, 0.0f);
        // The limit applies to the squared length, so a direction whose sideways part is 0.1 or
        // less counts as lying along z: (0.05, 0, 1) gives 0.0025 and uses the offset.
        if (Dot(axis, axis) <= 0.01f)
            axis = Vector3f(-offset.y, offset.x, 0.0f);
        const float squared = Dot(axis, axis);
        axis = squared <= 0.01f ? Vector3f(0.0f, 1.0f, 0.0f) : axis / std::sqrt(squared);
        for (int c = 0; c < 3; ++c)
            particles.axisOfRotation[c][i] = axis[c];
    }
}

namespace
{
// The place in this table is the property's index in GetAnimatedProperty, SetAnimatedProperty and
// IsShapeFlagProperty, so inserting or moving a name means renumbering all three. The text is
// hashed into the registered id, so a changed spelling changes the id.
const char* const kShapePropertyNames[ShapeModule::kPropertyCount] = {
    "ShapeModule.enabled",
    "ShapeModule.radius.value",
    "ShapeModule.radius.spread",
    "ShapeModule.radius.speed.scalar",
    "ShapeModule.radius.speed.minScalar",
    "ShapeModule.radiusThickness",
    "ShapeModule.angle",
    "ShapeModule.length",
    "ShapeModule.boxThickness.x",
    "ShapeModule.boxThickness.y",
    "ShapeModule.boxThickness.z",
    "ShapeModule.arc.value",
    "ShapeModule.arc.spread",
    "ShapeModule.arc.speed.scalar",
    "ShapeModule.arc.speed.minScalar",
    "ShapeModule.m_MeshMaterialIndex",
    "ShapeModule.m_MeshNormalOffset",
    "ShapeModule.alignToDirection",
    "ShapeModule.randomDirectionAmount",
    "ShapeModule.sphericalDirectionAmount",
    "ShapeModule.randomPositionAmount",
    "ShapeModule.m_UseMeshMaterialIndex",
    "ShapeModule.m_UseMeshColors",
    "ShapeModule.m_Position.x",
    "ShapeModule.m_Position.y",
    "ShapeModule.m_Position.z",
    "ShapeModule.m_Rotation.x",
    "ShapeModule.m_Rotation.y",
    "ShapeModule.m_Rotation.z",
    "ShapeModule.m_Scale.x",
    "ShapeModule.m_Scale.y",
    "ShapeModule.m_Scale.z",
};

// The indices of enabled, alignToDirection, m_UseMeshMaterialIndex and m_UseMeshColors, which are
// read as 1 or 0 and written through a threshold.
constexpr bool IsShapeFlagProperty(int index)
{
    return index == 0 || index == 17 || index == 21 || index == 22;
}

// Changes one of the curve's two constants, then rebuilds the optimized form and stores the result
// as its flag, so that the two do not drift apart.
void SetCurveConstant(MinMaxCurve& curve, bool lower, float value)
{
    if (lower)
        curve.SetMinScalar(value);
    else
        curve.SetScalar(value);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}
}

const char* ShapeModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kShapePropertyNames[index] : nullptr;
}

void ShapeModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    // Each entry joins the checksum of the name, the index used by the get and set methods and the
    // flag marking.
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kShapePropertyNames[i], std::strlen(kShapePropertyNames[i]))), i,
            IsShapeFlagProperty(i) });
}

// Reads in the numbering of the name table. Flags come back as 1 or 0, and an index outside the
// table gives 0.
float ShapeModule::GetAnimatedProperty(int index) const
{
    switch (index)
    {
    case 0: return GetEnabled() ? 1.0f : 0.0f;
    case 1: return radius.value;
    case 2: return radius.spread;
    case 3: return radius.speed.GetScalar();
    case 4: return radius.speed.GetMinScalar();
    case 5: return radiusThickness;
    case 6: return angle;
    case 7: return length;
    // Consecutive indices stand for x, y and z, so taking off the first one leaves the component.
    case 8: case 9: case 10: return boxThickness[index - 8];
    case 11: return arc.value;
    case 12: return arc.spread;
    case 13: return arc.speed.GetScalar();
    case 14: return arc.speed.GetMinScalar();
    case 15: return float(m_MeshMaterialIndex);
    case 16: return m_MeshNormalOffset;
    case 17: return alignToDirection ? 1.0f : 0.0f;
    case 18: return randomDirectionAmount;
    case 19: return sphericalDirectionAmount;
    case 20: return randomPositionAmount;
    case 21: return m_UseMeshMaterialIndex ? 1.0f : 0.0f;
    case 22: return m_UseMeshColors ? 1.0f : 0.0f;
    case 23: case 24: case 25: return m_Position[index - 23];
    case 26: case 27: case 28: return m_Rotation[index - 26];
    case 29: case 30: case 31: return m_Scale[index - 29];
    default: return 0.0f;
    }
}

// Writes one property and applies the limits from Clamp at once, so an animated value cannot take
// a setting out of its range between steps. An unknown index does nothing.
void ShapeModule::SetAnimatedProperty(int index, float value)
{
    // Values within 0.001 of zero count as off, so a blended value of 0.0005 does not switch a
    // flag on. A NaN fails both comparisons and is off too.
    const bool flag = value > 0.001f || value < -0.001f;
    switch (index)
    {
    case 0: SetEnabled(flag); break;
    case 1: radius.value = AtLeast(value, 0.01f); break;
    case 2: radius.spread = ShapeFraction(value); break;
    case 3: case 4: SetCurveConstant(radius.speed, index == 4, value); break;
    case 5: radiusThickness = ShapeFraction(value); break;
    case 6: angle = std::clamp(AtLeast(value, 0.0f), 0.0f, 90.0f); break;
    case 7: length = AtLeast(value, 0.0f); break;
    case 8: case 9: case 10:
        boxThickness[index - 8] = value;
        boxThickness = Vector3f(ShapeFraction(boxThickness.x), ShapeFraction(boxThickness.y), ShapeFraction(boxThickness.z));
        break;
    case 11: arc.value = std::clamp(AtLeast(value, 0.0f), 0.0f, 360.0f); break;
    case 12: arc.spread = ShapeFraction(value); break;
    case 13: case 14: SetCurveConstant(arc.speed, index == 14, value); break;
    // The cast drops the fraction, so 2.9 selects 2. 2147483520 is the largest float below 2^31,
    // and converting anything greater to int32_t would be undefined. The limit from the mesh's
    // sub-mesh count is left to CheckConsistency.
    case 15:
        // Whole sub-meshes only, never below the first (NaN and huge values included).
        m_MeshMaterialIndex = value >= 1.0f ? int32_t(std::min(value, 2147483520.0f)) : 0;
        break;
    // The normal offset has no limits, so a negative value moves particles to the inner side of
    // the surface.
    case 16: m_MeshNormalOffset = value; break;
    case 17: alignToDirection = flag ? 1 : 0; break;
    case 18: randomDirectionAmount = ShapeFraction(value); break;
    case 19: sphericalDirectionAmount = ShapeFraction(value); break;
    case 20: randomPositionAmount = AtLeast(value, 0.0f); break;
    case 21: m_UseMeshMaterialIndex = flag ? 1 : 0; break;
    case 22: m_UseMeshColors = flag ? 1 : 0; break;
    case 23: case 24: case 25: m_Position[index - 23] = value; break;
    case 26: case 27: case 28: m_Rotation[index - 26] = value; break;
    case 29: case 30: case 31:
        // The raw value is stored first and the whole vector is then limited, which leaves the
        // other two components as they are if they are already 0 or more.
        m_Scale[index - 29] = value;
        m_Scale = Vector3f(AtLeast(m_Scale.x, 0.0f), AtLeast(m_Scale.y, 0.0f), AtLeast(m_Scale.z, 0.0f));
        break;
    default: break;
    }
}
