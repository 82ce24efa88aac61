/*
 * Hands GPU program creation over to the thread that has the device: a request is hung on data
 * slot 0 of a queue node, and the serving side takes nodes off and makes the device call for each.
 * A node is freed by whoever dequeues it, a request by its requester once done is signalled. Only
 * the source is copied; args and result point at the requester's memory and must stay valid until
 * then.
 */
#include "Runtime/GfxDevice/threaded/GpuProgramRequests.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/AtomicQueue.h"

#include <new>

void CreateGpuProgramRequestQueue(AtomicQueue*& outQueue)
{
    outQueue = CreateAtomicQueue(kMemThread);
}

void DestroyGpuProgramRequestQueue(AtomicQueue* queue)
{
    if (queue == nullptr)
        return;
    while (AtomicNode* node = queue->Dequeue())
        FreeWithLabel(node, kMemThread);
    DestroyAtomicQueue(queue, kMemThread);
}

GpuProgramCreateRequest* QueueGpuProgramCreateRequest(AtomicQueue* queue, int32_t programType,
    const dynamic_array<uint8_t>& source, CreateGpuProgramArgs* args, GpuProgram** result)
{
    void* memory = MallocWithLabel(sizeof(GpuProgramCreateRequest), 16, kMemTempJobAlloc);
    GpuProgramCreateRequest* request = new (memory) GpuProgramCreateRequest();
    request->programType = programType;
    request->source.assign(source.begin(), source.end());
    request->args = args;
    request->result = result;
    AtomicNode* node = new (MallocWithLabel(sizeof(AtomicNode), 16, kMemThread)) AtomicNode();
    node->SetData(0, uint64_t(reinterpret_cast<uintptr_t>(request)));
    queue->Enqueue(node);
    return request;
}

void FreeGpuProgramCreateRequest(GpuProgramCreateRequest* request)
{
    if (request == nullptr)
        return;
    request->~GpuProgramCreateRequest();
    FreeWithLabel(request, kMemTempJobAlloc);
}

void ServeGpuProgramCreateRequests(AtomicQueue* queue, GfxDevice& device)
{
    if (queue == nullptr)
        return;
    while (AtomicNode* node = queue->Dequeue())
    {
        GpuProgramCreateRequest* request = reinterpret_cast<GpuProgramCreateRequest*>(uintptr_t(node->GetData(0)));
        FreeWithLabel(node, kMemThread);
        *request->result = device.CreateGpuProgram(request->programType, request->source, *request->args);
        // The last touch of the request: the requester may free it on waking, so the result has to
        // be stored before.
        request->done.Signal();
    }
}
