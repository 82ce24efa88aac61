/*
 * Finds where one element's pixels start in CPU memory by testing the texture's class and stepping
 * over whole elements of equal size.
 */
#include "Runtime/textures/TextureElementData.h"

#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/textures/Texture2DArray.h"
#include "Runtime/textures/Texture3D.h"

void GetTextureElementData(Texture* texture, int32_t element, uint8_t*& data, int32_t& format)
{
    data = nullptr;
    format = -1;
    if (texture == nullptr)
        return;
    if (texture->IsDerivedFrom(&Texture2D::s_TypeRecord))
    {
        Texture2D& texture2D = *static_cast<Texture2D*>(texture);
        // Must come before the pointer is taken, so that a caller writing through it changes this
        // texture's own pixels.
        texture2D.UnshareTextureData();
        format = texture2D.GetTextureFormat();
        const SharedTextureData* pixels = texture2D.GetSharedTextureData();
        // The format is already set, so a known format with null data means no CPU pixels. The
        // 64-bit product avoids overflow on large textures.
        if (pixels != nullptr && pixels->GetData() != nullptr)
            data = pixels->GetData() + uint64_t(element) * pixels->m_ImageSize;
    }
    else if (texture->IsDerivedFrom(&Texture2DArray::s_TypeRecord))
    {
        const Texture2DArray& array = *static_cast<Texture2DArray*>(texture);
        format = array.GetFormat();
        if (array.GetPixelData() != nullptr)
            data = array.GetPixelData() + uint64_t(element) * array.GetSliceDataSize();
    }
    else if (texture->IsDerivedFrom(&Texture3D::s_TypeRecord))
    {
        // A volume is one element, whichever is asked for.
        const Texture3D& volume = *static_cast<Texture3D*>(texture);
        format = volume.GetFormat();
        data = volume.GetPixelData();
    }
}
