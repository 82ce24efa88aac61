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
    kGfxCmdSetShaderProperties = 10035,
    kGfxCmdSetShadersMainThread = 10037,
    kGfxCmdUpdateConstantBuffer = 10039,
    kGfxCmdSetConstantBuffers = 10040,
    kGfxCmdCommitConstantBufferData = 10041,
    kGfxCmdSetRenderTargets = 10071,
    kGfxCmdUploadTexture2D = 10079,
    kGfxCmdUploadTextureSubData2D = 10080,
    kGfxCmdUploadTextureCube = 10081,
    kGfxCmdUploadTexture3D = 10082,
    kGfxCmdUploadTexture2DArray = 10083,
    kGfxCmdUploadTextureCubeArray = 10084,
    kGfxCmdBeginFrame = 10091,
    kGfxCmdEndFrame = 10092,
    kGfxCmdPresent = 10093,
    kGfxCmdFlush = 10095,
    kGfxCmdFinishRendering = 10096,
    kGfxCmdInsertCPUFence = 10097,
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
    kGfxCmdDynamicChunkFill = 10125,
    kGfxCmdDynamicChunkDraw = 10126,
    kGfxCmdAdvanceDynamicVertexBufferFrame = 10127,
    kGfxCmdPlayDisplayList = 10128,
    kGfxCmdEndOfDisplayList = 10129,
    kGfxCmdAcquireThreadOwnership = 10141,
    kGfxCmdReleaseThreadOwnership = 10142,
    kGfxCmdIssuePluginEvent = 10152,
    kGfxCmdIssuePluginEventAndData = 10155,
    kGfxCmdIssuePluginEventWithCallback = 10156,
    kGfxCmdSetComputeBufferData = 10157,
    kGfxCmdGetComputeBufferData = 10158,
    kGfxCmdSetComputeBufferCounterValue = 10159,
    kGfxCmdCopyComputeBufferCount = 10160,
    kGfxCmdSetRandomWriteTargetTexture = 10161,
    kGfxCmdSetRandomWriteTargetBuffer = 10162,
    kGfxCmdClearRandomWriteTargets = 10163,
    kGfxCmdDestroyComputeProgram = 10165,
    kGfxCmdUpdateComputeConstantBuffers = 10169,
    kGfxCmdSetComputeProgram = 10170,
    kGfxCmdDispatchComputeProgram = 10172,
    kGfxCmdDispatchComputeProgramIndirect = 10173,
    kGfxCmdSetStereoTarget = 10180,
    kGfxCmdSetSinglePassStereo = 10182,
    kGfxCmdExecuteAsync = 10187,
    kGfxCmdReleaseClientDevice = 10189,
    kGfxCmdProcessGpuProgramRequests = 10190,
    kGfxCmdSetComputeProgramName = 10195,
    kGfxCmdAsyncResourceUpload = 10197,
    kGfxCmdSyncAsyncResourceUpload = 10198,
    kGfxCmdSetExecutionQueue = 10199,
    kGfxCmdLast = 10201,
};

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

// True for the ids of the complete command set (10001 to 10201 without the 30 gaps).
bool IsGfxCommandId(int32_t id);

// Largest piece of a streamed data block.
constexpr uint32_t kGfxStreamPieceSize = 4096;
// Size of the primary client's ring; blocks up to half of it travel inline.
constexpr uint32_t kGfxClientRingSize = 8u * 1024u * 1024u;
