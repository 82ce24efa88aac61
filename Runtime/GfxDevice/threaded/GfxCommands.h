#pragma once

#include <cstdint>

// The 32-bit ids of the device command stream. A command is its id followed by the
// items of its payload; both sides cut the stream into the same items (4-byte grid,
// pointers and 64-bit values on 8 bytes), so an id the worker does not know leaves it
// nowhere to resume.
enum GfxCommand : int32_t
{
    kGfxCmdFirst = 10001,
    kGfxCmdInvalidateState = 10001,
    kGfxCmdSetMaxBufferedFrames = 10002,
    kGfxCmdClear = 10003,
    kGfxCmdSetInvertCulling = 10004,
    kGfxCmdSetForceCullMode = 10005,
    kGfxCmdSetInvertProjectionMatrix = 10006,
    kGfxCmdRenderTargetBarrier = 10007,
    kGfxCmdCreateBlendState = 10008,
    kGfxCmdCreateDepthState = 10009,
    kGfxCmdCreateStencilState = 10010,
    kGfxCmdCreateRasterState = 10011,
    kGfxCmdSetBlendState = 10012,
    kGfxCmdSetDepthState = 10013,
    kGfxCmdSetStencilState = 10014,
    kGfxCmdSetRasterState = 10015,
    kGfxCmdSetSRGBWrite = 10016,
    kGfxCmdSetWorldMatrix = 10017,
    kGfxCmdSetViewMatrix = 10018,
    kGfxCmdSetProjectionMatrix = 10019,
    kGfxCmdUpdateViewProjectionMatrix = 10020,
    kGfxCmdSetWorldMatrixMirrored = 10026,
    kGfxCmdSetViewport = 10027,
    kGfxCmdSetScissorRect = 10030,
    kGfxCmdDisableScissor = 10031,
    kGfxCmdSetTextures = 10032,
    kGfxCmdSetSamplers = 10033,
    kGfxCmdSetTextureParams = 10034,
    kGfxCmdSetShaderProperties = 10035,
    kGfxCmdSetShadersMainThread = 10037,
    kGfxCmdDestroySubProgram = 10038,
    kGfxCmdUpdateConstantBuffer = 10039,
    kGfxCmdSetConstantBuffers = 10040,
    kGfxCmdCommitConstantBufferData = 10041,
    kGfxCmdCountSetPassCall = 10051,
    kGfxCmdCreateGPUSkinningInfo = 10055,
    kGfxCmdDeleteGPUSkinningInfo = 10056,
    kGfxCmdUpdateSkinSourceData = 10057,
    kGfxCmdSkinOnGPU = 10058,
    kGfxCmdUpdateSkinBonePoses = 10059,
    kGfxCmdCreateColorSurfacePlatform = 10060,
    kGfxCmdCreateDepthSurfacePlatform = 10061,
    kGfxCmdSetColorSurfaceInUse = 10062,
    kGfxCmdSetDepthSurfaceInUse = 10063,
    kGfxCmdSetColorSurfaceSampling = 10064,
    kGfxCmdSetDepthSurfaceSampling = 10065,
    kGfxCmdScaleRenderSurface = 10066,
    kGfxCmdSetRenderSurfaceTextureID = 10067,
    kGfxCmdDestroyRenderSurfacePlatform = 10068,
    kGfxCmdSetScalableBufferFactors = 10069,
    kGfxCmdDiscardContents = 10070,
    kGfxCmdSetRenderTargets = 10071,
    kGfxCmdResolveColorSurface = 10072,
    kGfxCmdResolveDepthIntoTexture = 10073,
    kGfxCmdSetBackBufferColorDepthSurface = 10074,
    kGfxCmdSetMultisampleSurfaceFlags = 10075,
    kGfxCmdGenerateMips = 10076,
    kGfxCmdUpdateExternalTextureFromNative = 10077,
    kGfxCmdReleaseExternalTexture = 10078,
    kGfxCmdUploadTexture2D = 10079,
    kGfxCmdUploadTextureSubData2D = 10080,
    kGfxCmdUploadTextureCube = 10081,
    kGfxCmdUploadTexture3D = 10082,
    kGfxCmdUploadTexture2DArray = 10083,
    kGfxCmdUploadTextureCubeArray = 10084,
    kGfxCmdDeleteTexture = 10085,
    kGfxCmdCreateSparseTexture = 10086,
    kGfxCmdUploadSparseTextureTile = 10087,
    kGfxCmdCopyTexture = 10088,
    kGfxCmdCopyTextureSlice = 10089,
    kGfxCmdCopyTextureRegion = 10090,
    kGfxCmdBeginFrame = 10091,
    kGfxCmdEndFrame = 10092,
    kGfxCmdPresent = 10093,
    kGfxCmdFlush = 10095,
    kGfxCmdFinishRendering = 10096,
    kGfxCmdInsertCPUFence = 10097,
    kGfxCmdCaptureScreenshot = 10105,
    kGfxCmdReadbackImage = 10106,
    kGfxCmdGrabIntoRenderTexture = 10107,
    kGfxCmdSetActiveContext = 10108,
    kGfxCmdResetFrameStats = 10109,
    kGfxCmdBeginFrameStats = 10110,
    kGfxCmdEndFrameStats = 10111,
    kGfxCmdSaveDrawStats = 10112,
    kGfxCmdRestoreDrawStats = 10113,
    kGfxCmdSynchronizeStats = 10114,
    kGfxCmdSetGlobalDepthBias = 10115,
    kGfxCmdSetWireframe = 10116,
    kGfxCmdQuit = 10117,
    kGfxCmdCreateBuffer = 10118,
    kGfxCmdDeleteBuffer = 10119,
    kGfxCmdUpdateBuffer = 10120,
    kGfxCmdEndBufferWrite = 10121,
    kGfxCmdDrawBuffers = 10123,
    kGfxCmdDrawBuffersIndirect = 10124,
    kGfxCmdDynamicChunkFill = 10125,
    kGfxCmdDynamicChunkDraw = 10126,
    kGfxCmdAdvanceDynamicVertexBufferFrame = 10127,
    kGfxCmdPlayDisplayList = 10128,
    kGfxCmdEndOfDisplayList = 10129,
    kGfxCmdAllocRenderSurface = 10138,
    kGfxCmdCopyRenderSurfaceDesc = 10139,
    kGfxCmdDeallocRenderSurface = 10140,
    kGfxCmdAcquireThreadOwnership = 10141,
    kGfxCmdReleaseThreadOwnership = 10142,
    kGfxCmdIssuePluginEvent = 10152,
    kGfxCmdIssueTextureUpdateCallback = 10153,
    kGfxCmdIssuePluginCustomBlit = 10154,
    kGfxCmdIssuePluginEventAndData = 10155,
    kGfxCmdIssuePluginEventWithCallback = 10156,
    kGfxCmdSetComputeBufferData = 10157,
    kGfxCmdGetComputeBufferData = 10158,
    kGfxCmdSetComputeBufferCounterValue = 10159,
    kGfxCmdCopyComputeBufferCount = 10160,
    kGfxCmdSetRandomWriteTargetTexture = 10161,
    kGfxCmdSetRandomWriteTargetBuffer = 10162,
    kGfxCmdClearRandomWriteTargets = 10163,
    kGfxCmdCreateComputeProgram = 10164,
    kGfxCmdDestroyComputeProgram = 10165,
    // Kernel preparation, compute constant buffers and resources, and GPU fences.
    kGfxCmdBindComputeKernel = 10166,
    kGfxCmdCreateComputeConstantBuffers = 10167,
    kGfxCmdDestroyComputeConstantBuffers = 10168,
    kGfxCmdUpdateComputeResources = 10171,
    kGfxCmdCreateGPUFence = 10200,
    kGfxCmdWaitOnGPUFence = 10201,
    kGfxCmdUpdateComputeConstantBuffers = 10169,
    kGfxCmdSetComputeProgram = 10170,
    kGfxCmdDispatchComputeProgram = 10172,
    kGfxCmdDispatchComputeProgramIndirect = 10173,
    kGfxCmdDrawNullGeometry = 10174,
    kGfxCmdDrawNullGeometryIndirect = 10175,
    kGfxCmdDrawProceduralIndexed = 10176,
    kGfxCmdDrawProceduralIndexedIndirect = 10177,
    kGfxCmdDestroyGpuProgram = 10179,
    kGfxCmdSetStereoTarget = 10180,
    kGfxCmdSetSinglePassStereo = 10182,
    kGfxCmdBeginRenderPass = 10184,
    kGfxCmdNextSubPass = 10185,
    kGfxCmdEndRenderPass = 10186,
    kGfxCmdExecuteAsync = 10187,
    kGfxCmdReleaseClientDevice = 10189,
    kGfxCmdProcessGpuProgramRequests = 10190,
    kGfxCmdSetTextureName = 10191,
    kGfxCmdSetRenderSurfaceName = 10192,
    kGfxCmdSetBufferName = 10193,
    kGfxCmdSetGpuProgramName = 10194,
    kGfxCmdSetComputeProgramName = 10195,
    kGfxCmdSetActiveDisplay = 10196,
    kGfxCmdSetAsyncUploadSettings = 10197,
    kGfxCmdSyncAsyncResourceUpload = 10198,
    kGfxCmdSetExecutionQueue = 10199,
    // One step of the upload manager with its settings and stop texture, after the
    // command set's own ids.
    kGfxCmdAsyncResourceUpload = 10202,
    kGfxCmdLast = 10202,
    // Geometry jobs, dynamic batching, releases of shared data, immediate mode,
    // external textures, XR and the plug-in blit.
    kGfxCmdEndGeometryJobFrame = 10043,
    kGfxCmdWaitOnGeometryJobFence = 10044,
    kGfxCmdScheduleGeometryJobs = 10045,
    kGfxCmdScheduleDynamicGeometryJobs = 10046,
    kGfxCmdBeginDynamicBatching = 10048,
    kGfxCmdDynamicBatchMesh = 10049,
    kGfxCmdEndDynamicBatching = 10050,
    kGfxCmdReleaseSharedMeshData = 10052,
    kGfxCmdReleaseSharedTextureData = 10053,
    kGfxCmdReleaseRefCountedObject = 10054,
    kGfxCmdImmediateVertex = 10098,
    kGfxCmdImmediateNormal = 10099,
    kGfxCmdImmediateColor = 10100,
    kGfxCmdImmediateTexCoordAll = 10101,
    kGfxCmdImmediateTexCoord = 10102,
    kGfxCmdImmediateBegin = 10103,
    kGfxCmdImmediateEnd = 10104,
    kGfxCmdSetXRDisplay = 10181,
    kGfxCmdXRDeviceRequest = 10183,
};
// 10154 (kGfxCmdIssuePluginCustomBlit) carries the callback and a GfxPluginBlitParameters
// record on 8 bytes, its destination a client surface record until the worker runs it.

// The upload a SyncAsyncResourceUpload command waits for: the request's address and
// the handle's sequence number, two 64-bit words.
struct GfxUploadWaitRecord
{
    uint64_t request;
    uint64_t sequence;
};
static_assert(sizeof(GfxUploadWaitRecord) == 16, "the upload wait record is two words");

// The fixed payload of an array-texture upload (10083 and 10084): the texture, its
// colour space, the byte size of the data, then the call's other 32-bit arguments in
// their order (the cube array's five leave the last slot 0). The data follows.
struct GfxArrayUploadRecord
{
    uint32_t texture;
    int32_t colorSpace;
    uint64_t dataSize;
    int32_t arguments[6];
};
static_assert(sizeof(GfxArrayUploadRecord) == 40, "the array upload record is 40 bytes");

// The fixed payload of SetShadersMainThread (10037): per shader stage its program (0
// for none), then per stage its parameter table. For each stage with a program a
// 32-bit size and the stage's prepared values (one item) follow.
struct GfxShaderSetupRecord
{
    uint64_t programs[6];
    uint64_t parameters[6];
};
static_assert(sizeof(GfxShaderSetupRecord) == 96, "the shader set-up record is 96 bytes");

// A name for a device object (10195): the object, the name's length; the name follows.
struct GfxNameRecord
{
    uint64_t object;
    uint32_t length;
    uint32_t pad;
};
static_assert(sizeof(GfxNameRecord) == 16, "the name record is 16 bytes");

// A kernel's preparation (10166): the program cell, the kernel record, the variant's
// constant-buffer list and the uniform list the back end fills, and whether the
// kernel's resources were resolved before. The client waits for it.
struct GfxKernelPreparationRecord
{
    uint64_t program;
    uint64_t kernel;
    uint64_t constantBuffers;
    uint64_t uniforms;
    uint32_t resourcesResolved;
    uint32_t pad;
};
static_assert(sizeof(GfxKernelPreparationRecord) == 40, "the kernel preparation record is 40 bytes");
// True for the ids of the complete command set (10001 to 10201 without the 30 gaps).
bool IsGfxCommandId(int32_t id);

// Largest piece of a streamed data block.
constexpr uint32_t kGfxStreamPieceSize = 4096;
// Size of the primary client's ring; blocks up to half of it travel inline.
constexpr uint32_t kGfxClientRingSize = 8u * 1024u * 1024u;

// The draw of client buffers (10123): the index buffer (0 for none), its stride, the
// stream and range counts, the declaration and the channels the draw needs. The
// streams (GfxStreamEntry each) follow as one item, then the ranges as one item.
struct GfxDrawBuffersRecord
{
    uint64_t indexBuffer;
    uint32_t indexStride;
    uint32_t streamCount;
    uint32_t rangeCount;
    uint32_t pad0;
    uint64_t declaration;
    uint32_t requiredChannels;
    uint32_t pad1;
};
static_assert(sizeof(GfxDrawBuffersRecord) == 40, "the draw record is 40 bytes");

// The indirect draw (10124): its streams follow as one item.
struct GfxDrawIndirectRecord
{
    uint64_t indexBuffer;
    uint32_t streamCount;
    uint32_t pad;
    uint64_t declaration;
    int32_t topology;
    uint32_t argumentBuffer;
    uint32_t argumentOffset;
    uint32_t requiredChannels;
};
static_assert(sizeof(GfxDrawIndirectRecord) == 40, "the indirect draw record is 40 bytes");

// One vertex stream of a draw: the client buffer and its stride.
struct GfxStreamEntry
{
    uint64_t buffer;
    uint32_t stride;
    uint32_t pad;
};
static_assert(sizeof(GfxStreamEntry) == 16, "a stream entry is 16 bytes");

// UpdateBuffer (10120): the buffer, the flags and whether its data follows.
struct GfxBufferUpdateRecord
{
    uint64_t buffer;
    uint32_t flags;
    uint32_t hasData;
};
static_assert(sizeof(GfxBufferUpdateRecord) == 16, "the buffer update record is 16 bytes");

// EndBufferWrite (10121): the buffer, where the bytes go and how many follow.
struct GfxBufferWriteRecord
{
    uint64_t buffer;
    uint64_t offset;
    uint64_t size;
};
static_assert(sizeof(GfxBufferWriteRecord) == 24, "the buffer write record is 24 bytes");

// The answers the client waits for: where the worker writes them.
struct GfxSparseTextureRecord
{
    uint32_t texture;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t mipCount;
    uint32_t pad;
    uint64_t result;
};
static_assert(sizeof(GfxSparseTextureRecord) == 32, "the sparse texture record is 32 bytes");

struct GfxScreenshotRecord
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    uint64_t destination;
    uint64_t result;
};
static_assert(sizeof(GfxScreenshotRecord) == 32, "the screenshot record is 32 bytes");

struct GfxReadbackRecord
{
    uint64_t image;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t destinationX;
    int32_t destinationY;
    uint64_t result;
};
static_assert(sizeof(GfxReadbackRecord) == 40, "the read-back record is 40 bytes");

// GrabIntoRenderTexture (10107): two surfaces (the second unused here) and the rectangle.
struct GfxGrabRecord
{
    uint64_t surface;
    uint64_t secondSurface;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(GfxGrabRecord) == 32, "the grab record is 32 bytes");

// The texture name (10191): the texture and the name's length with its zero.
struct GfxTextureNameRecord
{
    uint32_t texture;
    uint32_t length;
};

// SkinOnGPU (10058): the source's vertex buffer and stride, the skin buffer, the
// skinning record and the output (client records), the vertex count, bones per vertex,
// channels and the last-in-batch flag. The compute form, which has no command of its
// own, travels in the same record with the first padding byte 1 and its bone buffer
// (a client buffer) in the skinning record's place.
struct GfxSkinRecord
{
    uint64_t sourceBuffer;
    uint64_t sourceStride;
    uint64_t skinBuffer;
    uint64_t skin;
    uint64_t output;
    uint32_t vertexCount;
    uint32_t bonesPerVertex;
    uint32_t channels;
    uint8_t lastInBatch;
    uint8_t padding[3];
};
static_assert(sizeof(GfxSkinRecord) == 56, "the skin record is 56 bytes");

// BeginDynamicBatching (10048): the channels, the vertex stride, the client's vertex
// declaration record, the capacities and the topology.
struct GfxDynamicBatchRecord
{
    uint32_t channelMask;
    uint32_t secondChannelMask;
    uint32_t vertexStride;
    uint32_t pad0;
    uint64_t declaration;
    uint64_t vertexCapacity;
    uint64_t indexCapacity;
    int32_t topology;
    uint32_t pad1;
};
static_assert(sizeof(GfxDynamicBatchRecord) == 48, "the dynamic batch record is 48 bytes");

// DynamicBatchMesh (10049): the transform, the mesh's source (its arrays stay the
// caller's until the command has run), the vertex range, the indices' address and
// count, the transform flags and constant.
struct GfxBatchMeshRecord
{
    float transform[16];
    uint8_t source[96];
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint64_t indices;
    uint32_t indexCount;
    uint32_t flags;
    uint32_t constant;
    uint32_t pad;
};
static_assert(sizeof(GfxBatchMeshRecord) == 192, "the batch mesh record is 192 bytes");

// UpdateExternalTextureFromNative (10077): the texture, the native texture and its
// dimension as the value.
struct GfxExternalTextureRecord
{
    uint32_t texture;
    uint32_t pad0;
    uint64_t nativeTexture;
    uint32_t value;
    uint32_t pad1;
};
static_assert(sizeof(GfxExternalTextureRecord) == 24, "the external texture record is 24 bytes");
