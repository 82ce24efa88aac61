/*
 * Takes a single camera through its life in a frame: joining the camera manager, culling the scene
 * into a CullResults, and drawing from that result. Data flows one way: Cull fills the scene
 * parameters, node sources, LOD data and replacement shader, and marks the result as culled, and
 * Render refuses a result without that mark. Rendering then sets target, matrices and shader
 * values before it hands over to the render loop callbacks. Script callbacks run in the middle of
 * both phases and may change or disable the camera, so validity, target and current camera are
 * tested again after them. Two flags, one for culling and one for rendering, turn away re-entry on
 * the same camera and have to be lowered on the way out.
 */
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/ScriptImageFilters.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/CullingGroup.h"
#include "Runtime/cameras/RenderTargetOperations.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/occlusion/RegistryOcclusionSystem.h"
#include "Runtime/cameras/LightCulling.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/cameras/ScriptablePipeline.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderGlobals.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPendingWork.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <cmath>

// Script callable, only while the receiving script is enabled.
MessageDescriptor kOnPreCull("OnPreCull", MessageOption::ScriptCallable | MessageOption::OnlyWhenEnabled);
MessageDescriptor kOnPreRender("OnPreRender", MessageOption::ScriptCallable | MessageOption::OnlyWhenEnabled);
MessageDescriptor kOnPostRender("OnPostRender", MessageOption::ScriptCallable | MessageOption::OnlyWhenEnabled);

namespace
{
// Rows of the core assembly's camera callbacks.
constexpr int32_t kCoreMethodCameraFireOnPostRender = 24;
// These rows index the managed class table directly, so they have to agree with the order of the
// methods in that table.
constexpr int32_t kCoreMethodCameraFireOnPreCull = 25;
constexpr int32_t kCoreMethodCameraFireOnPreRender = 26;

// Built-in values the camera sets up (indices into the device block).
constexpr int32_t kCameraVectorWorldSpacePos = 36;
constexpr int32_t kCameraVectorScreenParams = 39;
constexpr int32_t kCameraVectorZBufferParams = 40;
constexpr int32_t kCameraVectorOrthoParams = 41;
constexpr int32_t kCameraMatrixWorldToCamera = 4;
constexpr int32_t kCameraMatrixCameraToWorld = 5;
constexpr int32_t kCameraMatrixProjection = 16;
constexpr int32_t kCameraMatrixInvProjection = 17;

constexpr int32_t kCameraLogError = 1;
constexpr int32_t kCameraLogWarning = 0x200;

// Camera events of the command buffers run here.
constexpr int32_t kCameraEventBeforeSkybox = 14;
constexpr int32_t kCameraEventAfterSkybox = 15;
// Render fires this event after the halo and flare events, although their numbers are higher: the
// values identify events and do not give their order.
constexpr int32_t kCameraEventAfterEverything = 20;
constexpr int32_t kCameraEventBeforeHaloAndLensFlares = 23;
constexpr int32_t kCameraEventAfterHaloAndLensFlares = 24;

// Flags word of the global sheet: the target is HDR.
constexpr uint64_t kPassContextTargetHDR = 0x800000;

// Kept at file scope so that the name is set up once and SetCameraShaderProps can use its index
// for each camera.
FastPropertyName s_ReflectionName("_Reflection");

// The engine assembly's static camera event, called with the camera's wrapper.
void CallManagedCameraCallback(int32_t row, Camera& camera)
{
    // Without a built class table, or with an empty row in it, the callback is skipped silently
    // and the cull or render goes on.
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    if (table == nullptr || table->Method(row) == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(table->Method(row));
    call.AddObject(scripting::GetManagedWrapper(&camera));
    // The exception is received here and not handed on, so callers get no sign of a failing
    // callback and continue with their next step.
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}

void SendCameraMessage(Camera& camera, const MessageDescriptor& message)
{
    if (GameObject* gameObject = camera.GetGameObjectPtr())
    {
        MessageData data;
        gameObject->SendMessage(message, data);
    }
}

// Gives null both without a manager and when no camera stack is being rendered, so callers have to
// test the result before use.
CameraStackState* RenderStackState()
{
    const CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentStackState() : nullptr;
}

// Falls back to the world origin for a camera without a game object or Transform, which keeps the
// culling and velocity code free of null tests.
Vector3f GetTransformPosition(const Camera& camera)
{
    const GameObject* gameObject = camera.GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

// Used for axis flips: multiplied from the left it scales rows, so (1, 1, -1) negates the
// resulting z, and from the right it scales the input axes.
Matrix4x4f ScaleMatrix(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

// The billboard basis of the view and the camera position into the device's built-in
// values, with the face-the-camera-position keyword from the current quality level.
void SetCameraRenderBillboardBuiltins(ShaderPassContext& context, const CameraRenderingParams& params)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const QualitySettings* quality = GetQualitySettingsPtr();
    // The level count is tested before GetCurrent because there is no current level to read when
    // the quality list is empty; the keyword then takes its false form.
    const bool faceCameraPosition = quality != nullptr && quality->GetLevelCount() != 0 && quality->GetCurrent().billboardsFaceCameraPosition;
    BillboardCameraParams billboard;
    SetupBillboardCameraParams(context.keywords, billboard, faceCameraPosition, params.viewMatrix, params.worldPosition);
    BuiltinShaderValues& values = device->GetBuiltinParamValues();
    values.SetVector(kBuiltinVectorBillboardNormal, &billboard.normal.x);
    values.SetVector(kBuiltinVectorBillboardTangent, &billboard.tangent.x);
    values.SetVector(kBuiltinVectorBillboardCameraParams, &billboard.cameraParams.x);
}
} // namespace

// The world position comes from the inverse of the view matrix, not from the Transform, so it also
// fits a view matrix set by a script. A view that only translates by (0, 0, -10) gives the
// position (0, 0, 10).
CameraRenderingParams::CameraRenderingParams(const Camera& camera)
    : viewMatrix(camera.GetWorldToCameraMatrix())
    , projectionMatrix(camera.GetProjectionMatrix())
{
    Matrix4x4f inverse;
    viewMatrix.InvertGeneral3D(inverse);
    worldPosition = inverse.GetPosition();
}

// The image effects work on the picture the loop has drawn, so they come second on the same
// handle. DoRender has set that handle up for this render just before calling here.
void DefaultRenderLoopCallbacks::Render(Camera& camera, int32_t renderingPath, CullResults& results)
{
    CameraRenderLoopHandle& handle = camera.GetRenderLoop();
    CameraRenderLoop::Run(handle, renderingPath, results, &camera.GetShadowCache(), false);
    CameraRenderLoop::RenderImageEffects(handle, false);
}

// The callbacks object is created on the first call and lives until the program ends, so the
// returned reference can be kept and is shared by all cameras.
RenderLoopCallbacks& GetDefaultRenderLoopCallbacks()
{
    static DefaultRenderLoopCallbacks callbacks;
    return callbacks;
}

// The skybox mode without a skybox material falls through to the last branch and clears
// everything, as a solid colour would. With a skybox, colour is left out unless the device wants
// it cleared, because the sky is drawn over it.
uint32_t CalculateCameraClearMask(uint32_t clearFlags, bool hasSkybox, bool deviceClearsColorUnderSkybox, bool colorOnly)
{
    uint32_t mask;
    if (clearFlags == kCameraClearDepth)
        mask = kGfxClearDepthStencil;
    else if (clearFlags == kCameraClearNothing)
        return 0;
    else if (clearFlags == kCameraClearSkybox && hasSkybox)
        mask = deviceClearsColorUnderSkybox ? kGfxClearAll : kGfxClearDepthStencil;
    else
        mask = kGfxClearAll;
    // Removing depth and stencil can leave nothing: a depth-only camera asked for colour only ends
    // with a mask of 0, which Clear takes as no work.
    if (colorOnly)
        mask &= ~uint32_t(kGfxClearDepthStencil);
    return mask;
}

// ---- Registration ----

void Camera::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    CameraManager* manager = GetCameraManagerPtr();
    // Registers again through the manager directly and not through RemoveFromManager and
    // AddToManager: those would drop the draws queued for this camera and reset its velocity and
    // motion history.
    if ((mode & 1) == 0 && IsAddedToManager() && manager != nullptr)
    {
        manager->RemoveCamera(this);
        manager->AddCamera(this);
    }
    if ((mode & 4) != 0)
        RegisterScriptImageFilters(*this);
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && GetStereoEnabled())
        xr->AddCamera(*this);
    // Marked dirty on each Awake, so that a projection computed from earlier field values is not
    // used again; an implicit aspect is then worked out afresh.
    SetProjectionDirty();
    if (m_ImplicitAspect)
        ResetAspect();
}

// Besides registering, this starts the motion state anew. The aspect is reset before the
// projection matrix is read below, since the stored view-projection would otherwise be built with
// the old aspect.
void Camera::AddToManager()
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->AddCamera(this);
    if (m_ImplicitAspect)
        ResetAspect();
    m_Velocity = Vector3f::zero;
    // Starting from the present position keeps the first UpdateVelocity from seeing a jump: a
    // camera enabled at x = 100 after last being seen at 0 would otherwise report 100 units of
    // travel in one frame.
    m_LastPosition = GetTransformPosition(*this);
    const GfxDevice* device = GetGfxDevice();
    // The projection is taken by value because the device adjusts it in place; the camera's own
    // matrix stays as it is. Without a device the plain product is used.
    const auto deviceViewProjection = [&](Matrix4x4f projection, const Matrix4x4f& view) {
        // As the motion vectors adjust theirs (flipped in y where texture coordinates
        // start at the top), so that the first frame's history matches the next.
        const bool openGLConventions = GetGraphicsCaps().usesOpenGLTextureCoords;
        if (device != nullptr)
            device->CalculateDeviceProjectionMatrix(projection, openGLConventions, !openGLConventions);
        return projection * view;
    };
    m_ViewProjectionMatrix = deviceViewProjection(GetProjectionMatrix(), GetWorldToCameraMatrix());
    // Previous equals current, so the first frame after registration shows no camera motion.
    m_PreviousViewProjectionMatrix = m_ViewProjectionMatrix;
    // Each eye has its own history, started in the same way as the mono pair, so that neither eye
    // shows motion on its first frame.
    if (GetStereoEnabled())
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            m_StereoViewProjectionMatrices[eye] = deviceViewProjection(GetStereoProjectionMatrix(eye), GetStereoViewMatrix(eye));
            m_StereoPreviousViewProjectionMatrices[eye] = m_StereoViewProjectionMatrices[eye];
            m_HasStereoNonJitteredProjection[eye] = false;
        }
    }
    m_HasNonJitteredProjection = false;
}

void Camera::RemoveFromManager()
{
    // The draws queued for this camera go when it leaves; the re-registration of Awake
    // keeps them.
    if (IntermediateRendererManager* intermediates = GetIntermediateRendererManager())
        intermediates->ClearList(GetInstanceID());
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->RemoveCamera(this);
}

// ---- Culling ----

bool Camera::SendPreCullEvents(const CameraCullingRequest& request)
{
    CameraManager* manager = GetCameraManagerPtr();
    Camera* savedCamera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    CameraStackState* savedState = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    SendCameraMessage(*this, kOnPreCull);
    CallManagedCameraCallback(kCoreMethodCameraFireOnPreCull, *this);
    // Tested after the callbacks, not before them, so a script can call off the cull by disabling
    // its own camera in OnPreCull. The force flag overrides this for culls on request.
    const bool active = m_GameObject != nullptr && m_GameObject->IsActive() && GetEnabled();
    if (!active && (request.flags & kCullFlagForceEvenIfCameraIsNotActive) == 0)
        return false;
    // A callback that rendered another camera may have left it as the current one. Camera and
    // stack state are put back as a pair, since the state belongs to the camera that was current
    // with it.
    if (manager != nullptr && manager->GetCurrentCamera() != savedCamera)
    {
        manager->SetCurrentCamera(savedCamera);
        manager->SetCurrentStackState(savedState);
    }
    return true;
}

// Each early return leaves the results as they were passed in. Only the end of CullScene raises
// the culled mark, so Render does nothing with results that were never culled.
void Camera::Cull(const CameraCullingRequest& request, CullResults& results, bool sendPreCullEvents)
{
    if (m_IsCulling)
    {
        LogMessage("Recursive culling with the same camera is not possible.", 0, "", __LINE__, kCameraLogError, GetInstanceID());
        return;
    }
    if (!IsValidToRender())
        return;
    if (sendPreCullEvents && !SendPreCullEvents(request))
        return;
    CullScene(request, results);
}

// Shadow culling is always requested here, and occlusion follows the camera's setting. The extra
// flags can only add to these, never take one away. An inactive camera is not culled unless they
// contain the force flag.
void Camera::CustomCull(CullResults& results, uint32_t extraFlags)
{
    CameraCullingRequest request;
    request.camera = this;
    request.flags = extraFlags | kCullFlagNeedsShadowCulling | (m_OcclusionCulling ? kCullFlagOcclusionCull : 0u);
    Cull(request, results, true);
}

// The force flag lets a disabled camera be culled on request. The callback runs last, after flags
// and replacement shader are filled in, so it sees the complete request and may override any part
// of it.
void Camera::StandaloneCull(Shader* replacementShader, const char* replacementTag, CullResults& results,
    void (*adjustRequest)(CameraCullingRequest& request))
{
    CameraCullingRequest request;
    request.camera = this;
    request.flags = kCullFlagForceEvenIfCameraIsNotActive | kCullFlagNeedsShadowCulling |
        (m_OcclusionCulling ? kCullFlagOcclusionCull : 0u);
    if (replacementShader != nullptr)
    {
        request.replacementShader = replacementShader;
        // A null tag becomes 0, the same value CullScene uses for an empty tag string on the
        // camera.
        request.replacementTag = replacementTag != nullptr ? GetShaderTagID(EngineString(replacementTag)) : 0;
    }
    if (adjustRequest != nullptr)
        adjustRequest(request);
    Cull(request, results, true);
}

// Fills planes, LOD inputs, distances and per-layer limits from the camera's present state.
// CullScene corrects some of these values afterwards, so this has to run before those corrections.
void Camera::FillCullingParameters(SceneCullingParameters& parameters) const
{
    Plane planes[kPlaneFrustumCount];
    // The robust form: with a script's view the far plane taken from the matrix stays, and
    // a (nearly) infinite or scaled projection must not turn it into NaN or nothing.
    ExtractProjectionPlanesRobust(GetCullingMatrix(), planes);
    const Vector3f position = GetTransformPosition(*this);
    // This is the far plane's d without the clip distance, in both branches below. Adding a
    // layer's own distance to it gives the d of a far plane pulled in for that layer.
    float farOffset;
    // A view derived from the Transform has its near and far planes rebuilt at the clip
    // distances along the view, whether or not the caller asks for a rebuild (the
    // frustum-plane rule); a script's view keeps the matrix's own.
    if (m_ImplicitWorldToCameraMatrix)
    {
        const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
        // In view space the camera looks along negative z, so forward is the negated z axis of
        // camera-to-world.
        const Vector3f forward = -cameraToWorld.GetAxisZ();
        const Vector3f origin = cameraToWorld.GetPosition();
        const float along = Dot(forward, origin);
        // Normals point into the frustum. For a camera at z = 5 looking along +z, along is 5; a
        // near clip of 0.3 gives d = -5.3, so a point at z = 5.3 lies exactly on the plane. A far
        // clip of 1000 gives d = 1005 with normal (0, 0, -1).
        planes[kPlaneFrustumNear] = Plane{forward.x, forward.y, forward.z, -along - m_NearClip};
        planes[kPlaneFrustumFar] = Plane{-forward.x, -forward.y, -forward.z, along + m_FarClip};
        farOffset = along;
    }
    else
        farOffset = planes[kPlaneFrustumFar].d - m_FarClip;

    LODParameters lod;
    lod.orthographic = m_Orthographic ? 1 : 0;
    lod.cameraPosition = position;
    lod.fieldOfView = GetFieldOfView();
    lod.orthographicSize = m_OrthographicSize;
    SetCullingPlanes(parameters, lod, m_CullingMask, planes, kPlaneFrustumCount);
    parameters.cameraPosition = position;
    parameters.cameraVelocity = m_Velocity;
    // The same matrix the planes were extracted from, so tests against the planes and tests in
    // clip space start from one view.
    parameters.worldToClip = GetCullingMatrix();
    parameters.hasWorldToClip = true;
    {
        const Matrix4x4f cameraToWorld = GetCameraToWorldMatrix();
        parameters.viewDirection = -cameraToWorld.GetAxisZ();
        // With this sign, the dot product of direction and point plus the offset is the depth
        // ahead of the camera: at z = 5 looking along +z, the offset is -5 and a point at z = 15
        // has depth 10.
        parameters.viewPlaneOffset = -Dot(parameters.viewDirection, cameraToWorld.GetPosition());
        parameters.nearDistance = m_NearClip;
        parameters.farDistance = m_FarClip;
        const QualitySettings* quality = GetQualitySettingsPtr();
        // Without quality levels the shadow distance is 0.
        parameters.shadowDistance = quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().shadowDistance : 0.0f;
    }
    if (m_LayerCullSpherical)
    {
        // Spherical limits are plain distances from the camera, so the far plane offset is not
        // added. A distance of 0 is passed on as 0 here, while the planar branch replaces it with
        // the far clip.
        for (int i = 0; i < 32; ++i)
            parameters.layerCullDistances[i] = m_LayerCullDistances[i];
        parameters.layerCullMode = 2;
    }
    else
    {
        // Planar limits are stored as plane offsets. With farOffset 5 and a layer distance of 50
        // the value is 55, the plane at z = 55 for a camera at z = 5; a distance of 0 stands for
        // the far clip.
        for (int i = 0; i < 32; ++i)
            parameters.layerCullDistances[i] = farOffset + (m_LayerCullDistances[i] != 0.0f ? m_LayerCullDistances[i] : m_FarClip);
        parameters.layerCullMode = 1;
    }
}

// The spans are bare pointers and counts into arrays owned by the registry, the intermediate lists
// and the results. Nothing may be added to or removed from those arrays between this call and the
// end of the cull.
void Camera::FillCullingSources(CullResults& results, const CameraReference* terrainCamera) const
{
    SceneCullingParameters& parameters = results.sceneCullingParameters;
    // Results may be used again for another cull, so all sources start empty; a source that is
    // absent this time would otherwise keep pointers from the last one.
    for (SceneNodeSpan& span : parameters.sources)
        span = SceneNodeSpan{};
    if (RendererRegistry* registry = GetRendererRegistryPtr())
    {
        // The static nodes (node i is occlusion object i) first, when occlusion data maps any.
        const int32_t statics = registry->GetStaticNodeCount();
        if (statics != 0)
            parameters.sources[kCullSourceOcclusionStatic] = SceneNodeSpan{registry->GetBounds(), registry->GetNodes(), uint64_t(statics)};
        // Static nodes lie at the front of the arrays. With 100 nodes of which 30 are static, the
        // static span covers 0 to 29 and this one starts at 30 with 70 nodes; with no statics it
        // covers the whole array.
        parameters.sources[kCullSourceDynamic] =
            SceneNodeSpan{registry->GetBounds() + statics, registry->GetNodes() + statics, uint64_t(registry->GetNodeCount() - statics)};
        // The draws queued for every camera this frame.
        IntermediateNodeList& global = registry->GetIntermediateList();
        parameters.sources[kCullSourceGlobalIntermediate] = SceneNodeSpan{global.bounds.data(), global.nodes.data(), uint64_t(global.nodes.size())};
    }
    // The draws queued for this camera's next render.
    IntermediateRendererManager* intermediates = GetIntermediateRendererManager();
    // An instance ID of 0 is not looked up, and a camera with no queued draws has no list, which
    // leaves this source empty.
    if (IntermediateNodeList* own = intermediates != nullptr && GetInstanceID() != 0 ? intermediates->FindList(GetInstanceID()) : nullptr)
        parameters.sources[kCullSourceCameraIntermediate] = SceneNodeSpan{own->bounds.data(), own->nodes.data(), uint64_t(own->nodes.size())};
    // The terrains' trees that their pass for this camera left to culling, in this cull's
    // own arrays: a camera culled in between (one rendered from this cull's scripts, or a
    // pipeline's second cull) cannot change them before this camera draws and casts.
    results.terrainNodes.clear();
    results.terrainBounds.clear();
    if (TerrainManagerModuleInterface* terrains = GetTerrainManagerModule(); terrains != nullptr && terrainCamera != nullptr)
    {
        terrains->CollectTreeSceneNodes(terrainCamera->cullingMask, terrainCamera->instanceID, results.terrainNodes, results.terrainBounds);
        // The pointers are taken only once collecting is finished, because an array that grows may
        // move its storage.
        if (!results.terrainNodes.empty())
            parameters.sources[kCullSourceTerrain] =
                SceneNodeSpan{results.terrainBounds.data(), results.terrainNodes.data(), uint64_t(results.terrainNodes.size())};
    }
}

// Works out this camera's LOD state for each manager and leaves the arrays in the results, where
// the culling parameters point to them. The terrain camera has to be the one given to
// FillCullingSources, so that the LOD managers match the collected trees.
void Camera::FillCullingLODData(CullResults& results, bool removeStaleData, const CameraReference* terrainCamera) const
{
    SceneCullingParameters& parameters = results.sceneCullingParameters;
    // Done before any LOD is computed, so that groups that have moved are measured at their
    // present place.
    UpdateLODGroupTransforms();
    dynamic_array<LODGroupManager*> managers(kMemTempAlloc);
    // The global manager, then the LOD managers of the terrain trees this cull takes, at
    // their own indices: other cameras' tree renderers are not this camera's to compute.
    CollectLODGroupManagers(managers, true);
    if (TerrainManagerModuleInterface* terrains = GetTerrainManagerModule(); terrains != nullptr && terrainCamera != nullptr)
        terrains->RegisterTreeLODManagers(terrainCamera->cullingMask, terrainCamera->instanceID, managers);
    // One entry per manager, matched by index. A null manager keeps its initialised entry instead
    // of being dropped, because removing it would shift the indices of those behind it.
    results.lodDataArrays.resize_initialized(managers.size());
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the step is 0, so nothing that depends on elapsed time advances.
    const float timeStep = time != nullptr ? time->GetFrameClock().m_DeltaTime : 0.0f;
    for (size_t i = 0; i < managers.size(); ++i)
    {
        if (managers[i] == nullptr)
            continue;
        managers[i]->GetCameraLODData(results.lodDataArrays[i], GetInstanceID(), parameters.lodParameters, timeStep);
        if (removeStaleData)
            managers[i]->RemoveStaleCameraData();
    }
    // Points into the results' own array, so that array may not be resized again until the cull
    // has finished with it.
    parameters.lodDataArrays = results.lodDataArrays.data();
    parameters.lodDataArrayCount = uint32_t(results.lodDataArrays.size());
}

// The order matters: parameters, then registry updates, terrains, sources and LOD data, then the
// renderer cull that reads them all, and shadow casters last.
void Camera::CullScene(const CameraCullingRequest& request, CullResults& results)
{
    // Lowered only at the end of the function, which has no other exit. An early return added in
    // between would have to lower it too, or this camera could never be culled again.
    m_IsCulling = true;
    SceneCullingParameters& parameters = results.sceneCullingParameters;
    RendererRegistry* registry = GetRendererRegistryPtr();
    // The registry's occlusion data, when the request asks for it and a tome is in use:
    // the request, not the camera's setting, decides (the sky capture of a reflection
    // probe culls with no flags at all).
    OcclusionSystem* occlusion = (request.flags & kCullFlagOcclusionCull) != 0 ? GetRegistryOcclusionSystem() : nullptr;
    results.InitOcclusionList(occlusion);
    FillCullingParameters(parameters);
    // The record scripts cull with, filled the same way (a cull has no pixel rect of
    // its own): a camera restricted to a scene sees only that scene's objects.
    ScriptableCullingParameters record{};
    // When the record cannot be filled, the scene mask stays as it was.
    if (GetCullingParameters(false, record))
        parameters.sceneMask = record.sceneMask;
    parameters.occlusionData = occlusion;
    parameters.cullShadowCasters = (request.flags & kCullFlagNeedsShadowCulling) != 0;
    parameters.renderingPath = GetActualRenderingPath();
    parameters.extraOcclusionWord = request.passThrough[0];
    results.useOcclusionCulling = occlusion != nullptr;
    // With the camera's own view and no layer distance set, every layer's planar limit
    // is the far plane itself (the same sum), which the frustum test already applies:
    // the per-layer pass would keep exactly what it is given.
    if (occlusion == nullptr && parameters.layerCullMode == 1 && m_ImplicitWorldToCameraMatrix &&
        std::all_of(m_LayerCullDistances, m_LayerCullDistances + 32, [](float d) { return d == 0.0f; }))
        parameters.layerCullMode = 0;

    RendererUpdateManager* updates = GetRendererUpdateManagerPtr();
    // Waiting renderer changes go into the registry before FillCullingSources takes its pointers
    // and counts, so the cull sees current bounds.
    if (updates != nullptr && registry != nullptr)
        updates->UpdateAll(registry);

    // Terrains queue their patches as this camera's own renderers before the sources
    // are gathered, which take the trees their pass left to culling.
    ScriptableCullingParameters terrainCulling{};
    // Points into the record declared just above, which is why that record lives outside the block
    // below: sources and LOD data still read it afterwards.
    const CameraReference* terrainCamera = nullptr;
    // A camera whose mask shows no layer skips the terrains altogether, and with a null terrain
    // camera no trees are collected either.
    if (TerrainManagerModuleInterface* terrains = GetTerrainManagerModule(); terrains != nullptr && GetCullingMask() != 0)
    {
        if (GetCullingParameters(false, terrainCulling))
        {
            terrains->CullAllTerrains(terrainCulling, parameters.cullingMask, parameters.sceneMask);
            terrainCamera = &terrainCulling.cameraReference;
        }
    }
    FillCullingSources(results, terrainCamera);
    results.InitVisibleLists();
    FillCullingLODData(results, true, terrainCamera);

    results.replacementShader = request.replacementShader;
    results.replacementTag = request.replacementTag;
    // The request's shader wins over the camera's own. The latter is held as an instance ID, so
    // one that has been destroyed or is not a shader gives null here and the cull goes on without
    // a replacement.
    if (results.replacementShader == nullptr && m_ReplacementShader != 0)
    {
        if (Shader* shader = dynamic_cast<Shader*>(InstanceIDToObject(m_ReplacementShader)))
        {
            results.replacementShader = shader;
            results.replacementTag = m_ReplacementTag.empty() ? 0 : GetShaderTagID(m_ReplacementTag);
        }
    }

    parameters.cullLights = true;
    CullRenderersForCamera(results);
    // Culling groups are tested with the same parameters as the renderers, and get the occlusion
    // buffer only if this cull used occlusion, since its contents would otherwise belong to an
    // earlier one.
    if (CullingGroupManager* groups = GetCullingGroupManagerPtr())
        groups->CullAndUpdate(parameters, GetInstanceID(), results.useOcclusionCulling ? GetRegistryOcclusionBuffer() : nullptr);
    float shadowDistance = 0.0f;
    if (GetShadowsEnabledAndDistance(true, shadowDistance))
    {
        // Casters are culled no further than the camera sees; the quality level's shadow
        // projection says whether the shadow range is the view sphere (stable fit) or the
        // far plane pulled in to the shadow distance (close fit).
        const QualitySettings& quality = *GetQualitySettingsPtr();
        const bool useSphere = quality.GetCurrent().shadowProjection != 0;
        // With a far clip of 100 and a shadow distance of 150 the range is 100; with a far clip of
        // 1000 and a shadow distance of 40 it is 40.
        CullShadowCasters(*this, results, useSphere, std::min(m_FarClip, shadowDistance));
    }
    // Raised last, once visible lists and shadow casters are filled in, because this mark is what
    // lets Render use the results.
    results.culled = true;
    m_IsCulling = false;
}

// ---- Rendering ----

void Camera::Render(CullResults& results, ShaderPassContext& context, uint32_t renderFlags, RenderLoopCallbacks& callbacks,
    void (*extraCallback)())
{
    // A successful Cull into these results has to come first; without it the call returns
    // silently.
    if (!IsValidToRender() || !results.culled)
        return;
    // The target, the render loop handle and the depth textures are held per camera, so a nested
    // render would overwrite those of the one in progress.
    if (m_IsRendering)
    {
        LogMessage("Attempting to render from a camera that is currently rendering. Create a copy of the camera (Camera.CopyFrom) if you wish to do this.", 0, "",
            __LINE__, kCameraLogWarning, GetInstanceID());
        return;
    }
    GfxDevice* device = GetGfxDevice();
    // Opens a device frame when the render was requested outside one. It is not closed here, so
    // later cameras can go on in the same frame.
    if (device != nullptr && !device->IsInsideFrame())
        device->BeginFrame();
    m_IsRendering = true;
    GetGlobalCallbacks().beforeCameraRender.Invoke(*this);

    const bool messages = (renderFlags & kRenderFlagNoCallbacks) == 0;
    if (messages)
    {
        RendererRegistry* registry = GetRendererRegistryPtr();
        // The registry stays locked while scripts run, and is unlocked after the last callback.
        if (registry != nullptr)
            registry->SetLocked(true);
        const uint32_t hideFlags = GetHideFlags();
        // Bit 0x40 is held during the callbacks and removed afterwards only if it was clear
        // before. The flags are read again at that point, so other bits a script changed are kept.
        SetHideFlags(hideFlags | 0x40);
        RenderTexture* target = m_CurrentTargetTexture;
        SendCameraMessage(*this, kOnPreRender);
        // A script may give the camera another target in OnPreRender. The new one is activated at
        // once, but only when the caller asked for the target to be set.
        if (m_CurrentTargetTexture != target && (renderFlags & kRenderFlagSetRenderTarget) != 0)
            ActivateTargetAndViewport();
        CallManagedCameraCallback(kCoreMethodCameraFireOnPreRender, *this);
        if ((hideFlags & 0x40) == 0)
            SetHideFlags(GetHideFlags() & ~0x40u);
        if (registry != nullptr)
            registry->SetLocked(false);
    }
    // The callbacks can leave the camera unfit to render. The flag has to be lowered before
    // returning, or each later render would be refused as re-entry.
    if (!IsValidToRender())
    {
        m_IsRendering = false;
        LogMessage("After executing OnPreRender callback Camera is no longer valid to render.", 0, "", __LINE__, kCameraLogWarning, GetInstanceID());
        return;
    }

    PrepareSceneForRendering();
    m_CurrentTargetTexture = GetTargetTexture();
    SharedRenderData* shared = results.GetSharedRenderData();
    if (shared != nullptr)
        RenderDepthTextures(results, *shared, context, renderFlags);
    // In a camera stack the drawing goes to the intermediate target. It is chosen before
    // SetupRender, which activates the current target and reads its format for the HDR flag.
    if (CameraStackState* stack = RenderStackState())
        m_CurrentTargetTexture = stack->GetIntermediateTarget();
    // Comes after the depth textures, so that the main loop starts with this camera's own target
    // and matrices and not with what their rendering left behind.
    SetupRender(context, renderFlags);
    DoRender(results, renderFlags, callbacks);

    const bool renders = (renderFlags & kRenderFlagStandalone) != 0 || GetEnabled();
    if (renders)
    {
        // Flares and halos are left out under a replacement shader.
        if (results.replacementShader == nullptr)
            RenderFlaresAndHalos(context, extraCallback);
        // SetupRenderWithParams has put the buffer usage back to mono, so the stereo mode is set
        // again for what follows.
        SetRenderBufferStereoMode();
    }
    // While stereo is being rendered the current target is left alone, since the eye's target is
    // not the camera's own target texture.
    if (!m_IsRenderingStereo)
        m_CurrentTargetTexture = GetTargetTexture();
    m_IsRendering = false;
    if (renders)
    {
        if (messages)
            RenderGUILayer(context);
        m_CommandBuffers.ExecuteEvent(kCameraEventAfterEverything, -1, context, nullptr);
    }
    // The culling jobs have to be finished before cleanup, which walks the culled lights in these
    // results.
    results.SyncCullingJobs();
    CleanupAfterRender(&results);
}

// Takes no CullResults, and from here sends neither the pre-render nor the post-render script
// messages: the scriptable pipeline gets the camera and does the drawing. The guards are the same
// as in Render, and the render flags have no effect.
void Camera::RenderScriptable(ShaderPassContext& context, uint32_t renderFlags, void (*callback)(void*), void* userData)
{
    (void)renderFlags;
    if (!IsValidToRender())
        return;
    if (m_IsRendering)
    {
        LogMessage("Attempting to render from a camera that is currently rendering. Create a copy of the camera (Camera.CopyFrom) if you wish to do this.", 0, "",
            __LINE__, kCameraLogWarning, GetInstanceID());
        return;
    }
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && !device->IsInsideFrame())
        device->BeginFrame();
    m_IsRendering = true;
    GetGlobalCallbacks().beforeCameraRender.Invoke(*this);
    // The beforeCameraRender callbacks may have changed the camera, so it is tested again, and the
    // rendering flag is lowered before leaving.
    if (!IsValidToRender())
    {
        m_IsRendering = false;
        LogMessage("After executing OnPreRender callback Camera is no longer valid to render.", 0, "", __LINE__, kCameraLogWarning, GetInstanceID());
        return;
    }
    PrepareSceneForRendering();
    // The pipeline works on a list of cameras, so this one goes in as a list of one.
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    cameras.push_back(this);
    RenderWithScriptablePipeline(cameras, callback, userData);
    if (!m_IsRenderingStereo)
        m_CurrentTargetTexture = GetTargetTexture();
    m_IsRendering = false;
    RenderGUILayer(context);
    m_CommandBuffers.ExecuteEvent(kCameraEventAfterEverything, -1, context, nullptr);
}

void Camera::RenderWithDefaultCallbacks(CullResults& results, ShaderPassContext& context, uint32_t renderFlags, void (*extraCallback)())
{
    Render(results, context, renderFlags, GetDefaultRenderLoopCallbacks(), extraCallback);
}

void Camera::DoRender(CullResults& results, uint32_t renderFlags, RenderLoopCallbacks& callbacks)
{
    if (!IsValidToRender())
        return;
    // Prepares the handle that the callbacks fetch from the camera, so it has to come before
    // callbacks.Render.
    CreateCameraRenderLoop(*this, results.GetSharedRenderData(), *m_RenderLoop);
    // What the target already holds is copied before anything is drawn, so that this camera draws
    // on top of it in the intermediate target.
    if (const CameraStackState* stack = RenderStackState(); stack != nullptr && stack->NeedsTargetCopy())
        CopyTargetToIntermediate();
    // The path is the one stored at cull time and is not asked for again: the results were
    // gathered for it, and a setting changed by a script since then must not split the two.
    callbacks.Render(*this, results.sceneCullingParameters.renderingPath, results);
    SendPostRenderEvents(renderFlags);
}

void Camera::SendPostRenderEvents(uint32_t renderFlags)
{
    if ((renderFlags & kRenderFlagNoCallbacks) == 0)
    {
        SendCameraMessage(*this, kOnPostRender);
        CallManagedCameraCallback(kCoreMethodCameraFireOnPostRender, *this);
    }
    // The GI debug view goes over whatever the render drew, a replacement shader's
    // picture included.
    if ((renderFlags & kRenderFlagStandalone) != 0 || GetEnabled())
        if (RealtimeGIManager* gi = GetRealtimeGIManager())
            gi->DrawDebugVisualisation();
    // Mirroring is device state that outlasts this camera, so it is put back to the normal state
    // for whatever draws next.
    if (GfxDevice* device = GetGfxDevice())
        device->SetWorldMatrixMirrored(false);
    // Shaders whose variants the device refused during this render are checked now,
    // not only at the end of the frame.
    ProcessPendingShaderWork();
}

// The two command buffer events enclose flares and the caller's extra drawing; OnRenderObject
// callbacks come after the second event, so they draw over all of these.
void Camera::RenderFlaresAndHalos(ShaderPassContext& context, void (*extraCallback)())
{
    m_CommandBuffers.ExecuteEvent(kCameraEventBeforeHaloAndLensFlares, -1, context, nullptr);
    if (const auto renderFlares = GetLegacyEffectHooks().renderFlares)
        renderFlares(*this, context, GetWorldToCameraMatrix());
    if (extraCallback != nullptr)
        extraCallback();
    m_CommandBuffers.ExecuteEvent(kCameraEventAfterHaloAndLensFlares, -1, context, nullptr);
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->InvokeOnRenderObject();
}

// Does nothing for a camera without a game object or when no GUI layer hook is installed. The
// camera's culling mask and pixel rect are handed on to the hook.
void Camera::RenderGUILayer(ShaderPassContext& context)
{
    GameObject* gameObject = GetGameObjectPtr();
    const auto renderGUILayer = GetLegacyEffectHooks().renderGUILayer;
    if (gameObject != nullptr && renderGUILayer != nullptr)
        renderGUILayer(*gameObject, GetCullingMask(), context, GetPixelRect());
}

// Results may be null, in which case only the camera's own buffers are released. It has to be the
// last step, because the render loop and the depth textures are given up here.
void Camera::CleanupAfterRender(CullResults* results)
{
    // The temporaries and material references the event buffers obtained lived through
    // the render; they go now: the culled lights' (their shadow events ran during the
    // render), then the camera's own.
    if (results != nullptr)
        for (const ActiveLight& light : results->activeLights.lights)
            if (light.light != nullptr)
                light.light->commandBuffers.ReleaseAfterExecutionAll();
    m_CommandBuffers.ReleaseAfterExecutionAll();
    ReleaseCameraRenderLoop(*m_RenderLoop);
    ReleaseDepthTextures();
    // Between the eyes of a stereo render the shadow cache is kept, so the next eye can still use
    // it; a mono render clears it at once.
    if (!m_IsRenderingStereo)
        m_ShadowCache->Clear();
}

void Camera::SetRenderBufferStereoMode() const
{
    // 0 mono; in stereo 2 when the device draws both eyes in one pass, else 1.
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return;
    int32_t mode = 0;
    if (m_IsRenderingStereo)
    {
        VRDeviceModuleInterface* xr = GetVRDeviceModule();
        mode = xr != nullptr && xr->RendersBothEyesInOnePass() ? 2 : 1;
    }
    pool->SetActiveVRUsage(mode);
}

// Sets up everything drawing depends on for the given matrices, which need not be the camera's
// own. Target and device matrices come before the shader values, because those read state back
// from the device.
void Camera::SetupRenderWithParams(ShaderPassContext& context, const CameraRenderingParams& params, uint32_t renderFlags)
{
    SetRenderBufferStereoMode();
    // The format of the target decides this. With no target texture, as when drawing to the
    // screen, the result is not HDR.
    m_TargetIsHDR = m_CurrentTargetTexture != nullptr && IsHDRRenderTextureFormat(RenderTextureFormat(m_CurrentTargetTexture->GetColorFormat()));
    // The bit is both set and cleared, because the context is shared between cameras and would
    // otherwise keep the answer of the one before.
    if (m_TargetIsHDR)
        context.leadingWord |= kPassContextTargetHDR;
    else
        context.leadingWord &= ~kPassContextTargetHDR;
    if ((renderFlags & kRenderFlagSetRenderTarget) != 0)
        ActivateTargetAndViewport();
    if (GfxDevice* device = GetGfxDevice())
    {
        device->SetProjectionMatrix(params.projectionMatrix);
        device->SetViewMatrix(params.viewMatrix);
    }
    SetCameraShaderProps(context, params);
    SetCameraRenderBillboardBuiltins(context, params);
    // Leaves the buffer usage at mono; a caller that goes on in stereo has to set the mode again,
    // as Render does.
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->SetActiveVRUsage(0);
}

void Camera::SetupRender(ShaderPassContext& context, uint32_t renderFlags)
{
    SetupRenderWithParams(context, CameraRenderingParams(*this), renderFlags);
}

// Makes this the current camera and sets up its target, matrices and shader values without culling
// or drawing. The camera that was current before is not put back.
void Camera::SetupCurrent(ShaderPassContext& context)
{
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->SetCurrentCamera(this);
    SetupRender(context, kRenderFlagStandalone | kRenderFlagSetRenderTarget);
}

// Values tied to the view and projection come from params, while clip distances, pixel rect and
// orthographic size come from the camera itself.
void Camera::SetCameraShaderProps(ShaderPassContext& context, const CameraRenderingParams& params)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    SetBuiltinTimeParameters(-1.0f);
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    const Vector3f& p = params.worldPosition;
    values.SetVector(kCameraVectorWorldSpacePos, p.x, p.y, p.z, 0.0f);

    // The view matrix looks along negative z; the flip makes depth positive, so a point 10 units
    // ahead goes from z = -10 to z = 10.
    const Matrix4x4f worldToCamera = ScaleMatrix(1.0f, 1.0f, -1.0f) * params.viewMatrix;
    Matrix4x4f cameraToWorld;
    worldToCamera.InvertGeneral3D(cameraToWorld);
    values.SetMatrix(kCameraMatrixWorldToCamera, worldToCamera);
    values.SetMatrix(kCameraMatrixCameraToWorld, cameraToWorld);
    Matrix4x4f rotation = worldToCamera;
    // The translation is cleared so that the matrix turns directions only. The scale on its right
    // then negates the world's y before the rotation is applied.
    rotation.Get(0, 3) = rotation.Get(1, 3) = rotation.Get(2, 3) = 0.0f;
    const Matrix4x4f reflection = rotation * ScaleMatrix(1.0f, -1.0f, 1.0f);
    context.properties.SetMatrix(s_ReflectionName.index, reflection.GetPtr());
    device->RecalculateClipPlanes();

    const float n = GetProjectionNear();
    const float f = GetProjectionFar();
    // A far distance of 0 gives 1 instead of a division by zero; a far distance of 1000 gives
    // 0.001.
    const float invFar = f != 0.0f ? 1.0f / f : 1.0f;
    values.SetVector(kBuiltinVectorProjectionParams, values.GetProjectionSign() < 0.0f ? -1.0f : 1.0f, n, f, invFar);
    const Rectf rect = GetPixelRect(true);
    // The last two values carry the size of a pixel on top of 1: for a width of 1920 the third is
    // about 1.00052, and subtracting 1 gives 1/1920.
    values.SetVector(kCameraVectorScreenParams, rect.width, rect.height, 1.0f + 1.0f / rect.width, 1.0f + 1.0f / rect.height);
    // The constants depend on which way depth runs on the device, so the reversed depth setting
    // has to be passed in for depth to be turned into distance correctly.
    const Vector4f z = CalculateZBufferParams(GetGraphicsCaps().usesReverseZ);
    values.SetVector(kCameraVectorZBufferParams, z.x, z.y, z.z, z.w);
    const Matrix4x4f& projection = params.projectionMatrix;
    // Decided by the matrix in use and not by the camera's setting, so a projection supplied from
    // outside is recognised too: an orthographic one has the last row (0, 0, 0, 1).
    const bool orthographic = projection.Get(3, 0) == 0.0f && projection.Get(3, 1) == 0.0f && projection.Get(3, 2) == 0.0f &&
        projection.Get(3, 3) == 1.0f;
    // The first two values are half extents: a size of 5 with an aspect of 1.6 gives 8 and 5.
    values.SetVector(kCameraVectorOrthoParams, m_OrthographicSize * m_Aspect, m_OrthographicSize, 0.0f, orthographic ? 1.0f : 0.0f);
    Matrix4x4f inverseProjection;
    // The full inverse is needed because the last row of a perspective matrix is not (0, 0, 0, 1),
    // which an inverse for affine matrices would assume.
    InvertMatrix4x4Full(projection.GetPtr(), inverseProjection.GetPtr());
    values.SetMatrix(kCameraMatrixProjection, projection);
    values.SetMatrix(kCameraMatrixInvProjection, inverseProjection);
}

void Camera::Clear(bool colorOnly)
{
    const bool hasSkybox = GetSkyboxMaterial() != nullptr;
    const uint32_t mask = CalculateCameraClearMask(m_ClearFlags, hasSkybox, GetGraphicsCaps().clearsColorUnderSkybox, colorOnly);
    GfxDevice* device = GetGfxDevice();
    // A mask of 0 ends the call here, so neither the scissor nor the headset's mask is touched.
    if (mask == 0 || device == nullptr)
        return;
    ColorRGBAf color{m_BackGroundColor.r, m_BackGroundColor.g, m_BackGroundColor.b, m_BackGroundColor.a};
    // Under a skybox any colour clear uses transparent black instead of the background colour.
    if (hasSkybox && m_ClearFlags == kCameraClearSkybox)
        color = ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f};
    else if (GetActiveColorSpace() == kLinearColorSpace)
    {
        // The background colour is stored in gamma space and the target expects linear values, so
        // 0.5 becomes about 0.214. Alpha is not a colour and stays as it is.
        color.r = GammaToLinearSpace(color.r);
        color.g = GammaToLinearSpace(color.g);
        color.b = GammaToLinearSpace(color.b);
    }
    // Limits the clear to the camera's own rectangle, so that a split-screen neighbour in the same
    // target is not wiped. It is switched off below, or later draws would be clipped too.
    device->SetScissorRect(GetCurrentTargetPixelRect());
    // The device's clear, or the clear shader's quad when the device would clear
    // past a viewport that covers only part of the target.
    if (ShaderPassContext* globals = GetDefaultPassContextPtr(); globals != nullptr)
        ClearCurrentTarget(mask, color, 0, *globals, 1.0f);
    else
        device->Clear(mask, color, 1.0f, 0);
    device->DisableScissor();
    // An eye being drawn gets the headset's mask before anything else (the device
    // draws it only inside an eye pass).
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule())
        xr->DrawOcclusionMesh();
}

// The camera's own skybox wins over the one in the render settings. Null means there is neither,
// and Clear then fills the target with the background colour.
Material* Camera::GetSkyboxMaterial() const
{
    const auto cameraSkybox = GetLegacyEffectHooks().cameraSkyboxMaterial;
    if (GameObject* gameObject = GetGameObjectPtr(); gameObject != nullptr && cameraSkybox != nullptr)
        if (Material* material = cameraSkybox(*gameObject))
            return material;
    const RenderSettings* settings = GetRenderSettingsOrNull();
    return settings != nullptr ? PPtr<Material>(settings->m_SkyboxMaterial).Get() : nullptr;
}

// Both events fire only when there is a skybox material and a default pass context. A missing draw
// hook skips the drawing alone, so command buffers attached around the skybox still run.
void Camera::RenderSkybox()
{
    if (m_ClearFlags != kCameraClearSkybox)
        return;
    Material* material = GetSkyboxMaterial();
    const auto drawSkybox = GetLegacyEffectHooks().drawSkybox;
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (material == nullptr || globals == nullptr)
        return;
    FireCameraEvent(*this, kCameraEventBeforeSkybox, *globals);
    if (drawSkybox != nullptr)
        drawSkybox(material, *this);
    FireCameraEvent(*this, kCameraEventAfterSkybox, *globals);
}

// Needs to run once per frame: a second call in the same frame would measure no movement and set
// the velocity to 0. A move of 0.5 units at an inverse frame time of 60 gives 30 units per second.
void Camera::UpdateVelocity()
{
    const Vector3f position = GetTransformPosition(*this);
    const TimeManager* time = GetTimeManagerPtr();
    // Without a time manager the factor and so the velocity are 0, but the last position still
    // moves on, so no jump builds up.
    const float inverseFrameTime = time != nullptr ? time->GetFrameClock().m_InvDeltaTime : 0.0f;
    m_Velocity = (position - m_LastPosition) * inverseFrameTime;
    m_LastPosition = position;
}

// Filters are kept in the image effects of the camera's render loop, the same handle that
// DefaultRenderLoopCallbacks passes to RenderImageEffects after the scene is drawn.
void Camera::AddImageFilter(const ImageFilter& filter)
{
    m_RenderLoop->GetImageEffects().AddImageFilter(filter);
}

void Camera::RemoveImageFilter(const ImageFilter& filter)
{
    m_RenderLoop->GetImageEffects().RemoveImageFilter(filter);
}

bool Camera::HasImageFilters() const
{
    return m_RenderLoop->GetImageEffects().HasFilters();
}
