/*
 * Estimates how many particles can be alive at once: steady emission over one lifetime, plus the
 * largest sum of bursts less than or exactly one lifetime apart.
 */
#include "Modules/particles/ParticleCountEstimate.h"

#include "Modules/particles/modules/EmissionModule.h"
#include "Modules/particles/modules/InitialModule.h"

#include <algorithm>
#include <cmath>

uint32_t EstimateMaxParticleCount(const InitialModule& initial, const EmissionModule& emission)
{
    float lifetimeMin = 0, lifetimeMax = 0;
    initial.startLifetime.GetValueRange(lifetimeMin, lifetimeMax);
    float timeMin = 0, timeMax = 0, distanceMin = 0, distanceMax = 0;
    emission.GetRateOverTime().GetValueRange(timeMin, timeMax);
    emission.GetRateOverDistance().GetValueRange(distanceMin, distanceMax);
    const auto roundUp = [](double value) {
        const double whole = std::trunc(value);
        return whole < value ? whole + 1.0 : whole;
    };
    const double low = roundUp(double(timeMin + distanceMin) * double(lifetimeMin));
    const double high = roundUp(double(timeMax + distanceMax) * double(lifetimeMax));
    double estimate = std::max(low, high);
    // Negated so that a NaN, as from rate 0 times an infinite lifetime, also becomes 0.
    if (!(estimate > 0.0))
        estimate = 0.0;

    double bursts = 0.0;
    for (int i = 0; i < emission.GetBurstCount(); ++i)
    {
        const float window = emission.GetBurst(i).time + lifetimeMax;
        double sum = emission.GetBurst(i).countCurve.GetScalar();
        // Stopping at the first later burst relies on ascending times. With lifetime 2 and bursts
        // of 10 at 0, 1 and 3, the sums are 20, 20 and 10.
        for (int j = i + 1; j < emission.GetBurstCount() && !(emission.GetBurst(j).time > window); ++j)
            sum += emission.GetBurst(j).countCurve.GetScalar();
        bursts = std::max(bursts, sum);
    }
    const double total = estimate + bursts;
    // Saturates because converting an out-of-range double is undefined.
    return total >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(total);
}
