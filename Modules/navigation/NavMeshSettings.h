#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class LoadAwakeQueue;
class NavMeshData;

// The per-scene navigation manager (class 196, game-manager slot 27): names the scene's
// baked NavMeshData, which the navigation manager loads while the scene is loaded. Its
// class initialiser creates the navigation manager and subscribes it to the scene
// events; its class cleanup undoes both. Main thread, except the transfers.
class NavMeshSettings : public LevelGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 196;

    NavMeshSettings(MemoryLabel label, CreationMode mode);
    ~NavMeshSettings() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override { (void)mode; }
    void Reset() override {}
    // Whether the data reference names an object, of any class (loaded on demand).
    bool IsIncludedInSceneManagerFilter() const override;
    // Version 2: the data reference alone.
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The referenced data (instance-id table, else loaded), or null.
    NavMeshData* GetNavMeshData() const;
    bool HasNavMeshData() const { return GetNavMeshData() != nullptr; }

    int32_t m_NavMeshData = 0; // instance id
};

// The active scene's settings (slot 27), or null.
NavMeshSettings* GetNavMeshSettings();
// The first loaded object of the queue that is a NavMeshSettings, or null.
NavMeshSettings* FindNavMeshSettingsInObjects(const LoadAwakeQueue& objects);

// The scene callbacks the class initialiser registers (for tests that drive them).
void NavMeshOnSceneLoaded(int32_t sceneHandle, LoadAwakeQueue& objects, int32_t loadMode);
void NavMeshOnSceneUnloaded(int32_t sceneHandle);

void RegisterNavMeshSettingsType();
