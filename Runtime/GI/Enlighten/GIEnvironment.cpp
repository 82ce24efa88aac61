/*
 * Turns the scene's ambient settings into a linear float cube for the GI solver, and into a hash
 * that tells whether that cube would come out different. The capture picks one source: a skybox
 * drawn face by face into a temporary target, three ambient colours laid out over the faces, or a
 * single colour. Drawn and three-colour faces pass through an ARGB image and the shared texel
 * conversion, while the single colour is written straight to the buffer. The hash takes the same
 * branches from the same settings, so an input added to one side has to be added to the other.
 * Both sides read the global render settings afresh on each call.
 */
#include "Runtime/GI/Enlighten/GIEnvironment.h"

#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/cameras/CameraStandaloneRender.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/legacy-effects/SkyboxDrawing.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/TextureSettings.h"
#include "Runtime/utilities/SpookyHash.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstring>

namespace
{
// Any mode other than these two takes the single sky colour path, in the capture and in the hash
// alike.
constexpr int32_t kAmbientSkybox = 0;
constexpr int32_t kAmbientTrilight = 1;
// Both formats hold four channels to a pixel with alpha first, which the conversion relies on when
// it reads colour channel c at c + 1.
constexpr int32_t kEnvironmentImageARGB32 = 5;
constexpr int32_t kEnvironmentImageARGBFloat = 6;
constexpr int32_t kEnvironmentHashSalt = 0x0C02D526;

// The view rotation of each cube face (rows of the basis) and, for six-sided skyboxes,
// the pass that draws it.
const Vector3f kEnvironmentFaceBasis[6][3] = {
    {Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
    {Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
    {Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
    {Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
};
// Indexed by cube face, so +X is drawn with pass 2 and +Z with pass 0. It is used only for
// materials with exactly six passes.
const int32_t kEnvironmentFacePass[6] = {2, 3, 4, 5, 0, 1};

// The hash is both the seed and the result, so each call folds new bytes into all that went
// before. The order and the grouping of calls are therefore part of the value: swapping two calls
// changes the hash.
void Chain(Hash128& hash, const void* bytes, size_t length)
{
    SpookyHash::Hash128(bytes, length, &hash.u64[0], &hash.u64[1]);
}

// The cast truncates toward zero after the half is added: 0.7071 gives 707, 0.70712 gives 707 as
// well, and -1.0 gives -999. Differences well below a thousandth thus mostly leave the hash alone.
int32_t Quantize(float value)
{
    return int32_t(value * 1000.0f + 0.5f);
}

ColorRGBA ToLinear(const ColorRGBA& color)
{
    return ColorRGBA(GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a);
}

// Null when no material is set, when the id finds nothing, or when the object found is not a
// Material. Callers take null as the cue to use the sky colour instead.
Material* SkyboxMaterialOf(const RenderSettings& settings)
{
    if (settings.m_SkyboxMaterial == 0)
        return nullptr;
    return dynamic_cast<Material*>(FindObjectByInstanceID(settings.m_SkyboxMaterial, true));
}

// Local -Z turned into world space points back toward the light, against the way it shines.
// Without a sun or its transform the unrotated (0, 0, -1) stands in. Drawing and hashing share
// this function, so the direction hashed is the one the shader is given.
Vector3f SunDirectionOf(const RenderSettings& settings)
{
    Light* sun = settings.GetSun();
    Transform* transform = sun != nullptr && sun->GetGameObjectPtr() != nullptr ? sun->GetGameObjectPtr()->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->TransformDirection(Vector3f(0.0f, 0.0f, -1.0f)) : Vector3f(0.0f, 0.0f, -1.0f);
}

// Face f's texels: channel c of pixel p read through the reader, in ARGB order.
template<typename Read>
void ConvertFace(float intensity, const ImageReference& face, int32_t faceIndex, float* buffer, bool gammaInput, Read read)
{
    // The face is taken to be square: its width serves as the height too and sets the offset into
    // the cube. With n = 16, face 2 starts at float 2 x 16 x 16 x 4 = 2048.
    const int32_t n = face.GetWidth();
    float* out = buffer + size_t(faceIndex) * size_t(n) * size_t(n) * 4;
    for (int32_t y = 0; y < n; ++y)
    {
        const uint8_t* row = face.GetRowPtr(y);
        for (int32_t x = 0; x < n; ++x, out += 4)
        {
            for (int32_t c = 0; c < 3; ++c)
            {
                const float v = read(row, x, c + 1);
                // The intensity is applied to the gamma-encoded value on both paths, so linear
                // input is encoded first and decoded again after scaling. An encoded 0.5 at
                // intensity 2 becomes 1.0 and stays 1.0 in linear, where decoding first and then
                // doubling would give about 0.43.
                out[c] = gammaInput ? GammaToLinearSpace(v * intensity) : GammaToLinearSpace(LinearToGammaSpace(v) * intensity);
            }
            out[3] = 1.0f;
        }
    }
}
} // namespace

bool FillCubemapWithColor(const ColorRGBA& color, int32_t faceSize, float* buffer)
{
    const ColorRGBA linear = ToLinear(color);
    const float texel[4] = {linear.r, linear.g, linear.b, linear.a};
    // Counts texels, not floats: a face size of 16 gives 6 x 256 = 1536 texels, so the buffer must
    // hold 6144 floats.
    const size_t count = size_t(6) * size_t(faceSize) * size_t(faceSize);
    for (size_t i = 0; i < count; ++i)
        memcpy(buffer + i * 4, texel, sizeof(texel));
    return true;
}

void ConvertFaceFloatToLinear(float intensity, const ImageReference& face, int32_t faceIndex, float* buffer, bool gammaInput)
{
    ConvertFace(intensity, face, faceIndex, buffer, gammaInput, [](const uint8_t* row, int32_t x, int32_t channel) {
        float v;
        // Copied out bytewise because the row is a byte pointer; a pixel is 16 bytes, so channel 1
        // of pixel 2 is at byte 36.
        memcpy(&v, row + (size_t(x) * 4 + size_t(channel)) * sizeof(float), sizeof(float));
        return v;
    });
}

void ConvertFaceBytesToLinear(float intensity, const ImageReference& face, int32_t faceIndex, float* buffer, bool gammaInput)
{
    // The factor is 1/255, taking byte 255 to 1.0. Byte input cannot carry more than 1.0 before
    // the intensity is applied.
    ConvertFace(intensity, face, faceIndex, buffer, gammaInput,
        [](const uint8_t* row, int32_t x, int32_t channel) { return float(row[size_t(x) * 4 + size_t(channel)]) * 0.003921569f; });
}

bool RenderSkyboxToCubemap(float intensity, Material* material, int32_t faceSize, float* buffer)
{
    GfxDevice* device = GetGfxDevice();
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (device == nullptr || pool == nullptr || globals == nullptr || material == nullptr || buffer == nullptr || faceSize <= 0)
        return false;
    bool beganFrame = false;
    // The caller may already be inside a frame. Only a frame begun here is ended here, and every
    // return below this point has to keep that pairing.
    if (!device->IsInsideFrame())
    {
        device->BeginFrame();
        beganFrame = true;
    }
    if (!device->IsValidState())
    {
        if (beganFrame)
            device->EndFrame();
        return false;
    }
    constexpr int32_t kHalfFloatTarget = 2;
    constexpr int32_t kByteTarget = 0;
    constexpr int32_t kDepthSetting = 1;
    RenderTexture* target = nullptr;
    int32_t imageFormat = kEnvironmentImageARGB32;
    // Half floats are preferred because they keep sky values above 1, and they are read back as
    // full floats. The byte target is used when the format is not supported and also when the pool
    // has no such buffer to give, so imageFormat must be set together with the target.
    if (GetGraphicsCaps().supportsRenderTextureFormat[kHalfFloatTarget])
    {
        target = pool->GetTempBufferFromFlags(faceSize, faceSize, kDepthSetting, kHalfFloatTarget, 0, 0, 1, 0);
        imageFormat = kEnvironmentImageARGBFloat;
    }
    if (target == nullptr)
    {
        target = pool->GetTempBufferFromFlags(faceSize, faceSize, kDepthSetting, kByteTarget, 0, 0, 1, 0);
        imageFormat = kEnvironmentImageARGB32;
    }
    if (target == nullptr)
    {
        if (beganFrame)
            device->EndFrame();
        return false;
    }

    // Saved before the target, matrices and light values are touched, so that the caller's camera
    // state can be put back after the last face.
    SavedCameraRenderState savedState;
    savedState.Save(*globals);
    Image image(faceSize, faceSize, TextureFormat(imageFormat));
    RenderTexture::SetActive(target, 0, -1, 0, 0);
    const bool invertCulling = device->GetInvertCulling();
    device->SetInvertCulling(true);
    Matrix4x4f projection;
    // A 90 degree square view covers exactly one cube face, so the six views meet at the edges
    // with no gap or overlap.
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 10.0f);
    device->SetProjectionMatrix(projection);

    const RenderSettings& settings = GetRenderSettings();
    const Vector3f sun = SunDirectionOf(settings);
    auto& builtins = device->GetBuiltinParamValues();
    int32_t direction = 34;
    int32_t color = 35;
    FindBuiltinVector("_WorldSpaceLightPos0", &direction);
    FindBuiltinVector("_LightColor0", &color);
    builtins.SetVector(direction, sun.x, sun.y, sun.z, 0.0f);
    // The shader gets the sun's direction but a black light colour, so a skybox that scales its
    // sun by this colour adds none of it to the cube.
    builtins.SetVector(color, 0.0f, 0.0f, 0.0f, 0.0f);
    builtins.changed = true;

    // Decides how the pixels read back are interpreted: as gamma-encoded for an sRGB target or a
    // gamma-space project, otherwise as linear. A wrong choice would shift the brightness of the
    // whole cube.
    const bool gammaInput = target->IsSRGBEffective() || GetActiveColorSpace() == kGammaColorSpace;
    const bool sixSided = material->GetPassCount() == 6;
    for (int32_t face = 0; face < 6; ++face)
    {
        Matrix4x4f view;
        view.SetBasisTransposed(kEnvironmentFaceBasis[face][0], kEnvironmentFaceBasis[face][1], kEnvironmentFaceBasis[face][2]);
        device->SetViewMatrix(view);
        // One target serves all six faces, so without the clear, pixels the skybox leaves undrawn
        // would show the previous face. For the same reason the readback has to happen inside the
        // loop.
        device->Clear(7, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
        if (sixSided)
            DrawSkyboxMaterialPass(material, kEnvironmentFacePass[face]);
        else
            DrawSkyboxMaterial(material);
        device->ReadbackImage(image.AsPixelBuffer(), 0, 0, faceSize, faceSize, 0, 0);
        // Every device hands the rows over bottom first, a target drawn with the
        // projection inverted (the Vulkan device's render textures) too: the face is
        // turned upside down on each of them alike.
        image.FlipImageY();
        // The converter must match the format the image was created with, since a pixel is 16
        // bytes in one and 4 in the other.
        if (imageFormat == kEnvironmentImageARGBFloat)
            ConvertFaceFloatToLinear(intensity, image, face, buffer, gammaInput);
        else
            ConvertFaceBytesToLinear(intensity, image, face, buffer, gammaInput);
    }

    device->SetInvertCulling(invertCulling);
    savedState.Restore(*globals);
    // The target is released only after the last readback, because the pool may then hand it to
    // someone else. The frame, if begun here, is closed last.
    pool->ReleaseTempBuffer(target);
    if (beganFrame)
        device->EndFrame();
    return true;
}

bool CaptureEnvironmentCubemap(int32_t faceSize, float* buffer)
{
    if (buffer == nullptr)
        return false;
    const RenderSettings& settings = GetRenderSettings();
    if (settings.m_AmbientMode == kAmbientSkybox)
    {
        // Skybox mode without a usable material drops through to the sky colour at the end. A
        // skybox that fails to draw does not: its false is returned to the caller.
        if (Material* material = SkyboxMaterialOf(settings))
            return RenderSkyboxToCubemap(settings.m_AmbientIntensity, material, faceSize, buffer);
    }
    else if (settings.m_AmbientMode == kAmbientTrilight)
    {
        // In the cube's face order +X, -X, +Y, -Y, +Z, -Z: the sky colour fills the top, the
        // ground colour the bottom and the equator colour the four sides.
        const ColorRGBA* faces[6] = {&settings.m_AmbientEquatorColor, &settings.m_AmbientEquatorColor, &settings.m_AmbientSkyColor,
            &settings.m_AmbientGroundColor, &settings.m_AmbientEquatorColor, &settings.m_AmbientEquatorColor};
        Image image(faceSize, faceSize, TextureFormat(kEnvironmentImageARGB32));
        for (int32_t face = 0; face < 6; ++face)
        {
            const ColorRGBA& c = *faces[face];
            // The colour goes through 8 bits per channel before it is made linear, so it is
            // limited to 256 steps. The ambient intensity plays no part here, which is why the
            // hash leaves it out for this mode.
            image.ClearImage(ColorRGBA32(c), 3);
            ConvertFaceBytesToLinear(1.0f, image, face, buffer, true);
        }
        return true;
    }
    return FillCubemapWithColor(settings.m_AmbientSkyColor, faceSize, buffer);
}

// The order counts: exchanging a and b gives a different hash. The seed is copied and stays
// unchanged.
Hash128 CombineHash128(const Hash128& seed, const Hash128& a, const Hash128& b)
{
    Hash128 hash = seed;
    Chain(hash, a.bytes, 16);
    Chain(hash, b.bytes, 16);
    return hash;
}

Hash128 HashVector3Quantized(float x, float y, float z)
{
    const int32_t values[3] = {Quantize(x), Quantize(y), Quantize(z)};
    Hash128 hash;
    Chain(hash, values, sizeof(values));
    return hash;
}

Hash128 ComputeMaterialHash(const Material* material)
{
    if (material == nullptr)
        return Hash128();
    const MaterialSavedProperties& properties = material->GetSavedProperties();
    // Per-call scratch, freed before return.
    dynamic_array<Hash128> hashes(kMemTempAlloc);
    hashes.reserve(properties.texEnvs.size() + properties.floats.size() + properties.colors.size());
    // The property's name is hashed rather than its id, so the result does not depend on how ids
    // were numbered.
    auto named = [](int32_t id) {
        Hash128 hash;
        const char* name = FastPropertyName::GetNameOf(id);
        Chain(hash, name, strlen(name));
        return hash;
    };
    // An empty texture slot still adds its name, scale and offset; the sampling settings join only
    // when the texture is found.
    for (const auto& [id, texEnv] : properties.texEnvs)
    {
        Hash128 hash = named(id);
        Chain(hash, texEnv.scale, sizeof(texEnv.scale));
        Chain(hash, texEnv.offset, sizeof(texEnv.offset));
        const Texture* texture = texEnv.texture != 0 ? dynamic_cast<Texture*>(FindObjectByInstanceID(texEnv.texture, true)) : nullptr;
        if (texture != nullptr)
        {
            const GLTextureSettings& settings = texture->GetSettings();
            const int32_t sampling[4] = {settings.m_WrapU, settings.m_WrapV, settings.m_WrapW, settings.m_FilterMode};
            // Chained one value at a time; hashing the array in one call would give another
            // result.
            for (int32_t value : sampling)
                Chain(hash, &value, sizeof(value));
        }
        hashes.push_back(hash);
    }
    for (const auto& [id, value] : properties.floats)
    {
        Hash128 hash = named(id);
        Chain(hash, &value, sizeof(value));
        hashes.push_back(hash);
    }
    for (const auto& [id, color] : properties.colors)
    {
        Hash128 hash = named(id);
        const float rgba[4] = {color.r, color.g, color.b, color.a};
        Chain(hash, rgba, sizeof(rgba));
        hashes.push_back(hash);
    }
    // Each property was hashed on its own, so sorting the hashes removes the effect of storage
    // order before they are joined into one.
    std::sort(hashes.begin(), hashes.end(),
        [](const Hash128& a, const Hash128& b) { return a.u64[0] != b.u64[0] ? a.u64[0] < b.u64[0] : a.u64[1] < b.u64[1]; });
    Hash128 hash;
    Chain(hash, hashes.data(), hashes.size() * sizeof(Hash128));
    const uint32_t lightmapFlags = material->GetLightmapFlags();
    Chain(hash, &lightmapFlags, sizeof(lightmapFlags));
    const EngineString& keywords = material->GetShaderKeywordString();
    Chain(hash, keywords.c_str(), keywords.size());
    const int32_t colorSpace = GetActiveColorSpace();
    Chain(hash, &colorSpace, sizeof(colorSpace));
    LightmapSettings* lightmaps = GetLightmapSettingsOrNull();
    // Without lightmap settings the neutral boost of 1 is hashed, the same as for a scene whose
    // boost is 1.
    const float albedoBoost = lightmaps != nullptr ? GetWritableDynamicGISettings(*lightmaps).m_AlbedoBoost : 1.0f;
    Chain(hash, &albedoBoost, sizeof(albedoBoost));
    return hash;
}

Hash128 ComputeEnvironmentHash()
{
    const RenderSettings& settings = GetRenderSettings();
    Hash128 hash;
    // Null in skybox mode without a material, which sends the hash to the sky colour branch just
    // as the capture falls back to that colour.
    Material* skybox = settings.m_AmbientMode == kAmbientSkybox ? SkyboxMaterialOf(settings) : nullptr;
    if (skybox != nullptr)
    {
        const Vector3f sun = SunDirectionOf(settings);
        hash = CombineHash128(ComputeMaterialHash(skybox), Hash128(), HashVector3Quantized(sun.x, sun.y, sun.z));
        // Only the skybox capture scales by the intensity, so only this branch hashes it.
        Chain(hash, &settings.m_AmbientIntensity, sizeof(float));
    }
    else if (settings.m_AmbientMode == kAmbientTrilight)
    {
        for (const ColorRGBA* color : {&settings.m_AmbientSkyColor, &settings.m_AmbientEquatorColor, &settings.m_AmbientGroundColor})
        {
            const ColorRGBA linear = ToLinear(*color);
            const float rgba[4] = {linear.r, linear.g, linear.b, linear.a};
            Chain(hash, rgba, sizeof(rgba));
        }
    }
    else
    {
        const ColorRGBA& sky = settings.m_AmbientSkyColor;
        // Black adds nothing, leaving the zero hash for the mode to be chained onto; alpha is not
        // looked at in this test.
        if (sky.r != 0.0f || sky.g != 0.0f || sky.b != 0.0f)
        {
            const ColorRGBA linear = ToLinear(sky);
            const float rgba[4] = {linear.r, linear.g, linear.b, linear.a};
            Chain(hash, rgba, sizeof(rgba));
        }
    }
    // The mode keeps apart settings that share a colour, such as skybox mode without a material
    // and a flat colour mode. It is hashed as the bytes of a float, so mode 1 goes in as 1.0f;
    // hashing the integer would change the result.
    const float mode = float(settings.m_AmbientMode);
    Chain(hash, &mode, sizeof(mode));
    const int32_t salt = kEnvironmentHashSalt;
    Chain(hash, &salt, sizeof(salt));
    return hash;
}
