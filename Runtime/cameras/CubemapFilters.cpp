/*
 * Fills faces and mips of cube render textures by drawing one quad per face, each corner carrying
 * a direction as its texture coordinate. BlendCubemap mixes two cubes and ConvolveCubemap builds a
 * blurred or glossy mip chain; both fetch cached materials, open a CubeFilterScope for the device
 * state and draw through DrawCubeFaceQuad. Textures and constants go on the material before
 * SetPass, while the source level travels through the pass properties for each face.
 */
#include "Runtime/cameras/CubemapFilters.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/objects/Object.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cmath>

namespace
{
// The four corner directions of each face, in drawing order 0, 1, 2, 3.
const float kFaceCorners[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}},
};
// One step below 1: 1 - 1/65536 = 0.99998474. ConvolveCubemap starts here and lowers the depth
// after each drawn face, so six faces leave 1 - 7/65536 for the next quad.
constexpr float kFirstFaceDepth = 0.99998474f;
constexpr float kFaceDepthStep = 1.0f / 65536.0f;
constexpr int kCubeFilterQuadTopology = 2;
// Position and texture coordinate 0.
constexpr int32_t kCubeQuadChannels = (1 << 0) | (1 << 3);
constexpr int kPointFilter = 0;
constexpr int kTrilinearFilter = 2;

struct FilterNames
{
    int32_t mainTex, texel, level, scale, radius, texA, texB, value;
};

const FilterNames& Names()
{
    // The list fills FilterNames by position, and as every field is an int32_t, a swapped pair
    // compiles silently and sends values to the wrong property.
    static const FilterNames names = {FastPropertyName("_MainTex").index, FastPropertyName("_Texel").index,
        FastPropertyName("_Level").index, FastPropertyName("_Scale").index, FastPropertyName("_Radius").index,
        FastPropertyName("_TexA").index, FastPropertyName("_TexB").index, FastPropertyName("_value").index};
    return names;
}

// Indexes both kFilterShaders and s_FilterMaterials, so a new entry needs its shader name at the
// same position; kFilterMaterialCount stays last because it sizes both arrays.
enum FilterMaterial
{
    kCubeBlend,
    kCubeCopy,
    kCubeBlur,
    kFilterMaterialCount,
};
const char* const kFilterShaders[kFilterMaterialCount] = {"Hidden/CubeBlend", "Hidden/CubeCopy", "Hidden/CubeBlur"};
Material* s_FilterMaterials[kFilterMaterialCount] = {};

// Drops the pointers without deleting the materials, unlike DestroyCubemapFilterMaterials.
void ForgetFilterMaterials(void*)
{
    for (Material*& material : s_FilterMaterials)
        material = nullptr;
}


RegisterRuntimeInitializeAndCleanup s_FilterMaterialCleanup(nullptr, ForgetFilterMaterials, 0);

// The cached material of the filter, or null (no message) when its shader is missing.
Material* GetFilterMaterial(FilterMaterial index)
{
    if (s_FilterMaterials[index] != nullptr)
        return s_FilterMaterials[index];
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString(kFilterShaders[index])) : nullptr;
    // A failed lookup is not cached, so the next call searches again.
    if (shader == nullptr)
        return nullptr;
    s_FilterMaterials[index] = Material::CreateMaterial(shader, 61);
    return s_FilterMaterials[index];
}

bool NeedsFlippedProjection(const RenderTexture* texture)
{
    return !GetGraphicsCaps().usesOpenGLTextureCoords && texture != nullptr && (texture->GetFlags() & kRTFlagProjectionFlip) != 0;
}

// The unit projection of the face quads, with the projection inversion of the target;
// both come back at the end of the scope.
class CubeFilterScope
{
public:
    // The initialiser list reads the old inversion flag and constructs m_Matrices, so both capture
    // the device state before the body overwrites it.
    CubeFilterScope(GfxDevice& device, const RenderTexture* target) : m_Device(device), m_Inverted(device.GetInvertProjectionMatrix())
    {
        device.SetUnitOrthoProjection(-1.0f, 100.0f);
        device.SetWorldMatrix(Matrix4x4f::identity);
        device.SetInvertProjectionMatrix(NeedsFlippedProjection(target));
    }
    ~CubeFilterScope()
    {
        RenderTexture::SetActive(nullptr, 0, -1, 0, 0);
        m_Device.SetInvertProjectionMatrix(m_Inverted);
    }
    CubeFilterScope(const CubeFilterScope&) = delete;
    CubeFilterScope& operator=(const CubeFilterScope&) = delete;

private:
    GfxDeviceMatricesSaver m_Matrices;
    GfxDevice& m_Device;
    bool m_Inverted;
};

// Draws the faces of the mask at one mip of the target with the material's pass 0,
// "_Level" = level; depth moves on by one step per face.
void DrawFaces(GfxDevice& device, ShaderPassContext& pass, Material& material, RenderTexture* target, int mip, float level,
    uint32_t faceMask, float& depth)
{
    // SetPass runs once for all faces of the mip, so callers set the material's textures and
    // constants before calling DrawFaces.
    const int32_t channels = material.SetPass(0, pass, 0, true);
    for (int face = 0; face < 6; ++face)
    {
        if ((faceMask & (1u << face)) == 0)
            continue;
        // Set again for each face because DrawCubeFaceQuad clears the pass properties after
        // applying them; set once before the loop, it would reach only the first face drawn.
        pass.properties.SetFloat(Names().level, level);
        DrawCubeFaceQuad(device, pass, target, mip, face, depth, channels);
        depth -= kFaceDepthStep;
    }
}

// CubeCopy of the source at `level` into (mip, faces) of the target.
void CopyFaces(GfxDevice& device, ShaderPassContext& pass, Material& copy, RenderTexture* source, RenderTexture* target, int mip,
    uint32_t faceMask, float level, float& depth)
{
    copy.SetTexture(Names().mainTex, source);
    DrawFaces(device, pass, copy, target, mip, level, faceMask, depth);
}
} // namespace

void DestroyCubemapFilterMaterials()
{
    for (Material*& material : s_FilterMaterials)
    {
        if (material != nullptr)
            DeleteObject(material);
        // With null stored, a later filter call makes a new material instead of using a deleted
        // one, and a second call here does nothing.
        material = nullptr;
    }
}

// Turns the mip into a glossiness of mip/6 and that into d = 2 * width * glossiness^1.9, whose
// place between powers of two gives the level. Width 128, mip 1: d = 256 * 0.0332 = 8.51, so k = 3
// and the level is 2 + 0.51/8 = 2.06.
float CalculateGlossyMipLevel(int32_t width, int32_t mip)
{
    constexpr float kTopLevel = 7.0f;
    if ((width >> mip) == 1)
        return kTopLevel;
    // The glossiness steps by a sixth per mip, summed as the filter loop sums it.
    float glossiness = 1.0f / 6.0f;
    for (int32_t i = 1; i < mip; ++i)
        glossiness += 1.0f / 6.0f;
    const float d = float(width) * 2.0f * std::pow(glossiness, 1.9f);
    // From 256 up the level grows linearly, so d = 512 gives 8. The branches meet at 7: just under
    // 256, k = 7 gives nearly 6 + 128/128.
    if (d >= 256.0f)
        return kTopLevel + (d - 256.0f) / 256.0f;
    // The largest power of two not above d, searched down to 2^0: below d = 1 (a
    // cubemap narrower than 16 texels at its first glossy mip) the level comes from
    // k = 0 rather than from ever smaller powers.
    int k = 7;
    while (k > 0 && float(1 << k) > d)
        --k;
    const float power = float(1 << k);
    return float(k - 1) + (d - power) / power;
}

void DrawCubeFaceQuad(GfxDevice& device, ShaderPassContext& pass, RenderTexture* cube, int mip, int face, float depth, int32_t channels)
{
    RenderTexture::SetActive(cube, mip, face, 0, 0);
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.cubeFaceQuadNeedsClear[0] || caps.cubeFaceQuadNeedsClear[1])
        device.Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    device.SetShaderProperties(pass.properties.GetDeviceValues());
    pass.properties.Clear(true);
    const float(&corners)[4][3] = kFaceCorners[face];
    ImmediateModeRenderer& immediate = device.GetImmediateModeRenderer();
    // The quad has positions and directions: it is drawn as what it has.
    (void)channels;
    immediate.Begin(kCubeFilterQuadTopology, kCubeQuadChannels, 0);
    // Pairs corners with positions: corner 0 goes to (0,0), 3 to (0,1), 2 to (1,1) and 1 to (1,0).
    // Changing one array without the other turns or mirrors the face.
    const int order[4] = {0, 3, 2, 1};
    const float positions[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i)
    {
        const float* direction = corners[order[i]];
        immediate.TexCoord(0, direction[0], direction[1], direction[2]);
        immediate.Vertex3(positions[i][0], positions[i][1], depth);
    }
    immediate.End();
}

bool BlendCubemap(Texture* a, Texture* b, RenderTexture* destination, float blend)
{
    Material* material = GetFilterMaterial(kCubeBlend);
    GfxDevice* device = GetGfxDevice();
    if (material == nullptr || device == nullptr || destination == nullptr)
        return false;
    const FilterNames& names = Names();
    material->SetTexture(names.texA, a);
    material->SetTexture(names.texB, b);
    material->SetFloat(names.value, std::clamp(blend, 0.0f, 1.0f));
    const CubeFilterScope scope(*device, destination);
    ShaderPassContext pass(kMemTempAlloc);
    pass.keywords = GetDefaultPassContextPtr()->keywords;
    // One SetPass serves all mips and faces, since only _Level differs between the quads.
    const int32_t channels = material->SetPass(0, pass, 0, true);
    const bool everyMip = destination->HasMipMap() && (destination->GetFlags() & kRTFlagAutoGenerateMips) == 0;
    for (int mip = 0; (destination->GetWidth() >> mip) >= 1; ++mip)
    {
        for (int face = 0; face < 6; ++face)
        {
            pass.properties.SetFloat(names.level, float(mip));
            DrawCubeFaceQuad(*device, pass, destination, mip, face, kFirstFaceDepth, channels);
        }
        if (!everyMip)
            break;
    }
    return true;
}

// Draws each blurred mip i from level i - 1, with A and B taking turns as source and target, then
// gathers the mips by copying. The -1 exits come before any texture or frame state is changed.
int32_t ConvolveCubemap(RenderTexture* a, RenderTexture* b, bool skipLowerCopy, uint32_t faceMask, int minMip, int maxMip,
    bool glossyChain)
{
    if (a == nullptr || b == nullptr)
        return -1;
    Material* copy = GetFilterMaterial(kCubeCopy);
    Material* blur = GetFilterMaterial(kCubeBlur);
    GfxDevice* device = GetGfxDevice();
    if (copy == nullptr || blur == nullptr || device == nullptr)
        return -1;
    const FilterNames& names = Names();
    a->SetFilterMode(kPointFilter);
    b->SetFilterMode(kPointFilter);
    // Opens a frame only when none is running and later closes only that one. The inner block ends
    // before EndFrame, so the scope restores the device state inside the frame.
    const bool beganFrame = !device->IsInsideFrame();
    if (beganFrame)
        device->BeginFrame();
    int32_t result = 0;
    {
        const CubeFilterScope scope(*device, b);
        ShaderPassContext pass(kMemTempAlloc);
        pass.keywords = GetDefaultPassContextPtr()->keywords;
        float depth = kFirstFaceDepth;
        const int width = a->GetWidth();

        // The blur chain: odd mips read A and write B, even mips read B and write A.
        for (int i = 1; (width >> i) >= 1; ++i)
        {
            if (i > maxMip)
                continue;
            if (i < minMip)
            {
                // An even minMip reads its source level from B, but unblurred levels are in A.
                // With minMip 4, mip 3 is copied to B first so that mip 4 can read it.
                if (i == minMip - 1 && a != b && (i & 1) != 0 && !skipLowerCopy)
                    CopyFaces(*device, pass, *copy, a, b, i, faceMask, float(i), depth);
                continue;
            }
            const bool odd = (i & 1) != 0;
            blur->SetTexture(names.mainTex, odd ? a : b);
            blur->SetFloat(names.texel, 1.0f / float(width >> i));
            blur->SetFloat(names.scale, 1.0f);
            blur->SetFloat(names.radius, 3.0f);
            DrawFaces(*device, pass, *blur, odd ? b : a, i, float(i - 1), faceMask, depth);
        }

        if (glossyChain && width >= 2)
        {
            // B takes the whole blurred chain, then A's mips sample it at their glossy level.
            for (int m = 0; (width >> m) >= 1; ++m)
                if (m < minMip || (m & 1) == 0)
                    CopyFaces(*device, pass, *copy, a, b, m, faceMask, float(m), depth);
            // Glossy levels can be fractional, such as 2.06, so B has to blend neighbouring mips;
            // point filtering would snap to one of them.
            b->SetFilterMode(kTrilinearFilter);
            for (int v = 1; (width >> v) >= 1; ++v)
                CopyFaces(*device, pass, *copy, b, a, v, faceMask, CalculateGlossyMipLevel(width, v), depth);
            result = (faceMask >> 5) & 1;
        }
        else if (a != b && width != 1)
        {
            int lastCopied = -1;
            // The chain wrote odd mips to B and even ones to A, so copying the odd ones back
            // completes A.
            for (int i = 1; (width >> i) >= 1; i += 2)
            {
                if (i < minMip || i > maxMip)
                    continue;
                CopyFaces(*device, pass, *copy, b, a, i, faceMask, float(i), depth);
                lastCopied = i;
            }
            // With width 128 and mips 1 to 7, mip 7 is copied last and is one texel wide, so bit 5
            // of the mask decides: 0x20 gives 1, 0x1F gives 0.
            result = lastCopied != -1 && (width >> lastCopied) == 1 ? int32_t((faceMask >> 5) & 1) : 0;
        }
    }
    if (result == 1)
        a->SetFilterMode(kTrilinearFilter);
    if (beganFrame)
        device->EndFrame();
    return result;
}
