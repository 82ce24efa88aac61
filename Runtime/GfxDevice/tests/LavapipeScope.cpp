/*
 * Sets up and takes down a Vulkan run on the software driver. The constructor prepares the
 * environment and starts the capture, CreateDevice makes the device on demand, and Finish undoes
 * it all and checks what was printed. The order matters at both ends, because the loader reads its
 * variables when it is opened and the validation layer may still report while objects are
 * destroyed.
 */
#include "Runtime/GfxDevice/tests/LavapipeScope.h"

#include <unistd.h>

#include <cstdlib>

#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"

const char* const LavapipeScope::kDriverFile = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

LavapipeScope::LavapipeScope(Layers layers)
{
    // A loader another test opened may have read other variables: start from none.
    UnloadVulkanLibrary();
    setenv("VK_ICD_FILENAMES", kDriverFile, 1);
    if (layers == kValidationLayer)
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    else
        unsetenv("VK_INSTANCE_LAYERS");
    // Started before there is an instance, so the layer's first reports are captured too.
    m_Capture = std::make_unique<StandardOutputCapture>();
}

LavapipeScope::~LavapipeScope()
{
    Finish();
}

// A second call returns the first device and ignores registerAsReal.
GfxDevice* LavapipeScope::CreateDevice(bool registerAsReal)
{
    if (m_Device != nullptr)
        return m_Device;
    if (access(kDriverFile, R_OK) != 0)
    {
        ADD_FAILURE() << "lavapipe's driver file " << kDriverFile << " is missing (mesa-vulkan-drivers)";
        return nullptr;
    }
    m_Device = CreateGfxDeviceVK();
    if (m_Device == nullptr)
    {
        ADD_FAILURE() << "no Vulkan device on lavapipe";
        return nullptr;
    }
    if (registerAsReal)
    {
        SetRealGfxDevice(m_Device);
        m_Registered = true;
    }
    return m_Device;
}

// Needs a successful CreateDevice first.
GfxDeviceVK& LavapipeScope::Device()
{
    return *GetGfxDeviceVK();
}

void LavapipeScope::Finish()
{
    if (m_Finished)
        return;
    m_Finished = true;
    // Unregistered before it is deleted, so the registry never points to a dead device.
    if (m_Registered)
        SetRealGfxDevice(nullptr);
    if (m_Device != nullptr)
        QuarnDelete(m_Device, kMemGfxDevice);
    m_Device = nullptr;
    // Destroyed while the capture still runs: reports about leaked objects must reach m_Output.
    DestroyVKContextForTests();
    m_Output = m_Capture->Finish();
    m_Capture.reset();
    EXPECT_EQ(std::string::npos, m_Output.find("Validation")) << m_Output;
    EXPECT_EQ(std::string::npos, m_Output.find("Vulkan error")) << m_Output;
    for (const std::string& line : m_Log.Printed())
        EXPECT_EQ(std::string::npos, line.find("Vulkan error")) << line;
    UnloadVulkanLibrary();
    unsetenv("VK_ICD_FILENAMES");
    unsetenv("VK_INSTANCE_LAYERS");
    // Objects the device handed to the deferred queues go on the next two passes.
    ProcessDeferredDeletes();
    ProcessDeferredDeletes();
}
