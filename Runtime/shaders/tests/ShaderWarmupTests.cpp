/*
 * Warms shader variants on a recording device and checks which draws come of it. The fixture puts
 * its own device in place of the base fixture's, and that device hands out a chunk buffer living
 * in test memory. Warmup tells the device an instance count and draws a chunk; the chunk buffer
 * then appends the count told last to the device's draws list. The tests compare this list, with
 * the frame and upload counters, after warming one collection or all shaders. Counters add up
 * within a test unless it clears them, so later expectations include earlier draws.
 */
#include "Runtime/cameras/ShaderWarmup.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/shaders/ShaderProgram.h"
#include "Runtime/shaders/ShaderVariantCollection.h"
#include "Runtime/shaders/SubProgram.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/tests/RuntimeShaderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Declared ahead because the two classes need each other: the chunk buffer keeps a reference to
// the device, and the device creates the chunk buffer. DrawChunk is defined after the device for
// the same reason, as it uses the device's members.
class WarmupDevice;

// Chunks in test memory; every draw is recorded with the instance count the device
// was told last.
class WarmupChunkBuffer : public GenericDynamicVertexBuffer
{
public:
    WarmupChunkBuffer(GfxDevice& device, WarmupDevice& owner) : GenericDynamicVertexBuffer(device, 1, 0, 0), m_Owner(owner) {}
    bool GetChunk(uint32_t vertexStride, uint32_t vertexCount, uint32_t, uint32_t, int, ChunkHandle& handle) override
    {
        ++chunks;
        // The storage is refilled on each request, so a handle's pointer holds only until the next
        // GetChunk. The non-zero fill keeps bytes that were not written from passing for zeros.
        vertices.assign(size_t(vertexStride) * vertexCount, 0xEE);
        handle.vertexData = vertices.data();
        handle.id = 0;
        return true;
    }
    void ReleaseChunk(ChunkHandle&, uint32_t, uint32_t) override {}
    void DrawChunk(const ChunkHandle&, uint32_t, uint32_t available, VertexDeclaration*, const ChunkSubset*, int) override;
    int chunks = 0;
    std::vector<uint8_t> vertices;

private:
    WarmupDevice& m_Owner;
};

class WarmupDevice : public RecordingDevice
{
public:
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override { return QUARN_NEW(WarmupChunkBuffer, kMemGfxDevice)(*this, *this); }
    bool IsValidState() override { return valid; }
    void BeginFrame() override
    {
        ++frames;
        RecordingDevice::BeginFrame();
    }
    void SetConstantBuffers(const uint64_t*, const uint64_t*, int count, int instances) override
    {
        // Only a call without buffers is taken as news of the instance count; one that binds
        // buffers leaves the recorded count as it was.
        if (count == 0)
            instanceCount = instances;
    }
    void UpdateConstantBuffer(uint64_t, const void*, size_t) override { ++uploads; }
    void SetRendererForTests(GfxRendererId renderer) { m_Renderer = renderer; }

    bool valid = true;
    int frames = 0;
    int uploads = 0;
    int instanceCount = 0;
    // The instance count of each warm draw.
    std::vector<int> draws;
};

void WarmupChunkBuffer::DrawChunk(const ChunkHandle&, uint32_t, uint32_t available, VertexDeclaration*, const ChunkSubset*, int)
{
    EXPECT_EQ(available, kWarmupVertexChannels);
    m_Owner.draws.push_back(m_Owner.instanceCount);
}

class ShaderWarmupTest : public RuntimeShaderTest
{
protected:
    void SetUp() override
    {
        RuntimeShaderTest::SetUp();
        // The base fixture's device is freed before the replacement is built. m_Device would
        // otherwise still name the freed object, and the two global pointers must name the
        // recording device for warmup to reach it.
        QuarnDelete(m_Device, kMemGfxDevice);
        device = QUARN_NEW(WarmupDevice, kMemGfxDevice)();
        m_Device = device;
        SetRealGfxDevice(device);
        SetGfxDevice(device);
    }
    void TearDown() override
    {
        // Some tests derive the instancing capabilities from edited caps; the global result is
        // reset here so that it does not carry over into the next test.
        ResetInstancingCapabilities();
        RuntimeShaderTest::TearDown();
    }
    ShaderVariantCollection* NewCollection()
    {
        ShaderVariantCollection* collection = static_cast<ShaderVariantCollection*>(Object::Produce(&ShaderVariantCollection::s_TypeRecord,
            &ShaderVariantCollection::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Objects.insert(m_Objects.begin(), collection);
        return collection;
    }
    static int32_t PassTypeOf(Shader* shader, int subShader = 0)
    {
        return shader->GetRuntimeShader()->GetSubShader(subShader).passes[0]->state.passType;
    }
    WarmupDevice* device = nullptr;
};

TEST_F(ShaderWarmupTest, ACollectionWarmsItsVariantsOnceUntilItChanges)
{
    ShaderVariantCollection* empty = NewCollection();
    // With nothing to draw, the collection counts as warmed without a frame being opened.
    empty->WarmUp();
    EXPECT_TRUE(empty->IsWarmedUp());
    EXPECT_EQ(device->frames, 0);

    Shader* shader = Make(OnePass("Test/Warm"));
    const int32_t passType = PassTypeOf(shader);
    ShaderVariantCollection* collection = NewCollection();
    collection->Add(shader, passType, ShaderKeywordSet());
    // No pass of this type: nothing drawn for it.
    collection->Add(shader, passType == 9 ? 8 : 9, ShaderKeywordSet());
    collection->WarmUp();
    EXPECT_TRUE(collection->IsWarmedUp());
    EXPECT_EQ(device->draws, (std::vector<int>{0}));
    EXPECT_EQ(device->frames, 1);
    collection->WarmUp();
    EXPECT_EQ(device->draws.size(), 1u);

    ShaderKeywordSet keywords;
    keywords.Enable(GetShaderKeywordIndex("WARM_ON"));
    EXPECT_TRUE(collection->Add(shader, passType, keywords));
    collection->WarmUp();
    // Adding a variant makes the whole collection cold, so the variant warmed before is drawn
    // again beside the new one: 1 + 2 = 3. The variant without a matching pass still adds nothing.
    EXPECT_EQ(device->draws.size(), 3u);
    EXPECT_FALSE(device->IsInsideFrame());
}

TEST_F(ShaderWarmupTest, AStoredPassTypeOutOfRangeLoadsAndIsNotWarmed)
{
    Shader* shader = Make(OnePass("Test/Warm"));
    ShaderVariantCollection* written = NewCollection();
    written->Add(shader, PassTypeOf(shader), ShaderKeywordSet());
    std::vector<uint8_t> bytes = WriteDirect(*written);
    // The last word is the pass type.
    const int32_t outOfRange = 20;
    // Overwrites the value in the serialized bytes; this works only while a variant's pass type is
    // the last thing a collection writes.
    memcpy(bytes.data() + bytes.size() - 4, &outOfRange, 4);
    ShaderVariantCollection* collection = NewCollection();
    // The stored 20 is neither rejected nor clamped: the whole stream is consumed and the value
    // comes back as written.
    EXPECT_EQ(ReadDirect(*collection, bytes), bytes.size());
    ASSERT_EQ(collection->GetVariantCount(), 1);
    EXPECT_EQ(collection->GetShaders().begin()->second.variants[0].passType, 20);
    collection->WarmUp();
    EXPECT_TRUE(device->draws.empty());
    EXPECT_TRUE(collection->IsWarmedUp());
}

TEST_F(ShaderWarmupTest, AnInvalidDeviceLeavesTheCollectionCold)
{
    Shader* shader = Make(OnePass("Test/Warm"));
    ShaderVariantCollection* collection = NewCollection();
    collection->Add(shader, PassTypeOf(shader), ShaderKeywordSet());
    device->valid = false;
    // On an invalid device warmup must leave no trace: no draw, no open frame and no warmed mark,
    // so that the second call, once the device is valid, does the full work.
    collection->WarmUp();
    EXPECT_TRUE(device->draws.empty());
    EXPECT_FALSE(collection->IsWarmedUp());
    EXPECT_FALSE(device->IsInsideFrame());
    device->valid = true;
    collection->WarmUp();
    EXPECT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(collection->IsWarmedUp());

    // The null device draws nothing by design: warmed all the same, and no report.
    collection->Clear();
    collection->Add(shader, PassTypeOf(shader), ShaderKeywordSet());
    device->SetRendererForTests(kGfxRendererNull);
    collection->WarmUp();
    EXPECT_TRUE(collection->IsWarmedUp());
    EXPECT_EQ(device->draws.size(), 1u);
    LogCapture log;
    WarmupAllShaders();
    EXPECT_TRUE(log.Printed().empty());
}

TEST_F(ShaderWarmupTest, LODFilteringAppliesToCollectionsOnlyAndEveryShaderIsCounted)
{
    SerializedShader form;
    form.m_Name = "Test/Lod";
    form.m_SubShaders.push_back(MakeSubShader({MakePass("High", nullptr)}, 600));
    form.m_SubShaders.push_back(MakeSubShader({MakePass("Low", nullptr)}, 100));
    Shader* shader = Make(form);
    // A pass without stage programs (the build drops such passes; added afterwards).
    RuntimePass* bare = QUARN_NEW(RuntimePass, kMemShader)(RuntimePass::kNormal);
    shader->GetRuntimeShader()->GetSubShader(1).AppendPass(bare);
    Shader::SetGlobalMaximumLOD(200);
    ShaderVariantCollection* collection = NewCollection();
    collection->Add(shader, PassTypeOf(shader), ShaderKeywordSet());
    collection->WarmUp();
    // Only the subshader within the LOD draws (its bare pass cannot be applied).
    EXPECT_EQ(device->draws.size(), 1u);

    LogCapture log;
    // The list is emptied so that the next count covers WarmupAllShaders alone; the log capture
    // likewise starts after the collection's warmup.
    device->draws.clear();
    WarmupAllShaders();
    // Both subshaders' passes draw; the bare pass counts one combination.
    EXPECT_EQ(device->draws.size(), 2u);
    ASSERT_EQ(log.Printed().size(), 1u);
    const std::string printed = log.Printed()[0];
    // The three combinations are High, Low and the bare pass. Calling rfind with position 0 tests
    // for a prefix only, so the rest of the line is left open apart from the closing newline.
    EXPECT_EQ(printed.rfind("Shader warmup: 1 shaders 3 combinations ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

// Only a device that sizes instanced draws in buckets (resizable buffers and count
// buckets) warms an instanced variant once per bucket; one with resizable buffers alone
// (Vulkan's) draws it once, as any other variant.
TEST_F(ShaderWarmupTest, AnInstancedVariantIsDrawnPerBucketUpToTheLimit)
{
  for (const int renderer : {17, 21})
  {
    SCOPED_TRACE(renderer);
    device->draws.clear();
    device->uploads = 0;
    device->SetRendererForTests(GfxRendererId(renderer));
    // Renderer and caps are set before SetupInstancingCapabilities so that it sees them. With
    // 128-byte structs, 65536 / 128 = 512 would fit a constant buffer, so the instance limit of
    // 100 is the one that ends the buckets.
    GetGraphicsCaps().shaderCaps |= 0x800;
    GetGraphicsCaps().maxConstantBufferSize = 65536;
    GetGraphicsCaps().backend.maxInstanceCount = 100;
    SetupInstancingCapabilities();
    ASSERT_EQ(UsesInstanceCountBuckets(), renderer == 17);

    SerializedShader form = OnePass("Test/Instanced");
    Shader* shader = Make(form);
    RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
    pass->hasInstancingVariant = true;
    // The vertex program reads its matrices from one resizable array of structs.
    GpuProgramParameters& parameters = pass->state.programs[1]->GetVariant(0)->GetMutableParameters();
    GpuConstantBuffer& buffer = parameters.constantBuffers.emplace_back();
    buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
    buffer.size = 256;
    buffer.kind = 1;
    GpuStructParameter& structure = buffer.structParams.emplace_back();
    structure.nameId = FastPropertyName("quarn_Instances").index;
    // One element holds two 64-byte matrices, at offsets 0 and 64, which gives 128; two elements
    // make up the buffer's 256 bytes.
    structure.structSize = 128;
    structure.arraySize = 2;
    structure.members.push_back(GpuStructMember{kInstancingObjectToWorldArrayName.index, 0, 0, 4, 4});
    structure.members.push_back(GpuStructMember{kInstancingWorldToObjectArrayName.index, 64, 0, 4, 4});

    ShaderVariantCollection* collection = NewCollection();
    ShaderKeywordSet instanced;
    instanced.Enable(kKeywordInstancingOn);
    collection->Add(shader, PassTypeOf(shader), instanced);
    collection->WarmUp();
    // Buckets step by 32 and the last one is the limit itself: 32, 64, 96, then 100 in place of
    // 128.
    EXPECT_EQ(device->draws, renderer == 17 ? (std::vector<int>{32, 64, 96, 100}) : (std::vector<int>{0}));
    // The count is back at 0 after the last bucket, so that later draws are not instanced by
    // accident.
    EXPECT_EQ(device->instanceCount, 0);
    EXPECT_EQ(device->uploads, renderer == 17 ? 1 : 0) << "the default instance is made only for the buckets";
    parameters.constantBuffers.clear();
  }
}

// On a bucket device a pass whose per-instance data are plain arrays keeps fixed-size
// buffers: it is still warmed per bucket up to the smallest array, without a default
// instance; a pass with no per-instance data draws nothing instanced.
TEST_F(ShaderWarmupTest, AFixedSizeInstancedLayoutIsDrawnPerBucketWithoutADefaultInstance)
{
    device->SetRendererForTests(GfxRendererId(17));
    GetGraphicsCaps().shaderCaps |= 0x800;
    GetGraphicsCaps().maxConstantBufferSize = 65536;
    GetGraphicsCaps().backend.maxInstanceCount = 100;
    SetupInstancingCapabilities();
    ASSERT_TRUE(UsesInstanceCountBuckets());

    struct Case
    {
        const char* name;
        std::vector<int> arraySizes;
        std::vector<int> draws;
    };
    // The smallest array decides: with 70 and 40 the buckets are 32 and then 40. With 64 the
    // second step lands on the limit, so no shorter bucket follows. The array sizes lie under the
    // instance limit of 100, which therefore has no effect here.
    const Case cases[] = {
        {"arrays of 70 and 40", {70, 40}, {32, 40}},
        {"one array of 64", {64}, {32, 64}},
        {"no per-instance data", {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        device->draws.clear();
        device->uploads = 0;
        SerializedShader form = OnePass("Test/FixedInstanced");
        Shader* shader = Make(form);
        RuntimePass* pass = shader->GetRuntimeShader()->GetSubShader(0).passes[0];
        pass->hasInstancingVariant = true;
        GpuProgramParameters& parameters = pass->state.programs[1]->GetVariant(0)->GetMutableParameters();
        if (!c.arraySizes.empty())
        {
            GpuConstantBuffer& buffer = parameters.constantBuffers.emplace_back();
            buffer.nameId = FastPropertyName("QuarnInstancingProps").index;
            // Room for 70 matrices of 64 bytes and 70 vectors of 16: 4480 + 1120 = 5600. _Tint
            // starts at 4480 whatever its array size, and the buffer size stays the same for the
            // shorter arrays.
            buffer.size = 64 * 70 + 16 * 70;
            buffer.kind = 1;
            buffer.values.push_back(GpuValueParameter{kInstancingObjectToWorldArrayName.index, 0, c.arraySizes[0], 0, 4, 4, 1});
            if (c.arraySizes.size() > 1)
                buffer.values.push_back(
                    GpuValueParameter{FastPropertyName("_Tint").index, 64 * 70, c.arraySizes[1], 0, 1, 4, 0});
        }

        ShaderVariantCollection* collection = NewCollection();
        ShaderKeywordSet instanced;
        instanced.Enable(kKeywordInstancingOn);
        collection->Add(shader, PassTypeOf(shader), instanced);
        collection->WarmUp();
        EXPECT_EQ(device->draws, c.draws);
        EXPECT_EQ(device->instanceCount, 0);
        EXPECT_EQ(device->uploads, 0) << "a fixed-size layout takes no default instance";
        parameters.constantBuffers.clear();
    }
}
}
