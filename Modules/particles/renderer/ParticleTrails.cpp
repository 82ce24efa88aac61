/*
 * Turns the trails of a particle system into strip vertices inside a region the caller has
 * reserved. One step gathers pointers, matrices and flags into a job record, another computes how
 * many vertices to reserve, and the writer then works from the record alone. Trails come either
 * from a particle's recorded point history, one strip per particle, or from ribbons that join
 * particles sorted by group and age. Both paths prepare a strip in reusable scratch arrays and
 * hand it to a writer that appends it and finally pads the region. The record points into the
 * system's particle arrays and modules, so these must stay alive and unchanged until the writing
 * is done.
 */
#include "Modules/particles/renderer/ParticleTrails.h"

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/MinMaxGradient.h"
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleQuadKernels.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Modules/particles/renderer/ParticleVertexStreams.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/renderers/StripGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Per-purpose offsets of the particle's random seed.
constexpr uint32_t kTrailWidthRandom = 0u - 19123109u;
constexpr uint32_t kTrailLifetimeColorRandom = 1494990940u;
constexpr uint32_t kTrailColorRandom = 1827843104u;

// Adding 1 to the first factor lets a shift replace the division by 255: a of 255 returns b
// exactly, and a of 0 returns 0. The result depends on the argument order: (127, 200) gives 128 *
// 200 >> 8 = 100, while (200, 127) gives 201 * 127 >> 8 = 99.
inline uint8_t MultiplyChannel(uint8_t a, uint8_t b)
{
    return uint8_t(((uint32_t(a) + 1u) * uint32_t(b)) >> 8);
}

inline ColorRGBA32 MultiplyColor(ColorRGBA32 a, ColorRGBA32 b)
{
    return ColorRGBA32(MultiplyChannel(a.r, b.r), MultiplyChannel(a.g, b.g), MultiplyChannel(a.b, b.b), MultiplyChannel(a.a, b.a));
}

// The working arrays of the strip builder for up to `capacity` points, in one TempAlloc
// block, reused for every trail of a system.
class TrailStripContext
{
public:
    explicit TrailStripContext(size_t capacity)
    {
        // Offsets are rounded up to 16 bytes so that each array starts aligned within the block.
        // For a capacity of 5 the positions take 80 bytes, the lengths start at 80, the ratios at
        // 112, the normals at 144 and the joins at 192, for 232 bytes in total.
        const auto alignUp = [](size_t value) { return (value + 15) & ~size_t(15); };
        const size_t lengthsOffset = alignUp(capacity * sizeof(Vector4f));
        const size_t ratiosOffset = alignUp(lengthsOffset + capacity * sizeof(float));
        const size_t normalsOffset = alignUp(ratiosOffset + capacity * sizeof(float));
        const size_t joinsOffset = alignUp(normalsOffset + capacity * sizeof(Vector2f));
        // Room for two joins is kept even at a capacity of 0 or 1, so the block is never of size
        // zero.
        const size_t size = joinsOffset + std::max<size_t>(capacity, 2) * sizeof(Vector2f);
        m_Block = static_cast<uint8_t*>(MallocWithLabel(size, 16, kMemTempAlloc));
        data.positions = reinterpret_cast<Vector4f*>(m_Block);
        data.lengths = reinterpret_cast<float*>(m_Block + lengthsOffset);
        data.ratios = reinterpret_cast<float*>(m_Block + ratiosOffset);
        data.normals = reinterpret_cast<Vector2f*>(m_Block + normalsOffset);
        data.joins = reinterpret_cast<Vector2f*>(m_Block + joinsOffset);
    }
    ~TrailStripContext() { FreeWithLabel(m_Block, kMemTempAlloc); }
    // The destructor frees the block, so a copy would free it a second time.
    TrailStripContext(const TrailStripContext&) = delete;
    TrailStripContext& operator=(const TrailStripContext&) = delete;

    // The strip of `count` points: projected points, segment lengths and directions;
    // returns the total length (0 for points all at one place).
    float Prepare(const Matrix4x4f& matrix, const Vector3f* points, uint64_t count, float width)
    {
        // Begin has to come first, because it sets the point count the preparation works on. The
        // totals written by PrepareStripData are dropped; the length is summed again from the
        // segment lengths, as the four-lane path does too.
        Begin(count);
        float total[4];
        PrepareStripData(data, total, matrix, points, width);
        return CountedLength();
    }

    // A strip of `count` points, open and view-aligned, for PrepareStripData(X4) to fill.
    void Begin(uint64_t count)
    {
        // Without corner or cap vertices a strip comes to 2 * count + 2 vertices, the number the
        // writer and the reservation reckon with.
        data.cornerVertices = 0;
        data.capVertices = 0;
        data.count = count;
        data.alignment = 0;
        data.loop = 0;
    }

    // The prepared strip's length (0 for points all at one place).
    float CountedLength() const
    {
        float sum = 0.0f;
        // Entry j holds the length that leads up to point j, so the sum starts at 1, and a strip
        // of one point has length 0.
        for (uint64_t j = 1; j < data.count; ++j)
            sum += data.lengths[j];
        return sum;
    }

    StripBuildData data;

private:
    uint8_t* m_Block = nullptr;
};

// Writes strips into the reserved region, one at a time and only whole.
class TrailStripWriter
{
public:
    // The record is kept by reference and must outlive the writer. The region must hold `reserved`
    // vertices of the stride that `lit` selects.
    TrailStripWriter(const ParticleTrailJobRecord& record, uint8_t* vertices, uint32_t reserved, bool lit)
        : m_Record(record)
        , m_Begin(vertices)
        , m_Cursor(vertices)
        , m_Reserved(reserved)
        , m_Stride(lit ? kStripLitVertexStride : kStripVertexStride)
        , m_Lit(lit)
    {
        // A constant width or colour over the trail is the same at every point: taken
        // once instead of at each.
        const TrailModule& trail = record.modules->trail;
        m_ConstantWidth = trail.widthOverTrail.GetMode() == kMinMaxCurveConstant;
        m_Width = trail.widthOverTrail.GetScalar();
        m_ConstantColor = trail.colorOverTrail.GetMode() == kMinMaxGradientColor;
        if (m_ConstantColor)
            m_Color = EvaluateMinMaxGradientColor(trail.colorOverTrail, 0.0f, 0.0f);
    }

    // Whether a strip of this many vertices still fits.
    bool Fits(uint64_t vertices) const { return m_Written + vertices <= m_Reserved; }

    // Every point of a prepared strip of `count` points; values(j) gives the particle
    // values of point j.
    template<typename ValuesOf>
    void WriteStrip(const TrailStripContext& strip, uint64_t count, float totalLength, int32_t textureMode, ValuesOf&& valuesOf)
    {
        const StripBuildData& data = strip.data;
        // Index-based texture modes divide by this, so count must be at least 2. Both callers see
        // to it: a history trail has its head plus one or more recorded points, and ribbons of
        // fewer than two points go to WriteFillers.
        const float lastIndex = float(count - 1);
        // The lit kernel's view of the strip's points, segment directions and joins.
        static_assert(sizeof(Vector4f) == 4 * sizeof(float) && sizeof(Vector2f) == 2 * sizeof(float), "packed point arrays");
        const auto* positions = reinterpret_cast<const float(*)[4]>(data.positions);
        const auto* segments = reinterpret_cast<const float(*)[2]>(data.normals);
        const auto* joints = reinterpret_cast<const float(*)[2]>(data.joins);
        float accumulated = 0.0f;
        for (uint64_t j = 0; j < count; ++j)
        {
            accumulated += data.lengths[j];
            float t;
            float u;
            // Modes 0 and 1 place points by distance, 2 and 3 by index. Take three points with
            // segments of length 1 and 3, and a first entry of 0: the middle point gets t = 1 / 4,
            // so u is 0.25 in mode 0 and 1 in mode 1. By index t is 1 / 2, so u is 0.5 in mode 2
            // and 1 in mode 3.
            if (textureMode <= 1)
            {
                // Points all at one place have no length to share out.
                t = totalLength > 0.0f ? accumulated / totalLength : 0.0f;
                u = textureMode == 1 ? t * totalLength : t;
            }
            else
            {
                t = float(j) / lastIndex;
                u = textureMode == 3 ? t * lastIndex : t;
            }
            // Rounding in the running sum can push t slightly past 1, outside the range for the
            // curve and gradient. u was taken before this and keeps its unclamped value.
            t = std::clamp(t, 0.0f, 1.0f);
            // The reference may be good just until the next call: the ribbon path refills one
            // shared object for each point.
            const TrailParticleValues& values = valuesOf(j);
            const float width = (m_ConstantWidth ? m_Width : EvaluateMinMaxCurve(*values.widthOverTrail, t, values.widthRandom)) * values.baseWidth;
            const ColorRGBA32 color =
                MultiplyColor(values.baseColor, m_ConstantColor ? m_Color : EvaluateMinMaxGradientColor(*values.colorOverTrail, t, values.colorRandom));
            if (m_Lit)
                m_Cursor = EmitTrailPointLit(int(j), m_Cursor, m_Record.cameraToWorld, int(count), positions, segments, joints, width, u, color);
            else
                m_Cursor = EmitTrailPoint(int(j), m_Cursor, m_Record.cameraToWorld, int(count), positions, segments, joints, width, u, color);
        }
        // Counted by formula, not from the cursor, so it must match what the emitters advanced: 5
        // points make 12 vertices. Fits and Finish depend on the two agreeing.
        m_Written += 2 * count + 2;
    }

    // 2k + 2 vertices at the camera, white, for a ribbon of fewer than two points.
    void WriteFillers(uint64_t k)
    {
        const Vector4f origin(0.0f, 0.0f, 0.0f, 1.0f);
        const uint32_t white = 0xFFFFFFFFu;
        for (uint64_t v = 0; v < 2 * k + 2; ++v)
        {
            if (m_Lit)
                PushStripVertexWithLighting(m_Cursor, m_Record.cameraToWorld, origin, white, 0.0f, Vector2f(0.0f, 0.0f), 0.0f);
            else
                PushStripVertex(m_Cursor, m_Record.cameraToWorld, origin, white, 0.0f, 0.0f);
        }
        // The same formula as for a real strip, so a lone particle takes 4 vertices and the Fits
        // test made beforehand holds for it as well.
        m_Written += 2 * k + 2;
    }

    // The rest of the reservation: zeros, or copies of the last vertex written.
    uint32_t Finish(bool zero)
    {
        uint8_t* end = m_Begin + size_t(m_Reserved) * m_Stride;
        // With nothing written there is no last vertex to repeat, so the region is zeroed whatever
        // the caller asked for.
        if (zero || m_Written == 0)
        {
            std::memset(m_Cursor, 0, size_t(end - m_Cursor));
        }
        else
        {
            // Repeating one vertex adds triangles without area to the strip. With 20 vertices
            // reserved and 12 written, 8 copies follow.
            for (uint8_t* at = m_Cursor; at < end; at += m_Stride)
                std::memcpy(at, m_Cursor - m_Stride, m_Stride);
        }
        // The padding is not part of the returned count.
        return uint32_t(m_Written);
    }

private:
    const ParticleTrailJobRecord& m_Record;
    uint8_t* m_Begin;
    uint8_t* m_Cursor;
    uint64_t m_Reserved;
    // Counted in vertices, while m_Cursor moves in bytes; both have to advance together.
    uint64_t m_Written = 0;
    uint32_t m_Stride;
    bool m_Lit;
    bool m_ConstantWidth = false;
    bool m_ConstantColor = false;
    float m_Width = 1.0f;
    ColorRGBA32 m_Color;
};

struct RibbonKey
{
    uint32_t index;
    // The trail group in the high 32 bits and the bits of the age as a float in the low 32, so one
    // integer comparison sorts by group first and age second.
    uint64_t key;
};
} // namespace

// Feeds the four-wide evaluator the same time and random value in each lane and keeps the first
// result.
ColorRGBA32 EvaluateMinMaxGradientColor(const MinMaxGradient& gradient, float t, float r)
{
    const float times[4] = { t, t, t, t };
    const float randoms[4] = { r, r, r, r };
    ColorRGBA32 out[4];
    gradient.Evaluate4(out, times, randoms);
    return out[0];
}

// Gathers what stays the same along one particle's trail, leaving the over-trail curve and
// gradient to WriteStrip. Particle trails call it once per trail, ribbons once per point. The
// pointers it stores lead into the record's modules, so `out` must not outlive them.
void EvaluateTrailParticleValues(TrailParticleValues& out, const ParticleArrays& particles, size_t p, const ParticleTrailJobRecord& record,
    float widthScale)
{
    const ParticleSystemModules& modules = *record.modules;
    const TrailModule& trail = modules.trail;
    // The values of the particle's packed record, read from the streams as
    // ParticleArrays::CopyToParticleRecords derives them.
    const uint32_t seed = particles.randomSeed[p];
    const float inverse = particles.invStartLifetime[p];
    // Age is a percentage of the lifetime. With an inverse of 0.2 and an age of 25, the remaining
    // lifetime is 0.75 / 0.2 = 3.75, the start lifetime 5 and the age further down (5 - 3.75) / 5
    // = 0.25.
    const float remainingLifetime = (1.0f - particles.agePercent[p] / 100.0f) / inverse;
    const float startLifetime = 1.0f / inverse;

    float size = 1.0f;
    if (trail.sizeAffectsWidth)
    {
        float axes[3] = { particles.startSize[0][p], particles.startSize[0][p], particles.startSize[0][p] };
        if (particles.has3DSize)
        {
            axes[1] = particles.startSize[1][p];
            axes[2] = particles.startSize[2][p];
        }
        // Current sizes replace the start sizes when present. Without 3D sizes the first axis is
        // read for all three, since the others are not to be relied on.
        if (particles.hasCurrentSize)
            for (int c = 0; c < 3; ++c)
                axes[c] = particles.currentSize[particles.has3DSize ? c : 0][p];
        // Three axes become one width through a geometric mean, of x and y for billboards and of
        // all three for meshes. Sizes 1, 4 and 16 give sqrt(4) = 2 as a billboard and cbrt(64) = 4
        // as a mesh.
        if (particles.has3DSize)
            size = record.meshMode ? std::cbrt(axes[0] * axes[1] * axes[2]) : std::sqrt(axes[0] * axes[1]);
        else
            size = axes[0];
    }
    out.widthOverTrail = &trail.widthOverTrail;
    out.colorOverTrail = &trail.colorOverTrail;
    out.baseWidth = size * widthScale;
    out.widthRandom = ParticleStreamRandom(seed + kTrailWidthRandom);

    // White is neutral as the second factor of MultiplyColor: (a + 1) * 255 >> 8 gives back a for
    // every a from 0 to 255.
    ColorRGBA32 color(255, 255, 255, 255);
    if (trail.inheritParticleColor)
    {
        color.SetUInt32(particles.color[p]);
        if (modules.color.GetEnabled())
            color = modules.color.EvaluateParticleColor(remainingLifetime, startLifetime, seed, color);
        if (modules.colorBySpeed.GetEnabled())
        {
            const Vector3f velocity(particles.velocity[0][p] + particles.animatedVelocity[0][p], particles.velocity[1][p] + particles.animatedVelocity[1][p],
                particles.velocity[2][p] + particles.animatedVelocity[2][p]);
            color = modules.colorBySpeed.EvaluateParticleColor(velocity, seed, color);
        }
    }
    // An infinite inverse lifetime makes startLifetime 0; the test then yields age 0 instead of
    // dividing zero by zero.
    const float age = startLifetime != 0.0f ? (startLifetime - remainingLifetime) / startLifetime : 0.0f;
    const ColorRGBA32 overLifetime = EvaluateMinMaxGradientColor(trail.colorOverLifetime, age, ParticleStreamRandom(seed + kTrailLifetimeColorRandom));
    out.baseColor = MultiplyColor(overLifetime, color);
    out.colorRandom = ParticleStreamRandom(seed + kTrailColorRandom);
}

uint32_t CountParticleTrailVertices(const ParticleSystemModules& modules, const ParticleArrays& particles)
{
    const TrailModule& trail = modules.trail;
    if (!trail.GetEnabled())
        return 0;
    if (trail.mode == TrailModule::kModeParticles)
        return particles.trailVertexCount;
    const uint64_t count = particles.GetParticleCount();
    const uint64_t ribbons = uint64_t(std::max(trail.ribbonCount, 1));
    // A ribbon of k points takes 2k + 2 vertices, and no more ribbons than particles are started.
    // Ten particles on three ribbons make strips of 4, 3 and 3 points: 10 + 8 + 8 = 26, which is 2
    // * 10 + 2 * 3.
    uint64_t vertices = 2 * count + 2 * std::min(count, ribbons);
    // Splitting can at worst leave each particle in a strip of its own, at 4 vertices apiece, and
    // twice the unsplit count covers that.
    if (trail.splitSubEmitterRibbons)
        vertices *= 2;
    // The sum is made in 64 bits and capped, so a huge count cannot wrap round to a small
    // reservation.
    return uint32_t(std::min<uint64_t>(vertices, UINT32_MAX));
}

void FillParticleTrailJobRecord(ParticleTrailJobRecord& record, const ParticleSystemRenderer& renderer, ParticleSystem& system,
    const Matrix4x4f& worldToCamera, const Matrix4x4f& cameraToWorld)
{
    const ParticleSystemState& state = system.GetState();
    const bool worldSystem = system.GetSettings().moveWithTransform == 1;
    const TrailModule& trail = system.GetModules().trail;
    record.label = system.GetMemoryLabel();
    record.particles = &system.GetParticleArrays();
    record.modules = &system.GetModules();
    // Set just for particle trails whose points are in world space while the particles are not,
    // which is when the trail head needs localToWorld. In a world-space system the positions are
    // already there.
    record.worldSpace = trail.worldSpace && trail.mode == TrailModule::kModeParticles && !worldSystem ? 1 : 0;
    // Points already in world space need the camera matrix alone; others go through the system's
    // space matrix first.
    if (record.worldSpace || worldSystem)
        record.trailPointMatrix = worldToCamera;
    else
        MultiplyMatrices4x4(worldToCamera, state.spaceMatrix, record.trailPointMatrix);
    record.cameraToWorld = cameraToWorld;
    // The late-refreshed matrix the geometry record draws the particles with, so a
    // world-space trail head stays on its particle when the transform moved after the
    // update (the state's own localToWorld keeps the update's matrix).
    record.localToWorld = state.spaceMatrix;
    record.renderScale = state.emitterScale;
    record.meshMode = renderer.m_RenderMode == kParticleRenderMesh ? 1 : 0;
}

// Writes the trails and returns the number of vertices used, without padding. The caller's
// reservation must use the vertex stride chosen by generateLightingData. A null region or record
// pointer returns 0 and touches nothing.
uint32_t WriteParticleTrails(const ParticleTrailJobRecord& record, uint8_t* vertices, uint32_t reservedVertices)
{
    if (vertices == nullptr || record.particles == nullptr || record.modules == nullptr)
        return 0;
    const ParticleArrays& particles = *record.particles;
    const TrailModule& trail = record.modules->trail;
    const size_t count = particles.GetParticleCount();
    const ParticleTrailHistory& history = particles.trailHistory;
    const bool lit = trail.generateLightingData != 0;
    const Vector3f& scale = record.renderScale;
    // The cube root of the scale's volume: (1, 2, 4) gives 2. The absolute value is needed because
    // std::pow of a negative base with a fractional exponent is NaN, so a mirrored (-1, 2, 4) also
    // gives 2.
    const float widthScale = std::pow(std::fabs(scale.x * scale.y * scale.z), 1.0f / 3.0f);
    TrailStripWriter writer(record, vertices, reservedVertices, lit);
    const int32_t textureMode = std::clamp(trail.textureMode, 0, 3);

    if (trail.mode == TrailModule::kModeParticles)
    {
        if (!history.Exists())
            return writer.Finish(false);
        // Four trails are prepared at once, their strips' serial work side by side, and
        // then written in order.
        constexpr int kLanes = 4;
        // One more than the history holds, for the head point placed in front of the recorded
        // ones.
        const size_t capacity = size_t(history.pointCapacity) + 1;
        StackOrTempArray<Vector3f> points(capacity * kLanes);
        // With copying deleted, these elements have to be built in place, which C++17 guarantees
        // for initializers of this form.
        TrailStripContext strips[kLanes] = { TrailStripContext(capacity), TrailStripContext(capacity), TrailStripContext(capacity),
            TrailStripContext(capacity) };
        TrailParticleValues values[kLanes];
        const size_t end = std::min(count, history.covered);
        size_t p = 0;
        bool full = false;
        while (p < end && !full)
        {
            StripBuildData* lanes[kLanes] = {};
            const Vector3f* lanePoints[kLanes] = {};
            float widths[kLanes] = {};
            int used = 0;
            for (; p < end && used < kLanes; ++p)
            {
                const uint64_t n = history.count[p];
                if (n == 0)
                    continue;
                // Point 1 the newest, point n the oldest: the ring's slots from the oldest,
                // wrapping at the capacity without a division per point.
                Vector3f* own = points.data() + size_t(used) * capacity;
                // For a capacity of 4, an oldest slot of 3 and n = 3, the slots 3, 0 and 1 fill
                // own[3], own[2] and own[1]. Particles without points were skipped above, and n
                // must not exceed the ring's capacity, or own would overflow into the next lane.
                uint64_t slot = history.oldest[p] % history.pointCapacity;
                for (uint64_t k = 0; k < n; ++k)
                {
                    const ParticleTrailPoint& point = history.Point(p, slot);
                    own[n - k] = Vector3f(point.x, point.y, point.z);
                    if (++slot == history.pointCapacity)
                        slot = 0;
                }
                const Vector3f position(particles.position[0][p], particles.position[1][p], particles.position[2][p]);
                // Once a particle is past its lifetime its head rests on the newest recorded
                // point, so a world-space trail no longer follows it and its first segment has no
                // length.
                if (record.worldSpace && particles.agePercent[p] > 100.0f)
                    own[0] = own[1];
                else
                    own[0] = record.worldSpace ? record.localToWorld.MultiplyPoint3(position) : position;
                EvaluateTrailParticleValues(values[used], particles, p, record, widthScale);
                strips[used].Begin(n + 1);
                lanes[used] = &strips[used].data;
                lanePoints[used] = own;
                widths[used] = values[used].baseWidth;
                ++used;
            }
            // The remaining particles had no recorded points.
            if (used == 0)
                break;
            float totals[kLanes];
            PrepareStripDataX4(lanes, totals, record.trailPointMatrix, lanePoints, widths);
            for (int k = 0; k < used; ++k)
            {
                const uint64_t stripPoints = strips[k].data.count;
                if (!writer.Fits(2 * stripPoints + 2))
                {
                    // The first strip that does not fit ends the writing altogether; later,
                    // shorter ones are not tried.
                    full = true;
                    break;
                }
                const TrailParticleValues& own = values[k];
                writer.WriteStrip(strips[k], stripPoints, strips[k].CountedLength(), textureMode,
                    [&own](uint64_t) -> const TrailParticleValues& { return own; });
            }
        }
        return writer.Finish(false);
    }

    // Ribbons: particles sorted by group, then age, dealt out to the ribbons in turn.
    if (count == 0)
        return writer.Finish(false);
    const bool split = trail.splitSubEmitterRibbons && particles.hasTrailStream;
    StackOrTempArray<RibbonKey> keys(count);
    for (size_t p = 0; p < count; ++p)
    {
        // Percent over inverse lifetime is the age in seconds times 100, so particles of different
        // lifetimes compare properly: 50 / 0.25 = 200 stands for 2 seconds. The bits of
        // non-negative floats sort like unsigned integers, which puts the youngest first.
        const float age = particles.agePercent[p] / particles.invStartLifetime[p];
        uint32_t bits;
        std::memcpy(&bits, &age, 4);
        const uint64_t group = split ? uint64_t(particles.trailStream[p]) : 0;
        keys[p] = RibbonKey { uint32_t(p), (group << 32) | bits };
    }
    std::sort(keys.data(), keys.data() + count, [](const RibbonKey& a, const RibbonKey& b) { return a.key < b.key; });

    // This one width serves to prepare the strips; the width drawn at each point comes from
    // EvaluateTrailParticleValues.
    float width = 1.0f;
    if (trail.sizeAffectsWidth)
    {
        float lo, x, y, z;
        const InitialModule& initial = record.modules->initial;
        initial.startSize.GetValueRange(lo, x);
        if (particles.has3DSize)
        {
            initial.startSizeY.GetValueRange(lo, y);
            initial.startSizeZ.GetValueRange(lo, z);
            width = record.meshMode ? std::cbrt(x * y * z) : std::sqrt(x * y);
        }
        else
        {
            width = x;
        }
    }
    width *= widthScale * trail.widthOverTrail.GetScalar();

    StackOrTempArray<Vector3f> points(count);
    StackOrTempArray<uint32_t> members(count);
    TrailStripContext strip(count);
    TrailParticleValues values;
    const size_t ribbons = size_t(std::max(trail.ribbonCount, 1));
    bool full = false;
    for (size_t r = 0; r < ribbons && r < count && !full; ++r)
    {
        // Stepping by the ribbon count deals out the sorted particles: with 7 particles and 3
        // ribbons, ribbon 0 takes 0, 3 and 6, ribbon 1 takes 1 and 4, ribbon 2 takes 2 and 5.
        size_t s = r;
        while (s < count)
        {
            size_t k = 0;
            const uint32_t group = uint32_t(keys[s].key >> 32);
            for (; s < count; s += ribbons)
            {
                // s stays on the first particle of the new group, and the next pass of the outer
                // loop starts a strip there. Each pass takes at least one particle, because the
                // first always matches its own group, so the loop ends.
                if (split && uint32_t(keys[s].key >> 32) != group)
                    break;
                const uint32_t p = keys[s].index;
                members[k] = p;
                points[k++] = Vector3f(particles.position[0][p], particles.position[1][p], particles.position[2][p]);
            }
            if (!writer.Fits(2 * k + 2))
            {
                full = true;
                break;
            }
            if (k < 2)
            {
                writer.WriteFillers(k);
                continue;
            }
            // The scratch arrays are shared by the ribbons, so a strip must be written before the
            // next one is prepared.
            const float length = strip.Prepare(record.trailPointMatrix, points.data(), k, width);
            writer.WriteStrip(strip, k, length, textureMode, [&](uint64_t j) -> const TrailParticleValues& {
                EvaluateTrailParticleValues(values, particles, members[j], record, widthScale);
                return values;
            });
        }
    }
    return writer.Finish(split);
}
