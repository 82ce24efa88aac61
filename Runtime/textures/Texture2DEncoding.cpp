/*
 * Encodes the top level of image 0 as PNG, JPG or EXR into a caller's buffer, logging the reason
 * against the texture's instance id when it can't.
 */
#include "Runtime/textures/Texture2D.h"

#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
void LogEncodeError(const char* message, const Texture2D& texture)
{
    LogMessage(message, 0, "", __LINE__, 1, texture.GetInstanceID());
}
} // namespace

// The kind is 0 for PNG, 1 for JPG and 2 for EXR. The last argument is the quality for JPG and a
// set of flags for EXR; PNG ignores it.
bool Texture2D::EncodeTo(dynamic_array<uint8_t>& output, int32_t kind, int32_t qualityOrFlags)
{
    const int32_t format = GetCurrentFormat();
    if (IsCompressedTextureFormat(format))
    {
        LogEncodeError("Unsupported texture format - Texture2D::EncodeTo functions do not support compressed texture formats.", *this);
        return false;
    }
    ImageReference image;
    if (!GetWritableImageReference(image, 0, 0))
    {
        LogEncodeError("Unable to retrieve image reference", *this);
        return false;
    }
    bool encoded = false;
    switch (kind)
    {
    case 0: encoded = ConvertImageToPNGBuffer(image, output); break;
    case 1: encoded = ConvertImageToJPGBuffer(image, output, qualityOrFlags); break;
    case 2:
        // This returns with its own message, so the general failure message below is not logged as
        // well.
        if (!IsHDRTextureFormat(format))
        {
            LogEncodeError("Unsupported texture format - Texture2D::EncodeToEXR needs an uncompressed HDR texture format.", *this);
            return false;
        }
        encoded = ConvertImageToEXRBuffer(image, output, uint32_t(qualityOrFlags));
        break;
    default: break;
    }
    if (!encoded)
    {
        static const char* const kKindNames[3] = {"PNG", "JPG", "EXR"};
        // An unknown kind also ends here with encoded still false; the range test keeps it from
        // indexing the name table and prints "?".
        LogEncodeError(FormatString("Failed to encode to %s", kind >= 0 && kind < 3 ? kKindNames[kind] : "?").c_str(), *this);
        return false;
    }
    return true;
}
