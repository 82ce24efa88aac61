#include "Runtime/GfxDevice/opengles/GLDisplayOutputs.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/DisplayTable.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

bool GLDisplayOutput::Create(const DisplayRecord& display, int32_t index)
{
    if (window != nullptr)
        return true;
    displayIndex = index;
    width = display.renderingWidth;
    height = display.renderingHeight;
    window = CreateWindowOnDisplay("", width, height, index, index != 0);
    if (window == nullptr)
        return false;
    context = CreateGLContextForWindow(window);
    return context != nullptr;
}

bool GLDisplayOutput::Present()
{
    if (window == nullptr)
        return false;
    const bool activated = context != nullptr && context->Activate(nullptr);
    if (!activated)
        PrintToLog("Unable to make the context of display %d current\n", displayIndex);
    SwapGLWindow(window);
    return activated;
}

void GLDisplayOutput::Release()
{
    if (window == nullptr || context == nullptr)
        return;
    if (GetCurrentGLContext() == context->glContext)
        MakeGLContextCurrent(nullptr, nullptr);
    DeleteGLContext(context->glContext);
    if (GetCurrentGraphicsContext() == context)
        SetCurrentGraphicsContext(nullptr);
    delete context;
    context = nullptr;
}

bool GLDisplayOutputs::Resize()
{
    const int32_t count = std::clamp(GetDisplayCount(), 0, kMaxDisplays);
    for (int32_t i = count; i < Count(); ++i)
        m_Outputs[i].Release();
    const int32_t previous = Count();
    m_Outputs.resize_initialized(size_t(count));
    for (int32_t i = previous; i < count; ++i)
        m_Outputs[i].Init();
    return count != 0;
}

bool GLDisplayOutputs::Open(int32_t displayIndex)
{
    const DisplayRecord* display = GetDisplayRecord(displayIndex);
    if (display == nullptr || display->present == 0 || display->primary != 0 || displayIndex >= Count())
        return false;
    return m_Outputs[displayIndex].Create(*display, displayIndex);
}

bool GLDisplayOutputs::Present()
{
    bool presented = false;
    for (GLDisplayOutput& output : m_Outputs)
        presented = output.Present() || presented;
    if (presented)
        ReactivateCurrentGraphicsContext();
    return presented;
}

void GLDisplayOutputs::Clear()
{
    for (GLDisplayOutput& output : m_Outputs)
        output.Release();
    m_Outputs.clear();
}

bool GLDisplayOutputs::Bind(int32_t displayIndex, GfxDeviceGLES& device)
{
    if (displayIndex < 0 || displayIndex >= Count())
        return false;
    const GLDisplayOutput& output = m_Outputs[size_t(displayIndex)];
    if (output.window == nullptr)
        return false;
    device.SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(output.context));
    device.SetViewport(RectInt{0, 0, output.width, output.height});
    return true;
}
