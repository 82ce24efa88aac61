#include "Runtime/cameras/PrePassDepthTextures.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ReplacementShaderSelection.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cstdlib>

namespace
{
constexpr int32_t kDepthTextureKindDeferredDepth = 5;
constexpr int32_t kDepthTextureKindDepthNormals = 4;
constexpr uint32_t kDepthReceivesShadows = 1u << 0;

Material* s_CombineDepthNormalsMaterial = nullptr;
void ForgetCombineDepthNormalsMaterial(void*)
{
    s_CombineDepthNormalsMaterial = nullptr;
}
RegisterRuntimeInitializeAndCleanup s_CombineDepthNormalsCleanup(nullptr, ForgetCombineDepthNormalsMaterial, 0);
[[maybe_unused]] const int s_CombineDepthNormalsAtExit = std::atexit([] { s_CombineDepthNormalsCleanup.Unregister(); });

// Whether the depth pass has a shadow-caster pass to draw the object with: the
// sub-shader the depth pass resolves for its material (no replacement), and that
// sub-shader's caster pass or the shader's first one (a fallback shader's), unless the
// sub-shader casts no shadows.
bool HasDepthCasterPass(const RenderNodeQueue& queue, const RenderObjectData& object)
{
    const RenderNode& node = queue.GetNode(object.nodeIndex);
    const MaterialSharedState* material = node.materials[object.materialIndex].sharedMaterialData;
    if (material == nullptr || material->shader == nullptr)
        return false;
    const int32_t subShader = material->shader->ResolveSubShaderIndex(ReplacementShaderSelection{nullptr, 0}, *material);
    int32_t passIndex = 0;
    return subShader >= 0 && material->shader->GetShadowCasterPassToUse(subShader, passIndex) != nullptr;
}
} // namespace

void ResolvePrePassDepthTexture(GfxDevice& device, int32_t depthFormat, RenderTexture*& outTexture, int32_t& outTextureID, bool& outCopied)
{
    const GfxRendererId renderer = device.GetRenderer();
    if (renderer != kGfxRendererOpenGLCore && renderer != kGfxRendererOpenGLES3x)
        return;
    RenderTexture* copy = GetLoopBuiltinTexture(kDepthTextureKindDeferredDepth, -1, -1, depthFormat, 1, 4, 0, "Deferred Depth");
    // No copy: the caller keeps the depth texture it had.
    if (copy == nullptr)
        return;
    RenderTexture* active = RenderTexture::GetActive(0);
    RenderSurfaceBase* source = active != nullptr ? active->GetDepthSurface() : nullptr;
    device.ResolveDepthIntoTexture(source, copy->GetDepthSurface() != nullptr ? copy->GetDepthSurface() : copy->GetColorSurface(), 0);
    outTexture = copy;
    outTextureID = copy->GetTextureID();
    outCopied = true;
}

void RenderForwardObjectsIntoDepth(CameraRenderLoop& loop, RenderTexture* cameraTarget, const dynamic_array<RenderObjectData>& forward,
    RenderSurfaceBase* color, RenderSurfaceBase* depth, int32_t, int32_t, bool allObjects)
{
    if (forward.empty())
        return;
    const RenderNodeQueue& queue = loop.GetNodeQueue();
    dynamic_array<RenderObjectData> list(kMemTempAlloc);
    list.reserve(forward.size() / 4 + 1);
    for (const RenderObjectData& object : forward)
    {
        const bool receiver = (queue.GetNode(object.nodeIndex).rendererData.flags & kDepthReceivesShadows) != 0;
        if (allObjects || (receiver && HasDepthCasterPass(queue, object)))
            list.push_back(object);
    }
    if (list.empty())
        return;
    RenderTexture* owner = cameraTarget;
    RenderTexture::SetActiveMultiple(1, &color, depth, &owner, 0, -1, 0, 0);
    GfxDevice& device = *GetGfxDevice();
    // Repeated depth draws of the same geometry can need a bias on some devices.
    if (GetGraphicsCaps().wantsDepthBiasOnRepeatedDepthDraws)
        device.SetGlobalDepthBias(1.0f, 0.0f);
    // The render loop's depth pass over render objects: each object's shadow-caster pass
    // as the depth pass chooses it, with the LOD fade of its node, on the global context.
    loop.DrawRenderObjectsDepth(list, 1);
    device.SetGlobalDepthBias(0.0f, 0.0f);
}

RenderTexture* PrePassRenderDepthNormals(CameraRenderLoop& loop)
{
    if (s_CombineDepthNormalsMaterial == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString("Hidden/Internal-CombineDepthNormals")) : nullptr;
        if (shader == nullptr)
            return nullptr;
        s_CombineDepthNormalsMaterial = Material::CreateMaterial(shader, 61);
        if (s_CombineDepthNormalsMaterial == nullptr)
            return nullptr;
    }
    RenderTexture* texture = GetLoopBuiltinTexture(kDepthTextureKindDepthNormals, -1, -1, 0, 0, 0, 0, "Camera DepthNormals");
    // A missing texture would make the back buffer the target of the clear and blit.
    if (texture == nullptr)
        return nullptr;
    RenderTexture::SetActive(texture, 0, -1, 0, 0);
    GetGfxDevice()->Clear(1, ColorRGBAf{0.5f, 0.5f, 1.0f, 1.0f}, 1.0f, 0);
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    BlitWithMaterial(context, nullptr, texture, -1, *s_CombineDepthNormalsMaterial, 0, 0, -1, scale, offset);
    static FastPropertyName depthNormals("_CameraDepthNormalsTexture");
    static FastPropertyName lastDepthNormals("_LastCameraDepthNormalsTexture");
    RenderTexture::SetGlobalShaderProperty(texture, depthNormals.index, &context);
    RenderTexture::SetGlobalShaderProperty(texture, lastDepthNormals.index, &context);
    (void)loop;
    return texture;
}
