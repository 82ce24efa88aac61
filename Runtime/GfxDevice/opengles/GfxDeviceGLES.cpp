/*
 * Implements the graphics device on OpenGL and OpenGL ES. Creation picks a context level,
 * activates the master context and brings GL and the cached state to a common start. Render states
 * become records looked up by value, and the setters compare a new record with the current one so
 * that only differences reach GL. Render-target changes go to the current context's framebuffer
 * binder and can stay pending until ApplyPendingTargets, which clears, reads and resolves call
 * first. Code that alters GL behind these caches must be followed by InvalidateState, or later
 * setters skip calls that are needed.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/opengles/GLBlendState.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/internal/GLSharedConstants.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const char* const kPluginErrorLabel = "OPENGL NATIVE PLUG-IN ERROR";
const char* const kDeviceSourceFile = "Runtime/GfxDevice/opengles/GfxDeviceGLES";
// GL_NV_coverage_sample's GL_COVERAGE_BUFFER_BIT_NV.
constexpr uint32_t kCoverageBufferBit = 0x8000;

// Gives the context level for a renderer when no level is forced. For example,
// kGfxRendererOpenGLES3x with forcedLevel 0 asks for kGLLevelES31AEP. A renderer outside the three
// GL ones gets kGLLevelNone.
int RequestedLevel(GfxRendererId renderer)
{
    switch (renderer)
    {
        case kGfxRendererOpenGLES20: return kGLLevelES20;
        case kGfxRendererOpenGLES3x: return kGLLevelES31AEP;
        case kGfxRendererOpenGLCore: return kGLLevelCore45;
        default: return kGLLevelNone;
    }
}

// A render-target setup with this flag asks to be bound again even when it names the
// targets already set.
constexpr uint32_t kRenderTargetFlagRebind = 0x10;

// Whether two setups name the same targets: colour surfaces, depth (a placeholder
// depth counts as none), mip level, cube face and slice.
bool SameTargets(const RenderTargetSetup& a, const RenderTargetSetup& b)
{
    // Mapping a placeholder to null makes a setup with a placeholder depth equal to one with no
    // depth at all, so switching between the two is not counted as a target change.
    const auto depthOf = [](const RenderTargetSetup& setup) {
        return IsGLPlaceholderSurface(setup.depth) ? nullptr : setup.depth;
    };
    if (a.colorCount != b.colorCount || depthOf(a) != depthOf(b) || a.mipLevel != b.mipLevel || a.cubeFace != b.cubeFace
        || a.depthSlice != b.depthSlice)
        return false;
    // The second bound keeps the index inside the colour array should a setup carry a larger
    // count.
    for (uint32_t i = 0; i < a.colorCount && i < uint32_t(kMaxSupportedRenderTargets); ++i)
        if (a.color[i] != b.color[i])
            return false;
    return true;
}

// True when a target does more than overwrite: its factors or operations differ from 1, 0, 1, 0
// and 0, 0, the values InitDefaultStates uses. The write mask plays no part, so a target that
// writes nothing can still count as blending.
bool IsOffTarget(const GfxBlendTargetDesc& target)
{
    return !(target.srcBlend == 1 && target.dstBlend == 0 && target.srcBlendAlpha == 1 && target.dstBlendAlpha == 0
        && target.blendOp == 0 && target.blendOpAlpha == 0);
}
}

namespace
{
GfxDevice* CreateGLBackend(GfxRendererId renderer)
{
    return CreateGfxDeviceGLES(renderer, ForcedGLLevel);
}
}

void RegisterGLBackendCreators()
{
    RegisterGfxBackendCreator(kGfxRendererOpenGLES20, CreateGLBackend);
    RegisterGfxBackendCreator(kGfxRendererOpenGLES3x, CreateGLBackend);
    RegisterGfxBackendCreator(kGfxRendererOpenGLCore, CreateGLBackend);
}

// Returns null when the allocation or Init fails; otherwise the caller gets a device whose master
// context is active. A nonzero forcedLevel wins over the renderer's own level, and Init then
// derives m_Renderer from that level. A request for kGfxRendererOpenGLCore with kGLLevelES20
// forced therefore reports kGfxRendererOpenGLES20.
GfxDevice* CreateGfxDeviceGLES(GfxRendererId renderer, int forcedLevel)
{
    // The device interface makes the GL renderers' programs through this back end.
    SetGLGpuProgramCreator(CreateGLGpuProgram);
    const int level = forcedLevel != 0 ? forcedLevel : RequestedLevel(renderer);
    GfxDeviceGLES* device = QUARN_NEW(GfxDeviceGLES, kMemGfxDevice)();
    if (device == nullptr)
        return nullptr;
    if (!device->Init(level))
    {
        // The destructor copes with a half-built device: m_MasterContext is still null if Init
        // failed, which selects its short path without GL calls through the call layer.
        QuarnDelete(device, kMemGfxDevice);
        return nullptr;
    }
    return device;
}

GfxDeviceGLES::GfxDeviceGLES()
{
    // The base leaves the world transform unset until the first SetWorldMatrix; the
    // draw path reads it before every draw.
    m_Context.worldMatrix.SetIdentity();
    m_Context.worldViewMatrix.SetIdentity();
    m_Context.worldViewDirty = true;
    for (int i = 0; i < 2; ++i)
    {
        // These two records stand for the window's own colour (index 0) and depth (index 1). Their
        // backBuffer flag is what later makes SetRenderTargetsImpl and BackBufferSetup choose
        // framebuffer 0 instead of a framebuffer object.
        m_OwnBackBuffer[i].samples = 1;
        m_OwnBackBuffer[i].dimension = kTexDim2D;
        m_OwnBackBuffer[i].backBuffer = true;
        m_OwnBackBuffer[i].colorSurface = i == 0;
    }
    m_BackBufferColor = &m_OwnBackBuffer[0];
    m_BackBufferDepth = &m_OwnBackBuffer[1];
}

GfxDeviceGLES::~GfxDeviceGLES()
{
    m_StateBlock.SetClient(&GetNullStereoStateClient());
    m_DisplayOutputs.Clear();
    // Init stores the master context only once it has been activated, so null means no GL object
    // was made through this device and only the shared clean-up is due.
    if (m_MasterContext == nullptr)
    {
        CleanupGeometryJobs();
        DestroyDynamicVertexBuffer();
        CleanupSharedResources();
        return;
    }
    // GL deletes objects in whichever context is current, so the master context has to be made
    // current before the releases below.
    SetCurrentGraphicsContext(m_MasterContext);
    m_MasterContext->Activate(this);
    // The dynamic and default vertex buffers are GL buffers: released while the
    // context is current, once the geometry jobs writing into them are done.
    CleanupGeometryJobs();
    DestroyDynamicVertexBuffer();
    CleanupSharedResources();
    SendGraphicsDeviceEvent(nullptr, m_Renderer, kGfxDeviceEventShutdown);
    m_ConstantBuffers.Clear();
    for (auto& entry : m_ComputeConstantBuffers)
        entry.second->Release();
    m_ComputeConstantBuffers.clear();
    if (m_AtomicCounters != nullptr)
        m_AtomicCounters->Release();
    m_AtomicCounters = nullptr;
    m_Blitter.Release(m_CallLayer);
    // Vertex array objects are not shared between GL contexts, so the container is told which
    // context is current and can tell whose arrays may be deleted here.
    m_Contexts.DeleteVertexArrays(m_CallLayer.GetCurrentContext());
    m_TextureUnits.Release(m_CallLayer);
    DestroyGLBufferPool();
    // The global pointer is cleared only if it still names this device's layer; one installed by
    // another device stays in place.
    if (GetCurrentGLCallLayer() == &m_CallLayer)
        SetCurrentGLCallLayer(nullptr);
    // Nothing of the device needs its context any more: the window layer deletes it.
    DestroyMasterGraphicsContext();
}

// Brings the device up in a fixed order: context, call layer, default records, state reset, then
// buffers. It returns false only before m_MasterContext is set, and the destructor relies on that
// to tell a usable device from a failed one.
bool GfxDeviceGLES::Init(int level)
{
    SetMasterGraphicsContextLevel(level);
    GLContext* master = GetMasterGraphicsContext();
    if (master == nullptr)
        return false;
    SetCurrentGraphicsContext(master);
    if (!master->Activate(nullptr))
        return false;
    m_MasterContext = master;

    // The renderer follows the level really used, not the one requested. A level outside all three
    // ranges leaves m_Renderer as it was.
    if (level == kGLLevelES20)
        m_Renderer = kGfxRendererOpenGLES20;
    else if (level >= kGLLevelES30 && level <= kGLLevelES31AEP)
        m_Renderer = kGfxRendererOpenGLES3x;
    else if (IsGLDesktopLevel(level))
        m_Renderer = kGfxRendererOpenGLCore;

    m_CallLayer.Init(level);
    // An index-buffer change marks the draw state as a program change does.
    m_CallLayer.SetIndexBindingChangedFlag(&m_WorldMatrixChanged);
    m_Level = level;
    m_DisplayOutputs.Resize();
    SetCurrentGLCallLayer(&m_CallLayer);

    const GLCaps& caps = GetGLCaps();
    PrintToLog("OPENGL LOG: Creating OpenGL%s%d.%d graphics device ; Context level %s ; Context handle %d\n",
        IsGLESLevel(m_Level) ? " ES " : " ", caps.majorVersion, caps.minorVersion, GetGLContextLevelSuffix(m_Level),
        int(uintptr_t(m_CallLayer.GetCurrentContext())));

    // The default records must exist before InvalidateState, which makes m_DefaultDepth the
    // current depth record.
    InitDefaultStates();
    InvalidateState();
    m_MaxBufferedFrames = 1;
    m_Context.globalDepthBias = 0.0f;
    m_Context.globalSlopeDepthBias = 0.0f;
    m_Context.stateChanged = true;
    m_Context.invertCulling = false;
    m_StateBlock.Initialize(this, this);
    SetBackBufferSize();
    FinishInit();
    // CreateDynamicVertexBuffer chooses its buffer scheme from this capability, so it is copied
    // before any vertex buffer is created.
    GetGraphicsCaps().hasMapBufferRange = caps.hasMapBufferRange;
    CreateDefaultVertexBuffers();
    SendGraphicsDeviceEvent(nullptr, m_Renderer, kGfxDeviceEventInitialize);
    return true;
}

// Makes the two records that the setters fall back on. The depth record is all zero, so it does
// not write depth; the blend record overwrites without blending and has a write mask of 0 on every
// target. SetDepthState and SetBlendState put them in place of records that could have no effect
// on the bound targets.
void GfxDeviceGLES::InitDefaultStates()
{
    GfxDepthState depth = {};
    m_DefaultDepth = static_cast<const DepthRecord*>(CreateDepthState(depth));
    GfxBlendState blend = {};
    for (GfxBlendTargetDesc& target : blend.renderTarget)
    {
        target.writeMask = 0;
        target.srcBlend = 1;
        target.dstBlend = 0;
        target.srcBlendAlpha = 1;
        target.dstBlendAlpha = 0;
    }
    m_DefaultBlend = static_cast<const BlendRecord*>(CreateBlendState(blend));
}

// Drops what the device believes about GL and puts GL into a known state, so that the two agree
// again. Needed after anything outside the call layer has issued GL calls, such as a plug-in. The
// cached fields and the GL reset belong together: changing one without the other makes later
// comparisons skip needed calls.
void GfxDeviceGLES::InvalidateState()
{
    GfxDevice::InvalidateState();
    // The next draw needs programs set again.
    m_CurrentProgram = nullptr;
    m_CurrentParameters = nullptr;
    m_CurrentStencilRef = -1;
    m_WorldMatrixMirrored = false;
    m_ScissorEnabled = false;
    m_SRGBWriteApplied = false;
    GLContextIdentity identity = GetCurrentGLContextIdentity();
    // Each context has its own vertex array object, so both it and framebuffer 0 are looked up for
    // the context that is current now, not for the master context.
    m_CallLayer.ResetState(GLObjectRef{0, identity}, m_Contexts.GetVertexArray(identity));
    m_TextureUnits.Reset();
    GetCurrentBinder().InvalidateState();
    // ResetState leaves GL in the state of these records. Its colour mask writes every
    // channel, which the default blend record (writing none) does not say: the next
    // blend state is applied whole.
    m_CurrentDepth = m_DefaultDepth;
    m_CurrentBlend = nullptr;
    m_CurrentStencil = nullptr;
    m_CurrentRaster = nullptr;
    // Runs after m_WorldMatrixMirrored was cleared above, so the winding sent to GL matches the
    // flag that SetWorldMatrixMirrored compares with.
    ApplyFrontFace();
}

// A plug-in draws with GL calls of its own, which know nothing of a pending binding. The targets
// therefore have to be bound for real before it runs.
void GfxDeviceGLES::BeforePluginRender()
{
    ApplyPendingTargets();
    m_CallLayer.CheckErrors(kPluginErrorLabel, kDeviceSourceFile, 335);
}

void GfxDeviceGLES::AfterPluginRender()
{
    m_CallLayer.CheckErrors(kPluginErrorLabel, kDeviceSourceFile, 340);
    // The plug-in may have changed any GL state, so nothing cached from before it can be relied
    // on.
    InvalidateState();
}

// ---- Clear and the frame cycle ----

void GfxDeviceGLES::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    GLFramebufferBinder& binder = GetCurrentBinder();
    // The binder learns which buffers are about to be cleared while the binding is still pending.
    // Only after ApplyPendingTargets are the bound targets settled, and ClearableFlags then
    // narrows the request to what they hold.
    binder.PrepareClear(clearFlags);
    ApplyPendingTargets();
    ClearBoundTargets(binder.ClearableFlags(clearFlags), color, depth, stencil);
}

// Clears the buffers named by the flags in the framebuffer that is bound now. It does not call
// ApplyPendingTargets, because that method calls this one for its own clears; other callers must
// settle the binding first. GL applies the colour, depth and stencil write masks to clears, hence
// the work on each mask before the clear itself.
void GfxDeviceGLES::ClearBoundTargets(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    // The buffers cleared are made writable through the state records, and those records
    // stay current after the clear: the next state set compares with what GL has, so each
    // target's own colour mask (glColorMaski) is put back, not only the first's.
    GLFunctionTable& t = m_CallLayer.Table();
    GLbitfield mask = 0;
    if (clearFlags & kGfxClearColor)
    {
        // With GL_NV_coverage_sample the coverage buffer goes with the colour.
        mask |= GL_COLOR_BUFFER_BIT | (GetGLCaps().hasCoverageSample ? kCoverageBufferBit : 0u);
        if (m_CurrentBlend != nullptr)
        {
            GfxBlendState writable = m_CurrentBlend->sourceState;
            for (GfxBlendTargetDesc& target : writable.renderTarget)
                target.writeMask = 15;
            const BlendRecord* record = static_cast<const BlendRecord*>(CreateBlendState(writable));
            const BlendRecord* old = m_CurrentBlend;
            if (record != old)
            {
                m_CurrentBlend = record;
                // The record is applied directly and not through SetBlendState, which would turn
                // the write masks off again for a placeholder colour. The old record is passed
                // along so that only the differences are sent.
                ApplyGLBlendState(m_CallLayer, &old->sourceState, old->blendingEnabled, record->sourceState, record->blendingEnabled,
                    GetActiveRenderTargetCount());
            }
        }
        else
        {
            // No record current (after a state reset): the next blend state is applied whole.
            GL_CALL(t, glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
    if (clearFlags & kGfxClearDepth)
    {
        mask |= GL_DEPTH_BUFFER_BIT;
        if (m_CurrentDepth != nullptr)
        {
            GfxDepthState writable = m_CurrentDepth->sourceState;
            writable.depthWrite = 1;
            // Goes round SetDepthState for a like reason: that method swaps in the default record,
            // which does not write depth, when the depth surface is a placeholder.
            ApplyDepthRecord(static_cast<const DepthRecord*>(CreateDepthState(writable)));
        }
        else
        {
            GL_CALL(t, glDepthMask)(GL_TRUE);
        }
    }
    if (clearFlags & kGfxClearStencil)
    {
        mask |= GL_STENCIL_BUFFER_BIT;
        if (m_CurrentStencil != nullptr)
        {
            GfxStencilState writable = m_CurrentStencil->sourceState;
            // With a narrower mask, GL would change only the masked bits. For example, a mask of
            // 0x0F would leave the upper four bits of each stencil value as they were.
            writable.writeMask = 0xFF;
            SetStencilState(CreateStencilState(writable), m_CurrentStencilRef);
        }
        else
        {
            GL_CALL(t, glStencilMask)(0xFF);
        }
    }
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    m_CallLayer.Clear(mask, rgba, false, depth, int32_t(stencil));
}

void GfxDeviceGLES::BeginFrame()
{
    NullGfxDevice::BeginFrame();
    m_Context.stateChanged = true;
    // A frame starts on the back buffer, whose previous contents need not be loaded.
    RenderTargetSetup backBuffer;
    backBuffer.color[0] = m_BackBufferColor;
    backBuffer.depth = m_BackBufferDepth;
    backBuffer.colorCount = 1;
    // The base version is called so that it records the targets without this class's own override
    // running, which would look for a framebuffer and could count a target change in the
    // statistics.
    NullGfxDevice::SetRenderTargetsImpl(backBuffer);
    m_BoundWithoutColor = false;
    UpdateBackBufferSetup();
    GLFramebufferBinder& binder = GetCurrentBinder();
    binder.SetStandardTargets(0, true);
    m_Viewport = binder.GetRequestedViewport();
}

void GfxDeviceGLES::EndFrame()
{
    NullGfxDevice::EndFrame();
    m_Context.stateChanged = true;
    // Depth and stencil of the back buffer are not kept past the frame.
    GetCurrentBinder().InvalidateDepth(true, false);
}

void GfxDeviceGLES::PresentFrame()
{
    // The secondary outputs first: they make the main window's context current again,
    // which is then swapped.
    m_DisplayOutputs.Present(*this);
    PresentGraphicsContext();
}

bool GfxDeviceGLES::ActivateDisplay(int displayIndex)
{
    return m_DisplayOutputs.Open(displayIndex);
}

bool GfxDeviceGLES::IsValidState()
{
    return HasMasterGraphicsContext();
}

void GfxDeviceGLES::Flush()
{
    m_CallLayer.Submit(0);
}

void GfxDeviceGLES::FinishCommands()
{
    m_CallLayer.Submit(1);
}

void GfxDeviceGLES::FinishRendering()
{
    m_CallLayer.Submit(1);
}

// With advanced blending that is not coherent, GL requires a barrier between overlapping draws
// that read the same pixels. With coherent support, or without advanced blending, there is nothing
// to order and the call does nothing.
void GfxDeviceGLES::RenderTargetBarrier()
{
    const GLCaps& caps = GetGLCaps();
    if (caps.hasAdvancedBlend && !caps.hasAdvancedBlendCoherent)
        m_CallLayer.BlendBarrier();
}

// Eye 0 draws to the left back buffer and any other value to the right one. The draw-buffer choice
// belongs to the bound framebuffer in GL, so pending targets are applied first; otherwise the
// choice would land on the previous framebuffer.
void GfxDeviceGLES::SetStereoTarget(int eye)
{
    ApplyPendingTargets();
    const uint32_t buffer = eye == 0 ? GL_BACK_LEFT : GL_BACK_RIGHT;
    m_CallLayer.SetDrawBuffers(1, &buffer);
}

// An empty rectangle is ignored and the previous viewport stays. Unlike SetViewport, this leaves
// m_Viewport alone, so the device's own record does not follow the per-eye value.
void GfxDeviceGLES::SetEyeViewport(const RectInt& rect)
{
    if (rect.width > 0 && rect.height > 0)
        GetCurrentBinder().SetViewport(rect);
}

void GfxDeviceGLES::SetEyeScissor(const RectInt& rect)
{
    if (rect.width > 0 && rect.height > 0)
        GetCurrentBinder().SetScissor(rect);
}

void GfxDeviceGLES::SetViewMatrix(const Matrix4x4f& matrix)
{
    // The base stores the matrix first, since the upload takes no argument and has to find the new
    // value already in place. The projection and view-projection methods below keep the same
    // order.
    NullGfxDevice::SetViewMatrix(matrix);
    m_StateBlock.UploadMonoViewMatrices();
}

void GfxDeviceGLES::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    NullGfxDevice::SetProjectionMatrix(matrix);
    m_StateBlock.UploadMonoProjection();
}

void GfxDeviceGLES::UpdateViewProjectionMatrix()
{
    NullGfxDevice::UpdateViewProjectionMatrix();
    m_StateBlock.UploadMonoViewProjection();
}

void GfxDeviceGLES::SetActiveEye(int, bool)
{
    m_ConstantBuffers.UploadAndBind(m_CallLayer);
}

void GfxDeviceGLES::EndStereoEye(int)
{
    GetCurrentBinder().InvalidateDepth(false, false);
}

int GfxDeviceGLES::GetDefaultRenderTextureFormat() const
{
    return GetGLCaps().backBufferFormatHint;
}

// Half-float RGBA is chosen only if the capabilities report it as supported; otherwise HDR
// rendering shares the ordinary default format.
int GfxDeviceGLES::GetDefaultHDRRenderTextureFormat() const
{
    constexpr int32_t kHalfFloatRGBA = 48;
    return GetGraphicsCaps().IsFormatSupported(kHalfFloatRGBA, 0, 0) ? 2 : GetDefaultRenderTextureFormat();
}

// ---- Thread ownership ----

void GfxDeviceGLES::AcquireThreadOwnership()
{
    ReactivateCurrentGraphicsContext();
}

void GfxDeviceGLES::ReleaseThreadOwnership()
{
    // Everything queued so far must reach the GPU before another thread takes the
    // context over.
    m_CallLayer.Submit(0);
    // Only a threaded client hands the context over: a device called directly keeps it
    // current on its thread.
    if (GetGfxThreadingMode() != kGfxThreadingDirect)
        ReleaseGraphicsContextOnThread();
}

void GfxDeviceGLES::BindToWorkerThread(bool)
{
    ReactivateCurrentGraphicsContext();
}

// Reads back the current draw target as 8-bit RGBA. The caller's buffer must hold width * height *
// 4 bytes, for example 8,294,400 for 1920 by 1080.
bool GfxDeviceGLES::CaptureScreenshot(int x, int y, int width, int height, uint8_t* rgba32)
{
    ApplyPendingTargets();
    const GLObjectRef draw = m_CallLayer.GetBoundFramebuffer(0);
    // GL reads pixels from the read framebuffer, which can differ from the draw framebuffer, so
    // the one being drawn to is bound there first.
    m_CallLayer.BindFramebuffer(1, draw);
    m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba32);
    return true;
}

// ---- Viewport and scissor ----

void GfxDeviceGLES::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    GetCurrentBinder().SetViewport(rect);
}

void GfxDeviceGLES::SetScissorRect(const RectInt& rect)
{
    // The test is switched on with the first rectangle and then left on until DisableScissor.
    // InvalidateState clears the flag, so the next rectangle after a reset enables it again.
    if (!m_ScissorEnabled)
    {
        m_CallLayer.Enable(kGLCapScissorTest);
        m_ScissorEnabled = true;
    }
    m_Scissor = rect;
    GetCurrentBinder().SetScissor(rect);
}

void GfxDeviceGLES::DisableScissor()
{
    if (!m_ScissorEnabled)
        return;
    m_CallLayer.Disable(kGLCapScissorTest);
    m_ScissorEnabled = false;
}

// ---- Render states ----

DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
    auto found = m_BlendStates.find(state);
    if (found != m_BlendStates.end())
        return &found->second;
    BlendRecord record;
    record.sourceState = state;
    // Blending counts as on if the targets are blended separately or if at least one of them does
    // more than overwrite.
    record.blendingEnabled = state.separateMRTBlend != 0;
    for (const GfxBlendTargetDesc& target : state.renderTarget)
        record.blendingEnabled = record.blendingEnabled || IsOffTarget(target);
    return &m_BlendStates.emplace(state, record).first->second;
}

DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
    auto found = m_DepthStates.find(state);
    if (found != m_DepthStates.end())
        return &found->second;
    DepthRecord record;
    record.sourceState = state;
    return &m_DepthStates.emplace(state, record).first->second;
}

DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
    auto found = m_StencilStates.find(state);
    if (found != m_StencilStates.end())
        return &found->second;
    StencilRecord record;
    record.sourceState = state;
    return &m_StencilStates.emplace(state, record).first->second;
}

DeviceRasterState* GfxDeviceGLES::CreateRasterState(const GfxRasterState& state)
{
    return const_cast<RasterRecord*>(FindRaster(state));
}

const GfxDeviceGLES::RasterRecord* GfxDeviceGLES::FindRaster(const GfxRasterState& state)
{
    // Only the four fields that ApplyRasterRecord uses go into the key; the rest stay zero. States
    // that differ elsewhere thus share one record, and switching between them costs no GL call.
    GfxRasterState key = {};
    key.cullMode = state.cullMode;
    key.depthBias = state.depthBias;
    key.slopeScaledDepthBias = state.slopeScaledDepthBias;
    key.depthClip = state.depthClip;
    auto found = m_RasterStates.find(key);
    if (found != m_RasterStates.end())
        return &found->second;
    RasterRecord record;
    record.sourceState = key;
    return &m_RasterStates.emplace(key, record).first->second;
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    const DepthRecord* record = static_cast<const DepthRecord*>(state);
    // Nothing to test against a placeholder depth.
    if (record != nullptr && IsGLPlaceholderSurface(GetActiveRenderDepthSurface()))
        record = m_DefaultDepth;
    if (record == nullptr)
        return;
    ApplyDepthRecord(record);
}

// Makes a record current and sends only the fields that differ from the previous one. With no
// previous record, both the compare function and the write flag are sent.
void GfxDeviceGLES::ApplyDepthRecord(const DepthRecord* record)
{
    if (record == m_CurrentDepth)
        return;
    GLFunctionTable& t = m_CallLayer.Table();
    const GfxDepthState& next = record->sourceState;
    const GfxDepthState* previous = m_CurrentDepth != nullptr ? &m_CurrentDepth->sourceState : nullptr;
    // Function numbers 0 to 8 index the table directly; 9 or more falls back to entry 0 and so
    // cannot read past those nine entries.
    if (previous == nullptr || previous->depthFunc != next.depthFunc)
        GL_CALL(t, glDepthFunc)(kCompareFunctions[next.depthFunc < 9 ? next.depthFunc : 0]);
    if (previous == nullptr || previous->depthWrite != next.depthWrite)
        GL_CALL(t, glDepthMask)(next.depthWrite != 0);
    m_CurrentDepth = record;
}

// The reference value is part of the comparison, since the same record with a new reference still
// needs a GL call. A null record is remembered but sends nothing, so GL keeps its earlier stencil
// state until the next real record arrives.
void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    const StencilRecord* record = static_cast<const StencilRecord*>(state);
    if (record == m_CurrentStencil && stencilRef == m_CurrentStencilRef)
        return;
    m_CurrentStencil = record;
    m_CurrentStencilRef = stencilRef;
    m_StencilRef = stencilRef;
    if (record != nullptr)
        m_CallLayer.SetStencilState(&record->sourceState, stencilRef);
}

void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state)
{
    const BlendRecord* record = static_cast<const BlendRecord*>(state);
    if (record == nullptr)
        return;
    if (IsGLPlaceholderSurface(GetActiveRenderColorSurface(0)))
    {
        // Nothing to write into a placeholder colour.
        GfxBlendState silent = record->sourceState;
        // The mask check avoids a lookup when the record already writes nothing: it can then be
        // used as it is.
        bool anyMask = false;
        for (GfxBlendTargetDesc& target : silent.renderTarget)
        {
            anyMask = anyMask || target.writeMask != 0;
            target.writeMask = 0;
        }
        if (anyMask)
            record = static_cast<const BlendRecord*>(CreateBlendState(silent));
    }
    else if (record->sourceState.renderTarget[0].writeMask == 0)
    {
        // States whose first target writes no channel share the default record, so going from one
        // to another changes nothing in GL.
        record = m_DefaultBlend;
    }
    const BlendRecord* old = m_CurrentBlend;
    if (record == old)
        return;
    m_CurrentBlend = record;
    ApplyGLBlendState(m_CallLayer, old != nullptr ? &old->sourceState : nullptr, old != nullptr && old->blendingEnabled, record->sourceState,
        record->blendingEnabled, GetActiveRenderTargetCount());
}

// Combines the last source state with the global depth bias and the forced cull mode, then applies
// the result. Null means "same source, new globals", which is how SetForceCullMode uses it. Until
// a first state has been given there is nothing to combine and the call returns.
void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    if (state != nullptr)
    {
        m_RasterSource = state->sourceState;
        m_HasRasterSource = true;
    }
    if (!m_HasRasterSource)
        return;
    GfxRasterState effective = m_RasterSource;
    const float bias = m_Context.globalDepthBias;
    const float slope = m_Context.globalSlopeDepthBias;
    // NaN counts as nonzero: the comparisons below are false for it.
    if (!(bias == 0.0f) || !(slope == 0.0f))
    {
        // The sum is truncated towards zero to fit the integer field. A state bias of 1 with a
        // global bias of 2.5 gives 3.5 and is stored as 3.
        effective.depthBias = int32_t(float(effective.depthBias) + bias);
        effective.slopeScaledDepthBias = effective.slopeScaledDepthBias + slope;
    }
    // A value of -1 means that no cull mode is forced and the state's own one stands.
    if (m_Context.forcedCullMode != -1)
        effective.cullMode = m_Context.forcedCullMode;
    ApplyRasterRecord(FindRaster(effective));
}

void GfxDeviceGLES::ApplyRasterRecord(const RasterRecord* record)
{
    const RasterRecord* old = m_CurrentRaster;
    if (record == old)
        return;
    m_CurrentRaster = record;
    const GfxRasterState& next = record->sourceState;
    if (old == nullptr || old->sourceState.cullMode != next.cullMode)
        m_CallLayer.SetCullMode(next.cullMode);
    // GL's depth clamp replaces clipping at the near and far planes, so it is enabled exactly when
    // depthClip is 0. Where the capability is missing, depthClip has no effect.
    if (GetGLCaps().hasDepthClamp && (old == nullptr || old->sourceState.depthClip != next.depthClip))
    {
        if (next.depthClip == 0)
            m_CallLayer.Enable(kGLCapDepthClamp);
        else
            m_CallLayer.Disable(kGLCapDepthClamp);
    }
    const float oldBias = old != nullptr ? float(old->sourceState.depthBias) : 0.0f;
    const float oldSlope = old != nullptr ? old->sourceState.slopeScaledDepthBias : 0.0f;
    if (old == nullptr || oldBias != float(next.depthBias) || oldSlope != next.slopeScaledDepthBias)
    {
        // glPolygonOffset takes the slope factor first and the constant units second. A record
        // with depthBias 3 and slope 1.5 becomes glPolygonOffset(1.5, 3), and the fill offset is
        // enabled because at least one value is nonzero.
        GL_CALL(m_CallLayer.Table(), glPolygonOffset)(next.slopeScaledDepthBias, float(next.depthBias));
        if (next.depthBias != 0 || next.slopeScaledDepthBias != 0.0f)
            m_CallLayer.Enable(kGLCapPolygonOffsetFill);
        else
            m_CallLayer.Disable(kGLCapPolygonOffsetFill);
    }
}

void GfxDeviceGLES::SetForceCullMode(int32_t cullMode)
{
    if (cullMode == m_Context.forcedCullMode)
        return;
    m_Context.forcedCullMode = cullMode;
    m_Context.stateChanged = true;
    // If no raster state has been set yet this applies nothing, but the stored mode is picked up
    // by the first SetRasterState that follows.
    SetRasterState(nullptr);
}

// Chooses the winding from two flags that cancel each other. Both false or both true gives GL_CW;
// exactly one true gives GL_CCW. A mirrored world matrix reverses the winding of its triangles, so
// without the flip the wrong faces would be culled.
void GfxDeviceGLES::ApplyFrontFace()
{
    GL_CALL(m_CallLayer.Table(), glFrontFace)(m_Context.invertCulling == m_WorldMatrixMirrored ? GL_CW : GL_CCW);
}

void GfxDeviceGLES::SetInvertCulling(bool enable)
{
    if (enable == m_Context.invertCulling)
        return;
    m_Context.invertCulling = enable;
    m_Context.stateChanged = true;
    ApplyFrontFace();
}

void GfxDeviceGLES::SetWorldMatrixMirrored(bool mirrored)
{
    if (mirrored == m_WorldMatrixMirrored)
        return;
    m_WorldMatrixMirrored = mirrored;
    ApplyFrontFace();
}

// ---- Textures ----

void GfxDeviceGLES::UploadTexture2D(TextureID texture, int, const uint8_t* data, size_t size, int width, int height,
    int format, int mipCount, uint32_t, int colorSpace)
{
    BeforeTextureUpload(texture);
    UploadGLTexture2D(m_CallLayer, texture, data, size, width, height, GetGraphicsFormat(format, colorSpace), mipCount);
}

void GfxDeviceGLES::UploadTextureSubData2D(TextureID texture, const uint8_t* data, size_t, int mipLevel, int x, int y,
    int width, int height, int format, int colorSpace)
{
    BeforeTextureUpload(texture);
    UploadGLTextureSubImage2D(m_CallLayer, texture, data, mipLevel, x, y, width, height, GetGraphicsFormat(format, colorSpace));
}

void GfxDeviceGLES::DeleteTexture(TextureID texture)
{
    ForgetSparseTexture(texture);
    // The GL name has to be fetched before DeleteGLTexture runs. GL may hand a deleted name out
    // again, and a texture unit that still remembered it would take the new texture for one
    // already bound.
    if (const GLTextureObject* object = FindGLTexture(texture))
        m_TextureUnits.ForgetTexture(object->name);
    DeleteGLTexture(m_CallLayer, texture);
}

intptr_t GfxDeviceGLES::GetNativeTexturePointer(TextureID texture)
{
    const GLTextureObject* object = FindGLTexture(texture);
    return object != nullptr ? intptr_t(object->name) : 0;
}

// ---- Render surfaces and framebuffers ----

bool GfxDeviceGLES::HandsEyeSurfacesToVRDevice() const
{
    return IsMainGfxDeviceOnThisThread();
}

bool GfxDeviceGLES::CreateColorSurfacePlatform(RenderSurfaceBase* base, int colorFormat)
{
    GLRenderSurface* surface = static_cast<GLRenderSurface*>(base);
    // The count starts at 1 for the surface itself. A surface that already has a count keeps it,
    // so creating storage again does not disturb other users.
    if (surface->sharedCount == nullptr)
        surface->sharedCount = QUARN_NEW(int32_t, kMemGfxDevice)(1);
    return CreateGLSurfaceStorage(m_CallLayer, *surface, GetGLColorSurfaceFormat(colorFormat, (surface->flags & kGLSurfaceSRGB) != 0),
        HandsEyeSurfacesToVRDevice() ? &GetVREyeSurfaceHandlers() : nullptr);
}

bool GfxDeviceGLES::CreateDepthSurfacePlatform(RenderSurfaceBase* base, int depthFormat)
{
    GLRenderSurface* surface = static_cast<GLRenderSurface*>(base);
    if (surface->sharedCount == nullptr)
        surface->sharedCount = QUARN_NEW(int32_t, kMemGfxDevice)(1);
    // Depth format 1 is 16-bit depth (D16 UNorm), 2 is 24-bit depth with stencil (D24
    // UInt S8 UInt). Format 0 asks for no depth: a surface without storage records none;
    // one that still gets storage (a depth-only texture) takes the 24-bit form.
    int32_t graphicsFormat = 89;
    if (depthFormat == 1)
        graphicsFormat = 87;
    else if (depthFormat == 0 && IsGLPlaceholderSurface(surface))
        graphicsFormat = 0;
    return CreateGLSurfaceStorage(m_CallLayer, *surface, graphicsFormat, HandsEyeSurfacesToVRDevice() ? &GetVREyeSurfaceHandlers() : nullptr);
}

// Adds a user to the surface's storage and returns the new count. A surface without a count first
// gets 1 for itself, so its first sharing returns 2. One destroy then brings it to 1 and keeps the
// storage, and the next reaches 0 and frees it. A nonzero source also makes the surface's texture
// id refer to that texture.
int32_t GfxDeviceGLES::ShareRenderSurface(RenderSurfaceBase* base, TextureID source)
{
    GLRenderSurface* surface = static_cast<GLRenderSurface*>(base);
    if (surface->sharedCount == nullptr)
        surface->sharedCount = QUARN_NEW(int32_t, kMemGfxDevice)(1);
    const int32_t count = __atomic_add_fetch(surface->sharedCount, 1, __ATOMIC_ACQ_REL);
    if (source != 0)
        AliasGLTexture(surface->textureID, source);
    return count;
}

void GfxDeviceGLES::SetRenderSurfaceTextureID(RenderSurfaceBase* surface, TextureID previousTexture)
{
    ShareRenderSurface(surface, previousTexture);
}

// Removes the surface from every place that may still point to it, then gives up its share of the
// storage. The bookkeeping comes first because it is needed even if other users keep the storage
// alive.
void GfxDeviceGLES::DestroyRenderSurfacePlatform(RenderSurfaceBase* base)
{
    GLRenderSurface* surface = static_cast<GLRenderSurface*>(base);
    m_PendingMipmaps.erase(std::remove(m_PendingMipmaps.begin(), m_PendingMipmaps.end(), base), m_PendingMipmaps.end());
    m_Contexts.ForgetStandIn(base);
    m_Contexts.ForgetSurfaceInOtherContexts(base, m_CallLayer.GetCurrentContext());
    UpdateBackBufferSetup();
    // True when the surface was among the active targets. The device's own record of the targets
    // then has to move to the back buffer too, or it would keep a pointer to a destroyed surface.
    if (GetCurrentBinder().DestroySurface(base))
    {
        LogMessage("RenderTexture warning: Destroying active render texture. Switching to main context.", 0, "", 0, 1);
        RenderTargetSetup backBuffer;
        backBuffer.color[0] = m_BackBufferColor;
        backBuffer.depth = m_BackBufferDepth;
        backBuffer.colorCount = 1;
        NullGfxDevice::SetRenderTargetsImpl(backBuffer);
        m_BoundWithoutColor = false;
    }
    if (surface->sharedCount != nullptr && __atomic_sub_fetch(surface->sharedCount, 1, __ATOMIC_ACQ_REL) > 0)
    {
        // Other users keep the storage: only this surface's own entry goes.
        if (surface->textureID != 0)
            ForgetGLTexture(surface->textureID);
        surface->sharedCount = nullptr;
        return;
    }
    QuarnDelete(surface->sharedCount, kMemGfxDevice);
    surface->sharedCount = nullptr;
    // An eye texture the XR device let go of is the device's: only its entry goes.
    const VREyeSurfaceHandlers& xr = GetVREyeSurfaceHandlers();
    // The handler is asked last, so it is called only for a surface allocated by the VR device, on
    // the main device's thread and with a handler installed. Its answer decides whether the
    // texture is merely released or deleted.
    const bool releasedByXR = (surface->flags & kSurfaceCreateAllocatedByVRDevice) != 0 && HandsEyeSurfacesToVRDevice() &&
        xr.released != nullptr && xr.released(surface);
    if (releasedByXR)
        ReleaseExternalTexture(surface->textureID);
    else if (surface->textureID != 0 && FindGLTexture(surface->textureID) != nullptr)
        DeleteTexture(surface->textureID);
    DeleteGLSurfaceRenderbuffers(m_CallLayer, *surface);
}

// A null colour gives a colour count of 0, which describes a depth-only framebuffer.
GLObjectRef GfxDeviceGLES::FindFramebuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = color != nullptr ? 1 : 0;
    setup.depth = depth;
    return FindFramebuffer(setup);
}

GLObjectRef GfxDeviceGLES::FindFramebuffer(const RenderTargetSetup& setup)
{
    return GetCurrentBinder().FindOrCreateFramebuffer(setup);
}

void GfxDeviceGLES::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    NullGfxDevice::SetRenderTargetsImpl(setup);
    RenderSurfaceBase* color = setup.colorCount > 0 ? setup.color[0] : nullptr;
    m_BoundWithoutColor = color == nullptr;
    // Surfaces set as the current context's back buffer (the downscaled screen) stand
    // in for it.
    const GLContextRecord& record = m_Contexts.GetCurrent();
    RenderTargetSetup bound = setup;
    bool window = true;
    for (uint32_t i = 0; i < bound.colorCount && i < uint32_t(kMaxSupportedRenderTargets); ++i)
    {
        if (bound.color[i] != nullptr && bound.color[i]->backBuffer && record.standInColor != nullptr)
            bound.color[i] = record.standInColor;
        window = window && (bound.color[i] == nullptr || bound.color[i]->backBuffer);
    }
    if (bound.depth != nullptr && bound.depth->backBuffer && record.standInDepth != nullptr)
        bound.depth = record.standInDepth;
    window = window && (bound.depth == nullptr || bound.depth->backBuffer);
    GLFramebufferBinder& binder = GetCurrentBinder();
    // A render-target switch in the frame's statistics: targets other than the
    // requested ones, or a set that asks to be bound again whatever it holds.
    if (m_Stats.timing && ((setup.flags & kRenderTargetFlagRebind) != 0 || !SameTargets(bound, binder.GetRequestedSetup())))
        ++m_Stats.m_Draw.renderTargetChanges;
    const GLObjectRef framebuffer = window ? GLObjectRef{0, m_CallLayer.GetCurrentContext()} : FindFramebuffer(bound);
    binder.SetRenderTargets(bound, framebuffer);
    m_Viewport = binder.GetRequestedViewport();
    if ((setup.flags & kRenderTargetFlagRebind) != 0)
        ApplyPendingTargets();
}

GLFramebufferBinder& GfxDeviceGLES::GetCurrentBinder()
{
    GLContextRecord& record = m_Contexts.GetCurrent();
    GLFramebufferBinder& binder = record.binder;
    if (record.binderReady)
        return binder;
    record.binderReady = true;
    GLObjectRef framebuffer;
    const RenderTargetSetup backBuffer = BackBufferSetup(framebuffer);
    binder.SetBackBufferSetup(backBuffer, framebuffer);
    return binder;
}

RenderTargetSetup GfxDeviceGLES::BackBufferSetup(GLObjectRef& framebuffer)
{
    const GLContextRecord& record = m_Contexts.GetCurrent();
    RenderTargetSetup setup;
    setup.color[0] = record.standInColor != nullptr ? record.standInColor : m_BackBufferColor;
    setup.depth = record.standInDepth != nullptr ? record.standInDepth : m_BackBufferDepth;
    setup.colorCount = 1;
    const bool window = (setup.color[0] == nullptr || setup.color[0]->backBuffer) && (setup.depth == nullptr || setup.depth->backBuffer);
    framebuffer = window ? GLObjectRef{0, m_CallLayer.GetCurrentContext()} : FindFramebuffer(setup);
    return setup;
}

void GfxDeviceGLES::UpdateBackBufferSetup()
{
    GLObjectRef framebuffer;
    const RenderTargetSetup setup = BackBufferSetup(framebuffer);
    GetCurrentBinder().SetBackBufferSetup(setup, framebuffer);
}

namespace
{
// Constant-initialised: the screen manager installs it from a static initialiser.
GLScreenSizeQuery s_ScreenSizeQuery = nullptr;
}

void SetGLScreenSizeQuery(GLScreenSizeQuery query)
{
    s_ScreenSizeQuery = query;
}

// Takes the size from the installed query. With no query, or if it reports failure, the recorded
// size stays unchanged.
void GfxDeviceGLES::SetBackBufferSize()
{
    int width = 0;
    int height = 0;
    if (s_ScreenSizeQuery != nullptr && s_ScreenSizeQuery(width, height))
        SetBackBufferSize(width, height);
}

bool GfxDeviceGLES::HandleInvalidState()
{
    InvalidateState();
    SetBackBufferSize();
    return true;
}

void GfxDeviceGLES::SetBackBufferSize(int width, int height)
{
    for (GLRenderSurface& record : m_OwnBackBuffer)
    {
        record.width = width;
        record.height = height;
    }
}

// Turns a pending target change into a real GL binding, and returns at once if there is none. Work
// that needs the right framebuffer bound calls this first; repeated calls are cheap.
void GfxDeviceGLES::ApplyPendingTargets()
{
    GLFramebufferBinder& binder = GetCurrentBinder();
    if (!binder.IsBindingPending())
        return;
    binder.BindSetup(1);
    // Mipmaps still owed are generated before the binder is handed the same list in
    // FinishPendingBinding, so older entries are dealt with before the new binding can touch it.
    GeneratePendingMipmaps();
    const uint32_t clear = binder.FinishPendingBinding(m_PendingMipmaps);
    // Only what has storage is cleared (GL would clear nothing else), so the blend and
    // stencil records are not touched for a clear that does nothing.
    if (clear != 0)
        ClearBoundTargets(binder.ClearableFlags(clear), ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
}

void GfxDeviceGLES::DiscardContents(RenderSurfaceBase* surface)
{
    GetCurrentBinder().DiscardContents(surface);
}

void GfxDeviceGLES::GenerateMips(RenderSurfaceBase* surface)
{
    if (surface == nullptr || surface->backBuffer)
        return;
    ApplyPendingTargets();
    // A texture with a single level has no smaller levels to fill. Pending targets were applied
    // above so that clears or mipmaps still owed come before this generation.
    if (const GLTextureObject* object = FindGLTexture(surface->textureID); object != nullptr && object->mipCount > 1)
        m_CallLayer.GenerateMipmaps(object->name, object->target);
}

void GfxDeviceGLES::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int)
{
    constexpr int32_t kWarningMode = 0x200;
    if (source == nullptr || destination == nullptr || !source->colorSurface || !destination->colorSurface)
    {
        LogMessage("RenderTexture: Resolving non-color surfaces.", 0, "", 0, kWarningMode);
        return;
    }
    // The resolve writes into the destination's GL texture, so one without a registered texture or
    // a GL name is turned down, as is a placeholder source, which has no pixels to copy.
    const GLTextureObject* texture = FindGLTexture(destination->textureID);
    if (texture == nullptr || texture->name == 0 || IsGLPlaceholderSurface(source))
    {
        LogMessage("RenderTexture: Resolving NULL buffers.", 0, "", 0, kWarningMode);
        return;
    }
    // Image writes into the destination (a compute dispatch, say) land before the
    // resolve's framebuffer write.
    EnsureMemoryBarrier(kFramebufferBarrierKind, texture->lastWrittenAt);
    ApplyPendingTargets();
    GetCurrentBinder().ResolveColor(destination, source);
}

void GfxDeviceGLES::ResolveDepthIntoTexture(RenderSurfaceBase*, RenderSurfaceBase* destination, int)
{
    // The barrier needs the texture's last write, so it is skipped for a null destination or one
    // without a texture. The resolve is still passed to the binder in those cases.
    if (const GLTextureObject* texture = destination != nullptr ? FindGLTexture(destination->textureID) : nullptr)
        EnsureMemoryBarrier(kFramebufferBarrierKind, texture->lastWrittenAt);
    ApplyPendingTargets();
    GetCurrentBinder().ResolveDepth(destination);
}

DynamicVertexBuffer* GfxDeviceGLES::CreateDynamicVertexBuffer()
{
    // Chunks packed into shared buffers mapped range by range where ranges can be
    // mapped; otherwise one buffer per chunk.
    if (GetGraphicsCaps().hasMapBufferRange)
        return QUARN_NEW(GenericDynamicVertexBuffer, kMemGfxDevice)(*this, 2, 1048576u, 65536u);
    return QUARN_NEW(GenericDynamicVertexBuffer, kMemGfxDevice)(*this, 1, 0u, 0u);
}
