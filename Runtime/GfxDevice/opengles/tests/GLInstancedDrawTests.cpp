/*
 * Draws six instances of one triangle with a program whose uniform block holds four matrices, then
 * reads the picture back to see that each instance landed at its own matrix. The instancing layout
 * is filled from the program's reflected parameters, the matrices travel in a property sheet, and
 * DrawInstancedFromArrays brings the two together. The job system and the instancing capabilities
 * are set up before the layout is built and taken down after the last draw.
 */
#include "Runtime/renderers/InstancedDraw.h"
#include "Runtime/GfxDevice/instancing/InstancingCapabilities.h"
#include "Runtime/shaders/InstancingProps.h"
#include "Runtime/GfxDevice/opengles/tests/GLDrawTestFixture.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/MeshRenderingData.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

namespace
{
using GLInstancedDrawTest = GLDrawTest;

// Each instance moves the small triangle by its matrix from the instancing block.
const char* const kInstancedProgram =
    "#ifdef VERTEX\n#version 330\n"
    "in vec4 in_POSITION0;\n"
    "layout(std140) uniform QuarnInstancingProps { mat4 quarn_ObjectToWorldArray[4]; };\n"
    "void main() { gl_Position = quarn_ObjectToWorldArray[gl_InstanceID] * vec4(in_POSITION0.xy * 0.25, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n#endif\n";

// The offset goes into the fourth column, so the matrix moves a column vector, as the shader's
// matrix * vector product needs.
Matrix4x4f Translation(float x, float y)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 3) = x;
    m.Get(1, 3) = y;
    return m;
}

// Six instances at a limit of four: the second chunk's two draw from the start of the
// block again; every matrix reaches its instance through the device's instancing block.
TEST_F(GLInstancedDrawTest, ArrayInstancesDrawAtTheirMatricesAcrossChunks)
{
    CreateJobSystem();
    SetupInstancingCapabilities();
    ASSERT_TRUE(IsInstancingSupported());
    GpuProgram* program = MakeProgram(kInstancedProgram, "Instanced");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsSupported());
    const GpuProgramParameters& parameters = *m_Args.back()->createdParameters;
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    // The bound stream carries no values of its own; the matrices come from the sheet at the draw.
    GpuParameterStreamWriter(stream).Empty(int(parameters.constantBuffers.size()));
    Bind(program, &parameters, stream.data());

    InstancingProps layout;
    const GpuProgramParameters* programs[] = {&parameters};
    layout.FillFromPrograms(programs, 1);
    ShaderPropertySheet material(kMemTempAlloc);
    layout.SetMaterialSheet(&material);
    // The limit follows from the array size declared in the shader's block, and it is what splits
    // six instances into 4 + 2.
    ASSERT_EQ(layout.GetMaxInstances(), 4u);

    // A 3 x 2 grid in clip space; the centre of each cell gets a triangle.
    Matrix4x4f matrices[6];
    // Columns lie at x = -0.6, 0 and 0.6, rows at y = -0.5 and 0.5. Instance 4, the first of the
    // second chunk, is at (0, 0.5).
    for (int i = 0; i < 6; ++i)
        matrices[i] = Translation(-0.6f + 0.6f * float(i % 3), -0.5f + 1.0f * float(i / 3));
    // Made with new and given up through Release at the end, not with delete.
    ShaderPropertySheet& sheet = *new ShaderPropertySheet(kMemTempAlloc);
    sheet.SetArrayProperty(kInstancingObjectToWorldArrayName.index, kShaderPropMatrix, matrices, 6);

    MeshBuffers buffers;
    buffers.AppendStream(TriangleBuffer(), 8);
    buffers.vertexDecl = m_Declaration;
    DrawBuffersRange range;
    range.vertexCount = 3;
    ClearTo(0.0f, 0.0f, 0.0f);
    DrawInstancedFromArrays(layout, sheet, buffers, range, 1);
    const std::vector<uint8_t> image = Capture();
    const std::vector<uint8_t> white{255, 255, 255, 255};
    for (int i = 0; i < 6; ++i)
    {
        // Clip space -1 to 1 becomes 0 to kSize: x = -0.6 gives 0.2 * kSize, y = -0.5 gives 0.25 *
        // kSize.
        const int x = int((matrices[i].Get(0, 3) + 1.0f) * 0.5f * kSize);
        const int y = int((matrices[i].Get(1, 3) + 1.0f) * 0.5f * kSize);
        EXPECT_EQ(At(image, x, y), white) << "instance " << i;
    }
    EXPECT_EQ(At(image, kSize / 2 - 10, kSize / 2), (std::vector<uint8_t>{0, 0, 0, 255})) << "between the cells";
    sheet.Release();
    ResetInstancingCapabilities();
    DestroyJobSystem();
}
} // namespace
