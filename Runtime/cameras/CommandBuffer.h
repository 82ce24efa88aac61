#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/GrowableBuffer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

class ComputeBuffer;
class Material;
class Matrix4x4f;
class Object;
class RenderNodeQueue;
class RenderTexture;
class Shader;
class ShaderPropertySheet;
struct CommandBufferExecution;
struct GPUFence;
struct MaterialSharedState;
struct ShaderPassContext;

// The kind word that starts every command of a stream.
enum class RenderCommandType : int32_t
{
#define RENDER_COMMAND(name, size, alignment, async) name,
#include "Runtime/cameras/RenderCommandTypes.inc"
#undef RENDER_COMMAND
    Count
};
constexpr int32_t kRenderCommandTypeCount = int32_t(RenderCommandType::Count);

// A render target as scripts name it (the first three words of the managed record):
// built-in type, property name id (-1 none) and texture instance id (0 none).
// Built-in types: 0 none (a texture by instance id or a temporary by name id), 1 the
// active target, 2 the camera's target (null: the back buffer), 3 and 4 its depth and
// depth-normals textures, 5 to 19 its render loop's published textures; any other
// type with name id -1 is the texture of the instance id.
struct CommandBufferTarget
{
    int32_t type;
    int32_t nameID;
    int32_t instanceID;
};

// Payloads of the stream, at the byte offsets the managed pipeline code and the
// stream's readers share. Objects travel as slots (indexes into the buffer's id
// lists), property blocks as indexes of the buffer's own sheets (-1 none), compute
// buffers as device handles or, where typed so, the native buffer.
struct RenderCommandDrawRenderer
{
    int32_t materialSlot;
    int16_t subMesh;
    int16_t pass;
    int32_t drawRecord;
};
struct RenderCommandDrawMesh
{
    float matrix[16];
    int32_t materialSlot;
    int16_t subMesh;
    int16_t pass;
    int32_t sheet;
    int32_t drawRecord;
};
// Kind 3 keeps the argument buffer handle and byte offset in the count words.
struct RenderCommandDrawProcedural
{
    float matrix[16];
    int32_t materialSlot;
    int32_t pass;
    int32_t topology;
    int32_t vertexCountOrBuffer;
    int32_t instanceCountOrOffset;
    int32_t sheet;
};
struct RenderCommandDrawMeshInstanced
{
    int32_t materialSlot;
    int16_t subMesh;
    int16_t pass;
    int32_t sheet;
    int32_t drawRecord;
};
struct RenderCommandDrawMeshInstancedIndirect
{
    int32_t materialSlot;
    int16_t subMesh;
    int16_t pass;
    int32_t argumentBuffer;
    int32_t argumentOffset;
    int32_t sheet;
    int32_t drawRecord;
};
// Followed by byteCount value bytes, unpadded.
struct RenderCommandComputeParam
{
    int32_t shaderID, nameID, byteCount;
};
struct RenderCommandComputeTexture
{
    int32_t shaderID, kernel, nameID, textureID, type, temporaryNameID;
};
struct RenderCommandComputeBuffer
{
    int32_t shaderID, kernel, nameID, buffer;
};
// A direct dispatch has argument buffer 0.
struct RenderCommandDispatch
{
    int32_t shaderID, kernel, x, y, z, argumentBuffer, argumentOffset;
};
struct RenderCommandCopyCounter
{
    ComputeBuffer* source;
    ComputeBuffer* destination;
    int32_t offset;
};
struct RenderCommandSetRenderTarget
{
    int32_t slot, type, nameID, mipLevel, cubeFace, depthSlice;
};
// Colours past the count have name id -1; their other words are not read.
struct RenderCommandSetRenderTargetMulti
{
    int32_t colorCount;
    int32_t colorSlots[8];
    int32_t colorTypes[8];
    int32_t colorNameIDs[8];
    int32_t depthSlot, depthType, depthNameID;
    int32_t mipLevel, cubeFace, depthSlice;
};
struct RenderCommandRandomWriteTexture
{
    int32_t index, slot, type, nameID;
};
struct RenderCommandRandomWriteBuffer
{
    int32_t index;
    uint8_t keepCounter;
    ComputeBuffer* buffer;
};
struct RenderCommandViewport
{
    int32_t x, y, width, height;
};
// Mode 1 whole texture, 2 one element with all mips, 3 one element and mip, 4 region.
struct RenderCommandCopyTexture
{
    int32_t srcSlot, srcType, srcNameID, srcElement, srcMip, srcX, srcY, srcWidth, srcHeight;
    int32_t dstSlot, dstType, dstNameID, dstElement, dstMip, dstX, dstY;
    int32_t mode;
};
struct RenderCommandBlit
{
    int32_t srcSlot, srcType, srcNameID;
    int32_t dstSlot, dstType, dstNameID;
    int32_t materialSlot;
    int32_t pass;
    float scale[2];
    float offset[2];
};
// Flags: 1 colour, 2 and 4 depth and stencil.
struct RenderCommandClearRenderTarget
{
    float color[4];
    int32_t flags;
    float depth;
    int32_t stencil;
};
// The descriptor words in RenderTextureDesc's order: width, height, samples, volume
// depth, a fifth word, colour format, depth class, dimension, a ninth word, VR usage,
// creation flags, memoryless mode.
struct RenderCommandGetTemporaryRT
{
    int32_t nameID;
    int32_t descriptor[12];
    int32_t filterMode;
    uint8_t vrUsageFromDevice;
};
struct RenderCommandGlobalFloat
{
    int32_t nameID;
    float value;
};
struct RenderCommandGlobalVector
{
    int32_t nameID;
    float value[4];
};
struct RenderCommandGlobalMatrix
{
    int32_t nameID;
    float value[16];
};
// Type -1: the slot's texture as it is.
struct RenderCommandGlobalTexture
{
    int32_t nameID, slot, type, temporaryNameID;
};
struct RenderCommandGlobalBuffer
{
    int32_t nameID, buffer;
};
// Followed by count elements of 1, 4 or 16 floats (by the kind).
struct RenderCommandGlobalArray
{
    int32_t nameID, count;
};
struct RenderCommandShaderKeyword
{
    int32_t keywordIndex;
    uint8_t enable;
};
// An absent matrix is stored as identity with its flag 0.
struct RenderCommandViewProjection
{
    float projection[16];
    float view[16];
    uint8_t hasProjection;
    uint8_t hasView;
};
struct RenderCommandDepthBias
{
    float bias, slopeBias;
};
struct RenderCommandShadowSampling
{
    int32_t slot, type, nameID, mode;
};
struct RenderCommandPluginEvent
{
    void* callback;
    int32_t eventID;
};
struct RenderCommandSample
{
    void* sample;
};
struct RenderCommandFence
{
    GPUFence* fence;
    int32_t stage;
};
struct RenderCommandGenerateMips
{
    int32_t textureID;
};
struct RenderCommandPluginEventAndData
{
    void* callback;
    int32_t eventID;
    void* data;
};
struct RenderCommandPluginCustomBlit
{
    void* callback;
    int32_t command;
    CommandBufferTarget source;
    CommandBufferTarget destination;
    int32_t userData;
    int32_t userFlags;
};
struct RenderCommandPluginTextureUpdate
{
    void* callback;
    int32_t textureID;
    int32_t userData;
};

// The async-compute suitability of a kind (false outside 0..42).
bool IsRenderCommandAsyncSuitable(int32_t kind);

// The fixed payload size, payload alignment and async suitability of every kind.
struct RenderCommandInfo
{
    uint16_t size;
    uint8_t alignment;
    bool async;
};
inline constexpr RenderCommandInfo kRenderCommandInfo[] = {
#define RENDER_COMMAND(name, size, alignment, async) {size, alignment, async},
#include "Runtime/cameras/RenderCommandTypes.inc"
#undef RENDER_COMMAND
};

constexpr size_t RenderCommandRoundUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Bytes per element of the global array kinds (27 to 29), 0 for other kinds.
constexpr size_t RenderCommandArrayElementSize(int32_t kind)
{
    return kind == int32_t(RenderCommandType::SetGlobalFloatArray)    ? 4
         : kind == int32_t(RenderCommandType::SetGlobalVectorArray) ? 16
         : kind == int32_t(RenderCommandType::SetGlobalMatrixArray) ? 64
                                                                    : 0;
}

// One command found in a stream: its kind and payload, the payload's whole size
// (variable tails included), and where the next command's kind word may start.
struct RenderCommandView
{
    int32_t kind;
    const uint8_t* payload;
    size_t payloadSize;
    size_t next;
};
// Reads the command at `position` (a multiple of 4) of a stream of `used` bytes.
// False when no whole command fits there (the stream ends or is cut short); a kind
// outside 0..42 is returned with no payload, for the reader to reject.
inline bool ReadRenderCommand(const uint8_t* stream, size_t used, size_t position, RenderCommandView& out);

// One recorded draw of kinds 0, 1, 4 and 5: renderer and mesh instance ids (0 none),
// the command's material slot, flags (bit 0: instanced).
struct DrawCommandRecord
{
    int32_t rendererID;
    int32_t meshID;
    int32_t materialSlot;
    int32_t flags;
};

// A temporary render target obtained while buffers run, by property name id.
struct TempRTPair
{
    int32_t nameID;
    RenderTexture* texture;
};
// Returns every texture of the list to the temporary pool and empties the list.
void ReleaseTempRTList(dynamic_array<TempRTPair>& list);

// A recorded list of rendering commands, shared by reference count between the script
// that made it and the cameras, lights and render contexts it is attached to.
// Recording never touches the device: objects are kept as instance ids in per-kind
// lists and resolved when the buffer runs (CommandBufferExecute.cpp). The creator
// holds the first reference; the last Release destroys it. References may be taken
// and dropped from any thread; recording, copying, Clear and execution are the main
// thread's.
class CommandBuffer
{
public:
    static CommandBuffer* Create(MemoryLabel label = kMemRenderer);
    // A new buffer (one reference, the same label) with this one's stream, lists and
    // name, one more reference on each property sheet and fence, and no built-in
    // targets.
    CommandBuffer* CreateCopy() const;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the buffer.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }
    MemoryLabel GetLabel() const { return m_Label; }

    const EngineString& GetName() const { return m_Name; }
    void SetName(const EngineString& name) { m_Name = name; }
    size_t GetSizeInBytes() const { return m_Stream.GetUsed(); }
    size_t GetCapacity() const { return m_Stream.GetCapacity(); }
    const uint8_t* GetStream() const { return m_Stream.GetData(); }
    // Appends bytes to the stream as they are, at the next multiple of 4 (tests and
    // the fuzzer feed streams this way).
    void AppendRawStream(const void* bytes, size_t size);

    // Recorders: each appends one command. The script bindings check the arguments.
    void AddDrawRenderer(int32_t rendererID, int32_t materialID, int32_t subMesh, int32_t pass);
    void AddDrawMesh(const Matrix4x4f& matrix, int32_t meshID, int32_t materialID, int32_t subMesh, int32_t pass,
        const ShaderPropertySheet* properties);
    void AddDrawProcedural(const Matrix4x4f& matrix, int32_t materialID, int32_t pass, int32_t topology, int32_t vertexCount,
        int32_t instanceCount, const ShaderPropertySheet* properties);
    void AddDrawProceduralIndirect(const Matrix4x4f& matrix, int32_t materialID, int32_t pass, int32_t topology, int32_t bufferHandle,
        int32_t argsOffset, const ShaderPropertySheet* properties);
    // The matrices go into a sheet of the buffer's own as "quarn_ObjectToWorldArray",
    // after a copy of the properties.
    void AddDrawMeshInstanced(int32_t meshID, int32_t subMesh, int32_t materialID, int32_t pass, const Matrix4x4f* matrices, int32_t count,
        const ShaderPropertySheet* properties);
    void AddDrawMeshInstancedIndirect(int32_t meshID, int32_t subMesh, int32_t materialID, int32_t pass, int32_t bufferHandle,
        int32_t argsOffset, const ShaderPropertySheet* properties);
    void AddSetComputeParam(int32_t shaderID, int32_t nameID, int32_t byteCount, const void* bytes);
    void AddSetComputeTextureParam(int32_t shaderID, int32_t kernel, int32_t nameID, const CommandBufferTarget& target);
    void AddSetComputeBufferParam(int32_t shaderID, int32_t kernel, int32_t nameID, int32_t bufferHandle);
    void AddDispatchCompute(int32_t shaderID, int32_t kernel, int32_t x, int32_t y, int32_t z);
    void AddDispatchComputeIndirect(int32_t shaderID, int32_t kernel, int32_t bufferHandle, int32_t argsOffset);
    void AddCopyCounterValue(ComputeBuffer* source, ComputeBuffer* destination, int32_t offset);
    void AddSetRenderTarget(const CommandBufferTarget& target, int32_t mip, int32_t face, int32_t slice);
    // count colours (1 to 8) read `stride` bytes apart.
    void AddSetRenderTargetMulti(int32_t count, const CommandBufferTarget* colors, size_t stride, const CommandBufferTarget& depth, int32_t mip,
        int32_t face, int32_t slice);
    void AddSetRandomWriteTargetTexture(int32_t index, const CommandBufferTarget& target);
    void AddSetRandomWriteTargetBuffer(int32_t index, ComputeBuffer* buffer, bool keepCounter);
    void AddClearRandomWriteTargets();
    // x, y, width, height in whole pixels.
    void AddSetViewport(const int32_t rect[4]);
    void AddCopyTexture(const CommandBufferTarget& source, int32_t srcElement, int32_t srcMip, int32_t srcX, int32_t srcY, int32_t srcWidth,
        int32_t srcHeight, const CommandBufferTarget& destination, int32_t dstElement, int32_t dstMip, int32_t dstX, int32_t dstY, int32_t mode);
    void AddBlit(const CommandBufferTarget& source, const CommandBufferTarget& destination, int32_t materialID, int32_t pass, const float scale[2],
        const float offset[2]);
    // Flags: 1 colour, 2 and 4 depth and stencil.
    void AddClearRenderTarget(int32_t flags, const float color[4], int32_t stencil, float depth);
    // Depth bits below 1 give no depth buffer, up to 16 the 16-bit class, above that
    // the 24-bit one; readWrite 1 is linear (no sRGB flag).
    void AddGetTemporaryRT(int32_t nameID, int32_t width, int32_t height, int32_t format, int32_t depthBits, int32_t filter, int32_t readWrite,
        int32_t antiAliasing, bool randomWrite, int32_t memoryless, bool dynamicScale);
    void AddGetTemporaryRTArray(int32_t nameID, int32_t width, int32_t height, int32_t slices, int32_t format, int32_t depthBits, int32_t filter,
        int32_t readWrite, int32_t antiAliasing, bool randomWrite, bool dynamicScale);
    void AddGetTemporaryRTWithDescriptor(int32_t nameID, const int32_t descriptor[12], int32_t filter);
    void AddReleaseTemporaryRT(int32_t nameID);
    void AddSetGlobalFloat(int32_t nameID, float value);
    void AddSetGlobalVector(int32_t nameID, const float value[4]);
    void AddSetGlobalMatrix(int32_t nameID, const float value[16]);
    void AddSetGlobalTexture(int32_t nameID, const CommandBufferTarget& target);
    void AddSetGlobalBuffer(int32_t nameID, int32_t bufferHandle);
    // Kinds 27 to 29: count elements of 1, 4 or 16 floats.
    void AddSetGlobalArray(RenderCommandType kind, int32_t nameID, const float* values, int32_t count);
    void AddSetShaderKeyword(int32_t keywordIndex, bool enable);
    // Null for a matrix not set.
    void AddSetViewProjectionMatrices(const Matrix4x4f* view, const Matrix4x4f* projection);
    void AddSetGlobalDepthBias(float bias, float slopeBias);
    void AddSetShadowSamplingMode(const CommandBufferTarget& target, int32_t mode);
    void AddIssuePluginEvent(void* callback, int32_t eventID);
    void AddBeginSample(void* sample);
    void AddEndSample(void* sample);
    // The buffer takes its own reference to the fence; a null fence records nothing.
    void AddCreateGPUFence(GPUFence* fence, int32_t stage);
    void AddWaitOnGPUFence(GPUFence* fence, int32_t stage);
    // The render texture's instance id.
    void AddGenerateMips(int32_t textureID);
    void AddIssuePluginEventAndData(void* callback, int32_t eventID, void* data);
    void AddIssuePluginCustomBlit(void* callback, int32_t command, const CommandBufferTarget& source, const CommandBufferTarget& destination,
        int32_t userData, int32_t userFlags);
    void AddIssuePluginCustomTextureUpdate(void* callback, int32_t textureID, int32_t userData);

    // Property blocks of recorded draws: a copy of the block (later changes of the
    // script's block do not reach the command) or a new empty sheet, held by the
    // buffer; the index the command stores. No block gives -1.
    int32_t AddPropertySheet(const ShaderPropertySheet* block);
    int32_t AddEmptyPropertySheet();
    ShaderPropertySheet* GetPropertySheet(int32_t index) const { return m_Sheets[size_t(index)]; }
    size_t GetPropertySheetCount() const { return m_Sheets.size(); }
    size_t GetFenceCount() const { return m_Fences.size(); }
    const dynamic_array<DrawCommandRecord>& GetDrawRecords() const { return m_DrawRecords; }
    const dynamic_array<int32_t>& GetTextureIDs() const { return m_TextureIDs; }
    const dynamic_array<int32_t>& GetMaterialIDs() const { return m_MaterialIDs; }
    const dynamic_array<int32_t>& GetRenderTargetIDs() const { return m_RenderTargetIDs; }

    // Empties the stream (its capacity stays) and the recording lists, and drops the
    // property sheets and fences; the name and the temporary list stay.
    void Clear();
    // Drops the fence references (Clear and destruction; an execution keeps them, so
    // a buffer run again waits on live fences).
    void ReleaseGPUFences();

    // Runs the stream on the calling thread's device (main thread): resolves the
    // lists, makes render nodes for the draws in `queue`, runs every command and,
    // unless keepState, restores targets, matrices, depth bias and the context's
    // flag. Temporaries go to `outsideTemps` when given, else to the buffer's own
    // list. Queue 3 is the graphics queue; another value an async-compute queue.
    // `cameraTarget` replaces the camera's target texture (built-in type 2).
    void Execute(ShaderPassContext& context, RenderNodeQueue& queue, bool keepState, dynamic_array<TempRTPair>* outsideTemps,
        int32_t queueType, RenderTexture* cameraTarget);
    // Drops what an execution acquired: the own temporaries, the material data
    // references, the draw nodes and shaders.
    void ReleaseAfterExecution();

    // The temporaries of the running execution (errors when the buffer is not running).
    TempRTPair* FindTempRTPair(int32_t nameID);
    RenderTexture* FindTempRT(int32_t nameID);
    int32_t FindTempRTIndex(int32_t nameID);
    // Resolves a target word pair; `inOut` holds the slot's object on entry.
    bool ResolveRenderTarget(int32_t type, int32_t nameID, const char* purpose, RenderTexture*& inOut);
    // The texture of the identifier's instance id, else its built-in or temporary target.
    Object* ResolveTextureArgument(const CommandBufferTarget& target, const char* purpose);

    int32_t GetQueueType() const { return m_QueueType; }
    void SetQueueType(int32_t queue) { m_QueueType = queue; }
    const dynamic_array<TempRTPair>& GetOwnTempRTs() const { return m_OwnTempRTs; }

private:
    explicit CommandBuffer(MemoryLabel label);
    ~CommandBuffer();

    // The type word, then a zeroed payload of `size` bytes at `alignment`.
    void* AppendCommand(RenderCommandType kind, size_t size, size_t alignment = 4);
    // A command whose payload is the record as it is.
    template<class Payload>
    void AppendPayload(RenderCommandType kind, const Payload& payload, size_t alignment = 4)
    {
        if (void* at = AppendCommand(kind, sizeof(payload), alignment))
            std::memcpy(at, &payload, sizeof(payload));
    }
    // Both procedural draws: the last counts are the vertex and instance counts, or the
    // arguments buffer and its offset.
    void AddProceduralDraw(RenderCommandType kind, const Matrix4x4f& matrix, int32_t materialID, int32_t pass, int32_t topology,
        int32_t vertexCountOrBuffer, int32_t instanceCountOrOffset, const ShaderPropertySheet* properties);
    int32_t AddMaterialSlot(int32_t materialID);
    int32_t AddTextureSlot(int32_t textureID);
    int32_t AddRenderTargetSlot(int32_t targetID);
    int32_t AddDrawRecord(int32_t rendererID, int32_t meshID, int32_t materialSlot, int32_t flags);
    void AddFenceCommand(RenderCommandType kind, GPUFence* fence, int32_t stage);
    void AddTemporaryRT(int32_t nameID, const int32_t descriptor[12], int32_t filter, bool vrUsageFromDevice);

    // Execution steps (CommandBufferExecute.cpp).
    void ResolveObjects();
    void PrepareDrawNodes(RenderNodeQueue& queue);
    void ExecuteCommand(const RenderCommandView& command, CommandBufferExecution& state);

    MemoryLabel m_Label;
    std::atomic<int32_t> m_RefCount{1};
    // The recorded commands: 256 bytes to start, growing by 8192.
    GrowableBuffer m_Stream;
    dynamic_array<ShaderPropertySheet*> m_Sheets;
    dynamic_array<MaterialSharedState*> m_MaterialData;
    RenderTexture* m_BuiltinTargets[20] = {};
    dynamic_array<TempRTPair> m_OwnTempRTs;
    dynamic_array<TempRTPair>* m_ActiveTempRTs = nullptr;
    dynamic_array<DrawCommandRecord> m_DrawRecords;
    dynamic_array<int32_t> m_DrawNodes;
    dynamic_array<int32_t> m_TextureIDs;
    dynamic_array<Object*> m_Textures;
    dynamic_array<int32_t> m_MaterialIDs;
    dynamic_array<Material*> m_Materials;
    dynamic_array<Shader*> m_Shaders;
    dynamic_array<int32_t> m_RenderTargetIDs;
    dynamic_array<Object*> m_RenderTargets;
    EngineString m_Name;
    dynamic_array<GPUFence*> m_Fences;
    int32_t m_QueueType = 0;
};

inline bool ReadRenderCommand(const uint8_t* stream, size_t used, size_t position, RenderCommandView& out)
{
    if (position > used || used - position < sizeof(int32_t))
        return false;
    __builtin_memcpy(&out.kind, stream + position, sizeof(int32_t));
    if (out.kind < 0 || out.kind >= kRenderCommandTypeCount)
    {
        out.payload = nullptr;
        out.payloadSize = 0;
        out.next = used;
        return true;
    }
    const RenderCommandInfo info = kRenderCommandInfo[out.kind];
    const size_t start = RenderCommandRoundUp(position + sizeof(int32_t), info.alignment);
    size_t size = info.size;
    if (start > used || used - start < size)
        return false;
    size_t end = start + RenderCommandRoundUp(size, info.alignment);
    if (out.kind == int32_t(RenderCommandType::SetComputeParam))
    {
        int32_t byteCount;
        __builtin_memcpy(&byteCount, stream + start + 8, sizeof(byteCount));
        if (byteCount < 0 || size_t(byteCount) > used - start - size)
            return false;
        size += size_t(byteCount);
        end = start + size;
    }
    else if (const size_t element = RenderCommandArrayElementSize(out.kind))
    {
        int32_t count;
        __builtin_memcpy(&count, stream + start + 4, sizeof(count));
        if (count < 0 || size_t(count) > (used - start - size) / element)
            return false;
        size += size_t(count) * element;
        end = start + size;
    }
    out.payload = stream + start;
    out.payloadSize = size;
    out.next = RenderCommandRoundUp(end, 4);
    return true;
}
