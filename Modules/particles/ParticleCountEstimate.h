#pragma once

#include <cstdint>

class EmissionModule;
class InitialModule;

// The largest number of particles a system's settings can keep alive at once, for
// reserving storage: the continuous rates over the longest lifetime, rounded up, plus
// the largest sum of bursts whose times fall within one lifetime of each other.
uint32_t EstimateMaxParticleCount(const InitialModule& initial, const EmissionModule& emission);
