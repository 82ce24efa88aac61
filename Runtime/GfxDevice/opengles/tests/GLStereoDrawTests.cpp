// The GL device's buffers draws in the stereo modes, through its state block: one
// plain draw without a mode and in multi-view, every instance drawn for both eyes in
// instancing, one draw per active eye with the eye's viewport in one pass per eye; and
// the mono copies of the device's matrices its setters hand the block.

#include "Runtime/GfxDevice/DeviceStateBlock.h"
#include "Runtime/GfxDevice/opengles/tests/GLDrawTestFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
using GLStereoDrawTest = GLDrawTest;

// Instance i's small triangle sits at x = -0.75 + 0.5 i, four places across the target.
const char* const kInstancePlacedProgram =
    "#ifdef VERTEX\n#version 330\n"
    "in vec4 in_POSITION0;\n"
    "void main() { gl_Position = vec4(in_POSITION0.xy * 0.25 + vec2(-0.75 + 0.5 * float(gl_InstanceID), 0.0), 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n";

// The red of the image at a pixel.
uint8_t RedAt(const std::vector<uint8_t>& image, int x, int y)
{
    return image[(size_t(y) * kSize + size_t(x)) * 4];
}

// The instances whose triangle is in the image.
std::set<int> LitInstances(const std::vector<uint8_t>& image)
{
    std::set<int> lit;
    for (int i = 0; i < 4; ++i)
    {
        if (RedAt(image, 8 + 16 * i, 30) == 255)
            lit.insert(i);
    }
    return lit;
}

TEST_F(GLStereoDrawTest, InstancingDrawsEveryInstanceForBothEyesAndTheOtherSinglePassModesDrawOnce)
{
    GpuProgram* program = MakeProgram(kInstancePlacedProgram, "Placed");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    GpuParameterStreamWriter(stream).Empty(int(parameters.constantBuffers.size()));
    Bind(program, &parameters, stream.data());
    GfxBuffer* vertices = TriangleBuffer();

    struct Case
    {
        int mode;
        uint32_t instances;
        std::set<int> lit;
    };
    const Case cases[] = {
        {0, 1, {0}},
        {0, 2, {0, 1}},
        {3, 1, {0}},
        {2, 1, {0, 1}},
        // No instance count is one instance: two for the eyes.
        {2, 0, {0, 1}},
        {2, 2, {0, 1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        m_Device->SetSinglePassStereo(c.mode);
        ClearTo(0.0f, 0.0f, 0.0f);
        VertexStreamSource source;
        source.buffer = vertices;
        source.stride = 8;
        DrawBuffersRange range;
        range.vertexCount = 3;
        range.instanceCount = c.instances;
        const uint64_t drawsBefore = m_Device->GetDrawCounts().draws;
        const uint64_t primitivesBefore = m_Device->GetDrawCounts().primitives;
        m_Device->DrawBuffersImpl(nullptr, 2, &source, 1, &range, 1, m_Declaration, 1);
        EXPECT_EQ(LitInstances(Capture()), c.lit) << "mode " << c.mode << ", " << c.instances << " instances";
        // The statistics count the instances asked for, not the eyes' copies.
        EXPECT_EQ(m_Device->GetDrawCounts().draws - drawsBefore, 1u) << c.mode;
        EXPECT_EQ(m_Device->GetDrawCounts().primitives - primitivesBefore, c.instances > 1 ? c.instances : 1u) << c.mode;
    }
    m_Device->SetSinglePassStereo(0);
}

// Whether the centre of the left and of the right half of the image is lit.
std::vector<bool> LitHalves(const std::vector<uint8_t>& image)
{
    const auto green = [&](int x, int y) { return image[(size_t(y) * kSize + size_t(x)) * 4 + 1] == 255; };
    return {green(16, 22), green(48, 22)};
}

// One pass per eye: the current eye's draw in the viewport in force, then, after the
// switch to the other eye, that eye's draw in its own viewport, each only while its eye
// is active; the eye stays switched for the next draw. From the start (both eyes) the
// first draw is the right eye's.
TEST_F(GLStereoDrawTest, OnePassPerEyeDrawsEachActiveEyeInItsViewport)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    GfxBuffer* vertices = TriangleBuffer();
    DeviceStateBlock& block = m_Device->GetDeviceStateBlock();
    const RectInt leftRect{0, 0, 32, 64};
    const RectInt rightRect{32, 0, 32, 64};

    struct Case
    {
        int32_t mask;
        int draws;
        std::vector<bool> lit;
        int eyeAfter;
    };
    const Case cases[] = {
        {3, 2, {true, true}, 0},
        {2, 1, {false, true}, 2},
        {1, 1, {true, false}, 0},
        {0, 0, {false, false}, 2},
    };
    for (const Case& c : cases)
    {
        block.Initialize(nullptr, m_Device);
        m_Device->SetSinglePassStereo(1);
        m_Device->SetStereoEyeMask(c.mask);
        block.SetStereoViewport(0, leftRect, true);
        block.SetStereoViewport(1, rightRect, true);
        ClearTo(0.0f, 0.0f, 0.0f);
        m_Device->SetViewport(rightRect);
        const uint64_t before = m_Device->GetDrawCounts().draws;
        DrawTriangle(vertices);
        EXPECT_EQ(LitHalves(Capture()), c.lit) << "mask " << c.mask;
        EXPECT_EQ(int(m_Device->GetDrawCounts().draws - before), c.draws) << c.mask;
        EXPECT_EQ(block.GetCurrentEye(), c.eyeAfter) << c.mask;
        // The eyes' viewports never become the device's.
        EXPECT_EQ(m_Device->GetViewport().x, 32) << c.mask;
    }

    // The next draw of both eyes starts from the left eye the first one ended on: left
    // (in the viewport in force), then right.
    block.Initialize(nullptr, m_Device);
    block.SetStereoViewport(0, leftRect, true);
    block.SetStereoViewport(1, rightRect, true);
    m_Device->SetViewport(rightRect);
    DrawTriangle(vertices);
    ASSERT_EQ(block.GetCurrentEye(), 0);
    ClearTo(0.0f, 0.0f, 0.0f);
    m_Device->SetViewport(leftRect);
    DrawTriangle(vertices);
    EXPECT_EQ(LitHalves(Capture()), (std::vector<bool>{true, true}));
    EXPECT_EQ(block.GetCurrentEye(), 1);
    m_Device->SetSinglePassStereo(0);
}

// Eyes nobody gave a viewport or scissor (still the empty rectangles of the start)
// draw in the device's, and the device's draws after them still land there.
TEST_F(GLStereoDrawTest, EyesWithoutRectanglesOfTheirOwnKeepTheDevices)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    GfxBuffer* vertices = TriangleBuffer();
    m_Device->SetScissorRect(RectInt{0, 0, kSize, kSize});
    m_Device->SetSinglePassStereo(1);
    ClearTo(0.0f, 0.0f, 0.0f);
    const uint64_t before = m_Device->GetDrawCounts().draws;
    DrawTriangle(vertices);
    EXPECT_EQ(m_Device->GetDrawCounts().draws - before, 2u);
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{0, 255, 0, 255}));

    // Blue now, over a black clear: a draw that lands nowhere leaves no blue.
    m_Device->SetSinglePassStereo(0);
    const float blue[4] = {0, 0, 1, 1};
    dynamic_array<uint8_t> blueStream = TriangleValues(parameters, blue, identity);
    Bind(program, &parameters, blueStream.data());
    ClearTo(0.0f, 0.0f, 0.0f);
    DrawTriangle(vertices);
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{0, 0, 255, 255}));
    m_Device->DisableScissor();
}

// The buffer-0 matrix uploads the block hands its client.
class MonoUploadRecorder : public StereoStateClient
{
public:
    struct Upload
    {
        int buffer;
        uint32_t offset;
        Matrix4x4f matrix;
    };
    void SetEyeViewport(const RectInt&) override {}
    void OnScissorRectsChanged(const RectInt[2]) override {}
    void SetEyeScissor(const RectInt&) override {}
    void SetActiveEye(int, bool) override {}
    void ReservedStereoOperation() override {}
    void UploadBuffer(int, const StereoGlobalsImage&) override {}
    void UploadMatrix(int buffer, uint32_t offset, const Matrix4x4f& matrix) override
    {
        uploads.push_back({buffer, offset, matrix});
    }
    void UploadVector(int, uint32_t, const float[4]) override {}
    void Draw(const StereoDrawArguments&, uint8_t) override {}

    std::vector<Upload> uploads;
};

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The device's view, projection and view-projection setters each hand the block the
// device's new mono matrices for buffer 0: view, inverse view and view-projection at
// 128, 256 and 384; the device projection at 0; the view-projection at 384.
TEST_F(GLStereoDrawTest, TheMatrixSettersUploadTheMonoMatricesToBufferZero)
{
    MonoUploadRecorder recorder;
    DeviceStateBlock& block = m_Device->GetDeviceStateBlock();
    block.SetClient(&recorder);
    const StereoGlobalsImage imageBefore = block.GetBufferImage(0);
    const BuiltinShaderValues& values = m_Device->GetBuiltinParamValues();

    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 0.5f, 50.0f);
    m_Device->SetProjectionMatrix(projection);
    ASSERT_EQ(recorder.uploads.size(), 1u);
    EXPECT_EQ(recorder.uploads[0].buffer, 0);
    EXPECT_EQ(recorder.uploads[0].offset, 0u);
    EXPECT_TRUE(SameMatrix(recorder.uploads[0].matrix, values.matrices[kBuiltinMatrixProjection]));

    recorder.uploads.clear();
    Matrix4x4f view = Matrix4x4f::identity;
    view.SetPosition(Vector3f(1.0f, 2.0f, -3.0f));
    m_Device->SetViewMatrix(view);
    ASSERT_EQ(recorder.uploads.size(), 3u);
    const uint32_t offsets[3] = {128, 256, 384};
    const Matrix4x4f* expected[3] = {&values.matrices[kBuiltinMatrixView], &values.matrices[kBuiltinMatrixInverseView],
        &values.matrices[kBuiltinMatrixViewProjection]};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(recorder.uploads[size_t(i)].buffer, 0) << i;
        EXPECT_EQ(recorder.uploads[size_t(i)].offset, offsets[i]) << i;
        EXPECT_TRUE(SameMatrix(recorder.uploads[size_t(i)].matrix, *expected[i])) << i;
    }
    EXPECT_TRUE(SameMatrix(recorder.uploads[0].matrix, view));

    recorder.uploads.clear();
    m_Device->UpdateViewProjectionMatrix();
    ASSERT_EQ(recorder.uploads.size(), 1u);
    EXPECT_EQ(recorder.uploads[0].offset, 384u);
    EXPECT_TRUE(SameMatrix(recorder.uploads[0].matrix, values.matrices[kBuiltinMatrixViewProjection]));

    // Straight to the buffer: the block's image 0 is not written.
    EXPECT_EQ(memcmp(&block.GetBufferImage(0), &imageBefore, sizeof(imageBefore)), 0);
    block.SetClient(m_Device);
}
} // namespace
