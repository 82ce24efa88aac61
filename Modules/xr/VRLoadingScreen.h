#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

class AsyncOperation;
class GameObject;
class Texture;
class Transform;
class VRDevice;

// How the loading screen in front of the headset shows the splash image.
struct VRLoadingScreenSettings
{
    int32_t followMode = 1; // 1: the image follows the head
    uint8_t asyncLoad = 1;  // the first scene loads in the background behind it
    float duration = 4.5f;  // seconds from the start to the end of the fade
    ColorRGBAf backgroundColor{77.0f / 255.0f, 77.0f / 255.0f, 77.0f / 255.0f, 1.0f};
    float distance = 1.0f; // of the image in front of the camera
    Vector3f cameraPosition = Vector3f::zero;
    float fadeDuration = 0.0f;
    uint8_t quitOnEscape = 0;
};

// Told where the head looks, the image's offset from it and how fast that moves, each
// frame the image follows the head; velocity is zero the first time.
typedef void (*VRLoadingScreenPoseCallback)(const Quaternionf* headRotation, const Vector3f* offset, const Vector3f* velocity);

// The splash image's quad size for its width and height: 1 across the longer side.
Vector2f VRSplashQuadScale(float width, float height);

// The first scene loading behind the player settings' XR splash image, shown on a quad
// that floats in front of the viewer and follows the head with a lag: a camera
// GameObject "camera", a root "SplashRootObject" and under it the "Quad" with the image
// (shader "Hidden/Internal-GUITexture"). The first Update builds the image and starts
// the load with its scene activation held back; after the duration (and the fade) the
// root is hidden once the load's background work is done, then the scene may activate,
// and Update answers false once it has: the owner deletes the screen. A back end may
// show the image itself (ShowCompositorSplash); the quad then shows in the left half
// only and the camera renders no eye. Main thread.
class VRLoadingScreen
{
public:
    // device (may be null) is asked to show the image itself.
    VRLoadingScreen(const VRLoadingScreenSettings& settings, VRDevice* device);
    virtual ~VRLoadingScreen();
    VRLoadingScreen(const VRLoadingScreen&) = delete;
    VRLoadingScreen& operator=(const VRLoadingScreen&) = delete;

    bool Update(VRLoadingScreenPoseCallback poseCallback);
    // The image quad for the image of the instance id (0: the player settings' image),
    // scaled; nothing without an image.
    void SetupImage(int32_t imageInstanceID, float scale);
    // The quad under parent showing the image; answers its material's instance id (0
    // without the shader).
    int32_t CreateSplashQuad(Transform* parent, Texture* image, const Vector3f& localPosition, const Vector3f& localScale);
    void FollowHead(VRLoadingScreenPoseCallback poseCallback);
    // 0 unfaded, 1 the quad and the background fully faded to (0, 0, 0, 0).
    void SetFade(float amount);
    void DestroyObjects();
    void ForgetObjects();

    GameObject* GetCamera() const { return m_Camera; }
    GameObject* GetRoot() const { return m_Root; }
    GameObject* GetQuad() const { return m_Quad; }
    bool IsShowing() const { return m_Showing; }
    // Where the screen's seconds come from (null: the time since start-up).
    static void SetClock(double (*clock)());

private:
    VRDevice* m_Device = nullptr;
    // The quad's own mesh, destroyed with the screen.
    int32_t m_QuadMesh = 0;
    GameObject* m_Camera = nullptr;
    GameObject* m_Root = nullptr;
    GameObject* m_Quad = nullptr;
    AsyncOperation* m_LoadOperation = nullptr;
    bool m_Started = false;
    bool m_Showing = true;
    bool m_AsyncLoad = true;
    double m_StartTime = 0.0;
    double m_Duration = 0.0;
    double m_FadeDuration = 0.0;
    float m_Distance = 1.0f;
    bool m_FollowHead = true;
    bool m_FollowInitialised = false;
    float m_FollowBlend = 0.0f;
    float m_FollowSpeed = 0.0f;
    double m_LastFollowTime = 0.0;
    double m_FadeStartTime = 0.0;
    double m_EndTime = 0.0;
    ColorRGBAf m_BackgroundColor;
    bool m_QuitOnEscape = false;
};
