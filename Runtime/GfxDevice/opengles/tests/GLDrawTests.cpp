/*
 * Draws, dispatches, copies and reads back through an OpenGL device, then compares pixels, buffer
 * contents, statistics and log messages with worked-out values. The draw tests make a program from
 * GLSL text, pack its uniforms into a byte stream, bind both and look at the captured target,
 * usually at its centre pixel. The compute tests bind buffers or resource lists before a dispatch
 * and read the results back. The tests share the fixture's device, m_Args, whose last entry
 * belongs to the program made last, and m_Buffers, which holds buffers a test does not delete
 * itself. Tests that switch render targets bind the back buffer again before they destroy their
 * surfaces.
 */
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLGpuProgram.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GLDeviceBuffer.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/tests/GLDrawTestFixture.h"
#include "Runtime/GfxDevice/opengles/tests/GLGoldenImages.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackAllocator.h"
#include "Runtime/memory/TLSAllocator.h"
#include "Runtime/memory/tests/main/TestSourceTree.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/GfxDevice/TextureFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace
{
// The images the draw tests compare with are this project's own renderings, kept as
// PNG; QUARN_REGENERATE_GOLDEN_IMAGES=1 writes them anew.
std::string GoldenPath(const char* name)
{
    // Both strings name the same image, once by the long path from the source root and once by the
    // short one. Their temporaries live until the end of the full expression, so the c_str()
    // pointers hold for the whole call.
    return TestSourcePath((std::string("Runtime/GfxDevice/opengles/tests/golden/") + name).c_str(), __FILE__,
        (std::string("golden/") + name).c_str());
}

::testing::AssertionResult MatchesGolden(const char* name, const std::vector<uint8_t>& actual)
{
    // The size is fixed at kSize by kSize, so the pixels have to be a capture of the whole target;
    // a read-back of a smaller surface does not fit here.
    return MatchesGoldenImage(GoldenPath(name), actual, kSize, kSize);
}

// Draws the same triangle twice and changes just the matrix between the draws. The first picture
// is compared as a whole and at two pixels, the second at the centre, where a matrix that did not
// arrive would leave the first colour.
TEST_F(GLDrawTest, TheGoldenTriangleAndItsTwoByTwoColourScale)
{
    // The capture opens before the program is made, so a message logged during compilation fails
    // the empty check at the end just as one from a draw does.
    LogCapture capture;
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    // Read this before another program is made, since back() then names the newer entry. The
    // reference itself stays on this program's parameters.
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    // A negative index would mean that the uniform was not found among the program's parameters,
    // and the stream packed below carries values for both names.
    ASSERT_GE(ValueIndex(parameters, "_Color"), 0);
    ASSERT_GE(ValueIndex(parameters, "_ColorScale"), 0);
    EXPECT_EQ(m_Args.back()->resultValue, 1) << "the position channel is bound";

    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float identity[4] = {1, 0, 0, 1};
    // The parameters object that packs the stream also goes to Bind with it, so the values are
    // read by the same layout they were written by.
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    ClearTo(0.0f, 0.0f, 0.0f);
    Bind(program, &parameters, stream.data());
    DrawTriangle(vertices);
    const std::vector<uint8_t> image = Capture();
    EXPECT_TRUE(MatchesGolden("triangle.png", image));
    // The identity matrix leaves red and green alone, so the bytes are the uniform times 255: 0.2
    // gives 51, 0.4 gives 102 and 0.6 gives 153.
    EXPECT_EQ(At(image, 32, 32), (std::vector<uint8_t>{51, 102, 153, 255})) << "the centre has the uniform's colour";
    EXPECT_EQ(At(image, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255})) << "the corners keep the clear colour";
    // Ends the frame, so the second picture is drawn in a new one with the program and vertex
    // buffer of the first.
    m_Device->PresentFrame();

    // The 2x2 matrix reaches GL: red doubled, green halved.
    const float scale[4] = {2, 0, 0, 0.5f};
    dynamic_array<uint8_t> scaled = TriangleValues(parameters, color, scale);
    ClearTo(0.0f, 0.0f, 0.0f);
    Bind(program, &parameters, scaled.data());
    DrawTriangle(vertices);
    // Red is 0.2 * 2 = 0.4, which is 102, and green is 0.4 * 0.5 = 0.2, which is 51. Blue keeps
    // 153 because the matrix multiplies red and green alone.
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{102, 51, 153, 255}));
    // Google Test evaluates the streamed text only when the check fails, so Messages()[0] is not
    // touched while the list is empty.
    EXPECT_TRUE(capture.Messages().empty()) << capture.Messages()[0].text;
}

// Applies a property sheet at three moments: before a program is bound, as an empty sheet after
// the bind, and with a colour over the bound values. Each step leaves a different centre colour if
// it misbehaves.
TEST_F(GLDrawTest, ASheetsValuesReachTheCurrentProgram)
{
    LogCapture capture;
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);

    // Without a current program a sheet changes nothing.
    ShaderPropertySheet sheet(kMemTempAlloc);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    sheet.SetVector(FastPropertyName("_Color").index, red);
    // If the device kept these values for the next program, the first picture would come out red
    // instead of 51, 102, 153.
    m_Device->SetShaderProperties(sheet.GetDeviceValues());

    ClearTo(0.0f, 0.0f, 0.0f);
    // The bind comes before the sheets because a sheet changes the uniforms of the program that is
    // current; a later bind would put the stream's own values over them.
    Bind(program, &parameters, stream.data());
    ShaderPropertySheet empty(kMemTempAlloc);
    m_Device->SetShaderProperties(empty.GetDeviceValues());
    DrawTriangle(vertices);
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{51, 102, 153, 255})) << "an empty sheet keeps the bound values";

    // The sheet's colour replaces the bound one; the matrix the sheet lacks stays.
    ClearTo(0.0f, 0.0f, 0.0f);
    // There is no second Bind here: the program still holds the values of the first one, and the
    // sheet replaces just the colour among them.
    m_Device->SetShaderProperties(sheet.GetDeviceValues());
    DrawTriangle(vertices);
    const std::vector<uint8_t> image = Capture();
    // Full red also shows that the identity matrix is still in force, since a matrix reset to zero
    // would turn the red into 0.
    EXPECT_EQ(At(image, 32, 32), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(At(image, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_TRUE(capture.Messages().empty()) << capture.Messages()[0].text;
}

// Runs a shader that fails to compile and one that fails to link through the same steps: creation
// has to hand back a program object marked unsupported, with the right log output, and drawing
// with it must not touch the target.
TEST_F(GLDrawTest, BadShadersReportTheDriverLogAreUnsupportedAndDrawNothing)
{
    struct Case
    {
        const char* text;
        const char* name;
        const char* message; // logged error, or null when the driver's log is printed
    };
    // The first text fails in the compiler, at a name that is not declared. The second compiles,
    // because f() is declared, and fails in the linker, because f() has no body. Its null name
    // also covers the "<unknown>" wording of the note.
    const Case cases[] = {
        {"#ifdef VERTEX\n#version 330\nvoid main() { gl_Position = undeclaredName; }\n#endif\n", "Undeclared", nullptr},
        {"#ifdef VERTEX\n#version 330\nvec4 f();\nvoid main() { gl_Position = f(); }\n#endif\n", nullptr,
            "-------- GLSL link error: "},
    };
    for (const Case& c : cases)
    {
        // Each case has its own capture, so the output of the first cannot satisfy or spoil the
        // checks of the second.
        LogCapture capture;
        GpuProgram* program = MakeProgram(c.text, c.name);
        ASSERT_NE(program, nullptr);
        EXPECT_FALSE(program->IsSupported());
        const auto& printed = capture.Printed();
        const std::string note = std::string("Note: Creation of internal variant of shader '") +
            (c.name != nullptr ? c.name : "<unknown>") + "' failed.\n";
        // The note has to match a whole printed entry, its line break included, and may stand at
        // any position in the list.
        EXPECT_NE(std::find(printed.begin(), printed.end(), note), printed.end()) << c.text;
        if (c.message == nullptr)
        {
            // Two entries at least: the driver's log, which has to come first and name the
            // identifier, and the note searched for above.
            ASSERT_GE(printed.size(), 2u);
            EXPECT_NE(printed[0].find("undeclaredName"), std::string::npos) << printed[0];
        }
        else
        {
            ASSERT_FALSE(capture.Messages().empty());
            // rfind with position 0 is a prefix test: it gives 0 when the text starts with the
            // message and npos otherwise. What follows the prefix is the driver's own wording, so
            // it is left out of the comparison.
            EXPECT_EQ(capture.Messages()[0].text.rfind(c.message, 0), 0u) << capture.Messages()[0].text;
        }

        // A draw with it bound, after a good program drew, leaves the target as it
        // was (no stale program draws), and says so once.
        GpuProgram* good = MakeProgram(kTriangleProgram, "Good");
        // Now back() belongs to the good program; the failed one is still reachable through its
        // own pointer.
        const GpuProgramParameters& goodParameters = *m_Args.back()->createdParameters;
        const float color[4] = {0, 1, 0, 1};
        const float identity[4] = {1, 0, 0, 1};
        dynamic_array<uint8_t> goodValues = TriangleValues(goodParameters, color, identity);
        // The good program draws green and the target is then cleared to red. If the driver still
        // had this program current in the draws below, the centre would turn green.
        Bind(good, &goodParameters, goodValues.data());
        DrawTriangle(TriangleBuffer());
        ClearTo(1.0f, 0.0f, 0.0f);
        dynamic_array<uint8_t> stream(kMemTempAlloc);
        // The failed program is bound with a stream that holds no values and with an empty
        // parameters object to match it, so nothing depends on what its creation managed to fill
        // in.
        GpuParameterStreamWriter(stream).Empty(0);
        GpuProgramParameters empty;
        Bind(program, &empty, stream.data());
        // Drops the errors logged by the creation, so the count below holds just what the two
        // draws report.
        capture.Clear();
        GfxBuffer* vertices = TriangleBuffer();
        DrawTriangle(vertices);
        DrawTriangle(vertices);
        EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{255, 0, 0, 255}));
        // The address comparison is true for the first element of the array alone. Both cases run
        // on one device, so the first pair of draws logs one message and the second pair, whose
        // report has already been made, logs none.
        EXPECT_EQ(capture.Messages().size(), &c == cases ? 1u : 0u) << "reported once per device";
    }
}

// InvalidateState forgets the program: a draw after it must not use a stale one.
TEST_F(GLDrawTest, ADrawWithoutAProgramIsSkippedAndReportedOnce)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    // The program is bound properly first, so there is a stale one that the draws could wrongly
    // use.
    Bind(program, &parameters, stream.data());
    m_Device->InvalidateState();
    // The viewport is set anew after the state was forgotten, so that a triangle drawn by mistake
    // would still cover the centre pixel.
    m_Device->SetViewport(RectInt{0, 0, kSize, kSize});
    ClearTo(0.0f, 0.0f, 1.0f);
    // Opened just before the draws: two draws with one message between them show that the report
    // is not repeated.
    LogCapture capture;
    DrawTriangle(vertices);
    DrawTriangle(vertices);
    // Blue is the clear colour; a draw with the forgotten program would have left green here.
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(capture.Messages().size(), 1u);
}

// GL has no quads: the topology table would turn them into points.
TEST_F(GLDrawTest, QuadsAreRefusedAndReportedOnce)
{
    // Program, stream and vertices are all usable, which leaves the topology as the reason for the
    // refusal.
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    LogCapture capture;
    const uint64_t before = m_Device->GetDrawCounts().draws;
    // The second argument is the topology, and 2 asks for quads. It is asked for twice to see that
    // the message comes once.
    DrawTriangle(vertices, 2);
    DrawTriangle(vertices, 2);
    // A refused draw must not reach the counter either, so the frame's numbers show just what was
    // issued.
    EXPECT_EQ(m_Device->GetDrawCounts().draws, before);
    EXPECT_EQ(capture.Messages().size(), 1u);
}

// Draws with an index count that is not a multiple of three: 7 / 3 gives 2 whole triangles, and
// the index left over adds no primitive.
TEST_F(GLDrawTest, SevenIndicesMakeTwoTriangles)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    // Both triangles use vertices 0, 1 and 2, so they cover the same pixels, the centre among
    // them. The array has eight entries, 16 bytes, of which the range below uses seven.
    const uint16_t indices[8] = {0, 1, 2, 0, 1, 2, 0, 0};
    GfxBufferDesc desc;
    desc.size = sizeof(indices);
    desc.target = 2;
    GfxBuffer* indexBuffer = m_Device->CreateBuffer(desc, indices);
    m_Buffers.push_back(indexBuffer);
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    ClearTo(0.0f, 0.0f, 0.0f);
    VertexStreamSource source;
    source.buffer = vertices;
    // A vertex is two floats, x and y, hence 8 bytes from one to the next.
    source.stride = 8;
    DrawBuffersRange range;
    range.indexCount = 7;
    range.vertexCount = 3;
    // The count runs on across draws, so the test compares the difference and not the value
    // itself.
    const uint64_t before = m_Device->GetDrawCounts().primitives;
    m_Device->DrawBuffersImpl(indexBuffer, 2, &source, 1, &range, 1, m_Declaration, 1);
    EXPECT_EQ(m_Device->GetDrawCounts().primitives - before, 2u);
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{0, 255, 0, 255}));
}

// While the frame's statistics are timed, every range of a draw counts a draw call,
// the first one a batch, and the range's primitives and vertices count too.
TEST_F(GLDrawTest, TimedFramesCountTheDrawsRangesInTheFrameStatistics)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    GfxBuffer* vertices = TriangleBuffer();
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    VertexStreamSource source;
    source.buffer = vertices;
    source.stride = 8;
    // Two ranges of one triangle each, the second drawn with two instances, so that calls, batches
    // and instanced totals all come to different numbers.
    DrawBuffersRange ranges[2];
    ranges[0].vertexCount = 3;
    ranges[1].vertexCount = 3;
    ranges[1].instanceCount = 2;
    GfxDeviceStats& stats = m_Device->GetFrameStats();
    stats.Reset();
    // The same draw as below, made before BeginTiming, has to leave the counters at the zero that
    // Reset gave them.
    m_Device->DrawBuffersImpl(nullptr, 2, &source, 1, ranges, 2, m_Declaration, 1);
    EXPECT_EQ(stats.m_Draw.groups[0].counts[0], 0u) << "nothing is counted while the frame is not timed";
    stats.BeginTiming();
    m_Device->DrawBuffersImpl(nullptr, 2, &source, 1, ranges, 2, m_Declaration, 1);
    stats.EndTiming();
    const GfxDeviceStats::DrawGroup& counted = stats.m_Draw.groups[0];
    // Two ranges make two draw calls but one batch, since they go down in a single DrawBuffersImpl
    // call.
    EXPECT_EQ(counted.counts[0], 2u);
    EXPECT_EQ(counted.counts[1], 1u);
    // The second range counts once for each instance: 1 + 1 * 2 = 3 primitives.
    EXPECT_EQ(counted.totals[0], 3u);
    EXPECT_EQ(counted.totals[1], 3u);
    // Vertices are multiplied by the instances in the same way: 3 + 3 * 2 = 9.
    EXPECT_EQ(stats.m_Draw.firstGroupExtraTotal, 9u);
}

// The device's buffers are on its resource list while they live, and their uploads
// count in the frame's statistics while they are timed: vertex and index kinds apart.
TEST_F(GLDrawTest, BuffersAreListedAndTheirUploadsCounted)
{
    // The device may already own buffers, so the list is checked against this starting count: two
    // more after the creations and the same number again after the deletions.
    const int listed = m_Device->CountGeometryBuffers();
    const uint8_t bytes[64] = {};
    GfxBufferDesc vertexDesc;
    vertexDesc.size = 64;
    vertexDesc.target = 1;
    GfxBufferDesc indexDesc;
    indexDesc.size = 32;
    indexDesc.target = 2;
    GfxDeviceStats& stats = m_Device->GetFrameStats();
    stats.Reset();
    // Timing starts before the buffers are created, because a creation with initial data is itself
    // an upload and has to be counted.
    stats.BeginTiming();
    GfxBuffer* vertices = m_Device->CreateBuffer(vertexDesc, bytes);
    // Created without data, so this buffer has no upload yet; its first one is the UpdateBuffer
    // below.
    GfxBuffer* indices = m_Device->CreateBuffer(indexDesc, nullptr);
    EXPECT_EQ(m_Device->CountGeometryBuffers(), listed + 2);
    m_Device->UpdateBuffer(indices, bytes, 32);
    // Maps 8 bytes from offset 16. The write counts by its own length, not by the size of the
    // buffer.
    void* written = m_Device->BeginBufferWrite(vertices, 16, 8);
    ASSERT_NE(written, nullptr);
    memset(written, 1, 8);
    m_Device->EndBufferWrite(vertices, 8);
    stats.EndTiming();
    // Timing has ended, so these 64 bytes must not show up in the totals below.
    m_Device->UpdateBuffer(vertices, bytes, 64);
    // The vertex buffer had two timed uploads, 64 bytes at creation and 8 through the mapped
    // write, which makes 72. The index buffer had one of 32 bytes.
    EXPECT_EQ(stats.m_Draw.uploadCounts[0], 2u);
    EXPECT_EQ(stats.m_Draw.uploadTotals[0], 72u);
    EXPECT_EQ(stats.m_Draw.uploadCounts[1], 1u);
    EXPECT_EQ(stats.m_Draw.uploadTotals[1], 32u);
    // These two buffers were not put into m_Buffers, so the test deletes them itself; the list has
    // to shrink with them.
    m_Device->DeleteBuffer(vertices);
    m_Device->DeleteBuffer(indices);
    EXPECT_EQ(m_Device->CountGeometryBuffers(), listed);
}

// Follows a compute program from its text to the numbers it leaves in a buffer, then gives the
// device a text that compiles but cannot link.
TEST_F(GLDrawTest, ComputeFillsABufferThatReadsBackAndALinkFailureGivesNull)
{
    // The shader runs 16 invocations in a group and stores 3i + 1 at index i. Element 0 therefore
    // holds 1 and not 0, so it can be told from memory that was not written.
    const char* const fill =
        "#version 430\n"
        "layout(local_size_x = 16) in;\n"
        "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
        "void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u; }\n";
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(fill), strlen(fill));
    ASSERT_NE(program, nullptr);
    GfxBufferDesc desc;
    desc.size = 64 * 4;
    desc.target = 4;
    GfxBuffer* buffer = m_Device->CreateBuffer(desc, nullptr);
    m_Buffers.push_back(buffer);
    // The other compute calls name the buffer by this ID and not by its pointer; 0 would mean that
    // it has none.
    const ComputeBufferID id = m_Device->GetComputeBufferID(buffer);
    ASSERT_NE(id, 0);
    m_Device->BindComputeBuffer(id, 0, -1, 0, true, true);
    // 4 groups of 16 invocations cover the 64 elements of the buffer exactly, so the last value is
    // 63 * 3 + 1 = 190.
    m_Device->DispatchComputeProgram(program, 4, 1, 1);
    uint32_t values[64] = {};
    m_Device->GetComputeBufferData(id, values, sizeof(values), 0);
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(values[i], i * 3 + 1) << i;
    m_Device->DestroyComputeProgram(program);
    // The call also clears the caller's variable, which is why the local pointer can be compared
    // with null here.
    EXPECT_EQ(program, nullptr);

    // f() is declared but has no body: the compiler accepts that, and the linker does not.
    const char* const unlinked = "#version 430\nlayout(local_size_x = 1) in;\nvoid f();\nvoid main() { f(); }\n";
    LogCapture capture;
    EXPECT_EQ(m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(unlinked), strlen(unlinked)), nullptr);
    EXPECT_TRUE(capture.HasMessage("ERROR: Unable to link compute shader!"));
}

// Data set into part of a compute buffer that a dispatch of this frame used keeps the
// rest of the buffer; a whole-buffer write that takes fresh storage moves the buffer's
// texture view along.
TEST_F(GLDrawTest, ComputeBufferWritesKeepTheRestAndTheTextureView)
{
    const char* const fill =
        "#version 430\n"
        "layout(local_size_x = 16) in;\n"
        "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
        "void main() { values[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * 3u + 1u; }\n";
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(fill), strlen(fill));
    ASSERT_NE(program, nullptr);
    GfxBufferDesc desc;
    desc.size = 64 * 4;
    desc.target = 4;
    GfxBuffer* buffer = m_Device->CreateBuffer(desc, nullptr);
    m_Buffers.push_back(buffer);
    const ComputeBufferID id = m_Device->GetComputeBufferID(buffer);
    m_Device->BindComputeBuffer(id, 0, -1, 0, true, true);
    // This dispatch puts the buffer in use in the current frame. The partial write that follows
    // therefore meets storage the GPU may still be working with.
    m_Device->DispatchComputeProgram(program, 4, 1, 1);
    const uint32_t part[4] = {100, 101, 102, 103};
    // Byte offset 8 * 4 = 32 is element 8, and 16 bytes cover elements 8 to 11.
    m_Device->SetComputeBufferData(id, part, sizeof(part), 8 * 4);
    uint32_t values[64] = {};
    m_Device->GetComputeBufferData(id, values, sizeof(values), 0);
    // Elements 8 to 11 hold 92 + i, that is 100 to 103. Their neighbours keep the shader's values,
    // 7 * 3 + 1 = 22 before them and 12 * 3 + 1 = 37 after, which are lost if fresh storage does
    // not take over the old contents.
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(values[i], i >= 8 && i < 12 ? 92 + i : i * 3 + 1) << i;

    // Bound as a buffer texture (binding bit 31) the buffer gets its view; it is then in
    // use, so a whole write takes fresh storage.
    m_Device->BindComputeBuffer(id, int32_t(0x80000000u), -1, 0, true, false);
    // A reference and not a copy, so m_TextureView is read from the live buffer after the bind
    // above has made it.
    const GLDeviceBuffer& gl = static_cast<const GLDeviceBuffer&>(*buffer);
    ASSERT_NE(gl.m_TextureView, 0);
    // The GL name is taken before the whole write and queried after it. The same texture object
    // must then point at the new storage.
    const GLuint view = GLuint(m_Device->GetNativeTexturePointer(gl.m_TextureView));
    ASSERT_NE(view, 0u);
    const uint32_t whole[64] = {};
    m_Device->SetComputeBufferData(id, whole, sizeof(whole), 0);
    GLint shown = 0;
    // Asks the texture itself which buffer object backs its level 0. The answer has to equal the
    // buffer's present GL name; a view left behind would still name the old storage.
    GL_CALL(m_Device->GetCallLayer().Table(), glGetTextureLevelParameteriv)(view, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &shown);
    EXPECT_EQ(uintptr_t(shown), uintptr_t(m_Device->GetNativeBufferPointer(buffer)));
    m_Device->DestroyComputeProgram(program);
}

// Counters of two buffers bound in turn to one counter slot keep their own counts:
// the slot's previous owner gets its count back into its own counter buffer.
TEST_F(GLDrawTest, CountersSharingASlotKeepTheirOwnCounts)
{
    // One invocation in a group and one increment in an invocation, so a counter grows by exactly
    // the number of groups dispatched.
    const char* const count =
        "#version 430\n"
        "layout(local_size_x = 1) in;\n"
        "layout(binding = 0, offset = 0) uniform atomic_uint counter;\n"
        "void main() { atomicCounterIncrement(counter); }\n";
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(count), strlen(count));
    ASSERT_NE(program, nullptr);
    GfxBufferDesc desc;
    desc.size = 16;
    // Besides the bit for compute buffers this target has the one that gives the buffer a counter,
    // which SetComputeBufferCounterValue and CopyComputeBufferCount work on.
    desc.target = 0x14; // compute, with a counter
    ComputeBufferID ids[2] = {};
    for (ComputeBufferID& id : ids)
    {
        m_Buffers.push_back(m_Device->CreateBuffer(desc, nullptr));
        id = m_Device->GetComputeBufferID(m_Buffers.back());
        ASSERT_NE(id, 0);
    }
    // Different starting values keep the two counts apart, so a mix-up of the buffers cannot
    // produce the right numbers.
    m_Device->SetComputeBufferCounterValue(ids[0], 0);
    m_Device->SetComputeBufferCounterValue(ids[1], 100);
    struct Turn
    {
        int buffer;
        int groups;
    };
    // The first buffer returns after the second has held the slot. Its count must have been saved
    // when it lost the slot and loaded again when it came back.
    for (const Turn& turn : {Turn{0, 3}, Turn{1, 5}, Turn{0, 2}})
    {
        // The third argument is the counter slot, 0 to match the shader's binding; buffers bound
        // without a counter pass -1 there.
        m_Device->BindComputeBuffer(ids[turn.buffer], 0x7FFFFFFF, 0, 0, true, true);
        m_Device->DispatchComputeProgram(program, turn.groups, 1, 1);
    }
    // The description is reused for a plain compute buffer of two uints, which takes the two
    // counts at byte offsets 0 and 4.
    desc.target = 4;
    desc.size = 8;
    m_Buffers.push_back(m_Device->CreateBuffer(desc, nullptr));
    const ComputeBufferID out = m_Device->GetComputeBufferID(m_Buffers.back());
    m_Device->CopyComputeBufferCount(ids[0], out, 0);
    m_Device->CopyComputeBufferCount(ids[1], out, 4);
    uint32_t counts[2] = {};
    m_Device->GetComputeBufferData(out, counts, sizeof(counts), 0);
    // The first buffer has 0 + 3 + 2 = 5 and the second 100 + 5 = 105. If the slot simply ran on,
    // the turns of one buffer would end up in the other's count.
    EXPECT_EQ(counts[0], 5u);
    EXPECT_EQ(counts[1], 105u);
    m_Device->DestroyComputeProgram(program);
}

// A compute buffer bound with bit 31 of its binding is read through its buffer
// texture on that unit; with bit 30 it is written as an image on that unit.
TEST_F(GLDrawTest, ComputeBuffersBindAsBufferTexturesAndImages)
{
    // The source is read with texelFetch and the target written with imageStore, so neither buffer
    // is seen by the shader as a storage block.
    const char* const copy =
        "#version 430\n"
        "layout(local_size_x = 4) in;\n"
        "layout(binding = 0) uniform samplerBuffer source;\n"
        "layout(r32f, binding = 1) uniform writeonly imageBuffer target;\n"
        "void main() {\n"
        "    int i = int(gl_GlobalInvocationID.x);\n"
        "    imageStore(target, i, vec4(texelFetch(source, i).r * 2.0));\n"
        "}\n";
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(copy), strlen(copy));
    ASSERT_NE(program, nullptr);
    GfxBufferDesc desc;
    desc.size = 8 * 4;
    desc.target = 4;
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    m_Buffers.push_back(m_Device->CreateBuffer(desc, values));
    const ComputeBufferID source = m_Device->GetComputeBufferID(m_Buffers.back());
    m_Buffers.push_back(m_Device->CreateBuffer(desc, nullptr));
    const ComputeBufferID target = m_Device->GetComputeBufferID(m_Buffers.back());
    // The high bit picks the kind of binding and the low bits hold the unit: texture unit 0 for
    // the source and image unit 1 for the target, as the shader's bindings say. The last argument
    // is true just for the buffer that is written.
    m_Device->BindComputeBuffer(source, int32_t(0x80000000u | 0u), -1, 0, true, false);
    m_Device->BindComputeBuffer(target, int32_t(0x40000000u | 1u), -1, 0, true, true);
    // 2 groups of 4 invocations reach the 8 elements.
    m_Device->DispatchComputeProgram(program, 2, 1, 1);
    float doubled[8] = {};
    m_Device->GetComputeBufferData(target, doubled, sizeof(doubled), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(doubled[i], 2.0f * values[i]) << i;
    m_Device->DestroyComputeProgram(program);
}

// A kernel's resources as lists: a sampled texture on its unit, a read-only buffer, a
// written buffer and a written image; a second kernel samples that image (the fetch
// barrier comes between) with a sampler key. A texture the device does not know
// leaves its unit empty.
TEST_F(GLDrawTest, ComputeResourcesBindTexturesBuffersAndImages)
{
    // Reads red from the source, adds a number from the input buffer and stores the sum; green
    // goes into the image for the second kernel. Adding 0.5 before the conversion rounds, as
    // uint() cuts off and 10 / 255 * 255 may come out just below 10.
    const char* const combine =
        "#version 430\n"
        "layout(local_size_x = 4) in;\n"
        "layout(binding = 2) uniform sampler2D source;\n"
        "layout(std430, binding = 0) readonly buffer In { uint addends[]; };\n"
        "layout(std430, binding = 1) buffer Out { uint values[]; };\n"
        "layout(rgba8, binding = 3) uniform writeonly image2D target;\n"
        "void main() {\n"
        "    int i = int(gl_GlobalInvocationID.x);\n"
        "    vec4 t = texelFetch(source, ivec2(i, 0), 0);\n"
        "    values[i] = uint(t.r * 255.0 + 0.5) + addends[i];\n"
        "    imageStore(target, ivec2(i, 0), vec4(t.g, 0.0, 0.0, 1.0));\n"
        "}\n";
    const char* const sample =
        "#version 430\n"
        "layout(local_size_x = 4) in;\n"
        "layout(binding = 0) uniform sampler2D written;\n"
        "layout(std430, binding = 1) buffer Out { uint values[]; };\n"
        "void main() {\n"
        "    int i = int(gl_GlobalInvocationID.x);\n"
        "    values[i] = uint(texelFetch(written, ivec2(i, 0), 0).r * 255.0 + 0.5);\n"
        "}\n";
    ComputeProgram* first = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(combine), strlen(combine));
    ComputeProgram* second = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(sample), strlen(sample));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Four texels in one row, with red from 10 to 40 and green from 1 to 4: red ends in the sums
    // of the first kernel and green in the values of the second.
    const uint8_t texels[16] = {10, 1, 0, 255, 20, 2, 0, 255, 30, 3, 0, 255, 40, 4, 0, 255};
    const TextureID source = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(source, kTexDim2D, texels, sizeof(texels), 4, 1, 4 /* RGBA32 */, 1, 0, 0);
    const uint8_t blank[16] = {};
    const TextureID image = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(image, kTexDim2D, blank, sizeof(blank), 4, 1, 4, 1, 0, 0);
    GfxBufferDesc desc;
    desc.size = 4 * 4;
    desc.target = 4;
    const uint32_t addends[4] = {100, 200, 300, 400};
    m_Buffers.push_back(m_Device->CreateBuffer(desc, addends));
    const ComputeBufferID in = m_Device->GetComputeBufferID(m_Buffers.back());
    m_Buffers.push_back(m_Device->CreateBuffer(desc, nullptr));
    const ComputeBufferID out = m_Device->GetComputeBufferID(m_Buffers.back());

    // All bits set marks a binding that has no counter.
    const uint64_t noCounter = ~uint64_t(0);
    // Not const, unlike the lists after it: the last part of the test replaces the entry, and the
    // resources hold a pointer to this array, so they see the change.
    TextureID textures[1] = {source};
    const int32_t dimensions[1] = {kTexDim2D};
    const uint32_t textureUnits[1] = {2u};
    // The upper 16 bits carry the sampler key. All ones there asks for none, while samplerOne
    // further down puts 1 in that place.
    const uint32_t noSampler[1] = {0xFFFF0000u};
    const ComputeBufferID inBuffers[1] = {in};
    const int32_t inBindings[1] = {0};
    // Each random-write entry is a buffer or a texture, with 0 in the other list. Entry 0 is the
    // output buffer on binding 1; entry 1 is the image on unit 3, marked by bit 31 of its binding.
    const ComputeBufferID outBuffers[2] = {out, 0};
    const TextureID outTextures[2] = {0, image};
    const int32_t outBindings[2] = {1, int32_t(0x80000000u | 3u)};
    const uint64_t outCounters[2] = {noCounter, noCounter};
    GfxDeviceGLES::ComputeResources resources;
    resources.textureCount = 1;
    resources.textures = textures;
    resources.textureDimensions = dimensions;
    resources.textureUnits = textureUnits;
    resources.textureSamplers = noSampler;
    resources.bufferCount = 1;
    resources.buffers = inBuffers;
    resources.bufferBindings = inBindings;
    // The list has one element, so the address of the single value serves as the array. Like the
    // other lists it has to live until the SetComputeResources calls have read it.
    resources.bufferCounters = &noCounter;
    resources.randomWriteCount = 2;
    resources.randomWriteBuffers = outBuffers;
    resources.randomWriteTextures = outTextures;
    resources.randomWriteBindings = outBindings;
    resources.randomWriteCounters = outCounters;
    m_Device->SetComputeResources(resources);
    m_Device->DispatchComputeProgram(first, 1, 1, 1);
    uint32_t values[4] = {};
    m_Device->GetComputeBufferData(out, values, sizeof(values), 0);
    // Each value is red plus addend: 10 + 100 = 110, up to 40 + 400 = 440.
    EXPECT_EQ(std::vector<uint32_t>(values, values + 4), (std::vector<uint32_t>{110, 220, 330, 440}));

    GfxDeviceGLES::ComputeResources sampling;
    const TextureID written[1] = {image};
    // The unit is in the low 16 bits, so this names unit 0, the one the second kernel samples from
    // and whose sampler key is checked below.
    const uint32_t unitZero[1] = {0xFFFF0000u};
    sampling.textureCount = 1;
    sampling.textures = written;
    sampling.textureDimensions = dimensions;
    sampling.textureUnits = unitZero;
    const uint32_t samplerOne[1] = {0x00010000u};
    sampling.textureSamplers = samplerOne;
    // One entry takes just the buffer from the lists, so the image is no longer bound for writing
    // by this set while the kernel samples it.
    sampling.randomWriteCount = 1;
    sampling.randomWriteBuffers = outBuffers;
    sampling.randomWriteTextures = outTextures;
    sampling.randomWriteBindings = outBindings;
    m_Device->SetComputeResources(sampling);
    EXPECT_EQ(m_Device->GetTextureUnits().GetSamplerKey(0), 1u);
    m_Device->DispatchComputeProgram(second, 1, 1, 1);
    m_Device->GetComputeBufferData(out, values, sizeof(values), 0);
    // Green from 1 to 4 travelled through the rgba8 image and came back unchanged, which holds
    // only if the first kernel's image writes were visible to this fetch.
    EXPECT_EQ(std::vector<uint32_t>(values, values + 4), (std::vector<uint32_t>{1, 2, 3, 4}));

    // An ID without an upload, so the device has no GL texture behind it.
    textures[0] = m_Device->CreateTextureID();
    resources.randomWriteCount = 1;
    m_Device->SetComputeResources(resources);
    EXPECT_EQ(m_Device->GetTextureUnits().GetName(2), 0u);
    m_Device->DispatchComputeProgram(first, 1, 1, 1);
    m_Device->GetComputeBufferData(out, values, sizeof(values), 0);
    // The empty unit adds 0 to each addend. Had the old source stayed bound to unit 2, the sums
    // would be 110 to 440 again.
    EXPECT_EQ(std::vector<uint32_t>(values, values + 4), (std::vector<uint32_t>{100, 200, 300, 400}));

    m_Device->DeleteTexture(source);
    m_Device->DeleteTexture(image);
    m_Device->DestroyComputeProgram(first);
    m_Device->DestroyComputeProgram(second);
}

// Reads a 4-sample target into an image of its own size and into a larger one at an offset, then
// expects a refusal when there is no colour surface to read.
TEST_F(GLDrawTest, ReadbackResolvesAMultisampledTargetAndRefusesADepthOnlyOne)
{
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    ImageReference image(16, 16, 16 * 4, 4, pixels.data());

    RenderSurfaceBase* msaa = m_Device->CreateRenderColorSurface(0, 16, 16, 4, 1, kTexDim2D, 0, 0);
    RenderSurfaceBase* msaaDepth = m_Device->CreateRenderDepthSurface(0, 16, 16, 4, 1, kTexDim2D, 2, 0);
    RenderTargetSetup setup;
    setup.color[0] = msaa;
    setup.colorCount = 1;
    setup.depth = msaaDepth;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 16, 16});
    ClearTo(0.0f, 1.0f, 0.0f);
    ASSERT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 16, 16, 0, 0));
    // Pixel 135 is column 7 of row 8 in an image 16 wide, near the middle of the surface.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4 * 135, pixels.begin() + 4 * 136), (std::vector<uint8_t>{0, 255, 0, 255}));
    // Into a wider image at an offset: the rows land at the destination, the rest stays.
    std::vector<uint8_t> wide(32 * 20 * 4, 0);
    ImageReference wideImage(32, 20, 32 * 4, 4, wide.data());
    ASSERT_TRUE(m_Device->ReadbackImage(wideImage.AsPixelBuffer(), 0, 0, 16, 16, 4, 2));
    // The 16 by 16 block lands at column 4, row 2 of an image 32 wide. The three checks take its
    // first pixel, (4, 2), the pixel just left of it, (3, 2), which keeps its zeros, and its last
    // one, (19, 17).
    EXPECT_EQ(std::vector<uint8_t>(wide.begin() + (2 * 32 + 4) * 4, wide.begin() + (2 * 32 + 5) * 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(wide.begin() + (2 * 32 + 3) * 4, wide.begin() + (2 * 32 + 4) * 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(wide.begin() + (17 * 32 + 19) * 4, wide.begin() + (17 * 32 + 20) * 4), (std::vector<uint8_t>{0, 255, 0, 255}));

    RenderSurfaceBase* depthOnly = m_Device->CreateRenderDepthSurface(0, 16, 16, 1, 1, kTexDim2D, 2, 0);
    RenderTargetSetup depthSetup;
    depthSetup.depth = depthOnly;
    m_Device->SetRenderTargets(depthSetup);
    // With depth alone bound the call has to report failure through its result.
    EXPECT_FALSE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 16, 16, 0, 0));

    // The back buffer becomes the target again before the surfaces go, so none is destroyed while
    // it is bound.
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = m_Device->GetBackBufferDepthSurface();
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(msaa);
    m_Device->DestroyRenderSurface(msaaDepth);
    m_Device->DestroyRenderSurface(depthOnly);
}

// A multisampled half-float target is resolved into a surface of its own format before
// the read: its values reach a float image unclamped.
TEST_F(GLDrawTest, ReadbackOfAMultisampledFloatTargetKeepsItsRange)
{
    constexpr TextureFormat kRGBAFloat = 20;
    RenderSurfaceBase* msaa = m_Device->CreateRenderColorSurface(0, 8, 8, 4, 1, kTexDim2D, 2, 0);
    ASSERT_NE(msaa, nullptr);
    RenderTargetSetup setup;
    setup.color[0] = msaa;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 8, 8});
    // 2.0 and -1.0 lie outside the range a byte format can hold, so a resolve through such a
    // surface would bring them back as 1 and 0.
    m_Device->Clear(kGfxClearColor, ColorRGBAf{2.0f, 0.5f, -1.0f, 1.0f}, 1.0f, 0);
    // 9.0 occurs nowhere in the clear colour, so a pixel that was not written shows up as such. A
    // row of the image is 8 pixels of four floats, 8 * 16 bytes.
    std::vector<float> floats(8 * 8 * 4, 9.0f);
    ImageReference floatImage(8, 8, 8 * 16, kRGBAFloat, reinterpret_cast<uint8_t*>(floats.data()));
    ASSERT_TRUE(m_Device->ReadbackImage(floatImage.AsPixelBuffer(), 0, 0, 8, 8, 0, 0));
    // Pixel 27 is column 3 of row 3.
    EXPECT_EQ(std::vector<float>(floats.begin() + 4 * 27, floats.begin() + 4 * 28), (std::vector<float>{2.0f, 0.5f, -1.0f, 1.0f}));

    // A grab of part of it into a half-float texture keeps the range too.
    RenderSurfaceBase* grabbed = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 2, 0);
    // The multisampled surface is still bound and is the source of the grab. Only a 4 by 4 part is
    // taken, so the check below uses pixel 9, which is (1, 1) and inside that part.
    m_Device->GrabIntoRenderTexture(grabbed, 0, 0, 4, 4);
    setup.color[0] = grabbed;
    m_Device->SetRenderTargets(setup);
    // Restores the marker value; otherwise the correct numbers of the first read-back would still
    // be there if the second wrote nothing.
    std::fill(floats.begin(), floats.end(), 9.0f);
    ASSERT_TRUE(m_Device->ReadbackImage(floatImage.AsPixelBuffer(), 0, 0, 8, 8, 0, 0));
    EXPECT_EQ(std::vector<float>(floats.begin() + 4 * 9, floats.begin() + 4 * 10), (std::vector<float>{2.0f, 0.5f, -1.0f, 1.0f}));

    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = m_Device->GetBackBufferDepthSurface();
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(msaa);
    m_Device->DestroyRenderSurface(grabbed);
}

// A read-back converts into the image's format: a half-float target reads as floats
// (unclamped into a float image, clamped into bytes), a byte target into three-byte
// pixels; an image too small for the rectangle is refused.
TEST_F(GLDrawTest, ReadbackConvertsIntoTheImagesFormat)
{
    constexpr TextureFormat kRGB24 = 3;
    constexpr TextureFormat kRGBA32 = 4;
    constexpr TextureFormat kRGBAFloat = 20;
    // The row sizes below are worked out with 16 bytes for a pixel, so the test stops here if the
    // format has another size.
    ASSERT_EQ(GetBytesPerPixel(kRGBAFloat), 16u);
    RenderSurfaceBase* half = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 2, 0);
    RenderTargetSetup setup;
    setup.color[0] = half;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->Clear(kGfxClearColor, ColorRGBAf{2.0f, 0.5f, -1.0f, 1.0f}, 1.0f, 0);
    std::vector<float> floats(8 * 8 * 4, 9.0f);
    ImageReference floatImage(8, 8, 8 * 16, kRGBAFloat, reinterpret_cast<uint8_t*>(floats.data()));
    ASSERT_TRUE(m_Device->ReadbackImage(floatImage.AsPixelBuffer(), 0, 0, 8, 8, 0, 0));
    EXPECT_EQ(std::vector<float>(floats.begin() + 4 * 27, floats.begin() + 4 * 28), (std::vector<float>{2.0f, 0.5f, -1.0f, 1.0f}));
    std::vector<uint8_t> bytes(8 * 8 * 4, 7);
    ImageReference byteImage(8, 8, 8 * 4, kRGBA32, bytes.data());
    ASSERT_TRUE(m_Device->ReadbackImage(byteImage.AsPixelBuffer(), 0, 0, 8, 8, 0, 0));
    // The same target read into bytes: 2.0 is clamped to 255 and -1.0 to 0. Green is not compared,
    // as 0.5 * 255 = 127.5 lies between two bytes.
    EXPECT_EQ(bytes[4 * 9], 255);
    EXPECT_EQ(bytes[4 * 9 + 2], 0);
    EXPECT_EQ(bytes[4 * 9 + 3], 255);

    RenderSurfaceBase* plain = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
    setup.color[0] = plain;
    m_Device->SetRenderTargets(setup);
    m_Device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0);
    std::vector<uint8_t> rgb(8 * 8 * 3, 7);
    ImageReference rgbImage(8, 8, 8 * 3, kRGB24, rgb.data());
    // Reads 4 by 4 pixels into the last quarter of the image, from column 4 and row 4 on; the 7s
    // elsewhere must stay.
    ASSERT_TRUE(m_Device->ReadbackImage(rgbImage.AsPixelBuffer(), 0, 0, 4, 4, 4, 4));
    // The pixels pass through a temporary allocation on their way to the conversion: on
    // a thread with a stack of temporaries, a read-back of what is bound takes from the
    // heaps only what the conversion does.
    {
        // The thread's own stack steps aside for the test's and comes back after it.
        StackAllocator* own = TLSAllocator::GetCurrentAllocator();
        // The thread may have no stack of its own, so both the detaching here and the attaching
        // further down depend on the pointer.
        if (own != nullptr)
            own->DetachFromThread();
        StackAllocator temporaries(64 * 1024, kMemTempOverflow, "read-back temporaries");
        temporaries.AttachToCurrentThread();
        // The vectors are allocated before the first count is taken, so their heap memory is not
        // part of either measurement.
        std::vector<uint8_t> read(4 * 4 * 4, 0);
        std::vector<uint8_t> converted(4 * 4 * 3, 0);
        const ThreadAllocationCounts beforeConversion = GetCurrentThreadAllocationCounts();
        // Runs a conversion of the same 4 by 4 size alone, to learn how many allocations it makes
        // by itself. The read-back is then measured against this number and not against a fixed
        // one.
        GfxConvertGraphicsFormat(8, read.data(), GetGraphicsFormat(kRGB24, 0), converted.data(), 4 * 3, 4, 4, 1);
        const uint64_t conversion = GetCurrentThreadAllocationCounts().allocations - beforeConversion.allocations;
        const ThreadAllocationCounts before = GetCurrentThreadAllocationCounts();
        // The result goes into a variable and is checked after the thread has its own stack back,
        // so a failing check builds its message with the usual allocators in place and outside the
        // measured span.
        const bool readBack = m_Device->ReadbackImage(rgbImage.AsPixelBuffer(), 0, 0, 4, 4, 4, 4);
        const uint64_t allocations = GetCurrentThreadAllocationCounts().allocations - before.allocations;
        temporaries.DetachFromThread();
        if (own != nullptr)
            own->AttachToCurrentThread();
        EXPECT_TRUE(readBack);
        EXPECT_EQ(allocations, conversion);
    }
    // Pixel (4, 4) has index 4 * 8 + 4 = 36 and is the first one written; index 35, just left of
    // it, still has the 7s.
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 3 * (4 * 8 + 4), rgb.begin() + 3 * (4 * 8 + 5)), (std::vector<uint8_t>{0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 3 * (4 * 8 + 3), rgb.begin() + 3 * (4 * 8 + 4)), (std::vector<uint8_t>{7, 7, 7}));
    // 8 pixels from column 4 would reach column 12 in an image 8 wide, so the call has to refuse
    // and not write past the end.
    EXPECT_FALSE(m_Device->ReadbackImage(rgbImage.AsPixelBuffer(), 0, 0, 8, 8, 4, 4));

    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(half);
    m_Device->DestroyRenderSurface(plain);
}

// Grabs a 16 by 16 piece of the blue target, starting at (8, 8), into a render texture. The
// texture is then bound as the target itself, because ReadbackImage reads what is bound.
TEST_F(GLDrawTest, AGrabCopiesTheBoundTargetIntoARenderTexture)
{
    m_Device->SetViewport(RectInt{0, 0, kSize, kSize});
    ClearTo(0.0f, 0.0f, 1.0f);
    const TextureID texture = m_Device->CreateTextureID();
    RenderSurfaceBase* grabbed = m_Device->CreateRenderColorSurface(texture, 16, 16, 1, 1, kTexDim2D, 0, 0);
    m_Device->GrabIntoRenderTexture(grabbed, 8, 8, 16, 16);
    RenderTargetSetup setup;
    setup.color[0] = grabbed;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    ImageReference image(16, 16, 16 * 4, 4, pixels.data());
    ASSERT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 16, 16, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = m_Device->GetBackBufferDepthSurface();
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(grabbed);
    m_Device->DeleteTexture(texture);
}

// Gives the source two colours, so the test sees that the blit took the right rectangle and not
// just some pixels of the source.
TEST_F(GLDrawTest, AGrabFromAColourTextureIsDrawnWithTheBlitter)
{
    const TextureID sourceTexture = m_Device->CreateTextureID();
    RenderSurfaceBase* source = m_Device->CreateRenderColorSurface(sourceTexture, 32, 32, 1, 1, kTexDim2D, 0, 0);
    RenderTargetSetup setup;
    setup.color[0] = source;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 32, 32});
    ClearTo(1.0f, 1.0f, 0.0f);
    // The scissor limits the second clear to the lower left quarter, which becomes blue while the
    // rest stays yellow. It is switched off again before the grab.
    m_Device->SetScissorRect(RectInt{0, 0, 16, 16});
    ClearTo(0.0f, 0.0f, 1.0f);
    m_Device->DisableScissor();

    const TextureID texture = m_Device->CreateTextureID();
    RenderSurfaceBase* grabbed = m_Device->CreateRenderColorSurface(texture, 16, 16, 1, 1, kTexDim2D, 0, 0);
    // The blitter has no program until it is first needed, so the step from zero to a name shows
    // that this grab went through it.
    EXPECT_EQ(m_Device->PeekBlitter().GetProgram(), 0u);
    m_Device->GrabIntoRenderTexture(grabbed, 8, 8, 16, 16);
    EXPECT_NE(m_Device->PeekBlitter().GetProgram(), 0u) << "the blitter drew the grab";
    EXPECT_TRUE(m_Device->GetCallLayer().IsEnabledCached(kGLCapCullFace)) << "the blit's state is restored";

    setup.color[0] = grabbed;
    m_Device->SetRenderTargets(setup);
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    ImageReference image(16, 16, 16 * 4, 4, pixels.data());
    ASSERT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 16, 16, 0, 0));
    // The grabbed rectangle starts at (8, 8) of the source: blue below and left of
    // (16, 16), yellow beyond.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    // Pixel (12, 12) of the grab is (20, 20) of the source, past the blue part in both directions.
    const size_t beyond = (size_t(12) * 16 + 12) * 4;
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + long(beyond), pixels.begin() + long(beyond) + 4),
        (std::vector<uint8_t>{255, 255, 0, 255}));

    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = m_Device->GetBackBufferDepthSurface();
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(grabbed);
    m_Device->DestroyRenderSurface(source);
    m_Device->DeleteTexture(texture);
    m_Device->DeleteTexture(sourceTexture);
}

// Sets a 4 by 4 matrix from too many floats and then from too few. The shader copies the matrix's
// last element into a buffer, which shows what the uniform really holds.
TEST_F(GLDrawTest, ComputeUniformsWarnOnExcessAndRefuseShortData)
{
    const char* const source =
        "#version 430\nlayout(local_size_x = 1) in;\nuniform mat4 _M;\n"
        "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
        "void main() { values[0] = uint(_M[3][3]); }\n";
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(source), strlen(source));
    ASSERT_NE(program, nullptr);
    GfxBufferDesc desc;
    desc.size = 16;
    desc.target = 4;
    GfxBuffer* buffer = m_Device->CreateBuffer(desc, nullptr);
    m_Buffers.push_back(buffer);
    const ComputeBufferID id = m_Device->GetComputeBufferID(buffer);
    // Binds, dispatches and returns the first uint of the buffer, so it can be called after each
    // attempt to set the uniform.
    const auto run = [&]() {
        m_Device->BindComputeBuffer(id, 0, -1, 0, true, true);
        m_Device->DispatchComputeProgram(program, 1, 1, 1);
        uint32_t value = 0;
        m_Device->GetComputeBufferData(id, &value, 4, 0);
        return value;
    };
    // The last three numbers, 1 * 4 * 4, make the 16 elements that both messages speak of.
    GfxDeviceGLES::ComputeUniform uniform = {0, 0, 1, 4, 4};
    float data[20] = {};
    // Element 15 is the last one that still counts; 16 to 19 are the excess. It is [3][3], the
    // same place whether rows or columns come first.
    data[15] = 5.0f;
    LogCapture capture;
    m_Device->SetComputeUniform(program, uniform, sizeof(data), data);
    EXPECT_TRUE(capture.HasMessage("ComputeShader: Trying to set uniform with 20 elements whereas only 16 were expected. The "
                                   "excess data is being discarded."));
    EXPECT_EQ(run(), 5u);
    data[15] = 9.0f;
    // 48 bytes are 12 floats. The uniform must keep its old matrix as a whole: the following run
    // still gives 5, not the 9 now in the array and not a partly written value.
    m_Device->SetComputeUniform(program, uniform, 12 * 4, data);
    EXPECT_TRUE(capture.HasMessage("ComputeShader: Trying to set uniform with 12 elements whereas 16 were expected. Could not "
                                   "set uniform."));
    EXPECT_EQ(run(), 5u) << "nothing was set";
    m_Device->DestroyComputeProgram(program);
}

// The same triangle on an OpenGL ES 3 context: ES texts without a precision statement
// get one, and the picture is the core one.
class GLESDrawTest : public GLDrawTest
{
protected:
    // Google Test constructs the fixture before it calls SetUp, so the renderer is already chosen
    // when the set-up steps run.
    GLESDrawTest() { m_Renderer = kGfxRendererOpenGLES3x; }
};

// Uses the colour and matrix of the core test and compares with the same stored image, so both
// kinds of context have to give one picture.
TEST_F(GLESDrawTest, TheGoldenTriangleOnES)
{
    EXPECT_TRUE(IsGLESLevel(m_Device->GetContextLevel()));
    // The fragment stage declares no precision for float, and GLSL ES 3.00 has no default for it
    // there, so this text compiles only once a statement has been added.
    GpuProgram* program = MakeProgram(
        "#ifdef VERTEX\n#version 300 es\nin vec4 in_POSITION0;\n"
        "void main() { gl_Position = vec4(in_POSITION0.xy, 0.0, 1.0); }\n#endif\n"
        "#ifdef FRAGMENT\n#version 300 es\nuniform vec4 _Color;\nuniform mat2 _ColorScale;\nout vec4 fragColor;\n"
        "void main() { fragColor = vec4(_ColorScale * _Color.rg, _Color.ba); }\n#endif\n",
        "TriangleES");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported()) << "without the precision statement the fragment stage does not compile";
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    ClearTo(0.0f, 0.0f, 0.0f);
    Bind(program, &parameters, stream.data());
    DrawTriangle(TriangleBuffer());
    EXPECT_TRUE(MatchesGolden("triangle.png", Capture()));
}

// On the real drivers, desktop and OpenGL ES, a grab from a half-float target into bytes
// (read back and uploaded) and one between byte targets (copied) both arrive whole.
void ExpectGrabsIntoBytesArriveWhole(GfxDeviceGLES* m_Device)
{
    struct Case
    {
        int sourceFormat; // render-texture format: 2 half float, 0 bytes
        ColorRGBAf clear;
        std::vector<uint8_t> expected;
    };
    // The half-float red of 2.0 is clamped to 255, and green becomes 128 from 127.5. The byte
    // colours use just 0 and 1 and arrive unchanged.
    const Case cases[] = {
        {2, ColorRGBAf{2.0f, 0.5f, 0.0f, 1.0f}, {255, 128, 0, 255}},
        {0, ColorRGBAf{0.0f, 1.0f, 1.0f, 1.0f}, {0, 255, 255, 255}},
    };
    // What the start-up left in GL's error flags is not this test's.
    m_Device->GetCallLayer().CheckErrors(nullptr, "", 0);
    for (const Case& c : cases)
    {
        RenderSurfaceBase* source = m_Device->CreateRenderColorSurface(0, 8, 8, 1, 1, kTexDim2D, c.sourceFormat, 0);
        RenderTargetSetup setup;
        setup.color[0] = source;
        setup.colorCount = 1;
        m_Device->SetRenderTargets(setup);
        m_Device->SetViewport(RectInt{0, 0, 8, 8});
        m_Device->Clear(kGfxClearColor, c.clear, 1.0f, 0);
        RenderSurfaceBase* grabbed = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 1, 1, kTexDim2D, 0, 0);
        m_Device->GrabIntoRenderTexture(grabbed, 0, 0, 8, 8);
        // The flags were emptied before the loop, so an error found here comes from the steps of
        // this case.
        EXPECT_TRUE(m_Device->GetCallLayer().CheckErrors(nullptr, "", 0)) << c.sourceFormat;
        setup.color[0] = grabbed;
        m_Device->SetRenderTargets(setup);
        std::vector<uint8_t> pixels(8 * 8 * 4, 7);
        ImageReference image(8, 8, 8 * 4, 4, pixels.data());
        // An ASSERT leaves just this function, not the test that called it, and it needs a
        // function that returns void.
        ASSERT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, 8, 8, 0, 0));
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4 * 27, pixels.begin() + 4 * 28), c.expected) << c.sourceFormat;
        RenderTargetSetup back;
        back.color[0] = m_Device->GetBackBufferColorSurface();
        back.colorCount = 1;
        back.depth = m_Device->GetBackBufferDepthSurface();
        m_Device->SetRenderTargets(back);
        m_Device->DestroyRenderSurface(source);
        m_Device->DestroyRenderSurface(grabbed);
    }
}

TEST_F(GLDrawTest, GrabsIntoBytesArriveFromHalfFloatAndByteTargets)
{
    ExpectGrabsIntoBytesArriveWhole(m_Device);
}

// Runs the same steps on the context that the ES fixture chose.
TEST_F(GLESDrawTest, GrabsIntoBytesArriveFromHalfFloatAndByteTargets)
{
    ExpectGrabsIntoBytesArriveWhole(m_Device);
}

// Feeds a shader from a constant buffer that is filled from the middle of a larger data block,
// then dispatches again with nothing marked as changed.
TEST_F(GLDrawTest, ComputeConstantBuffersFeedADispatch)
{
    const char* const source =
        "#version 430\nlayout(local_size_x = 1) in;\n"
        "layout(std140, binding = 5) uniform Params { uvec4 _Add; };\n"
        "layout(std430, binding = 0) buffer Out { uint values[]; };\n"
        "void main() { values[0] = _Add.x + _Add.w; }\n";
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(source), strlen(source));
    ASSERT_NE(program, nullptr);
    const uint32_t size = 16;
    ComputeBufferID constants = 0;
    m_Device->CreateComputeConstantBuffers(1, &size, &constants);
    ASSERT_NE(constants, 0);
    GfxBufferDesc desc;
    desc.size = 16;
    desc.target = 4;
    GfxBuffer* out = m_Device->CreateBuffer(desc, nullptr);
    m_Buffers.push_back(out);
    const ComputeBufferID outID = m_Device->GetComputeBufferID(out);
    // The offset of 16 bytes skips the four zeros, so _Add is {30, 0, 0, 12} and the shader stores
    // 30 + 12 = 42. An offset that was ignored would give 0.
    const uint32_t data[8] = {0, 0, 0, 0, 30, 0, 0, 12};
    const uint32_t offset = 16;
    const int32_t binding = 5;
    // The argument is a bit mask of the buffers to upload; bit 0 stands for the one buffer here.
    const auto run = [&](uint32_t dirty) {
        m_Device->UpdateComputeConstantBuffers(1, &constants, dirty, reinterpret_cast<const uint8_t*>(data), &size, &offset, &binding);
        m_Device->BindComputeBuffer(outID, 0, -1, 0, true, true);
        m_Device->DispatchComputeProgram(program, 1, 1, 1);
        uint32_t value = 0;
        m_Device->GetComputeBufferData(outID, &value, 4, 0);
        return value;
    };
    EXPECT_EQ(run(1), 42u);
    EXPECT_EQ(run(0), 42u) << "a clean buffer is bound without an upload";
    m_Device->DestroyComputeConstantBuffers(1, &constants);
    m_Device->DestroyComputeProgram(program);
}

// Takes one grab of the full surface and one of its middle, both while the 4-sample surface is
// bound, and reads the two results back afterwards.
TEST_F(GLDrawTest, AGrabFromAMultisampledTargetIsResolvedFirst)
{
    RenderSurfaceBase* msaa = m_Device->CreateRenderColorSurface(0, 16, 16, 4, 1, kTexDim2D, 0, 0);
    RenderTargetSetup setup;
    setup.color[0] = msaa;
    setup.colorCount = 1;
    m_Device->SetRenderTargets(setup);
    m_Device->SetViewport(RectInt{0, 0, 16, 16});
    ClearTo(0.0f, 1.0f, 0.0f);
    const TextureID wholeTexture = m_Device->CreateTextureID();
    RenderSurfaceBase* whole = m_Device->CreateRenderColorSurface(wholeTexture, 16, 16, 1, 1, kTexDim2D, 0, 0);
    const TextureID partTexture = m_Device->CreateTextureID();
    RenderSurfaceBase* part = m_Device->CreateRenderColorSurface(partTexture, 8, 8, 1, 1, kTexDim2D, 0, 0);
    m_Device->GrabIntoRenderTexture(whole, 0, 0, 16, 16);
    m_Device->GrabIntoRenderTexture(part, 4, 4, 8, 8);
    for (RenderSurfaceBase* grabbed : {whole, part})
    {
        setup.color[0] = grabbed;
        m_Device->SetRenderTargets(setup);
        // The image takes its size from the surface, so one loop serves both the 16 and the 8
        // pixel grab.
        std::vector<uint8_t> pixels(size_t(grabbed->width) * size_t(grabbed->height) * 4, 0);
        ImageReference image(grabbed->width, grabbed->height, grabbed->width * 4, 4, pixels.data());
        ASSERT_TRUE(m_Device->ReadbackImage(image.AsPixelBuffer(), 0, 0, grabbed->width, grabbed->height, 0, 0));
        // The last pixel is the corner farthest from the origin, which would still be zero if the
        // copy fell short in either direction.
        EXPECT_EQ(std::vector<uint8_t>(pixels.end() - 4, pixels.end()), (std::vector<uint8_t>{0, 255, 0, 255})) << grabbed->width;
    }
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = m_Device->GetBackBufferDepthSurface();
    m_Device->SetRenderTargets(back);
    m_Device->DestroyRenderSurface(msaa);
    m_Device->DestroyRenderSurface(whole);
    m_Device->DestroyRenderSurface(part);
    m_Device->DeleteTexture(wholeTexture);
    m_Device->DeleteTexture(partTexture);
}
}

// A buffer written piece by piece within a frame (the dynamic geometry ring): a draw
// between two pieces stamps its storage used, the second piece then goes into fresh
// storage, and a later draw of the first piece still finds its vertices there.
TEST_F(GLDrawTest, APieceWrittenBeforeADrawSurvivesTheNextPiecesFreshStorage)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    const float color[4] = {0, 1, 0, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> stream = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, stream.data());
    GfxBufferDesc desc;
    // Room for two pieces of 24 bytes each, the first at offset 0 and the second right behind it.
    desc.size = 64;
    desc.target = 1;
    desc.usage = 2;
    GfxBuffer* ring = m_Device->CreateBuffer(desc, nullptr);
    m_Buffers.push_back(ring);
    // A triangle around the origin, so it covers the centre pixel.
    const float triangle[6] = {-0.75f, -0.75f, 0.0f, 0.75f, 0.75f, -0.75f};
    std::memcpy(m_Device->BeginBufferWrite(ring, 0, sizeof(triangle)), triangle, sizeof(triangle));
    // The length is what was written. The write has to end before the draw, which reads these
    // vertices.
    m_Device->EndBufferWrite(ring, sizeof(triangle));
    ClearTo(0.0f, 0.0f, 0.0f);
    DrawTriangle(ring);
    ASSERT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{0, 255, 0, 255}));

    // A small triangle near the upper right corner that does not touch the centre. Green there can
    // therefore come only from the first piece.
    const float elsewhere[6] = {0.8f, 0.8f, 0.9f, 0.9f, 0.9f, 0.8f};
    std::memcpy(m_Device->BeginBufferWrite(ring, sizeof(triangle), sizeof(elsewhere)), elsewhere, sizeof(elsewhere));
    m_Device->EndBufferWrite(ring, sizeof(elsewhere));
    ClearTo(0.0f, 0.0f, 0.0f);
    // Draws from the start of the buffer again, so the fresh storage must have taken the first 24
    // bytes along. Without them the centre would keep the black of the clear.
    DrawTriangle(ring);
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{0, 255, 0, 255})) << "the first piece is drawn again";
}

namespace
{
// A channel the shader reads whose stream is the one after the given buffers reads the
// device's default vertex buffer (its white colour word), not whatever the attribute
// held.
TEST_F(GLDrawTest, AChannelOnTheStreamAfterTheBuffersReadsTheDefaultVertexBuffer)
{
    const char* const text =
        "#ifdef VERTEX\n"
        "#version 330\n"
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "out vec4 color;\n"
        "void main() { gl_Position = vec4(in_POSITION0.xy, 0.0, 1.0); color = in_COLOR0; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "#version 330\n"
        "in vec4 color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = color; }\n"
        "#endif\n";
    GpuProgram* program = MakeProgram(text, "Coloured");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    // The value is a bit mask of channels: bit 0 for position and bit 2 for colour make 1 + 4 = 5.
    // The same 5 goes to the draw at the end.
    EXPECT_EQ(m_Args.back()->resultValue, 5) << "position and colour";
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    dynamic_array<uint8_t> values(kMemTempAlloc);
    GpuParameterStreamWriter writer(values);
    // The program has no uniforms, so the stream is just the ends of its sections in their fixed
    // order: the plain values, one end for each constant buffer, then no textures, no buffers and
    // no samplers.
    writer.EndValues();
    for (size_t i = 0; i < parameters.constantBuffers.size(); ++i)
        writer.EndValues();
    writer.Textures(0, nullptr);
    writer.EndBuffers();
    writer.Samplers(0);

    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 2};
    // The first number is the stream. The draw below passes a single buffer, stream 0, so stream 1
    // is the first one beyond it.
    layout.channels[2] = ChannelInfo{1, 8, 3, 4};
    VertexDeclaration* declaration = m_Device->GetVertexDeclaration(layout);
    VertexStreamSource stream;
    stream.buffer = TriangleBuffer();
    stream.stride = 8;
    DrawBuffersRange range;
    range.vertexCount = 3;
    ClearTo(0.0f, 0.0f, 0.0f);
    Bind(program, &parameters, values.data());
    m_Device->DrawBuffersImpl(nullptr, 2, &stream, 1, &range, 1, declaration, 5);
    EXPECT_EQ(At(Capture(), 32, 32), (std::vector<uint8_t>{255, 255, 255, 255}));
}
} // namespace

namespace
{
// A procedural draw reads its index buffer: the buffer is stamped used in the frame, so
// the pool does not hand its storage out while the GPU may still read it.
TEST_F(GLDrawTest, ProceduralDrawsStampTheirIndexBufferUsed)
{
    GpuProgram* program = MakeProgram(kTriangleProgram, "Triangle");
    ASSERT_NE(program, nullptr);
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    const float color[4] = {1, 1, 1, 1};
    const float identity[4] = {1, 0, 0, 1};
    dynamic_array<uint8_t> values = TriangleValues(parameters, color, identity);
    Bind(program, &parameters, values.data());
    const uint16_t indices[3] = {0, 1, 2};
    GfxBufferDesc desc;
    desc.size = sizeof(indices);
    desc.target = 2;
    desc.stride = 2;
    GfxBuffer* buffer = m_Device->CreateBuffer(desc, indices);
    m_Buffers.push_back(buffer);
    // The storage object keeps the frame of its last use, so the test holds on to it and watches
    // that number.
    DataBufferGLES* storage = static_cast<GLDeviceBuffer*>(buffer)->m_Storage;
    ASSERT_NE(storage, nullptr);
    // Moves the pool one frame on, so a stamp left by the buffer's creation cannot pass for one
    // made by the draw. The check after it makes sure of that starting point.
    AdvanceGLBufferPoolFrame();
    ASSERT_NE(GetGLBufferPool().GetCurrentFrame(), storage->GetLastUseFrame());
    m_Device->DrawProceduralIndexed(buffer, 0, 3, 1);
    // The stamp has to be the current frame, which also makes the storage count as in use.
    EXPECT_EQ(GetGLBufferPool().GetCurrentFrame(), storage->GetLastUseFrame());
    EXPECT_TRUE(storage->IsInUseByGPU());
}
} // namespace

namespace
{
// Starting a device leaves nothing in GL's error flags: the first native plug-in event
// would report it as its own. On ES a sample-count query of a format that cannot be
// rendered is refused with an error.
TEST_F(GLESDrawTest, StartingAnESDeviceLeavesNoGLError)
{
    // The set-up has already started the device when the body runs, and no other GL call comes
    // between, so an error found here was left by the start.
    EXPECT_TRUE(m_Device->GetCallLayer().CheckErrors(nullptr, "", 0));
}
} // namespace
