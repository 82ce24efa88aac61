#include "Runtime/asset-bundles/AssetBundleRequest.h"

#include "Runtime/asset-bundles/AssetBundleManager.h"

AssetBundleRequest::AssetBundleRequest()
    : m_RequestedIDs(kMemDynamicArray)
{
    GetAssetBundleManager().AddAssetBundleRequest(this);
}

AssetBundleRequest::~AssetBundleRequest()
{
    GetAssetBundleManager().RemoveAssetBundleRequest(this);
}

void AssetBundleRequest::SetRequestedInstanceIDs(const dynamic_array<int32_t>& ids)
{
    MutexAutoLock lock(m_Mutex);
    m_RequestedIDs.assign(ids.begin(), ids.end());
}

void AssetBundleRequest::CopyRequestedInstanceIDs(dynamic_array<int32_t>& out)
{
    MutexAutoLock lock(m_Mutex);
    out.insert(out.end(), m_RequestedIDs.begin(), m_RequestedIDs.end());
}
