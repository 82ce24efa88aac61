#pragma once

#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererUpdateManager.h"

#include <cstdint>

// How a legacy particle becomes a quad.
enum LegacyParticleRenderMode : int32_t
{
    kLegacyParticleCameraFacing = 0,
    kLegacyParticleViewSpaceStretch = 1,
    kLegacyParticleSortedCameraFacing = 2,
    kLegacyParticleVelocityStretch = 3,
    kLegacyParticleFlatXZ = 4,
    kLegacyParticleUprightFacing = 5,
};

// One texture-sheet frame: a sub-rectangle of the texture.
struct LegacyParticleUVFrame
{
    float u, v, width, height;
};

// What a render node of a legacy particle renderer carries: the camera's view of this
// frame and a copy of the particles.
struct LegacyParticleDrawData
{
    Matrix4x4f emitterMatrix;
    Matrix4x4f viewMatrix;
    Vector3f cameraVelocity;
    Quaternionf cameraRotation;
    float sizeLimitSlope;
    float sizeLimitOffset;
    float cameraVelocityScale;
    float velocityScale;
    float lengthScale;
    int32_t renderMode;
    int32_t totalFrames;
    bool worldSpace;
    int32_t particleCount;
    LegacyParticle* particles;
    int32_t uvFrameCount;
    const LegacyParticleUVFrame* uvFrames;
};

// A particle vertex: world position, normal, colour bytes, texture coordinate.
struct LegacyParticleVertex
{
    Vector3f position;
    Vector3f normal;
    uint8_t color[4];
    float uv[2];
};
static_assert(sizeof(LegacyParticleVertex) == 36, "legacy particle vertices are 36 bytes");

// The four vertices of each particle of the record, in order (sorted back to front in
// mode 2); out holds 4 × particleCount vertices. A render mode outside 0 … 5 writes
// nothing and answers false.
bool WriteLegacyParticleQuads(const LegacyParticleDrawData& data, LegacyParticleVertex* out);

// Draws the particles of the legacy emitter on its GameObject as quads with its material
// (class 26, renderer type 5); its bounds are the emitter's.
class ParticleRenderer : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 26;

    ParticleRenderer(MemoryLabel label, CreationMode mode);
    ~ParticleRenderer() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void CheckConsistency() override;
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // No node without an emitter with particles, or for a render mode outside 0 … 5.
    int32_t AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex) override;

    void SetUVAnimationXTile(int32_t tiles);
    void SetUVAnimationYTile(int32_t tiles);
    void SetUVAnimationCycles(float cycles) { m_Cycles = cycles < 0.0f ? 0.0f : cycles; }
    // A copy of the rectangles (none for count 0).
    void SetUVFrames(const LegacyParticleUVFrame* frames, int32_t count);
    int32_t GetUVAnimationXTile() const { return m_XTile; }
    int32_t GetUVAnimationYTile() const { return m_YTile; }
    float GetUVAnimationCycles() const { return m_Cycles; }
    const dynamic_array<LegacyParticleUVFrame>& GetUVFrames() const { return m_UVFrames; }
    // The frames a particle's life runs through: frames × cycles, 0 for a cycle count
    // that is not a number and at most the largest int.
    int32_t GetTotalFrames() const;

    // The bounds from the emitter (its box, the tails of mode 3, padded by the largest
    // particle), in world and local space.
    void UpdateBoundsFromEmitter(const Matrix4x4f& world);

    static void UpdateParticleRendererTransforms(RendererUpdateJobData* data, uint32_t, const TransformAccess* transforms, uint64_t, uint32_t count);
    static void RegisterClassCallbacks();

    int32_t m_StretchParticles = kLegacyParticleCameraFacing;
    float m_LengthScale = 2.0f;
    float m_VelocityScale = 0.0f;
    float m_MaxParticleSize = 0.25f;
    float m_CameraVelocityScale = 0.0f;

private:
    void RebuildUVFrames();

    int32_t m_XTile = 1;
    int32_t m_YTile = 1;
    float m_Cycles = 1.0f;
    dynamic_array<LegacyParticleUVFrame> m_UVFrames;
};

void RegisterParticleRendererType();
