#pragma once

#include "Modules/particles/ParticleEvents.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// One particle as scripts read and write it, 120 bytes in the managed layout.
struct ParticleSystemParticle
{
    float position[3];
    float velocity[3];
    float animatedVelocity[3];
    float inheritedVelocity[3];
    float axisOfRotation[3];
    float rotation[3];
    float angularVelocity[3];
    float startSize[3];
    uint8_t color[4];
    uint32_t randomSeed;
    float remainingLifetime;
    float startLifetime;
    float emitAccumulator[2];
};
static_assert(sizeof(ParticleSystemParticle) == 120, "the managed particle record is 120 bytes");

// The parameters of an emission from a script: a particle record and which of its
// values the script set (the rest come from the system's settings), in the managed
// layout of 130 bytes (offsets 120 to 129 hold the flags).
struct ParticleSystemEmitParams
{
    enum Flag
    {
        kPositionSet = 0,
        kVelocitySet,
        kAxisOfRotationSet,
        kRotationSet,
        kAngularVelocitySet,
        kStartSizeSet,
        kStartColorSet,
        kRandomSeedSet,
        kStartLifetimeSet,
        kApplyShapeToPosition,
        kFlagCount,
    };
    ParticleSystemParticle particle;
    uint8_t set[kFlagCount];
};
static_assert(offsetof(ParticleSystemEmitParams, set) == 120, "the flags follow the particle record");

// One recorded trail point: where it was recorded and the trail clock at that time.
struct ParticleTrailPoint
{
    float x, y, z;
    float time;
};

// The point rings of per-particle trails. Particle i owns slots i x pointCapacity to
// (i + 1) x pointCapacity - 1 as a ring of count points, oldest to newest; an empty
// ring has newest = pointCapacity - 1, oldest = 0, count = 0. pointCapacity is 0 while
// no history exists, else at least 4; the rings cover `covered` particles.
struct ParticleTrailHistory
{
    static constexpr uint64_t kInitialPointCapacity = 4;

    explicit ParticleTrailHistory(MemoryLabel label);

    bool Exists() const { return pointCapacity != 0; }
    // Creates the history (rings of 4) or widens it to at least n particles, the new
    // rings empty.
    void Cover(size_t n);
    void MakeEmpty(size_t i)
    {
        newest[i] = pointCapacity - 1;
        oldest[i] = 0;
        count[i] = 0;
    }
    // Every covered ring empty.
    void ClearAll();
    // Rings of newCapacity points, each particle's points moved oldest first to the
    // start of its ring.
    void GrowRings(uint64_t newCapacity);
    void CopyParticle(size_t to, size_t from);
    const ParticleTrailPoint& Point(size_t particle, uint64_t slot) const { return points[particle * pointCapacity + slot]; }
    // The strip vertices of the first n particles' trails: 2 x points + 4 for every
    // particle with points (the head joins them, and the strip repeats both ends).
    uint32_t CountStripVertices(size_t n) const;

    dynamic_array<ParticleTrailPoint> points;
    dynamic_array<uint64_t> newest;
    dynamic_array<uint64_t> oldest;
    dynamic_array<uint64_t> count;
    uint64_t pointCapacity = 0;
    size_t covered = 0;
};

// The live particles of one particle system as a structure of arrays: one stream per
// scalar attribute, so that passes work on four particles at a time. Optional streams
// exist only while a module, the renderer or a script needs them (the Ensure
// operations switch them on). Every stream holds 32-bit elements under the owner's
// label; the particle count is the size of position[0], and every present stream has
// that size. Ages are percentages of the particle's life; above 100 means dead.
//
// Not locked: the main thread finishes the system's job before it touches the
// storage, and jobs touch only their own system's. Only the reference count is
// shared across threads.
struct ParticleArrays
{
    // 4-byte aligned like every dynamic_array of floats: the four-particle passes use
    // unaligned loads.
    typedef dynamic_array<float> FloatStream;
    typedef dynamic_array<uint32_t> WordStream;

    static constexpr int kMaxEmitAccumulators = 2;
    // Emission reserves capacity in multiples of this many particles.
    static constexpr size_t kCapacityGranularity = 32;
    // ReserveForEstimate never reserves more than this.
    static constexpr size_t kMaxEstimateReserve = 50000;

    explicit ParticleArrays(MemoryLabel label = kMemParticles);
    ParticleArrays(const ParticleArrays&) = delete;
    ParticleArrays& operator=(const ParticleArrays&) = delete;

    size_t GetParticleCount() const { return position[0].size(); }
    size_t GetCapacity() const { return position[0].capacity(); }
    MemoryLabel GetLabel() const { return m_Label; }

    // Sets the count and resizes every present stream, keeping existing values; new
    // slots are 0 (new bits cleared).
    void Resize(size_t count);
    // The capacity of every present stream at least count.
    void Reserve(size_t count);
    // Every present stream of slot from copied into slot to.
    void CopyParticle(size_t to, size_t from);
    // No particles, empty trigger lists.
    void Clear();

    // Each switches its stream set on and allocates the missing streams at the
    // current capacity and size. New axes are (0, 1, 0), new speed modifiers 1; new
    // per-axis start sizes start as the start size x and new per-axis current sizes as
    // the current size x, so a particle keeps its look; other new values are 0, a new
    // current size too. Switching 3D rotation on also sets every angular velocity, z included, to 0.
    // Each returns at once while its set is on: the update calls them every step for
    // what its modules need, and a second fill would wipe the live values.
    void EnsureAxisOfRotation();
    void EnsureAngularVelocity();
    void EnsureCurrentSize();
    void Ensure3DRotation();
    void Ensure3DSize();
    void EnsureInheritedVelocity();
    void EnsureNoiseStreamA();
    void EnsureNoiseStreamB();
    void EnsureVelocityScale();
    void EnsureLightBits();
    // The trigger pass's bit per particle (inside at its last test): made (all clear)
    // or freed.
    void SetTriggerStateEnabled(bool on);
    void EnsureTrailStream();
    // stream 0 or 1 (customData1 or customData2), filled with zeros.
    void EnsureCustomData(int stream);
    // Exactly n (at most 2) accumulator streams, also when n is lower; the ones added
    // are 0.
    void SetEmitAccumulatorCount(int n);
    // Collision events recorded or not, with the emit bit per particle; switching them
    // off empties the event list.
    void SetEmitBitsAndCollisionEvents(bool on);
    // Switch the per-axis streams off again (emptied, their memory kept, so that
    // switching a setting back and forth does not allocate); the uniform streams stay.
    void Disable3DRotation();
    void Disable3DSize();

    // Copies min(count, particle count) vectors into or out of custom-data stream 0
    // (customData1) or 1 (customData2); returns the number copied, 0 for another
    // stream index. Setting makes the stream exist.
    size_t SetCustomData(const float* values, int stream, size_t count);
    size_t GetCustomData(float* values, int stream, size_t count) const;

    // Reads count particles from first on into records: absent streams read 0, the
    // axis (0, 1, 0), sizes y and z repeat x without per-axis sizes; lifetimes come
    // from the age and the inverse start lifetime.
    void CopyToParticleRecords(ParticleSystemParticle* out, size_t count, size_t first) const;
    // Writes records into count particles from first on, into the streams that exist;
    // the age follows from the two lifetimes (0 for a start lifetime of 0 or +infinity)
    // and each particle's trigger bit (not inside at the last test) and emit bit are
    // cleared.
    void SetFromParticleRecords(const ParticleSystemParticle* records, size_t count, size_t first);

    // Bit streams.
    static bool GetBit(const WordStream& bits, size_t index) { return (bits[index >> 5] >> (index & 31)) & 1u; }
    static void SetBit(WordStream& bits, size_t index, bool value);

    // Reserves min(estimate, maxParticles taken as unsigned, 50000) rounded up to 32.
    void ReserveForEstimate(size_t estimate, int32_t maxParticles);
    // Makes room for up to requested new particles under the limit maxParticles:
    // requested becomes the granted number (0 once the count has reached the limit),
    // oldCount min(count, limit), and the result is oldCount rounded up to 4, the
    // index where the caller writes the granted particles so that they fill whole
    // groups of four. Streams are resized to hold them.
    size_t BeginAddParticles(size_t& requested, size_t& oldCount, int32_t maxParticles);
    // Closes the gap between oldCount and start by moving the last new particles into
    // it, then sets the count to oldCount + added.
    void EndAddParticles(size_t start, size_t oldCount, size_t added);
    // Like EndAddParticles, but the new particles keep their order: they all move down
    // to oldCount, as CopyParticle(oldCount + k, start + k) would in rising k.
    void EndAddParticlesInOrder(size_t start, size_t oldCount, size_t added);
    // Turns particles first..end so that those from middle on come first (std::rotate
    // over every stream and bit). For new particles only: their trail rings, all empty,
    // are not moved.
    void RotateNewParticles(size_t first, size_t middle, size_t end);

    // Holders of this storage and the module block together; 1 at construction.
    void AddReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
    // True for the holder that dropped the last reference and must destroy both.
    bool RemoveReference() { return referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    FloatStream position[3];
    FloatStream velocity[3];
    FloatStream animatedVelocity[3];
    FloatStream inheritedVelocity[3];
    FloatStream axisOfRotation[3];
    // x and y only with has3DRotation; z always.
    FloatStream rotation[3];
    // x and y with hasAngularVelocity and has3DRotation; z with hasAngularVelocity.
    FloatStream angularVelocity[3];
    // x always; y and z with has3DSize.
    FloatStream startSize[3];
    // x with hasCurrentSize, y and z also with has3DSize.
    FloatStream currentSize[3];
    WordStream color;
    WordStream randomSeed;
    WordStream trailStream;
    FloatStream agePercent;
    FloatStream invStartLifetime;
    FloatStream noiseStreamA[3];
    FloatStream noiseStreamB[3];
    FloatStream velocityScale;
    FloatStream emitAccumulator[kMaxEmitAccumulators];
    // One bit per particle, in 32-bit words.
    WordStream lightBits;
    WordStream triggerBits;
    WordStream emitBits;
    // Indices of particles inside, outside, entering and exiting the trigger volumes.
    dynamic_array<int32_t> triggerLists[4];
    // The collisions of this update (recorded while collisionEventsOn), sorted by
    // collider before they are delivered.
    dynamic_array<CollisionEventRecord> collisionEvents;
    FloatStream customData1[4];
    FloatStream customData2[4];
    // Per-particle trail points (while a trail module records them), resized with the
    // streams, and the strip vertices their trails took at the end of the last update.
    // The trail module makes the rings when it first records, so a system whose trails
    // never ran holds none.
    ParticleTrailHistory trailHistory;
    uint32_t trailVertexCount = 0;

    uint8_t hasAxisOfRotation = 0;
    uint8_t hasAngularVelocity = 0;
    uint8_t hasCurrentSize = 0;
    uint8_t has3DRotation = 0;
    uint8_t has3DSize = 0;
    uint8_t hasInheritedVelocity = 0;
    uint8_t hasNoiseStreamA = 0;
    uint8_t hasNoiseStreamB = 0;
    uint8_t hasVelocityScale = 0;
    uint8_t hasLightBits = 0;
    uint8_t hasTriggerBits = 0;
    uint8_t hasTrailHistory = 0;
    uint8_t hasCustomData1 = 0;
    uint8_t hasCustomData2 = 0;
    uint8_t collisionEventsOn = 0;
    uint8_t hasEmitBits = 0;
    uint8_t hasTrailStream = 0;
    int32_t emitAccumulatorCount = 0;
    std::atomic<int32_t> referenceCount { 1 };

private:
    // Calls fn on every present 32-bit stream (bit streams excluded).
    template<typename Fn>
    void ForEachStream(Fn&& fn);
    void AllocateLike(FloatStream& stream, float value);
    void AllocateLike(WordStream& stream);

    MemoryLabel m_Label;
};
