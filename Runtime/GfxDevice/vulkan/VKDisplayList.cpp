/*
 * Keeps one output per display and moves the device between them by handing the host a display's
 * swap chain, back-buffer surfaces and image index. Window work goes through a process-wide table
 * of callbacks, and swap chain and present work goes through the host. Resize creates the entries,
 * activation gives a further display its window and first image, and PresentAll then presents and
 * reacquires. Entry 0 borrows the device's own objects and stays null until something asks for it,
 * so code that dereferences it has to make it first.
 */
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

namespace
{
// Set from static initialisers of the window layer: constant-initialised, so it is in
// place before any of them runs.
constinit VKDisplayWindowing s_DisplayWindowing;

// The record is reset first, so a display that cannot be described reads as unavailable, inactive
// and 0 by 0 unless the callback wrote to it before failing.
bool DescribeDisplay(int32_t index, VKDisplayInfo& info)
{
    info = VKDisplayInfo{};
    return s_DisplayWindowing.describeDisplay != nullptr && s_DisplayWindowing.describeDisplay(index, info);
}

// Holds the real device's thread ownership while the calling thread does not own it.
class DisplayDeviceOwnership
{
public:
    // The decision is stored once, so the destructor gives back only what this object acquired. A
    // thread that already owned the device still owns it afterwards.
    DisplayDeviceOwnership() : m_Taken(IsGfxDevice() && GetRealGfxDeviceUnchecked() != nullptr && !IsRealGfxDeviceThreadOwner())
    {
        if (m_Taken)
            GetGfxDevice()->AcquireThreadOwnership();
    }
    ~DisplayDeviceOwnership()
    {
        if (m_Taken)
            GetGfxDevice()->ReleaseThreadOwnership();
    }
    DisplayDeviceOwnership(const DisplayDeviceOwnership&) = delete;
    DisplayDeviceOwnership& operator=(const DisplayDeviceOwnership&) = delete;

private:
    bool m_Taken;
};
}

void SetVKDisplayWindowing(const VKDisplayWindowing& windowing)
{
    s_DisplayWindowing = windowing;
}

const VKDisplayWindowing& GetVKDisplayWindowing()
{
    return s_DisplayWindowing;
}

void VKDisplayOutput::InitMain(void* mainWindow, int32_t outputWidth, int32_t outputHeight, int32_t index, VKDisplayHost& host)
{
    // Clearing also sets the image index back to -1; the host supplies the real index later.
    Clear();
    window = mainWindow;
    width = outputWidth;
    height = outputHeight;
    displayIndex = index;
    swapChain = host.GetCurrentSwapChain();
    colorSurface = host.GetDisplayBackBufferColor();
    depthSurface = host.GetDisplayBackBufferDepth();
    mainDisplay = true;
}

bool VKDisplayOutput::Activate(const VKDisplayInfo& display, int32_t index, VKDisplayHost& host)
{
    if (window != nullptr)
        return true;
    // When the window layer can make whole outputs, its failure is final: there is no fallback to
    // createWindow below.
    if (s_DisplayWindowing.createOutput != nullptr)
    {
        // The window layer makes the window and asks the host for the swap chain.
        if (!s_DisplayWindowing.createOutput(*this, index, host) || swapChain == nullptr)
        {
            // A failed createOutput may leave either piece behind. The swap chain goes before the
            // window because it was made over that window.
            if (swapChain != nullptr)
                host.DestroyDisplaySwapChain(*this);
            if (window != nullptr && s_DisplayWindowing.destroyWindow != nullptr)
                s_DisplayWindowing.destroyWindow(window);
            Clear();
            return false;
        }
        AcquireNext(host);
        return true;
    }
    if (s_DisplayWindowing.createWindow == nullptr)
        return false;
    void* created = s_DisplayWindowing.createWindow(index, display.width, display.height);
    if (created == nullptr)
        return false;
    // Cleared only once a window exists, so a failed createWindow leaves the output as it was.
    Clear();
    window = created;
    displayIndex = index;
    width = display.width;
    height = display.height;
    // The host leaves the output without swap chain and surfaces on failure, so only the window
    // remains to be destroyed.
    if (!host.CreateDisplaySwapChain(*this) || swapChain == nullptr)
    {
        if (s_DisplayWindowing.destroyWindow != nullptr)
            s_DisplayWindowing.destroyWindow(created);
        Clear();
        return false;
    }
    AcquireNext(host);
    return true;
}

void VKDisplayOutput::Release(VKDisplayHost& host)
{
    // The main display's window and swap chain are borrowed, so its output only forgets the
    // pointers.
    if (!mainDisplay && window != nullptr)
    {
        host.DestroyDisplaySwapChain(*this);
        if (s_DisplayWindowing.destroyWindow != nullptr)
            s_DisplayWindowing.destroyWindow(window);
    }
    Clear();
}

void VKDisplayOutput::AcquireNext(VKDisplayHost& host)
{
    if (window != nullptr && swapChain != nullptr)
        imageIndex = host.AcquireNextImage(*swapChain);
}

// Unlike MakeCurrent, this leaves the display viewport alone; it only prepares the host for a
// present.
void VKDisplayOutput::SwapIn(VKDisplayHost& host)
{
    host.SetBackBufferSurfaces(colorSurface, depthSurface);
    host.SetCurrentSwapChain(swapChain);
    host.SetBackBufferImage(imageIndex);
}

bool VKDisplayOutput::MakeCurrent(VKDisplayHost& host)
{
    // The swap chain pointer identifies the current display, so false can also mean that nothing
    // needed to change.
    if (window == nullptr || host.GetCurrentSwapChain() == swapChain)
        return false;
    host.SetBackBufferSurfaces(colorSurface, depthSurface);
    host.SetDisplayViewport(width, height);
    host.SetCurrentSwapChain(swapChain);
    host.SetBackBufferImage(imageIndex);
    return true;
}

bool VKDisplayOutput::Present(VKDisplayHost& host)
{
    if (window == nullptr)
        return false;
    if (host.GetCurrentSwapChain() != swapChain)
        SwapIn(host);
    host.PresentBackBuffer(imageIndex, mainDisplay);
    // The main display's index is the device's; a further display holds no image
    // until it acquires its next.
    if (!mainDisplay)
        imageIndex = -2;
    return true;
}

void VKDisplayList::Resize()
{
    int32_t count = s_DisplayWindowing.displayCount != nullptr ? s_DisplayWindowing.displayCount() : 1;
    // A reported count of 0 becomes 1 and 12 becomes 8, so entry 0 exists after every resize.
    count = count < 1 ? 1 : (count > kMaxVKDisplayOutputs ? kMaxVKDisplayOutputs : count);
    while (int32_t(m_Outputs.size()) > count)
    {
        if (VKDisplayOutput* output = m_Outputs.back())
        {
            output->Release(m_Host);
            QuarnDelete(output, kMemGfxDevice);
        }
        m_Outputs.pop_back();
    }
    // Entry 0 waits for its first use; every further display gets a closed output.
    while (int32_t(m_Outputs.size()) < count)
        m_Outputs.push_back(m_Outputs.empty() ? nullptr : QUARN_NEW(VKDisplayOutput, kMemGfxDevice)());
}

VKDisplayOutput* VKDisplayList::EnsureMainOutput()
{
    if (m_Outputs.empty())
        Resize();
    // The list takes ownership and later frees this output with QuarnDelete under kMemGfxDevice,
    // so the callback must allocate it to match. A null result falls through to the default output
    // below.
    if (m_Outputs[0] == nullptr && s_DisplayWindowing.createMainOutput != nullptr)
        m_Outputs[0] = s_DisplayWindowing.createMainOutput(m_Host);
    if (m_Outputs[0] == nullptr)
    {
        VKDisplayOutput* output = QUARN_NEW(VKDisplayOutput, kMemGfxDevice)();
        VKDisplayInfo info;
        // The result can be ignored: without a description the output simply starts with the size
        // left in the record.
        DescribeDisplay(0, info);
        output->InitMain(m_Host.GetMainWindow(), info.width, info.height, 0, m_Host);
        m_Outputs[0] = output;
    }
    return m_Outputs[0];
}

VKDisplayOutput* VKDisplayList::GetOutput(int32_t index)
{
    if (index == 0)
        return EnsureMainOutput();
    return index > 0 && index < int32_t(m_Outputs.size()) ? m_Outputs[size_t(index)] : nullptr;
}

VKDisplayOutput* VKDisplayList::GetCurrentOutput()
{
    return GetOutput(m_Current);
}

bool VKDisplayList::IsDisplayActive(int32_t index) const
{
    if (index == 0)
        return true;
    VKDisplayInfo info;
    return DescribeDisplay(index, info) && info.active;
}

bool VKDisplayList::SetCurrentDisplay(int32_t index)
{
    m_Current = index;
    if (m_Outputs.size() <= 1)
        return false;
    // Entry 0 may still be null here, and the MakeCurrent call at the end dereferences it.
    if (index == 0)
        EnsureMainOutput();
    if (index < 0 || index >= int32_t(m_Outputs.size()) || !IsDisplayActive(index))
        return false;
    return m_Outputs[size_t(index)]->MakeCurrent(m_Host);
}

bool VKDisplayList::ActivateDisplay(int32_t index)
{
    if (index == 0)
        return true;
    // Taken before the output list is read and held through every return below, so the checks and
    // the activation run under one ownership.
    DisplayDeviceOwnership ownership;
    VKDisplayInfo info;
    if (index < 0 || index >= int32_t(m_Outputs.size()) || !DescribeDisplay(index, info) || info.refusesActivation || !info.available ||
        info.active)
        return false;
    PrintToLog("Activating display %u\n", unsigned(index));
    // The new display is current only while its output is being made, so callbacks that ask the
    // list see that index. The earlier one returns whether or not activation succeeded.
    const int32_t saved = m_Current;
    m_Current = index;
    const bool activated = m_Outputs[size_t(index)]->Activate(info, index, m_Host);
    m_Current = saved;
    return activated;
}

bool VKDisplayList::PresentAll()
{
    EnsureMainOutput();
    const int32_t saved = m_Current;
    bool succeeded = true;
    // Display 0 comes last because its present ends the device's frame. If displays 0 to 2 are
    // active and output 2 has no window, its present fails, output 1 only acquires an image, and
    // display 0 is not presented.
    for (int32_t index = int32_t(m_Outputs.size()) - 1; index >= 0; --index)
    {
        if (!IsDisplayActive(index))
            continue;
        m_Current = index;
        VKDisplayOutput& output = *m_Outputs[size_t(index)];
        if (succeeded)
            succeeded = output.Present(m_Host);
        // Display 0's next image comes with the device's next frame.
        if (index != 0)
            output.AcquireNext(m_Host);
    }
    m_Current = saved;
    return succeeded;
}

// The main output is made current first so that the host no longer points at a further display's
// swap chain when the loop destroys it. The list ends empty, so the destructor's call after an
// explicit release returns at once.
void VKDisplayList::ReleaseAll()
{
    if (m_Outputs.empty())
        return;
    // A main output that was never made has nothing to make current.
    if (m_Outputs[0] != nullptr)
        m_Outputs[0]->MakeCurrent(m_Host);
    for (VKDisplayOutput*& output : m_Outputs)
    {
        if (output == nullptr)
            continue;
        output->Release(m_Host);
        QuarnDelete(output, kMemGfxDevice);
        output = nullptr;
    }
    m_Outputs.clear();
    m_Current = 0;
}
