#pragma once

#include <cstddef>
#include <cstdint>

struct ParticleArrays;

// How the update kills a particle. The plain kill moves the last live particle into
// its place and lowers the live count; the particle system's own context adds its
// death events (sub-emitters) first.
class ParticleKillContext
{
public:
    virtual ~ParticleKillContext() = default;
    virtual void KillParticle(ParticleArrays& particles, size_t index, size_t& liveCount);
};

// Removes the particles past the end of their lives (age above 100, strictly) from
// first (a multiple of 4) on, four at a time, highest index of a group first; a group
// that lost particles is looked at again, since the ones moved in may be dead too.
// keepWithTrail keeps dead particles whose trail still holds points. counter, when
// given and above 0, drops by one per kill. The storage ends resized to the count.
// Runs in its system's update job.
void RemoveDeadParticles(size_t& liveCount, bool keepWithTrail, ParticleKillContext& context, ParticleArrays& particles, size_t first,
    int32_t* counter);
