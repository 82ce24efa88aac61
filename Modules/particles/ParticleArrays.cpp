/*
 * Stores particles as parallel streams, where one index across the float, word and bit streams is
 * one particle. Optional streams count only while their flag is set; the Ensure methods size and
 * fill them for the live particles before setting it. ForEachStream is the common walk behind
 * resizing, reserving, copying and moving, while bit streams and trail rings are handled beside it
 * because their layout differs. New particles arrive in two steps: BeginAddParticles opens a block
 * starting at a multiple of four, the caller fills it, and one of the two EndAdd methods closes
 * the gap before it and trims the count.
 */
#include "Modules/particles/ParticleArrays.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <type_traits>

namespace
{
// Needs a multiple above 0; an exact multiple stays as it is. With multiple 4, 5 gives 8 and 8
// gives 8.
constexpr size_t RoundUp(size_t value, size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Words needed for one bit per particle: 0 gives 0, 32 gives 1, 33 gives 2.
constexpr size_t BitWords(size_t count)
{
    return (count + 31) / 32;
}
}

// Calls fn on the streams in use that hold one element per particle. A stream left out here would
// keep its old length in Resize and stay behind when particles move. fn must accept both float and
// word streams.
template<typename Fn>
void ParticleArrays::ForEachStream(Fn&& fn)
{
    for (int i = 0; i < 3; ++i)
    {
        fn(position[i]);
        fn(velocity[i]);
        fn(animatedVelocity[i]);
        if (hasInheritedVelocity)
            fn(inheritedVelocity[i]);
        if (hasAxisOfRotation)
            fn(axisOfRotation[i]);
        // Without 3D rotation only z (index 2) is live, while without 3D size only x (index 0) is.
        if (i == 2 || has3DRotation)
            fn(rotation[i]);
        if (hasAngularVelocity && (i == 2 || has3DRotation))
            fn(angularVelocity[i]);
        if (i == 0 || has3DSize)
            fn(startSize[i]);
        if (hasCurrentSize && (i == 0 || has3DSize))
            fn(currentSize[i]);
        if (hasNoiseStreamA)
            fn(noiseStreamA[i]);
        if (hasNoiseStreamB)
            fn(noiseStreamB[i]);
    }
    fn(color);
    fn(randomSeed);
    if (hasTrailStream)
        fn(trailStream);
    fn(agePercent);
    fn(invStartLifetime);
    if (hasVelocityScale)
        fn(velocityScale);
    for (int i = 0; i < emitAccumulatorCount; ++i)
        fn(emitAccumulator[i]);
    for (int i = 0; i < 4; ++i)
    {
        if (hasCustomData1)
            fn(customData1[i]);
        if (hasCustomData2)
            fn(customData2[i]);
    }
}

ParticleTrailHistory::ParticleTrailHistory(MemoryLabel label)
    : points(label)
    , newest(label)
    , oldest(label)
    , count(label)
{
}

// Makes rings exist for the first n slots. The number covered only grows, so rings outlive a
// shrinking particle count and have to be emptied before their slots are used again.
void ParticleTrailHistory::Cover(size_t n)
{
    if (pointCapacity == 0)
        pointCapacity = kInitialPointCapacity;
    if (n <= covered)
        return;
    // Ring i stays at i x pointCapacity, so widening only appends.
    points.resize_initialized(n * pointCapacity, ParticleTrailPoint { 0.0f, 0.0f, 0.0f, 0.0f });
    // An empty ring has its newest index on the last slot, so one step forward wraps to slot 0,
    // where oldest already stands.
    newest.resize_initialized(n, pointCapacity - 1);
    oldest.resize_initialized(n, uint64_t(0));
    count.resize_initialized(n, uint64_t(0));
    covered = n;
}

void ParticleTrailHistory::ClearAll()
{
    for (size_t i = 0; i < covered; ++i)
        MakeEmpty(i);
}

// The ring stride is the capacity, so a larger one moves all the rings. Each is unrolled to start
// at its slot 0. With capacity 4, oldest 3 and count 3, points 3, 0 and 1 land in 0, 1 and 2;
// growing to 8 then gives newest (3 + 8 - 1) % 8 = 2. An empty ring gets newCapacity - 1, as in
// Cover.
void ParticleTrailHistory::GrowRings(uint64_t newCapacity)
{
    if (newCapacity <= pointCapacity)
        return;
    dynamic_array<ParticleTrailPoint> grown(points.get_memory_label());
    grown.resize_initialized(covered * newCapacity, ParticleTrailPoint { 0.0f, 0.0f, 0.0f, 0.0f });
    for (size_t i = 0; i < covered; ++i)
    {
        const uint64_t n = count[i];
        for (uint64_t k = 0; k < n; ++k)
            grown[i * newCapacity + k] = points[i * pointCapacity + (oldest[i] + k) % pointCapacity];
        oldest[i] = 0;
        newest[i] = (n + newCapacity - 1) % newCapacity;
    }
    points.swap(grown);
    // Changed only after the loop, which still reads the points with the old stride.
    pointCapacity = newCapacity;
}

void ParticleTrailHistory::CopyParticle(size_t to, size_t from)
{
    if (to == from || from >= covered || to >= covered)
        return;
    // The whole ring is copied, unused points included, so the indices can be taken over
    // unchanged.
    std::copy_n(points.data() + from * pointCapacity, pointCapacity, points.data() + to * pointCapacity);
    newest[to] = newest[from];
    oldest[to] = oldest[from];
    count[to] = count[from];
}

// Two vertices per point plus four per ring that has points: rings of 3, 0 and 5 points give 10 +
// 0 + 14 = 24. The sum is kept in 64 bits and capped to fit the result.
uint32_t ParticleTrailHistory::CountStripVertices(size_t n) const
{
    uint64_t total = 0;
    for (size_t i = 0; i < std::min(n, covered); ++i)
        total += count[i] > 0 ? 2 * count[i] + 4 : 0;
    return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

ParticleArrays::ParticleArrays(MemoryLabel label)
    : trailHistory(label)
    , m_Label(label)
{
    const auto labelAll = [label](auto* streams, int count) {
        for (int i = 0; i < count; ++i)
            streams[i].set_memory_label(label);
    };
    for (FloatStream* group : { position, velocity, animatedVelocity, inheritedVelocity, axisOfRotation, rotation, angularVelocity,
             startSize, currentSize, noiseStreamA, noiseStreamB })
        labelAll(group, 3);
    labelAll(customData1, 4);
    labelAll(customData2, 4);
    labelAll(emitAccumulator, kMaxEmitAccumulators);
    labelAll(&agePercent, 1);
    labelAll(&invStartLifetime, 1);
    labelAll(&velocityScale, 1);
    for (WordStream* stream : { &color, &randomSeed, &trailStream, &lightBits, &triggerBits, &emitBits })
        stream->set_memory_label(label);
    labelAll(triggerLists, 4);
    collisionEvents.set_memory_label(label);
}

// Index 37 is bit 5 of word 1. The word must already exist, as nothing here grows the stream.
void ParticleArrays::SetBit(WordStream& bits, size_t index, bool value)
{
    const uint32_t mask = 1u << (index & 31);
    if (value)
        bits[index >> 5] |= mask;
    else
        bits[index >> 5] &= ~mask;
}

void ParticleArrays::Resize(size_t count)
{
    // Read before the streams change length; the bit clearing and the trail rings below both
    // depend on the old count.
    const size_t oldCount = GetParticleCount();
    // Grown to exactly the count: the emission reserves whole steps of 32 itself.
    ForEachStream([count](auto& stream) {
        typedef typename std::remove_reference_t<decltype(stream)>::value_type Element;
        stream.resize_initialized(count, Element(0), true);
    });
    // Bits of slots that were cut off and come back must read cleared. The words follow
    // the count both ways; with the cut-off bits cleared, a slot grown again reads the
    // same as with words that never shrink.
    const auto resizeBits = [&](WordStream& bits) {
        // Going from 40 to 35 particles keeps two words, so bits 35 to 39 would survive in the
        // second one without this loop. It has to run before the resize, while the words being cut
        // off still exist.
        for (size_t i = count; i < std::min(oldCount, bits.size() * 32); ++i)
            SetBit(bits, i, false);
        bits.resize_initialized(BitWords(count), 0u);
    };
    if (hasLightBits)
        resizeBits(lightBits);
    if (hasTriggerBits)
        resizeBits(triggerBits);
    if (hasEmitBits)
        resizeBits(emitBits);
    // Slots that come (back) into use start without trail points.
    if (trailHistory.Exists() && count > oldCount)
    {
        // Covering the capacity and not just the count spares widening the rings again while the
        // streams grow within it.
        trailHistory.Cover(std::max(count, GetCapacity()));
        for (size_t i = oldCount; i < count; ++i)
            trailHistory.MakeEmpty(i);
    }
}

void ParticleArrays::Reserve(size_t count)
{
    ForEachStream([count](auto& stream) { stream.reserve(count); });
    if (hasLightBits)
        lightBits.reserve(BitWords(count));
    if (hasTriggerBits)
        triggerBits.reserve(BitWords(count));
    if (hasEmitBits)
        emitBits.reserve(BitWords(count));
}

// Overwrites slot to and leaves slot from as it was, so closing a hole takes this copy followed by
// a Resize that cuts off the source.
void ParticleArrays::CopyParticle(size_t to, size_t from)
{
    // The trigger bit moves with its particle, so a particle moved into a removed one's
    // slot keeps its own inside state and no enter or exit is told for the wrong one.
    ForEachStream([to, from](auto& stream) { stream[to] = stream[from]; });
    if (hasLightBits)
        SetBit(lightBits, to, GetBit(lightBits, from));
    if (hasTriggerBits)
        SetBit(triggerBits, to, GetBit(triggerBits, from));
    if (hasEmitBits)
        SetBit(emitBits, to, GetBit(emitBits, from));
    if (trailHistory.Exists())
        trailHistory.CopyParticle(to, from);
}

void ParticleArrays::Clear()
{
    Resize(0);
    for (dynamic_array<int32_t>& list : triggerLists)
        list.clear();
    // Resize(0) does not touch the rings, so they are emptied separately. The presence flags stay
    // set, and the same optional streams fill up again with the next particles.
    trailHistory.ClearAll();
    trailVertexCount = 0;
}

void ParticleArrays::AllocateLike(FloatStream& stream, float value)
{
    // A stream switched on again still holds the values of earlier particles: every
    // live slot gets the fill value.
    stream.clear();
    stream.reserve(GetCapacity());
    // Plain stores up to the count: the stream owns no slots past it to fill.
    stream.resize_initialized(GetParticleCount(), value);
}

void ParticleArrays::AllocateLike(WordStream& stream)
{
    stream.clear();
    stream.reserve(GetCapacity());
    stream.resize_initialized(GetParticleCount(), 0u);
}

// The default axis is (0, 1, 0), the same one CopyToParticleRecords reports while the streams are
// absent.
void ParticleArrays::EnsureAxisOfRotation()
{
    if (hasAxisOfRotation)
        return;
    AllocateLike(axisOfRotation[0], 0.0f);
    AllocateLike(axisOfRotation[1], 1.0f);
    AllocateLike(axisOfRotation[2], 0.0f);
    hasAxisOfRotation = 1;
}

void ParticleArrays::EnsureAngularVelocity()
{
    if (hasAngularVelocity)
        return;
    AllocateLike(angularVelocity[2], 0.0f);
    // x and y are live only with 3D rotation. If that is switched on later, Ensure3DRotation
    // creates them, so the two calls may come in either order.
    if (has3DRotation)
    {
        AllocateLike(angularVelocity[0], 0.0f);
        AllocateLike(angularVelocity[1], 0.0f);
    }
    hasAngularVelocity = 1;
}

void ParticleArrays::EnsureCurrentSize()
{
    if (hasCurrentSize)
        return;
    // The size-changing modules write every particle's current size from its start
    // size in each update; until then it is 0.
    AllocateLike(currentSize[0], 0.0f);
    if (has3DSize)
    {
        AllocateLike(currentSize[1], 0.0f);
        AllocateLike(currentSize[2], 0.0f);
    }
    hasCurrentSize = 1;
}

// Adds x and y at 0 and keeps the z angles the particles already have.
void ParticleArrays::Ensure3DRotation()
{
    if (has3DRotation)
        return;
    AllocateLike(rotation[0], 0.0f);
    AllocateLike(rotation[1], 0.0f);
    // The spin about z is restarted with the new axes: all three start at 0.
    if (hasAngularVelocity)
        for (FloatStream& axis : angularVelocity)
            AllocateLike(axis, 0.0f);
    has3DRotation = 1;
}

void ParticleArrays::Ensure3DSize()
{
    if (has3DSize)
        return;
    for (int axis = 1; axis < 3; ++axis)
    {
        // y and z start as copies of x, so a particle of size 2 becomes (2, 2, 2) and looks the
        // same. The reserve follows because copying the values need not bring the capacity along.
        startSize[axis] = startSize[0];
        startSize[axis].reserve(GetCapacity());
        if (hasCurrentSize)
        {
            currentSize[axis] = currentSize[0];
            currentSize[axis].reserve(GetCapacity());
        }
    }
    has3DSize = 1;
}

void ParticleArrays::Disable3DRotation()
{
    if (!has3DRotation)
        return;
    // Emptied, their memory kept for when they are switched on again.
    for (int axis = 0; axis < 2; ++axis)
    {
        rotation[axis].clear();
        angularVelocity[axis].clear();
    }
    has3DRotation = 0;
}

// Only x survives: (1, 2, 3) becomes a uniform 1, and switching 3D size on again gives (1, 1, 1).
void ParticleArrays::Disable3DSize()
{
    if (!has3DSize)
        return;
    for (int axis = 1; axis < 3; ++axis)
    {
        startSize[axis].clear();
        currentSize[axis].clear();
    }
    has3DSize = 0;
}

void ParticleArrays::EnsureInheritedVelocity()
{
    if (hasInheritedVelocity)
        return;
    for (FloatStream& stream : inheritedVelocity)
        AllocateLike(stream, 0.0f);
    hasInheritedVelocity = 1;
}

void ParticleArrays::EnsureNoiseStreamA()
{
    if (hasNoiseStreamA)
        return;
    for (FloatStream& stream : noiseStreamA)
        AllocateLike(stream, 0.0f);
    hasNoiseStreamA = 1;
}

void ParticleArrays::EnsureNoiseStreamB()
{
    if (hasNoiseStreamB)
        return;
    for (FloatStream& stream : noiseStreamB)
        AllocateLike(stream, 0.0f);
    hasNoiseStreamB = 1;
}

void ParticleArrays::EnsureVelocityScale()
{
    if (hasVelocityScale)
        return;
    AllocateLike(velocityScale, 1.0f);
    hasVelocityScale = 1;
}

void ParticleArrays::EnsureLightBits()
{
    if (hasLightBits)
        return;
    lightBits.reserve(BitWords(GetCapacity()));
    lightBits.resize_initialized(BitWords(GetParticleCount()), 0u);
    hasLightBits = 1;
}

// Asking for the present state changes nothing, so a repeated call keeps the recorded bits.
// Switching on starts with all bits cleared; switching off gives the memory back.
void ParticleArrays::SetTriggerStateEnabled(bool on)
{
    if (on == (hasTriggerBits != 0))
        return;
    triggerBits.clear();
    if (on)
    {
        triggerBits.reserve(BitWords(GetCapacity()));
        triggerBits.resize_initialized(BitWords(GetParticleCount()), 0u);
    }
    else
        triggerBits.shrink_to_fit();
    hasTriggerBits = on ? 1 : 0;
}

void ParticleArrays::EnsureTrailStream()
{
    if (hasTrailStream)
        return;
    AllocateLike(trailStream);
    hasTrailStream = 1;
}

void ParticleArrays::EnsureCustomData(int stream)
{
    uint8_t& present = stream == 0 ? hasCustomData1 : hasCustomData2;
    // Other stream numbers also bind the reference to the second flag, so this test has to come
    // before anything is allocated or set.
    if (present || (stream != 0 && stream != 1))
        return;
    for (FloatStream& component : stream == 0 ? customData1 : customData2)
        AllocateLike(component, 0.0f);
    present = 1;
}

void ParticleArrays::SetEmitAccumulatorCount(int n)
{
    n = std::clamp(n, 0, kMaxEmitAccumulators);
    // Going from 1 to 3 fills streams 1 and 2 and leaves stream 0 alone. The loop starts from the
    // old count, so the new one is stored after it.
    for (int i = emitAccumulatorCount; i < n; ++i)
        AllocateLike(emitAccumulator[i], 0.0f);
    // A lower count drops the streams above it (their memory kept); they start at 0
    // again when they come back.
    emitAccumulatorCount = n;
}

void ParticleArrays::SetEmitBitsAndCollisionEvents(bool on)
{
    // Switched off, the events recorded so far go (their memory kept).
    if (!on && collisionEventsOn)
        collisionEvents.clear();
    collisionEventsOn = on ? 1 : 0;
    // Switching on while already on keeps the bits set so far.
    if (on && !hasEmitBits)
    {
        emitBits.reserve(BitWords(GetCapacity()));
        emitBits.resize_initialized(BitWords(GetParticleCount()), 0u);
    }
    else if (!on)
    {
        emitBits = WordStream(m_Label);
    }
    hasEmitBits = on ? 1 : 0;
}

// Spreads interleaved groups of four over the component streams: values[9] is component 1 of
// particle 2. The stream is created when absent, even for a count of 0, and the number of
// particles written is returned.
size_t ParticleArrays::SetCustomData(const float* values, int stream, size_t count)
{
    if (stream != 0 && stream != 1)
        return 0;
    EnsureCustomData(stream);
    FloatStream* components = stream == 0 ? customData1 : customData2;
    const size_t n = std::min(count, GetParticleCount());
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            components[c][i] = values[i * 4 + size_t(c)];
    return n;
}

size_t ParticleArrays::GetCustomData(float* values, int stream, size_t count) const
{
    if (stream != 0 && stream != 1)
        return 0;
    // An absent stream reads as zeros and is not created.
    const bool present = stream == 0 ? hasCustomData1 : hasCustomData2;
    const FloatStream* components = stream == 0 ? customData1 : customData2;
    const size_t n = std::min(count, GetParticleCount());
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            values[i * 4 + size_t(c)] = present ? components[c][i] : 0.0f;
    return n;
}

void ParticleArrays::ReserveForEstimate(size_t estimate, int32_t maxParticles)
{
    // A negative maximum turns into a huge unsigned number (-1 becomes 4294967295), so the other
    // two bounds decide. Rounding comes after the minimum, so the reserve may end slightly above
    // the maximum.
    const size_t limit = size_t(uint32_t(maxParticles));
    Reserve(RoundUp(std::min({ estimate, limit, kMaxEstimateReserve }), kCapacityGranularity));
}

// Cuts requested down to the room left and returns the first slot to fill. With 5 particles, 6
// requested and a maximum of 100, the size becomes 16, oldCount 5 and the start 8: slots 5 to 7
// are a gap, 8 to 13 take the new particles and 14 and 15 are padding. With a maximum of 8 only 3
// are granted. Until the matching EndAdd call, the particle count includes gap and padding.
size_t ParticleArrays::BeginAddParticles(size_t& requested, size_t& oldCount, int32_t maxParticles)
{
    const size_t count = GetParticleCount();
    const size_t limit = maxParticles > 0 ? size_t(maxParticles) : 0;
    const size_t granted = count < limit ? std::min(requested, limit - count) : 0;
    requested = granted;
    const size_t newSize = RoundUp(RoundUp(count, 4) + granted, 4);
    // Every stream is reserved with the position's (AllocateLike, Reserve): while that
    // holds the room, the walk over the streams is skipped.
    if (GetCapacity() < newSize)
        Reserve(RoundUp(newSize, kCapacityGranularity));
    Resize(newSize);
    // When the count is already above the maximum nothing is granted, and this lower value makes
    // the EndAdd call trim down to the maximum.
    oldCount = std::min(count, limit);
    return RoundUp(oldCount, 4);
}

// Fills the gap from the end of the new block, so few particles move but their order changes. With
// start 8, oldCount 5 and 6 added, slots 11, 12 and 13 go to 5, 6 and 7 and the count becomes 11.
// With only 2 added, 8 and 9 go to 5 and 6.
void ParticleArrays::EndAddParticles(size_t start, size_t oldCount, size_t added)
{
    if (start != oldCount && start > oldCount)
    {
        const size_t moved = std::min(start - oldCount, added);
        const size_t size = GetParticleCount();
        for (size_t k = 0; k < moved; ++k)
        {
            const size_t from = start + added - moved + k;
            if (from < size)
                CopyParticle(oldCount + k, from);
        }
    }
    Resize(oldCount + added);
}

// Slides the whole new block down over the gap, which costs more copies than EndAddParticles but
// keeps the order: slots 8 to 13 become 5 to 10.
void ParticleArrays::EndAddParticlesInOrder(size_t start, size_t oldCount, size_t added)
{
    if (start > oldCount && added != 0)
    {
        const size_t size = GetParticleCount();
        // Limits the move to slots that exist; a start at or past the end leaves nothing to add.
        added = std::min(added, size - std::min(size, start));
        // Source and destination overlap when the block is longer than the gap, hence memmove. The
        // bit and ring loops below run upwards for the same reason, reading a slot before it is
        // overwritten.
        ForEachStream([start, oldCount, added](auto& stream) { std::memmove(stream.data() + oldCount, stream.data() + start, added * sizeof(stream[0])); });
        const auto moveBits = [&](WordStream& bits) {
            for (size_t k = 0; k < added; ++k)
                SetBit(bits, oldCount + k, GetBit(bits, start + k));
        };
        if (hasLightBits)
            moveBits(lightBits);
        if (hasTriggerBits)
            moveBits(triggerBits);
        if (hasEmitBits)
            moveBits(emitBits);
        if (trailHistory.Exists())
            for (size_t k = 0; k < added; ++k)
                trailHistory.CopyParticle(oldCount + k, start + k);
    }
    Resize(oldCount + added);
}

// Brings the particles from middle on in front of those from first on, keeping the order within
// both runs. With first 10, middle 12 and end 15, the slots then hold the former 12, 13, 14, 10,
// 11. An empty run or an end past the count changes nothing.
void ParticleArrays::RotateNewParticles(size_t first, size_t middle, size_t end)
{
    if (!(first < middle && middle < end && end <= GetParticleCount()))
        return;
    ForEachStream([first, middle, end](auto& stream) { std::rotate(stream.data() + first, stream.data() + middle, stream.data() + end); });
    const auto rotateBits = [&](WordStream& bits) {
        // Short runs (one emission's particles): bit by bit through a copy.
        dynamic_array<uint8_t> copy(kMemTempAlloc);
        copy.resize_uninitialized(end - first);
        for (size_t i = first; i < end; ++i)
            copy[i - first] = GetBit(bits, i) ? 1 : 0;
        std::rotate(copy.begin(), copy.begin() + (middle - first), copy.end());
        for (size_t i = first; i < end; ++i)
            SetBit(bits, i, copy[i - first] != 0);
    };
    if (hasLightBits)
        rotateBits(lightBits);
    if (hasTriggerBits)
        rotateBits(triggerBits);
    if (hasEmitBits)
        rotateBits(emitBits);
}

// The caller keeps first + count within the particle count, since the basic streams are indexed
// unchecked. Optional data that is absent comes out as its default.
void ParticleArrays::CopyToParticleRecords(ParticleSystemParticle* out, size_t count, size_t first) const
{
    const auto read = [](const FloatStream& stream, size_t i, float absent) { return stream.size() > i ? stream[i] : absent; };
    for (size_t n = 0; n < count; ++n)
    {
        const size_t i = first + n;
        ParticleSystemParticle& r = out[n];
        for (int k = 0; k < 3; ++k)
        {
            r.position[k] = position[k][i];
            r.velocity[k] = velocity[k][i];
            r.animatedVelocity[k] = animatedVelocity[k][i];
            r.inheritedVelocity[k] = hasInheritedVelocity ? inheritedVelocity[k][i] : 0.0f;
            r.axisOfRotation[k] = hasAxisOfRotation ? axisOfRotation[k][i] : (k == 1 ? 1.0f : 0.0f);
            const bool planar = k < 2 && !has3DRotation;
            r.rotation[k] = planar ? 0.0f : read(rotation[k], i, 0.0f);
            r.angularVelocity[k] = !hasAngularVelocity || planar ? 0.0f : read(angularVelocity[k], i, 0.0f);
            // Without 3D size, x is reported for all three axes.
            r.startSize[k] = k > 0 && !has3DSize ? startSize[0][i] : startSize[k][i];
        }
        std::memcpy(r.color, &color[i], sizeof(r.color));
        r.randomSeed = randomSeed[i];
        const float inverse = invStartLifetime[i];
        // Age is stored as a percentage of the lifetime. An inverse of 0.2 and an age of 40 give
        // (1 - 0.4) / 0.2 = 3 remaining out of a lifetime of 5.
        r.remainingLifetime = (1.0f - 0.01f * agePercent[i]) / inverse;
        r.startLifetime = 1.0f / inverse;
        for (int k = 0; k < kMaxEmitAccumulators; ++k)
            r.emitAccumulator[k] = k < emitAccumulatorCount ? emitAccumulator[k][i] : 0.0f;
    }
}

// Overwrites existing slots and creates no streams: values for an optional stream that is off are
// dropped, so the streams wanted must be switched on and sized first.
void ParticleArrays::SetFromParticleRecords(const ParticleSystemParticle* records, size_t count, size_t first)
{
    const auto write = [](FloatStream& stream, size_t i, float value) {
        if (stream.size() > i)
            stream[i] = value;
    };
    for (size_t n = 0; n < count; ++n)
    {
        const size_t i = first + n;
        const ParticleSystemParticle& r = records[n];
        for (int k = 0; k < 3; ++k)
        {
            position[k][i] = r.position[k];
            velocity[k][i] = r.velocity[k];
            animatedVelocity[k][i] = r.animatedVelocity[k];
            if (hasInheritedVelocity)
                inheritedVelocity[k][i] = r.inheritedVelocity[k];
            if (hasAxisOfRotation)
                axisOfRotation[k][i] = r.axisOfRotation[k];
            if (k == 2 || has3DRotation)
            {
                write(rotation[k], i, r.rotation[k]);
                if (hasAngularVelocity)
                    write(angularVelocity[k], i, r.angularVelocity[k]);
            }
            if (k == 0 || has3DSize)
                startSize[k][i] = r.startSize[k];
        }
        std::memcpy(&color[i], r.color, sizeof(r.color));
        randomSeed[i] = r.randomSeed;
        const float start = r.startLifetime;
        // Only 0 and +infinity have no age; other non-finite lifetimes give what the
        // division gives.
        agePercent[i] = start != 0.0f && !(start > FLT_MAX) ? (start - r.remainingLifetime) / start * 100.0f : 0.0f;
        // A lifetime of 0 stores infinity and an infinite one stores 0; CopyToParticleRecords
        // turns both back into the original lifetime.
        invStartLifetime[i] = 1.0f / start;
        for (int k = 0; k < emitAccumulatorCount && k < kMaxEmitAccumulators; ++k)
            emitAccumulator[k][i] = r.emitAccumulator[k];
        // The record may be another particle than the slot held: it starts outside
        // every trigger volume.
        if (hasTriggerBits)
            SetBit(triggerBits, i, false);
        if (hasEmitBits)
            SetBit(emitBits, i, false);
    }
}
