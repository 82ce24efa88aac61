/*
 * Checks that equal channel layouts share one vertex format, and that each format remembers the
 * declarations it got from the current thread's device. Fake devices make the declarations and
 * record the requests, so a cache hit shows up as an unchanged count. The fixture installs such a
 * device and a fixed channel mask before each test and puts the previous ones back afterwards. A
 * test that swaps in its own device has to detach it from the thread before that device is
 * destroyed.
 */
#include "Runtime/meshes/VertexFormats.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclarationCache.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/GfxDevice/DeferredDelete.h"

#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Hands out one distinct declaration per layout and counts the requests.
class DeclarationDevice : public NullGfxDevice
{
public:
    // The device owns what it hands out, so declaration pointers held by a format are valid only
    // as long as the device is.
    ~DeclarationDevice() override
    {
        for (auto& entry : m_Declarations)
            delete entry.second;
    }
    VertexDeclaration* GetVertexDeclaration(const ChannelLayout& layout) override
    {
        // Both the main and the reader thread of the table-growing test have this device
        // installed, so the counter, the last layout and the map change under the lock.
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++requests;
        lastLayout = layout;
        // The raw bytes are the key, so two layouts count as equal only if every byte matches. The
        // tests' layouts start zeroed for that reason.
        std::vector<uint8_t> key(reinterpret_cast<const uint8_t*>(&layout), reinterpret_cast<const uint8_t*>(&layout) + sizeof(layout));
        // A reference into the map: a new key yields a null slot, and assigning through it stores
        // the new declaration without a second look-up.
        VertexDeclaration*& slot = m_Declarations[key];
        if (slot == nullptr)
            slot = new VertexDeclaration();
        return slot;
    }
    int requests = 0;
    ChannelLayout lastLayout = {};

private:
    std::mutex m_Mutex;
    std::map<std::vector<uint8_t>, VertexDeclaration*> m_Declarations;
};

// A device whose declarations its own cache makes and destroys with it, as the back
// ends' do; it tells its declarations apart from any other device's.
class CachingDeclarationDevice : public NullGfxDevice
{
public:
    VertexDeclaration* GetVertexDeclaration(const ChannelLayout& layout) override { return m_Cache.GetVertexDeclaration(layout); }
    int Made() const { return m_Cache.made; }
    // Compares addresses without reading through them, so it can be asked about a pointer from a
    // device that is already gone.
    bool Owns(const VertexDeclaration* declaration) const { return m_Cache.live.count(declaration) != 0; }

private:
    class Cache : public VertexDeclarationCache
    {
    public:
        // Clearing has to happen in this destructor. Once the base destructor runs, virtual calls
        // no longer reach the override below and the live set no longer exists.
        ~Cache() override { Clear(); }
        int made = 0;
        std::set<const VertexDeclaration*> live;

    protected:
        VertexDeclaration* CreateDeclaration(const VertexChannelLayout&) override
        {
            ++made;
            VertexDeclaration* declaration = new VertexDeclaration();
            live.insert(declaration);
            return declaration;
        }
        void DestroyDeclaration(VertexDeclaration* declaration) override
        {
            live.erase(declaration);
            delete declaration;
        }
    };
    Cache m_Cache;
};

ChannelLayout Layout(uint32_t channels)
{
    ChannelLayout layout = {};
    BuildInterleavedChannelLayout(int32_t(channels), DefaultChannelFormats, layout);
    return layout;
}

class VertexFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_OldDevice = GetGfxDevice();
        SetGfxDeviceForThread(&device);
        m_OldMask = GetGraphicsCaps().vertexChannelMask;
        // A fixed mask keeps the results for missing channels independent of the machine the tests
        // run on.
        GetGraphicsCaps().vertexChannelMask = 0x86; // normal, colour, tangent
    }
    // Runs before the fixture's members are destroyed, so the test device still exists while the
    // deferred deletes are processed. The previous device is current again by then.
    void TearDown() override
    {
        GetGraphicsCaps().vertexChannelMask = m_OldMask;
        SetGfxDeviceForThread(m_OldDevice);
        ProcessDeferredDeletes();
        ProcessDeferredDeletes();
    }
    DeclarationDevice device;

private:
    GfxDevice* m_OldDevice = nullptr;
    uint32_t m_OldMask = 0;
};
}

TEST_F(VertexFormatTest, EqualLayoutsShareAFormat)
{
    // A local cache starts its serials at 1, which the exact numbers below need. Look-ups that
    // find an existing format use up no serial, so three distinct layouts give 1, 2 and 3.
    VertexFormatCache cache;
    VertexFormat* a = cache.GetVertexFormat(Layout(0x01));
    VertexFormat* b = cache.GetVertexFormat(Layout(0x09));
    VertexFormat* c = cache.GetVertexFormatForChannels(0x8F);
    EXPECT_EQ(a, cache.GetVertexFormat(Layout(0x01)));
    EXPECT_EQ(b, cache.GetVertexFormatForChannels(0x09));
    EXPECT_EQ(1u, a->GetSerial());
    EXPECT_EQ(2u, b->GetSerial());
    EXPECT_EQ(3u, c->GetSerial());
    EXPECT_EQ(0x8Fu, c->GetAvailableChannels());
    EXPECT_EQ(3u, cache.GetFormatCount());
}

// The cache's entries are geometry memory: a new layout's entry is one "Geometry"
// allocation, an equal layout's look-up none.
TEST_F(VertexFormatTest, TheCachesEntriesAreGeometryAllocations)
{
    VertexFormatCache cache;
    MemoryManager& memory = GetMemoryManager();
    // Counting just this thread keeps allocations made elsewhere in the process out of the totals.
    // The reset comes after the cache is constructed, so its own set-up is not counted either.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    memory.ResetLabelAllocationCounts();
    cache.GetVertexFormat(Layout(0x01));
    const uint64_t first = memory.GetLabelAllocationCount(kMemGeometry);
    cache.GetVertexFormat(Layout(0x01));
    const uint64_t again = memory.GetLabelAllocationCount(kMemGeometry);
    memory.SetLabelCounting(false);
    EXPECT_EQ(1u, first);
    // The counter is cumulative, so a second reading of 1 means the repeated look-up allocated
    // nothing.
    EXPECT_EQ(1u, again);
}

TEST_F(VertexFormatTest, DeclarationsAreCachedPerRequest)
{
    VertexFormatCache cache;
    VertexFormat* format = cache.GetVertexFormat(Layout(kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0));
    VertexFormat* second = cache.GetVertexFormat(Layout(kShaderChannelMaskColor));
    // 0x11 asks for positions and texcoord 1, while the format has positions and texcoord 0. This
    // is what triggers the substitution checked below.
    VertexDeclaration* plain = format->GetVertexDeclaration(0x11, nullptr, 0);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(plain, format->GetVertexDeclaration(0x11, nullptr, 0));
    EXPECT_EQ(1, device.requests);
    // Texcoord 1 reads texcoord 0's entry.
    EXPECT_EQ(0, memcmp(&device.lastLayout.channels[kShaderChannelTexCoord1], &format->GetLayout().channels[kShaderChannelTexCoord0], 4));
    EXPECT_EQ(0, device.lastLayout.channels[kShaderChannelTexCoord0].dimension); // not requested

    // The second format is part of the request's key. Its colour is not asked for here, yet the
    // device is asked again.
    VertexDeclaration* withSecond = format->GetVertexDeclaration(0x11, second, 0);
    EXPECT_EQ(2, device.requests);
    (void)withSecond;

    // A missing normal in mode 0 reads the default stream at offset 0 as "Color" x 4.
    format->GetVertexDeclaration(kShaderChannelMaskVertex | kShaderChannelMaskNormal, nullptr, 0);
    const ChannelInfo normal = device.lastLayout.channels[kShaderChannelNormal];
    // The mesh uses stream 0 only, so the default stream comes next as stream 1.
    EXPECT_EQ(1, normal.stream);
    EXPECT_EQ(0, normal.offset);
    EXPECT_EQ(kChannelFormatColor, normal.format);
    EXPECT_EQ(4, normal.dimension);

    // The second format's colour lands in the streams after the mesh's.
    format->GetVertexDeclaration(kShaderChannelMaskVertex | kShaderChannelMaskColor, second, 0);
    EXPECT_EQ(1, device.lastLayout.channels[kShaderChannelColor].stream);
    // With only positions available, a missing texcoord 1 resolves to texcoord 0's default, in
    // line with the fallback above. A missing position yields no default channel.
    EXPECT_EQ(kShaderChannelMaskTexCoord0, GetMissingDefaultChannels(kShaderChannelMaskTexCoord1, kShaderChannelMaskVertex));
    EXPECT_EQ(0u, GetMissingDefaultChannels(kShaderChannelMaskVertex, 0));
}

TEST_F(VertexFormatTest, ADestroyedDevicesDeclarationsAreNeverHandedToTheNextDevice)
{
    // The shared format a mesh of this layout draws with.
    ASSERT_NE(nullptr, GetVertexFormatCache());
    VertexFormat* format = GetVertexFormatCache()->GetVertexFormat(Layout(kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0));
    const uint32_t requested = kShaderChannelMaskVertex | kShaderChannelMaskTexCoord0;

    // Held by pointer so that it can be destroyed in the middle of the test while the shared
    // format lives on.
    auto first = std::make_unique<CachingDeclarationDevice>();
    SetGfxDeviceForThread(first.get());
    VertexDeclaration* old = format->GetVertexDeclaration(requested, nullptr, 0);
    ASSERT_NE(nullptr, old);
    EXPECT_TRUE(first->Owns(old));
    // Detached first, so the thread does not keep a destroyed device as its current one.
    SetGfxDeviceForThread(nullptr);
    first.reset();

    // Another device, as after a fallback or a recreation: the same format asks it.
    CachingDeclarationDevice next;
    SetGfxDeviceForThread(&next);
    VertexDeclaration* fresh = format->GetVertexDeclaration(requested, nullptr, 0);
    // The new device's own record is checked instead of comparing with the old pointer, because
    // the allocator may reuse the old address for the new declaration.
    EXPECT_EQ(1, next.Made());
    EXPECT_TRUE(next.Owns(fresh));
    EXPECT_EQ(fresh, format->GetVertexDeclaration(requested, nullptr, 0));
    // A device that made no declarations leaves the others' in place.
    {
        CachingDeclarationDevice unused;
    }
    EXPECT_EQ(fresh, format->GetVertexDeclaration(requested, nullptr, 0));
    EXPECT_EQ(1, next.Made());
    // The local device goes out of scope before the fixture's tear-down, so it must not stay
    // current.
    SetGfxDeviceForThread(nullptr);
}

TEST_F(VertexFormatTest, LookupsWhileAnotherThreadGrowsTheTable)
{
    VertexFormatCache cache;
    VertexFormat* format = cache.GetVertexFormat(Layout(0xFF));
    // Made before the reader starts, so each of the reader's look-ups should find this existing
    // entry, whatever the table's size at that moment.
    VertexDeclaration* first = format->GetVertexDeclaration(0x01, nullptr, 0);
    std::atomic<bool> started{false};
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        // The current device belongs to a thread, so the new thread has to install it for itself.
        SetGfxDeviceForThread(&device);
        started = true;
        for (int i = 0; i < 20000; ++i)
            if (format->GetVertexDeclaration(0x01, nullptr, 0) != first)
                ++mismatches;
        SetGfxDeviceForThread(nullptr);
    });
    // Waits until the reader is running, so that its look-ups and the growth of the table can
    // overlap.
    while (!started)
        std::this_thread::yield();
    // Many distinct keys: the table doubles several times under the reader.
    std::vector<VertexDeclaration*> made;
    for (uint32_t serial = 1; serial <= 200; ++serial)
    {
        // Serials 1001 to 1200 make every request a new key. The format itself is gone after each
        // pass, while the entry made for it stays in the table.
        VertexFormat other(1000 + serial, Layout(0x01), false);
        made.push_back(format->GetVertexDeclaration(0xFF, &other, int(serial & 1)));
    }
    // The reader uses this function's locals by reference, so it must finish before the results
    // are read and the locals go away.
    reader.join();
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(first, format->GetVertexDeclaration(0x01, nullptr, 0));
}

TEST_F(VertexFormatTest, StaticFormatsFollowTheGraphicsLifecycle)
{
    ASSERT_NE(nullptr, GetVertexFormatCache());
    // Expects the static formats not to be set up yet. Initialisation fills them and clean-up
    // returns them to null, so the test leaves the state it found.
    EXPECT_EQ(nullptr, GetNormalStreamVertexFormat().format);
    InitializeVertexFormats();
    EXPECT_TRUE(AreVertexFormatsInitialized());
    ASSERT_NE(nullptr, GetNormalStreamVertexFormat().format);
    EXPECT_EQ(kShaderChannelMaskNormal, GetNormalStreamVertexFormat().format->GetAvailableChannels());
    CleanupVertexFormats();
    EXPECT_EQ(nullptr, GetNormalStreamVertexFormat().format);
    EXPECT_FALSE(AreVertexFormatsInitialized());
}
