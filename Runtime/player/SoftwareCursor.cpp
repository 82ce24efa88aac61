#include "Runtime/player/SoftwareCursor.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/legacy-effects/GUITextureDraw.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/textures/Texture2D.h"
#include "platform/linux/window/Cursors.h"

#include <cmath>

namespace
{
// Each channel 128: the GUI shader doubles the vertex colour, so the image is drawn
// as it is.
constexpr uint32_t kSoftwareCursorColor = 0x80808080u;
} // namespace

void DrawSoftwareCursor(int32_t display)
{
    Texture2D* texture = GetCurrentCursorTexture();
    if (texture == nullptr)
        return;
    const ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr || !screen->GetCursorVisible())
        return;
    const InputManager* input = GetInputManagerPtr();
    if (input == nullptr || GetGfxDevice() == nullptr)
        return;

    GfxDeviceMatricesSaver saved;
    LoadFullScreenPixelMatrix(display);
    // Pixel space has y up and the hot spot is counted down from the image's top-left
    // corner: the rectangle starts at the image's top edge and extends downwards.
    const Vector2f mouse = input->m_MousePosition;
    const Vector2f hotspot = GetCursorHotspot();
    const Rectf rect{std::trunc(mouse.x - hotspot.x), std::trunc(mouse.y + hotspot.y), float(texture->GetGPUWidth()),
        -float(texture->GetGPUHeight())};
    DrawGUITextureSimple(rect, texture, kSoftwareCursorColor, nullptr, -1);
}
