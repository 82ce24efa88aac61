/*
 * Pushes, turns and resizes particles with a smooth noise field that scrolls over time.
 * UpdateParticles advances the scroll, splits the run into jobs and waits for them; each job
 * samples the field for four particles at a time, combines slopes into a swirling vector and
 * shapes it by remap, strength and damping. The vector goes into the animated velocity, the
 * rotation and two optional noise streams. ApplySizeNoise reads the second stream, so it needs the
 * update to have run first. The preview draws the field into a texture with the same samplers.
 * Jobs share the module's settings read-only and write to separate particles or rows.
 */
#include "Modules/particles/modules/NoiseModule.h"

#include "Runtime/math/AnimationCurve.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/CurveModeEvaluation.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Modules/particles/modules/NoiseSampling.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Random.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A curve of scalar 1 whose one curve is the straight line from (0, -1) to (1, 1):
// remapping through it changes nothing within its input range.
void SetRemapLine(MinMaxCurve& curve)
{
    // Reset comes first because it sets the mode and scalar; the keys are then put into the curve
    // it leaves.
    curve.Reset(kMinMaxCurveCurve, 1.0f);
    // Both tangents equal the slope, (1 - -1) / (1 - 0) = 2, which makes the cubic between the
    // keys a straight line: 0.75 gives 0.5.
    const Keyframe keys[2] = { Keyframe(0.0f, -1.0f, 2.0f, 2.0f), Keyframe(1.0f, 1.0f, 2.0f, 2.0f) };
    AnimationCurve& line = curve.EditMaxCurve();
    line.Assign(keys, keys + 2);
    // The cache and the optimized form both derive from the keys, so they are renewed after the
    // keys change.
    line.InvalidateCache();
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}
}

NoiseModule::NoiseModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , strength(label)
    , strengthY(label)
    , strengthZ(label)
    , frequency(0.5f)
    , separateAxes(0)
    , damping(1)
    , octaves(1)
    , octaveMultiplier(0.5f)
    , octaveScale(2.0f)
    , quality(2)
    , scrollSpeed(label)
    , remap(label)
    , remapY(label)
    , remapZ(label)
    , remapEnabled(0)
    , positionAmount(label)
    , rotationAmount(label)
    , sizeAmount(label)
    , scrollOffset(0.0f)
{
    // The curves have only received their label so far; Reset gives them their modes and values.
    Reset();
}

void NoiseModule::Reset()
{
    SetEnabled(false);
    strength.Reset(kMinMaxCurveConstant, 1.0f);
    strengthY.Reset(kMinMaxCurveConstant, 1.0f);
    strengthZ.Reset(kMinMaxCurveConstant, 1.0f);
    frequency = 0.5f;
    separateAxes = 0;
    damping = 1;
    octaves = 1;
    octaveMultiplier = 0.5f;
    octaveScale = 2.0f;
    quality = 2;
    scrollSpeed.Reset(kMinMaxCurveConstant, 0.0f);
    SetRemapLine(remap);
    SetRemapLine(remapY);
    SetRemapLine(remapZ);
    remapEnabled = 0;
    positionAmount.Reset(kMinMaxCurveConstant, 1.0f);
    // With rotation and size at 0 a newly enabled module only moves particles: the update job and
    // ApplySizeNoise skip an amount whose scalar is 0.
    rotationAmount.Reset(kMinMaxCurveConstant, 0.0f);
    sizeAmount.Reset(kMinMaxCurveConstant, 0.0f);
    scrollOffset = 0.0f;
}

void NoiseModule::Clamp()
{
    ClampModuleCurve(strength, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(strengthY, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(strengthZ, -kMaxStrength, kMaxStrength);
    // The lower limit stays above 0 because the job and the preview divide by the frequency.
    frequency = std::clamp(AtLeast(frequency, 0.0001f), 0.0001f, 100000.0f);
    octaves = std::clamp(octaves, 1, 4);
    octaveMultiplier = std::clamp(AtLeast(octaveMultiplier, 0.0f), 0.0f, 1.0f);
    octaveScale = std::clamp(AtLeast(octaveScale, 1.0f), 1.0f, 4.0f);
    // The values 0, 1 and 2 select noise in one, two and three dimensions.
    quality = std::clamp(quality, 0, 2);
    ClampModuleCurve(scrollSpeed, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(remap, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(remapY, -kMaxStrength, kMaxStrength);
    ClampModuleCurve(remapZ, -kMaxStrength, kMaxStrength);
}

namespace
{
// Offsets added to a particle's seed, so strength, push and turn draw different numbers for the
// same particle and repeat them on each update.
constexpr uint32_t kStrengthRandom = 0x3EDCBA94u;
constexpr uint32_t kPositionRandom = 0xB77CE39Au;
constexpr uint32_t kRotationRandom = 0xA92BEDCBu;

// The order is part of the logic: NoisePropertyCurve and IsScalarProperty work out the curve and
// the constant from the index alone. Curve pairs start at odd indices, scalar first, and 7 to 10
// hold the settings that aren't curves.
const char* const kPropertyNames[NoiseModule::kPropertyCount] = {
    "NoiseModule.enabled",
    "NoiseModule.strength.scalar",
    "NoiseModule.strength.minScalar",
    "NoiseModule.strengthY.scalar",
    "NoiseModule.strengthY.minScalar",
    "NoiseModule.strengthZ.scalar",
    "NoiseModule.strengthZ.minScalar",
    "NoiseModule.frequency",
    "NoiseModule.damping",
    "NoiseModule.octaveMultiplier",
    "NoiseModule.octaveScale",
    "NoiseModule.scrollSpeed.scalar",
    "NoiseModule.scrollSpeed.minScalar",
    "NoiseModule.remap.scalar",
    "NoiseModule.remap.minScalar",
    "NoiseModule.remapY.scalar",
    "NoiseModule.remapY.minScalar",
    "NoiseModule.remapZ.scalar",
    "NoiseModule.remapZ.minScalar",
    "NoiseModule.positionAmount.scalar",
    "NoiseModule.positionAmount.minScalar",
    "NoiseModule.rotationAmount.scalar",
    "NoiseModule.rotationAmount.minScalar",
    "NoiseModule.sizeAmount.scalar",
    "NoiseModule.sizeAmount.minScalar",
};

// A curve's value with the random factor 1: exactly its upper end (two constants give
// scalar, two curves the max curve alone), where a blend from the lower end by 1 can
// round off it.
float UpperValue(const MinMaxCurve& curve, float t)
{
    if (curve.GetMode() == kMinMaxCurveTwoConstants)
        return curve.GetScalar();
    // Evaluating in single-curve mode reads the max curve directly and leaves the min curve out.
    if (curve.GetMode() == kMinMaxCurveTwoCurves)
        return EvaluateCurveInMode(curve, kMinMaxCurveCurve, curve.IsOptimized(), t, 1.0f);
    return EvaluateMinMaxCurve(curve, t, 1.0f);
}

// The result depends only on seed and offset, so it doesn't matter which job handles the particle.
float FirstDraw(uint32_t seed, uint32_t offset)
{
    Rand random(seed + offset);
    return random.GetFloat();
}

// One job's half-open range of particles and what it needs to process them. The pointers are
// borrowed: UpdateParticles waits for its jobs before the memory they point to goes away.
struct NoiseUpdateJobData
{
    const NoiseModule* module;
    ParticleArrays* particles;
    size_t first;
    size_t end;
    float offsets[3];
    float dt;
    // A time step for each particle, or null when all of them use dt.
    const float* steps;
    // The start of the whole run, not of this job: in a run from 10, particle 510 reads
    // steps[500].
    size_t stepsFirst;
};

// Samples of one kind at four points: the coordinates that kind reads, the scroll on
// the last one.
NoiseSampleX4 Sample(const NoiseModule& module, int kind, const float a[4], const float b[4], const float c[4], const float frequency[4])
{
    const float scale[4] = { module.octaveScale, module.octaveScale, module.octaveScale, module.octaveScale };
    const float multiplier[4] = { module.octaveMultiplier, module.octaveMultiplier, module.octaveMultiplier, module.octaveMultiplier };
    // With a single octave, scale and multiplier play no part, so the plain samplers do.
    const bool octaves = module.octaves > 1;
    if (kind == 0)
        return octaves ? SampleNoiseOctaves1DX4(a, frequency, module.octaves, scale, multiplier) : SampleNoise1DX4(a, frequency);
    if (kind == 1)
        return octaves ? SampleNoiseOctaves2DX4(a, b, frequency, module.octaves, scale, multiplier) : SampleNoise2DX4(a, b, frequency);
    return octaves ? SampleNoiseOctaves3DX4(a, b, c, frequency, module.octaves, scale, multiplier) : SampleNoise3DX4(a, b, c, frequency);
}

// One job function for every kind, octave mode and axis mode, deciding them per group
// of four and evaluating particle by particle: specialised functions for each would
// give the same values and differ only in speed. Every exact curve evaluation makes a
// cache of its own, so jobs share none.
void NoiseUpdateJob(void* userData)
{
    const NoiseUpdateJobData& job = *static_cast<const NoiseUpdateJobData*>(userData);
    const NoiseModule& module = *job.module;
    ParticleArrays& particles = *job.particles;
    // Guards the division below against a frequency of 0 that didn't pass through Clamp.
    const float f = std::max(module.frequency, 0.000001f);
    const float invF = 1.0f / f;
    // Damping divides the result by the frequency: at frequency 2 it is halved.
    const float damp = module.damping ? invF : 1.0f;
    const float frequency[4] = { f, f, f, f };
    const float s = module.scrollOffset;
    const int kind = module.quality;
    // Without separate axes all three entries point to the x curve, so the loop over the axes
    // needs no special case.
    const MinMaxCurve* const strengths[3] = { &module.strength, module.separateAxes ? &module.strengthY : &module.strength,
        module.separateAxes ? &module.strengthZ : &module.strength };
    const MinMaxCurve* const remaps[3] = { &module.remap, module.separateAxes ? &module.remapY : &module.remap,
        module.separateAxes ? &module.remapZ : &module.remap };
    const bool rotating = module.rotationAmount.GetScalar() != 0.0f;
    // A constant or a single curve ignores its random value: its draws are skipped.
    const auto blends = [](const MinMaxCurve& curve) { return curve.GetMode() != kMinMaxCurveConstant && curve.GetMode() != kMinMaxCurveCurve; };
    const bool strengthDraws = blends(*strengths[0]) || blends(*strengths[1]) || blends(*strengths[2]);
    const bool pushDraws = blends(module.positionAmount);
    // A constant is its scalar, without the call.
    const auto at = [](const MinMaxCurve& curve, float t, float r) {
        return curve.GetMode() == kMinMaxCurveConstant ? curve.GetScalar() : EvaluateMinMaxCurve(curve, t, r);
    };
    for (size_t group = job.first; group < job.end; group += 4)
    {
        // The last group may run past the run's end: its spare points repeat the last.
        size_t index[4];
        // A run that ends at 10 has its last group at 8 and samples particles 8, 9, 9, 9, so no
        // position past the run is read.
        for (size_t k = 0; k < 4; ++k)
            index[k] = std::min(group + k, job.end - 1);
        float x1[4], y1[4], z1[4], x2[4];
        for (int k = 0; k < 4; ++k)
        {
            x1[k] = particles.position[0][index[k]] + job.offsets[0];
            y1[k] = particles.position[1][index[k]] + job.offsets[1];
            z1[k] = particles.position[2][index[k]] + job.offsets[2];
            // The x used by B and C lies 100 further on, so they read another part of the field
            // than A does.
            x2[k] = x1[k] + 100.0f;
        }
        // The lower kinds leave some of these unset; Sample doesn't read those coordinates for
        // them.
        float a0[4], a1[4], a2[4], b0[4], b1[4], b2[4], c0[4], c1[4], c2[4];
        for (int k = 0; k < 4; ++k)
        {
            if (kind == 0)
            {
                a0[k] = z1[k] + s;
                b0[k] = x2[k] + s;
                c0[k] = y1[k] + s;
            }
            else if (kind == 1)
            {
                a0[k] = z1[k], a1[k] = y1[k] + s;
                b0[k] = x2[k], b1[k] = z1[k] + s;
                c0[k] = y1[k], c1[k] = x2[k] + s;
            }
            else
            {
                // A reads (z, y, x), B (x, z, y) and C (y, x, z). This puts the axes whose slopes
                // are needed below in the first two places.
                a0[k] = z1[k], a1[k] = y1[k], a2[k] = x1[k] + s;
                b0[k] = x2[k], b1[k] = z1[k], b2[k] = y1[k] + s;
                c0[k] = y1[k], c1[k] = x2[k], c2[k] = z1[k] + s;
            }
        }
        const NoiseSampleX4 A = Sample(module, kind, a0, a1, a2, frequency);
        const NoiseSampleX4 B = Sample(module, kind, b0, b1, b2, frequency);
        const NoiseSampleX4 C = Sample(module, kind, c0, c1, c2, frequency);
        // The repeated points are sampled but not written: their slots lie beyond this job's range
        // and may belong to another job.
        for (size_t k = 0; k < 4 && group + k < job.end; ++k)
        {
            const size_t p = group + k;
            const uint32_t seed = particles.randomSeed[p];
            const float t = particles.agePercent[p] * 0.01f;
            const float step = job.steps != nullptr ? job.steps[p - job.stepsFirst] : job.dt;
            // With d1 and d2 as the slopes along a sample's first two coordinates, this is the
            // curl of (A, B, C). The x part is dC/dy - dB/dz, as y is C's first coordinate and z
            // is B's second. A curl has no sources or sinks, so the raw field swirls particles
            // around instead of gathering them.
            float n[3] = { C.d1[k] - B.d2[k], A.d1[k] - C.d2[k], B.d1[k] - A.d2[k] };
            float draws[3] = { 0.0f, 0.0f, 0.0f };
            if (strengthDraws)
            {
                Rand strengthRandom(seed + kStrengthRandom);
                const float d1 = strengthRandom.GetFloat();
                const float d2 = strengthRandom.GetFloat();
                const float d3 = strengthRandom.GetFloat();
                // Separate axes take the draws in reverse, x the third and z the first. Otherwise
                // all three share the first draw, so one strength value applies to the whole
                // vector.
                draws[0] = module.separateAxes ? d3 : d1;
                draws[1] = module.separateAxes ? d2 : d1;
                draws[2] = d1;
            }
            for (int axis = 0; axis < 3; ++axis)
            {
                if (module.remapEnabled)
                {
                    // Maps -2f..2f to the curve's 0..1 and cuts off what lies outside; the next
                    // line maps the result back. At frequency 0.5 a value of 0.5 becomes 0.75, the
                    // default line turns that into 0.5, and 0.5 * 2 * 0.5 is 0.5 again.
                    const float u = std::clamp(n[axis] * (0.5f * invF) * 0.5f + 0.5f, 0.0f, 1.0f);
                    n[axis] = UpperValue(*remaps[axis], u) * 2.0f * f;
                }
                // Strength comes after the remap, so it doesn't shift the position at which the
                // remap curve is read.
                n[axis] *= at(*strengths[axis], t, draws[axis]) * damp;
            }
            // The amount scales only the velocity; rotation and the streams use the vector without
            // it.
            const float push = at(module.positionAmount, t, pushDraws ? FirstDraw(seed, kPositionRandom) : 0.0f);
            for (int c = 0; c < 3; ++c)
                particles.animatedVelocity[c][p] += n[c] * push;
            if (rotating)
            {
                // K = step x pi / 360 first, then the amount: the order fixes the last bit.
                const float turn = EvaluateMinMaxCurve(module.rotationAmount, t, FirstDraw(seed, kRotationRandom)) * (step * 0.008726646f);
                // Particles with a single rotation angle keep it in the third stream, so only the
                // z part turns them.
                if (particles.has3DRotation)
                    for (int c = 0; c < 3; ++c)
                        particles.rotation[c][p] += turn * n[c];
                else
                    particles.rotation[2][p] += turn * n[2];
            }
            // The first stream adds up the vector over time, while the second below holds just the
            // latest one, for ApplySizeNoise.
            if (particles.hasNoiseStreamA)
                for (int c = 0; c < 3; ++c)
                    particles.noiseStreamA[c][p] += n[c] * step;
            if (particles.hasNoiseStreamB)
                for (int c = 0; c < 3; ++c)
                    particles.noiseStreamB[c][p] = n[c];
        }
    }
}
} // namespace

void NoiseModule::SplitIntoJobs(size_t count, size_t& jobs, size_t& chunk)
{
    // Rounds up to one job per 500 particles: 1001 particles give 3 jobs and no particles give
    // none.
    jobs = (count + 499) / 500;
    // An even share rounded up to a multiple of 4, so only the last job can have a partial group.
    // For 1001 particles 334 becomes 336, and the jobs start at 0, 336 and 672. As 500 is a
    // multiple of 4 itself, a chunk never exceeds it, which guarantees the last job at least one
    // particle; another job size has to keep that property.
    chunk = jobs == 0 ? 0 : (((count + jobs - 1) / jobs) + 3) & ~size_t(3);
}

void NoiseModule::UpdateParticles(ParticleArrays& particles, size_t first, size_t end, uint32_t systemSeed, float normalizedTime, bool advance, float dt,
    const float* steps)
{
    // Runs before the early returns, so the field keeps scrolling without particles, and before
    // the jobs, which read the offset. If a step is split over several calls, only one may pass
    // advance, or the scroll counts more than once.
    if (advance)
        scrollOffset += UpperValue(scrollSpeed, normalizedTime) * dt;
    // Sample would take any other number for three dimensions, so a bad value is stopped here.
    if (quality < 0 || quality > 2)
    {
        LogMessage("Unexpected number of dimensions passed to particle noise", 0, "", __LINE__, 1);
        return;
    }
    end = std::min(end, particles.GetParticleCount());
    // Keeps the unsigned difference below from wrapping and means that there is at least one job
    // from here on.
    if (first >= end)
        return;
    size_t jobs = 0, chunk = 0;
    SplitIntoJobs(end - first, jobs, chunk);
    // The field's place: the first three draws of the system's seed.
    Rand random(systemSeed);
    // The same seed gives the same three numbers on each call, so the field stays in place between
    // updates and moves only by the scroll. Scaled by 100, they set each system's starting point.
    const float rx = random.GetFloat();
    const float ry = random.GetFloat();
    const float rz = random.GetFloat();
    StackOrTempArray<NoiseUpdateJobData> records(jobs);
    StackOrTempArray<JobFunctionAndData> table(jobs);
    for (size_t k = 0; k < jobs; ++k)
    {
        const size_t start = first + k * chunk;
        records[k] = NoiseUpdateJobData { this, &particles, start, std::min(start + chunk, end), { 100.0f * rx, 100.0f * ry, 100.0f * rz }, dt, steps, first };
        table[k] = JobFunctionAndData { NoiseUpdateJob, &records[k] };
    }
    // Runs the jobs in turn on this thread; the result is the same because none reads what another
    // writes.
    if (jobs == 1 || !JobQueueExists())
    {
        for (size_t k = 0; k < jobs; ++k)
            NoiseUpdateJob(&records[k]);
        return;
    }
    JobWaitHandle done;
    ScheduleDifferentJobsConcurrent(done, table.data(), uint32_t(jobs));
    // The wait can't be dropped: the jobs point into records, which ends with this function, and
    // callers may use the particles right after it.
    WaitForJobs(done);
}

const char* NoiseModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void NoiseModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    // Only the enabled flag and damping, index 8, are registered as flags.
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 || i == 8 });
}

namespace
{
// The curve of a curve property (1..6 and 11..24), null for the others.
template<typename Module>
auto NoisePropertyCurve(Module& module, int index) -> decltype(&module.strength)
{
    // The pointer type follows Module: read-only for the getter and writable for the setter, so
    // both share one table.
    decltype(&module.strength) const low[3] = { &module.strength, &module.strengthY, &module.strengthZ };
    decltype(&module.strength) const high[7] = { &module.scrollSpeed, &module.remap, &module.remapY, &module.remapZ, &module.positionAmount,
        &module.rotationAmount, &module.sizeAmount };
    if (index >= 1 && index <= 6)
        return low[(index - 1) / 2];
    // Two indices share a curve: 15 and 16 both give (index - 11) / 2 = 2, which is remapY.
    if (index >= 11 && index <= 24)
        return high[(index - 11) / 2];
    return nullptr;
}

// Odd indices hold scalars, even ones the lower constants.
bool IsScalarProperty(int index)
{
    return (index % 2) == 1;
}
} // namespace

float NoiseModule::GetAnimatedProperty(int index) const
{
    switch (index)
    {
        case 0: return GetEnabled() ? 1.0f : 0.0f;
        case 7: return frequency;
        case 8: return damping ? 1.0f : 0.0f;
        case 9: return octaveMultiplier;
        case 10: return octaveScale;
        default: break;
    }
    // Indices without a curve or a case above read as 0.
    if (const MinMaxCurve* curve = NoisePropertyCurve(*this, index))
        return IsScalarProperty(index) ? curve->GetScalar() : curve->GetMinScalar();
    return 0.0f;
}

void NoiseModule::SetAnimatedProperty(int index, float value)
{
    switch (index)
    {
        case 0: SetEnabled(value > 0.001f || value < -0.001f); return;
        // The number settings use the same limits as Clamp, so animation can't bring the frequency
        // down to 0.
        case 7: frequency = std::clamp(AtLeast(value, 0.0001f), 0.0001f, 100000.0f); return;
        // Any value other than 0 turns damping on; the enabled flag ignores values within 0.001 of
        // 0.
        case 8: damping = value != 0.0f ? 1 : 0; return;
        case 9: octaveMultiplier = std::clamp(AtLeast(value, 0.0f), 0.0f, 1.0f); return;
        case 10: octaveScale = std::clamp(AtLeast(value, 1.0f), 1.0f, 4.0f); return;
        default: break;
    }
    MinMaxCurve* curve = NoisePropertyCurve(*this, index);
    // An unknown index leaves the module unchanged.
    if (curve == nullptr)
        return;
    if (IsScalarProperty(index))
        curve->SetScalar(value);
    else
        curve->SetMinScalar(value);
    // The amounts have no range.
    if (index >= 19)
        curve->SetOptimized(curve->RebuildOptimizedCurves());
    else
        ClampModuleCurve(*curve, -kMaxStrength, kMaxStrength);
}

// One loop for every mode of sizeAmount, the mode dispatched per particle: the values
// are those of a routine per mode.
void NoiseModule::ApplySizeNoise(ParticleArrays& particles, bool sizeWritten, size_t begin, size_t end) const
{
    constexpr uint32_t kSizeAmountRandom = 0x38683AAFu;
    // The noise comes from the second stream, which the update job fills; without it the sizes
    // stay as they are.
    if (sizeAmount.GetScalar() == 0.0f || !particles.hasNoiseStreamB)
        return;
    // Decided before EnsureCurrentSize, which may create the stream. If no size has been written
    // in this pass, the current size may still be the previous result, and multiplying that again
    // would let the noise build up; the start size is the base instead.
    const bool fromCurrent = sizeWritten && particles.hasCurrentSize;
    particles.EnsureCurrentSize();
    end = std::min(end, particles.GetParticleCount());
    // A single size is kept in the first stream only.
    const int axes = particles.has3DSize ? 3 : 1;
    const bool random = sizeAmount.GetMode() == kMinMaxCurveTwoConstants || sizeAmount.GetMode() == kMinMaxCurveTwoCurves;
    for (size_t i = begin; i < end; ++i)
    {
        const float r = random ? ParticleRandomFromSeed(particles.randomSeed[i], kSizeAmountRandom) : 0.0f;
        const float amount = EvaluateMinMaxCurve(sizeAmount, particles.agePercent[i] * 0.01f, r);
        for (int a = 0; a < axes; ++a)
        {
            // Half the product is added to 1: amount 1 and noise -0.5 give 0.75. Amount 4 and
            // noise -1 would give -1, which the limit turns into 0 so that no size becomes
            // negative.
            const float factor = std::max(0.0f, 1.0f + 0.5f * amount * particles.noiseStreamB[a][i]);
            const float base = fromCurrent ? particles.currentSize[a][i] : particles.startSize[a][i];
            particles.currentSize[a][i] = factor * base;
        }
    }
}

namespace
{
// A band of rows for one preview job; pixels points to the start of the whole picture, not of the
// band.
struct NoisePreviewJobData
{
    const NoiseModule* module;
    ColorRGBA* pixels;
    int32_t first;
    int32_t end;
    int32_t width;
    int32_t height;
};

void NoisePreviewJob(void* userData)
{
    const NoisePreviewJobData& job = *static_cast<const NoisePreviewJobData*>(userData);
    // PreviewRows expects a pointer to its first row, so the rows before it are skipped here. The
    // conversion comes before the product, so large pictures don't overflow 32 bits.
    job.module->PreviewRows(job.pixels + size_t(job.first) * size_t(job.width), job.first, job.end, job.width, job.height);
}
} // namespace

void NoiseModule::PreviewRows(ColorRGBA* out, int32_t first, int32_t end, int32_t width, int32_t height) const
{
    if (quality < 0 || quality > 2 || width <= 0 || height <= 0)
        return;
    const float f = std::max(frequency, 0.000001f);
    const float invF = 1.0f / f;
    const float damp = damping ? invF : 1.0f;
    const float frequencies[4] = { f, f, f, f };
    const float s = scrollOffset;
    const MinMaxCurve* const strengths[3] = { &strength, &strengthY, &strengthZ };
    const MinMaxCurve* const remaps[3] = { &remap, &remapY, &remapZ };
    // A third of the width per band; narrower pictures show the first band only.
    const int32_t bandWidth = separateAxes && width >= 3 ? width / 3 : 0;
    for (int32_t r = first; r < end; ++r)
    {
        // Rows count from first, since out already starts there.
        ColorRGBA* row = out + size_t(r - first) * size_t(width);
        for (int32_t c0 = 0; c0 < width; c0 += 4)
        {
            float a[4], b[4], z[4];
            for (int k = 0; k < 4; ++k)
            {
                // Both run from 0 to just below 1, so the picture covers 5 units of the field each
                // way whatever its size.
                const float u = float(c0 + k) / float(width), v = float(r) / float(height);
                // The scroll goes to the last coordinate the kind reads: one dimension slides
                // sideways, two slide along the height, and three change in place.
                a[k] = quality == 0 ? (u + s) * 5.0f : u * 5.0f;
                b[k] = quality == 0 ? v * 5.0f : quality == 1 ? (v + s) * 5.0f : v * 5.0f;
                z[k] = s * 5.0f;
            }
            const NoiseSampleX4 sample = Sample(*this, quality, a, b, z, frequencies);
            // The last group of a row whose width is no multiple of 4 writes only the
            // row's own pixels.
            for (int k = 0; k < 4 && c0 + k < width; ++k)
            {
                // At width 10 a band is 3 wide: pixels 0 to 2 show x, 3 to 5 y and 6 to 9 z. The
                // limit of 2 gives the leftover column to the last band.
                const int32_t band = bandWidth > 0 ? std::min((c0 + k) / bandWidth, 2) : 0;
                // A pixel has no age or seed, so the strength's scalar is used alone. The picture
                // shows one slope of the field rather than the full vector.
                float value = strengths[band]->GetScalar() * invF * damp * sample.d1[k];
                if (remapEnabled)
                    value = UpperValue(*remaps[band], std::clamp(0.5f * value + 0.5f, 0.0f, 1.0f));
                // Maps -1 to black, 0 to mid-grey and 1 to white.
                const float g = std::clamp(0.5f * value + 0.5f, 0.0f, 1.0f);
                row[c0 + k] = ColorRGBA(g, g, g, 1.0f);
            }
        }
    }
}

void NoiseModule::GeneratePreviewTexture(Texture2D& texture) const
{
    const int32_t width = texture.GetDataWidth(), height = texture.GetDataHeight();
    if (width <= 0 || height <= 0)
        return;
    // Under the default label rather than the temporary one: the player never draws the
    // preview, so the label shows in no report of its memory.
    std::vector<ColorRGBA> pixels(size_t(width) * size_t(height), ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f));
    // A bad quality is logged, and the texture still receives the black picture prepared above.
    if (quality < 0 || quality > 2)
        LogMessage("Unexpected number of dimensions passed to particle noise", 0, "", __LINE__, 1);
    else
    {
        // Twelve rows per job, rounded up: height 30 gives three jobs, for rows 0 to 11, 12 to 23
        // and 24 to 29.
        const size_t jobs = size_t((height + 11) / 12);
        std::vector<NoisePreviewJobData> records(jobs);
        std::vector<JobFunctionAndData> table(jobs);
        for (size_t k = 0; k < jobs; ++k)
        {
            const int32_t start = int32_t(k) * 12;
            records[k] = NoisePreviewJobData { this, pixels.data(), start, std::min(start + 12, height), width, height };
            table[k] = JobFunctionAndData { NoisePreviewJob, &records[k] };
        }
        if (jobs == 1 || !JobQueueExists())
            for (size_t k = 0; k < jobs; ++k)
                NoisePreviewJob(&records[k]);
        else
        {
            JobWaitHandle done;
            ScheduleDifferentJobsConcurrent(done, table.data(), uint32_t(jobs));
            // The pixels are complete only after this wait, and the upload below reads all of
            // them.
            WaitForJobs(done);
        }
    }
    texture.SetPixels(0, 0, width, height, int32_t(pixels.size()), pixels.data(), 0, 0);
    texture.Apply(false, false);
}
