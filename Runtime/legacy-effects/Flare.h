#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One image of a lens flare, placed on the line from the light (position 0) through the
// screen centre (1).
struct FlareElement
{
    uint32_t m_ImageIndex = 0;
    float m_Position = 0.0f;
    float m_Size = 0.0f;
    ColorRGBA m_Color = ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    bool m_UseLightColor = false;
    bool m_Rotate = false;
    bool m_Zoom = false;
    // Grown elements fade with the flare unless the reader says otherwise.
    bool m_Fade = true;

    static const char* GetTypeString() { return "FlareElement"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// The look of a lens flare (class 121): an atlas texture of several images in one of
// the fixed layouts, and the elements drawn from it in order. Main thread only.
class Flare : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 121;

    Flare(MemoryLabel label, CreationMode mode);
    ~Flare() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    dynamic_array<FlareElement>& GetElements() { return m_Elements; }
    const dynamic_array<FlareElement>& GetElements() const { return m_Elements; }
    // The atlas texture's instance id, 0 for none.
    int32_t GetTexture() const { return m_FlareTexture; }
    void SetTexture(int32_t textureInstanceID) { m_FlareTexture = textureInstanceID; }
    int32_t GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int32_t layout) { m_TextureLayout = layout; }
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool useFog) { m_UseFog = useFog; }

private:
    dynamic_array<FlareElement> m_Elements;
    int32_t m_FlareTexture = 0;
    int32_t m_TextureLayout = 0;
    bool m_UseFog = true;
};

// The texture rectangle of image `image` under the atlas layout, its edges moved in by
// half a texel (hx, hy) and its v values flipped: uv = {uL, uH, vL, vH}. Images beyond
// the layout's cells follow the same formulas and reach outside the texture.
void GetFlareImageRect(int32_t layout, int32_t image, float hx, float hy, float uv[4]);

void RegisterFlareType();
