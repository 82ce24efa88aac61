#include "Runtime/cameras/GraphicsBlit.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/RenderTargetOperations.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <cmath>
#include <cstring>


namespace
{
const char* const kBlitShaderNames[kBuiltinBlitMaterialCount] = {
    "Hidden/BlitCopy",
    "Hidden/VR/BlitTexArraySlice",
    "Hidden/BlitCopyDepth",
    "Hidden/ConvertTexture",
    "Hidden/BlitToDepth",
    "Hidden/BlitToDepth_MSAA",
    "Hidden/VR/BlitTexArraySliceToDepth",
    "Hidden/VR/BlitTexArraySliceToDepth_MSAA",
};

Material* s_BlitMaterials[kBuiltinBlitMaterialCount] = {};

void CleanupBlitMaterialTable(void*)
{
    CleanupBlitMaterials();
}

RegisterRuntimeInitializeAndCleanup s_BlitMaterialCleanup(nullptr, CleanupBlitMaterialTable, 0);

// The property names the blits set, interned on first use.
struct BlitNames
{
    TexturePropertyName mainTex;
    int32_t depthScaleOffsets[4];
    int32_t blurOffsets;
};

const BlitNames& GetBlitNames()
{
    static const BlitNames names = [] {
        BlitNames result;
        result.mainTex.name = FastPropertyName("_MainTex").index;
        result.mainTex.stName = FastPropertyName("_MainTex_ST").index;
        result.mainTex.texelSizeName = FastPropertyName("_MainTex_TexelSize").index;
        result.mainTex.hdrName = FastPropertyName("_MainTex_HDR").index;
        const char* const depth[4] = {"_CameraDepthTexture_ST", "_CameraDepthNormalsTexture_ST", "_LastCameraDepthTexture_ST",
            "_LastCameraDepthNormalsTexture_ST"};
        for (int i = 0; i < 4; ++i)
            result.depthScaleOffsets[i] = FastPropertyName(depth[i]).index;
        result.blurOffsets = FastPropertyName("_BlurOffsets").index;
        return result;
    }();
    return names;
}

// The screen quad's position x, y, z and uv (WriteScreenQuad) as vertex channels.
constexpr uint32_t kBlitQuadChannels = (1u << 0) | (1u << 3);
constexpr int kQuadTopology = 2;

// The declaration for a pass that reads `channels` from the quad: the channels the
// quad lacks (a vertex colour, a normal) come from the device's default vertex stream,
// as for every other draw, instead of reading an attribute nothing feeds.
struct BlitQuadVertexFormat
{
    BlitQuadVertexFormat()
    {
        layout.channels[0] = ChannelInfo{0, 0, 0, 3};
        layout.channels[3] = ChannelInfo{0, 12, 0, 2};
        RegisterStaticVertexFormat(record, kBlitQuadChannels, &layout);
    }
    ChannelLayout layout = {};
    StaticVertexFormat record;
};
BlitQuadVertexFormat s_BlitQuadFormat;

VertexDeclaration* GetBlitVertexDeclaration(GfxDevice& device, uint32_t channels)
{
    if (VertexFormat* format = s_BlitQuadFormat.record.format)
        return format->GetVertexDeclaration(channels, nullptr, 0);
    return device.GetVertexDeclaration(s_BlitQuadFormat.layout);
}

bool IsMultisampledRenderTexture(const RenderTexture* texture)
{
    return texture != nullptr && texture->GetAntiAliasing() > 1;
}

bool IsDepthSource(const Texture* source)
{
    return source != nullptr && source->IsDerivedFrom(&RenderTexture::s_TypeRecord)
        && IsDepthRenderTextureFormat(static_cast<const RenderTexture*>(source)->GetColorFormat());
}

bool IsBothEyesTexture(const RenderTexture* texture)
{
    return texture != nullptr && texture->GetVRUsage() == 2;
}

// Switches single-pass stereo for the destination (the mode and its keyword stay in
// effect after the blit); answers the new mode.
int SetBlitStereoMode(GfxDevice& device, ShaderKeywordSet& keywords, const RenderTexture* destination)
{
    static const int kModeKeywords[4] = {-1, GetShaderKeywordIndex("QUARN_SINGLE_PASS_STEREO"),
        GetShaderKeywordIndex("STEREO_INSTANCING_ON"), GetShaderKeywordIndex("STEREO_MULTIVIEW_ON")};
    const int oldMode = device.GetSinglePassStereo();
    if (IsBothEyesTexture(destination))
    {
        const int mode = destination->GetVolumeDepth() >= 2 ? 2 : 1;
        device.SetSinglePassStereo(mode);
        if (oldMode > 0 && oldMode < 4 && kModeKeywords[oldMode] >= 0)
            keywords.Disable(kModeKeywords[oldMode]);
        if (kModeKeywords[mode] >= 0)
            keywords.Enable(kModeKeywords[mode]);
        return mode;
    }
    if (oldMode != 0)
        device.SetSinglePassStereo(0);
    return 0;
}

// Double-wide stereo (mode 1): the device draws each buffers draw once per active eye,
// in that eye's viewport, here the XR device's half of the viewport in force (the eye
// being rendered takes its half at once). Without an XR device, or without a target
// size, the device keeps the eyes' viewports it has.
void SetDoubleWideEyeViewports(GfxDevice& device)
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    const int width = device.GetCurrentTargetWidth();
    const int height = device.GetCurrentTargetHeight();
    if (xr == nullptr || width <= 0 || height <= 0)
        return;
    const RectInt viewport = device.GetViewport();
    const Rectf in{float(viewport.x) / float(width), float(viewport.y) / float(height), float(viewport.width) / float(width),
        float(viewport.height) / float(height)};
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        Rectf out;
        if (!xr->GetSinglePassEyeViewport(eye, 1, in, out))
            continue;
        const int32_t left = int32_t(std::lround(out.x * float(width)));
        const int32_t bottom = int32_t(std::lround(out.y * float(height)));
        const int32_t rect[4] = {left, bottom, int32_t(std::lround((out.x + out.width) * float(width))) - left,
            int32_t(std::lround((out.y + out.height) * float(height))) - bottom};
        float value[4];
        memcpy(value, rect, sizeof(value));
        device.SetStereoEyeValue(eye, value, false);
    }
}

// The device's single-pass draws of one of the blit's eye iterations: in double-wide
// stereo the iteration's eye alone, when it is one of the eyes the device draws (the
// device switches to it), since the device would otherwise draw every active eye for
// each iteration; else as they were. `eyeMask` is the device's mask before the blit.
void SelectBlitIterationEye(GfxDevice& device, int stereoMode, int eye, int32_t eyeMask)
{
    if (stereoMode == 1)
        device.SetStereoEyeMask(eyeMask & (eye == 0 ? 1 : 2));
}

// The first eye's texture scale and offset (x, y scale, z, w offset) of an active XR
// device; without one, the whole texture.
void GetEyeScaleOffset(float out[4])
{
    out[0] = 1.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
    out[3] = 0.0f;
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && xr->IsDeviceActive())
        xr->GetEyeTextureScaleOffset(0, out);
}

// The per-eye values of the local sheet: "_MainTex_ST" (when the source is bound),
// the material's stereo textures' "_ST" companions and the depth textures' scale and
// offset. "_MainTex_ST" is written last on purpose: the bound source replaces the
// material's own "_MainTex", so that texture's stereo companion describes a texture the
// pass no longer samples, and the source's own scale and offset must win.
void SetEyeProperties(ShaderPropertySheet& sheet, const ShaderPropertySheet& materialSheet, const Texture* source, bool bindSource,
    const float scale[2], const float offset[2], const float eye[4])
{
    const BlitNames& names = GetBlitNames();
    const int32_t vectors = materialSheet.GetSectionBound(kShaderPropVector);
    for (int32_t i = materialSheet.GetSectionBound(kShaderPropTexture); i < materialSheet.GetSectionBound(kShaderPropTexture + 1); ++i)
    {
        const ShaderTextureEntry entry = materialSheet.GetTextureEntry(i);
        if (entry.vrUsage != 0 && entry.stIndex >= 0)
            sheet.SetVector(materialSheet.GetName(vectors + entry.stIndex), eye);
    }
    for (int32_t name : names.depthScaleOffsets)
        sheet.SetVector(name, eye);
    if (!bindSource)
        return;
    if (source != nullptr && source->GetVRUsage() != 0)
    {
        const float eyeScale[2] = {scale[0] * eye[0], scale[1] * eye[1]};
        const float eyeOffset[2] = {offset[0] * eye[0] + eye[2], offset[1] * eye[1] + eye[3]};
        sheet.SetTextureWithScaleAndOffset(names.mainTex, source, eyeScale, eyeOffset);
    }
    else
        sheet.SetTextureWithScaleAndOffset(names.mainTex, source, scale, offset);
}
} // namespace

Material* GetBlitMaterial(int index)
{
    if (index < 0 || index >= kBuiltinBlitMaterialCount)
        return nullptr;
    if (s_BlitMaterials[index] != nullptr)
        return s_BlitMaterials[index];
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString(kBlitShaderNames[index])) : nullptr;
    if (shader == nullptr)
    {
        LogMessage("Unable to blit. Shader is not yet initialized!", 0, "", __LINE__, 1);
        return nullptr;
    }
    s_BlitMaterials[index] = Material::CreateMaterial(shader, 61);
    return s_BlitMaterials[index];
}

void CleanupBlitMaterials()
{
    for (Material*& material : s_BlitMaterials)
        material = nullptr;
}

void BlitTexture(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, const float scale[2],
    const float offset[2], bool keepViewport)
{
    if (source == nullptr && destination != nullptr)
    {
        // No source: the current target is copied instead, the camera's part of it
        // while a camera renders.
        CameraManager* cameras = GetCameraManagerPtr();
        const Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
        const RectInt rect = camera != nullptr ? camera->GetCurrentTargetPixelRect()
                                               : RectInt{0, 0, destination->GetGPUWidth(), destination->GetGPUHeight()};
        destination->GrabPixels(rect.x, rect.y, rect.width, rect.height);
        return;
    }
    if (source == destination)
        return;
    Material* material = GetBlitMaterial(IsDepthSource(source) ? kBlitMaterialCopyDepth : kBlitMaterialCopy);
    if (material == nullptr)
        return;
    uint32_t flags = kBlitSetRenderTarget | (keepViewport ? kBlitKeepViewport : 0u);
    if (material->HasProperty(GetBlitNames().mainTex.name))
        flags |= kBlitBindSource;
    MaterialSharedState* state = material->AcquireSharedMaterialData();
    BlitMaterialPasses(context, source, destination, depthSlice, *state, material->GetName(), material->GetInstanceID(),
        material->GetShader(), -1, flags, -1, scale, offset);
    state->Release();
}

void BlitWithMaterial(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, Material& material,
    int pass, uint32_t flags, int cubeFace, const float scale[2], const float offset[2])
{
    MaterialSharedState* state = material.AcquireSharedMaterialData();
    if (material.HasProperty(GetBlitNames().mainTex.name))
        flags |= kBlitBindSource;
    BlitMaterialPasses(context, source, destination, depthSlice, *state, material.GetName(), material.GetInstanceID(), material.GetShader(),
        pass, flags, cubeFace, scale, offset);
    state->Release();
}

void BlitMaterialPasses(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice,
    MaterialSharedState& state, const char* materialName, int32_t materialInstanceID, Shader* shader, int pass, uint32_t flags,
    int cubeFace, const float scale[2], const float offset[2])
{
    RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const int passCount = runtime != nullptr && runtime->GetSubShaderCount() > 0 ? runtime->GetSubShader(0).passCount : 0;
    if (pass != -1 && (pass < 0 || pass >= passCount))
    {
        LogMessage(FormatString("Invalid pass number (%d) for Graphics.Blit (Material \"%s\" with %d passes)", pass, materialName, passCount)
                       .c_str(),
            0, "", __LINE__, 1, materialInstanceID);
        return;
    }
    GfxDevice* current = GetGfxDevice();
    if (current == nullptr)
        return;
    GfxDevice& device = *current;
    const GfxDeviceMatricesSaver matrices;
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);

    const int stereoMode = SetBlitStereoMode(device, context.keywords, destination);
    device.SetUnitOrthoProjection(-1.0f, 100.0f);
    // The quad is in the unit square whatever world matrix the last draw left (the
    // saver puts that back).
    device.SetWorldMatrix(Matrix4x4f::identity);

    RenderTexture* active = RenderTexture::GetActive(0);
    const bool multisampled = IsMultisampledRenderTexture(active);
    if (multisampled || device.HasRandomWriteTargets() || (flags & kBlitSetRenderTarget) != 0)
        SetBlitRenderTarget(destination, depthSlice, (multisampled ? 2u : 0u) | ((flags & kBlitKeepViewport) != 0 ? 1u : 0u), cubeFace);

    float u = 0.0f, v = 0.0f, width = 1.0f, height = 1.0f;
    bool flipped = false;
    if (source != nullptr)
    {
        // A texture padded inside a larger device texture samples only its image.
        if (source->GetUsageMode() == 6 && source->GetGPUWidth() > 0 && source->GetGPUHeight() > 0)
        {
            width = float(source->GetDataWidth()) / float(source->GetGPUWidth());
            height = float(source->GetDataHeight()) / float(source->GetGPUHeight());
        }
        flipped = source->GetTexelSizeY() < 0.0f;
    }

    const ShaderKeywordSet keywords = context.keywords;
    context.keywords.Add(state.keywords);

    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.ReserveProperties(8);
    sheet.ReserveValueBytes(160);
    const bool bindSource = (flags & kBlitBindSource) != 0;

    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    ChunkHandle chunk;
    // The unit quad with the source's image as its texture coordinates.
    const float imageRect[4] = {u, v, width, height};
    if (buffer != nullptr && WriteScreenQuad(device, flipped, imageRect, chunk))
    {
        const int first = pass == -1 ? 0 : pass;
        const int last = pass == -1 ? passCount : pass + 1;
        // Double-wide stereo draws every pass once per eye.
        const int eyes = stereoMode == 1 ? 2 : 1;
        const int32_t eyeMask = device.GetStereoEyeMask();
        if (stereoMode == 1)
            SetDoubleWideEyeViewports(device);
        for (int eye = 0; eye < eyes; ++eye)
        {
            SelectBlitIterationEye(device, stereoMode, eye, eyeMask);
            float eyeScaleOffset[4];
            GetEyeScaleOffset(eyeScaleOffset);
            SetEyeProperties(sheet, state.properties, source, bindSource, scale, offset, eyeScaleOffset);
            for (int p = first; p < last; ++p)
            {
                const int32_t channels =
                    state.ApplyPassCached(context, shader, runtime->GetSubShader(0).passes[size_t(p)], p, true, nullptr, nullptr, nullptr);
                if (channels == -1)
                    continue;
                device.SetShaderProperties(sheet.GetDeviceValues());
                // The quad has position and uv; what else the pass reads comes from the
                // default stream.
                buffer->DrawChunk(chunk, uint32_t(channels), kBlitQuadChannels, GetBlitVertexDeclaration(device, uint32_t(channels)), nullptr, 0);
            }
        }
        if (stereoMode == 1)
            device.SetStereoEyeMask(eyeMask);
    }
    context.keywords = keywords;
    device.SetWireframe(wireframe);
}

void BlitMultiTap(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, Material& material,
    int count, const float (*offsets)[2], int cubeFace)
{
    GfxDevice* current = GetGfxDevice();
    if (current == nullptr)
        return;
    GfxDevice& device = *current;
    const BlitNames& names = GetBlitNames();
    SetBlitRenderTarget(destination, depthSlice, IsMultisampledRenderTexture(RenderTexture::GetActive(0)) ? 2u : 0u, cubeFace);

    ShaderPropertySheet sheet(kMemTempAlloc);
    sheet.ReserveProperties(8);
    sheet.ReserveValueBytes(160);
    bool boundSource = false;
    bool flipped = false;
    float texelWidth = 0.0f, texelHeight = 0.0f;
    if (source != nullptr)
    {
        boundSource = material.HasProperty(names.mainTex.name);
        flipped = source->GetTexelSizeY() < 0.0f;
        texelWidth = source->GetGPUWidth() > 0 ? 1.0f / float(source->GetGPUWidth()) : 0.0f;
        texelHeight = source->GetGPUHeight() > 0 ? 1.0f / float(source->GetGPUHeight()) : 0.0f;
    }

    {
        const GfxDeviceMatricesSaver matrices;
        const int stereoMode = SetBlitStereoMode(device, context.keywords, destination);
        device.SetUnitOrthoProjection(-1.0f, 100.0f);
        device.SetWorldMatrix(Matrix4x4f::identity);
        if (material.GetSharedState() == nullptr || !material.GetSharedState()->IsBuilt())
            material.BuildProperties();
        // Without offsets the first offset is (0, 0): "_BlurOffsets" never reads past
        // the array.
        const float firstOffset[2] = {count > 0 ? offsets[0][0] : 0.0f, count > 0 ? offsets[0][1] : 0.0f};
        const float blurOffsets[4] = {firstOffset[0], firstOffset[1], 0.0f, flipped ? 1.0f : 0.0f};
        const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
        const int eyes = stereoMode != 0 ? 2 : 1;
        const float unitScale[2] = {1.0f, 1.0f};
        const float zeroOffset[2] = {0.0f, 0.0f};
        const int32_t eyeMask = device.GetStereoEyeMask();
        if (stereoMode == 1)
            SetDoubleWideEyeViewports(device);
        for (int eye = 0; eye < eyes; ++eye)
        {
            SelectBlitIterationEye(device, stereoMode, eye, eyeMask);
            float eyeScaleOffset[4];
            GetEyeScaleOffset(eyeScaleOffset);
            SetEyeProperties(sheet, material.GetProperties(), source, boundSource, unitScale, zeroOffset, eyeScaleOffset);
            const int passCount = material.GetPassCount();
            for (int p = 0; p < passCount; ++p)
            {
                material.SetColor(names.blurOffsets, blurOffsets);
                const int32_t channels = material.SetPass(p, context, 0, true);
                device.SetShaderProperties(sheet.GetDeviceValues());
                // The quad's vertices carry the channels the pass reads.
                ImmediateModeRenderer& immediate = device.GetImmediateModeRenderer();
                immediate.Begin(kQuadTopology, channels, 0);
                for (const float(&corner)[2] : corners)
                {
                    for (int j = 0; j < count; ++j)
                    {
                        const float s = corner[0] + texelWidth * offsets[j][0];
                        const float t = flipped ? (1.0f - corner[1]) - texelHeight * offsets[j][1] : corner[1] + texelHeight * offsets[j][1];
                        immediate.TexCoord(j, s, t, 0.0f);
                    }
                    immediate.Vertex3(corner[0], corner[1], 0.1f);
                }
                immediate.End();
            }
        }
        if (stereoMode == 1)
            device.SetStereoEyeMask(eyeMask);
    }
    if (boundSource)
        material.SetTexture(names.mainTex.name, nullptr);
}

void SetBlitRenderTarget(RenderTexture* texture, int depthSlice, uint32_t activationFlags, int cubeFace)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderSurfaceBase* color = device->GetBackBufferColorSurface();
    RenderSurfaceBase* depth = device->GetBackBufferDepthSurface();
    RenderTexture* target = nullptr;
    if (texture != nullptr && texture->Create())
    {
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
        target = texture;
    }
    const int dimension = target != nullptr ? target->GetDimension() : 2;
    const int slice = dimension == 3 || dimension == 5 || dimension == 6 ? depthSlice : 0;
    RenderTexture* const textures[1] = {target};
    RenderTexture::SetActiveMultiple(1, &color, depth, textures, 0, cubeFace, slice, activationFlags);
}
