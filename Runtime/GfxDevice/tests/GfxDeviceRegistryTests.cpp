/*
 * Checks the process-wide tables behind graphics devices: the id counters, the device slot of each
 * thread, the main device and its owner, the resource list, and the creators the factory picks
 * from. This state outlives a single test, so tests compare with values they read first, clear
 * their own logs, and take their hooks and creators out again at the end. Work on other threads is
 * always joined before its results are read. The last test runs in a child process, because it
 * tears down and restarts the runtime's registered state.
 */
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"

#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <thread>
#include <vector>

TEST_F(GfxDeviceTest, RegistryIdsComeFromTwoCountersStartingAtOne)
{
    // Other tests may have taken ids already: each counter moves by one per id.
    const TextureID firstTexture = CreateGlobalTextureID();
    const ComputeBufferID firstBuffer = CreateGlobalComputeBufferID();
    EXPECT_GE(firstTexture, 1);
    EXPECT_GE(firstBuffer, 1);
    EXPECT_EQ(CreateGlobalTextureID(), firstTexture + 1);
    EXPECT_EQ(CreateGlobalComputeBufferID(), firstBuffer + 1);
    EXPECT_EQ(CreateGlobalTextureID(), firstTexture + 2);
}

TEST_F(GfxDeviceTest, RegistryIdsAreUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1000;
    // The outer vector gets its full size before any thread starts, and each thread appends only
    // to its own element, so the lists need no lock. The index is captured by value because the
    // loop goes on changing it.
    std::vector<std::vector<TextureID>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[t].push_back(CreateGlobalTextureID());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<TextureID> all;
    for (const std::vector<TextureID>& some : ids)
        all.insert(all.end(), some.begin(), some.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // After sorting, 4000 ids without duplicates span exactly 3999 when none was skipped. This
    // relies on no other thread taking texture ids meanwhile.
    EXPECT_EQ(all.back() - all.front(), kThreads * kPerThread - 1);
}

TEST(GfxDeviceRegistryTest, RendererNames)
{
    struct Case
    {
        GfxRendererId renderer;
        const char* name;
    };
    // Some ids, such as 3, 15 and 0, give an empty name, while 24 and up and negative ids give the
    // unknown text. The far values 1000 and -1000 check that the look-up does not index outside
    // its range.
    const Case cases[] = {
        {2, "Direct3D 11"}, {4, "Null"}, {8, "OpenGL ES 2"}, {11, "OpenGL ES 3"}, {17, "OpenGL Core"}, {21, "Vulkan"},
        {22, "Nintendo Switch (NVN)"}, {23, "Xbox One D3D12"}, {3, ""}, {15, ""}, {0, ""},
        {24, "Unknown device type"}, {-1, "Unknown device type"}, {-1000, "Unknown device type"}, {1000, "Unknown device type"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetGfxDeviceTypeName(c.renderer), c.name) << c.renderer;
}

TEST_F(GfxDeviceTest, RegistryThreadSlotsAndTheMainDevice)
{
    EXPECT_TRUE(IsRealGfxDeviceThreadOwner());
    EXPECT_FALSE(IsGfxDevice());
    // Destroying with no device set must be harmless; the same is checked again at the end, after
    // the real one is gone.
    DestroyGfxDevice();

    GfxDevice* device = CreateRealGfxDevice(kGfxRendererNull);
    SetGfxDevice(device);
    SetRealGfxDevice(device);
    EXPECT_TRUE(IsGfxDevice());
    EXPECT_EQ(GetGfxDevice(), device);
    EXPECT_TRUE(IsMainGfxDeviceOnThisThread());
    // These start with the opposite of what is expected, so the checks below cannot pass unless
    // the thread wrote its answers.
    GfxDevice* seenOnOtherThread = device;
    GfxDevice* currentOrMain = nullptr;
    bool ownerThere = true;
    std::thread other([&] {
        seenOnOtherThread = GetGfxDevice();
        currentOrMain = GetCurrentOrMainGfxDevice();
        ownerThere = IsRealGfxDeviceThreadOwner();
    });
    other.join();
    // A thread that never set a device has an empty slot of its own, while
    // GetCurrentOrMainGfxDevice falls back to the main device. Setting the main device therefore
    // does not make it current elsewhere.
    EXPECT_EQ(seenOnOtherThread, nullptr);
    EXPECT_EQ(currentOrMain, device);
    EXPECT_FALSE(ownerThere);

    DestroyGfxDevice();
    EXPECT_FALSE(IsGfxDevice());
    EXPECT_EQ(GetGfxDevice(), nullptr);
    EXPECT_EQ(GetRealGfxDevice(), nullptr);
    DestroyGfxDevice();
}

TEST_F(GfxDeviceTest, RegistryLinkingMovesANodeToTheFront)
{
    GfxDevice* device = CreateRealGfxDevice(kGfxRendererNull);
    SetGfxDevice(device);
    GfxResourceListNode a;
    GfxResourceListNode b;
    a.byteSize = 1;
    b.byteSize = 2;
    // The kind decides what is counted: b has kind 1 and is left out, so the totals below come
    // from a alone, one buffer of one byte.
    b.kind = 1;
    GfxDevice::LinkResourceListNode(*device, &a);
    GfxDevice::LinkResourceListNode(*device, &b);
    EXPECT_EQ(a.prev, &b);
    // Linking a node that is already in the list moves it to the front. If it were inserted a
    // second time, the count below would be 2.
    GfxDevice::LinkResourceListNode(*device, &a);
    EXPECT_EQ(b.prev, &a);
    EXPECT_EQ(device->CountGeometryBuffers(), 1);
    EXPECT_EQ(device->GetGeometryBufferMemory(), 1u);
    GfxDevice::UnlinkResourceListNode(&a);
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(a.prev, nullptr);
    // Unlinking a node that is in no list does nothing. Both nodes are locals, so they must be out
    // of the device's list before the test returns.
    GfxDevice::UnlinkResourceListNode(&a);
    GfxDevice::UnlinkResourceListNode(&b);
    EXPECT_EQ(device->CountGeometryBuffers(), 0);
}

// Vulkan (21) has its own tests: it makes a device wherever a driver is installed.
TEST_F(GfxDeviceTest, FactoryCreatesNothingForRenderersWithoutABackEnd)
{
    for (GfxRendererId renderer : {2, 24, -1, 8, 11, 17})
        EXPECT_EQ(CreateRealGfxDevice(renderer), nullptr) << renderer;
}

namespace
{
std::vector<GfxRendererId> s_CreatorCalls;
// The two creators log the id with opposite signs, so the log tells which of them ran and in what
// order.
GfxDevice* CreateNoneFirst(GfxRendererId renderer)
{
    s_CreatorCalls.push_back(renderer);
    return nullptr;
}
GfxDevice* CreateNullSecond(GfxRendererId renderer)
{
    s_CreatorCalls.push_back(-renderer);
    return CreateNullGfxDevice();
}

GfxDevice* s_TornDownBefore = nullptr;
bool s_DeviceWasStillMain = false;
void NoteTeardown(GfxDevice* mainDevice)
{
    s_TornDownBefore = mainDevice;
    // Read while the hook runs, because afterwards the slot is empty and could not show whether
    // the hook came before the device was removed.
    s_DeviceWasStillMain = IsGfxDevice() && GetGfxDevice() == mainDevice;
}
}

TEST_F(GfxDeviceTest, FactoryUsesTheCreatorRegisteredLastForARenderer)
{
    // Renderer 2 has no back end in this player: the test's creators stand in.
    s_CreatorCalls.clear();
    RegisterGfxBackendCreator(2, CreateNoneFirst);
    EXPECT_EQ(CreateRealGfxDevice(2), nullptr);
    RegisterGfxBackendCreator(2, CreateNullSecond);
    GfxDevice* device = CreateRealGfxDevice(2);
    // Stops the test here on null, since the next line dereferences the device.
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetRenderer(), kGfxRendererNull);
    // This device was never handed to the registry, so the test owns it and must free it under its
    // memory label.
    QuarnDelete(device, kMemGfxDevice);
    EXPECT_EQ((std::vector<GfxRendererId>{2, -2}), s_CreatorCalls);
    // A null creator leaves the renderer without a back end again.
    RegisterGfxBackendCreator(2, nullptr);
    EXPECT_EQ(CreateRealGfxDevice(2), nullptr);
    EXPECT_EQ(2u, s_CreatorCalls.size());
}

TEST_F(GfxDeviceTest, TheTeardownHookRunsBeforeTheMainDeviceGoes)
{
    SetGfxDeviceTeardownHook(NoteTeardown);
    s_TornDownBefore = nullptr;
    DestroyGfxDevice();
    // With no main device there is nothing to tear down, so the recorded pointer stays null.
    EXPECT_EQ(s_TornDownBefore, nullptr);

    GfxDevice* device = CreateRealGfxDevice(kGfxRendererNull);
    SetGfxDevice(device);
    DestroyGfxDevice();
    // The device is already destroyed, so its pointer is only compared and never dereferenced.
    EXPECT_EQ(s_TornDownBefore, device);
    EXPECT_TRUE(s_DeviceWasStillMain);
    EXPECT_FALSE(IsGfxDevice());
    SetGfxDeviceTeardownHook(nullptr);
}

TEST_F(GfxDeviceTest, FactoryRecordsTheOwnerEvenWhenCreationFails)
{
    uint64_t workerID = 0;
    // A made-up non-null pointer, never dereferenced: finding null afterwards proves that the
    // factory ran and returned nothing.
    GfxDevice* created = reinterpret_cast<GfxDevice*>(1);
    std::thread worker([&] {
        workerID = GetCurrentGfxThreadID();
        created = CreateRealGfxDevice(24);
    });
    worker.join();
    EXPECT_EQ(created, nullptr);
    // Ownership goes to the thread that called the factory, even though no device came out and
    // that thread has ended. The test's own thread is no longer the owner.
    EXPECT_EQ(GetRealGfxDeviceOwner(), workerID);
    EXPECT_FALSE(IsRealGfxDeviceThreadOwner());
}

// The runtime's start makes the device slot anew: a thread's device from before the
// start is gone, and the new slot takes devices as before.
TEST(GfxDeviceRegistryDeathTest, TheRuntimesStartMakesTheThreadSlotsAnew)
{
    // In this style gtest runs the test binary again for the child, so the cleanup and restart
    // below leave the other tests' state alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells what went wrong: 2 if the slot did not take the device at first, 4 if
    // the old device was still there after the restart, 3 if the new slot was empty but did not
    // take a device. The device is just the address of a static, used as a marker.
    EXPECT_EXIT(
        {
            static int s_Stale = 0;
            GfxDevice* stale = reinterpret_cast<GfxDevice*>(&s_Stale);
            SetGfxDeviceForThread(stale);
            if (GetGfxDevice() != stale)
                std::exit(2);
            // A run's end and the next run's start.
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            GfxDevice* afterStart = GetGfxDevice();
            SetGfxDeviceForThread(stale);
            const bool usable = GetGfxDevice() == stale;
            SetGfxDeviceForThread(nullptr);
            std::exit(afterStart == nullptr && usable ? 0 : (afterStart == nullptr ? 3 : 4));
        },
        ::testing::ExitedWithCode(0), "");
}
