#include "Modules/xr/VREyeBlit.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/TextureHooks.h"
#include "Runtime/textures/RenderTexture.h"

#include <cmath>

void VRBlitTexture(RenderTexture* source, const Vector2f& sourceMin, const Vector2f& sourceMax, RenderTexture* destination,
    const Vector2f& destinationMin, const Vector2f& destinationMax, int32_t sourceSlice, int32_t destinationSlice, bool flip,
    int32_t kind)
{
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (!IsGfxDevice() || context == nullptr)
        return;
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
    if (width <= 0 || height <= 0)
        return;
    // The target first: binding it resets the viewport, which then narrows to the
    // destination rectangle and stays so for the quad.
    SetBlitRenderTarget(destination, destinationSlice, 0, -1);
    const int32_t x0 = int32_t(std::lround(destinationMin.x * float(width)));
    const int32_t y0 = int32_t(std::lround(destinationMin.y * float(height)));
    const int32_t x1 = int32_t(std::lround(destinationMax.x * float(width)));
    const int32_t y1 = int32_t(std::lround(destinationMax.y * float(height)));
    if (x1 <= x0 || y1 <= y0)
        return;
    // The narrowed viewport is the quad's alone: the target's whole viewport comes back
    // on every way out, so that a later draw into the same target is not clipped to it.
    struct WholeViewportOnExit
    {
        RectInt whole;
        ~WholeViewportOnExit()
        {
            if (IsGfxDevice())
                GetGfxDevice()->SetViewport(whole);
        }
    } const restore{RectInt{0, 0, width, height}};
    GetGfxDevice()->SetViewport(RectInt{x0, y0, x1 - x0, y1 - y0});
    float scale[2] = {sourceMax.x - sourceMin.x, sourceMax.y - sourceMin.y};
    float offset[2] = {sourceMin.x, sourceMin.y};
    if (flip)
    {
        offset[1] = sourceMax.y;
        scale[1] = -scale[1];
    }
    // The quad goes into the destination rectangle alone, so a both-eyes destination is
    // drawn once, not per eye; the source corners are read as given (the callers take
    // them from the eye viewport already) and only flip turns the source over.
    const uint32_t flags = kBlitSetRenderTarget | kBlitKeepViewport | kBlitNoStereo | kBlitExactSource;
    Material* material = GetBlitMaterial(kind);
    if (material == nullptr)
        return;
    static const FastPropertyName mainTexName("_MainTex");
    static const FastPropertyName sliceIndexName("_ArraySliceIndex");
    const int32_t mainTex = mainTexName.index;
    const int32_t sliceIndex = sliceIndexName.index;
    const bool readsDepth = kind >= kBlitMaterialToDepth;
    const bool readsSlice = kind == kBlitMaterialTexArraySlice || kind >= kBlitMaterialTexArraySliceToDepth;
    if (readsSlice)
        material->SetFloat(sliceIndex, float(sourceSlice));
    if (!readsDepth && source != nullptr)
    {
        // Kept beyond the plain copy: a multisampled eye cannot be sampled as a 2D
        // texture, so it is read from its resolved surface.
        if (source->GetAntiAliasing() > 1)
            source->ResolveToOwnSurface();
        BlitWithMaterial(*context, source, destination, destinationSlice, *material, -1, flags, -1, scale, offset);
        return;
    }
    // The depth is the render texture's second texture: bound on the material, not as
    // the blit's source. Without a source the material's passes draw with nothing bound
    // (the engine's copy would grab the current target instead).
    const bool bound = source != nullptr && material->HasProperty(mainTex);
    if (bound)
    {
        material->SetTextureFromRenderTextureSecondary(mainTex, source);
        material->SetTextureScaleAndOffset(mainTex, scale, offset);
    }
    MaterialSharedState* state = material->AcquireSharedMaterialData();
    BlitMaterialPasses(*context, nullptr, destination, destinationSlice, *state, material->GetName(), material->GetInstanceID(),
        material->GetShader(), -1, flags, -1, scale, offset);
    state->Release();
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
