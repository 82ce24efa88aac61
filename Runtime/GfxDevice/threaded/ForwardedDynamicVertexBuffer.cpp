/*
 * Runs each public operation of the client's dynamic vertex buffer on the real device's own
 * buffer. The methods wrap their arguments in a lambda and pass it to OnRealBuffer, which takes
 * ownership of the real device where needed, fetches the buffer, calls the lambda and gives
 * ownership back. Chunk handles and their contents therefore belong to the real buffer, and this
 * class keeps nothing but the client reference. Each bracket can cost two waits for the worker,
 * one on either side of the call.
 */
#include "Runtime/GfxDevice/threaded/ForwardedDynamicVertexBuffer.h"

#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <type_traits>

ForwardedDynamicVertexBuffer::ForwardedDynamicVertexBuffer(GfxDeviceClient& client)
    : m_Client(client)
{
    // The real buffer is made now, on this (the client's) thread, so that both number
    // their chunks from the same counters.
    OnRealBuffer([](DynamicVertexBuffer&) {});
}

template<typename Function>
auto ForwardedDynamicVertexBuffer::OnRealBuffer(Function function) -> decltype(function(*static_cast<DynamicVertexBuffer*>(nullptr)))
{
    typedef decltype(function(*static_cast<DynamicVertexBuffer*>(nullptr))) Result;
    GfxDevice* real = m_Client.GetRealDevice();
    // An unthreaded client has no worker to take the device from, and a secondary client does not
    // take it here.
    const bool bracket = m_Client.IsThreaded() && !m_Client.IsSecondary();
    if (bracket)
        m_Client.AcquireThreadOwnership();
    // Fetched inside the bracket, because this already calls into the real device.
    DynamicVertexBuffer* buffer = real != nullptr ? real->GetDynamicVertexBuffer() : nullptr;
    if constexpr (std::is_void_v<Result>)
    {
        if (buffer != nullptr)
            function(*buffer);
        if (bracket)
            m_Client.ReleaseThreadOwnership();
    }
    else
    {
        // Value-initialised, so without a real buffer GetChunk answers false and GetChunkInfo
        // answers null.
        Result result{};
        if (buffer != nullptr)
            result = function(*buffer);
        if (bracket)
            m_Client.ReleaseThreadOwnership();
        return result;
    }
}

bool ForwardedDynamicVertexBuffer::GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t indexStride, uint32_t indexCount,
    int topology, ChunkHandle& handle)
{
    return OnRealBuffer([&](DynamicVertexBuffer& buffer) {
        return buffer.GetChunk(vertexStride, vertexCount, indexStride, indexCount, topology, handle);
    });
}

void ForwardedDynamicVertexBuffer::ReleaseChunk(ChunkHandle& handle, uint32_t vertexCount, uint32_t indexCount)
{
    OnRealBuffer([&](DynamicVertexBuffer& buffer) { buffer.ReleaseChunk(handle, vertexCount, indexCount); });
}

void ForwardedDynamicVertexBuffer::DrawChunk(const ChunkHandle& handle, uint32_t shaderChannels, uint32_t availableChannels,
    VertexDeclaration* declaration, const ChunkSubset* subsets, int subsetCount)
{
    OnRealBuffer([&](DynamicVertexBuffer& buffer) {
        // Declarations made on this thread are the client's: the real buffer draws with
        // the real device's declaration of the same layout.
        VertexDeclaration* realDeclaration = nullptr;
        GfxDevice* real = m_Client.GetRealDevice();
        if (declaration != nullptr && real != nullptr)
        {
            ClientVertexDeclaration& record = *static_cast<ClientVertexDeclaration*>(declaration);
            // Looked up on the first draw and kept in the client's record, so later draws with
            // this declaration skip the lookup.
            if (record.realDeclaration == nullptr)
                record.realDeclaration = real->GetVertexDeclaration(record.layout);
            realDeclaration = record.realDeclaration;
        }
        buffer.DrawChunk(handle, shaderChannels, availableChannels, realDeclaration, subsets, subsetCount);
    });
}

void ForwardedDynamicVertexBuffer::ResetForFrame(int32_t finishedFrame)
{
    OnRealBuffer([&](DynamicVertexBuffer& buffer) { buffer.ResetForFrame(finishedFrame); });
}

ChunkInfo* ForwardedDynamicVertexBuffer::GetChunkInfo(const ChunkHandle& handle, bool create)
{
    return OnRealBuffer([&](DynamicVertexBuffer& buffer) { return buffer.GetChunkInfo(handle, create); });
}
