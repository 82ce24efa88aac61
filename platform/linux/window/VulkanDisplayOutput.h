#pragma once

#include <cstdint>

class VKDisplayHost;
struct DisplayRecord;
struct VKDisplayOutput;

// The window layer's side of the Vulkan device's display outputs: the main window's
// output, and a further display's window with the swap chain the device makes over
// it. Installed in the device's display windowing with the display table.

// A new output (graphics-device memory) for the screen manager's window at the
// screen's current size, display 0; null without a screen manager.
VKDisplayOutput* CreateVulkanMainWindowOutput(VKDisplayHost& host);

struct VulkanDisplayOutput
{
    // True at once when the output has a window. Otherwise records the display's
    // rendering size and index, makes a full-screen window on it (false when the
    // window system refuses) and answers whether the device made the swap chain and
    // back buffers over it, with the display's refresh rate and the current quality
    // level's vertical sync and anti-aliasing samples.
    static bool Create(VKDisplayOutput& output, const DisplayRecord& display, int32_t displayIndex, VKDisplayHost& host);
};
