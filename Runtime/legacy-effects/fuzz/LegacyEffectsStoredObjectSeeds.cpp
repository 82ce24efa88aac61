/*
 * Writes sample serialized files holding one object of nine legacy effect classes, once with
 * ordinary settings and once with extreme ones, each in both byte orders.
 * RegisterLegacyEffectsStoredObjectClasses has to run first, since the writer produces its objects
 * through their type records and registers nothing itself.
 */
#include "Runtime/legacy-effects/fuzz/LegacyEffectsStoredObjectSeeds.h"

#include "Runtime/legacy-effects/EllipsoidParticleEmitter.h"
#include "Runtime/legacy-effects/Flare.h"
#include "Runtime/legacy-effects/FlareLayer.h"
#include "Runtime/legacy-effects/Halo.h"
#include "Runtime/legacy-effects/LegacyParticlesModule.h"
#include "Runtime/legacy-effects/MeshParticleEmitter.h"
#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"
#include "Runtime/legacy-effects/WorldParticleCollider.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

void RegisterLegacyEffectsStoredObjectClasses()
{
    RegisterModule_ParticlesLegacy();
    RegisterFlareType();
    RegisterFlareLayerType();
    RegisterHaloType();
    RegisterHaloLayerType();
}

namespace
{
template<class T>
T* Make()
{
    return static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}
} // namespace

std::vector<std::string> WriteLegacyEffectsStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    for (const bool hostile : {false, true})
    {
        std::vector<Object*> objects;
        auto* ellipsoid = Make<EllipsoidParticleEmitter>();
        auto* mesh = Make<MeshParticleEmitter>();
        auto* animator = Make<ParticleAnimator>();
        auto* collider = Make<WorldParticleCollider>();
        auto* renderer = Make<ParticleRenderer>();
        // These resets come before the extreme values, since a later one would put the collider's
        // defaults back.
        renderer->Reset();
        collider->Reset();
        if (hostile)
        {
            ellipsoid->minEmission = -40.0f;
            ellipsoid->maxEmission = 1e9f;
            ellipsoid->maxEnergy = -3.0f;
            ellipsoid->m_OneShot = true;
            mesh->m_InterpolateTriangles = true;
            mesh->m_Systematic = true;
            mesh->SetMeshID(12345);
            animator->sizeGrow = -2.0f;
            animator->SetAutodestruct(true);
            // Bit 5 is the one that widens a version 1 mask; CollidesWithField declares version 2,
            // so it stays 0x20 here.
            collider->collidesWith = 0x20u;
            collider->bounceFactor = -1.0f;
            // Its square overflows a float to infinity, so a hit particle of any finite squared
            // speed counts as too slow.
            collider->minKillVelocity = 1e30f;
            renderer->m_StretchParticles = 9;
            renderer->SetUVAnimationXTile(4);
            renderer->SetUVAnimationYTile(2);
        }
        objects = {ellipsoid, mesh, animator, collider, renderer, Make<Flare>(), Make<FlareLayer>(), Make<Halo>(), Make<HaloLayer>()};
        for (const bool bigEndian : {false, true})
        {
            SerializedFileWriteSettings settings;
            settings.bigEndian = bigEndian;
            SerializedFileWriter writer(settings);
            // IDs follow the list order from 1, so the ellipsoid emitter is 1 and the halo layer 9
            // in every file.
            for (size_t i = 0; i < objects.size(); ++i)
                writer.AddObject(int64_t(i + 1), *objects[i]);
            const std::string name = std::string("legacy-effects") + (hostile ? "-hostile" : "") + (bigEndian ? "-big" : "") + ".assets";
            // A failed write is left out of the result without stopping the rest; names are
            // returned without the folder.
            if (writer.WriteToFile((folder + "/" + name).c_str()))
                written.push_back(name);
        }
        // Deleted after both byte orders are written, because the two writers share these objects.
        for (Object* object : objects)
            DeleteObject(object);
    }
    return written;
}
