/*
 * Works out how instanced draws may size their buffers from the graphics capabilities and the
 * renderer of the calling thread's device, and keeps the answer in three process-wide variables.
 * The start-up step puts SetupInstancingCapabilities on the capabilities callback list; invoking
 * that list fills the variables, which the getters then only read. There is no locking, so setup
 * and reset must not overlap with readers on other threads.
 */
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>

namespace
{
constexpr uint32_t kShaderCapsInstancingBit = 0x800;

uint32_t s_InstancingFlags = 0;
uint32_t s_InstancingMaxConstantBufferSize = 0;
uint32_t s_InstancingMaxInstanceCount = 0xFFFFFFFFu;

void InstancingSetupStep(void*)
{
    RegisterInstancingSetup();
}

void InstancingCleanupStep(void*)
{
    UnregisterInstancingSetup();
}

// Being a namespace-scope object, it hands over both steps during static initialisation, without
// other code having to name them.
RegisterRuntimeInitializeAndCleanup s_InstancingSetupRegistration(InstancingSetupStep, InstancingCleanupStep, 0);
}

uint32_t GetInstancingCapabilityFlags()
{
    return s_InstancingFlags;
}

uint32_t GetInstancingMaxConstantBufferSize()
{
    return s_InstancingMaxConstantBufferSize;
}

uint32_t GetInstancingMaxInstanceCount()
{
    return s_InstancingMaxInstanceCount;
}

void SetupInstancingCapabilities()
{
    // Cleared before the test below, so a device without the instancing bit does not inherit an
    // earlier device's flags.
    s_InstancingFlags = 0;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if ((caps.shaderCaps & kShaderCapsInstancingBit) == 0)
        return;
    s_InstancingFlags = kInstancingSupported;
    // A device limit of 100000 gives 65536, one of 16384 stays 16384.
    s_InstancingMaxConstantBufferSize = std::min(kInstancingMaxConstantBufferBytes, caps.maxConstantBufferSize);
    // With no room for constant buffers the flags stay at kInstancingSupported alone, whatever the
    // renderer.
    if (s_InstancingMaxConstantBufferSize == 0)
        return;

    GfxDevice* device = GetGfxDevice();
    const GfxRendererId renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNone;
    switch (renderer)
    {
    case 11:
    case 17:
        s_InstancingFlags |= kInstancingResizableBuffers | kInstancingCountBuckets;
        // Only this case writes the instance limit; for other renderers it keeps its value,
        // 0xFFFFFFFF after a reset.
        s_InstancingMaxInstanceCount = static_cast<uint32_t>(caps.backend.maxInstanceCount);
        break;
    case 2:
    case 13:
    case 14:
    case 18:
    case 23:
        s_InstancingFlags |= kInstancingResizableBuffers;
        break;
    case 16:
    case 21:
        s_InstancingFlags |= kInstancingResizableBuffers | kInstancingExactBufferSize;
        break;
    default:
        break;
    }
}

void ResetInstancingCapabilities()
{
    s_InstancingFlags = 0;
    s_InstancingMaxConstantBufferSize = 0;
    s_InstancingMaxInstanceCount = 0xFFFFFFFFu;
}

void RegisterInstancingSetup()
{
    GetGlobalCallbacks().graphicsCapsInitialized.Register(SetupInstancingCapabilities);
}

void UnregisterInstancingSetup()
{
    GetGlobalCallbacks().graphicsCapsInitialized.Unregister(SetupInstancingCapabilities);
}

bool IsInstancingSupported()
{
    return (s_InstancingFlags & kInstancingSupported) != 0;
}

bool UsesInstanceCountBuckets()
{
    // Both bits must be set: flags 7 pass (7 & 6 is 6), flags 3 do not (3 & 6 is 2).
    const uint32_t both = kInstancingResizableBuffers | kInstancingCountBuckets;
    return (s_InstancingFlags & both) == both;
}
