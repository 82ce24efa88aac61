#pragma once

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

// The two-segment cubic that stands in for a simple curve (at most three keys over
// 0..1) so that particle code evaluates it without a key search, four particles at
// a time. Segment i is ((a u + b) u + c) u + d with u measured from its start;
// segment 0 starts at 0, segment 1 at splitTime. The coefficients already hold the
// owning value's scalar.
struct OptimizedPolynomialCurve
{
    float segments[2][4];
    float splitTime;
    // Written only by double integration of the closed-form simulation.
    float segment0Integral;

    // False (and nothing written) for more than three keys, or when the first and last
    // keys are not within 1e-4 of times 0 and 1.
    bool BuildFromCurve(const AnimationCurve& curve, float scale);
    // Segment 1 for splitTime < t, else segment 0 (t equal to splitTime included).
    float Evaluate(float t) const;
    void EvaluateX4(const float t[4], float out[4]) const;

    // In-place integration of a fresh form (each applied once): afterwards
    // EvaluateIntegral, or EvaluateDoubleIntegral, gives the integral over 0..t.
    void Integrate();
    void DoubleIntegrate();
    float EvaluateIntegral(float t) const;
    float EvaluateDoubleIntegral(float t) const;
    // (min, max) over t in 0..1 of the integrated form, both starting at the value 0 at
    // t = 0: the single integral at its stationary points and segment ends, the double
    // integral sampled at twenty evenly spaced times.
    void GetIntegralRange(float& min, float& max) const;
    void GetDoubleIntegralRange(float& min, float& max) const;
};

// The fit test of the eight-segment closed-form curves: 0 fits; 1 the first key is
// not at 0 and the curve wraps (ping-pong or loop) before it; 2 the same for the last
// key at 1 and the wrap after it; 3 more than eight segments would be needed.
struct PolynomialCurve
{
    static constexpr int kMaxSegments = 8;
    static int Validate(const AnimationCurve& curve);

    // The eight-segment form of a curve that passed Validate, its coefficients times
    // scale: a constant lead-in before a first key past 0 and a constant tail after a
    // last key before 1; the last segment ends at 1.01.
    void BuildFromCurve(const AnimationCurve& curve, float scale);
    // Turns every segment into its integral's form and fills integrationCache; the
    // integral at t is then EvaluateIntegral(t). Applied once to a fresh form.
    void Integrate();
    float EvaluateIntegral(float t) const;
    // The twice-integrated form of a fresh form (instead of Integrate); the double
    // integral at t is then EvaluateDoubleIntegral(t).
    void DoubleIntegrate();
    float EvaluateDoubleIntegral(float t) const;
    // Ranges over 0..1 of the integrated and twice-integrated forms, as for the
    // two-segment form.
    void GetIntegralRange(float& min, float& max) const;
    void GetDoubleIntegralRange(float& min, float& max) const;

    float segments[kMaxSegments][4];
    float integrationCache[kMaxSegments];
    float doubleIntegrationCache[kMaxSegments];
    float segmentEnds[kMaxSegments];
    int32_t segmentCount;
};

// The integral over 0..t of an optimized form (not integrated in place):
// m Q0(m) + l Q1(l), m = min(t, splitTime), l = max(0, t - splitTime), Q the cubic's
// integral divided by its variable.
float IntegrateOptimizedCurve(const OptimizedPolynomialCurve& curve, float t);

class MinMaxCurve;

// The forms of both curves of one value for closed-form code: the max curve's first,
// then the min curve's (a copy of the first unless the value blends two curves).
struct DualOptimizedPolynomialCurve
{
    // Only for a value whose isOptimized flag is set.
    void InitFromMinMaxCurve(const MinMaxCurve& value);
    void Integrate();
    void DoubleIntegrate();
    // The union of both members' ranges.
    void GetIntegralRange(float& min, float& max) const;
    void GetDoubleIntegralRange(float& min, float& max) const;

    OptimizedPolynomialCurve maxCurve;
    OptimizedPolynomialCurve minCurve;
};

struct DualPolynomialCurve
{
    // For a value that passes FitsPolynomialForm.
    void InitFromMinMaxCurve(const MinMaxCurve& value);
    void Integrate();
    void DoubleIntegrate();
    void GetIntegralRange(float& min, float& max) const;
    void GetDoubleIntegralRange(float& min, float& max) const;

    PolynomialCurve maxCurve;
    PolynomialCurve minCurve;
};

// Widens (min, max) by the values the curve takes over its keys: the first key's
// value, the end of every segment and every interior zero-slope point of a segment's
// cubic. No keys leave the range as it is.
void GetCurveValueRange(float& min, float& max, const AnimationCurve& curve);

// One curve of a MinMaxCurve with its optimized form, one 16-byte aligned block.
struct MinMaxCurveStorage
{
    explicit MinMaxCurveStorage(MemoryLabel label);

    AnimationCurve curve;
    alignas(16) OptimizedPolynomialCurve optimized;
};

enum MinMaxCurveMode : uint16_t
{
    kMinMaxCurveConstant = 0,
    kMinMaxCurveCurve = 1,
    kMinMaxCurveTwoCurves = 2,
    kMinMaxCurveTwoConstants = 3,
};

// The scalar value of every varying particle setting: a constant, a curve over
// normalised time scaled by scalar, a random blend of two such curves, or a random
// choice between two constants. Curve storage is allocated lazily with the value's
// label and kept (never shrunk) until the value is destroyed, so mode changes do not
// allocate twice. Owned by its component, with no lock: it is written while loading
// or by the main thread after the system's jobs are synchronised, and jobs only read
// it (evaluation writes nothing in it).
//
// Every writer of scalar, a curve or the mode stores RebuildOptimizedCurves() into
// the isOptimized flag.
class MinMaxCurve
{
public:
    // Constant 1, no storage.
    explicit MinMaxCurve(MemoryLabel label = kMemParticles);
    MinMaxCurve(const MinMaxCurve& other);
    MinMaxCurve& operator=(const MinMaxCurve& other);
    ~MinMaxCurve();

    // Mode and both constants set to value; curves the mode uses get the ramp (0, 0)
    // to (1, 1); existing curves first take the flat shape of the new value.
    void Reset(uint16_t mode, float value);
    // Two flat keys at 0 and 1: level 1 when the constant (scalar, minScalar) is not
    // within 1e-6 of 0, else level 0. The curve's storage must exist.
    void SetFlatMaxCurve();
    void SetFlatMinCurve();
    // Builds the optimized forms the mode uses, allocating missing curves; the result
    // is what isOptimized should hold (false for the constant modes).
    bool RebuildOptimizedCurves();
    // Whether the closed-form simulation can integrate this value.
    bool FitsPolynomialForm() const;
    // The range used for bounds; see the evaluation modes.
    void GetValueRange(float& min, float& max) const;
    // Ranges over normalised time 0..1 of the value's integral and double integral:
    // a constant c gives (0, c) (c / 2 for the double integral), two constants their
    // own pair without 0, curves their polynomial forms' ranges (the scalar included).
    void GetIntegralRange(float& min, float& max) const;
    void GetDoubleIntegralRange(float& min, float& max) const;

    uint16_t GetMode() const { return m_MinMaxState; }
    // Only the mode is written; callers rebuild afterwards.
    void SetMode(uint16_t mode) { m_MinMaxState = mode; }
    float GetScalar() const { return m_Scalar; }
    void SetScalar(float value) { m_Scalar = value; }
    float GetMinScalar() const { return m_MinScalar; }
    void SetMinScalar(float value) { m_MinScalar = value; }
    bool IsOptimized() const { return (m_Flags & kOptimizedBit) != 0; }
    void SetOptimized(bool optimized) { m_Flags = uint8_t(optimized ? (m_Flags | kOptimizedBit) : (m_Flags & ~kOptimizedBit)); }
    MemoryLabel GetLabel() const { return m_Label; }

    // Null until a mode or a writer needs the curve.
    MinMaxCurveStorage* GetMaxCurveStorage() const { return m_MaxCurve; }
    MinMaxCurveStorage* GetMinCurveStorage() const { return m_MinCurve; }
    // The curve, allocated (flat) first when missing. Callers that edit it rebuild.
    AnimationCurve& EditMaxCurve();
    AnimationCurve& EditMinCurve();

    static const char* GetTypeString() { return "MinMaxCurve"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    static constexpr uint8_t kOptimizedBit = 1;

    MinMaxCurveStorage* AllocateStorage() const;
    void FreeStorage(MinMaxCurveStorage*& storage);
    void CopyStorage(MinMaxCurveStorage*& destination, const MinMaxCurveStorage* source);
    void EnsureMaxCurve();
    void EnsureMinCurve();
    // Whether the mode reads the curve.
    bool UsesMaxCurve() const { return m_MinMaxState == kMinMaxCurveCurve || m_MinMaxState == kMinMaxCurveTwoCurves; }
    bool UsesMinCurve() const { return m_MinMaxState == kMinMaxCurveTwoCurves; }
    template<typename TransferFunction>
    void TransferCurve(TransferFunction& transfer, bool used, bool isMax, const char* name);

    MemoryLabel m_Label;
    uint16_t m_MinMaxState;
    uint8_t m_Flags;
    float m_MinScalar;
    float m_Scalar;
    MinMaxCurveStorage* m_MinCurve;
    MinMaxCurveStorage* m_MaxCurve;
};

// The linear map taking lo to 0 and hi to 1 (by-speed modules evaluate their curves
// at speed * scale + offset); when hi and lo are within 1e-9, scale = lo and
// offset = -lo * lo.
void RangeToScaleOffset(float lo, float hi, float& scale, float& offset);

// Value at normalised time t with the per-particle random r in [0, 1): the optimized
// forms when isOptimized is set, else the full curves (evaluated without touching
// their caches, so jobs may share the value).
float EvaluateMinMaxCurve(const MinMaxCurve& value, float t, float r);
// The same for four particles.
void EvaluateMinMaxCurveX4(const MinMaxCurve& value, const float t[4], const float r[4], float out[4]);

struct MinMaxAABB;
// Grows box by other, coordinate by coordinate; a NaN in other leaves the box's value.
void EncapsulateMinMaxAABB(MinMaxAABB& box, const MinMaxAABB& other);

template<typename TransferFunction>
void MinMaxCurve::TransferCurve(TransferFunction& transfer, bool used, bool isMax, const char* name)
{
    if (used)
    {
        if (isMax)
            EnsureMaxCurve();
        else
            EnsureMinCurve();
        AnimationCurve& curve = (isMax ? m_MaxCurve : m_MinCurve)->curve;
        transfer.Transfer(curve, name);
        return;
    }
    // A curve the mode does not use is written empty and read into a temporary.
    AnimationCurve temporary(m_Label);
    transfer.Transfer(temporary, name);
}

// Version 2. Version 1 stored the two constants of mode 3 as the first keys of its
// curves, scaled by the stored scalar.
template<typename TransferFunction>
void MinMaxCurve::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_MinMaxState, "minMaxState");
    transfer.Align();
    transfer.Transfer(m_Scalar, "scalar");
    transfer.Transfer(m_MinScalar, "minScalar");
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1) && m_MinMaxState == kMinMaxCurveTwoConstants)
        {
            const float storedScalar = m_Scalar;
            AnimationCurve minCurve(m_Label);
            transfer.Transfer(minCurve, "minCurve");
            m_MinScalar = minCurve.GetKeyCount() > 0 ? minCurve.GetKey(0).value * storedScalar : 0.0f;
            AnimationCurve maxCurve(m_Label);
            transfer.Transfer(maxCurve, "maxCurve");
            if (transfer.DidReadLastField())
                m_Scalar = maxCurve.GetKeyCount() > 0 ? maxCurve.GetKey(0).value * storedScalar : 0.0f;
            SetOptimized(RebuildOptimizedCurves());
            return;
        }
    }
    TransferCurve(transfer, UsesMaxCurve(), true, "maxCurve");
    TransferCurve(transfer, UsesMinCurve(), false, "minCurve");
    if constexpr (TransferFunction::IsReading())
        SetOptimized(RebuildOptimizedCurves());
    else if constexpr (!TransferFunction::IsWriting() && !TransferFunction::IsGeneratingTypeTree())
    {
        // The reference remap holds no references: it only makes the storage the mode
        // needs exist.
        if (UsesMaxCurve())
            EnsureMaxCurve();
        if (UsesMinCurve())
            EnsureMinCurve();
    }
}
