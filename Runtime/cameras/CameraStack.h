#pragma once

#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class RenderTexture;
struct RenderSurfaceBase;

// Cameras that draw into the same target in the same frame render as one stack: the
// stack decides once where its cameras draw and owns the render textures they share
// (an intermediate target and up to 20 temporary built-in textures requested by type).
// Main thread only.

// What a camera renders into; neighbouring cameras with equal descriptions share a stack.
struct CameraTargetDescription
{
    Rectf viewport;
    RenderTexture* targetTexture = nullptr;
    RenderSurfaceBase* colorSurfaces[8] = {};
    RenderSurfaceBase* depthSurface = nullptr;
    int32_t targetDisplay = 0;
    // The colour surfaces that are set and are not the back buffer's.
    int32_t offscreenColorCount = 0;
    bool stereo = false;
    int32_t reserved = 0;
};

// Where a stack's cameras draw.
enum StereoTargetType : int32_t
{
    kStereoTargetIntermediate = 0, // the stack's texture, copied to the target at the end
    kStereoTargetCameraTarget = 1, // the camera's target texture or buffers
    kStereoTargetBackBuffer = 2,
    kStereoTargetOwnEyeTextures = 3,
    kStereoTargetDeviceEyeTextures = 4,
    kStereoTargetOwnMultisampledEyeTextures = 5,
};

struct CameraStackFlags
{
    bool forceIntoRenderTexture = false;
    bool hdr = false;
    bool deferred = false;
    bool msaa = false;
    bool dynamicResolution = false;
    bool hasCommandBuffers = false;
};

struct CameraStack
{
    dynamic_array<int32_t> cameraIds{kMemDynamicArray};
    CameraTargetDescription target;
    CameraStackFlags flags;
};

void GetCameraStackTargetDescription(const Camera& camera, CameraTargetDescription& description);

// Groups the active, enabled cameras of the list (instance ids, in rendering order)
// into stacks; only neighbours are compared.
void BuildCameraStacks(const dynamic_array<int32_t>& cameraIds, dynamic_array<CameraStack>& stacks);

constexpr int32_t kBuiltinRenderTextureTypeCount = 20;

class CameraStackState
{
public:
    CameraStackState() { Init(); }
    ~CameraStackState() { ReleaseTextures(); }
    CameraStackState(const CameraStackState&) = delete;
    CameraStackState& operator=(const CameraStackState&) = delete;

    void Init();
    void BeginStack(const CameraStack& stack, bool isFirstStack);
    // A stack of this camera alone (a standalone render).
    void InitForCamera(Camera& camera);
    // A stack that drew into eye textures hands them to the XR device, with the last
    // camera that rendered; nothing otherwise.
    void EndStack();
    // Returns the built-in textures and the intermediate target to the pool.
    void ReleaseTextures();

    int32_t GetStereoTargetType() const { return m_StereoTargetType; }
    const CameraStackFlags& GetFlags() const { return m_Flags; }
    const Rectf& GetTargetViewport() const { return m_Target.viewport; }
    Camera* GetCurrentCamera() const { return m_CurrentCamera; }
    Camera* GetFirstCamera() const { return m_FirstCamera; }
    Camera* GetLastCamera() const { return m_LastCamera; }
    bool IsFirstCamera() const { return m_CurrentCamera == m_FirstCamera; }
    bool IsLastCamera() const { return m_CurrentCamera == m_LastCamera; }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }
    void SetCurrentEye(int32_t eye) { m_CurrentEye = eye; }
    void SetTargetTexture(RenderTexture* texture) { m_Target.targetTexture = texture; }
    RenderTexture* GetTargetTexture() const { return m_Target.targetTexture; }
    // The current camera draws over earlier content into a stack texture.
    bool NeedsTargetCopy() const;
    bool UsesDynamicScale() const;

    // Type 1: the target texture; types 0, 3, 5: the stack's texture (allocated on
    // first use); null otherwise.
    RenderTexture* GetIntermediateTarget();
    RenderTexture* GetRenderTarget(bool forceOwn);
    // Types 3 to 5 only: the eye texture the current camera draws into for the current
    // eye (the stack's own, or the XR device's).
    RenderTexture* GetStereoTarget(bool forceOwn);
    // Where the stack's result ends: the device's eye texture for eye targets, else the
    // current camera's target texture.
    RenderTexture* GetFinalTarget() const;
    RenderTexture* GetBuiltinTexture(int32_t type) const { return m_BuiltinTextures[type]; }
    void SetBuiltinTexture(int32_t type, RenderTexture* texture) { m_BuiltinTextures[type] = texture; }

private:
    void ComputeStereoTargetType();
    int32_t ComputeXRTargetType() const;
    RenderTexture* DeviceEyeTexture() const;
    RenderTexture* AllocateIntermediateTargets();

    RenderTexture* m_BuiltinTextures[kBuiltinRenderTextureTypeCount];
    // The stack's texture, or its own eye textures: one shared by both eyes, or one per
    // eye when the XR device asks for a pair.
    StereoRenderTexture m_Intermediate;
    int32_t m_StereoTargetType;
    Camera* m_CurrentCamera;
    Camera* m_FirstCamera;
    Camera* m_LastCamera;
    Camera* m_LeftEyeCamera;
    Camera* m_RightEyeCamera;
    CameraTargetDescription m_Target;
    int32_t m_CurrentEye;
    CameraStackFlags m_Flags;
    bool m_IsFirstStack;
};

// Around a standalone render of one camera: Begin keeps the camera manager's current
// camera and stack state and makes the camera current with a fresh one-camera stack;
// End returns that stack's textures and restores what was kept. Nothing without a
// camera manager.
class CameraStackScope
{
public:
    CameraStackScope() = default;
    ~CameraStackScope() { End(); }
    CameraStackScope(const CameraStackScope&) = delete;
    CameraStackScope& operator=(const CameraStackScope&) = delete;

    void Begin(Camera& camera);
    void End();
    CameraStackState& GetState() { return m_State; }

private:
    CameraStackState m_State;
    Camera* m_SavedCamera = nullptr;
    CameraStackState* m_SavedState = nullptr;
    bool m_Active = false;
};

// Type 1 is the active render texture and is never stored. A failed request logs
// "Failed to create temporary builtin render texture ..." and gives null; the next
// request tries again.
RenderTexture* CreateTemporaryBuiltinRenderTexture(CameraStackState& state, int32_t type, int32_t width, int32_t height,
    int32_t depthFormat, int32_t colorFormat, uint32_t flags, int32_t readWrite, int32_t antiAliasing);
RenderTexture* GetBuiltinRenderTexture(CameraStackState& state, int32_t type);
// 1 without MSAA support, else the quality level's anti-aliasing clamped to 1..8.
int32_t GetQualityAntiAliasingSamples();
