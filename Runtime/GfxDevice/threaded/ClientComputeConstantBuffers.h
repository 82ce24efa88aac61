#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

// A compute constant buffer made through a client: the back end's buffer (0 until the
// forward path or the worker fills it) and the size it was asked for. The engine
// keeps a buffer id the client issued; the cell is what travels in the commands, so
// the client never waits for the back end's id.
struct alignas(16) ClientComputeConstantBuffer
{
    ComputeBufferID realBuffer = 0;
    uint32_t size = 0;
};

// The ids the clients handed out for their cells, one table for every client of the
// process (a pooled client on a job thread may name the main client's buffers).
// Any thread; the table locks.
//
// Allocates a cell (label "GfxThread") under a fresh compute buffer id.
ComputeBufferID AddClientComputeConstantBuffer(uint32_t size, ClientComputeConstantBuffer** outCell);
// The cell of an id the clients issued; null for 0 and for an id they did not issue.
ClientComputeConstantBuffer* FindClientComputeConstantBuffer(ComputeBufferID id);
// The cells of count ids at once (one lock for a whole call's buffers).
void FindClientComputeConstantBuffers(int count, const ComputeBufferID* ids, ClientComputeConstantBuffer** outCells);
// Takes the id out of the table and hands its cell to the caller, who frees it with
// FreeClientComputeConstantBuffer once nothing uses it any more (the worker, after
// the commands recorded before). Null for an id not in the table.
ClientComputeConstantBuffer* TakeClientComputeConstantBuffer(ComputeBufferID id);
void FreeClientComputeConstantBuffer(ClientComputeConstantBuffer* cell);
// The back end's buffer behind a client id, 0 without a cell.
inline ComputeBufferID RealComputeConstantBufferOf(const ClientComputeConstantBuffer* cell)
{
    return cell != nullptr ? cell->realBuffer : 0;
}
size_t GetClientComputeConstantBufferCount();
