/*
 * Evaluates curve values in a mode that may come from another axis, and integrates them once and
 * twice over time. FollowedCurveMode picks a mode the axis has the curves for, and
 * EvaluateCurveInMode or CurveAgeIntegral then takes that mode. CurveAgeIntegral does the costly
 * integration in its constructor, so Evaluate only reads the prepared forms. Missing curves fall
 * back to the scalar or to the maximum curve alone.
 */
#include "Modules/particles/modules/CurveModeEvaluation.h"

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/MathUtility.h"

namespace
{
bool UsesCurves(uint16_t mode)
{
    return mode == kMinMaxCurveCurve || mode == kMinMaxCurveTwoCurves;
}
} // namespace

// The axis takes the lead's mode unless it lacks a curve that mode reads. If the lead uses two
// curves and the axis has only a maximum curve, the axis keeps its own mode.
uint16_t FollowedCurveMode(uint16_t leadMode, const MinMaxCurve& axis)
{
    if (UsesCurves(leadMode) && axis.GetMaxCurveStorage() == nullptr)
        return axis.GetMode();
    if (leadMode == kMinMaxCurveTwoCurves && axis.GetMinCurveStorage() == nullptr)
        return axis.GetMode();
    return leadMode;
}

float EvaluateCurveInMode(const MinMaxCurve& axis, uint16_t mode, bool optimized, float t, float r)
{
    if (mode == kMinMaxCurveTwoConstants)
        return Lerp(axis.GetMinScalar(), axis.GetScalar(), r);
    const MinMaxCurveStorage* maxCurve = axis.GetMaxCurveStorage();
    if (!UsesCurves(mode) || maxCurve == nullptr)
        return axis.GetScalar();
    const MinMaxCurveStorage* minCurve = mode == kMinMaxCurveTwoCurves ? axis.GetMinCurveStorage() : nullptr;
    // Optimized curves are used as stored, so they must already include the scalar; the plain
    // curves below are multiplied by it on each call.
    if (optimized)
    {
        const float upper = maxCurve->optimized.Evaluate(t);
        return minCurve != nullptr ? Lerp(minCurve->optimized.Evaluate(t), upper, r) : upper;
    }
    AnimationCurve::Cache cache;
    const float upper = maxCurve->curve.Evaluate(t, &cache) * axis.GetScalar();
    if (minCurve == nullptr)
        return upper;
    AnimationCurve::Cache minCache;
    return Lerp(minCurve->curve.Evaluate(t, &minCache) * axis.GetScalar(), upper, r);
}

CurveAgeIntegral::CurveAgeIntegral(const MinMaxCurve& axis, uint16_t mode, bool optimized)
    : m_Mode(mode)
    , m_Optimized(optimized)
    , m_TwoCurves(false)
    , m_Scalar(axis.GetScalar())
    , m_MinScalar(axis.GetMinScalar())
    , m_Max()
    , m_Min()
{
    const MinMaxCurveStorage* maxCurve = axis.GetMaxCurveStorage();
    if (!UsesCurves(mode) || maxCurve == nullptr)
    {
        // Without storage nothing is built, so the mode becomes constant and Evaluate never reads
        // the empty forms.
        if (UsesCurves(mode))
            m_Mode = kMinMaxCurveConstant;
        return;
    }
    Build(m_Max, *maxCurve);
    const MinMaxCurveStorage* minCurve = mode == kMinMaxCurveTwoCurves ? axis.GetMinCurveStorage() : nullptr;
    // When the minimum curve is missing, Evaluate uses the maximum alone and ignores r.
    m_TwoCurves = minCurve != nullptr;
    if (m_TwoCurves)
        Build(m_Min, *minCurve);
}

void CurveAgeIntegral::Build(Form& form, const MinMaxCurveStorage& storage)
{
    if (m_Optimized)
    {
        // Integration changes a curve in place, so the single and double integrals each need their
        // own copy.
        form.optimizedSingle = storage.optimized;
        form.optimizedSingle.Integrate();
        form.optimizedDouble = storage.optimized;
        form.optimizedDouble.DoubleIntegrate();
        return;
    }
    form.single.BuildFromCurve(storage.curve, m_Scalar);
    // Must be copied before Integrate, or the second form would start from integrated data.
    form.twice = form.single;
    form.single.Integrate();
    form.twice.DoubleIntegrate();
}

float CurveAgeIntegral::Single(const Form& form, float t) const
{
    return m_Optimized ? form.optimizedSingle.EvaluateIntegral(t) : form.single.EvaluateIntegral(t);
}

float CurveAgeIntegral::Twice(const Form& form, float t) const
{
    return m_Optimized ? form.optimizedDouble.EvaluateDoubleIntegral(t) : form.twice.EvaluateDoubleIntegral(t);
}

void CurveAgeIntegral::Evaluate(float t, float r, float& single, float& twice) const
{
    if (m_Mode == kMinMaxCurveTwoConstants)
    {
        // With limits 1 and 3 and r = 0.5, c is 2; at t = 0.5 the results are 1 and 0.25.
        const float c = Lerp(m_MinScalar, m_Scalar, r);
        single = c * t;
        twice = c * t * t * 0.5f;
        return;
    }
    if (!UsesCurves(m_Mode))
    {
        single = m_Scalar * t;
        twice = m_Scalar * t * t * 0.5f;
        return;
    }
    single = Single(m_Max, t);
    twice = Twice(m_Max, t);
    if (m_TwoCurves)
    {
        // r does not change with t, so blending the two integrals equals integrating the blended
        // curve.
        single = Lerp(Single(m_Min, t), single, r);
        twice = Lerp(Twice(m_Min, t), twice, r);
    }
}
