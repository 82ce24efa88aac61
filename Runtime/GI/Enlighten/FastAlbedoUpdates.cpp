/*
 * Carries changed material and environment inputs into the kit's solver. SetEmissiveColour edits
 * the material workspace and rebuilds the emissive buffer on the calling thread, but posts nothing
 * itself. PostSystemAlbedo then passes buffer pointers on, through a queued command or directly
 * when the manager has no worker. The commands look their target up by GUID only when they run, so
 * a system or probe set that is unknown by then is skipped without an error.
 */
#include "Runtime/GI/Enlighten/FastAlbedoUpdates.h"

#include "Runtime/GI/Enlighten/RadiosityData.h"
#include "Runtime/GI/Enlighten/kit/EnlightenData.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/math/ColorSpace.h"

void SystemAlbedoCommand::Execute(Enlighten::MultithreadCpuUpdateManager& manager)
{
    const uint64_t guid[2] = {m_SystemGuid.u64[0], m_SystemGuid.u64[1]};
    if (Enlighten::CpuSystem* system = manager.FindSystem(guid))
        system->UpdateAlbedoAndEmissive(m_Albedo, m_Emissive);
}

void SystemEnvironmentCommand::Execute(Enlighten::MultithreadCpuUpdateManager& manager)
{
    // The GUID is copied into the two-word array form that the manager's lookup takes.
    const uint64_t guid[2] = {m_Guid.u64[0], m_Guid.u64[1]};
    Enlighten::CpuSystem* system = manager.FindSystem(guid);
    if (system == nullptr)
        return;
    const uint64_t* current = system->GetEnvironmentGuid();
    if (current[0] != m_Environment[0] || current[1] != m_Environment[1])
        system->SetEnvironmentGuid(m_Environment);
}

void ProbeSetEnvironmentCommand::Execute(Enlighten::MultithreadCpuUpdateManager& manager)
{
    const uint64_t guid[2] = {m_Guid.u64[0], m_Guid.u64[1]};
    Enlighten::CpuProbeSet* probes = manager.FindProbeSet(guid);
    if (probes == nullptr)
        return;
    // Both words are compared, as identifiers may differ in one half only.
    if (probes->environmentGuid[0] != m_Environment[0] || probes->environmentGuid[1] != m_Environment[1])
    {
        probes->environmentGuid[0] = m_Environment[0];
        probes->environmentGuid[1] = m_Environment[1];
    }
}

bool PostSystemAlbedo(Enlighten::MultithreadCpuUpdateManager& manager, const Hash128& systemGuid,
    const Enlighten::AlbedoBuffer* albedo, const Enlighten::EmissiveBuffer* emissive)
{
    if (!manager.IsMultithreaded())
    {
        // With no worker the command lives on the stack, so this path allocates nothing and
        // returns true even when no system has the GUID.
        SystemAlbedoCommand(systemGuid, albedo, emissive).Execute(manager);
        return true;
    }
    SystemAlbedoCommand* command = Geo::GeoNew<SystemAlbedoCommand>("SystemAlbedoCommand", systemGuid, albedo, emissive);
    if (command == nullptr)
        return false;
    manager.EnqueueCommand(command);
    return true;
}

bool SetEmissiveColour(const Hash128& materialGuid, RadiosityData* data, const float colour[4])
{
    if (data == nullptr)
        return false;
    Enlighten::DynamicMaterialWorkspace* workspace = data->GetDynamicMaterialWorkspace();
    uint8_t* emissiveTexture = data->GetEmissiveTextureData();
    Enlighten::EmissiveBuffer* emissive = data->GetEmissiveBuffer();
    const Enlighten::ClusterAlbedoWorkspaceMaterialData* material = data->GetMaterialData();
    if (material == nullptr || workspace == nullptr || emissiveTexture == nullptr || emissive == nullptr)
        return false;

    // Only the three colour channels go through the gamma curve.
    const float linear[4] = {GammaToLinearSpace(colour[0]), GammaToLinearSpace(colour[1]), GammaToLinearSpace(colour[2]), colour[3]};
    const uint64_t guid[2] = {materialGuid.u64[0], materialGuid.u64[1]};
    // One scratch block, sized from the material data, serves both calls below. It is freed before
    // their results are tested, so the early return cannot leak it.
    void* scratch = Geo::GeoAlloc(Enlighten::CalcMaterialGuidsLookupWorkspaceSize(material), 16, __FILE__, __LINE__, "materialGuidsLookup");
    const bool dynamic = Enlighten::InitialiseMaterialEmissiveAsDynamic(workspace, material, guid, scratch);
    const bool coloured = Enlighten::SetMaterialEmissiveColour(workspace, material, guid, linear, scratch);
    Geo::GeoFree(scratch, "materialGuidsLookup");

    int32_t width = 0;
    int32_t height = 0;
    // A refusal here leaves the emissive buffer as it was, though the workspace may already have
    // changed.
    if (!dynamic || !coloured || !data->GetAlbedoTextureSize(width, height) || width <= 0 || height <= 0)
        return false;
    const Enlighten::InputTextureParams texture = {emissiveTexture, width, height, width * 8};
    return Enlighten::InitialiseEmissiveBufferFromTexture(workspace, material, texture, 1, emissive);
}
