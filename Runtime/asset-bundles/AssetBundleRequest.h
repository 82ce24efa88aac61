#pragma once

#include "Runtime/threads/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// An asynchronous asset request of a bundle, as far as the bundle manager sees it:
// the instance ids it is about to load, which the collection of unused assets keeps
// alive while the request runs. Registered with the manager for its whole life.
// The ids are set on the preload thread and copied from any thread, under the
// request's own mutex.
class AssetBundleRequest
{
public:
    AssetBundleRequest();
    ~AssetBundleRequest();
    AssetBundleRequest(const AssetBundleRequest&) = delete;
    AssetBundleRequest& operator=(const AssetBundleRequest&) = delete;

    void SetRequestedInstanceIDs(const dynamic_array<int32_t>& ids);
    // Appends a copy of the ids; the output is not cleared.
    void CopyRequestedInstanceIDs(dynamic_array<int32_t>& out);

private:
    Mutex m_Mutex;
    dynamic_array<int32_t> m_RequestedIDs;
};
