/*
 * Evaluates a tree's wind over time and writes the result as four-float vectors into m_Constants.
 * Callers set a target direction and strength; Advance eases the current values towards them, adds
 * a random gust, samples the ten-entry response tables at the resulting strength and accumulates
 * ten oscillation phases. Time enters through Advance alone, and transitions start at the time of
 * its last call. The Transfer methods store the configuration but no running state, and
 * SpeedTreeWindAsset registers its wind with the driver for as long as the asset is awake.
 */
#include "Modules/terrain/SpeedTreeWind.h"

#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Runtime/math/MathUtility.h"
#include "Runtime/objects/SerializeObjectImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TypeRecord SpeedTreeWindAsset::s_TypeRecord;

namespace
{
// Adjacent string literals join, so one prefix yields ten names, for example "Oscillation3_" gives
// "Oscillation3_0" to "Oscillation3_9".
#define QUARN_TEN_NAMES(prefix) prefix "0", prefix "1", prefix "2", prefix "3", prefix "4", prefix "5", prefix "6", prefix "7", prefix "8", prefix "9"

const char* const kOscillationNames[10][10] = {{QUARN_TEN_NAMES("Oscillation0_")}, {QUARN_TEN_NAMES("Oscillation1_")},
    {QUARN_TEN_NAMES("Oscillation2_")}, {QUARN_TEN_NAMES("Oscillation3_")}, {QUARN_TEN_NAMES("Oscillation4_")},
    {QUARN_TEN_NAMES("Oscillation5_")}, {QUARN_TEN_NAMES("Oscillation6_")}, {QUARN_TEN_NAMES("Oscillation7_")},
    {QUARN_TEN_NAMES("Oscillation8_")}, {QUARN_TEN_NAMES("Oscillation9_")}};
const char* const kGlobalDistanceNames[10] = {QUARN_TEN_NAMES("m_afGlobalDistance_")};
const char* const kGlobalDirectionAdherenceNames[10] = {QUARN_TEN_NAMES("m_afGlobalDirectionAdherence_")};
const char* const kFrondRippleDistanceNames[10] = {QUARN_TEN_NAMES("m_afFrondRippleDistance_")};
const char* const kDistanceNames[10] = {QUARN_TEN_NAMES("m_afDistance_")};
const char* const kDirectionAdherenceNames[10] = {QUARN_TEN_NAMES("m_afDirectionAdherence_")};
const char* const kWhipNames[10] = {QUARN_TEN_NAMES("m_afWhip_")};
const char* const kRippleDistanceNames[10] = {QUARN_TEN_NAMES("m_afRippleDistance_")};
const char* const kTumbleFlipNames[10] = {QUARN_TEN_NAMES("m_afTumbleFlip_")};
const char* const kTumbleTwistNames[10] = {QUARN_TEN_NAMES("m_afTumbleTwist_")};
const char* const kTumbleDirectionAdherenceNames[10] = {QUARN_TEN_NAMES("m_afTumbleDirectionAdherence_")};
const char* const kTwitchThrowNames[10] = {QUARN_TEN_NAMES("m_afTwitchThrow_")};

#undef QUARN_TEN_NAMES

// The position of a name is the option's index, because Transfer pairs m_abOptions[option] with
// kOptionNames[option]. A new option needs its name at the same position; a name missing at the
// end would leave a null pointer here.
const char* const kOptionNames[kSpeedTreeWindOptionCount] = {"GLOBAL_WIND", "GLOBAL_PRESERVE_SHAPE", "BRANCH_SIMPLE_1", "BRANCH_DIRECTIONAL_1",
    "BRANCH_DIRECTIONAL_FROND_1", "BRANCH_TURBULENCE_1", "BRANCH_WHIP_1", "BRANCH_OSC_COMPLEX_1", "BRANCH_SIMPLE_2", "BRANCH_DIRECTIONAL_2",
    "BRANCH_DIRECTIONAL_FROND_2", "BRANCH_TURBULENCE_2", "BRANCH_WHIP_2", "BRANCH_OSC_COMPLEX_2", "LEAF_RIPPLE_VERTEX_NORMAL_1",
    "LEAF_RIPPLE_COMPUTED_1", "LEAF_TUMBLE_1", "LEAF_TWITCH_1", "LEAF_OCCLUSION_1", "LEAF_RIPPLE_VERTEX_NORMAL_2", "LEAF_RIPPLE_COMPUTED_2",
    "LEAF_TUMBLE_2", "LEAF_TWITCH_2", "LEAF_OCCLUSION_2", "FROND_RIPPLE_ONE_SIDED", "FROND_RIPPLE_TWO_SIDED", "FROND_RIPPLE_ADJUST_LIGHTING",
    "ROLLING"};

// Stores a table as ten separately named floats, not as one array. The reference parameters let
// the compiler reject a table or name list of another length.
template<class TransferFunction>
void TransferTable(TransferFunction& transfer, float (&table)[10], const char* const (&names)[10])
{
    for (int32_t j = 0; j < 10; ++j)
        transfer.Transfer(table[j], names[j]);
}

// Smoothstep for f from 0 to 1: the slope is zero at both ends, 0.25 gives 0.15625 and 0.5 stays
// 0.5.
float Smooth(float f)
{
    return f * f * (3.0f - 2.0f * f);
}

// 1 and above give 1, then 0 and below give 0 (NaN stays).
float ClampStrength(float s)
{
    if (s >= 1.0f)
        return 1.0f;
    if (s <= 0.0f)
        return 0.0f;
    return s;
}

Vector3f NormalizedOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    // The comparison is false for a zero and for a NaN length, so both give the zero vector and no
    // division takes place.
    return length > 0.0f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}

Vector3f Lerp3(const Vector3f& a, const Vector3f& b, float w)
{
    return a * (1.0f - w) + b * w;
}

// The strength position shared by every table read of one evaluation.
struct StrengthSample
{
    int32_t i;
    int32_t j;
    float fraction;
    float operator()(const float (&table)[10]) const { return table[i] * (1.0f - fraction) + table[j] * fraction; }
};

StrengthSample SampleAt(float strength)
{
    // Ten entries span strengths 0 to 1, so they lie 1/9 apart. Strength 0.5 gives x = 4.5, which
    // reads entries 4 and 5 with half the weight on each.
    const float x = strength * 9.0f;
    const int32_t i = int32_t(x);
    // Strength 1 gives x = 9, which has no right-hand neighbour; entry 9 is then used for both
    // positions so that the read stays inside the table.
    if (i + 1 >= 10)
        return {9, 9, 0.0f};
    if (i < 0)
        return {0, 0, 0.0f};
    return {i, i + 1, x - float(i)};
}

// The gust generator: one xorshift128 for every wind of the process, seed 0 spread by
// word = previous × 1812433253 + 1.
struct GustRandom
{
    uint32_t x = 0, y = 1, z = 0x6C078966u, w = 0x714ACB3Fu;
    // Advances the shared state and returns the low 23 bits of w as a fraction from 0 to 1. No
    // lock guards the state, so winds that gust must be evaluated one at a time.
    float Draw()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        float scale;
        // These are the bits of the float one step above 2 to the power -23. The largest 23-bit
        // value therefore rounds to exactly 1, so both ends of the range can occur.
        const uint32_t bits = 0x34000001u;
        std::memcpy(&scale, &bits, sizeof(scale));
        return float(w & 0x7FFFFFu) * scale;
    }
};

GustRandom& GetGustRandom()
{
    // Created on first use and shared, so the numbers one wind draws depend on how many draws
    // other winds made before it.
    static GustRandom s_Random;
    return s_Random;
}
} // namespace

template<class TransferFunction>
void SBranchWindLevel::Transfer(TransferFunction& transfer)
{
    TransferTable(transfer, m_afDistance, kDistanceNames);
    TransferTable(transfer, m_afDirectionAdherence, kDirectionAdherenceNames);
    TransferTable(transfer, m_afWhip, kWhipNames);
    transfer.Transfer(m_fTurbulence, "m_fTurbulence");
    transfer.Transfer(m_fTwitch, "m_fTwitch");
    transfer.Transfer(m_fTwitchFreqScale, "m_fTwitchFreqScale");
}

template<class TransferFunction>
void SWindGroup::Transfer(TransferFunction& transfer)
{
    TransferTable(transfer, m_afRippleDistance, kRippleDistanceNames);
    TransferTable(transfer, m_afTumbleFlip, kTumbleFlipNames);
    TransferTable(transfer, m_afTumbleTwist, kTumbleTwistNames);
    TransferTable(transfer, m_afTumbleDirectionAdherence, kTumbleDirectionAdherenceNames);
    TransferTable(transfer, m_afTwitchThrow, kTwitchThrowNames);
    transfer.Transfer(m_fTwitchSharpness, "m_fTwitchSharpness");
    transfer.Transfer(m_fRollMaxScale, "m_fRollMaxScale");
    transfer.Transfer(m_fRollMinScale, "m_fRollMinScale");
    transfer.Transfer(m_fRollSpeed, "m_fRollSpeed");
    transfer.Transfer(m_fRollSeparation, "m_fRollSeparation");
    transfer.Transfer(m_fLeewardScalar, "m_fLeewardScalar");
}

// The strings are the keys the values are stored under, and several differ from the member names,
// such as "BranchLevel1" for m_sBranchLevel1. Changing a string cuts the link to data already
// saved under it.
template<class TransferFunction>
void SParams::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_fStrengthResponse, "m_fStrengthResponse");
    transfer.Transfer(m_fDirectionResponse, "m_fDirectionResponse");
    transfer.Transfer(m_fAnchorOffset, "m_fAnchorOffset");
    transfer.Transfer(m_fAnchorDistanceScale, "m_fAnchorDistanceScale");
    // Table k drives phase k in Advance, so the order of the oscillation tables carries meaning.
    for (int32_t k = 0; k < 10; ++k)
        TransferTable(transfer, m_afOscillation[k], kOscillationNames[k]);
    transfer.Transfer(m_fGlobalHeight, "m_fGlobalHeight");
    transfer.Transfer(m_fGlobalHeightExponent, "m_fGlobalHeightExponent");
    TransferTable(transfer, m_afGlobalDistance, kGlobalDistanceNames);
    TransferTable(transfer, m_afGlobalDirectionAdherence, kGlobalDirectionAdherenceNames);
    transfer.Transfer(m_sBranchLevel1, "BranchLevel1");
    transfer.Transfer(m_sBranchLevel2, "BranchLevel2");
    transfer.Transfer(m_sLeafGroup1, "LeafGroup1");
    transfer.Transfer(m_sLeafGroup2, "LeafGroup2");
    TransferTable(transfer, m_afFrondRippleDistance, kFrondRippleDistanceNames);
    transfer.Transfer(m_fFrondRippleTile, "m_fFrondRippleTile");
    transfer.Transfer(m_fFrondRippleLightingScalar, "m_fFrondRippleLightingScalar");
    transfer.Transfer(m_fRollingNoiseSize, "m_fRollingNoiseSize");
    transfer.Transfer(m_fRollingNoiseTwist, "m_fRollingNoiseTwist");
    transfer.Transfer(m_fRollingNoiseTurbulence, "m_fRollingNoiseTurbulence");
    transfer.Transfer(m_fRollingNoisePeriod, "m_fRollingNoisePeriod");
    transfer.Transfer(m_fRollingNoiseSpeed, "m_fRollingNoiseSpeed");
    transfer.Transfer(m_fRollingBranchFieldMin, "m_fRollingBranchFieldMin");
    transfer.Transfer(m_fRollingBranchLightingAdjust, "m_fRollingBranchLightingAdjust");
    transfer.Transfer(m_fRollingBranchVerticalOffset, "m_fRollingBranchVerticalOffset");
    transfer.Transfer(m_fRollingLeafRippleMin, "m_fRollingLeafRippleMin");
    transfer.Transfer(m_fRollingLeafTumbleMin, "m_fRollingLeafTumbleMin");
    transfer.Transfer(m_fGustFrequency, "m_fGustFrequency");
    transfer.Transfer(m_fGustStrengthMin, "m_fGustStrengthMin");
    transfer.Transfer(m_fGustStrengthMax, "m_fGustStrengthMax");
    transfer.Transfer(m_fGustDurationMin, "m_fGustDurationMin");
    transfer.Transfer(m_fGustDurationMax, "m_fGustDurationMax");
    transfer.Transfer(m_fGustRiseScalar, "m_fGustRiseScalar");
    transfer.Transfer(m_fGustFallScalar, "m_fGustFallScalar");
}

// Gives for phase k the index of the float in the constants that holds it: phase 2 sits in the
// third component of the branch vector, hence the + 2. The entries must stay in step with the set
// calls at the end of Advance.
const int32_t SpeedTreeWind::kPhaseComponents[10] = {kWindGlobal * 4, kWindBranch * 4, kWindBranch * 4 + 2, kWindLeaf1Ripple * 4,
    kWindLeaf1Tumble * 4, kWindLeaf1Twitch * 4 + 2, kWindLeaf2Ripple * 4, kWindLeaf2Tumble * 4, kWindLeaf2Twitch * 4 + 2, kWindFrondRipple * 4};

// The four directions start equal, so a new wind has no turn in progress.
SpeedTreeWind::SpeedTreeWind()
    : m_CurrentDirection(1.0f, 0.0f, 0.0f)
    , m_TargetDirection(1.0f, 0.0f, 0.0f)
    , m_MidDirection(1.0f, 0.0f, 0.0f)
    , m_OldDirection(1.0f, 0.0f, 0.0f)
{
}

template<class TransferFunction>
void SpeedTreeWind::Transfer(TransferFunction& transfer)
{
    SpeedTreeWindConfiguration& c = m_Configuration;
    transfer.Transfer(c.m_sParams, "m_sParams");
    transfer.Transfer(c.m_afBranchWindAnchor[0], "BranchWindAnchor0");
    transfer.Transfer(c.m_afBranchWindAnchor[1], "BranchWindAnchor1");
    transfer.Transfer(c.m_afBranchWindAnchor[2], "BranchWindAnchor2");
    transfer.Transfer(c.m_fMaxBranchLevel1Length, "m_fMaxBranchLevel1Length");
    for (int32_t option = 0; option < kSpeedTreeWindOptionCount; ++option)
        transfer.Transfer(c.m_abOptions[option], kOptionNames[option]);
}

QUARN_INSTANTIATE_TRANSFERS(SpeedTreeWind);

// Starts a transition for whichever of the two targets changed. Repeating the same values leaves a
// running transition alone, so this can be called every frame. The direction is expected to have
// unit length, since the turn time comes from a dot product.
void SpeedTreeWind::SetDirectionAndStrength(const Vector3f& direction, float strength)
{
    const SParams& p = m_Configuration.m_sParams;
    if (direction.x != m_TargetDirection.x || direction.y != m_TargetDirection.y || direction.z != m_TargetDirection.z)
    {
        m_TargetDirection = direction;
        // Starting from the current direction, not the former target, lets a turn that is
        // interrupted carry on without a jump.
        m_OldDirection = m_CurrentDirection;
        // Exactly opposite directions average to zero, and the midpoint is then the zero vector.
        m_MidDirection = NormalizedOrZero((direction + m_CurrentDirection) * 0.5f);
        // r is 0 for no turn, 0.5 for a right angle and 1 for a reversal. The turn then takes 0.5,
        // 0.75 or 1 times the direction response.
        const float r = 1.0f - (Dot(direction, m_CurrentDirection) + 1.0f) * 0.5f;
        m_DirectionStart = m_LastTime;
        m_DirectionEnd = m_LastTime + p.m_fDirectionResponse * 0.5f * (1.0f - r) + p.m_fDirectionResponse * r;
    }
    if (strength != m_TargetStrength)
    {
        m_StrengthStart = m_LastTime;
        m_OldStrength = m_CurrentStrength;
        // The larger the change, the longer it takes: going from 0.2 to 0.6 gives g = 0.4 and a
        // duration of 0.5 * 0.6 + 0.4 = 0.7 times the strength response.
        const float g = std::fabs(strength - m_CurrentStrength);
        m_StrengthEnd = m_LastTime + p.m_fStrengthResponse * 0.5f * (1.0f - g) + p.m_fStrengthResponse * g;
        m_TargetStrength = strength;
    }
}

// Jumps to the new wind without easing. With the four directions equal, the blend in Advance gives
// the same heading whatever turn interval is still stored, so that interval can stay; the strength
// interval is emptied.
void SpeedTreeWind::SetDirectionAndStrengthImmediate(const Vector3f& direction, float strength)
{
    m_CurrentDirection = m_OldDirection = m_MidDirection = m_TargetDirection = direction;
    m_CurrentStrength = m_OldStrength = m_TargetStrength = strength;
    m_StrengthStart = m_StrengthEnd = m_LastTime;
}

// Compares the eased values with their targets, component by component. The gust is kept apart
// from m_CurrentStrength and does not count as a transition.
bool SpeedTreeWind::IsInTransition() const
{
    const float kTolerance = 1e-6f;
    return std::fabs(m_CurrentDirection.x - m_TargetDirection.x) > kTolerance || std::fabs(m_CurrentDirection.y - m_TargetDirection.y) > kTolerance ||
        std::fabs(m_CurrentDirection.z - m_TargetDirection.z) > kTolerance || std::fabs(m_CurrentStrength - m_TargetStrength) > kTolerance;
}

// Lets a separate set of phases follow this wind. A resync copies the absolute phases once; after
// that the steps of the last evaluation are added, so call this once per enabled Advance, or the
// set drifts from the wind.
void SpeedTreeWind::AccumulatePhases(SpeedTreeWindPhases& phases) const
{
    if (phases.m_Resync)
    {
        std::copy(m_Phases, m_Phases + 10, phases.m_Phases);
        phases.m_Resync = false;
        return;
    }
    for (int32_t k = 0; k < 10; ++k)
        phases.m_Phases[k] += m_PhaseDeltas[k];
}

void SpeedTreeWind::SetBranchAnchor(const Vector3f& anchor, float maxLength)
{
    m_Configuration.m_afBranchWindAnchor[0] = anchor.x;
    m_Configuration.m_afBranchWindAnchor[1] = anchor.y;
    m_Configuration.m_afBranchWindAnchor[2] = anchor.z;
    m_Configuration.m_fMaxBranchLevel1Length = maxLength;
}

Vector3f SpeedTreeWind::GetBranchAnchor() const
{
    const float* a = m_Configuration.m_afBranchWindAnchor;
    return Vector3f(a[0], a[1], a[2]);
}

void SpeedTreeWind::SetOption(int32_t option, bool value)
{
    // An index out of range is ignored here and reads as false in GetOption.
    if (option >= 0 && option < kSpeedTreeWindOptionCount)
        m_Configuration.m_abOptions[option] = value;
}

bool SpeedTreeWind::GetOption(int32_t option) const
{
    return option >= 0 && option < kSpeedTreeWindOptionCount && m_Configuration.m_abOptions[option];
}

// Tips the current direction by the anchor offset in y, normalises it and moves that way from the
// stored anchor. With direction (1, 0, 0), offset 1, length 2 and distance scale 0.5, the result
// lies one unit from the anchor, at 45 degrees upwards.
Vector3f SpeedTreeWind::ComputeBranchAnchor() const
{
    const SParams& p = m_Configuration.m_sParams;
    Vector3f direction = m_CurrentDirection;
    direction.y += p.m_fAnchorOffset;
    const Vector3f a = NormalizedOrZero(direction);
    return a * m_Configuration.m_fMaxBranchLevel1Length * p.m_fAnchorDistanceScale + GetBranchAnchor();
}

// Adapts the settings to a tree drawn at another size by multiplying its distances, height and
// anchors. It changes the configuration in place, so repeated calls multiply up and a later
// Transfer stores the scaled values.
void SpeedTreeWind::Scale(float factor)
{
    SParams& p = m_Configuration.m_sParams;
    auto scaleTable = [factor](float (&table)[10]) {
        for (float& value : table)
            value *= factor;
    };
    scaleTable(p.m_afGlobalDistance);
    scaleTable(p.m_afFrondRippleDistance);
    scaleTable(p.m_sBranchLevel1.m_afDistance);
    scaleTable(p.m_sBranchLevel2.m_afDistance);
    scaleTable(p.m_sLeafGroup1.m_afRippleDistance);
    scaleTable(p.m_sLeafGroup2.m_afRippleDistance);
    p.m_fGlobalHeight *= factor;
    m_Configuration.m_fMaxBranchLevel1Length *= factor;
    p.m_fAnchorOffset *= factor;
    for (float& anchor : m_Configuration.m_afBranchWindAnchor)
        anchor *= factor;
    // Roll separation runs against size, so doubling the tree halves it. A factor of zero leaves
    // it unchanged.
    if (factor != 0.0f)
    {
        p.m_sLeafGroup1.m_fRollSeparation /= factor;
        p.m_sLeafGroup2.m_fRollSeparation /= factor;
    }
    p.m_fRollingBranchLightingAdjust /= factor;
}

// Puts the shared generator back to its seed state, which restarts the random sequence for every
// wind in the process.
void SpeedTreeWind::ResetGustRandom()
{
    GetGustRandom() = GustRandom();
}

// Decides whether a new gust starts, then evaluates the gust's rise, hold and fall at time t. A
// new gust may start once the old one has ended or while it holds, but not during its rise or
// fall.
void SpeedTreeWind::UpdateGust(double t, double dt)
{
    const SParams& p = m_Configuration.m_sParams;
    GustRandom& random = GetGustRandom();
    if (t > m_GustEnd || (m_GustRiseEnd < t && t < m_GustFallStart))
    {
        const float r0 = random.Draw();
        // For a positive dt this comes down to 1 - r0 < frequency / 100, so a frequency of 5 gives
        // about a 5% chance per call. With dt = 0, as on the first evaluation, no gust starts.
        if ((1.0f - r0) * dt < double(p.m_fGustFrequency) * dt * double(0.01f))
        {
            m_GustStart = t;
            // The rise begins at the present gust value, so a gust that replaces a holding one
            // does not jump.
            m_GustStartValue = m_Gust;
            const float r1 = random.Draw();
            m_GustTarget = p.m_fGustStrengthMin * r1 + (1.0f - r1) * p.m_fGustStrengthMax;
            // The gust is added to the base strength, so it is capped at what is left up to 1:
            // with a strength of 0.7, a drawn 0.5 becomes 0.3.
            if (m_GustTarget > 1.0 - m_CurrentStrength)
                m_GustTarget = 1.0 - m_CurrentStrength;
            const double g = std::fabs(m_GustTarget - m_CurrentStrength);
            // Base time for the ramps, between half and the full strength response. With a
            // response of 4 and g = 0.5, q is 3; the rise then lasts 3 to 6 and the fall 6 to 9,
            // before their scalars.
            const double q = p.m_fStrengthResponse * 0.5 * (1.0 - g) + p.m_fStrengthResponse * g;
            const double riseScalar = m_GustTarget > m_Gust ? p.m_fGustRiseScalar : p.m_fGustFallScalar;
            // The order of the draws for rise, hold and fall is part of the result: swapping them
            // changes the gusts that follow from the same seed.
            const double r2 = random.Draw();
            m_GustRiseEnd = t + (q * r2 + (1.0 - r2) * 2.0 * q) * riseScalar;
            const double r3 = random.Draw();
            m_GustFallStart = m_GustRiseEnd + p.m_fGustDurationMin * r3 + (1.0 - r3) * p.m_fGustDurationMax;
            const double r4 = random.Draw();
            m_GustEnd = m_GustFallStart + (2.0 * q * r4 + (1.0 - r4) * 3.0 * q) * p.m_fGustFallScalar;
        }
    }
    double gust = m_Gust;
    if (t < m_GustRiseEnd)
    {
        // A logistic curve centred on the middle of the rise: e is about 0.0025 at the start, 0.5
        // halfway and 0.9975 at the end. An empty rise never gets here, so the division has a
        // nonzero base.
        const double f = (t - m_GustStart) / (m_GustRiseEnd - m_GustStart);
        const double e = 1.0 / (1.0 + std::exp(6.0 - 12.0 * f));
        gust = m_GustStartValue * (1.0 - e) + m_GustTarget * e;
    }
    else if (t > m_GustFallStart && m_GustEnd > 0.0 && m_GustFallStart < m_GustEnd)
    {
        // The fall mixes the logistic curve half and half with a straight line. Past m_GustEnd f
        // goes on growing and e exceeds 1, so for a positive target the clamp below brings the
        // gust to 0. Between rise and fall neither branch runs and the gust holds its value.
        const double f = (t - m_GustFallStart) / (m_GustEnd - m_GustFallStart);
        const double e = 0.5 / (1.0 + std::exp(6.0 - 12.0 * f)) + 0.5 * f;
        gust = m_GustTarget * (1.0 - e);
    }
    m_Gust = ClampStrength(float(gust));
}

// Moves the wind to time t and rewrites the constants. The order matters: gust, direction and
// strength come first, because the table sample, the phases and the branch anchor are all taken
// from their results.
void SpeedTreeWind::Advance(bool enabled, double t)
{
    // A last time of -1 marks a wind not yet evaluated. Its first step is 0, so the phases do not
    // leap by the whole clock value.
    const double dt = m_LastTime == -1.0 ? 0.0 : t - m_LastTime;
    // Updated for a disabled wind too, so the time spent disabled is not added to the phases when
    // it is enabled again.
    m_LastTime = t;
    float* c = m_Constants;
    if (!enabled)
    {
        // The anchor length is the one value that survives the reset, so it has to be read before
        // the fill. The components set to 1 are a unit wind direction, the inverse height and
        // height exponent, and the leeward and frond lighting scalars.
        const float anchorLength = c[kWindBranchAnchor * 4 + 3];
        std::fill(c, c + kConstantFloats, 0.0f);
        c[kWindVector * 4] = 1.0f;
        c[kWindGlobal * 4 + 2] = 1.0f;
        c[kWindGlobal * 4 + 3] = 1.0f;
        c[kWindLeaf1Ripple * 4 + 2] = 1.0f;
        c[kWindLeaf2Ripple * 4 + 2] = 1.0f;
        c[kWindFrondRipple * 4 + 3] = 1.0f;
        c[kWindBranchAnchor * 4 + 3] = anchorLength;
        return;
    }
    if (m_GustingEnabled)
        UpdateGust(t, dt);

    // Direction: through the halfway direction, eased at both ends.
    float f = 1.0f;
    if (m_DirectionEnd != m_DirectionStart)
    {
        f = Clamp01(float((t - m_DirectionStart) / (m_DirectionEnd - m_DirectionStart)));
        // Averaging the smooth curve with the straight line softens both ends without bringing the
        // turn to a standstill there: a progress of 0.25 becomes about 0.203.
        f = Smooth(f) * 0.5f + f * 0.5f;
    }
    m_CurrentDirection = NormalizedOrZero(f < 0.5f ? Lerp3(m_OldDirection, m_MidDirection, 2.0f * f) : Lerp3(m_MidDirection, m_TargetDirection, (f - 0.5f) * 2.0f));

    // Strength; an empty interval weighs 1: the new strength is taken at once.
    float w = 1.0f;
    if (m_StrengthEnd != m_StrengthStart)
        w = Smooth(Clamp01(float((t - m_StrengthStart) / (m_StrengthEnd - m_StrengthStart))));
    m_CurrentStrength = m_OldStrength * (1.0f - w) + m_TargetStrength * w;

    // The clamp keeps the sum within the range the tables cover. The gust is not written back to
    // m_CurrentStrength, so the easing is unaffected by it.
    const float strength = ClampStrength(m_CurrentStrength + m_Gust);
    const StrengthSample T = SampleAt(strength);
    const SParams& p = m_Configuration.m_sParams;
    for (int32_t k = 0; k < 10; ++k)
    {
        // The table value is a rate, and the phase grows by rate times dt. Multiplying the rate by
        // the absolute time would make the phase jump whenever the strength changes. The steps are
        // kept for AccumulatePhases.
        m_PhaseDeltas[k] = float(double(T(p.m_afOscillation[k])) * dt);
        m_Phases[k] += m_PhaseDeltas[k];
    }

    auto set = [c](int32_t vector, float x, float y, float z, float w4) {
        c[vector * 4] = x;
        c[vector * 4 + 1] = y;
        c[vector * 4 + 2] = z;
        c[vector * 4 + 3] = w4;
    };
    const SBranchWindLevel& level1 = p.m_sBranchLevel1;
    const SBranchWindLevel& level2 = p.m_sBranchLevel2;
    const SWindGroup& group1 = p.m_sLeafGroup1;
    const SWindGroup& group2 = p.m_sLeafGroup2;
    auto sharpness = [&T](const SWindGroup& group, const float (&rates)[10]) {
        const float rate = T(rates);
        // Divides the sharpness by the twitch rate: sharpness 2 at rate 4 gives 2 * 0.25 * 10 = 5.
        // A rate of practically zero gives 0 instead of a huge quotient.
        return rate < 1.1920929e-7f ? 0.0f : group.m_fTwitchSharpness * (1.0f / rate) * 10.0f;
    };
    // Uses the direction just computed above, so it must not be moved before the direction blend.
    const Vector3f anchor = ComputeBranchAnchor();
    const float anchorLength = Magnitude(anchor);
    // Multiplies a branch level's direction adherence when that level's directional option is on;
    // otherwise the factor is 1.
    const float maxLength = m_Configuration.m_fMaxBranchLevel1Length;

    set(kWindVector, m_CurrentDirection.x, m_CurrentDirection.y, m_CurrentDirection.z, strength);
    set(kWindGlobal, m_Phases[0], T(p.m_afGlobalDistance), p.m_fGlobalHeight != 0.0f ? 1.0f / p.m_fGlobalHeight : 1.0f, p.m_fGlobalHeightExponent);
    set(kWindBranch, m_Phases[1], T(level1.m_afDistance), m_Phases[2], T(level2.m_afDistance));
    set(kWindBranchTwitch, level1.m_fTwitch, level1.m_fTwitchFreqScale, level2.m_fTwitch, level2.m_fTwitchFreqScale);
    set(kWindBranchWhip, T(level1.m_afWhip), T(level2.m_afWhip), 0.0f, 0.0f);
    // The vector holds a unit direction and the length apart, so a zero length is written as zeros
    // instead of being divided by.
    if (anchorLength != 0.0f)
        set(kWindBranchAnchor, anchor.x / anchorLength, anchor.y / anchorLength, anchor.z / anchorLength, anchorLength);
    else
        set(kWindBranchAnchor, 0.0f, 0.0f, 0.0f, 0.0f);
    set(kWindBranchAdherences, T(p.m_afGlobalDirectionAdherence),
        T(level1.m_afDirectionAdherence) * (GetOption(kBranchDirectional1) ? maxLength : 1.0f),
        T(level2.m_afDirectionAdherence) * (GetOption(kBranchDirectional2) ? maxLength : 1.0f), 0.0f);
    set(kWindTurbulences, level1.m_fTurbulence, level2.m_fTurbulence, 0.0f, 0.0f);
    set(kWindLeaf1Ripple, m_Phases[3], T(group1.m_afRippleDistance), group1.m_fLeewardScalar, 0.0f);
    set(kWindLeaf1Tumble, m_Phases[4], T(group1.m_afTumbleFlip), T(group1.m_afTumbleTwist), T(group1.m_afTumbleDirectionAdherence));
    set(kWindLeaf1Twitch, T(group1.m_afTwitchThrow), sharpness(group1, p.m_afOscillation[5]), m_Phases[5], 0.0f);
    set(kWindLeaf2Ripple, m_Phases[6], T(group2.m_afRippleDistance), group2.m_fLeewardScalar, 0.0f);
    set(kWindLeaf2Tumble, m_Phases[7], T(group2.m_afTumbleFlip), T(group2.m_afTumbleTwist), T(group2.m_afTumbleDirectionAdherence));
    set(kWindLeaf2Twitch, T(group2.m_afTwitchThrow), sharpness(group2, p.m_afOscillation[8]), m_Phases[8], 0.0f);
    set(kWindFrondRipple, m_Phases[9], T(p.m_afFrondRippleDistance), p.m_fFrondRippleTile, p.m_fFrondRippleLightingScalar);
}

SpeedTreeWindAsset::SpeedTreeWindAsset(MemoryLabel label, CreationMode mode) : NamedObject(label, mode) {}

// Hands the driver a pointer to the wind inside this asset, so the asset must stay in place until
// CleanupOnMainThread takes the pointer back. Without a driver both steps are skipped.
void SpeedTreeWindAsset::Awake(int32_t mode)
{
    NamedObject::Awake(mode);
    if (SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver())
        driver->RegisterWind(&m_Wind);
}

void SpeedTreeWindAsset::CleanupOnMainThread()
{
    // Unregistering comes before the base class cleanup, so the driver lets go of the wind while
    // the asset is still whole.
    if (SpeedTreeWindDriver* driver = GetSpeedTreeWindDriver())
        driver->UnregisterWind(&m_Wind);
    NamedObject::CleanupOnMainThread();
}

template<class TransferFunction>
void SpeedTreeWindAsset::Transfer(TransferFunction& transfer)
{
    NamedObject::Transfer(transfer);
    transfer.Transfer(m_Wind, "m_Wind");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(SpeedTreeWindAsset)
