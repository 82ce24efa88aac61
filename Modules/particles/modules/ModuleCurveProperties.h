#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

// The animated properties most modules share: index 0 is the module's enabled flag,
// then a scalar and a min scalar for each of a list of curves, in order (1 and 2 the
// first curve's, 3 and 4 the second's, ...).

// One property per name, keyed by the CRC-32 of the name; the first is the flag.
inline void RegisterNamedProperties(const char* const* names, int count, dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < count; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), names[i], std::strlen(names[i]))), i, i == 0 });
}

// The value of a curve property (index 1 .. 2 * curveCount); false for another index.
inline bool GetCurveProperty(const MinMaxCurve* const* curves, int curveCount, int index, float& value)
{
    if (index < 1 || index > 2 * curveCount)
        return false;
    const MinMaxCurve& curve = *curves[(index - 1) / 2];
    value = (index % 2) == 1 ? curve.GetScalar() : curve.GetMinScalar();
    return true;
}

// Stores a curve property and rebuilds that curve's optimized form; the curve written,
// or null for another index.
inline MinMaxCurve* SetCurveProperty(MinMaxCurve* const* curves, int curveCount, int index, float value)
{
    if (index < 1 || index > 2 * curveCount)
        return nullptr;
    MinMaxCurve& curve = *curves[(index - 1) / 2];
    if ((index % 2) == 1)
        curve.SetScalar(value);
    else
        curve.SetMinScalar(value);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
    return &curve;
}

// Index 0's rule: on for any value further than 0.001 from 0.
inline bool AnimatedFlag(float value)
{
    return value > 0.001f || value < -0.001f;
}
