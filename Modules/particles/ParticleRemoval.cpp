/*
 * Compacts the particle storage by overwriting each dead particle with the last live one, so the
 * live particles stay contiguous in [0, liveCount) while their order changes.
 */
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
        // The group is examined again after a kill, so an override of KillParticle has to lower
        // liveCount or the loop would not end.
        bool killed = false;
        for (size_t k = 4; k-- > 0;)
        {
            if (!candidates[k])
                continue;
            const ParticleTrailHistory& history = particles.trailHistory;
            const size_t i = index + k;
            // Past history.covered there is no trail record to read, and such a particle is
            // removed like one without points.
            if (keepWithTrail && i < history.covered && history.count[i] > 0)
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
