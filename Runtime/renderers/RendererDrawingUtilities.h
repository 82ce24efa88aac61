#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/textures/RenderTexture.h"

#include <cstdint>

struct DeviceStencilState;
struct BuiltinShaderParamValues;
struct ShaderKeywordSet;

// Small drawing operations shared by renderers, cameras and stereo rendering.

// Mask interaction (a renderer's m_MaskInteraction): 0 none, 1 visible inside sprite
// masks, 2 visible outside. The shared stencil state of the calling thread's device
// for it, bound with reference 1 (GfxDevice::SetMaskInteractionStencilState); any other
// value gives null without touching the device.
const DeviceStencilState* CreateMaskInteractionStencilState(int32_t interaction);

// A pair of temporary render textures for the two eyes; one texture serves both eyes
// unless the descriptor asks for one per eye (XR usage 1).
class StereoRenderTexture
{
public:
    StereoRenderTexture() = default;

    // Logs "StereoRenderTexture already allocated." and changes nothing when allocated.
    void Allocate(const RenderTextureDesc& desc);
    // Returns the textures to the pool; nothing when not allocated.
    void Release();
    // As Release, but logs when not allocated.
    void ReleaseChecked();
    bool IsEmpty() const { return m_Left == nullptr; }
    bool IsAllocated() const { return m_Allocated != 0; }
    // 0 left, 1 right; the left texture for both when there is no right one.
    RenderTexture* GetTarget(int32_t eye) const { return m_Right != nullptr && eye == 1 ? m_Right : m_Left; }

private:
    RenderTexture* m_Left = nullptr;
    RenderTexture* m_Right = nullptr;
    uint8_t m_Allocated = 0;
};
typedef StereoRenderTexture StereoTargetSet;

// The billboard camera values of the device's built-in shader state: written before a
// camera renders, read by billboards ("quarn_BillboardNormal", "quarn_BillboardTangent",
// "quarn_BillboardCameraParams").
struct BillboardCameraParams
{
    uint8_t changed = 0;
    Vector4f normal;
    Vector4f tangent;
    Vector4f cameraParams; // position and the basis angle
};

// The camera-facing basis of a world-to-camera matrix: a tangent across the view about
// the vertical axis, the normal, and the tangent's angle about the vertical in [0, 2 pi).
void CalculateBillboardAxes(const Matrix4x4f& worldToCamera, Vector3f& tangent, Vector3f& normal, float& angle);

// Sets or clears "BILLBOARD_FACE_CAMERA_POS" in the keywords and stores the camera's
// billboard basis and position (changed flag set).
void SetupBillboardCameraParams(ShaderKeywordSet& keywords, BillboardCameraParams& params, bool faceCameraPosition,
    const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition);

// The billboard state of one view for the lifetime of the scope: created, it remembers
// the three built-in billboard vectors and the face-the-camera-position keyword; SetUp
// writes a view's basis and position (shadow views draw billboards facing the light);
// the destructor puts back what it remembered when SetUp ran. Each write marks the
// built-in values changed. One thread, the one that renders the view.
class BillboardViewStateScope
{
public:
    BillboardViewStateScope(ShaderKeywordSet& keywords, BuiltinShaderParamValues& values);
    ~BillboardViewStateScope();
    BillboardViewStateScope(const BillboardViewStateScope&) = delete;
    BillboardViewStateScope& operator=(const BillboardViewStateScope&) = delete;

    void SetUp(bool faceCameraPosition, const Matrix4x4f& worldToView, const Vector3f& position);

private:
    ShaderKeywordSet& m_Keywords;
    BuiltinShaderParamValues& m_Values;
    float m_Saved[3][4];
    bool m_SavedFaceCameraPosition;
    bool m_SetUp = false;
};

// The colour gamut of the display (QuarnEngine.Graphics::get_activeColorGamut): sRGB.
int32_t GetActiveColorGamut();

