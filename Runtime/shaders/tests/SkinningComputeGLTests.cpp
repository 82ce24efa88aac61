/*
 * Runs each kernel of the built-in skinning compute shader on a GL device and compares the result,
 * float by float, with the CPU's. A SkinningCase builds the input for a kernel number and skins it
 * on the CPU in its constructor; SkinOnDevice then uploads the same arrays, dispatches and reads
 * back. The shader is reached through s_Access, which returns whatever s_SkinningShader holds at
 * the moment of the call, so the pointer is set before the first dispatch. The test repeats this
 * for three threading modes, with a new device and shader for each.
 */
#include "Runtime/shaders/ComputeShader.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/objects/DestroyObject.h"
#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// The built-in skinning shader's kernels on the software driver, dispatched by the
// device base, against the CPU skinning of the same vertices.

namespace
{
ComputeShader* s_SkinningShader = nullptr;
const GfxSkinningShaderAccess s_Access = MakeSkinningShaderAccess([]() -> void* { return s_SkinningShader; });

// Small deterministic numbers in [-1, 1).
struct Numbers
{
    uint32_t state = 12345;
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; divided by 2^23 they lie in [0, 2), so the result
        // stays below 1.
        return float(state >> 8) / float(1u << 23) - 1.0f;
    }
};

// One kernel's vertices, influences and bones, and the CPU's skinning of them.
struct SkinningCase
{
    static constexpr uint32_t kVertices = 150; // the last group of 64 partly empty
    static constexpr int32_t kBones = 5;
    uint32_t bonesPerVertex, stride, channels;
    bool normals, tangents;
    std::vector<float> source, expected;
    std::vector<uint8_t> influences;
    float bones[kBones][16];

    // The kernel number encodes the case: its quotient by 4 picks 1, 2 or 4 bones, bit 0 adds
    // normals and bit 1 tangents. Kernel 7 gives 2 bones with both, a stride of 4 * (3 + 3 + 4) =
    // 40 bytes and channels 0x83.
    explicit SkinningCase(uint32_t kernel)
    {
        bonesPerVertex = kernel / 4 == 0 ? 1 : kernel / 4 == 1 ? 2 : 4;
        normals = (kernel & 1u) != 0;
        tangents = (kernel & 2u) != 0;
        stride = 4 * (3 + (normals ? 3 : 0) + (tangents ? 4 : 0));
        channels = 0x1 | (normals ? 0x2 : 0) | (tangents ? 0x80 : 0);
        Numbers numbers;
        source.resize(kVertices * stride / 4);
        for (float& value : source)
            value = 4.0f * numbers.Next();
        // Influences as the mesh keeps them, weights summing to one.
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            // w lies in [0, 1). The last two of the four weights share 0.3 between them, so for w
            // = 0.5 the sum is 0.4 + 0.3 + 0.1 + 0.2 = 1. The four bones may repeat: vertex 0
            // takes 0, 1, 3 and 0.
            const float w = 0.5f + 0.5f * numbers.Next();
            const int32_t b = int32_t(v % kBones);
            if (bonesPerVertex == 1)
                Append(b);
            else if (bonesPerVertex == 2)
                Append(BoneWeights2{{w, 1.0f - w}, {b, int32_t((v + 2) % kBones)}});
            else
                Append(BoneWeights4{{0.4f, 0.3f, w * 0.2f, 0.3f - w * 0.2f},
                    {b, int32_t((v + 1) % kBones), int32_t((v + 3) % kBones), int32_t((v * 7) % kBones)}});
        }
        // Elements 3, 7 and 11 are 0 and element 15 is 1, which keeps each bone matrix affine; the
        // rest lie in [-2, 2).
        for (auto& m : bones)
            for (int i = 0; i < 16; ++i)
                m[i] = i % 4 == 3 ? (i == 15 ? 1.0f : 0.0f) : 2.0f * numbers.Next();

        SkinningData* record = SkinningData::Create(kBones, 0);
        memcpy(record->boneMatrices, bones, sizeof(bones));
        // Filled with -7, while the device's output starts at -9, so a float that neither side
        // writes shows up as a difference. The record takes raw pointers into these vectors, which
        // must not grow until SkinVertices has returned.
        expected.assign(source.size(), -7.0f);
        record->bonesPerVertex = int32_t(bonesPerVertex);
        record->influences = influences.data();
        record->boneCount = kBones;
        record->source = reinterpret_cast<const uint8_t*>(source.data());
        record->destination = reinterpret_cast<uint8_t*>(expected.data());
        record->sourceStride = record->destinationStride = int32_t(stride);
        record->hasNormals = normals ? 1 : 0;
        record->normalOffset = 12;
        record->hasTangents = tangents ? 1 : 0;
        record->tangentOffset = normals ? 24 : 12;
        record->vertexCount = int32_t(kVertices);
        SkinVertices(*record);
        SkinningData::Release(record);
    }
    template<class T>
    void Append(const T& value)
    {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
        influences.insert(influences.end(), bytes, bytes + sizeof(T));
    }
};

// A vertex buffer that compute kernels read and write.
GfxBuffer* MakeBuffer(GfxDevice& device, const void* data, size_t size, uint32_t stride)
{
    GfxBufferDesc desc;
    desc.size = uint32_t(size);
    desc.target = 5;
    desc.stride = stride;
    // The ID comes from the real device even when the buffer is made through the client;
    // SkinOnDevice later reads the output back by it.
    desc.computeBufferID = uint32_t(GetRealGfxDevice()->CreateComputeBufferID());
    return device.CreateBuffer(desc, data);
}

// What the kernel wrote through the device: the output buffer, 64 floats longer than
// the vertices and filled with -9 beforehand.
std::vector<float> SkinOnDevice(GfxDevice& device, const SkinningCase& c)
{
    GfxBuffer* source = MakeBuffer(device, c.source.data(), c.source.size() * 4, c.stride);
    GfxBuffer* skin = MakeBuffer(device, c.influences.data(), c.influences.size(), uint32_t(c.influences.size() / c.kVertices));
    GfxBuffer* bones = MakeBuffer(device, c.bones, sizeof(c.bones), 64);
    const std::vector<float> untouched(c.source.size() + 64, -9.0f);
    GfxBuffer* output = MakeBuffer(device, untouched.data(), untouched.size() * 4, c.stride);
    device.SkinOnGPUWithCompute(GfxSkinSource{source, c.stride}, skin, bones, output, c.kVertices, c.bonesPerVertex, c.channels);
    // Starts at 0 rather than -9, so that a readback which delivers nothing cannot pass for an
    // untouched tail.
    std::vector<float> skinned(untouched.size(), 0.0f);
    device.GetComputeBufferData(ComputeBufferID(output->GetDesc().computeBufferID), skinned.data(), skinned.size() * 4, 0);
    for (GfxBuffer* buffer : {source, skin, bones, output})
        device.DeleteBuffer(buffer);
    return skinned;
}

class SkinningComputeGLTest : public RealGLTest
{
protected:
    // A failed ASSERT leaves the test body at once and skips the cleanup in its loop, so the
    // access, the shader pointer and the mode are reset here as well.
    void TearDown() override
    {
        SetGfxSkinningShaderAccess(nullptr);
        s_SkinningShader = nullptr;
        SetGfxThreadingMode(kGfxThreadingDirect);
        RealGLTest::TearDown();
    }
};
} // namespace

// Directly, through the client on the main thread, and through the client with its
// worker thread: every kernel skins as the CPU does.
TEST_F(SkinningComputeGLTest, EveryKernelSkinsAsTheCPUDoesInEachThreadingMode)
{
    for (const GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        SCOPED_TRACE(testing::Message() << "threading mode " << mode);
        SetGfxThreadingMode(mode);
        GfxDevice* device = mode == kGfxThreadingDirect ? CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0)
                                                        : CreateClientGfxDevice(kGfxRendererOpenGLCore, 0);
        ASSERT_NE(device, nullptr);
        if (mode == kGfxThreadingDirect)
            SetRealGfxDevice(device);
        SetGfxDevice(device);
        ASSERT_TRUE(GetGraphicsCaps().CanSkinWithCompute());
        ComputeShader* shader = MakeSkinningComputeShader();
        s_SkinningShader = shader;
        SetGfxSkinningShaderAccess(&s_Access);
        for (uint32_t kernel = 0; kernel < kSkinningKernelCount; ++kernel)
        {
            SCOPED_TRACE("kernel " + std::to_string(kernel));
            const SkinningCase c(kernel);
            const std::vector<float> skinned = SkinOnDevice(*device, c);
            // The tolerance is 1e-5 for magnitudes up to 1 and relative above that: an expected 20
            // allows 2e-4.
            for (size_t i = 0; i < c.expected.size(); ++i)
                ASSERT_NEAR(c.expected[i], skinned[i], 1e-5f * std::fmax(1.0f, std::fabs(c.expected[i]))) << "float " << i;
            // Threads past the vertex count write nothing.
            for (size_t i = c.expected.size(); i < skinned.size(); ++i)
                ASSERT_EQ(-9.0f, skinned[i]) << "float " << i;
        }
        // The order matters: the access goes first so that the shader is no longer handed out,
        // then the shader while its device still exists, then the device.
        SetGfxSkinningShaderAccess(nullptr);
        DestroyObjectImmediate(shader);
        DestroyGfxDevice();
        SetRealGfxDevice(nullptr);
        if (mode != kGfxThreadingDirect)
        {
            SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
            // The worker let the context go: it is the main thread's again.
            SetCurrentGraphicsContext(&m_Context);
            ASSERT_TRUE(m_Context.Activate(nullptr));
        }
    }
}
