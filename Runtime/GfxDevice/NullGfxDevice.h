#pragma once

#include "Runtime/GfxDevice/GfxBackendDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"

// The device that draws nothing (renderer 4): "nographics" runs. It fills the
// capabilities with fixed values, accepts every call, keeps just enough state for
// the render-target queries, and hands out placeholder objects.
class NullGfxDevice : public GfxBackendDevice
{
public:
    NullGfxDevice();
    ~NullGfxDevice() override;

    void Clear(uint32_t, const ColorRGBAf&, float, uint32_t) override {}
    void SetInvertProjectionMatrix(bool) override {}
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState*) override {}
    void SetRasterState(const DeviceRasterState*) override {}
    void SetDepthState(const DeviceDepthState*) override {}
    void SetStencilState(const DeviceStencilState*, int32_t) override {}
    void SetSRGBWrite(bool) override {}
    bool GetSRGBWrite() override { return false; }
    void SetInvertCulling(bool enable) override;
    void SetForceCullMode(int32_t) override {}
    void SetWireframe(bool) override {}
    bool GetWireframe() const override { return false; }
    void SetWorldMatrixMirrored(bool) override {}
    void SetViewport(const RectInt&) override {}
    RectInt GetViewport() const override { return RectInt{0, 0, 1, 1}; }
    void SetScissorRect(const RectInt&) override {}
    void DisableScissor() override {}
    bool IsScissorEnabled() const override { return false; }
    RectInt GetScissorRect() const override { return RectInt{0, 0, 1, 1}; }
    void SetTextures(int, int, const GfxTextureParam*) override {}
    void SetTextureParams(TextureID, int, const void*) override {}
    void SetShaderProperties(const GfxPropertyValues&) override {}
    GpuProgram* CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override;
    void SetShadersMainThread(const GpuProgramBindings&) override {}
    bool IsShaderActive(int) const override { return false; }
    void DestroySubProgram(SubProgram* subProgram) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override;
    void UpdateBuffer(GfxBuffer*, const void*, size_t) override {}
    void* BeginBufferWrite(GfxBuffer*, size_t, size_t) override { return nullptr; }
    void EndBufferWrite(GfxBuffer*, size_t) override {}
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout&) override { return nullptr; }
    void ResolveColorSurface(RenderSurfaceBase*, RenderSurfaceBase*, int) override {}
    void DiscardContents(RenderSurfaceBase*) override {}
    RenderSurfaceBase* GetActiveRenderColorSurface(int index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override;
    int GetActiveRenderTargetCount() const override { return m_ActiveColorCount; }
    size_t GetRenderSurfaceRecordSize(bool) const override { return 40; }
    // The back-buffer records are base-size whatever a derived device's records are:
    // only the base fields of the given records are taken.
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    bool CreateColorSurfacePlatform(RenderSurfaceBase*, int) override { return true; }
    bool CreateDepthSurfacePlatform(RenderSurfaceBase*, int) override { return true; }
    void DestroyRenderSurfacePlatform(RenderSurfaceBase*) override {}
    void UploadTexture2D(TextureID, int, const uint8_t*, size_t, int, int, int, int, uint32_t, int) override {}
    void UploadTextureSubData2D(TextureID, const uint8_t*, size_t, int, int, int, int, int, int, int) override {}
    void UploadTextureCube(TextureID, const uint8_t*, size_t, int, int, int, uint32_t, int) override {}
    void UploadTexture3D(TextureID, const uint8_t*, size_t, int, int, int, int, int, uint32_t) override {}
    void DeleteTexture(TextureID) override {}
    int GetPresentStage() const override { return 0; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override {}
    void FinishRendering() override {}
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32) override;
    bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) override;
    void GrabIntoRenderTexture(RenderSurfaceBase*, int, int, int, int) override {}
    void BeforeDrawCall() override {}
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    void BindToWorkerThread(bool) override {}
    void SetShadersThreadable(const GpuProgramBindings&) override {}

    // Fills the back-buffer records and the active targets as a new device has them.
    void ResetNullState();

private:
    RenderSurfaceBase* m_ActiveColor[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* m_ActiveDepth = nullptr;
    int32_t m_ActiveColorCount = 1;
};

// The null device's program: supported, with one operation of its own that does nothing.
class NullGpuProgram : public GpuProgram
{
public:
    virtual void ApplyNothing() {}
};

// The null device's buffer: the base's links and description.
class NullGfxBuffer : public GfxBuffer
{
public:
    explicit NullGfxBuffer(const GfxBufferDesc& desc) : GfxBuffer(desc) {}
};

// Fills the capabilities, prints the device lines and creates the device; null only
// when the allocation fails.
GfxDevice* CreateNullGfxDevice();

// The fixed vendor text of the null device.
extern const char* const kNullDeviceVendor;

// How the null device (and the back ends built on it) deletes the sub-programs it is
// handed: the shader runtime installs the deleter where it makes sub-programs.
// Without one nothing is deleted (no sub-program can exist then).
typedef void (*SubProgramDeleter)(SubProgram* subProgram);
void SetSubProgramDeleter(SubProgramDeleter deleter);
