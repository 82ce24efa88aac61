/*
 * Keeps the player's fixed table of displays and serves it to scripts, cameras and the graphics
 * devices. InitDisplayTableFrom fills the records through a set of reader functions, and the
 * queries then answer from those records, except that display 0 takes its rendering size from the
 * screen manager. ActivateDisplay joins three parties: the main window goes full screen, the real
 * device makes an output, and the record's active flag stores the outcome. A static object
 * installs callbacks through which the cameras and the GL and Vulkan devices reach the same
 * records.
 */
#include "platform/linux/window/DisplayTable.h"

#include "platform/linux/WindowSystemCalls.h"
#include "platform/linux/window/DeviceThreadOwnership.h"
#include "platform/linux/window/ScreenManagerLinux.h"
#include "platform/linux/window/VulkanDisplayOutput.h"
#include "platform/linux/window/WindowGLContexts.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/opengles/GLDisplayOutputs.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"
#include "Runtime/cameras/CameraDisplays.h"
#include "Runtime/services/settings/PlayerSettings.h"

#include <algorithm>
#include <cstring>

namespace
{
DisplayRecord s_Displays[kMaxDisplays];
int32_t s_DisplayCount = 0;

// Tests against the filled count, not the array's capacity: with two displays, index 2 is refused
// although s_Displays has eight slots. Negative indices are refused too, so callers may pass
// script values straight in.
bool InTable(int32_t displayIndex)
{
    return displayIndex >= 0 && displayIndex < s_DisplayCount;
}

bool WindowSystemBounds(int32_t display, int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
    PlatformRect rect;
    if (!GetDisplayBounds(display, rect))
        return false;
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
    return true;
}
} // namespace

bool InitDisplayTable()
{
    const DisplaySource source = {GetVideoDisplayCount, GetDesktopDisplayMode, WindowSystemBounds, GetDisplayName};
    return InitDisplayTableFrom(source);
}

bool InitDisplayTableFrom(const DisplaySource& source)
{
    if (ForcedGfxRenderer == kGfxRendererNull)
        return false;
    const int32_t reported = source.count();
    // Bounds the loop below to the array: a report of 10 becomes 8, and a negative count becomes
    // 0.
    s_DisplayCount = std::clamp(reported, 0, kMaxDisplays);
    for (int32_t i = 0; i < s_DisplayCount; ++i)
    {
        DisplayRecord& record = s_Displays[i];
        // Cleared before any reader runs, so whatever a reader cannot supply stays zero, and
        // nothing survives from an earlier fill.
        record = DisplayRecord{};
        int32_t modeWidth = 0;
        int32_t modeHeight = 0;
        // Just the refresh rate is kept from the desktop mode; the width and height are dropped,
        // because the sizes stored below come from the bounds, together with the origin.
        source.desktopMode(i, modeWidth, modeHeight, record.refreshRate);
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        if (source.bounds(i, x, y, width, height))
        {
            record.systemWidth = record.renderingWidth = width;
            record.systemHeight = record.renderingHeight = height;
            record.originX = record.renderOriginX = x;
            record.originY = record.renderOriginY = y;
        }
        record.displayIndex = record.systemDisplayIndex = i;
        record.present = 1;
        record.primary = i == 0 ? 1 : 0;
        // Copies at most 31 bytes into the 32-byte field. The last byte is still zero from the
        // reset above, which keeps a longer name terminated; strncpy would not do that itself.
        if (const char* name = source.name(i))
            strncpy(record.name, name, sizeof(record.name) - 1);
    }
    // Set after the loop, since the loop resets each record it fills. This is the one place in the
    // fill that marks a display active; the others wait for ActivateDisplay.
    s_Displays[0].present = 1;
    s_Displays[0].active = 1;
    return true;
}

void ResetDisplayTable()
{
    for (DisplayRecord& record : s_Displays)
        record = DisplayRecord{};
    s_DisplayCount = 0;
}

int32_t GetDisplayCount()
{
    return s_DisplayCount;
}

const DisplayRecord* GetDisplayRecord(int32_t displayIndex)
{
    return InTable(displayIndex) ? &s_Displays[displayIndex] : nullptr;
}

bool IsDisplayPresent(int32_t displayIndex)
{
    return InTable(displayIndex) && s_Displays[displayIndex].present != 0;
}

bool IsDisplayActive(int32_t displayIndex)
{
    // Answered before the range check, so display 0 counts as active even while the table is
    // empty.
    if (displayIndex == 0)
        return true;
    return InTable(displayIndex) && s_Displays[displayIndex].active != 0;
}

void GetDisplaySystemSize(int32_t displayIndex, int32_t& width, int32_t& height)
{
    if (!InTable(displayIndex))
        return;
    width = s_Displays[displayIndex].systemWidth;
    height = s_Displays[displayIndex].systemHeight;
}

void GetDisplayRenderingSize(int32_t displayIndex, int32_t& width, int32_t& height)
{
    // The main window can be resized after the fill, so its size is read live and not from the
    // record. Without a screen manager the outputs stay as the caller set them.
    if (displayIndex == 0)
    {
        if (const ScreenManager* screen = GetScreenManagerPtr())
        {
            width = screen->GetWidth();
            height = screen->GetHeight();
        }
        return;
    }
    if (!InTable(displayIndex))
        return;
    width = s_Displays[displayIndex].renderingWidth;
    height = s_Displays[displayIndex].renderingHeight;
}

// The requested size and refresh rate are unnamed because they are ignored; outputs are described
// to the devices with the record's rendering size.
bool ActivateDisplay(int32_t displayIndex, int32_t, int32_t, int32_t)
{
    if (!IsDisplayPresent(displayIndex))
        return false;
    ScreenManagerLinux* screen = GetScreenManagerLinuxPtr();
    // Comes before any output is made, and also runs for display 0. A missing screen manager
    // counts as a failed switch.
    const bool fullScreen = screen != nullptr && screen->EnsureFullscreenForDisplays();
    if (displayIndex == 0 || !fullScreen)
        return fullScreen;
    bool created = false;
    if (GfxDevice* device = GetRealGfxDeviceUnchecked())
    {
        // Confined to this block so that a thread ownership taken for the call is given back as
        // soon as the device has answered.
        DeviceThreadOwnership ownership;
        created = device->ActivateDisplay(s_Displays[displayIndex].systemDisplayIndex);
    }
    // An output the device could not make leaves the display inactive; the activation
    // itself was carried out for a present display.
    s_Displays[displayIndex].active = created ? 1 : 0;
    return true;
}

// Neither pointer is written, so the caller's values stand.
void GetDisplayRenderingBuffers(int32_t, void*&, void*&)
{
}

void SetDisplayRenderingResolution(int32_t, int32_t, int32_t)
{
}

void SetDisplayParams(int32_t, int32_t, int32_t, int32_t, int32_t)
{
}

int32_t GetRelativeMouseAt(float, float, float& relativeX, float& relativeY)
{
    relativeX = 0.0f;
    relativeY = 0.0f;
    return 0;
}

int32_t GetMainWindowDisplay()
{
    return 0;
}

namespace
{
static_assert(kMaxGLDisplayOutputs == kMaxDisplays, "the GL device keeps an output for every display of the table");

// The GL device's outputs on further displays read the table's records.
bool DescribeGLDisplay(int32_t displayIndex, GLDisplayInfo& info)
{
    // A null record covers every index outside the table; info is then left untouched and the
    // device gets false.
    const DisplayRecord* display = GetDisplayRecord(displayIndex);
    if (display == nullptr)
        return false;
    info.renderingWidth = display->renderingWidth;
    info.renderingHeight = display->renderingHeight;
    info.present = display->present != 0;
    info.primary = display->primary != 0;
    return true;
}

// The Vulkan device's outputs read the same records; a further display's output is
// made by the window layer, over the display's own window.
bool DescribeVKDisplay(int32_t displayIndex, VKDisplayInfo& info)
{
    const DisplayRecord* display = GetDisplayRecord(displayIndex);
    if (display == nullptr)
        return false;
    info.available = display->present != 0;
    info.active = display->active != 0;
    // The main window's display is shown through the main window itself, never through
    // an output of its own.
    info.refusesActivation = display->primary != 0;
    info.width = display->renderingWidth;
    info.height = display->renderingHeight;
    return true;
}

bool CreateVKDisplayOutput(VKDisplayOutput& output, int32_t displayIndex, VKDisplayHost& host)
{
    const DisplayRecord* display = GetDisplayRecord(displayIndex);
    // The null test must come first, as the record is dereferenced to pass it on.
    return display != nullptr && VulkanDisplayOutput::Create(output, *display, displayIndex, host);
}

void DestroyVKDisplayWindow(void* window)
{
    DestroyWindow(static_cast<SDL_Window*>(window));
}

// The player's settings can turn the back buffer's depth and stencil off.
bool BackBufferWithoutDepth()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // With no settings loaded the answer is false, which keeps depth and stencil.
    return settings != nullptr && settings->disableDepthAndStencilBuffers;
}

// The cameras ask the table which displays they can target, and the GL and Vulkan
// devices open their outputs on them through it and the window layer's windows and
// GL contexts; installed before any camera renders or device starts.
const struct DisplayQueriesInstall
{
    // Runs during static initialization, so it just hands over function pointers. The table is
    // read later, when a callback is called, and may be filled after this.
    DisplayQueriesInstall()
    {
        CameraDisplayQueries queries;
        queries.isPresent = IsDisplayPresent;
        queries.isActive = IsDisplayActive;
        queries.renderingSize = GetDisplayRenderingSize;
        SetCameraDisplayQueries(queries);
        GLDisplayWindowing windowing;
        windowing.displayCount = GetDisplayCount;
        windowing.describeDisplay = DescribeGLDisplay;
        windowing.createContext = CreateGLContextForWindow;
        SetGLDisplayWindowing(windowing);
        VKDisplayWindowing vulkan;
        vulkan.displayCount = GetDisplayCount;
        vulkan.describeDisplay = DescribeVKDisplay;
        vulkan.createMainOutput = CreateVulkanMainWindowOutput;
        vulkan.createOutput = CreateVKDisplayOutput;
        vulkan.destroyWindow = DestroyVKDisplayWindow;
        SetVKDisplayWindowing(vulkan);
        SetVKBackBufferWithoutDepthQuery(BackBufferWithoutDepth);
    }
} s_DisplayQueriesInstall;
} // namespace
