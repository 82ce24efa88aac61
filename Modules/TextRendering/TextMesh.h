#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class Font;
class Mesh;

// 3D text: a private mesh filled from the cached laid-out text of its settings, moved
// by its anchor, alignment, character size and z offset, and drawn by the MeshRenderer
// of its GameObject with the font's material. Rebuilt only when a setting changes, on
// wake-up and when a font atlas moves its glyphs. Main thread.
class TextMesh final : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 102;

    TextMesh(MemoryLabel label, CreationMode mode);
    ~TextMesh() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void Awake(int32_t mode) override;
    void CleanupOnMainThread() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();

    // The mesh, made on first use.
    Mesh* GetMesh();
    // The font, or the built-in "Arial.ttf" when none is set (null when that is missing).
    Font* GetFont() const;
    // Rebuilds the mesh from the cached generator; without any font the mesh stays.
    void ApplyToMesh();
    // Hands the mesh (and, for an empty first slot, the font's material) to the
    // GameObject's MeshRenderer when the GameObject is active.
    void SetupMeshRenderer();

    // Setters rebuild only when the value changes (floats compared exactly).
    const EngineString& GetText() const { return m_Text; }
    void SetText(const EngineString& text);
    int32_t GetFontInstanceID() const { return m_Font; }
    void SetFont(int32_t instanceID);
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size);
    int32_t GetFontStyle() const { return m_FontStyle; }
    void SetFontStyle(int32_t style);
    float GetOffsetZ() const { return m_OffsetZ; }
    void SetOffsetZ(float offset);
    int16_t GetAlignment() const { return m_Alignment; }
    void SetAlignment(int16_t alignment);
    int16_t GetAnchor() const { return m_Anchor; }
    void SetAnchor(int16_t anchor);
    float GetCharacterSize() const { return m_CharacterSize; }
    void SetCharacterSize(float size);
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing);
    float GetTabSize() const { return m_TabSize; }
    void SetTabSize(float size);
    bool GetRichText() const { return m_RichText; }
    void SetRichText(bool richText);
    ColorRGBA32 GetColor() const { return m_Color; }
    void SetColor(ColorRGBA32 color);

private:
    template<typename T>
    void Change(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        ApplyToMesh();
    }

    EngineString m_Text;
    int32_t m_Font = 0;
    float m_OffsetZ = 0.0f;
    int16_t m_Alignment = 0;
    int16_t m_Anchor = 0;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    int32_t m_FontSize = 0;
    int32_t m_FontStyle = 0;
    ColorRGBA32 m_Color = ColorRGBA32(255, 255, 255, 255);
    bool m_RichText = true;
    Mesh* m_Mesh = nullptr;
};

void RegisterTextMeshType();
// Every TextMesh rebuilds its mesh (after a font atlas moved its glyphs).
void ApplyAllTextMeshes();
