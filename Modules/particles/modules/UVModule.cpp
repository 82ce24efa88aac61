/*
 * Works out which part of a texture sheet or sprite list each particle shows. UpdateFrames turns
 * ages and seeds into one position per particle, from 0 up to below 1, which the geometry code
 * multiplies by the frame count. PrepareSpriteFrames resolves the sprite list into spriteFrames
 * and spriteRects; PrepareGeometryJobRecord takes pointers to both, so it has to run first.
 * textureOverridden lasts from one PrepareSpriteFrames call to the next, so that a texture put
 * into the renderer can be taken out again later. The animated-property methods share the index
 * order of the name table.
 */
#include "Modules/particles/modules/UVModule.h"

#include "Modules/particles/modules/ModuleCurveProperties.h"
#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/sprites/Sprite.h"
#include "Runtime/textures/Texture.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace
{
// Each is passed with the particle's seed, so start frame, frame over time and row get draws of
// their own and nothing is stored per particle.
constexpr uint32_t kStartFrameRandom = 0x56B3DBB0u;
constexpr uint32_t kFrameOverTimeRandom = 0x13740583u;
constexpr uint32_t kRowRandom = 0xAF502044u;
// The largest float below 1: a position a hair below a whole number rounds to 1.0 in
// its fractional part, which would index one frame past the sheet.
constexpr float kBelowOne = 0.99999994f;

bool UsesRandom(const MinMaxCurve& value)
{
    return value.GetMode() == kMinMaxCurveTwoConstants || value.GetMode() == kMinMaxCurveTwoCurves;
}

// The floor makes negative positions wrap upwards too: 2.25 gives 0.25 and -0.25 gives 0.75.
float Wrap(float v)
{
    return std::min(v - std::floor(v), kBelowOne);
}
} // namespace

UVModule::UVModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , mode(0)
    , frameOverTime(label)
    , startFrame(label)
    , tilesX(1)
    , tilesY(1)
    , animationType(0)
    , rowIndex(0)
    , cycles(1.0f)
    , uvChannelMask(-1)
    , flipU(0.0f)
    , flipV(0.0f)
    , randomRow(1)
    , textureOverridden(0)
    , sprites(label)
    , spriteFrames(label)
    , spriteRects(label)
{
    // The sprite list is still empty here, so this call also gives it its single null entry.
    Reset();
}

// textureOverridden is not touched: the module is now disabled, and the next PrepareSpriteFrames
// needs the flag to know that it has an override to remove.
void UVModule::Reset()
{
    SetEnabled(false);
    mode = 0;
    frameOverTime.Reset(kMinMaxCurveCurve, kMaxFrame);
    startFrame.Reset(kMinMaxCurveConstant, 0.0f);
    tilesX = 1;
    tilesY = 1;
    animationType = 0;
    rowIndex = 0;
    cycles = 1.0f;
    uvChannelMask = -1;
    flipU = 0.0f;
    flipV = 0.0f;
    randomRow = 1;
    if (sprites.empty())
        sprites.push_back(ParticleSpriteData {});
    else
        sprites.resize_uninitialized(1);
}

void UVModule::CheckConsistency()
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // With 4 rows, a row index of 7 becomes 3.
    rowIndex = std::clamp(rowIndex, 0, std::max(tilesY - 1, 0));
}

void UVModule::Clamp()
{
    mode = std::clamp(mode, 0, 1);
    animationType = std::clamp(animationType, 0, 1);
    // A frame value of 1 would wrap round to 0 and show the first frame, hence the limit just
    // below 1.
    ClampModuleCurve(frameOverTime, 0.0f, kMaxFrame);
    ClampModuleCurve(startFrame, 0.0f, kMaxFrame);
    // The renderer keeps each in 12 bits.
    tilesX = std::clamp(tilesX, 1, 4095);
    tilesY = std::clamp(tilesY, 1, 4095);
    cycles = AtLeast(cycles, 1.0f);
    flipU = std::clamp(AtLeast(flipU, 0.0f), 0.0f, 1.0f);
    flipV = std::clamp(AtLeast(flipV, 0.0f), 0.0f, 1.0f);
}

void UVModule::AddSprite(int32_t spriteInstanceID)
{
    // The lone null entry only stands for an empty list; left in, it would count as a sprite
    // wherever the list's length is used.
    if (sprites.size() == 1 && sprites[0].sprite == 0)
        sprites.clear();
    sprites.push_back(ParticleSpriteData { spriteInstanceID });
}

void UVModule::UpdateFrames(const ParticleArrays& particles, float* out) const
{
    const size_t count = particles.GetParticleCount();
    if (count == 0)
        return;
    const bool overTimeRandom = UsesRandom(frameOverTime);
    const bool startRandom = UsesRandom(startFrame);
    const bool overTimeByAge = frameOverTime.GetMode() == kMinMaxCurveCurve || frameOverTime.GetMode() == kMinMaxCurveTwoCurves;
    const bool singleRow = mode == 0 && animationType == 1;
    const int32_t rows = std::clamp(tilesY, 1, 4095);
    const int32_t columns = std::clamp(tilesX, 1, 4095);
    // The share of the sheet that one row takes: 4 columns by 2 rows give 1/8 x 4 = 0.5.
    const float rowSize = (1.0f / float(rows * columns)) * float(columns);
    const bool rowByRandom = singleRow && randomRow != 0;
    const float fixedRowStart = float(std::clamp(rowIndex, 0, rows - 1)) * rowSize;
    const float* age = particles.agePercent.data();
    const uint32_t* seed = particles.randomSeed.data();
    // A value that depends on neither the age nor the particle is the same for all:
    // taken once. The curve by age is taken four particles at a time (the four-wide
    // form gives the scalar form's values).
    const bool overTimeShared = !overTimeByAge && !overTimeRandom;
    const float sharedOverTime = overTimeShared ? EvaluateMinMaxCurve(frameOverTime, 0.0f, 0.0f) : 0.0f;
    // The start frame is read at age 0 even when it is a curve, so it stays the same through the
    // particle's life.
    const float sharedStart = startRandom ? 0.0f : EvaluateMinMaxCurve(startFrame, 0.0f, 0.0f);
    const __m128 percent = _mm_set1_ps(0.01f);
    // Filled when i is a multiple of 4 and read by that particle and the next three, so the loop
    // has to visit the particles in order.
    alignas(16) float overTimes[4] = {};
    for (size_t i = 0; i < count; ++i)
    {
        float overTime = sharedOverTime;
        if (!overTimeShared)
        {
            const size_t lane = i & 3;
            if (lane == 0)
            {
                // Whole fours of times are written at once, so that the evaluation's
                // load of them is forwarded; the last ones lane by lane.
                const size_t lanes = std::min<size_t>(4, count - i);
                alignas(16) float t[4] = {};
                alignas(16) float r[4] = {};
                if (overTimeByAge && lanes == 4)
                    _mm_store_ps(t, _mm_mul_ps(_mm_loadu_ps(age + i), percent));
                else if (overTimeByAge)
                    for (size_t k = 0; k < lanes; ++k)
                        t[k] = age[i + k] * 0.01f;
                if (overTimeRandom)
                    for (size_t k = 0; k < lanes; ++k)
                        r[k] = ParticleRandomFromSeed(seed[i + k], kFrameOverTimeRandom);
                EvaluateMinMaxCurveX4(frameOverTime, t, r, overTimes);
            }
            overTime = overTimes[lane];
        }
        const float start = startRandom ? EvaluateMinMaxCurve(startFrame, 0.0f, ParticleRandomFromSeed(seed[i], kStartFrameRandom)) : sharedStart;
        // With 0.6 over time, 2 cycles and a start of 0.25 the sum is 1.45, which wraps to 0.45:
        // frame 3 of 8.
        const float position = Wrap(overTime * cycles + start);
        if (!singleRow)
        {
            out[i] = position;
            continue;
        }
        // A random value of exactly 1 would pick the row past the last.
        const float rowStart = rowByRandom
            ? float(std::min(int32_t(std::floor(float(rows) * ParticleRandomFromSeed(seed[i], kRowRandom))), rows - 1)) * rowSize
            : fixedRowStart;
        // Squeezes the position into the row: with 4 rows, row 2 starts at 0.5, so position 0.4
        // gives 0.25 x 0.4 + 0.5 = 0.6. The cap catches the last row's end rounding up to 1.
        out[i] = std::min((rowStart + rowSize - rowStart) * position + rowStart, kBelowOne);
    }
    // For 6 particles this fills out[6] and out[7] from out[5], so readers that take four at a
    // time find set values.
    for (size_t i = count; (i & 3) != 0; ++i)
        out[i] = out[count - 1];
}

void UVModule::PrepareSpriteFrames(Renderer& renderer)
{
    // The block is cleared only if this module put a texture there, so a renderer that never
    // showed sprites keeps its own properties.
    const auto removeOverride = [&]() {
        if (textureOverridden)
        {
            renderer.ClearPropertyBlock();
            textureOverridden = 0;
        }
    };
    if (!GetEnabled() || mode != 1)
    {
        removeOverride();
        return;
    }
    spriteFrames.resize_uninitialized(0);
    float referenceWidth = -1.0f;
    const Texture* referenceTexture = nullptr;
    bool sameTexture = true;
    const SpriteRenderData* firstRenderData = nullptr;
    for (const ParticleSpriteData& entry : sprites)
    {
        if (entry.sprite == 0)
            continue;
        Object* object = InstanceIDToObject(entry.sprite);
        // The stored id may name any kind of object, so the type is checked before the cast.
        if (object == nullptr || !object->IsDerivedFrom(&Sprite::s_TypeRecord))
            continue;
        const Sprite& sprite = *static_cast<const Sprite*>(object);
        const SpriteRenderData& data = sprite.GetRenderData();
        // Taken before the texture check: the override at the end uses the first sprite that
        // resolves, even if that one has no texture and yields no frame.
        if (firstRenderData == nullptr)
            firstRenderData = &data;
        Object* textureObject = data.texture != 0 ? InstanceIDToObject(data.texture) : nullptr;
        const Texture* texture = textureObject != nullptr && textureObject->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<const Texture*>(textureObject) : nullptr;
        if (texture == nullptr)
        {
            sameTexture = false;
            continue;
        }
        const Rectf& rect = data.textureRect;
        if (referenceWidth < 0.0f)
        {
            // Both scales divide by this one width, which keeps each sprite's proportions: after a
            // first sprite of 64 by 32 (scales 1 and 0.5), one of 128 by 64 gets 2 and 1.
            referenceWidth = rect.width;
            referenceTexture = texture;
        }
        else if (texture != referenceTexture)
        {
            sameTexture = false;
        }
        const float width = float(texture->GetDataWidth());
        const float height = float(texture->GetDataHeight());
        const Vector2f& pivot = sprite.GetPivot();
        // A centred pivot of 0.5 gives offset 0. A rectangle at x 64 and 64 wide in a texture of
        // 256 spans u from 0.25 to 0.5.
        spriteFrames.push_back(SpriteFrameRecord { rect.x / width, rect.y / height, (rect.x + rect.width) / width, (rect.y + rect.height) / height,
            0.5f - pivot.x, 0.5f - pivot.y, rect.width / referenceWidth, rect.height / referenceWidth });
    }
    // At least one record is kept, because the geometry record takes the sprite arrays only when
    // they are not empty. With mixed textures the number of frames stays and only their content
    // becomes the first one's.
    if (spriteFrames.empty())
        spriteFrames.push_back(SpriteFrameRecord { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f });
    else if (!sameTexture)
        for (size_t k = 1; k < spriteFrames.size(); ++k)
            spriteFrames[k] = spriteFrames[0];
    spriteRects.resize_uninitialized(spriteFrames.size() * 4);
    for (size_t k = 0; k < spriteFrames.size(); ++k)
    {
        spriteRects[4 * k + 0] = spriteFrames[k].uMin;
        spriteRects[4 * k + 1] = spriteFrames[k].vMin;
        spriteRects[4 * k + 2] = spriteFrames[k].uMax;
        spriteRects[4 * k + 3] = spriteFrames[k].vMax;
    }
    if (firstRenderData == nullptr)
    {
        removeOverride();
        return;
    }
    Object* textureObject = firstRenderData->texture != 0 ? InstanceIDToObject(firstRenderData->texture) : nullptr;
    const int32_t textureID =
        textureObject != nullptr && textureObject->IsDerivedFrom(&Texture::s_TypeRecord) ? static_cast<const Texture*>(textureObject)->GetTextureID() : 0;
    static const FastPropertyName kMainTex("_MainTex");
    ShaderPropertySheet& sheet = renderer.GetWritableCustomProperties();
    sheet.SetTextureID(kMainTex.index, textureID, 2, 0);
    // Hashed after the texture is set, so that the hash covers the new value.
    sheet.ComputeHash();
    textureOverridden = 1;
}

namespace
{
// The order is the property index: 0 is the enabled flag, then scalar and minimum scalar of each
// curve. The curve arrays in the getter and setter have to follow it.
const char* const kUVPropertyNames[UVModule::kPropertyCount] = {
    "UVModule.enabled",
    "UVModule.frameOverTime.scalar",
    "UVModule.frameOverTime.minScalar",
    "UVModule.startFrame.scalar",
    "UVModule.startFrame.minScalar",
};
} // namespace

const char* UVModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kUVPropertyNames[index] : nullptr;
}

void UVModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    RegisterNamedProperties(kUVPropertyNames, kPropertyCount, out);
}

float UVModule::GetAnimatedProperty(int index) const
{
    const MinMaxCurve* const curves[2] = { &frameOverTime, &startFrame };
    float value = 0.0f;
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    return GetCurveProperty(curves, 2, index, value) ? value : 0.0f;
}

void UVModule::SetAnimatedProperty(int index, float value)
{
    MinMaxCurve* const curves[2] = { &frameOverTime, &startFrame };
    // Only the curve that was written is clamped again; an index that names no curve yields null
    // and changes nothing.
    if (index == 0)
        SetEnabled(AnimatedFlag(value));
    else if (MinMaxCurve* written = SetCurveProperty(curves, 2, index, value))
        ClampModuleCurve(*written, 0.0f, kMaxFrame);
}
