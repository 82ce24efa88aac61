#include "Runtime/cameras/GraphicsBlit.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/shaders/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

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

// Restores the device's world, view and projection matrices on leaving the scope.
class BlitMatricesSaver
{
public:
    explicit BlitMatricesSaver(GfxDevice& device)
        : m_Device(device), m_World(device.GetWorldMatrix()), m_View(device.GetViewMatrix()), m_Projection(device.GetProjectionMatrix())
    {
    }
    ~BlitMatricesSaver()
    {
        m_Device.SetWorldMatrix(m_World);
        m_Device.SetViewMatrix(m_View);
        m_Device.SetProjectionMatrix(m_Projection);
    }
    BlitMatricesSaver(const BlitMatricesSaver&) = delete;
    BlitMatricesSaver& operator=(const BlitMatricesSaver&) = delete;

private:
    GfxDevice& m_Device;
    Matrix4x4f m_World;
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

bool IsMultisampledRenderTexture(const RenderTexture* texture)
{
    return texture != nullptr && texture->GetAntiAliasing() > 1;
}

bool IsDepthSource(const Texture* source)
{
    return source != nullptr && source->IsDerivedFrom(&RenderTexture::s_TypeRecord)
        && IsDepthRenderTextureFormat(static_cast<const RenderTexture*>(source)->GetColorFormat());
}

// Position (x, y, 0.1) and uv per vertex, two triangles over the unit square.
void DrawBlitQuad(GfxDevice& device, float u, float v, float width, float height, bool flipped)
{
    const float bottom = flipped ? v + height : v;
    const float top = flipped ? v : v + height;
    const float corners[4][5] = {
        {0.0f, 0.0f, 0.1f, u, bottom},
        {0.0f, 1.0f, 0.1f, u, top},
        {1.0f, 1.0f, 0.1f, u + width, top},
        {1.0f, 0.0f, 0.1f, u + width, bottom},
    };
    float vertices[6][5];
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        memcpy(vertices[i], corners[order[i]], sizeof(vertices[i]));
    GfxBufferDesc desc;
    desc.size = sizeof(vertices);
    desc.target = 1;
    GfxBuffer* buffer = device.CreateBuffer(desc, vertices);
    if (buffer == nullptr)
        return;
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    layout.channels[3] = ChannelInfo{0, 12, 0, 2};
    VertexStreamSource stream;
    stream.buffer = buffer;
    stream.stride = sizeof(vertices[0]);
    DrawBuffersRange range;
    range.vertexCount = 6;
    device.DrawBuffersImpl(nullptr, 2, &stream, 1, &range, 1, device.GetVertexDeclaration(layout), 0x9);
    device.DeleteBuffer(buffer);
}

// The drawing step both blits share.
void BlitMaterialPasses(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, Material& material,
    int pass, uint32_t flags, int cubeFace, const float scale[2], const float offset[2])
{
    Shader* shader = material.GetShader();
    RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    const int passCount = runtime != nullptr && runtime->GetSubShaderCount() > 0 ? runtime->GetSubShader(0).passCount : 0;
    if (pass != -1 && (pass < 0 || pass >= passCount))
    {
        LogMessage(FormatString("Invalid pass number (%d) for Graphics.Blit (Material \"%s\" with %d passes)", pass, material.GetName(),
                       passCount)
                       .c_str(),
            0, "", __LINE__, 1, material.GetInstanceID());
        return;
    }
    GfxDevice* current = GetGfxDevice();
    if (current == nullptr)
        return;
    GfxDevice& device = *current;
    BlitMatricesSaver matrices(device);
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);

    Matrix4x4f projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);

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

    ShaderPropertySheet sheet(kMemTempAlloc);
    if ((flags & kBlitBindSource) != 0)
    {
        TexturePropertyName mainTex;
        mainTex.name = FastPropertyName("_MainTex").index;
        sheet.SetTextureWithScaleAndOffset(mainTex, source, scale, offset);
    }
    const int first = pass == -1 ? 0 : pass;
    const int last = pass == -1 ? passCount : pass + 1;
    for (int p = first; p < last; ++p)
    {
        if (material.SetPass(p, context, 0, true) == -1)
            continue;
        device.SetShaderProperties(sheet);
        DrawBlitQuad(device, u, v, width, height, flipped);
    }
    device.SetWireframe(wireframe);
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
        destination->GrabPixels(0, 0, destination->GetGPUWidth(), destination->GetGPUHeight());
        return;
    }
    if (source == destination)
        return;
    Material* material = GetBlitMaterial(IsDepthSource(source) ? kBlitMaterialCopyDepth : kBlitMaterialCopy);
    if (material == nullptr)
        return;
    uint32_t flags = kBlitSetRenderTarget | (keepViewport ? kBlitKeepViewport : 0u);
    if (material->HasProperty(FastPropertyName("_MainTex").index))
        flags |= kBlitBindSource;
    BlitMaterialPasses(context, source, destination, depthSlice, *material, -1, flags, -1, scale, offset);
}

void BlitWithMaterial(ShaderPassContext& context, Texture* source, RenderTexture* destination, int depthSlice, Material& material,
    int pass, uint32_t flags, int cubeFace, const float scale[2], const float offset[2])
{
    if (material.HasProperty(FastPropertyName("_MainTex").index))
        flags |= kBlitBindSource;
    BlitMaterialPasses(context, source, destination, depthSlice, material, pass, flags, cubeFace, scale, offset);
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
