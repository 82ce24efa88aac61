#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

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
