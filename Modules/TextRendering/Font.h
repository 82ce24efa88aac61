#pragma once

#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class FontCore;

// The asset behind every text: an imported font (a character table over a prepared
// texture) or a dynamic font (glyphs rendered on demand from font data into an atlas
// the font manages). The font owns its FontCore, which holds everything but the four
// fields below. Main thread, except the read transfers of a font nobody reaches yet.
class Font final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 128;

    Font(MemoryLabel label, CreationMode mode);
    ~Font() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    FontCore& GetCore() { return *m_Core; }
    const FontCore& GetCore() const { return *m_Core; }

    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    int32_t GetFontSize() const { return m_FontSize; }
    void SetFontSize(int32_t size) { m_FontSize = size; }
    int32_t GetDefaultMaterial() const { return m_DefaultMaterial; }
    void SetDefaultMaterial(int32_t instanceID) { m_DefaultMaterial = instanceID; }
    void SetTexture(int32_t instanceID) { m_Texture = instanceID; }
    // The texture when it can be loaded, else the default material's "_MainTex", else 0.
    int32_t GetTexture() const;
    float GetAscent() const;
    // A new dynamic font of the names (its glyphs from the installed faces) with an
    // atlas texture and a material of its own, named after the first name; the size
    // is capped at 500 (and raised to 1).
    static Font* CreateDynamicFontFromOSFont(const dynamic_array<EngineString>& names, int32_t size);

    // The built-in "Arial.ttf", looked up once; null when the built-in resources lack it.
    static Font* GetBuiltinDefault();
    // Forgets the font found and the failure remembered, as at start-up.
    static void ForgetBuiltinDefaultForTests();

    float SizeToLineSpacingRatio(float value) const { return value * float(m_FontSize) / m_LineSpacing; }

private:
    float m_LineSpacing = 0.1f;
    int32_t m_FontSize = 0;
    int32_t m_DefaultMaterial = 0;
    int32_t m_Texture = 0;
    FontCore* m_Core;
};

// Registers Font (class 128) with the font engine as its class initialiser and clean-up.
void RegisterFontType();
