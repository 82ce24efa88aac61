#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/objects/RectTransform.h"

#include <cmath>

Rectf Camera::GetPixelRect() const
{
    Rectf rect;
    rect.x = m_PixelX;
    rect.y = m_PixelY;
    rect.width = m_PixelWidth;
    rect.height = m_PixelHeight;
    return rect;
}

void Camera::SetPixelRect(const Rectf& rect)
{
    m_PixelX = rect.x;
    m_PixelY = rect.y;
    m_PixelWidth = rect.width;
    m_PixelHeight = rect.height;
}

RectInt Camera::GetPixelRectRounded() const
{
    return RoundRectToPixels(GetPixelRect());
}

int32_t Camera::GetDefaultColorFormat() const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return IsHDR() ? 2 : 0;
    return IsHDR() ? device->GetDefaultHDRRenderTextureFormat() : device->GetDefaultRenderTextureFormat();
}

Camera* GetCurrentCameraPtr()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}
