#include "Modules/particles/modules/UVModule.h"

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
    tilesX = std::max(tilesX, 1);
    tilesY = std::max(tilesY, 1);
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
