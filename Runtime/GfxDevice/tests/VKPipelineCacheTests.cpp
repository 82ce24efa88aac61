/*
 * Drives the on-disk Vulkan pipeline cache against a scripted driver and a real file in a
 * temporary folder. A test builds a good file, damages part of it or sets what the driver will
 * answer, then runs Create, Load or Save and compares the printed log lines, the bytes on disk and
 * the data the driver received. The file layout is spelled out here a second time, so a change to
 * the format has to be made here as well. Log texts are compared literally, which makes their
 * wording part of the tested behaviour.
 */
#include "Runtime/GfxDevice/vulkan/VKPipelineCache.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
typedef std::vector<uint8_t> Bytes;

constexpr uint32_t kVendor = 0x10DE;
constexpr uint32_t kDeviceID = 0x1234;
constexpr uint32_t kDriverVersion = 77;

// Appends the four bytes in the machine's own byte order, as they lie in memory.
// SaveWritesOnlyWhatIsNewOrLarger compares whole files byte for byte, so the writer has to store
// its integers the same way.
void PutU32(Bytes& bytes, uint32_t value)
{
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + 4);
}

// The file's pieces, each written by a test as it needs them.
struct CacheFile
{
    uint32_t fileVersion = 1;
    // Filled by ValidFile from the engine's own version record. Raising the last of the five by
    // one is enough to have the file refused as outdated.
    int32_t version[5] = {};
    // Counts the bytes in data, including the Vulkan header there but not the fields above it. It
    // isn't derived on encoding, so a test can alter data afterwards and leave the two in
    // disagreement.
    uint32_t sizeField = 0;
    uint32_t driverVersion = kDriverVersion;
    Bytes data;

    // The order of these writes is the file format. The fields take 4 + 5 * 4 + 4 + 4 = 32 bytes
    // and data follows without padding, so ValidFile(8) encodes to 32 + 40 = 72 bytes.
    Bytes Encode() const
    {
        Bytes bytes;
        PutU32(bytes, fileVersion);
        for (int32_t value : version)
            PutU32(bytes, uint32_t(value));
        PutU32(bytes, sizeField);
        PutU32(bytes, driverVersion);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return bytes;
    }
};

// The pipeline cache file against a scripted device (NVIDIA-like vendor, one
// UUID), in a folder of its own.
class VKPipelineCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadVulkanLibrary());
        // The fake's address doubles as the instance handle, so no real Vulkan instance is
        // created.
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Properties.vendorID = kVendor;
        m_Properties.deviceID = kDeviceID;
        m_Properties.driverVersion = kDriverVersion;
        // The UUID runs from 0xA0 to 0xAF. DriverData produces the same sequence by default, which
        // is what makes its header match this device.
        for (uint32_t i = 0; i < VK_UUID_SIZE; ++i)
            m_Properties.pipelineCacheUUID[i] = uint8_t(0xA0 + i);
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char folder[] = "/tmp/quarn-pso-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_Folder = folder;
        m_Path = m_Folder + "/vulkan_pso_cache.bin";
    }

    void TearDown() override
    {
        // The file goes first because rmdir removes only an empty directory. When a test left no
        // file, unlink fails and its result is ignored.
        unlink(m_Path.c_str());
        rmdir(m_Folder.c_str());
    }

public:
    // The driver's data: its 32-byte header for this device, then payload bytes.
    Bytes DriverData(size_t payload, uint32_t deviceID = kDeviceID, uint8_t uuidFirst = 0xA0) const
    {
        Bytes bytes;
        // Vulkan's version-one cache header: its length, its version, vendor, device, then the
        // 16-byte UUID, giving 4 * 4 + 16 = 32 bytes. A payload of 8 makes 40 bytes in total, the
        // size the load messages report.
        PutU32(bytes, 32);
        PutU32(bytes, 1);
        PutU32(bytes, kVendor);
        PutU32(bytes, deviceID);
        for (uint32_t i = 0; i < VK_UUID_SIZE; ++i)
            bytes.push_back(uint8_t(i == 0 ? uuidFirst : 0xA0 + i));
        for (size_t i = 0; i < payload; ++i)
            bytes.push_back(uint8_t(i));
        return bytes;
    }

protected:
    // A file that loads unchanged for this device. The size is taken here once, so a test that
    // resizes data later gets a file whose size field still promises the original length.
    CacheFile ValidFile(size_t payload) const
    {
        CacheFile file;
        VKPipelineCache::GetEngineVersionRecord(file.version);
        file.data = DriverData(payload);
        file.sizeField = uint32_t(file.data.size());
        return file;
    }

    // Replaces whatever the file held. A failed assertion here returns from this helper alone, so
    // the calling test carries on and fails at its own checks.
    void Write(const Bytes& bytes) const
    {
        FILE* file = fopen(m_Path.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }

    // A missing file and an empty one both come back as no bytes.
    Bytes Read() const
    {
        Bytes bytes;
        FILE* file = fopen(m_Path.c_str(), "rb");
        if (file == nullptr)
            return bytes;
        // An int, so that a data byte of 0xFF stays distinct from EOF.
        int c;
        while ((c = fgetc(file)) != EOF)
            bytes.push_back(uint8_t(c));
        fclose(file);
        return bytes;
    }

    // The format comes from the case tables, which use one %s for the path. A message without %s
    // passes through unchanged, because snprintf ignores surplus arguments; text beyond 511
    // characters would be cut.
    std::string WithPath(const char* format) const
    {
        char text[512];
        snprintf(text, sizeof(text), format, m_Path.c_str());
        return text;
    }

    VulkanFake m_Fake;
    VkPhysicalDeviceProperties m_Properties = {};
    std::string m_Folder;
    std::string m_Path;
};

TEST_F(VKPipelineCacheTest, LoadAcceptsOnlyThisPlayerAndDevice)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas below can't capture and receive the fixture as
        // an argument instead.
        void (*damage)(CacheFile& file, const VKPipelineCacheTest& test);
        const char* message;
        bool loaded;
    };
    // Each case damages one thing in a file with 40 bytes of data, and the message tells which
    // check caught it. Cutting data to 36 bytes leaves the 32-byte Vulkan header readable but 4
    // bytes short of the size field, while cutting it to 20 fails at the header already. A size
    // field of 32 would leave room for a header and no payload, and is refused along with the
    // version mismatches. A different driver version alone doesn't stop a load.
    const Case cases[] = {
        {"valid", [](CacheFile&, const VKPipelineCacheTest&) {}, "Vulkan PSO: Cache data successfully loaded [size=40,path=%s]\n", true},
        {"another driver build only", [](CacheFile& file, const VKPipelineCacheTest&) { file.driverVersion = 78; },
            "Vulkan PSO: Cache data successfully loaded [size=40,path=%s]\n", true},
        {"another player version", [](CacheFile& file, const VKPipelineCacheTest&) { file.version[4] += 1; },
            "Vulkan PSO: Invalid or outdated quarn cache header [path=%s]\n", false},
        {"another file version", [](CacheFile& file, const VKPipelineCacheTest&) { file.fileVersion = 2; },
            "Vulkan PSO: Invalid or outdated quarn cache header [path=%s]\n", false},
        {"a size field of 32", [](CacheFile& file, const VKPipelineCacheTest&) { file.sizeField = 32; },
            "Vulkan PSO: Invalid or outdated quarn cache header [path=%s]\n", false},
        {"another device", [](CacheFile& file, const VKPipelineCacheTest& test) { file.data = test.DriverData(8, 0x9999); },
            "Vulkan PSO: Incompatible header found [Size=32] [Version=1] [Vendor=10de] [Device=9999]\n", false},
        {"another cache UUID", [](CacheFile& file, const VKPipelineCacheTest& test) { file.data = test.DriverData(8, kDeviceID, 0x11); },
            "Vulkan PSO: Incompatible header found [Size=32] [Version=1] [Vendor=10de] [Device=1234]\n", false},
        {"truncated data", [](CacheFile& file, const VKPipelineCacheTest&) { file.data.resize(36); },
            "Vulkan PSO: Failed to read cache data [path=%s]\n", false},
        {"a short Vulkan header", [](CacheFile& file, const VKPipelineCacheTest&) { file.data.resize(20); },
            "Vulkan PSO: Failed to read header from cache data file [path=%s]\n", false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        CacheFile file = ValidFile(8);
        test.damage(file, *this);
        Write(file.Encode());
        // Opened inside the loop so that each case sees the lines of its own Create alone.
        LogCapture capture;
        VKPipelineCache cache(VulkanFake::DeviceHandle(), m_Properties, m_Path.c_str());
        cache.Create();
        ASSERT_EQ(1u, capture.Printed().size());
        EXPECT_EQ(WithPath(test.message), capture.Printed()[0]);
        // A refused file must not reach the driver, not even in part. Earlier cases did load, so
        // an empty value here also shows that the previous case's data was replaced.
        EXPECT_EQ(test.loaded ? file.data : Bytes(), m_Fake.pipelineCacheInitialData);
        EXPECT_EQ(test.loaded ? 40u : 0u, cache.GetStoredSize());
    }
    // The caches were locals of the loop body, so a count above zero would mean that a destructor
    // left its Vulkan object behind.
    EXPECT_EQ(0, m_Fake.livePipelineCaches);

    // No file, and a file shorter than its own header.
    unlink(m_Path.c_str());
    // The rounds depend on their order: the first runs with the file just removed, and its last
    // statement writes the 10 bytes that the second finds too short for the 32-byte file header.
    for (const char* message : {"Vulkan PSO: cache data not found [path=%s]\n", "Vulkan PSO: Failed to read from cache data file [path=%s]\n"})
    {
        LogCapture capture;
        VKPipelineCache cache(VulkanFake::DeviceHandle(), m_Properties, m_Path.c_str());
        cache.Create();
        ASSERT_EQ(1u, capture.Printed().size());
        EXPECT_EQ(WithPath(message), capture.Printed()[0]);
        EXPECT_TRUE(m_Fake.pipelineCacheInitialData.empty());
        Write(Bytes(10, 1));
    }
}

// Runs the check in a death-test child: exit 0 when it answers no failures, else
// prints them and exits 1.
template<typename Check>
[[noreturn]] void ExitWith(Check check)
{
    const std::string failures = check();
    fputs(failures.c_str(), stderr);
    // _exit skips the flushing a normal exit does, so buffered failure text would be lost without
    // this. It also skips exit handlers and static destructors in the child.
    fflush(nullptr);
    _exit(failures.empty() ? 0 : 1);
}

// Gives an empty string on success and one line on failure, so results can be appended to each
// other and ExitWith can treat an empty total as a pass.
std::string Expect(bool condition, const char* what)
{
    return condition ? std::string() : std::string(what) + "\n";
}

// A size field far beyond the file is refused before the array is sized to it.
TEST_F(VKPipelineCacheTest, ADamagedSizeAllocatesNothing)
{
    CacheFile file = ValidFile(8);
    // Promises about 2 GiB while the file holds 40 bytes of data. The version fields are left
    // valid, so the load gets past them and has to judge the size itself.
    file.sizeField = 0x7FFFFFF0u;
    Write(file.Encode());
    const VkPhysicalDeviceProperties properties = m_Properties;
    const std::string path = m_Path;
    // Allocations are counted by a memory manager of a child of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the threadsafe style the child starts the test program anew and runs this test again up
    // to this statement. The memory manager it initialises is therefore untouched by other tests.
    EXPECT_EXIT(ExitWith([&properties, &path] {
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        std::string failures;
        {
            LogCapture capture;
            // Load is called directly and Create is not, so no Vulkan device is needed.
            VKPipelineCache cache(VK_NULL_HANDLE, properties, path.c_str());
            dynamic_array<uint8_t> data(kMemGfxDevice);
            // The array and the cache exist before counting starts and the strings are compared
            // after it stops, so the count covers Load alone.
            memory.ResetLabelAllocationCounts();
            memory.SetLabelCounting(true);
            cache.Load(data);
            memory.SetLabelCounting(false);
            failures += Expect(memory.GetLabelAllocationCount(kMemGfxDevice) == 0, "the array was sized to the damaged field");
            failures += Expect(data.empty(), "data was kept");
            failures += Expect(capture.Printed().size() == 1
                    && capture.Printed()[0] == "Vulkan PSO: Failed to read cache data [path=" + path + "]\n",
                "the refusal was not reported");
        }
        return failures;
    }), ::testing::ExitedWithCode(0), "");
}

TEST_F(VKPipelineCacheTest, SaveWritesOnlyWhatIsNewOrLarger)
{
    LogCapture capture;
    {
        // Nothing was loaded: the first save writes, and the file loads back.
        VKPipelineCache cache(VulkanFake::DeviceHandle(), m_Properties, m_Path.c_str());
        cache.Create();
        // Set after Create, so the driver appears to have gathered 24 bytes of payload during the
        // run: 32 + 24 = 56.
        m_Fake.pipelineCacheData = DriverData(24);
        capture.Clear();
        cache.Save();
        ASSERT_EQ(2u, capture.Printed().size());
        EXPECT_EQ("Vulkan PSO: data extracted [first call size=56, new size=56, old size=0, incomplete=0]\n", capture.Printed()[0]);
        EXPECT_EQ(WithPath("Vulkan PSO: Saved size[56] path[%s] success=1 headerChanged=1 sizeChanged=1\n"), capture.Printed()[1]);
        // The whole file is compared, so the size field, the engine version record and the driver
        // version written by Save are covered as well as the data.
        CacheFile expected = ValidFile(24);
        EXPECT_EQ(expected.Encode(), Read());
        EXPECT_EQ(56u, cache.GetStoredSize());
    }
    {
        // Loaded, and the driver has nothing more: no write.
        VKPipelineCache cache(VulkanFake::DeviceHandle(), m_Properties, m_Path.c_str());
        cache.Create();
        EXPECT_EQ(m_Fake.pipelineCacheData, m_Fake.pipelineCacheInitialData);
        // A one-byte marker replaces the file behind the cache's back. If Save wrote anything, the
        // marker would be gone.
        Write(Bytes{9});
        capture.Clear();
        cache.Save();
        ASSERT_EQ(1u, capture.Printed().size());
        // Matched as a prefix, since the text goes on with a handle value that the test doesn't
        // fix.
        EXPECT_EQ(0u, capture.Printed()[0].find("Vulkan PSO: Pipeline cache has not changed skipping save handle["));
        EXPECT_EQ(Bytes{9}, Read());
    }
    const struct
    {
        const char* name;
        Bytes driverData;
        // Bytes and messages pair up by size: nothing at all gives size 0 and a lone header gives
        // 32, both too little to be worth saving. The third has a payload but names a device other
        // than this one.
        std::string message;
    } refusals[] = {
        {"no data", Bytes(), "Vulkan PSO: No pipeline cache data available, skipping save to disk size[0]\n"},
        {"a header alone", DriverData(0), "Vulkan PSO: No pipeline cache data available, skipping save to disk size[32]\n"},
        {"another device's header", DriverData(8, 0x4321), "Vulkan PSO: Invalid vulkan pipeline cache header, skipping save to disk\n"},
    };
    for (const auto& test : refusals)
    {
        SCOPED_TRACE(test.name);
        VKPipelineCache cache(VulkanFake::DeviceHandle(), m_Properties, m_Path.c_str());
        cache.Create();
        m_Fake.pipelineCacheData = test.driverData;
        // The file still holds the one-byte marker, so Create reports a failed load first; that
        // line is dropped to leave the ones from Save.
        capture.Clear();
        cache.Save();
        ASSERT_EQ(1u, capture.Printed().size());
        EXPECT_EQ(test.message, capture.Printed()[0]);
        EXPECT_EQ(Bytes{9}, Read());
    }
    {
        // A Qualcomm driver is asked for room for the loaded size beyond its answer.
        m_Properties.vendorID = 0x5143;
        CacheFile file = ValidFile(8);
        // Offset 8 is the vendor field, behind the header's length and version. DriverData writes
        // the default vendor there, which would no longer match the changed properties.
        memcpy(file.data.data() + 8, &m_Properties.vendorID, 4);
        Write(file.Encode());
        VKPipelineCache cache(VulkanFake::DeviceHandle(), m_Properties, m_Path.c_str());
        cache.Create();
        ASSERT_EQ(40u, cache.GetStoredSize());
        Bytes data = DriverData(16);
        memcpy(data.data() + 8, &m_Properties.vendorID, 4);
        m_Fake.pipelineCacheData = data;
        m_Fake.calls.clear();
        cache.Save();
        // The first call asks for the size, the second has room for the 32-byte header, and the
        // third offers the driver's 48 bytes plus the 40 loaded from disk, which makes 88.
        EXPECT_EQ((std::vector<std::string>{"vkGetPipelineCacheData 0", "vkGetPipelineCacheData 32", "vkGetPipelineCacheData 88"}),
            m_Fake.calls);
        // The stored size follows the 48 bytes the driver delivered, not the 88 offered to it.
        EXPECT_EQ(48u, cache.GetStoredSize());
    }
}
}
