/*
 * Rebuilds the third component of packed unit normals from the two stored ones; the image overload
 * hands its rows to the pixel overload, so bytes between rows stay untouched.
 */
#include "Runtime/cameras/NormalMapUnpacking.h"

#include "Runtime/textures/ImageReference.h"

#include <cmath>

void UnpackNormalMapAG(uint8_t* rgbaPixels, size_t pixelCount)
{
    for (size_t i = 0; i < pixelCount; ++i)
    {
        uint8_t* pixel = rgbaPixels + i * 4;
        const float x = float(pixel[3]) / 255.0f * 2.0f - 1.0f;
        const float y = float(pixel[1]) / 255.0f * 2.0f - 1.0f;
        const float zSquared = 1.0f - x * x - y * y;
        uint8_t z = 0;
        if (zSquared >= 0.0f)
        {
            const float scaled = std::sqrt(zSquared) * 255.0f;
            // The cast truncates: alpha 128 and green 128 give about 254.996, stored as 254.
            z = scaled >= 255.0f ? 255 : uint8_t(scaled);
        }
        // Alpha must be copied before it is overwritten with 255 below.
        pixel[0] = pixel[3];
        pixel[2] = z;
        pixel[3] = 255;
    }
}

void UnpackNormalMapAG(ImageReference& image)
{
    if (image.GetImageData() == nullptr || image.GetWidth() <= 0)
        return;
    for (int32_t row = 0; row < image.GetHeight(); ++row)
        UnpackNormalMapAG(image.GetRowPtr(row), size_t(image.GetWidth()));
}
