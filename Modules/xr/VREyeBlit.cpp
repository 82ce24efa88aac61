#include "Modules/xr/VREyeBlit.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/TextureHooks.h"
#include "Runtime/textures/RenderTexture.h"

void VRBlitTexture(RenderTexture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* destination,
    const Vector2f& destinationMin, const Vector2f& destinationMax, int32_t sourceSlice, int32_t destinationSlice, bool flip,
    int32_t kind)
{
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (!IsGfxDevice() || context == nullptr)
        return;
    Material* material = GetBlitMaterial(kind);
    if (material == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    const float vLow = flip ? sourceMax.y : sourceMin.y;
    const float vHigh = flip ? sourceMin.y : sourceMax.y;
    const bool readsDepth = kind >= kBlitMaterialToDepth;
    // Kept beyond the plain copy: a multisampled colour surface cannot be sampled as a 2D
    // texture, so it is read from its resolved surface (resolved before the target is
    // bound, since the resolve binds surfaces of its own).
    if (source != nullptr && !readsDepth && source->GetAntiAliasing() > 1)
        source->ResolveToOwnSurface();
    RenderTexture::SetActive(destination, 0, -1, destinationSlice, 0);
    // The corners are in units of the whole target, so the quad is drawn in its whole
    // viewport. Binding a target while a stereo camera renders gives it that camera's
    // viewport instead (for the window the camera's rectangle in its eye texture), and
    // the mirror is drawn while the camera that filled the eyes is still current.
    int32_t width = 0, height = 0;
    if (destination != nullptr)
    {
        width = destination->GetGPUWidth();
        height = destination->GetGPUHeight();
    }
    else if (const ScreenManager* screen = GetScreenManagerPtr())
    {
        width = screen->GetWidth();
        height = screen->GetHeight();
    }
    if (width > 0 && height > 0)
        device.SetViewport(RectInt{0, 0, width, height});
    static const FastPropertyName mainTexName("_MainTex");
    static const FastPropertyName sliceIndexName("_ArraySliceIndex");
    const int32_t mainTex = mainTexName.index;
    const bool bound = source != nullptr && material->HasProperty(mainTex);
    if (bound)
    {
        // The depth is the render texture's second texture.
        if (readsDepth)
            material->SetTextureFromRenderTextureSecondary(mainTex, source);
        else
            material->SetTexture(mainTex, source);
        const float unitScale[2] = {1.0f, 1.0f};
        const float zeroOffset[2] = {0.0f, 0.0f};
        material->SetTextureScaleAndOffset(mainTex, unitScale, zeroOffset);
    }
    if (kind == kBlitMaterialTexArraySlice || kind >= kBlitMaterialTexArraySliceToDepth)
        material->SetFloat(sliceIndexName.index, float(sourceSlice));
    // One quad, whatever single-pass stereo mode an engine blit into a both-eyes texture
    // left the device in: in such a mode the device would draw it once per eye, into
    // halves of the destination rectangle. The mode comes back for what renders next.
    const int32_t stereoMode = device.GetSinglePassStereo();
    if (stereoMode != 0)
        device.SetSinglePassStereo(0);
    {
        const GfxDeviceMatricesSaver matrices;
        device.SetUnitOrthoProjection(-1.0f, 100.0f);
        // The quad is in the unit square whatever world matrix the last draw left (the
        // saver puts that back).
        device.SetWorldMatrix(Matrix4x4f::identity);
        const Shader* shader = material->GetShader();
        const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
        const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
        const bool hasSubShader = runtime != nullptr && subShader >= 0 && subShader < runtime->GetSubShaderCount();
        const int32_t passCount = hasSubShader ? runtime->GetSubShader(subShader).passCount : 0;
        for (int32_t pass = 0; pass < passCount; ++pass)
        {
            const int32_t channels = material->SetPass(pass, *context, subShader, true);
            if (channels == -1)
                continue;
            device.ImmediateBegin(kPrimitiveQuads, channels);
            device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
            device.ImmediateTexCoordAll(sourceMin.x, vLow, 0.0f);
            device.ImmediateVertex(destinationMin.x, destinationMin.y, 0.1f);
            device.ImmediateTexCoordAll(sourceMin.x, vHigh, 0.0f);
            device.ImmediateVertex(destinationMin.x, destinationMax.y, 0.1f);
            device.ImmediateTexCoordAll(sourceMax.x, vHigh, 0.0f);
            device.ImmediateVertex(destinationMax.x, destinationMax.y, 0.1f);
            device.ImmediateTexCoordAll(sourceMax.x, vLow, 0.0f);
            device.ImmediateVertex(destinationMax.x, destinationMin.y, 0.1f);
            device.ImmediateEnd();
        }
    }
    if (stereoMode != 0)
        device.SetSinglePassStereo(stereoMode);
    if (bound)
        material->SetTexture(mainTex, nullptr);
}

int32_t VRDepthBlitKind(const RenderTexture& source)
{
    const bool multisampled = source.GetAntiAliasing() > 1 && source.IsBindMultisampled();
    if (source.GetDimension() == 5)
        return multisampled ? kBlitMaterialTexArraySliceToDepthMSAA : kBlitMaterialTexArraySliceToDepth;
    return multisampled ? kBlitMaterialToDepthMSAA : kBlitMaterialToDepth;
}

void VRBlitDepth(RenderTexture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* destination,
    const Vector2f& destinationMin, const Vector2f& destinationMax, int32_t sourceSlice, int32_t destinationSlice, bool flip)
{
    if (source == nullptr)
        return;
    VRBlitTexture(source, sourceMin, sourceMax, destination, destinationMin, destinationMax, sourceSlice, destinationSlice, flip,
        VRDepthBlitKind(*source));
}

void VRBlitColorAndDepth(RenderTexture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* destination,
    const Vector2f& destinationMin, const Vector2f& destinationMax, int32_t sourceSlice, int32_t destinationSlice, bool flip,
    int32_t kind, bool withDepth)
{
    VRBlitTexture(source, sourceMin, sourceMax, destination, destinationMin, destinationMax, sourceSlice, destinationSlice, flip, kind);
    if (withDepth)
        VRBlitDepth(source, sourceMin, sourceMax, destination, destinationMin, destinationMax, sourceSlice, destinationSlice, flip);
}

void VRBlitEyesSideBySide(RenderTexture* left, RenderTexture* right, RenderTexture* destination)
{
    RenderTexture* const eyes[2] = {left, right};
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        if (eyes[eye] == nullptr)
            continue;
        const float x = 0.5f * float(eye);
        VRBlitTexture(eyes[eye], Vector2f(0.0f, 0.0f), Vector2f(1.0f, 1.0f), destination, Vector2f(x, 0.0f), Vector2f(x + 0.5f, 1.0f),
            0, 0, eyes[eye]->GetTexelSizeY() < 0.0f, kBlitMaterialCopy);
    }
}

Vector2f VRMaskMeshPoint(float x, float y, float scale)
{
    const float shift = (scale - 1.0f) * 0.5f;
    return Vector2f(x * scale - shift, y * scale - shift);
}

void VRDrawMaskMesh(const float* points, const int32_t* indices, int32_t indexCount, float scale)
{
    // The clear shader's last pass clears colour, depth and stencil.
    constexpr int kClearEverythingPass = 7;
    if (points == nullptr || indices == nullptr || indexCount <= 0 || !IsGfxDevice())
        return;
    Shader* shader = Shader::GetClearShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const RuntimeSubShader* subShader = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (subShader == nullptr || subShader->passes.size() <= size_t(kClearEverythingPass) || globals == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    const GfxDeviceMatricesSaver matrices;
    device.SetUnitOrthoProjection(-1.0f, 100.0f);
    const int32_t channels = subShader->passes[kClearEverythingPass]->ApplyPass(
        0, *runtime->defaultProperties, *globals, shader, kClearEverythingPass, nullptr, nullptr, nullptr);
    if (channels == -1)
        return;
    device.ImmediateBegin(kPrimitiveTriangles, channels);
    device.ImmediateColor(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < indexCount; ++i)
    {
        const int32_t k = indices[i];
        const Vector2f point = VRMaskMeshPoint(points[2 * k], points[2 * k + 1], scale);
        device.ImmediateVertex(point.x, point.y, 0.1f);
    }
    device.ImmediateEnd();
}
