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
// Logs buffer creation and deletion and the poses it is handed (each given back).
class BoneBufferDevice : public NullGfxDevice
{
public:
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc, const void* initialData) override
    {
        log.push_back("create " + std::to_string(desc.size) + " target " + std::to_string(desc.target) + " stride " +
            std::to_string(desc.stride) + (desc.computeBufferID != 0 ? " with id" : " without id"));
        return NullGfxDevice::CreateBuffer(desc, initialData);
    }
    void DeleteBuffer(GfxBuffer* buffer) override
    {
        log.push_back("delete " + std::to_string(buffer->GetDesc().size));
        NullGfxDevice::DeleteBuffer(buffer);
    }
    void UpdateSkinBonePoses(GfxBuffer* buffer, SkinningData* record) override
    {
        log.push_back("poses into " + std::to_string(buffer->GetDesc().size) + (record == kPose ? " of the record" : " of another"));
        ReleaseGfxSkinningRecord(record);
    }
    static inline SkinningData* const kPose = reinterpret_cast<SkinningData*>(uintptr_t(0x40));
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
    }
    BoneBufferDevice* m_Device = nullptr;
};
} // namespace

TEST_F(BoneMatrixBufferTest, TheBufferFollowsTheBoneCountAndEachUpdateHandsThePoseToTheDevice)
{
    BoneMatrixBuffer holder;
    holder.Release();
    EXPECT_TRUE(m_Device->log.empty()) << "releasing an empty holder does nothing";
    holder.Update(BoneBufferDevice::kPose, 3);
    holder.Update(BoneBufferDevice::kPose, 3);
    holder.Update(BoneBufferDevice::kPose, 2);
    holder.Release();
    holder.Release();
    const std::vector<std::string> expected = {
        "create 192 target 4 stride 64 with id",
        "poses into 192 of the record",
        "poses into 192 of the record",
        // The old buffer goes before the new one is made.
        "delete 192",
        "create 128 target 4 stride 64 with id",
        "poses into 128 of the record",
        "delete 128",
    };
    EXPECT_EQ(expected, m_Device->log);
    EXPECT_EQ(nullptr, holder.GetBuffer());
}
