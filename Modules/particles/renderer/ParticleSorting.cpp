#include "Modules/particles/renderer/ParticleSorting.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/memory/StackOrTempArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
uint32_t KeyBits(float key)
{
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof(bits));
    return bits;
}

// Sorts the entries by their keys' bit patterns, ascending or descending: three
// counting passes of 11 bits each (stable, so equal keys keep their storage order),
// far cheaper than comparisons for the counts systems hold; short lists by insertion,
// in place (also stable, and without the scratch a library sort would take from the
// general heap on the job's thread).
void SortByKeyBits(ParticleSortEntry* entries, size_t count, bool descending)
{
    const uint32_t flip = descending ? 0xFFFFFFFFu : 0u;
    if (count < 64)
    {
        for (size_t i = 1; i < count; ++i)
        {
            const ParticleSortEntry entry = entries[i];
            const uint32_t bits = KeyBits(entry.key) ^ flip;
            size_t j = i;
            for (; j > 0 && (KeyBits(entries[j - 1].key) ^ flip) > bits; --j)
                entries[j] = entries[j - 1];
            entries[j] = entry;
        }
        return;
    }
    constexpr int kDigitBits = 11;
    constexpr uint32_t kBuckets = 1u << kDigitBits;
    StackOrTempArray<ParticleSortEntry> spare(count);
    StackOrTempArray<uint32_t> counts(3 * kBuckets);
    std::memset(counts.data(), 0, sizeof(uint32_t) * 3 * kBuckets);
    for (size_t i = 0; i < count; ++i)
    {
        const uint32_t bits = KeyBits(entries[i].key) ^ flip;
        ++counts[bits & (kBuckets - 1)];
        ++counts[kBuckets + ((bits >> kDigitBits) & (kBuckets - 1))];
        ++counts[2 * kBuckets + (bits >> (2 * kDigitBits))];
    }
    ParticleSortEntry* from = entries;
    ParticleSortEntry* to = spare.data();
    for (int pass = 0; pass < 3; ++pass)
    {
        uint32_t* offsets = counts.data() + size_t(pass) * kBuckets;
        uint32_t sum = 0;
        for (uint32_t b = 0; b < kBuckets; ++b)
        {
            const uint32_t n = offsets[b];
            offsets[b] = sum;
            sum += n;
        }
        const int shift = pass * kDigitBits;
        for (size_t i = 0; i < count; ++i)
        {
            const uint32_t digit = ((KeyBits(from[i].key) ^ flip) >> shift) & (kBuckets - 1);
            to[offsets[digit]++] = from[i];
        }
        std::swap(from, to);
    }
    // Three passes leave the result in the spare buffer.
    std::memcpy(static_cast<void*>(entries), from, sizeof(ParticleSortEntry) * count);
}
} // namespace

bool SortParticles(const Matrix4x4f& particleToCamera, const Matrix4x4f& cameraToParticle, const ParticleArrays& particles, int32_t sortMode,
    ParticleSortEntry* out)
{
    if (sortMode < 1 || sortMode > 3)
        return false;
    const size_t count = particles.GetParticleCount();
    if (count == 0)
        return true;
    if (sortMode == 1)
    {
        // Depth along the view axis from the camera, in the particles' own space.
        Vector3f axis(particleToCamera.Get(2, 0), particleToCamera.Get(2, 1), particleToCamera.Get(2, 2));
        const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
        if (length > 0.0f)
            axis = axis * (1.0f / length);
        const Vector3f camera = cameraToParticle.GetPosition();
        for (size_t i = 0; i < count; ++i)
        {
            const Vector3f p(particles.position[0][i] - camera.x, particles.position[1][i] - camera.y, particles.position[2][i] - camera.z);
            out[i] = ParticleSortEntry { uint32_t(i), std::min(p.x * axis.x + p.y * axis.y + p.z * axis.z, -0.000001f) };
        }
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = ParticleSortEntry { uint32_t(i), (100.0f - particles.agePercent[i]) / particles.invStartLifetime[i] };
    }
    SortByKeyBits(out, count, sortMode != 3);
    for (size_t i = count; (i & 3) != 0; ++i)
        out[i] = out[count - 1];
    return true;
}
