#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/GrowableBuffer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class Matrix4x4f;

// The kinds of recorded commands (the first word of each).
enum CommandBufferCommand : int32_t
{
    kCommandSetGlobalFloat = 1,
    kCommandSetGlobalVector,
    kCommandSetGlobalMatrix,
    kCommandSetGlobalFloatArray,
    kCommandSetGlobalVectorArray,
    kCommandSetGlobalMatrixArray,
    kCommandClearRenderTarget,
    kCommandReleaseTemporaryRT,
    kCommandSetViewport,
    kCommandSetGlobalDepthBias,
    kCommandSetViewProjectionMatrices,
    kCommandSetShaderKeyword,
    kCommandClearRandomWriteTargets,
    kCommandGenerateMips,
    // The script recorders' further kinds; their payloads are the structs below.
    kCommandDrawRenderer,
    kCommandDrawMesh,
    kCommandDrawProcedural,
    kCommandDrawProceduralIndirect,
    kCommandDrawMeshInstanced,
    kCommandDrawMeshInstancedIndirect,
    kCommandSetComputeParam,
    kCommandSetComputeTextureParam,
    kCommandSetComputeBufferParam,
    kCommandDispatchCompute,
    kCommandCopyCounterValue,
    kCommandSetRenderTarget,
    kCommandSetRandomWriteTargetTexture,
    kCommandSetRandomWriteTargetBuffer,
    kCommandCopyTexture,
    kCommandBlit,
    kCommandGetTemporaryRT,
    kCommandSetGlobalTexture,
    kCommandSetGlobalBuffer,
    kCommandSetShadowSamplingMode,
    kCommandIssuePluginEvent,
    kCommandIssuePluginEventAndData,
    kCommandIssuePluginCustomBlit,
    kCommandIssuePluginCustomTextureUpdate,
    kCommandCreateGPUFence,
    kCommandWaitOnGPUFence,
};

class ComputeBuffer;
class ShaderPropertySheet;
struct GPUFence;

// A render target as commands name it: built-in type, property name id (-1 none) and
// texture instance id (0 none); {20, -1, id} is a texture object, {20, -1, 0} none.
struct CommandBufferTarget
{
    int32_t type;
    int32_t nameID;
    int32_t instanceID;
};

// Payloads of the further kinds. Objects travel as instance ids (0 none), property
// blocks as indexes of the buffer's own sheets (-1 none), compute buffers as device
// buffer handles or, where named so, the native buffer, fences and plug-in callbacks
// as pointers.
struct CommandBufferDrawRenderer
{
    int32_t rendererID, materialID, subMesh, pass;
};
struct CommandBufferDrawMesh
{
    float matrix[16];
    int32_t meshID, materialID, subMesh, pass, sheet;
};
struct CommandBufferDrawProcedural
{
    float matrix[16];
    int32_t materialID, pass, topology, vertexCountOrBuffer, instanceCountOrOffset, sheet;
};
// Instanced draws: the direct form's sheet is the buffer's own, holding the matrices as
// "quarn_ObjectToWorldArray" and the caller's properties; the indirect form's is a copy.
struct CommandBufferDrawMeshInstanced
{
    int32_t meshID, subMesh, materialID, pass, countOrBuffer, argumentOffset, sheet, indirect;
};
// Followed by byteCount value bytes.
struct CommandBufferComputeParam
{
    int32_t shaderID, nameID, byteCount;
};
struct CommandBufferComputeTexture
{
    int32_t shaderID, kernel, nameID;
    CommandBufferTarget target;
};
struct CommandBufferComputeBuffer
{
    int32_t shaderID, kernel, nameID, buffer;
};
// A direct dispatch has argument buffer 0.
struct CommandBufferDispatch
{
    int32_t shaderID, kernel, x, y, z, argumentBuffer;
    uint32_t argumentOffset;
};
struct CommandBufferCopyCounter
{
    ComputeBuffer* source;
    ComputeBuffer* destination;
    uint32_t offset;
};
// Colours past the count are {20, -1, 0}.
struct CommandBufferRenderTarget
{
    int32_t colorCount;
    CommandBufferTarget colors[8];
    CommandBufferTarget depth;
    int32_t mipLevel, cubeFace, depthSlice;
};
struct CommandBufferRandomWriteTexture
{
    int32_t index;
    CommandBufferTarget target;
};
struct CommandBufferRandomWriteBuffer
{
    int32_t index;
    int32_t preserveCounter;
    ComputeBuffer* buffer;
};
struct CommandBufferCopyTexture
{
    CommandBufferTarget source;
    int32_t srcElement, srcMip, srcX, srcY, srcWidth, srcHeight;
    CommandBufferTarget destination;
    int32_t dstElement, dstMip, dstX, dstY, mode;
};
struct CommandBufferBlit
{
    CommandBufferTarget source;
    CommandBufferTarget destination;
    int32_t materialID, pass;
    float scale[2], offset[2];
};
// The twelve words of a render-texture description, as RenderTextureDesc holds them.
struct CommandBufferTemporaryRT
{
    int32_t nameID;
    int32_t desc[12];
    int32_t filterMode;
    int32_t vrUsageFromDevice;
};
struct CommandBufferGlobalTexture
{
    int32_t nameID;
    CommandBufferTarget target;
};
struct CommandBufferGlobalBuffer
{
    int32_t nameID, buffer;
};
struct CommandBufferShadowSampling
{
    CommandBufferTarget target;
    int32_t mode;
};
struct CommandBufferPluginEvent
{
    void* callback;
    int32_t eventID;
    void* data;
};
struct CommandBufferPluginBlit
{
    void* callback;
    uint32_t command;
    CommandBufferTarget source;
    CommandBufferTarget destination;
    uint32_t userData, userFlags;
};
struct CommandBufferPluginTextureUpdate
{
    void* callback;
    int32_t textureID;
    uint32_t userData;
};
struct CommandBufferFence
{
    GPUFence* fence;
    int32_t stage;
};

// A recorded list of rendering commands, shared by reference count between the script
// that made it and the cameras, lights and render contexts it is attached to. Commands
// are a 32-bit kind followed by their payload, each aligned to 4 bytes. The creator
// holds the first reference; the last Release destroys it. References may be taken
// and dropped from any thread; recording and Clear are the main thread's.
class CommandBuffer
{
public:
    static CommandBuffer* Create(MemoryLabel label = kMemRenderer);
    // A new buffer (one reference, the same label) holding what this one holds now: the
    // commands, the name, copies of the property blocks and references to the fences.
    CommandBuffer* CreateCopy() const;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the buffer.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    const EngineString& GetName() const { return m_Name; }
    void SetName(const EngineString& name) { m_Name = name; }
    size_t GetSizeInBytes() const { return m_Stream.GetUsed(); }
    const uint8_t* GetStream() const { return m_Stream.GetData(); }

    // Appends a command: its kind, then the payload padded to 4 bytes.
    void AppendCommand(int32_t kind, const void* payload, size_t size);

    void AddSetGlobalFloat(int32_t nameID, float value);
    void AddSetGlobalVector(int32_t nameID, const float value[4]);
    void AddSetGlobalMatrix(int32_t nameID, const float value[16]);
    // {name id, count} and count values of 1, 4 or 16 floats (by the kind).
    void AddSetGlobalArray(CommandBufferCommand kind, int32_t nameID, const float* values, int32_t count);
    // Colour, then the clear mask (1 colour, 2 depth, 4 stencil), depth and stencil.
    void AddClearRenderTarget(uint32_t mask, const float color[4], uint32_t stencil, float depth);
    void AddReleaseTemporaryRT(int32_t nameID);
    void AddSetViewport(const float rect[4]);
    void AddSetGlobalDepthBias(float bias, float slopeBias);
    // Projection and view (identity for an absent one), then a present byte for each.
    void AddSetViewProjectionMatrices(const Matrix4x4f* view, const Matrix4x4f* projection);
    void AddSetShaderKeyword(int32_t keywordIndex, bool enable);
    void AddClearRandomWriteTargets() { AppendCommand(kCommandClearRandomWriteTargets, nullptr, 0); }
    // The render texture's instance ID (0 for none).
    void AddGenerateMips(int32_t textureInstanceID) { AppendCommand(kCommandGenerateMips, &textureInstanceID, sizeof(textureInstanceID)); }
    // Property blocks of recorded draws: a copy of the block (later changes of the
    // script's block do not reach the command) or a new empty sheet, held by the
    // buffer; the index the command stores. No block gives -1.
    int32_t AddPropertySheet(const ShaderPropertySheet* block);
    int32_t AddEmptyPropertySheet();
    ShaderPropertySheet* GetPropertySheet(int32_t index) const { return m_Sheets[size_t(index)]; }
    size_t GetPropertySheetCount() const { return m_Sheets.size(); }
    // A fence command: the buffer takes its own reference to the fence; a null fence
    // records nothing.
    void AddFenceCommand(CommandBufferCommand kind, GPUFence* fence, int32_t stage);
    size_t GetFenceCount() const { return m_Fences.size(); }

    // Empties the command stream and drops the property blocks and fences it held; the
    // buffer stays usable.
    void Clear();

private:
    explicit CommandBuffer(MemoryLabel label);
    ~CommandBuffer() { Clear(); }

    MemoryLabel m_Label;
    std::atomic<int32_t> m_RefCount{1};
    // The recorded commands: 256 bytes to start, growing by 8192.
    GrowableBuffer m_Stream;
    dynamic_array<ShaderPropertySheet*> m_Sheets;
    dynamic_array<GPUFence*> m_Fences;
    EngineString m_Name;
};
