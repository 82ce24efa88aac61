#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Vector2.h"

#include <cstdint>

class Texture;

// A texture object as property sheets, materials and compute shaders bind it: the
// textures' Texture implements it (the textures sit above the shaders and draw with
// materials). Every getter is the Texture's own of the same name. Main thread.
class ShaderBindableTexture
{
public:
    // The device id to bind (a texture keeping a second device copy answers that
    // copy's), and the texture's own device id.
    virtual int32_t GetTextureID() const = 0;
    virtual int32_t GetOwnTextureID() const = 0;
    // Whether the id binds as a multisampled texture.
    virtual bool IsBindMultisampled() const = 0;
    // A second device texture made with this one (a render texture's depth texture); 0
    // when there is none, and whether to bind it multisampled.
    virtual TextureID GetSecondaryTextureID() const = 0;
    virtual bool IsSecondaryBindMultisampled() const = 0;
    virtual int32_t GetDimension() const = 0;
    virtual int32_t GetVRUsage() const = 0;
    virtual int32_t GetDataWidth() const = 0;
    virtual int32_t GetDataHeight() const = 0;
    virtual int32_t GetGPUWidth() const = 0;
    virtual int32_t GetGPUHeight() const = 0;
    virtual Vector2f GetTexelSize() const = 0;
    // The usage mode and stored colour space the decode values are chosen by.
    virtual int32_t GetUsageMode() const = 0;
    virtual int32_t GetStoredColorSpace() const = 0;
    virtual bool IsColorMemoryless() const = 0;
    // The texture object's instance id, and the object itself for the callers that hand
    // it back as a texture (Material::GetTexture).
    virtual int32_t GetBindableInstanceID() const = 0;
    virtual Texture* GetBindableTexture() = 0;

protected:
    ~ShaderBindableTexture() = default;
};

// The texture registered under a device texture id. The textures install the lookup
// when they register their first id, so before that no id has a texture.
typedef const ShaderBindableTexture* (*ShaderBindableTextureLookup)(int32_t textureID);
void SetShaderBindableTextureLookup(ShaderBindableTextureLookup lookup);
// Null when no texture is registered under the id.
const ShaderBindableTexture* FindShaderBindableTexture(int32_t textureID);
