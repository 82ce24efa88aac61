#pragma once

#include "Runtime/legacy-effects/GUIElement.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class Font;
class Material;
class TextMeshGenerator;

// Legacy screen text, drawn and hit-tested by the camera's GUI layer: the cached
// generator of its text and settings placed by anchor, alignment and the GameObject's
// position, on exact pixels (pixel correct) or in viewport units scaled by the font's
// pixel scale. Keeps nothing between frames but the cache entry. Main thread.
class GUIText final : public GUIElement
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 132;

    GUIText(MemoryLabel label, CreationMode mode);
    ~GUIText() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void Draw(const Rectf& cameraPixelRect, ShaderPassContext& context) override;
    Rectf GetScreenRect(const Rectf& cameraPixelRect) const override;

    // The font, or the built-in "Arial.ttf" (null when it is missing).
    Font* GetFont() const;
    void SetFont(int32_t instanceID) { m_Font = instanceID; }
    void SetMaterial(Material* material);
    Material* GetMaterial() const;
    // The font and material drawn with; both null (after a message) when the built-in
    // font or its material is needed and missing.
    void GetFontAndMaterial(Font*& font, Material*& material) const;

    const EngineString& GetText() const { return m_Text; }
    void SetText(const EngineString& text) { m_Text = text; }
    int16_t GetAnchor() const { return m_Anchor; }
    void SetAnchor(int16_t anchor) { m_Anchor = anchor; }
    int16_t GetAlignment() const { return m_Alignment; }
    void SetAlignment(int16_t alignment) { m_Alignment = alignment; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size) { m_TabSize = size; }
    bool GetPixelCorrect() const { return m_PixelCorrect; }
    void SetPixelCorrect(bool pixelCorrect) { m_PixelCorrect = pixelCorrect; }
    bool GetRichText() const { return m_RichText; }
    void SetRichText(bool richText) { m_RichText = richText; }
    const Vector2f& GetPixelOffset() const { return m_PixelOffset; }
    void SetPixelOffset(const Vector2f& offset) { m_PixelOffset = offset; }
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size) { m_FontSize = size; }
    int32_t GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int32_t style) { m_FontStyle = style; }
    ColorRGBA32 GetColor() const { return m_Color; }
    void SetColor(ColorRGBA32 color) { m_Color = color; }

private:
    TextMeshGenerator* LookUpGenerator(Font& font) const;
    Vector2f AnchorOffset(const TextMeshGenerator& generator) const;

    EngineString m_Text;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    bool m_PixelCorrect = true;
    bool m_RichText = true;
    Vector2f m_PixelOffset;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    ColorRGBA32 m_Color = ColorRGBA32(255, 255, 255, 255);
    int32_t m_Font = 0;
    int32_t m_Material = 0;
};

void RegisterGUITextType();
