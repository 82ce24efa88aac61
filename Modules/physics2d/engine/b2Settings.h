#pragma once

#include <cstdint>

// Fixed constants, global tuning values and the memory and text routes of the 2D
// rigid-body engine. The engine is single-threaded: none of this is locked.

constexpr float b2_epsilon = 1.1920929e-7f;
constexpr float b2_epsilonSquared = 1.4210855e-14f;
constexpr float b2_pi = 3.1415927f;
constexpr float b2_twoPi = 6.2831855f;
constexpr float b2_invTwoPi = 0.15915494f;

constexpr float b2_linearSlop = 0.005f;
constexpr float b2_angularSlop = 0.03490659f;
constexpr int b2_maxPolygonVertices = 8;
constexpr int b2_maxManifoldPoints = 2;
constexpr float b2_fatMargin = 0.1f;
constexpr float b2_displacementMultiplier = 2.0f;
constexpr float b2_weldDistanceSquared = 6.25e-6f;
constexpr float b2_faceTolerance = 0.0005f;
constexpr float b2_overlapDistance = 10.0f * b2_epsilon;
constexpr float b2_segmentSlop = 100.0f * b2_epsilon;

// The eleven tuning values (radians where the settings speak of degrees) and the two
// squares derived from them. The 2D settings write them all at once through
// b2ApplyTuningValues; the engine only reads them.
struct b2TuningValues
{
    float contactOffset = 0.01f;          // polygon skin radius
    float velocityThreshold = 1.0f;
    float maxLinearCorrection = 0.2f;
    float maxAngularCorrection = 0.13962634f;
    float maxTranslationSpeed = 100.0f;
    float maxRotationSpeed = 157.07964f;
    float baumgarteScale = 0.2f;
    float baumgarteImpactScale = 0.75f;
    float timeToSleep = 0.5f;
    float linearSleepTolerance = 0.01f;
    float angularSleepTolerance = 0.03490659f;
    // Derived: kept equal to the squares of the two speeds above.
    float maxTranslationSpeedSquared = 100.0f * 100.0f;
    float maxRotationSpeedSquared = 157.07964f * 157.07964f;
};

extern b2TuningValues g_b2Tuning;

// Replaces every tuning value and recomputes the squares.
void b2ApplyTuningValues(const b2TuningValues& values);

// General allocation under the memory label "Physics2D" (alignment 16). Exhaustion is
// handled by the memory manager's out-of-memory report, never by a null result.
void* b2Alloc(int32_t size);
void b2Free(void* ptr);

// Called on every b2Alloc with the requested size (tests count allocations through
// it); null by default. Returns the previous hook.
using b2AllocHookFunction = void (*)(int32_t size);
b2AllocHookFunction b2SetAllocHook(b2AllocHookFunction hook);

// printf-style text to standard output; the world and joint dumps write through it.
void b2Print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
