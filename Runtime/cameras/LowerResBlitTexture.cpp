/*
 * Defines a texture type that holds a width and height of its own, keeps the texel size in step
 * with them, and is registered with the type registry as a kind of Texture.
 */
#include "Runtime/cameras/LowerResBlitTexture.h"

#include "Runtime/objects/TypeRegistry.h"

TypeRecord LowerResBlitTexture::s_TypeRecord;

LowerResBlitTexture::LowerResBlitTexture(MemoryLabel label, CreationMode mode) : Texture(label, mode)
{
}

Object* LowerResBlitTexture::CreateInstance(MemoryLabel label, CreationMode mode)
{
    return ProduceObjectOfClass<LowerResBlitTexture>(label, mode);
}

void LowerResBlitTexture::SetSize(int32_t width, int32_t height)
{
    m_Width = width;
    m_Height = height;
    m_TexelSizeX = width > 0 ? 1.0f / float(width) : 1.0f;
    m_TexelSizeY = height > 0 ? 1.0f / float(height) : 1.0f;
}

void RegisterLowerResBlitTextureType()
{
    // A persistent type ID other than -1 means the type is already registered, so a repeated call
    // does nothing.
    if (LowerResBlitTexture::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&LowerResBlitTexture::s_TypeRecord, &Texture::s_TypeRecord,
        "LowerResBlitTexture", "", LowerResBlitTexture::kClassID, int32_t(sizeof(LowerResBlitTexture)), false, false);
    s_Info.factory = LowerResBlitTexture::CreateInstance;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
