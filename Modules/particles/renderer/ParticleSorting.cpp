#include "Modules/particles/renderer/ParticleSorting.h"

#include "Modules/particles/ParticleArrays.h"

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
    if (sortMode == 3)
        std::sort(out, out + count, [](const ParticleSortEntry& a, const ParticleSortEntry& b) { return KeyBits(a.key) < KeyBits(b.key); });
    else
        std::sort(out, out + count, [](const ParticleSortEntry& a, const ParticleSortEntry& b) { return KeyBits(a.key) > KeyBits(b.key); });
    for (size_t i = count; (i & 3) != 0; ++i)
        out[i] = out[count - 1];
    return true;
}
