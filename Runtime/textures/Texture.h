#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

// The base of every texture object, as far as shader property sheets bind textures:
// its device texture id, texel size, usage mode and colour space, and the queries
// that give its size, dimension and binding. The texture classes derive from it.
class Texture
{
public:
    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    virtual ~Texture();

    // The id to bind: the texture's own; a texture keeping a second device copy
    // answers that copy's.
    virtual int32_t GetTextureID() const { return m_TexID; }
    virtual int32_t GetGPUWidth() const { return GetDataWidth(); }
    virtual int32_t GetGPUHeight() const { return GetDataHeight(); }
    virtual bool IsColorMemoryless() const { return false; }
    virtual bool IsBindMultisampled() const { return false; }
    virtual int32_t GetDataWidth() const = 0;
    virtual int32_t GetDataHeight() const = 0;
    virtual int32_t GetDimension() const = 0;
    virtual int32_t GetVRUsage() const { return 0; }

    int32_t GetOwnTextureID() const { return m_TexID; }
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }
    int32_t GetUsageMode() const { return m_UsageMode; }
    int32_t GetStoredColorSpace() const { return m_ColorSpace; }
    int32_t GetInstanceID() const { return m_InstanceID; }

protected:
    int32_t m_TexID = 0;
    int32_t m_UsageMode = 0;
    // 0 linear, 1 sRGB data.
    int32_t m_ColorSpace = 0;
    // 1/width and 1/height; y negative for content stored upside down.
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    int32_t m_InstanceID = 0;
};

// Device texture ids back to their texture objects. Main thread only.
struct TextureIdMap
{
    static void Add(int32_t textureID, Texture* texture);
    static void Remove(int32_t textureID);
    // Null when nothing is registered under the id.
    static Texture* Find(int32_t textureID);
};
