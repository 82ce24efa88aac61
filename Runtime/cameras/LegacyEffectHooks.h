#pragma once

#include <cstdint>

class Camera;
class GameObject;
class Material;
class Matrix4x4f;
class Object;
class Transform;
struct ColorRGBA;
class PageAllocatorCursor;
class Projector;
class RenderNodeQueue;
struct Rectf;
struct ShaderPassContext;

// What the cameras and the render-node preparation call of the legacy effects above
// them (Runtime/legacy-effects). Each effect installs its entries when its type
// registers at engine start; an entry left null means the effect is not there: a
// projector sorts with key 0 and prepares no node, no GUI layer draws and no sky is
// drawn. Main thread.
struct LegacyEffectHooks
{
    // The projector's key in the camera manager's ascending set (its render queue).
    int32_t (*projectorRenderQueueKey)(const Projector& projector) = nullptr;
    // Writes the projector's node at nodeIndex of the queue when it draws (as
    // Projector::PrepareRenderNode says); false when it does not.
    bool (*prepareProjectorRenderNode)(int32_t renderQueue, uint32_t nodeIndex, Projector& projector, RenderNodeQueue& queue,
        PageAllocatorCursor& cursor) = nullptr;
    // Draws the projector node whose index the extra node's user data holds, with the
    // pass context of the loop that runs it.
    void (*drawProjectorExtraNode)(const RenderNodeQueue& queue, uint32_t extraIndex, ShaderPassContext& context) = nullptr;
    // Draws the GUI elements of the camera's culling mask over its pixel rectangle when
    // the camera's game object has an enabled GUI layer; nothing otherwise.
    void (*renderGUILayer)(GameObject& cameraObject, uint32_t cullingMask, ShaderPassContext& context, const Rectf& pixelRect) = nullptr;
    // The material of an enabled sky component on the camera's game object, null
    // without one (the camera then uses the scene's sky material).
    Material* (*cameraSkyboxMaterial)(GameObject& cameraObject) = nullptr;
    // Draws the material as the camera's sky; without it no sky is drawn.
    void (*drawSkybox)(Material* material, Camera& camera) = nullptr;
    // The flare manager, made and destroyed with the camera manager.
    void (*createFlareManager)() = nullptr;
    void (*destroyFlareManager)() = nullptr;
    // Draws the lens flares for the camera when its game object has an enabled flare
    // layer; worldToCamera places them.
    void (*renderFlares)(Camera& camera, ShaderPassContext& context, const Matrix4x4f& worldToCamera) = nullptr;
    // A light's flare: the object when it is a flare asset (null otherwise), and its
    // entry in the flare manager (a handle of -1 when there is no manager).
    const Object* (*resolveFlare)(int32_t instanceID) = nullptr;
    int32_t (*addFlare)(int32_t systemIndex) = nullptr;
    void (*updateFlare)(int32_t handle, const Object* flare, Transform* transform, bool directional, const ColorRGBA& color, float brightness,
        float fadeSpeed, uint32_t ignoreLayers) = nullptr;
    void (*deleteFlare)(int32_t handle) = nullptr;
    // The halo manager handle of the GameObject's Halo component, 0 without one.
    int32_t (*haloHandleOf)(GameObject& gameObject) = nullptr;
};

// The one set of hooks, for the effects to fill in.
LegacyEffectHooks& GetLegacyEffectHooks();
