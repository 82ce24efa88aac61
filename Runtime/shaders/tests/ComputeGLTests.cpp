/*
 * Runs one real compute kernel through a GL device and checks its results exactly. The fixture
 * installs the device for the length of a test; the test then builds a shader by hand, wakes it,
 * sets its values and output buffer, dispatches and reads back. Waking has to come before the
 * setters, as it compiles the kernel and finds where each name goes. A second wake checks how an
 * already resolved asset is treated.
 */
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/shaders/ComputeShader.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/tests/GLTestFixture.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cstring>

// A compute shader on the software driver: its kernel's resources come from the
// program's reflection, a value set by name reaches the program and the kernel fills
// a compute buffer that is read back.

namespace
{
// The device is made after the base's set-up and deleted before its tear-down, so it lives wholly
// inside what the base provides. Both global device pointers are cleared before the deletion, or
// they would be left pointing at a dead device.
class ComputeGLTest : public RealGLTest
{
protected:
    void SetUp() override
    {
        RealGLTest::SetUp();
        m_Device = static_cast<GfxDeviceGLES*>(CreateGfxDeviceGLES(kGfxRendererOpenGLCore, 0));
        ASSERT_NE(m_Device, nullptr);
        SetRealGfxDevice(m_Device);
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        SetRealGfxDevice(nullptr);
        QuarnDelete(m_Device, kMemGfxDevice);
        RealGLTest::TearDown();
    }
    GfxDeviceGLES* m_Device = nullptr;
};

// The factor 16 is the width of the dispatch: 2 groups of 8 in x. With 2 groups of 2 in y, i runs
// over 0 to 63 and each element is written once. For x = 5, y = 2, i is 37 and the value 37 * 3 +
// 0.5 + 100 = 211.5.
const char* const kFillKernel =
    "#version 430\n"
    "layout(local_size_x = 8, local_size_y = 2) in;\n"
    "uniform uint _Scale;\n"
    "uniform vec4 _Offset;\n"
    "layout(std140, binding = 0) uniform Params { float _Bias; };\n"
    "layout(std430, binding = 3) buffer _Out { float values[]; };\n"
    "void main() {\n"
    "    uint i = gl_GlobalInvocationID.y * 16u + gl_GlobalInvocationID.x;\n"
    "    values[i] = float(i * _Scale) + _Offset.y + _Bias;\n"
    "}\n";
} // namespace

TEST_F(ComputeGLTest, AKernelResolvedFromTheProgramFillsABufferThatReadsBack)
{
    ASSERT_NE(GetGraphicsCaps().shaderCaps & 0x4000u, 0u);
    ComputeShader shader(kMemShader, CreationMode::Default);
    ComputeShaderVariant& variant = shader.GetVariants().emplace_back();
    // Renderer and level must match the running device, or the wake would not choose this variant.
    variant.targetRenderer = kGfxRendererOpenGLCore;
    variant.targetLevel = GetGraphicsCaps().backend.apiLevel;
    ComputeShaderKernel& kernel = variant.kernels.emplace_back();
    kernel.name = FastPropertyName("Fill");
    kernel.code.assign(reinterpret_cast<const uint8_t*>(kFillKernel), reinterpret_cast<const uint8_t*>(kFillKernel) + strlen(kFillKernel));
    // Lists from elsewhere are replaced by the program's own.
    ComputeShaderResource stale;
    stale.name = FastPropertyName("_Stale");
    kernel.outBuffers.push_back(stale);
    kernel.textures.push_back(stale);
    shader.Awake(0);

    const ComputeShaderKernel& resolved = shader.GetActiveVariant().kernels[0];
    EXPECT_EQ(resolved.threadGroupSize[0], 8u);
    EXPECT_EQ(resolved.threadGroupSize[1], 2u);
    EXPECT_TRUE(resolved.textures.empty());
    ASSERT_EQ(resolved.outBuffers.size(), 1u);
    EXPECT_STREQ(resolved.outBuffers[0].name.GetName(), "_Out");
    EXPECT_EQ(resolved.outBuffers[0].bindPoint, 3);
    ASSERT_EQ(resolved.cbs.size(), 1u);
    ASSERT_EQ(shader.GetRuntimeConstantBuffers().size(), 1u);
    EXPECT_EQ(shader.GetConstantDataSize(), 16);
    // _Scale and _Offset are loose uniforms; _Bias sits in the Params block and is not counted
    // here.
    EXPECT_EQ(shader.GetKernelState(0)->uniforms.size(), 2u);

    const int32_t kernelIndex = shader.FindKernel(FastPropertyName("Fill"));
    ASSERT_EQ(kernelIndex, 0);
    ComputeBuffer buffer(64, 4, 0);
    ASSERT_NE(buffer.GetBufferID(), 0);
    const uint32_t scale = 3;
    const float offset[4] = {0.0f, 0.5f, 0.0f, 0.0f};
    const float bias = 100.0f;
    shader.SetValueParam(FastPropertyName("_Scale"), 4, &scale);
    shader.SetValueParam(FastPropertyName("_Offset"), 16, offset);
    shader.SetValueParam(FastPropertyName("_Bias"), 4, &bias);
    // Only _Bias lives in a constant buffer, so the other two values leave no dirty bit.
    EXPECT_EQ(shader.GetDirtyMask(), 1u);
    EXPECT_TRUE(shader.SetBuffer(0, FastPropertyName("_Out"), buffer.GetBufferID()));
    EXPECT_TRUE(shader.DispatchComputeShader(0, 2, 2, 1));
    EXPECT_EQ(shader.GetDirtyMask(), 0u);

    float values[64] = {};
    buffer.GetData(values, sizeof(values), 0);
    // The expected values, at most 289.5, are exact in a float, so no tolerance is needed.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(values[i], float(i * 3) + 0.5f + 100.0f) << i;

    // An asset whose resources are resolved keeps its names and takes the bindings.
    ComputeShaderVariant& again = shader.GetActiveVariant();
    again.resourcesResolved = true;
    // The wrong slot 9 must go back to the program's 3, and the entry the program does not have
    // must go.
    again.kernels[0].outBuffers[0].bindPoint = 9;
    again.kernels[0].outBuffers.push_back(stale);
    shader.Awake(0);
    ASSERT_EQ(shader.GetActiveVariant().kernels[0].outBuffers.size(), 1u);
    EXPECT_EQ(shader.GetActiveVariant().kernels[0].outBuffers[0].bindPoint, 3);
    shader.ReleaseDeviceResources();
    buffer.Release();
}
