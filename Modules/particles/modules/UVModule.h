#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstdint>

class Renderer;
struct ParticleArrays;

// One frame of sprite mode: the sprite's rectangle in its texture (0 to 1), its pivot
// offset from the centre and its size relative to the first usable sprite.
struct SpriteFrameRecord
{
    float uMin, vMin, uMax, vMax;
    float pivotOffsetX, pivotOffsetY;
    float scaleX, scaleY;
};

// One entry of the stored sprite list: a reference to any object (null entries stay).
struct ParticleSpriteData
{
    static const char* GetTypeString() { return "SpriteData"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferModuleReference<kObjectReferenceTypeString>(transfer, sprite, "sprite");
    }
    int32_t sprite = 0;
};

// Texture-sheet animation: each particle shows one frame of a grid over the renderer's
// texture (mode 0) or of a sprite list (mode 1), chosen from its age.
class UVModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 5;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    static constexpr float kMaxFrame = 0.9999f;

    explicit UVModule(MemoryLabel label = kMemParticles);

    // The defaults; the sprite list keeps its first entry (one null entry when empty).
    void Reset();
    // The row index within the grid's rows.
    void CheckConsistency();
    // The stored-value rules (all but the row index and the channel mask).
    void Clamp();
    // A list of one null entry is emptied first; then the id is appended.
    void AddSprite(int32_t spriteInstanceID);
    // Whether the renderer needs sheet positions: enabled with more than one tile or
    // with sprites.
    bool WantsFrames() const { return GetEnabled() && (tilesX > 1 || tilesY > 1 || mode == 1); }
    // Each particle's position through its sheet, 0 up to below 1, from its age and
    // seed: the frame over time times the cycles plus the start frame, wrapped (in
    // single-row animation mapped into the particle's row). out has room for the
    // particle count rounded up to 4; the spare values repeat the last particle's.
    void UpdateFrames(const ParticleArrays& particles, float* out) const;
    // Sprite mode (main thread, before the renderer's geometry jobs): one frame record
    // per usable sprite (sprites on different textures all show the first; none usable
    // gives one empty record), and the sprites' texture put into the renderer's own
    // "_MainTex". Out of sprite mode an earlier override is taken away again.
    void PrepareSpriteFrames(Renderer& renderer);

    int32_t mode;
    MinMaxCurve frameOverTime;
    MinMaxCurve startFrame;
    int32_t tilesX;
    int32_t tilesY;
    int32_t animationType;
    int32_t rowIndex;
    float cycles;
    int32_t uvChannelMask;
    float flipU;
    float flipV;
    uint8_t randomRow;
    // Not stored: a sprite texture was put into the renderer's properties.
    uint8_t textureOverridden;
    dynamic_array<ParticleSpriteData> sprites;
    // Not stored: the frames PrepareSpriteFrames built, and their rectangles (u min,
    // v min, u max, v max) for the sheet kernels.
    dynamic_array<SpriteFrameRecord> spriteFrames;
    dynamic_array<float> spriteRects;

    static const char* GetTypeString() { return "UVModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(mode, "mode");
        transfer.Transfer(frameOverTime, "frameOverTime");
        transfer.Transfer(startFrame, "startFrame");
        transfer.Transfer(tilesX, "tilesX");
        transfer.Transfer(tilesY, "tilesY");
        transfer.Transfer(animationType, "animationType");
        transfer.Transfer(rowIndex, "rowIndex");
        transfer.Transfer(cycles, "cycles");
        transfer.Transfer(uvChannelMask, "uvChannelMask");
        transfer.Transfer(flipU, "flipU");
        transfer.Transfer(flipV, "flipV");
        TransferModuleFlag(transfer, randomRow, "randomRow");
        transfer.Align();
        transfer.Transfer(sprites, "sprites");
        transfer.Align();
        Clamp();
    }
};
