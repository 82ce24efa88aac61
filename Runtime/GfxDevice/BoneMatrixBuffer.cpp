/*
 * Keeps a GPU buffer sized to a skinned renderer's bone count and queues the pose upload into it.
 * The buffer is reused while the count stays the same.
 */
#include "Runtime/GfxDevice/BoneMatrixBuffer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"

namespace
{
// What a default compute buffer's description carries as its target.
constexpr int32_t kBoneMatrixBufferTarget = 4;
constexpr uint32_t kBoneMatrixBytes = 64;
}

void BoneMatrixBuffer::Update(SkinningData* record)
{
    // Read first, because both paths below give the record away.
    const int32_t boneCount = GetGfxSkinningBoneCount(record);
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
    {
        ReleaseGfxSkinningRecord(record);
        return;
    }
    if (m_Buffer == nullptr || m_BoneCount != boneCount)
    {
        Release();
        GfxBufferDesc desc;
        // A negative count is treated as zero; 3 bones take 192 bytes.
        desc.size = uint32_t(boneCount > 0 ? boneCount : 0) * kBoneMatrixBytes;
        desc.target = kBoneMatrixBufferTarget;
        desc.stride = kBoneMatrixBytes;
        if (GfxDevice* real = GetRealGfxDeviceUnchecked())
            desc.computeBufferID = uint32_t(real->CreateComputeBufferID());
        m_Buffer = device->CreateBuffer(desc, nullptr);
        m_BoneCount = boneCount;
    }
    device->UpdateSkinBonePoses(m_Buffer, record);
}

void BoneMatrixBuffer::Release()
{
    if (m_Buffer == nullptr)
        return;
    if (GfxDevice* device = GetCurrentOrMainGfxDevice())
        device->DeleteBuffer(m_Buffer);
    // Cleared even when there is no device to delete through, which makes a repeated call harmless
    // and forces the next Update to create a buffer.
    m_Buffer = nullptr;
}
