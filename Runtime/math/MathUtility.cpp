/*
 * Refines the SSE reciprocal-square-root estimate with one Newton step.
 */
#include "Runtime/math/MathUtility.h"

#include <algorithm>
#include <xmmintrin.h>

float ApproxReciprocalSqrt(float x)
{
    const float estimate = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    // Without the cap, x = 0 would multiply 0 by infinity and give NaN.
    const float r = std::min(estimate * 0.9999998f, 3.4028235e38f);
    return r * 0.5f * (3.0000002f - x * r * r);
}
