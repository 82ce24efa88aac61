#include "Modules/particles/renderer/ParticleSorting.h"

#include "Modules/particles/ParticleArrays.h"

#include <gtest/gtest.h>

#include <cmath>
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
