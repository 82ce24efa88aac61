#pragma once

#include "Runtime/legacy-effects/GUIElement.h"

// Screen text drawn and hit-tested by the camera's GUI layer. Registered with the text
// module; until the text layout lands it draws nothing and covers no pixels.
class GUIText final : public GUIElement
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 132;

    GUIText(MemoryLabel label, CreationMode mode);
    ~GUIText() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }

    void Draw(const Rectf& cameraPixelRect, ShaderPassContext& context) override;
    Rectf GetScreenRect(const Rectf& cameraPixelRect) const override;
};

void RegisterGUITextType();
