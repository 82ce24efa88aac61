#include "Modules/particles/ParticleRemoval.h"

#include "Modules/particles/ParticleArrays.h"

void ParticleKillContext::KillParticle(ParticleArrays& particles, size_t index, size_t& liveCount)
{
    if (index >= liveCount)
        return;
    --liveCount;
    if (index != liveCount)
        particles.CopyParticle(index, liveCount);
}

void RemoveDeadParticles(size_t& liveCount, bool keepWithTrail, ParticleKillContext& context, ParticleArrays& particles, size_t first,
    int32_t* counter)
{
    size_t index = first;
    while (index < liveCount)
    {
        bool candidates[4] = {};
        bool any = false;
        for (size_t k = 0; k < 4; ++k)
        {
            const size_t i = index + k;
            candidates[k] = i < liveCount && particles.agePercent[i] > 100.0f;
            any |= candidates[k];
        }
        if (!any)
        {
            index += 4;
            continue;
        }
        bool killed = false;
        for (size_t k = 4; k-- > 0;)
        {
            if (!candidates[k])
                continue;
            // The storage keeps no trail points yet, so nothing is kept for a trail.
            const bool hasTrailPoints = false;
            if (keepWithTrail && hasTrailPoints)
                continue;
            context.KillParticle(particles, index + k, liveCount);
            killed = true;
            if (counter != nullptr && *counter > 0)
                --*counter;
        }
        if (!killed)
            index += 4;
    }
    particles.Resize(liveCount);
}
