// The native side of QuarnEngine.Random: the process-wide scripting generator.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"

#include <cmath>

using namespace binding;

namespace
{
// Feeds QuarnEngine.Random from one shared generator: seeding, saving and restoring its state,
// plain draws, and random points and rotations built from GetFloat. Each draw moves the shared
// state on, so the number and order of draws in a function decide what later calls return for a
// given seed; changing either alters seeded sequences.
constexpr float kTwoPi = 6.2831855f;

Rand& Generator() { return GetScriptingRand(); }

// Also registered as set_seed. The cast keeps the bits, so seed -1 goes in as 4294967295.
void Random_InitState(int32_t seed) { Generator().InitState(uint32_t(seed)); }
int32_t Random_get_seed() { return int32_t(Generator().GetSeed()); }
void Random_INTERNAL_get_state(uint32_t* state) { Generator().GetState(state); }
void Random_INTERNAL_set_state(const uint32_t* state) { Generator().SetState(state); }
float Random_get_value() { return Generator().GetFloat(); }
float Random_Range(float min, float max) { return Generator().RangedFloat(min, max); }
int32_t Random_RandomRangeInt(int32_t min, int32_t max) { return Generator().RangedInt(min, max); }

Vector3f OnUnitSphere(Rand& random)
{
    // A height drawn evenly from -1 to 1 spreads points evenly over the sphere's area. The circle
    // at that height then gives the radius: z 0.6 gives 0.8.
    const float z = 1.0f - 2.0f * random.GetFloat();
    const float angle = (1.0f - random.GetFloat()) * kTwoPi;
    const float radius = std::sqrt(1.0f - z * z);
    return Vector3f(radius * std::cos(angle), radius * std::sin(angle), z);
}

void Random_INTERNAL_get_onUnitSphere(Vector3f* out) { *out = OnUnitSphere(Generator()); }

void Random_INTERNAL_get_insideUnitSphere(Vector3f* out)
{
    Rand& random = Generator();
    // Two draws give the direction and a third the distance. The cube root evens out the volume: a
    // draw of 0.125 gives distance 0.5, and that smaller ball holds an eighth of the volume.
    const Vector3f point = OnUnitSphere(random);
    *out = point * std::pow(random.GetFloat(), 0.33333334f);
}

void Random_GetRandomUnitCircle(Vector2f* out)
{
    Rand& random = Generator();
    const float angle = (1.0f - random.GetFloat()) * kTwoPi;
    // The square root evens out the area: a draw of 0.75 leaves 0.25 and gives radius 0.5, which
    // bounds a quarter of the disc.
    const float radius = std::sqrt(1.0f - random.GetFloat());
    *out = Vector2f(radius * std::cos(angle), radius * std::sin(angle));
}

void Random_INTERNAL_get_rotation(Quaternionf* out)
{
    Rand& random = Generator();
    float q[4];
    for (float& component : q)
        component = 1.0f - 2.0f * random.GetFloat();
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Four components near zero have no usable direction, and the division below needs a length
    // above zero.
    if (length < 0.00001f)
    {
        *out = Quaternionf::identity;
        return;
    }
    // q and -q are the same rotation, so the flip only settles on the form with w at 0 or above.
    const float sign = q[3] < 0.0f ? -1.0f : 1.0f;
    *out = Quaternionf(sign * q[0] / length, sign * q[1] / length, sign * q[2] / length, sign * q[3] / length);
}

void Random_INTERNAL_get_rotationUniform(Quaternionf* out)
{
    Rand& random = Generator();
    const float u1 = 1.0f - random.GetFloat();
    const float a1 = (1.0f - random.GetFloat()) * kTwoPi;
    const float a2 = (1.0f - random.GetFloat()) * kTwoPi;
    // The squares of the two radii add up to 1, so q needs no normalising: u1 0.36 gives 0.8 and
    // 0.6.
    const float r1 = std::sqrt(1.0f - u1);
    const float r2 = std::sqrt(u1);
    Quaternionf q(r1 * std::sin(a1), r1 * std::cos(a1), r2 * std::sin(a2), r2 * std::cos(a2));
    if (q.w < 0.0f)
        q = Quaternionf(-q.x, -q.y, -q.z, -q.w);
    *out = q;
}

const InternalCallEntry kRandomCalls[] = {
    {"QuarnEngine.Random::InitState", Fn(Random_InitState)},
    {"QuarnEngine.Random::get_seed", Fn(Random_get_seed)},
    {"QuarnEngine.Random::set_seed", Fn(Random_InitState)},
    {"QuarnEngine.Random::INTERNAL_get_state", Fn(Random_INTERNAL_get_state)},
    {"QuarnEngine.Random::INTERNAL_set_state", Fn(Random_INTERNAL_set_state)},
    {"QuarnEngine.Random::Range", Fn(Random_Range)},
    {"QuarnEngine.Random::RandomRangeInt", Fn(Random_RandomRangeInt)},
    {"QuarnEngine.Random::get_value", Fn(Random_get_value)},
    {"QuarnEngine.Random::INTERNAL_get_insideUnitSphere", Fn(Random_INTERNAL_get_insideUnitSphere)},
    {"QuarnEngine.Random::INTERNAL_get_onUnitSphere", Fn(Random_INTERNAL_get_onUnitSphere)},
    {"QuarnEngine.Random::GetRandomUnitCircle", Fn(Random_GetRandomUnitCircle)},
    {"QuarnEngine.Random::INTERNAL_get_rotation", Fn(Random_INTERNAL_get_rotation)},
    {"QuarnEngine.Random::INTERNAL_get_rotationUniform", Fn(Random_INTERNAL_get_rotationUniform)},
};
// Adding or removing a row means changing this count too, or the build stops.
static_assert(sizeof(kRandomCalls) / sizeof(kRandomCalls[0]) == 13, "the Random binding file holds 13 calls");
} // namespace

void RegisterRandomBindings()
{
    RegisterTable(kRandomCalls);
}
