#pragma once

#include "Runtime/threads/JobWaitHandle.h"

#include <cstdint>

class GfxBuffer;

// Geometry jobs write vertices and indices on job workers straight into device
// buffers that the device maps for them. The device's thread maps and unmaps; a job
// only writes through the pointers it is given and must check them for null (a buffer
// that could not be mapped).

// What the device writes at the start of a geometry job's data before the job runs.
struct GeometryJobData
{
    void* vertexData;
    void* indexData;
    uint32_t vertexSize;
    uint32_t indexSize;
};

// One geometry job: its fence (from GfxDevice::CreateGeometryJobFence, good for one
// frame), its data (beginning with a GeometryJobData) and the buffer ranges to map.
struct GeometryJobRequest
{
    uint32_t fence = 0;
    void* jobData = nullptr;
    GfxBuffer* vertexBuffer = nullptr;
    uint32_t vertexOffset = 0;
    uint32_t vertexSize = 0;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t indexOffset = 0;
    uint32_t indexSize = 0;
};

// The device's record of one scheduled geometry job, by the fence's index.
struct GeometryJobRecord
{
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    uint32_t vertexBytes = 0;
    uint32_t indexBytes = 0;
    JobWaitHandle fence;
};

// One job of a dynamic-geometry batch: the device fills the two pointers (null for a
// zero count, and for every job when no chunk could be had) before the jobs run.
struct DynamicGeometryJobRecord
{
    void* vertexData = nullptr;
    void* indexData = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t vertexStride = 0;
    uint32_t indexStride = 0;
};

// Where a dynamically batched mesh's vertices come from: positions (three floats) at
// offset 0 of each vertex, the normal and tangent at their offsets (negative: none),
// and the channels copied unchanged as extraBytes of a second strided array.
struct DynamicBatchSource
{
    const uint8_t* vertices = nullptr;
    uint32_t stride = 0;
    int32_t normalOffset = -1;
    int32_t tangentOffset = -1;
    const uint8_t* extra = nullptr;
    uint32_t extraStride = 0;
    uint32_t extraBytes = 0;
};
