#pragma once

#include "Runtime/math/Vector2.h"
#include "Runtime/renderers/Renderer.h"

#include <cstdint>

// The sprite renderer component (class 212, renderer type 3): the Sprite it shows, kept
// as an instance id (0: none), and the size it draws it at. This player has no sprite
// drawing yet; the renderer keeps its sprite, its size and its bounds. Main thread.
class SpriteRenderer final : public Renderer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 212;

    SpriteRenderer(MemoryLabel label, CreationMode mode);
    ~SpriteRenderer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetSprite() const { return m_Sprite; }
    // Nothing when the id is the current one. A renderer that had no sprite takes its
    // draw size from the new one; then the id is stored and bounds are rebuilt. 0 clears.
    void SetSprite(int32_t spriteInstanceID);
    const Vector2f& GetSize() const { return m_Size; }
    // How many times the renderer rebuilt its bounds for a new sprite.
    uint32_t GetRefreshCount() const { return m_RefreshCount; }

    static void InitializeClass();
    static void CleanupClass();

private:
    void Refresh();

    int32_t m_Sprite = 0;
    Vector2f m_Size = Vector2f(1.0f, 1.0f);
    uint32_t m_RefreshCount = 0;
};
