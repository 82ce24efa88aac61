#pragma once

#include <cstdint>

class GfxBuffer;
struct SkinningData;

// The device buffer holding one GPU-skinned renderer's bone matrices (64 bytes each)
// for the compute form of skinning. Made on the first update, made again when the bone
// count changes, deleted by Release. Main thread.
class BoneMatrixBuffer
{
public:
    BoneMatrixBuffer() = default;
    BoneMatrixBuffer(const BoneMatrixBuffer&) = delete;
    BoneMatrixBuffer& operator=(const BoneMatrixBuffer&) = delete;

    // Fits the buffer to the record's bone count, then hands the record's pose to the
    // calling thread's device (UpdateSkinBonePoses), which takes over the caller's
    // reference. Without a device the reference is given back at once.
    void Update(SkinningData* record);
    // Deletes the buffer, if any.
    void Release();

    GfxBuffer* GetBuffer() const { return m_Buffer; }
    int32_t GetBoneCount() const { return m_BoneCount; }

private:
    int32_t m_BoneCount = 0;
    GfxBuffer* m_Buffer = nullptr;
};
