#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

// What the client hands out for a render state: the description (first, as the state
// objects of the back ends begin) and the back end's state object, filled at once on the
// forward path or by the worker when it runs the creating command.
struct ClientBlendState : DeviceBlendState
{
    const DeviceBlendState* realState;
};
struct ClientDepthState : DeviceDepthState
{
    const DeviceDepthState* realState;
};
struct ClientStencilState : DeviceStencilState
{
    const DeviceStencilState* realState;
};
struct ClientRasterState : DeviceRasterState
{
    const DeviceRasterState* realState;
};

// A description read as unsigned words, ordered from the last word to the first; bytes
// the description does not fill (padding) are zero, so equal descriptions are one key.
template<typename Description, typename Word, size_t Count, size_t Bytes = sizeof(Description)>
struct StateKey
{
    static_assert(Bytes <= sizeof(Word) * Count, "the words hold the description");
    Word words[Count] = {};

    explicit StateKey(const Description& description) { memcpy(words, &description, Bytes); }
    bool operator<(const StateKey& other) const
    {
        for (size_t i = Count; i-- > 0;)
            if (words[i] != other.words[i])
                return words[i] < other.words[i];
        return false;
    }
};

// The client's four state caches. Records live in the map nodes: their addresses stay
// fixed until the client goes. Used by the thread that drives the client only.
struct ClientStateCaches
{
    std::map<StateKey<GfxBlendState, uint32_t, 17>, ClientBlendState> blend;
    std::map<StateKey<GfxDepthState, uint16_t, 1>, ClientDepthState> depth;
    std::map<StateKey<GfxStencilState, uint32_t, 3>, ClientStencilState> stencil;
    // The raster description's last three bytes are padding.
    std::map<StateKey<GfxRasterState, uint64_t, 2, offsetof(GfxRasterState, depthClip) + 1>, ClientRasterState> raster;
};

static_assert(sizeof(GfxBlendState) == 68, "the blend description is 68 bytes");
static_assert(sizeof(GfxDepthState) == 2, "the depth description is 2 bytes");
static_assert(sizeof(GfxStencilState) == 12, "the stencil description is 12 bytes");
static_assert(sizeof(GfxRasterState) == 16, "the raster description is 16 bytes");

// What the client hands out for a device buffer: the description (in the base), the
// staging block a BeginBufferWrite handed out while recording, and the back end's
// buffer, made at once on the forward path or by the worker when it runs the creating
// command. Allocated under "GfxThread"; the worker frees a record deleted while
// recording after it deleted the back end's buffer.
class ClientGfxBuffer : public GfxBuffer
{
public:
    explicit ClientGfxBuffer(const GfxBufferDesc& desc) : GfxBuffer(desc) {}

    void* staging = nullptr;
    uint64_t stagingOffset = 0;
    uint64_t stagingSize = 0;
    GfxBuffer* realBuffer = nullptr;
};

// The back end's buffer behind a client buffer; null for null.
inline GfxBuffer* RealBufferOf(const GfxBuffer* buffer)
{
    return buffer != nullptr ? static_cast<const ClientGfxBuffer*>(buffer)->realBuffer : nullptr;
}

struct GPUSkinningInfo;

// What the client hands out for a GPU skinning record (as a GPUSkinningInfo pointer):
// a 32-bit value and the back end's record, null until the forward path or the worker
// made it (the devices of this player answer null). Allocated under "GfxThread".
struct ClientGPUSkinningInfo
{
    uint32_t value = 0;
    GPUSkinningInfo* realInfo = nullptr;
};

inline ClientGPUSkinningInfo* AsClientSkinningInfo(GPUSkinningInfo* info)
{
    return reinterpret_cast<ClientGPUSkinningInfo*>(info);
}

// The back end's record behind a client skinning record; null for null.
inline GPUSkinningInfo* RealSkinningInfoOf(GPUSkinningInfo* info)
{
    return info != nullptr ? AsClientSkinningInfo(info)->realInfo : nullptr;
}

struct ComputeProgram;

// What the client hands out for a compute program (as a ComputeProgram pointer): one
// cell holding the back end's program, filled at once on the forward path or by the
// worker when it runs the creating command. Allocated under "GfxThread".
struct ClientComputeProgramCell
{
    ComputeProgram* realProgram = nullptr;
};

inline ClientComputeProgramCell* AsComputeProgramCell(ComputeProgram* program)
{
    return reinterpret_cast<ClientComputeProgramCell*>(program);
}

// The back end's program behind a client cell; null for null.
inline ComputeProgram* RealComputeProgramOf(ComputeProgram* program)
{
    return program != nullptr ? AsComputeProgramCell(program)->realProgram : nullptr;
}
