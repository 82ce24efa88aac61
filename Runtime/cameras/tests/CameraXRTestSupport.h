#pragma once

// A stand-in XR device for the camera tests: active, installed for its lifetime, with
// 800 x 600 eye textures, fixed eye views (a translation to x = eye + 1), a combined
// and culling view at x = 0, eye projections told apart by their field of view, and a
// log of what the cameras tell it.

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/services/loop/ModuleServices.h"

#include <functional>
#include <string>
#include <vector>

class CameraTestXRDevice final : public VRDeviceModuleInterface
{
public:
    CameraTestXRDevice() { SetVRDeviceModule(this); }
    ~CameraTestXRDevice() override { SetVRDeviceModule(nullptr); }
    CameraTestXRDevice(const CameraTestXRDevice&) = delete;
    CameraTestXRDevice& operator=(const CameraTestXRDevice&) = delete;

    static Matrix4x4f EyeView(int32_t eye)
    {
        Matrix4x4f view;
        view.SetTranslate(Vector3f(eye == 2 ? 0.0f : float(eye + 1), 0.0f, 0.0f));
        return view;
    }
    static Matrix4x4f EyeProjection(float fieldOfView)
    {
        Matrix4x4f projection;
        projection.SetPerspective(fieldOfView, 1.0f, 0.1f, 100.0f);
        return projection;
    }

    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return true; }
    bool IsStereoEnabled() override { return true; }
    bool ControlsCameraFieldOfView() override { return controlsFieldOfView; }
    float GetFieldOfView() override { return fieldOfView; }
    void GetEyeTextureSize(int32_t& width, int32_t& height) override
    {
        width = 800;
        height = 600;
    }
    bool GetStereoSeparation(float& value) override
    {
        value = separation;
        return separation > 0.0f;
    }
    float GetEyeAspect(const Rectf&) override { return eyeAspect; }
    void GetEyeViewMatrix(const Camera&, int32_t eye, Matrix4x4f& out) override { out = EyeView(eye); }
    void GetEyeProjectionMatrix(const Camera&, int32_t eye, Matrix4x4f& out) override { out = EyeProjection(70.0f + float(eye)); }
    void GetCullingViewAndProjection(const Camera&, Matrix4x4f& view, Matrix4x4f& projection) override
    {
        ++cullingViewRequests;
        view = EyeView(2);
        projection = EyeProjection(120.0f);
    }
    void NotifyStereoCulling(Camera&, bool combined) override { log.push_back(combined ? "cull combined" : "cull per eye"); }
    void BeginEye(Camera&, int32_t eye) override { log.push_back("eye " + std::to_string(eye)); }
    void EndEye(Camera&, int32_t eye) override { log.push_back("end " + std::to_string(eye)); }
    RenderTexture* GetEyeTexture(int32_t eye) override { return eye == 0 ? eyeTexture : eye == 1 ? rightEyeTexture : nullptr; }
    bool RendersBothEyesInOnePass() override { return onePass; }
    bool IsEyeRenderingEnabled() const override { return eyeRenderingEnabled; }
    bool SupportsInfiniteSkybox() override { return infiniteSkybox; }
    void AddCamera(Camera&) override { log.push_back("add"); }
    void RemoveCamera(Camera&) override { log.push_back("remove"); }
    int32_t GetEyeTextureDimension() override { return eyeTextureDimension; }
    void SetRenderViewportScaleSupported(bool supported) override { stackLog.push_back(supported ? "stack forward" : "stack deferred"); }
    void CheckAntiAliasing(const Camera* camera) override { antiAliasingChecks.push_back(camera); }
    void SetStackEyeTextures(RenderTexture* stackTexture, RenderTexture* rightTexture, bool multisampled) override
    {
        stackLog.push_back(multisampled ? "stack eyes multisampled" : "stack eyes");
        endedStackTexture = stackTexture;
        endedStackRightTexture = rightTexture;
    }
    void SetStackLastRenderedCamera(Camera* camera) override
    {
        stackLog.push_back("last camera");
        endedStackCamera = camera;
    }
    void EndCameraStack() override { stackLog.push_back("end stack"); }
    Rectf GetEyeViewport() override { return eyeViewport; }
    void GetEyeTextureDescription(int32_t& dimension, int32_t& volumeDepth, uint32_t& flags) override
    {
        dimension = eyeDimension;
        volumeDepth = eyeVolumeDepth;
        flags = eyeFlags;
    }
    int32_t GetEyeTexturesPerStack() override { return eyeTexturesPerStack; }
    bool WantsEyeDepth() const override { return wantsEyeDepth; }
    void SetCameraViewportRect(const Rectf& rect) override { viewportRects.push_back(rect); }
    void DrawOcclusionMesh() override
    {
        ++occlusionMeshes;
        if (onOcclusionMesh)
            onOcclusionMesh();
    }
    void NotifySettingsChanged() override { ++settingsChanges; }

    float eyeAspect = 0.9f;
    bool controlsFieldOfView = false;
    float fieldOfView = 100.0f;
    // 0: the device reports none.
    float separation = 0.0f;
    bool onePass = false;
    bool eyeRenderingEnabled = true;
    bool infiniteSkybox = false;
    RenderTexture* eyeTexture = nullptr;
    // The right eye's own texture; none: only the left eye has one.
    RenderTexture* rightEyeTexture = nullptr;
    // 0: neither 2D (2) nor 2D array (5) eye textures.
    int32_t eyeTextureDimension = 0;
    Rectf eyeViewport{0.25f, 0.0f, 0.5f, 1.0f};
    // The device's eye-texture description.
    int32_t eyeDimension = 2;
    int32_t eyeVolumeDepth = 1;
    uint32_t eyeFlags = 0x80;
    int32_t eyeTexturesPerStack = 1;
    bool wantsEyeDepth = false;
    int32_t settingsChanges = 0;
    RenderTexture* endedStackTexture = nullptr;
    RenderTexture* endedStackRightTexture = nullptr;
    Camera* endedStackCamera = nullptr;
    std::vector<std::string> log;
    // What the camera stacks tell it, apart from the cameras' log.
    std::vector<std::string> stackLog;
    // The viewport rects the render loops handed it, and how often the cameras asked
    // for the view enclosing both eyes.
    std::vector<Rectf> viewportRects;
    int cullingViewRequests = 0;
    // How often a stereo camera's clear asked for the headset's mask.
    int occlusionMeshes = 0;
    // Called at each of those requests, to see what the device had drawn by then.
    std::function<void()> onOcclusionMesh;
    // The first cameras of the stacks that began.
    std::vector<const Camera*> antiAliasingChecks;
};
