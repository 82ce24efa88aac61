#include "Runtime/GfxDevice/GPUFence.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/memory/locks/AtomicStack.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Answers for the fences a test marks as not passed yet and records the device
// fences it is asked to release.
class FenceDevice : public NullGfxDevice
{
public:
    bool HasGPUFencePassed(void* fence) override
    {
        ++asked;
        return pending.count(fence) == 0;
    }
    // The graphics worker releases fences too.
    void ReleaseGPUFenceObject(void* fence) override
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        released.push_back(fence);
    }
    // Its frames end in the frame step, not in the render stage.
    bool StepsFrameInRender() const override { return false; }

    std::set<void*> pending;
    std::mutex releaseMutex;
    std::vector<void*> released;
    int asked = 0;
};

void* DeviceFence(uintptr_t tag)
{
    return reinterpret_cast<void*>(tag);
}

class GPUFencePoolTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        m_Device = new (MallocWithLabel(sizeof(FenceDevice), 16, kMemGfxDevice)) FenceDevice;
        SetGfxDevice(m_Device);
        SetRealGfxDevice(m_Device);
        CreateGPUFencePool();
    }
    void TearDown() override
    {
        DestroyGPUFencePool();
        GfxDeviceTest::TearDown();
    }

    // A fence the device has issued with that device fence.
    GPUFence* Issue(uintptr_t tag)
    {
        GPUFence* fence = GPUFencePool::CreateFence();
        fence->deviceFence = DeviceFence(tag);
        return fence;
    }

    FenceDevice* m_Device = nullptr;
};
} // namespace

TEST_F(GPUFencePoolTest, ThirtyTwoRecordsAreReadyAndTheThirtyThirdIsNew)
{
    AtomicStack* freeFences = GetGPUFencePool()->freeFences;
    std::set<GPUFence*> seen;
    for (int i = 0; i < kGPUFencePoolInitialSize; ++i)
    {
        EXPECT_FALSE(freeFences->IsEmpty()) << i;
        GPUFence* fence = GPUFencePool::CreateFence();
        EXPECT_EQ(1, fence->GetReferenceCount());
        EXPECT_EQ(1, fence->GetVersion());
        seen.insert(fence);
    }
    EXPECT_EQ(size_t(kGPUFencePoolInitialSize), seen.size());
    EXPECT_TRUE(freeFences->IsEmpty());
    GPUFence* grown = GPUFencePool::CreateFence();
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(0u, seen.count(grown));
    EXPECT_EQ(1, grown->GetReferenceCount());
}

TEST_F(GPUFencePoolTest, PassedFencesComeBackWithARaisedVersionAndPendingOnesAreAskedAgain)
{
    GPUFence* passed = Issue(1);
    GPUFence* waiting = Issue(2);
    GPUFence* passedToo = Issue(3);
    m_Device->pending.insert(DeviceFence(2));

    GPUFencePool::ProcessPending();
    EXPECT_EQ(3, m_Device->asked);
    // Both passed fences drop the pending reference and release their device fence,
    // whatever their place around the one still pending.
    EXPECT_EQ((std::set<void*>{DeviceFence(1), DeviceFence(3)}), std::set<void*>(m_Device->released.begin(), m_Device->released.end()));
    EXPECT_EQ(2, passed->GetVersion());
    EXPECT_EQ(2, passedToo->GetVersion());
    EXPECT_EQ(0, passed->GetReferenceCount());
    EXPECT_EQ(nullptr, passed->deviceFence);
    EXPECT_EQ(1, waiting->GetVersion());
    EXPECT_EQ(1, waiting->GetReferenceCount());

    // A fence made now (on a record given back, which keeps its version) and the
    // one still pending are both asked in the next pass.
    GPUFence* later = Issue(4);
    EXPECT_TRUE(later == passed || later == passedToo);
    m_Device->asked = 0;
    GPUFencePool::ProcessPending();
    EXPECT_EQ(2, m_Device->asked);
    EXPECT_EQ(3, later->GetVersion());
    EXPECT_EQ(1, waiting->GetVersion());

    m_Device->pending.clear();
    GPUFencePool::ProcessPending();
    EXPECT_EQ(2, waiting->GetVersion());
    EXPECT_EQ(0, waiting->GetReferenceCount());

    // Every record is back: the pool hands out its 32 before it grows.
    for (int i = 0; i < kGPUFencePoolInitialSize; ++i)
        GPUFencePool::CreateFence();
    EXPECT_TRUE(GetGPUFencePool()->freeFences->IsEmpty());
}

TEST_F(GPUFencePoolTest, AHeldFencePassesOnceAndReturnsWithItsLastHolder)
{
    GPUFence* fence = Issue(7);
    fence->Retain(); // a command buffer using it
    GPUFencePool::ProcessPending();
    GPUFencePool::ProcessPending();
    EXPECT_EQ(2, fence->GetVersion());
    EXPECT_EQ(1, fence->GetReferenceCount());
    EXPECT_TRUE(m_Device->released.empty());
    EXPECT_TRUE(fence->HasPassed());

    EXPECT_TRUE(fence->Release());
    EXPECT_EQ(std::vector<void*>{DeviceFence(7)}, m_Device->released);
    // It is the next record handed out.
    EXPECT_EQ(fence, GPUFencePool::CreateFence());
}

TEST_F(GPUFencePoolTest, WithoutAPoolThereAreNoFences)
{
    DestroyGPUFencePool();
    EXPECT_EQ(nullptr, GetGPUFencePool());
    EXPECT_EQ(nullptr, GPUFencePool::CreateFence());
    GPUFencePool::ProcessPending();
    EXPECT_EQ(0, m_Device->asked);
    DestroyGPUFencePool();
}

TEST_F(GPUFencePoolTest, DestroyingThePoolLeavesHeldFencesToTheirHolders)
{
    Issue(1);
    GPUFence* pendingHeld = Issue(2);
    pendingHeld->Retain();
    GPUFence* passedHeld = Issue(3);
    passedHeld->Retain();
    m_Device->pending.insert(DeviceFence(2));
    GPUFencePool::ProcessPending();
    Issue(4);
    m_Device->pending.insert(DeviceFence(4));
    ASSERT_EQ(1, passedHeld->GetReferenceCount());
    ASSERT_EQ(2, pendingHeld->GetReferenceCount());

    DestroyGPUFencePool();
    EXPECT_EQ(nullptr, GetGPUFencePool());
    // The pool's reference went with it, so each holder's release is the last one
    // and frees the record (the leak checker of the system-heap run sees the rest).
    EXPECT_TRUE(passedHeld->Release());
    EXPECT_TRUE(pendingHeld->Release());
}

TEST_F(GPUFencePoolTest, TheDevicesWaitAndItsFrameStepRecyclePassedFences)
{
    GPUFence* fence = Issue(1);
    m_Device->SyncPendingJobs();
    EXPECT_EQ(2, fence->GetVersion());
    fence = Issue(2);
    GfxDeviceFrameStep();
    EXPECT_EQ(0, fence->GetReferenceCount());
    EXPECT_EQ((std::vector<void*>{DeviceFence(1), DeviceFence(2)}), m_Device->released);
}

TEST_F(GPUFencePoolTest, AWorkerReleasingFencesWhileTheMainThreadMakesAndRecyclesThemLosesNone)
{
    // Each fence is held by a queued command too, which the worker releases while the
    // main thread keeps making fences and recycling the passed ones.
    constexpr int kFences = 2000;
    std::vector<GPUFence*> queued(kFences);
    std::set<GPUFence*> records;
    for (int i = 0; i < 64; ++i)
    {
        queued[i] = Issue(uintptr_t(i + 1));
        queued[i]->Retain();
        records.insert(queued[i]);
    }
    std::atomic<int> handedOver{64};
    std::thread worker([&] {
        for (int i = 0; i < kFences; ++i)
        {
            while (handedOver.load(std::memory_order_acquire) <= i)
                std::this_thread::yield();
            queued[i]->Release();
        }
    });
    for (int i = 64; i < kFences; ++i)
    {
        queued[i] = Issue(uintptr_t(i + 1));
        queued[i]->Retain();
        records.insert(queued[i]);
        handedOver.store(i + 1, std::memory_order_release);
        if (i % 16 == 0)
            GPUFencePool::ProcessPending();
    }
    worker.join();
    GPUFencePool::ProcessPending();

    // Every record the pool ever handed out is back in the free stack, once.
    std::set<GPUFence*> freed;
    size_t popped = 0;
    while (AtomicLink* link = GetGPUFencePool()->freeFences->Pop())
    {
        freed.insert(static_cast<GPUFence*>(link));
        ++popped;
    }
    EXPECT_EQ(popped, freed.size());
    for (GPUFence* fence : records)
        EXPECT_EQ(1u, freed.count(fence));
    EXPECT_EQ(size_t(kFences), m_Device->released.size());
    // The records go back so that the pool frees them.
    for (GPUFence* fence : freed)
        GetGPUFencePool()->freeFences->Push(fence);
}
