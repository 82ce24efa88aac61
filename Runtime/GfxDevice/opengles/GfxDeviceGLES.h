#pragma once

#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengles/GLBlitter.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLConstantBuffers.h"
#include "Runtime/GfxDevice/opengles/GLContextSet.h"
#include "Runtime/GfxDevice/opengles/GLFramebufferBinder.h"
#include "Runtime/GfxDevice/opengles/GLTextureUnits.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLDisplayOutputs.h"
#include "Runtime/GfxDevice/opengles/GLVertexInput.h"

#include <map>
#include <vector>

struct GLContext;
class GLGpuProgram;
class GLDeviceBuffer;
class DataBufferGLES;
class GpuProgramParameters;

// The OpenGL core and OpenGL ES device (renderers 17, 11 and 8). One class serves
// every GL flavour: the flavour is the context level chosen at creation, possibly
// lowered by capability detection. Every GL call goes through the call layer.
//
// It is the stereo client of its own state block: GL has no stereo back buffer here,
// so eye matrices and the stereo images are kept by the block and uploaded nowhere;
// an eye's viewport and scissor reach GL without becoming the device's, an eye
// switch uploads and binds the constant buffers, and while a stereo mode is on every
// buffers draw goes through the block, which draws it once per eye or once with each
// instance drawn for both eyes.
class GfxDeviceGLES : public NullGfxDevice, public StereoStateClient
{
public:
    GfxDeviceGLES();
    ~GfxDeviceGLES() override;

    // With the master context: loads the entry points, detects the capabilities,
    // resets the GL state and logs the device line. False without a context.
    bool Init(int level);

    // An eye's rectangle of its own; an empty one (never given) keeps the device's, so
    // that an eye nobody placed is not drawn into nothing.
    void SetEyeViewport(const RectInt& rect) override;
    // Nothing: the device's scissor test is switched by SetScissorRect and DisableScissor.
    void OnScissorRectsChanged(const RectInt[2]) override {}
    void SetEyeScissor(const RectInt& rect) override;
    void SetActiveEye(int eye, bool switching) override;
    void ReservedStereoOperation() override {}
    void UploadBuffer(int, const StereoGlobalsImage&) override {}
    void UploadMatrix(int, uint32_t, const Matrix4x4f&) override {}
    void UploadVector(int, uint32_t, const float[4]) override {}
    // The draw loop of a buffers draw the block hands back; with the flag each range
    // draws twice its instances (at least two), one set per eye.
    void Draw(const StereoDrawArguments& arguments, uint8_t instanceMultiplierFlag) override;

    // The base's matrices, then the state block's mono copies of them.
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;

    void InvalidateState() override;
    // The blend barrier, where advanced blend equations are not coherent; nothing else
    // needs one between render-target writes and later reads on GL.
    void RenderTargetBarrier() override;
    void BeforePluginRender() override;
    void AfterPluginRender() override;
    // The OpenGL ES level (1 ES 2.0 to 4 ES 3.1 with the extension pack); desktop core
    // profiles have no level within their family and answer 0 (GetContextLevel gives the
    // context's).
    int GetRendererLevel() const override { return IsGLESLevel(m_Level) ? m_Level : 0; }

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
    bool ActivateDisplay(int displayIndex) override;
    // Nonzero when the output of the display was bound for rendering.
    intptr_t SetActiveDisplay(int displayIndex) override { return m_DisplayOutputs.Bind(displayIndex, *this) ? 1 : 0; }
    const GLDisplayOutputs& GetDisplayOutputs() const { return m_DisplayOutputs; }
    // Presents the outputs of the secondary displays (PresentFrame's second half).
    bool PresentDisplayOutputs() { return m_DisplayOutputs.Present(*this); }
    bool IsValidState() override;
    void Flush() override;
    // Both wait until GL has carried out every call made so far (glFinish).
    void FinishCommands() override;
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
    // The settings are a GfxTextureParams.
    void SetTextureParams(TextureID texture, int dimension, const void* samplingSettings) override;
    void UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture, int dimension) override;
    // Binds through the device's texture-unit cache; a parameter's sampler index is its sampler key.
    void SetTextures(int shaderStage, int count, const GfxTextureParam* textures) override;
    void ReleaseExternalTexture(TextureID texture) override;
    void SetTextureName(TextureID texture, const char* name) override;
    // Sparse 2D textures: the tile size is the driver's virtual page size; a size that
    // is not a multiple of it is refused (logged, 1 x 1 reported, no storage). Tiles
    // of the sparse levels are committed by an upload with data and decommitted by one
    // without; the mip tail is committed at creation.
    void CreateSparseTexture(TextureID texture, int width, int height, int graphicsFormat, int mipCount, int& outTileWidth,
        int& outTileHeight) override;
    void UploadSparseTextureTile(TextureID texture, int tileX, int tileY, int mip, const uint8_t* data, size_t size,
        int rowPitch) override;
    // The callback is a TextureUpdateCallback: it may fill level 0 of a known texture.
    void IssueTextureUpdateCallback(void* callback, TextureUploadUpdate* update) override;
    void SetSRGBWrite(bool enable) override;
    // The context becomes current (when it is not), the call layer's state for it is
    // reset, and the framebuffers deleted while another context was current go.
    void SetActiveContext(GraphicsContextHandle* context) override;
    bool GetSRGBWrite() override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    size_t GetRenderSurfaceRecordSize(bool) const override { return 64; }
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat) override;
    // On the main device's thread (rendering directly, or lent to it by the threaded
    // client), the storage of an XR eye surface is asked of the XR device, and a texture
    // it let go of is not deleted. The worker thread never calls the XR device's handlers.
    bool HandsEyeSurfacesToVRDevice() const override;
    bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    // Records the targets and finds their framebuffer; GL binds them when something
    // is about to touch them (ApplyPendingTargets).
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    // Binds the targets set last when a binding is pending: draws, clears, read-backs,
    // screenshots, grabs, resolves and plug-in rendering call it first. The mipmaps
    // of the targets rendered to before are built here.
    void ApplyPendingTargets();
    // The render-target binding of the current context.
    GLFramebufferBinder& GetCurrentBinder();
    void DiscardContents(RenderSurfaceBase* surface) override;
    // Rebuilds the mip chain of the surface's texture from its top level.
    void GenerateMips(RenderSurfaceBase* surface) override;
    // glCopyImageSubData, level by level for a whole texture; nothing without copy
    // support or for a texture the device does not hold.
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
        int destinationElement, int destinationMip, int destinationMipCount) override;
    void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int width,
        int height, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX,
        int destinationY) override;
    // The size of the window's back buffer (the screen's); a back buffer of unknown
    // size (0) leaves the viewport as it was when it becomes the target.
    void SetBackBufferSize(int width, int height);
    // The same from the screen manager's size; nothing when there is none.
    void SetBackBufferSize();
    // The context is always usable here: the state is declared unknown and the back
    // buffer takes the screen's size again.
    bool HandleInvalidState() override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) override;
    // Resolves the bound depth (the source is the bound one) into the destination.
    void ResolveDepthIntoTexture(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) override;
    // Surfaces that are not back-buffer records stand in for the current context's back
    // buffer: binding the back buffer there binds their framebuffer, while every other
    // context keeps its window. Back-buffer records (the device's own or a copy of one)
    // give the window back.
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    // The surface standing in for the current context's back-buffer colour, or null.
    RenderSurfaceBase* GetBackBufferStandInColor();
    // Stretches (0, 0, sourceWidth, sourceHeight) of the surfaces' framebuffer onto
    // (0, 0, windowWidth, windowHeight) of the window's, then clears the surfaces
    // (opaque black, depth 1, stencil 0) for the next frame, as a swap leaves a back
    // buffer. Scissor and bindings come back as they were. False without a colour surface.
    bool PresentScaledSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth, int sourceWidth, int sourceHeight, int windowWidth,
        int windowHeight);
    // The surface becomes one more user of its storage; with a source id, the
    // surface's own id names the source's GL texture. Returns the shared count.
    int32_t ShareRenderSurface(RenderSurfaceBase* surface, TextureID source);
    // A surface cloned under a new texture id (from the previous one's) shares the
    // source's storage: ShareRenderSurface with the previous id.
    void SetRenderSurfaceTextureID(RenderSurfaceBase* surface, TextureID previousTexture) override;
    // The back buffer's 16-bit format (4) on an ES context with a 5-6-5 back buffer,
    // else 0.
    int GetDefaultRenderTextureFormat() const override;
    // Half-float (2) where graphics format 48 can be rendered to, else the default.
    int GetDefaultHDRRenderTextureFormat() const override;
    // A stereo window's eye: the left back buffer for eye 0, the right one otherwise,
    // on the framebuffer bound for the pending targets.
    void SetStereoTarget(int eye) override;
    // The eye's depth and stencil are not kept past it.
    void EndStereoEye(int eye) override;

    VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override
    {
        return m_VertexDeclarations.GetVertexDeclaration(layout);
    }

    // Programs and draws (GfxDeviceGLESDraw.cpp). A draw needs a current program
    // that was built: without one it is skipped and reported once.
    GpuProgram* CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void SetShadersThreadable(const GpuProgramBindings& programs) override;
    // Applies the sheet's values to the current program; nothing for an empty sheet
    // or without a current program.
    void SetShaderProperties(const GfxPropertyValues& properties) override;
    // Whether the bound program has the stage (1 vertex, 2 fragment, 3 geometry, 4 hull,
    // 5 domain); GL binds every stage of a program as one.
    bool IsShaderActive(int shaderStage) const override;
    // A program that is bound stops being bound before it goes.
    void DestroyGpuProgram(GpuProgram* program) override;
    void UpdateConstantBuffer(uint64_t key, const void* data, size_t size) override;
    void SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount) override;
    void BeforeDrawCall() override;
    void DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams, int streamCount,
        const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t requiredChannels) override;
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, int topology,
        ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration, uint32_t requiredChannels) override;
    void DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset) override;
    void DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount) override;
    void DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer, uint32_t offset) override;
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size) override;
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    // The buffer's GL object label; nothing for null or without debug labels.
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    // The GL buffer name, as the pointer's value; null for null.
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;

    // Compute (GfxDeviceGLESCompute.cpp).
    ComputeProgram* CreateComputeProgram(const uint8_t* code, size_t size) override;
    void DestroyComputeProgram(ComputeProgram*& program) override;
    void DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ) override;
    void DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset) override;
    // Random-write targets 0 to 7: images and storage buffers that draws bind too.
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override { return m_RandomWriteHighest != -1; }
    void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset) override;
    void GetComputeBufferData(ComputeBufferID buffer, void* destination, size_t size, size_t offset) override;
    void SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value) override;
    // Copies the source's count (4 bytes) into the destination at the offset.
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override;
    // Compute constant buffers: pooled uniform buffers under their own ids (0 without
    // compute). An update uploads the dirty ones (bit i of the mask: buffer i) from
    // data + offsets[i], exchanging a buffer the GPU still reads, and binds every one
    // with a binding of 0 or more to its uniform binding point.
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers) override;
    void DestroyComputeConstantBuffers(int count, const ComputeBufferID* buffers) override;
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask, const uint8_t* data,
        const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings) override;
    using GfxDevice::UpdateComputeConstantBuffers;
    // One plain uniform of a compute program: type 0 float, 1 int, other unsigned.
    struct ComputeUniform
    {
        int32_t type;
        int32_t location;
        int32_t arraySize;
        int32_t rows;
        int32_t columns;
    };
    // Sets it with the program-uniform call of its shape. More data than the uniform
    // holds is cut (warning); less sets nothing (error).
    void SetComputeUniform(ComputeProgram* program, const ComputeUniform& uniform, size_t size, const void* data);
    void SetComputeUniform(ComputeProgram* program, const ComputeProgramUniform& uniform, size_t size, const void* data) override;
    using GfxDevice::SetComputeUniform;
    // Reads the program's work-group size, plain uniforms, uniform blocks, samplers,
    // storage buffers and images into the kernel's lists (emptied first unless the
    // asset's resources are resolved, which only updates the bindings of the names
    // it already has).
    void ResolveComputeProgramResources(ComputeProgram* program, ComputeShaderKernel& kernel,
        dynamic_array<ComputeShaderCB>& constantBuffers, dynamic_array<ComputeProgramUniform>& uniforms,
        bool resourcesResolved) override;
    // The kernel's tables as SetComputeResources takes them.
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    using GfxDevice::UpdateComputeResources;
    // Binds a compute buffer to a storage binding point (0x7FFFFFFF: none). With a
    // counter binding and offset of 0 or more, the buffer's counter moves into the
    // shared atomic-counter buffer at that offset (the previous owner of the slot gets
    // its count back into its own counter buffer) and that buffer is bound there.
    void BindComputeBuffer(ComputeBufferID id, int32_t binding, int32_t counterBinding, int32_t counterOffset, bool markUsed,
        bool written);
    ComputeBufferID GetComputeBufferID(const GfxBuffer* buffer) const;
    // A compute kernel's resources for the next dispatch, as parallel lists.
    // Textures: a TextureID (0: skipped), its dimension (2D, 3D, cube, 2D array, cube
    // array, buffer), a unit word (the unit in its low 16 bits) and a sampler word (the
    // sampler key in its high 16 bits, 0xFFFF: no sampler object); one packed word may
    // serve as both. An unregistered TextureID leaves its unit empty. Read-only buffers: bound as BindComputeBuffer binds them
    // (marked used, not written), with a counter description of the counter binding
    // point in its low 32 bits and the byte offset in its high 32 bits (a negative half:
    // no counter). Random-write entries: a binding of 0 or more binds the buffer as
    // written; a negative one binds the texture as an image on unit (binding &
    // 0x7FFFFFFF).
    struct ComputeResources
    {
        int textureCount = 0;
        const TextureID* textures = nullptr;
        const int32_t* textureDimensions = nullptr;
        const uint32_t* textureUnits = nullptr;
        const uint32_t* textureSamplers = nullptr;
        int bufferCount = 0;
        const ComputeBufferID* buffers = nullptr;
        const int32_t* bufferBindings = nullptr;
        const uint64_t* bufferCounters = nullptr;
        int randomWriteCount = 0;
        const ComputeBufferID* randomWriteBuffers = nullptr;
        const TextureID* randomWriteTextures = nullptr;
        const int32_t* randomWriteBindings = nullptr;
        const uint64_t* randomWriteCounters = nullptr;
    };
    void SetComputeResources(const ComputeResources& resources);

    // Read-back and grabs (GfxDeviceGLESReadback.cpp). A read-back converts the pixels
    // into the image's format (read as four floats from a floating-point target, else
    // as four bytes). One of a target without colour slot 0, of an incomplete
    // framebuffer, into a compressed image or past the image's edges reads nothing and
    // gives false.
    bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) override;
    void GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height) override;

    GLConstantBufferCache& GetConstantBufferCache() { return m_ConstantBuffers; }
    // The blitter as it is, without building it.
    const GLBlitter& PeekBlitter() const { return m_Blitter; }
    void MarkWorldMatrixChanged() { m_WorldMatrixChanged = true; }
    uint32_t GetBindCounter() const { return m_BindCounter; }
    // Draw counts since the device started: GL draws, primitives, vertices.
    struct DrawCounts
    {
        uint64_t draws = 0;
        uint64_t primitives = 0;
        uint64_t vertices = 0;
    };
    const DrawCounts& GetDrawCounts() const { return m_DrawCounts; }

    GLCallLayer& GetCallLayer() { return m_CallLayer; }
    GLTextureUnitCache& GetTextureUnits() { return m_TextureUnits; }
    // The texture copier, built on first use (copy with alpha, no sRGB output); null when
    // the driver rejects its program.
    GLBlitter* GetBlitter() { return m_Blitter.Prepare(*this, 1, false) ? &m_Blitter : nullptr; }
    const DeviceRasterState* GetCurrentRasterState() const { return m_CurrentRaster; }
    int GetContextLevel() const { return m_Level; }

private:
    // A single-sample 2D colour surface of the source's size in the graphics format,
    // under the texture id, that a multisampled source is resolved into before it is
    // read or copied; DestroyRenderSurface gives it back.
    RenderSurfaceBase* CreateResolvedCopy(const RenderSurfaceBase& source, int32_t graphicsFormat, TextureID texture);
    // Colour slot 0 of what is bound (read-backs and grabs read it), null without colour.
    RenderSurfaceBase* BoundColorSource();
    // Whether reading the source for a surface of the reference's format goes through a
    // resolved copy: only where multisampled renderbuffers are in use, for a source of
    // the other kind of format (floating point or not) where blits convert, else for a
    // multisampled source (a back buffer by GL's sample count).
    bool NeedsResolvedCopy(const RenderSurfaceBase& source, const RenderSurfaceBase& reference) const;
    // Where it is needed: the source resolved into a temporary surface of the
    // reference's format (its texture id given back), whose framebuffer is then bound
    // for reading; null otherwise.
    RenderSurfaceBase* MakeResolvedCopy(RenderSurfaceBase& source, const RenderSurfaceBase& reference, TextureID& texture);
    // The buffer's storage for a write of the size (fresh storage when the GPU still
    // uses it), with its texture view following it.
    DataBufferGLES* WritableStorage(GLDeviceBuffer& buffer, uint64_t size);
    // One upload of a buffer's bytes in the frame's statistics, while they are timed.
    void CountBufferUpload(const GLDeviceBuffer& buffer, uint64_t bytes);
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
    // The device's own back-buffer records, of this device's record size (copies of
    // surfaces are made at that size).
    GLRenderSurface m_OwnBackBuffer[2] = {};

    // Targets with automatic mipmaps that were bound: their chain is built at the
    // next binding, when rendering to them has ended.
    std::vector<RenderSurfaceBase*> m_PendingMipmaps;
    void GeneratePendingMipmaps();
    // The setup of the back buffer, or of the surfaces standing in for it, with its
    // framebuffer in the current context.
    RenderTargetSetup BackBufferSetup(GLObjectRef& framebuffer);
    void UpdateBackBufferSetup();
    // A context became current: the device's back-buffer records describe its back
    // buffer, the description of the surfaces standing in for it there, else the
    // window's (size aside, which the screen gives).
    void TakeContextsBackBuffer();
    // Clears what the bound targets have of the flags (the binding applied).
    // Makes a depth record current, sending only the fields that differ from the last.
    void ApplyDepthRecord(const DepthRecord* record);
    void ClearBoundTargets(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil);

    // Before every upload: the texture-update barrier for image writes into the texture
    // since the last one, and the once-per-process glFinish of the driver workaround.
    void BeforeTextureUpload(TextureID texture);
    void InitDefaultStates();
    void ApplyFrontFace();
    void ApplyRasterRecord(const RasterRecord* record);
    const RasterRecord* FindRaster(const GfxRasterState& state);

    // What a buffers draw prepared for its draw loop: the GL streams and the default
    // vertex stream with the vertices it must hold.
    struct DrawLoopInput
    {
        GLVertexStream streams[8];
        int streamCount = 0;
        GLVertexStream defaultStream;
        int defaultVertices = 0;
    };
    // Every range of the draw, in order, with its statistics.
    void DrawLoop(const StereoDrawArguments& arguments, const DrawLoopInput& input, bool stereoInstancing);

    // The draw path's state.
    void IssuePendingBarriers();
    // Issues the barrier of one kind at once when it was last issued before the clock value.
    void EnsureMemoryBarrier(int kind, uint64_t clock);
    // Before a draw: no usable program means no draw (reported once).
    bool HasUsableProgram();
    // The compute buffer of an id with GL storage, or null.
    GLDeviceBuffer* FindComputeBuffer(ComputeBufferID id) const;
    void BindImageTexture(TextureID texture, int unit);
    GLGpuProgram* m_CurrentProgram = nullptr;
    const GpuProgramParameters* m_CurrentParameters = nullptr;
    uint32_t m_BindCounter = 1;
    uint32_t m_InstancingArraySize = 0;
    bool m_WorldMatrixChanged = true;
    bool m_ReportedMissingProgram = false;
    bool m_ReportedQuads = false;
    // The bound target has no colour slot 0 (a depth-only render texture).
    bool m_BoundWithoutColor = false;
    DrawCounts m_DrawCounts;
    GLConstantBufferCache m_ConstantBuffers;
    uint64_t m_BarrierClock = 1;
    uint64_t m_BarrierIssuedAt[13] = {};
    uint32_t m_PendingBarriers = 0;
    uint32_t m_NeededBarriers = 0x3C2F;
    TextureID m_RandomWriteTextures[kGLRandomWriteSlots] = {};
    ComputeBufferID m_RandomWriteBuffers[kGLRandomWriteSlots] = {};
    int m_RandomWriteHighest = -1;
    std::map<ComputeBufferID, GLDeviceBuffer*> m_ComputeBuffers;
    std::map<ComputeBufferID, DataBufferGLES*> m_ComputeConstantBuffers;
    // 256 counters of bound compute buffers, made on the first counter binding, and the
    // buffer whose counter each slot holds.
    DataBufferGLES* m_AtomicCounters = nullptr;
    ComputeBufferID m_CounterSlotOwners[256] = {};
    void ReleaseCounterSlot(GLDeviceBuffer& buffer);
    void BindComputeBufferAsTexture(GLDeviceBuffer& buffer, int32_t binding);

    GLCallLayer m_CallLayer;
    // Per context: its binder (framebuffers are not shared between contexts) and its
    // default vertex array.
    GLContextSet m_Contexts{m_CallLayer};
    GLTextureUnitCache m_TextureUnits;
    GLBlitter m_Blitter;
    GLVertexDeclarationCache m_VertexDeclarations;
    int m_Level = 0;
    GLContext* m_MasterContext = nullptr;
    GLDisplayOutputs m_DisplayOutputs;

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

// The render-target binding of the real device's current GL context; null when the
// real device is not a GL one. For the window code.
GLFramebufferBinder* GetGLFramebufferBinder();

// Creates and initialises the device for a renderer (8, 11, 17); a nonzero forced
// level replaces the renderer's. Null when Init fails.
GfxDevice* CreateGfxDeviceGLES(GfxRendererId renderer, int forcedLevel);
// Registers the OpenGL ES 2, ES 3 and core renderers (8, 11, 17) with the device
// factory, created at ForcedGLLevel; a second call changes nothing.
void RegisterGLBackendCreators();
