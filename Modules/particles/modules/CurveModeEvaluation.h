#pragma once

#include "Modules/particles/MinMaxCurve.h"

#include <cstdint>

// Evaluation of a module's axis curves in the mode of the module's lead axis (its x):
// the modules with one curve per axis read all three the way x is stored.

// The mode an axis is evaluated in when the module's lead axis decides: the lead's,
// unless that reads curve storage the axis does not hold, then the axis's own.
uint16_t FollowedCurveMode(uint16_t leadMode, const MinMaxCurve& axis);
// The value of one axis in the given mode at normalised age t with draw r; optimized
// selects the two-segment forms.
float EvaluateCurveInMode(const MinMaxCurve& axis, uint16_t mode, bool optimized, float t, float r);

// The single (I) and double (D) integral over normalised age 0..t of one axis evaluated
// in a given mode, built once per pass and read for each particle.
class CurveAgeIntegral
{
public:
    CurveAgeIntegral(const MinMaxCurve& axis, uint16_t mode, bool optimized);
    void Evaluate(float t, float r, float& single, float& twice) const;

private:
    struct Form
    {
        OptimizedPolynomialCurve optimizedSingle;
        OptimizedPolynomialCurve optimizedDouble;
        PolynomialCurve single;
        PolynomialCurve twice;
    };
    void Build(Form& form, const MinMaxCurveStorage& storage);
    float Single(const Form& form, float t) const;
    float Twice(const Form& form, float t) const;

    uint16_t m_Mode;
    bool m_Optimized;
    bool m_TwoCurves;
    float m_Scalar;
    float m_MinScalar;
    Form m_Max;
    Form m_Min;
};
