/*
 * Keeps a list of sub-emitter entries, each an emitter id with an event type and property flags,
 * and drives the emission of birth targets from living particles. GetSubEmitterSystems turns the
 * list into a compact array of systems grouped by type, with a count for each group.
 * EmitFromBirthSubEmitters instead works from the target entries and birth range in the update
 * data, and computes for each particle the time interval its target must emit over. Fractions of
 * particles still owed are carried between steps in the particle arrays where a slot exists.
 */
#include "Modules/particles/modules/SubModule.h"

#include "Modules/particles/ParticleSystem.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/GameObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
ParticleSystem* ResolveSystem(int32_t emitter)
{
    if (emitter == 0)
        return nullptr;
    Object* object = InstanceIDToObject(emitter);
    // The type check must precede the cast, since an id can belong to an object that is not a
    // particle system.
    return object != nullptr && object->IsDerivedFrom(&ParticleSystem::s_TypeRecord) ? static_cast<ParticleSystem*>(object) : nullptr;
}
}

SubModule::SubModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , subEmitters(label)
{
}

void SubModule::Reset()
{
    SetEnabled(false);
    subEmitters.clear();
}

// A lone entry with no emitter, or one whose id no longer resolves, counts as an empty list. Two
// such entries do not.
bool SubModule::IsPlaceholder() const
{
    return subEmitters.size() == 1 && (subEmitters[0].emitter == 0 || InstanceIDToObject(subEmitters[0].emitter) == nullptr);
}

int32_t SubModule::GetSubEmittersCount() const
{
    return IsPlaceholder() ? 0 : int32_t(subEmitters.size());
}

// Systems without a game object, or whose object is not itself active, are left out. The systems
// array, and properties when not null, need room for as many items as the list has entries, the
// most that can be written.
int32_t SubModule::GetSubEmitterSystems(ParticleSystem** systems, int32_t* properties, int32_t& birthCount, int32_t& collisionCount,
    int32_t& deathCount) const
{
    birthCount = collisionCount = deathCount = 0;
    if (!GetEnabled())
        return 0;
    StackOrTempArray<const SubEmitterData*> kept(subEmitters.size());
    size_t count = 0;
    for (const SubEmitterData& entry : subEmitters)
    {
        ParticleSystem* system = ResolveSystem(entry.emitter);
        GameObject* gameObject = system != nullptr ? system->GetGameObjectPtr() : nullptr;
        if (gameObject != nullptr && gameObject->IsSelfActive())
            kept[count++] = &entry;
    }
    // Sorting by type and then emitter makes each type one contiguous run and puts duplicates side
    // by side, which both the group counts and the duplicate test rely on.
    std::sort(kept.data(), kept.data() + count, [](const SubEmitterData* a, const SubEmitterData* b) {
        return a->type != b->type ? a->type < b->type : a->emitter < b->emitter;
    });
    int32_t k = 0;
    // Each count is the running total k less the groups closed before it. Births 10, 10, 12, then
    // collision 7, then death 9 close at k = 2, 3 and 4, giving counts 2, 1 and 1.
    const auto closeGroup = [&](int32_t type) {
        if (type == kBirth)
            birthCount = k;
        else if (type == kCollision)
            collisionCount = k - birthCount;
        else
            deathCount = k - collisionCount - birthCount;
    };
    for (size_t i = 0; i < count; ++i)
    {
        const SubEmitterData& entry = *kept[i];
        if (i > 0)
        {
            const SubEmitterData& previous = *kept[i - 1];
            // Must run before k advances for the new entry, or that entry would be counted in the
            // previous group.
            if (entry.type != previous.type && (previous.type == kBirth || previous.type == kCollision))
                closeGroup(previous.type);
            if (entry.emitter == previous.emitter && entry.type == previous.type)
                continue;
        }
        if (properties != nullptr)
            properties[k] = entry.properties;
        systems[k] = ResolveSystem(entry.emitter);
        ++k;
    }
    if (k > 0)
    {
        // The group of the last system written closes with its type.
        closeGroup(kept[count - 1]->type);
    }
    return k;
}

// The index counts only entries of this event with a nonzero emitter. For birth 5, death 8, birth
// 0, birth 9, birth index 1 returns 9.
int32_t SubModule::GetSubEmitter(int32_t event, int32_t index) const
{
    int32_t seen = 0;
    for (const SubEmitterData& entry : subEmitters)
    {
        if (entry.type != event || entry.emitter == 0)
            continue;
        if (seen++ == index)
            return entry.emitter;
    }
    return 0;
}

// A match replaces only the emitter and keeps the entry's properties. If the index has no match, a
// new entry without properties goes at the end of the list, whatever the index was.
void SubModule::SetSubEmitter(int32_t event, int32_t index, int32_t emitter)
{
    int32_t seen = 0;
    for (SubEmitterData& entry : subEmitters)
    {
        if (entry.type != event || entry.emitter == 0)
            continue;
        if (seen++ == index)
        {
            entry.emitter = emitter;
            return;
        }
    }
    subEmitters.push_back(SubEmitterData { emitter, event, 0 });
}

void SubModule::AddSubEmitter(int32_t emitter, int32_t event, int32_t properties)
{
    // The placeholder is dropped first so that it does not become a counted entry beside the new
    // one.
    if (IsPlaceholder())
        subEmitters.clear();
    subEmitters.push_back(SubEmitterData { emitter, event, properties });
}

bool SubModule::InheritsSize() const
{
    for (const SubEmitterData& entry : subEmitters)
        if ((entry.properties & SubEmitterData::kInheritSize) != 0)
            return true;
    return false;
}

void SubModule::EmitFromBirthSubEmitters(ParticleSystemUpdateData& data, ParticleArrays& particles, size_t first, size_t end, float dt,
    const float* steps) const
{
    if (first == end || data.birthCount <= 0)
        return;
    const ParticleSystemState& state = *data.state;
    for (int32_t k = 0; k < data.birthCount; ++k)
    {
        const SubEmitterTargetEntry& entry = data.subEmitterTargets[data.birthStart + k];
        // A skipped target still uses up its k, so the accumulator rows of later targets don't
        // shift.
        if (entry.target == nullptr)
            continue;
        ParticleSystem& target = *entry.target;
        const ParticleSystemSettings& settings = target.GetSettings();
        const EmissionModule& emission = target.GetModules().emission;
        const float window = settings.looping ? FLT_MAX : settings.lengthInSec;
        for (size_t i = first; i < end; ++i)
        {
            // Derived from the particle's seed alone, so the particle gets the same delay on every
            // step.
            const float r = ParticleRandomFromSeed(particles.randomSeed[i], 0x34BFA39Au);
            const float delay = EvaluateMinMaxCurve(settings.startDelay, 0.0f, r);
            const float g = particles.invStartLifetime[i];
            // Measured as a fraction of lifetime, with g as one over the lifetime. At 50 percent
            // of a 4 second life with a 1 second delay this is 0.5 - 0.25 = 0.25, and endTime is 1
            // second.
            const float sinceDelay = 0.01f * particles.agePercent[i] - delay * g;
            const float endTime = sinceDelay / g;
            // The negated comparison also rejects NaN. A target that does not loop stops once
            // endTime reaches its length.
            if (!(sinceDelay >= 0.0f) || sinceDelay >= 1.0f || window <= endTime)
                continue;
            const float step = steps != nullptr ? steps[i - first] : dt;
            // The same conversion at the start of the step: in that example a step of 0.1 gives
            // 0.9, so the interval is 0.9 to 1.0. It is negative when the delay ended within this
            // step.
            const float startTime = (0.01f * (particles.agePercent[i] - 100.0f * step * g) - delay * g) / g;

            // The particle's own generator and the fraction it owes this target.
            ParticleEmissionState emit;
            uint32_t words[4];
            // Seeding from the particle and the system gives each particle its own sequence
            // without storing a generator. The unsigned arithmetic wraps on overflow, which is
            // well defined.
            words[0] = particles.randomSeed[i] + state.emissionState.m_Random.GetSeed();
            for (int w = 1; w < 4; ++w)
                words[w] = words[w - 1] * 1812433253u + 1u;
            emit.m_Random.SetState(words);
            const bool stored = k < particles.emitAccumulatorCount;
            if (stored)
                emit.m_ToEmitAccumulated = particles.emitAccumulator[k][i];
            else
            {
                // With no stored slot the fraction is estimated from the total owed so far:
                // scalars 2 and 1 over 1.5 seconds make 4.5, leaving 0.5.
                const float owed = (emission.GetRateOverTime().GetScalar() + emission.GetRateOverDistance().GetScalar()) * endTime;
                emit.m_ToEmitAccumulated = owed - std::floor(owed);
            }
            // The rate and the bursts of the target's emission over the particle's
            // interval, as an event of the core's at the time since the window opened.
            ParticleSystem::SpawnSubEmittersForEvent(emit.m_Random, entry, data, particles, ParticleSystem::kSubEmitterEventBirth,
                data.birthStart + k, startTime, endTime, sinceDelay, &emit, i);
            // Written back after the spawn call, which receives emit by pointer, so the next step
            // continues from the updated remainder.
            if (stored)
                particles.emitAccumulator[k][i] = emit.m_ToEmitAccumulated;
        }
    }
}
