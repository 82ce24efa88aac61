#include "Modules/particles/renderer/ParticleSorting.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
std::vector<uint32_t> Order(const ParticleArrays& particles, int32_t mode, const Matrix4x4f& particleToCamera = Matrix4x4f::identity)
{
    Matrix4x4f cameraToParticle;
    particleToCamera.InvertGeneral3D(cameraToParticle);
    std::vector<ParticleSortEntry> entries((particles.GetParticleCount() + 3) & ~size_t(3));
    if (!SortParticles(particleToCamera, cameraToParticle, particles, mode, entries.data()))
        return {};
    std::vector<uint32_t> order;
    for (const ParticleSortEntry& entry : entries)
        order.push_back(entry.index);
    return order;
}
} // namespace

TEST(ParticleSorting, DepthDrawsBackToFrontWithTheParticlesBehindTheCameraLast)
{
    // The camera at the origin looking down -z: z -1, -5, 2 (behind), -3, -9, 4 (behind).
    const float depths[6] = { -1.0f, -5.0f, 2.0f, -3.0f, -9.0f, 4.0f };
    ParticleArrays particles;
    particles.Resize(6);
    for (size_t i = 0; i < 6; ++i)
        particles.position[2][i] = depths[i];
    const std::vector<uint32_t> order = Order(particles, 1);
    ASSERT_EQ(8u, order.size());
    EXPECT_EQ((std::vector<uint32_t> { 4, 1, 3, 0 }), std::vector<uint32_t>(order.begin(), order.begin() + 4));
    // The two behind share the key -0.000001 in either order; the spares repeat the last.
    EXPECT_TRUE((order[4] == 2 && order[5] == 5) || (order[4] == 5 && order[5] == 2));
    EXPECT_EQ(order[5], order[6]);
    EXPECT_EQ(order[5], order[7]);

    // The same particles seen from a camera moved to z = -20 and turned around: now the
    // particles with the largest z are the farthest.
    Matrix4x4f turned = Matrix4x4f::identity;
    turned.Get(0, 0) = -1.0f;
    turned.Get(2, 2) = -1.0f;
    turned.SetPosition(Vector3f(0.0f, 0.0f, -20.0f));
    const std::vector<uint32_t> back = Order(particles, 1, turned);
    EXPECT_EQ((std::vector<uint32_t> { 5, 2, 0, 3, 1, 4 }), std::vector<uint32_t>(back.begin(), back.begin() + 6));
}

TEST(ParticleSorting, LifetimeModesPutTheOldestOnTopOrLast)
{
    // Remaining lifetime x 100: 50, 10, 90, and a particle past its life (negative key)
    // and one with an infinite inverse lifetime (key 0).
    ParticleArrays particles;
    particles.Resize(5);
    const float ages[5] = { 50.0f, 90.0f, 10.0f, 120.0f, 30.0f };
    const float inverse[5] = { 1.0f, 1.0f, 1.0f, 1.0f, INFINITY };
    for (size_t i = 0; i < 5; ++i)
    {
        particles.agePercent[i] = ages[i];
        particles.invStartLifetime[i] = inverse[i];
    }
    const std::vector<uint32_t> oldestOnTop = Order(particles, 2);
    const std::vector<uint32_t> newestOnTop = Order(particles, 3);
    // Unsigned bit patterns: the negative key is larger than every other one.
    EXPECT_EQ((std::vector<uint32_t> { 3, 2, 0, 1, 4, 4, 4, 4 }), oldestOnTop);
    EXPECT_EQ((std::vector<uint32_t> { 4, 1, 0, 2, 3, 3, 3, 3 }), newestOnTop);
    EXPECT_TRUE(Order(particles, 4).empty()) << "other modes fill nothing";
}

TEST(ParticleSorting, LongAndShortListsSortAsTheKeyComparisonDoes)
{
    // Enough particles for the counting passes, and short lists sorted by insertion,
    // with repeated keys, keys behind the camera and ages past 100: the order matches a
    // sort comparing the keys' bit patterns, equal keys in storage order.
    for (const size_t count : { size_t(5003), size_t(63), size_t(10) })
    {
        SCOPED_TRACE(count);
        ParticleArrays particles;
        particles.Resize(count);
        uint32_t state = 12345u;
        for (size_t i = 0; i < count; ++i)
        {
            state = state * 1664525u + 1013904223u;
            particles.position[2][i] = float(int32_t(state >> 8) % 2000 - 1500) * 0.01f;
            particles.agePercent[i] = float((state >> 4) % 130u);
            particles.invStartLifetime[i] = (state & 0x10u) != 0 ? 0.5f : INFINITY;
        }
        for (int32_t mode = 1; mode <= 3; ++mode)
        {
            std::vector<ParticleSortEntry> entries((count + 3) & ~size_t(3));
            ASSERT_TRUE(SortParticles(Matrix4x4f::identity, Matrix4x4f::identity, particles, mode, entries.data()));
            std::vector<ParticleSortEntry> expected(entries.begin(), entries.begin() + count);
            const auto bits = [](float key) {
                uint32_t b;
                std::memcpy(&b, &key, sizeof(b));
                return b;
            };
            std::sort(expected.begin(), expected.end(), [&](const ParticleSortEntry& a, const ParticleSortEntry& b) {
                const uint32_t x = bits(a.key), y = bits(b.key);
                if (x != y)
                    return mode == 3 ? x < y : x > y;
                return a.index < b.index;
            });
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(expected[i].index, entries[i].index) << "mode " << mode << " entry " << i;
            EXPECT_EQ(entries[count - 1].index, entries[count].index);
            // Every particle exactly once.
            std::vector<uint32_t> seen;
            for (size_t i = 0; i < count; ++i)
                seen.push_back(entries[i].index);
            std::sort(seen.begin(), seen.end());
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(uint32_t(i), seen[i]) << "mode " << mode;
        }
    }
}

TEST(ParticleSorting, SortingTakesNoMemoryFromTheGeneralHeap)
{
    // A sort runs in every geometry job of a sorted system, each frame: short lists sort
    // in place, longer ones take their scratch from TempAlloc, never from the default
    // label of the global new.
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    for (const size_t count : { size_t(2), size_t(17), size_t(63), size_t(64), size_t(700) })
    {
        ParticleArrays particles;
        particles.Resize(count);
        for (size_t i = 0; i < count; ++i)
        {
            particles.position[2][i] = -float((i * 7) % 13);
            particles.agePercent[i] = float((i * 5) % 11);
            particles.invStartLifetime[i] = 1.0f;
        }
        std::vector<ParticleSortEntry> entries((count + 3) & ~size_t(3));
        for (int32_t mode = 1; mode <= 3; ++mode)
        {
            const uint64_t general = memory.GetLabelAllocationCount(kMemNewDelete);
            const ThreadAllocationCounts before = GetCurrentThreadAllocationCounts();
            ASSERT_TRUE(SortParticles(Matrix4x4f::identity, Matrix4x4f::identity, particles, mode, entries.data()));
            EXPECT_EQ(general, memory.GetLabelAllocationCount(kMemNewDelete)) << count << " particles, mode " << mode;
            if (count < 64)
                EXPECT_EQ(before.allocations, GetCurrentThreadAllocationCounts().allocations) << count << " particles, mode " << mode << ": no scratch at all";
        }
    }
    memory.SetLabelCounting(false);
}
