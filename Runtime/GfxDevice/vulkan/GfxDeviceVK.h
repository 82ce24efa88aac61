#pragma once

#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKDeferredCallbacks.h"
#include "Runtime/GfxDevice/vulkan/VKDeviceParts.h"
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsState.h"
#include "Runtime/GfxDevice/vulkan/VKMemoryAllocator.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/AtomicNode.h"
#include "Runtime/memory/locks/AtomicStack.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class BufferAllocator;
struct SDL_Window;
struct VKWindowDescription;
class VKCommandBuffer;
class VKDescriptorSetProvider;
class VKDescriptorState;
class VKConstantBufferState;
class GpuProgramVK;
class TextureVK;
class VertexDeclarationCacheVK;
class VKFramebufferCache;
class VKImage;
class VKImageManager;
class VKUploadRing;
struct VKUploadAllocation;
struct VKContext;
struct VKStateCaches;

// The device graphics jobs record with (renderer 21): the recording state of one
// thread (render state, descriptor and constant-buffer state, bound program, the
// render pass it continues) and the main device's shared objects. Its draws go into
// the command buffer it was given. The main device is one too; it also owns the
// shared objects and the frame.
class GfxDeviceVKJobs : public NullGfxDevice, protected VKTextureBindingHost
{
public:
    // Command-buffer states.
    static constexpr uint32_t kInsideRenderPass = 1;
    static constexpr uint32_t kOutsideRenderPass = 2;
    static constexpr uint32_t kNoCommandBuffer = 3;

    GfxDeviceVKJobs(MemoryLabel label, VKContext* context);
    ~GfxDeviceVKJobs() override;

    int GetDefaultHDRRenderTextureFormat() const override;

    // State objects come from the main device's caches: one object per distinct
    // description for the device's life, whichever device asks.
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    // The render state calls write the pipeline key of this recording context;
    // nothing is recorded until a draw.
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override;
    void SetInvertCulling(bool enable) override;
    void SetForceCullMode(int32_t cullMode) override;
    // Only on devices that can fill polygons as lines; elsewhere nothing changes.
    void SetWireframe(bool enable) override;
    bool GetWireframe() const override;
    void SetWorldMatrixMirrored(bool mirrored) override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    // Render textures are drawn with the projection's y turned around (the null
    // device ignores the call; this one keeps the state and the turned matrices).
    void SetInvertProjectionMatrix(bool enable) override { GfxDevice::SetInvertProjectionMatrix(enable); }
    const VKRenderState& GetGraphicsState() const { return m_GraphicsState; }
    // A recording context reads nothing back (the main device does): false, and the
    // caller's memory is left as it was.
    bool CaptureScreenshot(int, int, int, int, uint8_t*) override { return false; }
    // The player presents a Vulkan frame at the end of the frame that rendered it.
    bool PresentsAtEndOfFrame() const override { return true; }
    bool ReadbackImage(const GfxPixelBuffer&, int, int, int, int, int, int) override { return false; }
    // A job grabs from the target of the pass it continues (the images the batch was
    // handed): the pass is left in the job's stream for the copy and entered again, so
    // that the copy runs between what was recorded before it and what follows, in the
    // batch's order. Clipped as the main device's grab; nothing for an empty rectangle,
    // a back-buffer or memoryless surface, the target itself, or outside a frame.
    void GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height) override;

    // Programs of type 25 are made from their stored SPIR-V (GpuProgramVK); the
    // main device frees them once the GPU is past the frame that last used them,
    // a jobs device hands them to the main device.
    GpuProgram* CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args) override;
    void DestroyGpuProgram(GpuProgram* program) override;
    // One declaration per vertex layout, from the main device's cache.
    VertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override;
    // A job draws with the main device's default vertex buffers and dynamic vertex
    // buffer (a jobs device makes no buffers); the main device keeps its own.
    GfxBuffer* GetDefaultVertexBuffer(int defaultType, int vertexCount) override;
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;

    // Graphics jobs cannot make or free buffers: an error, and nothing happens.
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    // Writes into a buffer's mapped memory, from any recording device: null when the
    // buffer cannot be mapped (its memory is made anew when the GPU may still read it).
    void* BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten) override;
    // Nor render-surface images: a jobs device makes none (false).
    bool CreateColorSurfacePlatform(RenderSurfaceBase*, int) override { return false; }
    bool CreateDepthSurfacePlatform(RenderSurfaceBase*, int) override { return false; }
    // Both devices hold the same surface records: a copy made through either is whole.
    size_t GetRenderSurfaceRecordSize(bool colorSurface) const override;

    // ---- The bound program's constant buffers by key (name id in the low 32 bits,
    // byte size in the high 32 bits), as instancing fills them. A key the program has
    // no buffer of changes nothing. An update writes the whole data into fresh ring
    // memory for the next draws (without comparing: the draws already recorded keep
    // what they read); a switch moves a buffer's binding to its replacement key (the
    // instance count a resized buffer was sized for), each in fresh memory.
    void UpdateConstantBuffer(uint64_t key, const void* data, size_t size) override;
    void SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount) override;
    // The fill goes straight into the buffers' fresh ring memory: each key's pointer
    // is where its whole buffer is rewritten (a key without a buffer, or a ring out of
    // memory, gets scratch memory of this device whose bytes go nowhere). Commit only
    // waits for the fill's jobs; nothing is copied or freed.
    void AllocateConstantBufferData(void** outData, const uint64_t* keys, const uint32_t* sizes, int count) override;
    void CommitConstantBufferData(JobWaitHandle& fence, void** data, const uint64_t* keys, const uint32_t* sizes, int count) override;

    // The surface's next pass does not load what it holds (load action 2).
    void DiscardContents(RenderSurfaceBase* surface) override;

    // ---- Random-write targets of the draws (indices 0 to 7; others are ignored): a
    // texture's image at its storage view in the general layout, or a compute buffer
    // ready for reads and writes with its counter at the next binding, bound at the
    // bound program's random-write binding word of the index (a program without one
    // binds nothing there). Stay until cleared.
    void SetRandomWriteTargetTexture(int index, TextureID texture) override;
    void SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override { return m_HasRandomWriteTargets; }

    // The Vulkan device's own operations.
    virtual VKCommandBuffer* AcquireWorkerCommandBuffer();
    // The buffer uploads are recorded into: the main device's own (taken and begun on
    // first use, render thread only); a jobs device's is the one its job was given, none.
    virtual VKCommandBuffer* GetUploadCommandBuffer();
    virtual VKCommandBuffer* GetCurrentCommandBuffer() { return m_CurrentCommandBuffer; }
    virtual uint64_t GetFenceValue() const { return m_FenceValue; }

    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    // Rectangles are given bottom-up; draws record them flipped into the back
    // buffer's top-down addressing, the scissor following the viewport while it is
    // disabled.
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override { m_ScissorEnabled = false; }
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_Scissor; }

    // ---- Draws. The program of type 25 bound for the next draws installs its set
    // and pipeline layouts and writes its constant-buffer values; a draw takes its
    // pipeline from the program by the render state, binds the constants and sets,
    // the vertex and index buffers and records one draw per range. A draw without
    // such a program or pipeline records nothing.
    void SetShadersThreadable(const GpuProgramBindings& programs) override;
    // Programs reach this device only through SetShadersThreadable: the main-thread
    // form is refused with the back-end device's error.
    void SetShadersMainThread(const GpuProgramBindings& programs) override { GfxBackendDevice::SetShadersMainThread(programs); }
    // A sheet's values for the bound program (a renderer's own properties): its
    // constant-buffer members and textures replace the bound ones for the next draws;
    // what the sheet lacks stays. Nothing happens without a bound program.
    void SetShaderProperties(const GfxPropertyValues& properties) override;
    void DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams, int streamCount,
        const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t requiredChannels) override;
    // The dynamic vertex buffer's draw: vertex binding 0 and the indices are ranges of
    // buffers the caller keeps alive until the GPU is past the recording's fence value
    // (the geometry ring's); the streams follow from binding 1. Indexed when the index
    // range names a buffer. As with every draw, at most GraphicsPipelineKey::kMaxStreams
    // bindings are used: streams past them are not bound.
    void DrawBufferRanges(const VKUploadAllocation& vertices, uint32_t vertexStride, const VKUploadAllocation* indices, uint32_t indexStride,
        const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration);
    void DrawNullGeometry(int topology, int vertexCount, int instanceCount) override;
    void DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount) override;
    // The indirect forms read one draw's arguments from a compute buffer at the offset
    // (no such buffer: nothing is drawn); the buffer is made ready for indirect reads
    // before the pass begins.
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, int topology,
        ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration, uint32_t requiredChannels) override;
    void DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset) override;
    void DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer, uint32_t offset) override;
    // Each record's unit is the texture parameter's binding word; a texture without
    // an image is skipped.
    void SetTextures(int shaderStage, int count, const GfxTextureParam* textures) override;
    // A compute buffer the bound program's shaders read, at the binding word of its
    // buffer parameter: made ready for shader reads at the stages the word names (the
    // compute stage when it names none) ahead of the pass, and bound for the next
    // draws. An id that names no buffer binds nothing.
    void BindComputeBuffer(uint32_t word, ComputeBufferID id);
    // Stage 0: a program is bound; 1 vertex, 2 fragment, 3 geometry, 4 hull,
    // 5 domain: the bound program has that stage.
    bool IsShaderActive(int shaderStage) const override;
    GpuProgramVK* GetBoundProgram() const { return m_GraphicsState.program; }
    // A program being freed is no longer bound.
    void ForgetProgram(const GpuProgram* program);
    const VKDescriptorState& GetDescriptorState() const { return *m_Descriptors; }
    const VKRenderState& GetAppliedGraphicsState() const { return m_AppliedState; }
    const VKConstantBufferState& GetConstantBufferState() const { return *m_ConstantBufferState; }
    const VKPipelineDeviceInfo& GetPipelineDeviceInfo() const { return m_PipelineDeviceInfo; }

    // The draw path's own objects: the descriptor state and the constant buffers over
    // the main device's constants ring, and what pipelines are made for.
    void InitializeDrawState(VKUploadRing* constantsRing, uint32_t uniformAlignment, const VKPipelineDeviceInfo& deviceInfo);

    // What a grab copies from: the target's colour surface, its single-sampled
    // image (the multisampled one it draws into resolved first) and its row order.
    struct GrabSource
    {
        const RenderSurfaceBase* surface = nullptr;
        VKImage* image = nullptr;
        VKImage* multisampled = nullptr;
        bool topDown = false;
    };
    // What a graphics job starts from: the recording device's state when the batch
    // was handed out, and the pass its contexts continue.
    struct JobBatch;
    // A jobs device takes a job's context: the batch's state, the shared objects, and
    // a secondary buffer continuing the batch's pass; EndJob ends that buffer and
    // forgets the pass without recording its end.
    void BeginJob(const JobBatch& batch, VKCommandBuffer& commands);
    void EndJob();

    VKContext* GetContext() const { return m_VKContext; }
    bool IsJobsDevice() const { return m_IsJobsDevice; }
    uint32_t GetCommandBufferState() const { return m_CommandBufferState; }
    RenderPassStateVK* GetRenderPassState() const { return m_RenderPassState; }
    void SetRenderPassState(RenderPassStateVK* state) { m_RenderPassState = state; }
    void SetStateCaches(VKStateCaches* caches) { m_StateCaches = caches; }

protected:
    // The command buffer a draw records into, inside the target's pass; null when the
    // draw is to be skipped.
    virtual VKCommandBuffer* BeginDrawCommands();
    // The surface whose rows a draw's rectangles are flipped into.
    virtual const RenderSurfaceBase* GetDrawTarget() const { return m_DrawTarget; }
    // The target is the back buffer drawn bottom-up, under a viewport turned around.
    bool DrawsIntoTurnedBackBuffer() const;
    // An engine rectangle (bottom-up) in the draw target's own rows: what draws give
    // the driver as viewport and scissor, and in-pass clears as their rectangle.
    RectInt InTargetRows(const RectInt& rect) const;
    // The layout a sampled image is read in. A job continues a pass it cannot ask for
    // again, so it reads what earlier passes made readable.
    VkImageLayout SampledImageLayout(const VKImage&) override { return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL; }
    // The command buffer a compute buffer's barrier goes into ahead of the pass the
    // next draw records in (a job's own, whose barriers its replay puts ahead of the
    // pass it continues); null without a frame.
    virtual VKCommandBuffer* CommandsAheadOfPass() { return m_CurrentCommandBuffer; }
    // The compute buffer of an indirect draw, made ready for indirect reads ahead of the
    // pass; null without a frame or such a buffer.
    VkBuffer PrepareIndirectArguments(ComputeBufferID argumentBuffer);
    // The storage descriptor of a texture a draw writes as a random-write target at the
    // stages, its image brought to the general layout ahead of the pass; false when it
    // cannot be (a job continues a pass it cannot leave, so it writes only images that
    // are there already).
    virtual bool MakeImageWritableForDraws(TextureVK& texture, VkPipelineStageFlags stages, VkDescriptorImageInfo& info);
    // The random-write targets at the bound program's words, ahead of the pass.
    void BindRandomWriteTargets();
    // A parameter value stream of the program at the stage: its values into the program's
    // constant buffers, its texture, buffer and sampler records bound, then the program's
    // specialisation constants evaluated. Without parameters or a stream, only the last.
    void ApplyGpuProgramVKParameters(const GpuProgramVK& program, const GpuProgramParameters* parameters, int stage, const uint8_t* stream);
    // The texture, buffer and sampler records that follow a parameter stream's values.
    void ApplyStreamResources(const uint8_t* textures, int stage);
    // Binds the vertex streams of a draw from binding 0.
    void BindVertexStreams(const VertexStreamSource* streams, uint32_t count);
    void BindVertexBuffers(const VkBuffer* buffers, const VkDeviceSize* offsets, uint32_t count);
    // Binds the index buffer unless this recording has it bound already.
    void BindIndexBuffer(VkBuffer buffer, VkDeviceSize offset, VkIndexType type);
    // One draw per range into the buffer PrepareDraw readied, indexed when there is an
    // index buffer; counted in the frame statistics while they are on.
    void RecordRangeDraws(VkBuffer indexBuffer, VkDeviceSize indexOffset, uint32_t indexStride, const DrawBuffersRange* ranges, int rangeCount);
    // The key's specialisation mask from the program's expressions over its
    // constant buffers' current contents.
    void EvaluateSpecialization(const GpuProgramVK& program);
    // The image manager's default image of the kind the bound program declares for
    // the binding word (2D when it declares none): made with the program, or on first
    // need by a device with upload commands; null when there is none to be had.
    VKImage* DefaultImageForBinding(uint32_t word) override;
    VKSampler* DefaultSampler() override;
    // The opaque-black image of a texture kind (kTexDim2D to kTexDimCUBEArray), made on
    // the render thread's upload commands when it is first needed.
    VKImage* DefaultImageOfDimension(int32_t dimension);
    // The built-in matrices the program reads, into the constant buffers that hold
    // them (equal bytes are not written again).
    void WriteBuiltinMatrices();
    // Inside the target's pass with the program's pipeline, constants and sets bound
    // (in the command buffer BeginDrawCommands gave); false when the draw is to be skipped.
    bool PrepareDraw(uint32_t topology, const uint32_t* strides, uint32_t streamCount, const ChannelLayout* layout);
    // Binds each entry of the program's input-attachment table to the current sub-pass's
    // input attachment of the same index.
    void BindInputAttachments();
    static VkPipeline FindPipeline(const GraphicsPipelineKey& key, void* device);
    static bool SameKeyAsLast(const GfxDeviceVKJobs& device, const GraphicsPipelineKey& key);
    // The pipeline of the last key looked up: consecutive draws of one state and
    // program (by its serial) skip the hash and the map.
    GraphicsPipelineKey m_LastPipelineKey = {};
    // The render-pass state's key version that the wanted key's compatible render-pass
    // key was made from (0: none yet).
    uint64_t m_CompatibleKeyVersion = 0;
    // The version the last looked-up key's render pass was made from (0: unknown).
    uint64_t m_LastPipelineKeyVersion = 0;
    VkPipeline m_LastPipeline = VK_NULL_HANDLE;
    uint64_t m_LastPipelineProgram = 0;
    // The vertex buffers last bound, and in which recording of which command buffer.
    const VKCommandBuffer* m_BoundVertexCommands = nullptr;
    uint64_t m_BoundVertexBegin = 0;
    uint32_t m_BoundVertexBufferCount = 0;
    VkBuffer m_BoundVertexBuffers[GraphicsPipelineKey::kMaxStreams] = {};
    VkDeviceSize m_BoundVertexOffsets[GraphicsPipelineKey::kMaxStreams] = {};
    // The index buffer last bound, and in which recording of which command buffer.
    const VKCommandBuffer* m_BoundIndexCommands = nullptr;
    uint64_t m_BoundIndexBegin = 0;
    VkBuffer m_BoundIndexBuffer = VK_NULL_HANDLE;
    VkDeviceSize m_BoundIndexOffset = 0;
    VkIndexType m_BoundIndexType = VK_INDEX_TYPE_UINT16;
    // The random-write targets by index: kind 0 none, 1 texture, 2 compute buffer.
    struct RandomWriteTarget
    {
        uint32_t kind;
        uint32_t id;
    };
    static constexpr int kRandomWriteTargetCount = 8;
    RandomWriteTarget m_RandomWriteTargets[kRandomWriteTargetCount] = {};
    bool m_HasRandomWriteTargets = false;
    // Where constant-buffer fills for keys without a buffer go.
    dynamic_array<uint8_t> m_ConstantScratch{kMemGfxDevice};

    VKDescriptorState* m_Descriptors = nullptr;
    VKConstantBufferState* m_ConstantBufferState = nullptr;
    // A sheet's values prepared as a parameter stream.
    dynamic_array<uint8_t> m_PropertyValues{kMemGfxDevice};
    // What was recorded into one recording of m_AppliedBuffer (the buffer, its begin
    // count and handle: a handle begun again after a reset recurs with nothing bound):
    // dynamic state and the bound pipeline.
    VKRenderState m_AppliedState;
    VkCommandBuffer m_AppliedCommands = VK_NULL_HANDLE;
    const VKCommandBuffer* m_AppliedBuffer = nullptr;
    uint64_t m_AppliedBegin = 0;
    VKPipelineDeviceInfo m_PipelineDeviceInfo;
    RectInt m_Scissor = {0, 0, 0, 0};
    bool m_ScissorEnabled = false;
    // The target of the pass a job continues (its rows decide the flip).
    const RenderSurfaceBase* m_DrawTarget = nullptr;
    GrabSource m_GrabSource;

    VKContext* m_VKContext;
    VKCommandBuffer* m_CurrentCommandBuffer = nullptr;
    uint32_t m_CommandBufferState = kNoCommandBuffer;
    BufferAllocator* m_BufferAllocator = nullptr;
    VKImageManager* m_ImageManager = nullptr;
    VKStateCaches* m_StateCaches = nullptr;
    VKUploadRing* m_GeometryRing = nullptr;
    RenderPassStateVK* m_RenderPassState = nullptr;
    RenderPassCacheVK* m_RenderPassCache = nullptr;
    bool m_IsJobsDevice = true;
    uint64_t m_FenceValue = 0;
    VKCommandBuffer* m_UploadCommandBuffer = nullptr;
    // One field for both devices: on the main device -2 is "no image held" (the
    // display's value), -1 a frame without an image; a jobs device takes the main
    // device's value at the start of each job, so it starts as the main device does.
    int32_t m_BackBufferImageIndex = -2;
    bool m_BackBufferActive = true;
    // The back buffer's rows run bottom-up as a render texture's (DrawsBackBufferBottomUp).
    bool m_BackBufferBottomUp = false;
    RectInt m_Viewport = {0, 0, 0, 0};
    VKRenderState m_GraphicsState;
};

// The Vulkan device: it owns every shared object of the back end, creates them in
// one order and destroys them in another (CreateGfxDeviceVK, ~GfxDeviceVK), and
// cycles command buffers and semaphores between free lists and in-flight lists
// stamped with fence values. Render thread only, but for the worker pool (under its
// lock) and the idle jobs devices (a lock-free stack).
class GfxDeviceVK : public GfxDeviceVKJobs
{
public:
    GfxDeviceVK(MemoryLabel label, VKContext* context);
    ~GfxDeviceVK() override;

    VKCommandBuffer* AcquirePrimaryCommandBuffer();
    VKCommandBuffer* AcquireWorkerCommandBuffer() override;
    VKCommandBuffer* GetUploadCommandBuffer() override;
    VkSemaphore AcquireSemaphore();

    // A graphics job's wait: an engine semaphore and the jobs still pending on it.
    struct JobSemaphore
    {
        Semaphore semaphore;
        std::atomic<int32_t> pending{0};
    };
    JobSemaphore* AcquireJobSemaphore();

    // Moves finished work back to the free lists (start of every frame, destruction)
    // and commits the vertex declarations made since, when no graphics job is pending.
    void RecycleCompletedWork();
    // Retires the submissions the GPU has finished (VKFence::Update), letting the
    // submission thread catch up first when every fence waits in its ring.
    void UpdateFences();
    // At a frame's start, once everything recorded was submitted and the submission
    // thread is idle: the mapped ranges kept for its flushes are forgotten (graphics
    // jobs mode; the direct flush empties them itself).
    void ForgetFlushedRanges();
    // The device's own dynamic vertex buffer (DynamicVertexBufferVK over the geometry
    // ring), made on first use by the thread that uses it; its chunks are recorded for
    // the device's current fence value, which it is told of at each submission.
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override;
    // Hands the uploads and the current context to the executor (replayed onto the
    // frame's primary buffer) and submits with the next fence; the context waits in
    // the worker in-flight list and the device has none (kNoCommandBuffer). A new
    // primary buffer follows unless the device is going away. Every submission (a
    // flush, a wait, the frame's start and its present alike) takes a fence and the
    // next fence value, as the fence pool numbers submissions: what a mid-frame
    // submission used comes back once the GPU has passed it, not at the frame's end.
    void SubmitCommandBuffers(bool continueRecording = true);
    // Brings the recording into a command-buffer state in the current worker context
    // (taken when there is none): kOutsideRenderPass ends an open pass, storing what it
    // drew, and asks for it again, loading it, for the next draw or clear, and records
    // into a secondary buffer outside passes; kInsideRenderPass begins the pass asked
    // for, or, when none is, the back buffer's (loading what it holds) while the back
    // buffer is the target of a frame with an image: the begin goes into the context's
    // stream and the pass continues in a secondary buffer. Asking for the state the
    // device is in records nothing.
    void SetCommandBufferState(uint32_t state);
    // SetCommandBufferState(kOutsideRenderPass): where transfers, copies and dispatches
    // are recorded.
    void EnsureOutsideRenderPass() { SetCommandBufferState(kOutsideRenderPass); }

    // ---- The frame. The swap-chain image is acquired by the first operation that
    // needs the back buffer; the back buffer's pass begins when something clears or
    // draws into it; PresentFrame ends it, submits and presents.
    void Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil) override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    // An explicit render pass is one Vulkan render pass with all its sub-passes, so
    // that a program's framebuffer inputs read what the earlier sub-passes drew, in
    // place. An attachment to be resolved into a surface the pass itself cannot
    // resolve into keeps its samples and is resolved once the pass has ended; the
    // back buffer is the target after the end.
    void BeginRenderPassImpl() override;
    void NextSubPassImpl() override;
    void EndRenderPassImpl() override;
    // Every active display is presented (VKDisplayList), the main window's last.
    void PresentFrame() override;
    // Further displays through the display list: the window layer makes a display's
    // window and the device its swap chain (VKDisplayHost::CreateDisplaySwapChain).
    bool ActivateDisplay(int displayIndex) override;
    intptr_t SetActiveDisplay(int displayIndex) override;
    // Submits what was recorded; an open render pass goes on in the next buffer.
    void Flush() override;
    // With the frame's image held, the same, then waits until the queue has run it and
    // goes on outside a pass.
    void FinishCommands() override;
    // IsValidState keeps the base's answer (true): this device is never lost, and an
    // image index of -1 is a frame without a swap chain, rendering into textures, not
    // an invalid state. SetTextureName and SetRenderSurfaceName keep the base's empty
    // bodies: hasDebugNames is always false, and the device enables no debug-utils
    // extension to name images with. SyncPendingJobs keeps the base's wait and takes no
    // image: it is not where a frame starts here (its callers wait for render jobs within
    // a frame, at the end of a frame's rendering, at a surface's destruction and at
    // clean-up), so acquiring there would do nothing or take an image no frame draws; the
    // frame begins at the first operation that needs the back buffer, and the dynamic
    // vertex buffer takes the fence value at every fenced submission.
    void FinishRendering() override;
    // The caller's reference is dropped through the task executor: at once, or after
    // the work queued before it with the submission thread.
    void ReleaseRefCountedObject(ThreadSharedObject* object) override;
    // False when the frame has no image (a minimised window). A device without a swap
    // chain begins a frame without one (index -1): render textures are drawn, the
    // back buffer is not.
    bool AcquireBackBuffer();
    // presentNow: the frame ends with the present (its fence, the image given up).
    // Clear (a further display's present): the work so far is submitted with the
    // present and no fence, the image index stays and recording goes on outside any
    // pass in a new buffer.
    void PresentBackBuffer(bool presentNow = true);
    // The window changed: waits for the GPU and builds the swap chain anew.
    bool RecreateSwapChain(const VKWindowDescription& window);
    // The window layer's settings for its window (InitializeOrResetSwapChain): the
    // window's native handles, the size rendering uses, the back buffer's samples and
    // the vertical-sync count become the swap chain's description, rebuilt with
    // RecreateSwapChain. False without a window.
    bool RecreateSwapChainWithSettings(SDL_Window* window, int32_t width, int32_t height, int32_t samples, int32_t vSyncCount);
    // The depth of the back buffer's passes: 24 bits with stencil where the device has
    // them, none when the player's settings turn depth and stencil buffers off.
    static int32_t GetBackBufferDepthMode();
    // -2 outside a frame, -1 in a frame without an image (no swap chain).
    int32_t GetBackBufferImageIndex() const { return m_BackBufferImageIndex; }
    bool IsBackBufferActive() const { return m_BackBufferActive; }


    // The target's pixels of a rectangle (bottom-up rows) into the image at the
    // destination position, converted to its format: the back buffer's, or a render
    // texture's first colour image. The rectangle is clipped to the source and the
    // destination; false when nothing is left, for a depth-only render texture and for
    // a format that converts nothing. A multisampled one is read through its resolve.
    // Waits for the GPU.
    bool ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY) override;
    // The rectangle read as ReadbackImage reads it, into width x height RGBA8 pixels of
    // bottom-up rows (the screenshot's image); false when nothing was read.
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32) override;
    // Copies a rectangle of the back buffer into the surface's image, clipped to both
    // images (nothing for an empty one, a back-buffer or memoryless surface, or a
    // target other than the back buffer).
    void GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height) override;

    // ---- Buffers (BufferVK). Writes and compute-buffer transfers are recorded into
    // the upload command buffer, submitted ahead of the frame's primary buffer.
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;
    void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset) override;
    // Submits what was recorded and waits for the GPU before reading.
    void GetComputeBufferData(ComputeBufferID buffer, void* destination, size_t size, size_t offset) override;
    // The main device's context is the one jobs copy from: an error, nothing copied.
    void CopyContextDataFrom(const GfxDevice& other) override;
    void SetComputeBufferCounterValue(ComputeBufferID buffer, uint32_t value) override;
    void CopyComputeBufferCount(ComputeBufferID source, ComputeBufferID destination, uint32_t offset) override;

    // ---- Compute (ComputeProgramVK). A program that the driver refuses is no program.
    // Compute work goes into the current context outside passes, with or without a
    // swap chain.
    // Constant buffers come from the constants ring at each update (their ids are 1 to
    // count); resources are bound into the compute descriptor state; a dispatch leaves
    // the render pass (an open pass goes on after it, loading what it stored), takes
    // the program's pipeline from the state (none: nothing is dispatched) and binds its
    // sets. The indirect form reads its group counts from a compute buffer.
    ComputeProgram* CreateComputeProgram(const uint8_t* code, size_t size) override;
    void DestroyComputeProgram(ComputeProgram*& program) override;
    void CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers) override;
    void DestroyComputeConstantBuffers(int, const ComputeBufferID*) override {}
    void UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t dirtyMask, const uint8_t* data,
        const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindings) override;
    using GfxDevice::UpdateComputeConstantBuffers;
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    using GfxDevice::UpdateComputeResources;
    void DispatchComputeProgram(ComputeProgram* program, int groupsX, int groupsY, int groupsZ) override;
    void DispatchComputeProgramIndirect(ComputeProgram* program, ComputeBufferID argumentBuffer, uint32_t offset) override;
    const VKDescriptorState& GetComputeDescriptorState() const { return *m_ComputeDescriptors; }

    // ---- Render surfaces (RenderSurfaceVK); their images are made and cleared
    // through the upload command buffer. The back buffer's records stay the base's.
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat) override;
    bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;

    // ---- Textures (TextureVK through the texture id table), uploaded through the
    // upload command buffer.
    void UploadTexture2D(TextureID texture, int dimension, const uint8_t* data, size_t size, int width, int height, int format,
        int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t size, int mipLevel, int x, int y, int width, int height,
        int format, int colorSpace) override;
    void UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format, int mipCount,
        uint32_t uploadFlags, int colorSpace) override;
    void UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth, int format,
        int mipCount, uint32_t uploadFlags) override;
    void UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth, int format,
        int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t size, int faceSize, int count, int format,
        int mipCount, uint32_t uploadFlags, int colorSpace) override;
    void SetTextureParams(TextureID texture, int dimension, const void* samplingSettings) override;
    // Deleting a texture (as destroying a surface or uploading) marks no descriptor set
    // for rebuilding: a set is rebuilt whenever one of its bindings changes, a new
    // command buffer takes no cached set over, and the views the current buffer's sets
    // name live until the GPU has passed it.
    void DeleteTexture(TextureID texture) override;
    intptr_t GetNativeTexturePointer(TextureID texture) override;
    // The context's Vulkan instance.
    void* GetNativeGfxDevice() override;

    // ---- Copies between textures' images, recorded outside passes in the current
    // context (an open pass ends, storing what it drew, and goes on after them). An id
    // without an image, an element or mip the image lacks, or formats that can be
    // neither copied nor blitted copy nothing; a region is cut to both images. The
    // whole-texture copy takes every mip and layer the two have in common; a slice is
    // one element's mip whole.
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
        int destinationElement, int destinationMip, int destinationMipCount) override;
    void CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX, int sourceY, int width,
        int height, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount, int destinationX,
        int destinationY) override;
    // A multisampled surface resolved into another surface's single-sampled image
    // (every layer of mip 0), a single-sampled one copied; a destination with
    // automatic mips gets its mip chain built again. Nothing for surfaces without
    // images or of other sizes, or a resolve between formats.
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) override;
    // The source depth surface (the active one when none is given) into the
    // destination's image of the same size and format: copied whole between equal
    // sample counts; a multisampled source resolved into a single-sampled destination,
    // each pixel taking its sample 0, by a render pass with a depth resolve where the
    // device has VK_KHR_depth_stencil_resolve; without it an error, once, and the
    // destination keeps what it held.
    void ResolveDepthIntoTexture(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind) override;
    // Mips 1 and up of the surface's sampled image built from mip 0.
    void GenerateMips(RenderSurfaceBase* surface) override;

    // Graphics threading mode 4, inside a pass: each job records with a jobs device of
    // its own into a worker context continuing the pass, in parallel on the job
    // workers. The submission thread waits for the jobs and replays the contexts in
    // order: first the device's own (with the pass's begin when it was begun there),
    // then the jobs'. The device goes on in the same pass in a new context, whose
    // secondary buffers follow the jobs'. Other modes, outside a pass or in a later
    // subpass: the jobs run here, one after another.
    void ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence) override;
    // Declarations made since the last commit become visible to the lock-free look-up
    // (after the frame's jobs, which look declarations up, have all run).
    void CommitVertexDeclarations() override;

    // In-flight bookkeeping, for the frame code and checks.
    void ParkPrimary(uint64_t fenceValue, VKCommandBuffer* commands);
    void ParkWorker(uint64_t fenceValue, VKCommandBuffer* commands);
    void ParkSemaphore(uint64_t fenceValue, VkSemaphore semaphore);
    void FreePrimary(VKCommandBuffer* commands);
    size_t GetFreePrimaryCount() const { return m_PrimaryFree.size(); }
    size_t GetPrimaryInFlightCount() const { return m_PrimaryInFlight.size(); }
    size_t GetFreeSemaphoreCount() const { return m_SemaphoreFree.size(); }
    size_t GetIdleJobsDeviceCount();
    GfxDeviceVKJobs* TakeIdleJobsDevice();
    void ReturnIdleJobsDevice(GfxDeviceVKJobs* device);

    VKImageManager* GetImageManager() const { return m_ImageManager; }
    VKFramebufferCache* GetFramebufferCache() const { return m_FramebufferCache; }
    VKUploadRing* GetGeometryRing() const { return m_GeometryRing; }
    VKUploadRing* GetConstantsRing() const { return m_ConstantsRing; }
    VKTaskExecutor* GetTaskExecutor() const { return m_TaskExecutor; }
    // Where the executor's queued callbacks wait for the device's thread; run by
    // RecycleCompletedWork (the start of every frame, and destruction once the
    // executor has carried out everything).
    VKDeferredCallbacks& GetDeferredCallbacks() { return m_DeferredCallbacks; }
    VKSwapChain* GetSwapChain() const { return m_SwapChain; }
    VKImage* GetBackBufferTwin() const { return m_BackBufferTwin; }
    VKImage* GetBackBufferDepthImage() const { return m_BackBufferDepthImage; }
    VKPipelineCache* GetPipelineCache() const { return m_PipelineCache; }
    VKDisplayList& GetDisplayList() { return *m_DisplayList; }
    DeferredReleaseQueue& GetDeferredReleaseQueue() { return m_ReleaseQueue; }
    VKMemoryFlushList& GetFlushList() { return m_FlushList; }
    VKCommandBuffer* GetPrimaryCommandBuffer() const { return m_PrimaryCommandBuffer; }
    BufferAllocator* GetBufferAllocator() const { return m_BufferAllocator; }
    VKStateCaches* GetStateCaches() const { return m_StateCaches; }
    VKDescriptorSetProvider* GetDescriptorSetProvider() const { return m_DescriptorSetProvider; }
    VertexDeclarationCacheVK* GetVertexDeclarations() const { return m_VertexDeclarations; }

private:
    template<typename T>
    struct InFlight
    {
        uint64_t fenceValue;
        T value;
    };
    template<typename T>
    static void Recycle(dynamic_array<InFlight<T>>& inFlight, dynamic_array<T>& free, uint64_t completed);
    VKCommandBuffer* NewCommandBuffer();
    // The current worker context, taken from the free list when there is none (not
    // begun); null before the device has a primary buffer.
    VKCommandBuffer* CurrentContext();
    // After the tracker ended a pass (its secondary buffer complete), what follows is
    // recorded into a secondary buffer outside passes.
    void ContinueOutsidePasses();
    void SubmitUploads(uint64_t fenceValue);
    void SubmitCurrentContext(uint64_t fenceValue);
    // The dynamic vertex buffer, when made, takes the fence value now being recorded.
    void PassFenceValueToDynamicBuffer();
    // Parks the submitted primary buffer and gives the executor the next one.
    void ReplacePrimary(uint64_t fenceValue, bool continueRecording);
    // The frame of a device without a swap chain.
    bool BeginFrameWithoutImage();
    // Another display's back buffer takes the place of the current one: the current
    // one's pass ends, storing what it drew; the new one's image (a further display's
    // brought to its attachment layout) is drawn into next, loading what it holds.
    void LeaveBackBuffer();
    void EnterBackBuffer(int32_t imageIndex, bool furtherDisplay);
    // The current context, outside any render pass, for compute work; null without
    // a primary buffer.
    VKCommandBuffer* BeginComputeWork();
    // The context the compute-buffer operations (writes, read-backs, counters) record
    // into: the current one outside any pass, the upload buffer before the first frame.
    VKCommandBuffer* ComputeBufferCommands();
    // The current context's buffer with the compute program's pipeline and sets
    // bound; null when there is nothing to dispatch with.
    VkCommandBuffer PrepareDispatch(ComputeProgram* program);
    // Asks for the back buffer's pass, colour and depth with the load action.
    void RequestBackBufferPass(VKCommandBuffer& commands, uint32_t loadAction);
    // The back buffer's depth image as the setup's depth attachment (nothing without one).
    void AddBackBufferDepth(RenderPassSetup& setup, uint32_t loadAction, uint32_t storeAction) const;
    // Ends the pass; the render-texture images it drew into go to the shader-read
    // layout for the draws that sample them.
    void FinishTargetPass(VKCommandBuffer& commands, bool override, int32_t depthStore, int32_t resolveMode);
    // The base's view of the targets (active surfaces, face, mip and slice) follows the
    // explicit render pass's sub-pass.
    void SetSubPassTargets(int32_t subPass);
    // The layout a sampled image is read in: the target's own depth attachment is read in
    // a read-only depth sub-pass (the target's pass is asked for again with it), anything
    // else after its pass made it readable.
    VkImageLayout SampledImageLayout(const VKImage& image) override;
    bool MakeImageWritableForDraws(TextureVK& texture, VkPipelineStageFlags stages, VkDescriptorImageInfo& info) override;
    // The current context outside any pass, for copies and resolves; null without a
    // primary buffer.
    VKCommandBuffer* BeginTransfer();
    // The pass that resolves a multisampled depth image of the format and samples into a
    // single-sampled one (sample 0), made on first use; null when the driver makes none.
    VkRenderPass DepthResolvePass(VkFormat format, VkSampleCountFlagBits samples);
    struct DepthResolvePassEntry
    {
        VkFormat format;
        VkSampleCountFlagBits samples;
        VkRenderPass pass;
    };
    dynamic_array<DepthResolvePassEntry> m_DepthResolvePasses{kMemGfxDevice};
    // What a grab copies from now (the back buffer's image of the frame, or the render
    // texture target's first colour image); no image without one.
    GrabSource FindGrabSource() const;
    // A surface about to be destroyed leaves the passes: an open pass naming it ends,
    // a requested one is dropped, and a target naming it no longer stands.
    void ForgetDestroyedSurface(const RenderSurfaceBase* surface);
    void PushIdleJobsDevice(GfxDeviceVKJobs* device);
    struct JobRecord;
    static void ExecuteAsyncJob(void* data);
    VKCommandBuffer* BeginDrawCommands() override;
    const RenderSurfaceBase* GetDrawTarget() const override;
    VKCommandBuffer* CommandsAheadOfPass() override;

    VKMemoryFlushList m_FlushList;
    VKDeferredCallbacks m_DeferredCallbacks;
    VKTaskExecutor* m_TaskExecutor = nullptr;
    VKCommandBuffer* m_PrimaryCommandBuffer = nullptr;
    VKSwapChain* m_SwapChain = nullptr;
    AtomicStack m_NodePool;
    AtomicStack m_IdleJobsDevices;
    dynamic_array<VKCommandBuffer*> m_PrimaryFree{kMemDynamicArray};
    dynamic_array<InFlight<VKCommandBuffer*>> m_PrimaryInFlight{kMemDynamicArray};
    dynamic_array<VKCommandBuffer*> m_WorkerFree{kMemDynamicArray};
    dynamic_array<InFlight<VKCommandBuffer*>> m_WorkerInFlight{kMemDynamicArray};
    dynamic_array<VkSemaphore> m_SemaphoreFree{kMemDynamicArray};
    dynamic_array<InFlight<VkSemaphore>> m_SemaphoreInFlight{kMemDynamicArray};
    dynamic_array<JobSemaphore*> m_JobSemaphoreFree{kMemDynamicArray};
    dynamic_array<InFlight<JobSemaphore*>> m_JobSemaphoreInFlight{kMemDynamicArray};
    Mutex m_WorkerPoolLock;
    VkQueue m_Queue;
    VKUploadRing* m_ConstantsRing = nullptr;
    VKFramebufferCache* m_FramebufferCache = nullptr;
    DeferredReleaseQueue m_ReleaseQueue;
    VKPipelineCache* m_PipelineCache = nullptr;
    VKDescriptorSetProvider* m_DescriptorSetProvider = nullptr;
    VKDescriptorState* m_ComputeDescriptors = nullptr;
    // The recording of a command buffer the compute sets were last bound in (the
    // buffer, its begin count and handle, as for draws).
    VkCommandBuffer m_ComputeAppliedCommands = VK_NULL_HANDLE;
    const VKCommandBuffer* m_ComputeAppliedBuffer = nullptr;
    uint64_t m_ComputeAppliedBegin = 0;
    VertexDeclarationCacheVK* m_VertexDeclarations = nullptr;
    // The multisampled image a back buffer of 2 or more samples renders into.
    VKImage* m_BackBufferTwin = nullptr;
    // The back buffer's depth image: the swap chain's size and the drawn image's samples.
    VKImage* m_BackBufferDepthImage = nullptr;
    // The render-texture targets' pass (no attachments while the back buffer is the
    // target), begun again by each frame that draws into them.
    RenderPassSetup m_TargetPass;
    class DisplayHost;
    DisplayHost* m_DisplayHost = nullptr;
    VKDisplayList* m_DisplayList = nullptr;
    dynamic_array<AtomicNode*> m_AllNodes{kMemGfxDevice};
};

// The factory of renderer 21: null (nothing made) when there is no usable Vulkan
// context.
GfxDevice* CreateGfxDeviceVK();
// Registers CreateGfxDeviceVK with the device factory as renderer 21 (Vulkan); a
// second call changes nothing.
void RegisterVulkanBackendCreator();
// The back buffer's sample count for a request: 1 below 2 samples; else the request
// when the device supports it for the swap chain's format, 4 for a request of 2 when
// 4 is supported, else the request halved until a supported count (at least 1).
int32_t ChooseBackBufferSampleCount(int32_t requested, VkSampleCountFlags supported);
// The device while it exists; null before its creation and after its destruction.
GfxDeviceVK* GetGfxDeviceVK();
// The Vulkan device that executes commands (the one behind a threaded client): the
// same device, named for callers that read its Vulkan objects on the rendering thread.
GfxDeviceVK* GetRealGfxDeviceVK();
// The device recording on this thread: a jobs device inside a graphics job in mode
// 4, else the real device.
GfxDeviceVKJobs* GetRecordingGfxDeviceVK();
// Whether the back buffer goes without depth and stencil (the player's settings say
// so): asked whenever the swap chain is built; null (the default) answers no.
typedef bool (*VKBackBufferWithoutDepthQuery)();
void SetVKBackBufferWithoutDepthQuery(VKBackBufferWithoutDepthQuery query);

// How many processors the graphics-jobs mode makes devices for (one more than it
// answers); tests set their own count, null restores the machine's.
typedef int (*VKProcessorCountQuery)();
void SetVKProcessorCountQuery(VKProcessorCountQuery query);
