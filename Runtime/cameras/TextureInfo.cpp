/*
 * Splits binding a texture into two steps: one reads the texture object into a plain struct, the
 * other fills a shader property from that struct alone. The texture id decides whether the
 * remaining fields count.
 */
#include "Runtime/cameras/TextureInfo.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/shaders/TextureDecodeValues.h"

void CaptureTextureInfo(TextureInfo& out, const Texture* texture)
{
    if (texture == nullptr)
    {
        // The other fields may be left from an earlier capture; SetTextureFromInfo tests the id
        // before it reads them.
        out.textureID = 0;
        return;
    }
    out.textureID = texture->GetTextureID();
    out.dimension = texture->GetDimension();
    out.auxiliary = texture->GetVRUsage();
    out.flag = texture->IsBindMultisampled() ? 1 : 0;
    const Vector2f texel = texture->GetTexelSize();
    out.texelSize[0] = texel.x;
    out.texelSize[1] = texel.y;
    // These are the data dimensions, whereas a light's cookie info takes the GPU dimensions.
    out.width = float(texture->GetDataWidth());
    out.height = float(texture->GetDataHeight());
    const bool linear = GetActiveColorSpace() == kLinearColorSpace;
    const Vector4f decode = GetTextureDecodeValues(texture->GetUsageMode(), linear && texture->GetStoredColorSpace() != 0);
    out.decodeValues[0] = decode.x;
    out.decodeValues[1] = decode.y;
    out.decodeValues[2] = decode.z;
    out.decodeValues[3] = decode.w;
}

void SetTextureFromInfo(ShaderPropertySheet& sheet, int32_t name, const TextureInfo& info)
{
    const TexturePropertyName property = {name, -1, -1, -1};
    if (info.textureID == 0)
    {
        sheet.SetTextureFromInfo(property, nullptr);
        return;
    }
    TexturePropertyInfo bound;
    bound.textureID = info.textureID;
    bound.dimension = info.dimension;
    bound.vrUsage = info.auxiliary;
    bound.bindMultisampled = info.flag;
    bound.texelSize[0] = info.texelSize[0];
    bound.texelSize[1] = info.texelSize[1];
    // The size goes in as one block of four: texel size first, then width and height, which is why
    // those two are kept as floats.
    bound.texelSize[2] = info.width;
    bound.texelSize[3] = info.height;
    for (int i = 0; i < 4; ++i)
        bound.hdrDecode[i] = info.decodeValues[i];
    sheet.SetTextureFromInfo(property, &bound);
}
