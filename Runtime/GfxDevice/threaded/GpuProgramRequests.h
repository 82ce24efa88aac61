#pragma once

#include "Runtime/threads/Semaphore.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AtomicQueue;
class GfxDevice;
class GpuProgram;
struct CreateGpuProgramArgs;

// A GPU program asked for by a thread that does not own the real device. The device's
// owner creates it and posts the semaphore; the requester then frees the request.
struct GpuProgramCreateRequest
{
    int32_t programType = 0;
    dynamic_array<uint8_t> source;
    CreateGpuProgramArgs* args = nullptr;
    GpuProgram** result = nullptr;
    Semaphore done;
};

void CreateGpuProgramRequestQueue(AtomicQueue*& outQueue);
void DestroyGpuProgramRequestQueue(AtomicQueue* queue);
// Copies the source; the caller waits on the request's semaphore, then frees it
// with FreeGpuProgramCreateRequest.
GpuProgramCreateRequest* QueueGpuProgramCreateRequest(AtomicQueue* queue, int32_t programType,
    const dynamic_array<uint8_t>& source, CreateGpuProgramArgs* args, GpuProgram** result);
void FreeGpuProgramCreateRequest(GpuProgramCreateRequest* request);
// Creates every queued program with the device, in request order, waking each requester.
void ServeGpuProgramCreateRequests(AtomicQueue* queue, GfxDevice& device);
