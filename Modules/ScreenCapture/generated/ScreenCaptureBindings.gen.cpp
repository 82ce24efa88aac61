// The native side of QuarnEngine.ScreenCapture: a file request noted for the end of the
// frame, and a capture returned at once as a texture.
#include "Modules/ScreenCapture/ScreenCaptureModule.h"

#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/textures/Texture2D.h"

namespace
{
namespace ScreenCaptureCalls
{
void CaptureScreenshot(ManagedStringPtr filename, int32_t superSize)
{
    ::CaptureScreenshot(scripting::ConvertStringToUTF8(filename), superSize);
}

ManagedObjectPtr CaptureScreenshotAsTexture(int32_t superSize)
{
    return binding::Wrap(::CaptureScreenshotAsTexture(superSize));
}

const binding::InternalCallEntry kScreenCaptureCalls[] = {
    {"QuarnEngine.ScreenCapture::CaptureScreenshot", binding::Fn(CaptureScreenshot)},
    {"QuarnEngine.ScreenCapture::CaptureScreenshotAsTexture", binding::Fn(CaptureScreenshotAsTexture)},
};
} // namespace ScreenCaptureCalls
} // namespace

void RegisterScreenCaptureBindings()
{
    binding::RegisterTable(ScreenCaptureCalls::kScreenCaptureCalls);
}
