#include "Runtime/shaders/ComputeShader.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/MeshTypes.h"
#include "Runtime/meshes/SkinningData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/serialization/ByteArrayCacheReader.h"
#include "Runtime/serialization/DirectReadTransfer.h"
#include "Runtime/utilities/dynamic_array.h"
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

class SkinningComputeGLTest : public RealGLTest
{
protected:
    void SetUp() override
    {
        RealGLTest::SetUp();
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        ASSERT_NE(m_Device, nullptr);
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
        ASSERT_TRUE(GetGraphicsCaps().CanSkinWithCompute());
        // The shader as the built-in resources store it.
        const std::vector<uint8_t> stored = StoreSkinningComputeShader();
        m_Shader = static_cast<ComputeShader*>(
            Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.assign(stored.data(), stored.data() + stored.size());
        ByteArrayCacheReader cache(bytes);
        DirectReadTransfer transfer(kReadWriteFromSerializedFile, kMemTempAlloc, false);
        transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
        m_Shader->Transfer(transfer);
        m_Shader->Awake(0);
        s_SkinningShader = m_Shader;
        SetGfxSkinningShaderAccess(&s_Access);
    }
    void TearDown() override
    {
        SetGfxSkinningShaderAccess(nullptr);
        s_SkinningShader = nullptr;
        if (m_Shader != nullptr)
            DestroyObjectImmediate(m_Shader);
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(m_Device, kMemGfxDevice);
        RealGLTest::TearDown();
    }
    GfxBuffer* MakeBuffer(const void* data, size_t size, uint32_t stride)
    {
        GfxBufferDesc desc;
        desc.size = uint32_t(size);
        // A vertex buffer that compute kernels read and write.
        desc.target = 5;
        desc.stride = stride;
        desc.computeBufferID = uint32_t(m_Device->CreateComputeBufferID());
        return m_Device->CreateBuffer(desc, data);
    }

    GfxDeviceGLES* m_Device = nullptr;
    ComputeShader* m_Shader = nullptr;
};

// Small deterministic numbers in [-1, 1).
struct Numbers
{
    uint32_t state = 12345;
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 23) - 1.0f;
    }
};
} // namespace

TEST_F(SkinningComputeGLTest, EveryKernelSkinsAsTheCPUDoes)
{
    // A vertex count that leaves the last group of 64 partly empty.
    constexpr uint32_t kVertices = 150;
    constexpr int32_t kBones = 5;
    for (uint32_t kernel = 0; kernel < kSkinningKernelCount; ++kernel)
    {
        SCOPED_TRACE("kernel " + std::to_string(kernel));
        const uint32_t bonesPerVertex = kernel / 4 == 0 ? 1 : kernel / 4 == 1 ? 2 : 4;
        const bool normals = (kernel & 1u) != 0, tangents = (kernel & 2u) != 0;
        const uint32_t stride = 4 * (3 + (normals ? 3 : 0) + (tangents ? 4 : 0));
        const uint32_t channels = 0x1 | (normals ? 0x2 : 0) | (tangents ? 0x80 : 0);
        Numbers numbers;
        std::vector<float> source(kVertices * stride / 4);
        for (float& value : source)
            value = 4.0f * numbers.Next();
        // Influences as the mesh keeps them, weights summing to one.
        std::vector<uint8_t> influences;
        std::vector<int32_t> single(kVertices);
        std::vector<BoneWeights2> two(kVertices);
        std::vector<BoneWeights4> four(kVertices);
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            single[v] = int32_t(v % kBones);
            const float w = 0.5f + 0.5f * numbers.Next();
            two[v] = BoneWeights2{{w, 1.0f - w}, {int32_t(v % kBones), int32_t((v + 2) % kBones)}};
            four[v] = BoneWeights4{{0.4f, 0.3f, w * 0.2f, 0.3f - w * 0.2f},
                {int32_t(v % kBones), int32_t((v + 1) % kBones), int32_t((v + 3) % kBones), int32_t((v * 7) % kBones)}};
        }
        const void* influenceData = bonesPerVertex == 1 ? static_cast<const void*>(single.data())
                                    : bonesPerVertex == 2 ? static_cast<const void*>(two.data())
                                                          : static_cast<const void*>(four.data());
        const size_t influenceSize = kVertices * (bonesPerVertex == 1 ? 4 : bonesPerVertex == 2 ? 16 : 32);

        SkinningData* record = SkinningData::Create(kBones, 0);
        for (int32_t b = 0; b < kBones; ++b)
        {
            float* m = record->boneMatrices[b].GetPtr();
            for (int i = 0; i < 16; ++i)
                m[i] = i % 4 == 3 ? (i == 15 ? 1.0f : 0.0f) : 2.0f * numbers.Next();
        }
        std::vector<float> expected(source.size(), -7.0f);
        record->bonesPerVertex = int32_t(bonesPerVertex);
        record->influences = influenceData;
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

        GfxBuffer* sourceBuffer = MakeBuffer(source.data(), source.size() * 4, stride);
        GfxBuffer* skinBuffer = MakeBuffer(influenceData, influenceSize, uint32_t(influenceSize / kVertices));
        GfxBuffer* boneBuffer = MakeBuffer(record->boneMatrices, size_t(kBones) * 64, 64);
        const std::vector<float> untouched(source.size() + 64, -9.0f);
        GfxBuffer* output = MakeBuffer(untouched.data(), untouched.size() * 4, stride);
        m_Device->SkinOnGPUWithCompute(GfxSkinSource{sourceBuffer, stride}, skinBuffer, boneBuffer, output, kVertices, bonesPerVertex,
            channels);
        std::vector<float> skinned(untouched.size(), 0.0f);
        m_Device->GetComputeBufferData(ComputeBufferID(output->GetDesc().computeBufferID), skinned.data(), skinned.size() * 4, 0);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(expected[i], skinned[i], 1e-5f * std::fmax(1.0f, std::fabs(expected[i]))) << "float " << i;
        // Threads past the vertex count write nothing.
        for (size_t i = expected.size(); i < skinned.size(); ++i)
            ASSERT_EQ(-9.0f, skinned[i]) << "float " << i;
        for (GfxBuffer* buffer : {sourceBuffer, skinBuffer, boneBuffer, output})
            m_Device->DeleteBuffer(buffer);
        SkinningData::Release(record);
    }
}
