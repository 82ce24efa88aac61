#include "Modules/particles/modules/UVModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"

#include <cmath>

namespace
{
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
{
    Reset();
}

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
    rowIndex = std::clamp(rowIndex, 0, std::max(tilesY - 1, 0));
}

void UVModule::Clamp()
{
    mode = std::clamp(mode, 0, 1);
    animationType = std::clamp(animationType, 0, 1);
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
    const float rowSize = (1.0f / float(rows * columns)) * float(columns);
    const bool rowByRandom = singleRow && randomRow != 0;
    const float fixedRowStart = float(std::clamp(rowIndex, 0, rows - 1)) * rowSize;
    const float* age = particles.agePercent.data();
    const uint32_t* seed = particles.randomSeed.data();
    for (size_t i = 0; i < count; ++i)
    {
        const float t = overTimeByAge ? age[i] * 0.01f : 0.0f;
        const float overTime = EvaluateMinMaxCurve(frameOverTime, t, overTimeRandom ? ParticleRandomFromSeed(seed[i], kFrameOverTimeRandom) : 0.0f);
        const float start = EvaluateMinMaxCurve(startFrame, 0.0f, startRandom ? ParticleRandomFromSeed(seed[i], kStartFrameRandom) : 0.0f);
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
        out[i] = std::min((rowStart + rowSize - rowStart) * position + rowStart, kBelowOne);
    }
    for (size_t i = count; (i & 3) != 0; ++i)
        out[i] = out[count - 1];
}
