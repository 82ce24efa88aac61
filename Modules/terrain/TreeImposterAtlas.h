#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class Camera;
class RenderTexture;
struct PreparedTreePrototype;
struct TreeInstanceStore;

// The layout of the imposter texture: its width (the power of two nearest to the images'
// total width, at most the maximum) and each prototype's normalised rectangle, a texel
// of margin left and right.
struct TreeImposterLayout
{
    int32_t width = 0;
    std::vector<Rectf> rects;
};
TreeImposterLayout ComputeTreeImposterLayout(const std::vector<float>& aspects, int32_t imageSize = 256, int32_t maxWidth = 2048);

// True when both angle differences (wrapped into (-π, π]) stay below 0.1 degree.
bool ImposterAnglesUnchanged(const Vector2f& stored, const Vector2f& angles);
// True when the yaw difference (wrapped into (-π, π]) stays below 45 degrees.
bool ImposterYawUnchanged(float storedYaw, float yaw);

// Where the imposter camera looks at one prototype from: centred on its height, backed
// off along its view direction by 2 × (height + width), its orthographic size and aspect.
struct ImposterCameraPlacement
{
    Vector3f position;
    float orthographicSize;
    float aspect;
};
ImposterCameraPlacement ComputeImposterCameraPlacement(const PreparedTreePrototype& prototype, const Vector3f& viewDirection);

// The pitch factors of a view angle about x (radians): curve 1 - cos, fade 0.1 up to 40
// degrees, smoothly 1 at 90.
void ComputeImposterViewAngleFactors(float angleX, float& curve, float& fade);

// The "Tree Imposter Texture": one billboard image per tree prototype, rendered by a
// hidden orthographic camera from the viewing camera's angles, again whenever they
// turn by 0.1 degree or more. Main thread.
class TreeImposterAtlas
{
public:
    explicit TreeImposterAtlas(TreeInstanceStore& store);
    virtual ~TreeImposterAtlas();
    TreeImposterAtlas(const TreeImposterAtlas&) = delete;
    TreeImposterAtlas& operator=(const TreeImposterAtlas&) = delete;

    // True only when the call switched the camera back to the main texture.
    bool UpdateImposters(const Vector2f& angles);
    void RenderPrototype(const Rectf& rect, const PreparedTreePrototype& prototype);
    void GetViewAngleFactors(float& curve, float& fade) const { ComputeImposterViewAngleFactors(m_LastAngles.x, curve, fade); }

    RenderTexture* GetCurrentTexture() const { return m_UseMainTexture ? m_Texture : m_SecondaryTexture; }
    const dynamic_array<Rectf>& GetRects() const { return m_Rects; }
    const Matrix4x4f& GetCameraToWorld() const { return m_CameraToWorld; }
    Camera* GetCamera() const { return m_Camera; }
    RenderTexture* GetTexture() const { return m_Texture; }
    int32_t GetUnchangedCount() const { return m_UnchangedCount; }

protected:
    // The start of an update: true when it is skipped (the angles count as unchanged and
    // the target exists); switched tells that the camera went back to the main texture.
    bool SkipUpdate(bool unchanged, bool& switched);
    // Opens a device frame when the device is outside one.
    void BeginDeviceFrameIfOutside();
    // Every prototype rendered from the camera turned to the Euler angles (degrees).
    void RenderImposters(const Vector3f& eulerDegrees);

    TreeInstanceStore* m_Store;
    dynamic_array<Rectf> m_Rects{kMemTerrain};
    Camera* m_Camera = nullptr;
    RenderTexture* m_SecondaryTexture = nullptr;
    RenderTexture* m_Texture = nullptr;
    Vector2f m_LastAngles;
    bool m_UseMainTexture = true;
    int32_t m_UnchangedCount = 0;
    int32_t m_ImageSize = 256;
    int32_t m_MaxWidth = 2048;
    Matrix4x4f m_CameraToWorld = Matrix4x4f::identity;
};

// The atlas of camera-facing trees (XR): rendered for the viewer's yaw only, again after
// turns of 45 degrees or more; its texture samples without mip-map bias.
class CameraFacingTreeImposterAtlas final : public TreeImposterAtlas
{
public:
    explicit CameraFacingTreeImposterAtlas(TreeInstanceStore& store);
    // As the base update, from the yaw (angles.y) alone.
    bool UpdateImposters(const Vector2f& angles);
};
