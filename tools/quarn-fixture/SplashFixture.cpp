#include "tools/quarn-fixture/SplashFixture.h"

#include "tools/quarn-fixture/LocalFileIdentifiers.h"

#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/textures/Image.h"
#include "Runtime/textures/Texture2D.h"

#include <cmath>

namespace
{
constexpr const char* kSplashLogoName = "QuarnSplash-cube.png";

// The grey of the cube face that holds point (x, y) of the texture, 0 outside it. The
// cube's outline is a hexagon of radius r about c; each face is a rhombus spanned by two
// of the edges from the centre to the upper right, the upper left and the bottom.
int32_t SplashCubeShade(float x, float y)
{
    constexpr float kCentreX = 64.0f, kCentreY = 64.0f, kRadius = 58.0f;
    const float dx = x - kCentreX;
    const float dy = y - kCentreY;
    const float cx = kRadius * 0.8660254f, cy = kRadius * 0.5f;
    // Edges: a to the upper right (cx, cy), b to the upper left (-cx, cy), d down (0, -r).
    struct Face
    {
        float ux, uy, vx, vy;
        int32_t shade;
    };
    const Face faces[] = {{cx, cy, -cx, cy, 255}, {-cx, cy, 0.0f, -kRadius, 200}, {cx, cy, 0.0f, -kRadius, 150}};
    for (const Face& face : faces)
    {
        const float determinant = face.ux * face.vy - face.uy * face.vx;
        const float s = (dx * face.vy - dy * face.vx) / determinant;
        const float t = (face.ux * dy - face.uy * dx) / determinant;
        if (s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f)
            return face.shade;
    }
    return 0;
}

// Three bars to the right of the cube, the middle one shorter.
bool IsSplashBar(int32_t x, int32_t y)
{
    const int32_t lengths[3] = {112, 80, 112};
    for (int32_t bar = 0; bar < 3; ++bar)
    {
        const int32_t bottom = 28 + bar * 28;
        if (y >= bottom && y < bottom + 16 && x >= 136 && x < 136 + lengths[bar])
            return true;
    }
    return false;
}
} // namespace

bool MakeSplashLogo(Texture2D*& texture, Sprite*& sprite)
{
    texture = static_cast<Texture2D*>(Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    texture->SetName(kSplashLogoName);
    if (!texture->InitTexture(kSplashLogoWidth, kSplashLogoHeight, 4))
    {
        DeleteObject(texture);
        texture = nullptr;
        sprite = nullptr;
        return false;
    }
    ImageReference image;
    texture->GetWritableImageReference(image, 0, 0);
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        for (int32_t x = 0; x < image.GetWidth(); ++x)
        {
            const int32_t shade = IsSplashBar(x, y) ? 255 : SplashCubeShade(float(x) + 0.5f, float(y) + 0.5f);
            uint8_t* texel = image.GetRowPtr(y) + x * 4;
            texel[0] = texel[1] = texel[2] = uint8_t(shade);
            texel[3] = shade != 0 ? 255 : 0;
        }
    sprite = static_cast<Sprite*>(Object::Produce(&Sprite::s_TypeRecord, &Sprite::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    sprite->SetName(kSplashLogoName);
    const Rectf whole{0.0f, 0.0f, float(kSplashLogoWidth), float(kSplashLogoHeight)};
    sprite->SetRect(whole);
    sprite->GetWritableRenderData().texture = texture->GetInstanceID();
    sprite->GetWritableRenderData().textureRect = whole;
    return true;
}

bool AddSplashLogoResources(SerializedFileWriter& writer)
{
    Texture2D* texture = nullptr;
    Sprite* sprite = nullptr;
    if (!MakeSplashLogo(texture, sprite))
        return false;
    {
        // The sprite's reference resolves while it is written.
        LocalFileIdentifiers local({{texture->GetInstanceID(), kBuiltinSplashTextureLocalID}});
        writer.AddObject(kBuiltinSplashTextureLocalID, *texture);
        writer.AddObject(kBuiltinSplashSpriteLocalID, *sprite);
    }
    DeleteObject(sprite);
    DeleteObject(texture);
    return true;
}
