#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The device-level pixel formats (0 to 145) and their descriptions. Read-only after
// its first use; every operation may run on any thread.
typedef int32_t GraphicsFormat;
constexpr int32_t kGraphicsFormatTableSize = 146;
constexpr int32_t kRenderTextureFormatNone = 28;

enum GraphicsFormatFlags : uint32_t
{
    kFormatFlagCompressed = 1u << 0,
    kFormatFlagPacked = 1u << 1,
    kFormatFlagSRGB = 1u << 2,
    kFormatFlagNormalized = 1u << 3,
    kFormatFlagUnsigned = 1u << 4,
    kFormatFlagSigned = 1u << 5,
    kFormatFlagInteger = 1u << 6,
    kFormatFlagFloat = 1u << 7,
    kFormatFlagDepth = 1u << 8,
    kFormatFlagStencil = 1u << 9,
    kFormatFlagBlockPadded = 1u << 10,
};

struct GraphicsFormatDesc
{
    uint8_t blockSize;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t blockDepth;
    // Per component position: 0 R, 1 G, 2 B, 3 A, 4 absent (reads 0), 5 absent (reads 1).
    uint32_t swizzle[4];
    GraphicsFormat fallbackFormat;
    GraphicsFormat alphaFormat;
    int32_t textureFormat;
    int32_t renderTextureFormat;
    uint8_t colorComponents;
    uint8_t alphaComponents;
    const char* name;
    uint32_t flags;
};

// Formats outside 0 to 145 read as format 0.
const GraphicsFormatDesc& GetGraphicsFormatDesc(GraphicsFormat format);
// {linear, sRGB} of a texture format (0 in the second: no sRGB variant); 0 and 0
// outside 0 to 65.
GraphicsFormat GetTextureGraphicsFormat(int32_t textureFormat, bool sRGB);
// The upload rule: the sRGB column only when the project renders in linear space
// and the texture is stored as sRGB; the linear entry when that one is 0.
GraphicsFormat GetGraphicsFormat(int32_t textureFormat, int32_t colorSpace);

uint32_t GetBlockSize(GraphicsFormat format);
uint32_t GetColorComponentCount(GraphicsFormat format);
uint32_t GetAlphaComponentCount(GraphicsFormat format);
uint32_t GetComponentCount(GraphicsFormat format);
GraphicsFormat GetAlphaGraphicsFormat(GraphicsFormat format);
int32_t GetTextureFormat(GraphicsFormat format);
bool HasTextureFormat(GraphicsFormat format);
int32_t GetRenderTextureFormat(GraphicsFormat format);
bool HasRenderTextureFormat(GraphicsFormat format);
bool IsCompressedFormat(GraphicsFormat format);
bool IsPackedFormat(GraphicsFormat format);
bool IsSRGBFormat(GraphicsFormat format);
bool IsNormalizedFormat(GraphicsFormat format);
bool IsUnsignedFormat(GraphicsFormat format);
bool IsSignedFormat(GraphicsFormat format);
bool IsFloatFormat(GraphicsFormat format);
bool IsDepthFormat(GraphicsFormat format);
bool IsStencilFormat(GraphicsFormat format);
bool IsUNormFormat(GraphicsFormat format);
bool IsIntegerFormat(GraphicsFormat format);
bool IsFloat32Format(GraphicsFormat format);
bool IsHalfFormat(GraphicsFormat format);
bool IsAlphaOnlyFormat(GraphicsFormat format);
bool HasAlphaChannel(GraphicsFormat format);
bool IsSwizzledFormat(GraphicsFormat format);
bool IsPVRTCFormat(GraphicsFormat format);
bool IsETCFormat(GraphicsFormat format);
bool IsEACFormat(GraphicsFormat format);
int32_t GetRowBytes(int32_t width, GraphicsFormat format);
uint32_t GetMinimumTextureSize(GraphicsFormat format);

uint64_t ComputeImageSize2D(int32_t width, int32_t height, GraphicsFormat format);
uint64_t ComputeImageSize3D(int32_t width, int32_t height, int32_t depth, GraphicsFormat format);
uint64_t ComputeMipChainSize(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, int32_t mipCount,
    int32_t layerCount, bool cube);

struct MSAALevelInfo
{
    uint32_t usageBit;
    int32_t samples;
};
MSAALevelInfo GetMSAALevelInfo(int level);
int GetMSAALevelIndex(int samples);
int ClampSampleCount(int samples, uint32_t usageMaskA, uint32_t usageMaskB);

EngineString GetGraphicsFormatName(GraphicsFormat format);
void WarnFormatDecompressed(GraphicsFormat format);
