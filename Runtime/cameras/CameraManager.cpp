/*
 * Keeps the depth-sorted camera lists, the current camera and the sorted projectors, and makes and
 * destroys the engine's own manager. Cameras are held as instance ids and resolved when used, so
 * one that no longer exists is skipped instead of leaving a dangling pointer. Adding or removing a
 * camera edits the lists at once, or queues the id while m_Rendering is set. ApplyPendingChanges
 * replays the queues through the same two methods, so it must run after that flag is cleared. The
 * scene preparation at the end is independent of the lists and runs before the cameras render.
 */
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/services/loop/ParticleSystemModuleInterface.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/LightProbeProxyVolumeManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/HaloManager.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/objects/Object.h"

#include <algorithm>

namespace
{
CameraManager* s_CameraManager = nullptr;
// The manager made by CreateCameraManager and the one that DestroyCameraManager deletes. The
// installed pointer above may name a different object, which stays its setter's to free.
CameraManager* s_OwnCameraManager = nullptr;
uint32_t s_RenderedFrameCount = 0;

inline int32_t CameraID(const Camera* camera)
{
    return camera != nullptr ? camera->GetInstanceID() : 0;
}

inline void RemoveEvery(dynamic_array<int32_t>& ids, int32_t id)
{
    // std::remove keeps the order of the remaining ids, which the depth-sorted lists rely on. An
    // id that is not listed leaves the array as it was.
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// Null for ids that resolve to nothing or to another class.
Camera* ResolveCamera(int32_t id)
{
    Object* object = InstanceIDToObject(id);
    return object != nullptr && object->IsDerivedFrom(&Camera::s_TypeRecord) ? static_cast<Camera*>(object) : nullptr;
}

// The function must not add or remove cameras, because the loop walks the list itself and not a
// copy.
template<class Function>
void ForEachCamera(const dynamic_array<int32_t>& ids, Function function)
{
    for (int32_t id : ids)
        if (Camera* camera = ResolveCamera(id))
            function(*camera);
}
} // namespace

CameraManager::CameraManager()
    : m_OnscreenCameras(kMemCamera), m_OffscreenCameras(kMemCamera), m_PendingAdditions(kMemCamera),
      m_PendingRemovals(kMemCamera), m_Projectors(kMemCamera)
{
}

CameraManager::~CameraManager() = default;

// While a pass renders, the last request for a camera wins: an addition cancels a queued removal
// and the reverse, so an id waits in at most one queue.
void CameraManager::AddCamera(Camera* camera)
{
    const int32_t id = CameraID(camera);
    if (m_Rendering)
    {
        RemoveEvery(m_PendingRemovals, id);
        m_PendingAdditions.push_back(id);
        return;
    }
    RemoveEvery(m_PendingAdditions, id);
    RemoveEvery(m_PendingRemovals, id);
    // Taken out of both lists before the insert, so a repeated call makes no duplicate and moves a
    // camera whose depth or target texture has changed.
    RemoveEvery(m_OnscreenCameras, id);
    RemoveEvery(m_OffscreenCameras, id);

    const float depth = camera != nullptr ? camera->GetDepth() : 0.0f;
    dynamic_array<int32_t>& list =
        camera != nullptr && camera->GetTargetTexture() != nullptr ? m_OffscreenCameras : m_OnscreenCameras;
    // Before the first deeper camera, so that equal depths keep their order of addition.
    auto position = std::find_if(list.begin(), list.end(), [depth](int32_t other) {
        // Listed ids that no longer resolve are passed over. With depths 0, 1, 1, 2 a new camera
        // of depth 1 goes just before the 2.
        const Camera* listed = ResolveCamera(other);
        return listed != nullptr && listed->GetDepth() > depth;
    });
    list.insert(position, id);
}

void CameraManager::RemoveCamera(Camera* camera)
{
    const int32_t id = CameraID(camera);
    RemoveEvery(m_PendingAdditions, id);
    RemoveEvery(m_PendingRemovals, id);
    if (m_Rendering)
    {
        // The lists and the current camera stay as they are until the pass ends, since the pass
        // may be drawing this very camera.
        m_PendingRemovals.push_back(id);
        return;
    }
    RemoveEvery(m_OnscreenCameras, id);
    RemoveEvery(m_OffscreenCameras, id);
    // The first on-screen camera, which has the lowest depth, takes over as the current one; with
    // none left the id becomes 0.
    if (GetCurrentCamera() == camera)
        m_CurrentCamera = m_OnscreenCameras.empty() ? 0 : m_OnscreenCameras[0];
}

void CameraManager::ApplyPendingChanges()
{
    // Taken out first: the calls below may queue nothing now, but they edit the lists.
    dynamic_array<int32_t> removals(std::move(m_PendingRemovals));
    // Cleared explicitly, so the queue is empty whatever the move leaves behind.
    m_PendingRemovals.clear();
    for (int32_t id : removals)
        RemoveCamera(ResolveCamera(id));
    dynamic_array<int32_t> additions(std::move(m_PendingAdditions));
    m_PendingAdditions.clear();
    for (int32_t id : additions)
        AddCamera(ResolveCamera(id));
}

Camera* CameraManager::GetCurrentCamera() const
{
    return m_CurrentCamera != 0 ? ResolveCamera(m_CurrentCamera) : nullptr;
}

void CameraManager::SetCurrentCamera(Camera* camera, CameraStackState* state)
{
    m_CurrentCamera = CameraID(camera);
    m_CurrentStackState = state;
}

void CameraManager::SetCurrentCameraId(Camera* camera)
{
    m_CurrentCamera = CameraID(camera);
}

// The key is read once, here. A projector whose render queue changes later keeps its place until
// it is removed and added again. Without the hook the keys are all 0 and the order is that of
// addition.
void CameraManager::AddProjector(Projector* projector)
{
    const auto renderQueueKey = GetLegacyEffectHooks().projectorRenderQueueKey;
    const int32_t key = renderQueueKey != nullptr ? renderQueueKey(*projector) : 0;
    auto position = std::upper_bound(m_Projectors.begin(), m_Projectors.end(), key,
        [](int32_t value, const ProjectorEntry& entry) { return value < entry.key; });
    m_Projectors.insert(position, ProjectorEntry{key, projector});
}

void CameraManager::RemoveProjector(Projector* projector)
{
    // Matches by pointer and not by key, so an entry is found even if the projector's render queue
    // has changed since it was added.
    m_Projectors.erase(std::remove_if(m_Projectors.begin(), m_Projectors.end(),
                           [projector](const ProjectorEntry& entry) { return entry.projector == projector; }),
        m_Projectors.end());
}

void CameraManager::InvokeOnRenderObject()
{
    RenderObjectList::RenderAll();
}

void CameraManager::UpdatePreviousMatrices()
{
    ForEachCamera(m_OnscreenCameras, [](Camera& camera) { camera.CommitViewProjectionHistory(); });
    ForEachCamera(m_OffscreenCameras, [](Camera& camera) { camera.CommitViewProjectionHistory(); });
}

bool CameraManager::AnyCameraUsesMotionVectors() const
{
    for (const dynamic_array<int32_t>* list : {&m_OnscreenCameras, &m_OffscreenCameras})
        for (int32_t id : *list)
        {
            Camera* camera = ResolveCamera(id);
            if (camera != nullptr && camera->GetEnabled() && (camera->GetDepthTextureMode() & kDepthTexMotionVectorsBit) != 0)
                return true;
        }
    return false;
}

// Walks the on-screen list alone: a camera with a target texture takes its size from that texture,
// so a new screen size does not concern it.
void CameraManager::ResetCameraAspects()
{
    ForEachCamera(m_OnscreenCameras, [](Camera& camera) { camera.UpdateImplicitAspect(); });
}

// Updates just the history of the current mode, two matrices in stereo or one in mono; the other
// mode's history keeps its old value.
void Camera::CommitViewProjectionHistory()
{
    if (GetStereoEnabled())
        std::copy(m_StereoViewProjectionMatrices, m_StereoViewProjectionMatrices + 2, m_StereoPreviousViewProjectionMatrices);
    else
        m_PreviousViewProjectionMatrix = m_ViewProjectionMatrix;
}

CameraManager* GetCameraManagerPtr()
{
    return s_CameraManager;
}

CameraManager& GetCameraManager()
{
    return *s_CameraManager;
}

void SetCameraManager(CameraManager* manager)
{
    s_CameraManager = manager;
}

void CreateCameraManager()
{
    // A second call reuses the existing manager but installs it again, replacing whatever
    // SetCameraManager had put in place.
    if (s_OwnCameraManager == nullptr)
        s_OwnCameraManager = new CameraManager;
    SetCameraManager(s_OwnCameraManager);
    // The halos and flares the lights register live as long as the camera manager.
    CreateHaloManager();
    if (const auto createFlares = GetLegacyEffectHooks().createFlareManager)
        createFlares();
}

void DestroyCameraManager()
{
    // The flares and halos go first (the reverse of their making), while the camera
    // manager is still there.
    if (const auto destroyFlares = GetLegacyEffectHooks().destroyFlareManager)
        destroyFlares();
    DestroyHaloManager();
    // Uninstalled before the delete, so the getter cannot return a freed object. A different
    // installed manager is left in place.
    if (s_CameraManager == s_OwnCameraManager)
        SetCameraManager(nullptr);
    delete s_OwnCameraManager;
    s_OwnCameraManager = nullptr;
}

uint32_t GetRenderedFrameCount()
{
    return s_RenderedFrameCount;
}

void IncrementRenderedFrameCount()
{
    ++s_RenderedFrameCount;
}

void PrepareSceneForRendering()
{
    // Particle systems finish their pending update jobs first: their renderers' bounds
    // and visibility come from those jobs.
    if (ParticleSystemModuleInterface* particles = GetParticleSystemModule())
        particles->SyncAll();
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
    {
        // The callbacks run before UpdateAll, so what they change on the renderers is already
        // there when the update reads it.
        manager->RunPrepareCallbacks(GetRendererRegistryPtr());
        manager->UpdateAll(GetRendererRegistryPtr());
    }
    if (LightManager* lights = GetLightManagerPtr())
        lights->UpdateChangedTransforms();
    if (LightProbeProxyVolumeManager* volumes = GetLightProbeProxyVolumeManager())
        volumes->Update();
}
