#pragma once

#include "Runtime/GI/Enlighten/kit/EnlightenUpdateManager.h"
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"
#include "Runtime/utilities/Hash128.h"

#include <cstdint>

class RadiosityData;

// The cheap paths of a system's material inputs: a material's emission changed in
// place, and rebuilt buffers handed to the solver's worker. Main thread, except the
// commands' Execute, which runs on the worker.

// Hands a system's albedo and emissive buffers to the kit system of that GUID on the
// worker, between solves. The buffers stay the caller's: they must not change or go
// before the command has run (MultithreadCpuUpdateManager::FinishCommands).
class SystemAlbedoCommand final : public Enlighten::Command
{
public:
    SystemAlbedoCommand(const Hash128& systemGuid, const Enlighten::AlbedoBuffer* albedo, const Enlighten::EmissiveBuffer* emissive)
        : m_SystemGuid(systemGuid)
        , m_Albedo(albedo)
        , m_Emissive(emissive)
    {
    }
    void Execute(Enlighten::MultithreadCpuUpdateManager& manager) override;

private:
    Hash128 m_SystemGuid;
    const Enlighten::AlbedoBuffer* m_Albedo;
    const Enlighten::EmissiveBuffer* m_Emissive;
};

// Tells the kit system, or the kit probe set, of that GUID the identifier of the
// environment that lights it (stored only when it differs).
class SystemEnvironmentCommand final : public Enlighten::Command
{
public:
    SystemEnvironmentCommand(const Hash128& systemGuid, const uint64_t environmentGuid[2])
        : m_Guid(systemGuid)
        , m_Environment{environmentGuid[0], environmentGuid[1]}
    {
    }
    void Execute(Enlighten::MultithreadCpuUpdateManager& manager) override;

private:
    Hash128 m_Guid;
    uint64_t m_Environment[2];
};
class ProbeSetEnvironmentCommand final : public Enlighten::Command
{
public:
    ProbeSetEnvironmentCommand(const Hash128& probeSetGuid, const uint64_t environmentGuid[2])
        : m_Guid(probeSetGuid)
        , m_Environment{environmentGuid[0], environmentGuid[1]}
    {
    }
    void Execute(Enlighten::MultithreadCpuUpdateManager& manager) override;

private:
    Hash128 m_Guid;
    uint64_t m_Environment[2];
};

// Posts the command to the manager's worker (it runs at once without one); false when
// no memory is left for it.
template <class CommandType, class... Args>
bool PostKitCommand(Enlighten::MultithreadCpuUpdateManager& manager, const char* description, Args&&... args)
{
    CommandType* command = Geo::GeoNew<CommandType>(description, static_cast<Args&&>(args)...);
    if (command == nullptr)
        return false;
    manager.EnqueueCommand(command);
    return true;
}

// Posts the hand-over to the manager's worker (and wakes it), or, without a worker,
// hands the buffers over at once. False when no memory is left for the command.
bool PostSystemAlbedo(Enlighten::MultithreadCpuUpdateManager& manager, const Hash128& systemGuid,
    const Enlighten::AlbedoBuffer* albedo, const Enlighten::EmissiveBuffer* emissive);

// Makes the material (by its instance GUID) a dynamic emitter of the system's material
// workspace with the colour, converted from gamma to linear (alpha unchanged), and
// rebuilds the system's emissive buffer from its emissive texture, without rendering.
// False without data, buffers, material data or a texture size, or when the kit
// refuses the material.
bool SetEmissiveColour(const Hash128& materialGuid, RadiosityData* data, const float colour[4]);
