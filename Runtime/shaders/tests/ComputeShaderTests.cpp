/*
 * Takes compute shaders through variant choice, serialization, value setting, binding and
 * dispatch, with a recording device in place of real graphics. A fixture fills the stored variant,
 * Awake builds the runtime constant buffers and kernel states from it, the setters change those,
 * and a dispatch or PrepareKernel passes them to the device, where they end up as text. Renderer 4
 * takes the path with constant buffers, renderer 17 the one with program uniforms. The graphics
 * caps are global, so a test that changes them beyond what the device restores puts them back
 * itself.
 */
#include "Runtime/shaders/ComputeShader.h"

#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/shaders/tests/ComputeTestDevice.h"
#include "Runtime/shaders/tests/ShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using ComputeShaderCalls = std::vector<std::string>;

// An arraySize of 0 stands for a single value. The size in bytes follows from the rest: 4 elements
// of 1 x 4 floats are 64 bytes, 2 elements of 4 x 4 are 128.
ComputeShaderParam MakeComputeParam(const char* name, int32_t offset, int32_t arraySize, int32_t rows, int32_t columns)
{
    ComputeShaderParam p;
    p.name = FastPropertyName(name);
    p.offset = offset;
    p.arraySize = arraySize;
    p.rowCount = rows;
    p.colCount = columns;
    return p;
}

// Constant buffers, textures and buffers of a kernel share this entry type; the list it is pushed
// to decides which it is.
ComputeShaderResource MakeComputeResourceEntry(const char* name, int32_t bindPoint)
{
    ComputeShaderResource r;
    r.name = FastPropertyName(name);
    r.bindPoint = bindPoint;
    return r;
}

// A variant for the null renderer (4): buffer "A" (a float at 0, a 4-element array
// at 16, a float4x4 at 80 and a 2-element float4x4 array at 144) and buffer "B"
// (another "f" at 0); kernel "Main" reads A at slot 3, "Other" reads B at slot 5.
// Both kernels have textures "_T" twice, outputs "_T" twice and "_Buf", input "_Buf".
ComputeShaderVariant& FillComputeFixture(ComputeShader& shader, int32_t renderer = 4)
{
    ComputeShaderVariant& v = shader.GetVariants().emplace_back();
    v.targetRenderer = renderer;
    ComputeShaderCB& a = v.constantBuffers.emplace_back();
    a.name = FastPropertyName("A");
    // The last parameter sets the size: 144 + 2 * 64 = 272. Buffer B follows directly in the
    // constant data, so its bytes start at 272 and the total is 288.
    a.byteSize = 272;
    a.params.push_back(MakeComputeParam("f", 0, 0, 1, 1));
    a.params.push_back(MakeComputeParam("arr", 16, 4, 1, 4));
    a.params.push_back(MakeComputeParam("m", 80, 0, 4, 4));
    a.params.push_back(MakeComputeParam("marr", 144, 2, 4, 4));
    // Appending may move the elements, so a must not be used from here on.
    ComputeShaderCB& b = v.constantBuffers.emplace_back();
    b.name = FastPropertyName("B");
    b.byteSize = 16;
    b.params.push_back(MakeComputeParam("f", 0, 0, 1, 1));
    b.params.push_back(MakeComputeParam("g", 4, 0, 1, 1));
    const char* names[2] = {"Main", "Other"};
    for (int k = 0; k < 2; ++k)
    {
        ComputeShaderKernel& kernel = v.kernels.emplace_back();
        kernel.name = FastPropertyName(names[k]);
        kernel.cbs.push_back(MakeComputeResourceEntry(k == 0 ? "A" : "B", k == 0 ? 3 : 5));
        kernel.textures.push_back(MakeComputeResourceEntry("_T", 1));
        kernel.textures.push_back(MakeComputeResourceEntry("_T", 2));
        kernel.inBuffers.push_back(MakeComputeResourceEntry("_Buf", 4));
        kernel.outBuffers.push_back(MakeComputeResourceEntry("_T", 6));
        kernel.outBuffers.push_back(MakeComputeResourceEntry("_T", 7));
        kernel.outBuffers.push_back(MakeComputeResourceEntry("_Buf", 8));
        // One byte is enough: the test device gives a program for any non-empty code and null for
        // empty code, which would leave the kernel unable to dispatch.
        kernel.code.push_back(uint8_t('x'));
        kernel.threadGroupSize[0] = 8;
        kernel.threadGroupSize[1] = 4;
        kernel.threadGroupSize[2] = 1;
    }
    return v;
}
} // namespace

TEST(ComputeShaderTest, TheActiveVariantFollowsRendererAndLevel)
{
    // For renderers 17 and 11 the highest level not above the device's wins, and the first of
    // equals: {9, 9} gives index 0. Level 3 is refused for renderer 17 even though it is below 12.
    // Renderer 21 takes the first variant although its level 7 is above the device's 0.
    const struct
    {
        int32_t renderer, level;
        std::vector<int32_t> levels;
        int expected; // index of the chosen variant; -1: an appended empty one
    } cases[] = {
        {17, 12, {5, 9, 12}, 2}, {17, 12, {5, 9}, 1}, {17, 12, {9, 9}, 0}, {17, 12, {3}, -1}, {11, 3, {2, 4}, 0},
        {11, 3, {5}, -1}, {21, 0, {7, 2}, 0},
    };
    // The test device restores the shader caps but not the level, so the level is saved here.
    const int32_t savedLevel = GetGraphicsCaps().backend.apiLevel;
    for (const auto& c : cases)
    {
        ComputeTestDevice device(c.renderer);
        GetGraphicsCaps().backend.apiLevel = c.level;
        ComputeShader shader(kMemShader, CreationMode::Default);
        for (int32_t level : c.levels)
        {
            ComputeShaderVariant& v = shader.GetVariants().emplace_back();
            v.targetRenderer = c.renderer;
            v.targetLevel = level;
        }
        ComputeShaderVariant* chosen = &shader.GetActiveVariant();
        // The second call must find what the first one chose or appended, not append again.
        shader.GetActiveVariant();
        if (c.expected >= 0)
        {
            // The address is compared, which holds only because nothing was appended in this case
            // and the array did not move.
            EXPECT_EQ(chosen, &shader.GetVariants()[size_t(c.expected)]) << c.renderer << " " << c.level;
            EXPECT_EQ(shader.GetVariants().size(), c.levels.size());
        }
        else
        {
            // Exactly one empty variant for the target, whatever the number of calls.
            ASSERT_EQ(shader.GetVariants().size(), c.levels.size() + 1);
            EXPECT_EQ(shader.GetVariants().back().targetLevel, c.level);
            EXPECT_TRUE(shader.GetVariants().back().kernels.empty());
        }
    }
    GetGraphicsCaps().backend.apiLevel = savedLevel;
}

TEST(ComputeShaderTest, WrittenAndReadBackWithEveryFieldAndUnsetNames)
{
    ComputeTestDevice device(4);
    ComputeShader source(kMemShader, CreationMode::Default);
    ComputeShaderVariant& v = FillComputeFixture(source);
    v.resourcesResolved = true;
    // An unset name has index -1 and must come back as that, not as an empty string's name.
    v.kernels[1].name = FastPropertyName();
    v.kernels[0].builtinSamplers.push_back({0x12u, 9});
    // The outer fields that the fixture leaves at their defaults get values here, so that losing
    // one in the transfer would show.
    v.kernels[0].outBuffers[2].counter = {2, 8};
    const std::vector<uint8_t> bytes = WriteDirect(source);

    ComputeShader read(kMemShader, CreationMode::Default);
    // Starts as true so that the read has to clear it.
    bool outOfBounds = true;
    EXPECT_EQ(ReadDirect(read, bytes, 0, false, &outOfBounds), bytes.size());
    EXPECT_FALSE(outOfBounds);
    ASSERT_EQ(read.GetVariants().size(), 1u);
    const ComputeShaderVariant& r = read.GetVariants()[0];
    EXPECT_TRUE(r.resourcesResolved);
    ASSERT_EQ(r.kernels.size(), 2u);
    EXPECT_EQ(r.kernels[1].name.index, -1);
    EXPECT_EQ(r.kernels[0].builtinSamplers[0].sampler, 0x12u);
    EXPECT_EQ(r.kernels[0].outBuffers[2].counter.offset, 8);
    EXPECT_EQ(r.kernels[0].threadGroupSize[1], 4u);
    EXPECT_EQ(r.constantBuffers[0].params[3].arraySize, 2);
    // Writing the copy again and comparing bytes covers the fields that are not checked one by one
    // above.
    EXPECT_EQ(WriteDirect(read), bytes);

    // The tree reader reads the same.
    const TypeTree tree = GenerateTree(source, "ComputeShader");
    ComputeShader viaTree(kMemShader, CreationMode::Default);
    ReadThroughTree(viaTree, "ComputeShader", tree, bytes);
    EXPECT_EQ(WriteDirect(viaTree), bytes);
}

TEST(ComputeShaderTest, ValuesFillTheirSlotsAndDirtyOnlyTheirBuffer)
{
    ComputeTestDevice device(4);
    ComputeShader shader(kMemShader, CreationMode::Default);
    FillComputeFixture(shader);
    shader.Awake(0);
    EXPECT_EQ(shader.GetConstantDataSize(), 288);
    // 160 bytes are more than any parameter holds, so each call below must be cut to the
    // parameter's own size. The values start at 1 to differ from zeroed data.
    float source[40];
    for (int i = 0; i < 40; ++i)
        source[i] = float(i + 1);
    const struct
    {
        const char* name;
        int32_t offset;
        int32_t copied;
    } cases[] = {{"f", 0, 4}, {"arr", 16, 64}, {"m", 80, 64}, {"marr", 144, 128}};
    for (const auto& c : cases)
    {
        EXPECT_TRUE(shader.SetValueParam(FastPropertyName(c.name), 160, source));
        const uint8_t* block = shader.GetConstantData() + c.offset;
        EXPECT_EQ(memcmp(block, source, size_t(c.copied)), 0) << c.name;
        // A lone float takes 4 bytes, whatever the caller gives.
        if (strcmp(c.name, "f") == 0)
        {
            EXPECT_EQ(block[c.copied], 0);
        }
    }
    // "f" is declared by A and B: only A (bit 0) is written.
    EXPECT_EQ(shader.GetDirtyMask(), 1u);
    const float g = 7.0f;
    // g is declared only by B, the second buffer, so bit 1 joins bit 0: 1 + 2 = 3.
    shader.SetValueParam(FastPropertyName("g"), 4, &g);
    EXPECT_EQ(shader.GetDirtyMask(), 3u);
    float b0 = 0.0f;
    // Offset 272 is B's own f, which must have stayed zero; g lies 4 bytes further on.
    memcpy(&b0, shader.GetConstantData() + 272, 4);
    EXPECT_EQ(b0, 0.0f);

    // Dispatching "Main" (reads A only) leaves B's bit; "Other" uploads and clears it.
    device.calls.clear();
    EXPECT_TRUE(shader.DispatchComputeShader(0, 2, 3, 4));
    EXPECT_EQ(shader.GetDirtyMask(), 2u);
    EXPECT_TRUE(shader.DispatchComputeShader(1, 1, 1, 1));
    EXPECT_EQ(shader.GetDirtyMask(), 0u);
    // Each dispatch makes three calls, in this order: constant buffers, resources, dispatch.
    ASSERT_EQ(device.calls.size(), 6u);
    // The whole mask is passed, and the bindings tell which buffers the kernel reads: A at slot 3,
    // B unused as -1. Only bits of buffers with a slot are cleared afterwards, which is why the
    // next dispatch still sees 2.
    EXPECT_EQ(device.calls[0], "UpdateCBs dirty=3 3 -1");
    EXPECT_EQ(device.calls[2], "Dispatch 2 3 4");
    EXPECT_EQ(device.calls[3], "UpdateCBs dirty=2 -1 5");
    // The data is the whole block of 272 + 16 bytes, even though only B was dirty.
    EXPECT_EQ(device.lastData.size(), 288u);
}

TEST(ComputeShaderTest, KernelLookupAndIndexErrors)
{
    ComputeTestDevice device(4);
    ComputeShader shader(kMemShader, CreationMode::Default);
    FillComputeFixture(shader);
    ShaderLogCapture log;
    // Before the wake every index is out of range.
    EXPECT_FALSE(shader.DispatchComputeShader(0, 1, 1, 1));
    shader.Awake(0);
    EXPECT_EQ(shader.FindKernel(FastPropertyName("Other")), 1);
    EXPECT_EQ(shader.FindKernel(FastPropertyName("Missing")), -1);
    EXPECT_FALSE(shader.HasKernel(FastPropertyName("Missing")));
    EXPECT_FALSE(shader.SetTexture(2, FastPropertyName("_T"), 5, 2));
    EXPECT_FALSE(shader.SetBuffer(2, FastPropertyName("_Buf"), 5));
    // The index is unsigned but the message prints it as signed, hence (-1) in the expected text.
    EXPECT_FALSE(shader.DispatchComputeShader(uint32_t(-1), 1, 1, 1));
    // Filled with 9 so that the kernel's 8 can only come from the successful call.
    uint32_t sizes[3] = {9, 9, 9};
    EXPECT_FALSE(shader.GetKernelThreadGroupSizes(2, sizes));
    EXPECT_TRUE(shader.GetKernelThreadGroupSizes(1, sizes));
    EXPECT_EQ(sizes[0], 8u);
    std::vector<std::string> texts;
    for (const auto& m : log.Messages())
        texts.push_back(m.text);
    // The two lookups of 'Missing' leave one message between them, and so do the three calls with
    // index 2.
    EXPECT_EQ(texts, (ComputeShaderCalls{"Kernel index (0) out of range", "Kernel 'Missing' not found", "Kernel index (2) out of range",
                         "Kernel index (-1) out of range"}));

    // Support is looked up at each dispatch, so turning it off after the wake is enough to refuse
    // a kernel that is otherwise ready.
    ComputeTestDevice::SetCompute(false);
    log.Clear();
    EXPECT_FALSE(shader.DispatchComputeShader(0, 1, 1, 1));
    EXPECT_TRUE(log.Has("Platform does not support compute shaders"));
}

TEST(ComputeShaderTest, TexturesBindEveryMatchAndTheFirstOutputBuffersTheFirstOfEach)
{
    ComputeTestDevice device(4);
    ComputeShader shader(kMemShader, CreationMode::Default);
    FillComputeFixture(shader);
    shader.Awake(0);
    EXPECT_TRUE(shader.SetTexture(0, FastPropertyName("_T"), 11, 2));
    EXPECT_TRUE(shader.SetBuffer(0, FastPropertyName("_Buf"), 21));
    // An unknown name is no error: the call returns true and 12 appears in no binding.
    EXPECT_TRUE(shader.SetTexture(0, FastPropertyName("_None"), 12, 2));
    device.calls.clear();
    shader.PrepareKernel(0);
    // Bit 31 of the slot marks an output that holds a texture, so slot 6 is recorded as
    // 2147483654. The second output named _T, at slot 7, stays unbound.
    const std::string bit31 = std::to_string(0x80000000u | 6u);
    EXPECT_EQ(device.calls.back(), "Resources t11@1 t11@2 in21@4 out0/t11@" + bit31 + " out0/t0@7 out21/t0@8");
    // A buffer bound to the output clears its texture flag.
    shader.SetBuffer(0, FastPropertyName("_T"), 22);
    // Texture 11 stays in the entry; the missing bit 31 is what makes buffer 22 count.
    shader.PrepareKernel(0);
    EXPECT_EQ(device.calls.back(), "Resources t11@1 t11@2 in21@4 out22/t11@6 out0/t0@7 out21/t0@8");
    // Kernel 1 is untouched.
    shader.PrepareKernel(1);
    EXPECT_EQ(device.calls.back(), "Resources t0@1 t0@2 in0@4 out0/t0@6 out0/t0@7 out0/t0@8");
}

TEST(ComputeShaderTest, ParametersOutsideTheirBufferAndEntriesPast16AreDropped)
{
    ComputeTestDevice device(4);
    ComputeShader shader(kMemShader, CreationMode::Default);
    ComputeShaderVariant& v = FillComputeFixture(shader);
    v.constantBuffers[1].params.push_back(MakeComputeParam("past", 8, 0, 1, 4));       // 16 bytes at 8 of 16
    v.constantBuffers[1].params.push_back(MakeComputeParam("negative", -4, 0, 1, 1)); // before the buffer
    // With 64 bytes per matrix this array size overflows 32 bits, so a wrapped size must not pass
    // as one that fits.
    v.constantBuffers[1].params.push_back(MakeComputeParam("huge", 0, 0x7FFFFFFF, 4, 4));
    // Together with A and B this makes 18 buffers; the first 16 are kept, so Extra14 and Extra15
    // fall away.
    for (int c = 0; c < 16; ++c)
    {
        ComputeShaderCB& extra = v.constantBuffers.emplace_back();
        extra.name = FastPropertyName(("Extra" + std::to_string(c)).c_str());
        extra.byteSize = 4;
        extra.params.push_back(MakeComputeParam(("e" + std::to_string(c)).c_str(), 0, 0, 1, 1));
    }
    // With the two _T entries the kernel now has 20 textures, four more than the table holds.
    for (int i = 0; i < 18; ++i)
        v.kernels[0].textures.push_back(MakeComputeResourceEntry("_Many", 20 + i));
    ShaderLogCapture log;
    shader.Awake(0);
    EXPECT_EQ(shader.GetRuntimeConstantBuffers().size(), 16u);
    EXPECT_EQ(shader.GetRuntimeConstantBuffers()[1].params.size(), 2u);
    // The 14 extra buffers take 4 bytes each without padding: 272 + 16 + 56 = 344.
    EXPECT_EQ(shader.GetConstantDataSize(), 272 + 16 + 14 * 4);
    // The stored asset keeps what it read.
    EXPECT_EQ(v.constantBuffers.size(), 18u);
    EXPECT_EQ(v.constantBuffers[1].params.size(), 5u);
    // Three dropped parameters and two lists cut to 16 make five messages.
    EXPECT_EQ(log.Messages().size(), 5u);
    float values[4] = {1, 2, 3, 4};
    shader.SetValueParam(FastPropertyName("past"), 16, values);
    shader.SetValueParam(FastPropertyName("e15"), 4, values);
    // Both names belong to something dropped, so neither value may reach a buffer.
    EXPECT_EQ(shader.GetDirtyMask(), 0u);
    device.calls.clear();
    shader.PrepareKernel(0);
    // Only the 16 textures the table holds are bound.
    size_t textures = 0;
    // Outputs are written as " out0/t0", with no space before the t, so only the texture entries
    // are counted.
    for (size_t at = device.calls.back().find(" t"); at != std::string::npos; at = device.calls.back().find(" t", at + 1))
        ++textures;
    EXPECT_EQ(textures, 16u);
}

TEST(ComputeShaderTest, OpenGLSetsValuesThroughUniformsAndKeepsTheStoredBuffers)
{
    ComputeTestDevice device(17);
    ComputeShader shader(kMemShader, CreationMode::Default);
    // Unlike for renderer 4, the level has to be set: renderer 17 rejects variants whose level
    // does not fit.
    FillComputeFixture(shader, 17).targetLevel = GetGraphicsCaps().backend.apiLevel;
    // Plays the part of the program's reflection: Main reports a uniform f, Other a uniform g, and
    // no constant buffer is added. That leaves the runtime list empty while the stored variant
    // keeps its two.
    device.resolve = [](ComputeShaderKernel& kernel, dynamic_array<ComputeShaderCB>&, dynamic_array<ComputeProgramUniform>& uniforms,
                         bool) {
        ComputeProgramUniform& u = uniforms.emplace_back();
        u.name = FastPropertyName(kernel.name.index == FastPropertyName("Main").index ? "f" : "g");
    };
    shader.Awake(0);
    EXPECT_TRUE(shader.GetRuntimeConstantBuffers().empty());
    EXPECT_EQ(shader.GetConstantDataSize(), 0);
    EXPECT_EQ(shader.GetActiveVariant().constantBuffers.size(), 2u);
    device.calls.clear();
    const float f = 1.0f;
    shader.SetValueParam(FastPropertyName("f"), 4, &f);
    // The uniform is set at once, without waiting for a dispatch, and only for the one kernel that
    // has f.
    EXPECT_EQ(device.calls, (ComputeShaderCalls{"SetUniform f bytes=4"}));
    // A write after the build stores the buffers it read.
    ComputeShader read(kMemShader, CreationMode::Default);
    ReadDirect(read, WriteDirect(shader));
    EXPECT_EQ(read.GetVariants()[0].constantBuffers.size(), 2u);

    // The wake releases what the previous one made.
    shader.Awake(0);
    // Two kernels mean two programs per wake: the second wake destroys the first pair and the
    // release the second.
    EXPECT_EQ(device.programsDestroyed, 2);
    shader.ReleaseDeviceResources();
    EXPECT_EQ(device.programsDestroyed, 4);
}

// Woken with no device (a tool that loads the files, graphics not made yet), a compute
// shader keeps its kernels and values and refuses every dispatch; woken, it took the
// absent device as a reference and crashed.
TEST(ComputeShaderTest, WithoutADeviceTheKernelsAreKeptAndEveryDispatchIsRefused)
{
    // Holds because each test device clears the global pointer when it goes.
    ASSERT_EQ(nullptr, GetGfxDevice());
    // No test device is there to restore the caps, so they are saved by hand.
    const uint32_t savedCaps = GetGraphicsCaps().shaderCaps;
    // Support must be on, or the dispatch would stop at the platform check and not reach the
    // kernel without a program.
    ComputeTestDevice::SetCompute(true);
    ComputeShader shader(kMemShader, CreationMode::Default);
    FillComputeFixture(shader, kGfxRendererNone);
    ShaderLogCapture log;
    shader.Awake(0);
    EXPECT_EQ(shader.FindKernel(FastPropertyName("Other")), 1);
    EXPECT_EQ(shader.GetConstantDataSize(), 288);
    const float value = 3.0f;
    EXPECT_TRUE(shader.SetValueParam(FastPropertyName("f"), 4, &value));
    EXPECT_EQ(memcmp(shader.GetConstantData(), &value, 4), 0);
    EXPECT_FALSE(shader.DispatchComputeShader(0, 1, 1, 1));
    // The index is in range here; it is the kernel that cannot run, which has its own message.
    EXPECT_TRUE(log.Has("Kernel at index (0) is invalid"));
    GetGraphicsCaps().shaderCaps = savedCaps;
}
