#pragma once

#include "Runtime/cameras/CommandBufferEventLists.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class CameraRenderLoopHandle;
class RenderLoopCallbacks;
class Material;
class RenderTexture;
struct CameraCullingRequest;
struct CameraRenderingParams;
struct CullResults;
struct ImageFilter;
struct RenderSurfaceBase;
struct SceneCullingParameters;
struct ScriptableCullingParameters;
struct CameraReference;
struct ShaderPassContext;
struct SharedRenderData;
class ShadowCache;
class Shader;
class StereoRenderCallbacks;
class Texture;
struct Plane;

// Bits of Camera::m_DepthTextureMode.
enum CameraDepthTextureModeBits : int32_t
{
    kDepthTexDepthBit = 1,
    kDepthTexDepthNormalsBit = 2,
    kDepthTexMotionVectorsBit = 4,
};

// Camera::m_ClearFlags.
enum CameraClearFlags : uint32_t
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepth = 3,
    kCameraClearNothing = 4,
};

// Camera::m_RenderingPath: -1 takes the active graphics tier's path.
enum RenderingPath : int32_t
{
    kRenderPathUseGraphicsSettings = -1,
    kRenderPathVertex = 0,
    kRenderPathForward = 1,
    kRenderPathPrePass = 2,
    kRenderPathDeferred = 3,
};

// A native callback the render loops call at one camera event.
typedef void (*CameraRenderCallback)(class Camera& camera, void* userData);

// What looks at the scene: the projection settings, viewport, layer masks, render
// target, rendering path and stereo settings of one view, loaded and saved with its
// GameObject, and the per-camera run-time state that culling and rendering work on.
// Every camera sits in AllCameras from construction until its main-thread clean-up.
// Main thread only.
class Camera final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 20;
    // m_CameraType: 1 a game camera; 4 skips the standalone-render hooks; 8 follows
    // the XR device's field of view also while the world does not play.
    static constexpr int32_t kCameraTypeGame = 1;
    static constexpr int32_t kCameraTypeInternal = 4;
    static constexpr int32_t kCameraTypePreview = 8;

    Camera(MemoryLabel label, CreationMode mode);
    ~Camera() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void CheckConsistency() override;
    void Reset() override;
    void Awake(int32_t mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Plain settings.
    uint32_t GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    const ColorRGBA& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBA& color) { m_BackGroundColor = color; }
    uint32_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(uint32_t mask) { m_CullingMask = mask; }
    uint32_t GetEventMask() const { return m_EventMask; }
    void SetEventMask(uint32_t mask) { m_EventMask = mask; }
    float GetDepth() const { return m_Depth; }
    // Re-joins the managers while active and enabled, so they re-sort the camera.
    void SetDepth(float depth);
    int32_t GetRenderingPath() const { return m_RenderingPath; }
    void SetRenderingPath(int32_t path) { m_RenderingPath = path; }
    bool GetAllowHDR() const { return m_HDR; }
    void SetAllowHDR(bool allow) { m_HDR = allow; }
    bool GetAllowMSAA() const { return m_AllowMSAA; }
    void SetAllowMSAA(bool allow) { m_AllowMSAA = allow; }
    // False whenever the device cannot scale its targets.
    bool GetAllowDynamicResolution() const;
    void SetAllowDynamicResolution(bool allow) { m_AllowDynamicResolution = allow; }
    bool GetForceIntoRT() const { return m_ForceIntoRT; }
    void SetForceIntoRT(bool force) { m_ForceIntoRT = force; }
    bool GetUseOcclusionCulling() const { return m_OcclusionCulling; }
    void SetUseOcclusionCulling(bool use) { m_OcclusionCulling = use; }
    bool GetLayerCullSpherical() const { return m_LayerCullSpherical; }
    void SetLayerCullSpherical(bool spherical) { m_LayerCullSpherical = spherical; }
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[32]);
    int32_t GetOpaqueSortMode() const { return m_OpaqueSortMode; }
    void SetOpaqueSortMode(int32_t mode) { m_OpaqueSortMode = mode; }
    int32_t GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int32_t mode);
    const Vector3f& GetTransparencySortAxis() const { return m_TransparencySortAxis; }
    // Stores the normalised axis; a vector of length at most 1e-5 stores (0, 0, 1).
    void SetTransparencySortAxis(const Vector3f& axis);
    void ResetTransparencySortSettings() { m_TransparencySortFromSettings = true; }
    bool GetTransparencySortFromSettings() const { return m_TransparencySortFromSettings; }
    bool GetClearStencilAfterLightingPass() const { return m_ClearStencilAfterLightingPass; }
    void SetClearStencilAfterLightingPass(bool clear) { m_ClearStencilAfterLightingPass = clear; }
    bool GetUseJitteredProjectionForTransparent() const { return m_UseJitteredProjectionForTransparent; }
    void SetUseJitteredProjectionForTransparent(bool use) { m_UseJitteredProjectionForTransparent = use; }
    float GetStereoConvergence() const { return m_StereoConvergence; }
    void SetStereoConvergence(float convergence) { m_StereoConvergence = convergence; }
    void SetStereoSeparation(float separation) { m_StereoSeparation = separation; }
    int32_t GetCameraType() const { return m_CameraType; }
    void SetCameraType(int32_t type) { m_CameraType = type; }
    int32_t GetStereoTargetEye() const { return m_TargetEye; }
    void SetStereoTargetEye(int32_t eye);
    int32_t GetTargetDisplay() const { return m_TargetDisplay; }
    void SetTargetDisplay(int32_t display);
    void* GetScene() const { return m_Scene; }
    void SetScene(void* scene) { m_Scene = scene; }
    int32_t GetDepthTextureMode() const { return m_DepthTextureMode; }
    // Motion vectors need depth: a mode with bit 2 and without bit 0 gains bit 0,
    // with a warning.
    void SetDepthTextureMode(int32_t mode);
    const Vector3f& GetVelocity() const { return m_Velocity; }
    const Matrix4x4f& GetPreviousViewProjectionMatrix() const { return m_PreviousViewProjectionMatrix; }
    const Matrix4x4f& GetStereoPreviousViewProjectionMatrix(int32_t eye) const { return m_StereoPreviousViewProjectionMatrices[eye]; }
    // The end of a frame: this frame's view-projection (of each eye, in stereo) becomes
    // the previous one.
    void CommitViewProjectionHistory();
    // This frame's view-projection without jitter, which the next render's history
    // commit makes the previous one (mono, or one per eye).
    void SetLastNonJitteredViewProjection(const Matrix4x4f& matrix) { m_ViewProjectionMatrix = matrix; }
    void SetLastStereoNonJitteredViewProjection(int32_t eye, const Matrix4x4f& matrix) { m_StereoViewProjectionMatrices[eye & 1] = matrix; }
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    void SetCurrentTargetTexture(RenderTexture* texture) { m_CurrentTargetTexture = texture; }

    // The target texture by instance id: null for none or when it cannot be found.
    RenderTexture* GetTargetTexture() const;
    int32_t GetTargetTextureInstanceID() const { return m_TargetTexture; }
    void SetTargetTextureInstanceID(int32_t instanceID) { m_TargetTexture = instanceID; }

    void SetReplacementShader(Shader* shader, const char* tag);
    void ResetReplacementShader();
    int32_t GetReplacementShaderInstanceID() const { return m_ReplacementShader; }
    const EngineString& GetReplacementTag() const { return m_ReplacementTag; }

    CommandBufferEventLists& GetCommandBuffers() { return m_CommandBuffers; }
    ShadowCache& GetShadowCache() { return *m_ShadowCache; }

    // Each (callback, user data, event) is held once; invocation is in array order.
    void AddRenderCallback(CameraRenderCallback callback, void* userData, int32_t event);
    void RemoveRenderCallback(CameraRenderCallback callback, void* userData, int32_t event);
    void InvokeRenderCallbacks(int32_t event);
    // The forward loop's stages run the callbacks registered for them (stage 1 before
    // the opaque objects, 0 before and 2 after the transparent ones).
    void InvokeStageCallbacks(int32_t stage) { InvokeRenderCallbacks(stage); }
    size_t GetRenderCallbackCount() const { return m_RenderCallbacks.size(); }

    // Takes the other camera's Transform pose, layer and settings (not its command
    // buffers, callbacks, depth textures or run-time guards).
    void CopyFrom(const Camera& other);

    // ---- Projection, viewport and coordinate conversion ----
    bool IsValidToRender() const;
    Vector2f GetRenderTargetSize(bool stereo, bool scaled) const;
    // Stereoscopic output, or an active XR device with a target eye; with a target
    // texture only while rendering in stereo (always for an XR preview camera, type 8,
    // while the world does not play).
    bool GetStereoEnabled() const;
    // The viewport in pixels of the render target, cut to the target.
    Rectf GetPixelRect(bool scaled = true) const;
    RectInt GetPixelRectRounded(bool scaled = true) const { return RoundRectToPixels(GetPixelRect(scaled)); }
    // Stores the viewport as fractions of the render target (0 when it has no size).
    void SetPixelRect(const Rectf& rect);
    // The pixel rect on the texture being drawn into now, rounded.
    RectInt GetCurrentTargetPixelRect() const;
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    // Drawing into a texture with the eye viewport on: the XR device's eye viewport,
    // unless the texture is itself an eye texture; else the camera's viewport.
    Rectf GetNormalizedViewportRect(const RenderTexture* texture, bool eyeViewport) const;
    void SetNormalizedViewportRect(const Rectf& rect);

    float GetAspect() const { return m_Aspect; }
    void SetAspect(float aspect);
    void ResetAspect();
    void UpdateImplicitAspect();

    float GetNear() const { return m_NearClip; }
    void SetNear(float value);
    float GetFar() const { return m_FarClip; }
    void SetFar(float value);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float size);
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool orthographic);
    // The XR device's field of view while it drives the camera (the camera's own is
    // kept aside the first time it differs).
    float GetFieldOfView() const;
    // Refused with a warning while the XR device drives the field of view.
    void SetFieldOfView(float degrees);
    // The projection is made from the field of view, so it is marked for rebuilding too:
    // left as it was, a script reading projectionMatrix would get the old angle's matrix.
    void ResetFieldOfView()
    {
        m_FieldOfView = 60.0f;
        SetProjectionDirty();
    }
    // Puts back the field of view kept aside while the XR device drove it.
    void RestoreUserFieldOfView();
    // The device's separation when it reports one and the eye views are not the script's.
    float GetStereoSeparation() const;
    // An XR device that controls fields of view drives this stereo camera (a game
    // camera while the world plays, or a preview camera).
    bool UsesXRFieldOfView() const;

    // ---- Stereo matrices (eye 0 left, 1 right): the XR device's unless a script set them.
    const Matrix4x4f& GetStereoViewMatrix(int32_t eye) const;
    const Matrix4x4f& GetStereoProjectionMatrix(int32_t eye) const;
    void SetStereoViewMatrix(int32_t eye, const Matrix4x4f& matrix);
    // Refused with a warning when the player settings render both eyes in one pass.
    void SetStereoProjectionMatrix(int32_t eye, const Matrix4x4f& matrix);
    void ResetStereoViewMatrices() { m_StereoViewMatricesMode = 0; }
    void ResetStereoProjectionMatrices() { m_ImplicitStereoProjectionMatrices = true; }
    int32_t GetStereoViewMatricesMode() const { return m_StereoViewMatricesMode; }
    const Matrix4x4f& GetStereoWorldToClipMatrix(int32_t eye) const;
    // Keeps the device's projection of the eye as its non-jittered one (stereo only).
    void CaptureStereoNonJitteredProjection(int32_t eye);
    const Matrix4x4f& GetStereoNonJitteredProjectionMatrix(int32_t eye) const;
    // Both eye views are close enough to the device's combined view for one cull.
    bool AreStereoViewMatricesWithinSingleCullTolerance() const;
    // Both eyes render from one cull and in one sequence of draws.
    bool UsesSinglePassStereo() const;
    bool UsesDeviceSinglePass() const;

    const Matrix4x4f& GetWorldToCameraMatrix() const;
    Matrix4x4f GetCameraToWorldMatrix() const;
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    void ResetWorldToCameraMatrix() { m_ImplicitWorldToCameraMatrix = true; }
    const Matrix4x4f& GetProjectionMatrix() const;
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    void ResetProjectionMatrix();
    // False while a script's projection matrix replaces the automatic one.
    bool IsImplicitProjectionMatrix() const { return m_ImplicitProjectionMatrix; }
    const Matrix4x4f& GetNonJitteredProjectionMatrix() const;
    void SetNonJitteredProjectionMatrix(const Matrix4x4f& matrix);
    const Matrix4x4f& GetWorldToClipMatrix() const;
    const Matrix4x4f& GetCullingMatrix() const;
    void SetCullingMatrix(const Matrix4x4f& matrix);
    void ResetCullingMatrix() { m_ImplicitCullingMatrix = true; }
    // The skybox projection with its depth range replaced by (near, far clip).
    Matrix4x4f GetSkyboxProjectionMatrix(float nearClip) const;
    void CalculateProjectionMatrix(float nearClip, float farClip, float fieldOfView, float aspect, Matrix4x4f& out) const;
    float GetProjectionNear() const;
    float GetProjectionFar() const;
    int32_t GetActualRenderingPath() const;

    // The view, projection and skybox matrices with their implicit flags, taken out
    // and put back whole (putting back marks the projections dirty).
    struct MatrixState
    {
        Matrix4x4f worldToCamera;
        Matrix4x4f projection;
        Matrix4x4f skyboxProjection;
        bool implicitWorldToCamera;
        bool implicitProjection;
        bool implicitSkyboxProjection;
    };
    void GetMatrixState(MatrixState& state) const;
    void SetMatrixState(const MatrixState& state);

    // The built-in shader values that depend only on the camera's projection: the
    // "_ZBufferParams" four (reversedDepth as the device says).
    Vector4f CalculateZBufferParams(bool reversedDepth) const;

    Vector3f ScreenToViewportPoint(const Vector3f& screen) const;
    Vector3f ViewportToScreenPoint(const Vector3f& viewport) const;
    Vector3f WorldToScreenPoint(const Vector3f& world, bool* ok = nullptr) const;
    // Logs "Screen position out of view frustum ..." and gives (0, 0, 0) on failure.
    // While the camera's pixel rect is empty (a window of no size) every point fails:
    // that is logged once, and again only after the rect had pixels in between.
    Vector3f ScreenToWorldPoint(const Vector3f& screen) const;
    Vector3f ViewportToWorldPoint(const Vector3f& viewport) const;
    Vector3f WorldToViewportPoint(const Vector3f& world) const;
    // Ray origin and normalised direction.
    void ScreenPointToRay(const Vector2f& screen, Vector3f& origin, Vector3f& direction) const;
    void ViewportPointToRay(const Vector2f& viewport, Vector3f& origin, Vector3f& direction) const;
    // Four view-space corners at distance z: (x, y), (x, y + h), (x + w, y + h), (x + w, y),
    // by the camera's projection (eye 2) or that eye's stereo projection (0 or 1).
    void CalculateFrustumCorners(const Rectf& viewport, float z, Vector3f outCorners[4], int32_t eye = 2) const;
    float GetFarPlaneWorldWidth() const;

    // ---- Render targets ----
    // Null draws to the screen.
    void SetTargetTexture(RenderTexture* texture);
    // Colour buffers (null entries: the back buffer's) and a depth buffer, each with
    // its owning texture or null for the screen; 1..8 colour buffers. Mixed sources or
    // sizes are refused with an error and change nothing.
    void SetTargetBuffers(int32_t count, RenderSurfaceBase* const* colorSurfaces, RenderTexture* const* colorOwners,
        RenderSurfaceBase* depthSurface, RenderTexture* depthOwner);
    void ResetTargetBuffers();
    void SetTargetBuffersInternal(RenderTexture* texture, int32_t count, RenderSurfaceBase* const* colorSurfaces,
        RenderSurfaceBase* depthSurface, RenderTexture* const* owners);
    uint32_t GetTargetColorBufferCount() const { return m_TargetColorBufferCount; }
    RenderSurfaceBase* GetTargetColorBuffer(int32_t index) const { return m_TargetColorBuffers[index]; }
    RenderSurfaceBase* GetTargetDepthBuffer() const { return m_TargetDepthBuffer; }
    // The render texture that owns a target colour buffer; null for the screen's.
    RenderTexture* GetTargetBufferTexture(int32_t index) const { return m_TargetBufferTextures[index]; }
    bool GetTargetBuffersSetExplicitly() const { return m_TargetBuffersSetExplicitly; }
    // The depth buffer given apart from the colour buffers (SetTargetBuffers), which the
    // camera draws with instead of its target's own; null when it has none.
    RenderSurfaceBase* GetSeparateDepthBuffer() const { return m_TargetBuffersSetExplicitly ? m_TargetDepthBuffer : nullptr; }
    bool GetUsesDynamicResolution() const;
    // The render-texture format of an intermediate target the stack asks for.
    int32_t GetTargetFormat(bool hdrWanted, bool avoidHdrOnRenderer8, bool skipFormat8) const;
    // Types 2 (the current target), 3 (depth) and 4 (depth-normals); others come from
    // the camera stack rendering now, null without one.
    RenderTexture* GetBuiltinRenderTexture(int32_t type) const;
    RenderTexture* GetDepthTexture() const { return m_DepthTexture; }
    RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }
    void ReleaseDepthTextures();
    // The depth texture mode the render would use: the camera's wish adjusted for the
    // path and the device (bit 0 depth, bit 1 depth-normals; none when nothing renders).
    int32_t CalculateDepthTextureWork(bool canUseDeferredDepth, bool screenSpaceShadowsNeedDepth, bool canRenderDepthTextures) const;
    // The warnings for settings that cannot be met, in their fixed order.
    dynamic_array<EngineString> GetCameraBufferWarnings() const;
    // The hooks of the render textures: every camera using the texture or surface falls
    // back to the screen (with an error for enabled cameras).
    static void OnRenderTextureReleased(RenderTexture* texture);
    static void OnRenderSurfaceReleased(RenderSurfaceBase* surface, RenderTexture* owner);

    // HDR as the camera renders now.
    bool IsHDR() const { return m_HDR; }
    // The device's default HDR render-texture format when the camera renders in HDR,
    // else its default one; 2 and 0 without a device.
    int32_t GetDefaultColorFormat() const;

    // ---- Culling and rendering ----
    // The camera manager's cull: flags = extraFlags | 4, | 2 with occlusion culling.
    void CustomCull(CullResults& results, uint32_t extraFlags = 0);
    // A script render's cull (flags 1 | 4, | 2 with occlusion), with an optional
    // replacement shader and tag.
    // adjustRequest, when given, may change the culling request before it is used.
    void StandaloneCull(Shader* replacementShader, const char* replacementTag, CullResults& results,
        void (*adjustRequest)(CameraCullingRequest& request) = nullptr);
    // The re-entry guard, the validity test, the pre-cull events when asked, then the cull.
    void Cull(const CameraCullingRequest& request, CullResults& results, bool sendPreCullEvents);
    void CullScene(const CameraCullingRequest& request, CullResults& results);
    // "OnPreCull" and the managed pre-cull callback; false when culling stops.
    bool SendPreCullEvents(const CameraCullingRequest& request);
    // The culling planes, masks, distances and LOD parameters of this camera.
    void FillCullingParameters(SceneCullingParameters& parameters) const;
    // The culling parameters scripts and the built-in loops cull with; false (out
    // untouched) when the camera is not valid to render. stereoAware asks for the
    // combined culling of a single-pass stereo camera.
    bool GetCullingParameters(bool stereoAware, ScriptableCullingParameters& out);
    // The camera's culling mask and instance id into the reference (restricted 0; the
    // first word kept).
    void FillCameraReference(CameraReference& out) const;
    // The nodes a cull of this camera goes through: the registry's (the static ones
    // apart when any), the draws queued for every camera and those queued for this one;
    // with a terrain camera, also the trees the terrains' pass for that camera left to
    // culling, collected into the results' own arrays.
    void FillCullingSources(CullResults& results, const CameraReference* terrainCamera) const;
    // The LOD groups' transforms brought up to date and one view per LOD group manager
    // the cull takes into the results, by the cull's LOD parameters: the global one and,
    // with a terrain camera, the tree renderers' managers of the terrains drawn for it;
    // removeStaleData: those managers drop the data of cameras that went away.
    void FillCullingLODData(CullResults& results, bool removeStaleData, const CameraReference* terrainCamera) const;

    // Renders culled results: flags are CameraRenderFlags; extra is called between the
    // lens-flare events. Does nothing for invalid cameras or results not yet culled.
    void Render(CullResults& results, ShaderPassContext& context, uint32_t renderFlags, RenderLoopCallbacks& callbacks,
        void (*extraCallback)() = nullptr);
    void RenderWithDefaultCallbacks(CullResults& results, ShaderPassContext& context, uint32_t renderFlags,
        void (*extraCallback)() = nullptr);
    void DoRender(CullResults& results, uint32_t renderFlags, RenderLoopCallbacks& callbacks);
    void SendPostRenderEvents(uint32_t renderFlags);
    void RenderFlaresAndHalos(ShaderPassContext& context, void (*extraCallback)());
    // The GUI elements over the picture, when the GameObject has an enabled GUILayer.
    void RenderGUILayer(ShaderPassContext& context);
    void CleanupAfterRender(CullResults* results);
    // Device matrices, viewport (render flag 4) and the camera's shader globals.
    void SetupRender(ShaderPassContext& context, uint32_t renderFlags);
    void SetupRenderWithParams(ShaderPassContext& context, const CameraRenderingParams& params, uint32_t renderFlags);
    // Makes this camera current and sets it up with flags 5.
    void SetupCurrent(ShaderPassContext& context);
    // The camera's built-in shader values (device block) and "_Reflection" (global sheet).
    void SetCameraShaderProps(ShaderPassContext& context, const CameraRenderingParams& params);
    void SetRenderBufferStereoMode() const;
    // Clears the current target as m_ClearFlags says; colourOnly keeps depth and stencil.
    void Clear(bool colorOnly = false);
    // Between camera events 14 and 15, the sky material drawn as the sky when the clear
    // flags ask for a skybox and there is one.
    void RenderSkybox();
    // The sky: an enabled sky component's material on the camera's game object, else the
    // scene's sky material; null for none.
    Material* GetSkyboxMaterial() const;
    void UpdateVelocity();
    bool IsRendering() const { return m_IsRendering; }
    bool IsCulling() const { return m_IsCulling; }
    bool IsRenderingStereo() const { return m_IsRenderingStereo; }
    void SetIsRenderingStereo(bool stereo) { m_IsRenderingStereo = stereo; }
    bool IsStandaloneRendering() const { return m_IsStandaloneRendering; }
    void SetIsStandaloneRendering(bool standalone) { m_IsStandaloneRendering = standalone; }

    // ---- Renders on demand (scripts, cubemaps) and stereo renders
    // Culls and renders the camera at once with the built-in loop; renderFlags are
    // CameraRenderFlags (scripts: 4, or 0x14 to keep the render state). Ignored while
    // a standalone render of this camera runs.
    void StandaloneRender(uint32_t renderFlags, Shader* replacementShader, const char* replacementTag);
    void StandaloneRenderImpl(uint32_t renderFlags, Shader* replacementShader, const char* replacementTag, RenderLoopCallbacks& callbacks);
    // Hands this one camera to the active scriptable pipeline (ScriptablePipeline.h), with
    // the re-entry guard and pre-render callbacks of Render but no "OnPreRender" or
    // "OnPostRender" message.
    void RenderScriptable(ShaderPassContext& context, uint32_t renderFlags, void (*callback)(void*), void* userData);
    // The XR sequence of a stereo camera: one combined cull or one per eye, then each
    // target eye rendered through the callbacks. Nothing without callbacks or an XR
    // device; the camera's matrices, viewport, aspect and target are kept.
    void RenderStereo(uint32_t renderFlags, uint32_t cullFlags, StereoRenderCallbacks* callbacks);
    // Renders the faces of the mask (bit i: face i) from the camera's position into a
    // cubemap (readable, of a format read back from render targets) or a cube render
    // texture, each face supersampled by the factor; every camera setting is kept.
    // preCull, when given, sees each face's culling request before it is used (built-in
    // loop only).
    bool RenderToCubemap(Texture* texture, int32_t faceMask, int32_t supersampling = 1,
        void (*preCull)(CameraCullingRequest& request) = nullptr);
    CameraRenderLoopHandle& GetRenderLoop() { return *m_RenderLoop; }

    // ---- Targets and depth textures while rendering ----
    // Makes the camera's targets active; true when the first colour surface is the back
    // buffer.
    bool ActivateTargets();
    void ActivateTargetAndViewport();
    // Copies the final target into the stack's intermediate texture the camera draws over.
    void CopyTargetToIntermediate();
    void RenderDepthTextures(CullResults& results, SharedRenderData& shared, ShaderPassContext& context, uint32_t renderFlags);
    void RenderDepthTexture(CullResults& results, SharedRenderData& shared, ShaderPassContext& context, uint32_t renderFlags);
    void RenderDepthNormalsTexture(CullResults& results, SharedRenderData& shared, ShaderPassContext& context, uint32_t renderFlags);

    // ---- Image filters (kept by the render-loop state) ----
    void AddImageFilter(const ImageFilter& filter);
    void RemoveImageFilter(const ImageFilter& filter);
    bool HasImageFilters() const;

private:
    template<class TransferFunction>
    void TransferOrthographic(TransferFunction& transfer);
    void SetProjectionDirty() { m_ProjectionDirty = m_SkyboxProjectionDirty = true; }
    bool UnprojectScreen(const Vector3f& screen, const RectInt& rect, Vector3f& out) const;

    struct RenderCallbackEntry
    {
        CameraRenderCallback callback;
        void* userData;
        int32_t event;
    };

    // Copied by CopyFrom from here ...
    mutable Matrix4x4f m_WorldToCameraMatrix;
    mutable Matrix4x4f m_ProjectionMatrix;
    mutable Matrix4x4f m_WorldToClipMatrix;
    mutable Matrix4x4f m_SkyboxProjectionMatrix;
    mutable float m_FieldOfView = 60.0f;
    mutable float m_SavedFieldOfView = 0.0f;
    mutable Matrix4x4f m_StereoViewMatrices[2];
    mutable Matrix4x4f m_StereoProjectionMatrices[2];
    mutable Matrix4x4f m_StereoWorldToClipMatrices[2];
    mutable Matrix4x4f m_CullingMatrix;
    int32_t m_TargetTexture = 0;
    RenderSurfaceBase* m_TargetColorBuffers[8] = {};
    uint32_t m_TargetColorBufferCount = 1;
    RenderSurfaceBase* m_TargetDepthBuffer = nullptr;
    RenderTexture* m_TargetBufferTextures[8] = {};
    int32_t m_TargetDisplay = 0;
    int32_t m_TargetEye = 3;
    int32_t m_ReplacementShader = 0;
    EngineString m_ReplacementTag{kMemString};
    uint32_t m_ClearFlags = kCameraClearSkybox;
    ColorRGBA m_BackGroundColor{49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f};
    Rectf m_NormalizedViewPortRect{0.0f, 0.0f, 1.0f, 1.0f};
    uint32_t m_CullingMask = ~0u;
    uint32_t m_EventMask = ~0u;
    float m_Depth = 0.0f;
    Vector3f m_Velocity = Vector3f::zero;
    Vector3f m_LastPosition = Vector3f::zero;
    float m_OrthographicSize = 5.0f;
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    int32_t m_RenderingPath = kRenderPathUseGraphicsSettings;
    float m_LayerCullDistances[32] = {};
    float m_Aspect = 1.0f;
    int32_t m_OpaqueSortMode = 0;
    int32_t m_TransparencySortMode = 0;
    Vector3f m_TransparencySortAxis = Vector3f(0.0f, 0.0f, 1.0f);
    bool m_TransparencySortFromSettings = true;
    int32_t m_DepthTextureMode = 0;
    mutable bool m_ProjectionDirty = true;
    mutable bool m_SkyboxProjectionDirty = true;
    mutable bool m_EmptyRectReported = false;
    bool m_ImplicitWorldToCameraMatrix = true;
    bool m_ImplicitProjectionMatrix = true;
    bool m_ImplicitSkyboxProjectionMatrix = true;
    int32_t m_StereoViewMatricesMode = 0;
    bool m_ImplicitStereoProjectionMatrices = true;
    bool m_ImplicitCullingMatrix = true;
    bool m_ImplicitAspect = true;
    bool m_Orthographic = false;
    bool m_OcclusionCulling = true;
    bool m_LayerCullSpherical = false;
    bool m_HDR = true;
    bool m_TargetIsHDR = false;
    bool m_AllowMSAA = true;
    bool m_AllowDynamicResolution = false;
    bool m_ForceIntoRT = false;
    bool m_ClearStencilAfterLightingPass = false;
    float m_StereoSeparation = 0.022f;
    float m_StereoConvergence = 10.0f;
    int32_t m_CameraType = kCameraTypeGame;
    void* m_Scene = nullptr;
    // ... to here. Run-time guards and owned state follow.
    bool m_IsRendering = false;
    bool m_IsRenderingStereo = false;
    bool m_IsStandaloneRendering = false;
    bool m_IsCulling = false;
    bool m_HasNonJitteredProjection = false;
    bool m_HasStereoNonJitteredProjection[2] = {};
    bool m_UseJitteredProjectionForTransparent = true;
    bool m_TargetBuffersSetExplicitly = false;
    CameraRenderLoopHandle* m_RenderLoop = nullptr;
    ShadowCache* m_ShadowCache = nullptr;
    CommandBufferEventLists m_CommandBuffers;
    RenderTexture* m_CurrentTargetTexture = nullptr;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
    dynamic_array<RenderCallbackEntry> m_RenderCallbacks{kMemCamera};
    Matrix4x4f m_PreviousViewProjectionMatrix;
    Matrix4x4f m_ViewProjectionMatrix;
    Matrix4x4f m_StereoPreviousViewProjectionMatrices[2];
    Matrix4x4f m_StereoViewProjectionMatrices[2];
    Matrix4x4f m_NonJitteredProjectionMatrix;
    Matrix4x4f m_StereoNonJitteredProjectionMatrices[2];
};

void RegisterCameraType();

// The camera's scaled pixel rect, or the whole screen without a camera.
Rectf GetScreenRectForGUI(const Camera* camera);

// Every constructed camera, in construction order except that a removal moves the
// last entry into the freed place. Empty outside engine start-up and shutdown.
dynamic_array<Camera*>& GetAllCameras();

// The camera manager's current camera, null when there is no manager or no camera is
// rendering.
Camera* GetCurrentCameraPtr();
