/*
 * Builds instancing layouts from hand-made program parameters and checks the buffer keys, property
 * records and instance limits that come out. FillFromPrograms collects the records; the limit
 * comes from the array lengths in fixed buffers, and from the device's buffer size divided by the
 * struct's stride in resizable ones. A draw then goes through PrepareBuffers, which swaps the
 * bound keys for sized ones, a commit of the data, and RestoreBuffers, which puts the layout's own
 * keys back. Tests with a local device must return the thread to the fixture's device before they
 * end.
 */
#include "Runtime/shaders/InstancingProps.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/GfxDevice/instancing/tests/InstancingTestSupport.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

namespace
{
class InstancingPropsTest : public GfxDeviceTest
{
protected:
    // The instancing capabilities are shared state that outlives a test, so a limit set by one
    // test would leak into the next without this reset.
    void TearDown() override
    {
        ResetInstancingCapabilities();
        GfxDeviceTest::TearDown();
    }
    // The list is copied to a vector because FillFromPrograms takes a pointer and a count. Entries
    // may be null, for a stage without a program.
    InstancingProps Build(std::initializer_list<const GpuProgramParameters*> programs)
    {
        InstancingProps layout;
        std::vector<const GpuProgramParameters*> list(programs);
        layout.FillFromPrograms(list.data(), int(list.size()));
        return layout;
    }
    // Outlives the test body, so it can take over the thread again when a test's local device is
    // about to be destroyed.
    InstancingRecordingDevice device;
};

TEST_F(InstancingPropsTest, APassWithoutInstancingBuffersHasNoLimitAndTakesPlainSheets)
{
    GpuProgramParameters program;
    GpuConstantBuffer& plain = program.constantBuffers.emplace_back();
    plain.nameId = TestName("QuarnPerDraw");
    plain.size = 16;
    AddValue(plain, "_Color", 0, 0, kTestParamFloat, 1, 4);
    InstancingProps layout = Build({&program, nullptr});
    // The largest unsigned value means that no buffer sets a limit, as opposed to 0, which means
    // that not even one instance fits.
    EXPECT_EQ(layout.GetMaxInstances(), 0xFFFFFFFFu);
    EXPECT_TRUE(layout.GetProperties().empty());
    EXPECT_TRUE(layout.GetBufferKeys().empty());

    ShaderPropertySheet sheet(kMemTempAlloc);
    const float color[4] = {1, 2, 3, 4};
    sheet.SetVector(TestName("_Color"), color);
    sheet.SetFloat(TestName("_Other"), 1.0f);
    // _Color lies in a plain buffer here. In a pass that does have instancing buffers, such a name
    // would make the sheet incompatible.
    EXPECT_TRUE(layout.IsPropertySheetCompatible(sheet));
}

TEST_F(InstancingPropsTest, TwoStagesSharingABufferGiveOneKeyAndOneRecordPerParameter)
{
    GpuProgramParameters vertex;
    GpuProgramParameters fragment;
    for (GpuProgramParameters* program : {&vertex, &fragment})
    {
        // The 500 vectors of 16 bytes fill the first 8000 bytes, which is where _Glow begins.
        GpuConstantBuffer& buffer = AddInstancingBuffer(*program, "QuarnInstancingProps", 16000);
        AddValue(buffer, "_Color", 0, 500, kTestParamFloat, 1, 4);
        AddValue(buffer, "_Glow", 8000, 250, kTestParamFloat, 1, 1);
    }
    InstancingProps layout = Build({&vertex, &fragment});
    // Both stages declare the same name and size, hence the same key, so the second stage must add
    // neither a buffer nor records.
    ASSERT_EQ(layout.GetBufferKeys().size(), 1u);
    EXPECT_EQ(layout.GetBufferKeys()[0], MakeConstantBufferKey(TestName("QuarnInstancingProps"), 16000));
    ASSERT_EQ(layout.GetProperties().size(), 2u);
    // Arrays of 500 and 250: 250 per draw, the buffers keep their size.
    EXPECT_EQ(layout.GetMaxInstances(), 250u);
    EXPECT_FALSE(layout.IsResizable());
    const InstancedProperty& color = layout.GetProperties()[0];
    EXPECT_EQ(color.name, TestName("_Color"));
    EXPECT_EQ(color.section, kInstancedSectionVector);
    EXPECT_EQ(color.stride, 16);
    EXPECT_EQ(layout.GetProperties()[1].offset, 8000);
    // Record 1 is _Glow, the one at the highest offset in buffer 0.
    EXPECT_EQ(layout.GetLastPropertyIndex()[0], 1u);
}

TEST_F(InstancingPropsTest, AResizableStructOfMatricesMergesAndSizesDrawsInBuckets)
{
    InstancingRecordingDevice renderer17(17);
    // Allows 65536 bytes per buffer and 1000 instances per draw; the layout below reaches the byte
    // limit first.
    SetupTestInstancing(renderer17, 65536, 1000);
    GpuProgramParameters program;
    InstancingProps layout;
    BuildMatrixStructLayout(layout, program);
    EXPECT_TRUE(layout.IsResizable());
    ASSERT_EQ(layout.GetProperties().size(), 3u);
    const InstancedProperty& merged = layout.GetProperties()[0];
    EXPECT_EQ(merged.builtin, kInstancedMatrixPair);
    EXPECT_EQ(merged.name, -1);
    // Two 4x4 matrices side by side are 32 floats, or 128 bytes. The two source records stay in
    // the list, marked as covered, so that their data is not filled a second time.
    EXPECT_EQ(merged.elementCount, 32);
    EXPECT_EQ(merged.offset, 0);
    EXPECT_EQ(merged.End(), 128u);
    EXPECT_TRUE(layout.GetProperties()[1].covered);
    EXPECT_TRUE(layout.GetProperties()[2].covered);
    EXPECT_EQ(layout.GetLastPropertyIndex()[0], 0u);
    // 65536 / 128 = 512, which is below the cap of 1000.
    EXPECT_EQ(layout.GetMaxInstances(), 512u);
    EXPECT_EQ(layout.GetBuiltinMask(), (1u << 3) | (1u << 4));

    dynamic_array<void*> data(1, nullptr, kMemTempAlloc);
    dynamic_array<uint64_t> bindings(kMemTempAlloc);
    // PrepareBuffers edits the bindings in place, so it gets a copy and the layout's keys stay
    // intact for the restore.
    bindings.assign(layout.GetBufferKeys().begin(), layout.GetBufferKeys().end());
    dynamic_array<uint32_t> sizes(1, 0u, kMemTempAlloc);
    // Data and buffer sizes differ on this device: 40 instances need 40 * 128 = 5120 bytes, but
    // the buffer is picked for the next bucket of 64, which gives 64 * 128 = 8192.
    layout.PrepareBuffers(renderer17, data, bindings, sizes, 40);
    EXPECT_EQ(sizes[0], 5120u);
    EXPECT_EQ(ConstantBufferKeySize(bindings[0]), 8192u);
    ASSERT_EQ(renderer17.switches.size(), 1u);
    EXPECT_EQ(renderer17.switches[0].instanceCount, 64);
    EXPECT_EQ(renderer17.switches[0].previous[0], layout.GetBufferKeys()[0]);
    EXPECT_EQ(renderer17.switches[0].keys[0], bindings[0]);
    JobWaitHandle none;
    renderer17.CommitConstantBufferData(none, data.data(), bindings.data(), sizes.data(), 1);
    ASSERT_EQ(renderer17.constantUpdates.size(), 1u);
    // The upload covers the 40 instances in use, not the whole bucket.
    EXPECT_EQ(renderer17.constantUpdates[0].bytes.size(), 5120u);

    // Undoes the switch: the device goes back to the layout's own key, with an instance count of
    // 0.
    layout.RestoreBuffers(renderer17, bindings);
    ASSERT_EQ(renderer17.switches.size(), 2u);
    EXPECT_EQ(renderer17.switches[1].keys[0], layout.GetBufferKeys()[0]);
    EXPECT_EQ(renderer17.switches[1].instanceCount, 0);
    // The local device dies at the end of this scope, before TearDown runs, so the thread must not
    // be left with it.
    SetGfxDeviceForThread(&device);
}

TEST_F(InstancingPropsTest, ExactSizesTakeTheDataSizeAndAGapPreventsTheMerge)
{
    InstancingRecordingDevice renderer21(21);
    SetupTestInstancing(renderer21);
    GpuProgramParameters program;
    GpuConstantBuffer& buffer = AddInstancingBuffer(program, "QuarnInstancingProps", 224);
    GpuStructParameter& structure = AddStruct(buffer, "quarn_Instances", 0, 112, 2);
    AddMember(structure, "quarn_ObjectToWorldArray", 0, kTestParamFloat, 4, 4);
    // The matrix ends at byte 64 and this member starts at 68, and it is a 1x4 vector instead of a
    // 4x4 matrix. Either difference rules out a pair.
    AddMember(structure, "quarn_WorldToObjectArray", 68, kTestParamFloat, 1, 4);
    AddMember(structure, "_Color", 96, kTestParamFloat, 1, 4);
    InstancingProps layout = Build({&program});
    // No merge across the gap (the inverse is not at the matrix's end; and a vector).
    ASSERT_EQ(layout.GetProperties().size(), 3u);
    for (const InstancedProperty& record : layout.GetProperties())
    {
        EXPECT_FALSE(record.covered);
        EXPECT_NE(record.builtin, kInstancedMatrixPair);
    }
    // The room after the last record's offset divided by the stride.
    EXPECT_EQ(layout.GetMaxInstances(), (65536u - 96u) / 112u);

    dynamic_array<void*> data(1, nullptr, kMemTempAlloc);
    dynamic_array<uint64_t> bindings(kMemTempAlloc);
    bindings.assign(layout.GetBufferKeys().begin(), layout.GetBufferKeys().end());
    dynamic_array<uint32_t> sizes(1, 0u, kMemTempAlloc);
    // No buckets here: three instances take 3 * 112 = 336 bytes, and the data size, the buffer
    // size and the reported count agree on that.
    layout.PrepareBuffers(renderer21, data, bindings, sizes, 3);
    EXPECT_EQ(sizes[0], 336u);
    EXPECT_EQ(ConstantBufferKeySize(bindings[0]), 336u);
    EXPECT_EQ(renderer21.switches[0].instanceCount, 3);
    JobWaitHandle none;
    renderer21.CommitConstantBufferData(none, data.data(), bindings.data(), sizes.data(), 1);
    SetGfxDeviceForThread(&device);
}

TEST_F(InstancingPropsTest, NonArraysWarnDuplicatesDropAndUnsupportedTypesStayEmpty)
{
    GpuProgramParameters program;
    GpuConstantBuffer& buffer = AddInstancingBuffer(program, "QuarnInstancingProps", 4096);
    // An array length of 0 marks a plain value, which cannot hold one entry per instance.
    AddValue(buffer, "_Single", 0, 0, kTestParamFloat, 1, 4);
    AddValue(buffer, "_Flags", 16, 10, kTestParamBool, 1, 1);
    AddValue(buffer, "_Color", 64, 10, kTestParamFloat, 1, 4);
    // Same offset as _Color, so it is a second name for the same bytes; the first name wins.
    AddValue(buffer, "_ColorAgain", 64, 10, kTestParamFloat, 1, 4);
    AddValue(buffer, "_Count", 256, 10, kTestParamInt, 1, 2);
    LogCapture log;
    InstancingProps layout = Build({&program});
    EXPECT_EQ(log.CountMessages("Instancing: Ignore non-array property '_Single' declared in cb 'QuarnInstancingProps'."), 1u);
    ASSERT_EQ(layout.GetProperties().size(), 3u);
    // The unsupported record has no shape; it stays for the fills to report.
    const InstancedProperty& flags = layout.GetProperties()[0];
    EXPECT_EQ(flags.name, TestName("_Flags"));
    EXPECT_EQ(flags.elementCount, 0);
    EXPECT_EQ(flags.stride, 0);
    // Declared at offset 16, yet the record says 0: only the name is kept for an unsupported type.
    EXPECT_EQ(flags.offset, 0);
    EXPECT_EQ(layout.GetProperties()[1].name, TestName("_Color"));
    EXPECT_EQ(layout.GetProperties()[2].dataType, kInstancedInt);
    // Having a record is not enough to be found. -1 is the answer for the unsupported type as well
    // as for the dropped duplicate.
    EXPECT_EQ(layout.FindPropertyKind(TestName("_Flags")), -1);
    EXPECT_EQ(layout.FindPropertyKind(TestName("_ColorAgain")), -1);
    EXPECT_EQ(layout.GetMaxInstances(), 10u);
}

TEST_F(InstancingPropsTest, SheetCompatibilityFollowsWhatThePassUses)
{
    GpuProgramParameters program;
    GpuConstantBuffer& buffer = AddInstancingBuffer(program, "QuarnInstancingProps", 4096);
    AddValue(buffer, "_Tint", 0, 100, kTestParamFloat, 1, 4);
    AddValue(buffer, "_Glow", 1600, 100, kTestParamFloat, 1, 1);
    GpuValueParameter global{};
    global.nameId = TestName("_Shared");
    program.valueParams.push_back(global);
    // A name both per-instance and global keeps its per-instance kind.
    GpuValueParameter tintGlobal{};
    tintGlobal.nameId = TestName("_Tint");
    program.valueParams.push_back(tintGlobal);
    InstancingProps layout = Build({&program});
    EXPECT_EQ(layout.FindPropertyKind(TestName("_Tint")), 1);
    EXPECT_EQ(layout.FindPropertyKind(TestName("_Shared")), kInstancedKindNotInstanced);

    const float v[4] = {1, 2, 3, 4};
    struct Case
    {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so the vector has to come
        // in as an argument.
        void (*fill)(ShaderPropertySheet&, const float*);
        bool compatible;
    };
    // Names the pass never reads are harmless, but the texture is refused although this pass has
    // no _MainTex.
    const Case cases[] = {
        {"per-instance values in their sections", [](ShaderPropertySheet& s, const float* x) { s.SetVector(TestName("_Tint"), x); s.SetFloat(TestName("_Glow"), 1); }, true},
        {"names the pass never uses", [](ShaderPropertySheet& s, const float* x) { s.SetVector(TestName("_Unused"), x); }, true},
        {"a name used outside the instancing buffers", [](ShaderPropertySheet& s, const float*) { s.SetFloat(TestName("_Shared"), 1); }, false},
        {"a per-instance vector held as a float", [](ShaderPropertySheet& s, const float*) { s.SetFloat(TestName("_Tint"), 1); }, false},
        {"an array", [](ShaderPropertySheet& s, const float* x) { s.SetArrayProperty(TestName("_Unused"), kShaderPropVector, x, 1); s.SetArrayProperty(TestName("_Glow"), kShaderPropFloat, x, 2); }, false},
        {"a texture", [](ShaderPropertySheet& s, const float*) { s.SetTextureID(TestName("_MainTex"), 1, 2, 0); }, false},
    };
    for (const Case& c : cases)
    {
        ShaderPropertySheet sheet(kMemTempAlloc);
        c.fill(sheet, v);
        EXPECT_EQ(layout.IsPropertySheetCompatible(sheet), c.compatible) << c.what;
    }
}

TEST_F(InstancingPropsTest, LayoutsWithoutRoomForOneInstanceAreNotInstanceable)
{
    InstancingRecordingDevice renderer17(17);
    SetupTestInstancing(renderer17, 1024, 1000);
    GpuProgramParameters program;
    InstancingProps layout;
    // The 2048 passed here is beyond the buffer limit of 1024, so the division rounds down to 0
    // and the layout must refuse instancing.
    BuildMatrixStructLayout(layout, program, 2048, 64);
    EXPECT_EQ(layout.GetMaxInstances(), 0u);
    EXPECT_FALSE(layout.IsInstanceable());

    // A last record without stride (an unsupported type) sets no limit.
    GpuProgramParameters flagsProgram;
    GpuConstantBuffer& buffer = AddInstancingBuffer(flagsProgram, "QuarnInstancingProps", 64);
    GpuStructParameter& structure = AddStruct(buffer, "quarn_Instances", 0, 16, 2);
    AddMember(structure, "_Flag", 0, kTestParamBool, 1, 1);
    InstancingProps flags = Build({&flagsProgram});
    // With a stride of 0 there is nothing to divide by, so the limit falls back to the 1000 given
    // at set-up.
    EXPECT_EQ(flags.GetMaxInstances(), 1000u);
    SetGfxDeviceForThread(&device);
}
}
