#pragma once

#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ParticleSystem;
struct ParticleArrays;
struct ParticleSystemUpdateData;

inline constexpr char kSubEmitterReferenceTypeString[] = "PPtr<ParticleSystem>";

// One sub-emitter: the target system (0 for none), when it emits (0 birth, 1
// collision, 2 death) and what its particles take over from the parent particle
// (bits 1 colour, 2 size, 4 rotation, 8 lifetime).
struct SubEmitterData
{
    static const char* GetTypeString() { return "SubEmitterData"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        TransferModuleReference<kSubEmitterReferenceTypeString>(transfer, emitter, "emitter");
        transfer.Transfer(type, "type");
        transfer.Transfer(properties, "properties");
        // The first stored form had no lifetime to inherit.
        if constexpr (TransferFunction::IsSafeReading())
            if (transfer.IsVersionAtMost(1))
                properties &= ~kInheritLifetime;
    }

    static constexpr int32_t kInheritColor = 1;
    static constexpr int32_t kInheritSize = 2;
    static constexpr int32_t kInheritRotation = 4;
    static constexpr int32_t kInheritLifetime = 8;

    int32_t emitter = 0;
    int32_t type = 0;
    int32_t properties = 0;
};

// Sub-emitters: other particle systems that emit on behalf of this system's particles
// while they live, when they collide and when they die.
class SubModule : public ParticleSystemModule
{
public:
    explicit SubModule(MemoryLabel label = kMemParticles);

    enum Event : int32_t
    {
        kBirth = 0,
        kCollision = 1,
        kDeath = 2,
    };

    // Disabled, the list emptied (its storage kept).
    void Reset();

    // The systems the module emits into, main thread: those of enabled entries whose
    // system lives on an active GameObject, grouped birth, collision, death and within
    // a group by instance id, an emitter named twice for one event once. systems (and
    // properties when given) need room for one per entry; the counts of the three
    // groups are set; the number written is returned (0 when disabled).
    int32_t GetSubEmitterSystems(ParticleSystem** systems, int32_t* properties, int32_t& birthCount, int32_t& collisionCount, int32_t& deathCount) const;
    // The entries, where a single entry naming no system is an empty list.
    int32_t GetSubEmittersCount() const;
    // The emitter of the index-th entry of the event naming a system, 0 for none.
    int32_t GetSubEmitter(int32_t event, int32_t index) const;
    // That entry's emitter changed, or a new entry of the event when there is none.
    void SetSubEmitter(int32_t event, int32_t index, int32_t emitter);
    // A new entry; a single entry naming no system is replaced.
    void AddSubEmitter(int32_t emitter, int32_t event, int32_t properties);
    // Whether any entry hands its parent's size on.
    bool InheritsSize() const;
    // The birth targets of the update emit for the live particles first..end that are
    // inside their window: past the target's start delay, within its duration (unless
    // it loops) and the particle's start lifetime. dt is the step, or with steps each
    // particle's own (steps[i - first]: new particles have lived part of theirs). The
    // fraction of a particle owed is kept per particle for the first two targets.
    // Update job.
    void EmitFromBirthSubEmitters(ParticleSystemUpdateData& data, ParticleArrays& particles, size_t first, size_t end, float dt,
        const float* steps = nullptr) const;

    dynamic_array<SubEmitterData> subEmitters;

    static const char* GetTypeString() { return "SubModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        TransferEnabled(transfer);
        transfer.Transfer(subEmitters, "subEmitters");
        transfer.Align();
        if constexpr (TransferFunction::IsSafeReading())
            if (transfer.IsVersionAtMost(1))
                UpgradeSixReferences(transfer);
    }

private:
    bool IsPlaceholder() const;
    // The first stored form: two birth, two collision and two death references.
    template<typename TransferFunction>
    void UpgradeSixReferences(TransferFunction& transfer)
    {
        static const char* const kNames[6] = { "subEmitterBirth", "subEmitterBirth1", "subEmitterCollision", "subEmitterCollision1", "subEmitterDeath",
            "subEmitterDeath1" };
        subEmitters.clear();
        for (int i = 0; i < 6; ++i)
        {
            int32_t emitter = 0;
            TransferModuleReference<kSubEmitterReferenceTypeString>(transfer, emitter, kNames[i]);
            if (emitter != 0)
                subEmitters.push_back(SubEmitterData { emitter, i / 2, 0 });
        }
        if (subEmitters.empty())
            subEmitters.push_back(SubEmitterData {});
    }
};
