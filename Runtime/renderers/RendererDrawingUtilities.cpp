/*
 * Builds stencil states for mask interaction, borrows eye textures from the render buffer pool and
 * computes the upright camera basis that billboards use. A billboard scope copies the three
 * vectors and the keyword state when constructed, SetUp overwrites them through
 * SetupBillboardCameraParams, and the destructor writes the copies back. Saving and restoring walk
 * the same index array, so each copy returns to the slot it came from.
 */
#include "Runtime/renderers/RendererDrawingUtilities.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/threads/Log.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kLogModeError = 1;
}

const DeviceStencilState* CreateMaskInteractionStencilState(int32_t interaction)
{
    // This range check also guards the index into the three-entry kCompare table.
    if (interaction < 0 || interaction > 2)
        return nullptr;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    // Compare functions: 8 always, 4 less or equal (reference 1 <= stored), 5 greater
    // (reference 1 > stored, i.e. stored 0); no state writes the stencil buffer.
    static const uint8_t kCompare[3] = {8, 4, 5};
    GfxStencilState state = {};
    // Interaction 0 gives a disabled stencil with write mask 255 and compare 8; interaction 1
    // gives an enabled one with write mask 0 and compare 4.
    state.stencilEnable = interaction != 0 ? 1 : 0;
    state.readMask = 255;
    state.writeMask = interaction != 0 ? 0 : 255;
    state.front = GfxStencilFaceDesc{kCompare[interaction], 0, 0, 0};
    state.back = state.front;
    return device->CreateStencilState(state);
}

void StereoRenderTexture::Allocate(const RenderTextureDesc& desc)
{
    if (m_Allocated)
    {
        LogMessage("StereoRenderTexture already allocated.", 0, "", __LINE__, kLogModeError);
        return;
    }
    // Set before the pool is looked up: without a pool the object counts as allocated while
    // IsEmpty is true, until Release clears the flag.
    m_Allocated = 1;
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return;
    m_Left = pool->GetTempBuffer(desc);
    m_Right = desc.vrUsage == 1 ? pool->GetTempBuffer(desc) : nullptr;
}

void StereoRenderTexture::Release()
{
    if (!m_Allocated)
        return;
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
    {
        if (m_Left != nullptr)
            pool->ReleaseTempBuffer(m_Left);
        if (m_Right != nullptr)
            pool->ReleaseTempBuffer(m_Right);
    }
    // Cleared with or without a pool, so a later Allocate starts from the empty state.
    m_Left = nullptr;
    m_Right = nullptr;
    m_Allocated = 0;
}

void StereoRenderTexture::ReleaseChecked()
{
    if (!m_Allocated)
    {
        LogMessage("Can't release a temp StereoRenderTexture that is not allocated.", 0, "", __LINE__, kLogModeError);
        return;
    }
    Release();
}

void CalculateBillboardAxes(const Matrix4x4f& worldToCamera, Vector3f& tangent, Vector3f& normal, float& angle)
{
    // Row 2 of the rotation part is the camera's z axis expressed in world space.
    const Vector3f forward(worldToCamera.Get(2, 0), worldToCamera.Get(2, 1), worldToCamera.Get(2, 2));
    const Vector3f up(0.0f, 1.0f, 0.0f);
    const Vector3f across = Cross(forward, up);
    // Looking almost straight up or down makes the cross product vanish, and dividing by its
    // length would blow up. Row 0, the camera's x axis, then serves as the tangent. For a unit
    // forward the limit is a sine of 0.001, about 0.06 degrees off vertical.
    if (SqrMagnitude(across) <= 1e-6f)
        tangent = Vector3f(worldToCamera.Get(0, 0), worldToCamera.Get(0, 1), worldToCamera.Get(0, 2));
    else
        tangent = across / Magnitude(across);
    // With forward (0, 0, 1) the tangent is (-1, 0, 0), the normal (0, 0, 1) and the angle
    // atan2(1, 0), about 1.571. With forward (0, 0, -1) the tangent is (1, 0, 0) and atan2 gives
    // -1.571, which the wrap below turns into about 4.712.
    normal = Normalize(Cross(up, tangent));
    angle = std::atan2(-tangent.x, tangent.z);
    if (angle < 0.0f)
        angle += 6.2831855f;
}

namespace billboard_scope
{
// Asked each time, not kept: -1 (a full registry, or none yet) sets no bit, and a
// registry made again later gives the name its new index.
int FaceCameraPositionKeyword()
{
    return GetShaderKeywordIndex("BILLBOARD_FACE_CAMERA_POS");
}

bool IsFaceCameraPositionEnabled(const ShaderKeywordSet& keywords)
{
    const int keyword = FaceCameraPositionKeyword();
    return keyword >= 0 && keywords.IsEnabled(keyword);
}
} // namespace billboard_scope

void SetupBillboardCameraParams(ShaderKeywordSet& keywords, BillboardCameraParams& params, bool faceCameraPosition,
    const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition)
{
    const int faceCameraKeyword = billboard_scope::FaceCameraPositionKeyword();
    // Without an index only the keyword is skipped; the vectors below are still filled in.
    if (faceCameraKeyword >= 0)
    {
        if (faceCameraPosition)
            keywords.Enable(faceCameraKeyword);
        else
            keywords.Disable(faceCameraKeyword);
    }
    Vector3f tangent, normal;
    float angle;
    CalculateBillboardAxes(worldToCamera, tangent, normal, angle);
    params.changed = 1;
    params.normal = Vector4f(normal.x, normal.y, normal.z, 0.0f);
    params.tangent = Vector4f(tangent.x, tangent.y, tangent.z, 0.0f);
    params.cameraParams = Vector4f(cameraPosition.x, cameraPosition.y, cameraPosition.z, angle);
}

namespace billboard_scope
{
const int32_t kBillboardScopeVectors[3] = {kBuiltinVectorBillboardNormal, kBuiltinVectorBillboardTangent,
    kBuiltinVectorBillboardCameraParams};
} // namespace billboard_scope

BillboardViewStateScope::BillboardViewStateScope(ShaderKeywordSet& keywords, BuiltinShaderParamValues& values)
    : m_Keywords(keywords)
    , m_Values(values)
    , m_SavedFaceCameraPosition(billboard_scope::IsFaceCameraPositionEnabled(keywords))
{
    // Copies rather than pointers, because SetUp overwrites these vectors in place.
    for (int i = 0; i < 3; ++i)
        std::memcpy(m_Saved[i], values.vectors[billboard_scope::kBillboardScopeVectors[i]], sizeof(m_Saved[i]));
}

void BillboardViewStateScope::SetUp(bool faceCameraPosition, const Matrix4x4f& worldToView, const Vector3f& position)
{
    BillboardCameraParams params;
    SetupBillboardCameraParams(m_Keywords, params, faceCameraPosition, worldToView, position);
    m_Values.SetVector(kBuiltinVectorBillboardTangent, &params.tangent.x);
    m_Values.SetVector(kBuiltinVectorBillboardNormal, &params.normal.x);
    m_Values.SetVector(kBuiltinVectorBillboardCameraParams, &params.cameraParams.x);
    // SetUp may run several times: the saved values date from construction, so the destructor
    // still returns to the state before the first call.
    m_SetUp = true;
}

BillboardViewStateScope::~BillboardViewStateScope()
{
    if (!m_SetUp)
        return;
    const int faceCameraKeyword = billboard_scope::FaceCameraPositionKeyword();
    if (faceCameraKeyword >= 0)
    {
        if (m_SavedFaceCameraPosition)
            m_Keywords.Enable(faceCameraKeyword);
        else
            m_Keywords.Disable(faceCameraKeyword);
    }
    // Goes through SetVector rather than a raw copy, so that the restored values are marked
    // changed too.
    for (int i = 0; i < 3; ++i)
        m_Values.SetVector(billboard_scope::kBillboardScopeVectors[i], m_Saved[i]);
}

int32_t GetActiveColorGamut()
{
    return 0;
}
