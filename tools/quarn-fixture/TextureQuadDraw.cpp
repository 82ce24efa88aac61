/*
 * Draws a texture on a full-viewport quad, reads the pixels back and compares such images with PNG
 * files on disk. DrawTextureQuad sets the matrices, the material and the lighting values before
 * SetPass, draws, and returns the captured bytes, or an empty vector when the capture fails.
 * MatchesTextureGoldenImage takes those bytes, reports an empty capture as a failure, and either
 * writes the file or compares against it, depending on an environment variable.
 */
#include "tools/quarn-fixture/TextureQuadDraw.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageDecoder.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/GfxDevice/BuiltinShaderParamNames.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Writes into the device's built-in parameter values directly. A name that FindBuiltinVector does
// not know is skipped without an error.
void SetBuiltinVector(GfxDevice& device, const char* name, float x, float y, float z, float w)
{
    int index = -1;
    if (!FindBuiltinVector(name, &index))
        return;
    float* value = device.GetBuiltinParamValues().vectors[index];
    value[0] = x;
    value[1] = y;
    value[2] = z;
    value[3] = w;
}

// Two clockwise triangles over clip space: position, normal and uv per vertex.
void DrawQuad(GfxDevice& device)
{
    // The v coordinate is 0 at the bottom edge, so the texture's first row lands in the captured
    // image's row 0. The normals point along -z.
    const float bl[8] = {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    const float tl[8] = {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f};
    const float tr[8] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 1.0f};
    const float br[8] = {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f};
    float vertices[6][8];
    const float* order[6] = {bl, tl, tr, bl, tr, br};
    for (int v = 0; v < 6; ++v)
        memcpy(vertices[v], order[v], sizeof(vertices[v]));
    GfxBufferDesc desc;
    desc.size = sizeof(vertices);
    desc.target = 1;
    GfxBuffer* buffer = device.CreateBuffer(desc, vertices);
    VertexChannelLayout layout = {};
    // A vertex is 8 floats, 32 bytes: position at byte 0, normal at 12, uv at 24. The channel
    // indices used here, 0, 1 and 3, give the mask 0xB passed to the draw (1 + 2 + 8), so layout,
    // stride and mask have to change together.
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    layout.channels[1] = ChannelInfo{0, 12, 0, 3};
    layout.channels[3] = ChannelInfo{0, 24, 0, 2};
    VertexStreamSource stream;
    stream.buffer = buffer;
    stream.stride = 32;
    DrawBuffersRange range;
    range.topology = 0;
    range.vertexCount = 6;
    device.DrawBuffersImpl(nullptr, 2, &stream, 1, &range, 1, device.GetVertexDeclaration(layout), 0xB);
    device.DeleteBuffer(buffer);
}
} // namespace

std::vector<uint8_t> DrawTextureQuad(GfxDevice& device, Material& material, Texture& texture)
{
    device.SetViewport(RectInt{0, 0, kTextureQuadSize, kTextureQuadSize});
    Matrix4x4f identity;
    identity.SetIdentity();
    // With identity matrices the quad's positions pass through unchanged and cover the whole
    // viewport.
    device.SetProjectionMatrix(identity);
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);

    const int32_t mainTex = FastPropertyName("_MainTex").index;
    // Nothing is restored afterwards: the material still refers to this texture, and keeps the
    // white colour, when the function returns.
    material.SetTexture(mainTex, &texture);
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    material.SetTextureScaleAndOffset(mainTex, scale, offset);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    material.SetColor(FastPropertyName("_Color").index, white);
    SetBuiltinVector(device, "glstate_lightmodel_ambient", 1.0f, 1.0f, 1.0f, 1.0f);
    SetBuiltinVector(device, "_WorldSpaceLightPos0", 0.0f, 0.0f, -1.0f, 0.0f);
    // A black light leaves the ambient term, set to 1 above, as the lighting, so the texture's own
    // colours come through.
    SetBuiltinVector(device, "_LightColor0", 0.0f, 0.0f, 0.0f, 0.0f);

    device.Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    material.SetPass(0, *GetDefaultPassContextPtr(), 0, true);
    DrawQuad(device);
    std::vector<uint8_t> rgba(size_t(kTextureQuadSize) * kTextureQuadSize * 4);
    if (!device.CaptureScreenshot(0, 0, kTextureQuadSize, kTextureQuadSize, rgba.data()))
        rgba.clear();
    return rgba;
}

bool MatchesTextureGoldenImage(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, std::string& why, int mostDiffering,
    const GoldenRegion* region)
{
    if (rgba.size() != size_t(width) * size_t(height) * 4)
    {
        why = "no image was captured";
        return false;
    }
    // The ends are inclusive, hence the size less one: a full 64 x 64 image is the region 0, 0,
    // 63, 63. A bad region is refused even when the image is to be regenerated.
    const GoldenRegion compared = region != nullptr ? *region : GoldenRegion{0, 0, width - 1, height - 1};
    if (compared.x0 < 0 || compared.y0 < 0 || compared.x1 < compared.x0 || compared.y1 < compared.y0 || compared.x1 >= width ||
        compared.y1 >= height)
    {
        why = "the region lies outside the " + std::to_string(width) + " x " + std::to_string(height) + " image";
        return false;
    }
    const char* regenerate = getenv("QUARN_REGENERATE_GOLDEN_IMAGES");
    if (regenerate != nullptr && strcmp(regenerate, "1") == 0)
    {
        // The whole image is written, whatever region was given. The const_cast is there because
        // ImageReference takes a writable pointer.
        const ImageReference image(width, height, width * 4, 4, const_cast<uint8_t*>(rgba.data()));
        dynamic_array<uint8_t> png(kMemTempAlloc);
        FILE* file = ConvertImageToPNGBuffer(image, png) ? fopen(path.c_str(), "wb") : nullptr;
        const bool written = file != nullptr && fwrite(png.data(), 1, png.size(), file) == png.size();
        // Buffered bytes may reach the disk as late as fclose, so its result counts as part of the
        // write.
        if ((file != nullptr && fclose(file) != 0) || !written)
        {
            why = "cannot write " + path;
            return false;
        }
        return true;
    }
    // Plain stdio: the comparison runs with or without the engine's file system.
    std::vector<uint8_t> bytes;
    if (FILE* file = fopen(path.c_str(), "rb"))
    {
        uint8_t chunk[4096];
        for (size_t read; (read = fread(chunk, 1, sizeof(chunk), file)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + read);
        fclose(file);
    }
    if (bytes.empty())
    {
        why = "cannot read " + path;
        return false;
    }
    PNGImageDecoder decoder;
    decoder.OpenMemory(bytes.data(), bytes.size());
    if (decoder.IsFailed() || decoder.GetWidth() != uint32_t(width) || decoder.GetHeight() != uint32_t(height))
    {
        why = path + " is no " + std::to_string(width) + " x " + std::to_string(height) + " PNG";
        return false;
    }
    std::vector<uint8_t> golden(rgba.size());
    // The encoder writes the last row first (the images of the engine start at the
    // bottom): the decoder turns it back.
    decoder.ReadImage(golden.data(), width * 4, true, 4);
    if (decoder.IsFailed())
    {
        why = "cannot decode " + path;
        return false;
    }
    int beyond = 0;
    for (int y = compared.y0; y <= compared.y1; ++y)
    {
        for (int x = compared.x0; x <= compared.x1; ++x)
        {
            const size_t p = (size_t(y) * size_t(width) + size_t(x)) * 4;
            bool off = false;
            // A pixel counts once, however many of its channels are off by more than 1.
            for (size_t c = 0; c < 4; ++c)
                off |= std::abs(int(golden[p + c]) - int(rgba[p + c])) > 1;
            beyond += off ? 1 : 0;
        }
    }
    const int comparedWidth = compared.x1 - compared.x0 + 1, comparedHeight = compared.y1 - compared.y0 + 1;
    // Multiplying by 200 tests for more than 0.5 % without fractions. For 64 x 64, 4096 pixels, 20
    // differing pixels pass (4000) and 21 fail (4200).
    if (mostDiffering >= 0 ? beyond > mostDiffering : beyond * 200 > comparedWidth * comparedHeight)
    {
        why = std::to_string(beyond) + " pixels differ from " + path;
        return false;
    }
    // These are indices into the full image, even for a region. For a whole 64 x 64 image the five
    // pixels are 0, 63, 4032, 4095 and the centre 32 * 64 + 32 = 2080. They must match byte for
    // byte, so an offset of 1 that the count above tolerates fails here.
    const int bottomLeft = compared.y0 * width + compared.x0, topLeft = compared.y1 * width + compared.x0;
    for (const int pixel : {bottomLeft, bottomLeft + comparedWidth - 1, topLeft, topLeft + comparedWidth - 1,
             (compared.y0 + comparedHeight / 2) * width + compared.x0 + comparedWidth / 2})
    {
        if (memcmp(&golden[size_t(pixel) * 4], &rgba[size_t(pixel) * 4], 4) != 0)
        {
            why = "pixel " + std::to_string(pixel) + " differs from " + path;
            return false;
        }
    }
    return true;
}
