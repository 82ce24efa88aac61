#pragma once

#include "Runtime/textures/Texture.h"

#include <cstdint>

// The texture object that stands for the back buffer when a frame is presented by a
// blit from it (the screen manager's back-buffer texture): a plain 2D texture of the
// screen's size whose device texture the presenting device provides. Its clean-up
// takes its texture id out of the texture-id map. Main thread.
class LowerResBlitTexture final : public Texture
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 1480428607;

    LowerResBlitTexture(MemoryLabel label, CreationMode mode);
    static Object* CreateInstance(MemoryLabel label, CreationMode mode);

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return 2; }

    // Width, height and a texel size of (1 / width, 1 / height); a side of 0 or less
    // keeps a texel size of 1 on that axis.
    void SetSize(int32_t width, int32_t height);

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

void RegisterLowerResBlitTextureType();
