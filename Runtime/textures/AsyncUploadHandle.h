#pragma once

#include <cstdint>

struct AsyncUploadRequest;

// A streamed upload's request and the sequence it had when queued: complete once
// the request's sequence has moved on (AsyncUploadManager::IsUploadComplete).
struct AsyncUploadHandle
{
    AsyncUploadRequest* request = nullptr;
    uint32_t sequence = 0;

    bool IsEmpty() const { return request == nullptr; }
};
