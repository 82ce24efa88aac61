// The initialisation and update passes of custom render textures, and their second
// buffer.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/Object.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/CustomRenderTexture.h"
#include "Runtime/textures/CustomRenderTextureManager.h"
#include "Runtime/textures/TextureCopy.h"
#include "Runtime/textures/TextureHooks.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr uint32_t kSecondBufferHideFlags = 61;
// Limited to the flags CreateSecondBuffer carries over. Comparing others could report a mismatch
// that rebuilding cannot cure, and the buffer would be remade every frame.
constexpr uint32_t kSecondBufferFlagMask = kRTFlagSRGB | kRTFlagUseMipMap | kRTFlagAutoGenerateMips;
constexpr int32_t kCubeFaceCount = 6;

// Passes draw with the process-wide context; without one (no graphics) nothing draws.
ShaderPassContext* PassContext()
{
    return GetDefaultPassContextPtr();
}

// Brings the target that was active before the passes back.
void RestoreActiveTarget(RenderTexture* previous)
{
    RenderTexture::SetActive(previous, 0, -1, 0, 0);
}

// The slices a 3D texture's zones span, as [first, end).
void ZoneSliceRange(const CustomRenderTexture& texture, int32_t& first, int32_t& end)
{
    const float depth = float(texture.GetVolumeDepth());
    const bool pixel = texture.GetUpdateZoneSpace() == kCustomRenderTextureZonePixel;
    bool any = false;
    for (const UpdateZoneInfo& zone : texture.GetUpdateZones())
    {
        // Normalised zones are scaled by the depth, pixel zones are used as given. For depth 16,
        // centre 0.5 and size 0.25, the bottom is 0.375, so the start is 6, the count 4 and the
        // range [6, 10).
        const float bottom = zone.updateZoneCenter.z - zone.updateZoneSize.z * 0.5f;
        const int32_t start = int32_t(std::trunc(pixel ? bottom : bottom * depth));
        const int32_t count = int32_t(std::trunc(pixel ? zone.updateZoneSize.z : zone.updateZoneSize.z * depth));
        // Ranges merge into one span, gaps included: [6, 10) and [12, 14) give [6, 14). The first
        // zone overwrites the caller's values; with no zones they are kept.
        first = any ? std::min(first, start) : start;
        end = any ? std::max(end, start + count) : start + count;
        any = true;
    }
    // At least the first slice is drawn.
    end = std::max(end, first + 1);
}
} // namespace

// The second buffer -----------------------------------------------------------

bool CustomRenderTexture::SecondBufferMatches() const
{
    // Needs an existing second buffer; SyncSecondBuffer tests for null before calling.
    const RenderTexture& second = *m_SecondBuffer;
    return second.GetWidth() == GetWidth() && second.GetHeight() == GetHeight() && second.GetVolumeDepth() == GetVolumeDepth()
        && second.GetColorFormat() == GetColorFormat() && second.GetDimension() == GetDimension()
        && (second.GetFlags() & kSecondBufferFlagMask) == (GetFlags() & kSecondBufferFlagMask)
        && second.GetDepthFormat() == GetDepthFormat();
}

// Called from UpdateState each frame, so a change of size, format or dimension is picked up before
// the next pass. A mismatched buffer is replaced, not altered, and turning double buffering off
// frees it.
void CustomRenderTexture::SyncSecondBuffer()
{
    if (m_DoubleBuffered)
    {
        if (m_SecondBuffer != nullptr && SecondBufferMatches())
            return;
        DropSecondBuffer();
        CreateSecondBuffer();
        return;
    }
    DropSecondBuffer();
}

void CustomRenderTexture::DropSecondBuffer()
{
    if (m_SecondBuffer == nullptr)
        return;
    if (m_SecondBuffer->IsCreated())
        m_SecondBuffer->Release();
    // Nothing else refers to it.
    DeleteObject(m_SecondBuffer);
    m_SecondBuffer = nullptr;
}

void CustomRenderTexture::CreateSecondBuffer()
{
    auto* second = static_cast<RenderTexture*>(
        Object::Produce(&RenderTexture::s_TypeRecord, &RenderTexture::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // m_SecondBuffer is already null at this point, so after a failure CopyFromSecondBuffer does
    // nothing and the next SyncSecondBuffer tries again.
    if (second == nullptr)
        return;
    second->Reset();
    second->Awake(kAwakeComponentCreation);
    second->SetHideFlags(kSecondBufferHideFlags);
    second->SetName(FormatString("%s_2", GetName()).c_str());
    // What is copied here has to agree with what SecondBufferMatches compares: a property compared
    // but not copied would force a rebuild on each call. All of it is set before Create, which
    // makes the GPU texture from these values.
    second->SetColorFormat(GetColorFormat());
    second->SetWidth(GetWidth());
    second->SetHeight(GetHeight());
    second->SetVolumeDepth(GetVolumeDepth());
    second->SetSRGBReadWrite((GetFlags() & kRTFlagSRGB) != 0);
    second->SetMipMap((GetFlags() & kRTFlagUseMipMap) != 0);
    second->SetAutoGenerateMips((GetFlags() & kRTFlagAutoGenerateMips) != 0);
    second->SetDepthFormat(GetDepthFormat());
    second->SetDimension(GetDimension());
    second->Create();
    m_SecondBuffer = second;
}

void CustomRenderTexture::CopyFromSecondBuffer()
{
    // Runs at the start of an update and before batches that ask for a swap, so that the texture
    // the shader reads holds what was drawn so far.
    if (m_DoubleBuffered && m_SecondBuffer != nullptr)
        CopyTexture(m_SecondBuffer, this);
}

// One pass --------------------------------------------------------------------

void CustomRenderTextureManager::SetPassProperties(Material& material, const CustomRenderTexture& texture, int32_t index)
{
    const float width = float(texture.GetWidth());
    const float height = float(texture.GetHeight());
    const float depth = float(texture.GetVolumeDepth());
    // Holds the pixel-space switch, the relative position of the slice and the 3D switch. Slice 4
    // of a pixel-space volume 16 deep gives (1, 0.25, 1, 0).
    const float parameters[4] = {texture.GetUpdateZoneSpace() == kCustomRenderTextureZonePixel ? 1.0f : 0.0f, float(index) / depth,
        texture.GetDimension() == kTexDim3D ? 1.0f : 0.0f, 0.0f};
    const float info[4] = {width, height, depth, float(index)};
    material.SetVector(m_InfoName, info);
    material.SetVector(m_ParametersName, parameters);
}

void CustomRenderTextureManager::SetZoneArrays(Material& material, const CustomRenderTexture& texture, int32_t offset, int32_t count)
{
    // The texture keeps the zones of all batches back to back; offset picks where this batch
    // starts. Count must stay within kMaxZonesPerBatch, the length ReserveMaterialArrays set up on
    // the material.
    material.SetVectorArray(m_CentersName, &texture.GetZoneCenters()[size_t(offset)].x, count);
    material.SetVectorArray(m_SizesAndRotationsName, &texture.GetZoneSizesAndRotations()[size_t(offset)].x, count);
    material.SetFloatArray(m_PrimitiveIDsName, &texture.GetZonePrimitiveIDs()[size_t(offset)], count);
}

// Draws into whatever target InitializeTextures has made active. The sources are tried in order:
// initialisation material, then texture, then plain colour.
void CustomRenderTextureManager::InitializeSlice(CustomRenderTexture& texture, int32_t index)
{
    ShaderPassContext* context = PassContext();
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    const bool useMaterial = texture.UsesInitializationMaterial();
    Texture* source = texture.GetInitializationTexture();
    if (useMaterial)
    {
        // Relies on UsesInitializationMaterial answering true only when that material exists.
        Material& init = *texture.GetInitializationMaterial();
        SetPassProperties(init, texture, index);
        if (context != nullptr && GetTextureHooks().blitWithMaterial != nullptr)
            GetTextureHooks().blitWithMaterial(*context, nullptr, &texture, 0, init, 0, 0, -1, scale, offset);
        // Returns even if nothing could be blitted, so a texture set to use a material does not
        // fall back to the colour.
        return;
    }
    if (source != nullptr && m_BlitMaterial != nullptr)
    {
        // Every face or slice receives the same tinted copy.
        const ColorRGBA& color = texture.GetInitializationColor();
        const float tint[4] = {color.r, color.g, color.b, color.a};
        // The blit material is shared by all textures, so tint and source are set again for each
        // slice.
        m_BlitMaterial->SetColor(FastPropertyName("_Color").index, tint);
        m_BlitMaterial->SetTexture(FastPropertyName("_MainTex").index, source);
        if (context != nullptr && GetTextureHooks().blitWithMaterial != nullptr)
            GetTextureHooks().blitWithMaterial(*context, nullptr, &texture, 0, *m_BlitMaterial, 0, 0, -1, scale, offset);
        return;
    }
    // Also reached when there is a source texture but no blit material; the target is then cleared
    // to the colour alone.
    if (GfxDevice* device = GetGfxDevice())
    {
        const ColorRGBA& color = texture.GetInitializationColor();
        device->Clear(1, ColorRGBAf{color.r, color.g, color.b, color.a}, 1.0f, 0);
    }
}

// The caller must have made the target face or slice active. Without a material, device or pass
// context the slice keeps its content.
void CustomRenderTextureManager::UpdateSlice(CustomRenderTexture& texture, int32_t index)
{
    Material* material = texture.GetMaterial();
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = PassContext();
    if (material == nullptr || device == nullptr || context == nullptr)
        return;
    device->SetViewport(RectInt{0, 0, texture.GetWidth(), texture.GetHeight()});
    SetPassProperties(*material, texture, index);
    // Reading its own content is offered only with double buffering, where the texture read and
    // the target drawn can be different. Slots of the other dimensions are set to null so that no
    // earlier binding lingers in the material.
    Texture* self = texture.GetDoubleBuffered() ? &texture : nullptr;
    const int32_t dimension = texture.GetDimension();
    material->SetTexture(m_SelfTexture2DName, dimension == kTexDim2D ? self : nullptr);
    material->SetTexture(m_SelfTexture3DName, dimension == kTexDim3D ? self : nullptr);
    material->SetTexture(m_SelfTextureCubeName, dimension == kTexDimCube ? self : nullptr);
    if (m_DepthState != nullptr)
        device->SetDepthState(m_DepthState);

    // Advances by each batch's count. Batches of 3 and 2 zones read the arrays from 0 and from 3,
    // and draw 18 and 12 vertices.
    int32_t offset = 0;
    const Shader* shader = material->GetShader();
    const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
    const dynamic_array<UpdateZoneBatch>& batches = texture.GetUpdateBatches();
    for (size_t k = 0; k < batches.size(); ++k)
    {
        const UpdateZoneBatch& batch = batches[k];
        // Copies what earlier batches drew so that this one can read it. The first batch needs no
        // copy, as UpdateTextures made one before the first slice.
        if (batch.needSwap && k != 0)
            texture.CopyFromSecondBuffer();
        // A pass index of -1 means the zone names none, and the texture's own shader pass is used.
        const int32_t pass = batch.passIndex == -1 ? int32_t(texture.GetShaderPass()) : batch.passIndex;
        // The arrays go in before SetPass, which applies the material's values for the draw that
        // follows.
        SetZoneArrays(*material, texture, offset, batch.count);
        material->SetPass(pass, *context, subShader, true);
        device->DrawNullGeometry(0, 6 * batch.count, 1);
        offset += batch.count;
    }
}

// Lists of textures -----------------------------------------------------------

void CustomRenderTextureManager::InitializeTextures(const TextureList& list)
{
    RenderTexture* previous = RenderTexture::GetActive(0);
    for (size_t i = 0; i < list.size(); ++i)
    {
        CustomRenderTexture& texture = *list[i];
        const int32_t dimension = texture.GetDimension();
        // One pass for 2D, six for a cube, otherwise one per slice. A negative depth counts as
        // zero and draws nothing.
        const int32_t passes = dimension == kTexDim2D ? 1 : dimension == kTexDimCube ? kCubeFaceCount : std::max(texture.GetVolumeDepth(), 0);
        for (int32_t index = 0; index < passes; ++index)
        {
            const int32_t face = dimension == kTexDimCube ? index : -1;
            const int32_t slice = dimension == kTexDim3D ? index : 0;
            RenderTexture::SetActive(texture.GetRenderTarget(), 0, face, slice, 0);
            InitializeSlice(texture, index);
            // Both buffers receive the initial content. If only the texture did, the copy at the
            // start of the next update would overwrite it with the second buffer's old content.
            if (texture.GetDoubleBuffered() && texture.GetRenderTarget() != &texture)
            {
                RenderTexture::SetActive(&texture, 0, face, slice, 0);
                InitializeSlice(texture, index);
            }
        }
    }
    RestoreActiveTarget(previous);
}

void CustomRenderTextureManager::UpdateTextures(TextureList& list, bool sort)
{
    if (sort && list.size() > 1)
    {
        // A texture reaches every texture its dependencies reach, and more: ordering by
        // the number of textures reached puts each after all it depends on.
        std::vector<std::pair<size_t, CustomRenderTexture*>> keyed;
        keyed.reserve(list.size());
        // With A reading B and B reading C, the counts are 2, 1 and 0, so the order becomes C, B,
        // A. Textures that read each other reach equally many, and the stable sort leaves them in
        // list order.
        for (CustomRenderTexture* texture : list)
            keyed.emplace_back(GetAllDependencies(*texture).size(), texture);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Written back into the caller's list, which lets the continuous list keep its order in
        // later frames without sorting.
        for (size_t i = 0; i < keyed.size(); ++i)
            list[i] = keyed[i].second;
    }

    RenderTexture* previous = RenderTexture::GetActive(0);
    for (size_t i = 0; i < list.size(); ++i)
    {
        CustomRenderTexture& texture = *list[i];
        // With a period of 0.5, a texture at 0.3 waits and one at 0.52 is drawn. The time then
        // restarts from zero, without carrying over the extra 0.02. Requested updates of other
        // modes ignore the period.
        if (texture.GetUpdateMode() == kCustomRenderTextureUpdateContinuous && texture.GetUpdatePeriod() > texture.GetTimeSinceLastUpdate())
            continue;
        texture.SetTimeSinceLastUpdate(0.0f);
        // The previous result has to reach the texture before drawing, because that is the copy
        // the shader reads as its own content.
        texture.CopyFromSecondBuffer();
        const int32_t dimension = texture.GetDimension();
        if (dimension == kTexDimCube)
        {
            for (int32_t face = 0; face < kCubeFaceCount; ++face)
            {
                // One bit per face: a mask of 5 draws faces 0 and 2.
                if ((texture.GetCubemapFaceMask() & (1u << face)) == 0)
                    continue;
                RenderTexture::SetActive(texture.GetRenderTarget(), 0, face, 0, 0);
                UpdateSlice(texture, face);
            }
        }
        else if (dimension == kTexDim3D)
        {
            // Without zones the whole volume is drawn; with them, only the slices they span.
            int32_t first = 0;
            int32_t end = texture.GetVolumeDepth();
            if (!texture.GetUpdateZones().empty())
                ZoneSliceRange(texture, first, end);
            // Zones reaching outside the volume draw only the slices it has.
            first = std::max(first, 0);
            // A range of [-2, 20) in a volume 16 deep becomes [0, 16). One that lies wholly
            // outside ends up empty, and the loop draws nothing.
            end = std::min(end, texture.GetVolumeDepth());
            for (int32_t slice = first; slice < end; ++slice)
            {
                RenderTexture::SetActive(texture.GetRenderTarget(), 0, -1, slice, 0);
                UpdateSlice(texture, slice);
            }
        }
        else
        {
            RenderTexture::SetActive(texture.GetRenderTarget(), 0, -1, 0, 0);
            UpdateSlice(texture, 0);
        }
    }
    RestoreActiveTarget(previous);
}
