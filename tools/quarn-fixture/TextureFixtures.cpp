/*
 * Paints small test textures texel by texel and writes a set of them to disk. The painters fill
 * level 0 of an RGBA32 image, and textures with a mip chain then call RebuildMipMap, which must
 * come after the painting because the lower levels are derived from level 0. MakeFixtureTextures
 * builds its three textures together or returns none, and WriteTextureFixtureSet stores them in
 * one serialized file beside the PNG that one of them was decoded from.
 */
#include "tools/quarn-fixture/TextureFixtures.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageCompressionDXT.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The caller owns the result. When the storage cannot be set up, the half-made object is deleted
// here, so callers have a null check to make and nothing to clean up.
Texture2D* NewFixtureTexture(const char* name, int32_t width, int32_t height, int32_t format, uint32_t flags)
{
    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->SetName(name);
    if (!texture->InitTexture(width, height, format, flags))
    {
        DeleteObject(texture);
        return nullptr;
    }
    return texture;
}

// A 32 x 32 RGBA32 level: black and white squares of 8 x 8 texels, white at the origin.
void FillChecker(ImageReference& level)
{
    // The size is fixed at 32 x 32 whatever the level's own size, so the level must be at least
    // that large with four bytes a texel.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
        {
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            // Texel (8, 0) gives 1 + 0 = 1, odd, so black; texel (8, 8) gives 1 + 1 = 2, even, so
            // white.
            const uint8_t value = ((x / 8) + (y / 8)) % 2 == 0 ? 255 : 0;
            texel[0] = texel[1] = texel[2] = value;
            texel[3] = 255;
        }
}

// Texel (x, y) of the gradient: red along x, green along y, a blue diagonal.
void FillGradient(ImageReference& level)
{
    for (int32_t y = 0; y < level.GetHeight(); ++y)
        for (int32_t x = 0; x < level.GetWidth(); ++x)
        {
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            // Dividing by the size less one makes the last column reach exactly 255: at width 100,
            // x = 99 gives 99 * 255 / 99. Both sides must therefore be at least 2 texels.
            texel[0] = uint8_t(x * 255 / (level.GetWidth() - 1));
            texel[1] = uint8_t(y * 255 / (level.GetHeight() - 1));
            texel[2] = uint8_t((x + y) % 64 < 32 ? 200 : 40);
            texel[3] = 255;
        }
}
} // namespace

Texture2D* MakeMippedCheckerTexture(int32_t filterMode)
{
    Texture2D* checker = NewFixtureTexture("checker", 32, 32, 4, kTexInitMipChain);
    if (checker == nullptr)
        return nullptr;
    ImageReference level;
    checker->GetWritableImageReference(level, 0, 0);
    FillChecker(level);
    checker->RebuildMipMap();
    checker->GetSettings().m_FilterMode = filterMode;
    checker->GetSettings().m_Aniso = 1;
    return checker;
}

Texture2D* MakeSoftDotTexture()
{
    Texture2D* dot = NewFixtureTexture("dot", 32, 32, 4, kTexInitMipChain);
    if (dot == nullptr)
        return nullptr;
    ImageReference level;
    dot->GetWritableImageReference(level, 0, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const float dx = (float(x) + 0.5f - 16.0f) / 16.0f;
            const float dy = (float(y) + 0.5f - 16.0f) / 16.0f;
            // The half texel in dx and dy measures from texel centres, which keeps the dot
            // symmetric. Alpha stays full up to a third of the radius, since fall * 1.5 is clamped
            // at 1, and then drops linearly: at distance 2/3 it is 0.5, stored as 128. Corner
            // texels have a negative fall, clamped to 0.
            const float fall = 1.0f - std::sqrt(dx * dx + dy * dy);
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = uint8_t(std::clamp(fall * 1.5f, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    dot->RebuildMipMap();
    return dot;
}

Texture2D* MakeSparkSheetTexture()
{
    Texture2D* sheet = NewFixtureTexture("sparkSheet", 64, 64, 4, kTexInitMipChain);
    if (sheet == nullptr)
        return nullptr;
    ImageReference level;
    sheet->GetWritableImageReference(level, 0, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // The frame (row-major from the lower left) and the position within it,
            // -1 to 1 across.
            const int frame = (y / 32) * 2 + x / 32;
            // Texel (40, 10) lies in frame 0 * 2 + 1 = 1, the ring, at column 40 % 32 = 8, so dx
            // is (8.5 - 16) / 16, about -0.47.
            const float dx = (float(x % 32) + 0.5f - 16.0f) / 16.0f;
            const float dy = (float(y % 32) + 0.5f - 16.0f) / 16.0f;
            const float distance = std::sqrt(dx * dx + dy * dy);
            // The formulas may leave the range 0 to 1 and are clamped when stored. The ring peaks
            // at distance 0.6 and reaches 0 at 0.4 and 0.8.
            float alpha = 0.0f;
            if (frame == 0)
                alpha = (1.0f - distance) * 1.5f;
            else if (frame == 1)
                alpha = 1.0f - std::fabs(distance - 0.6f) * 5.0f;
            else if (frame == 2)
                alpha = (std::min(std::fabs(dx), std::fabs(dy)) < 0.2f && distance < 0.9f) ? 1.0f : 0.0f;
            else
                alpha = distance < 0.4f ? 1.0f : 0.0f;
            uint8_t* texel = level.GetRowPtr(y) + x * 4;
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    sheet->RebuildMipMap();
    return sheet;
}

std::vector<Texture2D*> MakeFixtureTextures(dynamic_array<uint8_t>& checkerPNG)
{
    Image checker(32, 32, 4);
    FillChecker(checker);
    if (!ConvertImageToPNGBuffer(checker, checkerPNG))
        return {};

    std::vector<Texture2D*> textures;
    if (Texture2D* gradient = NewFixtureTexture("gradient", 100, 60, 4, kTexInitMipChain))
    {
        ImageReference level;
        gradient->GetWritableImageReference(level, 0, 0);
        FillGradient(level);
        gradient->RebuildMipMap();
        textures.push_back(gradient);
    }
    if (Texture2D* dxt1 = NewFixtureTexture("dxt1", 64, 64, 10, kTexInitNone))
    {
        Image source(64, 64, 4);
        FillGradient(source);
        // The blocks are written straight into the texture's storage: 16 x 16 blocks of 8 bytes,
        // 2048 bytes for the single level.
        CompressImageDXT(64, 64, source.GetImageData(), dxt1->GetSharedTextureData()->GetData(), false, false);
        textures.push_back(dxt1);
    }
    bool decoded = false;
    if (Texture2D* fromPNG = CreateTextureFromImageData(checkerPNG.data(), checkerPNG.size(), false, &decoded))
    {
        fromPNG->SetName("checker");
        textures.push_back(fromPNG);
    }
    // Any texture that could not be made leaves the count short of 3. The decoded flag is tested
    // as well, so a texture returned without a successful decode is refused, and the ones already
    // made are deleted.
    if (textures.size() != 3 || !decoded)
    {
        for (Texture2D* texture : textures)
            DeleteObject(texture);
        return {};
    }
    return textures;
}

std::vector<std::string> WriteTextureFixtureSet(const std::string& folder)
{
    dynamic_array<uint8_t> png;
    std::vector<Texture2D*> textures = MakeFixtureTextures(png);
    if (textures.empty())
        return {};
    FILE* file = fopen((folder + "/checker.png").c_str(), "wb");
    const bool pngWritten = file != nullptr && fwrite(png.data(), 1, png.size(), file) == png.size();
    if (file != nullptr && fclose(file) != 0)
        return {};

    SerializedFileWriteSettings settings;
    settings.typeTrees = true;
    settings.userInformation = "fixture";
    SerializedFileWriter writer(settings);
    // Local ids follow the order of the vector: gradient 1, dxt1 2, checker 3.
    int64_t localID = 1;
    for (Texture2D* texture : textures)
        writer.AddObject(localID++, *texture);
    for (Texture2D* texture : textures)
        DeleteObject(texture);
    if (!pngWritten || !writer.WriteToFile((folder + "/textures.assets").c_str()))
        return {};
    return {"checker.png", "textures.assets"};
}
