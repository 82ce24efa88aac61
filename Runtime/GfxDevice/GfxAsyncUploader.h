#pragma once

#include <cstdint>

class GfxDevice;
struct AsyncUploadRequest;

// The asynchronous texture upload as the device sees it: the device steps it and
// waits for one request. The texture system's upload manager implements it and
// installs itself while it exists. Every operation runs on the thread that executes
// device commands.
class GfxAsyncUploader
{
public:
    // One step: finished reads, uploads within the slice (stopping after the stop
    // texture id), new reads.
    virtual void AsyncResourceUpload(GfxDevice& device, int32_t timeSliceMs, int32_t bufferSizeMB, uint32_t stopTextureID) = 0;
    // Blocks until the oldest read in flight has finished.
    virtual void WaitForCurrentRead() = 0;
    // Whether the request's upload of that sequence has finished.
    virtual bool IsRequestComplete(const AsyncUploadRequest* request, uint32_t sequence) const = 0;

protected:
    ~GfxAsyncUploader() = default;
};

// The installed uploader, or null.
GfxAsyncUploader* GetGfxAsyncUploader();
void SetGfxAsyncUploader(GfxAsyncUploader* uploader);
