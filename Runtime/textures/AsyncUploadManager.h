#pragma once

// The background upload of texture and mesh data to the device. The upload system
// installs its manager at engine start; until it does the getter answers null and
// every upload is made at once by its caller. Main thread only.
class AsyncUploadManager
{
public:
    virtual ~AsyncUploadManager() = default;
    // Once a frame: the current quality level's upload time slice and buffer size go
    // to the device.
    virtual void ApplyQualitySettings() = 0;
};

AsyncUploadManager* GetAsyncUploadManagerPtr();
// Does not take ownership; null removes the manager.
void SetAsyncUploadManager(AsyncUploadManager* manager);
