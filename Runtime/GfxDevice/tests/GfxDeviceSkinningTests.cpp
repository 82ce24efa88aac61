#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Stands for the built-in skinning shader: logs what the device base sets and
// dispatches, and counts the look-ups.
struct StandInSkinningShader
{
    bool present = true;
    int lookUps = 0;
    std::vector<std::string> log;
};
StandInSkinningShader* s_Shader = nullptr;

const GfxSkinningShaderAccess s_StandInAccess = {
    []() -> void* {
        ++s_Shader->lookUps;
        return s_Shader->present ? s_Shader : nullptr;
    },
    [](void* shader, FastPropertyName name, int32_t value) {
        static_cast<StandInSkinningShader*>(shader)->log.push_back(std::string(name.GetName()) + " = " + std::to_string(value));
    },
    [](void* shader, uint32_t kernel, FastPropertyName name, ComputeBufferID buffer) {
        static_cast<StandInSkinningShader*>(shader)->log.push_back(
            "kernel " + std::to_string(kernel) + " " + name.GetName() + " = " + std::to_string(buffer));
    },
    [](void* shader, uint32_t kernel, uint32_t x, uint32_t y, uint32_t z) {
        static_cast<StandInSkinningShader*>(shader)->log.push_back("dispatch " + std::to_string(kernel) + " (" + std::to_string(x) +
            ", " + std::to_string(y) + ", " + std::to_string(z) + ")");
    },
};

class GfxDeviceSkinningTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        m_MainThread = Thread::GetMainThreadID();
        Thread::SetMainThreadID(Thread::GetCurrentThreadID());
        m_Device = new (MallocWithLabel(sizeof(NullGfxDevice), 32, kMemGfxDevice)) NullGfxDevice;
        SetGfxDevice(m_Device);
        SetRealGfxDevice(m_Device);
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasGPUSkinning = caps.hasComputeSkinning = caps.featureFlags[14] = true;
        s_Shader = &m_Shader;
        SetGfxSkinningShaderAccess(&s_StandInAccess);
        // Source, skin, bones and output carry compute buffer ids 11 to 14.
        for (int i = 0; i < 4; ++i)
        {
            GfxBufferDesc desc;
            desc.size = 64;
            desc.computeBufferID = uint32_t(11 + i);
            m_Buffers[i] = m_Device->CreateBuffer(desc, nullptr);
        }
    }
    void TearDown() override
    {
        for (GfxBuffer* buffer : m_Buffers)
            m_Device->DeleteBuffer(buffer);
        SetGfxSkinningShaderAccess(nullptr);
        s_Shader = nullptr;
        Thread::SetMainThreadID(m_MainThread);
        GfxDeviceTest::TearDown();
    }
    void Skin(uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels)
    {
        m_Device->SkinOnGPUWithCompute(GfxSkinSource{m_Buffers[0], 40}, m_Buffers[1], m_Buffers[2], m_Buffers[3], vertexCount,
            bonesPerVertex, channels);
    }
    // What one skinning call sets for the kernel, in the base's order (the count as the
    // 32-bit word the kernels read unsigned).
    static std::vector<std::string> ExpectedCall(uint32_t vertexCount, uint32_t kernel, uint32_t groups)
    {
        const std::string k = "kernel " + std::to_string(kernel) + " ";
        return {"g_VertCount = " + std::to_string(int32_t(vertexCount)), k + "g_mBones = 13", k + "g_SourceVBO = 11", k + "g_SourceSkin = 12",
            k + "g_MeshVertsOut = 14", "dispatch " + std::to_string(kernel) + " (" + std::to_string(groups) + ", 1, 1)"};
    }

    NullGfxDevice* m_Device = nullptr;
    GfxBuffer* m_Buffers[4] = {};
    StandInSkinningShader m_Shader;
    Thread::ThreadID m_MainThread = {};
};
} // namespace

TEST_F(GfxDeviceSkinningTest, TheKernelFollowsBonesAndChannelsAndEachVertexHasAThreadInGroupsOf64)
{
    struct Case
    {
        uint32_t vertexCount, bonesPerVertex, channels;
        uint32_t kernel, groups;
    };
    const Case cases[] = {
        {64, 1, 0x1, 0, 1},
        {65, 1, 0x1, 0, 2},
        {0, 1, 0x1, 0, 0},
        {1, 1, 0x3, 1, 1},
        {1, 1, 0x81, 2, 1},
        {128, 1, 0x83, 3, 2},
        {129, 2, 0x1, 4, 3},
        {10, 2, 0x83, 7, 1},
        {10, 4, 0x3, 9, 1},
        {10000, 4, 0x83, 11, 157},
        {0xFFFFFFFFu, 4, 0x1, 8, 0x4000000u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.vertexCount) + " vertices, " + std::to_string(c.bonesPerVertex) + " bones, channels " +
            std::to_string(c.channels));
        m_Shader.log.clear();
        Skin(c.vertexCount, c.bonesPerVertex, c.channels);
        EXPECT_EQ(ExpectedCall(c.vertexCount, c.kernel, c.groups), m_Shader.log);
    }
    EXPECT_EQ(1, m_Shader.lookUps);
}

TEST_F(GfxDeviceSkinningTest, ChannelsBeyondPositionsNormalsAndTangentsOrWithoutPositionsSkipTheDispatch)
{
    for (const uint32_t channels : {0x0u, 0x2u, 0x82u, 0x13u, 0x93u, 0x183u, 0x80000001u})
    {
        SCOPED_TRACE(channels);
        Skin(100, 2, channels);
        EXPECT_TRUE(m_Shader.log.empty());
    }
}

// A missing shader turns compute skinning off, so no mesh relies on a buffer that
// nothing writes; the look-up is not repeated.
TEST_F(GfxDeviceSkinningTest, AMissingShaderTurnsComputeSkinningOffOnce)
{
    m_Shader.present = false;
    EXPECT_FALSE(ResolveGfxSkinningShader());
    EXPECT_FALSE(GetGraphicsCaps().CanSkinWithCompute());
    Skin(100, 1, 0x1);
    EXPECT_FALSE(ResolveGfxSkinningShader());
    EXPECT_EQ(1, m_Shader.lookUps);
    EXPECT_TRUE(m_Shader.log.empty());
}

// The threaded device's worker runs device operations; a load there would race the
// main thread. Another thread (here one whose device is the same) uses the main
// thread's answer and never looks up itself.
TEST_F(GfxDeviceSkinningTest, OnlyTheMainThreadLooksTheShaderUpOtherThreadsUseItsAnswer)
{
    const auto onWorker = [this](bool& resolved) {
        std::thread worker([&] {
            SetGfxDeviceForThread(m_Device);
            resolved = ResolveGfxSkinningShader();
            Skin(64, 1, 0x1);
        });
        worker.join();
    };
    bool resolved = true;
    onWorker(resolved);
    EXPECT_FALSE(resolved);
    EXPECT_EQ(0, m_Shader.lookUps);
    EXPECT_TRUE(m_Shader.log.empty());

    EXPECT_TRUE(ResolveGfxSkinningShader());
    EXPECT_EQ(1, m_Shader.lookUps);
    onWorker(resolved);
    EXPECT_TRUE(resolved);
    EXPECT_EQ(1, m_Shader.lookUps);
    EXPECT_EQ(ExpectedCall(64, 0, 1), m_Shader.log);
}

// The shader's kernels act through the calling thread's device: a device that is not
// it (the threaded worker's back end, reached without a device of its own) skins
// nothing; a shader that goes away is forgotten and looked up again.
TEST_F(GfxDeviceSkinningTest, OnlyTheCallingThreadsDeviceSkinsAndAShaderThatGoesIsForgotten)
{
    std::thread worker([this] { Skin(64, 1, 0x1); });
    worker.join();
    EXPECT_TRUE(m_Shader.log.empty());
    Skin(64, 1, 0x1);
    EXPECT_EQ(ExpectedCall(64, 0, 1), m_Shader.log);

    ForgetGfxSkinningShader(&m_Device);
    EXPECT_EQ(1, m_Shader.lookUps);
    ForgetGfxSkinningShader(&m_Shader);
    EXPECT_TRUE(ResolveGfxSkinningShader());
    EXPECT_EQ(2, m_Shader.lookUps);
}
