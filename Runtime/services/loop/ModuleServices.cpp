/*
 * Keeps one process-wide pointer for each optional service, along with the default eye answers of
 * an XR device. A set function stores the object, and the matching getter hands it back, or null
 * before the first set and after a set to null. Setting the substance system also connects it to
 * the preload queue. Nothing here owns or deletes what is stored, so replacing a pointer leaves
 * the old object to its owner.
 */
#include "Runtime/services/loop/ModuleServices.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/serialization/PreloadQueue.h"

namespace
{
PlayableManagerInterface* s_PlayableManager = nullptr;
SubstanceSystem* s_SubstanceSystem = nullptr;
NetworkManager* s_NetworkManager = nullptr;
MasterServerInterface* s_MasterServer = nullptr;
}

NetworkManager* GetNetworkManagerPtr()
{
    return s_NetworkManager;
}

void SetNetworkManager(NetworkManager* manager)
{
    s_NetworkManager = manager;
}

MasterServerInterface* GetMasterServerInterfacePtr()
{
    return s_MasterServer;
}

void SetMasterServerInterface(MasterServerInterface* masterServer)
{
    s_MasterServer = masterServer;
}

PlayableManagerInterface* GetPlayableManagerInterface()
{
    return s_PlayableManager;
}

void SetPlayableManagerInterface(PlayableManagerInterface* manager)
{
    s_PlayableManager = manager;
}

SubstanceSystem* GetSubstanceSystem()
{
    return s_SubstanceSystem;
}

void SetSubstanceSystem(SubstanceSystem* system)
{
    s_SubstanceSystem = system;
    // Loading waits for the system's generations and steps it meanwhile; the system
    // counts the object-list loads (scene loads count themselves).
    const PreloadBusyService service = {
        [](void* userData) { return static_cast<SubstanceSystem*>(userData)->IsBusy(); },
        [](void* userData, int32_t skipAnimated) { static_cast<SubstanceSystem*>(userData)->ProcessQueue(skipAnimated); },
        system,
        [](void* userData) { static_cast<SubstanceSystem*>(userData)->IncrementLoadCounter(); },
    };
    // The callbacks reach the system through userData, not s_SubstanceSystem, so it must stay
    // alive while registered. A null system passes null here, so no callback is registered with a
    // null userData to call through.
    SetPreloadBusyService(system != nullptr ? &service : nullptr);
}

// Defined here because the header only forward-declares Matrix4x4f, and the assignment needs the
// complete type.
void VRDeviceModuleInterface::GetEyeViewMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out)
{
    (void)camera, (void)eye;
    out = Matrix4x4f::identity;
}

void VRDeviceModuleInterface::GetEyeProjectionMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out)
{
    (void)camera, (void)eye;
    out = Matrix4x4f::identity;
}

Rectf VRDeviceModuleInterface::GetEyeViewport()
{
    return Rectf{0.0f, 0.0f, 1.0f, 1.0f};
}

void VRDeviceModuleInterface::GetCullingViewAndProjection(const Camera& camera, Matrix4x4f& view, Matrix4x4f& projection)
{
    (void)camera;
    // With both identity, a point (0.5, 0, 0) keeps those coordinates in clip space with w 1: no
    // camera offset and no perspective.
    view = Matrix4x4f::identity;
    projection = Matrix4x4f::identity;
}

namespace
{
// Holds only the last loader set; a new one replaces it without being chained.
FirstSceneLoader s_FirstSceneLoader = nullptr;
}

void SetFirstSceneLoader(FirstSceneLoader loader)
{
    s_FirstSceneLoader = loader;
}

FirstSceneLoader GetFirstSceneLoader()
{
    return s_FirstSceneLoader;
}
