#pragma once

#include "Runtime/legacy-effects/Flare.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <functional>
#include <map>

class Camera;
class Object;
class Transform;
struct ShaderPassContext;

// One registered lens flare: its tint, the world position (or, directional, the world
// direction of local +Z) it was last seen at, its Flare asset, the transform it follows
// (not owned), the layers that do not hide it, its brightness and fade-in rate, and the
// system that tracks its transform (0 LensFlare components, 1 lights). Free entries keep
// their index for the next flare.
struct FlareEntry
{
    ColorRGBA color = ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    Vector3f point = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t flare = 0;
    Transform* transform = nullptr;
    uint32_t ignoreLayers = 0xFFFFFFFFu;
    float brightness = 0.0f;
    float fadeSpeed = 3.0f;
    int32_t systemIndex = 0;
    bool directional = false;
    bool used = true;
};

// The lens flares of the scenes and, per camera that draws them (its FlareLayer
// registered it), how visible each one is (0 to 1). Visibility is tested by ray casts
// from the camera in jobs of 10 flares and fades in at the entry's speed, out at half of
// it. Main thread, but for the visibility and geometry jobs.
class FlareManager
{
public:
    FlareManager();
    ~FlareManager();
    FlareManager(const FlareManager&) = delete;
    FlareManager& operator=(const FlareManager&) = delete;

    // The lowest free handle (its fade 0 in every camera), else a new entry.
    int32_t AddFlare(int32_t systemIndex);
    // The flare asset (or null), the transform it follows and its look.
    void UpdateFlare(int32_t handle, const Object* flare, Transform* transform, bool directional, const ColorRGBA& color, float brightness,
        float fadeSpeed, uint32_t ignoreLayers);
    void DeleteFlare(int32_t handle);
    // A camera added (again) starts every flare from invisible.
    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    // The camera's visibility update: cached points refreshed, rays cast, fades stepped.
    void Update(Camera& camera);
    // Draws the visible flares for the camera manager's current camera: the visibility
    // update, then one quad per element written by geometry jobs, one draw per run of
    // flares sharing a texture, with pass 0 of the built-in lens flare material.
    void RenderFlares(ShaderPassContext& globals, const Matrix4x4f& worldToCamera);

    // A replaced transform object of an owner's GameObject.
    void SetFlareTransform(int32_t handle, Transform* transform);

    const dynamic_array<FlareEntry>& GetEntries() const { return m_Entries; }
    // The camera's fade values (one per entry), null for a camera without them.
    const dynamic_array<float>* GetFades(const Camera* camera) const;
    dynamic_array<float>* GetFades(const Camera* camera);

private:
    // Renderer memory, like the rest of the manager.
    std::map<const Camera*, dynamic_array<float>, std::less<const Camera*>,
        LabelAllocator<std::pair<const Camera* const, dynamic_array<float>>, kMemRenderer>>
        m_Cameras;
    dynamic_array<FlareEntry> m_Entries;
};

// The flare manager, or null outside CreateFlareManager and DestroyFlareManager (which
// the camera manager's creation and destruction call).
FlareManager* GetFlareManager();
void CreateFlareManager();
void DestroyFlareManager();

// One flare vertex: view-space (or world-space, stereo) position, colour bytes R, G, B,
// A, texture coordinate.
struct FlareVertex
{
    Vector3f position;
    uint8_t color[4];
    float uv[2];
};
static_assert(sizeof(FlareVertex) == 24, "flare vertices are 24 bytes");

// What one drawn flare's geometry job reads.
struct FlareRenderRecord
{
    Matrix4x4f view;
    Matrix4x4f inverseView;
    float brightness = 0.0f;
    ColorRGBA color = ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    int32_t textureLayout = 0;
    float fogDensity = 0.0f;
    float twiceNear = 0.0f;
    bool directional = false;
    bool useFog = false;
    Vector3f point = Vector3f(0.0f, 0.0f, 0.0f);
    float halfTexelU = 0.0f;
    float halfTexelV = 0.0f;
    int32_t elementCount = 0;
    bool stereo = false;
};

// The colour factor of a flare's brightness (0 at or below 0, the sRGB curve up to 1,
// b^(1/2.2) above).
float FlareGammaBrightness(float brightness);
// The four vertices of each element of the record, in order.
void WriteFlareVertices(const FlareRenderRecord& record, const FlareElement* elements, bool linearColorSpace, FlareVertex* out);

// Installs the flare manager's hooks for the cameras and lights (idempotent).
void InstallFlareHooks();
