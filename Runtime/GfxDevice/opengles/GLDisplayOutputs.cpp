/*
 * Gives secondary displays their own window and GL context and presents them beside the main
 * window. The window layer installs its callbacks through SetGLDisplayWindowing; Resize then sizes
 * the table, Open fills an entry, Bind points the device at it for drawing and Present swaps the
 * windows. Open and Bind refuse an index at or beyond the count, so Resize has to come before
 * them.
 */
#include "Runtime/GfxDevice/opengles/GLDisplayOutputs.h"

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "platform/linux/WindowSystemCalls.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

namespace
{
// Set from static initialisers of the window layer: constant-initialised, so it is in
// place before any of them runs.
constinit GLDisplayWindowing s_Windowing;
} // namespace

void SetGLDisplayWindowing(const GLDisplayWindowing& windowing)
{
    // The table is copied, so the caller's may go away; a callback left null is tested for before
    // use.
    s_Windowing = windowing;
}

bool GLDisplayOutput::Create(const GLDisplayInfo& display, int32_t index)
{
    if (window != nullptr)
        return true;
    displayIndex = index;
    width = display.renderingWidth;
    height = display.renderingHeight;
    window = CreateWindowOnDisplay("", width, height, index, index != 0);
    if (window == nullptr)
        return false;
    context = s_Windowing.createContext != nullptr ? s_Windowing.createContext(window) : nullptr;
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
    DestroyGraphicsContext(&context);
}

bool GLDisplayOutputs::Resize()
{
    // A missing callback counts as 0 displays; a reported 12 is cut to 8 and a negative count to
    // 0.
    const int32_t count = s_Windowing.displayCount != nullptr ? std::clamp(s_Windowing.displayCount(), 0, kMaxGLDisplayOutputs) : 0;
    for (int32_t i = count; i < Count(); ++i)
        m_Outputs[i].Release();
    const int32_t previous = Count();
    // Entries have no destructor, so contexts beyond the count had to be released above: shrinking
    // drops the pointers to them.
    m_Outputs.resize_initialized(size_t(count));
    for (int32_t i = previous; i < count; ++i)
        m_Outputs[i].Init();
    return count != 0;
}

bool GLDisplayOutputs::Open(int32_t displayIndex)
{
    GLDisplayInfo display;
    if (s_Windowing.describeDisplay == nullptr || !s_Windowing.describeDisplay(displayIndex, display) || !display.present || display.primary ||
        displayIndex >= Count())
        return false;
    return m_Outputs[displayIndex].Create(display, displayIndex);
}

bool GLDisplayOutputs::Present(GfxDeviceGLES& device)
{
    bool presented = false;
    // Present is the left operand so that it runs for each output; the other way round, || would
    // skip the rest after the first success.
    for (GLDisplayOutput& output : m_Outputs)
        presented = output.Present() || presented;
    if (!presented)
        return false;
    // The main window's context is current again, for the device too: the next frame
    // draws display 0 there, whichever output it drew last (binding display 0 switches
    // nothing, it has no output of its own).
    GLContext* master = HasMasterGraphicsContext() ? GetMasterGraphicsContext() : nullptr;
    // Presenting activates the outputs' contexts directly, while SetActiveContext skips activation
    // when the recorded context is already the master; hence the explicit Activate first.
    if (master != nullptr && master->Activate(nullptr))
        device.SetActiveContext(reinterpret_cast<GraphicsContextHandle*>(master));
    return true;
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
    // Set after the switch, which invalidates the device's state.
    device.SetViewport(RectInt{0, 0, output.width, output.height});
    return true;
}
