/*
 * Finds the passes of one built-in shader by name and draws video textures through them, either as
 * blits into a render texture or as a single textured quad on the current target. The first
 * request creates a record holding one material, and the slots found from it are cached in
 * file-level variables. Decode blits and composite draws share that material, so each draw sets
 * the opacity and eye offset it needs before it runs. A failed lookup is cached too: it leaves an
 * empty slot, which the draw functions test before they touch the material. Nothing is locked, and
 * the release function clears the cache so that the next use starts again.
 */
#include "Modules/video/playback/VideoDecodePasses.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/BuiltinShaderSettings.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ScriptMapper.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TextConversion.h"

namespace
{
constexpr char kShaderName[] = "Hidden/VideoDecode";
constexpr char kCompositePassName[] = "Composite_RGBA_TO_RGBA";
// The order must match VideoDecodePass, because the table is filled and read by that enum's
// values.
constexpr const char* kPassNames[kVideoDecodePassCount] = {"YCbCr_TO_RGB1", "YCbCrA_TO_RGBAFull", "YCbCrA_TO_RGBA", "Flip_RGBA_To_RGBA",
    "Flip_RGBASplit_To_RGBA", "Flip_SemiPlanarYCbCr_To_RGB1", "Flip_SemiPlanarYCbCrA_To_RGBA"};
// The immediate-mode primitive of a quad list.
constexpr int kImmediateQuads = 2;

// The shader's slot of the built-in shader settings and the material made for it.
struct DecodeMaterialRecord
{
    BuiltinShaderSettings settings;
    Material* material = nullptr;
};

// Null until the first lookup. It owns the material that the filled slots below point to.
DecodeMaterialRecord* s_Record = nullptr;
VideoDecodePassSlot s_Passes[kVideoDecodePassTableSize];
// Tells "not looked up yet" from "looked up and not found", which an empty slot alone cannot show.
bool s_PassesFilled = false;
VideoDecodePassSlot s_Composite;
bool s_CompositeFilled = false;

void LogVideoError(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1, 0);
}

// Creates the record on the first call and returns the same one afterwards, even when the shader
// or material was not found. The errors below are therefore logged once, not on every draw, and
// the lookup is not tried again until the resources are released.
DecodeMaterialRecord& Record()
{
    if (s_Record != nullptr)
        return *s_Record;
    s_Record = QUARN_NEW(DecodeMaterialRecord, kMemVideo)();
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString(kShaderName)) : nullptr;
    // Settings refer to the shader by instance ID, with 0 standing for no shader.
    s_Record->settings.m_Shader = shader != nullptr ? shader->GetInstanceID() : 0;
    s_Record->settings.m_Mode = 1;
    s_Record->settings.GetOrCreateMaterial(&s_Record->material, 1);
    Material* material = s_Record->material;
    if (material == nullptr)
        LogVideoError(FormatString("Could not find material %s", kShaderName));
    else if (material->GetShader() == nullptr)
        LogVideoError(FormatString("Material %s contains no shader.", kShaderName));
    else if (material->GetShader()->GetRuntimeShader() == nullptr)
        LogVideoError(FormatString("Shader %s in material %s contains no internal shader.", material->GetShader()->GetName(), kShaderName));
    return *s_Record;
}

// The slot of the named pass: searched in the first subshader, ignoring case.
VideoDecodePassSlot LookUpPass(const char* passName)
{
    // Each step down to the runtime shader may yield null, and all such cases end in the one error
    // and the empty slot at the bottom.
    Material* material = Record().material;
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    if (runtime != nullptr && runtime->GetSubShaderCount() > 0)
    {
        // The index returned counts within subshader 0, so whoever uses it must index the same
        // subshader, as DrawCompositeQuad does.
        const RuntimeSubShader& first = runtime->GetSubShader(0);
        for (size_t pass = 0; pass < first.passes.size(); ++pass)
            if (first.passes[pass] != nullptr && StrICmp(first.passes[pass]->name.c_str(), passName) == 0)
                return VideoDecodePassSlot{int32_t(pass), material};
    }
    LogVideoError(FormatString("Could not find video decode shader pass %s in shader %s", passName, shader != nullptr ? shader->GetName() : "<not found>"));
    return VideoDecodePassSlot{};
}

// This and the name functions below build their property name on the first call and keep it, so
// nothing is constructed during static initialisation.
const FastPropertyName& MainTexName()
{
    static const FastPropertyName s_Name("_MainTex");
    return s_Name;
}

const FastPropertyName& SecondTexName()
{
    static const FastPropertyName s_Name("_SecondTex");
    return s_Name;
}

const FastPropertyName& ThirdTexName()
{
    static const FastPropertyName s_Name("_ThirdTex");
    return s_Name;
}

const FastPropertyName& AlphaParamName()
{
    static const FastPropertyName s_Name("_AlphaParam");
    return s_Name;
}

const FastPropertyName& RightEyeOffsetName()
{
    static const FastPropertyName s_Name("_RightEyeUVOffset");
    return s_Name;
}

// Turns both an index out of range and a pass that was not found into null, so the blit functions
// need a single test and leave the material unchanged on failure.
const VideoDecodePassSlot* UsableSlot(int32_t pass)
{
    const VideoDecodePassSlot* slot = GetVideoDecodePass(pass);
    return slot != nullptr && slot->material != nullptr && slot->passIndex >= 0 ? slot : nullptr;
}

// Runs the pass over the whole target with the source as "_MainTex"; the active render
// texture is restored afterwards.
void BlitThroughPass(const VideoDecodePassSlot& slot, Texture* source, RenderTexture* target, const float scale[2], const float offset[2])
{
    Material& material = *slot.material;
    // A composite draw may have left another opacity or eye offset on the shared material, so both
    // are put back to neutral before a decode blit.
    material.SetFloat(AlphaParamName().index, 1.0f);
    const float noOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    material.SetVector(RightEyeOffsetName().index, noOffset);
    // The blit covers the whole target, so its old contents need not be kept. A null target has
    // nothing to discard.
    if (target != nullptr)
        target->DiscardContents();
    RenderTexture* previous = RenderTexture::GetActive(0);
    if (ShaderPassContext* context = GetDefaultPassContextPtr())
        BlitWithMaterial(*context, source, target, 0, material, slot.passIndex, kBlitSetRenderTarget, -1, scale, offset);
    RenderTexture::SetActive(previous, 0, -1, 0, 0);
}

// Entries 7 and 8 of the table back to empty, each time a scene has loaded.
void ResetSpareDecodePasses()
{
    // Both entries lie past kVideoDecodePassCount, so the seven decode passes are untouched and
    // GetVideoDecodePass never hands these two out.
    s_Passes[7] = VideoDecodePassSlot{};
    s_Passes[8] = VideoDecodePassSlot{};
}

constexpr float kUnitScale[2] = {1.0f, 1.0f};
constexpr float kNoOffset[2] = {0.0f, 0.0f};
} // namespace

// The pointer leads into the static table and stays valid, but the entry it shows is emptied by
// ReleaseVideoDecodeResources.
const VideoDecodePassSlot* GetVideoDecodePass(int32_t index)
{
    if (index < 0 || index >= kVideoDecodePassCount)
        return nullptr;
    if (!s_PassesFilled)
    {
        // Set before the loop, so passes that are missing are not searched for and logged again on
        // later calls.
        s_PassesFilled = true;
        for (int32_t pass = 0; pass < kVideoDecodePassCount; ++pass)
            s_Passes[pass] = LookUpPass(kPassNames[pass]);
    }
    return &s_Passes[index];
}

bool HasVideoDecodeMaterial()
{
    // Index 0 is always in range, so the pointer cannot be null. A slot gets its material only
    // when its pass was found, so a missing first pass also gives false.
    return GetVideoDecodePass(0)->material != nullptr;
}

bool BlitVideoPlanes(int32_t pass, Texture* luma, Texture* second, Texture* third, RenderTexture* target)
{
    const VideoDecodePassSlot* slot = UsableSlot(pass);
    if (slot == nullptr)
        return false;
    // Relies on the enum order: passes 0 to 2 take three separate planes, while the later ones
    // leave the third texture as it was.
    if (pass <= kVideoDecodeYCbCrAToRGBA)
        slot->material->SetTexture(ThirdTexName().index, third);
    slot->material->SetTexture(SecondTexName().index, second);
    BlitThroughPass(*slot, luma, target, kUnitScale, kNoOffset);
    return true;
}

bool BlitVideoRGBA(int32_t pass, Texture* source, RenderTexture* target, const float scale[2], const float offset[2])
{
    const VideoDecodePassSlot* slot = UsableSlot(pass);
    if (slot == nullptr)
        return false;
    BlitThroughPass(*slot, source, target, scale, offset);
    return true;
}

bool BlitVideoTwoPlanes(int32_t pass, Texture* source, Texture* second, RenderTexture* target)
{
    return BlitVideoTwoPlanesScaled(pass, source, second, target, kUnitScale, kNoOffset);
}

bool BlitVideoTwoPlanesScaled(int32_t pass, Texture* source, Texture* second, RenderTexture* target, const float scale[2],
    const float offset[2])
{
    const VideoDecodePassSlot* slot = UsableSlot(pass);
    if (slot == nullptr)
        return false;
    slot->material->SetTexture(SecondTexName().index, second);
    BlitThroughPass(*slot, source, target, scale, offset);
    return true;
}

VideoCompositeQuad LayoutVideoComposite(int32_t layout, float s0, float t0, float s1, float t1)
{
    VideoCompositeQuad quad{s0, t0, s1, t1, {0.0f, 0.0f}};
    if (layout == 1)
    {
        // With s from 0.25 to 0.75 the offset is 0.25, so the left eye shows 0.25 to 0.5 and the
        // right eye, shifted by the offset, 0.5 to 0.75.
        quad.rightEyeOffset[0] = (s1 - s0) * 0.5f;
        quad.s1 = s0 + quad.rightEyeOffset[0];
    }
    else if (layout == 2)
    {
        // Negative because the left eye takes the upper half of the t range. With t from 0 to 1
        // the offset is -0.5 and t0 becomes 0.5: the left eye shows 0.5 to 1, the right eye 0 to
        // 0.5.
        quad.rightEyeOffset[1] = (t1 - t0) * -0.5f;
        quad.t0 = t0 - quad.rightEyeOffset[1];
    }
    return quad;
}

void PrepareVideoComposite()
{
    Record();
    if (!s_CompositeFilled)
    {
        s_CompositeFilled = true;
        s_Composite = LookUpPass(kCompositePassName);
        // A full list logs its own message and refuses the entry.
        CallbackRegistry::EventCallbacks& sceneLoaded = GetGlobalCallbacks().sceneLoadCompleted;
        // The callback list outlives this cache, so the check keeps the function from being
        // entered twice.
        if (!sceneLoaded.IsRegistered(&ResetSpareDecodePasses))
            sceneLoaded.Register(&ResetSpareDecodePasses);
    }
}

namespace
{
// Position and the first texture coordinate of the immediate vertex, as a blit's quad.
constexpr int32_t kCompositeQuadChannels = (1 << 0) | (1 << 3);

// One quad of the composite pass with the texture coordinates of its corners (x0 y0,
// x0 y1, x1 y1, x1 y0), on the current target.
void DrawCompositeQuad(Texture* texture, float alpha, const float rightEye[4], float x0, float y0, float x1, float y1, float z, const float uv[8])
{
    // Makes the first draw work without a separate set-up call; later calls only test the cached
    // state.
    PrepareVideoComposite();
    Material* material = s_Composite.material;
    GfxDevice* device = GetGfxDevice();
    ShaderPassContext* context = GetDefaultPassContextPtr();
    if (material == nullptr || s_Composite.passIndex < 0 || device == nullptr || context == nullptr)
        return;
    material->SetTexture(MainTexName().index, texture);
    material->SetFloat(AlphaParamName().index, alpha);
    material->SetVector(RightEyeOffsetName().index, rightEye);
    Shader* shader = material->GetShader();
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    // Checks the cached index against the shader's present pass list before it is used as a
    // subscript.
    if (runtime != nullptr && runtime->GetSubShaderCount() > 0 && size_t(s_Composite.passIndex) < runtime->GetSubShader(0).passes.size())
    {
        RuntimePass* pass = runtime->GetSubShader(0).passes[size_t(s_Composite.passIndex)];
        const int32_t channels = material->SetPassWithShader(pass, *context, shader, s_Composite.passIndex, true);
        // A result of -1 means the pass was not set up, so no quad is issued.
        if (channels != -1)
        {
            // The quad is drawn with its position and the picture's coordinates, as a
            // blit is: the pass names its position alone, and without the coordinates
            // every pixel would come from the picture's first texel.
            device->ImmediateBegin(kImmediateQuads, kCompositeQuadChannels);
            device->ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
            // Immediate mode applies the current coordinate to the next vertex, so each coordinate
            // must come before its corner.
            device->ImmediateTexCoordAll(uv[0], uv[1], 0.0f);
            device->ImmediateVertex(x0, y0, z);
            device->ImmediateTexCoordAll(uv[2], uv[3], 0.0f);
            device->ImmediateVertex(x0, y1, z);
            device->ImmediateTexCoordAll(uv[4], uv[5], 0.0f);
            device->ImmediateVertex(x1, y1, z);
            device->ImmediateTexCoordAll(uv[6], uv[7], 0.0f);
            device->ImmediateVertex(x1, y0, z);
            device->ImmediateEnd();
        }
    }
    // Runs even when nothing was drawn, so the long-lived material does not go on referring to the
    // caller's texture.
    material->SetTexture(MainTexName().index, nullptr);
}
} // namespace

bool DrawVideoComposite(Texture* texture, int32_t layout, float x0, float y0, float x1, float y1, float z, float s0, float t0,
    float s1, float t1, float alpha)
{
    const VideoCompositeQuad quad = LayoutVideoComposite(layout, s0, t0, s1, t1);
    const float rightEye[4] = {quad.rightEyeOffset[0], quad.rightEyeOffset[1], 0.0f, 0.0f};
    // Corner order must match the vertex order in DrawCompositeQuad: x0 y0, x0 y1, x1 y1, x1 y0.
    const float uv[8] = {quad.s0, quad.t0, quad.s0, quad.t1, quad.s1, quad.t1, quad.s1, quad.t0};
    DrawCompositeQuad(texture, alpha, rightEye, x0, y0, x1, y1, z, uv);
    return true;
}

bool DrawVideoCompositeCell(Texture* texture, float uMin, float vMin, float uMax, float vMax, const float orientation[4])
{
    const float corners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    float uv[8];
    for (int32_t i = 0; i < 4; ++i)
    {
        const float x = corners[i][0];
        const float y = corners[i][1];
        // For the cell (0.5, 0)-(1, 0.5) and orientation (0, 1, 1, 0), the corner (0, 1) gives u =
        // 0.5 + 1 * 0.5 = 1 and v = 0 + 0 * 0.5 = 0, so the axes are swapped within the cell.
        uv[2 * i] = uMin + (orientation[0] * x + orientation[1] * y) * (uMax - uMin);
        uv[2 * i + 1] = vMin + (orientation[2] * x + orientation[3] * y) * (vMax - vMin);
    }
    const float noShift[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    DrawCompositeQuad(texture, 1.0f, noShift, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, uv);
    return true;
}

void ReleaseVideoDecodeResources()
{
    if (s_Record != nullptr)
    {
        // The material goes first, since the record holds the pointer to it.
        DeleteObject(s_Record->material);
        QuarnDelete(s_Record, kMemVideo);
        s_Record = nullptr;
    }
    // Slots hold plain pointers to the material just destroyed, so they are emptied even though
    // the flags below force a new lookup.
    for (VideoDecodePassSlot& slot : s_Passes)
        slot = VideoDecodePassSlot{};
    s_Composite = VideoDecodePassSlot{};
    GetGlobalCallbacks().sceneLoadCompleted.Unregister(&ResetSpareDecodePasses);
    s_PassesFilled = false;
    s_CompositeFilled = false;
}
