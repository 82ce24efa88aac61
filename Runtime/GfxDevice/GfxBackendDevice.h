#pragma once

#include "Runtime/GfxDevice/GfxDevice.h"

// The common base of every real back end (OpenGL, Vulkan, the null device). It adds
// what a device running on the device worker thread needs, and refuses the
// main-thread shader binding: back ends bind their programs through
// SetShadersThreadable.
class GfxBackendDevice : public GfxDevice
{
public:
    explicit GfxBackendDevice(MemoryLabel label) : GfxDevice(label) {}

    // Logs that the threadable binding must be used; binds nothing.
    void SetShadersMainThread(const GpuProgramBindings& programs) override;

    // The worker calls it with true when it starts (a back end makes its API context
    // current there); device client creation with false.
    virtual void BindToWorkerThread(bool /*onWorkerThread*/) {}
    virtual void SetShadersThreadable(const GpuProgramBindings& /*programs*/) {}
    void SetShadersPrepared(const dynamic_array<uint8_t>& /*prepared*/, const GpuProgramBindings& stages) override { SetShadersThreadable(stages); }
};
