#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/sprites/SpriteRenderData.h"
#include "Runtime/sprites/SpriteTilingProperty.h"
#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>

// The sprite renderer component (class 212, renderer type 3): the Sprite it shows, kept
// as an instance id (0: none), and the size it draws it at. In sliced and tiled draw
// modes it owns a render data of its own whose mesh a job builds for the draw size
// (SpriteTiling.h); the sprite's own render data is drawn otherwise. Main thread.
class SpriteRenderer final : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 212;

    SpriteRenderer(MemoryLabel label, CreationMode mode);
    // Waits for a pending tiling job: it writes the renderer's mesh.
    ~SpriteRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    // A renderer read with its sprite builds its mesh and bounds here: only SetSprite
    // and the setters build them otherwise.
    void Awake(int32_t mode) override;

    int32_t GetSprite() const { return m_Sprite; }
    // Nothing when the id is the current one. A renderer that had no sprite takes its
    // draw size from the new one; then the id is stored and bounds are rebuilt. 0 clears.
    void SetSprite(int32_t spriteInstanceID);
    const Vector2f& GetSize() const { return m_Size; }
    // How many times the renderer rebuilt its bounds for a new sprite.
    uint32_t GetRefreshCount() const { return m_RefreshCount; }

    // The settings scripts drive. Each setter but the colour's and the mask
    // interaction's changes nothing when given the stored value.
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color) { m_Color = color; }
    bool GetFlipX() const { return m_FlipX; }
    bool GetFlipY() const { return m_FlipY; }
    void SetFlipX(bool flip);
    void SetFlipY(bool flip);
    int32_t GetMaskInteraction() const { return m_MaskInteraction; }
    // Stored, then applied to the renderer's shader properties (always, even unchanged).
    void SetMaskInteraction(int32_t interaction);
    // The float "_MaskInteractionEnabled" of the renderer's own property sheet: 1 while
    // the sprite interacts with masks (any interaction but 0), else 0.
    void UpdateMaskInteraction();
    int32_t GetDrawMode() const { return m_DrawMode; }
    // A tiled or sliced mode on a tight-mesh sprite warns.
    void SetDrawMode(int32_t mode);
    int32_t GetTileMode() const { return m_TileMode; }
    void SetTileMode(int32_t mode);
    float GetAdaptiveModeThreshold() const { return m_AdaptiveModeThreshold; }
    // Stored only when it differs by more than 1e-6.
    void SetAdaptiveModeThreshold(float threshold);
    void SetSize(const Vector2f& size);
    // True without a sprite or when its mesh is not tight.
    bool ShouldSupportTiling() const;
    // The sprite's local bounds for the draw mode (empty without a sprite).
    AABB GetSpriteBounds() const;
    // How the renderer draws its sprite, in world units (zero border, pivot and sizes
    // without a sprite); false when there is nothing to tell: no sprite and a draw
    // mode other than simple.
    bool GetTilingProperty(SpriteTilingProperty& property) const;
    // How many times the render data was rebuilt for a changed setting.
    uint32_t GetRebuildCount() const { return m_RebuildCount; }

    // Readies the render data that will be drawn: without checkOnly the sprite's (with
    // device buffers) or, sliced or tiled, the renderer's own device buffers, and binds
    // its texture as "_MainTex" in the renderer's own properties, true; with checkOnly
    // only whether that render data is ready (no tiling job pending) and its texture
    // already bound.
    bool PrepareRenderData(bool checkOnly);
    // Sliced or tiled: after the pending tiling job, the renderer's own render data when
    // it has one submesh and indices; otherwise the sprite's (null without a sprite).
    const SpriteRenderData* GetRenderData();
    const SpriteRenderData& GetTiledRenderData() const { return m_TiledRenderData; }
    bool IsTilingJobPending() const { return !m_TilingFence.IsEmpty(); }

    static void InitializeClass();
    static void CleanupClass();

private:
    void Refresh();
    // Tells the GameObject's colliders ("OnSpriteTilingPropertyChange") how the sprite
    // is drawn now.
    void SendTilingPropertyChange();
    // Rebuilds the renderer's own mesh for the draw size when the draw mode is not
    // simple and the sprite has a texture.
    void RebuildTiledMesh();
    void WaitForTilingJob();
    const SpriteRenderData* DrawnRenderData() const;
    void BindTexture(const SpriteRenderData& data);

    int32_t m_Sprite = 0;
    Vector2f m_Size = Vector2f(1.0f, 1.0f);
    uint32_t m_RefreshCount = 0;
    ColorRGBA m_Color = ColorRGBA(1, 1, 1, 1);
    bool m_FlipX = false;
    bool m_FlipY = false;
    int32_t m_MaskInteraction = 0;
    int32_t m_DrawMode = 0;
    int32_t m_TileMode = 0;
    float m_AdaptiveModeThreshold = 0.5f;
    uint32_t m_RebuildCount = 0;
    SpriteRenderData m_TiledRenderData;
    JobWaitHandle m_TilingFence;
    // The texture instance id bound as "_MainTex" (0: none yet).
    int32_t m_BoundTexture = 0;
};
