#pragma once

#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include <memory>
#include <string>

class GfxDevice;
class GfxDeviceVK;

// A test's run on the real Vulkan loader with Mesa's software driver (lavapipe) and,
// unless told otherwise, the Khronos validation layer, whose reports go to the
// standard output. While it lives it records the log and captures the standard
// output. Finish (or the destructor, when an assertion left the test early) deletes
// the device it made, destroys the context, expects neither a validation report nor a
// "Vulkan error" line, unloads the loader and restores the environment.
class LavapipeScope
{
public:
    enum Layers
    {
        kValidationLayer,
        kNoLayers,
    };

    explicit LavapipeScope(Layers layers = kValidationLayer);
    ~LavapipeScope();
    LavapipeScope(const LavapipeScope&) = delete;
    LavapipeScope& operator=(const LavapipeScope&) = delete;

    // The Vulkan device on lavapipe, registered as the real device when asked; null,
    // with the test failed, when the driver is missing or the device cannot be made.
    GfxDevice* CreateDevice(bool registerAsReal = false);
    GfxDeviceVK& Device();

    // Deletes the device, destroys the context and checks what was printed. Once.
    void Finish();

    const LogCapture& Log() const { return m_Log; }
    // The standard output captured until Finish.
    const std::string& Output() const { return m_Output; }

    static const char* const kDriverFile;

private:
    LogCapture m_Log;
    std::unique_ptr<StandardOutputCapture> m_Capture;
    std::string m_Output;
    GfxDevice* m_Device = nullptr;
    bool m_Registered = false;
    bool m_Finished = false;
};
