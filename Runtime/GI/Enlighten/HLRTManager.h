#pragma once

#include "Runtime/GI/Enlighten/kit/EnlightenUpdateManager.h"

#include <atomic>
#include <cstdint>

struct AtlasRecord;

// The kit system the engine's update manager creates: a CPU system that knows the
// atlas record its outputs live in, so that the output hook can flag the atlas
// textures as changed and the system's destruction gives its two references back.
class AtlasedSystem final : public Enlighten::CpuSystem
{
public:
    using Enlighten::CpuSystem::CpuSystem;
    ~AtlasedSystem() override;

    // Solver threads: the outputs were written; flags the atlas's textures 0 and 1
    // dirty and ready.
    void OnOutputUpdated() override;

    void SetAtlasRecord(AtlasRecord* record) { m_AtlasRecord = record; }
    AtlasRecord* GetAtlasRecord() const { return m_AtlasRecord; }

private:
    AtlasRecord* m_AtlasRecord = nullptr;
};

// The shared output textures of one atlas: instance ids of the irradiance, the
// directionality and the RGBX copy; atomic dirty and ready flags (the solver's threads
// set them); a use count of the systems' output references and a pending count. Only
// released when both counts are 0.
struct AtlasRecord
{
    int32_t textures[3] = {0, 0, 0};
    std::atomic<uint8_t> dirty[3] = {0, 0, 0};
    std::atomic<uint8_t> ready[3] = {0, 0, 0};
    std::atomic<int32_t> useCount{1};
    std::atomic<int32_t> pendingCount{0};
};

// The engine's update manager: the kit's multithreaded CPU update manager whose
// system factory makes AtlasedSystem objects.
class HLRTManager final : public Enlighten::MultithreadCpuUpdateManager
{
public:
    // Null when the allocation fails.
    static HLRTManager* Create(const Enlighten::UpdateManagerProperties& properties);
    void Release() override;
    void Update() override { UpdateCpu(); }

private:
    using Enlighten::MultithreadCpuUpdateManager::MultithreadCpuUpdateManager;
    ~HLRTManager() override = default;
    Enlighten::CpuSystem* CreateSystem(const uint64_t guid[2], const Enlighten::RadSystemCore* core,
        const Enlighten::InputWorkspace* workspace, const Geo::GeoRGBXTexture* albedo) override;
    void DestroySystem(Enlighten::CpuSystem* system) override;
};
