#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/sprites/SpriteRenderData.h"

// A 2D image cut out of a texture (class id 213): its rectangle in pixels and the render
// data that names the texture and the sprite's place in it. Stored as the name, then
// "m_Rect" (Rectf) and "m_RD" (SpriteRenderData). Main thread.
class Sprite : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    Sprite(MemoryLabel label, CreationMode mode);
    ~Sprite() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The sprite's rectangle in pixels (its width over its height is its aspect).
    const Rectf& GetRect() const { return m_Rect; }
    void SetRect(const Rectf& rect) { m_Rect = rect; }
    const SpriteRenderData& GetRenderData() const { return m_RD; }
    SpriteRenderData& GetWritableRenderData() { return m_RD; }

private:
    Rectf m_Rect;
    SpriteRenderData m_RD;
};

void RegisterSpriteType();
