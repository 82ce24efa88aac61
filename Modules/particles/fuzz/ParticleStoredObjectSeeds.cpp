/*
 * Builds one particle system and one renderer in memory, gives them a few settings, and serializes
 * the same pair once per byte order. Registration has to come first, since the objects are
 * produced from their type records.
 */
#include "Modules/particles/fuzz/ParticleStoredObjectSeeds.h"

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

void RegisterParticleStoredObjectClasses()
{
    RegisterParticleSystemType();
    RegisterParticleSystemRendererType();
}

std::vector<std::string> WriteParticleStoredObjectSeeds(const std::string& folder)
{
    std::vector<std::string> written;
    auto* system = static_cast<ParticleSystem*>(
        Object::Produce(&ParticleSystem::s_TypeRecord, &ParticleSystem::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    auto* renderer = static_cast<ParticleSystemRenderer*>(
        Object::Produce(&ParticleSystemRenderer::s_TypeRecord, &ParticleSystemRenderer::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    system->GetModules().emission.SetBurstCount(2);
    system->GetModules().rotation.SetEnabled(true);
    system->GetSettings().moveWithTransform = 1;
    renderer->m_RenderMode = kParticleRenderStretch;
    renderer->SetMaterialCount(2);
    for (const bool bigEndian : { false, true })
    {
        // Byte order is fixed when the writer is constructed, so each pass needs its own settings
        // and writer.
        SerializedFileWriteSettings settings;
        settings.bigEndian = bigEndian;
        SerializedFileWriter writer(settings);
        writer.AddObject(1, *system);
        writer.AddObject(2, *renderer);
        const std::string name = bigEndian ? "particle-system-big.assets" : "particle-system.assets";
        // A failed write is skipped without ending the loop: if only the big-endian file succeeds,
        // the answer holds just "particle-system-big.assets", without the folder.
        if (writer.WriteToFile((folder + "/" + name).c_str()))
            written.push_back(name);
    }
    // Both passes write from these two objects, so they are deleted only after the loop.
    DeleteObject(renderer);
    DeleteObject(system);
    return written;
}
