/*
 * Implements a texture of six square faces on top of the 2D texture: set-up checks, mipmaps per
 * face, upload to the device and smoothing of the seams between faces. Uncompressed faces lie one
 * after another in the shared pixel data, each with its whole mip chain. Code that changes pixels
 * unshares that data first. SmoothEdges hands float copies of each level to FixupCubemapEdges and
 * writes the result back to the CPU data. Uploading an unreadable texture gives up that data, and
 * the pixel methods then have nothing to work on.
 */
#include "Runtime/textures/Cubemap.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/textures/AsyncTextureLoading.h"
#include "Runtime/textures/AsyncUploadManager.h"
#include "Runtime/textures/CrunchTextureData.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/textures/ImageMipMap.h"
#include "Runtime/textures/ImagePixels.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/threads/Log.h"

#include <cmath>

TypeRecord Cubemap::s_TypeRecord;

namespace
{
void LogCubemapError(const char* message, int32_t instanceID)
{
    LogMessage(message, 0, "", __LINE__, 1, instanceID);
}

bool IsPowerOfTwoCubeSize(int32_t value)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
    return value > 0 && (value & (value - 1)) == 0;
}

// The sRGB curve up to 1 and a plain 2.2 power above it, so values over 1 keep growing. Exactly 1
// returns 1, and so does NaN, since every comparison with it is false.
float CubeSRGBToLinear(float x)
{
    if (x <= 0.04045f)
        return x / 12.92f;
    if (x < 1.0f)
        return std::pow((x + 0.055f) / 1.055f, 2.4f);
    if (x > 1.0f)
        return std::pow(x, 2.2f);
    return 1.0f;
}

// Goes the other way from CubeSRGBToLinear, except that negative values become 0 here and keep
// their sign there.
float CubeLinearToSRGB(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x <= 0.0031308f)
        return 12.92f * x;
    if (x < 1.0f)
        return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    if (x > 1.0f)
        return std::pow(x, 1.0f / 2.2f);
    return 1.0f;
}

// The cube corner of each face's corner texel, in the order (0, 0), (s - 1, 0),
// (0, s - 1), (s - 1, s - 1).
constexpr int kFaceCorners[6][4] = {{7, 6, 5, 4}, {2, 3, 0, 1}, {2, 6, 3, 7}, {1, 5, 0, 4}, {3, 7, 1, 5}, {6, 2, 4, 0}};
// The twelve edges as (face, side), and each (face, side)'s neighbour. Sides: 0
// column 0, 1 column s - 1, 2 row 0, 3 row s - 1.
constexpr int kEdges[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {4, 2}, {4, 3}, {5, 2}, {5, 3}};
// The table has to stay symmetric: face 0 side 2 names face 2 side 1, and that entry names face 0
// side 2. A change to one entry alone would blend texels that don't meet.
constexpr int kNeighbours[6][4][2] = {
    {{4, 1}, {5, 0}, {2, 1}, {3, 1}},
    {{5, 1}, {4, 0}, {2, 0}, {3, 0}},
    {{1, 2}, {0, 2}, {5, 2}, {4, 2}},
    {{1, 3}, {0, 3}, {4, 3}, {5, 3}},
    {{1, 1}, {0, 0}, {2, 3}, {3, 2}},
    {{0, 1}, {1, 0}, {2, 2}, {3, 3}},
};

// The texel index of position i along a side, and the inward step in texels.
int32_t SideTexel(int side, int32_t i, int32_t s)
{
    switch (side)
    {
    case 0: return i * s;
    case 1: return i * s + s - 1;
    case 2: return i;
    default: return (s - 1) * s + i;
    }
}

int32_t InwardStep(int side, int32_t s)
{
    switch (side)
    {
    case 0: return 1;
    case 1: return -1;
    case 2: return s;
    default: return -s;
    }
}
} // namespace

// Makes the border texels of touching faces equal and spreads the correction inwards, in place.
// Each face has to hold s x s packed texels of four floats.
void FixupCubemapEdges(float* const faces[6], int32_t s, int32_t bandWidth)
{
    constexpr int n = 4;
    if (s < 1)
        return;
    // With one texel per face, each texel touches every border, so all six take the same mean.
    if (s == 1)
    {
        for (int c = 0; c < n; ++c)
        {
            const float mean = (faces[0][c] + faces[1][c] + faces[2][c] + faces[3][c] + faces[4][c] + faces[5][c]) / 6.0f;
            for (int f = 0; f < 6; ++f)
                faces[f][c] = mean;
        }
        return;
    }

    const int32_t cornerTexels[4] = {0, s - 1, (s - 1) * s, (s - 1) * s + s - 1};
    // Three faces meet at a cube corner, so each of the eight sums collects three texels and is
    // scaled by a third. The sums are finished before any texel is written, because the faces that
    // share a corner come up at different turns of the loop.
    float sums[8][n] = {};
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < n; ++c)
                sums[kFaceCorners[f][k]][c] += faces[f][cornerTexels[k] * n + c];
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < n; ++c)
                faces[f][cornerTexels[k] * n + c] = sums[kFaceCorners[f][k]][c] * 0.33333334f;

    // Half a face at most, so bands from opposite sides don't overlap: s = 8 allows 4, and the
    // falloff then ends at column 3 from one side and column 4 from the other. A band of 1 or less
    // evens out just the border texels.
    const int32_t band = s / 2 < bandWidth ? s / 2 : bandWidth;
    for (const auto& edge : kEdges)
    {
        const int face = edge[0], side = edge[1];
        const int otherFace = kNeighbours[face][side][0], otherSide = kNeighbours[face][side][1];
        // The two sides run in opposite directions when they have the same number or are the pairs
        // 0 and 3 or 1 and 2. Face 0's row 0 goes from corner 7 to 6 and face 2's last column from
        // 6 to 7, so position i meets s - 1 - i.
        const bool backwards = side == otherSide || side + otherSide == 3;
        const int32_t step = InwardStep(side, s);
        const int32_t otherStep = InwardStep(otherSide, s);
        for (int32_t i = 1; i < s - 1; ++i)
        {
            const int32_t a = SideTexel(side, i, s);
            const int32_t b = SideTexel(otherSide, backwards ? s - 1 - i : i, s);
            for (int c = 0; c < n; ++c)
            {
                float& va = faces[face][a * n + c];
                float& vb = faces[otherFace][b * n + c];
                const float mean = (va + vb) * 0.5f;
                const float da = va - mean;
                const float db = vb - mean;
                va = mean;
                vb = mean;
                for (int32_t k = 1; k < band; ++k)
                {
                    // A smoothstep weight that falls from the border to the band's end: band 4
                    // gives 0.84375, 0.5 and 0.15625 for k = 1, 2 and 3. With border values 0.8
                    // and 0.4 the mean is 0.6, so at k = 2 one face drops by 0.1 and the other
                    // rises by 0.1.
                    const double t = double(band - k) / double(band);
                    const float w = float((3.0 - 2.0 * t) * t * t);
                    faces[face][(a + k * step) * n + c] -= w * da;
                    faces[otherFace][(b + k * otherStep) * n + c] -= w * db;
                }
            }
        }
    }
}

Cubemap::Cubemap(MemoryLabel label, CreationMode mode) : Texture2D(label, mode), m_SourceTextures(label)
{
    m_SourceTextures.resize_initialized(6, true);
}

Cubemap::~Cubemap() = default;

// The image count argument is ignored and 6 is passed on. A failed check returns before the base
// class sets anything up.
bool Cubemap::InitTexture(int32_t width, int32_t height, int32_t format, uint32_t flags, int32_t, int32_t mipCount, intptr_t nativeTexture,
    int32_t nativeDimension)
{
    if ((!IsPowerOfTwoCubeSize(width) || !IsPowerOfTwoCubeSize(height)) && !IsNPOTSupportedFor(mipCount > 1))
    {
        LogCubemapError("NPOT Cubemaps are not supported", GetInstanceID());
        return false;
    }
    if (width != height)
    {
        LogCubemapError("Cubemap faces must be square", GetInstanceID());
        return false;
    }
    return Texture2D::InitTexture(width, width, format, flags, 6, mipCount, nativeTexture, nativeDimension);
}

void Cubemap::RebuildMipMap()
{
    if (!HasMipMap())
        return;
    if (IsCompressedTextureFormat(GetCurrentFormat()))
    {
        LogCubemapError("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    if (m_TexData == nullptr || m_TexData->m_ImageCount != 6)
    {
        LogCubemapError("Cubemap must have 6 faces", GetInstanceID());
        return;
    }
    UnshareTextureData();
    SharedTextureData& data = *m_TexData;
    for (int32_t face = 0; face < 6; ++face)
    {
        // m_ImageSize covers one face with its mip chain, so face 2 starts at 2 * m_ImageSize. A
        // face that would run past the data ends the loop.
        const uint64_t offset = uint64_t(face) * data.m_ImageSize;
        if (offset + data.m_ImageSize > data.GetDataSize())
            break;
        CreateMipMap(data.GetData() + offset, data.m_Width, data.m_Width, 1, data.m_Format);
    }
}

void Cubemap::UploadTexture(bool)
{
    // Crunched faces are one stream, whatever image count the record has.
    if (GetGPUWidth() != GetGPUHeight() || m_TexData == nullptr
        || (m_TexData->m_ImageCount != 6 && !IsCrunchedTextureFormat(m_TexData->m_Format)))
    {
        LogCubemapError("GetGPUWidth() != GetGPUHeight() || GetImageCount() != 6", GetInstanceID());
        return;
    }
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    UnshareTextureData();
    SharedTextureData* data = m_TexData;
    // Holds the data during the upload; each return below has to give this reference back.
    data->AddRef();
    int32_t format = data->m_Format;
    const bool crunched = IsCrunchedTextureFormat(format);
    uint64_t size = crunched ? data->m_ImageSize : 6 * data->m_ImageSize;
    if (!crunched && size > data->GetDataSize())
    {
        LogCubemapError("GetGPUWidth() != GetGPUHeight() || GetImageCount() != 6", GetInstanceID());
        data->Release();
        return;
    }
    const int32_t colorSpace = GetActiveTextureColorSpace();
    const uint8_t* bytes = data->GetData();
    uint8_t* unpacked = nullptr;
    uint32_t uploadFlags = 1;
    if (crunched)
    {
        // Replaces size and format with those of the unpacked data, so the code after it must use
        // these locals and not the fields of data.
        unpacked = DecrunchTextureData(bytes, size, format, data->m_MipCount, GetGPUWidth(), GetGPUHeight(), 6, kMemTempAlloc);
        if (unpacked == nullptr)
        {
            LogCubemapError("Decrunching failed.", GetInstanceID());
            data->Release();
            return;
        }
        bytes = unpacked;
        uploadFlags = 0;
    }
    const int32_t deviceColorSpace = GetGraphicsFormat(format, colorSpace) != 0 ? colorSpace : 0;
    device->UploadTextureCube(m_TexID, bytes, size_t(size), GetGPUWidth(), format, data->m_MipCount, uploadFlags, deviceColorSpace);
    if (unpacked != nullptr)
        FreeWithLabel(unpacked, kMemTempAlloc);
    device->ReleaseSharedTextureData(data);
    data->Release();

    TextureIdMap::Insert(m_TexID, this);
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = 1;
    ApplySettings();
    m_IsUploaded = true;
    device->SetTextureName(m_TexID, GetName());
    // Once the data is gone, a further UploadTexture call fails its first check and logs an error.
    if (!m_IsReadable && m_TexData != nullptr)
    {
        m_TexData->Release();
        m_TexData = nullptr;
    }
}

void Cubemap::PrepareAsyncUpload(AsyncUploadRequest& request, int32_t)
{
    request.format = m_TextureFormat;
    request.path = GetAbsoluteStreamPath(m_StreamData.path);
    request.fileOffset = m_StreamData.offset;
    // Widened through uint32_t first, so the size isn't sign-extended and the product for all
    // faces can't overflow 32 bits: 1,000,000,000 bytes a face make 6,000,000,000.
    request.imageSize = uint64_t(uint32_t(m_CompleteImageSize));
    // A crunched cube is one stream for all six faces.
    request.dataSize = IsCrunchedTextureFormat(m_TextureFormat) ? m_StreamData.size
                                                                 : uint64_t(uint32_t(m_CompleteImageSize)) * uint64_t(uint32_t(m_ImageCount));
    request.imageCount = 1;
    request.width = m_Width;
    request.height = m_Height;
    m_TextureSettings.m_WrapU = m_TextureSettings.m_WrapV = m_TextureSettings.m_WrapW = 1;
    request.SetWrapModes(1, 1, 1);
    request.SetFlag(AsyncUploadRequest::kHasMipMaps, HasMipMap());
    request.SetFlag(AsyncUploadRequest::kNeedsConversion, false);
    request.SetFlag(AsyncUploadRequest::kHasSecondTexture, false);
    // Set when the request is filled in, not when the upload has finished.
    m_IsUploaded = true;
}

void Cubemap::SmoothEdges(int32_t width)
{
    UnshareTextureData();
    if (!HasMipMap() || width == 0)
        return;
    // Without pixel data (e.g. after Apply made the texture unreadable) no level has a
    // writable view: each level reports it, as a block-compressed one does.
    if (m_TexData == nullptr)
    {
        for (int32_t mip = 0; mip < GetMipmapCount(); ++mip)
            LogCubemapError("Can't draw into cubemap", GetInstanceID());
        return;
    }
    const int32_t size = m_TexData->m_Width;
    if (size <= 0)
        return;
    // Sized for level 0 and reused for the smaller levels: a side of 256 needs 256 * 256 * 16
    // bytes, or 1 MiB, per face.
    float* faces[6] = {};
    bool allocated = true;
    for (float*& face : faces)
    {
        face = static_cast<float*>(MallocWithLabel(size_t(size) * size_t(size) * 4 * sizeof(float), 16, kMemDefault, kMemoryOptionNullAllowed));
        allocated = allocated && face != nullptr;
    }
    if (!allocated)
    {
        LogCubemapError("Unable to allocate enough memory to process 'Fixup Edge Seemless' operation", GetInstanceID());
        for (float* face : faces)
            if (face != nullptr)
                FreeWithLabel(face, kMemDefault);
        return;
    }
    const int32_t colorSpace = GetStoredColorSpace();
    const int32_t format = m_TexData->m_Format;
    int32_t s = size;
    // A skipped level uses continue, so s still halves and stays in step with mip.
    for (int32_t mip = 0; mip < GetMipmapCount(); ++mip, s = s / 2 > 1 ? s / 2 : 1)
    {
        ImageReference views[6];
        bool readable = true;
        for (int32_t face = 0; face < 6 && readable; ++face)
            readable = GetWritableImageReference(views[face], face, mip);
        if (!readable)
        {
            LogCubemapError("Can't draw into cubemap", GetInstanceID());
            continue;
        }
        if (colorSpace != 0 && colorSpace != 1)
            continue;
        for (int32_t face = 0; face < 6; ++face)
        {
            for (int32_t y = 0; y < s; ++y)
                for (int32_t x = 0; x < s; ++x)
                {
                    ColorRGBA color = GetImagePixel(views[face].GetImageData(), s, s, format, 1, 1, x, y);
                    // The averaging works on linear values: black and white meet at 0.5 linear,
                    // which is stored as about 0.735. Alpha isn't converted.
                    if (colorSpace == 1)
                        color = ColorRGBA(CubeSRGBToLinear(color.r), CubeSRGBToLinear(color.g), CubeSRGBToLinear(color.b), color.a);
                    float* texel = faces[face] + (size_t(y) * size_t(s) + size_t(x)) * 4;
                    texel[0] = color.r;
                    texel[1] = color.g;
                    texel[2] = color.b;
                    texel[3] = color.a;
                }
        }
        FixupCubemapEdges(faces, s, width);
        for (int32_t face = 0; face < 6; ++face)
        {
            for (int32_t y = 0; y < s; ++y)
                for (int32_t x = 0; x < s; ++x)
                {
                    const float* texel = faces[face] + (size_t(y) * size_t(s) + size_t(x)) * 4;
                    ColorRGBA color(texel[0], texel[1], texel[2], texel[3]);
                    if (colorSpace == 1)
                        color = ColorRGBA(CubeLinearToSRGB(color.r), CubeLinearToSRGB(color.g), CubeLinearToSRGB(color.b), color.a);
                    views[face].SetImagePixel(x, y, 1, 1, color);
                }
        }
    }
    for (float* face : faces)
        FreeWithLabel(face, kMemDefault);
}

template<class TransferFunction>
void Cubemap::Transfer(TransferFunction& transfer)
{
    // The base fields come first; a change to the order or to the field name changes the
    // serialized layout.
    Texture2D::Transfer(transfer);
    transfer.Transfer(m_SourceTextures, "m_SourceTextures");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Cubemap)

void RegisterCubemapType()
{
    // Static, so the record outlives the call. The factory and the attribute are set before the
    // registry receives it.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Cubemap::s_TypeRecord, &Texture2D::s_TypeRecord, "Cubemap", "", 89, int32_t(sizeof(Cubemap)), false, false);
    s_Info.factory = ProduceObjectOfClass<Cubemap>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
