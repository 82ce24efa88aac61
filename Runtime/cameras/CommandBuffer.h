#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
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

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the buffer.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    const EngineString& GetName() const { return m_Name; }
    void SetName(const EngineString& name) { m_Name = name; }
    size_t GetSizeInBytes() const { return m_Stream.size(); }
    const uint8_t* GetStream() const { return m_Stream.data(); }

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
    // Empties the command stream; the buffer stays usable.
    void Clear() { m_Stream.clear(); }

private:
    explicit CommandBuffer(MemoryLabel label);
    ~CommandBuffer() = default;

    MemoryLabel m_Label;
    std::atomic<int32_t> m_RefCount{1};
    dynamic_array<uint8_t> m_Stream;
    EngineString m_Name;
};
