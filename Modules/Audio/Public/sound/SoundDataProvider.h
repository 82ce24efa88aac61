#pragma once

#include <cstdint>

// Encoded sound bytes that an engine object holds, possibly still arriving (a web
// download): the kit reads them through the download-stream file callbacks
// (DownloadStreamFileCallbacks.h), which get the provider in place of a file name.
//
// Reference-counted: a holder takes its own reference with AddRef and gives it up with
// Release, from any thread. GetSize, GetData and GetAvailable are read between Lock and
// Unlock, during which the bytes up to GetAvailable stay where GetData points.
class SoundDataProvider
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Whether every byte has arrived.
    virtual bool IsDone() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // The total size in bytes: the announced size while bytes arrive, then the received.
    virtual uint64_t GetSize() = 0;
    virtual const uint8_t* GetData() = 0;
    // The number of bytes held now.
    virtual uint64_t GetAvailable() = 0;
    // The share received, 0 to 1 (0 while the size is unknown).
    virtual float GetProgress()
    {
        const uint64_t size = GetSize();
        return size > 0 ? float(double(GetAvailable()) / double(size)) : 0.0f;
    }
    // Seconds until every byte has arrived; negative while no estimate exists.
    virtual double GetEstimatedTimeRemaining() { return IsDone() ? 0.0 : -1.0; }

protected:
    virtual ~SoundDataProvider() = default;
};
