/*
 * Checks that the bone matrix holder keeps one buffer sized to the bone count, writes each pose
 * into it and gives the pose back. The test's own pose record is reached through a table of
 * callbacks, which count the fetches and returns. A logging device writes down buffer creation,
 * writes and deletion, so the final comparison checks their order as well as their number.
 */
#include "Runtime/GfxDevice/BoneMatrixBuffer.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace
{
// Stands for the skinned-mesh code's skinning record: a bone count and its matrices.
struct StandInPose
{
    int32_t boneCount;
    // Room for at most three bones, with 16 floats or 64 bytes each; boneCount must not exceed
    // that.
    float matrices[3][16];
    int waits = 0;
    int releases = 0;
};

// The callbacks give the bone count, the matrices and the return of the record, in that order.
// Each casts the opaque pointer back to StandInPose, so only addresses of that type may be passed
// in.
const GfxSkinningRecordAccess s_StandInPoseAccess = {
    [](const SkinningData* record) { return reinterpret_cast<const StandInPose*>(record)->boneCount; },
    [](SkinningData* record) -> const void* {
        StandInPose* pose = reinterpret_cast<StandInPose*>(record);
        ++pose->waits;
        return pose->matrices;
    },
    [](SkinningData* record) { ++reinterpret_cast<StandInPose*>(record)->releases; },
};

// Logs buffer creation and deletion and the compute-buffer writes; the pose upload is
// the base's.
class BoneBufferDevice : public NullGfxDevice
{
public:
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override
    {
        log.push_back("create " + std::to_string(desc.size) + " target " + std::to_string(desc.target) + " stride " +
            std::to_string(desc.stride) + (desc.computeBufferID != 0 ? " with id" : " without id"));
        return NullGfxDevice::CreateBuffer(desc, initialData);
    }
    // The size is logged first, because the buffer can no longer be asked once the base has
    // deleted it.
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        log.push_back("delete " + std::to_string(buffer->GetDesc().size));
        NullGfxDevice::DeleteBuffer(buffer);
    }
    // Logs the first float as well, which tells the poses apart. The data must therefore hold at
    // least one float.
    void SetComputeBufferData(ComputeBufferID buffer, const void* data, size_t size, size_t offset) override
    {
        log.push_back("write " + std::to_string(size) + " at " + std::to_string(offset) + (buffer != 0 ? " into the id" : " into 0") +
            " first " + std::to_string(static_cast<const float*>(data)[0]));
    }
    std::vector<std::string> log;
};

class BoneMatrixBufferTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        m_Device = new (MallocWithLabel(sizeof(BoneBufferDevice), 32, kMemGfxDevice)) BoneBufferDevice;
        SetGfxDevice(m_Device);
        SetRealGfxDevice(m_Device);
        SetGfxSkinningRecordAccess(&s_StandInPoseAccess);
    }
    // The callback table is unregistered before the base takes down the rest.
    void TearDown() override
    {
        SetGfxSkinningRecordAccess(nullptr);
        GfxDeviceTest::TearDown();
    }
    BoneBufferDevice* m_Device = nullptr;
};
} // namespace

TEST_F(BoneMatrixBufferTest, TheBufferFollowsTheBoneCountAndEachPoseIsWrittenOnceWrittenAndGivenBack)
{
    // The first matrix element marks the pose: 7 for three bones, 9 for two.
    StandInPose three{3, {{7}, {}, {}}};
    StandInPose two{2, {{9}, {}, {}}};
    SkinningData* const threeBones = reinterpret_cast<SkinningData*>(&three);
    SkinningData* const twoBones = reinterpret_cast<SkinningData*>(&two);
    BoneMatrixBuffer holder;
    holder.Release();
    EXPECT_TRUE(m_Device->log.empty()) << "releasing an empty holder does nothing";
    holder.Update(threeBones);
    // The bone count is unchanged, so this update writes again into the same buffer and creates
    // none.
    holder.Update(threeBones);
    // Fewer bones also replace the buffer: 3 * 64 = 192 bytes give way to 2 * 64 = 128.
    holder.Update(twoBones);
    holder.Release();
    // The holder is already empty, so the log must not show a second deletion.
    holder.Release();
    const std::vector<std::string> expected = {
        "create 192 target 4 stride 64 with id",
        "write 192 at 0 into the id first 7.000000",
        "write 192 at 0 into the id first 7.000000",
        // The old buffer goes before the new one is made.
        "delete 192",
        "create 128 target 4 stride 64 with id",
        "write 128 at 0 into the id first 9.000000",
        "delete 128",
    };
    EXPECT_EQ(expected, m_Device->log);
    EXPECT_EQ(nullptr, holder.GetBuffer());
    // Two updates with this pose mean two fetches and two returns: a record is given back after
    // each update, even when the buffer is reused.
    EXPECT_EQ(2, three.waits);
    EXPECT_EQ(2, three.releases);
    EXPECT_EQ(1, two.releases);
}
