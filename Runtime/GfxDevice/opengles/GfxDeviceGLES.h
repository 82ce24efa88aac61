#pragma once

#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLBlitter.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLTextureUnits.h"
#include "Runtime/GfxDevice/opengles/GLVertexInput.h"

#include <map>
#include <vector>

struct GLContext;

// The OpenGL core and OpenGL ES device (renderers 17, 11 and 8). One class serves
// every GL flavour: the flavour is the context level chosen at creation, possibly
// lowered by capability detection. Every GL call goes through the call layer.
//
// The operations not built here keep the null device's behaviour (accept and do
// nothing), so that the device can run the frame cycle before draws exist.
class GfxDeviceGLES : public NullGfxDevice
{
public:
    GfxDeviceGLES();
    ~GfxDeviceGLES() override;

    // With the master context: loads the entry points, detects the capabilities,
    // resets the GL state and logs the device line. False without a context.
    bool Init(int level);

    void InvalidateState() override;
    void BeforePluginRender() override;
    void AfterPluginRender() override;
    int GetRendererLevel() const override { return m_Level; }

    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;

    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetInvertCulling(bool enable) override;
    void SetForceCullMode(int32_t cullMode) override;
    void SetWorldMatrixMirrored(bool mirrored) override;
    void SetWireframe(bool) override {}
    bool GetWireframe() const override { return false; }

    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_Scissor; }

    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    bool IsValidState() override;
    void Flush() override;
    void FinishRendering() override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void BindToWorkerThread(bool onWorkerThread) override;
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32) override;

    void UploadTexture2D(TextureID texture, int dimension, const uint8_t* data, size_t size, int width, int height,
        int format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y,
        int width, int height, int format, int colorSpace) override;
    void DeleteTexture(TextureID texture) override;
    intptr_t GetNativeTexturePointer(TextureID texture) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format, int mipCount,
        uint32_t uploadFlags, int colorSpace) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
        int format, int mipCount, uint32_t uploadFlags) override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
        int format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t size, int faceSize, int count,
        int format, int mipCount, uint32_t uploadFlags, int colorSpace) override;
    // The settings are a GLSamplerDescription.
    void SetTextureParams(TextureID texture, int dimension, const void* samplingSettings) override;
    void UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture) override;
    // Binds through the device's texture-unit cache; a parameter's sampler index is its sampler key.
    void SetTextures(int shaderStage, int count, const GfxTextureParam* textures) override;
    void ReleaseExternalTexture(TextureID texture) override;
    void SetTextureName(TextureID texture, const char* name) override;
    void SetSRGBWrite(bool enable) override;
    // The context becomes current (when it is not), the call layer's state for it is
    // reset, and the framebuffers deleted while another context was current go.
    void SetActiveContext(GraphicsContextHandle* context) override;
    bool GetSRGBWrite() override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    size_t GetRenderSurfaceRecordSize(bool) const override { return 64; }
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat) override;
    bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) override;
    // The surface becomes one more user of its storage; with a source id, the
    // surface's own id names the source's GL texture. Returns the shared count.
    int32_t ShareRenderSurface(RenderSurfaceBase* surface, TextureID source);

    VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override
    {
        return m_VertexDeclarations.GetVertexDeclaration(layout);
    }

    GLCallLayer& GetCallLayer() { return m_CallLayer; }
    GLTextureUnitCache& GetTextureUnits() { return m_TextureUnits; }
    // The texture copier, built on first use (copy with alpha, no sRGB output); null when
    // the driver rejects its program.
    GLBlitter* GetBlitter() { return m_Blitter.Prepare(*this, 1, false) ? &m_Blitter : nullptr; }
    const DeviceRasterState* GetCurrentRasterState() const { return m_CurrentRaster; }
    int GetContextLevel() const { return m_Level; }

private:
    struct BlendRecord : DeviceBlendState
    {
        bool blendingEnabled;
    };
    struct DepthRecord : DeviceDepthState
    {
    };
    struct StencilRecord : DeviceStencilState
    {
    };
    struct RasterRecord : DeviceRasterState
    {
    };
    struct DescriptionLess
    {
        template<typename T>
        bool operator()(const T& a, const T& b) const
        {
            return memcmp(&a, &b, sizeof(T)) < 0;
        }
    };

    // The framebuffer of a set of surfaces (back-buffer surfaces left out) in the
    // current context, made on first use.
    GLObjectRef FindFramebuffer(const RenderTargetSetup& setup);
    GLObjectRef FindFramebuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    void ForgetFramebuffersOf(RenderSurfaceBase* surface);

    struct FramebufferKey
    {
        RenderSurfaceBase* color[kMaxSupportedRenderTargets];
        RenderSurfaceBase* depth;
        uint32_t colorCount;
        int32_t mipLevel;
        int32_t cubeFace;
        int32_t depthSlice;
        GLContextIdentity context;
        bool operator<(const FramebufferKey& other) const { return memcmp(this, &other, sizeof(*this)) < 0; }
    };
    std::map<FramebufferKey, GLObjectRef> m_Framebuffers;

    // The vertex array a context draws with when no other is bound (vertex arrays are
    // not shared between contexts), made on first use; none without vertex arrays.
    GLObjectRef DefaultVertexArray(GLContextIdentity identity);
    void DeleteDefaultVertexArrays();
    std::map<GLContextIdentity, GLObjectRef> m_DefaultVertexArrays;
    // Framebuffers of surfaces destroyed while another context was current: GL
    // deletes a framebuffer only in its own context.
    std::map<GLContextIdentity, std::vector<uint32_t>> m_PendingFramebufferDeletions;
    // The colour targets bound last: those with automatic mipmaps get their chain
    // built when the targets change.
    RenderSurfaceBase* m_BoundColors[kMaxSupportedRenderTargets] = {};
    void GenerateMipmapsOfLeftTargets(const RenderTargetSetup& next);
    void PurgePendingFramebufferDeletions();

    void InitDefaultStates();
    void ApplyFrontFace();
    void ApplyRasterRecord(const RasterRecord* record);
    const RasterRecord* FindRaster(const GfxRasterState& state);

    GLCallLayer m_CallLayer;
    GLTextureUnitCache m_TextureUnits;
    GLBlitter m_Blitter;
    GLVertexDeclarationCache m_VertexDeclarations;
    int m_Level = 0;
    GLContext* m_MasterContext = nullptr;

    std::map<GfxBlendState, BlendRecord, DescriptionLess> m_BlendStates;
    std::map<GfxDepthState, DepthRecord, DescriptionLess> m_DepthStates;
    std::map<GfxStencilState, StencilRecord, DescriptionLess> m_StencilStates;
    std::map<GfxRasterState, RasterRecord, DescriptionLess> m_RasterStates;
    const BlendRecord* m_CurrentBlend = nullptr;
    const DepthRecord* m_CurrentDepth = nullptr;
    const StencilRecord* m_CurrentStencil = nullptr;
    const RasterRecord* m_CurrentRaster = nullptr;
    // The raster description as the caller gave it, before the global biases and
    // the forced cull mode: a forced cull change re-applies it, so the biases are
    // added once.
    GfxRasterState m_RasterSource = {};
    bool m_HasRasterSource = false;
    const DepthRecord* m_DefaultDepth = nullptr;
    const BlendRecord* m_DefaultBlend = nullptr;
    int32_t m_CurrentStencilRef = -1;
    bool m_WorldMatrixMirrored = false;
    RectInt m_Viewport;
    RectInt m_Scissor;
    bool m_ScissorEnabled = false;
    bool m_SRGBWriteRequested = false;
    bool m_SRGBWriteApplied = false;
};

// Creates and initialises the device for a renderer (8, 11, 17); a nonzero forced
// level replaces the renderer's. Null when Init fails.
GfxDevice* CreateGfxDeviceGLES(GfxRendererId renderer, int forcedLevel);
