/*
 * Checks and records the texture a shader property is given, and supplies the engine's built-in
 * textures to the device. CreateDitherMaskTextures generates the dither masks and enters them in
 * the built-in table; BindBuiltinTextureProperties later reads that table and writes each entry's
 * id and dimension into the current device's built-in values. The masks must therefore exist
 * before the binding runs, or properties 16 and 17 find no texture from here. An entry without a
 * texture is bound as id 0 with dimension 0.
 */
#include "Runtime/textures/TexEnv.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/Object.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture3D.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cstring>

namespace
{
// The built-in texture bound to each of the device's built-in texture properties 0
// to 20, by built-in table entry.
const int32_t kBuiltinPropertyTextures[21] = {
    kBuiltinTextureWhite, // "white"
    kBuiltinTextureBlack, // "black"
    kBuiltinTextureRed, // "red"
    kBuiltinTextureGrey, // "gray"
    kBuiltinTextureGrey, // "grey"
    kBuiltinTextureGrayscaleRamp, // "grayscaleRamp"
    kBuiltinTextureGrayscaleRamp, // "greyscaleRamp"
    kBuiltinTextureNormalMap, // "bump"
    kBuiltinTextureBlackCube, // "blackCube"
    kBuiltinTextureBlack, // "lightmap"
    kBuiltinTextureBlack, // "quarn_Lightmap"
    kBuiltinTextureBlack, // "quarn_LightmapInd"
    kBuiltinTextureWhite, // "quarn_ShadowMask"
    kBuiltinTextureBlack, // "quarn_DynamicLightmap"
    kBuiltinTextureBlack, // "quarn_DynamicDirectionality"
    kBuiltinTextureBlack, // "quarn_DynamicNormal"
    kBuiltinTextureDitherMask3D, // "_DitherMaskLOD"
    kBuiltinTextureDitherMask2D, // "_DitherMaskLOD2D"
    kBuiltinTextureRandomRotation, // "quarn_RandomRotation16"
    kBuiltinTextureNHxRoughness, // "quarn_NHxRoughness"
    kBuiltinTextureBlackCube, // "quarn_SpecCube0"
};

// Thresholds of the 4 x 4 dither block, rows top to bottom; 0 for none.
const uint8_t kDitherThresholds[4][4] = {{1, 0, 4, 0}, {0, 5, 0, 0}, {3, 0, 2, 0}, {0, 7, 0, 6}};

// Block i (0 to 7) sets the texels whose threshold is at most i; block 15 - i is its
// complement.
void WriteDitherPattern(uint8_t* bytes)
{
    // Each pass writes a block and its complement, so eight passes fill all 256 bytes. Block 2
    // sets thresholds 1 and 2, bytes 32 and 42, to 255; block 13 gets 0 at the matching bytes 208
    // and 218 and 255 elsewhere. Block 0 sets nothing, which makes block 15 full.
    for (int block = 0; block < 8; ++block)
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
            {
                const uint8_t threshold = kDitherThresholds[row][column];
                // Threshold 0 marks a texel that blocks 0 to 7 leave clear. Without the separate
                // test it would pass as the lowest threshold and be set in all of them.
                const uint8_t value = threshold != 0 && threshold <= block ? 255 : 0;
                bytes[block * 16 + row * 4 + column] = value;
                bytes[(15 - block) * 16 + row * 4 + column] = uint8_t(255 - value);
            }
}

void PointSampled(Texture& texture)
{
    // The fields are written directly, past the setters, so the single ApplySettings call
    // afterwards is what sends them to the device.
    GLTextureSettings& settings = texture.GetSettings();
    settings.m_Aniso = 0;
    settings.m_FilterMode = 0;
    texture.ApplySettings();
}

template<typename T>
T* ProduceHiddenTexture()
{
    // The cast is unchecked: T must be the class its own s_TypeRecord describes.
    T* texture = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->Reset();
    texture->Awake(kAwakeComponentCreation);
    texture->SetHideFlags(61);
    return texture;
}
} // namespace

const char* GetTextureDimensionName(int32_t dimension)
{
    static const char* const kNames[7] = {"NONE", "any", "2D", "3D", "cubemap", "texarray", "cubearray"};
    // Out-of-range values share the first name, so -1 and 7 both give "NONE" and never index past
    // the table.
    return dimension >= 0 && dimension < 7 ? kNames[dimension] : "NONE";
}

void TexEnv::AssignTexture(uint32_t id, int32_t dimension, int32_t propertyName)
{
    textureID = id;
    textureDimension = dimension;
    // Id 0 with dimension 0 clears the property and is accepted silently. A 3D texture (3) given
    // to a 2D property (2) logs the message, but the fields above are already stored.
    if ((id != 0 || dimension != 0) && propertyDimension != 1 && dimension != propertyDimension)
        LogMessage(FormatString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                       GetTextureDimensionName(dimension), GetTextureDimensionName(propertyDimension), FastPropertyName::GetNameOf(propertyName))
                       .c_str(),
            0, "", __LINE__, 1);
    extra = 0;
    multisampled = 0;
}

void BindBuiltinTextureProperties()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    BuiltinShaderValues& values = device->GetBuiltinParamValues();
    for (int k = 0; k < 21; ++k)
    {
        const Texture* texture = GetBuiltinTexture(kBuiltinPropertyTextures[k]);
        // The device's own assignment: its dimension test, and the words every
        // assignment clears.
        SetBuiltinTexture(values, k, texture != nullptr ? texture->GetTextureID() : 0, texture != nullptr ? texture->GetDimension() : 0);
    }
}

void CreateDitherMaskTextures()
{
    Texture2D* flat = ProduceHiddenTexture<Texture2D>();
    SetBuiltinTexture(kBuiltinTextureDitherMask2D, flat);
    // Sixteen 4 x 4 blocks stacked vertically take 256 bytes, as many as the 4 x 4 x 16 volume
    // below, so one plain copy serves both: block 3 starts at byte 48 in each.
    flat->InitTexture(4, 64, 1, kTexInitNone, 1, -1, 0, 2);
    flat->SetName("QuarnDitherMask2D");
    PointSampled(*flat);
    flat->UnshareTextureData();
    // The pointer is fetched after UnshareTextureData, so it refers to the data object the texture
    // holds from then on.
    uint8_t* bytes = flat->GetSharedTextureData() != nullptr ? flat->GetSharedTextureData()->GetData() : nullptr;
    if (bytes != nullptr)
        WriteDitherPattern(bytes);
    if (GetGraphicsCaps().has3DTextures)
    {
        Texture3D* volume = ProduceHiddenTexture<Texture3D>();
        SetBuiltinTexture(kBuiltinTextureDitherMask3D, volume);
        volume->InitTexture(4, 4, 16, 1, false);
        volume->SetName("QuarnDitherMask3D");
        PointSampled(*volume);
        // The source is the flat texture's CPU data, so this copy follows the pattern write and
        // precedes that texture's own Apply.
        if (bytes != nullptr && volume->GetPixelData() != nullptr && volume->GetDataSize() >= 256)
            memcpy(volume->GetPixelData(), bytes, 256);
        volume->Apply(false);
    }
    flat->Apply(true, false);
}
