#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/objects/NamedObject.h"

#include <cstdint>

// The wind description of SpeedTree trees and its evaluation into the fifteen shader
// vectors with which their shaders move branches, leaves and fronds. Tables with ten
// entries are sampled by wind strength: entry j holds the value at strength j / 9.

struct SBranchWindLevel
{
    static const char* GetTypeString() { return "SBranchWindLevel"; }
    float m_afDistance[10] = {};
    float m_afDirectionAdherence[10] = {};
    float m_afWhip[10] = {};
    float m_fTurbulence = 0.3f;
    float m_fTwitch = 0.75f;
    float m_fTwitchFreqScale = 0.3f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(SBranchWindLevel) == 33 * 4, "a branch level is 33 floats");

struct SWindGroup
{
    static const char* GetTypeString() { return "SWindGroup"; }
    float m_afRippleDistance[10] = {};
    float m_afTumbleFlip[10] = {};
    float m_afTumbleTwist[10] = {};
    float m_afTumbleDirectionAdherence[10] = {};
    float m_afTwitchThrow[10] = {};
    float m_fTwitchSharpness = 20.0f;
    float m_fRollMaxScale = 1.0f;
    float m_fRollMinScale = 1.0f;
    float m_fRollSpeed = 0.3f;
    float m_fRollSeparation = 0.005f;
    float m_fLeewardScalar = 1.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(SWindGroup) == 56 * 4, "a leaf group is 56 floats");

// The tuning parameters; the "stored only" ones are kept and stored but read by nothing.
struct SParams
{
    static const char* GetTypeString() { return "SParams"; }
    float m_fStrengthResponse = 5.0f;
    float m_fDirectionResponse = 2.5f;
    float m_fAnchorOffset = 0.0f;
    float m_fAnchorDistanceScale = 1.0f;
    // Phase rate of oscillator k per second at strength j / 9: [k][j].
    float m_afOscillation[10][10] = {};
    float m_fGlobalHeight = 50.0f;
    float m_fGlobalHeightExponent = 2.0f;
    float m_afGlobalDistance[10] = {};
    float m_afGlobalDirectionAdherence[10] = {};
    SBranchWindLevel m_sBranchLevel1;
    SBranchWindLevel m_sBranchLevel2;
    SWindGroup m_sLeafGroup1;
    SWindGroup m_sLeafGroup2;
    float m_afFrondRippleDistance[10] = {};
    float m_fFrondRippleTile = 10.0f;
    float m_fFrondRippleLightingScalar = 1.0f;
    float m_fRollingNoiseSize = 0.005f;
    float m_fRollingNoiseTwist = 9.0f;
    float m_fRollingNoiseTurbulence = 32.0f;
    float m_fRollingNoisePeriod = 0.4f;
    float m_fRollingNoiseSpeed = 0.05f;
    float m_fRollingBranchFieldMin = 0.5f;
    float m_fRollingBranchLightingAdjust = 0.5f;
    float m_fRollingBranchVerticalOffset = -0.5f;
    float m_fRollingLeafRippleMin = 0.5f;
    float m_fRollingLeafTumbleMin = 0.5f;
    float m_fGustFrequency = 0.0f;
    float m_fGustStrengthMin = 0.5f;
    float m_fGustStrengthMax = 1.0f;
    float m_fGustDurationMin = 1.0f;
    float m_fGustDurationMax = 4.0f;
    float m_fGustRiseScalar = 1.0f;
    float m_fGustFallScalar = 1.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};
static_assert(sizeof(SParams) == 333 * 4, "the parameters are 333 floats");

// The option switches, by index.
enum SpeedTreeWindOption : int32_t
{
    kGlobalWind,
    kGlobalPreserveShape,
    kBranchSimple1,
    kBranchDirectional1,
    kBranchDirectionalFrond1,
    kBranchTurbulence1,
    kBranchWhip1,
    kBranchOscComplex1,
    kBranchSimple2,
    kBranchDirectional2,
    kBranchDirectionalFrond2,
    kBranchTurbulence2,
    kBranchWhip2,
    kBranchOscComplex2,
    kLeafRippleVertexNormal1,
    kLeafRippleComputed1,
    kLeafTumble1,
    kLeafTwitch1,
    kLeafOcclusion1,
    kLeafRippleVertexNormal2,
    kLeafRippleComputed2,
    kLeafTumble2,
    kLeafTwitch2,
    kLeafOcclusion2,
    kFrondRippleOneSided,
    kFrondRippleTwoSided,
    kFrondRippleAdjustLighting,
    kRolling,
    kSpeedTreeWindOptionCount
};

// The stored part of a wind, one block so that it copies as a whole.
struct SpeedTreeWindConfiguration
{
    SParams m_sParams;
    float m_afBranchWindAnchor[3] = {};
    float m_fMaxBranchLevel1Length = 0.0f;
    bool m_abOptions[kSpeedTreeWindOptionCount] = {};
};

// One tree's oscillator phases, accumulated from the wind it uses.
struct SpeedTreeWindPhases
{
    float m_Time = 0.0f;
    bool m_Resync = false;
    float m_Phases[10] = {};
};

// The constant block's vectors, in order.
enum SpeedTreeWindConstant : int32_t
{
    kWindVector,
    kWindGlobal,
    kWindBranch,
    kWindBranchTwitch,
    kWindBranchWhip,
    kWindBranchAnchor,
    kWindBranchAdherences,
    kWindTurbulences,
    kWindLeaf1Ripple,
    kWindLeaf1Tumble,
    kWindLeaf1Twitch,
    kWindLeaf2Ripple,
    kWindLeaf2Tumble,
    kWindLeaf2Twitch,
    kWindFrondRipple,
    kSpeedTreeWindConstantCount
};

// A wind: its configuration, then the run-time state with which it smooths direction
// and strength, draws gusts and advances ten oscillators. A plain record, copied by
// value; one thread at a time drives it.
class SpeedTreeWind
{
public:
    static constexpr int32_t kConstantFloats = kSpeedTreeWindConstantCount * 4;
    // Where each oscillator's phase goes in the constant block (float index).
    static const int32_t kPhaseComponents[10];

    SpeedTreeWind();

    // Starts transitions toward a unit direction and a strength from the last time.
    void SetDirectionAndStrength(const Vector3f& direction, float strength);
    void SetDirectionAndStrengthImmediate(const Vector3f& direction, float strength);
    // One evaluation at time t (seconds); fills the constant block. Switched off, the
    // block holds the neutral values and nothing else moves.
    void Advance(bool enabled, double t);
    void SetLastTime(double t) { m_LastTime = t; }
    bool IsInTransition() const;
    void AccumulatePhases(SpeedTreeWindPhases& phases) const;
    const float* GetShaderConstants() const { return m_Constants; }

    void CopyConfiguration(const SpeedTreeWind& source) { m_Configuration = source.m_Configuration; }
    void SetParams(const SParams& params) { m_Configuration.m_sParams = params; }
    const SParams& GetParams() const { return m_Configuration.m_sParams; }
    SParams& GetParams() { return m_Configuration.m_sParams; }
    void SetGustingEnabled(bool enabled) { m_GustingEnabled = enabled; }
    void SetGustFrequency(float frequency) { m_Configuration.m_sParams.m_fGustFrequency = frequency; }
    void SetBranchAnchor(const Vector3f& anchor, float maxLength);
    Vector3f GetBranchAnchor() const;
    float GetMaxBranchLevel1Length() const { return m_Configuration.m_fMaxBranchLevel1Length; }
    void SetOption(int32_t option, bool value);
    bool GetOption(int32_t option) const;
    // The anchor vector of the constant block, not normalized.
    Vector3f ComputeBranchAnchor() const;
    // Multiplies every distance-like parameter by the factor.
    void Scale(float factor);

    // The configuration as stored under "m_Wind".
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "SpeedTreeWind"; }

    // The process-wide gust generator back at its first-use state (tests and tools that
    // need reproducible gusts).
    static void ResetGustRandom();

    SpeedTreeWindConfiguration m_Configuration;

    float m_CurrentStrength = 0.0f;
    Vector3f m_CurrentDirection;
    double m_LastTime = -1.0;
    bool m_GustingEnabled = false;
    float m_Gust = 0.0f;
    double m_GustTarget = 0.0;
    double m_GustRiseEnd = 0.0;
    double m_GustEnd = 0.0;
    double m_GustStart = 0.0;
    double m_GustStartValue = 1.0;
    double m_GustFallStart = 0.0;
    float m_TargetStrength = 0.0f;
    double m_StrengthStart = 0.0;
    double m_StrengthEnd = 0.0;
    float m_OldStrength = 0.0f;
    Vector3f m_TargetDirection;
    Vector3f m_MidDirection;
    double m_DirectionStart = 0.0;
    double m_DirectionEnd = 0.0;
    Vector3f m_OldDirection;
    float m_PhaseDeltas[10] = {};
    float m_Phases[10] = {};
    float m_Constants[kConstantFloats] = {};

private:
    void UpdateGust(double t, double dt);
};

// The asset a Tree references for its SpeedTree wind (class 228). Awake registers its
// wind with the process-wide wind driver, clean-up takes it out.
class SpeedTreeWindAsset final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 228;

    SpeedTreeWindAsset(MemoryLabel label, CreationMode mode);
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CleanupOnMainThread() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    SpeedTreeWind m_Wind;
};
