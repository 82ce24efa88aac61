#include "Runtime/cameras/PrePassDepthTextures.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/PrePassLighting.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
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

// The shadow-caster pass of the subshader the object draws with in depth passes.
RuntimePass* DepthCasterPass(const RenderObjectData& object, int32_t& outIndex)
{
    outIndex = -1;
    const RuntimeShader* runtime = object.shader != nullptr ? object.shader->GetRuntimeShader() : nullptr;
    if (runtime == nullptr)
        return nullptr;
    const int32_t sub = object.subShaderIndex >= 0 ? object.subShaderIndex : object.shader->GetActiveSubShaderIndex();
    if (sub < 0 || sub >= runtime->GetSubShaderCount())
        return nullptr;
    const RuntimeSubShader& subShader = runtime->GetSubShader(sub);
    for (size_t i = 0; i < subShader.passes.size(); ++i)
        if (subShader.passes[i]->GetLightModeTag() == PassTypeTagIDs[kPassShadowCaster])
        {
            outIndex = int32_t(i);
            return subShader.passes[i];
        }
    return nullptr;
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
    dynamic_array<const RenderObjectData*> list(kMemTempAlloc);
    list.reserve(forward.size() / 4 + 1);
    for (const RenderObjectData& object : forward)
    {
        int32_t passIndex;
        const bool receiver = (queue.GetNode(object.nodeIndex).rendererData.flags & kDepthReceivesShadows) != 0;
        if (allObjects || (receiver && DepthCasterPass(object, passIndex) != nullptr))
            list.push_back(&object);
    }
    if (list.empty())
        return;
    RenderTexture* owner = cameraTarget;
    RenderTexture::SetActiveMultiple(1, &color, depth, &owner, 0, -1, 0, 0);
    GfxDevice& device = *GetGfxDevice();
    // Repeated depth draws of the same geometry can need a bias on some devices.
    if (GetGraphicsCaps().wantsDepthBiasOnRepeatedDepthDraws)
        device.SetGlobalDepthBias(1.0f, 0.0f);
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    DrawBatcher batcher(nullptr, queue, false, false);
    RenderJobDeviceScope scope(&batcher);
    device.SetViewMatrix(loop.GetWorldToCamera());
    for (const RenderObjectData* object : list)
    {
        int32_t passIndex;
        RuntimePass* pass = DepthCasterPass(*object, passIndex);
        const RenderNode& node = queue.GetNode(object->nodeIndex);
        MaterialSharedState* material = node.materials[object->materialIndex].sharedMaterialData;
        if (pass == nullptr || material == nullptr)
            continue;
        SetOddNegativeScale(device, (node.rendererData.transformInfo.transformType & (1u << 2)) != 0);
        batcher.DrawImmediate(context, *material, object->shader, pass, passIndex, object->nodeIndex, object->subsetIndex);
    }
    batcher.EndBatch();
    device.SetWorldMatrixMirrored(false);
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
