/*
 * Builds a fixed table of small textures once and hands them out by index, by role or by texture
 * dimension. InitializeBuiltinTextures drives the work: 2D textures are produced as hidden
 * objects, filled texel by texel by a generator function and then applied, while cubemaps and
 * volumes are filled with one byte value. The device IDs of slots 0 to 6 then go into the default
 * TexEnv records, so those slots have to be filled first. The getters just read the table.
 */
#include "Runtime/textures/BuiltinTextures.h"

#include "Runtime/GfxDevice/GfxPropertyValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/textures/LightAttenuation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/CubemapArray.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/TexEnv.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kBuiltinFlatHideFlags = 125;
constexpr int32_t kBuiltinHideFlags = 61;
constexpr int32_t kFormatRGBA32 = 4;
constexpr int32_t kFormatAlpha8 = 1;
constexpr int32_t kFormatR16 = 9;

// Slots 0 to 6 double as texture dimension numbers, so the enum values 1 to 6 can't be renumbered
// without breaking the loops and lookups that index by dimension. Clearing a slot destroys no
// object.
Texture* s_BuiltinTextures[kBuiltinTextureCount] = {};
TexEnv s_DefaultTexEnvs[7];
TexEnv s_MultisampleTexEnv;
bool s_BuiltinTexturesCreated = false;
// The random rotations' xorshift state, seed 0 expanded; it lives for the process so
// that a second set continues the sequence.
uint32_t s_RotationState[4] = {0, 1, 0x6C078966u, 0x714ACB3Fu};

template<typename T>
T* ProduceBuiltinTexture(int32_t hideFlags)
{
    T* texture = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    texture->Awake(kAwakeComponentCreation);
    texture->SetHideFlags(uint32_t(hideFlags));
    return texture;
}

uint8_t Quantize8(float value)
{
    // Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128 and 1.0 gives 255. The input has to
    // lie in 0 to 1, because the cast keeps only the low byte: 1.01 would give 258 and wrap to 2.
    return uint8_t(int32_t(value * 255.0f + 0.5f));
}

uint16_t Quantize16(float value)
{
    return uint16_t(int32_t(value * 65535.0f + 0.5f));
}

void SetSolid(uint8_t* texel, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    texel[0] = r;
    texel[1] = g;
    texel[2] = b;
    texel[3] = a;
}

void WhitePixel(Texture2D&, uint8_t* texel, int32_t, int32_t, int32_t, int32_t)
{
    SetSolid(texel, 255, 255, 255, 255);
}
void BlackPixel(Texture2D&, uint8_t* texel, int32_t, int32_t, int32_t, int32_t)
{
    SetSolid(texel, 0, 0, 0, 0);
}
void RedPixel(Texture2D&, uint8_t* texel, int32_t, int32_t, int32_t, int32_t)
{
    SetSolid(texel, 255, 0, 0, 0);
}
void GreyPixel(Texture2D&, uint8_t* texel, int32_t, int32_t, int32_t, int32_t)
{
    SetSolid(texel, 127, 127, 127, 127);
}
void DefaultPixel(Texture2D&, uint8_t* texel, int32_t, int32_t, int32_t, int32_t)
{
    SetSolid(texel, 128, 128, 128, 128);
}
void NormalMapPixel(Texture2D&, uint8_t* texel, int32_t, int32_t, int32_t, int32_t)
{
    SetSolid(texel, 127, 127, 255, 255);
}
void RampPixel(Texture2D&, uint8_t* texel, int32_t x, int32_t, int32_t, int32_t)
{
    const uint8_t value = uint8_t(x);
    SetSolid(texel, value, value, value, value);
}

// One minus the squared distance from the centre, and 0 outside the unit circle. The half-texel
// offset keeps it symmetric: at width 64, columns 31 and 32 give u = -0.5 / 32 and 0.5 / 32, so
// the four middle texels all reach 255. Both sides must be at least 2, or a half of 0 is divided
// by.
void HaloPixel(Texture2D&, uint8_t* texel, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t halfWidth = width / 2;
    const int32_t halfHeight = height / 2;
    const float u = (float(x - halfWidth) + 0.5f) / float(halfWidth);
    const float v = (float(y - halfHeight) + 0.5f) / float(halfHeight);
    const float d = u * u + v * v;
    *texel = d > 1.0f ? 0 : Quantize8(1.0f - d);
}

// The last column is forced to 0 whatever the curve gives there, so with clamped sampling
// everything past the end reads as no light. Other columns use x / width: column 512 of 1024 asks
// the curve for 0.5.
float AttenuationAt(int32_t x, int32_t width)
{
    return x == width - 1 ? 0.0f : ComputeLightAttenuation(float(x) / float(width));
}

void AttenuationPixel(Texture2D&, uint8_t* texel, int32_t x, int32_t, int32_t width, int32_t)
{
    *texel = Quantize8(AttenuationAt(x, width));
}

void AttenuationPixel16(Texture2D&, uint16_t* texel, int32_t x, int32_t, int32_t width, int32_t)
{
    *texel = Quantize16(AttenuationAt(x, width));
}

// Packs a random 2D rotation (cos, -sin, sin, cos) into four bytes, moved from -1..1 to 0..1;
// angle 0 gives 255, 128, 128, 255. Each call advances the shared state by one step, so a texel's
// value depends on how many were filled before it.
void RandomRotationPixel(Texture2D&, uint8_t* texel, int32_t, int32_t, int32_t, int32_t)
{
    uint32_t* s = s_RotationState;
    const uint32_t t = s[0] ^ (s[0] << 11);
    s[0] = s[1];
    s[1] = s[2];
    s[2] = s[3];
    s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
    const float angle = float(s[3] & 0x7FFFFFu) * 1.19209304e-7f * 6.2831855f;
    const float c = std::cos(angle);
    const float sine = std::sin(angle);
    const auto q = [](float v) { return Quantize8(std::clamp(v, 0.0f, 1.0f)); };
    SetSolid(texel, q(0.5f * c + 0.5f), q(0.5f - 0.5f * sine), q(0.5f * sine + 0.5f), q(0.5f * c + 0.5f));
}

// Tabulates a specular power lobe: x sets the base n and y the value r that the exponent p comes
// from. The fourth root puts n = 0.5 at 0.0625 of the width, leaving most columns for n near 1,
// where a narrow lobe changes fastest.
float NHxRoughnessAt(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const float n = std::pow(float(x) / float(width - 1), 0.25f);
    // Dividing by height - 0.5 keeps r below 1: the last of 64 rows gives 63 / 63.5 = 0.992.
    const float r = float(y) / (float(height) - 0.5f);
    // The argument of log2 stays between 0.03 and 0.998, so the logarithm is never 0 and can be
    // divided by. It is negative, but squaring spec removes the sign; r = 0 leads to an exponent
    // near 3 million.
    const float spec = 10.0f / std::log2((1.0f - r) * 0.968f + 0.03f);
    const float p = spec * spec * 0.25f;
    float v = (p + 2.0f) / 6.2831855f * std::pow(n, p) / 445.72195f;
    v = std::clamp(v, 0.0f, 1.0f);
    if (v <= 0.0031308f)
        v *= 12.92f;
    else if (v < 1.0f)
        v = 1.055f * std::pow(v, 0.41666667f) - 0.055f;
    // Fades out the last column on the lowest rows, where n = 1 leaves v clamped at 1. With 64
    // rows this scales rows 0 to 3: row 0 by 0, row 1 by about 0.31.
    if (r <= 0.05f && x == width - 1)
        v *= r / 0.05f;
    return v;
}

void NHxRoughnessPixel(Texture2D&, uint8_t* texel, int32_t x, int32_t y, int32_t width, int32_t height)
{
    *texel = Quantize8(NHxRoughnessAt(x, y, width, height));
}

void NHxRoughnessPixel16(Texture2D&, uint16_t* texel, int32_t x, int32_t y, int32_t width, int32_t height)
{
    *texel = Quantize16(NHxRoughnessAt(x, y, width, height));
}

void Clamp(Texture& texture)
{
    GLTextureSettings& settings = texture.GetSettings();
    settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = kTexWrapClamp;
    texture.ApplySettings();
}

// Sets the texture up without writing pixels. The caller has to fill level 0 before it calls
// Apply, which uploads what is there at that moment.
Texture2D* ProduceBuiltinTexture2D(const char* name, int32_t width, int32_t height, int32_t format, int32_t colorSpace, bool mipChain,
    int32_t hideFlags)
{
    Texture2D* texture = ProduceBuiltinTexture<Texture2D>(hideFlags);
    texture->InitTexture(width, height, format, mipChain ? kTexInitMipChain : kTexInitNone, 1, -1, 0, 2);
    texture->SetStoredColorSpaceNoApply(colorSpace);
    if (name != nullptr)
        texture->SetName(name);
    texture->GetSettings().m_Aniso = 0;
    return texture;
}

// A hidden cubemap of 1 x 1 faces of one RGBA colour, clamped.
Cubemap* CreateSolidCubemap(const char* name, uint8_t value)
{
    Cubemap* cube = ProduceBuiltinTexture<Cubemap>(kBuiltinHideFlags);
    cube->InitTexture(1, 1, kFormatRGBA32, kTexInitNone, 6);
    cube->SetStoredColorSpaceNoApply(1);
    cube->SetName(name);
    // Unshared before the memset, so that no other holder of the same pixels is overwritten. The
    // fill includes alpha.
    cube->UnshareTextureData();
    if (SharedTextureData* data = cube->GetSharedTextureData())
        memset(data->GetData(), value, size_t(data->GetImagesSize()));
    cube->Apply(false, false);
    Clamp(*cube);
    return cube;
}

// The defaults of the volume and array dimensions: one texel (128, 128, 128, 128)
// per slice or face, kept readable.
template<typename T, typename... Size>
T* CreateDefaultVolume(const char* name, Size... size)
{
    T* texture = ProduceBuiltinTexture<T>(kBuiltinHideFlags);
    texture->InitTexture(size..., kFormatRGBA32, false);
    texture->SetStoredColorSpaceNoApply(1);
    texture->SetName(name);
    if (texture->GetPixelData() != nullptr)
        memset(texture->GetPixelData(), 128, size_t(texture->GetDataSize()));
    texture->Apply(false);
    return texture;
}

uint32_t TextureIDOf(const Texture* texture)
{
    return texture != nullptr ? uint32_t(texture->GetTextureID()) : 0u;
}

void ResetDefaultTexEnvs()
{
    for (TexEnv& record : s_DefaultTexEnvs)
        record = TexEnv();
}
} // namespace

// Writes into the unshared CPU data; the device sees nothing until Apply. Rows are taken as packed
// without gaps, since the pointer moves on by one texel at a time. Missing pixel data ends the
// call without an error.
void FillTextureFromGenerator(Texture2D& texture, PixelGenerator generator)
{
    const int32_t width = texture.GetDataWidth();
    const int32_t height = texture.GetDataHeight();
    texture.UnshareTextureData();
    const SharedTextureData* data = texture.GetSharedTextureData();
    uint8_t* texel = data != nullptr ? data->GetData() : nullptr;
    const int32_t format = data != nullptr ? data->m_Format : texture.GetTextureFormat();
    const uint32_t step = GetBytesPerPixel(format == -1 ? 5 : format);
    if (texel == nullptr)
        return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x, texel += step)
            generator(texture, texel, x, y, width, height);
}

// The format needs at least two bytes per texel: R16 gives a step of 2 / 2 = 1, while a one-byte
// format would give 0 and put every texel on the first.
void FillTextureFromGenerator16(Texture2D& texture, PixelGenerator16 generator)
{
    const int32_t width = texture.GetDataWidth();
    const int32_t height = texture.GetDataHeight();
    texture.UnshareTextureData();
    const SharedTextureData* data = texture.GetSharedTextureData();
    if (data == nullptr)
        return;
    // In whole 16-bit units.
    const uint32_t step = GetBytesPerPixel(data->m_Format) / 2;
    uint16_t* texel = reinterpret_cast<uint16_t*>(data->GetData());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x, texel += step)
            generator(texture, texel, x, y, width, height);
}

Texture2D* CreateBuiltinTexture2D(const char* name, int32_t width, int32_t height, int32_t format, PixelGenerator generator,
    int32_t colorSpace)
{
    Texture2D* texture = ProduceBuiltinTexture2D(name, width, height, format, colorSpace, false, kBuiltinFlatHideFlags);
    FillTextureFromGenerator(*texture, generator);
    texture->Apply(false, false);
    return texture;
}

Texture2D* CreateBuiltinTexture2D16(const char* name, int32_t width, int32_t height, int32_t format, PixelGenerator16 generator,
    int32_t colorSpace, bool mipChain)
{
    Texture2D* texture = ProduceBuiltinTexture2D(name, width, height, format, colorSpace, mipChain, kBuiltinFlatHideFlags);
    FillTextureFromGenerator16(*texture, generator);
    texture->Apply(mipChain, false);
    return texture;
}

void InitializeBuiltinTextures()
{
    if (s_BuiltinTexturesCreated)
        return;
    // Set before any texture is made, so a call that comes back in during creation returns at once
    // instead of starting a second set.
    s_BuiltinTexturesCreated = true;
    // The device binds the defaults of textures a draw lacks from this table.
    SetGfxDefaultTextureSource(GetDefaultTextureIDForDimension);
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Without R16 support the attenuation and NHxRoughness tables fall back to Alpha8, with 256
    // levels instead of 65536.
    const bool sixteenBit = caps.supportsTextureFormat[kFormatR16];
    Texture** table = s_BuiltinTextures;

    table[kBuiltinTextureNormalMap] = CreateBuiltinTexture2D("QuarnNormalMap", 4, 4, kFormatRGBA32, NormalMapPixel, 0);
    table[kBuiltinTextureWhite] = CreateBuiltinTexture2D("QuarnWhite", 4, 4, kFormatRGBA32, WhitePixel, 1);
    table[kBuiltinTextureBlack] = CreateBuiltinTexture2D("QuarnBlack", 4, 4, kFormatRGBA32, BlackPixel, 1);
    table[kBuiltinTextureRandomRotation] = CreateBuiltinTexture2D("QuarnRandomRotation", 16, 16, kFormatRGBA32, RandomRotationPixel, 0);

    Texture2D* red = ProduceBuiltinTexture2D("QuarnRed", 4, 4, kFormatRGBA32, 1, true, kBuiltinFlatHideFlags);
    FillTextureFromGenerator(*red, RedPixel);
    red->Apply(true, false);
    table[kBuiltinTextureRed] = red;

    table[kBuiltinTextureGrey] = CreateBuiltinTexture2D("QuarnGrey", 4, 4, kFormatRGBA32, GreyPixel, 1);
    table[kBuiltinTextureGrayscaleRamp] = CreateBuiltinTexture2D("QuarnGrayscaleRamp", 256, 2, kFormatRGBA32, RampPixel, 0);
    // With wrapping, a filtered sample near the end of the ramp would blend in the first column.
    Clamp(*table[kBuiltinTextureGrayscaleRamp]);
    table[kBuiltinTextureHalo] = CreateBuiltinTexture2D("QuarnHalo", 64, 64, kFormatAlpha8, HaloPixel, 0);
    Clamp(*table[kBuiltinTextureHalo]);
    table[kBuiltinTextureAttenuation] = sixteenBit
        ? CreateBuiltinTexture2D16("QuarnAttenuation", 1024, 1, kFormatR16, AttenuationPixel16, 0, false)
        : CreateBuiltinTexture2D("QuarnAttenuation", 1024, 1, kFormatAlpha8, AttenuationPixel, 0);
    Clamp(*table[kBuiltinTextureAttenuation]);
    table[kBuiltinTextureBlackCube] = CreateSolidCubemap("QuarnBlackCube", 0);
    table[kBuiltinTextureDefault2D] = CreateBuiltinTexture2D("QuarnDefault2D", 16, 16, kFormatRGBA32, DefaultPixel, 1);
    if (caps.has3DTextures)
        table[kBuiltinTextureDefault3D] = CreateDefaultVolume<Texture3D>("QuarnDefault3D", 1, 1, 1);
    // A device may report array textures with no slices to make them from (the null
    // device does): those defaults are left out rather than refused with an error.
    if (caps.has2DArrayTextures && caps.maxTextureArraySlices >= 1)
        table[kBuiltinTextureDefault2DArray] = CreateDefaultVolume<Texture2DArray>("QuarnDefault2DArray", 1, 1, 1);
    // One cube takes six slices, so the limit is 6 here and not 1.
    if (caps.hasCubeArrayTextures && caps.maxTextureArraySlices >= 6)
        table[kBuiltinTextureDefaultCubeArray] = CreateDefaultVolume<CubemapArray>("QuarnDefaultCubeArray", 1, 1, 1);
    table[kBuiltinTextureDefaultCube] = CreateSolidCubemap("QuarnDefaultCube", 128);

    // Entry 1 is still empty here: the "any" record carries no texture.
    const int32_t recordsName = FastPropertyName("default TexEnvs").index;
    // A slot left empty gets a record with ID 0. Each record takes the ID its slot has now, so
    // textures put into the table later don't reach it.
    for (int32_t dimension = 0; dimension < 7; ++dimension)
        s_DefaultTexEnvs[dimension].AssignTexture(TextureIDOf(table[dimension]), dimension, recordsName);
    s_MultisampleTexEnv.AssignTexture(TextureIDOf(table[kBuiltinTextureDefault2D]), 2, recordsName);
    s_MultisampleTexEnv.multisampled = 1;

    CreateDitherMaskTextures();
    table[kBuiltinTextureNHxRoughness] = sixteenBit
        ? CreateBuiltinTexture2D16("QuarnNHxRoughness", 256, 64, kFormatR16, NHxRoughnessPixel16, 0, false)
        : CreateBuiltinTexture2D("QuarnNHxRoughness", 256, 64, kFormatAlpha8, NHxRoughnessPixel, 0);
    Clamp(*table[kBuiltinTextureNHxRoughness]);
    // Runs after the records are filled: slot 1 now shares the 2D default, so
    // GetDefaultTextureIDForDimension(1) returns that texture's ID while record 1 keeps 0. One
    // object thus sits in two slots.
    table[kBuiltinTextureAny] = table[kBuiltinTextureDefault2D];
    BindBuiltinTextureProperties();
}

void CleanupBuiltinTextures()
{
    // Clearing the flag lets InitializeBuiltinTextures build a new set. With the slots empty, the
    // registered source function returns 0 for each dimension.
    s_BuiltinTexturesCreated = false;
    for (Texture*& texture : s_BuiltinTextures)
        texture = nullptr;
    ResetDefaultTexEnvs();
}

Texture* GetBuiltinTexture(int32_t index)
{
    return index >= 0 && index < kBuiltinTextureCount ? s_BuiltinTextures[index] : nullptr;
}

// An index out of range leaves the table alone, but the source function is registered either way.
// Replacing one of slots 0 to 6 changes what GetDefaultTextureIDForDimension returns, not the
// default TexEnv records.
void SetBuiltinTexture(int32_t index, Texture* texture)
{
    if (index >= 0 && index < kBuiltinTextureCount)
        s_BuiltinTextures[index] = texture;
    SetGfxDefaultTextureSource(GetDefaultTextureIDForDimension);
}

Texture2D* GetBuiltinWhiteTexture()
{
    // The cast is unchecked, so the slot has to hold a Texture2D; SetBuiltinTexture doesn't test
    // the type.
    return static_cast<Texture2D*>(s_BuiltinTextures[kBuiltinTextureWhite]);
}

Texture2D* GetBuiltinBlackTexture()
{
    return static_cast<Texture2D*>(s_BuiltinTextures[kBuiltinTextureBlack]);
}

uint32_t GetBuiltinBlackTextureID()
{
    return TextureIDOf(s_BuiltinTextures[kBuiltinTextureBlack]);
}

Texture* GetBuiltinBlackCubeTexture()
{
    return s_BuiltinTextures[kBuiltinTextureBlackCube];
}

uint32_t GetBuiltinBlackCubeTextureID()
{
    return TextureIDOf(s_BuiltinTextures[kBuiltinTextureBlackCube]);
}

Texture2D* GetBuiltinAttenuationTexture()
{
    return static_cast<Texture2D*>(s_BuiltinTextures[kBuiltinTextureAttenuation]);
}

Texture2D* GetBuiltinHaloTexture()
{
    return static_cast<Texture2D*>(s_BuiltinTextures[kBuiltinTextureHalo]);
}

Texture2D* GetDitherMaskTexture2D()
{
    return static_cast<Texture2D*>(s_BuiltinTextures[kBuiltinTextureDitherMask2D]);
}

Texture* GetDitherMaskTexture3D()
{
    return s_BuiltinTextures[kBuiltinTextureDitherMask3D];
}

uint32_t GetDefaultTextureIDForDimension(int32_t dimension)
{
    return dimension >= 0 && dimension < 7 ? TextureIDOf(s_BuiltinTextures[dimension]) : 0u;
}

// Never returns null: a dimension outside 0 to 6 falls back to record 0, and a multisampled
// request ignores the dimension.
const TexEnv* GetDefaultTexEnv(int32_t dimension, bool multisampled)
{
    if (multisampled)
        return &s_MultisampleTexEnv;
    return &s_DefaultTexEnvs[dimension >= 0 && dimension < 7 ? dimension : 0];
}
