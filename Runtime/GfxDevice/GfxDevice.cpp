/*
 * Supplies the part of a graphics device that does not depend on the back end: matrices and
 * built-in shader values, statistics, pending jobs, plugin and VR callbacks, and the ring of
 * resource nodes. Setters write into the context data, while derived matrices are refreshed at
 * different moments, so call order matters: projection first, then view, which rebuilds the
 * view-projection product and resets the world matrix, then world. Process-wide hooks let other
 * systems install themselves; one that is not installed is skipped.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GfxAsyncUploader.h"
#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ImmediateModeRenderer.h"
#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/CallbackArray.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace
{
const char* const kFramebufferInputNames[8] = {
    "_QuarnFBInput0", "_QuarnFBInput1", "_QuarnFBInput2", "_QuarnFBInput3",
    "_QuarnFBInput4", "_QuarnFBInput5", "_QuarnFBInput6", "_QuarnFBInput7",
};
}

CallbackArray<> GfxDevice::s_ResourceResetCallbacks;
CallbackArray<> GfxDevice::s_CacheFlushCallbacks;

GfxDevice::GfxDevice(MemoryLabel label)
    : m_MemoryLabel(label)
    , m_GeometryJobs(label)
    , m_GeometryJobFences(label)
    , m_PendingJobFences(label)
    , m_ParameterScratch(label)
    , m_SubPassActions(label)
{
    // The built-in values are set up before ResetBaseState, which hands this device to the state
    // block.
    InitBuiltinValueBlock(m_Context.builtins);
    m_Context.stateChanged = false;
    for (int i = 0; i < 8; ++i)
        m_FramebufferInputNames[i].Init(kFramebufferInputNames[i]);
    ResetBaseState();
}

GfxDevice::~GfxDevice()
{
    // The concrete devices finish their geometry jobs before they destroy the buffers
    // the jobs write into (CleanupGeometryJobs); a device without its own clean-up still
    // waits here for jobs writing into its buffers (and a device outliving the job
    // system has none left).
    if (JobQueueExists())
    {
        // Records are indexed by fence and may never have been scheduled; an empty handle has
        // nothing to wait for.
        for (GeometryJobRecord& record : m_GeometryJobs)
            if (!record.fence.IsEmpty())
                WaitForJobs(record.fence);
        if (!m_PendingDynamicChunk.fence.IsEmpty())
            WaitForJobs(m_PendingDynamicChunk.fence);
    }
    // The dynamic vertex buffer and the default vertex buffers hold device buffers:
    // the concrete devices release them in their own destructors, while their
    // buffer operations still exist.
    QuarnDelete(m_ImmediateMode, kMemGfxDevice);
    m_ImmediateMode = nullptr;
    if (m_ResourceListHead != nullptr)
    {
        // Taking the head out closes the ring around any nodes still linked, so a node unlinked
        // later does not write into the deleted head.
        UnlinkResourceListNode(m_ResourceListHead);
        QuarnDelete(m_ResourceListHead, kMemGfxDevice);
        m_ResourceListHead = nullptr;
    }
    m_GeometryJobFences.Destroy();
}

// Returns counters, context and per-frame flags to their starting values; the constructor uses it
// too. The resource ring survives a repeated reset, since its head is made only when there is
// none.
void GfxDevice::ResetBaseState()
{
    m_Stats.Reset();
    m_SavedStats.Reset();
    m_Context.globalDepthBias = 0.0f;
    m_Context.globalSlopeDepthBias = 0.0f;
    m_Context.stateChanged = true;
    m_StencilRef = 0;
    m_Context.cubeFace = -1;
    m_Context.mipLevel = 0;
    m_Context.depthSlice = 0;
    m_Context.xrFlag = 0;
    m_Context.singlePassStereo = 0;
    m_Context.insideFrame = false;
    m_Context.stereoEyeMask = 3;
    m_IsRecording = false;
    m_UsesThreadableShaders = false;
    m_Context.invertProjection = false;
    m_Context.invertCulling = false;
    m_Context.forcedCullMode = -1;
    m_ChangeMask = 0;
    m_CurrentSubPass = -1;
    // These pointers are only cleared, not deleted, so whoever owns the buffers must have released
    // them before a reset.
    m_DynamicVBO = nullptr;
    m_DefaultVertexBuffers[0] = nullptr;
    m_DefaultVertexBuffers[1] = nullptr;
    if (m_ResourceListHead == nullptr)
    {
        m_ResourceListHead = QUARN_NEW(GfxResourceListNode, kMemGfxDevice)();
        // An empty ring is a head that points at itself both ways, so linking and walking need no
        // special case for the first node.
        m_ResourceListHead->prev = m_ResourceListHead;
        m_ResourceListHead->next = m_ResourceListHead;
    }
    m_StateBlock.Initialize(nullptr, this);
}

// Made on first use, not when the base state is reset: CleanupSharedResources frees it
// (with the device's vertex declaration) while the device lives on, and a later
// primitive needs one again.
ImmediateModeRenderer& GfxDevice::GetImmediateModeRenderer()
{
    if (m_ImmediateMode == nullptr)
        m_ImmediateMode = QUARN_NEW(ImmediateModeRenderer, kMemGfxDevice)(*this);
    return *m_ImmediateMode;
}

void GfxDevice::ImmediateVertex(float x, float y, float z)
{
    GetImmediateModeRenderer().Vertex3(x, y, z);
}

void GfxDevice::ImmediateNormal(float x, float y, float z)
{
    GetImmediateModeRenderer().Normal(x, y, z);
}

void GfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    GetImmediateModeRenderer().Color(r, g, b, a);
}

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    GetImmediateModeRenderer().TexCoordAll(x, y, z);
}

void GfxDevice::ImmediateTexCoord(int unit, float x, float y, float z)
{
    GetImmediateModeRenderer().TexCoord(unit, x, y, z);
}

void GfxDevice::ImmediateBegin(int primitive, int32_t channelMask)
{
    GetImmediateModeRenderer().Begin(primitive, channelMask, 0);
}

// Tells whether a primitive was open. The answer is taken before End, which is called in either
// case and may change it.
bool GfxDevice::ImmediateEnd()
{
    ImmediateModeRenderer& renderer = GetImmediateModeRenderer();
    const bool wasOpen = renderer.IsOpen();
    renderer.End();
    return wasOpen;
}

// Makes the device forget what it assumed about current state. An immediate-mode renderer is reset
// only if it already exists, because calling the getter here would create one. The projection
// inversion is left as it was, unlike in ResetBaseState.
void GfxDevice::InvalidateState()
{
    if (m_ImmediateMode != nullptr)
        m_ImmediateMode->ResetCurrentVertex();
    m_Context.invertCulling = false;
    m_Context.forcedCullMode = -1;
    m_Context.stateChanged = true;
}

// Together with AfterPluginRender this brackets plugin code, which can issue API calls the device
// does not track.
void GfxDevice::BeforePluginRender()
{
    InvalidateState();
}

void GfxDevice::AfterPluginRender()
{
    InvalidateState();
}

void GfxDevice::SetActiveTier(int tier)
{
    GetGraphicsCaps().activeTier = tier;
}

// The worker count matters only in the two job modes and while the job queue exists; otherwise the
// answer is 1. The argument is ignored here.
int GfxDevice::GetParallelRenderingThreadCount(int) const
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    if (mode == kGfxThreadingLegacyJobs || mode == kGfxThreadingNativeJobs)
        return JobQueueExists() ? int(GetJobQueueWorkerCount()) : 1;
    return 1;
}

// ---- Matrices ----

void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType)
{
    // The bit of value 4 in the type marks a mirrored transform: type 6 is mirrored, type 3 is
    // not.
    SetWorldMatrix(matrix);
    SetWorldMatrixMirrored((transformType & 4u) != 0);
}

void GfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_Context.worldMatrix = matrix;
    // The world-view product is not computed here; GetWorldViewMatrix makes it on the next read,
    // so several world changes without a read cost one multiplication at most.
    m_Context.worldViewDirty = true;
}

// Stores the view with its inverse and rebuilds the view-projection product from the current
// device projection. It also resets the world matrix to identity, so a world matrix set before the
// view is lost and has to be set again.
void GfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    BuiltinShaderValues& builtins = m_Context.builtins;
    m_Context.worldViewDirty = true;
    builtins.changed = true;
    builtins.matrices[kBuiltinMatrixView] = matrix;
    matrix.InvertGeneral3D(builtins.matrices[kBuiltinMatrixInverseView]);
    m_Context.worldMatrix.SetIdentity();
    m_ChangeMask |= kGfxChangedView;
    MultiplyMatrices4x4(builtins.matrices[kBuiltinMatrixProjection], builtins.matrices[kBuiltinMatrixView],
        builtins.matrices[kBuiltinMatrixViewProjection]);
}

// Maps the unit square from (0, 0) to (1, 1) onto the whole viewport. The projection is set first
// because SetProjectionMatrix leaves the view-projection product alone and SetViewMatrix then
// rebuilds it.
void GfxDevice::SetUnitOrthoProjection(float zNear, float zFar)
{
    Matrix4x4f projection;
    projection.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, zNear, zFar);
    SetProjectionMatrix(projection);
    SetViewMatrix(Matrix4x4f::identity);
}

void GfxDevice::RecalculateClipPlanes()
{
    const BuiltinShaderValues& builtins = m_Context.builtins;
    Matrix4x4f viewProjection;
    // The product is made afresh, since the stored one may be out of date after
    // SetProjectionMatrix. It uses the projection already converted for the device.
    MultiplyMatrices4x4(builtins.matrices[kBuiltinMatrixProjection], builtins.matrices[kBuiltinMatrixView], viewProjection);
    ExtractProjectionPlanes(viewProjection, m_ClipPlanes);
    m_ClipPlanesValid = true;
}

// Keeps two versions: the caller's matrix unchanged in projectionMatrix, and a copy converted to
// the device's clip space among the built-in values. The view-projection product still holds the
// old projection until UpdateViewProjectionMatrix or SetViewMatrix runs.
void GfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    BuiltinShaderValues& builtins = m_Context.builtins;
    builtins.changed = true;
    Matrix4x4f& deviceProjection = builtins.matrices[kBuiltinMatrixProjection];
    deviceProjection = matrix;
    // The real device does the conversion when there is one, so another device object, such as a
    // client, gets the same result as the device that draws. Only the inversion flag comes from
    // this object.
    GfxDevice* real = GetRealGfxDevice();
    GfxDevice& calculator = real != nullptr ? *real : *this;
    const bool openGLConventions =
        calculator.m_ProjectionValuesCached ? calculator.m_ProjectionUsesOpenGLConventions : GetGraphicsCaps().usesOpenGLTextureCoords;
    calculator.CalculateDeviceProjectionMatrix(deviceProjection, openGLConventions, m_Context.invertProjection);
    m_Context.projectionMatrix = matrix;
    m_ChangeMask |= kGfxChangedProjection;
}

void GfxDevice::UpdateViewProjectionMatrix()
{
    BuiltinShaderValues& builtins = m_Context.builtins;
    builtins.changed = true;
    MultiplyMatrices4x4(builtins.matrices[kBuiltinMatrixProjection], builtins.matrices[kBuiltinMatrixView],
        builtins.matrices[kBuiltinMatrixViewProjection]);
}

// Computes view times world on the first read after either changed and keeps it until the next
// change. Although const, the call may write to the context, so it counts as a write when threads
// are considered. The returned reference shows later updates.
const Matrix4x4f& GfxDevice::GetWorldViewMatrix() const
{
    GfxDeviceContextData& context = const_cast<GfxDeviceContextData&>(m_Context);
    if (context.worldViewDirty)
    {
        MultiplyMatrices4x4(context.builtins.matrices[kBuiltinMatrixView], context.worldMatrix, context.worldViewMatrix);
        context.worldViewDirty = false;
    }
    return context.worldViewMatrix;
}

// Copies the two clip-space conventions out of the capabilities. Until this has run, conversions
// read the capabilities each time; afterwards a change there no longer affects this device's
// projections.
void GfxDevice::FinishInit()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    m_ProjectionUsesOpenGLConventions = caps.usesOpenGLTextureCoords;
    m_ProjectionReversedZ = caps.usesReverseZ;
    m_ProjectionValuesCached = true;
}

// Converts a projection with OpenGL clip depth, -w to w, in place. Under OpenGL conventions only
// reversed depth changes anything, by negating the z row, and invertY is ignored. Otherwise the y
// row is negated on request and depth is moved to the range 0 to w.
void GfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool usesOpenGLConventions, bool invertY) const
{
    const bool reversedZ = m_ProjectionValuesCached ? m_ProjectionReversedZ : GetGraphicsCaps().usesReverseZ;
    if (usesOpenGLConventions)
    {
        if (reversedZ)
        {
            for (int column = 0; column < 4; ++column)
                m.Get(2, column) = -m.Get(2, column);
        }
        return;
    }
    if (invertY)
    {
        for (int column = 0; column < 4; ++column)
            m.Get(1, column) = -m.Get(1, column);
    }
    // With w = 1, the normal scale sends z = -1 to -0.5 + 0.5 = 0 and z = 1 to 1; the reversed
    // scale sends them to 1 and 0. Row 3 is only read, so each column uses its original w term.
    const float scale = reversedZ ? -0.5f : 0.5f;
    for (int column = 0; column < 4; ++column)
        m.Get(2, column) = scale * m.Get(2, column) + 0.5f * m.Get(3, column);
}

void GfxDevice::SetInvertProjectionMatrix(bool enable)
{
    // The change below is a sign flip, which a second call would undo; a repeated request for the
    // same setting must therefore stop here.
    if (enable == m_Context.invertProjection)
        return;
    m_Context.invertProjection = enable;
    m_Context.stateChanged = true;
    BuiltinShaderValues& builtins = m_Context.builtins;
    builtins.changed = true;
    builtins.SetProjectionSign(enable ? -1.0f : 1.0f);
    m_ChangeMask |= kGfxChangedProjection;
    Matrix4x4f& deviceProjection = builtins.matrices[kBuiltinMatrixProjection];
    deviceProjection[5] = -deviceProjection[5];
    deviceProjection[13] = -deviceProjection[13];
    MultiplyMatrices4x4(deviceProjection, builtins.matrices[kBuiltinMatrixView], builtins.matrices[kBuiltinMatrixViewProjection]);
}

namespace
{
// An eye value is the 16 bytes of a rect (int32 x, y, width, height).
RectInt StereoRectFromValue(const float value[4])
{
    // The floats carry integer bit patterns, so the bytes are copied. Converting the values would
    // lose them: a width of 1024 seen as a float is about 1.4e-42 and would become 0.
    int32_t fields[4];
    memcpy(fields, value, sizeof(fields));
    RectInt rect;
    rect.x = fields[0];
    rect.y = fields[1];
    rect.width = fields[2];
    rect.height = fields[3];
    return rect;
}
}

void GfxDevice::UpdateStereoMatrices(int eye)
{
    m_StateBlock.UpdateStereoMatrices(eye);
}

void GfxDevice::SetStereoMatrix(int eye, int kind, const Matrix4x4f& matrix)
{
    m_StateBlock.SetStereoMatrix(eye, kind, matrix);
}

void GfxDevice::GetStereoMatrix(int eye, int kind, Matrix4x4f& out) const
{
    m_StateBlock.GetStereoMatrix(eye, kind, out);
}

void GfxDevice::SetStereoEyeValue(int eye, const float value[4], bool deferred)
{
    m_StateBlock.SetStereoViewport(eye, StereoRectFromValue(value), deferred);
}

// Unlike the single-eye call, which sets a viewport, the pair becomes the scissor rectangles, left
// eye at index 0.
void GfxDevice::SetStereoEyeValuePair(const float left[4], const float right[4])
{
    const RectInt rects[2] = {StereoRectFromValue(left), StereoRectFromValue(right)};
    m_StateBlock.SetStereoScissorRects(rects);
}

void GfxDevice::SetStereoEyeMask(int32_t mask)
{
    m_Context.stereoEyeMask = mask;
    m_Context.stateChanged = true;
}

void GfxDevice::SaveBuiltinParameters()
{
    m_StateBlock.SaveBuiltinParameters();
}

void GfxDevice::RestoreBuiltinParameters()
{
    m_StateBlock.RestoreBuiltinParameters();
}

namespace
{
// Each pointer is published with release and read with acquire. Readers load it once into a local
// and test that copy, so clearing the handler between test and call cannot lead to a call through
// null.
std::atomic<VRRenderEventHandler> s_VRRenderEventHandler{nullptr};
std::atomic<VRSurfaceTextureHandler> s_VRSurfaceTextureHandler{nullptr};
std::atomic<VRPresentationPacingQuery> s_VRPresentationPacingQuery{nullptr};
VREyeSurfaceHandlers s_VREyeSurfaceHandlers;
}

void SetVREyeSurfaceHandlers(const VREyeSurfaceHandlers& handlers)
{
    s_VREyeSurfaceHandlers = handlers;
}

const VREyeSurfaceHandlers& GetVREyeSurfaceHandlers()
{
    return s_VREyeSurfaceHandlers;
}

// Offers a newly created eye surface to the VR side. It applies only to surfaces flagged as
// allocated by the VR device whose creation succeeded, and is skipped when the device hands over
// its eye surfaces in its own way.
void GfxDevice::TellVRDeviceOfNewSurface(RenderSurfaceBase* surface)
{
    if (s_VREyeSurfaceHandlers.created == nullptr || (surface->flags & kSurfaceCreateAllocatedByVRDevice) == 0 ||
        (surface->flags & kSurfaceCreateFailed) != 0 || HandsEyeSurfacesToVRDevice())
        return;
    const intptr_t current = surface->textureID != 0 ? GetNativeTexturePointer(surface->textureID) : 0;
    bool fullRender = true;
    // The answer names the native texture to use. If the current one is 7, an answer of 0 or 7
    // keeps it, while 9 makes the texture id refer to 9. fullRender starts true, so a handler that
    // leaves it alone does not restrict the surface to copies.
    const uint32_t wanted = s_VREyeSurfaceHandlers.created(uint32_t(current), surface, &fullRender, GetNativeRenderBufferPointer(surface));
    if (!fullRender)
        surface->flags |= kSurfaceVRCopiesOnly;
    // The device's own texture replaces the one made for the surface.
    if (wanted != 0 && intptr_t(wanted) != current && surface->textureID != 0)
        UpdateExternalTextureFromNative(surface->textureID, intptr_t(wanted), surface->dimension);
}

void GfxDevice::TellVRDeviceOfSurfaceRelease(RenderSurfaceBase* surface)
{
    if (s_VREyeSurfaceHandlers.released != nullptr && (surface->flags & kSurfaceCreateAllocatedByVRDevice) != 0 &&
        !HandsEyeSurfacesToVRDevice())
        s_VREyeSurfaceHandlers.released(surface);
}

void SetVRSurfaceTextureHandler(VRSurfaceTextureHandler handler)
{
    s_VRSurfaceTextureHandler.store(handler, std::memory_order_release);
}

void NotifyVRSurfaceTextureCreated(RenderSurfaceBase* surface, void* textureImage, void* surfaceImage)
{
    if (VRSurfaceTextureHandler handler = s_VRSurfaceTextureHandler.load(std::memory_order_acquire))
        handler(surface, textureImage, surfaceImage);
}

void SetVRPresentationPacingQuery(VRPresentationPacingQuery query)
{
    s_VRPresentationPacingQuery.store(query, std::memory_order_release);
}

bool VRDevicePacesPresentation()
{
    const VRPresentationPacingQuery query = s_VRPresentationPacingQuery.load(std::memory_order_acquire);
    // Without an installed query the VR device is taken not to pace presentation.
    return query != nullptr && query();
}

void SetVRRenderEventHandler(VRRenderEventHandler handler)
{
    s_VRRenderEventHandler.store(handler, std::memory_order_release);
}

// Forwards the request to the installed handler with the value narrowed to its low 32 bits. The
// result is null whether or not a handler ran.
void* GfxDevice::XRDeviceRequest(int requestKind, intptr_t value)
{
    if (VRRenderEventHandler handler = s_VRRenderEventHandler.load(std::memory_order_acquire))
        handler(requestKind, uint32_t(value));
    return nullptr;
}

void GfxDevice::IssueVRRenderEventFloat(int32_t kind, float data)
{
    uint32_t bits;
    // The bits travel unchanged, so 1.0f is sent as 0x3F800000 and the receiver has to copy them
    // back into a float, not convert the integer.
    std::memcpy(&bits, &data, sizeof(bits));
    IssueVRRenderEvent(kind, bits);
}

void GfxDevice::SetActiveStereoEye(int eye)
{
    m_ActiveStereoEye = eye;
    // The shader index is 1.0 for eye 1 and 0.0 for any other value, while m_ActiveStereoEye keeps
    // the number as given.
    m_StereoEyeIndex = eye == 1 ? 1.0f : 0.0f;
}

void GfxDevice::SetSinglePassStereo(int mode)
{
    if (mode == m_Context.singlePassStereo)
        return;
    m_Context.singlePassStereo = mode;
    // The state block learns only on or off; the exact mode stays in the context, so going from
    // one non-zero mode to another passes true again.
    m_StateBlock.SetSinglePassStereo(mode != 0);
}

void GfxDevice::SetXRFlag(bool enable)
{
    m_Context.builtins.changed = true;
    m_Context.builtins.xrFlagValue = enable ? 1.0f : 0.0f;
    m_Context.xrFlag = enable ? 1 : 0;
    m_Context.stateChanged = true;
}

void GfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    m_Context.globalDepthBias = bias;
    m_Context.globalSlopeDepthBias = slopeBias;
    m_Context.stateChanged = true;
}

void GfxDevice::GetGlobalDepthBias(float& bias, float& slopeBias) const
{
    bias = m_Context.globalDepthBias;
    slopeBias = m_Context.globalSlopeDepthBias;
}

void GfxDevice::CopyContextDataFrom(const GfxDevice& other)
{
    GfxDeviceContextData data;
    // The temporary block gets valid built-in values before the other device saves into it; this
    // device then takes them over through its own restore operation.
    InitBuiltinValueBlock(data.builtins);
    data.stateChanged = false;
    other.SaveBuiltinValues(data);
    RestoreBuiltinValues(data);
}

// ---- Statistics ----

void GfxDevice::SaveDrawStats()
{
    // There is one saved copy, so saves do not nest: a second one overwrites the first. Restoring
    // leaves the copy in place and can be repeated.
    GfxDeviceStats::CopyDrawPart(m_SavedStats, m_Stats);
    GfxDeviceStats::CopyClientPart(m_SavedStats, m_Stats);
}

void GfxDevice::RestoreDrawStats()
{
    GfxDeviceStats::CopyDrawPart(m_Stats, m_SavedStats);
    GfxDeviceStats::CopyClientPart(m_Stats, m_SavedStats);
}

// Closes the running frame's statistics and starts the next. The draw group is copied to
// m_LastFrameDraws after synchronising, when the counts are complete, and before the reset that
// clears them.
void GfxDevice::RestartFrameStats()
{
    if (m_Stats.timing)
        EndFrameStats();
    // A client's own record holds no draws until it fetches the device thread's.
    SynchronizeStats();
    m_LastFrameDraws = m_Stats.m_Draw.groups[0];
    ResetFrameStats();
    BeginFrameStats();
}

// ---- Programs, constants, jobs ----

GpuProgram* GfxDevice::CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    return CreateGpuProgramForType(programType, source, args);
}

void GfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    QuarnDelete(program, kMemGfxDevice);
}

void GfxDevice::SetShadersWithProperties(const GpuProgramBindings& programs, const GfxPropertyValues* properties,
    const GfxPropertyValues* globalProperties)
{
    // The prepared bytes live in temporary memory that goes when this method returns, so an
    // override of SetShadersPrepared must copy whatever it needs later.
    dynamic_array<uint8_t> prepared(kMemTempAlloc);
    GpuProgramBindings stages;
    PrepareGpuProgramStageValues(programs, properties, globalProperties, stages, prepared);
    SetShadersPrepared(prepared, stages);
}

void GfxDevice::RegisterPendingJob(JobFunction function, void* userData, const JobWaitHandle& dependsOn)
{
    // The empty handle is stored first and scheduling fills it in place, so no copy is needed; the
    // reference from back() is used before another push could move the array.
    m_PendingJobFences.push_back(JobWaitHandle());
    ScheduleJobAfter(m_PendingJobFences.back(), function, userData, dependsOn);
}

void GfxDevice::RegisterPendingJob(JobBatchDispatcher& batch, JobFunction function, void* userData, const JobWaitHandle& dependsOn)
{
    // The handle is valid once scheduled: a copy is kept.
    JobWaitHandle handle;
    batch.ScheduleJob(handle, function, userData, dependsOn);
    m_PendingJobFences.push_back(handle);
}

// Waits for every registered job, newest first, and then empties the list, so a second call has no
// job to wait for. In the two job modes the vertex declarations are committed only after those
// waits.
void GfxDevice::SyncPendingJobs()
{
    for (size_t i = m_PendingJobFences.size(); i > 0; --i)
        WaitForJobs(m_PendingJobFences[i - 1]);
    m_PendingJobFences.clear();
    const GfxThreadingMode mode = GetGfxThreadingMode();
    if (mode == kGfxThreadingLegacyJobs || mode == kGfxThreadingNativeJobs)
        CommitVertexDeclarations();
    // The fence pool's lists are the main thread's; a device waiting elsewhere (the
    // worker destroying a surface) leaves them to the main thread's next wait.
    if (CurrentThreadIsMainThread())
        GPUFencePool::ProcessPending();
}

void GfxDevice::DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, const DrawBuffersRange* ranges,
    int rangeCount, VertexDeclaration* declaration, uint32_t requiredChannels)
{
    // Without an index buffer, or with one whose description gives no stride, indices are taken as
    // two bytes each.
    const uint32_t indexStride = indexBuffer != nullptr && indexBuffer->GetDesc().stride != 0 ? indexBuffer->GetDesc().stride : 2;
    DrawBuffersImpl(indexBuffer, indexStride, streams, streamCount, ranges, rangeCount, declaration, requiredChannels);
}

void GfxDevice::IssuePluginEventAndData(GfxPluginRenderCallbackWithData callback, int32_t eventID, void* data)
{
    if (callback != nullptr)
        callback(eventID, data);
}

void GfxDevice::IssuePluginEvent(int32_t eventID)
{
    SendPluginRenderEvent(eventID);
}

// Invalidates state on both sides of the callback. The invalidation happens even when the callback
// is null.
void GfxDevice::IssuePluginEventWithCallback(GfxPluginRenderCallback callback, int32_t eventID)
{
    BeforePluginRender();
    if (callback != nullptr)
        callback(eventID);
    AfterPluginRender();
}

// Runs the functions one after another on the calling thread once the fence has completed; a
// device with real parallel recording has to override it.
void GfxDevice::ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence)
{
    WaitForFence(fence);
    GfxDevice* previous = GetGfxDevice();
    // The records are their callers' own plain records, without a completion operation:
    // each job function finishes (and frees) its record itself, so nothing may touch the
    // record after the call.
    for (int i = 0; i < count; ++i)
    {
        // Set again before each call, because a job function may leave another device installed
        // for the thread. The caller's device comes back after the loop.
        SetGfxDeviceForThread(this);
        function(records[i], userData);
    }
    SetGfxDeviceForThread(previous);
}

// ---- Ids, textures, the resource list ----

TextureID GfxDevice::CreateTextureID()
{
    return CreateGlobalTextureID();
}

ComputeBufferID GfxDevice::CreateComputeBufferID()
{
    return CreateGlobalComputeBufferID();
}

// Points a texture id at an existing native texture by replacing its map entry under the map's
// lock. The last argument, the dimension, is not used here, and without a map nothing happens.
void GfxDevice::UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture, int)
{
    DeviceTextureMap* map = GetDeviceTextureMap();
    if (map == nullptr)
        return;
    DeviceTextureMap::Lock lock(*map);
    map->Set(texture, nativeTexture);
}

void GfxDevice::ReleaseExternalTexture(TextureID texture)
{
    DeviceTextureMap* map = GetDeviceTextureMap();
    if (map == nullptr)
        return;
    DeviceTextureMap::Lock lock(*map);
    map->Erase(texture);
}

// Puts a node directly behind the head, moving it there if it is already linked. With ring head,
// A, linking B gives head, B, A. A node already in front is left untouched.
GfxResourceListNode* GfxDevice::LinkResourceListNode(GfxDevice& device, GfxResourceListNode* node)
{
    GfxResourceListNode* head = device.m_ResourceListHead;
    if (head->next == node)
        return node;
    // The node leaves its old place first; otherwise its former neighbours would still point at
    // it.
    UnlinkResourceListNode(node);
    node->prev = head;
    node->next = head->next;
    head->next->prev = node;
    head->next = node;
    return node;
}

void GfxDevice::UnlinkResourceListNode(GfxResourceListNode* node)
{
    // Two null links mean the node is in no list. Unlinking leaves that state behind, so doing it
    // twice is harmless.
    if (node->next == nullptr && node->prev == nullptr)
        return;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
}

// Walks the ring until it is back at the head, which is not counted. Nodes of kind 0 are the
// geometry buffers; GetGeometryBufferMemory adds up the byte sizes of the same nodes.
int GfxDevice::CountGeometryBuffers() const
{
    int count = 0;
    for (GfxResourceListNode* node = m_ResourceListHead->next; node != m_ResourceListHead; node = node->next)
        count += node->kind == 0 ? 1 : 0;
    return count;
}

uint64_t GfxDevice::GetGeometryBufferMemory() const
{
    uint64_t total = 0;
    for (GfxResourceListNode* node = m_ResourceListHead->next; node != m_ResourceListHead; node = node->next)
        total += node->kind == 0 ? node->byteSize : 0;
    return total;
}

namespace
{
struct DeviceResourceCallbackPair
{
    GfxDeviceResourceCallback release;
    GfxDeviceResourceCallback recreate;
};

std::vector<DeviceResourceCallbackPair>& DeviceResourceCallbackPairs()
{
    // Built on the first call, so a static initialiser elsewhere can register callbacks whatever
    // the order of initialisation.
    static std::vector<DeviceResourceCallbackPair> s_Pairs;
    return s_Pairs;
}
}

// A pair counts as a duplicate only if both functions match, and is then ignored. When the list is
// full the pair is reported and dropped.
void RegisterDeviceResourceCallbacks(GfxDeviceResourceCallback release, GfxDeviceResourceCallback recreate)
{
    std::vector<DeviceResourceCallbackPair>& pairs = DeviceResourceCallbackPairs();
    for (const DeviceResourceCallbackPair& pair : pairs)
        if (pair.release == release && pair.recreate == recreate)
            return;
    // The lists have the fixed room of the engine's other callback lists.
    if (pairs.size() >= CallbackArray<>::kMaxCallback)
    {
        ReportCallbackRegistrationFailed();
        return;
    }
    pairs.push_back(DeviceResourceCallbackPair{release, recreate});
}

void UnregisterDeviceResourceCallbacks(GfxDeviceResourceCallback release, GfxDeviceResourceCallback recreate)
{
    std::vector<DeviceResourceCallbackPair>& pairs = DeviceResourceCallbackPairs();
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        if (pairs[i].release == release && pairs[i].recreate == recreate)
        {
            // Erasing keeps the order of the remaining pairs, which is the order they are called
            // in. A pair that was not registered changes nothing.
            pairs.erase(pairs.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

namespace
{
// Constant-initialised: the render textures install it from a static initialiser.
GfxDeviceResourceCallback s_ReleaseAllRenderTextures = nullptr;
GfxDeviceResourceCallback s_ReloadAllTextures = nullptr;
}

void ReloadGraphicsResources(uint32_t flags)
{
    // Everything made on the lost context goes before anything is made again. A copy:
    // a callback may register or unregister.
    const std::vector<DeviceResourceCallbackPair> pairs = DeviceResourceCallbackPairs();
    // Because the list is a copy, a pair unregistered by a callback is still called in this pass,
    // and one registered meanwhile waits for the next.
    for (const DeviceResourceCallbackPair& pair : pairs)
        if (pair.release != nullptr)
            pair.release();
    for (const DeviceResourceCallbackPair& pair : pairs)
        if (pair.recreate != nullptr)
            pair.recreate();
    // The flag bits are independent and handled in the order 4, 2, 1. Flags of 5 reload the
    // textures and then release the render textures, without the shader message.
    if ((flags & 4u) != 0 && s_ReloadAllTextures != nullptr)
        s_ReloadAllTextures();
    if ((flags & 2u) != 0)
        LogDeviceError("Cannot reload shaders on this platform");
    if ((flags & 1u) != 0 && s_ReleaseAllRenderTextures != nullptr)
        s_ReleaseAllRenderTextures();
}

void SetReleaseAllRenderTexturesHook(GfxDeviceResourceCallback releaseAll)
{
    s_ReleaseAllRenderTextures = releaseAll;
}

void SetReloadAllTexturesHook(GfxDeviceResourceCallback reloadAll)
{
    s_ReloadAllTextures = reloadAll;
}

namespace
{
// Not owned: nothing here deletes the uploader, so it has to be uninstalled by setting null before
// it is destroyed.
GfxAsyncUploader* s_AsyncUploader = nullptr;
}

GfxAsyncUploader* GetGfxAsyncUploader()
{
    return s_AsyncUploader;
}

void SetGfxAsyncUploader(GfxAsyncUploader* uploader)
{
    s_AsyncUploader = uploader;
}

void GfxDevice::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB, uint32_t stopTextureID)
{
    if (GfxAsyncUploader* uploader = GetGfxAsyncUploader())
        uploader->AsyncResourceUpload(*this, timeSliceMs, bufferSizeMB, stopTextureID);
}

void GfxDevice::SetAsyncUploadSettings(int timeSliceMs, int bufferSize, bool)
{
    // The settings are not stored; they drive one upload step at once. The stop id is 0 and the
    // last argument is ignored.
    AsyncResourceUpload(timeSliceMs, bufferSize, 0);
}

// Blocks until the given upload of the request has finished. The sequence tells it from other
// uploads that use the same request record. A null request or a missing uploader returns at once.
// The request must really be queued with the uploader, since the loop has no other way out.
void GfxDevice::SyncAsyncResourceUpload(TextureID texture, AsyncUploadRequest* request, uint32_t sequence, int bufferSizeMB)
{
    GfxAsyncUploader* uploader = GetGfxAsyncUploader();
    if (uploader == nullptr || request == nullptr)
        return;
    while (!uploader->IsRequestComplete(request, sequence))
    {
        // Each round uploads for a slice of 2 ms, stopping after this texture, and then waits for
        // a read in flight, so the thread does not spin while data is still being loaded.
        uploader->AsyncResourceUpload(*this, 2, bufferSizeMB, uint32_t(texture));
        uploader->WaitForCurrentRead();
    }
}
